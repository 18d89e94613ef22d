#!/usr/bin/env bash
# Extracting a 1 GiB AFS of 4 MiB entries with `kavix extract`, beside `cp` of the same bytes,
# on the same machine in one run. Usage: bench/extract_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/kavix_bench_fixture" "$work/BENCH.AFS" 256 4194304
sync

source "$(dirname "$0")/timing.sh"
pair_times 3 "rm -rf '$work/@BENCH.AFS'" "'$build/kavix' extract '$work/BENCH.AFS'" \
  "rm -f '$work/copy.bin'" "cp '$work/BENCH.AFS' '$work/copy.bin'" "kavix extract" "cp"
