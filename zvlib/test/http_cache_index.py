#!/usr/bin/python3
"""Reads an HTTP cache directory on its own, from the file format alone, and prints what it found as JSON:
the index header (magic, version, record sizes, whether the checksum matches), and per record the URI,
ETag, time stamps, whether the URI hash and the identifier hash are right, and whether the content
file named after the identifier exists and matches the record's body checksum.

The 64-bit hash: h = 0; every whole little-endian 8-byte word k is mixed, then the zero-padded tail
word (also when empty), then the length; mix(h, k) = (h * M) ^ (((k * M) ^ ((k * M) >> 47)) * M);
final: h ^= h >> 47; h *= M; h ^= h >> 47; everything modulo 2**64.
"""

import json
import os
import struct
import sys

M = 0xC6A4A7935BD1E995
MASK = (1 << 64) - 1


def mix(h, k):
    k = (k * M) & MASK
    k ^= k >> 47
    k = (k * M) & MASK
    h = (h * M) & MASK
    return h ^ k


def hash64(data):
    h = 0
    whole = len(data) // 8 * 8
    for i in range(0, whole, 8):
        h = mix(h, struct.unpack_from("<Q", data, i)[0])
    tail = data[whole:] + b"\0" * (8 - (len(data) - whole))
    h = mix(h, struct.unpack("<Q", tail[:8])[0])
    h = mix(h, len(data))
    h ^= h >> 47
    h = (h * M) & MASK
    h ^= h >> 47
    return h


def cstr(field):
    return field.split(b"\0", 1)[0]


def main():
    cache_dir = sys.argv[1]
    data = open(os.path.join(cache_dir, "index"), "rb").read()
    magic, version, checksum, entry_size, file_entry_size = struct.unpack_from("<IIQII", data, 0)
    body = data[24:]
    out = {
        "magic": magic,
        "version": version,
        "entry_size": entry_size,
        "file_entry_size": file_entry_size,
        "checksum_ok": hash64(body) == checksum,
        "size": len(data),
        "entries": [],
    }
    for n in range(len(body) // file_entry_size):
        rec = body[n * file_entry_size:(n + 1) * file_entry_size]
        uri_hash, = struct.unpack_from("<Q", rec, 0)
        etag = cstr(rec[8:72])
        uri = cstr(rec[72:72 + 2124])
        padding = rec[2196:2200]
        identifier, last_accessed, expires, body_checksum = struct.unpack_from("<QQQQ", rec, 2200)
        name = "%016x" % identifier
        content_path = os.path.join(cache_dir, name[:2], name[2:])
        content = open(content_path, "rb").read() if os.path.exists(content_path) else None
        out["entries"].append({
            "uri": uri.decode("latin-1"),
            "etag": etag.decode("latin-1"),
            "uri_hash_ok": hash64(uri) == uri_hash,
            "identifier_ok": hash64(uri + etag) == identifier,
            "padding_zero": padding == b"\0\0\0\0",
            "last_accessed": last_accessed,
            "expires": expires,
            "content_file": os.path.relpath(content_path, cache_dir),
            "content_exists": content is not None,
            "content_checksum_ok": content is not None and hash64(content) == body_checksum,
            "content_size": len(content) if content is not None else -1,
        })
    print(json.dumps(out))


if __name__ == "__main__":
    main()
