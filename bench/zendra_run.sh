#!/usr/bin/env bash
# Times zendra's search over the installed Info manuals (converted with info2bvd.py, written
# twice over with --repeat 2 and compiled): `zendra -c -q -p WORD` over every compiled file,
# folding case and with -I, and its peak memory over the files and over four times as many.
#
#   bench/zendra_run.sh BUILD_DIR [WORD] [RUNS]      # defaults: buffer, 11 runs
#
# BUILD_DIR holds converters/vtc/vtc and tools/zendra/zendra. Each figure is the median of the
# runs, wall clock, after one run that warms the page cache. The script fails when a median is
# above 100 ms, or when the peak memory over four times the files is more than 10 % above the
# one over the files.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [WORD] [RUNS]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
word=${2:-buffer}
runs=${3:-11}
source "$(dirname "$0")/common.sh"
vtc=$build/converters/vtc/vtc
zendra=$build/tools/zendra/zendra
bench_need_files "$vtc" "$zendra" "$info2bvd" /usr/bin/time

bench_work_dir
bench_private_home
mkdir -p "$work/guides" "$work/manuals" "$work/copies" "$HOME/.config/Lumora"
printf '[PATH]\nQDXFOLD=%s\n' "$work/guides" >"$HOME/.config/Lumora/lumora.ini"

text=0
for manual in /usr/share/info/*.info.gz; do
  name=$(basename "$manual" .info.gz)
  python3 "$info2bvd" "$manual" "$work/$name.bvd" --repeat 2 >/dev/null
  "$vtc" -q -q -q -o "$work/manuals/$name.qdx" "$work/$name.bvd" 2>/dev/null
  "$vtc" -v -o "$work/$name.txt" "$work/manuals/$name.qdx" >/dev/null
  text=$((text + $(stat -c %s "$work/$name.txt")))
  for copy in 1 2 3 4; do
    cp "$work/manuals/$name.qdx" "$work/copies/$name-$copy.qdx"
  done
done
files=("$work"/manuals/*.qdx)
compiled=$(cat "${files[@]}" | wc -c)
echo "${#files[@]} compiled files, $compiled bytes, $text bytes of page text"

# The median wall-clock time of zendra with the given options over the given files, in ms.
median_ms() {
  local times=() i start end
  "$zendra" "$@" >/dev/null 2>&1 || true
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$zendra" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

peak_kb() {
  /usr/bin/time -v "$zendra" "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

status=0
hits=$("$zendra" -c -q -p "$word" "${files[@]}" >/dev/null 2>&1; grep -c '^: ' "$work/guides/zendra.bvd" || true)
for mode in "" "-I"; do
  ms=$(median_ms -c -q $mode -p "$word" "${files[@]}")
  echo "zendra -c -q ${mode:+$mode }-p $word: median $ms ms over $runs runs"
  awk -v t="$ms" 'BEGIN {exit !(t <= 100)}' || { echo "  above 100 ms" >&2; status=1; }
done
echo "hits of $word (folding case): $hits"

one=$(peak_kb -c -q -p "$word" "${files[@]}")
four=$(peak_kb -c -q -p "$word" "$work"/copies/*.qdx)
echo "peak memory: $one KB over ${#files[@]} files, $four KB over $((4 * ${#files[@]})) files"
awk -v a="$one" -v b="$four" 'BEGIN {exit !(b <= a * 1.1)}' || { echo "  peak memory grows with the files" >&2; status=1; }
exit $status
