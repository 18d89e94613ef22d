#!/usr/bin/env bash
# Many small entries: extraction against `cp -r` of the same files and rebuild against `cat` of
# them, for a 20,000-file ISO of tiny files and a 100,000-entry AFS of 1 KiB entries, in one run.
# Usage: bench/small_entry_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/timing.sh"

# The ISO: 20 folders of 1,000 files of 10 to 400 bytes.
mkdir -p "$work/tree"
for d in $(seq 0 19); do
  mkdir -p "$work/tree/D$d"
  for f in $(seq 0 999); do head -c $(( (f * 37 + d) % 391 + 10 )) /dev/urandom; done |
    split -a 3 -d -b 200 - "$work/tree/D$d/F" 2>/dev/null || true
done
genisoimage -quiet -o "$work/SMALL.ISO" "$work/tree"
rm -rf "$work/tree"
"$build/kavix" extract "$work/SMALL.ISO" 2>/dev/null
cp -r "$work/@SMALL.ISO" "$work/files"
echo "20,000-file ISO"
pair_times 3 "rm -rf '$work/@SMALL.ISO'" "'$build/kavix' extract '$work/SMALL.ISO'" \
  "rm -rf '$work/copy'" "cp -r '$work/files' '$work/copy'" "kavix extract" "cp -r"
"$build/kavix" extract "$work/SMALL.ISO" 2>/dev/null
pair_times 3 "rm -f '$work/NEW-SMALL.ISO'" "'$build/kavix' rebuild '$work/SMALL.ISO'" \
  "rm -f '$work/cat.bin'" "find '$work/files' -type f -print0 | xargs -0 cat > '$work/cat.bin'" \
  "kavix rebuild" "cat"
rm -rf "$work"/@SMALL.ISO "$work/files" "$work/copy" "$work"/*SMALL.ISO* "$work/cat.bin"

echo "100,000-entry AFS of 1 KiB entries"
"$build/bench/kavix_bench_fixture" "$work/SMALL.AFS" 100000 1024
"$build/kavix" extract "$work/SMALL.AFS" 2>/dev/null
cp -r "$work/@SMALL.AFS" "$work/files"
pair_times 3 "rm -rf '$work/@SMALL.AFS'" "'$build/kavix' extract '$work/SMALL.AFS'" \
  "rm -rf '$work/copy'" "cp -r '$work/files' '$work/copy'" "kavix extract" "cp -r"
"$build/kavix" extract "$work/SMALL.AFS" 2>/dev/null
pair_times 3 "rm -f '$work/NEW-SMALL.AFS'" "'$build/kavix' rebuild '$work/SMALL.AFS'" \
  "rm -f '$work/cat.bin'" "find '$work/files' -type f -print0 | xargs -0 cat > '$work/cat.bin'" \
  "kavix rebuild" "cat"
