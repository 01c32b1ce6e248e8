#!/usr/bin/env bash
# Runs examples/zvnetcheck and checks what it prints: the data: URL's text,
# the .gz file against zcat, the cookie store's header and file the same
# before and after the platform starts again, and the Digest response as
# Python's hashlib computes it from the header's own fields.
#   scripts/check-netcheck.sh <path of zvnetcheck>
set -euo pipefail
exe=${1:?usage: check-netcheck.sh <zvnetcheck>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in $(seq 1 2000); do echo "<path d=\"M$i 0 L0 $i\" stroke=\"#$((i % 10))0f\"/>"; done | gzip -9 > "$work/scene.svgz"
"$exe" "$work" "$work/scene.svgz" > "$work/out.txt"
ZV_GZ_MD5=$(zcat "$work/scene.svgz" | md5sum | cut -d' ' -f1) \
ZV_GZ_SIZE=$(zcat "$work/scene.svgz" | wc -c) \
python3 - "$work/out.txt" <<'PY'
import hashlib, os, re, sys
out = open(sys.argv[1], encoding='latin-1').read()
def fail(why):
    print('zvnetcheck: ' + why)
    print(out)
    sys.exit(1)
def section(name):
    # The lines after "<name> file:" up to the next line that is not a cookie.
    lines = out.split('\n')
    if name + ' file:' not in lines:
        return None
    rest = lines[lines.index(name + ' file:') + 1:]
    body = []
    for line in rest:
        if not re.match(r'^(domain=|\S+=)', line) or line.startswith('digest:'):
            break
        body.append(line)
    return '\n'.join(body)
if 'data: Hello, world!\n' not in out:
    fail('the data: URL did not decode')
if 'gzip: %s bytes, md5 %s\n' % (os.environ['ZV_GZ_SIZE'], os.environ['ZV_GZ_MD5']) not in out:
    fail('the .gz file did not inflate as zcat does')
first = re.search(r'^cookie header: (.*)$', out, re.M)
again = re.search(r'^reloaded cookie header: (.*)$', out, re.M)
if not first or not again or first.group(1) != again.group(1) or 'sid=' not in first.group(1):
    fail('the Cookie header changed across the restart')
if section('cookie') is None or section('cookie') != section('reloaded cookie') or 'tracker' not in section('cookie'):
    fail('the cookie file changed across the restart')
if 'old=gone' in out or 'session=' in out:
    fail('an expired or in-memory cookie reached the file or the header')
m = re.search(r'^digest: Authorization: Digest (.*)$', out, re.M)
if not m:
    fail('no Digest header')
fields = dict((k, a or b) for k, a, b in re.findall(r'(\w+)=(?:"([^"]*)"|([^,]*))', m.group(1)))
h = lambda s: hashlib.md5(s.encode()).hexdigest()
ha1 = h('%s:%s:%s' % (fields['username'], fields['realm'], 'Circle Of Life'))
ha2 = h('GET:' + fields['uri'])
want = h(':'.join([ha1, fields['nonce'], fields['nc'], fields['cnonce'], fields['qop'], ha2]))
if fields.get('response') != want:
    fail('the Digest response is not what hashlib computes (%s)' % want)
print('zvnetcheck: data, gzip, cookies across a restart and the Digest response check out')
PY
