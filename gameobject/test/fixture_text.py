#!/usr/bin/env python3
# Writes a fixture text with every HASH(text) replaced by the 64-bit hash of text, so that compiled
# property declarations can carry the ids the engine computes from their names.
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import rsf_gen  # noqa: E402

source, target = sys.argv[1], sys.argv[2]
with open(source) as f:
    text = f.read()
text = re.sub(r"HASH\(([^)]*)\)", lambda m: str(rsf_gen.hash64(m.group(1).encode())), text)
os.makedirs(os.path.dirname(target), exist_ok=True)
with open(target + ".tmp", "w") as f:
    f.write(text)
os.replace(target + ".tmp", target)
