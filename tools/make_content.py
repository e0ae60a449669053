#!/usr/bin/python3
"""Content builder: turns a directory of game sources written as text into compiled resources.

Usage:
  make_content.py --src DIR[@PREFIX] [--src DIR[@PREFIX]]... --out DIR [--protoc PROTOC] [--proto-root DIR]
                  [--stamp FILE]

Every file under --src is written to the same relative path under --out (under --out/PREFIX when the
tree names one: a game ships the engine's built-in render setup as DIR@/game/builtins/render). Files whose suffix names a
resource type are protobuf text of that type's schema and are encoded into the compiled form (suffix +
"c"), with every `hash("name")` in the text replaced by the engine's 64-bit hash of the name (ids of
bones, animations, skins and events); the `properties` lists of components in ".go" and ".collection"
texts are compiled into the `property_decls` the engine reads. A text that lacks required fields fails
the build: every missing field of every file is listed. Lua files (".script", ".lua", ".render_script",
".gui_script") become "lua_module" messages holding their source and the modules they require (game
object scripts also their go.property declarations with the default values); GLSL 1.40 programs (".vp",
".fp") become shader descriptions with one variant; sound data (".wav", ".ogg") is copied under the name
of its resource type (".wavc", ".oggc"); ".project" files are copied as ".projectc"; everything else is
copied. --stamp names a file touched after a complete run, for build rules that need one output.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rsf_gen import hash64  # noqa: E402  the engine's zvHashString64
import script_properties  # noqa: E402

# The one table of text resource types, suffix: (schema file relative to the proto root, message type).
# Every resource type the engine registers whose files are protobuf text has its row here (the content
# builder's test checks the table against the engine's registration list).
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
    ".collectionproxy": ("gamesys/proto/gamesys_spawn.proto", "zvGameSystemRSF.CollectionProxyDesc"),
    ".sound": ("gamesys/proto/sound_desc.proto", "zvSoundRSF.SoundDesc"),
    ".light": ("gamesys/proto/gamesys.proto", "zvGameSystemRSF.LightDesc"),
    ".convexshape": ("gamesys/proto/physics_desc.proto", "zvPhysicsRSF.ConvexShape"),
}
# Sound data is read as it is, under the name of its resource type.
DATA_TYPES = {".wav": ".wavc", ".ogg": ".oggc"}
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


class BuildError(Exception):
    pass


class Schemas:
    """The message classes of the schemas, each schema file read once through protoc into a pool of its own
    (two schemas may name messages alike)."""

    def __init__(self, protoc, proto_root):
        self.protoc, self.proto_root = protoc, proto_root
        self.pools = {}

    def message_class(self, schema, message):
        from google.protobuf import descriptor_pb2, descriptor_pool, message_factory
        pool = self.pools.get(schema)
        if pool is None:
            with tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "schema.desc")
                p = subprocess.run([self.protoc, "--include_imports", "--descriptor_set_out=" + out,
                                    "-I" + self.proto_root, schema], capture_output=True, cwd=self.proto_root)
                if p.returncode != 0:
                    raise BuildError("%s: %s" % (schema, p.stderr.decode(errors="replace")))
                with open(out, "rb") as f:
                    files = descriptor_pb2.FileDescriptorSet.FromString(f.read())
            pool = descriptor_pool.DescriptorPool()
            for f in files.file:
                pool.Add(f)
            self.pools[schema] = pool
        descriptor = pool.FindMessageTypeByName(message)
        if hasattr(message_factory, "GetMessageClass"):
            return message_factory.GetMessageClass(descriptor)
        return message_factory.MessageFactory(pool).GetPrototype(descriptor)


# PropertyDesc types (gameobject_desc.proto) and the element names of the vector kinds.
PROPERTY_KINDS = {0: "number", 1: "hash", 2: "url", 3: "vector3", 4: "vector4", 5: "quat", 6: "bool"}
ELEMENTS = {"vector3": "xyz", "vector4": "xyzw", "quat": "xyzw"}


def property_value(kind, text):
    """The float, hash or string values of one property written as text."""
    text = text.strip()
    if kind == "number":
        return [float(text)]
    if kind == "bool":
        if text not in ("true", "false", "1", "0"):
            raise ValueError("a boolean is true or false")
        return [1.0 if text in ("true", "1") else 0.0]
    if kind in ELEMENTS:
        numbers = [float(v) for v in re.split(r"[,\s]+", text.strip("()")) if v]
        if len(numbers) != len(ELEMENTS[kind]):
            raise ValueError("a %s has %d numbers" % (kind, len(ELEMENTS[kind])))
        return numbers
    return [text]


def compile_properties(message, where, errors):
    """Fills property_decls from the properties list of every component (description) in the message."""
    names = [f.name for f in message.DESCRIPTOR.fields]
    if "properties" in names and "property_decls" in names and len(message.properties) and \
            message.DESCRIPTOR.fields_by_name["properties"].message_type.name == "PropertyDesc":
        decls = message.property_decls
        for prop in message.properties:
            kind = PROPERTY_KINDS.get(prop.type)
            try:
                values = property_value(kind, prop.value)
            except ValueError as e:
                errors.append("%s: property %s of %s: bad %s value %r (%s)" % (where, prop.id, message.id, kind,
                                                                              prop.value, e))
                continue
            entry = getattr(decls, kind + "_entries").add()
            entry.key = prop.id
            entry.id = hash64(prop.id.encode())
            if kind == "hash":
                entry.index = len(decls.hash_values)
                decls.hash_values.append(hash64(values[0].encode()))
            elif kind == "url":
                entry.index = len(decls.string_values)
                decls.string_values.append(values[0])
            else:
                entry.index = len(decls.float_values)
                decls.float_values.extend(values)
                for e in ELEMENTS.get(kind, ""):
                    entry.element_ids.append(hash64(("%s.%s" % (prop.id, e)).encode()))
    for field in message.DESCRIPTOR.fields:
        if field.message_type is None:
            continue
        if field.label == field.LABEL_REPEATED:
            for item in getattr(message, field.name):
                compile_properties(item, where, errors)
        elif message.HasField(field.name):
            compile_properties(getattr(message, field.name), where, errors)


def encode(schemas, schema, message, src, dst, text, errors):
    """Encodes the text of one file; what is wrong with it goes to errors, and nothing is written then."""
    from google.protobuf import text_format
    msg = schemas.message_class(schema, message)()
    try:
        text_format.Parse(text.decode("utf-8"), msg)
    except (text_format.ParseError, UnicodeDecodeError) as e:
        errors.append("%s: %s" % (src, e))
        return
    missing = msg.FindInitializationErrors()
    if missing:
        errors.extend("%s: missing required field %s.%s" % (src, msg.DESCRIPTOR.name, name) for name in missing)
        return
    before = len(errors)
    compile_properties(msg, src, errors)
    if len(errors) != before:
        return
    with open(dst + ".tmp", "wb") as f:
        f.write(msg.SerializeToString())
    os.replace(dst + ".tmp", dst)


def build_tree(src_root, args, schemas, errors, prefix=""):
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
                encode(schemas, schema, message, src, os.path.join(args.out, base + suffix + "c"), text, errors)
            elif suffix in LUA_TYPES:
                with open(src, "rb") as f:
                    code = f.read()
                schema, message = LUA_SCHEMA
                try:
                    text = lua_module_text(code, "/" + rel, suffix == ".script")
                except script_properties.UnsupportedValue as e:
                    errors.append("%s: %s" % (src, e))
                    continue
                encode(schemas, schema, message, src, os.path.join(args.out, base + suffix + "c"), text, errors)
            elif suffix in SHADER_TYPES:
                # GLSL 1.40 source: the one variant a desktop OpenGL device picks.
                with open(src, "rb") as f:
                    code = f.read()
                schema, message = SHADER_SCHEMA
                text = ("shaders { language: LANGUAGE_GLSL_SM140 source: %s }" % quote(code)).encode()
                encode(schemas, schema, message, src, os.path.join(args.out, base + suffix + "c"), text, errors)
            elif suffix == FONT_MAP[0]:
                with open(src, "rb") as f:
                    text = f.read()
                encode(schemas, FONT_MAP[1], FONT_MAP[2], src, os.path.join(args.out, base + FONT_MAP[3]), text, errors)
            elif suffix in DATA_TYPES:
                shutil.copyfile(src, os.path.join(args.out, base + DATA_TYPES[suffix]))
            elif suffix == ".project":
                shutil.copyfile(src, os.path.join(args.out, base + ".projectc"))
            else:
                shutil.copyfile(src, os.path.join(args.out, rel))


def compiled_suffixes():
    """Every suffix the builder writes for a resource, with the suffix of its source."""
    out = {suffix + "c": suffix for suffix in list(TYPES) + list(LUA_TYPES) + list(SHADER_TYPES)}
    out.update({compiled: suffix for suffix, compiled in DATA_TYPES.items()})
    out[FONT_MAP[3]] = FONT_MAP[0]
    out[".projectc"] = ".project"
    return out


def suffix_help():
    rows = ["%-18s %s (%s)" % (suffix, message, schema) for suffix, (schema, message) in sorted(TYPES.items())]
    rows.append("%-18s %s" % (FONT_MAP[0], "%s, written as %s" % (FONT_MAP[2], FONT_MAP[3])))
    rows.append("%-18s %s" % (" ".join(LUA_TYPES), "Lua source, as " + LUA_SCHEMA[1]))
    rows.append("%-18s %s" % (" ".join(SHADER_TYPES), "GLSL 1.40 source, as " + SHADER_SCHEMA[1]))
    rows.extend("%-18s %s" % (s, "sound data, copied as " + c) for s, c in sorted(DATA_TYPES.items()))
    rows.append("%-18s %s" % (".project", "project settings, copied as .projectc"))
    return "compiled suffixes (each written as suffix + \"c\" unless named):\n  " + "\n  ".join(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__, epilog=suffix_help(),
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--src", required=True, action="append", help="source tree, optionally @PREFIX (repeatable: trees are merged)")
    parser.add_argument("--out", required=True)
    parser.add_argument("--protoc", default="protoc")
    parser.add_argument("--proto-root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--stamp")
    args = parser.parse_args()

    if os.path.isdir(args.out):
        shutil.rmtree(args.out)
    schemas = Schemas(args.protoc, args.proto_root)
    errors = []
    try:
        for src in args.src:
            src_root, _, prefix = src.partition("@")
            build_tree(src_root, args, schemas, errors, prefix)
    except BuildError as e:
        errors.append(str(e))
    if errors:
        sys.stderr.write("\n".join(errors) + "\n")
        sys.exit(1)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("done\n")


if __name__ == "__main__":
    main()
