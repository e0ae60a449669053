#!/usr/bin/python3
"""Random messages of a schema, encoded by python3-protobuf, with a one-line dump of each.

  make_random_messages.py --descriptor-set X.desc --message pkg.Msg --count N --seed S \
      --out-messages random.bin --out-dumps random.txt

random.bin holds each encoding behind its length (uint32, little-endian); random.txt one dump per line,
in the form the rsf tests print a loaded struct in (rsf_test_util.h): fields in declaration order,
absent fields with the values the loader gives them (schema default or zero, null for a string without
default, the defaults of an absent sub-message's fields).
"""

import argparse
import random
import struct
import sys

from google.protobuf import descriptor_pb2, descriptor_pool, message_factory
from google.protobuf.descriptor import FieldDescriptor as FD

SPECIAL_DOUBLES = [0.0, -0.0, 1.0, -1.0, float("inf"), float("-inf"), 5e-324, 1.7976931348623157e308]
INT_EDGES = {
    FD.TYPE_INT32: [0, 1, -1, 2**31 - 1, -2**31],
    FD.TYPE_UINT32: [0, 1, 2**32 - 1, 2**31],
    FD.TYPE_INT64: [0, 1, -1, 2**63 - 1, -2**63],
    FD.TYPE_UINT64: [0, 1, 2**64 - 1, 2**63],
}
INT_RANGES = {
    FD.TYPE_INT32: (-2**31, 2**31 - 1),
    FD.TYPE_UINT32: (0, 2**32 - 1),
    FD.TYPE_INT64: (-2**63, 2**63 - 1),
    FD.TYPE_UINT64: (0, 2**64 - 1),
}


def float_bits(v):
    return struct.unpack("<I", struct.pack("<f", v))[0]


def double_bits(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


def random_float(rng):
    while True:
        v = struct.unpack("<f", struct.pack("<I", rng.getrandbits(32)))[0]
        if v == v:
            return v


def random_double(rng):
    if rng.random() < 0.2:
        return rng.choice(SPECIAL_DOUBLES)
    while True:
        v = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        if v == v:
            return v


def random_text(rng):
    # No NUL: a loaded string is zero-terminated.
    alphabet = "abcXYZ019 _-/.:\"\\\n\t\u00e9\u4e2d\U0001f600"
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 12)))


def random_value(rng, field):
    t = field.type
    if t == FD.TYPE_DOUBLE:
        return random_double(rng)
    if t == FD.TYPE_FLOAT:
        return random_float(rng)
    if t in INT_RANGES:
        if rng.random() < 0.3:
            return rng.choice(INT_EDGES[t])
        return rng.randint(*INT_RANGES[t])
    if t == FD.TYPE_BOOL:
        return rng.random() < 0.5
    if t == FD.TYPE_STRING:
        return random_text(rng)
    if t == FD.TYPE_BYTES:
        return bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 12)))
    if t == FD.TYPE_ENUM:
        return rng.choice(field.enum_type.values).number
    raise ValueError("unsupported type %d" % t)


def fill(rng, msg, depth=0):
    for field in msg.DESCRIPTOR.fields:
        if field.label == FD.LABEL_REPEATED:
            for _ in range(rng.randint(0, 4)):
                if field.type == FD.TYPE_MESSAGE:
                    fill(rng, getattr(msg, field.name).add(), depth + 1)
                else:
                    getattr(msg, field.name).append(random_value(rng, field))
            continue
        if field.label != FD.LABEL_REQUIRED and rng.random() < 0.35:
            continue
        if field.type == FD.TYPE_MESSAGE:
            getattr(msg, field.name).SetInParent()
            fill(rng, getattr(msg, field.name), depth + 1)
        else:
            setattr(msg, field.name, random_value(rng, field))


def dump_value(field, value):
    t = field.type
    if t == FD.TYPE_DOUBLE:
        return "%016x" % double_bits(value)
    if t == FD.TYPE_FLOAT:
        return "%08x" % float_bits(value)
    if t == FD.TYPE_BOOL:
        return "1" if value else "0"
    if t == FD.TYPE_STRING:
        return '"%s"' % value.encode("utf-8").hex()
    if t == FD.TYPE_BYTES:
        return 'b"%s"' % value.hex()
    if t == FD.TYPE_MESSAGE:
        return dump(value)
    return "%d" % value


def dump(msg):
    parts = []
    for field in msg.DESCRIPTOR.fields:
        value = getattr(msg, field.name)
        if field.label == FD.LABEL_REPEATED:
            text = "[" + ",".join(dump_value(field, v) for v in value) + "]"
        elif field.type == FD.TYPE_STRING and not msg.HasField(field.name) and not field.has_default_value:
            text = "null"
        else:
            text = dump_value(field, value)
        parts.append("%s=%s" % (field.name, text))
    return "{" + ",".join(parts) + "}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--descriptor-set", required=True)
    parser.add_argument("--message", required=True)
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out-messages", required=True)
    parser.add_argument("--out-dumps", required=True)
    args = parser.parse_args()

    descriptor_set = descriptor_pb2.FileDescriptorSet()
    with open(args.descriptor_set, "rb") as f:
        descriptor_set.ParseFromString(f.read())
    pool = descriptor_pool.DescriptorPool()
    for file in descriptor_set.file:
        pool.Add(file)
    message_class = message_factory.MessageFactory(pool).GetPrototype(pool.FindMessageTypeByName(args.message))

    rng = random.Random(args.seed)
    with open(args.out_messages, "wb") as messages, open(args.out_dumps, "w", encoding="utf-8") as dumps:
        for _ in range(args.count):
            msg = message_class()
            fill(rng, msg)
            data = msg.SerializeToString()
            messages.write(struct.pack("<I", len(data)) + data)
            dumps.write(dump(msg) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
