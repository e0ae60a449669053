// Shared set-up of the 3D physics tests: owners whose transforms the world reads and writes, and a 3D
// context and world at a chosen scale that frees what the test made.
#ifndef ZV_PHYSICS_3D_TEST_UTIL_H
#define ZV_PHYSICS_3D_TEST_UTIL_H

#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "physics/physics.h"
#include "physics/test/physics_test_util.h"

// A game object as the world sees it: its transform is read when objects are created, enabled and
// stepped, and written by the motion states.
struct Owner
{
    Owner(float x = 0.0f, float y = 0.0f, float z = 0.0f)
    {
        m_Transform.SetIdentity();
        m_Transform.SetTranslation(zvPhysics::Vector3(x, y, z));
    }
    static void Get(void* user_data, zvTransform::Transform& transform) { transform = ((Owner*)user_data)->m_Transform; }
    // Set writes back position and rotation alone, so anything else the transform holds stays as
    // the test put it. Get and Set both cast the user data straight to Owner, so an object in a
    // world that uses them must carry an Owner.
    static void Set(void* user_data, const zvPhysics::Point3& position, const zvPhysics::Quat& rotation)
    {
        Owner* owner = (Owner*)user_data;
        owner->m_Transform.SetTranslation(zvPhysics::Vector3(position));
        owner->m_Transform.SetRotation(rotation);
        // Counts writes, not changes, so a test can tell a write of the same pose from no write.
        owner->m_SetCount++;
    }
    zvTransform::Transform m_Transform;
    int                    m_SetCount = 0;
};

// Owns what is made through Keep, Sphere, Box, Capsule and Object and deletes it in the
// destructor, so a copy of this struct would delete the same handles a second time.
struct PhysicsWorld3D
{
    struct Options
    {
        float    m_Scale = 1.0f;
        uint32_t m_RayCastLimit = 128;
        uint32_t m_OverlapCapacity = 16;
        float    m_ContactImpulseLimit = 0.0f;
        bool     m_AllowDynamicTransforms = false;
        bool     m_OwnerCallbacks = true;   // the world reads and writes Owner records
    };

    // The initializer list is compiled once the class is complete, so Options and its default
    // member values can be used there; GCC and Clang reject the same Options() as a default
    // argument of the constructor below.
    PhysicsWorld3D() : PhysicsWorld3D(Options()) {}
    explicit PhysicsWorld3D(const Options& options)
    {
        zvLib::SetDebugMode(true);
        zvPhysics::NewContextParams params;
        params.m_Scale = options.m_Scale;
        params.m_RayCastLimit3D = options.m_RayCastLimit;
        params.m_TriggerOverlapCapacity = options.m_OverlapCapacity;
        params.m_ContactImpulseLimit = options.m_ContactImpulseLimit;
        params.m_AllowDynamicTransforms = options.m_AllowDynamicTransforms;
        m_Context = zvPhysics::NewContext3D(params);
        EXPECT_NE(m_Context, nullptr);
        zvPhysics::NewWorldParams world_params;
        // With the callbacks off, world_params keeps its defaults and the user data need not be an
        // Owner.
        if (options.m_OwnerCallbacks)
        {
            world_params.m_GetWorldTransformCallback = Owner::Get;
            world_params.m_SetWorldTransformCallback = Owner::Set;
        }
        m_World = zvPhysics::NewWorld3D(m_Context, world_params);
        EXPECT_NE(m_World, nullptr);
    }
    ~PhysicsWorld3D()
    {
        // Deleting an object takes the world and deleting the world takes the context, so the
        // objects go first and the context last. The shapes wait until no object uses them.
        for (zvPhysics::HCollisionObject3D object : m_Objects)
            zvPhysics::DeleteCollisionObject3D(m_World, object);
        zvPhysics::DeleteWorld3D(m_Context, m_World);
        for (zvPhysics::HCollisionShape3D shape : m_Shapes)
            zvPhysics::DeleteCollisionShape3D(shape);
        zvPhysics::DeleteContext3D(m_Context);
    }

    zvPhysics::HCollisionShape3D Keep(zvPhysics::HCollisionShape3D shape)
    {
        // The check is non-fatal because gtest's ASSERT macros work only in functions that return
        // void.
        EXPECT_NE(shape, nullptr);
        m_Shapes.push_back(shape);
        return shape;
    }
    zvPhysics::HCollisionShape3D Sphere(float radius) { return Keep(zvPhysics::NewSphereShape3D(m_Context, radius)); }
    zvPhysics::HCollisionShape3D Box(float hx, float hy, float hz)
    {
        return Keep(zvPhysics::NewBoxShape3D(m_Context, zvPhysics::Vector3(hx, hy, hz)));
    }
    zvPhysics::HCollisionShape3D Capsule(float radius, float height)
    {
        return Keep(zvPhysics::NewCapsuleShape3D(m_Context, radius, height));
    }

    // An object of one shape at its owner's transform. Dynamic objects get mass 1 unless given.
    zvPhysics::HCollisionObject3D Object(zvPhysics::HCollisionShape3D shape, zvPhysics::CollisionObjectType type,
                                         Owner* owner, uint16_t group = 1, uint16_t mask = 0xffff, float mass = 1.0f)
    {
        zvPhysics::CollisionObjectData data;
        data.m_Type = type;
        // For a type other than dynamic the mass argument is ignored and 0 is passed.
        data.m_Mass = type == zvPhysics::COLLISION_OBJECT_TYPE_DYNAMIC ? mass : 0.0f;
        data.m_UserData = owner;
        data.m_Group = group;
        data.m_Mask = mask;
        zvPhysics::HCollisionObject3D object = zvPhysics::NewCollisionObject3D(m_World, data, &shape, 1);
        EXPECT_NE(object, nullptr);
        m_Objects.push_back(object);
        return object;
    }

    // Deletes an object made by Object before the fixture does.
    void Delete(zvPhysics::HCollisionObject3D object)
    {
        // The handle leaves the list before the object is deleted, or the destructor would delete
        // it again. Object records a handle once, so it does not matter that erasing makes the
        // loop pass over the next entry.
        for (size_t i = 0; i < m_Objects.size(); ++i)
        {
            if (m_Objects[i] == object)
                m_Objects.erase(m_Objects.begin() + (long)i);
        }
        zvPhysics::DeleteCollisionObject3D(m_World, object);
    }

    void Step(StepRecorder& recorder, int steps = 1)
    {
        // The time step is the recorder's, 1/60 s unless a test changes it, so 60 steps are one
        // second. Reports of the steps pile up, as nothing is cleared in between.
        for (int i = 0; i < steps; ++i)
            zvPhysics::StepWorld3D(m_World, recorder.m_Context);
    }

    zvPhysics::HContext3D                      m_Context = 0;
    zvPhysics::HWorld3D                        m_World = 0;
    std::vector<zvPhysics::HCollisionObject3D> m_Objects;
    std::vector<zvPhysics::HCollisionShape3D>  m_Shapes;
};

#endif
