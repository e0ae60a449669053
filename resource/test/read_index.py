#!/usr/bin/python3
"""Reads an archive index file on its own, as a check of the engine's writer: prints one line per
entry, "<digest hex> <offset> <size> <compressed size or -> <flags>", after a header line
"version <v> count <n> hash_length <l>". Exits 1 when the file is inconsistent."""

import struct
import sys


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 48:
        sys.exit("short header")
    version, _pad, userdata, count, entry_offset, hash_offset, hash_length = struct.unpack(">II Q IIII", data[:32])
    if hash_offset + 64 * count > len(data) or entry_offset + 16 * count > len(data):
        sys.exit("tables past the end of the file")
    print("version %d count %d hash_length %d" % (version, count, hash_length))
    previous = None
    for i in range(count):
        slot = data[hash_offset + 64 * i:hash_offset + 64 * (i + 1)]
        if any(slot[hash_length:]):
            sys.exit("slot %d has bytes past the digest" % i)
        if previous is not None and slot < previous:
            sys.exit("slot %d is out of order" % i)
        previous = slot
        offset, size, csize, flags = struct.unpack(">IIII", data[entry_offset + 16 * i:entry_offset + 16 * (i + 1)])
        print("%s %d %d %s %d" % (slot[:hash_length].hex(), offset, size, "-" if csize == 0xFFFFFFFF else csize, flags))


if __name__ == "__main__":
    main(sys.argv[1])
