#!/usr/bin/python3
"""An independent codec of serialised Lua tables, written from the format description, for the
round-trip test of the script runtime's writer and reader.

  gen   --seed S --count N --out cases.bin
        Random tables, each encoded in a random version (0 to 3) and described as a Lua expression.
        Record: u32 version, u32 size, bytes, u32 size, Lua text.
  seeds --seed S --count N --out DIR
        The same random tables, one encoding per file, as seed inputs of the reader's fuzz target.
  check --cases cases.bin --written written.bin
        Decodes the runtime's encodings of the same tables (record: u32 size, bytes) and compares them
        with the originals; prints every mismatch and exits 1 when there is one.

Model: a table is a dict from keys ("s", bytes) or ("n", int) to values: bool, float, bytes, dict,
or tuples ("v3", floats), ("v4", floats), ("q", floats), ("m4", 16 floats by column), ("h", int) and
("url", socket, function_ref, path, fragment).
"""
import argparse
import math
import os
import random
import struct
import sys

MAGIC = 0x42544448
T_BOOL, T_NUMBER, T_STRING, T_TABLE, T_USERDATA = 1, 3, 4, 5, 7
K_NUMBER, K_STRING, K_NEGATIVE = 3, 4, 0x40
SUB_TYPES = {"v3": (0, 3), "v4": (1, 4), "q": (2, 4), "m4": (3, 16), "h": (4, None), "url": (5, None)}


class Writer:
    def __init__(self, version, header):
        self.version = version
        self.out = bytearray()
        if header:
            self.out += struct.pack("<II", MAGIC, version)

    def pad4(self):
        while len(self.out) % 4:
            self.out.append(0)

    def string(self, data):
        if self.version >= 2:
            self.out += struct.pack("<I", len(data)) + data
        else:
            assert b"\0" not in data
            self.out += data + b"\0"

    def number_key(self, n):
        if self.version == 3:
            self.out += struct.pack("<I", abs(n))
        elif self.version in (1, 2):
            assert n >= 0
            while True:
                b = n & 0x7F
                n >>= 7
                self.out.append(b | (0x80 if n else 0))
                if not n:
                    break
        else:
            self.out += struct.pack("<H", n)

    def table(self, t):
        self.out += struct.pack("<H", len(t))
        for (kind, key), value in t.items():
            tag = value_tag(value)
            if kind == "s":
                self.out += bytes([K_STRING, tag])
                self.string(key)
            else:
                self.out += bytes([K_NEGATIVE if key < 0 else K_NUMBER, tag])
                self.number_key(key)
            self.value(value)

    def value(self, v):
        if isinstance(v, bool):
            self.out.append(1 if v else 0)
        elif isinstance(v, float):
            self.pad4()
            self.out += struct.pack("<d", v)
        elif isinstance(v, bytes):
            self.string(v)
        elif isinstance(v, dict):
            self.table(v)
        else:
            sub_type = SUB_TYPES[v[0]][0]
            self.out.append(sub_type)
            self.pad4()
            if v[0] == "h":
                self.out += struct.pack("<Q", v[1])
            elif v[0] == "url":
                self.out += struct.pack("<QiiQQ", v[1], v[2], random.randrange(-2**31, 2**31), v[3], v[4])
            else:
                self.out += struct.pack("<%df" % len(v[1]), *v[1])


def value_tag(v):
    if isinstance(v, bool):
        return T_BOOL
    if isinstance(v, float):
        return T_NUMBER
    if isinstance(v, bytes):
        return T_STRING
    if isinstance(v, dict):
        return T_TABLE
    return T_USERDATA


def encode(t, version, header=True):
    w = Writer(version, header)
    w.table(t)
    if not header:
        # The reader wants at least 8 bytes; what follows the table is not read.
        w.out += bytes(max(0, 8 - len(w.out)))
    return bytes(w.out)


class DecodeError(Exception):
    pass


class Reader:
    # strict: the padding word of a url must be 0 (the runtime writes no stray bits).
    def __init__(self, data, strict=False):
        self.data = data
        self.strict = strict
        self.pos = 0
        magic, version = struct.unpack_from("<II", data, 0)
        if magic == MAGIC:
            self.version = version
            self.pos = 8
        else:
            self.version = 0
        if self.version > 3:
            raise DecodeError("version %d" % self.version)

    def take(self, n):
        if self.pos + n > len(self.data):
            raise DecodeError("short data at %d" % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def pad4(self):
        self.take((4 - self.pos % 4) % 4)

    def string(self):
        if self.version >= 2:
            (n,) = struct.unpack("<I", self.take(4))
            return bytes(self.take(n))
        end = self.data.index(b"\0", self.pos)
        s = bytes(self.data[self.pos:end])
        self.pos = end + 1
        return s

    def number_key(self, tag):
        if self.version == 3:
            (n,) = struct.unpack("<I", self.take(4))
            return -n if tag == K_NEGATIVE else n
        if self.version in (1, 2):
            n, shift = 0, 0
            while True:
                b = self.take(1)[0]
                n |= (b & 0x7F) << shift
                shift += 7
                if not b & 0x80:
                    return n
        return struct.unpack("<H", self.take(2))[0]

    def table(self):
        (count,) = struct.unpack("<H", self.take(2))
        t = {}
        for _ in range(count):
            key_tag, tag = self.take(2)
            if key_tag == K_STRING:
                key = ("s", self.string())
            elif key_tag == K_NUMBER or (key_tag == K_NEGATIVE and self.version == 3):
                key = ("n", self.number_key(key_tag))
            else:
                raise DecodeError("key tag %d" % key_tag)
            t[key] = self.value(tag)
        return t

    def value(self, tag):
        if tag == T_BOOL:
            return self.take(1)[0] != 0
        if tag == T_NUMBER:
            self.pad4()
            return struct.unpack("<d", self.take(8))[0]
        if tag == T_STRING:
            return self.string()
        if tag == T_TABLE:
            return self.table()
        if tag == T_USERDATA:
            sub_type = self.take(1)[0]
            self.pad4()
            for name, (number, count) in SUB_TYPES.items():
                if number == sub_type:
                    break
            else:
                raise DecodeError("sub-type %d" % sub_type)
            if name == "h":
                return ("h", struct.unpack("<Q", self.take(8))[0])
            if name == "url":
                socket, ref, padding, path, fragment = struct.unpack("<QiiQQ", self.take(32))
                if self.strict and padding != 0:
                    raise DecodeError("url padding %d is not 0" % padding)
                return ("url", socket, ref, path, fragment)
            return (name, struct.unpack("<%df" % count, self.take(4 * count)))
        raise DecodeError("value tag %d" % tag)


def decode(data):
    return Reader(data).table()


# ---- random tables --------------------------------------------------------------------------------

def f32(rng):
    while True:
        choice = rng.random()
        if choice < 0.1:
            return rng.choice([0.0, 1.0, -1.0, math.inf, -math.inf, 0.5])
        x = struct.unpack("<f", struct.pack("<f", rng.uniform(-1e6, 1e6) * rng.choice([1, 1e-6, 1e-30])))[0]
        if not math.isnan(x):
            return x


def number(rng):
    choice = rng.random()
    if choice < 0.3:
        return float(rng.randrange(-1000, 1000))
    if choice < 0.4:
        return rng.choice([0.0, math.inf, -math.inf, 2.0 ** 53, -2.0 ** 63, 5e-324, 1.7976931348623157e308])
    if choice < 0.6:
        while True:
            x = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
            if not math.isnan(x):
                return x
    return rng.uniform(-1e9, 1e9)


def string(rng, version):
    n = rng.choice([0, 1, 3, 8, 20, 100])
    if version >= 2:
        return bytes(rng.randrange(256) for _ in range(n))
    return bytes(rng.randrange(1, 256) for _ in range(n))


def key(rng, version):
    if rng.random() < 0.5:
        return ("s", string(rng, version))
    if version == 0:
        return ("n", rng.choice([0, 1, 2, 3, 127, 128, 65535, rng.randrange(65536)]))
    if version in (1, 2):
        return ("n", rng.choice([0, 1, 127, 128, 16383, 16384, 2 ** 21, 2 ** 28, 2 ** 32 - 1, rng.randrange(2 ** 32)]))
    return ("n", rng.choice([0, 1, -1, 2 ** 32 - 1, -(2 ** 32 - 1), rng.randrange(-2 ** 32 + 1, 2 ** 32)]))


def userdata(rng):
    kind = rng.choice(["v3", "v4", "q", "m4", "h", "url"])
    if kind == "h":
        return ("h", rng.getrandbits(64))
    if kind == "url":
        return ("url", rng.getrandbits(64), rng.randrange(-2 ** 31, 2 ** 31), rng.getrandbits(64), rng.getrandbits(64))
    return (kind, tuple(f32(rng) for _ in range(SUB_TYPES[kind][1])))


def table(rng, version, depth, size=None):
    t = {}
    n = size if size is not None else rng.choice([0, 1, 2, 3, 5, 8])
    while len(t) < n:
        choice = rng.random()
        if choice < 0.15:
            v = rng.random() < 0.5
        elif choice < 0.4:
            v = number(rng)
        elif choice < 0.6:
            v = string(rng, version)
        elif choice < 0.75 and depth < 4:
            v = table(rng, version, depth + 1)
        else:
            v = userdata(rng)
        t[key(rng, version)] = v
    return t


# ---- Lua text -------------------------------------------------------------------------------------

def lua_string(data):
    out = []
    for b in data:
        c = chr(b)
        if b < 128 and (c.isalnum() or c in " _-.,:;/"):
            out.append(c)
        else:
            out.append("\\%03d" % b)
    return '"%s"' % "".join(out)


def lua_number(x):
    if x == math.inf:
        return "math.huge"
    if x == -math.inf:
        return "(-math.huge)"
    return "(%s)" % repr(x)


def lua_value(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        return lua_number(v)
    if isinstance(v, bytes):
        return lua_string(v)
    if isinstance(v, dict):
        return lua_table(v)
    if v[0] == "h":
        return 'H("%016x")' % v[1]
    if v[0] == "url":
        return 'U("%016x", %d, "%016x", "%016x")' % (v[1], v[2], v[3], v[4])
    name = {"v3": "vmath.vector3", "v4": "vmath.vector4", "q": "vmath.quat", "m4": "M"}[v[0]]
    return "%s(%s)" % (name, ", ".join(lua_number(x) for x in v[1]))


def lua_table(t):
    items = []
    for (kind, key), value in t.items():
        k = lua_string(key) if kind == "s" else "(%d)" % key
        items.append("[%s] = %s" % (k, lua_value(value)))
    return "{ %s }" % ", ".join(items)


# ---- commands -------------------------------------------------------------------------------------

def read_records(path, fields):
    data = open(path, "rb").read()
    pos, records = 0, []
    while pos < len(data):
        record = []
        for kind in fields:
            if kind == "u32":
                record.append(struct.unpack_from("<I", data, pos)[0])
                pos += 4
            else:
                (n,) = struct.unpack_from("<I", data, pos)
                record.append(data[pos + 4:pos + 4 + n])
                pos += 4 + n
        records.append(record)
    return records


def generate(seed, count):
    rng = random.Random(seed)
    random.seed(seed)
    cases = []
    for i in range(count):
        version = i % 4
        size = 300 if i % 97 == 0 else None
        t = table(rng, version, 0, size)
        header = version != 0 or rng.random() < 0.5
        cases.append((version, t, encode(t, version, header)))
    return cases


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return a == b


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["gen", "seeds", "check"])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--out")
    parser.add_argument("--cases")
    parser.add_argument("--written")
    args = parser.parse_args()

    if args.command == "gen":
        with open(args.out, "wb") as out:
            for version, t, data in generate(args.seed, args.count):
                text = lua_table(t).encode()
                out.write(struct.pack("<II", version, len(data)) + data + struct.pack("<I", len(text)) + text)
        return 0

    if args.command == "seeds":
        os.makedirs(args.out, exist_ok=True)
        for i, (version, t, data) in enumerate(generate(args.seed, args.count)):
            with open(os.path.join(args.out, "seed_v%d_%03d" % (version, i)), "wb") as out:
                out.write(data)
        return 0

    cases = read_records(args.cases, ["u32", "bytes", "bytes"])
    written = read_records(args.written, ["bytes"])
    if len(cases) != len(written):
        print("%d cases but %d encodings" % (len(cases), len(written)))
        return 1
    failures = 0
    for i, ((version, data, text), (encoded,)) in enumerate(zip(cases, written)):
        expected = decode(data)
        try:
            if struct.unpack_from("<II", encoded, 0) != (MAGIC, 3):
                raise DecodeError("header %r" % encoded[:8])
            reader = Reader(encoded, strict=True)
            actual = reader.table()
            if reader.pos != len(encoded):
                raise DecodeError("%d bytes after the table" % (len(encoded) - reader.pos))
        except (DecodeError, struct.error, ValueError) as e:
            print("case %d: %s" % (i, e))
            failures += 1
            continue
        if not same(expected, actual):
            print("case %d: decoded %r, expected %r" % (i, actual, expected))
            failures += 1
    print("%d of %d encodings match" % (len(cases) - failures, len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
