#!/usr/bin/env bash
# Replacing one 1 MiB file inside an AFS inside a 1 GiB disc image (`kavix replace GAME.ISO
# DATA/VOICE.AFS/#N FILE`: the inner archive rebuilt into a temporary file, then the image copied
# with it in place) beside `cp` of the image, on the same machine in one run.
# Usage: bench/replace_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/DATA" "$work/root/MOVIE"
# A 32 MiB AFS of 1 MiB entries beside 992 MiB of other files: the image is 1 GiB.
"$build/bench/kavix_bench_fixture" "$work/root/DATA/VOICE.AFS" 32 1048576
for k in 1 2 3 4; do
  head -c $((248 * 1024 * 1024)) /dev/urandom > "$work/root/MOVIE/PART$k.SFD"
done
genisoimage -quiet -J -udf -o "$work/GAME.ISO" "$work/root"
rm -rf "$work/root"
head -c 1048576 /dev/urandom > "$work/new.adx"
source "$(dirname "$0")/timing.sh"
pair_times 5 "rm -f '$work/NEW-GAME.ISO'" \
  "'$build/kavix' replace '$work/GAME.ISO' 'DATA/VOICE.AFS/#10' '$work/new.adx'" \
  "rm -f '$work/copy.bin'" "cp '$work/GAME.ISO' '$work/copy.bin'" "kavix replace" "cp"
"$build/kavix" extract "$work/NEW-GAME.ISO" --inside DATA/VOICE.AFS --rows 10 --stdout |
  cmp - "$work/new.adx" && echo "entry 10 of DATA/VOICE.AFS holds the new file"
