#!/usr/bin/env bash
# Runs examples/zvget against servers on 127.0.0.1 and compares each body's
# SHA-256 with what curl (libcurl) fetches from the same URL: a scripted
# Python server (a body with a length, a chunked one, a gzip one, a redirect
# chain, a Basic challenge answered from the credential given to zvget) and,
# when nginx is installed, nginx with a gzip location, over plain HTTP and
# over TLS with a certificate from a certificate authority made here each
# run (zvget and curl both trust only that one).  A file: URL of a .svgz
# made by gzip and a data: URL are checked against the inflated and the
# decoded bytes' sums.  Every server is stopped on exit; every wait is
# bounded.
#   scripts/check-zvget.sh <path of zvget>
set -euo pipefail
exe=${1:?usage: check-zvget.sh <zvget>}
work=$(mktemp -d)
pids=()
proxy=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The bodies: bytes that do not compress, and a text that does.
mkdir -p "$work/www/gz"
head -c 300000 /dev/urandom > "$work/www/plain.bin"
for i in $(seq 1 3000); do echo "<path d=\"M$i 0 L0 $i\" stroke=\"#$((i % 10))0f\"/>"; done \
  > "$work/www/gz/scene.svg"
cp "$work/www/gz/scene.svg" "$work/www/scene.svg"

# waitport FILE: the port a server wrote to FILE, once it is listening
# (up to 5 s).
waitport() {
  for _ in $(seq 1 100); do
    if [ -s "$1" ] && python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2).close()' "$(cat "$1")" 2>/dev/null; then
      cat "$1"
      return 0
    fi
    sleep 0.05
  done
  echo "check-zvget: a server did not start" >&2
  return 1
}

cat > "$work/server.py" <<'PY'
# The scripted server: HTTP/1.1 with keep-alive on 127.0.0.1, port 0; the
# port goes to the file named by argv[2] once it listens.
import base64, gzip, http.server, os, sys
root, portfile = sys.argv[1], sys.argv[2]
def read(name):
    with open(os.path.join(root, name), 'rb') as f:
        return f.read()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def reply(self, status, headers, body=b'', chunks=None):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if chunks is None:
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.send_header('Transfer-Encoding', 'chunked')
        self.end_headers()
        for c in chunks:
            self.wfile.write(b'%x\r\n%s\r\n' % (len(c), c))
        self.wfile.write(b'0\r\n\r\n')
    def do_GET(self):
        text = read('scene.svg')
        if self.path == '/plain':
            self.reply(200, [('Content-Type', 'application/octet-stream')], read('plain.bin'))
        elif self.path == '/chunked':
            sizes = [1, 7, 4096, 65536, 300]
            chunks, at = [], 0
            while at < len(text):
                n = sizes[len(chunks) % len(sizes)]
                chunks.append(text[at:at + n])
                at += n
            self.reply(200, [('Content-Type', 'image/svg+xml')], chunks=chunks)
        elif self.path == '/gzip':
            z = gzip.compress(text, 9)
            self.reply(200, [('Content-Type', 'image/svg+xml'), ('Content-Encoding', 'gzip')],
                       chunks=[z[i:i + 1000] for i in range(0, len(z), 1000)])
        elif self.path == '/redirect':
            self.reply(301, [('Location', '/redirect/again')], b'moved')
        elif self.path == '/redirect/again':
            self.reply(302, [('Location', 'http://127.0.0.1:%d/chunked' % self.server.server_port)],
                       b'found')
        elif self.path == '/private':
            want = 'Basic ' + base64.b64encode(b'zvget:open sesame').decode()
            if self.headers.get('Authorization') == want:
                self.reply(200, [('Content-Type', 'application/octet-stream')], read('plain.bin'))
            else:
                self.reply(401, [('WWW-Authenticate', 'Basic realm="zvget test"')], b'who are you?')
        else:
            self.reply(404, [], b'no such path')
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
with open(portfile + '.tmp', 'w') as f:
    f.write(str(server.server_port))
os.rename(portfile + '.tmp', portfile)
server.serve_forever()
PY
python3 "$work/server.py" "$work/www" "$work/script.port" &
pids+=($!)
sport=$(waitport "$work/script.port")
s="http://127.0.0.1:$sport"
urls=("$s/plain" "$s/chunked" "$s/gzip" "$s/redirect" "$s/private")
checks=(plain chunked gzip redirect auth)
# The sum each URL must have: "curl" for what curl fetches, else the sum.
wants=(curl curl curl curl curl)

# file: and data:, decoded by zvget itself.
gzip -9 -c "$work/www/scene.svg" > "$work/www/scene.svgz"
urls+=("file://$work/www/scene.svgz")
checks+=(file)
wants+=("$(sha256sum < "$work/www/scene.svg" | cut -d' ' -f1)")
data='<svg xmlns="http://www.w3.org/2000/svg"><rect width="10" height="10"/></svg>'
urls+=("data:image/svg+xml;base64,$(printf '%s' "$data" | base64 -w0)" "data:,A%20brief%20note%21")
checks+=(data data)
wants+=("$(printf '%s' "$data" | sha256sum | cut -d' ' -f1)" "$(printf 'A brief note!' | sha256sum | cut -d' ' -f1)")

# A certificate authority and a server certificate for 127.0.0.1, made
# afresh each run.
tls=$work/tls
mkdir -p "$tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$tls/ca.key" \
  -out "$tls/ca.pem" -days 2 -subj "/CN=zvget test root" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$tls/server.key" \
  -out "$tls/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
  > "$tls/leaf.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
  -days 2 -extfile "$tls/leaf.ext" -out "$tls/server.pem" 2>/dev/null

# nginx, as the HTTP tests run it: its own prefix folder, gzip in /gz/.
nginx=$(command -v nginx || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; } || true)
if [ -n "$nginx" ]; then
  freeport() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
  nport=$(freeport)
  tport=$(freeport)
  mkdir -p "$work/nginx/tmp"
  chmod -R a+rX "$work"
  cat > "$work/nginx/nginx.conf" <<EOF
worker_processes 1;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$nport;
    root $work/www;
    location /gz/ { gzip on; gzip_min_length 0; gzip_types *; }
  }
  server {
    listen 127.0.0.1:$tport ssl;
    ssl_certificate $tls/server.pem;
    ssl_certificate_key $tls/server.key;
    root $work/www;
    location /gz/ { gzip on; gzip_min_length 0; gzip_types *; }
  }
}
EOF
  "$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/stderr" &
  pids+=($!)
  echo "$nport" > "$work/nginx.port"
  waitport "$work/nginx.port" >/dev/null
  echo "$tport" > "$work/nginx-tls.port"
  waitport "$work/nginx-tls.port" >/dev/null
  n="http://127.0.0.1:$nport"
  t="https://127.0.0.1:$tport"
  urls+=("$n/plain.bin" "$n/gz/scene.svg" "$t/plain.bin" "$t/gz/scene.svg")
  checks+=(plain gzip plain gzip)
  wants+=(curl curl curl curl)

  # tinyproxy in front of nginx, both roads (a GET for http, a CONNECT tunnel
  # for https).  The proxy manager never proxies "localhost" or
  # "127.0.0.1": "LOCALHOST" goes through it.
  tinyproxy=$(command -v tinyproxy || { [ -x /usr/bin/tinyproxy ] && echo /usr/bin/tinyproxy; } || true)
  if [ -n "$tinyproxy" ]; then
    pport=$(freeport)
    mkdir -p "$work/tinyproxy"
    cat > "$work/tinyproxy/tinyproxy.conf" <<EOF
Port $pport
Listen 127.0.0.1
Timeout 30
LogFile "$work/tinyproxy/tinyproxy.log"
LogLevel Info
MaxClients 16
Allow 127.0.0.1
DisableViaHeader Yes
EOF
    "$tinyproxy" -d -c "$work/tinyproxy/tinyproxy.conf" 2>"$work/tinyproxy/stderr" &
    pids+=($!)
    echo "$pport" > "$work/tinyproxy.port"
    waitport "$work/tinyproxy.port" >/dev/null
    proxy=(--proxy "http://127.0.0.1:$pport")
    urls+=("http://LOCALHOST:$nport/plain.bin" "https://LOCALHOST:$tport/gz/scene.svg")
    checks+=(proxied proxied)
    wants+=(curl curl)
  fi
fi

timeout 30 "$exe" --cafile "$tls/ca.pem" ${proxy[@]+"${proxy[@]}"} --credential http 127.0.0.1 "zvget test" zvget "open sesame" "${urls[@]}" \
  > "$work/out.txt" || { echo "check-zvget: zvget failed"; cat "$work/out.txt"; exit 1; }
[ -z "${ZVGET_SHOW:-}" ] || cat "$work/out.txt"
for i in "${!urls[@]}"; do
  if [ "${wants[$i]}" = curl ]; then
    curl -sS --noproxy "*" --max-time 10 --compressed -L -u "zvget:open sesame" \
      --cacert "$tls/ca.pem" "${urls[$i]}" | sha256sum | cut -d' ' -f1
  else
    echo "${wants[$i]}"
  fi
done > "$work/curl.txt"

python3 - "$work/out.txt" "$work/curl.txt" "${checks[@]}" <<'PY'
import re, sys
out = open(sys.argv[1], encoding='latin-1').read()
sums = open(sys.argv[2]).read().split()
checks = sys.argv[3:]
blocks = re.split(r'^request \d+: ', out, flags=re.M)[1:]
def fail(why):
    print('zvget: ' + why)
    print(out)
    sys.exit(1)
if len(blocks) != len(checks) or len(sums) != len(checks):
    fail('%d requests printed, %d curl sums, %d expected' % (len(blocks), len(sums), len(checks)))
for block, want, check in zip(blocks, sums, checks):
    url = block.split('\n', 1)[0]
    field = lambda name: re.search(r'^  %s: (.*)$' % name, block, re.M).group(1)
    headers = re.findall(r'^  header: (.*)$', block, re.M)
    local = check in ('file', 'data')
    if field('state') != '4' or not (local or field('status').startswith('200')):
        fail('%s: state %s, status %s' % (url, field('state'), field('status')))
    if field('sha256') != want:
        fail('%s: sha256 %s, %s has %s' % (url, field('sha256'), 'the source' if local else 'curl', want))
    has = lambda name, value: any(re.match(r'(?i)%s:\s*%s\s*$' % (name, value), h) for h in headers)
    if check == 'gzip' and not has('Content-Encoding', 'gzip'):
        fail('%s: the body came without gzip' % url)
    if check == 'chunked' and not has('Transfer-Encoding', 'chunked'):
        fail('%s: the body was not chunked' % url)
    if check == 'redirect' and field('restarts') != '2':
        fail('%s: %s restarts for two redirects' % (url, field('restarts')))
    if check == 'auth' and field('restarts') != '1':
        fail('%s: %s restarts for one challenge' % (url, field('restarts')))
if 'proxied' in checks:
    log = open(sys.argv[1].replace('out.txt', 'tinyproxy/tinyproxy.log'), encoding='latin-1').read()
    for pattern in (r'Request \(file descriptor \d+\): GET http://LOCALHOST:\d+/plain\.bin',
                    r'Request \(file descriptor \d+\): CONNECT LOCALHOST:\d+'):
        if not re.search(pattern, log):
            fail('the proxy did not see %s' % pattern)
print('zvget: %d bodies (length, chunked, gzip, redirects, a stored Basic credential, '
      'a .svgz file, data: URLs%s) have the sums they should' %
      (len(checks), (', nginx over HTTP and TLS' if len(checks) > 8 else '') +
       (', through tinyproxy' if 'proxied' in checks else '')))
PY
