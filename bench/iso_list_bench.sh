#!/usr/bin/env bash
# Listing ISO images of 20,000 and 200,000 files (folders of 200 files) with `kavix list`,
# beside `isoinfo -l` of the same image, on the same machine in one run: the best and median wall
# time of each and their ratios, then the peak memory of each. kavix's peak per entry leaves out the
# program's own base, its peak on a one-file image. Needs GNU time (/usr/bin/time) and python3.
# Usage: bench/iso_list_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
here=$(dirname "$0")
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$here/timing.sh"

# make_image NAME FOLDERS FILES_PER_FOLDER: an image of FOLDERS * FILES_PER_FOLDER files.
make_image() {
  python3 "$here/make_iso_tree.py" "$work/root" "$2" "$3"
  genisoimage -quiet -o "$work/$1" "$work/root"
  rm -rf "$work/root"
}
peak() {  # prints the command's peak resident memory in KiB
  /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time.txt"
}

make_image TINY.ISO 1 1
base=$(peak "$build/kavix" list "$work/TINY.ISO")
for files in 20000 200000; do
  make_image BIG.ISO $((files / 200)) 200
  sync
  rows=$("$build/kavix" list "$work/BIG.ISO" | wc -l)
  echo "$files files ($rows rows), $runs runs each:"
  pair_times "$runs" ":" "'$build/kavix' list '$work/BIG.ISO'" ":" "isoinfo -l -i '$work/BIG.ISO'" \
    "kavix list" "isoinfo -l"
  kavix_kib=$(peak "$build/kavix" list "$work/BIG.ISO")
  isoinfo_kib=$(peak isoinfo -l -i "$work/BIG.ISO")
  awk -v k="$kavix_kib" -v i="$isoinfo_kib" -v b="$base" -v n="$rows" 'BEGIN {
    printf "peak memory: kavix list %.1f MB (%.0f bytes an entry above its base of %.1f MB), isoinfo -l %.1f MB\n",
      k / 1024, (k - b) * 1024 / n, b / 1024, i / 1024 }'
  rm -f "$work/BIG.ISO"
done
