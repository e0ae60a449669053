#!/usr/bin/python3
"""The Lua values that JSON texts should decode to, computed with python's json module.

  json_values.py corpus        prints the test corpus, one JSON text a line, hex-encoded (UTF-8)
  json_values.py values        reads such lines on stdin and prints, per text, its canonical value or
                               "error" when python rejects it

Canonical value, the same text the Lua side of the test builds from the decoded value: null "n", true
"t", false "f", a number "d" and its %.17g text, a string "s" and the hex of its bytes, and a table "{"
with its entries, each "<key>=<value>;", in sorted order, then "}". Arrays are tables with the keys
1 .. n; null elements and null member values are absent entries, as in Lua.
"""
import json
import random
import sys


def canon(value):
    if value is None:
        return "n"
    if value is True:
        return "t"
    if value is False:
        return "f"
    if isinstance(value, (int, float)):
        return "d%.17g" % float(value)
    if isinstance(value, str):
        return "s" + value.encode("utf-8", "surrogatepass").hex()
    if isinstance(value, list):
        items = [(canon(float(i + 1)), canon(v)) for i, v in enumerate(value) if v is not None]
    else:
        items = [(canon(k), canon(v)) for k, v in value.items() if v is not None]
    return "{" + "".join(sorted("%s=%s;" % kv for kv in items)) + "}"


HANDWRITTEN = [
    '[1, "a", true, null, {"k": 2}]',
    '{"a": {"b": {"c": [1, 2, [3, [4, []]]]}}, "d": {}}',
    '"a\\nb"',
    '"\\"\\\\\\/\\b\\f\\n\\r\\t"',
    '"\\u00e9\\u4e2d\\u0041\\u0000x"',
    '"caf\u00e9 \u4e2d\u6587 \U0001F600"',
    '0', '-0.0', '-1', '1e3', '1E-3', '-2.5e+10', '123456789012345678901234567890', '0.1', '1.7976931348623157e308',
    '5e-324', '[1e400, -1e400]',
    'true', 'false', 'null',
    '[null, null, 3]',
    '{"dup": 1, "dup": 2}',
    '{"gone": 1, "gone": null}',
    '{"": ""}',
    ' \t\r\n [ 1 ,\n 2 ] \n',
    '[[[[[[[[[[]]]]]]]]]]',
]


def random_string(rng):
    pieces = []
    for _ in range(rng.randint(0, 12)):
        kind = rng.random()
        if kind < 0.5:
            pieces.append(rng.choice("abcXYZ019 _-+.,:;!?"))
        elif kind < 0.7:
            pieces.append(rng.choice(['\\n', '\\t', '\\"', '\\\\', '\\/', '\\b', '\\f', '\\r']))
        elif kind < 0.85:
            # \u escapes outside the surrogate range, so that each is one character.
            code = rng.choice([rng.randint(1, 0x7F), rng.randint(0x80, 0x7FF), rng.randint(0x800, 0xD7FF)])
            pieces.append('\\u%04x' % code)
        else:
            pieces.append(rng.choice(['\u00e9', '\u00df', '\u4e2d', '\u20ac', '\U0001F680']))
    return '"' + "".join(pieces) + '"'


def random_number(rng):
    kind = rng.random()
    if kind < 0.4:
        return str(rng.randint(-10 ** 6, 10 ** 6))
    if kind < 0.7:
        return repr(rng.uniform(-1e6, 1e6))
    if kind < 0.9:
        return "%de%d" % (rng.randint(-99, 99), rng.randint(-300, 300))
    return str(rng.randint(-10 ** 30, 10 ** 30))


def random_value(rng, depth):
    kind = rng.random()
    if depth > 5 or kind < 0.45:
        return rng.choice([random_number, random_string, lambda r: r.choice(["true", "false", "null"])])(rng)
    space = lambda: rng.choice(["", " ", "\n", "\t", "  "])
    if kind < 0.7:
        items = [random_value(rng, depth + 1) for _ in range(rng.randint(0, 6))]
        return "[" + space() + ("," + space()).join(items) + space() + "]"
    members = ["%s%s:%s%s" % (random_string(rng), space(), space(), random_value(rng, depth + 1))
               for _ in range(rng.randint(0, 6))]
    return "{" + space() + ("," + space()).join(members) + space() + "}"


def corpus():
    rng = random.Random(13)
    texts = list(HANDWRITTEN)
    texts += [random_value(rng, 0) for _ in range(300)]
    for text in texts:
        json.loads(text)  # the corpus holds valid texts only
        print(text.encode("utf-8").hex())


def values():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            print(canon(json.loads(bytes.fromhex(line).decode("utf-8"))))
        except ValueError:
            print("error")


if __name__ == "__main__":
    {"corpus": corpus, "values": values}[sys.argv[1]]()
