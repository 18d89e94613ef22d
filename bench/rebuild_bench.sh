#!/usr/bin/env bash
# Rebuilding a 1 GiB AFS of 4 MiB entries with `kavix rebuild`, beside `cat` of the same
# extracted files into one file, on the same machine in one run.
# Usage: bench/rebuild_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/kavix_bench_fixture" "$work/BENCH.AFS" 256 4194304
"$build/kavix" extract "$work/BENCH.AFS"
source "$(dirname "$0")/timing.sh"
pair_times 3 "rm -f '$work/NEW-BENCH.AFS'" "'$build/kavix' rebuild '$work/BENCH.AFS'" \
  "rm -f '$work/cat.bin'" "cat '$work'/@BENCH.AFS/*/* > '$work/cat.bin'" "kavix rebuild" "cat"
