// 2D worlds and collision objects: creation, deletion, enabling and the plain accessors.
#include <math.h>
#include <string.h>

#include "physics/physics_private.h"
#include "zvlib/profile.h"

namespace zvPhysics
{
    // Sets up and tears down 2D worlds and the objects in them, and gives access to their bodies.
    // A world takes its settings from the context and joins the context's list, which shape
    // replacement later walks. An object is one Box2D body plus an array of slots, each holding
    // the object's own copy of a shape together with its source, placement, scale, density and
    // filters. Body and object point at each other, so a walk over Box2D's body list reaches the
    // engine's records. Lengths, velocities and forces are multiplied by the context scale on the
    // way in and by its inverse on the way out.
    World2D::World2D(HContext2D context, const NewWorldParams& params)
    : m_TriggerOverlaps((uint32_t)context->m_TriggerOverlapCapacity)
    , m_Context(context)
    , m_World(context->m_Gravity)
    , m_DebugDraw(&context->m_DebugCallbacks)
    , m_ContactListener(this)
    , m_GetWorldTransformCallback(params.m_GetWorldTransformCallback)
    , m_SetWorldTransformCallback(params.m_SetWorldTransformCallback)
    , m_AllowDynamicTransforms(context->m_AllowDynamicTransforms)
    , m_MaybeSleeping(1)
    , m_Joints(0)
    {
        m_RayCastRequests.SetCapacity((uint32_t)context->m_RayCastLimit);
        m_ContactDistances.SetCapacity(256, 256);
        OverlapCacheInit(&m_TriggerOverlaps);
    }

    // Returns null when the context's world list is full; the check comes before the allocation,
    // so a refused world leaves nothing to free. The context must outlive the world, which keeps a
    // pointer to it and to its debug callbacks.
    HWorld2D NewWorld2D(HContext2D context, const NewWorldParams& params)
    {
        if (context->m_Worlds.Full())
        {
            ZV_LOG_ERROR("Physics world buffer full, world could not be created.");
            return 0;
        }
        World2D* world = new World2D(context, params);
        // Box2D keeps these only as pointers. They are members of the heap-allocated World2D, so
        // their addresses hold for as long as the Box2D world does, and they are in place before
        // the first body exists.
        world->m_World.SetDebugDraw(&world->m_DebugDraw);
        world->m_World.SetContactListener(&world->m_ContactListener);
        world->m_World.SetContactFilter(&world->m_ContactFilter);
        world->m_World.SetDestructionListener(&world->m_DestructionListener);
        // Without continuous collision a fast body is tested only where each step leaves it, so it
        // can pass through a thin obstacle between two steps.
        world->m_World.SetContinuousPhysics(false);
        context->m_Worlds.Push(world);
        return world;
    }

    // Frees the engine's side of an object. Pass destroy_body as false only when the whole Box2D
    // world is about to be deleted; otherwise the body would live on with user data pointing at
    // freed memory.
    static void FreeObject(World2D* world, CollisionObject2D* object, bool destroy_body)
    {
        // The cache is addressed by body pointer. Box2D can give a destroyed body's address to a
        // later one, which would then inherit whatever entries were left here.
        OverlapCacheRemove(&world->m_TriggerOverlaps, object->m_Body);
        // The body takes all its fixtures with it at once, while the slots (which the fixtures' user
        // data points into) still exist; the slots then only free their records. Its joints go too:
        // the destruction listener detaches their records.
        if (destroy_body)
            world->m_World.DestroyBody(object->m_Body);
        for (uint32_t i = 0; i < object->m_SlotCount; ++i)
        {
            ShapeSlot* slot = &object->m_Slots[i];
            FreeSlot(slot, 0);
            // This is the object's own copy. The slot's m_Source belongs to the caller and is left
            // alone.
            FreeShape(slot->m_Shape);
        }
        delete[] object->m_Slots;
        delete object;
    }

    void DeleteWorldObjects(HWorld2D world)
    {
        // What is left when a world goes: the Box2D world destroys bodies and fixtures itself, the
        // engine's records and shape copies are freed here.
        b2Body* body = world->m_World.GetBodyList();
        while (body)
        {
            b2Body* next = body->GetNext();
            FreeObject(world, GetObject(body), false);
            body = next;
        }
        // Joint records go last, once no object of the world is left; no body was destroyed above,
        // so the destruction listener has not run for them.
        FreeJointRecords(world);
    }

    void DeleteWorld2D(HContext2D context, HWorld2D world)
    {
        for (uint32_t i = 0; i < context->m_Worlds.Size(); ++i)
        {
            if (context->m_Worlds[i] == world)
            {
                // EraseSwap moves the last world into the gap: erasing A from A, B, C leaves C, B.
                // The loop stops at once, and ReplaceShape2D can no longer reach the world being
                // freed.
                context->m_Worlds.EraseSwap(i);
                break;
            }
        }
        DeleteWorldObjects(world);
        delete world;
    }

    void SetDrawDebug2D(HWorld2D world, bool draw_debug)
    {
        world->m_DebugDraw.SetFlags(draw_debug ? (b2Draw::e_shapeBit | b2Draw::e_jointBit | b2Draw::e_pairBit) : 0);
    }

    // Changes this world only. The context's gravity stays as it is, and worlds created later
    // start from that.
    void SetGravity2D(HWorld2D world, const Vector3& gravity)
    {
        world->m_World.SetGravity(ToB2(gravity, world->m_Context->m_Scale));
    }

    Vector3 GetGravity2D(HWorld2D world)
    {
        return FromB2(world->m_World.GetGravity(), world->m_Context->m_InvScale);
    }

    // Triggers take the default branch together with kinematic objects: forces do not move such a
    // body and it has no mass. An unknown type would land there too, so NewCollisionObject2D
    // refuses those first.
    static b2BodyType GetBodyType(CollisionObjectType type)
    {
        switch (type)
        {
        case COLLISION_OBJECT_TYPE_DYNAMIC: return b2_dynamicBody;
        case COLLISION_OBJECT_TYPE_STATIC: return b2_staticBody;
        default: return b2_kinematicBody;
        }
    }

    HCollisionObject2D NewCollisionObject2D(HWorld2D world, const CollisionObjectData& data,
                                            HCollisionShape2D* shapes, uint32_t shape_count)
    {
        // Null placement arrays put every shape at the body's origin, unrotated.
        return NewCollisionObject2D(world, data, shapes, 0, 0, shape_count);
    }

    HCollisionObject2D NewCollisionObject2D(HWorld2D world, const CollisionObjectData& data,
                                            HCollisionShape2D* shapes, Vector3* translations, Quat* rotations,
                                            uint32_t shape_count)
    {
        // All refusals come before anything is allocated or added to the world, so returning null
        // needs no cleanup.
        if (shape_count == 0)
        {
            ZV_LOG_ERROR("Collision objects must have a shape.");
            return 0;
        }
        // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295, which is
        // not below 4.
        if ((uint32_t)data.m_Type >= COLLISION_OBJECT_TYPE_COUNT)
        {
            ZV_LOG_ERROR("Collision object type %d is not a known type.", (int)data.m_Type);
            return 0;
        }
        if (data.m_Type == COLLISION_OBJECT_TYPE_DYNAMIC)
        {
            if (data.m_Mass == 0.0f)
            {
                ZV_LOG_ERROR("Collision objects can not be dynamic and have zero mass.");
                return 0;
            }
        }
        else if (data.m_Mass > 0.0f)
        {
            ZV_LOG_ERROR("Only dynamic collision objects can have a positive mass.");
            return 0;
        }
        HContext2D context = world->m_Context;
        float scale = context->m_Scale;

        b2BodyDef def;
        float object_scale = 1.0f;
        // Without a callback the body keeps b2BodyDef's defaults, position 0, 0 and angle 0, and
        // the shapes keep their size.
        if (world->m_GetWorldTransformCallback)
        {
            if (data.m_UserData)
            {
                zvTransform::Transform transform;
                // Identity first, so that a callback which fills in only part of the transform
                // leaves usable values in the rest.
                transform.SetIdentity();
                world->m_GetWorldTransformCallback(data.m_UserData, transform);
                // With a context scale of 0.01 an owner at x = 250 puts the body at x = 2.5. The
                // angle is in radians and is not scaled.
                def.position = ToB2(transform.GetTranslation(), scale);
                def.angle = GetAngleFromQuat(transform.GetRotation());
                // One factor serves both axes: an owner scaled 2 by 3 gets shapes scaled by 2.
                object_scale = GetUniformScale2D(transform);
            }
            else
            {
                ZV_LOG_WARNING("Collision object created at origin, this will result in a performance hit if "
                               "multiple objects are created there in the same frame.");
            }
        }
        def.type = GetBodyType(data.m_Type);
        def.linearDamping = data.m_LinearDamping;
        def.angularDamping = data.m_AngularDamping;
        def.fixedRotation = data.m_LockedRotation;
        def.enabled = data.m_Enabled;

        CollisionObject2D* object = new CollisionObject2D;
        object->m_World = world;
        object->m_UserData = data.m_UserData;
        object->m_Type = data.m_Type;
        object->m_Friction = data.m_Friction;
        object->m_Restitution = data.m_Restitution;
        object->m_TotalForce.SetZero();
        object->m_SlotCount = shape_count;
        // The fixtures' user data points into this array, so it must not be moved or resized while
        // the body has fixtures.
        object->m_Slots = new ShapeSlot[shape_count];
        // Set before CreateBody, so the body leads back to its object from the moment it is in the
        // world's list.
        def.userData.pointer = (uintptr_t)object;
        object->m_Body = world->m_World.CreateBody(&def);

        b2Filter filter;
        filter.categoryBits = data.m_Group;
        filter.maskBits = data.m_Mask;
        // In Box2D's filter rule two equal non-zero group indices override the category and mask
        // bits; 0 leaves the decision to those bits.
        filter.groupIndex = 0;
        for (uint32_t i = 0; i < shape_count; ++i)
        {
            ShapeSlot* slot = &object->m_Slots[i];
            // Source, placement and scale are remembered so that ReplaceShape2D can recognise the
            // slot and build a new copy in the same place and size.
            slot->m_Source = shapes[i];
            slot->m_Translation = translations ? translations[i] : Vector3(0.0f);
            slot->m_Rotation = rotations ? rotations[i] : Quat::identity();
            slot->m_ObjectScale = object_scale;
            Shape2D* copy = TransformCopyShape(context, shapes[i], slot->m_Translation, slot->m_Rotation, object_scale);
            InitSlot(slot, object, copy, filter);
            // Box2D takes densities, not masses, so the density is derived from what the copy
            // would weigh at density 1: a mass of 10 over a copy weighing 4 gives 2.5. A copy that
            // weighs nothing gets density 0 instead of a division by zero.
            float mass_at_1 = GetShapeMassAtDensity1(copy);
            // Each shape carries the object's whole mass.
            slot->m_Density = (data.m_Type == COLLISION_OBJECT_TYPE_DYNAMIC && mass_at_1 > 0.0f) ? data.m_Mass / mass_at_1 : 0.0f;
            CreateSlotFixtures(slot, object->m_Body);
        }
        return object;
    }

    void DeleteCollisionObject2D(HWorld2D world, HCollisionObject2D object)
    {
        FreeObject(world, object, true);
    }

    // Returns the number written, not the number present: three shapes and a buffer of two give 2.
    // The handles are the object's own copies, so the caller must not delete them, and
    // ReplaceShape2D frees the ones it replaces.
    uint32_t GetCollisionShapes2D(HCollisionObject2D object, HCollisionShape2D* out_buffer, uint32_t buffer_size)
    {
        uint32_t count = object->m_SlotCount < buffer_size ? object->m_SlotCount : buffer_size;
        for (uint32_t i = 0; i < count; ++i)
            out_buffer[i] = object->m_Slots[i].m_Shape;
        return count;
    }

    // Precondition: shape_index is below the object's slot count. The filter functions use the
    // result without a check of their own.
    static ShapeSlot* GetSlot(HCollisionObject2D object, uint32_t shape_index)
    {
        ShapeSlot* fixture = shape_index < object->m_SlotCount ? &object->m_Slots[shape_index] : 0;
        assert(fixture != 0x0 && "fixture != 0x0");
        return fixture;
    }

    void SetCollisionObjectFilter(HCollisionObject2D object, uint32_t shape, uint32_t child, uint16_t group, uint16_t mask)
    {
        ShapeSlot* slot = GetSlot(object, shape);
        // The current filter is read first so that its group index survives; only the group and
        // mask bits change.
        b2Filter filter = GetChildFilter(slot, child);
        filter.categoryBits = group;
        filter.maskBits = mask;
        SetChildFilter(slot, child, filter);
    }

    void GetCollisionObjectFilter(HCollisionObject2D object, uint32_t shape, uint32_t child, uint16_t* out_group, uint16_t* out_mask)
    {
        const b2Filter& filter = GetChildFilter(GetSlot(object, shape), child);
        *out_group = filter.categoryBits;
        *out_mask = filter.maskBits;
    }

    void SetCollisionObjectUserData2D(HCollisionObject2D object, void* user_data)
    {
        // Fixtures reach the owner through their object, so every report names the new owner at once;
        // the overlap cache keeps its own copy for the exits of overlaps begun earlier.
        object->m_UserData = user_data;
        OverlapCacheSetUserData(&object->m_World->m_TriggerOverlaps, object->m_Body, user_data);
    }

    void* GetCollisionObjectUserData2D(HCollisionObject2D object)
    {
        return object->m_UserData;
    }

    // The position is a world point in game units. A force off the centre of mass also turns the
    // body, and the call wakes a sleeping one.
    void ApplyForce2D(HContext2D context, HCollisionObject2D object, const Vector3& force, const Point3& position)
    {
        b2Vec2 f = ToB2(force, context->m_Scale);
        object->m_Body->ApplyForce(f, ToB2(position, context->m_Scale), true);
        // Box2D has no getter for the force gathered on a body, so a sum is kept beside it in
        // physics units. At scale 0.01 a force of 500 is stored as 5 and read back as 500.
        object->m_TotalForce += f;
    }

    Vector3 GetTotalForce2D(HContext2D context, HCollisionObject2D object)
    {
        return FromB2(object->m_TotalForce, context->m_InvScale);
    }

    Point3 GetWorldPosition2D(HContext2D context, HCollisionObject2D object)
    {
        return FromB2P(object->m_Body->GetPosition(), context->m_InvScale);
    }

    Quat GetWorldRotation2D(HContext2D, HCollisionObject2D object)
    {
        return GetQuatFromAngle(object->m_Body->GetAngle());
    }

    Vector3 GetLinearVelocity2D(HContext2D context, HCollisionObject2D object)
    {
        return FromB2(object->m_Body->GetLinearVelocity(), context->m_InvScale);
    }

    void SetLinearVelocity2D(HContext2D context, HCollisionObject2D object, const Vector3& velocity)
    {
        object->m_Body->SetLinearVelocity(ToB2(velocity, context->m_Scale));
    }

    Vector3 GetAngularVelocity2D(HContext2D, HCollisionObject2D object)
    {
        return Vector3(0.0f, 0.0f, object->m_Body->GetAngularVelocity());
    }

    void SetAngularVelocity2D(HContext2D, HCollisionObject2D object, const Vector3& velocity)
    {
        // A 2D body turns about Z only; x and y are ignored, and the getter returns them as 0.
        object->m_Body->SetAngularVelocity(velocity.z);
    }

    bool IsEnabled2D(HCollisionObject2D object)
    {
        return object->m_Body->IsEnabled();
    }

    void SetEnabled2D(HWorld2D world, HCollisionObject2D object, bool enabled)
    {
        ZV_PROFILE("Physics", "SetEnabled");
        b2Body* body = object->m_Body;
        // A repeated call must do nothing: enabling an enabled body again would wake it and snap
        // it back to its owner's transform.
        if (body->IsEnabled() == enabled)
            return;
        body->SetEnabled(enabled);
        if (enabled)
        {
            body->SetAwake(true);
            if (world->m_GetWorldTransformCallback)
            {
                zvTransform::Transform transform;
                transform.SetIdentity();
                world->m_GetWorldTransformCallback(object->m_UserData, transform);
                // The owner may have moved while the body was disabled, so the body is placed at
                // the owner's current position and angle. The scale is not read here.
                body->SetTransform(ToB2(transform.GetTranslation(), world->m_Context->m_Scale),
                                   GetAngleFromQuat(transform.GetRotation()));
            }
        }
        else
        {
            // Putting a body to sleep clears its velocities and pending forces in Box2D, so its
            // earlier motion does not resume when it is enabled again.
            body->SetAwake(false);
        }
    }

    bool IsSleeping2D(HCollisionObject2D object)
    {
        return !object->m_Body->IsAwake();
    }

    void SetLockedRotation2D(HCollisionObject2D object, bool locked_rotation)
    {
        // Box2D recomputes the mass data here: a locked body has no rotational inertia, so neither
        // torque nor off-centre hits turn it. Unlocking restores the inertia but not the earlier
        // spin.
        object->m_Body->SetFixedRotation(locked_rotation);
        if (locked_rotation)
            object->m_Body->SetAngularVelocity(0.0f);
    }

    float GetLinearDamping2D(HCollisionObject2D object) { return object->m_Body->GetLinearDamping(); }
    void SetLinearDamping2D(HCollisionObject2D object, float damping) { object->m_Body->SetLinearDamping(damping); }
    float GetAngularDamping2D(HCollisionObject2D object) { return object->m_Body->GetAngularDamping(); }
    void SetAngularDamping2D(HCollisionObject2D object, float damping) { object->m_Body->SetAngularDamping(damping); }
    // Box2D's own figure, summed from the fixtures' densities; it is 0 for static, kinematic and
    // trigger objects.
    float GetMass2D(HCollisionObject2D object) { return object->m_Body->GetMass(); }

    static void ReplaceSlotShape(HContext2D context, CollisionObject2D* object, ShapeSlot* slot, const Shape2D* new_shape)
    {
        b2Body* body = object->m_Body;
        // The replacement is the object's own copy, placed and scaled as the old one: the object frees
        // it, never the caller's shape.
        Shape2D* copy = TransformCopyShape(context, new_shape, slot->m_Translation, slot->m_Rotation, slot->m_ObjectScale);
        float mass_at_1 = GetShapeMassAtDensity1(copy);
        // The mass must be read while the old fixtures are still attached, because Box2D
        // recomputes it as fixtures are destroyed.
        float density = mass_at_1 > 0.0f ? body->GetMass() / mass_at_1 : 0.0f;

        // A plain copy of the record, taken before InitSlot overwrites the slot. It keeps hold of
        // the old shape, fixtures and filters until they are released below.
        ShapeSlot old = *slot;
        b2Filter filter0 = GetChildFilter(&old, 0);
        InitSlot(slot, object, copy, filter0);
        // From now on the slot answers to the new shape, so the next reload finds it by that
        // handle.
        slot->m_Source = new_shape;
        slot->m_Density = density;
        if (copy->m_filterPerChild)
        {
            // Children that existed before keep their filters, and added ones take child 0's:
            // going from 4 children to 6, children 0 to 3 keep theirs while 4 and 5 copy the
            // first.
            for (uint32_t c = 0; c < slot->m_ChildCount; ++c)
                slot->m_Filters[c] = (c < old.m_ChildCount) ? GetChildFilter(&old, c) : filter0;
        }
        // The old fixtures go first: Box2D searches the body's fixture list (and the broad phase's move
        // buffer) for each fixture it destroys, and new fixtures would lie ahead of the old ones in both,
        // for every search to pass. The list ends the same either way, since new fixtures go to its
        // head. The old records outlive the destruction: its contact ends still find them through the
        // fixtures' user data.
        DestroySlotFixtures(&old, body);
        CreateSlotFixtures(slot, body);
        // The null body tells FreeSlot that the fixtures are already gone and only the records
        // remain to be freed.
        FreeSlot(&old, 0);
        FreeShape(old.m_Shape);
        body->SetEnabled(true);
    }

    // Visits every object in every world of the context. The new shape is only copied from, so
    // both handles stay the caller's. Fixtures change during the walk but the body list does not,
    // which keeps the iteration valid.
    void ReplaceShape2D(HContext2D context, HCollisionShape2D old_shape, HCollisionShape2D new_shape)
    {
        for (uint32_t w = 0; w < context->m_Worlds.Size(); ++w)
        {
            World2D* world = context->m_Worlds[w];
            for (b2Body* body = world->m_World.GetBodyList(); body; body = body->GetNext())
            {
                CollisionObject2D* object = GetObject(body);
                for (uint32_t i = 0; i < object->m_SlotCount; ++i)
                {
                    ShapeSlot* slot = &object->m_Slots[i];
                    // Objects hold copies, so a shape resource is normally matched through
                    // m_Source; the first test also accepts a handle obtained from
                    // GetCollisionShapes2D.
                    if (slot->m_Shape == old_shape || slot->m_Source == old_shape)
                        ReplaceSlotShape(context, object, slot, new_shape);
                }
            }
        }
    }
}
