#!/usr/bin/env bash
# Listing an AFS of 200,000 entries named in Shift-JIS as a Japanese game names them
# ("音声000001.adx": two double-byte characters in every name, 0x5C as the second byte of one
# pair in four) beside the same AFS with ASCII names of the same lengths, with `kavix list` and
# `kavix list --json`, on the same machine in one run. The ASCII names need no decoding, so the
# ratio is what decoding costs (the guess of `auto` and the conversion).
# Usage: bench/name_encoding_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
here=$(dirname "$0")
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$here/timing.sh"

# Entries of 16 bytes (a sector each): a listing reads the pairs and the name table alone.
"$build/bench/kavix_bench_fixture" "$work/SJIS.AFS" 200000 16 sjis
"$build/bench/kavix_bench_fixture" "$work/ASCII.AFS" 200000 16 ascii
sync
for afs in SJIS ASCII; do
  echo "$afs.AFS: $("$build/kavix" list "$work/$afs.AFS" | wc -l) rows," \
    "$("$build/kavix" list "$work/$afs.AFS" | cut -f2 | head -n 2 | paste -sd ' ')"
done
for json in "" " --json"; do
  echo "kavix list$json, $runs runs each:"
  pair_times "$runs" ":" "'$build/kavix' list$json '$work/SJIS.AFS'" \
    ":" "'$build/kavix' list$json '$work/ASCII.AFS'" "Shift-JIS" "ASCII"
done
