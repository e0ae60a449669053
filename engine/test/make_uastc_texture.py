#!/usr/bin/python3
"""The defaults game's block texture (16x16 texels in four 8x8 blocks: red top left, green top right,
blue bottom left, yellow bottom right) as protobuf text whose only image is UASTC with mipmaps, made
with ImageMagick and the reference Basis tool.

Usage: make_uastc_texture.py BASISU OUT_FILE"""
import os
import subprocess
import sys
import tempfile

BASISU, OUT = sys.argv[1:3]

with tempfile.TemporaryDirectory() as tmp:
    subprocess.run(["convert", "-size", "8x8", "xc:#ff0000", "xc:#00ff00", "+append", "(", "-size", "8x8", "xc:#0000ff",
                    "xc:#ffff00", "+append", ")", "-append", "blocks.png"], check=True, cwd=tmp)
    subprocess.run([BASISU, "-uastc", "-mipmap", "-output_file", "blocks.basis", "blocks.png"], check=True, cwd=tmp,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(tmp, "blocks.basis"), "rb") as f:
        data = f.read()

quoted = '"' + "".join("\\%03o" % b if b < 32 or b > 126 or b in (34, 92) else chr(b) for b in data) + '"'
os.makedirs(os.path.dirname(OUT), exist_ok=True)
with open(OUT, "w") as f:
    f.write("# Made by make_uastc_texture.py: the block texture as a UASTC image only.\n"
            "alternatives {\n"
            "  width: 16 height: 16 original_width: 16 original_height: 16 format: TEXTURE_FORMAT_RGBA\n"
            "  mip_map_offset: 0 mip_map_size: %d\n"
            "  data: %s\n"
            "  compression_type: COMPRESSION_TYPE_BASIS_UASTC\n"
            "}\n"
            "type: TYPE_2D count: 1\n" % (len(data), quoted))
