#!/usr/bin/env bash
# Builds the benchmarks in a release build and runs every program in bench/
# one after another, then prints one table: each case, the peer it runs
# beside, and this library's time over the peer's (below 1 is faster).
#   scripts/bench.sh                  every benchmark program
#   scripts/bench.sh raster           one program (bench/raster_bench.cpp)
#   scripts/bench.sh --short [name]   each case timed for 10 ms instead of
#                                     Google Benchmark's 0.5 s: a quick look,
#                                     with noisier ratios
# Arguments after "--" go to every program (e.g. --benchmark_filter=Circle).
# Each program's own output is kept in build/bench/<name>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
short="" only="" extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --short) short=1 ;;
    --) shift; extra=("$@"); break ;;
    -*) echo "usage: scripts/bench.sh [--short] [name] [-- benchmark flags]" >&2; exit 2 ;;
    *) only=${1%_bench} ;;
  esac
  shift
done
[ -z "$short" ] || extra=(--benchmark_min_time=0.01 ${extra[@]+"${extra[@]}"})
jobs=${JOBS:-$(nproc)}
./scripts/deps.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DZV_BENCH=ON -DZV_TESTS=OFF -DZV_EXAMPLES=OFF >/dev/null
cmake --build build/bench -j"$jobs" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ran=0 failed=()
for src in bench/*_bench.cpp; do
  name=$(basename "$src" .cpp)
  [ -z "$only" ] || [ "$only" = "${name%_bench}" ] || continue
  exe=build/bench/bench/$name
  if [ ! -x "$exe" ]; then
    echo "bench: $name was not built (a peer library is missing)" >&2
    failed+=("$name")
    continue
  fi
  echo "bench: $name" >&2
  # Each program appends its ratios to the file ZV_BENCH_RATIOS names.
  if ! ZV_BENCH_RATIOS="$work/$name.tsv" "$exe" ${extra[@]+"${extra[@]}"} > "build/bench/$name.log" 2>&1; then
    echo "bench: $name FAILED (build/bench/$name.log)" >&2
    tail -20 "build/bench/$name.log" >&2
    failed+=("$name")
  fi
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ] && [ ${#failed[@]} -eq 0 ]; then
  echo "bench: no benchmark program named $only (bench/<name>_bench.cpp)" >&2
  exit 2
fi

python3 - "$work" <<'PY'
import glob, math, os, sys
rows = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], '*.tsv'))):
    program = os.path.basename(path)[:-len('_bench.tsv')]
    for line in open(path):
        case, peer, measure, ratio = line.rstrip('\n').split('\t')[:4]
        if case.startswith('BM_'):
            case = case[3:]
        if measure == 'cpu':
            case += ' (CPU time)'
        rows.append((program, case, peer, float(ratio)))
if not rows:
    print('no ratios: no program ran a case beside a peer')
    sys.exit(0)
heads = ('benchmark', 'case', 'peer')
widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(heads)]
line = lambda cells: '  '.join(c.ljust(w) for c, w in zip(cells, widths))
print()
print(line(heads) + '   ratio')
print(line(['-' * w for w in widths]) + '  ------')
for r in rows:
    print(line(r[:3]) + '  %6.2f' % r[3])
# Then each program's cases in one line, and all of them.
def summary(label, ratios):
    faster = sum(1 for t in ratios if t < 1)
    mean = math.exp(sum(math.log(t) for t in ratios) / len(ratios))
    return '%s  %5d  %6d  %13.2f' % (label.ljust(widths[0]), len(ratios), faster, mean)
timed = [r for r in rows if not r[1].endswith(' (CPU time)')]
print('\n%s  %5s  %6s  %13s' % ('benchmark'.ljust(widths[0]), 'cases', 'faster', 'geometric mean'))
for program in sorted(set(r[0] for r in timed)):
    print(summary(program, [r[3] for r in timed if r[0] == program]))
print(summary('all', [r[3] for r in timed]))
print('(ratio: this library\'s time / the peer\'s; below 1 is faster)')
PY
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench: failed: ${failed[*]}" >&2
  exit 1
fi
