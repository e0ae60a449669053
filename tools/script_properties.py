"""The go.property declarations of a game object script, compiled as the build pipeline does: each
declaration becomes an entry of its type with the property's hash, and its default value goes into the
float, hash or string value lists that the entry indexes. Used by the content builder and the script
fixture tool of the game object tests.

  declarations_text(source_text, quote) -> the text of a "properties" message field (protobuf text)
"""
import re

NUM = r"\s*(-?[0-9.eE+-]+)\s*"
KINDS = [
    ("vector3", re.compile(r"^vmath\.vector3\(" + ",".join([NUM] * 3) + r"\)$"), 3),
    ("vector4", re.compile(r"^vmath\.vector4\(" + ",".join([NUM] * 4) + r"\)$"), 4),
    ("quat", re.compile(r"^vmath\.quat\(" + ",".join([NUM] * 4) + r"\)$"), 4),
]
ENTRY_KINDS = ("number", "hash", "url", "vector3", "vector4", "quat", "bool")


def h(text):
    # Imported here: the hash lives with the schema generator, which needs python3-protobuf, and a script
    # without declarations should not need it.
    import rsf_gen
    return rsf_gen.hash64(text.encode())


class UnsupportedValue(ValueError):
    pass


def declarations_text(text, quote):
    """text: the script's source as str; quote: bytes -> protobuf text string literal."""
    entries = {k: [] for k in ENTRY_KINDS}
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
                raise UnsupportedValue("unsupported go.property value: " + value)

    lines = ["properties {"]
    for kind in ENTRY_KINDS:
        for e in entries[kind]:
            lines.append("  %s_entries { %s }" % (kind, e))
    lines += ["  float_values: %r" % v for v in floats]
    lines += ["  hash_values: %d" % v for v in hashes]
    lines += ["  string_values: %s" % quote(s.encode()) for s in strings]
    lines.append("}")
    return "\n".join(lines)
