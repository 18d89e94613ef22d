#!/usr/bin/env python3
"""Writes a tree for genisoimage: FOLDERS folders DIR0001.. of FILES files F001.BIN.., each file
holding a few bytes of its own, so that every file has an extent of its own in the image.
Usage: make_iso_tree.py ROOT FOLDERS FILES"""
import os
import sys

root, folders, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for d in range(1, folders + 1):
    folder = os.path.join(root, f"DIR{d:04d}")
    os.makedirs(folder)
    for f in range(1, files + 1):
        with open(os.path.join(folder, f"F{f:03d}.BIN"), "wb") as out:
            out.write(f"{d:04d}{f:03d}".encode())
