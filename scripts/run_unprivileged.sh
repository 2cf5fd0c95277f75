#!/usr/bin/env bash
# Runs a test program as an ordinary user, so that tests of files without read or write
# permission mean something where the suite runs as root (root reads and writes every file).
#
#   scripts/run_unprivileged.sh TEST_PROGRAM [ARGUMENTS...]
#
# As root the program runs under the user id and group id 65534 (nobody) with no supplementary
# groups, from a copy in a temporary folder of its own that also holds LUMORA_TEST_TMP; as any other user it runs as it
# is. Fails when the program fails, and also when it skipped a test: a skip here would hide
# exactly what the run is for.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 TEST_PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
program=$1
shift
log=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -rf "$log" "$scratch"' EXIT
status=0
if [ "$(id -u)" -eq 0 ]; then
  # The build folder may be closed to other users: the program runs from a copy.
  mkdir "$scratch/tmp"
  cp "$program" "$scratch/test"
  chown -R 65534:65534 "$scratch"
  LUMORA_TEST_TMP="$scratch/tmp" setpriv --reuid=65534 --regid=65534 --clear-groups -- \
    "$scratch/test" "$@" > "$log" 2>&1 || status=$?
else
  LUMORA_TEST_TMP="$scratch" "$program" "$@" > "$log" 2>&1 || status=$?
fi
cat "$log"
if grep -q '^\[  SKIPPED \]' "$log"; then
  echo "a test was skipped although the program ran as an ordinary user" >&2
  exit 1
fi
exit $status
