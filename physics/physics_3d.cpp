// 3D contexts, worlds, shapes and collision objects over Bullet: creation, deletion, enabling and the
// plain accessors.
#include <math.h>
#include <string.h>

#include "physics/physics_3d_private.h"
#include "zvlib/profile.h"

namespace zvPhysics
{
    // The switch has no default, so a value outside the enumerators falls through to
    // "OBJECT_RESULT_UNKNOWN". The returned strings are literals that the caller must not free.
    const char* ObjectResult3DToString(ObjectResult3D result)
    {
        switch (result)
        {
        case OBJECT_RESULT_OK: return "OBJECT_RESULT_OK";
        case OBJECT_RESULT_NO_SHAPE: return "OBJECT_RESULT_NO_SHAPE";
        case OBJECT_RESULT_INVALID_TYPE: return "OBJECT_RESULT_INVALID_TYPE";
        case OBJECT_RESULT_INVALID_MASS: return "OBJECT_RESULT_INVALID_MASS";
        case OBJECT_RESULT_INVALID_TRANSFORM: return "OBJECT_RESULT_INVALID_TRANSFORM";
        case OBJECT_RESULT_WORLD_FULL: return "OBJECT_RESULT_WORLD_FULL";
        }
        return "OBJECT_RESULT_UNKNOWN";
    }

    // Returns 0 when the scale is refused or the common setup fails, so callers must test the
    // handle. A context whose setup failed goes through DeleteContext3D, the same path as a
    // finished one.
    HContext3D NewContext3D(const NewContextParams& params)
    {
        if (!CheckContextScale(params.m_Scale))
            return 0;
        Context3D* context = new Context3D;
        // Gravity is kept in Bullet's scaled units: with a scale of 0.02, a gravity of -10 on an
        // axis is stored as -0.2. GetGravity3D multiplies by m_InvScale to undo this.
        context->m_Gravity = ToBt(params.m_Gravity, params.m_Scale);
        if (!InitContextCommon(context, params, params.m_RayCastLimit3D))
        {
            DeleteContext3D(context);
            return 0;
        }
        return context;
    }

    void DeleteContext3D(HContext3D context)
    {
        // The shared teardown is handed DeleteWorldObjects3D as its 3D-specific step. It needs the
        // context's members, so the context itself is freed last.
        DeleteContextCommon(context, "3d", DeleteWorldObjects3D);
        delete context;
    }

    zvMessage::HSocket GetSocket3D(HContext3D context)
    {
        return context->m_Socket;
    }

    void SetDebugCallbacks3D(HContext3D context, const DebugCallbacks& callbacks)
    {
        // The callbacks are assigned in place because World3D hands its debug drawer the address
        // of this member.
        context->m_DebugCallbacks = callbacks;
    }

    // Writes over the library's defaults in the solver info that belongs to one dynamics world, so
    // it has to run for each new world; the World3D constructor does that.
    void PinSolverSettings3D(btContactSolverInfo& info)
    {
        // The sequential impulse solver as the engine was tuned with: no split impulse (penetration is
        // resolved by the velocity solve with ERP 0.2), restitution at every speed, 10 iterations with
        // warm starting. This library takes the contact ERP from m_erp2 and the joint ERP from m_erp,
        // so both are 0.2.
        info.m_tau = 0.6f;
        info.m_damping = 1.0f;
        info.m_numIterations = 10;
        info.m_maxErrorReduction = 20.0f;
        info.m_sor = 1.0f;
        info.m_erp = 0.2f;
        info.m_erp2 = 0.2f;
        info.m_globalCfm = 0.0f;
        info.m_splitImpulse = 0;
        // This threshold has no effect while m_splitImpulse is 0. It would start to matter if
        // split impulse were turned on.
        info.m_splitImpulsePenetrationThreshold = -0.02f;
        info.m_linearSlop = 0.0f;
        // Each solve starts from 85 percent of the impulse the contact ended with in the previous
        // step: a contact that needed an impulse of 10 starts at 8.5.
        info.m_warmstartingFactor = 0.85f;
        // This assigns the whole bit mask, so solver mode flags not named here are cleared, even
        // those the library sets by default.
        info.m_solverMode = SOLVER_USE_WARMSTARTING | SOLVER_SIMD;
        info.m_restitutionVelocityThreshold = 0.0f;
        // The solver stops early once its residual is at or below this value. With 0 it does so
        // only when nothing is left to correct, and otherwise runs all of its iterations.
        info.m_leastSquaresResidualThreshold = 0.0f;
    }

    // The transform callbacks, the dynamic transform setting and the overlap capacity are taken
    // from the parameters and the context when the world is created. Objects of this world read
    // them from the world afterwards.
    World3D::World3D(HContext3D context, const NewWorldParams& params)
    : m_TriggerOverlaps((uint32_t)context->m_TriggerOverlapCapacity)
    , m_DebugDraw(&context->m_DebugCallbacks)
    , m_Context(context)
    , m_GetWorldTransform(params.m_GetWorldTransformCallback)
    , m_SetWorldTransform(params.m_SetWorldTransformCallback)
    , m_AllowDynamicTransforms(context->m_AllowDynamicTransforms)
    {
        float scale = context->m_Scale;
        m_CollisionConfiguration = new btDefaultCollisionConfiguration();
        m_Dispatcher = new btCollisionDispatcher(m_CollisionConfiguration);
        // The bounds are scaled like every other length. The handle limit is the same constant
        // that sizes m_Objects below. An object takes at most one broadphase handle, so the Full()
        // check in NewCollisionObject3D also keeps the broadphase within its limit.
        m_OverlappingPairCache = new btAxisSweep3(ToBt(params.m_WorldMin, scale), ToBt(params.m_WorldMax, scale),
                                                  (unsigned short)MAX_COLLISION_OBJECTS_3D, 0, false);
        m_Solver = new btSequentialImpulseConstraintSolver();
        // The dynamics world keeps pointers to the four objects built above without owning them,
        // so they must exist first and outlive it.
        m_DynamicsWorld = new btDiscreteDynamicsWorld(m_Dispatcher, m_OverlappingPairCache, m_Solver,
                                                      m_CollisionConfiguration);
        PinSolverSettings3D(m_DynamicsWorld->getSolverInfo());
        // Owners get the transform the step ended with, not one interpolated a step back.
        m_DynamicsWorld->setLatencyMotionStateInterpolation(false);
        m_DynamicsWorld->setGravity(context->m_Gravity);
        m_DynamicsWorld->setDebugDrawer(&m_DebugDraw);
        m_RayCastRequests.SetCapacity((uint32_t)context->m_RayCastLimit);
        m_Objects.SetCapacity(MAX_COLLISION_OBJECTS_3D);
        OverlapCacheInit(&m_TriggerOverlaps);
    }

    // The dynamics world goes first because its own teardown still uses the broadphase and the
    // dispatcher. The rest follows in reverse order of creation, with the configuration last since
    // the dispatcher was built on it. Collision objects are not freed here; DeleteWorld3D frees
    // them beforehand.
    World3D::~World3D()
    {
        delete m_DynamicsWorld;
        delete m_Solver;
        delete m_OverlappingPairCache;
        delete m_Dispatcher;
        delete m_CollisionConfiguration;
    }

    // Both refusals happen before anything is allocated. The world is pushed to the context's
    // list, which ReplaceShape3D walks to find the users of a shape.
    HWorld3D NewWorld3D(HContext3D context, const NewWorldParams& params)
    {
        if (context->m_Worlds.Full())
        {
            ZV_LOG_ERROR("Physics world buffer full, world could not be created.");
            return 0;
        }
        const Point3& min = params.m_WorldMin;
        const Point3& max = params.m_WorldMax;
        // The broadphase quantises positions over these bounds: an empty or non-finite box has no scale.
        if (!IsFinite(min) || !IsFinite(max) || !(min.x < max.x && min.y < max.y && min.z < max.z))
        {
            ZV_LOG_ERROR("Physics world bounds (%f, %f, %f) - (%f, %f, %f) are not a box, world could not be created.",
                         min.x, min.y, min.z, max.x, max.y, max.z);
            return 0;
        }
        World3D* world = new World3D(context, params);
        context->m_Worlds.Push(world);
        return world;
    }

    void DeleteWorld3D(HContext3D context, HWorld3D world)
    {
        for (uint32_t i = 0; i < context->m_Worlds.Size(); ++i)
        {
            if (context->m_Worlds[i] == world)
            {
                // EraseSwap fills the gap with the last world, so the order of the list is not
                // kept. The loop must stop here, since its index now refers to a different world.
                context->m_Worlds.EraseSwap(i);
                break;
            }
        }
        // Objects have to go while the world is alive: FreeObject takes them out of its dynamics
        // world and its overlap cache.
        DeleteWorldObjects3D(world);
        delete world;
    }

    void SetDrawDebug3D(HWorld3D world, bool draw_debug)
    {
        world->m_DebugDraw.setDebugMode(draw_debug ? DEBUG_MODE_3D : 0);
    }

    void SetGravity3D(HWorld3D world, const Vector3& gravity)
    {
        HContext3D context = world->m_Context;
        // The value is stored on the context before it is applied to this world, and the World3D
        // constructor reads it from there, so worlds created later start with it.
        context->m_Gravity = ToBt(gravity, context->m_Scale);
        world->m_DynamicsWorld->setGravity(context->m_Gravity);
    }

    Vector3 GetGravity3D(HWorld3D world)
    {
        HContext3D context = world->m_Context;
        return FromBt(context->m_Gravity, context->m_InvScale);
    }

    // Shapes

    // How far from a line or plane (relative to the points' extent) a hull point must lie to count as off it.
    static const btScalar HULL_FLATNESS = 1e-4f;

    // Logs the reason, reports it if the caller asked for it, and returns the null handle, so a
    // factory can refuse in a single return statement.
    static HCollisionShape3D RefuseShape(ShapeResult result, ShapeResult* out_result, const char* what)
    {
        ZV_LOG_ERROR("%s could not be created: %s.", what, ShapeResultToString(result));
        if (out_result)
            *out_result = result;
        return 0;
    }

    static HCollisionShape3D AcceptShape(btCollisionShape* shape, ShapeResult* out_result)
    {
        if (out_result)
            *out_result = SHAPE_RESULT_OK;
        return FromBtShape(shape);
    }

    // False for zero, negative values, infinities and NaN.
    static bool IsPositive(float value)
    {
        return isfinite(value) && value > 0.0f;
    }

    HCollisionShape3D NewSphereShape3D(HContext3D context, float radius, ShapeResult* out_result)
    {
        // The scaled radius is tested, not the given one, so a radius that overflows to infinity
        // or underflows to zero through the scale is refused as well.
        if (!IsPositive(radius * context->m_Scale))
            return RefuseShape(SHAPE_RESULT_INVALID_SIZE, out_result, "Sphere shape");
        return AcceptShape(new btSphereShape(radius * context->m_Scale), out_result);
    }

    HCollisionShape3D NewBoxShape3D(HContext3D context, const Vector3& half_extents, ShapeResult* out_result)
    {
        Vector3 h = half_extents * context->m_Scale;
        // One flat axis is enough to refuse the box, for example half extents of (1, 1, 0).
        if (!IsPositive(h.x) || !IsPositive(h.y) || !IsPositive(h.z))
            return RefuseShape(SHAPE_RESULT_INVALID_SIZE, out_result, "Box shape");
        return AcceptShape(new btBoxShape(btVector3(h.x, h.y, h.z)), out_result);
    }

    // The height is the distance between the centres of the two end caps, not the full length:
    // radius 1 and height 2 give a capsule 4 long.
    HCollisionShape3D NewCapsuleShape3D(HContext3D context, float radius, float height, ShapeResult* out_result)
    {
        float s = context->m_Scale;
        // A height of 0 is a sphere, which the capsule handles.
        if (!IsPositive(radius * s) || !isfinite(height * s) || height < 0.0f)
            return RefuseShape(SHAPE_RESULT_INVALID_SIZE, out_result, "Capsule shape");
        return AcceptShape(new btCapsuleShape(radius * s, height * s), out_result);
    }

    // Whether some 4 of the points span a volume: the farthest point from the first, the farthest from
    // the line through both, the farthest from the plane through all three, each beyond rounding
    // (relative to the points' extent).
    static bool SpansVolume(const float* vertices, uint32_t count)
    {
        // Fewer than 4 points can't enclose a volume. This also keeps the reads of vertices[0] to
        // vertices[2] below within the array.
        if (count < 4)
            return false;
        btVector3 p0(vertices[0], vertices[1], vertices[2]);
        btVector3 p1 = p0;
        for (uint32_t i = 1; i < count; ++i)
        {
            // First pass: p1 becomes the point farthest from p0. The comparison is strict, so the
            // earliest of equally distant points wins.
            btVector3 p(vertices[i * 3], vertices[i * 3 + 1], vertices[i * 3 + 2]);
            if ((p - p0).length2() > (p1 - p0).length2())
                p1 = p;
        }
        btScalar extent = (p1 - p0).length();
        // The tolerance grows with the point set, so the answer doesn't depend on the units. That
        // is why the caller can pass unscaled vertices. A set 10 long has a tolerance of 0.001.
        btScalar tolerance = extent * HULL_FLATNESS;
        // When all points coincide the extent is 0, and the division below would have no result.
        if (!(extent > 0.0f))
            return false;
        btVector3 axis = (p1 - p0) / extent;
        btVector3 p2 = p0;
        btScalar best = 0.0f;
        for (uint32_t i = 1; i < count; ++i)
        {
            btVector3 p(vertices[i * 3], vertices[i * 3 + 1], vertices[i * 3 + 2]);
            // Second pass: as the axis has length 1, the length of this cross product is the
            // distance of p from the line through p0 and p1.
            btScalar d = axis.cross(p - p0).length();
            if (d > best)
            {
                best = d;
                p2 = p;
            }
        }
        // Points on one line define no plane. Returning here also keeps normalized() below from
        // dividing by a length of zero.
        if (!(best > tolerance))
            return false;
        btVector3 normal = (p1 - p0).cross(p2 - p0).normalized();
        for (uint32_t i = 1; i < count; ++i)
        {
            btVector3 p(vertices[i * 3], vertices[i * 3 + 1], vertices[i * 3 + 2]);
            // Third pass: the dot product is the distance from the plane. For (0,0,0), (1,0,0),
            // (0,1,0), (0,0,1), p1 is (1,0,0), p2 is (0,1,0) and the normal is (0,0,1); the last
            // point lies 1 off the plane, so there is a volume. With (1,1,0) as the last point all
            // distances are 0 and the result is false. The sign is dropped because a point may lie
            // on either side.
            if (btFabs(normal.dot(p - p0)) > tolerance)
                return true;
        }
        return false;
    }

    HCollisionShape3D NewConvexHullShape3D(HContext3D context, const float* vertices, uint32_t vertex_count,
                                           ShapeResult* out_result)
    {
        // The upper limit keeps vertex_count * 3 from wrapping around in the loop below and keeps
        // the count within the int range that Bullet uses.
        if (vertex_count == 0 || vertices == 0 || vertex_count > (uint32_t)INT32_MAX / 3)
            return RefuseShape(SHAPE_RESULT_INVALID_VERTEX_COUNT, out_result, "Convex hull shape");
        float s = context->m_Scale;
        for (uint32_t i = 0; i < vertex_count * 3; ++i)
        {
            // Each coordinate is tested after scaling, so a finite value that overflows through
            // the scale is refused too. This has to come before SpansVolume, whose comparisons
            // mean nothing with NaN.
            if (!isfinite(vertices[i] * s))
                return RefuseShape(SHAPE_RESULT_INVALID_SIZE, out_result, "Convex hull shape");
        }
        if (!SpansVolume(vertices, vertex_count))
        {
            ZV_LOG_ERROR("Convex hull shape of %u points has no volume: it needs 4 points that do not lie in one "
                         "plane.", vertex_count);
            // Three points are reported as SHAPE_RESULT_INVALID_VERTEX_COUNT, while four or more
            // points in one plane give SHAPE_RESULT_DEGENERATE_AREA.
            return RefuseShape(vertex_count < 4 ? SHAPE_RESULT_INVALID_VERTEX_COUNT : SHAPE_RESULT_DEGENERATE_AREA,
                               out_result, "Convex hull shape");
        }
        btConvexHullShape* hull = new btConvexHullShape();
        for (uint32_t i = 0; i < vertex_count; ++i)
        {
            const float* v = &vertices[i * 3];
            // Passing false puts off the bounding box update, which would otherwise run again for
            // every point. The recalcLocalAabb call after the loop is therefore required; without
            // it the hull would keep stale bounds.
            hull->addPoint(btVector3(v[0] * s, v[1] * s, v[2] * s), false);
        }
        hull->recalcLocalAabb();
        return AcceptShape(hull, out_result);
    }

    // Objects made without clones point straight at this shape, so they must be deleted or moved
    // to another shape with ReplaceShape3D before this call.
    void DeleteCollisionShape3D(HCollisionShape3D shape)
    {
        delete ToBtShape(shape);
    }

    // A copy of a shared shape for one object, so that scaling the object's compound never scales the
    // shape resource. Convex hulls are copied from their unscaled points.
    static btCollisionShape* CloneShape(btCollisionShape* shape)
    {
        switch (shape->getShapeType())
        {
        case BOX_SHAPE_PROXYTYPE:
        {
            btBoxShape* box = (btBoxShape*)shape;
            // The box constructor takes half extents that include the margin and subtracts it
            // itself. Passing the extents without the margin would make each copy smaller than its
            // source.
            return new btBoxShape(box->getHalfExtentsWithMargin());
        }
        case CONVEX_HULL_SHAPE_PROXYTYPE:
        {
            btConvexHullShape* hull = (btConvexHullShape*)shape;
            // The points are stored as btVector3, which has a padding component, so the stride is
            // sizeof(btVector3) and not three floats.
            return new btConvexHullShape((const btScalar*)hull->getUnscaledPoints(), hull->getNumPoints(), sizeof(btVector3));
        }
        case SPHERE_SHAPE_PROXYTYPE:
            return new btSphereShape(((btSphereShape*)shape)->getRadius());
        case CAPSULE_SHAPE_PROXYTYPE:
        {
            btCapsuleShape* capsule = (btCapsuleShape*)shape;
            // The constructor wants the full height between the cap centres while the getter
            // returns half of it: a height of 2 reads back as 1 and is doubled again here.
            return new btCapsuleShape(capsule->getRadius(), 2.0f * capsule->getHalfHeight());
        }
        default:
            return shape;
        }
    }

    // Frees a compound and, when they are the object's own clones, its children.
    static void FreeCompound(btCollisionShape* shape, bool owns_children)
    {
        // Children that aren't clones are shared shape resources, possibly used by other objects.
        // They are left for DeleteCollisionShape3D.
        if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE && owns_children)
        {
            btCompoundShape* compound = (btCompoundShape*)shape;
            for (int i = 0; i < compound->getNumChildShapes(); ++i)
                delete compound->getChildShape(i);
        }
        delete shape;
    }

    // Asks the owner for its transform and returns whether it can be used. The world must have a
    // get callback, as it is called here without a test. On failure the output is reset to
    // identity, so no bad number leaves this function.
    bool ReadOwnerTransform(HWorld3D world, void* user_data, zvTransform::Transform& transform)
    {
        // Identity comes first so that parts the callback doesn't write still hold valid values.
        transform.SetIdentity();
        world->m_GetWorldTransform(user_data, transform);
        const Quat& r = transform.m_Rotation;
        // A rotation of (0, 0, 0, 0) is finite but is no rotation: Bullet divides by its squared
        // length when it builds a matrix, hence the test for a length above zero.
        if (IsFinite(transform.m_Translation) && IsFinite(r) && IsFinite(transform.m_Scale) &&
            (r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w) > 0.0f)
            return true;
        transform.SetIdentity();
        return false;
    }

    static void RefuseObject(ObjectResult3D result, ObjectResult3D* out_result)
    {
        if (out_result)
            *out_result = result;
    }

    static ObjectResult3D CheckObjectData(const CollisionObjectData& data, HCollisionShape3D* shapes, uint32_t shape_count)
    {
        if (shape_count == 0 || shapes == 0)
        {
            ZV_LOG_ERROR("Collision objects must have a shape.");
            return OBJECT_RESULT_NO_SHAPE;
        }
        for (uint32_t i = 0; i < shape_count; ++i)
        {
            if (shapes[i] == 0)
            {
                ZV_LOG_ERROR("Collision objects must have a shape.");
                return OBJECT_RESULT_NO_SHAPE;
            }
        }
        // The cast to unsigned turns negative values into very large ones, so one comparison
        // catches both ends of the range.
        if ((uint32_t)data.m_Type >= COLLISION_OBJECT_TYPE_COUNT)
        {
            ZV_LOG_ERROR("Collision object type %d is not a known type.", (int)data.m_Type);
            return OBJECT_RESULT_INVALID_TYPE;
        }
        if (!isfinite(data.m_Mass) || data.m_Mass < 0.0f)
        {
            ZV_LOG_ERROR("Collision object mass %f is not a valid mass.", data.m_Mass);
            return OBJECT_RESULT_INVALID_MASS;
        }
        // Mass and type have to agree, because Bullet treats a mass of 0 as immovable. Dynamic
        // with mass 0 is refused, and so is static, kinematic or trigger with mass 1.
        if (data.m_Type == COLLISION_OBJECT_TYPE_DYNAMIC)
        {
            if (data.m_Mass == 0.0f)
            {
                ZV_LOG_ERROR("Collision objects can not be dynamic and have zero mass.");
                return OBJECT_RESULT_INVALID_MASS;
            }
        }
        else if (data.m_Mass > 0.0f)
        {
            ZV_LOG_ERROR("Only dynamic collision objects can have a positive mass.");
            return OBJECT_RESULT_INVALID_MASS;
        }
        return OBJECT_RESULT_OK;
    }

    HCollisionObject3D NewCollisionObject3D(HWorld3D world, const CollisionObjectData& data,
                                            HCollisionShape3D* shapes, uint32_t shape_count,
                                            ObjectResult3D* out_result)
    {
        // Null translations and rotations place every shape at the object's origin.
        return NewCollisionObject3D(world, data, shapes, 0, 0, shape_count, out_result);
    }

    // Builds the object in stages: check all input, read the owner's transform, gather the shapes
    // in a compound, create a ghost or a rigid body, then register the object with the world.
    // Every refusal comes before the first allocation, so the early returns have nothing to free.
    // A later check that can fail should stay above the creation of the compound or free it.
    HCollisionObject3D NewCollisionObject3D(HWorld3D world, const CollisionObjectData& data,
                                            HCollisionShape3D* shapes, Vector3* translations, Quat* rotations,
                                            uint32_t shape_count, ObjectResult3D* out_result)
    {
        ObjectResult3D result = CheckObjectData(data, shapes, shape_count);
        if (result != OBJECT_RESULT_OK)
        {
            RefuseObject(result, out_result);
            return 0;
        }
        if (world->m_Objects.Full())
        {
            ZV_LOG_ERROR("Physics world holds %u collision objects, the most it can track; collision object could not be created.",
                         world->m_Objects.Size());
            RefuseObject(OBJECT_RESULT_WORLD_FULL, out_result);
            return 0;
        }
        // The loop runs only when both arrays are given. With just one of them it is ignored, and
        // the same condition below leaves the children at identity.
        for (uint32_t i = 0; translations && rotations && i < shape_count; ++i)
        {
            if (!IsFinite(translations[i]) || !IsFinite(rotations[i]))
            {
                ZV_LOG_ERROR("Collision object shape %u has a transform that is not finite.", i);
                RefuseObject(OBJECT_RESULT_INVALID_TRANSFORM, out_result);
                return 0;
            }
        }
        HContext3D context = world->m_Context;
        float scale = context->m_Scale;

        zvTransform::Transform owner;
        owner.SetIdentity();
        bool owner_read = false;
        // Without a callback or an owner the transform stays identity and the scale stays 1.
        if (world->m_GetWorldTransform && data.m_UserData)
        {
            if (!ReadOwnerTransform(world, data.m_UserData, owner))
            {
                ZV_LOG_ERROR("Collision object owner has a transform that is not finite.");
                RefuseObject(OBJECT_RESULT_INVALID_TRANSFORM, out_result);
                return 0;
            }
            owner_read = true;
        }
        // Triggers keep a scale of 1 whatever their owner's scale is.
        float object_scale = 1.0f;
        if (owner_read && data.m_Type != COLLISION_OBJECT_TYPE_TRIGGER)
            object_scale = owner.GetUniformScale();

        // Scaling a compound also scales its children, so they must be private copies whenever a
        // scale is set now or may be set later. Otherwise the object uses the shared shapes
        // directly. The choice is kept in m_OwnsChildShapes so that FreeCompound knows what to
        // delete.
        bool clone = world->m_AllowDynamicTransforms || object_scale != 1.0f;
        btCompoundShape* compound = new btCompoundShape(false);
        for (uint32_t i = 0; i < shape_count; ++i)
        {
            btCollisionShape* shape = ToBtShape(shapes[i]);
            if (clone)
                shape = CloneShape(shape);
            btTransform child;
            child.setIdentity();
            if (translations && rotations)
            {
                child.setOrigin(ToBt(translations[i], scale));
                child.setRotation(ToBtQuat(rotations[i]));
            }
            compound->addChildShape(child, shape);
        }
        // This must follow the loop, because it rescales the children present at the time, both
        // their size and their offset. With a context scale of 0.1 and an owner scale of 3, a
        // child at 2 is added at 0.2 and ends up at 0.6.
        if (object_scale != 1.0f)
            compound->setLocalScaling(btVector3(object_scale, object_scale, object_scale));

        // Computed after the scaling, so the inertia fits the final size. It stays zero for types
        // that don't respond to torque.
        btVector3 local_inertia(0.0f, 0.0f, 0.0f);
        if (data.m_Type == COLLISION_OBJECT_TYPE_DYNAMIC)
            compound->calculateLocalInertia(data.m_Mass, local_inertia);

        btCollisionObject* bt_object;
        if (data.m_Type == COLLISION_OBJECT_TYPE_TRIGGER)
        {
            // A ghost has no motion state, so the owner's position and rotation are written to it
            // directly.
            btGhostObject* ghost = new btGhostObject();
            btTransform transform;
            transform.setIdentity();
            if (owner_read)
            {
                transform.setOrigin(ToBt(owner.GetTranslation(), scale));
                transform.setRotation(ToBtQuat(owner.GetRotation()));
            }
            ghost->setWorldTransform(transform);
            ghost->setCollisionShape(compound);
            // Overlaps are still detected, but nothing is pushed away by the trigger.
            ghost->setCollisionFlags(ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
            // An object that starts disabled is built in full but not added to the dynamics world.
            // SetEnabled3D can add it later with the stored group and mask.
            if (data.m_Enabled)
                world->m_DynamicsWorld->addCollisionObject(ghost, (int)data.m_Group, (int)data.m_Mask);
            bt_object = ghost;
        }
        else
        {
            // The btRigidBody constructor reads its starting transform from the motion state,
            // which is why no transform is set on the body here.
            MotionState* motion_state = new MotionState(context, data.m_UserData, world->m_GetWorldTransform,
                                                        world->m_SetWorldTransform);
            btRigidBody::btRigidBodyConstructionInfo info(data.m_Mass, motion_state, compound, local_inertia);
            info.m_friction = data.m_Friction;
            info.m_restitution = data.m_Restitution;
            info.m_linearDamping = data.m_LinearDamping;
            info.m_angularDamping = data.m_AngularDamping;
            btRigidBody* body = new btRigidBody(info);
            // No gyroscopic term: bodies spin as the engine was tuned with.
            body->setFlags(body->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
            float angular_factor = data.m_LockedRotation ? 0.0f : 1.0f;
            body->setAngularFactor(angular_factor);
            // setCollisionFlags replaces all flags. For a kinematic body this also clears the
            // static flag that Bullet sets for a mass of 0. It has to happen before addRigidBody,
            // which looks at these flags to decide how to treat the body.
            if (data.m_Type == COLLISION_OBJECT_TYPE_KINEMATIC)
                body->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
            else if (data.m_Type == COLLISION_OBJECT_TYPE_STATIC)
                body->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
            if (data.m_Enabled)
                world->m_DynamicsWorld->addRigidBody(body, (int)data.m_Group, (int)data.m_Mask);
            bt_object = body;
        }
        bt_object->setUserPointer(data.m_UserData);

        CollisionObject3D* object = new CollisionObject3D;
        object->m_CollisionObject = bt_object;
        object->m_World = world;
        object->m_CollisionGroup = data.m_Group;
        object->m_CollisionMask = data.m_Mask;
        object->m_OwnsChildShapes = clone;
        // The Bullet object remembers its slot in m_Objects, so DeleteCollisionObject3D finds it
        // without a search. Size() is the slot the next line fills, so the two lines must keep
        // this order.
        bt_object->setUserIndex((int)world->m_Objects.Size());
        world->m_Objects.Push(object);
        if (out_result)
            *out_result = OBJECT_RESULT_OK;
        return object;
    }

    // Releases everything an object holds but leaves m_Objects alone; the callers update that
    // list. The Bullet object must leave the overlap cache and the dynamics world before it is
    // deleted, or both would keep a dangling pointer.
    static void FreeObject(HWorld3D world, CollisionObject3D* object)
    {
        btCollisionObject* bt_object = object->m_CollisionObject;
        OverlapCacheRemove(&world->m_TriggerOverlaps, bt_object);
        // upcast returns null for a ghost, which is how triggers are told apart from bodies here
        // and in the accessors below.
        btRigidBody* body = btRigidBody::upcast(bt_object);
        if (body)
            world->m_DynamicsWorld->removeRigidBody(body);
        else
            world->m_DynamicsWorld->removeCollisionObject(bt_object);
        // The compound and the motion state are reached through the Bullet object, so both are
        // freed before it.
        FreeCompound(bt_object->getCollisionShape(), object->m_OwnsChildShapes);
        if (body)
            delete body->getMotionState();
        delete bt_object;
        delete object;
    }

    void DeleteWorldObjects3D(HWorld3D world)
    {
        if (world->m_Objects.Size() > 0)
            ZV_LOG_WARNING("Deleting %u 3d collision objects since their world is deleted.", world->m_Objects.Size());
        for (uint32_t i = 0; i < world->m_Objects.Size(); ++i)
            FreeObject(world, world->m_Objects[i]);
        // The list is emptied in one go after the loop because its entries now point to freed
        // objects. Calling this function again then does nothing.
        world->m_Objects.SetSize(0);
    }

    // Drops queued requests for which the predicate holds, keeping the others in queue order.
    static void DropRayCasts(HWorld3D world, void* user_data, bool also_ignored)
    {
        // Compacts the queue in place. The write position never passes the read position, so no
        // unread request is overwritten. Dropping A from the requesters A, B, A, C moves B to slot
        // 0 and C to slot 1, and the size becomes 2.
        zvArray<RayCastRequest>& requests = world->m_RayCastRequests;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < requests.Size(); ++i)
        {
            const RayCastRequest& r = requests[i];
            if (r.m_UserData == user_data || (also_ignored && r.m_IgnoredUserData == user_data))
                continue;
            requests[kept++] = r;
        }
        requests.SetSize(kept);
    }

    void CancelRayCasts3D(HWorld3D world, void* user_data)
    {
        // Only the requester is compared, so rays from others that ignore this object stay queued.
        DropRayCasts(world, user_data, false);
    }

    void DeleteCollisionObject3D(HWorld3D world, HCollisionObject3D object)
    {
        // Rays the owner asked for (as requester or as the object the ray ignores) would otherwise be
        // answered to an owner that is gone.
        void* owner = object->m_CollisionObject->getUserPointer();
        // With a null owner the call would drop every request whose requester or ignored pointer
        // is null.
        if (owner)
            DropRayCasts(world, owner, true);
        uint32_t index = (uint32_t)object->m_CollisionObject->getUserIndex();
        assert(index < world->m_Objects.Size() && world->m_Objects[index] == object);
        world->m_Objects.EraseSwap(index);
        // EraseSwap moved the last object into the freed slot, so its stored index must follow.
        // Deleting A from A, B, C puts C in slot 0 and changes its index from 2 to 0. If the
        // deleted object was the last one, index equals the new size and there is nothing to
        // update.
        if (index < world->m_Objects.Size())
            world->m_Objects[index]->m_CollisionObject->setUserIndex((int)index);
        FreeObject(world, object);
    }

    // Returns the full number of shapes even if the buffer is smaller, so a result above
    // buffer_size means the list was cut short. A buffer_size of 0 just counts. For an object with
    // clones these are its own copies, not the handles it was created from.
    uint32_t GetCollisionShapes3D(HCollisionObject3D object, HCollisionShape3D* out_buffer, uint32_t buffer_size)
    {
        btCollisionShape* shape = object->m_CollisionObject->getCollisionShape();
        if (shape->getShapeType() != COMPOUND_SHAPE_PROXYTYPE)
        {
            if (buffer_size > 0)
                out_buffer[0] = FromBtShape(shape);
            return 1;
        }
        btCompoundShape* compound = (btCompoundShape*)shape;
        uint32_t count = (uint32_t)compound->getNumChildShapes();
        for (uint32_t i = 0; i < count && i < buffer_size; ++i)
            out_buffer[i] = FromBtShape(compound->getChildShape((int)i));
        return count;
    }

    void SetCollisionObjectUserData3D(HCollisionObject3D object, void* user_data)
    {
        object->m_CollisionObject->setUserPointer(user_data);
        // The overlap cache keeps its own copy for the exits of overlaps begun earlier.
        OverlapCacheSetUserData(&object->m_World->m_TriggerOverlaps, object->m_CollisionObject, user_data);
    }

    void* GetCollisionObjectUserData3D(HCollisionObject3D object)
    {
        return object->m_CollisionObject->getUserPointer();
    }

    // The rigid body of an object that simulates: neither a ghost nor static nor kinematic.
    static btRigidBody* GetDynamicBody(HCollisionObject3D object)
    {
        btRigidBody* body = btRigidBody::upcast(object->m_CollisionObject);
        if (!body || body->isStaticOrKinematicObject())
            return 0;
        return body;
    }

    // Does nothing for triggers, static and kinematic objects. The position is a point in the
    // world, not an offset from the body.
    void ApplyForce3D(HContext3D context, HCollisionObject3D object, const Vector3& force, const Point3& position)
    {
        btRigidBody* body = GetDynamicBody(object);
        if (!body)
            return;
        // A force that isn't finite would go on to spoil the body's velocity and position, so it's
        // dropped before it is added up.
        if (!IsFinite(force) || !IsFinite(position))
        {
            ZV_LOG_WARNING("Force or position is not finite, force ignored.");
            return;
        }
        // Forces on a sleeping body wouldn't move it, so it is woken first.
        body->activate();
        // Bullet wants the offset from the body's origin, from which it derives the torque. In
        // Bullet's units, a force of (0, 0, 10) at an offset of (1, 0, 0) gives a torque of (0,
        // -10, 0).
        btVector3 relative = ToBt(position, context->m_Scale) - body->getWorldTransform().getOrigin();
        // Mass isn't scaled, so force scales by the same factor as length and acceleration.
        // GetTotalForce3D undoes this with m_InvScale.
        body->applyForce(ToBt(force, context->m_Scale), relative);
    }

    Vector3 GetTotalForce3D(HContext3D context, HCollisionObject3D object)
    {
        btRigidBody* body = GetDynamicBody(object);
        if (!body)
            return Vector3(0.0f);
        return FromBt(body->getTotalForce(), context->m_InvScale);
    }

    Point3 GetWorldPosition3D(HContext3D context, HCollisionObject3D object)
    {
        return FromBtP(object->m_CollisionObject->getWorldTransform().getOrigin(), context->m_InvScale);
    }

    Quat GetWorldRotation3D(HContext3D, HCollisionObject3D object)
    {
        return FromBtQuat(object->m_CollisionObject->getWorldTransform().getRotation());
    }

    Vector3 GetLinearVelocity3D(HContext3D context, HCollisionObject3D object)
    {
        // Any rigid body is accepted here, static and kinematic ones included, unlike in the force
        // functions. Triggers have no velocity and report zero.
        btRigidBody* body = btRigidBody::upcast(object->m_CollisionObject);
        if (!body)
            return Vector3(0.0f);
        return FromBt(body->getLinearVelocity(), context->m_InvScale);
    }

    void SetLinearVelocity3D(HContext3D context, HCollisionObject3D object, const Vector3& velocity)
    {
        btRigidBody* body = btRigidBody::upcast(object->m_CollisionObject);
        if (!body)
            return;
        if (!IsFinite(velocity))
        {
            ZV_LOG_WARNING("Linear velocity is not finite, ignored.");
            return;
        }
        body->setLinearVelocity(ToBt(velocity, context->m_Scale));
    }

    Vector3 GetAngularVelocity3D(HContext3D, HCollisionObject3D object)
    {
        btRigidBody* body = btRigidBody::upcast(object->m_CollisionObject);
        if (!body)
            return Vector3(0.0f);
        // Angular velocity contains no length, so it is converted with a factor of 1 instead of
        // the context scale.
        return FromBt(body->getAngularVelocity(), 1.0f);
    }

    void SetAngularVelocity3D(HContext3D, HCollisionObject3D object, const Vector3& velocity)
    {
        btRigidBody* body = btRigidBody::upcast(object->m_CollisionObject);
        if (!body)
            return;
        if (!IsFinite(velocity))
        {
            ZV_LOG_WARNING("Angular velocity is not finite, ignored.");
            return;
        }
        body->setAngularVelocity(ToBt(velocity, 1.0f));
    }

    bool IsEnabled3D(HCollisionObject3D object)
    {
        // Bullet sets the broadphase handle when an object is added to the world and clears it on
        // removal. It serves as the enabled state, so there is no separate flag to keep in step.
        return object->m_CollisionObject->getBroadphaseHandle() != 0;
    }

    void SetEnabled3D(HWorld3D world, HCollisionObject3D object, bool enabled)
    {
        ZV_PROFILE("Physics", "SetEnabled");
        // Returning when nothing changes keeps an object from being added or removed twice.
        if (IsEnabled3D(object) == enabled)
            return;
        btCollisionObject* bt_object = object->m_CollisionObject;
        btRigidBody* body = btRigidBody::upcast(bt_object);
        // The filter lives in the broadphase handle, which is gone while the object is disabled.
        // The copies kept in the object make it possible to add it again with the same group and
        // mask.
        int group = (int)object->m_CollisionGroup;
        int mask = (int)object->m_CollisionMask;
        if (enabled)
        {
            if (body)
            {
                zvTransform::Transform owner;
                if (world->m_GetWorldTransform)
                {
                    // A non-finite owner leaves the body where it was rather than poisoning the world.
                    if (ReadOwnerTransform(world, bt_object->getUserPointer(), owner))
                    {
                        float scale = world->m_Context->m_Scale;
                        btTransform transform(ToBtQuat(owner.GetRotation()), ToBt(owner.GetTranslation(), scale));
                        body->setWorldTransform(transform);
                        // Bullet derives the transform it hands to motion states from the
                        // interpolation transform. If only the world transform were set, the owner
                        // could be sent back to the old position.
                        body->setInterpolationWorldTransform(transform);
                    }
                    else
                    {
                        ZV_LOG_WARNING("Collision object owner has a transform that is not finite; enabled where it was.");
                    }
                }
                world->m_DynamicsWorld->addRigidBody(body, group, mask);
            }
            else
            {
                world->m_DynamicsWorld->addCollisionObject(bt_object, group, mask);
            }
        }
        else
        {
            if (body)
            {
                // Forces and velocities are cleared so the body starts from rest when it is
                // enabled again, instead of resuming its old motion.
                body->clearForces();
                body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
                body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
                world->m_DynamicsWorld->removeRigidBody(body);
            }
            else
            {
                world->m_DynamicsWorld->removeCollisionObject(bt_object);
            }
        }
    }

    bool IsSleeping3D(HCollisionObject3D object)
    {
        // A body that is only about to fall asleep has another activation state and still counts
        // as awake.
        return object->m_CollisionObject->getActivationState() == ISLAND_SLEEPING;
    }

    void SetLockedRotation3D(HCollisionObject3D object, bool locked_rotation)
    {
        btRigidBody* body = btRigidBody::upcast(object->m_CollisionObject);
        if (!body)
            return;
        if (locked_rotation)
        {
            // A factor of 0 blocks new spin from torques and contacts but leaves existing spin
            // alone, so the angular velocity has to be cleared as well. Unlocking doesn't bring
            // the old spin back.
            body->setAngularFactor(0.0f);
            body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
        }
        else
        {
            body->setAngularFactor(1.0f);
        }
    }

    float GetLinearDamping3D(HCollisionObject3D object)
    {
        btRigidBody* body = btRigidBody::upcast(object->m_CollisionObject);
        return body ? body->getLinearDamping() : 0.0f;
    }

    void SetLinearDamping3D(HCollisionObject3D object, float linear_damping)
    {
        btRigidBody* body = btRigidBody::upcast(object->m_CollisionObject);
        // Bullet sets both dampings in one call, so the angular one is passed back unchanged. It
        // clamps the values to the range 0 to 1: setting 1.5 reads back as 1.
        if (body)
            body->setDamping(linear_damping, body->getAngularDamping());
    }

    float GetAngularDamping3D(HCollisionObject3D object)
    {
        btRigidBody* body = btRigidBody::upcast(object->m_CollisionObject);
        return body ? body->getAngularDamping() : 0.0f;
    }

    void SetAngularDamping3D(HCollisionObject3D object, float angular_damping)
    {
        btRigidBody* body = btRigidBody::upcast(object->m_CollisionObject);
        if (body)
            body->setDamping(body->getLinearDamping(), angular_damping);
    }

    float GetMass3D(HCollisionObject3D object)
    {
        btRigidBody* body = GetDynamicBody(object);
        if (!body)
            return 0.0f;
        assert(body->getInvMass() != 0.0f && "body->getInvMass() != 0.0f");
        // Bullet stores the inverse mass, so 0.25 gives a mass of 4. GetDynamicBody has already
        // ruled out bodies whose inverse mass is 0; they report a mass of 0 above.
        return 1.0f / body->getInvMass();
    }

    // Puts new_shape in place of every child that is old_shape, keeping each child's transform and the
    // order of all children.
    static bool ReplaceChildren(btCompoundShape* compound, btCollisionShape* old_shape, btCollisionShape* new_shape)
    {
        int count = compound->getNumChildShapes();
        // Looking first leaves a compound without the old shape untouched, and the false result
        // tells ReplaceShape3D not to wake its object.
        bool found = false;
        for (int i = 0; i < count; ++i)
            found = found || compound->getChildShape(i) == old_shape;
        if (!found)
            return false;
        // Transforms and children are copied out before any removal, because the compound is
        // emptied and refilled. Replacing one child through remove and add would put it at the end
        // and change the indices of others.
        btAlignedObjectArray<btTransform> transforms;
        btAlignedObjectArray<btCollisionShape*> children;
        for (int i = 0; i < count; ++i)
        {
            transforms.push_back(compound->getChildTransform(i));
            btCollisionShape* child = compound->getChildShape(i);
            children.push_back(child == old_shape ? new_shape : child);
        }
        // Removal swaps the last child into the freed slot, so going from the back never moves a
        // child that is still to be removed.
        for (int i = count - 1; i >= 0; --i)
            compound->removeChildShapeByIndex(i);
        for (int i = 0; i < count; ++i)
            compound->addChildShape(transforms[i], children[i]);
        return true;
    }

    // Goes through all objects in all worlds of the context, disabled ones included, as they stay
    // in m_Objects. After it returns, no object here refers to old_shape any more. The shape
    // itself is not deleted.
    void ReplaceShape3D(HContext3D context, HCollisionShape3D old_shape, HCollisionShape3D new_shape)
    {
        btCollisionShape* old_bt = ToBtShape(old_shape);
        btCollisionShape* new_bt = ToBtShape(new_shape);
        for (uint32_t w = 0; w < context->m_Worlds.Size(); ++w)
        {
            World3D* world = context->m_Worlds[w];
            for (uint32_t i = 0; i < world->m_Objects.Size(); ++i)
            {
                CollisionObject3D* object = world->m_Objects[i];
                btCollisionObject* bt_object = object->m_CollisionObject;
                btCollisionShape* shape = bt_object->getCollisionShape();
                if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE)
                {
                    // Clones never are the old shape, so objects working on their own copies keep them.
                    if (ReplaceChildren((btCompoundShape*)shape, old_bt, new_bt))
                        bt_object->activate(true);
                }
                else if (shape == old_bt)
                {
                    bt_object->setCollisionShape(new_bt);
                    bt_object->activate(true);
                }
            }
        }
    }
}
