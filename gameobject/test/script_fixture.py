#!/usr/bin/env python3
# Compiles a Lua file into the text of a "lua_module" message as the build pipeline would: the source
# (or LuaJIT bytecode), the modules it requires and the go.property declarations with their hashes.
#   script_fixture.py SOURCE OUT_TEXT FILENAME [BYTECODE]
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import rsf_gen  # noqa: E402


def quote(data):
    out = []
    for b in data:
        c = chr(b)
        if c in '"\\' or b < 32 or b > 126:
            out.append("\\%03o" % b)
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def h(text):
    return rsf_gen.hash64(text.encode())


NUM = r"\s*(-?[0-9.eE+-]+)\s*"
KINDS = [
    ("vector3", re.compile(r"^vmath\.vector3\(" + ",".join([NUM] * 3) + r"\)$"), 3),
    ("vector4", re.compile(r"^vmath\.vector4\(" + ",".join([NUM] * 4) + r"\)$"), 4),
    ("quat", re.compile(r"^vmath\.quat\(" + ",".join([NUM] * 4) + r"\)$"), 4),
]


def main():
    source, out_text, filename = sys.argv[1], sys.argv[2], sys.argv[3]
    bytecode = sys.argv[4] if len(sys.argv) > 4 else None
    with open(source, "rb") as f:
        code = f.read()
    text = code.decode()

    entries = {k: [] for k in ("number", "hash", "url", "vector3", "vector4", "quat", "bool")}
    floats, hashes, strings = [], [], []
    for m in re.finditer(r'^go\.property\(\s*"(\w+)"\s*,\s*(.+)\)\s*$', text, re.M):
        name, value = m.group(1), m.group(2).strip()
        entry = 'key: "%s" id: %d' % (name, h(name))
        if value in ("true", "false"):
            entries["bool"].append(entry + " index: %d" % len(floats))
            floats.append(1.0 if value == "true" else 0.0)
        elif re.match(r"^-?[0-9.]+$", value):
            entries["number"].append(entry + " index: %d" % len(floats))
            floats.append(float(value))
        elif value.startswith("hash("):
            entries["hash"].append(entry + " index: %d" % len(hashes))
            hashes.append(h(re.match(r'hash\("([^"]*)"\)', value).group(1)))
        elif value.startswith("msg.url("):
            u = re.match(r'msg\.url\(\s*(?:"([^"]*)")?\s*\)', value).group(1) or ""
            entries["url"].append(entry + " index: %d" % len(strings))
            strings.append(u)
        else:
            for kind, pattern, count in KINDS:
                mm = pattern.match(value)
                if mm:
                    elements = ["x", "y", "z", "w"][:count]
                    ids = "".join(" element_ids: %d" % h(name + "." + e) for e in elements)
                    entries[kind].append(entry + " index: %d" % len(floats) + ids)
                    floats.extend(float(g) for g in mm.groups())
                    break
            else:
                sys.exit("unsupported go.property value: " + value)

    lines = ["source {"]
    if bytecode:
        with open(bytecode, "rb") as f:
            lines.append("  bytecode_64: " + quote(f.read()))
    else:
        lines.append("  script: " + quote(code))
    lines.append('  filename: "%s"' % filename)
    lines.append("}")
    for m in re.finditer(r'require\s*\(?\s*"([\w.]+)"', text):
        lines.append('modules: "%s"' % m.group(1))
        lines.append('resources: "/%s.luac"' % m.group(1).replace(".", "/"))
    lines.append("properties {")
    for kind in ("number", "hash", "url", "vector3", "vector4", "quat", "bool"):
        for e in entries[kind]:
            lines.append("  %s_entries { %s }" % (kind, e))
    lines += ["  float_values: %r" % v for v in floats]
    lines += ["  hash_values: %d" % v for v in hashes]
    lines += ["  string_values: %s" % quote(s.encode()) for s in strings]
    lines.append("}")
    os.makedirs(os.path.dirname(out_text), exist_ok=True)
    with open(out_text + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(out_text + ".tmp", out_text)


main()
