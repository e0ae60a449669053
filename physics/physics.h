// Physics: one interface over a 2D rigid-body engine (Box2D 2.4.1 with the engine's own shape layer)
// and a 3D one (Bullet 3.24). Everything here is a plain record or a free function over opaque handles; no
// Box2D or Bullet type crosses this header.
//
// Units. Game units go in, physics units are what the engine simulates: every position, length,
// velocity, force, gravity and impulse entering is multiplied by the context scale (0.01 to 1), every
// one leaving by its inverse. Angles, angular velocities, normals, ray fractions and masses pass as they
// are.
//
// Lifecycle, in call order:
//   NewContext2D (one per engine, owns the "@physics" socket)
//   NewWorld2D (one per collection)
//   New...Shape2D / NewHullSet2D (shape resources; the caller owns them)
//   NewCollisionObject2D (copies the shapes it is given: objects never hold the caller's shapes)
//   per frame: RequestRayCast2D ..., StepWorld2D (pulls owner transforms, simulates, reports)
//   CreateJoint2D / DeleteJoint2D between objects of one world
//   DeleteCollisionObject2D, DeleteWorld2D, DeleteCollisionShape2D / DeleteHullSet2D, DeleteContext2D
//
// Reports (contacts, triggers, rays) are callbacks of the StepWorldContext, called synchronously inside
// StepWorld2D on the caller's thread. Nothing here locks: one thread drives a context.
//
// Shapes from resources are checked: a polygon outside 3 to 16 vertices, a zero-length edge, a
// zero-area or clockwise outline, a non-convex or self-crossing outline, a hull of more than 16
// vertices or hull indices outside the vertex list are refused with a ShapeResult and an error line instead of stopping the program.
#ifndef ZV_PHYSICS_H
#define ZV_PHYSICS_H

#include <stdint.h>

#include "zvlib/transform.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/message.h"
#include "zvsdk/zvlib/vectormath.h"

namespace zvPhysics
{
    using zvVectormath::Point3;
    using zvVectormath::Quat;
    using zvVectormath::Vector3;
    using zvVectormath::Vector4;

    typedef struct Context2D*         HContext2D;
    typedef struct World2D*           HWorld2D;
    typedef struct CollisionObject2D* HCollisionObject2D;
    typedef struct Shape2D*           HCollisionShape2D;
    typedef struct HullSet2D*         HHullSet2D;
    typedef struct Joint2D*           HJoint;

    enum CollisionObjectType
    {
        COLLISION_OBJECT_TYPE_DYNAMIC = 0,
        COLLISION_OBJECT_TYPE_KINEMATIC = 1,
        COLLISION_OBJECT_TYPE_STATIC = 2,
        COLLISION_OBJECT_TYPE_TRIGGER = 3,
        COLLISION_OBJECT_TYPE_COUNT = 4,
    };

    // Why a shape or hull set from outside data was refused.
    enum ShapeResult
    {
        SHAPE_RESULT_OK = 0,
        SHAPE_RESULT_INVALID_VERTEX_COUNT = -1,   // a polygon outside 3..16 vertices, a hull of 1, 2 or 17+
        SHAPE_RESULT_DEGENERATE_EDGE = -2,        // two consecutive vertices (nearly) equal
        SHAPE_RESULT_DEGENERATE_AREA = -3,        // zero or negative area (flat or clockwise outline), a 3D hull without volume
        SHAPE_RESULT_INVALID_HULL_RANGE = -4,     // hull vertices outside the hull set's vertex list
        SHAPE_RESULT_INVALID_SIZE = -5,           // a radius, extent, cell size or cell count of 0, negative or not finite
        SHAPE_RESULT_NOT_CONVEX = -6,             // a polygon or hull that is not convex, or crosses itself
    };
    const char* ShapeResultToString(ShapeResult result);

    struct NewContextParams
    {
        NewContextParams();
        Vector3  m_Gravity;                  // game units per second squared
        uint32_t m_WorldCount;               // capacity of the context's world list
        float    m_Scale;                    // physics units per game unit, 0.01 to 1
        float    m_ContactImpulseLimit;      // contacts below this impulse report nothing (game units)
        float    m_TriggerEnterLimit;        // trigger overlaps need at least this distance (game units)
        uint32_t m_RayCastLimit2D;           // capacity of each 2D world's ray cast queue
        uint32_t m_RayCastLimit3D;
        uint32_t m_TriggerOverlapCapacity;   // overlaps kept per object in the trigger overlap cache
        uint32_t m_AllowDynamicTransforms : 1;   // non-static objects follow their owners' transforms
    };

    typedef void (*GetWorldTransformCallback)(void* user_data, zvTransform::Transform& world_transform);
    typedef void (*SetWorldTransformCallback)(void* user_data, const Point3& position, const Quat& rotation);

    struct NewWorldParams
    {
        NewWorldParams();
        Point3                    m_WorldMin;   // used by 3D worlds only
        Point3                    m_WorldMax;
        GetWorldTransformCallback m_GetWorldTransformCallback;
        SetWorldTransformCallback m_SetWorldTransformCallback;
    };

    struct CollisionObjectData
    {
        CollisionObjectData();
        void*               m_UserData;   // the owner, passed back in every callback
        CollisionObjectType m_Type;
        float               m_Mass;
        float               m_Friction;
        float               m_Restitution;
        float               m_LinearDamping;
        float               m_AngularDamping;
        uint16_t            m_Group;      // one bit: the object's collision group
        uint16_t            m_Mask;       // the groups it collides with
        uint16_t            m_LockedRotation : 1;
        uint16_t            m_Enabled : 1;
    };

    struct ContactPoint
    {
        Point3   m_PositionA;          // game units
        Point3   m_PositionB;
        Vector3  m_Normal;             // unit length, from A towards B
        Vector3  m_RelativeVelocity;   // game units per second
        void*    m_UserDataA;
        void*    m_UserDataB;
        float    m_Distance;           // penetration depth, game units, positive when overlapping
        float    m_AppliedImpulse;     // game units
        float    m_MassA;
        float    m_MassB;
        uint16_t m_GroupA;
        uint16_t m_GroupB;
    };

    struct RayCastRequest
    {
        RayCastRequest();
        Point3   m_From;              // game units
        Point3   m_To;
        void*    m_IgnoredUserData;   // all bits set by default: matches no owner
        void*    m_UserData;          // handed back to the ray cast callback, never dereferenced here
        uint16_t m_Mask;              // the groups the ray can hit
        uint16_t m_ReturnAllResults : 1;
        uint32_t m_UserId;            // the requester's own number
    };

    struct RayCastResponse
    {
        RayCastResponse();
        float    m_Fraction;          // 0 at m_From, 1 at m_To
        Point3   m_Position;          // game units
        Vector3  m_Normal;
        void*    m_CollisionObjectUserData;
        uint16_t m_CollisionObjectGroup;
        uint16_t m_Hit : 1;
    };

    struct TriggerEnter
    {
        void*    m_UserDataA;
        void*    m_UserDataB;
        uint16_t m_GroupA;
        uint16_t m_GroupB;
    };

    struct TriggerExit
    {
        void*    m_UserDataA;
        void*    m_UserDataB;
        uint16_t m_GroupA;
        uint16_t m_GroupB;
    };

    typedef bool (*CollisionCallback)(void* user_data_a, uint16_t group_a, void* user_data_b, uint16_t group_b, void* user_data);
    typedef bool (*ContactPointCallback)(const ContactPoint& contact_point, void* user_data);
    typedef void (*RayCastCallback)(const RayCastResponse& response, const RayCastRequest& request, void* user_data);
    typedef void (*TriggerEnteredCallback)(const TriggerEnter& trigger_enter, void* user_data);
    typedef void (*TriggerExitedCallback)(const TriggerExit& trigger_exit, void* user_data);

    // A null callback switches its kind of report off for the step. The 2D step ignores the results of
    // the collision and contact point callbacks.
    struct StepWorldContext
    {
        StepWorldContext();
        float                  m_DT;   // seconds
        CollisionCallback      m_CollisionCallback;
        void*                  m_CollisionUserData;
        ContactPointCallback   m_ContactPointCallback;
        void*                  m_ContactPointUserData;
        RayCastCallback        m_RayCastCallback;
        void*                  m_RayCastUserData;
        TriggerEnteredCallback m_TriggerEnteredCallback;
        void*                  m_TriggerEnteredUserData;
        TriggerExitedCallback  m_TriggerExitedCallback;
        void*                  m_TriggerExitedUserData;
    };

    typedef void (*DebugDrawCallback)(const Point3* points, uint32_t point_count, const Vector4& color, void* user_data);

    struct DebugCallbacks
    {
        DebugCallbacks();
        DebugDrawCallback m_DrawLines;       // points in pairs
        DebugDrawCallback m_DrawTriangles;   // points in threes
        void*             m_UserData;
        float             m_Alpha;
        float             m_Scale;
        float             m_InvScale;        // the caller sets it
        float             m_DebugScale;      // length of drawn axes and arrows
    };

    // Contexts

    HContext2D          NewContext2D(const NewContextParams& params);
    void                DeleteContext2D(HContext2D context);
    zvMessage::HSocket  GetSocket2D(HContext2D context);
    void                SetDebugCallbacks2D(HContext2D context, const DebugCallbacks& callbacks);

    // Worlds

    HWorld2D NewWorld2D(HContext2D context, const NewWorldParams& params);
    void     DeleteWorld2D(HContext2D context, HWorld2D world);
    void     SetDrawDebug2D(HWorld2D world, bool draw_debug);
    void     SetGravity2D(HWorld2D world, const Vector3& gravity);
    Vector3  GetGravity2D(HWorld2D world);

    void StepWorld2D(HWorld2D world, const StepWorldContext& step_context);
    // Queues a ray for the next step; a full queue or a zero-length ray drops it with a warning.
    void RequestRayCast2D(HWorld2D world, const RayCastRequest& request);
    // Drops every queued request whose m_UserData is user_data: a requester that goes away before the
    // step calls it so that no response names it.
    void CancelRayCasts2D(HWorld2D world, void* user_data);
    void RayCast2D(HWorld2D world, const RayCastRequest& request, zvArray<RayCastResponse>& results);

    // Collision objects

    HCollisionObject2D NewCollisionObject2D(HWorld2D world, const CollisionObjectData& data,
                                            HCollisionShape2D* shapes, uint32_t shape_count);
    HCollisionObject2D NewCollisionObject2D(HWorld2D world, const CollisionObjectData& data,
                                            HCollisionShape2D* shapes, Vector3* translations, Quat* rotations,
                                            uint32_t shape_count);
    void     DeleteCollisionObject2D(HWorld2D world, HCollisionObject2D object);
    uint32_t GetCollisionShapes2D(HCollisionObject2D object, HCollisionShape2D* out_buffer, uint32_t buffer_size);
    void     SetCollisionObjectFilter(HCollisionObject2D object, uint32_t shape, uint32_t child,
                                      uint16_t group, uint16_t mask);
    // The filter of one child of one shape: its group (category bits) and mask.
    void     GetCollisionObjectFilter(HCollisionObject2D object, uint32_t shape, uint32_t child,
                                      uint16_t* out_group, uint16_t* out_mask);
    // Every later report names the new user data (also the reports of the object's shapes).
    void     SetCollisionObjectUserData2D(HCollisionObject2D object, void* user_data);
    void*    GetCollisionObjectUserData2D(HCollisionObject2D object);
    void     ApplyForce2D(HContext2D context, HCollisionObject2D object, const Vector3& force, const Point3& position);
    // The force applied since the last step; the step clears it.
    Vector3  GetTotalForce2D(HContext2D context, HCollisionObject2D object);
    Point3   GetWorldPosition2D(HContext2D context, HCollisionObject2D object);
    Quat     GetWorldRotation2D(HContext2D context, HCollisionObject2D object);
    Vector3  GetLinearVelocity2D(HContext2D context, HCollisionObject2D object);
    void     SetLinearVelocity2D(HContext2D context, HCollisionObject2D object, const Vector3& velocity);
    Vector3  GetAngularVelocity2D(HContext2D context, HCollisionObject2D object);
    void     SetAngularVelocity2D(HContext2D context, HCollisionObject2D object, const Vector3& velocity);
    bool     IsEnabled2D(HCollisionObject2D object);
    void     SetEnabled2D(HWorld2D world, HCollisionObject2D object, bool enabled);
    bool     IsSleeping2D(HCollisionObject2D object);
    void     SetLockedRotation2D(HCollisionObject2D object, bool locked_rotation);
    float    GetLinearDamping2D(HCollisionObject2D object);
    void     SetLinearDamping2D(HCollisionObject2D object, float linear_damping);
    float    GetAngularDamping2D(HCollisionObject2D object);
    void     SetAngularDamping2D(HCollisionObject2D object, float angular_damping);
    float    GetMass2D(HCollisionObject2D object);
    // After a shape resource is reloaded: every object built from old_shape gets its own copy of
    // new_shape, placed and scaled as the old copy was.
    void     ReplaceShape2D(HContext2D context, HCollisionShape2D old_shape, HCollisionShape2D new_shape);

    // Shapes

    struct HullDesc
    {
        uint16_t m_Index;   // first vertex of the hull in the hull set's vertex list
        uint16_t m_Count;   // its vertex count; 0: a tile without collision
    };

    struct HullFlags
    {
        HullFlags() : m_FlipHorizontal(0), m_FlipVertical(0), m_Padding(0) {}
        uint16_t m_FlipHorizontal : 1;
        uint16_t m_FlipVertical : 1;
        uint16_t m_Padding : 14;
    };

    // Each returns null (with *out_result set when given, and an error line) for refused input.
    HCollisionShape2D NewCircleShape2D(HContext2D context, float radius, ShapeResult* out_result = 0);
    HCollisionShape2D NewBoxShape2D(HContext2D context, const Vector3& half_extents, ShapeResult* out_result = 0);
    // Vertices as x, y pairs, counter-clockwise and convex, 3 to 16 of them.
    HCollisionShape2D NewPolygonShape2D(HContext2D context, const float* vertices, uint32_t vertex_count,
                                        ShapeResult* out_result = 0);
    // Hull vertices are in cell units (a hull spanning one unit spans one cell) and are not scaled.
    HHullSet2D        NewHullSet2D(HContext2D context, const float* vertices, uint32_t vertex_count,
                                   const HullDesc* hulls, uint32_t hull_count, ShapeResult* out_result = 0);
    void              DeleteHullSet2D(HHullSet2D hull_set);
    // A tile layer over a hull set that must outlive it; every cell starts empty.
    HCollisionShape2D NewGridShape2D(HContext2D context, HHullSet2D hull_set, const Point3& position,
                                     uint32_t cell_width, uint32_t cell_height, uint32_t row_count,
                                     uint32_t column_count, ShapeResult* out_result = 0);
    void              DeleteCollisionShape2D(HCollisionShape2D shape);

    void ClearGridShapeHulls(HCollisionObject2D object);
    // A hull index past the hull set leaves the cell empty with an error line.
    void SetGridShapeHull(HCollisionObject2D object, uint32_t shape_index, uint32_t row, uint32_t column,
                          uint32_t hull, HullFlags flags);
    void SetGridShapeEnable(HCollisionObject2D object, uint32_t shape_index, uint32_t enable);
    void FlipH2D(HCollisionObject2D object);
    void FlipV2D(HCollisionObject2D object);

    // Joints

    enum JointType
    {
        JOINT_TYPE_SPRING = 0,
        JOINT_TYPE_FIXED = 1,
        JOINT_TYPE_HINGE = 2,
        JOINT_TYPE_SLIDER = 3,
        JOINT_TYPE_COUNT = 4,
    };

    enum JointResult
    {
        RESULT_OK = 0,
        RESULT_NOT_SUPPORTED = 1,
        RESULT_ID_EXISTS = 2,
        RESULT_ID_NOT_FOUND = 3,
        RESULT_NOT_CONNECTED = 4,
        RESULT_UNKNOWN_ERROR = 5,
    };
    const char* JointResultToString(JointResult result);

    struct ConnectJointParams
    {
        ConnectJointParams();
        bool m_CollideConnected;
        union
        {
            struct
            {
                float m_Length;        // game units
                float m_FrequencyHz;   // 0: a rigid distance
                float m_DampingRatio;  // 0 none, 1 critical
            } m_SpringJointParams;
            struct
            {
                float m_MaxLength;     // game units
            } m_FixedJointParams;
            struct
            {
                float m_JointAngle;    // read-only state
                float m_JointSpeed;    // read-only state
                float m_ReferenceAngle;
                float m_LowerAngle;
                float m_UpperAngle;
                float m_MaxMotorTorque;   // game units
                float m_MotorSpeed;
                bool  m_EnableLimit;
                bool  m_EnableMotor;
            } m_HingeJointParams;
            struct
            {
                float m_JointTranslation;   // read-only state, game units
                float m_JointSpeed;         // read-only state
                float m_LocalAxisA[3];
                float m_ReferenceAngle;
                bool  m_EnableLimit;
                float m_LowerTranslation;
                float m_UpperTranslation;
                bool  m_EnableMotor;
                float m_MaxMotorForce;
                float m_MotorSpeed;
            } m_SliderJointParams;
        };
    };

    // A joint handle stays valid until DeleteJoint2D (or the deletion of its world), also when one of its
    // objects is deleted first: the joint then comes apart ("not connected": the getters and setters
    // return false) and DeleteJoint2D only frees the handle.
    // Anchors are points in each object's own space. Null for an unknown type, objects of different
    // worlds or one object at both ends.
    HJoint CreateJoint2D(HWorld2D world, HCollisionObject2D object_a, const Point3& anchor_a,
                         HCollisionObject2D object_b, const Point3& anchor_b, JointType type,
                         const ConnectJointParams& params);
    bool   SetJointParams2D(HWorld2D world, HJoint joint, JointType type, const ConnectJointParams& params);
    bool   GetJointParams2D(HWorld2D world, HJoint joint, JointType type, ConnectJointParams& params);
    void   DeleteJoint2D(HWorld2D world, HJoint joint);
    bool   GetJointReactionForce2D(HWorld2D world, HJoint joint, Vector3& force, float inv_dt);
    bool   GetJointReactionTorque2D(HWorld2D world, HJoint joint, float& torque, float inv_dt);
    bool   IsJointConnected2D(HJoint joint);
    // For an object rebuilt as a new one (a reload): every joint of `from` is made again on `to`, with
    // the same other end, type, anchors and parameters, under the same handle. Call it before deleting
    // `from`.
    void   MoveJoints2D(HWorld2D world, HCollisionObject2D from, HCollisionObject2D to);

    // The 2D angle of a rotation quaternion (its rotation about Z) and back.
    float    GetAngleFromQuat(const Quat& rotation);
    Quat     GetQuatFromAngle(float angle);
    // The smaller of the transform's x and y scale.
    float    GetUniformScale2D(const zvTransform::Transform& transform);

    // ---- 3D ----
    //
    // The 3D side runs over Bullet (single precision) through its public classes. Its lifecycle, in call
    // order:
    //   NewContext3D (one per engine, owns the "@physics" socket like its 2D twin)
    //   NewWorld3D (one per collection; a world holds at most MAX_COLLISION_OBJECTS_3D objects)
    //   New...Shape3D (shape resources; the caller owns them and deletes them after the objects)
    //   NewCollisionObject3D (a rigid body, or a ghost for triggers, over a compound of the given shapes)
    //   per frame: RequestRayCast3D ..., StepWorld3D (pulls owner transforms, simulates, answers rays,
    //   reports contacts and trigger overlaps, draws the debug view)
    //   DeleteCollisionObject3D, DeleteWorld3D, DeleteCollisionShape3D, DeleteContext3D
    //
    // Unlike the 2D step, a collision or contact point callback that returns false stops its kind of
    // report for the rest of the step. Values from outside (shape sizes, hull vertices, owner transforms,
    // masses, rays) are checked: non-finite or degenerate input is refused with a result code or a
    // warning, never handed to the engine.

    typedef struct Context3D*         HContext3D;
    typedef struct World3D*           HWorld3D;
    typedef struct CollisionObject3D* HCollisionObject3D;
    typedef struct Shape3D*           HCollisionShape3D;

    // The broadphase tracks this many objects per world; the next one is refused.
    static const uint32_t MAX_COLLISION_OBJECTS_3D = 1024;

    // Why a 3D collision object was refused.
    enum ObjectResult3D
    {
        OBJECT_RESULT_OK = 0,
        OBJECT_RESULT_NO_SHAPE = -1,            // no shapes, or a null shape
        OBJECT_RESULT_INVALID_TYPE = -2,        // not a CollisionObjectType
        OBJECT_RESULT_INVALID_MASS = -3,        // dynamic with zero mass, positive on another type, not finite
        OBJECT_RESULT_INVALID_TRANSFORM = -4,   // a non-finite owner or child transform
        OBJECT_RESULT_WORLD_FULL = -5,          // the world already holds MAX_COLLISION_OBJECTS_3D objects
    };
    const char* ObjectResult3DToString(ObjectResult3D result);

    HContext3D          NewContext3D(const NewContextParams& params);
    void                DeleteContext3D(HContext3D context);
    zvMessage::HSocket  GetSocket3D(HContext3D context);
    void                SetDebugCallbacks3D(HContext3D context, const DebugCallbacks& callbacks);

    HWorld3D NewWorld3D(HContext3D context, const NewWorldParams& params);
    // Also frees objects still in the world (with a warning): their owners must not be reported again.
    void     DeleteWorld3D(HContext3D context, HWorld3D world);
    void     SetDrawDebug3D(HWorld3D world, bool draw_debug);
    // Gravity is the context's: setting it on one world changes what every world reads back and what
    // later worlds start with.
    void     SetGravity3D(HWorld3D world, const Vector3& gravity);
    Vector3  GetGravity3D(HWorld3D world);

    void StepWorld3D(HWorld3D world, const StepWorldContext& step_context);
    // Queues a ray for the next step; a full queue, a zero-length ray or non-finite ends drop it with a
    // warning.
    void RequestRayCast3D(HWorld3D world, const RayCastRequest& request);
    // Drops every queued request whose m_UserData is user_data: a requester that goes away before the
    // step calls it so that no response names it.
    void CancelRayCasts3D(HWorld3D world, void* user_data);
    // Casts at once. With m_ReturnAllResults every hit, sorted by fraction, replaces the results;
    // otherwise the closest hit replaces them and a miss leaves them as they were.
    void RayCast3D(HWorld3D world, const RayCastRequest& request, zvArray<RayCastResponse>& results);

    // Each returns null (with *out_result set when given, and an error line) for refused input.
    HCollisionShape3D NewSphereShape3D(HContext3D context, float radius, ShapeResult* out_result = 0);
    HCollisionShape3D NewBoxShape3D(HContext3D context, const Vector3& half_extents, ShapeResult* out_result = 0);
    // height: the distance between the centres of the two caps.
    HCollisionShape3D NewCapsuleShape3D(HContext3D context, float radius, float height, ShapeResult* out_result = 0);
    // Vertices as x, y, z triples; the shape keeps its own copy.
    HCollisionShape3D NewConvexHullShape3D(HContext3D context, const float* vertices, uint32_t vertex_count,
                                           ShapeResult* out_result = 0);
    void              DeleteCollisionShape3D(HCollisionShape3D shape);

    // Objects share the shapes they are given unless the owner is scaled or the world lets owners
    // rescale them: then each object works on its own copies.
    HCollisionObject3D NewCollisionObject3D(HWorld3D world, const CollisionObjectData& data,
                                            HCollisionShape3D* shapes, uint32_t shape_count,
                                            ObjectResult3D* out_result = 0);
    HCollisionObject3D NewCollisionObject3D(HWorld3D world, const CollisionObjectData& data,
                                            HCollisionShape3D* shapes, Vector3* translations, Quat* rotations,
                                            uint32_t shape_count, ObjectResult3D* out_result = 0);
    // Also drops the queued rays of its owner, so that no response names a deleted owner.
    void     DeleteCollisionObject3D(HWorld3D world, HCollisionObject3D object);
    // Writes at most buffer_size children and returns how many there are.
    uint32_t GetCollisionShapes3D(HCollisionObject3D object, HCollisionShape3D* out_buffer, uint32_t buffer_size);
    void     SetCollisionObjectUserData3D(HCollisionObject3D object, void* user_data);
    void*    GetCollisionObjectUserData3D(HCollisionObject3D object);
    void     ApplyForce3D(HContext3D context, HCollisionObject3D object, const Vector3& force, const Point3& position);
    Vector3  GetTotalForce3D(HContext3D context, HCollisionObject3D object);
    Point3   GetWorldPosition3D(HContext3D context, HCollisionObject3D object);
    Quat     GetWorldRotation3D(HContext3D context, HCollisionObject3D object);
    Vector3  GetLinearVelocity3D(HContext3D context, HCollisionObject3D object);
    void     SetLinearVelocity3D(HContext3D context, HCollisionObject3D object, const Vector3& velocity);
    Vector3  GetAngularVelocity3D(HContext3D context, HCollisionObject3D object);
    void     SetAngularVelocity3D(HContext3D context, HCollisionObject3D object, const Vector3& velocity);
    bool     IsEnabled3D(HCollisionObject3D object);
    void     SetEnabled3D(HWorld3D world, HCollisionObject3D object, bool enabled);
    bool     IsSleeping3D(HCollisionObject3D object);
    void     SetLockedRotation3D(HCollisionObject3D object, bool locked_rotation);
    float    GetLinearDamping3D(HCollisionObject3D object);
    void     SetLinearDamping3D(HCollisionObject3D object, float linear_damping);
    float    GetAngularDamping3D(HCollisionObject3D object);
    void     SetAngularDamping3D(HCollisionObject3D object, float angular_damping);
    // 0 for ghosts, static and kinematic bodies.
    float    GetMass3D(HCollisionObject3D object);
    // After a shape resource is reloaded: every child that is old_shape itself becomes new_shape at the
    // same place; objects working on their own copies keep them.
    void     ReplaceShape3D(HContext3D context, HCollisionShape3D old_shape, HCollisionShape3D new_shape);
}

#endif
