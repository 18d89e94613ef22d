#!/usr/bin/env bash
# Peak memory of listing a table that claims 0xFFFFFFFF entries with tiny records that all fit:
# a FAC of SIZE_MB (default 64) whose 8-byte records fill the file, listed by `kavix list` and
# `kavix list --json`, each beside the file's size. Needs GNU time (/usr/bin/time).
# Usage: bench/list_memory_bench.sh [BUILD_DIR] [SIZE_MB]
set -euo pipefail
build=${1:-build}
size_mb=${2:-64}
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
bytes=$((size_mb * 1024 * 1024))
{ printf '\0\0\0\0\0\0\0\0\377\377\377\377\0\0\0\0'; head -c $((bytes - 16)) /dev/zero; } \
  > "$work/BENCH.FAC"

peak() {  # prints the command's peak resident memory in KiB
  /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time.txt"
}
for args in "list" "list --json"; do
  # shellcheck disable=SC2086
  kib=$(peak "$build/kavix" $args "$work/BENCH.FAC")
  awk -v l="kavix $args" -v k="$kib" -v b="$bytes" \
    'BEGIN { printf "%s: peak %.0f MB for a %.0f MB file, %.1f times its size\n", l, k / 1024, b / 1048576, k * 1024 / b }'
done
