#!/usr/bin/python3
"""The content builder as a game's author meets it: small source trees built by tools/make_content.py in a
temporary directory, the compiled files read back through protoc's own decoder, and its suffix table held
against the resource types the engine registers.

Usage: test_make_content.py [PROTOC]"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILDER = os.path.join(ROOT, "tools", "make_content.py")
PROTOC = sys.argv.pop(1) if len(sys.argv) > 1 else "protoc"
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_content  # noqa: E402
from rsf_gen import hash64  # noqa: E402


def build(files):
    """Writes the source files (relative path: text) into a new tree and builds it; returns (status, stderr,
    output directory)."""
    work = tempfile.mkdtemp(prefix="zv_content_")
    src, out = os.path.join(work, "src"), os.path.join(work, "out")
    for rel, text in files.items():
        path = os.path.join(src, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode())
    p = subprocess.run([sys.executable, BUILDER, "--src", src, "--out", out, "--protoc", PROTOC, "--proto-root", ROOT],
                       capture_output=True, text=True)
    return p.returncode, p.stderr, out


def decode(path, schema, message):
    with open(path, "rb") as f:
        p = subprocess.run([PROTOC, "--decode=" + message, "-I" + ROOT, schema], stdin=f, capture_output=True,
                           cwd=ROOT, text=True, check=True)
    return p.stdout


def registered_extensions():
    """The resource types the engine registers, read from its registration calls."""
    found = set()
    for module in ("gameobject", "gamesys"):
        for name in os.listdir(os.path.join(ROOT, module)):
            if not name.endswith(".cpp"):
                continue
            with open(os.path.join(ROOT, module, name)) as f:
                text = f.read()
            found.update(re.findall(r'RegisterType\(factory, "(\w+)"', text))
            found.update(re.findall(r'ZV_REGISTER\("(\w+)"', text))
            for constant in re.findall(r"ZV_REGISTER\(([A-Z_]+),", text):
                with open(os.path.join(ROOT, "gamesys", "components", "comp_private.cpp")) as f:
                    found.update(re.findall(r'%s = "(\w+)"' % constant, f.read()))
    return found


class ContentBuilder(unittest.TestCase):
    def test_every_registered_text_type_has_its_suffix(self):
        registered = registered_extensions()
        self.assertIn("collectionproxyc", registered)  # the reading above found the list
        # No file of these two exists: "animc" resources are made by the engine, and "emitterc" is retired
        # (its files load as nothing).
        missing = registered - {"animc", "emitterc"} - {c.lstrip(".") for c in make_content.compiled_suffixes()}
        self.assertEqual(set(), missing)
        for compiled in (".collectionproxyc", ".soundc", ".lightc", ".convexshapec", ".wavc", ".oggc"):
            self.assertIn(compiled, make_content.compiled_suffixes())

    def test_help_lists_the_suffixes(self):
        p = subprocess.run([sys.executable, BUILDER, "--help"], capture_output=True, text=True, check=True)
        for suffix in list(make_content.TYPES) + [".wav", ".ogg", ".script", ".vp", ".font_map", ".project"]:
            self.assertRegex(p.stdout, r"\n  [^\n]*%s\b" % re.escape(suffix))

    def test_missing_required_fields_of_every_file_are_listed(self):
        status, err, out = build({
            "main/a.label": 'text: "hi" font: "/f.fontc"\n',
            "main/b.light": 'id: "lamp" type: POINT\n',
            "main/c.sound": 'gain: 0.5\n',
            "main/fine.factory": 'prototype: "/main/x.goc"\n',
        })
        self.assertEqual(1, status)
        lines = err.splitlines()
        for name, fields in (("a.label", ("size", "scale", "color", "outline", "shadow", "leading", "tracking",
                                          "pivot", "blend_mode", "line_break")),
                             ("b.light", ("intensity", "color", "range", "decay")), ("c.sound", ("sound",))):
            for field in fields:
                self.assertTrue(any(l.endswith("main/%s: missing required field %s" % (name, field)) or
                                    re.search(r"main/%s: missing required field \w+\.%s$" % (re.escape(name), field), l)
                                    for l in lines), "%s %s not in %s" % (name, field, err))
        self.assertFalse(os.path.exists(os.path.join(out, "main", "a.labelc")))

    def test_property_lists_become_the_declarations_the_engine_reads(self):
        go = ('components { id: "script" component: "/main/m.scriptc"\n'
              '  properties { id: "speed" value: "3.5" type: PROPERTY_TYPE_NUMBER }\n'
              '  properties { id: "tag" value: "hero" type: PROPERTY_TYPE_HASH }\n'
              '  properties { id: "home" value: "main:/a#script" type: PROPERTY_TYPE_URL }\n'
              '  properties { id: "dir" value: "1, 2, 3" type: PROPERTY_TYPE_VECTOR3 }\n'
              '  properties { id: "tint" value: "0.5 0.25 0 1" type: PROPERTY_TYPE_VECTOR4 }\n'
              '  properties { id: "turn" value: "0, 0, 0, 1" type: PROPERTY_TYPE_QUAT }\n'
              '  properties { id: "on" value: "true" type: PROPERTY_TYPE_BOOLEAN }\n'
              '}\n')
        collection = ('name: "main"\ninstances { id: "/a" prototype: "/main/m.goc"\n'
                      '  component_properties { id: "script"\n'
                      '    properties { id: "speed" value: "7" type: PROPERTY_TYPE_NUMBER } } }\n')
        status, err, out = build({"main/m.go": go, "main/main.collection": collection})
        self.assertEqual(0, status, err)
        text = decode(os.path.join(out, "main", "m.goc"), "gameobject/proto/gameobject_desc.proto",
                      "zvGameObjectRSF.PrototypeDesc")
        decls = text[text.index("property_decls"):]
        ids = lambda name, elements: "".join("\n      element_ids: %d" % hash64(("%s.%s" % (name, e)).encode())
                                             for e in elements)
        for kind, key, index, elements in (("number", "speed", 0, ""), ("hash", "tag", 0, ""), ("url", "home", 0, ""),
                                           ("vector3", "dir", 1, "xyz"), ("vector4", "tint", 4, "xyzw"),
                                           ("quat", "turn", 8, "xyzw"), ("bool", "on", 12, "")):
            entry = "%s_entries {\n      key: \"%s\"\n      id: %d\n      index: %d%s\n" % (
                kind, key, hash64(key.encode()), index, ids(key, elements))
            self.assertIn(entry, decls)
        floats = [float(v) for v in re.findall(r"float_values: (\S+)", decls)]
        self.assertEqual([3.5, 1, 2, 3, 0.5, 0.25, 0, 1, 0, 0, 0, 1, 1], floats)
        self.assertIn("hash_values: %d" % hash64(b"hero"), decls)
        self.assertIn('string_values: "main:/a#script"', decls)
        text = decode(os.path.join(out, "main", "main.collectionc"), "gameobject/proto/gameobject_desc.proto",
                      "zvGameObjectRSF.CollectionDesc")
        self.assertIn("property_decls {\n      number_entries {\n        key: \"speed\"", text)
        self.assertIn("float_values: 7", text)

    def test_a_bad_property_value_names_its_file_and_property(self):
        status, err, _ = build({"main/m.go": 'components { id: "script" component: "/main/m.scriptc"\n'
                                             '  properties { id: "dir" value: "1, 2" type: PROPERTY_TYPE_VECTOR3 } }\n'})
        self.assertEqual(1, status)
        self.assertIn("main/m.go: property dir of script: bad vector3 value '1, 2'", err)

    def test_sound_data_takes_the_names_of_its_resource_types(self):
        status, err, out = build({"main/a.wav": b"RIFF", "main/b.ogg": b"OggS", "main/c.txt": "kept"})
        self.assertEqual(0, status, err)
        self.assertEqual(["a.wavc", "b.oggc", "c.txt"], sorted(os.listdir(os.path.join(out, "main"))))

    def test_new_types_encode(self):
        status, err, out = build({
            "main/level.collectionproxy": 'collection: "/level/level.collectionc"\n',
            "main/beep.sound": 'sound: "/main/beep.wavc" gain: 0.5\n',
            "main/lamp.light": 'id: "lamp" type: SPOT intensity: 1 color { x: 1 y: 1 z: 1 } range: 5 decay: 1\n',
            "main/hull.convexshape": 'shape_type: TYPE_BOX data: [1, 2, 3]\n',
        })
        self.assertEqual(0, status, err)
        self.assertIn('sound: "/main/beep.wavc"', decode(os.path.join(out, "main", "beep.soundc"),
                                                         "gamesys/proto/sound_desc.proto", "zvSoundRSF.SoundDesc"))
        self.assertIn("type: SPOT", decode(os.path.join(out, "main", "lamp.lightc"), "gamesys/proto/gamesys.proto",
                                           "zvGameSystemRSF.LightDesc"))
        self.assertTrue(os.path.exists(os.path.join(out, "main", "level.collectionproxyc")))
        self.assertTrue(os.path.exists(os.path.join(out, "main", "hull.convexshapec")))


if __name__ == "__main__":
    unittest.main()
