#!/bin/sh
# Fails when a text the programs translate has no German translation, a fuzzy one, or one whose
# printf directives differ from its original; also checks that every catalog compiles.
#   scripts/check_catalogs.sh <source-root> <work-folder>
set -eu
root=$1
work=$2
mkdir -p "$work"

status=0
for po in "$root"/catalogs/*.po; do
  if ! msgfmt --check -o /dev/null "$po"; then
    echo "$po does not compile cleanly" >&2
    status=1
  fi
done

"$root/scripts/extract_messages.sh" "$root" "$work/lumora.pot"
msgmerge --quiet --no-fuzzy-matching --no-wrap -o "$work/de.merged.po" \
  "$root/catalogs/de.po" "$work/lumora.pot"

# The merged catalog carries the c-format flags of the template, so msgfmt compares the
# directives of every translation with those of its original.
if ! msgfmt --check -o /dev/null "$work/de.merged.po"; then
  echo "German translations whose format directives differ from their original (above)" >&2
  status=1
fi

# msgfmt counts translated, fuzzy and untranslated entries, the header left out.
statistics=$(LC_ALL=C msgfmt --statistics -o /dev/null "$work/de.merged.po" 2>&1)
echo "de.po: $statistics"
case $statistics in
  *fuzzy*|*untranslated*)
    echo "German texts without a finished translation (add them to catalogs/de.po):" >&2
    msgattrib --untranslated --no-obsolete "$work/de.merged.po" >&2 || true
    msgattrib --only-fuzzy --no-obsolete "$work/de.merged.po" >&2 || true
    status=1
    ;;
esac

exit $status
