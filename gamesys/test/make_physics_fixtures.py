#!/usr/bin/env python3
# Writes the text of the collision object, convex shape and game object fixtures of the physics tests.
#   make_physics_fixtures.py PROTOC SOURCE_DIR OUT_DIR
# Each collision object is one line of the table below; hulls are points on a circle, counter-clockwise.
# The texts are encoded with protoc into OUT_DIR, beside the compiled recording script.
import math
import os
import subprocess
import sys

protoc, source, out = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(out, exist_ok=True)


def encode(text, proto, message, path):
    data = subprocess.run([protoc, '--encode=' + message, '-I' + source, proto], input=text.encode(),
                          stdout=subprocess.PIPE, check=True).stdout
    with open(path, 'wb') as f:
        f.write(data)


def shape(kind, numbers, index=0, count=None, position=(0, 0, 0)):
    count = len(numbers) if count is None else count
    return (kind, numbers, index, count, position)


def circle(n, r=1.0, lift=0.0):
    # lift: z of every odd point, and minus it of every even one, for hulls that span a volume in 3D.
    pts = []
    for i in range(n):
        a = 2 * math.pi * i / n
        pts += [r * math.cos(a), r * math.sin(a), lift if i % 2 else -lift]
    return pts


def flat_top(n, r):
    # A regular polygon whose flat top edge starts at vertex 0, where the pieces of a fan meet.
    pts = []
    for i in range(n):
        a = math.pi / 2 + (2 * i - 1) * math.pi / n
        pts += [r * math.cos(a), r * math.sin(a), 0.0]
    return pts


def collision_object(name, kind, mass, group, mask, shapes, restitution=0.0, friction=0.5, extra=""):
    lines = ['type: %s' % kind, 'mass: %r' % mass, 'friction: %r' % friction, 'restitution: %r' % restitution,
             'group: "%s"' % group]
    lines += ['mask: "%s"' % m for m in mask]
    if shapes is not None:
        body = []
        data = []
        for (k, numbers, index, count, position) in shapes:
            if index is None:
                index = len(data)
            body.append('shapes { shape_type: %s position { x: %r y: %r z: %r } rotation { w: 1 } index: %d '
                        'count: %d }' % (k, position[0], position[1], position[2], index, count))
            data += numbers
        body += ['data: %r' % f for f in data]
        lines.append('embedded_collision_shape { %s }' % ' '.join(body))
    lines.append(extra)
    encode('\n'.join(lines) + '\n', 'gamesys/proto/physics_desc.proto', 'zvPhysicsRSF.CollisionObjectDesc',
           os.path.join(out, name + '.collisionobjectc'))


D, S, K, T = 'COLLISION_OBJECT_TYPE_DYNAMIC', 'COLLISION_OBJECT_TYPE_STATIC', 'COLLISION_OBJECT_TYPE_KINEMATIC', \
    'COLLISION_OBJECT_TYPE_TRIGGER'
BOX, SPHERE, CAPSULE, HULL = 'TYPE_BOX', 'TYPE_SPHERE', 'TYPE_CAPSULE', 'TYPE_HULL'

collision_object('box', D, 1.0, 'box', ['ground', 'box', 'trigger'], [shape(BOX, [0.5, 0.5, 0.5])])
collision_object('ground', S, 0.0, 'ground', ['box'], [shape(BOX, [10.0, 1.0, 10.0])])
collision_object('zone', T, 0.0, 'trigger', ['box'], [shape(BOX, [2.0, 0.5, 2.0])])
collision_object('ghost', D, 1.0, 'ghost', ['nothing'], [shape(BOX, [0.5, 0.5, 0.5])])
collision_object('ball', D, 1.0, 'box', ['ground'], [shape(SPHERE, [0.5])], restitution=0.0)
collision_object('kinematic', K, 0.0, 'box', ['box'], [shape(BOX, [0.5, 0.5, 0.5])])
collision_object('hull4', D, 1.0, 'box', ['ground'], [shape(HULL, circle(4, 0.5))])
collision_object('hull9', D, 1.0, 'box', ['ground'], [shape(HULL, circle(9, 0.5))])
collision_object('hill8', S, 0.0, 'ground', ['box'], [shape(HULL, flat_top(8, 2.0))])
collision_object('hill16', S, 0.0, 'ground', ['box'], [shape(HULL, flat_top(16, 2.0))])
# Hostile or wrong descriptions: each fails to load with its own log line, or loads with a warning.
collision_object('bad_mass', D, 0.0, 'box', ['ground'], [shape(BOX, [0.5, 0.5, 0.5])])
collision_object('heavy_kinematic', K, 2.0, 'box', ['ground'], [shape(BOX, [0.5, 0.5, 0.5])])
collision_object('hull17', D, 1.0, 'box', ['ground'], [shape(HULL, circle(17, 0.5, lift=0.25))])
collision_object('hull_two', D, 1.0, 'box', ['ground'], [shape(HULL, circle(2, 0.5))])
collision_object('dart', S, 0.0, 'ground', ['box'], [shape(HULL, [0, 0, 0, 2, 0, 0, 0.5, 0.5, 0, 0, 2, 0])])
collision_object('hull_ragged', D, 1.0, 'box', ['ground'], [shape(HULL, circle(4, 0.5)[:11])])
collision_object('out_of_range', D, 1.0, 'box', ['ground'], [shape(BOX, [0.5, 0.5, 0.5], index=2, count=3)])
collision_object('huge_index', D, 1.0, 'box', ['ground'], [shape(HULL, [0.5] * 9, index=4294967295, count=9)])
collision_object('no_shapes', D, 1.0, 'box', ['ground'], [])
collision_object('capsule', D, 1.0, 'box', ['ground'], [shape(CAPSULE, [0.5, 1.0])])
collision_object('mask17', D, 1.0, 'box', ['m%d' % i for i in range(17)], [shape(BOX, [0.5, 0.5, 0.5])])
# Rewritten by the test of a reload that makes no object (from the bytes of ball and bad_mass).
collision_object('orphan_ball', D, 1.0, 'box', ['ground'], [shape(SPHERE, [0.5])])


def convex(name, kind, numbers):
    encode('shape_type: %s\n' % kind + ''.join('data: %r\n' % x for x in numbers), 'gamesys/proto/physics_desc.proto',
           'zvPhysicsRSF.ConvexShape', os.path.join(out, name + '.convexshapec'))


convex('sphere', SPHERE, [1.0])
convex('sphere_two', SPHERE, [1.0, 2.0])
convex('box_two', BOX, [1.0, 2.0])
convex('hull9', HULL, circle(3, 1.0))
convex('hull_short', HULL, circle(3, 1.0)[:8])
convex('capsule', CAPSULE, [0.5, 1.0])

# Game objects: a collision object and the recording script.
for go in ['box', 'ground', 'zone', 'ghost', 'ball', 'kinematic', 'bad_mass', 'heavy_kinematic', 'mask17', 'hill8',
           'hill16', 'orphan_ball']:
    encode('components { id: "co" component: "/%s.collisionobjectc" }\n'
           'components { id: "script" component: "/physics.scriptc" }\n' % go,
           'gameobject/proto/gameobject_desc.proto', 'zvGameObjectRSF.PrototypeDesc', os.path.join(out, go + '.goc'))

script_text = os.path.join(out, 'physics.script.txt')
subprocess.run([sys.executable, os.path.join(source, 'gameobject/test/script_fixture.py'),
                os.path.join(source, 'gamesys/test/fixtures/physics.script'), script_text, '/physics.script'],
               check=True)
with open(script_text) as f:
    encode(f.read(), 'gameobject/proto/lua.proto', 'zvLuaRSF.LuaModule', os.path.join(out, 'physics.scriptc'))
os.remove(script_text)
