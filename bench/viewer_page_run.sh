#!/usr/bin/env bash
# Compiles an installed Info manual (converted with info2bvd.py) and runs bench_viewer_page over
# the compiled file: going to every page, redrawing and hit-testing the longest one, and the
# memory that the visited pages keep.
#
#   bench/viewer_page_run.sh BUILD_DIR [MANUAL.info.gz] [benchmark flags]
#
# BUILD_DIR holds converters/vtc/vtc and bench/bench_viewer_page (a build with LUMORA_BENCH on).
# The manual defaults to coreutils'. Inputs are made in a temporary folder and removed afterwards.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [MANUAL.info.gz] [benchmark flags]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
manual=/usr/share/info/coreutils.info.gz
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
  manual=$1
  shift
fi
source "$(dirname "$0")/common.sh"
bench_need_files "$build/converters/vtc/vtc" "$build/bench/bench_viewer_page" "$info2bvd" "$manual"

bench_work_dir
bench_private_home

python3 "$info2bvd" "$manual" "$work/manual.bvd" >/dev/null
"$build/converters/vtc/vtc" -o "$work/manual.qdx" "$work/manual.bvd" >/dev/null 2>"$work/vtc.log" ||
  { cat "$work/vtc.log" >&2; exit 1; }
echo "manual: $manual, compiled to $(stat -c %s "$work/manual.qdx") bytes"
"$build/bench/bench_viewer_page" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  "$@" "$work/manual.qdx"
