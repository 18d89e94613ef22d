#!/usr/bin/env bash
# A ZIP of 2,000 members and about 100 MB (text that deflates well beside data that hardly does,
# as a game's scripts and textures), members as their contents: extracting every member beside
# `unzip -o -q`, a rebuild after every member was edited beside `zip -q -r -6` of the same files,
# and listing beside `unzip -l`, on the same machine in one run.
# Usage: bench/zip_contents_bench.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(realpath "$(dirname "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/kavix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 - "$work/src" <<'PY'
import os, random, sys
random.seed(37)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9)))
         for _ in range(3000)]
for k in range(2000):
    path = os.path.join(sys.argv[1], 'd%02d' % (k % 40), 'm%04d.%s' % (k, 'txt' if k % 2 else 'bin'))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    size = random.randint(15_000, 140_000)
    if k % 2:
        text = ' '.join(random.choice(words) for _ in range(size // 5))
        data = text.encode()[:size]
    else:
        data = bytes(random.getrandbits(8) if i % 4 else 0 for i in range(size))
    open(path, 'wb').write(data)
PY
(cd "$work/src" && zip -q -r -D -6 ../B.IWD .)
echo "fixture: $(du -m "$work/B.IWD" | cut -f1) MB, $(unzip -Z1 "$work/B.IWD" | wc -l) entries"
cd "$work"

source "$here/timing.sh"
pair_times 3 "rm -rf '@B.IWD'" "'$build/kavix' extract B.IWD" \
  "rm -rf unzipped" "unzip -o -q B.IWD -d unzipped" "kavix extract" "unzip -o -q"
# Every member edited: a byte more at its end.
"$build/kavix" extract B.IWD --overwrite >/dev/null
find '@B.IWD' -type f -exec sh -c 'for f; do printf x >> "$f"; done' sh {} +
pair_times 3 "rm -f NEW-B.IWD" "'$build/kavix' rebuild B.IWD" \
  "rm -f Z.ZIP" "cd '@B.IWD' && zip -q -r -6 ../Z.ZIP . && cd .." "kavix rebuild" "zip -q -r -6"
pair_times 5 ":" "'$build/kavix' list B.IWD" ":" "unzip -l B.IWD" "kavix list" "unzip -l"
