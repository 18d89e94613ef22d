#!/usr/bin/env bash
# A rebuild keeping positions of a 1 GiB AFS with one edited file (`kavix rebuild
# --keep-positions`, one copy of the archive plus one file) beside `cp` of the archive, on the
# same machine in one run.
# Usage: bench/keep_positions_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/kavix_bench_fixture" "$work/BENCH.AFS" 256 4194304
"$build/kavix" extract "$work/BENCH.AFS" --rows 100
edited=$(find "$work/@BENCH.AFS" -type f | head -n 1)
# The same size, other bytes: the file is written over its own room.
head -c "$(stat -c %s "$edited")" /dev/urandom > "$edited.tmp" && mv "$edited.tmp" "$edited"
source "$(dirname "$0")/timing.sh"
pair_times 3 "rm -f '$work/NEW-BENCH.AFS'" \
  "'$build/kavix' rebuild '$work/BENCH.AFS' --rows 100 --keep-positions" \
  "rm -f '$work/copy.bin'" "cp '$work/BENCH.AFS' '$work/copy.bin'" "kavix rebuild --keep-positions" "cp"
"$build/kavix" verify "$work/BENCH.AFS" | tail -n 1
