#!/usr/bin/python3
"""Builds the bunnymark game from text: writes its sources (project, collection, prototypes, sprite,
material, shaders, scripts, the 26x37 RGBA texture drawn here as protobuf text) into OUT/src, runs the
content builder on them, and encodes the factories with protoc.

Usage: make_game.py ROOT OUT   (ROOT: the source tree, OUT: the game directory to make)"""
import os
import struct
import subprocess
import sys

ROOT, OUT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
HERE = os.path.dirname(os.path.abspath(__file__))
PROTOC = os.environ.get("PROTOC", "protoc")
W, H = 26, 37


def quote(data):
    return '"' + "".join("\\%03o" % b if b < 32 or b > 126 or b in (34, 92) else chr(b) for b in data) + '"'


def pixel(x, y):
    """A bunny: ears, head, body and eyes on a transparent background."""
    def inside(cx, cy, rx, ry):
        return ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2 <= 1.0
    if inside(10, 16, 1.2, 1.2) or inside(16, 16, 1.2, 1.2):
        return (20, 20, 30, 255)
    if inside(8, 7, 1.3, 5) or inside(18, 7, 1.3, 5):
        return (240, 150, 170, 255)
    if (inside(8, 7, 3, 7) or inside(18, 7, 3, 7) or inside(13, 17, 8, 6.5) or inside(13, 28, 10, 8.5)):
        return (245, 245, 245, 255)
    return (0, 0, 0, 0)


# Texel row 0 is the picture's top row.
rgba = b"".join(bytes(pixel(x, y)) for y in range(H) for x in range(W))
upright = (0, 1, 0, 0, 1, 0, 1, 1)
FILES = {
    "game.project": """[project]
title = Bunnymark

[bootstrap]
main_collection = /main/main.collectionc

[display]
width = 800
height = 600
vsync = 0
update_frequency = 0
display_profiles = /render/game.display_profilesc

[render]
clear_color_red = 0.3
clear_color_green = 0.3
clear_color_blue = 0.3
clear_color_alpha = 1

[collection]
max_instances = 32765

[sprite]
max_count = 32765

[graphics]
max_draw_calls = 32765

[factory]
max_count = 16

[zvengine]
unload_builtins = 0
""",
    "render/game.display_profiles": 'profiles { name: "Landscape" qualifiers { width: 800 height: 600 } }\n',
    "input/game.input_binding": 'key_trigger { input: KEY_SPACE action: "jump" }\n',
    "main/main.collection": 'name: "main"\ninstances { id: "/spawner" prototype: "/main/spawner.goc" }\n',
    "main/spawner.go": 'components { id: "script" component: "/main/spawner.scriptc" }\n'
                       'components { id: "plain" component: "/main/plain.factoryc" }\n'
                       'components { id: "scripted" component: "/main/scripted.factoryc" }\n',
    "main/plain.go": 'components { id: "sprite" component: "/main/bunny.spritec" }\n',
    "main/scripted.go": 'components { id: "sprite" component: "/main/bunny.spritec" }\n'
                        'components { id: "script" component: "/main/bunny.scriptc" }\n',
    "main/bunny.sprite": 'tile_set: "/main/bunny.texturesetc" default_animation: "bunny" '
                         'material: "/main/sprite.materialc" blend_mode: BLEND_MODE_ALPHA\n',
    "main/bunny.texture": "alternatives { width: %d height: %d original_width: %d original_height: %d "
                          "format: TEXTURE_FORMAT_RGBA mip_map_offset: 0 mip_map_size: %d data: %s }\n"
                          "type: TYPE_2D count: 1\n" % (W, H, W, H, len(rgba), quote(rgba)),
    "main/bunny.textureset": 'texture: "/main/bunny.texturec"\n'
                             'animations { id: "bunny" width: %d height: %d start: 0 end: 1 playback: PLAYBACK_NONE }\n'
                             "tex_coords: %s\n" % (W, H, quote(struct.pack("<8f", *upright))),
    "main/sprite.material": 'name: "sprite"\ntags: "tile"\nvertex_program: "/main/sprite.vpc"\n'
                            'fragment_program: "/main/sprite.fpc"\nvertex_space: VERTEX_SPACE_WORLD\n'
                            'fragment_constants { name: "tint" type: CONSTANT_TYPE_USER value { x: 1 y: 1 z: 1 w: 1 } }\n'
                            'samplers { name: "texture_sampler" wrap_u: WRAP_MODE_CLAMP_TO_EDGE '
                            'wrap_v: WRAP_MODE_CLAMP_TO_EDGE filter_min: FILTER_MODE_MIN_LINEAR '
                            'filter_mag: FILTER_MODE_MAG_LINEAR }\n',
    "main/sprite.vp": """#version 140

// World positions are window pixels of the 800x600 window.
in vec4 position;
in vec2 texcoord0;

out vec2 var_texcoord0;

void main()
{
    var_texcoord0 = texcoord0;
    gl_Position = vec4(position.x / 400.0 - 1.0, position.y / 300.0 - 1.0, 0.0, 1.0);
}
""",
    "main/sprite.fp": """#version 140

uniform sampler2D texture_sampler;
uniform vec4 tint;

in vec2 var_texcoord0;

out vec4 out_color;

void main()
{
    out_color = texture(texture_sampler, var_texcoord0) * tint;
}
""",
}
src = os.path.join(OUT, "src")
for name, text in FILES.items():
    path = os.path.join(src, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode() if isinstance(text, str) else text)
for name in ("spawner.script", "bunny.script"):
    with open(os.path.join(HERE, name), "rb") as f, open(os.path.join(src, "main", name), "wb") as g:
        g.write(f.read())

game = os.path.join(OUT, "game")
subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_content.py"), "--src", src, "--out", game,
                "--protoc", PROTOC, "--proto-root", ROOT], check=True)
for name in ("plain", "scripted"):
    p = subprocess.run([PROTOC, "--encode=zvGameSystemRSF.FactoryDesc", "-I" + ROOT,
                        "gamesys/proto/gamesys_spawn.proto"], input=('prototype: "/main/%s.goc"\n' % name).encode(),
                       capture_output=True, cwd=ROOT, check=True)
    with open(os.path.join(game, "main", name + ".factoryc"), "wb") as f:
        f.write(p.stdout)
