#!/usr/bin/python3
"""Reference values for the rig resource and component tests, computed with numpy from compiled content.

Usage: rig_oracle.py DESCRIPTOR_SET CONTENT_DIR OUTPUT
Writes one line per value list: a name, then the floats.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "rig", "test"))
from rig_oracle import T, load_classes, mul  # noqa: E402  the rig's own bind-pose arithmetic


def main():
    desc, content, output = sys.argv[1:4]
    classes = load_classes(desc)
    skeleton = classes["Skeleton"]()
    with open(os.path.join(content, "rig", "chain.skeletonc"), "rb") as f:
        skeleton.ParseFromString(f.read())
    lines = []
    # Model-space bind pose: each bone's local transform composed onto its parent's; the translation is
    # where the bone lies, its matrix (column after column) what the rig keeps.
    model = []
    for i, b in enumerate(skeleton.bones):
        local = T([b.position.x, b.position.y, b.position.z], [b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w],
                  [b.scale.x, b.scale.y, b.scale.z])
        m = local if i == 0 else mul(model[b.parent], local)
        if i > 0 and not b.inherit_scale:
            m.s = local.s.copy()
        model.append(m)
        lines.append("chain_bind_position_%d %s" % (i, " ".join("%.9g" % v for v in m.t)))
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
