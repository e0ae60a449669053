// Shared set-up of the physics tests: a 2D context and world at a chosen scale, and recorders for the
// step's reports.
#ifndef ZV_PHYSICS_TEST_UTIL_H
#define ZV_PHYSICS_TEST_UTIL_H

#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "physics/physics.h"
#include "zvsdk/zvlib/log.h"

// Box, Circle and Object record what they make for the destructor. Hull sets and grid shapes have
// no helper here, so a test that makes them pushes them into m_HullSets and m_Shapes itself to
// have them freed.
struct PhysicsWorld
{
    // Sizes and positions given to the helpers stay in game units whatever the scale; at scale 0.5
    // a length of 2 becomes 1 inside Box2D.
    explicit PhysicsWorld(float scale = 1.0f, uint32_t ray_cast_limit = 64, uint32_t overlap_capacity = 16)
    {
        zvLib::SetDebugMode(true);
        zvPhysics::NewContextParams params;
        params.m_Scale = scale;
        params.m_RayCastLimit2D = ray_cast_limit;
        params.m_TriggerOverlapCapacity = overlap_capacity;
        m_Context = zvPhysics::NewContext2D(params);
        EXPECT_NE(m_Context, nullptr);
        m_World = zvPhysics::NewWorld2D(m_Context, zvPhysics::NewWorldParams());
    }
    ~PhysicsWorld()
    {
        // Objects go first, while the world they are deleted from exists and before the shapes
        // they were built from. Hull sets follow the shapes, since grid shapes are made from them,
        // and the context that made everything goes last.
        for (zvPhysics::HCollisionObject2D object : m_Objects)
            zvPhysics::DeleteCollisionObject2D(m_World, object);
        for (zvPhysics::HCollisionShape2D shape : m_Shapes)
            zvPhysics::DeleteCollisionShape2D(shape);
        zvPhysics::DeleteWorld2D(m_Context, m_World);
        for (zvPhysics::HHullSet2D set : m_HullSets)
            zvPhysics::DeleteHullSet2D(set);
        zvPhysics::DeleteContext2D(m_Context);
    }

    zvPhysics::HCollisionShape2D Box(float hx, float hy)
    {
        m_Shapes.push_back(zvPhysics::NewBoxShape2D(m_Context, zvPhysics::Vector3(hx, hy, 0.0f)));
        return m_Shapes.back();
    }
    zvPhysics::HCollisionShape2D Circle(float radius)
    {
        m_Shapes.push_back(zvPhysics::NewCircleShape2D(m_Context, radius));
        return m_Shapes.back();
    }
    // An object whose position is set right after creation (no owner transform callback).
    zvPhysics::HCollisionObject2D Object(zvPhysics::HCollisionShape2D shape, zvPhysics::CollisionObjectType type,
                                         float x, float y, void* user_data, uint16_t group = 1, uint16_t mask = 0xffff)
    {
        zvPhysics::CollisionObjectData data;
        data.m_Type = type;
        data.m_Mass = type == zvPhysics::COLLISION_OBJECT_TYPE_DYNAMIC ? 1.0f : 0.0f;
        data.m_UserData = user_data;
        data.m_Group = group;
        data.m_Mask = mask;
        zvPhysics::Vector3 translation(x, y, 0.0f);
        zvPhysics::Quat rotation = zvPhysics::Quat::identity();
        // The call takes parallel arrays of shapes, translations and rotations with one count;
        // each array here is a single local passed by address.
        m_Objects.push_back(zvPhysics::NewCollisionObject2D(m_World, data, &shape, &translation, &rotation, 1));
        return m_Objects.back();
    }

    zvPhysics::HContext2D                     m_Context;
    zvPhysics::HWorld2D                       m_World;
    std::vector<zvPhysics::HCollisionObject2D> m_Objects;
    std::vector<zvPhysics::HCollisionShape2D>  m_Shapes;
    std::vector<zvPhysics::HHullSet2D>         m_HullSets;
};

// A regular polygon (x, y pairs) whose flat top edge runs from vertex 0, where every piece of a fan
// meets.
inline std::vector<float> FlatTopPolygon(uint32_t n, float radius)
{
    std::vector<float> v;
    for (uint32_t i = 0; i < n; ++i)
    {
        // Vertices 0 and 1 lie half a step either side of straight up, which makes the top edge
        // flat, and the angle grows counter-clockwise. For n = 4 and radius 1, i = 0 gives 45
        // degrees, (0.707, 0.707), and i = 1 gives 135 degrees, (-0.707, 0.707). The 2.0f makes
        // the sum a float one, so i = 0 yields -1 and not a wrapped unsigned value.
        float a = 3.14159265f / 2 + (2.0f * i - 1) * 3.14159265f / n;
        v.push_back(radius * cosf(a));
        v.push_back(radius * sinf(a));
    }
    return v;
}

// Collects every report of the steps it is handed to.
struct StepRecorder
{
    // Keeps the two sides in the order they were reported. A test that does not know which side
    // its object is on has to look at both.
    struct Collision
    {
        void*    a;
        uint16_t group_a;
        void*    b;
        uint16_t group_b;
    };

    // Each callback gets this recorder's address as its user data, so a recorder must stay where
    // it was built: a copy's m_Context would still report into the original.
    StepRecorder()
    {
        m_Context.m_DT = 1.0f / 60.0f;
        m_Context.m_CollisionCallback = OnCollision;
        m_Context.m_CollisionUserData = this;
        m_Context.m_ContactPointCallback = OnContact;
        m_Context.m_ContactPointUserData = this;
        m_Context.m_RayCastCallback = OnRay;
        m_Context.m_RayCastUserData = this;
        m_Context.m_TriggerEnteredCallback = OnEnter;
        m_Context.m_TriggerEnteredUserData = this;
        m_Context.m_TriggerExitedCallback = OnExit;
        m_Context.m_TriggerExitedUserData = this;
    }
    // Empties the lists but leaves m_Context alone, so the same recorder goes on serving later
    // steps. Without a call, counts include the reports of earlier steps.
    void Clear()
    {
        m_Collisions.clear();
        m_Contacts.clear();
        m_Rays.clear();
        m_RayRequests.clear();
        m_Enters.clear();
        m_Exits.clear();
    }
    static bool OnCollision(void* a, uint16_t ga, void* b, uint16_t gb, void* self)
    {
        ((StepRecorder*)self)->m_Collisions.push_back({ a, ga, b, gb });
        return true;
    }
    static bool OnContact(const zvPhysics::ContactPoint& point, void* self)
    {
        ((StepRecorder*)self)->m_Contacts.push_back(point);
        return true;
    }
    // Response and request are pushed together, so the same index in m_Rays and m_RayRequests
    // belongs to one report.
    static void OnRay(const zvPhysics::RayCastResponse& response, const zvPhysics::RayCastRequest& request, void* self)
    {
        ((StepRecorder*)self)->m_Rays.push_back(response);
        ((StepRecorder*)self)->m_RayRequests.push_back(request);
    }
    static void OnEnter(const zvPhysics::TriggerEnter& enter, void* self) { ((StepRecorder*)self)->m_Enters.push_back(enter); }
    static void OnExit(const zvPhysics::TriggerExit& exit, void* self) { ((StepRecorder*)self)->m_Exits.push_back(exit); }

    zvPhysics::StepWorldContext          m_Context;
    std::vector<Collision>               m_Collisions;
    std::vector<zvPhysics::ContactPoint> m_Contacts;
    std::vector<zvPhysics::RayCastResponse> m_Rays;
    std::vector<zvPhysics::RayCastRequest>  m_RayRequests;
    std::vector<zvPhysics::TriggerEnter> m_Enters;
    std::vector<zvPhysics::TriggerExit>  m_Exits;
};

#endif
