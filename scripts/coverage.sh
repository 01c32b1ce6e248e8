#!/usr/bin/env bash
# Prints the line coverage of the library's own sources and headers, folder
# by folder, from the counts its test programs and example hosts left in a
# build configured with -DZV_COVERAGE=ON (the test script's plain build).
# Information only: there is no threshold.  The stand-in operating system
# (wince/os/) is counted apart from the library.
#   scripts/coverage.sh <build dir>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: coverage.sh <build dir>}
jobs=${JOBS:-$(nproc)}
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
# gcov runs once per object file, in gcovr's own temporary folders; the
# generated sources in the build folder and the test, benchmark and example
# code are left out.
timeout 600 gcovr --root . -j "$jobs" --json-summary "$summary" \
  --exclude 'build/' --exclude 'tests/' --exclude 'bench/' --exclude 'examples/' "$build" >/dev/null
python3 - "$summary" <<'PY'
import json, sys
files = json.load(open(sys.argv[1]))['files']
order = ['core', 'platform', 'graphics', 'net', 'text_image', 'wince', 'wince/os']
count = {f: [0, 0] for f in order}
for f in files:
    name = f['filename']
    folder = 'wince/os' if name.startswith('wince/os/') else name.split('/', 1)[0]
    if folder in count:
        count[folder][0] += f['line_covered']
        count[folder][1] += f['line_total']
def row(label, covered, total):
    share = '%5.1f%%' % (100.0 * covered / total) if total else '     -'
    return '  %-22s %6d of %6d lines  %s' % (label, covered, total, share)
print('line coverage of the plain build\'s test run, by folder (information, no threshold)')
library = [0, 0]
for folder in order[:-1]:
    print(row(folder + '/', *count[folder]))
    library = [library[0] + count[folder][0], library[1] + count[folder][1]]
print(row('the library', *library))
print(row('wince/os/ (stand-in)', *count['wince/os']))
PY
