#!/usr/bin/env bash
# Peak memory of every command on archives whose tables hold the most rows their size allows: an
# AFS, FAC, YAF, BIG and Data.wad of SIZE_MB (default 64) filled with their tiniest records, a
# FAC, YAF and BIG of that size whose count claims 0xFFFFFFFF entries, a zip64 IWD of 100,000
# empty members, and two genisoimage images of 100,000 empty files: one in 500 folders, one under
# an 800-byte folder path (-iso-level 4). Each cell is the peak resident memory above the
# program's base (its peak listing a one-entry FAC) as times the archive's size. Extracting or
# rebuilding every row takes a file per row, so those columns take archives of EXTRACT_MB
# (default 0.25) of the same kind where a SIZE_MB one would hold millions of rows; a rebuild's rows
# are extracted first, unmeasured. Needs GNU time (/usr/bin/time), python3,
# genisoimage.
# Usage: [KAVIX=program] bench/list_memory_bench.sh [BUILD_DIR] [SIZE_MB] [EXTRACT_MB]
set -euo pipefail
build=$(realpath "${1:-build}")
kavix=${KAVIX:-$build/kavix}  # KAVIX=path measures another build's program
size_mb=${2:-64}
extract_mb=${3:-0.25}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/big" "$work/small" "$work/run"
python3 "$here/make_memory_fixtures.py" "$work/big" "$size_mb"
python3 "$here/make_memory_fixtures.py" "$work/small" "$extract_mb" --no-zip
(
  cd "$work"
  python3 - <<'EOF'
import os
deep = "deep/" + "/".join(("D%d" % i) + "X" * 96 for i in range(8))
os.makedirs(deep)
for k in range(100000):
    open(os.path.join(deep, "F%06d.BIN" % k), "wb").close()
for d in range(500):
    os.makedirs("flat/DIR%04d" % d)
    for k in range(200):
        open("flat/DIR%04d/F%03d.BIN" % (d, k), "wb").close()
EOF
  genisoimage -quiet -iso-level 4 -o big/DEEP.ISO deep
  genisoimage -quiet -o big/FLAT.ISO flat
  rm -rf deep flat
)

peak() {  # prints the command's peak resident memory in KiB; runs in $work/run
  (cd "$work/run" && /usr/bin/time -f '%M' -o "$work/time.txt" "$kavix" "$@" \
    >/dev/null 2>&1) || true
  tail -n 1 "$work/time.txt"
}
printf 'FACE\0\0\0\0\1\0\0\0\0\0\0\0\20\0\0\0\1\0\0\0x' >"$work/run/ONE.FAC"
base=$(peak list ONE.FAC)
rm -f "$work/run/"*

commands=("list" "list --json" "extract" "extract --rows 1-1000" "rebuild" "rebuild --rows 1-1000"
  "relink --master 1 --rows 2")
printf 'base: %.1f MB\n' "$(echo "$base / 1024" | bc -l)"
labels=("list" "--json" "extract" "ext 1000" "rebuild" "reb 1000" "relink")
printf '%-10s %6s' layout MB
for l in "${labels[@]}"; do printf ' | %8s' "$l"; done
printf '\n'
for name in BENCH.AFS BENCH.FAC BENCH.YAF BENCH.BIG Data.wad HUGE.FAC HUGE.YAF HUGE.BIG \
  BENCH.IWD FLAT.ISO DEEP.ISO; do
  bytes=$(stat -c %s "$work/big/$name")
  printf '%-10s %6.1f' "$name" "$(echo "$bytes / 1048576" | bc -l)"
  for c in "${commands[@]}"; do
    from=big
    [[ ($c == extract || $c == rebuild) && -e $work/small/$name ]] && from=small
    cp "$work/$from/$name" "$work/run/$name"
    size=$(stat -c %s "$work/run/$name")
    # A rebuild reads the files of the rows it rebuilds: they are extracted first.
    if [[ $c == rebuild* ]]; then
      # shellcheck disable=SC2086
      (cd "$work/run" && "$kavix" extract ${c#rebuild} "$name" >/dev/null 2>&1) || true
    fi
    # shellcheck disable=SC2086
    kib=$(peak $c "$name")
    rm -rf "${work:?}/run/"*
    printf ' | %7.2fx' "$(echo "($kib - $base) * 1024 / $size" | bc -l)"
  done
  printf '\n'
done
echo "extract, rebuild: every row; for them BENCH, HUGE and Data.wad archives of $extract_mb MB"
