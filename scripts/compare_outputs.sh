#!/usr/bin/env bash
# Compares what two builds of vtc write, byte for byte: for a restructuring that must not change
# behaviour.
#
#   scripts/compare_outputs.sh OLD_BUILD NEW_BUILD [MANUAL.info.gz ...]
#
# Each build compiles the tour sample and the Info manuals (default: a few that Debian installs,
# converted once with ../shared/bench/info2bvd.py) into .qdx and .ref files, lists, dumps and
# prints them (-l, --dump, -v), compiles the sources of the compile fuzz corpus and a few broken
# command lines, and merges into a global index, all in English and in German. Every output file,
# standard output, standard error and exit code goes into one folder per build; both builds run
# in the same folder so that the paths in their messages agree. Prints the differences and exits
# 1 when there are any.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD [MANUAL.info.gz ...]" >&2
  exit 2
fi
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
info2bvd=${INFO2BVD:-$root/../shared/bench/info2bvd.py}
manuals=("$@")
if [ ${#manuals[@]} -eq 0 ]; then
  for m in coreutils gettext sed grep; do
    [ -e "/usr/share/info/$m.info.gz" ] && manuals+=("/usr/share/info/$m.info.gz")
  done
fi

top=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$top"' EXIT
mkdir -p "$top/inputs"
cp "$root/samples/tour.bvd" "$top/inputs/"
cp "$root"/fuzz/corpus/compile/*.bvd "$top/inputs/"
for m in "${manuals[@]}"; do
  name=$(basename "$m" .gz)
  name=${name%.info}
  python3 "$info2bvd" "$m" "$top/inputs/manual-$name.bvd"
done

# Runs one command line of vtc and keeps its standard output, standard error and exit code
# under the name given first.
run() {
  local name=$1
  shift
  local rc=0
  LANG=$lang LC_ALL=$lang "$vtc" "$@" > "$out/$name.out" 2> "$out/$name.err" || rc=$?
  echo "$rc" > "$out/$name.rc"
}

snapshot() {
  vtc="$1/converters/vtc/vtc"
  out="$top/w/out"
  rm -rf "$top/w"
  mkdir -p "$top/w/home/.config" "$out" "$top/w/src"
  cp "$top"/inputs/*.bvd "$top/w/src/"
  export HOME="$top/w/home" XDG_CONFIG_HOME="$top/w/home/.config" REF="$top/w/global.ref"
  unset LANGUAGE LC_MESSAGES POSIXLY_CORRECT
  local lang tag src base
  for lang in C de_DE.UTF-8; do
    tag=${lang%%_*}
    for src in "$top"/w/src/*.bvd; do
      base=$(basename "$src" .bvd)
      (cd "$top/w/src" && run "$tag-compile-$base" +z -o "$out/$tag-$base.qdx" "$src")
      if [ -e "$out/$tag-$base.qdx" ]; then
        run "$tag-list-$base" -l "$out/$tag-$base.qdx"
        run "$tag-dump-$base" --dump "$out/$tag-$base.qdx"
        run "$tag-view-$base" -v "$out/$tag-$base.qdx"
      fi
      if [ -e "$out/$tag-$base.ref" ]; then
        run "$tag-listref-$base" -l "$out/$tag-$base.ref"
        run "$tag-dumpref-$base" --dump "$out/$tag-$base.ref"
      fi
    done
    run "$tag-merge" +zz -o "$out/$tag-merged.qdx" "$top/w/src/tour.bvd"
    [ -e "$top/w/global.ref" ] && cp "$top/w/global.ref" "$out/$tag-global.ref"
    run "$tag-help" -h
    run "$tag-version" -V
    run "$tag-bad-option" --no-such-option x.bvd
    run "$tag-missing-input" "$top/w/src/missing.bvd"
    run "$tag-list-missing" -l "$top/w/src/missing.qdx"
    run "$tag-list-not-qdx" -l "$top/w/src/tour.bvd"
    run "$tag-dump-not-qdx" --dump "$top/w/src/tour.bvd"
    run "$tag-view-node" -v "$out/$tag-tour.qdx" Main "No such page"
    run "$tag-bad-blocksize" -b x "$top/w/src/tour.bvd"
    run "$tag-output-in-missing-folder" -o "$top/w/none/x.qdx" "$top/w/src/tour.bvd"
  done
  rm -rf "$top/$2"
  mv "$out" "$top/$2"
  # The settings file is part of what the programs write; only the time it was written differs.
  cp -r "$top/w/home" "$top/$2/home"
  find "$top/$2/home" -name '*.ini' -exec sed -i 's/^\(; Written by .*\) on .*/\1/' {} +
}

snapshot "$old" old
snapshot "$new" new
if diff -r "$top/old" "$top/new"; then
  echo "same outputs: $(find "$top/new" -type f | wc -l) files"
else
  exit 1
fi
