#!/usr/bin/env bash
# Runs every fuzz target of a build for a fixed time over a copy of its seed corpus.
#
#   fuzz/run_all.sh BUILD_DIR SECONDS
#
# BUILD_DIR is configured with -DLUMORA_FUZZ=ON and clang. New inputs go to a temporary folder,
# never into the committed corpus. A crashing input is kept in BUILD_DIR/fuzz-crashes/ and the
# script exits non-zero.
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
crashes="$build/fuzz-crashes"

status=0
found=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] && [ -f "$target" ] || continue
  found=1
  name=$(basename "$target")
  corpus="$work/$name/corpus"
  artifacts="$work/$name/artifacts"
  mkdir -p "$corpus" "$artifacts"
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "== $name: ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" > "$work/$name/log" 2>&1; then
    status=1
    mkdir -p "$crashes/$name"
    cp "$artifacts"/* "$crashes/$name"/ 2>/dev/null
    tail -n 40 "$work/$name/log"
    echo "!! $name failed; inputs kept in $crashes/$name" >&2
  else
    grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$work/$name/log" | sed 's/^/   /'
  fi
done
if [ $found -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz (configure with -DLUMORA_FUZZ=ON)" >&2
  exit 1
fi
exit $status
