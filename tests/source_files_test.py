#!/usr/bin/env python3
"""docs/source_files.md names every file under src/ and no other: a file added, moved or removed
without its line there fails. Usage: source_files_test.py SOURCE_DIR"""
import os
import re
import sys

root = sys.argv[1]
listed = set()
folder = None
with open(os.path.join(root, "docs", "source_files.md"), encoding="utf-8") as doc:
    for line in doc:
        heading = re.match(r"## (src/\S*?)/?$", line.strip())
        if heading:
            folder = heading.group(1)
        elif line.startswith("- ") and folder:
            names = line[2:].split(":", 1)[0]
            listed.update(f"{folder}/{name}" for name in re.findall(r"`([^`]+)`", names))
present = set()
for where, _, files in os.walk(os.path.join(root, "src")):
    present.update(os.path.relpath(os.path.join(where, f), root) for f in files)
missing = sorted(present - listed)
gone = sorted(listed - present)
for path in missing:
    print(f"not in docs/source_files.md: {path}")
for path in gone:
    print(f"in docs/source_files.md, not in the tree: {path}")
sys.exit(1 if missing or gone else 0)
