#!/usr/bin/python3
"""Reference values for the rig tests, computed with numpy from the same text fixtures the tests load.

Usage: rig_oracle.py DESCRIPTOR_SET FIXTURE_DIR OUTPUT
Writes one line per value list: a name, then the floats. The scenarios (which animation, which time)
are fixed here and in test_rig_pose.cpp / test_rig_vertex.cpp alike.
"""
import math
import sys

import numpy as np
from google.protobuf import descriptor_pb2, descriptor_pool, message_factory, text_format


def load_classes(desc_path):
    fds = descriptor_pb2.FileDescriptorSet()
    with open(desc_path, "rb") as f:
        fds.ParseFromString(f.read())
    pool = descriptor_pool.DescriptorPool()
    for fd in fds.file:
        pool.Add(fd)
    factory = message_factory.MessageFactory(pool)
    return {name: factory.GetPrototype(pool.FindMessageTypeByName("zvRigRSF." + name))
            for name in ("Skeleton", "AnimationSet", "MeshSet")}


def parse(classes, kind, path):
    msg = classes[kind]()
    with open(path) as f:
        text_format.Parse(f.read(), msg)
    return msg


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return np.array([aw * bx + ax * bw + ay * bz - az * by,
                     aw * by - ax * bz + ay * bw + az * bx,
                     aw * bz + ax * by - ay * bx + az * bw,
                     aw * bw - ax * bx - ay * by - az * bz])


def qmat(q):
    x, y, z, w = q
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                     [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                     [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])


def slerp(t, a, b):
    a = np.asarray(a, float)
    b = np.asarray(b, float)
    c = float(np.dot(a, b))
    if c < 0:
        a, c = -a, -c
    if c > 0.9999999:
        r = a + (b - a) * t
        return r
    angle = math.acos(c)
    return (math.sin((1 - t) * angle) * a + math.sin(t * angle) * b) / math.sin(angle)


class T:
    """Rotation, translation, per-axis scale: scale first, then rotate, then translate."""

    def __init__(self, t, r, s):
        self.t, self.r, self.s = np.asarray(t, float), np.asarray(r, float), np.asarray(s, float)

    def matrix(self):
        m = np.eye(4)
        m[:3, :3] = qmat(self.r) @ np.diag(self.s)
        m[:3, 3] = self.t
        return m


def mul(a, b):
    return T(qmat(a.r) @ (a.s * b.t) + a.t, qmul(a.r, b.r), a.s * b.s)


def bind_pose(skeleton):
    local, model = [], []
    for i, b in enumerate(skeleton.bones):
        lt = T([b.position.x, b.position.y, b.position.z], [b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w],
               [b.scale.x, b.scale.y, b.scale.z])
        local.append(lt)
        if i == 0:
            model.append(lt)
        else:
            m = mul(model[b.parent], lt)
            if not b.inherit_scale:
                m.s = lt.s.copy()
            model.append(m)
    return local, [np.linalg.inv(m.matrix()) for m in model]


def sample_pose(skeleton, animation, t):
    """Local pose at animation time t: identity sampled over, then composed with the bind pose."""
    local, _ = bind_pose(skeleton)
    n = len(skeleton.bones)
    pose = [T([0, 0, 0], [0, 0, 0, 1], [1, 1, 1]) for _ in range(n)]
    x = t * animation.sample_rate
    s = int(x)
    f = x - s
    for track in animation.tracks:
        p = pose[track.bone_index]
        if track.positions:
            k = np.array(track.positions).reshape(-1, 3)
            p.t = k[s] + (k[s + 1] - k[s]) * f
        if track.rotations:
            k = np.array(track.rotations).reshape(-1, 4)
            p.r = slerp(f, k[s], k[s + 1])
        if track.scale:
            k = np.array(track.scale).reshape(-1, 3)
            p.s = k[s] + (k[s + 1] - k[s]) * f
    return [T(b.t + p.t, qmul(b.r, p.r), b.s * p.s) for b, p in zip(local, pose)]


def model_matrices(skeleton, pose, local_bone_scaling):
    if local_bone_scaling:
        out = [pose[0]]
        for i in range(1, len(pose)):
            b = skeleton.bones[i]
            m = mul(out[b.parent], pose[i])
            if not b.inherit_scale:
                m.s = pose[i].s.copy()
            out.append(m)
        return [o.matrix() for o in out]
    m = [p.matrix() for p in pose]
    for i in range(1, len(m)):
        b = skeleton.bones[i]
        parent = m[b.parent]
        if not b.inherit_scale:
            s = np.linalg.norm(parent[:, :3], axis=0)
            m[i][:3, :3] = np.diag(1.0 / s) @ m[i][:3, :3]
        m[i] = parent @ m[i]
    return m


def skin(skeleton, mesh, pose, local_bone_scaling, model, normal):
    _, model_to_local = bind_pose(skeleton)
    influence = [mm @ inv for mm, inv in zip(model_matrices(skeleton, pose, local_bone_scaling), model_to_local)]
    positions = np.array(mesh.positions).reshape(-1, 3)
    weights = np.array(mesh.weights).reshape(-1, 4)
    bones = np.array(mesh.bone_indices).reshape(-1, 4)

    def blend(p, v):
        total = np.zeros(4)
        for w, b in zip(weights[p], bones[p]):
            if w == 0:
                break
            total += (influence[b] @ v) * w
        return total

    out_p = []
    for p, pos in enumerate(positions):
        total = blend(p, np.append(pos, 1.0))
        out_p.append((model @ np.append(total[:3], 1.0))[:3])
    normals = np.array(mesh.normals).reshape(-1, 3)
    out_n = []
    for j, p in enumerate(mesh.position_indices):
        total = blend(p, np.append(normals[mesh.normals_indices[j]], 0.0))
        r = (normal @ np.append(total[:3], 0.0))[:3]
        if np.dot(r, r) > 0:
            r = r / np.linalg.norm(r)
        out_n.append(r)
    return np.array(out_p), np.array(out_n)


def main():
    desc, fixtures, output = sys.argv[1:4]
    classes = load_classes(desc)
    lines = []

    def put(name, values):
        lines.append(name + " " + " ".join("%.9g" % v for v in np.asarray(values, float).ravel()))

    # Pose of the three-bone chain, animation 100 looping, after one update of 0.3 s.
    chain = parse(classes, "Skeleton", fixtures + "/chain3_skeleton.txt")
    chain_anim = parse(classes, "AnimationSet", fixtures + "/chain3_animations.txt").animations[0]
    pose = sample_pose(chain, chain_anim, 0.3)
    for i, p in enumerate(pose):
        put("chain3_local_%d" % i, np.concatenate([p.t, p.r, p.s]))
    # Plain products of the local matrices down the chain, column after column as Matrix4 lies in memory.
    model = [p.matrix() for p in pose]
    for i in range(1, len(model)):
        model[i] = model[chain.bones[i].parent] @ model[i]
    for i, m in enumerate(model):
        put("chain3_model_%d" % i, m.T)

    # Rotation of bone 1 (bind x slerp of its keys) at several cursors.
    for c in (0.1, 0.35, 0.6, 0.85, 0.999):
        put("chain3_rotation_at_%g" % c, sample_pose(chain, chain_anim, c)[1].r)

    # Skinning of the two-bone rig, animation 200 at 0.25 s, both scaling forms.
    skeleton = parse(classes, "Skeleton", fixtures + "/skin_skeleton.txt")
    animation = parse(classes, "AnimationSet", fixtures + "/skin_animations.txt").animations[0]
    mesh = parse(classes, "MeshSet", fixtures + "/skin_mesh_set.txt").mesh_attachments[0]
    h = math.radians(30) / 2
    model = T([1, 2, 3], [0, 0, math.sin(h), math.cos(h)], [2, 2, 2]).matrix()
    normal = np.eye(4)
    normal[:3, :3] = np.linalg.inv(model[:3, :3]).T
    put("model_matrix", model.T)
    put("normal_matrix", normal.T)
    pose = sample_pose(skeleton, animation, 0.25)
    for form, flag in (("matrix", False), ("transform", True)):
        positions, normals = skin(skeleton, mesh, pose, flag, model, normal)
        put("skin_%s_positions" % form, positions)
        put("skin_%s_normals" % form, normals)

    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
