// Records behind the physics handles and the Box2D adapters each 2D world owns. Only the physics
// module's sources include this.
#ifndef ZV_PHYSICS_PRIVATE_H
#define ZV_PHYSICS_PRIVATE_H

#include <box2d/box2d.h>

#include "physics/box2d/contact.h"
#include "physics/box2d/fixture.h"
#include "physics/overlap_cache.h"
#include "physics/physics.h"
#include "zvlib/hashtable.h"

#define ZV_LOG_DOMAIN "PHYSICS"
#include "zvsdk/zvlib/log.h"

namespace zvPhysics
{
    static const float MIN_SCALE = 0.01f;
    static const float MAX_SCALE = 1.0f;
    static const int32_t VELOCITY_ITERATIONS = 10;
    static const int32_t POSITION_ITERATIONS = 10;

    static const char* const PHYSICS_SOCKET_NAME = "@physics";

    // What a 2D and a 3D context share: their worlds, the debug drawing callbacks, the "@physics" socket
    // and the limits from the parameters, scaled into physics units.
    template <typename World>
    struct ContextCommon
    {
        ContextCommon()
        : m_Socket(0), m_Scale(1.0f), m_InvScale(1.0f), m_ContactImpulseLimit(0.0f), m_TriggerEnterLimit(0.0f),
          m_RayCastLimit(0), m_TriggerOverlapCapacity(0), m_AllowDynamicTransforms(0)
        {
        }
        zvArray<World*>    m_Worlds;
        DebugCallbacks     m_DebugCallbacks;
        zvMessage::HSocket m_Socket;
        float              m_Scale;
        float              m_InvScale;
        float              m_ContactImpulseLimit;   // physics units
        float              m_TriggerEnterLimit;     // physics units
        int32_t            m_RayCastLimit;
        int32_t            m_TriggerOverlapCapacity;
        uint32_t           m_AllowDynamicTransforms : 1;
    };

    // Refuses (and logs) a scale outside the valid range; written so that a NaN is refused too.
    bool CheckContextScale(float scale);

    // Fills the shared fields from the parameters and creates the socket. False (logged) when the
    // socket cannot be made; the caller then deletes the context.
    template <typename World>
    bool InitContextCommon(ContextCommon<World>* context, const NewContextParams& params, uint32_t ray_cast_limit)
    {
        float scale = params.m_Scale;
        context->m_Worlds.SetCapacity(params.m_WorldCount);
        context->m_Scale = scale;
        context->m_InvScale = 1.0f / scale;
        context->m_ContactImpulseLimit = params.m_ContactImpulseLimit * scale;
        context->m_TriggerEnterLimit = params.m_TriggerEnterLimit * scale;
        context->m_RayCastLimit = (int32_t)ray_cast_limit;
        context->m_TriggerOverlapCapacity = (int32_t)params.m_TriggerOverlapCapacity;
        context->m_AllowDynamicTransforms = params.m_AllowDynamicTransforms;
        context->m_DebugCallbacks.m_Scale = scale;
        context->m_DebugCallbacks.m_InvScale = context->m_InvScale;
        if (zvMessage::NewSocket(PHYSICS_SOCKET_NAME, &context->m_Socket) != zvMessage::RESULT_OK)
        {
            ZV_LOG_FATAL("Could not create socket '%s'.", PHYSICS_SOCKET_NAME);
            context->m_Socket = 0;
            return false;
        }
        return true;
    }

    // Deletes the worlds a context still has (with a warning naming how many, of which kind) and its socket.
    template <typename World>
    void DeleteContextCommon(ContextCommon<World>* context, const char* kind, void (*delete_world_objects)(World*))
    {
        if (context->m_Worlds.Size() > 0)
        {
            ZV_LOG_WARNING("Deleting %ud %s worlds since the context is deleted.", context->m_Worlds.Size(), kind);
            for (uint32_t i = 0; i < context->m_Worlds.Size(); ++i)
            {
                World* world = context->m_Worlds[i];
                delete_world_objects(world);
                delete world;
            }
        }
        if (context->m_Socket != 0)
            zvMessage::DeleteSocket(context->m_Socket);
    }

    struct Context2D : ContextCommon<World2D>
    {
        Context2D() : m_Gravity(0.0f, -10.0f) {}
        b2Vec2 m_Gravity;   // physics units
    };

    // The sink of a world's debug drawing: turns Box2D-style drawing calls into line and triangle lists
    // in game units for the context's debug callbacks.
    class DebugDraw2D : public b2Draw
    {
    public:
        explicit DebugDraw2D(DebugCallbacks* callbacks);
        void DrawPolygon(const b2Vec2* vertices, int32 vertex_count, const b2Color& color) override;
        void DrawSolidPolygon(const b2Vec2* vertices, int32 vertex_count, const b2Color& color) override;
        void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
        void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) override;
        void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
        void DrawTransform(const b2Transform& xf) override;
        void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;
        void DrawArrow(const b2Vec2& p, const b2Vec2& d, const b2Color& color);

        DebugCallbacks* m_Callbacks;
    };

    struct ContactDistance
    {
        float m_Distance[b2_maxManifoldPoints];
    };

    class ContactListener : public b2ContactListener
    {
    public:
        explicit ContactListener(HWorld2D world);
        // Penetration distances of the manifold as it stands before solving, kept for PostSolve.
        void PreSolve(b2Contact* contact, const b2Manifold* old_manifold) override;
        void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

        HWorld2D                m_World;
        const StepWorldContext* m_TempStepWorldContext;
    };

    // Detaches the engine's joint records from joints that Box2D destroys with their bodies: the
    // records stay with whoever holds their handles until DeleteJoint2D (or the world) frees them.
    class DestructionListener : public b2DestructionListener
    {
    public:
        void SayGoodbye(b2Joint* joint) override;
        void SayGoodbye(b2Fixture* fixture) override;
    };

    class ProcessRayCastResultCallback2D : public b2RayCastCallback
    {
    public:
        ProcessRayCastResultCallback2D();
        float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override;

        HContext2D                m_Context;
        RayCastResponse           m_Response;
        const RayCastRequest*     m_Request;
        RayCastCallback           m_Callback;
        zvArray<RayCastResponse>* m_Results;
        void*                     m_IgnoredUserData;
        uint16_t                  m_CollisionGroup;
        uint16_t                  m_CollisionMask;
        uint16_t                  m_ReturnAllResults : 1;
    };

    // A solved contact of a polygon fan piece, kept for the report after the step
    // (physics_2d_fan_reports.cpp).
    struct FanContact
    {
        const FixtureData* m_A;   // the shape children, A the lower of the two
        const FixtureData* m_B;
        void*              m_OwnerA;
        void*              m_OwnerB;
        float              m_MaxImpulse;     // physics units
        float              m_TotalImpulse;
        uint32_t           m_FirstPoint;     // into the world's m_FanPoints
        uint32_t           m_PointCount;
        uint16_t           m_GroupA;
        uint16_t           m_GroupB;
    };

    struct World2D
    {
        World2D(HContext2D context, const NewWorldParams& params);

        OverlapCache                    m_TriggerOverlaps;
        HContext2D                      m_Context;
        b2World                         m_World;
        zvArray<RayCastRequest>         m_RayCastRequests;
        DebugDraw2D                     m_DebugDraw;
        ContactListener                 m_ContactListener;
        ContactFilter2D                 m_ContactFilter;
        DestructionListener             m_DestructionListener;
        GetWorldTransformCallback       m_GetWorldTransformCallback;
        SetWorldTransformCallback       m_SetWorldTransformCallback;
        // Filled by PreSolve, read by PostSolve; emptied at the start of every step.
        zvHashTable64<ContactDistance>  m_ContactDistances;
        uint32_t                        m_AllowDynamicTransforms : 1;
        // Whether some non-static body may be asleep: only a step puts bodies to sleep (and disabling,
        // which takes the body out of every query), so the step sets it, from the loop over the
        // bodies it runs anyway. While it is clear, new static fixtures have nobody to wake.
        uint32_t                        m_MaybeSleeping : 1;
        // Contacts of polygon fans solved in the step under way, with their points (in game units),
        // reported per pair of shape children after Box2D's step; and the order they are grouped in.
        zvArray<FanContact>             m_FanContacts;
        zvArray<ContactPoint>           m_FanPoints;
        zvArray<uint32_t>               m_FanOrder;
        // Every joint record of the world, attached or not, so that the world frees what its callers
        // never deleted.
        struct Joint2D*                 m_Joints;
    };

    struct CollisionObject2D
    {
        b2Body*             m_Body;
        World2D*            m_World;
        void*               m_UserData;
        ShapeSlot*          m_Slots;
        uint32_t            m_SlotCount;
        CollisionObjectType m_Type;
        float               m_Friction;
        float               m_Restitution;
        b2Vec2              m_TotalForce;   // physics units, since the last step
    };

    // The record behind a joint handle. It belongs to the caller from CreateJoint2D to DeleteJoint2D:
    // when Box2D destroys the joint with one of its bodies, the record only loses its b2Joint (m_Joint
    // 0, "not connected"), so that a handle is never left naming freed memory.
    struct Joint2D
    {
        b2Joint*  m_Joint;
        World2D*  m_World;
        Joint2D*  m_Prev;   // the world's list of records
        Joint2D*  m_Next;
        JointType m_Type;
        // Springs: the oscillator as given; Box2D's stiffness and damping are derived from it each
        // step from the bodies' effective mass.
        float     m_FrequencyHz;
        float     m_DampingRatio;
    };

    inline CollisionObject2D* GetObject(const b2Body* body)
    {
        return (CollisionObject2D*)const_cast<b2Body*>(body)->GetUserData().pointer;
    }

    // The owner user data of a fixture's object.
    inline void* GetFixtureOwner(const b2Fixture* fixture)
    {
        return GetFixtureData(fixture)->m_Slot->m_Object->m_UserData;
    }

    inline b2Vec2 ToB2(const Vector3& v, float s) { return b2Vec2(v.x * s, v.y * s); }
    inline b2Vec2 ToB2(const Point3& p, float s) { return b2Vec2(p.x * s, p.y * s); }
    inline Vector3 FromB2(const b2Vec2& v, float s) { return Vector3(v.x * s, v.y * s, 0.0f); }
    inline Point3 FromB2P(const b2Vec2& v, float s) { return Point3(v.x * s, v.y * s, 0.0f); }

    // Shape copies owned by collision objects (physics_2d_shapes.cpp).
    Shape2D* TransformCopyShape(HContext2D context, const Shape2D* shape, const Vector3& translation,
                                const Quat& rotation, float scale);
    void     FreeShape(Shape2D* shape);
    void     UpdateScale(HWorld2D world, b2Body* body);
    void     DeleteWorldObjects(HWorld2D world);
    // Body frame to world drawing of one engine shape (debug_draw_2d.cpp).
    void     DrawWorld2D(HWorld2D world);
    void     UpdateJointSprings(HWorld2D world);
    // Polygon fans (physics_2d_fan_reports.cpp): whether a fixture is one of several pieces of a shape
    // child; keeping a fan contact's reports for after the step, and making them; whether a ray hit a
    // fixture on a seam between two pieces, inside the polygon; the debug view's contact arrows.
    bool     IsFanPiece(const b2Fixture* fixture);
    void     KeepFanContact(HWorld2D world, const FanContact& contact, const ContactPoint* points, uint32_t count);
    void     ReportFanContacts(HWorld2D world, const StepWorldContext& step);
    bool     IsFanSeamHit(const b2Fixture* fixture, const b2Vec2& normal);
    // Draws the contact arrows of the group of fan contacts `contact` belongs to, once per group.
    void     DrawFanContact(b2Contact* contact, DebugDraw2D* draw, const b2Color& color);
    // Frees every joint record of a world that is going away.
    void     FreeJointRecords(HWorld2D world);
}

#endif
