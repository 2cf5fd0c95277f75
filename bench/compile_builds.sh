#!/usr/bin/env bash
# Compile speed of two builds of vtc side by side, so that a change can show it costs nothing.
#
#   bench/compile_builds.sh OLD_BUILD NEW_BUILD [RUNS]
#
# Converts the Texinfo manual (built from ../shared/bench/texinfo with texi2any) into a source ten
# times over, then compiles it with each build's vtc in turn, RUNS times (default 11), and prints
# the median wall-clock seconds of each and their ratio. Fails when the new build's median is
# more than 3 % above the old one's.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD [RUNS]" >&2
  exit 2
fi
old=$(cd "$1" && pwd)/converters/vtc/vtc
new=$(cd "$2" && pwd)/converters/vtc/vtc
runs=${3:-11}
source "$(dirname "$0")/common.sh"
shared=$(cd "$bench_root/../shared/bench" && pwd)
bench_need_files "$old" "$new" "$info2bvd"
command -v texi2any > /dev/null || { echo "missing: texi2any" >&2; exit 2; }

bench_work_dir
bench_private_home
texi2any --force -I "$shared/texinfo" "$shared/texinfo/texinfo.texi" -o "$work/texinfo.info" > /dev/null 2>&1
python3 "$info2bvd" "$work/texinfo.info" "$work/ten.bvd" --repeat 10

seconds() {
  local start=$EPOCHREALTIME
  "$1" -o "$work/out.qdx" "$work/ten.bvd" > /dev/null 2>&1
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

seconds "$old" > /dev/null  # warm the caches
: > "$work/old.t"; : > "$work/new.t"
for _ in $(seq "$runs"); do
  seconds "$old" >> "$work/old.t"
  seconds "$new" >> "$work/new.t"
done
old_s=$(median < "$work/old.t")
new_s=$(median < "$work/new.t")
printf 'old build: %.4f s\nnew build: %.4f s (median of %d, tenfold Texinfo manual)\n' "$old_s" "$new_s" "$runs"
printf 'new / old: %.3f\n' "$(echo "$new_s $old_s" | awk '{ print $1 / $2 }')"
echo "$new_s $old_s" | awk '{ exit !($1 <= 1.03 * $2) }' || { echo "FAIL: the new build compiles more slowly" >&2; exit 1; }
