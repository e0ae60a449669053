#!/usr/bin/env python3
# Closed forms of a few easing curves at t = k / 8: one line "<constant> <k> <value>" each.
import math
import os
import sys

CURVES = {
    1: lambda t: t * t,                                   # INQUAD
    2: lambda t: t * (2 - t),                             # OUTQUAD
    5: lambda t: t ** 3,                                  # INCUBIC
    7: lambda t: 4 * t ** 3 if t < 0.5 else 1 - (-2 * t + 2) ** 3 / 2,  # INOUTCUBIC
    17: lambda t: 1 - math.cos(t * math.pi / 2),          # INSINE
    18: lambda t: math.sin(t * math.pi / 2),              # OUTSINE
    25: lambda t: 1 - math.sqrt(1 - t * t),               # INCIRC
}

out = sys.argv[1]
os.makedirs(os.path.dirname(out), exist_ok=True)
with open(out, "w") as f:
    for constant, curve in sorted(CURVES.items()):
        for k in range(9):
            f.write("%d %d %.9f\n" % (constant, k, curve(k / 8.0)))
