// 2D joints over Box2D 2.4.1's joints. A spring is a distance joint whose stiffness and damping are
// derived each step from the frequency and damping ratio given (and from the bodies' effective mass);
// a fixed joint is a distance joint free between 0 and its maximum length.
#include <float.h>

#include "physics/physics_private.h"

namespace zvPhysics
{
    // Box2D's distance joint keeps at least this much of every length.
    static const float MAX_SPRING_LENGTH = FLT_MAX;

    // Expects m_Joint to be a distance joint already. It sets only stiffness and damping: whether
    // the joint is soft or rigid also depends on the length limits, which SetSpringLength sets
    // from the same frequency.
    static void ApplySpring(Joint2D* joint)
    {
        b2DistanceJoint* distance = (b2DistanceJoint*)joint->m_Joint;
        if (joint->m_FrequencyHz > 0.0f)
        {
            float stiffness, damping;
            // Box2D turns the frequency into a stiffness through the effective mass of the two
            // bodies: m * w * w, with w = 2 * pi * frequency, and a damping of 2 * m * ratio * w.
            // Two bodies of mass 2 have an effective mass of 1, so 1 Hz with a ratio of 0.5 gives
            // a stiffness of about 39.5 and a damping of about 6.28.
            b2LinearStiffness(stiffness, damping, joint->m_FrequencyHz, joint->m_DampingRatio, distance->GetBodyA(),
                              distance->GetBodyB());
            distance->SetStiffness(stiffness);
            distance->SetDamping(damping);
        }
        else
        {
            // With no stiffness Box2D applies no spring force, so the joint is held by its length
            // limits alone.
            distance->SetStiffness(0.0f);
            distance->SetDamping(0.0f);
        }
    }

    // Takes the length in Box2D units and reads m_FrequencyHz from the record, so a new frequency
    // must be stored before this is called.
    static void SetSpringLength(Joint2D* joint, float length)
    {
        b2DistanceJoint* distance = (b2DistanceJoint*)joint->m_Joint;
        // Box2D raises a length below its linear slop and returns the one it kept. The rigid
        // branch uses that returned length for its limits, so a requested length of 0 does not ask
        // for limits of 0.
        float rest = distance->SetLength(length);
        // Box2D uses the stiffness only while the minimum length is below the maximum. The limits
        // are therefore opened for a soft spring; left equal, they would hold it rigid whatever
        // its frequency.
        if (joint->m_FrequencyHz > 0.0f)
        {
            // A soft spring with no limits of its own.
            distance->SetMinLength(0.0f);
            distance->SetMaxLength(MAX_SPRING_LENGTH);
        }
        else
        {
            // A frequency of 0 is a rigid distance.
            distance->SetMaxLength(rest);
            distance->SetMinLength(rest);
        }
    }

    // The stiffness that gives a certain frequency depends on the masses, so it is worked out
    // again here in case a body's mass has changed since the last call. Length and limits do not
    // depend on mass and stay as they are.
    void UpdateJointSprings(HWorld2D world)
    {
        // Walking Box2D's own list rather than the world's records leaves out records whose joint
        // has gone, so ApplySpring never meets a null m_Joint here.
        for (b2Joint* j = world->m_World.GetJointList(); j; j = j->GetNext())
        {
            Joint2D* joint = (Joint2D*)j->GetUserData().pointer;
            if (joint && joint->m_Type == JOINT_TYPE_SPRING)
                ApplySpring(joint);
        }
    }

    // Box2D calls this for a joint it destroys along with one of its bodies, not for one passed to
    // DestroyJoint. The record outlives the joint: its handle stays valid but unconnected until
    // DeleteJoint2D frees it.
    void DestructionListener::SayGoodbye(b2Joint* joint)
    {
        Joint2D* record = (Joint2D*)joint->GetUserData().pointer;
        if (record)
            record->m_Joint = 0;
        joint->GetUserData().pointer = 0;
    }

    // The listener interface requires this overload; joint records do not refer to fixtures, so
    // there is nothing to detach.
    void DestructionListener::SayGoodbye(b2Fixture*)
    {
    }

    // Puts the record at the head of the world's doubly linked list, so that it can later be
    // removed without a search. The old head, if there is one, must point back to the new record.
    static void LinkRecord(World2D* world, Joint2D* record)
    {
        record->m_World = world;
        record->m_Prev = 0;
        record->m_Next = world->m_Joints;
        if (world->m_Joints)
            world->m_Joints->m_Prev = record;
        world->m_Joints = record;
    }

    // A record without a predecessor is the head, so the world's list pointer moves on instead.
    // The record's own links are left as they were, which is enough because the caller deletes it
    // next.
    static void UnlinkRecord(Joint2D* record)
    {
        World2D* world = record->m_World;
        if (record->m_Prev)
            record->m_Prev->m_Next = record->m_Next;
        else
            world->m_Joints = record->m_Next;
        if (record->m_Next)
            record->m_Next->m_Prev = record->m_Prev;
    }

    // Also frees records whose joint went with a body, since those stay listed until deleted.
    // Joint handles still held by callers are invalid afterwards.
    void FreeJointRecords(HWorld2D world)
    {
        // The b2World destroys its joints itself, without telling the listener.
        Joint2D* record = world->m_Joints;
        while (record)
        {
            // The link must be read before the record that holds it is deleted.
            Joint2D* next = record->m_Next;
            delete record;
            record = next;
        }
        world->m_Joints = 0;
    }

    // False both for a null handle and for a record whose joint has gone. The functions that read
    // or change a joint call this before they touch m_Joint.
    bool IsJointConnected2D(HJoint joint)
    {
        return joint && joint->m_Joint != 0;
    }

    // Returns a new record that the caller releases with DeleteJoint2D, or 0 when the type or the
    // objects are refused. Both objects must be non-null, and the anchors are given in each
    // object's own space.
    HJoint CreateJoint2D(HWorld2D world, HCollisionObject2D object_a, const Point3& anchor_a,
                         HCollisionObject2D object_b, const Point3& anchor_b, JointType type,
                         const ConnectJointParams& params)
    {
        // The unsigned cast turns a negative value into a very large one, so a single comparison
        // covers both ends of the range.
        if ((uint32_t)type >= JOINT_TYPE_COUNT)
            return 0;
        if (object_a->m_World != world || object_b->m_World != world)
        {
            ZV_LOG_ERROR("Joints can only connect collision objects of the same world.");
            return 0;
        }
        // Box2D stops the program on a joint from a body to itself.
        if (object_a == object_b)
        {
            ZV_LOG_ERROR("A joint can not connect a collision object to itself.");
            return 0;
        }
        // Lengths are multiplied by the scale on the way into Box2D and by m_InvScale on the way
        // out. With a scale of 0.02, a spring length of 100 is 2 in Box2D. Angles are passed on
        // unscaled.
        float s = world->m_Context->m_Scale;
        b2Body* body_a = object_a->m_Body;
        b2Body* body_b = object_b->m_Body;
        b2Vec2 local_a = ToB2(anchor_a, s);
        b2Vec2 local_b = ToB2(anchor_b, s);
        // The record is made before the joint because the definition carries its address as user
        // data. That is how the step update, the destruction listener and MoveJoints2D get from a
        // Box2D joint back to its record.
        Joint2D* joint = new Joint2D;
        joint->m_Type = type;
        joint->m_FrequencyHz = 0.0f;
        joint->m_DampingRatio = 0.0f;
        b2Joint* b2joint = 0;
        switch (type)
        {
        case JOINT_TYPE_SPRING:
        {
            b2DistanceJointDef def;
            def.bodyA = body_a;
            def.bodyB = body_b;
            def.localAnchorA = local_a;
            def.localAnchorB = local_b;
            def.collideConnected = params.m_CollideConnected;
            def.length = params.m_SpringJointParams.m_Length * s;
            // Equal limits make the joint rigid at first; SetSpringLength opens them below when
            // the frequency is above 0.
            def.minLength = def.length;
            def.maxLength = def.length;
            def.userData.pointer = (uintptr_t)joint;
            joint->m_FrequencyHz = params.m_SpringJointParams.m_FrequencyHz;
            joint->m_DampingRatio = params.m_SpringJointParams.m_DampingRatio;
            b2joint = world->m_World.CreateJoint(&def);
            // Set here already, ahead of the common assignment after the switch, because both
            // calls below reach the joint through the record.
            joint->m_Joint = b2joint;
            SetSpringLength(joint, def.length);
            ApplySpring(joint);
            break;
        }
        case JOINT_TYPE_FIXED:
        {
            b2DistanceJointDef def;
            def.bodyA = body_a;
            def.bodyB = body_b;
            def.localAnchorA = local_a;
            def.localAnchorB = local_b;
            def.collideConnected = params.m_CollideConnected;
            def.length = params.m_FixedJointParams.m_MaxLength * s;
            // With no stiffness and a range between the limits, nothing pulls the bodies towards
            // `length`. They move freely until the distance reaches the maximum, as if tied by a
            // rope.
            def.minLength = 0.0f;
            def.maxLength = def.length;
            def.stiffness = 0.0f;
            def.damping = 0.0f;
            def.userData.pointer = (uintptr_t)joint;
            b2joint = world->m_World.CreateJoint(&def);
            break;
        }
        case JOINT_TYPE_HINGE:
        {
            b2RevoluteJointDef def;
            def.bodyA = body_a;
            def.bodyB = body_b;
            def.localAnchorA = local_a;
            def.localAnchorB = local_b;
            def.collideConnected = params.m_CollideConnected;
            def.referenceAngle = params.m_HingeJointParams.m_ReferenceAngle;
            def.lowerAngle = params.m_HingeJointParams.m_LowerAngle;
            def.upperAngle = params.m_HingeJointParams.m_UpperAngle;
            // The torque limit takes one factor of the scale, which GetJointParams2D undoes with
            // m_InvScale. Keep the two in step.
            def.maxMotorTorque = params.m_HingeJointParams.m_MaxMotorTorque * s;
            def.motorSpeed = params.m_HingeJointParams.m_MotorSpeed;
            def.enableLimit = params.m_HingeJointParams.m_EnableLimit;
            def.enableMotor = params.m_HingeJointParams.m_EnableMotor;
            def.userData.pointer = (uintptr_t)joint;
            b2joint = world->m_World.CreateJoint(&def);
            break;
        }
        case JOINT_TYPE_SLIDER:
        {
            b2PrismaticJointDef def;
            def.bodyA = body_a;
            def.bodyB = body_b;
            def.localAnchorA = local_a;
            def.localAnchorB = local_b;
            def.collideConnected = params.m_CollideConnected;
            // Only x and y of the axis are used. Box2D normalizes it, so an axis of (3, 4) is
            // kept, and later reported, as (0.6, 0.8).
            def.localAxisA.Set(params.m_SliderJointParams.m_LocalAxisA[0], params.m_SliderJointParams.m_LocalAxisA[1]);
            def.referenceAngle = params.m_SliderJointParams.m_ReferenceAngle;
            def.enableLimit = params.m_SliderJointParams.m_EnableLimit;
            def.lowerTranslation = params.m_SliderJointParams.m_LowerTranslation * s;
            def.upperTranslation = params.m_SliderJointParams.m_UpperTranslation * s;
            def.enableMotor = params.m_SliderJointParams.m_EnableMotor;
            def.maxMotorForce = params.m_SliderJointParams.m_MaxMotorForce * s;
            def.motorSpeed = params.m_SliderJointParams.m_MotorSpeed;
            def.userData.pointer = (uintptr_t)joint;
            b2joint = world->m_World.CreateJoint(&def);
            break;
        }
        default:
            break;
        }
        // A type without a case above ends here with no joint. Its record is not linked yet, so
        // deleting it is all the cleanup needed.
        if (!b2joint)
        {
            delete joint;
            return 0;
        }
        joint->m_Joint = b2joint;
        // Linked only once the joint exists, so a failed creation never has to be taken off the
        // list.
        LinkRecord(world, joint);
        return joint;
    }

    // Changes a connected joint in place. The collide flag, the hinge's reference angle and the
    // slider's axis and reference angle are not applied here: they keep the values given at
    // creation. `type` selects the cast and is not compared with the record, so it must be the
    // type the joint was created with.
    bool SetJointParams2D(HWorld2D world, HJoint joint, JointType type, const ConnectJointParams& params)
    {
        if (!IsJointConnected2D(joint))
            return false;
        float s = world->m_Context->m_Scale;
        switch (type)
        {
        case JOINT_TYPE_SPRING:
            // Frequency and ratio are stored first because both calls below read them from the
            // record.
            joint->m_FrequencyHz = params.m_SpringJointParams.m_FrequencyHz;
            joint->m_DampingRatio = params.m_SpringJointParams.m_DampingRatio;
            SetSpringLength(joint, params.m_SpringJointParams.m_Length * s);
            ApplySpring(joint);
            return true;
        case JOINT_TYPE_FIXED:
        {
            b2DistanceJoint* distance = (b2DistanceJoint*)joint->m_Joint;
            float length = params.m_FixedJointParams.m_MaxLength * s;
            // The rest length exerts no force on a joint without stiffness; the maximum set next
            // is what holds the bodies. The minimum stays as created.
            distance->SetLength(length);
            distance->SetMaxLength(length);
            return true;
        }
        case JOINT_TYPE_HINGE:
        {
            b2RevoluteJoint* hinge = (b2RevoluteJoint*)joint->m_Joint;
            // Box2D asserts that the lower limit is not above the upper one, even when the limit
            // is disabled. The same holds for the slider's limits.
            hinge->SetLimits(params.m_HingeJointParams.m_LowerAngle, params.m_HingeJointParams.m_UpperAngle);
            hinge->SetMaxMotorTorque(params.m_HingeJointParams.m_MaxMotorTorque * s);
            hinge->SetMotorSpeed(params.m_HingeJointParams.m_MotorSpeed);
            hinge->EnableLimit(params.m_HingeJointParams.m_EnableLimit);
            hinge->EnableMotor(params.m_HingeJointParams.m_EnableMotor);
            return true;
        }
        case JOINT_TYPE_SLIDER:
        {
            b2PrismaticJoint* slider = (b2PrismaticJoint*)joint->m_Joint;
            slider->EnableLimit(params.m_SliderJointParams.m_EnableLimit);
            slider->SetLimits(params.m_SliderJointParams.m_LowerTranslation * s,
                              params.m_SliderJointParams.m_UpperTranslation * s);
            slider->EnableMotor(params.m_SliderJointParams.m_EnableMotor);
            slider->SetMaxMotorForce(params.m_SliderJointParams.m_MaxMotorForce * s);
            slider->SetMotorSpeed(params.m_SliderJointParams.m_MotorSpeed);
            return true;
        }
        default:
            return false;
        }
    }

    // Returns false with `params` untouched for an unconnected joint; for an unknown type the
    // collide flag has been written by then. As in SetJointParams2D, `type` must match the joint's
    // own.
    bool GetJointParams2D(HWorld2D world, HJoint joint, JointType type, ConnectJointParams& params)
    {
        if (!IsJointConnected2D(joint))
            return false;
        float inv_s = world->m_Context->m_InvScale;
        params.m_CollideConnected = joint->m_Joint->GetCollideConnected();
        switch (type)
        {
        case JOINT_TYPE_SPRING:
        {
            b2DistanceJoint* distance = (b2DistanceJoint*)joint->m_Joint;
            params.m_SpringJointParams.m_Length = distance->GetLength() * inv_s;
            // Taken from the record, because Box2D holds only the stiffness and damping derived
            // from these two values.
            params.m_SpringJointParams.m_FrequencyHz = joint->m_FrequencyHz;
            params.m_SpringJointParams.m_DampingRatio = joint->m_DampingRatio;
            return true;
        }
        case JOINT_TYPE_FIXED:
            params.m_FixedJointParams.m_MaxLength = ((b2DistanceJoint*)joint->m_Joint)->GetMaxLength() * inv_s;
            return true;
        case JOINT_TYPE_HINGE:
        {
            b2RevoluteJoint* hinge = (b2RevoluteJoint*)joint->m_Joint;
            params.m_HingeJointParams.m_ReferenceAngle = hinge->GetReferenceAngle();
            params.m_HingeJointParams.m_LowerAngle = hinge->GetLowerLimit();
            params.m_HingeJointParams.m_UpperAngle = hinge->GetUpperLimit();
            params.m_HingeJointParams.m_MaxMotorTorque = hinge->GetMaxMotorTorque() * inv_s;
            params.m_HingeJointParams.m_MotorSpeed = hinge->GetMotorSpeed();
            params.m_HingeJointParams.m_EnableLimit = hinge->IsLimitEnabled();
            params.m_HingeJointParams.m_EnableMotor = hinge->IsMotorEnabled();
            // The angle and speed are the joint's current state, not settings; SetJointParams2D
            // ignores them.
            params.m_HingeJointParams.m_JointAngle = hinge->GetJointAngle();
            params.m_HingeJointParams.m_JointSpeed = hinge->GetJointSpeed();
            return true;
        }
        case JOINT_TYPE_SLIDER:
        {
            b2PrismaticJoint* slider = (b2PrismaticJoint*)joint->m_Joint;
            b2Vec2 axis = slider->GetLocalAxisA();
            params.m_SliderJointParams.m_LocalAxisA[0] = axis.x;
            params.m_SliderJointParams.m_LocalAxisA[1] = axis.y;
            // Box2D's axis has no third component, so z is reported as 0 whatever was given at
            // creation.
            params.m_SliderJointParams.m_LocalAxisA[2] = 0.0f;
            params.m_SliderJointParams.m_ReferenceAngle = slider->GetReferenceAngle();
            params.m_SliderJointParams.m_EnableLimit = slider->IsLimitEnabled();
            params.m_SliderJointParams.m_LowerTranslation = slider->GetLowerLimit() * inv_s;
            params.m_SliderJointParams.m_UpperTranslation = slider->GetUpperLimit() * inv_s;
            params.m_SliderJointParams.m_EnableMotor = slider->IsMotorEnabled();
            params.m_SliderJointParams.m_MaxMotorForce = slider->GetMaxMotorForce() * inv_s;
            params.m_SliderJointParams.m_MotorSpeed = slider->GetMotorSpeed();
            params.m_SliderJointParams.m_JointTranslation = slider->GetJointTranslation() * inv_s;
            params.m_SliderJointParams.m_JointSpeed = slider->GetJointSpeed();
            return true;
        }
        default:
            return false;
        }
    }

    // Frees the record in either case, so the handle must not be used again. `world` must be the
    // one the joint was created in.
    void DeleteJoint2D(HWorld2D world, HJoint joint)
    {
        assert(joint && "_joint");
        // A joint whose body has gone was destroyed by Box2D already; only the record is left.
        if (joint->m_Joint)
            world->m_World.DestroyJoint(joint->m_Joint);
        UnlinkRecord(joint);
        delete joint;
    }

    // Creates the joint of `def` between `a` and `b`, connected and carrying its record as `old` did.
    template <typename Def>
    static b2Joint* Remade(b2World& world, Def& def, b2Joint* old, b2Body* a, b2Body* b)
    {
        // Only the fields shared by all joint definitions are filled in here; the caller has set
        // those of its own type. Copying the user data makes the new joint point to the same
        // record, so the caller's handle survives the change.
        def.bodyA = a;
        def.bodyB = b;
        def.collideConnected = old->GetCollideConnected();
        def.userData = old->GetUserData();
        return world.CreateJoint(&def);
    }

    // The same joint as `old` with the body `from` replaced by `to`, everything else as it stands.
    static b2Joint* RemakeJoint(b2World& world, b2Joint* old, b2Body* from, b2Body* to)
    {
        // Each body keeps its side, because the slider's axis and the reference angles are
        // measured from body A. Anchors are copied as local coordinates, so they now lie in the
        // frame of `to`.
        b2Body* body_a = old->GetBodyA() == from ? to : old->GetBodyA();
        b2Body* body_b = old->GetBodyB() == from ? to : old->GetBodyB();
        switch (old->GetType())
        {
        case e_distanceJoint:
        {
            const b2DistanceJoint* j = (const b2DistanceJoint*)old;
            b2DistanceJointDef def;
            def.localAnchorA = j->GetLocalAnchorA();
            def.localAnchorB = j->GetLocalAnchorB();
            def.length = j->GetLength();
            // The limits carry over whether a spring is soft or rigid, and how far a fixed joint
            // reaches. All values are already in Box2D units, so no scale is applied.
            def.minLength = j->GetMinLength();
            def.maxLength = j->GetMaxLength();
            def.stiffness = j->GetStiffness();
            def.damping = j->GetDamping();
            return Remade(world, def, old, body_a, body_b);
        }
        case e_revoluteJoint:
        {
            const b2RevoluteJoint* j = (const b2RevoluteJoint*)old;
            b2RevoluteJointDef def;
            def.localAnchorA = j->GetLocalAnchorA();
            def.localAnchorB = j->GetLocalAnchorB();
            def.referenceAngle = j->GetReferenceAngle();
            def.lowerAngle = j->GetLowerLimit();
            def.upperAngle = j->GetUpperLimit();
            def.maxMotorTorque = j->GetMaxMotorTorque();
            def.motorSpeed = j->GetMotorSpeed();
            def.enableLimit = j->IsLimitEnabled();
            def.enableMotor = j->IsMotorEnabled();
            return Remade(world, def, old, body_a, body_b);
        }
        case e_prismaticJoint:
        {
            const b2PrismaticJoint* j = (const b2PrismaticJoint*)old;
            b2PrismaticJointDef def;
            def.localAnchorA = j->GetLocalAnchorA();
            def.localAnchorB = j->GetLocalAnchorB();
            def.localAxisA = j->GetLocalAxisA();
            def.referenceAngle = j->GetReferenceAngle();
            def.enableLimit = j->IsLimitEnabled();
            def.lowerTranslation = j->GetLowerLimit();
            def.upperTranslation = j->GetUpperLimit();
            def.enableMotor = j->IsMotorEnabled();
            def.maxMotorForce = j->GetMaxMotorForce();
            def.motorSpeed = j->GetMotorSpeed();
            return Remade(world, def, old, body_a, body_b);
        }
        default:
            // For a joint type that this module does not create, MoveJoints2D treats 0 as nothing
            // to remake and detaches the record.
            return 0;
        }
    }

    // Must run outside a world step, because Box2D does not allow joints to be created or
    // destroyed during one. If `from` is joined to C and to `to`, the first joint becomes one
    // between `to` and C, and the second is destroyed with its record left unconnected.
    void MoveJoints2D(HWorld2D world, HCollisionObject2D from, HCollisionObject2D to)
    {
        b2Body* from_body = from->m_Body;
        b2Body* to_body = to->m_Body;
        // Each remade joint is listed on the other body and on `to`, never on `from`, and destroying the
        // old one takes it off `from`'s list: take the list from its head until it is empty.
        while (b2JointEdge* edge = from_body->GetJointList())
        {
            b2Joint* old = edge->joint;
            Joint2D* record = (Joint2D*)old->GetUserData().pointer;
            // The new joint is built first because its definition is read from the old one. The
            // edge is part of the old joint too, so it must not be used after DestroyJoint.
            b2Joint* remade = edge->other == to_body ? 0 : RemakeJoint(world->m_World, old, from_body, to_body);
            // Without a joint to remake (a joint between the two objects would join `to` to itself) the
            // record is detached as when its body goes.
            old->GetUserData().pointer = 0;
            world->m_World.DestroyJoint(old);
            if (record)
            {
                record->m_Joint = remade;
                // The copied stiffness was derived with the mass of `from`. It is worked out again
                // so that the spring keeps its frequency with the mass of `to`.
                if (remade && record->m_Type == JOINT_TYPE_SPRING)
                    ApplySpring(record);
            }
        }
    }

    bool GetJointReactionForce2D(HWorld2D world, HJoint joint, Vector3& force, float inv_dt)
    {
        if (!IsJointConnected2D(joint))
            return false;
        // Box2D keeps the impulse of the last step and multiplies it by `inv_dt` to get a force,
        // so pass one over the step time: an impulse of 0.5 at 60 steps a second is a force of 30
        // before unscaling.
        force = FromB2(joint->m_Joint->GetReactionForce(inv_dt), world->m_Context->m_InvScale);
        return true;
    }

    bool GetJointReactionTorque2D(HWorld2D world, HJoint joint, float& torque, float inv_dt)
    {
        if (!IsJointConnected2D(joint))
            return false;
        // A distance joint transmits no torque, so springs and fixed joints succeed here with 0.
        torque = joint->m_Joint->GetReactionTorque(inv_dt) * world->m_Context->m_InvScale;
        return true;
    }
}
