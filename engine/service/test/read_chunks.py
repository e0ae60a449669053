#!/usr/bin/python3
"""Reads the service's binary answers, independently of the engine's code, and prints their records.

read_chunks.py KIND FILE, KIND one of RESS, GOBJ, STRS, PROF. Every record becomes one line of fields
joined by "|"; in PROF the record lists are headed "samples", "scopes" and "counters" and ticks per
second comes first. The whole file must be read exactly, or the reader fails.

The format: little-endian, no padding; string = u16 byte count + bytes; id = u64. A chunk begins with
the string of its tag; in PROF the string "ENDD" ends each list, found by bytes 2 to 5 of the next item.
"""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("truncated at %d (need %d more bytes)" % (self.pos, n))
        piece = self.data[self.pos:self.pos + n]
        self.pos += n
        return piece

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def id(self):
        return struct.unpack("<Q", self.take(8))[0]

    def string(self):
        return self.take(self.u16()).decode("utf-8")

    def more(self):
        return self.pos < len(self.data)

    def at_end_marker(self):
        if self.data[self.pos + 2:self.pos + 6] == b"ENDD":
            if self.string() != "ENDD":
                raise ValueError("malformed end marker at %d" % self.pos)
            return True
        return False


def main():
    kind, path = sys.argv[1], sys.argv[2]
    r = Reader(open(path, "rb").read())
    tag = r.string()
    if tag != kind:
        raise ValueError("chunk tag %r, expected %r" % (tag, kind))
    lines = []
    if kind == "RESS":
        while r.more():
            lines.append([r.string(), r.string(), r.u32(), r.u32(), r.u32()])
    elif kind == "GOBJ":
        while r.more():
            lines.append([r.string(), r.string(), r.string(), r.u32(), r.u32()])
    elif kind == "STRS":
        while r.more():
            lines.append([r.id(), r.string()])
    elif kind == "PROF":
        lines.append(["ticks", r.u32()])
        lines.append(["samples"])
        while not r.at_end_marker():
            lines.append([r.id(), r.id(), r.u32(), r.u32(), r.u16()])
        lines.append(["scopes"])
        while not r.at_end_marker():
            lines.append([r.id(), r.u32(), r.u32()])
        lines.append(["counters"])
        while not r.at_end_marker():
            lines.append([r.id(), r.u32()])
    else:
        raise ValueError("unknown kind " + kind)
    if r.more():
        raise ValueError("%d bytes left after the records" % (len(r.data) - r.pos))
    for fields in lines:
        print("|".join(str(f) for f in fields))


if __name__ == "__main__":
    main()
