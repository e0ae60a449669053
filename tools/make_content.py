#!/usr/bin/python3
"""Content builder: turns a directory of game sources written as text into compiled resources.

Usage:
  make_content.py --src DIR[@PREFIX] [--src DIR[@PREFIX]]... --out DIR [--protoc PROTOC] [--proto-root DIR]
                  [--stamp FILE]

Every file under --src is written to the same relative path under --out (under --out/PREFIX when the
tree names one: a game ships the engine's built-in render setup as DIR@/game/builtins/render). Files whose suffix names a
resource type are protobuf text of that type's schema and are encoded with `protoc --encode` into the
compiled form (suffix + "c"), with every `hash("name")` in the text replaced by the engine's 64-bit
hash of the name (ids of bones, animations, skins and events); Lua files (".script", ".lua",
".render_script", ".gui_script") become "lua_module" messages holding their source and the modules they
require (game object scripts also their go.property declarations with the default values); GLSL 1.40 programs (".vp",
".fp") become shader descriptions with one variant; ".project" files are copied as ".projectc"; everything else is copied.
--stamp names a file touched after a complete run, for build rules that need one output.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rsf_gen import hash64  # noqa: E402  the engine's zvHashString64
import script_properties  # noqa: E402

# suffix: (schema file relative to the proto root, message type)
TYPES = {
    ".collection": ("gameobject/proto/gameobject_desc.proto", "zvGameObjectRSF.CollectionDesc"),
    ".go": ("gameobject/proto/gameobject_desc.proto", "zvGameObjectRSF.PrototypeDesc"),
    ".input_binding": ("input/proto/input_binding.proto", "zvInputRSF.InputBinding"),
    ".gamepads": ("input/proto/gamepads.proto", "zvInputRSF.GamepadMaps"),
    ".material": ("render/proto/material.proto", "zvRenderRSF.MaterialDesc"),
    ".render": ("render/proto/render.proto", "zvRenderRSF.RenderPrototypeDesc"),
    ".display_profiles": ("render/proto/display_profiles.proto", "zvRenderRSF.DisplayProfiles"),
    ".texture": ("graphics/proto/graphics.proto", "zvGraphics.TextureImage"),
    ".textureset": ("gamesys/proto/texture_set.proto", "zvGameSystemRSF.TextureSet"),
    ".particlefx": ("particle/proto/particle.proto", "zvParticleRSF.ParticleFX"),
    ".sprite": ("gamesys/proto/sprite.proto", "zvGameSystemRSF.SpriteDesc"),
    ".label": ("gamesys/proto/label.proto", "zvGameSystemRSF.LabelDesc"),
    ".gui": ("gui/proto/gui.proto", "zvGuiRSF.SceneDesc"),
    ".factory": ("gamesys/proto/gamesys_spawn.proto", "zvGameSystemRSF.FactoryDesc"),
    ".collectionfactory": ("gamesys/proto/gamesys_spawn.proto", "zvGameSystemRSF.CollectionFactoryDesc"),
    ".skeleton": ("rig/proto/rig.proto", "zvRigRSF.Skeleton"),
    ".meshset": ("rig/proto/rig.proto", "zvRigRSF.MeshSet"),
    ".animationset": ("rig/proto/rig.proto", "zvRigRSF.AnimationSet"),
    ".rigscene": ("rig/proto/rig.proto", "zvRigRSF.RigScene"),
    ".tilemap": ("gamesys/proto/tile.proto", "zvGameSystemRSF.TileGrid"),
    ".collisionobject": ("gamesys/proto/physics_desc.proto", "zvPhysicsRSF.CollisionObjectDesc"),
    ".buffer": ("gamesys/proto/buffer_desc.proto", "zvBufferRSF.BufferDesc"),
    ".mesh": ("gamesys/proto/mesh_desc.proto", "zvMeshRSF.MeshDesc"),
    ".model": ("gamesys/proto/model.proto", "zvModelRSF.Model"),
    ".spinemodel": ("gamesys/proto/spine.proto", "zvGameSystemRSF.SpineModelDesc"),
    ".camera": ("gamesys/proto/camera_desc.proto", "zvGamesysRSF.CameraDesc"),
}
# Text of compiled fonts (made by tools/bake_font.py) becomes ".fontc".
FONT_MAP = (".font_map", "render/proto/font.proto", "zvRenderRSF.FontMap", ".fontc")
SHADER_TYPES = (".vp", ".fp")
SHADER_SCHEMA = ("graphics/proto/graphics.proto", "zvGraphics.ShaderDesc")


LUA_TYPES = (".script", ".lua", ".render_script", ".gui_script")
LUA_SCHEMA = ("gameobject/proto/lua.proto", "zvLuaRSF.LuaModule")


def quote(data):
    out = []
    for b in data:
        c = chr(b)
        out.append("\\%03o" % b if c in '"\\' or b < 32 or b > 126 else c)
    return '"' + "".join(out) + '"'


def lua_module_text(code, filename, properties=False):
    """The text of a "lua_module" message: the source, each module it requires with its resource and,
    for a game object script, its property declarations."""
    text = ["source { script: %s filename: %s }" % (quote(code), quote(filename.encode()))]
    for name in sorted(set(re.findall(rb'require\s*\(?\s*["\']([\w./]+)["\']', code))):
        text.append("modules: %s" % quote(name))
        text.append("resources: %s" % quote(b"/" + name.replace(b".", b"/") + b".luac"))
    if properties:
        text.append(script_properties.declarations_text(code.decode(), quote))
    return "\n".join(text).encode()


def hash_names(text):
    """Replaces each hash("name") of a resource text with the name's 64-bit hash."""
    return re.sub(rb'hash\("([^"]*)"\)', lambda m: str(hash64(m.group(1))).encode(), text)


def encode(protoc, proto_root, schema, message, src, dst, text=None):
    if text is None:
        with open(src, "rb") as f:
            text = f.read()
    p = subprocess.run([protoc, "--encode=" + message, "-I" + proto_root, schema], input=text,
                       capture_output=True, cwd=proto_root)
    if p.returncode != 0:
        sys.stderr.write("%s: %s" % (src, p.stderr.decode(errors="replace")))
        sys.exit(1)
    with open(dst + ".tmp", "wb") as f:
        f.write(p.stdout)
    os.replace(dst + ".tmp", dst)


def build_tree(src_root, args, prefix=""):
    """Compiles every file of one source tree into the output directory, below prefix."""
    for root, _dirs, files in os.walk(src_root):
        for name in sorted(files):
            src = os.path.join(root, name)
            rel = os.path.normpath(os.path.join(prefix.strip("/"), os.path.relpath(src, src_root)))
            base, suffix = os.path.splitext(rel)
            dst_dir = os.path.join(args.out, os.path.dirname(rel))
            os.makedirs(dst_dir, exist_ok=True)
            if suffix in TYPES:
                schema, message = TYPES[suffix]
                with open(src, "rb") as f:
                    text = hash_names(f.read())
                encode(args.protoc, args.proto_root, schema, message, src, os.path.join(args.out, base + suffix + "c"),
                       text)
            elif suffix in LUA_TYPES:
                with open(src, "rb") as f:
                    code = f.read()
                schema, message = LUA_SCHEMA
                try:
                    text = lua_module_text(code, "/" + rel, suffix == ".script")
                except script_properties.UnsupportedValue as e:
                    sys.exit("%s: %s" % (src, e))
                encode(args.protoc, args.proto_root, schema, message, src, os.path.join(args.out, base + suffix + "c"),
                       text)
            elif suffix in SHADER_TYPES:
                # GLSL 1.40 source: the one variant a desktop OpenGL device picks.
                with open(src, "rb") as f:
                    code = f.read()
                schema, message = SHADER_SCHEMA
                text = ("shaders { language: LANGUAGE_GLSL_SM140 source: %s }" % quote(code)).encode()
                encode(args.protoc, args.proto_root, schema, message, src, os.path.join(args.out, base + suffix + "c"), text)
            elif suffix == FONT_MAP[0]:
                encode(args.protoc, args.proto_root, FONT_MAP[1], FONT_MAP[2], src, os.path.join(args.out, base + FONT_MAP[3]))
            elif suffix == ".project":
                shutil.copyfile(src, os.path.join(args.out, base + ".projectc"))
            else:
                shutil.copyfile(src, os.path.join(args.out, rel))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--src", required=True, action="append", help="source tree, optionally @PREFIX (repeatable: trees are merged)")
    parser.add_argument("--out", required=True)
    parser.add_argument("--protoc", default="protoc")
    parser.add_argument("--proto-root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--stamp")
    args = parser.parse_args()

    if os.path.isdir(args.out):
        shutil.rmtree(args.out)
    for src in args.src:
        src_root, _, prefix = src.partition("@")
        build_tree(src_root, args, prefix)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("done\n")


if __name__ == "__main__":
    main()
