#!/usr/bin/env bash
# Whole-program benchmark of vtc --html against texi2any --html on the Texinfo manual.
#
#   bench/html_compare.sh BUILD_DIR [RUNS]
#
# Builds the Info manual from ../shared/bench/texinfo with texi2any, converts it into a
# hypertext source (../shared/bench/info2bvd.py) and compiles it once. Then, taking turns,
# texi2any --html writes the manual's pages from its Texinfo source into a fresh folder and
# BUILD_DIR/converters/vtc/vtc --html writes the compiled manual's pages into another, each run
# timed as a whole process. Each figure is the median of RUNS runs (default 7). Checks that vtc
# takes at most 1/50 of texi2any's time. Everything is made in a temporary folder, with HOME and
# XDG_CONFIG_HOME there too.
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
for tool in "$vtc" texi2any python3; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 2; }
done

bench_work_dir
bench_private_home

texi2any --force -I "$shared/texinfo" "$shared/texinfo/texinfo.texi" -o "$work/texinfo.info" > /dev/null 2>&1
python3 "$shared/info2bvd.py" "$work/texinfo.info" "$work/texinfo.bvd"
"$vtc" -q -o "$work/texinfo.qdx" "$work/texinfo.bvd" > /dev/null 2>&1 ||
  { echo "vtc failed on the manual" >&2; exit 1; }

# A fresh folder for each run (made before the clock starts), so that neither program finds the
# pages of the run before.
fresh() { rm -rf "$work/$1"; mkdir "$work/$1"; }
texi_html() { texi2any --html --force -I "$shared/texinfo" "$shared/texinfo/texinfo.texi" -o "$work/texi-html"; }
vtc_html() { "$vtc" -q --html -o "$work/vtc-html/texinfo.html" "$work/texinfo.qdx"; }
fresh vtc-html
vtc_html > /dev/null 2>&1 || { echo "vtc --html failed on the manual" >&2; vtc_html; exit 1; }

# Wall-clock seconds of one run of the command, to the microsecond.
seconds() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null 2>&1
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: > "$work/texi.t"; : > "$work/vtc.t"
for _ in $(seq "$runs"); do
  fresh texi-html
  seconds texi_html >> "$work/texi.t"
  fresh vtc-html
  seconds vtc_html >> "$work/vtc.t"
done
texi_s=$(median < "$work/texi.t")
vtc_s=$(median < "$work/vtc.t")
texi_pages=$(find "$work/texi-html" -name '*.html' | wc -l)
vtc_pages=$(find "$work/vtc-html" -name '*.html' | wc -l)

printf '%-34s %12s %8s\n' "run (median of $runs)" "seconds" "pages"
printf '%-34s %12.3f %8d\n' "texi2any --html" "$texi_s" "$texi_pages"
printf '%-34s %12.3f %8d\n' "vtc --html" "$vtc_s" "$vtc_pages"
printf 'texi2any / vtc: %.1f (at least 50)\n' "$(echo "$texi_s $vtc_s" | awk '{ print $1 / $2 }')"

echo "$texi_s $vtc_s" | awk '{ exit !($2 * 50 <= $1) }' || { echo "FAIL: slower than 1/50 of texi2any" >&2; exit 1; }
