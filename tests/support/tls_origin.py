#!/usr/bin/env python3
"""A scripted TLS origin on 127.0.0.1 for the HTTPS tests (Python's ssl module).

Each connection: the TLS handshake with --cert/--key, then the request head
up to its empty line, appended as hex to --log (one line per connection);
then by --mode:
  record    answers "HTTP/1.1 200 OK" with a Content-Length body "recorded"
            and closes with close_notify;
  truncate  answers "HTTP/1.0 200 OK" without a length, half a body, and
            closes the TCP connection without close_notify.
The listening port is the first line of stdout.  Bounded: --max connections,
each for at most 30 s.
"""
import argparse, socket, ssl, time

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--mode", default="record")
    p.add_argument("--log", required=True)
    p.add_argument("--max", type=int, default=16)
    args = p.parse_args()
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
            conn = ctx.wrap_socket(raw, server_side=True)
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 65536:
                data = conn.recv(4096)
                if not data:
                    break
                head += data
            with open(args.log, "a") as f:
                f.write(head.hex() + "\n")
            if args.mode == "truncate":
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhalf a bo")
                time.sleep(0.05)
                conn.shutdown(socket.SHUT_RDWR)  # drops TLS: no close_notify
                continue
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nrecorded")
            conn = conn.unwrap()
        except (OSError, ssl.SSLError):
            pass
        finally:
            (conn or raw).close()
    time.sleep(1)

if __name__ == "__main__":
    main()
