#!/usr/bin/env python3
"""A scripted HTTP/1.1 server for the HTTP tests, on 127.0.0.1 only.

Usage: http_script_server.py DIR.  DIR/script.json maps request paths (the
target without its query) to lists of actions; the n-th request for a path
takes the n-th action (the last one repeats).  The server binds port 0,
prints the port on one line and serves until killed.  Every request is
recorded whole as DIR/log/<sequence>-<connection>.req.

Action fields (all optional):
  reply       file name in DIR whose bytes are sent as the response
  step        send the reply in pieces of this many bytes (default: at once)
  delay       seconds to wait before each piece
  close       close the connection after the reply (default: keep it)
  drop        close without a reply; reset: reset (RST) without a reply
  reset_after reset after this many bytes of the reply
  silent      never answer (the connection stays open)
  basic       "user:password": the reply only when the request's Basic
              credentials match, otherwise `challenge`
  digest      {"realm", "user", "password", "nonce"}: the same for Digest
              (MD5, qop "auth" or none), checked with hashlib
  challenge   file name of the reply for a request without valid credentials
"""
import base64
import hashlib
import json
import os
import socket
import struct
import sys
import threading
import time

DIR = sys.argv[1]
with open(os.path.join(DIR, "script.json")) as f:
    SCRIPT = json.load(f)
LOG = os.path.join(DIR, "log")
os.makedirs(LOG, exist_ok=True)
lock = threading.Lock()
hits = {}
sequence = [0]


def reply_bytes(name):
    with open(os.path.join(DIR, name), "rb") as f:
        return f.read()


def read_request(conn, pending):
    while b"\r\n\r\n" not in pending:
        data = conn.recv(65536)
        if not data:
            return None, pending
        pending += data
    head, _, rest = pending.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        data = conn.recv(65536)
        if not data:
            return None, pending
        rest += data
    return head + b"\r\n\r\n" + rest[:length], rest[length:]


def header(request, wanted):
    for line in request.split(b"\r\n\r\n")[0].split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == wanted:
            return value.strip().decode("latin-1")
    return None


def md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def authorised(action, request):
    auth = header(request, b"authorization")
    if "basic" in action:
        return auth == "Basic " + base64.b64encode(action["basic"].encode()).decode()
    d = action["digest"]
    if not auth or not auth.startswith("Digest "):
        return False
    fields = {}
    for part in auth[7:].split(","):
        key, _, value = part.strip().partition("=")
        fields[key] = value.strip('"')
    method = request.split(b" ", 1)[0].decode()
    ha1 = md5("%s:%s:%s" % (d["user"], d["realm"], d["password"]))
    ha2 = md5("%s:%s" % (method, fields.get("uri", "")))
    if fields.get("qop"):
        expected = md5(":".join([ha1, fields.get("nonce", ""), fields.get("nc", ""),
                                 fields.get("cnonce", ""), fields["qop"], ha2]))
    else:
        expected = md5("%s:%s:%s" % (ha1, fields.get("nonce", ""), ha2))
    return (fields.get("username") == d["user"] and fields.get("nonce") == d["nonce"]
            and fields.get("response") == expected)


def reset(conn):
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def serve(conn, number):
    pending = b""
    try:
        while True:
            request, pending = read_request(conn, pending)
            if request is None:
                break
            target = request.split(b" ", 2)[1].decode("latin-1")
            path = target.split("?", 1)[0]
            if path.startswith("http://"):
                path = "/" + path[7:].partition("/")[2]
            with lock:
                sequence[0] += 1
                name = "%06d-%d.req" % (sequence[0], number)
                n = hits.get(path, 0)
                hits[path] = n + 1
            # Written under a hidden name, then renamed: a test that lists
            # the log never reads a request half written.
            part = os.path.join(LOG, "." + name)
            with open(part, "wb") as f:
                f.write(request)
            os.rename(part, os.path.join(LOG, name))
            actions = SCRIPT.get(path) or [{"reply": "404"}]
            action = actions[min(n, len(actions) - 1)]
            if action.get("silent"):
                while conn.recv(65536):
                    pass
                break
            if action.get("drop"):
                break
            if action.get("reset"):
                reset(conn)
                return
            reply = action.get("reply")
            if "basic" in action or "digest" in action:
                if not authorised(action, request):
                    reply = action["challenge"]
            data = reply_bytes(reply) if reply else b""
            cut = action.get("reset_after")
            if cut is not None:
                conn.sendall(data[:cut])
                time.sleep(0.05)
                reset(conn)
                return
            step = action.get("step") or len(data) or 1
            for i in range(0, len(data), step):
                if action.get("delay"):
                    time.sleep(action["delay"])
                conn.sendall(data[i:i + step])
            if action.get("close"):
                break
    except OSError:
        pass
    try:
        conn.close()
    except OSError:
        pass


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    print(listener.getsockname()[1], flush=True)
    number = 0
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        number += 1
        threading.Thread(target=serve, args=(conn, number), daemon=True).start()


if __name__ == "__main__":
    main()
