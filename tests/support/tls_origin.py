#!/usr/bin/env python3
"""A scripted TLS origin on 127.0.0.1 for the HTTPS tests (Python's ssl module).

Each connection: the TLS handshake with --cert/--key, then the request head
up to its empty line, appended as hex to --log (one line per connection);
then by --mode:
  record    answers "HTTP/1.1 200 OK" with a Content-Length body "recorded"
            and closes with close_notify;
  truncate  answers "HTTP/1.0 200 OK" without a length, half a body, and
            closes the TCP connection without close_notify;
  reply     answers the bytes of the file --reply, in pieces of --step bytes
            (default: at once) with --delay seconds before each, then ends
            as --then says: "close" (close_notify), "cut" (TCP closed
            without close_notify) or "hang" (kept open: each further
            request head on it gets the same answer, until the client
            closes).
Modes that break TLS itself log nothing:
  stall     accepts and never starts the handshake (reads until the client
            closes);
  cut       reads the client's first flight and closes the TCP connection;
  garbage   sends the bytes of --reply in clear instead of a handshake, then
            ends as --then says ("hang" keeps reading; else closes).
The listening port is the first line of stdout.  Bounded: --max connections,
each for at most 30 s.
"""
import argparse, socket, ssl, time


def drain(conn):
    """Reads until the peer closes (or the time-out), answering nothing."""
    try:
        while conn.recv(65536):
            pass
    except (OSError, ssl.SSLError):
        pass


def read_head(conn, log):
    """The request head up to its empty line (less when the client closes),
    logged as one hex line."""
    head = b""
    while b"\r\n\r\n" not in head and len(head) < 65536:
        data = conn.recv(4096)
        if not data:
            break
        head += data
    with open(log, "a") as f:
        f.write(head.hex() + "\n")
    return head


def send_reply(conn, data, step, delay):
    step = step or len(data) or 1
    for i in range(0, len(data), step):
        if delay:
            time.sleep(delay)
        conn.sendall(data[i:i + step])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--mode", default="record")
    p.add_argument("--log", required=True)
    p.add_argument("--max", type=int, default=16)
    p.add_argument("--reply", default="")
    p.add_argument("--step", type=int, default=0)
    p.add_argument("--delay", type=float, default=0)
    p.add_argument("--then", default="close")
    args = p.parse_args()
    reply = b""
    if args.reply:
        with open(args.reply, "rb") as f:
            reply = f.read()
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    print(s.getsockname()[1], flush=True)
    for _ in range(args.max):
        raw, _ = s.accept()
        raw.settimeout(30)
        conn = None
        try:
            if args.mode == "stall":
                drain(raw)
                continue
            if args.mode == "cut":
                raw.recv(65536)
                continue
            if args.mode == "garbage":
                raw.sendall(reply)
                if args.then == "hang":
                    drain(raw)
                continue
            conn = ctx.wrap_socket(raw, server_side=True)
            head = read_head(conn, args.log)
            if args.mode == "truncate":
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhalf a bo")
                time.sleep(0.05)
                conn.shutdown(socket.SHUT_RDWR)  # drops TLS: no close_notify
                continue
            if args.mode == "reply":
                send_reply(conn, reply, args.step, args.delay)
                while args.then == "hang" and read_head(conn, args.log).endswith(b"\r\n\r\n"):
                    send_reply(conn, reply, args.step, args.delay)
                if args.then == "hang":
                    continue
                if args.then == "cut":
                    conn.shutdown(socket.SHUT_RDWR)
                    continue
                conn = conn.unwrap()
                continue
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nrecorded")
            conn = conn.unwrap()
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            (conn or raw).close()
    time.sleep(1)

if __name__ == "__main__":
    main()
