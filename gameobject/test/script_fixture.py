#!/usr/bin/env python3
# Compiles a Lua file into the text of a "lua_module" message as the build pipeline would: the source
# (or LuaJIT bytecode), the modules it requires and the go.property declarations with their hashes.
#   script_fixture.py SOURCE OUT_TEXT FILENAME [BYTECODE]
import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import script_properties  # noqa: E402


def quote(data):
    out = []
    for b in data:
        c = chr(b)
        if c in '"\\' or b < 32 or b > 126:
            out.append("\\%03o" % b)
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def main():
    source, out_text, filename = sys.argv[1], sys.argv[2], sys.argv[3]
    bytecode = sys.argv[4] if len(sys.argv) > 4 else None
    with open(source, "rb") as f:
        code = f.read()
    text = code.decode()

    try:
        properties = script_properties.declarations_text(text, quote)
    except script_properties.UnsupportedValue as e:
        sys.exit(str(e))

    lines = ["source {"]
    if bytecode:
        with open(bytecode, "rb") as f:
            data = f.read()
        lines.append("  bytecode_64: " + quote(data))
        lines.append("  bytecode_64_sha256: " + quote(hashlib.sha256(data).digest()))
    else:
        lines.append("  script: " + quote(code))
    lines.append('  filename: "%s"' % filename)
    lines.append("}")
    for m in re.finditer(r'require\s*\(?\s*"([\w.]+)"', text):
        lines.append('modules: "%s"' % m.group(1))
        lines.append('resources: "/%s.luac"' % m.group(1).replace(".", "/"))
    lines.append(properties)
    os.makedirs(os.path.dirname(out_text), exist_ok=True)
    with open(out_text + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(out_text + ".tmp", out_text)


main()
