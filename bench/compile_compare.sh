#!/usr/bin/env bash
# Whole-program benchmark of the compiler against texi2any on the Texinfo manual.
#
#   bench/compile_compare.sh BUILD_DIR [RUNS]
#
# Builds the Info manual from ../shared/bench/texinfo with texi2any (timed), converts it into a
# hypertext source once as it is and once ten times over (../shared/bench/info2bvd.py), and
# compiles both with BUILD_DIR/converters/vtc/vtc (timed). Each figure is the median of RUNS
# runs (default 7), the programs taking turns. Checks that the compile takes at most 1/20 of
# texi2any's time, that the tenfold input takes at most 11 times as long, and that its peak
# memory (maximum resident set of /usr/bin/time -v) stays below 10 times its size. Everything is
# made in a temporary folder, with HOME and XDG_CONFIG_HOME there too.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [RUNS]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
runs=${2:-7}
source "$(dirname "$0")/common.sh"
shared=$(cd "$bench_root/../shared/bench" && pwd)
vtc="$build/converters/vtc/vtc"
for tool in "$vtc" texi2any python3 /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 2; }
done

bench_work_dir
bench_private_home

texi() { texi2any --force -I "$shared/texinfo" "$shared/texinfo/texinfo.texi" -o "$work/texinfo.info"; }
texi > /dev/null 2>&1
python3 "$shared/info2bvd.py" "$work/texinfo.info" "$work/one.bvd"
python3 "$shared/info2bvd.py" "$work/texinfo.info" "$work/ten.bvd" --repeat 10
compile() { "$vtc" -o "$work/$1.qdx" "$work/$1.bvd"; }
compile one > /dev/null 2>&1 || { echo "vtc failed on the manual" >&2; compile one; exit 1; }

# Wall-clock seconds of one run of the command, to the microsecond.
seconds() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null 2>&1
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: > "$work/texi.t"; : > "$work/one.t"; : > "$work/ten.t"
for _ in $(seq "$runs"); do
  seconds texi >> "$work/texi.t"
  seconds compile one >> "$work/one.t"
  seconds compile ten >> "$work/ten.t"
done
texi_s=$(median < "$work/texi.t")
one_s=$(median < "$work/one.t")
ten_s=$(median < "$work/ten.t")

/usr/bin/time -v "$vtc" -o "$work/ten.qdx" "$work/ten.bvd" > /dev/null 2> "$work/ten.rss"
rss_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/ten.rss")
one_bytes=$(stat -c %s "$work/one.bvd")
ten_bytes=$(stat -c %s "$work/ten.bvd")

printf '%-34s %12s %12s\n' "run (median of $runs)" "seconds" "input bytes"
printf '%-34s %12.3f %12s\n' "texi2any (Info manual)" "$texi_s" "-"
printf '%-34s %12.3f %12d\n' "vtc, converted manual" "$one_s" "$one_bytes"
printf '%-34s %12.3f %12d\n' "vtc, converted manual x10" "$ten_s" "$ten_bytes"
printf 'texi2any / vtc: %.1f (at least 20)\n' "$(echo "$texi_s $one_s" | awk '{ print $1 / $2 }')"
printf 'vtc x10 / vtc: %.2f (at most 11)\n' "$(echo "$ten_s $one_s" | awk '{ print $1 / $2 }')"
printf 'vtc x10 peak memory: %d KB, %.2f times the input (below 10)\n' "$rss_kb" \
  "$(echo "$rss_kb $ten_bytes" | awk '{ print $1 * 1024 / $2 }')"

status=0
echo "$texi_s $one_s" | awk '{ exit !($2 * 20 <= $1) }' || { echo "FAIL: slower than 1/20 of texi2any" >&2; status=1; }
echo "$ten_s $one_s" | awk '{ exit !($1 <= 11 * $2) }' || { echo "FAIL: tenfold input takes more than 11 times as long" >&2; status=1; }
echo "$rss_kb $ten_bytes" | awk '{ exit !($1 * 1024 < 10 * $2) }' || { echo "FAIL: peak memory of 10 times the input or more" >&2; status=1; }
exit $status
