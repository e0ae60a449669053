#!/usr/bin/env python3
# Prints "text hash" lines for every identifier text given on the command line, with the build's own
# independent reference of the 64-bit hash (tools/rsf_gen.py, which the schema generator also uses).
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import rsf_gen  # noqa: E402

for text in sys.argv[1:]:
    print(text, rsf_gen.hash64(text.encode()))
