// Records behind the 3D physics handles and the Bullet adapters each 3D world owns. Only the physics
// module's 3D sources include this.
#ifndef ZV_PHYSICS_3D_PRIVATE_H
#define ZV_PHYSICS_3D_PRIVATE_H

#include <math.h>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include "physics/physics_private.h"

namespace zvPhysics
{
    // Wireframe, AABB, features text, contact points, text, profile timings, SAT comparison, CCD,
    // constraints and constraint limits.
    static const int DEBUG_MODE_3D = 7631;
    static const btScalar FIXED_TIME_STEP_3D = btScalar(1.0) / btScalar(60.0);
    static const int MAX_SUB_STEPS_3D = 1;

    struct Context3D : ContextCommon<World3D>
    {
        Context3D() : m_Gravity(0.0f, -10.0f, 0.0f) {}
        btVector3 m_Gravity;   // physics units
    };

    // The sink of a world's debug drawing: Bullet's drawing calls become line lists in game units for
    // the context's debug callbacks. Spheres, boxes, AABBs and arcs come through Bullet's own
    // decompositions into drawLine.
    class DebugDraw3D : public btIDebugDraw
    {
    public:
        explicit DebugDraw3D(DebugCallbacks* callbacks);
        void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
        void drawContactPoint(const btVector3& point_on_b, const btVector3& normal_on_b, btScalar distance,
                              int life_time, const btVector3& color) override;
        void reportErrorWarning(const char* warning) override;
        void draw3dText(const btVector3& location, const char* text) override;
        void setDebugMode(int debug_mode) override;
        int  getDebugMode() const override;

        DebugCallbacks* m_Callbacks;
        int             m_DebugMode;
    };

    // Carries simulated transforms of rigid bodies to their owners and owner transforms in.
    class MotionState : public btMotionState
    {
    public:
        MotionState(HContext3D context, void* user_data, GetWorldTransformCallback get_world_transform,
                    SetWorldTransformCallback set_world_transform);
        void getWorldTransform(btTransform& world_transform) const override;
        void setWorldTransform(const btTransform& world_transform) override;

        HContext3D                m_Context;
        void*                     m_UserData;
        GetWorldTransformCallback m_GetWorldTransform;
        SetWorldTransformCallback m_SetWorldTransform;
        // What Bullet last read or wrote: given again when the owner's transform is not finite.
        mutable btTransform       m_LastTransform;
    };

    struct World3D
    {
        World3D(HContext3D context, const NewWorldParams& params);
        ~World3D();

        OverlapCache                        m_TriggerOverlaps;
        zvArray<RayCastRequest>             m_RayCastRequests;
        DebugDraw3D                         m_DebugDraw;
        HContext3D                          m_Context;
        btDefaultCollisionConfiguration*    m_CollisionConfiguration;
        btCollisionDispatcher*              m_Dispatcher;
        btAxisSweep3*                       m_OverlappingPairCache;
        btSequentialImpulseConstraintSolver* m_Solver;
        btDiscreteDynamicsWorld*            m_DynamicsWorld;
        GetWorldTransformCallback           m_GetWorldTransform;
        SetWorldTransformCallback           m_SetWorldTransform;
        // Every object of the world, in the world or disabled; each Bullet object's user index is its
        // position here. The broadphase has room for MAX_COLLISION_OBJECTS_3D of them.
        zvArray<CollisionObject3D*>         m_Objects;
        uint32_t                            m_AllowDynamicTransforms : 1;
    };

    struct CollisionObject3D
    {
        btCollisionObject* m_CollisionObject;   // a btRigidBody or a btGhostObject
        World3D*           m_World;
        uint16_t           m_CollisionGroup;
        uint16_t           m_CollisionMask;
        // The compound's children are this object's own clones (freed with it), not shared shapes.
        uint16_t           m_OwnsChildShapes : 1;
    };

    inline btVector3 ToBt(const Vector3& v, float s) { return btVector3(v.x * s, v.y * s, v.z * s); }
    inline btVector3 ToBt(const Point3& p, float s) { return btVector3(p.x * s, p.y * s, p.z * s); }
    inline Vector3 FromBt(const btVector3& v, float s) { return Vector3(v.x() * s, v.y() * s, v.z() * s); }
    inline Point3 FromBtP(const btVector3& v, float s) { return Point3(v.x() * s, v.y() * s, v.z() * s); }
    inline btQuaternion ToBtQuat(const Quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
    inline Quat FromBtQuat(const btQuaternion& q) { return Quat(q.x(), q.y(), q.z(), q.w()); }

    inline btCollisionShape* ToBtShape(HCollisionShape3D shape) { return reinterpret_cast<btCollisionShape*>(shape); }
    inline HCollisionShape3D FromBtShape(btCollisionShape* shape) { return reinterpret_cast<HCollisionShape3D>(shape); }

    inline bool IsFinite(const Vector3& v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }
    inline bool IsFinite(const Point3& p) { return isfinite(p.x) && isfinite(p.y) && isfinite(p.z); }
    inline bool IsFinite(const Quat& q) { return isfinite(q.x) && isfinite(q.y) && isfinite(q.z) && isfinite(q.w); }

    // Reads the owner's transform through the world's callback. False (with the identity written) when
    // the callback gives a non-finite translation, rotation or scale, or a zero rotation: such values
    // never reach Bullet.
    bool ReadOwnerTransform(HWorld3D world, void* user_data, zvTransform::Transform& transform);

    // The solver settings every 3D world runs with, set explicitly so that results do not drift with the
    // library's defaults.
    void PinSolverSettings3D(btContactSolverInfo& info);
    void DeleteWorldObjects3D(HWorld3D world);
}

#endif
