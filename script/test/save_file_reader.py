#!/usr/bin/python3
"""Prints the table of a save file (a serialised Lua table) as canonical text, decoded with the
independent codec of the table format (table/table_codec.py).

  save_file_reader.py FILE

The file must carry the header with version 3 and hold nothing after the table. Canonical text: true
"t", false "f", a number "d" and its %.17g text, a string "s" and the hex of its bytes, a table "{"
with its entries, each "<key>=<value>;", in sorted order, then "}"; a hash "h" and its 16 hex digits;
vector3 "v3(...)", vector4 "v4(...)", quat "q(...)" and matrix4 "m4(...)" with %.9g components; a url
"url(socket,function_ref,path,fragment)" in hex. Exit status 1 with a message for anything malformed.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "table"))
import table_codec  # noqa: E402


def canon_key(key):
    kind, value = key
    return "s" + value.hex() if kind == "s" else "d%.17g" % value


def canon(value):
    if value is True:
        return "t"
    if value is False:
        return "f"
    if isinstance(value, float):
        return "d%.17g" % value
    if isinstance(value, bytes):
        return "s" + value.hex()
    if isinstance(value, dict):
        return "{" + "".join(sorted("%s=%s;" % (canon_key(k), canon(v)) for k, v in value.items())) + "}"
    kind = value[0]
    if kind == "h":
        return "h%016x" % value[1]
    if kind == "url":
        return "url(%x,%x,%x,%x)" % (value[1], value[2] & 0xFFFFFFFF, value[3], value[4])
    return "%s(%s)" % (kind, ",".join("%.9g" % c for c in value[1]))


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        magic, version = struct.unpack_from("<II", data, 0)
        if magic != table_codec.MAGIC or version != 3:
            raise table_codec.DecodeError("header %08x, version %d" % (magic, version))
        reader = table_codec.Reader(data, strict=True)
        table = reader.table()
        if reader.pos != len(data):
            raise table_codec.DecodeError("%d bytes after the table" % (len(data) - reader.pos))
    except (table_codec.DecodeError, struct.error) as e:
        sys.exit("malformed save file: %s" % e)
    print(canon(table))


if __name__ == "__main__":
    main()
