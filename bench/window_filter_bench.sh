#!/usr/bin/env bash
# The desktop window, offscreen, with a 200,000-file ISO image (1,000 folders of 200 files) open:
# a filter typed key by key and taken back with Backspace, a text and then a mask. Prints each
# key's time until the list has painted its rows, and the slowest.
# Needs python3 and a build folder configured with -DKAVIX_BENCH=ON and the window.
# Usage: bench/window_filter_bench.sh [BUILD_DIR]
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
"$build/bench/kavix_window_filter_bench" "$work/BIG.ISO" "$rows" 'dir0123\f00' '*f1?0.bin'
