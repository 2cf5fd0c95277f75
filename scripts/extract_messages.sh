#!/bin/sh
# Extracts every text the programs translate into a .pot template.
#   scripts/extract_messages.sh [source-root] [output.pot]
set -eu
root=${1:-$(dirname "$0")/..}
out=${2:-lumora.pot}
case $out in /*) ;; *) out=$(pwd)/$out ;; esac
cd "$root"

# The programs' own folders; the tests are left out, their texts are no program's.
files=$(find platform foundation document pictures compiler converters viewer tools \
        \( -name '*.cpp' -o -name '*.h' \) -type f 2>/dev/null | LC_ALL=C sort)

rm -f "$out"
# shellcheck disable=SC2086 # the file names hold no blanks
xgettext --from-code=UTF-8 --language=C++ --keyword= \
  --keyword=msg_translate:2 --keyword=msg_translate_plural:2,3 --keyword=N_ \
  --add-comments=TRANSLATORS: --sort-by-file --package-name=lumora \
  --msgid-bugs-address=none --output="$out" $files

# xgettext writes nothing when it finds no text; an empty template still has its header.
if [ ! -f "$out" ]; then
  printf 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n' >"$out"
fi
