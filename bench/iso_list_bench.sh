#!/usr/bin/env bash
# Listing a 20,000-file ISO image (100 directories of 200 files) with `kavix list`, beside
# `isoinfo -l` of the same image, on the same machine in one run.
# Usage: bench/iso_list_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
for d in $(seq -w 1 100); do
  mkdir -p "$work/root/DIR$d"
  (cd "$work/root/DIR$d" && for f in $(seq -w 1 200); do printf '%s' "$d$f" > "F$f.BIN"; done)
done
genisoimage -quiet -o "$work/BIG.ISO" "$work/root"
source "$(dirname "$0")/timing.sh"
pair_times 5 ":" "'$build/kavix' list '$work/BIG.ISO'" ":" "isoinfo -l -i '$work/BIG.ISO'" \
  "kavix list" "isoinfo -l"
