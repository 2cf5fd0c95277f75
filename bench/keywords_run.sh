#!/usr/bin/env bash
# Runs the automatic-reference matcher's benchmark on real text: every Info manual installed
# under /usr/share/info is converted into a hypertext source in a temporary folder, and
# bench_keywords takes its names (nodes first, then link texts) and its text from all of them.
#
#   bench/keywords_run.sh BUILD_DIR [benchmark flags]
#
# BUILD_DIR holds bench/bench_keywords (a build with LUMORA_BENCH on).
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [benchmark flags]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
source "$(dirname "$0")/common.sh"
bench="$build/bench/bench_keywords"
bench_need_files "$bench" "$info2bvd"

bench_work_dir
shopt -s nullglob
for manual in /usr/share/info/*.info.gz; do
  name=$(basename "$manual" .info.gz)
  python3 "$info2bvd" "$manual" "$work/$name.bvd" >/dev/null 2>&1 || rm -f "$work/$name.bvd"
done
sources=("$work"/*.bvd)
if [ ${#sources[@]} -eq 0 ]; then
  echo "no manuals under /usr/share/info could be converted" >&2
  exit 1
fi
"$bench" "$@" "${sources[@]}"
