#!/usr/bin/python3
"""The sprite test games (and the game object and content builder games beside them): their text sources
built by the content builder, with the content game's sound data made by sox, then the pictures and
texture sets made here from an ImageMagick picture and protobuf text, and a sprite with a blend mode
no build tool writes.

Usage: make_sprite_games.py SRC OUT PROTOC PROTO_ROOT STAMP"""
import os
import shutil
import struct
import subprocess
import sys

SRC, OUT, PROTOC, ROOT, BASISU, STAMP = sys.argv[1:7]
HERE = os.path.dirname(os.path.abspath(__file__))


def quote(data):
    return '"' + "".join("\\%03o" % b if b < 32 or b > 126 or b in (34, 92) else chr(b) for b in data) + '"'


def encode(schema, message, text, path):
    p = subprocess.run([PROTOC, "--encode=" + message, "-I" + ROOT, schema], input=text.encode(),
                       capture_output=True, cwd=ROOT)
    if p.returncode != 0:
        sys.exit("%s: %s" % (path, p.stderr.decode()))
    with open(path, "wb") as f:
        f.write(p.stdout)
    return p.stdout


def texture_set(path, animations, slots, dims=None, texture="/main/picture.texturec", extra=""):
    text = 'texture: "%s"\n' % texture + extra
    text += "".join("animations { %s }\n" % a for a in animations)
    text += "tex_coords: %s\n" % quote(b"".join(struct.pack("<8f", *s) for s in slots))
    if dims:
        text += "tex_dims: %s\n" % quote(b"".join(struct.pack("<2f", *d) for d in dims))
    encode("gamesys/proto/texture_set.proto", "zvGameSystemRSF.TextureSet", text, path)


# The content game's sound data, from sox, goes through the content builder with the text sources.
sound_src = os.path.join(os.path.dirname(os.path.abspath(STAMP)), "content_sound")
os.makedirs(sound_src, exist_ok=True)
subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "wav",
                os.path.join(sound_src, "beep.wav"), "synth", "0.1", "sine", "440", "gain", "-6"], check=True)
subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_content.py"), "--src", SRC,
                "--src", sound_src + "@/content/main", "--out", OUT, "--protoc", PROTOC, "--proto-root", ROOT],
               check=True)
main = os.path.join(OUT, "sprites", "main")

# Two fonts of the same face and outline layer for the labels game: one with room for every glyph and
# one whose glyph cache holds two.
baked = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "bake_font.py"), "--font",
                        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "--size", "20", "--outline", "1",
                        "--material", "/main/label.materialc", "--out", "/dev/stdout"],
                       check=True, capture_output=True, text=True).stdout
fields = dict(line.split(": ", 1) for line in baked.splitlines() if line.startswith(("cache_cell_width:",
                                                                                       "cache_cell_height:")))
tiny = "".join(line + "\n" for line in baked.splitlines() if not line.startswith(("cache_width:", "cache_height:")))
tiny += "cache_width: %d\ncache_height: %s\n" % (2 * int(fields["cache_cell_width"]), fields["cache_cell_height"])
labels = os.path.join(OUT, "labels", "main")
encode("render/proto/font.proto", "zvRenderRSF.FontMap", baked, os.path.join(labels, "roomy.fontc"))
encode("render/proto/font.proto", "zvRenderRSF.FontMap", tiny, os.path.join(labels, "tiny.fontc"))

# 17x13 texels of distinct colours: red rises along x, green along y, blue alternates.
png = os.path.join(main, "picture.png")
subprocess.run(["convert", "-size", "17x13", "xc:black", "-channel", "R", "-fx", "i/16", "-channel", "G", "-fx",
                "j/12", "-channel", "B", "-fx", "(i+j)%2", "+channel", "-alpha", "on", "-depth", "8", png], check=True)
assert subprocess.run(["identify", "-format", "%k", png], check=True, capture_output=True).stdout == b"221"
rgba = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
assert len(rgba) == 17 * 13 * 4
encode("graphics/proto/graphics.proto", "zvGraphics.TextureImage",
       "alternatives { width: 17 height: 13 original_width: 17 original_height: 13 format: TEXTURE_FORMAT_RGBA "
       "mip_map_offset: 0 mip_map_size: %d data: %s }\ntype: TYPE_2D count: 1\n" % (len(rgba), quote(rgba)),
       os.path.join(main, "picture.texturec"))

# Corners bottom-left, top-left, top-right, bottom-right; texel row 0 is the picture's top row.
upright = (0, 1, 0, 0, 1, 0, 1, 1)
texture_set(os.path.join(main, "picture.texturesetc"),
            ['id: "whole" width: 17 height: 13 start: 0 end: 1 playback: PLAYBACK_NONE'], [upright])
frames = 'id: "%s" width: 1 height: 1 start: 0 end: 4 fps: 30 playback: %s'
texture_set(os.path.join(main, "frames.texturesetc"),
            ['id: "still" width: 1 height: 1 start: 0 end: 1 playback: PLAYBACK_NONE',
             frames % ("once", "PLAYBACK_ONCE_FORWARD"), frames % ("loop", "PLAYBACK_LOOP_FORWARD"),
             frames % ("pingpong", "PLAYBACK_LOOP_PINGPONG"), frames % ("backward", "PLAYBACK_ONCE_BACKWARD")],
            [upright] * 4, [(w, 1) for w in (1, 2, 3, 4)])

# Trimmed frames: the picture's lower-left half as one triangle (frame space -0.5 to 0.5, uvs of the
# picture), shown as it is and, by an animation that flips it, mirrored.
texture_set(os.path.join(main, "trimmed.texturesetc"),
            ['id: "triangle" width: 17 height: 13 start: 0 end: 1 playback: PLAYBACK_NONE',
             'id: "mirrored" width: 17 height: 13 start: 1 end: 2 playback: PLAYBACK_NONE flip_horizontal: 1'],
            [upright] * 2,
            extra="geometries { width: 17 height: 13 vertices: [-0.5, -0.5, -0.5, 0.5, 0.5, -0.5] "
                  "uvs: [0, 1, 0, 0, 1, 1] indices: [0, 1, 2] }\nuse_geometries: 1\nframe_indices: [0, 0]\n")

# 64x48 texels for ETC1S: slow colour ramps (each 4x4 block holds one colour) under a brighter disc whose
# edge crosses blocks. The texture's only image is the reference tool's Basis file of it.
etc1s_png = os.path.join(main, "etc1s.png")
disc = "+0.2*(hypot(i-32,j-24)<14)"
subprocess.run(["convert", "-size", "64x48", "xc:black", "-channel", "R", "-fx", "0.2+0.6*i/63" + disc, "-channel",
                "G", "-fx", "0.2+0.6*j/47" + disc, "-channel", "B", "-fx", "0.5" + disc, "+channel", "-alpha", "off",
                "-type", "TrueColor", "-depth", "8", "PNG24:" + etc1s_png], check=True)
tmp = os.path.join(OUT, "etc1s.tmp")
shutil.rmtree(tmp, ignore_errors=True)
os.makedirs(tmp)
subprocess.run([BASISU, "-output_file", "etc1s.basis", etc1s_png], check=True, cwd=tmp, stdout=subprocess.DEVNULL)
with open(os.path.join(tmp, "etc1s.basis"), "rb") as f:
    basis = f.read()
shutil.rmtree(tmp)
encode("graphics/proto/graphics.proto", "zvGraphics.TextureImage",
       "alternatives { width: 64 height: 48 original_width: 64 original_height: 48 format: TEXTURE_FORMAT_RGBA "
       "mip_map_offset: 0 mip_map_size: %d data: %s compression_type: COMPRESSION_TYPE_BASIS_ETC1S }\n"
       "type: TYPE_2D count: 1\n" % (len(basis), quote(basis)), os.path.join(main, "etc1s.texturec"))
texture_set(os.path.join(main, "etc1s.texturesetc"),
            ['id: "whole" width: 64 height: 48 start: 0 end: 1 playback: PLAYBACK_NONE'], [upright],
            texture="/main/etc1s.texturec")

# Blend mode 99: the enum field (4) written as MULT (3), then changed in the bytes.
data = bytearray(encode("gamesys/proto/sprite.proto", "zvGameSystemRSF.SpriteDesc",
                        'tile_set: "/main/picture.texturesetc" default_animation: "whole" '
                        'material: "/main/sprite.materialc" blend_mode: BLEND_MODE_MULT',
                        os.path.join(main, "blend99.spritec")))
i = data.rindex(bytes([0x20, 3]))
data[i + 1] = 99
with open(os.path.join(main, "blend99.spritec"), "wb") as f:
    f.write(data)

with open(STAMP, "w") as f:
    f.write("done\n")
