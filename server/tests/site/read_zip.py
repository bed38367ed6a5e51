"""Reads a zip archive back with Python's zipfile, as a researcher's script would, and prints what it found:
the number of entries, the first entry whose CRC does not hold (or none), whether the archive ends with the
64-bit end record, and for each name asked for its size and the CRC-32 of its bytes as read back.

    read_zip.py ARCHIVE [NAME ...]
"""
import sys
import zipfile
import zlib

path, names = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(path) as archive:
    print("count", len(archive.infolist()))
    print("bad", archive.testzip() or "none")
    with open(path, "rb") as raw:
        raw.seek(-22 - 20, 2)
        print("zip64", "yes" if raw.read(4) == b"PK\x06\x07" else "no")
    for name in names:
        crc, size = 0, 0
        with archive.open(name) as entry:
            while piece := entry.read(1 << 20):
                crc, size = zlib.crc32(piece, crc), size + len(piece)
        print(name, size, format(crc, "08x"))
