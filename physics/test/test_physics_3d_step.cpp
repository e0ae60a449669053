// The 3D step over real Bullet: simulation against free fall and a raw Bullet world, filtering,
// triggers, contact and collision reports, owner transforms and bad input.
#include <math.h>

#include <gtest/gtest.h>

#include "physics/physics_3d_private.h"
#include "physics/test/physics_3d_test_util.h"
#include "physics/test/raw_bullet.h"
#include "zvlib/test/log_capture.h"

using namespace zvPhysics;

static const float DT = 1.0f / 60.0f;
static const float G = 10.0f;

// A sphere of radius 0.5 dropped from rest with its centre at height 4.5 above a static box whose top is
// at y = 0.5: it lands after falling 4 units.
struct DropScene
{
    // Each parameter has a default that gives a plain drop, so a test names what it varies. The
    // filter values go to the objects unchanged, and the sphere starts at y = 5 whatever sphere_x
    // is.
    explicit DropScene(const PhysicsWorld3D::Options& options = PhysicsWorld3D::Options(), float sphere_x = 0.0f,
                       uint16_t sphere_group = 1, uint16_t sphere_mask = 0xffff, uint16_t ground_group = 1,
                       uint16_t ground_mask = 0xffff)
    : m_Physics(options), m_SphereOwner(sphere_x, 5.0f, 0.0f), m_GroundOwner(0.0f, 0.0f, 0.0f)
    {
        // The objects are made in the body because they take the addresses of the member owners,
        // which tests later compare with the reported user data. A scene must therefore stay where
        // it was built. The sphere comes before the box so that its shape is m_Shapes[0], which
        // other tests reuse to add more spheres.
        m_Sphere = m_Physics.Object(m_Physics.Sphere(0.5f), COLLISION_OBJECT_TYPE_DYNAMIC, &m_SphereOwner,
                                    sphere_group, sphere_mask, 2.0f);
        m_Ground = m_Physics.Object(m_Physics.Box(5.0f, 0.5f, 5.0f), COLLISION_OBJECT_TYPE_STATIC, &m_GroundOwner,
                                    ground_group, ground_mask);
    }
    // Read through the public getter, so the result is in game units whatever the scale of the
    // world.
    float Height() { return GetWorldPosition3D(m_Physics.m_Context, m_Sphere).y; }

    PhysicsWorld3D     m_Physics;
    Owner              m_SphereOwner;
    Owner              m_GroundOwner;
    HCollisionObject3D m_Sphere;
    HCollisionObject3D m_Ground;
};

TEST(Physics3DStep, FallingSphereLandsWhenAndWhereFreeFallSays)
{
    // Speeds and heights are read back in game units, so one set of expected numbers has to hold
    // at each scale. A conversion missed in one direction shows up as a wrong height at 0.5 and
    // 0.1 while 1.0 still passes.
    for (float scale : { 1.0f, 0.5f, 0.1f })
    {
        PhysicsWorld3D::Options options;
        options.m_Scale = scale;
        DropScene scene(options);
        StepRecorder recorder;
        // Semi-implicit Euler: after n steps the sphere has fallen g dt^2 n (n + 1) / 2.
        int expected_landing = 0;
        // Finds the first n whose fall reaches 4 units. With g dt^2 = 1/360, n = 53 gives 3.975
        // and n = 54 gives 4.125, so the loop stops at 54.
        while (G * DT * DT * expected_landing * (expected_landing + 1) / 2.0f < 4.0f)
            ++expected_landing;
        int landing = -1;
        float previous_velocity = 0.0f;
        for (int step = 1; step <= 120; ++step)
        {
            scene.m_Physics.Step(recorder);
            float velocity = GetLinearVelocity3D(scene.m_Physics.m_Context, scene.m_Sphere).y;
            // The formula knows nothing of the ground, and the landing may come one step early.
            // The heights are therefore compared up to step 52 and no further.
            if (step < expected_landing - 1)
            {
                float fallen = G * DT * DT * step * (step + 1) / 2.0f;
                EXPECT_NEAR(scene.Height(), 5.0f - fallen, 1e-3f) << scale << " step " << step;
            }
            // In free fall the vertical velocity drops by g dt = 0.167 each step, so a rise of
            // more than half that can come only from the contact. The test on landing < 0 keeps
            // the first such step and ignores later corrections.
            if (landing < 0 && velocity > previous_velocity + 0.5f * G * DT)
                landing = step;
            previous_velocity = velocity;
        }
        EXPECT_NEAR(landing, expected_landing, 1) << scale;
        // At rest on the top face; the tolerance is what gravity moves the sphere in one step.
        EXPECT_NEAR(scene.Height(), 1.0f, G * DT * DT) << scale;
        // The step writes a dynamic body's transform back to its owner, and it must be the
        // position the getter gives. The static ground is never written, hence its count of zero.
        EXPECT_NEAR(scene.m_SphereOwner.m_Transform.GetTranslation().y, scene.Height(), 1e-6f);
        EXPECT_GT(scene.m_SphereOwner.m_SetCount, 0);
        EXPECT_EQ(scene.m_GroundOwner.m_SetCount, 0);
    }
}

// A Bullet world built here by hand with the settings the engine pins, as a check on the engine's world.
struct RawBulletWorld
{
    // Built without a motion state, so the start position comes from the construction info and the
    // test reads the body's own transform. The sphere has mass 2 and the shapes have the sizes
    // used in DropScene. A difference in any of these would show as a drift between the two
    // worlds.
    RawBulletWorld(float x, float y, float restitution)
    : m_Broadphase(btVector3(-1000, -1000, -1000), btVector3(1000, 1000, 1000), 1024)
    , m_Dispatcher(&m_Configuration)
    , m_World(&m_Dispatcher, &m_Broadphase, &m_Solver, &m_Configuration)
    , m_Sphere(0.5f)
    , m_Box(btVector3(5.0f, 0.5f, 5.0f))
    {
        zvPhysicsTest::PinEngineSolverSettings(m_World);
        // The shapes sit in compounds because Bullet takes a compound's inertia from its bounding
        // box. For mass 2 and a cube of side 1 that is 2 / 12 * (1 + 1) = 0.333 about each axis,
        // where a bare sphere of radius 0.5 would have 0.4 * 2 * 0.25 = 0.2. With the bare value
        // the spinning case would roll differently.
        m_SphereCompound.addChildShape(btTransform::getIdentity(), &m_Sphere);
        m_BoxCompound.addChildShape(btTransform::getIdentity(), &m_Box);
        btVector3 inertia;
        m_SphereCompound.calculateLocalInertia(2.0f, inertia);
        btRigidBody::btRigidBodyConstructionInfo sphere_info(2.0f, 0, &m_SphereCompound, inertia);
        sphere_info.m_startWorldTransform.setOrigin(btVector3(x, y, 0.0f));
        sphere_info.m_friction = 0.5f;
        sphere_info.m_restitution = restitution;
        m_Body = new btRigidBody(sphere_info);
        // Bullet sets this flag on a new rigid body. Clearing it leaves the gyroscopic term out of
        // the velocity update.
        m_Body->setFlags(m_Body->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
        btRigidBody::btRigidBodyConstructionInfo box_info(0.0f, 0, &m_BoxCompound, btVector3(0, 0, 0));
        box_info.m_friction = 0.5f;
        box_info.m_restitution = restitution;
        m_Ground = new btRigidBody(box_info);
        m_Ground->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        // Group and mask are passed explicitly because the short form of addRigidBody picks its
        // own filter values. They match the defaults of DropScene, and so does the order of sphere
        // before ground.
        m_World.addRigidBody(m_Body, 1, 0xffff);
        m_World.addRigidBody(m_Ground, 1, 0xffff);
    }
    // Bodies leave the world before they are deleted, since the world keeps pointers to them. This
    // must happen in the destructor body: the shapes they point to and the world itself are
    // destroyed right after it.
    ~RawBulletWorld()
    {
        m_World.removeRigidBody(m_Body);
        m_World.removeRigidBody(m_Ground);
        delete m_Body;
        delete m_Ground;
    }

    // Declaration order matters here. The dispatcher takes the configuration, and the world takes
    // the dispatcher, broadphase, solver and configuration, so each must be constructed before its
    // user and outlive it.
    btDefaultCollisionConfiguration     m_Configuration;
    btAxisSweep3                        m_Broadphase;
    btCollisionDispatcher               m_Dispatcher;
    btSequentialImpulseConstraintSolver m_Solver;
    btDiscreteDynamicsWorld             m_World;
    btSphereShape                       m_Sphere;
    btBoxShape                          m_Box;
    btCompoundShape                     m_SphereCompound { false };
    btCompoundShape                     m_BoxCompound { false };
    btRigidBody*                        m_Body;
    btRigidBody*                        m_Ground;
};

// Runs the engine's scene and the raw world side by side from the same start and compares position
// and rotation after each step. Because the comparison is per step, a setting that differs is
// caught where it first acts, not hidden by both spheres coming to rest in the same place.
TEST(Physics3DStep, FollowsARawBulletWorld)
{
    struct Case { const char* what; float x, y, restitution; };
    const Case cases[] = {
        { "off-centre drop, spinning", 0.3f, 5.0f, 0.0f },   // friction and rotation take part
        { "starts 0.1 deep", 0.0f, 0.9f, 0.0f },            // penetration recovery: ERP, split impulse
        { "slow bouncy touch", 0.0f, 1.001f, 0.5f },         // restitution below any velocity threshold
    };
    for (const Case& c : cases)
    {
        DropScene scene(PhysicsWorld3D::Options(), c.x);
        // DropScene has already placed the sphere at y = 5. The new height goes into the owner,
        // and switching the object off and on makes the body take it up before the first step.
        // Without that the cases starting at 0.9 and 1.001 would begin in the wrong place.
        scene.m_SphereOwner.m_Transform.SetTranslation(Vector3(c.x, c.y, 0.0f));
        SetEnabled3D(scene.m_Physics.m_World, scene.m_Sphere, false);
        SetEnabled3D(scene.m_Physics.m_World, scene.m_Sphere, true);
        // Restitution is set directly on the Bullet bodies, on both of them, because Bullet by
        // default multiplies the two values: 0.5 on each gives 0.25 for the contact.
        btRigidBody* body = btRigidBody::upcast(scene.m_Sphere->m_CollisionObject);
        body->setRestitution(c.restitution);
        btRigidBody::upcast(scene.m_Ground->m_CollisionObject)->setRestitution(c.restitution);
        SetAngularVelocity3D(scene.m_Physics.m_Context, scene.m_Sphere, Vector3(0.0f, 0.0f, 3.0f));
        RawBulletWorld raw(c.x, c.y, c.restitution);
        raw.m_Body->setAngularVelocity(btVector3(0.0f, 0.0f, 3.0f));
        StepRecorder recorder;
        for (int step = 0; step < 120; ++step)
        {
            scene.m_Physics.Step(recorder);
            // The time passed and the fixed substep are the same float, so each call runs exactly
            // one substep and carries no time over to the next.
            raw.m_World.stepSimulation(DT, 1, 1.0f / 60.0f);
            Point3 ours = GetWorldPosition3D(scene.m_Physics.m_Context, scene.m_Sphere);
            const btVector3& theirs = raw.m_Body->getWorldTransform().getOrigin();
            // ASSERT ends the whole test at the first difference. Once the two worlds have parted,
            // the later steps would only repeat the same failure in growing numbers.
            ASSERT_NEAR(ours.x, theirs.x(), 1e-4f) << c.what << " step " << step;
            ASSERT_NEAR(ours.y, theirs.y(), 1e-4f) << c.what << " step " << step;
            ASSERT_NEAR(ours.z, theirs.z(), 1e-4f) << c.what << " step " << step;
            Quat rotation = GetWorldRotation3D(scene.m_Physics.m_Context, scene.m_Sphere);
            btQuaternion raw_rotation = raw.m_Body->getWorldTransform().getRotation();
            // The sphere moves in the plane z = 0 and spins about z, so z and w hold its rotation.
            ASSERT_NEAR(rotation.z, raw_rotation.z(), 1e-4f) << c.what << " step " << step;
            ASSERT_NEAR(rotation.w, raw_rotation.w(), 1e-4f) << c.what << " step " << step;
        }
        // The sphere ends on the ground: the comparison covered contacts, not only free fall.
        EXPECT_NEAR(scene.Height(), 1.0f, 0.01f) << c.what;
    }
}

TEST(Physics3DStep, GroupsAndMasksDecideWhatCollides)
{
    struct Case { uint16_t sphere_group, sphere_mask, ground_group, ground_mask; bool lands; };
    // A pair collides when each side's group is in the other's mask. In the second row the
    // sphere's group 2 & the ground's mask 1 is 0, so it falls through, although the ground's
    // group 1 is in the sphere's mask. In the fourth row 4 & 4 and 8 & 8 are both non-zero, so it
    // lands.
    const Case cases[] = {
        { 1, 0xffff, 1, 0xffff, true },
        { 2, 0xffff, 1, 0x0001, false },   // the ground's mask leaves the sphere's group out
        { 1, 0x0002, 1, 0xffff, false },   // the sphere's mask leaves the ground's group out
        { 4, 0x0008, 8, 0x0004, true },
        { 0x8000, 0x8000, 0x8000, 0x8000, true },   // the top bit survives the widening to int
    };
    for (const Case& c : cases)
    {
        DropScene scene(PhysicsWorld3D::Options(), 0.0f, c.sphere_group, c.sphere_mask, c.ground_group, c.ground_mask);
        StepRecorder recorder;
        // The landing comes at about step 54, so 90 steps leave time for it. A sphere that meets
        // nothing has by then fallen 11.4 units and is far below the 0.9 tested next.
        scene.m_Physics.Step(recorder, 90);
        EXPECT_EQ(scene.Height() > 0.9f, c.lands) << c.sphere_group << " " << c.sphere_mask;
        EXPECT_EQ(!recorder.m_Collisions.empty(), c.lands) << c.sphere_group;
        if (c.lands)
        {
            const StepRecorder::Collision& collision = recorder.m_Collisions.back();
            // Which of the two objects is reported as A is not fixed, so the side is found by
            // comparing owners.
            uint16_t sphere_group = collision.a == &scene.m_SphereOwner ? collision.group_a : collision.group_b;
            EXPECT_EQ(sphere_group, c.sphere_group);
        }
    }
}

// Checks each field of a contact point for a sphere lying still. The scale of 0.5 shows up fields
// left in Bullet units, and the different groups, 2 and 1, show up fields swapped between A and B.
TEST(Physics3DStep, ContactPointsAtRest)
{
    PhysicsWorld3D::Options options;
    options.m_Scale = 0.5f;
    DropScene scene(options, 0.0f, 2, 0xffff, 1, 0xffff);
    StepRecorder recorder;
    scene.m_Physics.Step(recorder, 120);
    // Dropping the reports of the fall and the landing leaves one step to look at: one pair, hence
    // one collision report.
    recorder.Clear();
    scene.m_Physics.Step(recorder);
    ASSERT_EQ(recorder.m_Collisions.size(), 1u);
    ASSERT_GE(recorder.m_Contacts.size(), 1u);
    for (const ContactPoint& point : recorder.m_Contacts)
    {
        bool sphere_is_a = point.m_UserDataA == &scene.m_SphereOwner;
        EXPECT_EQ(sphere_is_a ? point.m_UserDataB : point.m_UserDataA, &scene.m_GroundOwner);
        EXPECT_FLOAT_EQ(sphere_is_a ? point.m_MassA : point.m_MassB, 2.0f);
        // The static ground reports an infinite mass rather than the zero that Bullet uses for a
        // body that can't move.
        EXPECT_TRUE(isinf(sphere_is_a ? point.m_MassB : point.m_MassA));
        EXPECT_EQ(sphere_is_a ? point.m_GroupA : point.m_GroupB, 2);
        EXPECT_EQ(sphere_is_a ? point.m_GroupB : point.m_GroupA, 1);
        // The normal points from A to B.
        EXPECT_NEAR(point.m_Normal.y, sphere_is_a ? -1.0f : 1.0f, 1e-4f);
        // The lowest point of the sphere: centre 1.0 minus radius 0.5, which is also the height of
        // the ground's top face. At a scale of 0.5 an unconverted position would read 0.25.
        const Point3& on_sphere = sphere_is_a ? point.m_PositionA : point.m_PositionB;
        EXPECT_NEAR(on_sphere.y, 0.5f, 0.01f);
        EXPECT_NEAR(point.m_Distance, 0.0f, 0.01f);
        // At rest the contact carries the weight of one step: m g dt, in game units at any scale.
        EXPECT_NEAR(point.m_AppliedImpulse, 2.0f * G * DT, 0.1f * 2.0f * G * DT);
        EXPECT_NEAR(length(point.m_RelativeVelocity), 0.0f, 0.05f);
    }
}

// A recorder that counts reports instead of storing them and answers each with a fixed result, so
// a test can see how many more arrive after a refusal.
struct RefusingRecorder : StepRecorder
{
    // Replaces just the two callbacks. The rest of the context, including the pointer handed back
    // as self, stays as the StepRecorder constructor left it.
    RefusingRecorder(bool collision_result, bool contact_result)
    {
        m_Context.m_CollisionCallback = OnCollision;
        m_Context.m_ContactPointCallback = OnContact;
        m_CollisionResult = collision_result;
        m_ContactResult = contact_result;
    }
    // Counts before it answers, so the call that refuses is itself counted. That is why a refused
    // kind shows 1 and not 0 in the test below.
    static bool OnCollision(void*, uint16_t, void*, uint16_t, void* self)
    {
        ((RefusingRecorder*)self)->m_CollisionCount++;
        return ((RefusingRecorder*)self)->m_CollisionResult;
    }
    static bool OnContact(const ContactPoint&, void* self)
    {
        ((RefusingRecorder*)self)->m_ContactCount++;
        return ((RefusingRecorder*)self)->m_ContactResult;
    }
    bool m_CollisionResult, m_ContactResult;
    int  m_CollisionCount = 0, m_ContactCount = 0;
};

TEST(Physics3DStep, RefusingOneKindOfReportKeepsTheOther)
{
    // Three spheres resting on the ground: three manifolds of one point each.
    struct Case { bool collision_result, contact_result; int collisions, contacts; };
    // A callback that returns false stops further reports of its own kind for that step. With {
    // false, true } the first of three collision reports is refused, giving 1, while all 3 contact
    // points still arrive.
    const Case cases[] = {
        { true, true, 3, 3 },
        { false, true, 1, 3 },
        { true, false, 3, 1 },
        { false, false, 1, 1 },
    };
    for (const Case& c : cases)
    {
        DropScene scene;
        // Both extra spheres start at their resting height, 2 units to either side of the first.
        // With radius 0.5 none of the spheres touch, so the contacts with the ground are the only
        // ones.
        Owner owners[2] = { Owner(2.0f, 1.0f, 0.0f), Owner(-2.0f, 1.0f, 0.0f) };
        for (Owner& owner : owners)
            scene.m_Physics.Object(scene.m_Physics.m_Shapes[0], COLLISION_OBJECT_TYPE_DYNAMIC, &owner);
        // A separate recorder takes the 120 settling steps, so the counts of the refusing one
        // cover a single step.
        StepRecorder settle;
        scene.m_Physics.Step(settle, 120);
        RefusingRecorder recorder(c.collision_result, c.contact_result);
        scene.m_Physics.Step(recorder);
        EXPECT_EQ(recorder.m_CollisionCount, c.collisions) << c.collision_result << c.contact_result;
        EXPECT_EQ(recorder.m_ContactCount, c.contacts) << c.collision_result << c.contact_result;
    }
}

TEST(Physics3DStep, ImpulseLimitSilencesLightContacts)
{
    // At rest the sphere of mass 2 presses with 2 * 10 / 60 = 0.33 per step.
    struct Case { float limit; bool reported; };
    // The limit is in game units and silences both kinds of report. At a scale of 0.5 the impulse
    // inside Bullet is half as large, about 0.17, so a limit compared with the unconverted value
    // would wrongly silence the 0.3 case.
    const Case cases[] = { { 0.0f, true }, { 0.3f, true }, { 0.4f, false } };
    for (const Case& c : cases)
    {
        PhysicsWorld3D::Options options;
        options.m_Scale = 0.5f;
        options.m_ContactImpulseLimit = c.limit;
        DropScene scene(options);
        StepRecorder recorder;
        scene.m_Physics.Step(recorder, 120);
        recorder.Clear();
        scene.m_Physics.Step(recorder);
        EXPECT_EQ(!recorder.m_Collisions.empty(), c.reported) << c.limit;
        EXPECT_EQ(!recorder.m_Contacts.empty(), c.reported) << c.limit;
    }
}

TEST(Physics3DStep, TriggerEntersOnceAndExitsOnce)
{
    PhysicsWorld3D p;
    Owner ground_owner, ghost_owner(0.0f, 0.5f, 0.0f);
    p.Object(p.Box(5.0f, 0.5f, 5.0f), COLLISION_OBJECT_TYPE_STATIC, &ground_owner, 1);
    HCollisionObject3D ghost = p.Object(p.Box(1.0f, 1.0f, 1.0f), COLLISION_OBJECT_TYPE_TRIGGER, &ghost_owner, 4);
    StepRecorder recorder;
    // The recorder is not cleared between steps, so its lists grow. The enter count must stay at 1
    // while the collision count follows the step number.
    for (int step = 1; step <= 3; ++step)
    {
        p.Step(recorder);
        EXPECT_EQ(recorder.m_Enters.size(), 1u) << step;
        EXPECT_TRUE(recorder.m_Exits.empty()) << step;
        // The overlap reaches the collision callback but gives no contact points.
        EXPECT_EQ(recorder.m_Collisions.size(), (size_t)step) << step;
        EXPECT_TRUE(recorder.m_Contacts.empty()) << step;
    }
    const TriggerEnter& enter = recorder.m_Enters[0];
    bool ghost_is_a = enter.m_UserDataA == &ghost_owner;
    EXPECT_EQ(ghost_is_a ? enter.m_UserDataB : enter.m_UserDataA, &ground_owner);
    EXPECT_EQ(ghost_is_a ? enter.m_GroupA : enter.m_GroupB, 4);
    EXPECT_EQ(ghost_is_a ? enter.m_GroupB : enter.m_GroupA, 1);

    // The ghost now spans x = 19 to 21 and the ground ends at x = 5. The step reads the new owner
    // position before it looks for overlaps, so the exit is reported in this same step.
    ghost_owner.m_Transform.SetTranslation(Vector3(20.0f, 0.5f, 0.0f));
    p.Step(recorder);
    EXPECT_EQ(recorder.m_Enters.size(), 1u);
    ASSERT_EQ(recorder.m_Exits.size(), 1u);
    const TriggerExit& exit = recorder.m_Exits[0];
    EXPECT_TRUE((exit.m_UserDataA == &ghost_owner && exit.m_UserDataB == &ground_owner) ||
                (exit.m_UserDataB == &ghost_owner && exit.m_UserDataA == &ground_owner));
    EXPECT_FLOAT_EQ(GetWorldPosition3D(p.m_Context, ghost).x, 20.0f);
    // One more step apart must not repeat the exit.
    p.Step(recorder);
    EXPECT_EQ(recorder.m_Exits.size(), 1u);
}

// The exit must carry the user data the object has when the overlap ends. Data remembered from the
// enter would name ghost_owner, which the object no longer has.
TEST(Physics3DStep, TriggerExitNamesTheUserDataSetSinceTheEnter)
{
    PhysicsWorld3D p;
    Owner ground_owner, ghost_owner(0.0f, 0.5f, 0.0f), moved_owner(20.0f, 0.5f, 0.0f);
    p.Object(p.Box(5.0f, 0.5f, 5.0f), COLLISION_OBJECT_TYPE_STATIC, &ground_owner, 1);
    HCollisionObject3D ghost = p.Object(p.Box(1.0f, 1.0f, 1.0f), COLLISION_OBJECT_TYPE_TRIGGER, &ghost_owner, 4);
    StepRecorder recorder;
    p.Step(recorder);
    ASSERT_EQ(recorder.m_Enters.size(), 1u);
    // The new owner also places the ghost away from the ground, so the overlap ends in the next step.
    SetCollisionObjectUserData3D(ghost, &moved_owner);
    p.Step(recorder);
    ASSERT_EQ(recorder.m_Exits.size(), 1u);
    const TriggerExit& exit = recorder.m_Exits[0];
    EXPECT_TRUE((exit.m_UserDataA == &moved_owner && exit.m_UserDataB == &ground_owner) ||
                (exit.m_UserDataB == &moved_owner && exit.m_UserDataA == &ground_owner));
}

// The ball has to fall 2.25 units to reach the zone and moves about 0.13 units a step while
// inside. Ball and zone overlap along 1.5 units of the fall, so the ball can't skip the zone
// between two steps.
TEST(Physics3DStep, FallingBodyPassesThroughATrigger)
{
    PhysicsWorld3D p;
    Owner ghost_owner(0.0f, 0.0f, 0.0f), ball_owner(0.0f, 3.0f, 0.0f);
    p.Object(p.Box(2.0f, 0.5f, 2.0f), COLLISION_OBJECT_TYPE_TRIGGER, &ghost_owner, 2);
    HCollisionObject3D ball = p.Object(p.Sphere(0.25f), COLLISION_OBJECT_TYPE_DYNAMIC, &ball_owner);
    StepRecorder recorder;
    p.Step(recorder, 90);
    // The trigger neither stops the ball nor reports contact points.
    EXPECT_LT(GetWorldPosition3D(p.m_Context, ball).y, -3.0f);
    EXPECT_EQ(recorder.m_Enters.size(), 1u);
    EXPECT_EQ(recorder.m_Exits.size(), 1u);
    EXPECT_TRUE(recorder.m_Contacts.empty());
}

// Deleting an object drops its overlaps silently, while the overlaps of other objects with the
// same trigger go on and still end with an exit.
TEST(Physics3DStep, DeletingAnOverlappingObjectReportsNoExit)
{
    PhysicsWorld3D p;
    // The two boxes span 0.25 to 0.75 on either side of x = 0, so both lie in the trigger and
    // neither touches the other. Being kinematic, they don't fall out of it.
    Owner ghost_owner, a(0.5f, 0.0f, 0.0f), b(-0.5f, 0.0f, 0.0f);
    p.Object(p.Box(2.0f, 2.0f, 2.0f), COLLISION_OBJECT_TYPE_TRIGGER, &ghost_owner);
    HCollisionShape3D box = p.Box(0.25f, 0.25f, 0.25f);
    HCollisionObject3D first = p.Object(box, COLLISION_OBJECT_TYPE_KINEMATIC, &a);
    p.Object(box, COLLISION_OBJECT_TYPE_KINEMATIC, &b);
    StepRecorder recorder;
    p.Step(recorder);
    EXPECT_EQ(recorder.m_Enters.size(), 2u);
    p.Delete(first);
    p.Step(recorder, 2);
    EXPECT_TRUE(recorder.m_Exits.empty());
    // Moving the remaining box out shows that exits still work after the deletion, so the empty
    // list above is not just a trigger gone quiet.
    b.m_Transform.SetTranslation(Vector3(10.0f, 0.0f, 0.0f));
    p.Step(recorder);
    ASSERT_EQ(recorder.m_Exits.size(), 1u);
    EXPECT_TRUE(recorder.m_Exits[0].m_UserDataA == &b || recorder.m_Exits[0].m_UserDataB == &b);
}

TEST(Physics3DStep, OwnerMovesBelowThresholdsStayOut)
{
    // The rows enclose the threshold from both sides: a squared change of 2.5e-5 is ignored and
    // one of about 1e-4 is applied. A turn by angle a changes the quaternion by 2 - 2 cos(a / 2)
    // in squared length, so 0.02 gives 1e-4.
    struct Case { float dx; float angle; bool moved; };
    const Case cases[] = {
        { 0.005f, 0.0f, false },   // squared distance 2.5e-5
        { 0.01f, 0.0f, true },     // 1e-4
        { 0.0f, 0.01f, false },    // squared quaternion difference 2.5e-5
        { 0.0f, 0.02f, true },     // 1e-4
    };
    for (const Case& c : cases)
    {
        PhysicsWorld3D p;
        Owner ghost_owner, kinematic_owner(5.0f, 0.0f, 0.0f);
        HCollisionObject3D ghost = p.Object(p.Sphere(1.0f), COLLISION_OBJECT_TYPE_TRIGGER, &ghost_owner);
        HCollisionObject3D kinematic = p.Object(p.Sphere(1.0f), COLLISION_OBJECT_TYPE_KINEMATIC, &kinematic_owner);
        StepRecorder recorder;
        // Lets both objects settle on their owners first, so that the step after the move shows
        // the effect of the move alone.
        p.Step(recorder, 2);
        for (Owner* owner : { &ghost_owner, &kinematic_owner })
        {
            owner->m_Transform.SetTranslation(owner->m_Transform.GetTranslation() + Vector3(c.dx, 0.0f, 0.0f));
            owner->m_Transform.SetRotation(Quat::rotationY(c.angle));
        }
        p.Step(recorder);
        float moved_x = GetWorldPosition3D(p.m_Context, ghost).x;
        float turned = GetWorldRotation3D(p.m_Context, ghost).y;
        // The ghost started at the origin without rotation, so any non-zero value means that the
        // owner's move was taken over.
        EXPECT_EQ(fabsf(moved_x) > 0.0f || fabsf(turned) > 0.0f, c.moved) << c.dx << " " << c.angle;
        // A kinematic body that is awake reads its owner through its motion state every step.
        EXPECT_NEAR(GetWorldPosition3D(p.m_Context, kinematic).x, 5.0f + c.dx, 1e-6f);
        // The y component of a turn by a about the y axis is sin(a / 2).
        EXPECT_NEAR(GetWorldRotation3D(p.m_Context, kinematic).y, sinf(c.angle * 0.5f), 1e-6f);
        // Kinematic bodies are driven by their owners, never written back to them.
        EXPECT_EQ(kinematic_owner.m_SetCount, 0);
    }
}

TEST(Physics3DStep, KinematicBodyPushesADynamicOne)
{
    PhysicsWorld3D p;
    Owner pusher(-3.0f, 0.0f, 0.0f), ball_owner(0.0f, 0.0f, 0.0f);
    HCollisionObject3D kinematic = p.Object(p.Box(0.5f, 0.5f, 0.5f), COLLISION_OBJECT_TYPE_KINEMATIC, &pusher);
    HCollisionObject3D ball = p.Object(p.Sphere(0.5f), COLLISION_OBJECT_TYPE_DYNAMIC, &ball_owner);
    // Without gravity the ball stays at y = 0 in the path of the pusher, so any motion along x
    // comes from the push.
    SetGravity3D(p.m_World, Vector3(0.0f));
    StepRecorder recorder;
    // The pusher goes from x = -3 to x = 3 in steps of 0.1. Its front face is 0.5 ahead of its
    // centre and meets the ball's near side, at x = -0.5, after 20 steps; the remaining steps
    // carry the ball along.
    for (int step = 0; step < 60; ++step)
    {
        pusher.m_Transform.SetTranslation(pusher.m_Transform.GetTranslation() + Vector3(0.1f, 0.0f, 0.0f));
        p.Step(recorder);
        EXPECT_NEAR(GetWorldPosition3D(p.m_Context, kinematic).x, pusher.m_Transform.GetTranslation().x, 1e-5f);
    }
    // The body itself and its owner are both checked: the owner follows only if the step writes
    // the dynamic body's transform back.
    EXPECT_GT(GetWorldPosition3D(p.m_Context, ball).x, 2.0f);
    EXPECT_GT(ball_owner.m_Transform.GetTranslation().x, 2.0f);
}

TEST(Physics3DStep, DynamicTransformsRescaleFromOwners)
{
    PhysicsWorld3D::Options options;
    options.m_AllowDynamicTransforms = true;
    PhysicsWorld3D p(options);
    Owner owner;
    HCollisionShape3D sphere = p.Sphere(1.0f);
    HCollisionObject3D body = p.Object(sphere, COLLISION_OBJECT_TYPE_KINEMATIC, &owner);
    // The scale changes after the object was created, so it can reach the body only through the
    // step, which reads it because dynamic transforms are allowed.
    owner.m_Transform.SetScale(Vector3(3.0f, 2.0f, 4.0f));
    StepRecorder recorder;
    p.Step(recorder);
    EXPECT_FLOAT_EQ(body->m_CollisionObject->getCollisionShape()->getLocalScaling().y(), 2.0f);
    // The shape passed in keeps its own scaling of 1. If the object scaled it directly, other
    // objects using the same shape would change size too.
    EXPECT_FLOAT_EQ(ToBtShape(sphere)->getLocalScaling().y(), 1.0f);
}

TEST(Physics3DStep, BadInputNeverReachesBullet)
{
    DropScene scene;
    Owner kinematic_owner(4.0f, 3.0f, 0.0f);
    HCollisionObject3D kinematic = scene.m_Physics.Object(scene.m_Physics.m_Shapes[0], COLLISION_OBJECT_TYPE_KINEMATIC,
                                                          &kinematic_owner);
    StepRecorder recorder;
    scene.m_Physics.Step(recorder, 10);
    float height = scene.Height();

    LogCapture log;
    // NaN needs a test of its own, because any ordered comparison with it is false and a plain
    // check for dt < 0 lets it through.
    recorder.m_Context.m_DT = NAN;
    scene.m_Physics.Step(recorder);
    recorder.m_Context.m_DT = -1.0f;
    scene.m_Physics.Step(recorder);
    EXPECT_TRUE(log.Contains("is not a time step, simulation skipped."));
    // Equal to the height before both calls: a skipped step moves nothing.
    EXPECT_FLOAT_EQ(scene.Height(), height);

    // Two bad values enter by different ways, one through the owner's transform and one through a
    // setter. Both must be refused on their own, without stopping the steps that follow.
    kinematic_owner.m_Transform.SetTranslation(Vector3(NAN, 0.0f, 0.0f));
    SetLinearVelocity3D(scene.m_Physics.m_Context, scene.m_Sphere, Vector3(INFINITY, 0.0f, 0.0f));
    recorder.m_Context.m_DT = DT;
    scene.m_Physics.Step(recorder, 5);
    // The body keeps the last good position of its owner instead of taking the NaN.
    EXPECT_FLOAT_EQ(GetWorldPosition3D(scene.m_Physics.m_Context, kinematic).x, 4.0f);
    EXPECT_TRUE(isfinite(scene.Height()));
    // The sphere has gone on falling with the velocity it had, which shows that valid steps work
    // again after the refused ones.
    EXPECT_LT(scene.Height(), height);
}
