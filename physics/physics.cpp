// Contexts, the shared records' defaults and the conversions every physics source uses.
#include <math.h>
#include <string.h>

#include "physics/physics_private.h"

namespace zvPhysics
{

    NewContextParams::NewContextParams()
    : m_Gravity(0.0f, -10.0f, 0.0f)
    , m_WorldCount(4)
    , m_Scale(1.0f)
    , m_ContactImpulseLimit(0.0f)
    , m_TriggerEnterLimit(0.0f)
    , m_RayCastLimit2D(0)
    , m_RayCastLimit3D(0)
    , m_TriggerOverlapCapacity(0)
    , m_AllowDynamicTransforms(0)
    {
    }

    NewWorldParams::NewWorldParams()
    : m_WorldMin(-1000.0f, -1000.0f, -1000.0f)
    , m_WorldMax(1000.0f, 1000.0f, 1000.0f)
    , m_GetWorldTransformCallback(0)
    , m_SetWorldTransformCallback(0)
    {
    }

    // Group and mask share bit 1, so two objects left at these defaults match each other's filter.
    CollisionObjectData::CollisionObjectData()
    : m_UserData(0)
    , m_Type(COLLISION_OBJECT_TYPE_DYNAMIC)
    , m_Mass(1.0f)
    , m_Friction(0.5f)
    , m_Restitution(0.0f)
    , m_LinearDamping(0.0f)
    , m_AngularDamping(0.0f)
    , m_Group(1)
    , m_Mask(1)
    , m_LockedRotation(0)
    , m_Enabled(1)
    {
    }

    // The ignored user data starts as the all-ones pointer because null is the default user data
    // of a collision object, and null here would match those objects. Mask 0xffff has the bit of
    // every 16-bit group.
    RayCastRequest::RayCastRequest()
    : m_From(0.0f, 0.0f, 0.0f)
    , m_To(0.0f, 0.0f, 0.0f)
    , m_IgnoredUserData((void*)~(uintptr_t)0)
    , m_UserData(0)
    , m_Mask(0xffff)
    , m_ReturnAllResults(0)
    , m_UserId(0)
    {
    }

    // Starts as a miss: a fraction of 1 is the far end of the ray.
    RayCastResponse::RayCastResponse()
    : m_Fraction(1.0f)
    , m_Position(0.0f, 0.0f, 0.0f)
    , m_Normal(0.0f, 0.0f, 0.0f)
    , m_CollisionObjectUserData(0)
    , m_CollisionObjectGroup(0)
    , m_Hit(0)
    {
    }

    StepWorldContext::StepWorldContext()
    {
        // Clears the whole struct bytewise, so it must stay free of virtual functions and of
        // members whose constructors set up state.
        memset(this, 0, sizeof(*this));
    }

    DebugCallbacks::DebugCallbacks()
    : m_DrawLines(0)
    , m_DrawTriangles(0)
    , m_UserData(0)
    , m_Alpha(1.0f)
    , m_Scale(1.0f)
    , m_InvScale(1.0f)
    , m_DebugScale(1.0f)
    {
    }

    ConnectJointParams::ConnectJointParams()
    {
        memset(this, 0, sizeof(*this));
    }

    const char* ShapeResultToString(ShapeResult result)
    {
        // With no default case, a compiler can warn about an unlisted enumerator; values outside
        // the enum fall through to the last return. The strings are literals, so callers must not
        // free them.
        switch (result)
        {
        case SHAPE_RESULT_OK: return "SHAPE_RESULT_OK";
        case SHAPE_RESULT_INVALID_VERTEX_COUNT: return "SHAPE_RESULT_INVALID_VERTEX_COUNT";
        case SHAPE_RESULT_DEGENERATE_EDGE: return "SHAPE_RESULT_DEGENERATE_EDGE";
        case SHAPE_RESULT_DEGENERATE_AREA: return "SHAPE_RESULT_DEGENERATE_AREA";
        case SHAPE_RESULT_INVALID_HULL_RANGE: return "SHAPE_RESULT_INVALID_HULL_RANGE";
        case SHAPE_RESULT_INVALID_SIZE: return "SHAPE_RESULT_INVALID_SIZE";
        case SHAPE_RESULT_NOT_CONVEX: return "SHAPE_RESULT_NOT_CONVEX";
        }
        return "SHAPE_RESULT_UNKNOWN";
    }

    const char* JointResultToString(JointResult result)
    {
        switch (result)
        {
        case RESULT_OK: return "RESULT_OK";
        case RESULT_NOT_SUPPORTED: return "RESULT_NOT_SUPPORTED";
        case RESULT_ID_EXISTS: return "RESULT_ID_EXISTS";
        case RESULT_ID_NOT_FOUND: return "RESULT_ID_NOT_FOUND";
        case RESULT_NOT_CONNECTED: return "RESULT_NOT_CONNECTED";
        case RESULT_UNKNOWN_ERROR: return "RESULT_UNKNOWN_ERROR";
        }
        return "RESULT_UNKNOWN";
    }

    float GetAngleFromQuat(const Quat& q)
    {
        // Rotation about z, in -pi to pi, so full turns are lost. A quarter turn has z = w =
        // 0.7071, which gives atan2(1, 0) = pi/2.
        return atan2f(2.0f * (q.w * q.z + q.x * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
    }

    Quat GetQuatFromAngle(float angle)
    {
        return Quat::rotationZ(angle);
    }

    float GetUniformScale2D(const zvTransform::Transform& transform)
    {
        const Vector3& s = transform.m_Scale;
        // The smaller of x and y wins and z is ignored: (2, 3, 1) gives 2.
        return s.x < s.y ? s.x : s.y;
    }

    bool CheckContextScale(float scale)
    {
        // Written as a negated range test so that NaN, which fails both comparisons, is rejected
        // too.
        if (!(scale >= MIN_SCALE && scale <= MAX_SCALE))
        {
            ZV_LOG_FATAL("Physics scale is outside the valid range %.2f - %.2f.", MIN_SCALE, MAX_SCALE);
            return false;
        }
        return true;
    }

    HContext2D NewContext2D(const NewContextParams& params)
    {
        // Checked before the allocation, so a refusal leaves nothing to release.
        if (!CheckContextScale(params.m_Scale))
            return 0;
        Context2D* context = new Context2D;
        // Gravity is a length per time squared, so it takes the scale once: -10 at scale 0.5
        // becomes -5. The z component is dropped.
        context->m_Gravity.Set(params.m_Gravity.x * params.m_Scale, params.m_Gravity.y * params.m_Scale);
        if (!InitContextCommon(context, params, params.m_RayCastLimit2D))
        {
            // The context may be only partly set up here, so DeleteContextCommon has to cope with
            // that state.
            DeleteContext2D(context);
            return 0;
        }
        return context;
    }

    void DeleteContext2D(HContext2D context)
    {
        // Must run before the delete, as it still works on the context's members.
        DeleteContextCommon(context, "2d", DeleteWorldObjects);
        delete context;
    }

    zvMessage::HSocket GetSocket2D(HContext2D context)
    {
        return context->m_Socket;
    }

    void SetDebugCallbacks2D(HContext2D context, const DebugCallbacks& callbacks)
    {
        // Copies the struct, so later changes to the caller's one need another call; what
        // m_UserData points to is still shared.
        context->m_DebugCallbacks = callbacks;
    }
}
