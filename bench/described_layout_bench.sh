#!/usr/bin/env bash
# A FAC of 1,000,000 records, read from its shipped description, listed and extracted by one
# build beside another (the build whose FAC reader was written in C++).
# Usage: bench/described_layout_bench.sh NEW_BUILD OLD_BUILD [RUNS]
set -euo pipefail
new=${1:?new build folder}
old=${2:?old build folder}
runs=${3:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Count at 8, (start, size) pairs from 16, each entry 16 bytes of its own after the table.
python3 - "$work/BENCH.FAC" 1000000 16 <<'PY'
import struct, sys
path, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
first = 16 + 8 * count
with open(path, "wb") as out:
    out.write(b"FACE" + bytes(4) + struct.pack("<I", count) + bytes(4))
    out.write(b"".join(struct.pack("<II", first + size * k, size) for k in range(count)))
    out.write(b"".join(struct.pack("<I", k) + bytes(size - 4) for k in range(count)))
PY
sync

source "$(dirname "$0")/timing.sh"
echo "kavix list, 1,000,000-record FAC, $runs runs"
pair_times "$runs" ":" "'$new/kavix' list '$work/BENCH.FAC'" ":" "'$old/kavix' list '$work/BENCH.FAC'" \
  "described" "built in"
echo "kavix extract, the same, $runs runs"
pair_times "$runs" "rm -rf '$work/@BENCH.FAC'" "'$new/kavix' extract '$work/BENCH.FAC'" \
  "rm -rf '$work/@BENCH.FAC'" "'$old/kavix' extract '$work/BENCH.FAC'" "described" "built in"
