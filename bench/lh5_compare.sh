#!/usr/bin/env bash
# Compares the LH5 codec with other archivers on the pages of a real manual, in one run on the
# same data:
#   - ratio: our encoder against jlha, each page compressed as its own member (-lh5-);
#   - encoding throughput of our encoder, page by page (bench_lh5);
#   - decoding: lh5_tool extracting an archive of many pages to /dev/null against bsdtar (and
#     lhasa) extracting the same archive, whole processes, median of several runs.
#
#   bench/lh5_compare.sh BUILD_DIR [MANUAL.info.gz]
#
# BUILD_DIR holds bench/lh5_tool and bench/bench_lh5 (a build with LUMORA_BENCH on). The manual
# defaults to coreutils'. Inputs are made in a temporary folder and removed afterwards.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [MANUAL.info.gz]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
manual=${2:-/usr/share/info/coreutils.info.gz}
source "$(dirname "$0")/common.sh"
repeat=${REPEAT:-10}
runs=${RUNS:-7}
tool="$build/bench/lh5_tool"
bench="$build/bench/bench_lh5"
bench_need_files "$tool" "$bench" "$info2bvd" "$manual"

bench_work_dir

# Pages: the converted manual cut before every @node line.
split_pages() {  # SOURCE.bvd DIR
  mkdir -p "$2"
  python3 - "$1" "$2" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
for i, page in enumerate(re.split(rb'(?m)^(?=@node )', data)):
    if page:
        open('%s/p%05d.txt' % (sys.argv[2], i), 'wb').write(page)
PY
}
python3 "$info2bvd" "$manual" "$work/manual.bvd" >/dev/null
split_pages "$work/manual.bvd" "$work/pages"
pages=$(ls "$work/pages" | wc -l)
bytes=$(cat "$work/pages"/* | wc -c)
echo "manual: $manual, $pages pages, $bytes bytes"
echo

echo "== ratio, each page its own -lh5- member (packed bytes of all members)"
"$tool" pack "$work/ours.lzh" "$work/pages"/*
read -r _ _ ours < <("$tool" sizes "$work/ours.lzh")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
printf '  ours  %9d  %s\n' "$ours" "$(ratio "$ours" "$bytes")"
if command -v jlha >/dev/null; then
  (cd "$work/pages" && jlha a2o5 "$work/jlha.lzh" ./* >/dev/null 2>&1)
  read -r _ _ theirs < <("$tool" sizes "$work/jlha.lzh")
  printf '  jlha  %9d  %s\n' "$theirs" "$(ratio "$theirs" "$bytes")"
  printf '  ours / jlha = %s\n' "$(ratio "$ours" "$theirs")"
else
  echo "  jlha is not installed (Debian: jlha-utils); no comparison"
fi
echo

echo "== encoding and decoding page by page, in process"
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  "$work/pages"/* 2>/dev/null | grep -E 'median|Benchmark'
echo

echo "== decoding an archive of many pages, whole process, median of $runs runs"
python3 "$info2bvd" "$manual" "$work/big.bvd" --repeat "$repeat" >/dev/null
split_pages "$work/big.bvd" "$work/big"
"$tool" pack "$work/big.lzh" "$work/big"/*
read -r members original packed < <("$tool" sizes "$work/big.lzh")
echo "  archive: $members members, $original bytes, $packed packed"
"$tool" cat "$work/big.lzh" | cmp -s - <(cat "$work/big"/*) || { echo "lh5_tool output differs" >&2; exit 1; }
candidates=("lh5_tool:$tool cat")
if command -v bsdtar >/dev/null; then
  bsdtar -xOf "$work/big.lzh" | cmp -s - <(cat "$work/big"/*) || { echo "bsdtar output differs" >&2; exit 1; }
  candidates+=("bsdtar:bsdtar -xOf")
else
  echo "  bsdtar is not installed (Debian: libarchive-tools); no comparison"
fi
command -v lhasa >/dev/null && candidates+=("lhasa:lhasa -pq")
python3 - "$work/big.lzh" "$runs" "${candidates[@]}" <<'PY'
import statistics, subprocess, sys, time
archive, runs = sys.argv[1], int(sys.argv[2])
results = {}
for spec in sys.argv[3:]:
    name, command = spec.split(':', 1)
    times = []
    # One warm-up run puts the archive and the program in the page cache.
    subprocess.run(command.split() + [archive], stdout=subprocess.DEVNULL, check=True)
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(command.split() + [archive], stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - t0)
    results[name] = statistics.median(times)
    print('  %-8s %8.1f ms' % (name, results[name] * 1000))
if 'bsdtar' in results:
    print('  bsdtar / lh5_tool = %.2f' % (results['bsdtar'] / results['lh5_tool']))
PY
