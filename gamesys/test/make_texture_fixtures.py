#!/usr/bin/python3
"""Texture and texture set files for the texture tests, made from ImageMagick pictures and protobuf
text at build time: well-formed ones, alternatives the device lacks or cannot transcode, and hostile
ones whose offsets, sizes and indices point outside their data.

Usage: make_texture_fixtures.py PROTOC PROTO_ROOT BASISU OUT_DIR"""
import os
import shutil
import struct
import subprocess
import sys

PROTOC, ROOT, BASISU, OUT = sys.argv[1:5]
TMP = OUT + ".tmp"


def quote(data):
    return '"' + "".join("\\%03o" % b if b < 32 or b > 126 or b in (34, 92) else chr(b) for b in data) + '"'


def encode(schema, message, text, name):
    p = subprocess.run([PROTOC, "--encode=" + message, "-I" + ROOT, schema], input=text.encode(),
                       capture_output=True, cwd=ROOT)
    if p.returncode != 0:
        sys.exit("%s: %s" % (name, p.stderr.decode()))
    with open(os.path.join(TMP, name), "wb") as f:
        f.write(p.stdout)


def texture(name, *alternatives, kind="TYPE_2D"):
    text = "".join("alternatives { %s }\n" % a for a in alternatives) + "type: %s count: 1\n" % kind
    encode("graphics/proto/graphics.proto", "zvGraphics.TextureImage", text, name + ".texturec")


def image(w, h, fmt, data, offsets=None, sizes=None, compression="COMPRESSION_TYPE_DEFAULT"):
    offsets = [0] if offsets is None else offsets
    sizes = [len(data)] if sizes is None else sizes
    return ("width: %d height: %d original_width: %d original_height: %d format: %s %s %s data: %s "
            "compression_type: %s" % (w, h, w, h, fmt, " ".join("mip_map_offset: %d" % o for o in offsets),
                                      " ".join("mip_map_size: %d" % s for s in sizes), quote(data), compression))


def texture_set(name, tex, animations, slots, extra=""):
    coords = b"".join(struct.pack("<8f", *s) for s in slots)
    text = 'texture: "%s"\n%s\ntex_coords: %s\n%s\n' % (tex, "\n".join("animations { %s }" % a for a in animations),
                                                       quote(coords), extra)
    encode("gamesys/proto/texture_set.proto", "zvGameSystemRSF.TextureSet", text, name + ".texturesetc")


def run(*args):
    subprocess.run(args, check=True, cwd=TMP, stdout=subprocess.DEVNULL)


shutil.rmtree(TMP, ignore_errors=True)
os.makedirs(TMP)

# A 17x13 picture of distinct colours: red rises along x, green along y, blue marks the corner.
run("convert", "-size", "17x13", "xc:", "-channel", "RGB", "-fx", "r=i/16; g=j/12; b=(i+j)%2", "-alpha", "on",
    "picture.png")
run("convert", "picture.png", "-depth", "8", "rgba:picture.rgba")
with open(os.path.join(TMP, "picture.rgba"), "rb") as f:
    rgba = f.read()
assert len(rgba) == 17 * 13 * 4
texture("rgba", image(17, 13, "TEXTURE_FORMAT_RGBA", rgba))
# ETC1 is not on llvmpipe: the next alternative is taken.
texture("etc1_then_rgba", image(16, 16, "TEXTURE_FORMAT_RGB_ETC1", b"\0" * 128), image(17, 13, "TEXTURE_FORMAT_RGBA", rgba))

# Basis: an ETC1S picture with nothing after it, a UASTC one alone and in front of plain RGBA.
run("convert", "-size", "32x32", "-seed", "5", "plasma:fractal", "basis.png")
run(BASISU, "basis.png")
with open(os.path.join(TMP, "basis.basis"), "rb") as f:
    etc1s = f.read()
texture("etc1s", image(32, 32, "TEXTURE_FORMAT_RGBA", etc1s, compression="COMPRESSION_TYPE_BASIS_ETC1S"))
run("convert", "basis.png", "-depth", "8", "rgba:basis.rgba")
run(BASISU, "-uastc", "-output_file", "uastc.basis", "basis.png")
with open(os.path.join(TMP, "uastc.basis"), "rb") as f:
    uastc = f.read()
texture("uastc_then_rgba", image(32, 32, "TEXTURE_FORMAT_RGBA", uastc, compression="COMPRESSION_TYPE_BASIS_UASTC"),
        image(17, 13, "TEXTURE_FORMAT_RGBA", rgba))
texture("uastc", image(32, 32, "TEXTURE_FORMAT_RGBA", uastc, compression="COMPRESSION_TYPE_BASIS_UASTC"))

# Hostile levels: each is refused, and with no other alternative the texture is the 1x1 blank.
texture("offset_past", image(17, 13, "TEXTURE_FORMAT_RGBA", rgba, offsets=[len(rgba)]))
texture("offset_wraps", image(17, 13, "TEXTURE_FORMAT_RGBA", rgba, offsets=[0xfffffff0], sizes=[0x20]))
texture("size_short", image(17, 13, "TEXTURE_FORMAT_RGBA", rgba[:100], sizes=[100]))
texture("size_past", image(17, 13, "TEXTURE_FORMAT_RGBA", rgba, sizes=[len(rgba) + 4]))
texture("mips_unpaired", image(17, 13, "TEXTURE_FORMAT_RGBA", rgba, offsets=[0, 0], sizes=[len(rgba)]))
texture("webp", image(17, 13, "TEXTURE_FORMAT_RGBA", rgba, compression="COMPRESSION_TYPE_WEBP"))
texture("bad_basis", image(32, 32, "TEXTURE_FORMAT_RGBA", etc1s[:len(etc1s) // 2],
                           compression="COMPRESSION_TYPE_BASIS_ETC1S"))
texture("bad_format", "width: 4 height: 4 original_width: 4 original_height: 4 format: TEXTURE_FORMAT_RGBA "
        "mip_map_offset: 0 mip_map_size: 64 data: %s" % quote(b"\0" * 64))
with open(os.path.join(TMP, "bad_format.texturec"), "rb") as f:
    raw = bytearray(f.read())
# The format field (5) of the alternative: make it 99.
i = raw.index(bytes([0x28, 2]))
raw[i + 1] = 99
with open(os.path.join(TMP, "bad_format.texturec"), "wb") as f:
    f.write(raw)
with open(os.path.join(TMP, "garbage.texturec"), "wb") as f:
    f.write(b"\xff\xff\xff\xff not a texture")

# Texture sets over the 17x13 texture: one whole frame, frames of a strip, and hostile indices.
full = (0, 0, 0, 1, 1, 1, 1, 0)
tex = "/rgba.texturec"
anim = 'id: "%s" width: 17 height: 13 start: %d end: %d playback: PLAYBACK_NONE'
texture_set("atlas", tex, [anim % ("whole", 0, 1), anim % ("twice", 0, 2), anim % ("twice", 1, 2)], [full, full])
texture_set("tile", tex, [anim % ("whole", 0, 1)], [full],
            "tile_width: 16 tile_height: 13 collision_hull_points: [0, 0, 15, 0, 15, 12, 0, 12]\n"
            "convex_hulls { index: 0 count: 4 collision_group: \"wall\" }")
hostile = {
    "hull_past": "tile_width: 16 tile_height: 13 collision_hull_points: [0, 0, 15, 0, 15, 12]\n"
                 "convex_hulls { index: 1 count: 3 collision_group: \"tile\" }",
    "hull_huge": "tile_width: 16 tile_height: 13 collision_hull_points: [0, 0]\n"
                 "convex_hulls { index: 4294967295 count: 2 collision_group: \"tile\" }",
    "tile_width_1": "tile_width: 1 tile_height: 13 collision_hull_points: [0, 0]",
    "tile_too_big": "tile_width: 18 tile_height: 13",
    "frame_index_past": "geometries { width: 1 height: 1 vertices: [0, 0, 1, 0, 1, 1] uvs: [0, 0, 1, 0, 1, 1] "
                        "indices: [0, 1, 2] } frame_indices: 1",
    "geometry_index_past": "geometries { width: 1 height: 1 vertices: [0, 0, 1, 0, 1, 1] uvs: [0, 0, 1, 0, 1, 1] "
                           "indices: [0, 1, 3] } frame_indices: 0",
    "frame_indices_short": "geometries { width: 1 height: 1 vertices: [0, 0, 1, 0, 1, 1] uvs: [0, 0, 1, 0, 1, 1] "
                           "indices: [0, 1, 2] }",
    "tex_dims_short": "tex_dims: \"\\000\\000\\000\\000\"",
}
for name, extra in hostile.items():
    texture_set(name, tex, [anim % ("whole", 0, 1)], [full], extra)
texture_set("slot_past", tex, [anim % ("whole", 0, 2)], [full])
texture_set("empty_animation", tex, [anim % ("whole", 1, 1)], [full, full])
texture_set("missing_texture", "/none.texturec", [anim % ("whole", 0, 1)], [full])
with open(os.path.join(TMP, "garbage.texturesetc"), "wb") as f:
    f.write(b"\x0a\xff\xff\xff\xff\x0f")

for leftover in ("picture.rgba", "basis.png", "basis.basis", "uastc.basis"):
    os.remove(os.path.join(TMP, leftover))
shutil.rmtree(OUT, ignore_errors=True)
os.rename(TMP, OUT)
