#!/usr/bin/env python3
"""A scripted HTTPS proxy on 127.0.0.1 for the tunnel tests.

Each connection: the request head up to its empty line is appended, as
hex, to the log file (one line per connection); the proxy answers with the
answer given ("\\r\\n" escapes allowed), or with the bytes of the file
--answer-file, and, when the answer's status is 200, relays bytes both ways
between the client and 127.0.0.1:<origin> until either side closes.

For the hostile tests the answer may go out in pieces of --step bytes with
--delay seconds before each, and --then overrides what follows it: "close"
closes at once, "hang" keeps the connection open without relaying (reading
until the client closes), "relay" relays whatever the status.

The listening port is written as the first line of stdout.  Bounded: at
most --max connections, each for at most 30 s.
"""
import argparse, socket, sys, threading, time

def relay(a, b, stop):
    try:
        while not stop.is_set():
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    finally:
        stop.set()
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

def serve(conn, args):
    conn.settimeout(30)
    head = b""
    try:
        while b"\r\n\r\n" not in head and len(head) < 65536:
            data = conn.recv(4096)
            if not data:
                break
            head += data
        with open(args.log, "a") as f:
            f.write(head.hex() + "\n")
        if args.answer_file:
            with open(args.answer_file, "rb") as f:
                answer = f.read()
        else:
            answer = args.answer.encode().decode("unicode_escape").encode("latin-1")
        step = args.step or len(answer) or 1
        for i in range(0, len(answer), step):
            if args.delay:
                time.sleep(args.delay)
            conn.sendall(answer[i:i + step])
        if args.then == "hang":
            while conn.recv(65536):
                pass
        elif args.then == "close":
            pass
        elif args.then == "relay" or b" 200 " in answer.split(b"\r\n")[0] + b" ":
            origin = socket.create_connection(("127.0.0.1", args.origin), timeout=30)
            stop = threading.Event()
            t = threading.Thread(target=relay, args=(origin, conn, stop), daemon=True)
            t.start()
            relay(conn, origin, stop)
            t.join(30)
            origin.close()
    except OSError:
        pass
    finally:
        conn.close()

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--answer", default="")
    p.add_argument("--answer-file", default="")
    p.add_argument("--origin", type=int, default=0)
    p.add_argument("--log", required=True)
    p.add_argument("--max", type=int, default=64)
    p.add_argument("--step", type=int, default=0)
    p.add_argument("--delay", type=float, default=0)
    p.add_argument("--then", default="")
    args = p.parse_args()
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    print(s.getsockname()[1], flush=True)
    for _ in range(args.max):
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn, args), daemon=True).start()
    time.sleep(30)

if __name__ == "__main__":
    main()
