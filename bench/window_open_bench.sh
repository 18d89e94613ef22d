#!/usr/bin/env bash
# The desktop window, offscreen, opening a 200,000-file ISO image (1,000 folders of 200 files)
# and showing its rows, warm: one run first, then the best of 5 runs, each a fresh program.
# Prints the time from the program's start and from the open, each until the rows are painted.
# Needs python3 and a build folder configured with -DKAVIX_BENCH=ON and the window.
# Usage: bench/window_open_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
here=$(dirname "$0")
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

python3 "$here/make_iso_tree.py" "$work/root" 1000 200
genisoimage -quiet -o "$work/BIG.ISO" "$work/root"
rm -rf "$work/root"
rows=$("$build/kavix" list "$work/BIG.ISO" | wc -l)
"$build/bench/kavix_window_open_bench" "$work/BIG.ISO" "$rows" >/dev/null
for _ in 1 2 3 4 5; do "$build/bench/kavix_window_open_bench" "$work/BIG.ISO" "$rows"; done |
  sort -n -k 2 | head -n 1 |
  awk -v n="$rows" '{ printf "window, %d rows, best of 5: from start %.3fs, from open %.3fs\n", n, $1 / 1000, $2 / 1000 }'
