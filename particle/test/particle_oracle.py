#!/usr/bin/python3
"""Outside expectations for the particle tests, in numpy float32, from the rules of the runtime:

  particle_oracle.py curves --seed N --text OUT.txt --expected OUT.expected
      writes a descriptor (text form) with random 5-point curves on every key, and the 64 sampled
      segments (x, y, k) of each curve in the order: emitter keys 0..14, particle keys 0..8, modifier keys 0..1.
  particle_oracle.py spawn --descriptor-set D.desc --text F.txt --seed-base B --dt T --position X,Y,Z
                    --rotation X,Y,Z,W --scale S --expected OUT.expected
      replays the first update of every emitter of F.txt (an instance made with the clock at B, world
      transform as given) and writes each spawned particle: position, velocity, size, colour.
  particle_oracle.py modifiers --descriptor-set D.desc --text F.txt --seed N --dt T --timer T
                    --position X,Y,Z --rotation X,Y,Z,W --scale S --expected OUT.expected
      makes particles for every emitter of F.txt (random ones around each modifier, and ones exactly on
      its edges), runs one simulation step of the emitter's modifiers and motion with the emitter's timer
      at T, and writes per particle: emitter, position, velocity, source rotation, spread factor, then the
      velocity and position after the step.
"""
import argparse
import random
import sys

import numpy as np

f32 = np.float32
SEGMENTS = 64


# ---- curves ----

def hermite(x0, x1, t0, t1, t):
    t2 = t * t
    t3 = t2 * t
    return ((f32(2) * t3 - f32(3) * t2 + f32(1)) * x0 + (t3 - f32(2) * t2 + t) * t0
            + (f32(-2) * t3 + f32(3) * t2) * x1 + (t3 - t2) * t1)


def get_y(points, x):
    n = len(points)
    if n == 0:
        return f32(0)
    if n == 1:
        px, py, tx, ty = points[0]
        return py + (x - px) * ty / tx
    seg = n - 2
    for s in range(n - 1):
        if points[s][0] <= x < points[s + 1][0]:
            seg = s
            break
    lx, ly, ltx, lty = points[seg]
    rx, ry, rtx, rty = points[seg + 1]
    t = (x - lx) / (rx - lx)
    dx = rx - lx
    return hermite(ly, ry, dx * lty / ltx, dx * rty / rtx, t)


def sample(points):
    points = [tuple(f32(v) for v in p) for p in points]
    step = f32(1) / f32(SEGMENTS)
    x = f32(0)
    y = get_y(points, x)
    out = []
    for _ in range(SEGMENTS):
        nxt = get_y(points, x + step)
        out.append((x, y, (nxt - y) * f32(SEGMENTS)))
        x = f32(x + step)
        y = nxt
    return out


def evaluate(segments, x):
    fx = x * f32(SEGMENTS)
    i = SEGMENTS - 1 if fx >= SEGMENTS - 1 else (int(fx) if fx > 0 else 0)
    sx, sy, sk = segments[i]
    return sy + (x - sx) * sk


def random_curve(rng):
    xs = sorted([0.0, 1.0] + [rng.uniform(0.05, 0.95) for _ in range(3)])
    pts = []
    for x in xs:
        a = rng.uniform(-1.2, 1.2)
        pts.append((x, rng.uniform(-2.0, 2.0), np.cos(a), np.sin(a)))
    # Round through float32 so that text and replay hold the same values.
    return [tuple(float(f32(v)) for v in p) for p in pts]


def points_text(points, indent):
    pad = " " * indent
    return "".join("%spoints { x: %.9g y: %.9g t_x: %.9g t_y: %.9g }\n" % ((pad,) + p) for p in points)


def cmd_curves(args):
    rng = random.Random(args.seed)
    curves = []
    text = ["emitters {\n", '  id: "curves" mode: PLAY_MODE_ONCE duration: 1 space: EMISSION_SPACE_WORLD\n',
            "  position { } rotation { } tile_source: \"\" animation: \"\" material: \"\"\n",
            "  max_particle_count: 4 type: EMITTER_TYPE_BOX\n"]
    for key in range(15):
        c = random_curve(rng)
        curves.append(c)
        text.append("  properties { key: %d\n%s    spread: 0.25 }\n" % (key, points_text(c, 4)))
    for key in range(9):
        c = random_curve(rng)
        curves.append(c)
        text.append("  particle_properties { key: %d\n%s  }\n" % (key, points_text(c, 4)))
    text.append("  modifiers { type: MODIFIER_TYPE_DRAG\n")
    for key in range(2):
        c = random_curve(rng)
        curves.append(c)
        text.append("    properties { key: %d\n%s      spread: 0.5 }\n" % (key, points_text(c, 6)))
    text.append("  }\n}\n")
    with open(args.text, "w") as f:
        f.write("".join(text))
    with open(args.expected, "w") as f:
        for c in curves:
            for seg in sample(c):
                f.write("%.9g %.9g %.9g\n" % tuple(float(v) for v in seg))


# ---- spawning ----

class Rand:
    def __init__(self, seed):
        self.seed = seed & 0xffffffff

    def rand(self):
        self.seed = (self.seed * 214013 + 2531011) & 0xffffffff
        return (self.seed >> 16) & 0x7fff

    def r01(self):
        return f32(self.rand()) * (f32(1) / f32(32767))

    def open01(self):
        return f32(self.rand() % 32767) * (f32(1) / f32(32767))

    def r11(self):
        return f32(2) * self.r01() - f32(1)


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by + ay * bw + az * bx - ax * bz,
            aw * bz + az * bw + ax * by - ay * bx,
            aw * bw - ax * bx - ay * by - az * bz)


def rotate(q, v):
    qx, qy, qz, qw = q
    vx, vy, vz = v
    tw = -qx * vx - qy * vy - qz * vz
    tx = qw * vx + qy * vz - qz * vy
    ty = qw * vy + qz * vx - qx * vz
    tz = qw * vz + qx * vy - qy * vx
    return (tx * qw - tw * qx - ty * qz + tz * qy,
            ty * qw - tw * qy - tz * qx + tx * qz,
            tz * qw - tw * qz - tx * qy + ty * qx)


def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def scl(a, s):
    return tuple(x * s for x in a)


def load_text(descriptor_set, text_path):
    from google.protobuf import descriptor_pb2, descriptor_pool, message_factory, text_format
    fds = descriptor_pb2.FileDescriptorSet()
    with open(descriptor_set, "rb") as f:
        fds.ParseFromString(f.read())
    pool = descriptor_pool.DescriptorPool()
    for fd in fds.file:
        pool.Add(fd)
    desc = pool.FindMessageTypeByName("zvParticleRSF.ParticleFX")
    if hasattr(message_factory, "GetMessageClass"):
        cls = message_factory.GetMessageClass(desc)
    else:
        cls = message_factory.MessageFactory(pool).GetPrototype(desc)
    msg = cls()
    with open(text_path) as f:
        text_format.Parse(f.read(), msg)
    return msg


def vec(m, w=False):
    return (f32(m.x), f32(m.y), f32(m.z)) + ((f32(m.w),) if w else ())


def cmd_spawn(args):
    fx = load_text(args.descriptor_set, args.text)
    dt = f32(args.dt)
    wpos = tuple(f32(v) for v in args.position.split(","))
    wrot = tuple(f32(v) for v in args.rotation.split(","))
    wscale = f32(args.scale)
    out = []
    for i, e in enumerate(fx.emitters):
        seed = args.seed_base + i + i  # index plus the context's seeding counter, from 0
        values = [f32(0)] * 15
        spreads = [f32(0)] * 15
        for p in e.properties:
            segs = sample([(q.x, q.y, q.t_x, q.t_y) for q in p.points])
            values[p.key] = segs  # evaluated below
            spreads[p.key] = f32(p.spread)
        init = Rand(seed)
        duration = f32(e.duration) + init.r11() * f32(e.duration_spread)
        init.r11()
        first_spread = f32(e.properties[0].spread) if len(e.properties) else f32(0)
        rate_spread = init.r11() * first_spread
        # The first update: the emitter starts spawning at once, its timer at dt.
        timer = min(dt, duration)
        x = timer / duration if duration > 0 else f32(0)
        vals = [evaluate(v, x) if isinstance(v, list) else f32(0) for v in values]
        rate = max(vals[0] + rate_spread, f32(0))
        count = min(int(np.floor(f32(0) + rate * dt)), e.max_particle_count)
        epos, erot = vec(e.position), vec(e.rotation, True)
        if e.space == 0:  # world: instance transform after the emitter's, z not scaled
            t = rotate(wrot, (epos[0] * wscale, epos[1] * wscale, epos[2]))
            E = (add(t, wpos), qmul(wrot, erot), wscale)
        else:
            E = (epos, erot, f32(1))
        rnd = Rand(seed)
        for _ in range(count):
            v = [vals[k] + rnd.r11() * spreads[k] for k in range(15)]
            rnd.r11()  # spread factor
            sx, sy, sz = v[1], v[2], v[3]
            if e.type == 0:
                a = f32(6.2831855) * rnd.open01()
                d = (f32(np.cos(a)), f32(np.sin(a)), f32(0))
                tr = scl(d, f32(0.5) * sx * f32(np.sqrt(rnd.open01())))
            elif e.type == 1:
                u, w = rnd.r01(), rnd.r01()
                px = f32(-0.5) * sx * u + f32(0.5) * sx * w
                py = sy * u + sy * w
                if py > sy:
                    py = f32(2) * sy - py
                tr = (px, py, f32(0))
                n = f32(np.sqrt(px * px + py * py))
                d = scl(tr, f32(1) / n) if n > 0 else (f32(0), f32(1), f32(0))
            elif e.type == 2:
                p = (f32(0), f32(0), f32(0))
                while p == (0, 0, 0):
                    p = (rnd.r11(), rnd.r11(), rnd.r11())
                tr = (p[0] * (f32(0.5) * sx), p[1] * (f32(0.5) * sy), p[2] * (f32(0.5) * sz))
                d = (f32(0), f32(1), f32(0))
            elif e.type == 3:
                z = rnd.r11()
                a = f32(6.2831855) * rnd.open01()
                r = f32(np.sqrt(f32(1) - z * z))
                d = (r * f32(np.cos(a)), r * f32(np.sin(a)), z)
                tr = scl(d, f32(0.5) * sx * f32(np.sqrt(rnd.open01())))
            else:
                a = f32(6.2831855) * rnd.open01()
                w = rnd.r01() + rnd.r01()
                if w >= 1:
                    w = f32(2) - w
                h = f32(np.sqrt(rnd.r01()))
                tr = (h * w * f32(0.5) * sx * f32(np.cos(a)), h * sy, h * w * f32(0.5) * sx * f32(np.sin(a)))
                n = f32(np.sqrt(sum(c * c for c in tr)))
                d = scl(tr, f32(1) / n) if n > 0 else (f32(0), f32(1), f32(0))
            speed = scl(d, v[5])
            pos = add(rotate(E[1], scl(tr, E[2])), E[0])
            vel = rotate(E[1], scl(speed, E[2]))
            pos = add(pos, scl(vel, dt))  # the simulation of the same step moves it once
            size = v[6] * E[2]
            color = [min(max(c, f32(0)), f32(1)) for c in v[7:11]]
            out.append([i] + [float(c) for c in pos + vel] + [float(size)] + [float(c) for c in color])
    with open(args.expected, "w") as f:
        for row in out:
            f.write("%d " % row[0] + " ".join("%.9g" % c for c in row[1:]) + "\n")


# ---- modifiers ----

def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def normalize(a):
    return scl(a, f32(1) / f32(np.sqrt(dot(a, a))))


def curve_segments(properties, key):
    for p in properties:
        if p.key == key:
            return sample([(q.x, q.y, q.t_x, q.t_y) for q in p.points]), f32(p.spread)
    return [(f32(0), f32(0), f32(0))] * SEGMENTS, f32(0)


class ModifierFrame:
    """The values one modifier pass holds for all particles."""

    def __init__(self, e, m, t, s, world):
        erot = vec(e.rotation, True)
        self.type = m.type
        self.use_direction = m.use_direction != 0
        self.q = qmul(erot, vec(m.rotation, True))
        c = add(vec(e.position), rotate(erot, vec(m.position)))
        if world:
            c = add(rotate(world[1], (c[0] * world[2], c[1] * world[2], c[2])), world[0])
        self.c = c
        magnitude, self.spread = curve_segments(m.properties, 0)
        self.magnitude = evaluate(magnitude, t)
        self.max_distance = curve_segments(m.properties, 1)[0][0][1] * s
        self.s = s

    def apply(self, p, dt):
        a = self.magnitude + self.spread * p["spread"]
        v = p["vel"]
        if self.type == 0:
            acc = scl(rotate(self.q, (f32(0), f32(1), f32(0))), dt * self.s)
            return add(v, scl(acc, a))
        if self.type == 1:
            d = rotate(self.q, (f32(1), f32(0), f32(0)))
            w = scl(d, dot(v, d)) if self.use_direction else v
            return sub(v, scl(w, min(a * dt, f32(1))))
        r = sub(p["pos"], self.c)
        if self.type == 2:
            q = dot(r, r)
            if q > self.max_distance * self.max_distance:
                return v
            u = scl(r, f32(1) / f32(np.sqrt(q))) if q > 0 else normalize(rotate(p["rot"], (f32(0), f32(1), f32(0))))
            return add(v, scl(u, a * dt * self.s))
        axis = rotate(self.q, (f32(0), f32(0), f32(1)))
        perpendicular = sub(r, scl(axis, dot(r, axis)))
        tangent = cross(axis, perpendicular)
        if not dot(tangent, tangent) > 0:
            tangent = rotate(self.q, (f32(-1), f32(0), f32(0)))
        if dot(perpendicular, perpendicular) > self.max_distance * self.max_distance:
            return v
        return add(v, scl(normalize(tangent), a * dt * self.s))

    def edge_offsets(self):
        """Offsets from the modifier's position that sit exactly on the edges of its reach."""
        d = self.max_distance
        if self.type == 2:
            return [(f32(0), f32(0), f32(0)), (d, f32(0), f32(0)), (d + f32(0.01), f32(0), f32(0)),
                    (f32(0), f32(-0.6) * d, f32(0.8) * d)]
        if self.type == 3:
            return [(f32(0), f32(0), f32(0)), (f32(0), f32(0), f32(2)), (d, f32(0), f32(-1)),
                    (f32(0), d + f32(0.01), f32(1))]
        return []


def random_unit_quat(rng):
    q = np.array([rng.uniform(-1, 1) for _ in range(4)], dtype=f32)
    return tuple(f32(c) for c in q / f32(np.sqrt(np.dot(q, q))))


def cmd_modifiers(args):
    fx = load_text(args.descriptor_set, args.text)
    dt = f32(args.dt)
    wpos = tuple(f32(v) for v in args.position.split(","))
    wrot = tuple(f32(v) for v in args.rotation.split(","))
    wscale = f32(args.scale)
    rows = []
    for i, e in enumerate(fx.emitters):
        rng = random.Random(args.seed + i)
        world = (wpos, wrot, wscale) if e.space == 0 else None
        s = wscale if world else f32(1)
        t = f32(args.timer) / f32(e.duration) if e.duration > 0 else f32(0)
        frames = [ModifierFrame(e, m, t, s, world) for m in e.modifiers]
        particles = []
        for frame in frames:
            reach = max(frame.max_distance, f32(2))
            for _ in range(6):
                offset = tuple(f32(rng.uniform(-1.3, 1.3) * reach) for _ in range(3))
                particles.append(add(frame.c, offset))
            # Exact edges only where the modifier's position is exact: in the instance's space.
            if not world:
                particles += [add(frame.c, o) for o in frame.edge_offsets()]
        for pos in particles:
            p = {"pos": pos, "vel": tuple(f32(rng.uniform(-5, 5)) for _ in range(3)),
                 "rot": random_unit_quat(rng), "spread": f32(rng.uniform(-1, 1))}
            inputs = list(p["pos"]) + list(p["vel"]) + list(p["rot"]) + [p["spread"]]
            for frame in frames:
                p["vel"] = frame.apply(p, dt)
            p["pos"] = add(p["pos"], scl(p["vel"], dt))
            rows.append([i] + [float(c) for c in inputs + list(p["vel"]) + list(p["pos"])])
    with open(args.expected, "w") as f:
        for row in rows:
            f.write("%d " % row[0] + " ".join("%.9g" % c for c in row[1:]) + "\n")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("curves")
    c.add_argument("--seed", type=int, required=True)
    c.add_argument("--text", required=True)
    c.add_argument("--expected", required=True)
    s = sub.add_parser("spawn")
    s.add_argument("--descriptor-set", required=True)
    s.add_argument("--text", required=True)
    s.add_argument("--seed-base", type=int, required=True)
    s.add_argument("--dt", type=float, required=True)
    s.add_argument("--position", required=True)
    s.add_argument("--rotation", required=True)
    s.add_argument("--scale", type=float, required=True)
    s.add_argument("--expected", required=True)
    m = sub.add_parser("modifiers")
    for name in ("--descriptor-set", "--text", "--position", "--rotation", "--expected"):
        m.add_argument(name, required=True)
    m.add_argument("--seed", type=int, required=True)
    for name in ("--dt", "--timer", "--scale"):
        m.add_argument(name, type=float, required=True)
    args = parser.parse_args()
    {"curves": cmd_curves, "spawn": cmd_spawn, "modifiers": cmd_modifiers}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
