#!/usr/bin/env python3
"""Writes the archives of bench/list_memory_bench.sh into FOLDER: for each layout whose table is a
count and fixed records, one of SIZE_MB filled with the tiniest records it allows (each row one
byte of data inside the file), and one whose count claims 0xFFFFFFFF entries over the same
records; and a zip64 IWD of 100,000 empty members, unless --no-zip is given.
Usage: make_memory_fixtures.py FOLDER SIZE_MB [--no-zip]"""
import os
import struct
import sys
import zipfile

folder, size_mb = sys.argv[1], float(sys.argv[2])
size = int(size_mb * 1024 * 1024)


def write(name, head, records, record_size, count=None):
    """head: bytes before the records, with "{count}" filled by pack_count; records: a function
    of k giving the record's bytes."""
    n = (size - len(head(0))) // record_size
    with open(os.path.join(folder, name), "wb") as out:
        out.write(head(n if count is None else count))
        chunk = bytearray()
        for k in range(n):
            chunk += records(k)
            if len(chunk) >= 1 << 20:
                out.write(chunk)
                chunk.clear()
        out.write(chunk)
        out.truncate(size)


def le(*words):
    return struct.pack("<%dI" % len(words), *words)


for hostile in (False, True):
    pre = "HUGE" if hostile else "BENCH"
    c = 0xFFFFFFFF if hostile else None
    # AFS without a name table: (start, size) pairs; the rows are named from their number.
    if not hostile:
        n = (size - 16) // 8
        with open(os.path.join(folder, pre + ".AFS"), "wb") as out:
            out.write(b"AFS\0" + le(n))
            out.write(b"".join(le(k % size, 1) for k in range(n)))
            out.write(le(0, 0))
            out.truncate(size)
    # FAC: count at 8, (start, size) pairs from 16.
    write(pre + ".FAC", lambda n: b"FACE" + le(0, n, 0), lambda k: le(k, 1), 8, c)
    # YAF: count at 24, (size, start, word) records from 44.
    write(pre + ".YAF", lambda n: b"YAF\0" + bytes(20) + le(n) + bytes(16), lambda k: le(1, k, 0),
          12, c)
    # BIG: big-endian count at 8, (start, size) and a one-byte name from 16.
    write(pre + ".BIG", lambda n: b"BIGF" + le(size) + struct.pack(">I", n) + bytes(4),
          lambda k: struct.pack(">II", k, 1) + bytes([0x61 + k % 26, 0]), 10, c)
    # Data.wad: count at 4, (start, size, size, word) records from 12.
    if not hostile:
        write("Data.wad", lambda n: le(0, n, 0), lambda k: le(k, 1, 1, 0), 16)

# A zip64 IWD: more members than a plain end record counts (65,535), each empty.
if "--no-zip" in sys.argv:
    sys.exit(0)

with zipfile.ZipFile(os.path.join(folder, "BENCH.IWD"), "w", zipfile.ZIP_STORED) as z:
    for k in range(100000):
        z.writestr(zipfile.ZipInfo("d%03d/f%06d.txt" % (k // 1000, k)), b"")
