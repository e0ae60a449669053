#!/usr/bin/python3
"""Reads a "set_view_projection" or "set_light" payload by its documented byte layout and prints every
field, one per line, for the component test to compare with what it posted.
Usage: render_messages.py view_projection|light FILE"""
import struct
import sys

kind, path = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
if kind == "view_projection":
    assert len(data) == 144, len(data)
    (cid,) = struct.unpack_from("<Q", data, 0)
    print("id %d" % cid)
    print("view " + " ".join("%.9g" % v for v in struct.unpack_from("<16f", data, 16)))
    print("projection " + " ".join("%.9g" % v for v in struct.unpack_from("<16f", data, 80)))
else:
    assert len(data) == 105, len(data)
    print("position " + " ".join("%.9g" % v for v in struct.unpack_from("<3f", data, 0)))
    print("rotation " + " ".join("%.9g" % v for v in struct.unpack_from("<4f", data, 16)))
    (id_offset, light_type, intensity) = struct.unpack_from("<QIf", data, 32)
    print("id_offset %d" % id_offset)
    print("type %d" % light_type)
    print("intensity %.9g" % intensity)
    print("color " + " ".join("%.9g" % v for v in struct.unpack_from("<3f", data, 48)))
    print("range_decay_cone_penumbra_dropoff " + " ".join("%.9g" % v for v in struct.unpack_from("<5f", data, 64)))
    text = data[id_offset:]
    print("id_text " + text[:text.index(b"\0")].decode())
