// Collision objects in real collections with real scripts: bodies fall onto static boxes next to a raw
// Box2D world, triggers and contacts reach on_message with their fields, the physics module casts rays
// at once and by message, connects joints and raises its errors; the same in a Bullet world, where a
// reload that makes no object leaves its component without one. Fixtures come from
// make_physics_fixtures.py.
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <box2d/box2d.h>
#include <btBulletDynamicsCommon.h>

#include "physics/test/raw_bullet.h"

#include "gamesys/proto/physics_desc_rsf.h"
#include "gamesys/test/component_test_util.h"
#include "physics/physics.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

using namespace zvGameSystemTest;
using zvVectormath::Point3;
using zvVectormath::Quat;
using zvVectormath::Vector3;

namespace
{
    // The engine's frames and the raw worlds advance by this same step; with different steps their
    // paths would drift apart and the frame-by-frame comparisons would fail.
    const float kDT = 1.0f / 60.0f;

    // Lua helpers over the recorded messages: how many of a kind an object got, and the first of them.
    const char* kLuaHelpers = R"(
        function count(id, owner)
            local n = 0
            for _, m in ipairs(MESSAGES) do
                if m.id == hash(id) and (owner == nil or m.owner == hash(owner)) then n = n + 1 end
            end
            return n
        end
        function first(id, owner)
            for _, m in ipairs(MESSAGES) do
                if m.id == hash(id) and (owner == nil or m.owner == hash(owner)) then return m.message end
            end
        end
        -- Runs f inside the update of the object `id` and keeps what it returns, or the error it raised.
        function step_in(id, f)
            STEP_ID = hash(id)
            STEP = function(self)
                local ok, result = pcall(f, self)
                RESULT = result
                if not ok then ERR = tostring(result) else ERR = nil end
            end
        end
    )";

    // Runs the component tests with a physics context of the chosen dimension. Tests spawn objects
    // with SpawnAt, advance time with Frame, run Lua inside a script with StepIn, and then read
    // the globals MESSAGES, RESULT and ERR through Eval and Number.
    class PhysicsTest : public ComponentTest
    {
    public:
        explicit PhysicsTest(bool three_d = false, uint32_t max_collisions = 64) : m_3D(three_d)
        {
            m_MaxCollisions = max_collisions;
        }

        void SetUp() override
        {
            zvPhysics::NewContextParams params;
            // The raw worlds are compared with the engine unit for unit, so this gravity has to
            // equal theirs and the scale has to stay 1.
            params.m_Gravity = Vector3(0.0f, -10.0f, 0.0f);
            params.m_Scale = 1.0f;
            params.m_RayCastLimit2D = 64;
            params.m_RayCastLimit3D = 128;
            params.m_TriggerOverlapCapacity = 16;
            if (m_3D)
                m_Physics.m_Context3D = zvPhysics::NewContext3D(params);
            else
                m_Physics.m_Context2D = zvPhysics::NewContext2D(params);
            ASSERT_TRUE(m_Physics.m_Context2D);
            m_Physics.m_3D = m_3D;
            // The context and its limits are in place before the base class sets itself up. The
            // Lua helpers come after that, since Run needs what the base class creates.
            m_Physics.m_MaxCollisionCount = m_MaxCollisions;
            m_Physics.m_MaxContactPointCount = 128;
            ComponentTest::SetUp();
            Run(kLuaHelpers);
        }

        void TearDown() override
        {
            // Reverse order of SetUp: the context is deleted only after the base class has taken
            // down what used it.
            ComponentTest::TearDown();
            if (m_3D)
                zvPhysics::DeleteContext3D(m_Physics.m_Context3D);
            else
                zvPhysics::DeleteContext2D(m_Physics.m_Context2D);
        }

        // Loads the prototype and creates the object with its pose already set, so a body starts
        // there and is not moved there later. Returns 0 both when the resource does not load and
        // when the object cannot be created.
        zvGameObject::HInstance SpawnAt(const char* prototype, const char* id, Point3 position,
                                        Quat rotation = Quat::identity())
        {
            void* resource = 0;
            if (zvResource::Get(m_Factory, prototype, &resource) != zvResource::RESULT_OK)
                return 0;
            // Recorded before the spawn, so the reference is kept track of even when no object
            // comes of it.
            m_Prototypes.push_back(resource);
            return zvGameObject::Spawn(m_Collection, (zvGameObject::Prototype*)resource, prototype,
                                       zvHashString64(id), 0, 0, position, rotation, Vector3(1, 1, 1));
        }

        double Number(const std::string& expression)
        {
            std::string value = Eval(expression);
            // atof reads text that does not start with a number, such as "nil", as 0.
            return atof(value.c_str());
        }

        // Runs f in the update of object `id` for one frame; the error it raised, or "" when none.
        std::string StepIn(const char* id, const char* body)
        {
            // The body is a list of Lua statements; what it returns is left in RESULT. Each call
            // runs a whole frame, so the simulation moves on by kDT too, which tests that compare
            // positions have to count in.
            Run(("step_in('" + std::string(id) + "', function(self) " + body + " end)").c_str());
            Frame(kDT);
            // step_in sets ERR to nil when the body ran through, and Eval gives that back as the
            // text "nil".
            std::string err = Eval("ERR");
            return err == "nil" ? "" : err;
        }

        // A resource that loads or not, with the line it logs (or none to look for).
        struct ResourceCase { const char* path; bool loads; const char* line; };
        void ExpectLoad(const ResourceCase& c)
        {
            // A capture of its own for each case, so a line logged by an earlier load cannot
            // satisfy this one.
            LogCapture log;
            void* resource = 0;
            zvResource::Result r = zvResource::Get(m_Factory, c.path, &resource);
            EXPECT_EQ(r == zvResource::RESULT_OK, c.loads) << c.path << " " << r;
            if (c.line)
                EXPECT_TRUE(log.Contains(c.line)) << c.path;
            // The checks above do not stop the function, so a resource that loaded against
            // expectation is still released here.
            if (resource)
                zvResource::Release(m_Factory, resource);
        }

        bool     m_3D;
        // Held from the constructor until SetUp hands it to m_Physics; a fixture with another
        // limit passes it through its constructor.
        uint32_t m_MaxCollisions;
    };

    // A raw Box2D world with the engine's step settings: the ground box and one dropped box.
    struct RawBox2D
    {
        RawBox2D(float x, float y, float angle) : m_World(b2Vec2(0.0f, -10.0f))
        {
            // Box2D has this on by default. Its extra time-of-impact handling would make the
            // landing differ from the engine's.
            m_World.SetContinuousPhysics(false);
            b2BodyDef ground_def;
            b2Body* ground = m_World.CreateBody(&ground_def);
            b2PolygonShape ground_box;
            // SetAsBox takes half sizes: the ground is 20 wide and 2 high, with its top at y = 1.
            // A box with half size 0.5 therefore rests with its centre at y = 1.5, the height
            // several tests expect.
            ground_box.SetAsBox(10.0f, 1.0f);
            b2FixtureDef ground_fixture;
            ground_fixture.shape = &ground_box;
            ground_fixture.friction = 0.5f;
            ground->CreateFixture(&ground_fixture);
            b2BodyDef box_def;
            box_def.type = b2_dynamicBody;
            box_def.position.Set(x, y);
            box_def.angle = angle;
            m_Box = m_World.CreateBody(&box_def);
            b2PolygonShape box_shape;
            box_shape.SetAsBox(0.5f, 0.5f);
            b2FixtureDef box_fixture;
            box_fixture.shape = &box_shape;
            box_fixture.density = 1.0f;   // 1 x 1: mass 1
            box_fixture.friction = 0.5f;
            m_Box->CreateFixture(&box_fixture);
        }
        // The iteration counts affect how contacts are resolved, so they have to match the
        // engine's for the two boxes to stay together after landing.
        void Step() { m_World.Step(kDT, 10, 10); }
        b2World m_World;
        // Owned by m_World, which frees its bodies when it is destroyed.
        b2Body* m_Box;
    };
}

TEST_F(PhysicsTest, DroppedBoxFollowsRawBox2DAndReportsItsContacts)
{
    // The raw box and the spawned one start from the same position and angle; any difference here
    // would show in every later frame.
    RawBox2D raw(0.3f, 4.0f, 0.2f);
    ASSERT_TRUE(SpawnAt("/ground.goc", "/ground", Point3(0, 0, 0)));
    zvGameObject::HInstance box = SpawnAt("/box.goc", "/box", Point3(0.3f, 4.0f, 0.0f), Quat::rotationZ(0.2f));
    ASSERT_TRUE(box);
    // Tilted by 0.2, the box has its lowest corner about 0.59 below its centre. That leaves 2.41
    // to fall, about 0.69 seconds or 42 frames, so the last third of the run compares the contact
    // as well as the fall.
    for (int i = 0; i < 60; ++i)
    {
        raw.Step();
        Frame(kDT);
        Point3 p = zvGameObject::GetPosition(box);
        ASSERT_NEAR(p.getX(), raw.m_Box->GetPosition().x, 1e-3f) << "frame " << i;
        ASSERT_NEAR(p.getY(), raw.m_Box->GetPosition().y, 1e-3f) << "frame " << i;
        ASSERT_NEAR(zvPhysics::GetAngleFromQuat(zvGameObject::GetRotation(box)), raw.m_Box->GetAngle(), 1e-3f)
            << "frame " << i;
    }
    // The box has landed: both ends heard of the collision, each naming the other.
    EXPECT_GT(Number("count('collision_response', '/box')"), 0);
    EXPECT_EQ(Eval("first('collision_response', '/box').other_id == hash('/ground')"), "true");
    EXPECT_EQ(Eval("first('collision_response', '/box').own_group == hash('box')"), "true");
    EXPECT_EQ(Eval("first('collision_response', '/box').group == hash('ground')"), "true");
    EXPECT_EQ(Eval("first('collision_response', '/ground').other_id == hash('/box')"), "true");
    EXPECT_EQ(Eval("first('collision_response', '/ground').other_group == hash('box')"), "true");
    // Each end's normal points from the other towards it; the static ground reports no mass.
    EXPECT_NEAR(Number("first('contact_point_response', '/box').normal.y"), 1.0, 1e-3);
    EXPECT_NEAR(Number("first('contact_point_response', '/ground').normal.y"), -1.0, 1e-3);
    EXPECT_NEAR(Number("first('contact_point_response', '/box').mass"), 1.0, 1e-5);
    // The static ground counts as mass 0, while the box, seen from the ground, reports its 1.
    EXPECT_EQ(Number("first('contact_point_response', '/box').other_mass"), 0.0);
    EXPECT_EQ(Eval("first('contact_point_response', '/box').other_id == hash('/ground')"), "true");
    EXPECT_EQ(Eval("first('contact_point_response', '/box').life_time"), "0");
    EXPECT_EQ(Eval("first('contact_point_response', '/ground').other_mass"), "1");
}

TEST_F(PhysicsTest, ABoxOnASixteenGonHearsWhatItHearsOnAnEightGon)
{
    // The 16-vertex hill is a fan of three Box2D pieces meeting at the left end of its top edge, where
    // the box rests; the 8-vertex one is a single piece. Both are one shape to the box and to rays.
    for (const char* hill : { "/hill8.goc", "/hill16.goc" })
    {
        SCOPED_TRACE(hill);
        zvGameObject::HInstance ground = SpawnAt(hill, "/hill", Point3(0, 0, 0));
        // The corners lie on a circle of radius 2 and an edge is on top, so the top is at 2 *
        // cos(pi / n): about 1.848 for 8 corners and 1.962 for 16. The box is spawned touching it.
        float top = 2.0f * cosf(3.14159265f / (strstr(hill, "16") ? 16 : 8));
        zvGameObject::HInstance box = SpawnAt("/box.goc", "/box", Point3(0, top + 0.5f, 0));
        ASSERT_TRUE(ground && box);
        // Settled, but not yet asleep.
        for (int i = 0; i < 10; ++i)
            Frame(kDT);
        // Drops the messages of the settling frames, so the counts below are those of a single
        // frame.
        Run("MESSAGES = {}");
        Frame(kDT);
        // One collision per pair of objects, however many pieces the hill is made of. The two
        // contact points are the ends of the box's flat bottom edge, and each object hears of
        // both.
        EXPECT_EQ(Number("count('collision_response', '/box')"), 1);
        EXPECT_EQ(Number("count('collision_response', '/hill')"), 1);
        EXPECT_EQ(Number("count('contact_point_response', '/box')"), 2);
        EXPECT_EQ(Number("count('contact_point_response', '/hill')"), 2);
        // The ray crosses the hill from left to right with "all" set; a hill that answered once
        // per piece would give more than one result.
        EXPECT_EQ(StepIn("/box", "return physics.raycast(vmath.vector3(-10, 0.1, 0), vmath.vector3(10, 0.1, 0), "
                                 "{hash('ground')}, {all = true})"), "");
        EXPECT_EQ(Eval("#RESULT"), "1");
        // The left side is an upright edge as far from the centre as the top one, and the ray
        // enters there.
        EXPECT_NEAR(Number("RESULT[1].position.x"), -2.0 * cos(3.14159265 / (strstr(hill, "16") ? 16 : 8)), 0.05);
        // The next pass spawns the same two ids again, so both objects have to be gone by then.
        zvGameObject::Delete(m_Collection, box, false);
        zvGameObject::Delete(m_Collection, ground, false);
        Frame(kDT);
    }
}

TEST_F(PhysicsTest, TriggerReportsEnterAndExitToBothScripts)
{
    ASSERT_TRUE(SpawnAt("/ground.goc", "/ground", Point3(0, 0, 0)));
    ASSERT_TRUE(SpawnAt("/zone.goc", "/zone", Point3(0, 4.0f, 0)));
    ASSERT_TRUE(SpawnAt("/box.goc", "/box", Point3(0, 6.0f, 0)));
    // The box falls 4.5 units to its resting place, which takes about 0.95 seconds or 57 frames.
    // After 90 it has passed through the zone and lies on the ground.
    for (int i = 0; i < 90; ++i)
        Frame(kDT);
    // Two messages each: one on entering the zone and one on leaving it, with none for the frames
    // spent inside.
    EXPECT_EQ(Number("count('trigger_response', '/box')"), 2);
    EXPECT_EQ(Number("count('trigger_response', '/zone')"), 2);
    // Joins the box's trigger messages in the order they arrived, so the comparison also checks
    // that entering comes before leaving.
    Run(R"(
        local seen = {}
        for _, m in ipairs(MESSAGES) do
            if m.id == hash('trigger_response') and m.owner == hash('/box') then
                seen[#seen + 1] = tostring(m.message.enter) .. ' ' .. tostring(m.message.other_id == hash('/zone'))
                    .. ' ' .. tostring(m.message.group == hash('trigger'))
            end
        end
        TRIGGERS = table.concat(seen, ',')
    )");
    EXPECT_EQ(Eval("TRIGGERS"), "true true true,false true true");
    EXPECT_EQ(Eval("first('trigger_response', '/zone').other_id == hash('/box')"), "true");
    EXPECT_EQ(Eval("first('trigger_response', '/zone').own_group == hash('trigger')"), "true");
}

TEST_F(PhysicsTest, MasksDecideWhatCollides)
{
    ASSERT_TRUE(SpawnAt("/ground.goc", "/ground", Point3(0, 0, 0)));
    zvGameObject::HInstance box = SpawnAt("/box.goc", "/box", Point3(-3.0f, 3.0f, 0));
    // The ground reaches from x = -10 to 10, so it lies below both objects; the ghost can only
    // miss it because of its group and mask.
    zvGameObject::HInstance ghost = SpawnAt("/ghost.goc", "/ghost", Point3(3.0f, 3.0f, 0));
    for (int i = 0; i < 90; ++i)
        Frame(kDT);
    EXPECT_NEAR(zvGameObject::GetPosition(box).getY(), 1.5f, 0.02f);
    // Free fall for 1.5 seconds covers about 11 units, which takes the ghost from y = 3 to about
    // -8, well past the ground.
    EXPECT_LT(zvGameObject::GetPosition(ghost).getY(), -5.0f);
    EXPECT_EQ(Number("count('collision_response', '/ghost')"), 0);
}

TEST_F(PhysicsTest, RayCastsAnswerAtOnceAndByMessage)
{
    ASSERT_TRUE(SpawnAt("/ground.goc", "/ground", Point3(0, 0, 0)));
    ASSERT_TRUE(SpawnAt("/box.goc", "/box", Point3(5.0f, 3.0f, 0)));
    // Straight down on the ground's top face at y = 1: 4 of the 10 units.
    EXPECT_EQ(StepIn("/box", "return physics.raycast(vmath.vector3(0, 5, 0), vmath.vector3(0, -5, 0), "
                             "{hash('ground')})"), "");
    EXPECT_NEAR(Number("RESULT.fraction"), 0.4, 1e-6);
    EXPECT_EQ(Eval("RESULT.normal.x .. ' ' .. RESULT.normal.y .. ' ' .. RESULT.normal.z"), "0 1 0");
    EXPECT_NEAR(Number("RESULT.position.y"), 1.0, 1e-5);
    EXPECT_EQ(Eval("RESULT.id == hash('/ground') and RESULT.group == hash('ground')"), "true");
    // Only the box's group: nothing in the way.
    EXPECT_EQ(StepIn("/box", "return physics.raycast(vmath.vector3(0, 5, 0), vmath.vector3(0, -5, 0), "
                             "{hash('box')})"), "");
    // A ray that hits nothing returns nil when no options table is given.
    EXPECT_EQ(Eval("RESULT"), "nil");
    // Through the box and into the ground: every hit with "all", one in a list without.
    EXPECT_EQ(StepIn("/box", "return physics.raycast(vmath.vector3(5, 20, 0), vmath.vector3(5, -20, 0), "
                             "{hash('ground'), hash('box')}, {all = true})"), "");
    EXPECT_EQ(Eval("#RESULT"), "2");
    // The options table alone decides the form of the result: with it the answer is a list, even
    // without "all". The list then holds the nearest hit, here the box, since the ray comes from
    // above.
    EXPECT_EQ(StepIn("/box", "return physics.raycast(vmath.vector3(5, 20, 0), vmath.vector3(5, -20, 0), "
                             "{hash('ground'), hash('box')}, {})"), "");
    EXPECT_EQ(Eval("#RESULT .. ' ' .. tostring(RESULT[1].id)"), "1 " + Eval("hash('/box')"));

    // By message: a hit with its request id, a miss with 0.
    EXPECT_EQ(StepIn("/box", "physics.raycast_async(vmath.vector3(0, 5, 0), vmath.vector3(0, -5, 0), "
                             "{hash('ground')}, 7) physics.raycast_async(vmath.vector3(0, 5, 0), "
                             "vmath.vector3(0, 4, 0), {hash('ground')})"), "");
    // The answers come as messages, so frames have to pass for the requests to be handled and the
    // responses to reach the script.
    Frame(kDT);
    Frame(kDT);
    EXPECT_EQ(Number("count('ray_cast_response', '/box')"), 1);
    EXPECT_EQ(Number("first('ray_cast_response', '/box').request_id"), 7);
    EXPECT_NEAR(Number("first('ray_cast_response', '/box').fraction"), 0.4, 1e-6);
    EXPECT_EQ(Eval("first('ray_cast_response', '/box').id == hash('/ground')"), "true");
    EXPECT_EQ(Number("count('ray_cast_missed', '/box')"), 1);
    EXPECT_EQ(Number("first('ray_cast_missed', '/box').request_id"), 0);
}

TEST_F(PhysicsTest, RayRequestsWithoutALiveSenderAreDropped)
{
    ASSERT_TRUE(SpawnAt("/ground.goc", "/ground", Point3(0, 0, 0)));
    // Built by hand and posted straight to the physics socket, because a request made through the
    // Lua module would have a live script as its sender.
    zvPhysicsRSF::RequestRayCast request;
    request.m_From = Point3(0, 5, 0);
    request.m_To = Point3(0, -5, 0);
    // Every one of the 16 group bits is set, so the ray would hit the ground if it were cast and
    // answered.
    request.m_Mask = 0xffff;
    request.m_RequestId = 1;
    const zvRSF::Descriptor* desc = zvPhysicsRSF::RequestRayCast::m_RSFDescriptor;
    zvMessage::HSocket physics_socket = zvPhysics::GetSocket2D(m_Physics.m_Context2D);
    zvMessage::URL receiver;
    receiver.m_Socket = physics_socket;
    // From outside any script (no sender), and from an object that is gone, carrying a stale pointer.
    zvMessage::URL gone;
    // The socket is the real one of the collection; only the path leads to no object. The sender
    // has to be looked up by that path, and not through the pointer sent along.
    gone.m_Socket = zvGameObject::GetMessageSocket(m_Collection);
    gone.m_Path = zvHashString64("/deleted");
    gone.m_Fragment = zvHashString64("script");
    LogCapture log;
    ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(0, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, &request,
                                                    sizeof(request), 0));
    // No object lives at this address, so following the pointer would crash the test. That the two
    // frames below run through is part of the check.
    ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(&gone, &receiver, desc->m_NameHash, (uintptr_t)0xdeadbeef,
                                                    (uintptr_t)desc, &request, sizeof(request), 0));
    Frame(kDT);
    Frame(kDT);
    EXPECT_TRUE(log.Contains("No requesting instance found when handling 'request_ray_cast'."));
    // Counts without an owner, so a response delivered to any recording script would be noticed.
    EXPECT_EQ(Number("#MESSAGES > 0 and count('ray_cast_response') or 0"), 0);
}

TEST_F(PhysicsTest, ModuleArgumentsRaiseTheirErrors)
{
    ASSERT_TRUE(SpawnAt("/ground.goc", "/ground", Point3(0, 0, 0)));
    ASSERT_TRUE(SpawnAt("/box.goc", "/box", Point3(5.0f, 3.0f, 0)));
    // A line of Lua and a part of the error it has to raise. A body that raises nothing gives "",
    // in which the text is not found, so that fails too.
    struct Case { const char* body; const char* error; };
    // The ids 256 and -1 lie just outside the allowed range. In Lua 0/0 is not a number, for which
    // every ordering comparison is false: a check written as "lower > upper" would let it pass, so
    // the limits have to be tested for being in order.
    const Case cases[] = {
        { "physics.raycast_async(vmath.vector3(0, 1, 0), vmath.vector3(0, 0, 0), {hash('ground')}, 256)",
          "request_id must be between 0-255" },
        { "physics.raycast_async(vmath.vector3(0, 1, 0), vmath.vector3(0, 0, 0), {hash('ground')}, -1)",
          "request_id must be between 0-255" },
        { "physics.raycast(vmath.vector3(0, 1, 0), vmath.vector3(0, 0, 0), {'ground'})",
          "bad argument #3 to 'raycast' (hash expected, got string)" },
        { "physics.raycast_async(vmath.vector3(0, 1, 0), vmath.vector3(0, 0, 0), {hash('ground'), 7})",
          "bad argument #3 to 'raycast_async' (hash expected, got number)" },
        { "physics.raycast(vmath.vector3(0, 1, 0), vmath.vector3(0, 0, 0), 'ground')", "table expected" },
        { "physics.create_joint(4, '/box#co', 'j', vmath.vector3(), '/ground#co', vmath.vector3())",
          "unknown joint type: 4" },
        { "physics.create_joint(-1, '/box#co', 'j', vmath.vector3(), '/ground#co', vmath.vector3())",
          "unknown joint type: -1" },
        { "physics.create_joint(physics.JOINT_TYPE_HINGE, '/box#co', 'j', vmath.vector3(), '/ground#co', "
          "vmath.vector3(), {lower_angle = 1, upper_angle = 0})",
          "property field 'lower_angle' must be lower or equal to 'upper_angle'" },
        { "physics.create_joint(physics.JOINT_TYPE_HINGE, '/box#co', 'j', vmath.vector3(), '/ground#co', "
          "vmath.vector3(), {enable_motor = 1})", "joint property table field enable_motor must be of boolean type." },
        { "physics.create_joint(physics.JOINT_TYPE_SLIDER, '/box#co', 'j', vmath.vector3(), '/ground#co', "
          "vmath.vector3(), {local_axis_a = vmath.vector4()})",
          "joint property table field local_axis_a must be of vmath.vector3 type." },
        { "physics.create_joint(physics.JOINT_TYPE_SLIDER, '/box#co', 'j', vmath.vector3(), '/ground#co', "
          "vmath.vector3(), {lower_translation = 2, upper_translation = 1})",
          "property field 'lower_translation' must be lower or equal to 'upper_translation'" },
        { "physics.create_joint(physics.JOINT_TYPE_SPRING, '/box#co', 'j', vmath.vector3(), '/ground#co', "
          "vmath.vector3(), 5)", "argument 7 to physics.connect_joint must be either nil or table." },
        // Limits that are not ordered because one is not a number, and an object joined to itself.
        { "physics.create_joint(physics.JOINT_TYPE_HINGE, '/box#co', 'j', vmath.vector3(), '/ground#co', "
          "vmath.vector3(), {lower_angle = 0/0})", "property field 'lower_angle' must be lower or equal to 'upper_angle'" },
        { "physics.create_joint(physics.JOINT_TYPE_SLIDER, '/box#co', 'j', vmath.vector3(), '/ground#co', "
          "vmath.vector3(), {upper_translation = 0/0})",
          "property field 'lower_translation' must be lower or equal to 'upper_translation'" },
        { "physics.create_joint(physics.JOINT_TYPE_HINGE, '/box#co', 'j', vmath.vector3(), '/box#co', "
          "vmath.vector3(1, 0, 0))", "could not create joint: unknown error (5)" },
        { "physics.create_joint(physics.JOINT_TYPE_SPRING, '/box#co', 'j', vmath.vector3(), '/nobody#co', "
          "vmath.vector3())", "not found" },
        { "physics.get_joint_properties('/box#co', 'none')", "unable to get joint properties for none: joint id not "
          "found (3)" },
        { "physics.set_hflip('/box#script', true)", "Component expected to be of type" },
    };
    // The cases share one world and mostly the same joint id 'j'. A refused create_joint that left
    // its joint behind would make a later case fail with "already exist" instead of its own error.
    for (const Case& c : cases)
    {
        std::string err = StepIn("/box", c.body);
        EXPECT_NE(err.find(c.error), std::string::npos) << c.body << "\n  raised: " << err;
    }
    // Nothing above left a joint or a stuck stack behind.
    EXPECT_EQ(StepIn("/box", "return physics.get_gravity()"), "");
    EXPECT_EQ(Eval("RESULT.y"), "-10");
}

TEST_F(PhysicsTest, JointPropertiesRoundTripAndLoseTheirSecondEnd)
{
    // Far below, so the boxes stay in free fall for the whole test and no contact disturbs the
    // joints. It also serves as the other end of a joint near the end.
    ASSERT_TRUE(SpawnAt("/ground.goc", "/ground", Point3(0, -20.0f, 0)));
    ASSERT_TRUE(SpawnAt("/box.goc", "/a", Point3(-2.0f, 5.0f, 0)));
    zvGameObject::HInstance b = SpawnAt("/box.goc", "/b", Point3(2.0f, 5.0f, 0));
    ASSERT_TRUE(b);
    // The boxes are spawned 4 apart, which is the spring's length, so it starts at rest.
    EXPECT_EQ(StepIn("/a", "physics.create_joint(physics.JOINT_TYPE_SPRING, '/a#co', 'spring', vmath.vector3(), "
                           "'/b#co', vmath.vector3(), {length = 4, frequency = 2, damping = 0.5})"), "");
    EXPECT_EQ(StepIn("/a", "return physics.get_joint_properties('/a#co', 'spring')"), "");
    // collide_connected was not given above, so the false read here is its default.
    EXPECT_EQ(Eval("RESULT.length .. ' ' .. RESULT.frequency .. ' ' .. RESULT.damping .. ' ' .. "
                   "tostring(RESULT.collide_connected)"), "4 2 0.5 false");
    // Left-out fields return to their defaults.
    EXPECT_EQ(StepIn("/a", "physics.set_joint_properties('/a#co', 'spring', {length = 3}) "
                           "return physics.get_joint_properties('/a#co', 'spring')"), "");
    EXPECT_EQ(Eval("RESULT.length .. ' ' .. RESULT.frequency .. ' ' .. RESULT.damping"), "3 0 0");
    EXPECT_EQ(StepIn("/a", "physics.create_joint(physics.JOINT_TYPE_HINGE, '/a#co', 'hinge', vmath.vector3(0.5, 0, 0), "
                           "'/b#co', vmath.vector3(-0.5, 0, 0), {lower_angle = -1, upper_angle = 1, enable_limit = "
                           "true, motor_speed = 2, max_motor_torque = 5, enable_motor = true})"), "");
    EXPECT_EQ(StepIn("/a", "return physics.get_joint_properties('/a#co', 'hinge')"), "");
    // The limits and motor values come back as they were set. joint_angle is measured from the
    // bodies, so only its type is checked.
    EXPECT_EQ(Eval("RESULT.lower_angle .. ' ' .. RESULT.upper_angle .. ' ' .. tostring(RESULT.enable_limit) .. ' ' "
                   ".. RESULT.motor_speed .. ' ' .. RESULT.max_motor_torque .. ' ' .. type(RESULT.joint_angle)"),
              "-1 1 true 2 5 number");
    EXPECT_EQ(StepIn("/a", "return physics.get_joint_reaction_force('/a#co', 'spring')"), "");
    EXPECT_EQ(Eval("type(RESULT.x)"), "number");
    EXPECT_EQ(StepIn("/a", "return physics.get_joint_reaction_torque('/a#co', 'hinge')"), "");
    EXPECT_EQ(Eval("type(RESULT)"), "number");
    // Joints belong to their first end.
    EXPECT_NE(StepIn("/a", "physics.create_joint(physics.JOINT_TYPE_FIXED, '/a#co', 'spring', vmath.vector3(), "
                           "'/b#co', vmath.vector3())")
                  .find("could not create joint: a joint with that id already exist (2)"), std::string::npos);
    // "/b" is only the second end of the spring, so asking through its collision object finds no
    // such id.
    EXPECT_NE(StepIn("/a", "physics.get_joint_properties('/b#co', 'spring')").find("joint id not found (3)"),
              std::string::npos);
    // A limit that is not a number leaves the hinge as it was.
    EXPECT_NE(StepIn("/a", "physics.set_joint_properties('/a#co', 'hinge', {lower_angle = 0/0, enable_limit = true})")
                  .find("property field 'lower_angle' must be lower or equal to 'upper_angle'"), std::string::npos);
    // Destroying works once and frees the id; the second attempt gets error 3, the answer for an
    // id that is not known.
    EXPECT_EQ(StepIn("/a", "physics.destroy_joint('/a#co', 'hinge')"), "");
    EXPECT_NE(StepIn("/a", "physics.destroy_joint('/a#co', 'hinge')").find("could not disconnect joint: joint id not "
                                                                           "found (3)"), std::string::npos);

    // The second end goes: the joint stays with the first end, not connected.
    zvGameObject::Delete(m_Collection, b, false);
    Frame(kDT);
    // Error 4 differs from error 3: the id is still known to the first end, but there is no joint
    // behind it any more.
    EXPECT_NE(StepIn("/a", "physics.get_joint_properties('/a#co', 'spring')")
                  .find("unable to get joint properties for spring: joint not connected (4)"), std::string::npos);
    EXPECT_NE(StepIn("/a", "physics.destroy_joint('/a#co', 'spring')").find("joint not connected (4)"),
              std::string::npos);
    // The id also stays taken, so even a joint of another type to another object is refused under
    // it.
    EXPECT_NE(StepIn("/a", "physics.create_joint(physics.JOINT_TYPE_FIXED, '/a#co', 'spring', vmath.vector3(), "
                           "'/ground#co', vmath.vector3())").find("already exist (2)"), std::string::npos);
    // A few more steps make sure the simulation still runs with the disconnected joint left in
    // place.
    for (int i = 0; i < 5; ++i)
        Frame(kDT);
}

TEST_F(PhysicsTest, JointsOfAReloadedCollisionObjectStayConnected)
{
    ASSERT_TRUE(SpawnAt("/ground.goc", "/ground", Point3(0, -20.0f, 0)));
    zvGameObject::HInstance a = SpawnAt("/box.goc", "/a", Point3(-2.0f, 5.0f, 0));
    zvGameObject::HInstance b = SpawnAt("/box.goc", "/b", Point3(2.0f, 5.0f, 0));
    ASSERT_TRUE(a && b);
    // One joint in each direction: "/a" owns the spring and "/b" the hinge. A rebuilt object
    // therefore has to get back the joints it owns and also those in which it is the second end.
    EXPECT_EQ(StepIn("/a", "physics.create_joint(physics.JOINT_TYPE_SPRING, '/a#co', 'spring', vmath.vector3(), "
                           "'/b#co', vmath.vector3(), {length = 4, frequency = 2, damping = 0.5}) "
                           "physics.create_joint(physics.JOINT_TYPE_HINGE, '/b#co', 'hinge', vmath.vector3(0, 1, 0), "
                           "'/a#co', vmath.vector3(), {enable_limit = true, lower_angle = -0.5, upper_angle = 0.5, "
                           "collide_connected = true})"), "");
    // Both ends are built anew from the reloaded resource.
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/box.collisionobjectc", 0));
    EXPECT_EQ(StepIn("/a", "return physics.get_joint_properties('/a#co', 'spring')"), "");
    EXPECT_EQ(Eval("RESULT.length .. ' ' .. RESULT.frequency .. ' ' .. RESULT.damping .. ' ' .. "
                   "tostring(RESULT.collide_connected)"), "4 2 0.5 false");
    EXPECT_EQ(StepIn("/b", "return physics.get_joint_properties('/b#co', 'hinge')"), "");
    EXPECT_EQ(Eval("RESULT.lower_angle .. ' ' .. RESULT.upper_angle .. ' ' .. tostring(RESULT.enable_limit) .. ' ' "
                   ".. tostring(RESULT.collide_connected)"), "-0.5 0.5 true true");
    // The spring acts on the new bodies: shortened, it pulls the two boxes together.
    EXPECT_EQ(StepIn("/a", "physics.destroy_joint('/b#co', 'hinge')"), "");
    EXPECT_EQ(StepIn("/a", "physics.set_joint_properties('/a#co', 'spring', {length = 1, frequency = 2, "
                           "damping = 1})"), "");
    for (int i = 0; i < 60; ++i)
        Frame(kDT);
    Point3 pa = zvGameObject::GetPosition(a), pb = zvGameObject::GetPosition(b);
    // They were spawned 4 apart. A spring still tied to the old bodies would have no effect on
    // these positions.
    EXPECT_LT(zvVectormath::dist(pa, pb), 2.0f);
    EXPECT_EQ(StepIn("/a", "physics.destroy_joint('/a#co', 'spring')"), "");
    EXPECT_NE(StepIn("/a", "physics.destroy_joint('/a#co', 'spring')").find("joint id not found (3)"),
              std::string::npos);
    // The hinge was destroyed above, so its owner "/b" no longer knows the id.
    EXPECT_NE(StepIn("/a", "physics.get_joint_properties('/b#co', 'hinge')").find("joint id not found (3)"),
              std::string::npos);
}

TEST_F(PhysicsTest, GravityPropertiesAndVelocityRequests)
{
    zvGameObject::HInstance box = SpawnAt("/box.goc", "/box", Point3(0, 0, 0));
    ASSERT_TRUE(box);
    // Without gravity and damping nothing changes the speed, so the distance covered can be worked
    // out exactly.
    EXPECT_EQ(StepIn("/box", "physics.set_gravity(vmath.vector3(0, 0, 0)) "
                             "go.set('#co', 'linear_velocity', vmath.vector3(3, 0, 0)) "
                             "go.set('#co', 'linear_damping', 0) "
                             "return physics.get_gravity()"), "");
    EXPECT_EQ(Eval("RESULT.x .. ' ' .. RESULT.y"), "0 0");
    for (int i = 0; i < 30; ++i)
        Frame(kDT);
    // The call to StepIn ran a frame as well, and the new velocity already counted in it: 31 steps
    // of 3 / 60 make 1.55, which is 1.5 + 0.05.
    EXPECT_NEAR(zvGameObject::GetPosition(box).getX(), 1.5f + 3.0f * kDT, 1e-3f);
    EXPECT_EQ(StepIn("/box", "return { go.get('#co', 'mass'), go.get('#co', 'linear_velocity').x, "
                             "go.get('#co', 'angular_velocity').z }"), "");
    EXPECT_EQ(Eval("RESULT[1] .. ' ' .. RESULT[2] .. ' ' .. RESULT[3]"), "1 3 0");
    // The mass can be read but not written, and a velocity has to be a vector. Both raise an
    // error, of which only the presence is checked.
    EXPECT_NE(StepIn("/box", "go.set('#co', 'mass', 2)"), "");
    EXPECT_NE(StepIn("/box", "go.set('#co', 'linear_velocity', 2)"), "");
    EXPECT_EQ(StepIn("/box", "msg.post('#co', 'request_velocity')"), "");
    Frame(kDT);
    EXPECT_EQ(Number("first('velocity_response', '/box').linear_velocity.x"), 3);
    // Disabled, the object stops following the simulation.
    EXPECT_EQ(StepIn("/box", "msg.post('#co', 'disable')"), "");
    // Gives the "disable" message a frame to take effect before the position is noted.
    Frame(kDT);
    float x = zvGameObject::GetPosition(box).getX();
    for (int i = 0; i < 10; ++i)
        Frame(kDT);
    // Compared exactly: once disabled, the object's position is not written at all, so not even
    // rounding may change it.
    EXPECT_EQ(zvGameObject::GetPosition(box).getX(), x);
    EXPECT_EQ(StepIn("/box", "msg.post('#co', 'enable')"), "");
    Frame(kDT);
    // The velocity is set anew, so the check does not depend on whether it survived the time the
    // object was disabled.
    EXPECT_EQ(StepIn("/box", "go.set('#co', 'linear_velocity', vmath.vector3(3, 0, 0))"), "");
    for (int i = 0; i < 10; ++i)
        Frame(kDT);
    EXPECT_GT(zvGameObject::GetPosition(box).getX(), x);
}

TEST_F(PhysicsTest, ObjectsWithImpossibleMassesAreNotCreated)
{
    struct Case { const char* prototype; const char* line; };
    // Mass 0 is refused for shape type 0 and mass 2 for type 1. The last line of the test spawns
    // another kinematic object, so it is the mass and not the type that is refused.
    const Case cases[] = {
        { "/bad_mass.goc", "Invalid mass 0.000000 for shape type 0" },
        { "/heavy_kinematic.goc", "Invalid mass 2.000000 for shape type 1" },
    };
    for (const Case& c : cases)
    {
        // One capture per case, so the message of the first cannot pass for that of the second.
        LogCapture log;
        EXPECT_FALSE(SpawnAt(c.prototype, c.prototype, Point3(0, 0, 0))) << c.prototype;
        EXPECT_TRUE(log.Contains(c.line)) << c.prototype;
    }
    EXPECT_TRUE(SpawnAt("/kinematic.goc", "/kinematic", Point3(0, 0, 0)));
}

TEST_F(PhysicsTest, SeventeenthGroupNameGetsNoBit)
{
    // "box" and m0 to m14 take the 16 bits of the collection; m15 is one too many (m16 was cut at load).
    LogCapture log;
    ASSERT_TRUE(SpawnAt("/mask17.goc", "/many", Point3(0, 0, 0)));
    EXPECT_TRUE(log.Contains("The collision group 'm15' could not be used since the maximum group count has been "
                             "reached (16)."));
    // Checks the other side of the limit: "box" and m0 to m14 make exactly 16, so m14 still gets
    // its bit.
    EXPECT_FALSE(log.Contains("'m14' could not be used"));
    // A ray mask naming it hits nothing; the object is still found through its own group.
    EXPECT_EQ(StepIn("/many", "return { physics.raycast(vmath.vector3(0, 5, 0), vmath.vector3(0, -5, 0), "
                              "{hash('m15')}), physics.raycast(vmath.vector3(0, 5, 0), vmath.vector3(0, -5, 0), "
                              "{hash('box')}) }"), "");
    // A miss leaves a hole at index 1, so the two results are looked at by index and not counted
    // with "#".
    EXPECT_EQ(Eval("RESULT[1] == nil and RESULT[2] ~= nil"), "true");
}

TEST_F(PhysicsTest, DisableBeforeTheFirstUpdateKeepsTheObjectStill)
{
    zvGameObject::HInstance box = SpawnAt("/box.goc", "/box", Point3(0, 5.0f, 0));
    ASSERT_TRUE(box);
    const zvRSF::Descriptor* disable = zvRSF::GetDescriptorFromHash(zvHashString64("disable"));
    ASSERT_TRUE(disable);
    // Posted from C++ before any frame has run, so the message is waiting when the object gets its
    // first update. "disable" has no fields, hence no data and size 0.
    PostTo("/box", "co", disable, 0, 0);
    for (int i = 0; i < 30; ++i)
        Frame(kDT);
    // Exact, because a single step under gravity would already have moved the box.
    EXPECT_EQ(zvGameObject::GetPosition(box).getY(), 5.0f);
}

TEST_F(PhysicsTest, DisableAfterAReloadStopsTheNewObject)
{
    // The object of a reloaded collision object is still in the update: "disable" stops it at once,
    // "enable" lets it fall again.
    zvGameObject::HInstance box = SpawnAt("/box.goc", "/box", Point3(0, 5.0f, 0));
    ASSERT_TRUE(box);
    Frame(kDT);
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/box.collisionobjectc", 0));
    EXPECT_EQ(StepIn("/box", "msg.post('#co', 'disable')"), "");
    // The height is noted only after this frame; how far the box fell before the message took
    // effect does not matter.
    Frame(kDT);
    float y = zvGameObject::GetPosition(box).getY();
    for (int i = 0; i < 10; ++i)
        Frame(kDT);
    EXPECT_EQ(zvGameObject::GetPosition(box).getY(), y);
    EXPECT_EQ(StepIn("/box", "msg.post('#co', 'enable')"), "");
    for (int i = 0; i < 10; ++i)
        Frame(kDT);
    EXPECT_LT(zvGameObject::GetPosition(box).getY(), y);
}

TEST_F(PhysicsTest, GridShapeMessagesNeedATileGrid)
{
    ASSERT_TRUE(SpawnAt("/box.goc", "/box", Point3(0, 0, 0)));
    LogCapture log;
    // The script call itself succeeds, since posting a message raises nothing. The refusals appear
    // in the log once the box, which has no tile grid, handles the messages.
    EXPECT_EQ(StepIn("/box", "msg.post('#co', 'set_grid_shape_hull', {shape = 0, row = 0, column = 0, hull = 0, "
                             "flip_horizontal = 0, flip_vertical = 0}) "
                             "msg.post('#co', 'enable_grid_shape_layer', {shape = 0, enable = 0})"), "");
    Frame(kDT);
    EXPECT_TRUE(log.Contains("Hulls can only be set for collision objects with tile grids as shape."));
    EXPECT_TRUE(log.Contains("Layer visibility can only be set on tile grids"));
}

namespace
{
    // The same 2D set-up with room for one collision pair per step, so two boxes on the ground are
    // already too many.
    class PhysicsOverflowTest : public PhysicsTest
    {
    public:
        PhysicsOverflowTest() : PhysicsTest(false, 1) {}
    };
}

TEST_F(PhysicsOverflowTest, OnlyThePairsWithinTheLimitAreReportedAndTheWarningComesOnce)
{
    ASSERT_TRUE(SpawnAt("/ground.goc", "/ground", Point3(0, 0, 0)));
    // At y = 1.5 both boxes touch the ground from the start, so there are two pairs to report from
    // the first frames on.
    ASSERT_TRUE(SpawnAt("/box.goc", "/left", Point3(-3.0f, 1.5f, 0)));
    ASSERT_TRUE(SpawnAt("/box.goc", "/right", Point3(3.0f, 1.5f, 0)));
    // Opened before the first frame and kept to the end: the limit is exceeded in frame after
    // frame, yet the warning may appear only once in all of them.
    LogCapture log;
    for (int i = 0; i < 10; ++i)
        Frame(kDT);
    Run("MESSAGES = {}");
    Frame(kDT);
    // One pair: two messages, the ground's and one box's.
    EXPECT_EQ(Number("count('collision_response')"), 2);
    EXPECT_EQ(Number("count('collision_response', '/ground')"), 1);
    // Which of the two boxes gets reported is left open; only the sum is fixed.
    EXPECT_EQ(Number("count('collision_response', '/left') + count('collision_response', '/right')"), 1);
    int warnings = 0;
    for (const std::string& line : log.Lines())
        if (line.find("Maximum number of collisions (1) reached, messages have been lost. Tweak "
                      "\"physics.max_collisions\" in the config file.") != std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1);
}

// ---- resources ----

TEST_F(PhysicsTest, ResourcesRefuseWhatTheyCannotBuild)
{
    // A case can look for one line only, so the dart is loaded twice: once for the shape's own
    // message and once for the one naming the collision object. The counts are of numbers, three
    // to a vertex: 17 vertices give 51, while 11 does not divide into whole vertices. The convex
    // shape with a capsule loads and still logs its line.
    const ResourceCase cases[] = {
        { "/box.collisionobjectc", true, 0 },
        { "/hull4.collisionobjectc", true, 0 },
        { "/hull9.collisionobjectc", true, 0 },   // within the 16 vertices of the shape layer
        { "/hull17.collisionobjectc", false, "A 2D hull needs 3 to 16 vertices (x, y, z each), got 51 numbers" },
        { "/hull_two.collisionobjectc", false, "A 2D hull needs 3 to 16 vertices" },
        { "/hull_ragged.collisionobjectc", false, "A 2D hull needs 3 to 16 vertices (x, y, z each), got 11 numbers" },
        { "/dart.collisionobjectc", false, "Polygon shape is not convex: vertex 3 lies outside its edge from vertex 1 to 2." },
        { "/dart.collisionobjectc", false, "Shape 0 of the collision object '/dart.collisionobjectc' could not be created." },
        { "/out_of_range.collisionobjectc", false, "Index out of range to shape data for shape index 0" },
        { "/huge_index.collisionobjectc", false, "Index out of range to shape data for shape index 0" },
        { "/no_shapes.collisionobjectc", false, "No shapes found in collision object" },
        { "/capsule.collisionobjectc", false, "Capsules are not supported in 2D." },
        { "/mask17.collisionobjectc", true, "has a collision mask containing more than 16 groups, the rest will be "
                                            "ignored." },
        { "/sphere.convexshapec", true, 0 },
        { "/sphere_two.convexshapec", false, "Invalid sphere shape" },
        { "/box_two.convexshapec", false, "Invalid box shape" },
        { "/hull9.convexshapec", true, 0 },
        { "/hull_short.convexshapec", false, "Invalid hull shape" },
        { "/capsule.convexshapec", true, "Capsules are not supported in 2D." },
    };
    for (const ResourceCase& c : cases)
        ExpectLoad(c);
}

TEST_F(PhysicsTest, TruncatedCollisionObjectIsAFormatError)
{
    std::string dir = std::string(ZV_TEST_BINARY_DIR) + "/fixtures/components";
    std::string bytes = zvTest::ReadFile(dir + "/box.collisionobjectc");
    // Makes the three cuts below differ: from 21 bytes they would leave 10, 20 and 3.
    ASSERT_GT(bytes.size(), 20u);
    char name[64];
    // The file goes into the shared fixture directory, where the factory can find it; the process
    // id keeps test runs at the same time apart.
    snprintf(name, sizeof(name), "/truncated_%d.collisionobjectc", (int)getpid());
    // Half the file, all but its last byte, and a stump of 3 bytes. None may load, not even the
    // one that is a single byte short.
    for (size_t cut : { bytes.size() / 2, bytes.size() - 1, (size_t)3 })
    {
        zvTest::WriteFile(dir + name, bytes.substr(0, cut));
        void* resource = 0;
        EXPECT_NE(zvResource::RESULT_OK, zvResource::Get(m_Factory, name, &resource)) << cut;
        if (resource)
            zvResource::Release(m_Factory, resource);
    }
    remove((dir + name).c_str());
}

// ---- 3D ----

namespace
{
    // A raw Bullet world with the solver settings the engine pins: the ground box and a dropped ball.
    struct RawBullet
    {
        RawBullet(float y)
        : m_Broadphase(btVector3(-1000, -1000, -1000), btVector3(1000, 1000, 1000), 1024)
        , m_Dispatcher(&m_Configuration)
        , m_World(&m_Dispatcher, &m_Broadphase, &m_Solver, &m_Configuration)
        , m_Sphere(0.5f)
        , m_Box(btVector3(10.0f, 1.0f, 10.0f))
        {
            zvPhysicsTest::PinEngineSolverSettings(m_World);
            m_SphereCompound.addChildShape(btTransform::getIdentity(), &m_Sphere);
            m_BoxCompound.addChildShape(btTransform::getIdentity(), &m_Box);
            btVector3 inertia;
            // The inertia has to match the mass of 1 passed below, or the ball would turn
            // differently once it touches the ground.
            m_SphereCompound.calculateLocalInertia(1.0f, inertia);
            // The 0 means no motion state, so the pose is read from the body's own world
            // transform, which starts from m_startWorldTransform.
            btRigidBody::btRigidBodyConstructionInfo sphere_info(1.0f, 0, &m_SphereCompound, inertia);
            sphere_info.m_startWorldTransform.setOrigin(btVector3(0.0f, y, 0.0f));
            sphere_info.m_friction = 0.5f;
            m_Body = new btRigidBody(sphere_info);
            // Bullet turns this force on for new bodies. It is cleared so that the raw ball is
            // integrated in the same way as the engine's.
            m_Body->setFlags(m_Body->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
            btRigidBody::btRigidBodyConstructionInfo box_info(0.0f, 0, &m_BoxCompound, btVector3(0, 0, 0));
            box_info.m_friction = 0.5f;
            m_Ground = new btRigidBody(box_info);
            m_Ground->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
            m_World.addRigidBody(m_Body, 1, 0xffff);
            m_World.addRigidBody(m_Ground, 1, 0xffff);
        }
        ~RawBullet()
        {
            // The world keeps plain pointers to the bodies, so they are taken out before they are
            // deleted. The world itself still exists here, since members are destroyed after this
            // body has run.
            m_World.removeRigidBody(m_Body);
            m_World.removeRigidBody(m_Ground);
            delete m_Body;
            delete m_Ground;
        }
        // The order of these members matters. The world keeps pointers to the four above it, so
        // they have to be built before it and destroyed after it, and C++ follows the order of
        // declaration.
        btDefaultCollisionConfiguration     m_Configuration;
        btAxisSweep3                        m_Broadphase;
        btCollisionDispatcher               m_Dispatcher;
        btSequentialImpulseConstraintSolver m_Solver;
        btDiscreteDynamicsWorld             m_World;
        btSphereShape                       m_Sphere;
        btBoxShape                          m_Box;
        // The false turns off the compound's tree over its child shapes, which is on by default.
        btCompoundShape                     m_SphereCompound { false };
        btCompoundShape                     m_BoxCompound { false };
        btRigidBody*                        m_Body;
        btRigidBody*                        m_Ground;
    };

    // Runs the shared fixture with a Bullet context; SpawnAt, StepIn and the Lua helpers work as
    // in 2D.
    class Physics3DTest : public PhysicsTest
    {
    public:
        Physics3DTest() : PhysicsTest(true) {}
    };
}

TEST_F(Physics3DTest, SphereComesToRestOnABoxAndRaysHitIt)
{
    ASSERT_TRUE(SpawnAt("/ground.goc", "/ground", Point3(0, 0, 0)));
    zvGameObject::HInstance ball = SpawnAt("/ball.goc", "/ball", Point3(0, 3.0f, 0));
    ASSERT_TRUE(ball);
    RawBullet raw(3.0f);
    for (int i = 0; i < 180; ++i)
    {
        Frame(kDT);
        // The step handed over equals the fixed step and at most one substep is allowed, so each
        // call makes one step, like the frame before it.
        raw.m_World.stepSimulation(kDT, 1, 1.0f / 60.0f);
        ASSERT_NEAR(zvGameObject::GetPosition(ball).getY(), raw.m_Body->getWorldTransform().getOrigin().y(), 1e-3f)
            << "frame " << i;
    }
    // The ground's top at 1 plus the radius of 0.5.
    EXPECT_NEAR(zvGameObject::GetPosition(ball).getY(), 1.5f, 0.02f);
    EXPECT_NEAR(zvGameObject::GetPosition(ball).getX(), 0.0f, 1e-3f);
    EXPECT_GT(Number("count('collision_response', '/ball')"), 0);
    EXPECT_NEAR(Number("first('contact_point_response', '/ball').normal.y"), 1.0, 1e-3);
    EXPECT_EQ(StepIn("/ball", "return { go.get('#co', 'linear_velocity') }"), "");
    // A resting body may keep a tiny velocity from the solver, so this asks for nearly 0 and not
    // for exactly 0.
    EXPECT_LT(fabs(Number("RESULT[1].y")), 0.05);

    EXPECT_EQ(StepIn("/ball", "return physics.raycast(vmath.vector3(3, 10, 0), vmath.vector3(3, -10, 0), "
                              "{hash('ground')})"), "");
    // From y = 10 down to the top at y = 1 are 9 of the ray's 20 units. At x = 3 it passes beside
    // the ball, which lies at x = 0.
    EXPECT_NEAR(Number("RESULT.fraction"), 0.45, 1e-4);
    EXPECT_NEAR(Number("RESULT.normal.y"), 1.0, 1e-4);
    EXPECT_EQ(StepIn("/ball", "physics.raycast_async(vmath.vector3(3, 10, 0), vmath.vector3(3, -10, 0), "
                              "{hash('ground')}, 9)"), "");
    Frame(kDT);
    Frame(kDT);
    EXPECT_EQ(Number("first('ray_cast_response', '/ball').request_id"), 9);
}

TEST_F(Physics3DTest, TwoDimensionalFeaturesAreRefused)
{
    ASSERT_TRUE(SpawnAt("/ground.goc", "/ground", Point3(0, 0, 0)));
    ASSERT_TRUE(SpawnAt("/ball.goc", "/ball", Point3(0, 3.0f, 0)));
    LogCapture log;
    // The refusals take different ways: set_hflip raises an error, create_joint raises one and
    // also logs, and the grid message raises nothing and only logs when it is handled.
    EXPECT_NE(StepIn("/ball", "physics.set_hflip('#co', true)").find("function only available in 2D physics"),
              std::string::npos);
    EXPECT_NE(StepIn("/ball", "physics.create_joint(physics.JOINT_TYPE_SPRING, '#co', 'j', vmath.vector3(), "
                              "'/ground#co', vmath.vector3())").find("could not create joint: not supported (1)"),
              std::string::npos);
    EXPECT_TRUE(log.Contains("joints are currently only available in 2D physics"));
    EXPECT_EQ(StepIn("/ball", "msg.post('#co', 'set_grid_shape_hull', {shape = 0, row = 0, column = 0, hull = 0, "
                              "flip_horizontal = 0, flip_vertical = 0})"), "");
    Frame(kDT);
    EXPECT_TRUE(log.Contains("Grid shape hulls can only be set for 2D physics."));
}

TEST_F(Physics3DTest, ShapesLoadInTheirOwnDimension)
{
    // Much of this is the reverse of the 2D list: the capsule and the hull of 17 points load here,
    // while the flat hulls that are valid polygons in 2D are refused.
    const ResourceCase cases[] = {
        { "/capsule.collisionobjectc", true, 0 },
        { "/hull17.collisionobjectc", true, 0 },
        { "/out_of_range.collisionobjectc", false, "Index out of range to shape data for shape index 0" },
        { "/capsule.convexshapec", true, 0 },
        { "/hull_short.convexshapec", false, "Invalid hull shape" },
        // Hulls in one plane (z = 0) have no volume.
        { "/hull9.collisionobjectc", false, "Convex hull shape of 9 points has no volume" },
        { "/hull9.convexshapec", false, "Convex hull shape of 3 points has no volume" },
    };
    for (const ResourceCase& c : cases)
        ExpectLoad(c);
}

TEST_F(Physics3DTest, AReloadThatMakesNoObjectLeavesTheComponentWithoutOne)
{
    // The ball reloads as a dynamic object without mass: no object can be made of it and the old one
    // goes. Messages and property writes are ignored, each kind told once; the ball reads and answers
    // "request_velocity" as at rest.
    std::string dir = std::string(ZV_TEST_BINARY_DIR) + "/fixtures/components";
    const char* file = "/orphan_ball.collisionobjectc";
    // The ball gets a file of its own, which can be rewritten without changing the fixture that
    // other tests load.
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/ball.collisionobjectc"));
    ASSERT_TRUE(SpawnAt("/ground.goc", "/ground", Point3(0, 0, 0)));
    zvGameObject::HInstance ball = SpawnAt("/orphan_ball.goc", "/ball", Point3(0, 3.0f, 0));
    ASSERT_TRUE(ball);
    Frame(kDT);
    LogCapture log;
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/bad_mass.collisionobjectc"));
    // The reload itself succeeds, since the new resource loads; it is the component that cannot
    // make an object from it, and only the log tells.
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, file, 0));
    EXPECT_TRUE(log.Contains("Could not recreate collision object component, not reloaded."));
    float y = zvGameObject::GetPosition(ball).getY();
    // A second round of the same messages and writes shows that each notice is not repeated.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(StepIn("/ball", "msg.post('#co', 'disable') msg.post('#co', 'enable') "
                                  "msg.post('#co', 'apply_force', {force = vmath.vector3(0, 100, 0), "
                                  "position = vmath.vector3()}) msg.post('#co', 'request_velocity') "
                                  "go.set('#co', 'linear_velocity', vmath.vector3(0, 5, 0)) "
                                  "return { go.get('#co', 'mass'), go.get('#co', 'linear_velocity').y }"), "");
        EXPECT_EQ(Eval("RESULT[1] .. ' ' .. RESULT[2]"), "0 0");
    }
    // Lets the messages of the second round be handled before the position and the answers are
    // checked.
    Frame(kDT);
    EXPECT_EQ(zvGameObject::GetPosition(ball).getY(), y);
    // Each "request_velocity" is answered, with the velocities of a body at rest.
    EXPECT_EQ(Number("count('velocity_response', '/ball')"), 2);
    EXPECT_EQ(Eval("(function() local m = first('velocity_response', '/ball') "
                   "return tostring(m.linear_velocity) .. ' ' .. tostring(m.angular_velocity) end)()"),
              "vmath.vector3(0, 0, 0) vmath.vector3(0, 0, 0)");
    // The count has to be exactly 1 for each kind of notice: 0 would mean the script's call was
    // ignored without a word, and 2 that it was told in both rounds.
    for (const char* told : { "\"enable\" and \"disable\" are ignored", "\"apply_force\" is ignored",
                              "\"request_velocity\" is answered as by an object at rest",
                              "property writes are ignored",
                              "its properties read as those of an object at rest" })
        EXPECT_EQ(1u, log.Count(std::string("The collision object '/ball#co' has no physics object: ") + told +
                                " until it has one.")) << told;

    // A reload that makes an object brings the ball back into the simulation.
    zvTest::WriteFile(dir + file, zvTest::ReadFile(dir + "/ball.collisionobjectc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, file, 0));
    // The mass is 1 again and no longer the 0 read above, so the component has a physics object
    // once more.
    EXPECT_EQ(StepIn("/ball", "return go.get('#co', 'mass')"), "");
    EXPECT_EQ(Eval("RESULT"), "1");
}
