# The set-up that the benchmark scripts share; they source it after checking their arguments.
#
# It sets bench_root (the repository) and info2bvd (INFO2BVD, else ../shared/bench/info2bvd.py
# beside the repository).

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
info2bvd=${INFO2BVD:-$bench_root/../shared/bench/info2bvd.py}

# Ends the script with "missing: FILE" at the first of the files that does not exist.
bench_need_files() {
  local f
  for f; do
    [ -e "$f" ] || { echo "missing: $f" >&2; exit 1; }
  done
}

# A new temporary folder in $work, removed with everything in it when the script ends.
bench_work_dir() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# A home of their own in $work for the programs the script starts: no settings, no reference
# index and no language of the user's can change what is measured.
bench_private_home() {
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LANG=C LC_ALL=C
  mkdir -p "$HOME"
  unset REF
}
