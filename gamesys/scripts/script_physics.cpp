// The "physics" Lua module: ray casts (at once, or queued on the physics socket and answered by
// message), joints between collision objects, the gravity of the caller's collection and the flips
// of 2D collision objects. Everything goes through the collision object component.
#include <string.h>

#include "gamesys/gamesys_physics.h"
#include "gamesys/proto/physics_desc_rsf.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_vmath.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    // Serves both to find the component type at registration and to resolve collision object URLs,
    // so the two lookups agree on the type.
    static const char* const COLLISION_OBJECT_EXT = "collisionobjectc";
    static const char* const PHYSICS_CONTEXT_NAME = "__PhysicsContext";
    static const char* const PHYSICS_SOCKET_NAME = "@physics";

    // What the module needs from the engine at call time. It is allocated by
    // ScriptPhysicsRegister, reachable from Lua through g_PhysicsContextKey, and deleted by
    // ScriptPhysicsFinalize.
    struct PhysicsScriptContext
    {
        zvMessage::HSocket m_Socket;
        // Selects the collision world among a collection's component worlds when passed to
        // GetWorld.
        uint32_t           m_ComponentIndex;
    };

    // Key returned by SetGlobal when registration succeeds. While it is 0, ScriptPhysicsFinalize
    // has nothing to release.
    static uint32_t g_PhysicsContextKey = 0;

    // Indexed directly by the JointResult value, so the order has to follow that enum; a value
    // added there needs its text at the same position here.
    static const char* const JOINT_RESULT_TEXT[] = {
        "result ok", "not supported", "a joint with that id already exist", "joint id not found",
        "joint not connected", "unknown error",
    };

    static const char* JointResultText(zvPhysics::JointResult r)
    {
        // The cast to unsigned makes one comparison cover both ends: -1 becomes 4294967295, which
        // is past the 6 entries and yields "unknown error".
        return (uint32_t)r < sizeof(JOINT_RESULT_TEXT) / sizeof(JOINT_RESULT_TEXT[0]) ? JOINT_RESULT_TEXT[r]
                                                                                        : "unknown error";
    }

    // Returns a context that is never null: luaL_error leaves through Lua's error handling, so the
    // return is reached only when the pointer was found.
    static PhysicsScriptContext* GetContext(lua_State* L)
    {
        zvScript::GetGlobal(L, g_PhysicsContextKey);
        PhysicsScriptContext* context = (PhysicsScriptContext*)lua_touserdata(L, -1);
        // Popping right away is fine because the light userdata is a plain pointer that Lua
        // neither owns nor collects.
        lua_pop(L, 1);
        if (!context)
            luaL_error(L, "the physics module is not available");
        return context;
    }

    // The collision world of the calling script's collection; raises `error` when the script has no
    // URL of its own.
    static CollisionWorld* CallerWorld(lua_State* L, const char* error, zvGameObject::HInstance* out_instance = 0)
    {
        zvMessage::URL url;
        // Passing the text through "%s" keeps a percent sign in it from being read as a format.
        if (!zvScript::GetURL(L, &url))
            luaL_error(L, "%s", error);
        zvGameObject::HInstance instance = CheckGoInstance(L);
        PhysicsScriptContext* context = GetContext(L);
        // A collection holds one world per component type; the index stored at registration picks
        // the one for collision objects.
        CollisionWorld* world =
            (CollisionWorld*)zvGameObject::GetWorld(zvGameObject::GetCollection(instance), context->m_ComponentIndex);
        if (!world)
            luaL_error(L, "%s", error);
        if (out_instance)
            *out_instance = instance;
        return world;
    }

    // Combines the group hashes of a Lua table into one bit mask. The keys are ignored, and an
    // empty table gives 0. The index must be positive, since lua_next pushes values and a negative
    // index would then point elsewhere.
    static uint16_t CheckGroups(lua_State* L, int index, CollisionWorld* world)
    {
        luaL_checktype(L, index, LUA_TTABLE);
        uint16_t mask = 0;
        lua_pushnil(L);
        while (lua_next(L, index) != 0)
        {
            // The value's own type, but the table's argument number.
            if (!zvScript::IsHash(L, -1))
                luaL_argerror(L, index, lua_pushfstring(L, "hash expected, got %s", luaL_typename(L, -1)));
            // Each group adds its bit: groups with the bits 0x1 and 0x4 together give the mask
            // 0x5.
            mask |= CompCollisionGetGroupBitIndex(world, zvScript::CheckHash(L, -1));
            // Drops the value but keeps the key, which the next lua_next call needs to continue.
            lua_pop(L, 1);
        }
        return mask;
    }

    // The collision object named by the URL at `index`, in the caller's collection.
    static CollisionComponent* CheckCollisionObject(lua_State* L, int index, CollisionWorld** out_world)
    {
        zvGameObject::HInstance instance = CheckGoInstance(L);
        uintptr_t user_data = 0;
        void* world = 0;
        zvGameObject::GetComponentUserDataFromLua(L, index, zvGameObject::GetCollection(instance), COLLISION_OBJECT_EXT,
                                                  &user_data, 0, &world);
        *out_world = (CollisionWorld*)world;
        return (CollisionComponent*)user_data;
    }

    // Leaves one new table on the stack. The world must be the one the ray was cast in, because
    // the group bits are turned back into a hash through it.
    static void PushRayResult(lua_State* L, CollisionWorld* world, const zvPhysics::RayCastResponse& r)
    {
        lua_newtable(L);
        lua_pushnumber(L, r.m_Fraction);
        lua_setfield(L, -2, "fraction");
        // The position is rebuilt as a vector component by component, as Lua receives a vector3
        // for it.
        zvScript::PushVector3(L, zvPhysics::Vector3(r.m_Position.getX(), r.m_Position.getY(), r.m_Position.getZ()));
        lua_setfield(L, -2, "position");
        zvScript::PushVector3(L, r.m_Normal);
        lua_setfield(L, -2, "normal");
        zvScript::PushHash(L, CompCollisionGetLSBGroupHash(world, r.m_CollisionObjectGroup));
        lua_setfield(L, -2, "group");
        zvScript::PushHash(L, CompCollisionObjectGetIdentifier((CollisionComponent*)r.m_CollisionObjectUserData));
        lua_setfield(L, -2, "id");
    }

    // Casts at once and returns nil when nothing was hit. The form of a hit depends on argument 4:
    // without a table it is a single result, with a table it is a list.
    static int Physics_RayCast(lua_State* L)
    {
        // Read before the helpers run, so that it counts the script's own arguments.
        int top = lua_gettop(L);
        CollisionWorld* world = CallerWorld(L, "could not find a requesting instance for physics.raycast");
        zvPhysics::Vector3 from = *zvScript::CheckVector3(L, 1);
        zvPhysics::Vector3 to = *zvScript::CheckVector3(L, 2);
        uint16_t mask = CheckGroups(L, 3, world);
        bool list = false, all = false;
        // The mere presence of a table selects the list form, while its "all" field decides how
        // many hits go in. With three hits, no table returns the first hit, {} a list of one, and
        // {all = true} a list of three.
        if (top >= 4 && lua_istable(L, 4))
        {
            list = true;
            lua_getfield(L, 4, "all");
            all = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
        zvPhysics::RayCastRequest request;
        request.m_From = zvPhysics::Point3(from);
        request.m_To = zvPhysics::Point3(to);
        request.m_Mask = mask;
        request.m_ReturnAllResults = all ? 1 : 0;
        zvArray<zvPhysics::RayCastResponse> hits;
        hits.SetCapacity(32);
        RayCast(world, request, hits);
        if (hits.Empty())
        {
            lua_pushnil(L);
            return 1;
        }
        // Not above hits.Size() in either case, because the empty result has already returned.
        uint32_t count = all ? hits.Size() : 1;
        if (!list)
        {
            PushRayResult(L, world, hits[0]);
            return 1;
        }
        lua_createtable(L, (int)count, 0);
        for (uint32_t i = 0; i < count; ++i)
        {
            PushRayResult(L, world, hits[i]);
            // Lua lists start at 1, so hit 0 goes to slot 1. lua_rawseti also pops the result,
            // which leaves the list on top for the next round.
            lua_rawseti(L, -2, (int)i + 1);
        }
        return 1;
    }

    // Checks the arguments now but only queues the ray; nothing is returned to the script. The
    // world is used here just to turn group hashes into mask bits.
    static int Physics_RayCastAsync(lua_State* L)
    {
        int top = lua_gettop(L);
        zvGameObject::HInstance instance = 0;
        CollisionWorld* world = CallerWorld(L, "could not find a requesting instance for physics.raycast_async",
                                            &instance);
        zvMessage::URL sender;
        // The result needs no check, as CallerWorld has already raised if the script has no URL.
        // Being the sender makes this script the address for the answer.
        zvScript::GetURL(L, &sender);
        zvPhysics::Vector3 from = *zvScript::CheckVector3(L, 1);
        zvPhysics::Vector3 to = *zvScript::CheckVector3(L, 2);
        uint16_t mask = CheckGroups(L, 3, world);
        int request_id = 0;
        // The id is optional and defaults to 0. The test counts arguments, so an explicit nil in
        // fourth place reaches luaL_checkinteger and raises.
        if (top > 3)
        {
            request_id = (int)luaL_checkinteger(L, 4);
            // Both 0 and 255 are accepted; 256 or -1 raises before anything is posted.
            if (request_id < 0 || request_id > 255)
                return luaL_error(L, "request_id must be between 0-255");
        }
        zvPhysicsRSF::RequestRayCast request;
        request.m_From = zvPhysics::Point3(from);
        request.m_To = zvPhysics::Point3(to);
        request.m_Mask = mask;
        request.m_RequestId = (uint32_t)request_id;
        zvMessage::URL receiver;
        // The socket alone addresses the request; the receiver's path and fragment are not set
        // here.
        receiver.m_Socket = GetContext(L)->m_Socket;
        const zvRSF::Descriptor* desc = zvPhysicsRSF::RequestRayCast::m_RSFDescriptor;
        // The calling instance travels with the message as its user data, next to the descriptor
        // that describes the payload.
        zvMessage::Post(&sender, &receiver, desc->m_NameHash, (uintptr_t)instance, (uintptr_t)desc, &request,
                        sizeof(request), 0);
        return 0;
    }

    // ---- joints ----

    static void SetJointDefaults(zvPhysics::JointType type, zvPhysics::ConnectJointParams& p)
    {
        // Starts from a fresh value so that nothing from an earlier use of p remains, then fills
        // in the members belonging to the given type.
        p = zvPhysics::ConnectJointParams();
        p.m_CollideConnected = false;
        switch (type)
        {
        case zvPhysics::JOINT_TYPE_SPRING:
            p.m_SpringJointParams.m_Length = 1.0f;
            p.m_SpringJointParams.m_FrequencyHz = 0.0f;
            p.m_SpringJointParams.m_DampingRatio = 0.0f;
            break;
        case zvPhysics::JOINT_TYPE_FIXED:
            p.m_FixedJointParams.m_MaxLength = 0.0f;
            break;
        case zvPhysics::JOINT_TYPE_HINGE:
            // Zeroes all hinge fields, so limit and motor are off and both angles are 0. The equal
            // angles also pass the limit check in UnpackConnectJointParams.
            memset(&p.m_HingeJointParams, 0, sizeof(p.m_HingeJointParams));
            break;
        case zvPhysics::JOINT_TYPE_SLIDER:
            memset(&p.m_SliderJointParams, 0, sizeof(p.m_SliderJointParams));
            // A slider needs a direction to move along, which a zero vector would not give, so the
            // default axis is x: (1, 0, 0).
            p.m_SliderJointParams.m_LocalAxisA[0] = 1.0f;
            break;
        default:
            break;
        }
    }

    // Overwrites *out only when the field is present, so a missing field keeps the default already
    // stored there. The type test is strict: the string "5" is refused although Lua could convert
    // it.
    static void ReadNumber(lua_State* L, int table, const char* field, float* out)
    {
        lua_getfield(L, table, field);
        if (!lua_isnil(L, -1))
        {
            if (lua_type(L, -1) != LUA_TNUMBER)
                luaL_error(L, "joint property table field %s must be of %s type.", field, "number");
            *out = (float)lua_tonumber(L, -1);
        }
        lua_pop(L, 1);
    }

    static void ReadBool(lua_State* L, int table, const char* field, bool* out)
    {
        lua_getfield(L, table, field);
        // Tests for nil rather than for a false value, so an explicit false still replaces a
        // default of true. Numbers such as 1 are refused.
        if (!lua_isnil(L, -1))
        {
            if (lua_type(L, -1) != LUA_TBOOLEAN)
                luaL_error(L, "joint property table field %s must be of %s type.", field, "boolean");
            *out = lua_toboolean(L, -1) != 0;
        }
        lua_pop(L, 1);
    }

    // Fills p from the Lua table at the given argument number, on top of the defaults for the
    // joint type. Shared by create_joint (argument 7) and set_joint_properties (argument 3).
    // Fields the type does not use are ignored without an error.
    static void UnpackConnectJointParams(lua_State* L, zvPhysics::JointType type, int table,
                                         zvPhysics::ConnectJointParams& p)
    {
        SetJointDefaults(type, p);
        // No table at all is valid and means a joint with pure defaults.
        if (lua_isnoneornil(L, table))
            return;
        if (!lua_istable(L, table))
            luaL_error(L, "argument %d to physics.connect_joint must be either nil or table.", table);
        ReadBool(L, table, "collide_connected", &p.m_CollideConnected);
        switch (type)
        {
        case zvPhysics::JOINT_TYPE_SPRING:
            ReadNumber(L, table, "length", &p.m_SpringJointParams.m_Length);
            ReadNumber(L, table, "frequency", &p.m_SpringJointParams.m_FrequencyHz);
            ReadNumber(L, table, "damping", &p.m_SpringJointParams.m_DampingRatio);
            break;
        case zvPhysics::JOINT_TYPE_FIXED:
            ReadNumber(L, table, "max_length", &p.m_FixedJointParams.m_MaxLength);
            break;
        case zvPhysics::JOINT_TYPE_HINGE:
        {
            ReadNumber(L, table, "reference_angle", &p.m_HingeJointParams.m_ReferenceAngle);
            ReadNumber(L, table, "lower_angle", &p.m_HingeJointParams.m_LowerAngle);
            // The limits are compared even when enable_limit is false, and a missing one counts as
            // 0. A table with just lower_angle = 0.5 is therefore refused, since 0.5 <= 0 does not
            // hold.
            ReadNumber(L, table, "upper_angle", &p.m_HingeJointParams.m_UpperAngle);
            ReadNumber(L, table, "max_motor_torque", &p.m_HingeJointParams.m_MaxMotorTorque);
            ReadNumber(L, table, "motor_speed", &p.m_HingeJointParams.m_MotorSpeed);
            ReadBool(L, table, "enable_limit", &p.m_HingeJointParams.m_EnableLimit);
            ReadBool(L, table, "enable_motor", &p.m_HingeJointParams.m_EnableMotor);
            // Written so that a NaN limit is refused too: Box2D stops the program on unordered limits.
            if (!(p.m_HingeJointParams.m_LowerAngle <= p.m_HingeJointParams.m_UpperAngle))
                luaL_error(L, "property field 'lower_angle' must be lower or equal to 'upper_angle'");
            break;
        }
        case zvPhysics::JOINT_TYPE_SLIDER:
        {
            lua_getfield(L, table, "local_axis_a");
            if (!lua_isnil(L, -1))
            {
                // Other types are refused first with their own message; the next check then
                // separates a vector3 from other userdata.
                if (!lua_isuserdata(L, -1))
                    luaL_error(L, "joint property table field %s must be of %s type.", "local_axis_a", "userdata");
                if (!zvScript::IsVector3(L, -1))
                    luaL_error(L, "joint property table field %s must be of vmath.vector3 type.", "local_axis_a");
                zvPhysics::Vector3 axis = *zvScript::ToVector3(L, -1);
                // The axis is stored as given, without normalizing it. When the field is missing,
                // the default x axis stays.
                p.m_SliderJointParams.m_LocalAxisA[0] = axis.getX();
                p.m_SliderJointParams.m_LocalAxisA[1] = axis.getY();
                p.m_SliderJointParams.m_LocalAxisA[2] = axis.getZ();
            }
            lua_pop(L, 1);
            ReadNumber(L, table, "reference_angle", &p.m_SliderJointParams.m_ReferenceAngle);
            ReadNumber(L, table, "lower_translation", &p.m_SliderJointParams.m_LowerTranslation);
            // Defaults count in the check below as well: upper_translation = -1 without a
            // lower_translation compares 0 <= -1 and raises.
            ReadNumber(L, table, "upper_translation", &p.m_SliderJointParams.m_UpperTranslation);
            ReadNumber(L, table, "max_motor_force", &p.m_SliderJointParams.m_MaxMotorForce);
            ReadNumber(L, table, "motor_speed", &p.m_SliderJointParams.m_MotorSpeed);
            ReadBool(L, table, "enable_limit", &p.m_SliderJointParams.m_EnableLimit);
            ReadBool(L, table, "enable_motor", &p.m_SliderJointParams.m_EnableMotor);
            if (!(p.m_SliderJointParams.m_LowerTranslation <= p.m_SliderJointParams.m_UpperTranslation))
                luaL_error(L, "property field 'lower_translation' must be lower or equal to 'upper_translation'");
            break;
        }
        default:
            break;
        }
    }

    // Lua arguments: type, object a, joint id, position on a, object b, position on b, optional
    // properties. The joint is stored under object a, so later calls have to name that object
    // together with the id.
    static int Physics_CreateJoint(lua_State* L)
    {
        int type = (int)luaL_checkinteger(L, 1);
        // Rejects values outside the enum before the cast to JointType further down.
        if (type < 0 || type >= (int)zvPhysics::JOINT_TYPE_COUNT)
            return luaL_error(L, "unknown joint type: %d", type);
        zvhash_t id = zvScript::CheckHashOrString(L, 3);
        zvPhysics::Vector3 pos_a = *zvScript::CheckVector3(L, 4);
        zvPhysics::Vector3 pos_b = *zvScript::CheckVector3(L, 6);
        CollisionWorld* world_a = 0;
        CollisionWorld* world_b = 0;
        CollisionComponent* a = CheckCollisionObject(L, 2, &world_a);
        CollisionComponent* b = CheckCollisionObject(L, 5, &world_b);
        // A joint is created inside one world, and the call below passes just world_a, so both
        // objects have to belong to it.
        if (world_a != world_b)
            return luaL_error(L, "joints can only be connected to collision objects within the same physics world");
        zvPhysics::ConnectJointParams params;
        // Runs before CreateJoint, so a bad property raises while no joint exists yet.
        UnpackConnectJointParams(L, (zvPhysics::JointType)type, 7, params);
        zvPhysics::JointResult r = CreateJoint(world_a, a, id, zvPhysics::Point3(pos_a), b, zvPhysics::Point3(pos_b),
                                               (zvPhysics::JointType)type, params);
        if (r != zvPhysics::RESULT_OK)
            return luaL_error(L, "could not create joint: %s (%d)", JointResultText(r), (int)r);
        return 0;
    }

    // The joint is looked up by object and id together; an unknown id comes back as a result code
    // and is raised as a Lua error.
    static int Physics_DestroyJoint(lua_State* L)
    {
        CollisionWorld* world = 0;
        CollisionComponent* component = CheckCollisionObject(L, 1, &world);
        zvhash_t id = zvScript::CheckHashOrString(L, 2);
        zvPhysics::JointResult r = DestroyJoint(world, component, id);
        if (r != zvPhysics::RESULT_OK)
            return luaL_error(L, "could not disconnect joint: %s (%d)", JointResultText(r), (int)r);
        return 0;
    }

    // Expects the target table on top of the stack; the pushed value moves it to index -2, and
    // lua_setfield pops the value again. SetBool works the same way.
    static void SetNumber(lua_State* L, const char* field, float value)
    {
        lua_pushnumber(L, value);
        lua_setfield(L, -2, field);
    }

    static void SetBool(lua_State* L, const char* field, bool value)
    {
        lua_pushboolean(L, value);
        lua_setfield(L, -2, field);
    }

    // Returns a table with the field names that UnpackConnectJointParams reads, so a script can
    // change a field and pass the table to set_joint_properties. A field renamed here has to be
    // renamed there too.
    static int Physics_GetJointProperties(lua_State* L)
    {
        CollisionWorld* world = 0;
        CollisionComponent* component = CheckCollisionObject(L, 1, &world);
        zvhash_t id = zvScript::CheckHashOrString(L, 2);
        zvPhysics::JointType type;
        zvPhysics::ConnectJointParams p;
        zvPhysics::JointResult r = GetJointParams(world, component, id, type, p);
        if (r != zvPhysics::RESULT_OK)
            return luaL_error(L, "unable to get joint properties for %s: %s (%d)", zvHashReverseSafe64(id),
                              JointResultText(r), (int)r);
        lua_newtable(L);
        SetBool(L, "collide_connected", p.m_CollideConnected);
        // The type was filled in by GetJointParams and decides which parameter members hold values
        // for this joint.
        switch (type)
        {
        case zvPhysics::JOINT_TYPE_SPRING:
            SetNumber(L, "length", p.m_SpringJointParams.m_Length);
            SetNumber(L, "frequency", p.m_SpringJointParams.m_FrequencyHz);
            SetNumber(L, "damping", p.m_SpringJointParams.m_DampingRatio);
            break;
        case zvPhysics::JOINT_TYPE_FIXED:
            SetNumber(L, "max_length", p.m_FixedJointParams.m_MaxLength);
            break;
        case zvPhysics::JOINT_TYPE_HINGE:
            SetNumber(L, "reference_angle", p.m_HingeJointParams.m_ReferenceAngle);
            SetNumber(L, "lower_angle", p.m_HingeJointParams.m_LowerAngle);
            SetNumber(L, "upper_angle", p.m_HingeJointParams.m_UpperAngle);
            SetNumber(L, "max_motor_torque", p.m_HingeJointParams.m_MaxMotorTorque);
            SetNumber(L, "motor_speed", p.m_HingeJointParams.m_MotorSpeed);
            SetBool(L, "enable_limit", p.m_HingeJointParams.m_EnableLimit);
            SetBool(L, "enable_motor", p.m_HingeJointParams.m_EnableMotor);
            // joint_angle and joint_speed are reported only; UnpackConnectJointParams does not
            // read them, so passing them back has no effect.
            SetNumber(L, "joint_angle", p.m_HingeJointParams.m_JointAngle);
            SetNumber(L, "joint_speed", p.m_HingeJointParams.m_JointSpeed);
            break;
        case zvPhysics::JOINT_TYPE_SLIDER:
        {
            const float* axis = p.m_SliderJointParams.m_LocalAxisA;
            // Pushed as a vector3, the type that the local_axis_a check demands when the table is
            // passed back.
            zvScript::PushVector3(L, zvPhysics::Vector3(axis[0], axis[1], axis[2]));
            lua_setfield(L, -2, "local_axis_a");
            SetNumber(L, "reference_angle", p.m_SliderJointParams.m_ReferenceAngle);
            SetBool(L, "enable_limit", p.m_SliderJointParams.m_EnableLimit);
            SetNumber(L, "lower_translation", p.m_SliderJointParams.m_LowerTranslation);
            SetNumber(L, "upper_translation", p.m_SliderJointParams.m_UpperTranslation);
            SetBool(L, "enable_motor", p.m_SliderJointParams.m_EnableMotor);
            SetNumber(L, "max_motor_force", p.m_SliderJointParams.m_MaxMotorForce);
            SetNumber(L, "motor_speed", p.m_SliderJointParams.m_MotorSpeed);
            // Like the hinge's angle and speed, these last two describe the joint's present state
            // and are ignored when passed back.
            SetNumber(L, "joint_translation", p.m_SliderJointParams.m_JointTranslation);
            SetNumber(L, "joint_speed", p.m_SliderJointParams.m_JointSpeed);
            break;
        }
        default:
            break;
        }
        return 1;
    }

    // Replaces the whole parameter set. A field left out goes back to its default rather than
    // keeping its present value: for a spring, {damping = 0.5} sends length 1 and frequency 0
    // whatever they were. To change one field, start from the table of get_joint_properties.
    static int Physics_SetJointProperties(lua_State* L)
    {
        CollisionWorld* world = 0;
        CollisionComponent* component = CheckCollisionObject(L, 1, &world);
        zvhash_t id = zvScript::CheckHashOrString(L, 2);
        zvPhysics::JointType type;
        // The script does not pass the type, yet the defaults and the accepted fields depend on
        // it, so it is fetched from the joint first.
        zvPhysics::JointResult r = GetJointType(world, component, id, type);
        if (r != zvPhysics::RESULT_OK)
            return luaL_error(L, "unable to set joint properties, could not get joint type: %s (%d)",
                              JointResultText(r), (int)r);
        zvPhysics::ConnectJointParams p;
        UnpackConnectJointParams(L, type, 3, p);
        r = SetJointParams(world, component, id, p);
        if (r != zvPhysics::RESULT_OK)
            return luaL_error(L, "unable to set joint properties: %s (%d)", JointResultText(r), (int)r);
        return 0;
    }

    static int Physics_GetJointReactionForce(lua_State* L)
    {
        CollisionWorld* world = 0;
        CollisionComponent* component = CheckCollisionObject(L, 1, &world);
        zvhash_t id = zvScript::CheckHashOrString(L, 2);
        // Filled in by the call below and pushed only when that reports success.
        zvPhysics::Vector3 force(0.0f);
        zvPhysics::JointResult r = GetJointReactionForce(world, component, id, force);
        if (r != zvPhysics::RESULT_OK)
            return luaL_error(L, "unable to get joint reaction force for %s: %s (%d)", zvHashReverseSafe64(id),
                              JointResultText(r), (int)r);
        zvScript::PushVector3(L, force);
        return 1;
    }

    static int Physics_GetJointReactionTorque(lua_State* L)
    {
        CollisionWorld* world = 0;
        CollisionComponent* component = CheckCollisionObject(L, 1, &world);
        zvhash_t id = zvScript::CheckHashOrString(L, 2);
        // The torque is a single number, not a vector like the reaction force.
        float torque = 0.0f;
        zvPhysics::JointResult r = GetJointReactionTorque(world, component, id, torque);
        if (r != zvPhysics::RESULT_OK)
            return luaL_error(L, "unable to get joint reaction torque for %s: %s (%d)", zvHashReverseSafe64(id),
                              JointResultText(r), (int)r);
        lua_pushnumber(L, torque);
        return 1;
    }

    // ---- world ----

    static int Physics_SetGravity(lua_State* L)
    {
        CollisionWorld* world = CallerWorld(L, "could not find a requesting instance for physics.set_gravity");
        // CheckVector3 raises on a wrong argument before SetGravity is entered, so the old gravity
        // then stays in place.
        SetGravity(world, *zvScript::CheckVector3(L, 1));
        return 0;
    }

    static int Physics_GetGravity(lua_State* L)
    {
        CollisionWorld* world = CallerWorld(L, "could not find a requesting instance for physics.get_gravity");
        zvScript::PushVector3(L, GetGravity(world));
        return 1;
    }

    // Common body of set_hflip and set_vflip; the function pointer decides which axis is flipped.
    static int SetFlip(lua_State* L, void (*set)(CollisionComponent*, bool))
    {
        CollisionWorld* world = 0;
        CollisionComponent* component = CheckCollisionObject(L, 1, &world);
        // Tested before the component, so in a 3D world the script is told about the missing 2D
        // support first.
        if (!world || !IsCollision2D(world))
            return luaL_error(L, "function only available in 2D physics");
        if (!component)
            return luaL_error(L, "couldn't find collision object");
        set(component, lua_toboolean(L, 2) != 0);
        // The flag follows Lua's truth rules: a missing argument or nil turns the flip off, while
        // any other value except false turns it on, the number 0 included.
        return 0;
    }

    static int Physics_SetHFlip(lua_State* L) { return SetFlip(L, SetCollisionFlipH); }
    static int Physics_SetVFlip(lua_State* L) { return SetFlip(L, SetCollisionFlipV); }

    // ray_cast is a second name for raycast_async, not for raycast: it posts a request and returns
    // nothing.
    static const luaL_Reg PHYSICS_FUNCTIONS[] = {
        {"raycast_async", Physics_RayCastAsync},
        {"ray_cast", Physics_RayCastAsync},
        {"raycast", Physics_RayCast},
        {"create_joint", Physics_CreateJoint},
        {"destroy_joint", Physics_DestroyJoint},
        {"get_joint_properties", Physics_GetJointProperties},
        {"set_joint_properties", Physics_SetJointProperties},
        {"get_joint_reaction_force", Physics_GetJointReactionForce},
        {"get_joint_reaction_torque", Physics_GetJointReactionTorque},
        {"set_gravity", Physics_SetGravity},
        {"get_gravity", Physics_GetGravity},
        {"set_hflip", Physics_SetHFlip},
        {"set_vflip", Physics_SetVFlip},
        {0, 0},
    };

    // Adds the module to Lua first and then builds the context. If the context can't be built, the
    // functions remain registered, but those that go through GetContext, the ray casts and gravity
    // calls, raise an error. Joints and flips don't use it.
    void ScriptPhysicsRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        int top = lua_gettop(L);
        luaL_register(L, "physics", PHYSICS_FUNCTIONS);
        static const struct { const char* m_Name; int m_Value; } constants[] = {
            {"JOINT_TYPE_SPRING", zvPhysics::JOINT_TYPE_SPRING},
            {"JOINT_TYPE_FIXED", zvPhysics::JOINT_TYPE_FIXED},
            {"JOINT_TYPE_HINGE", zvPhysics::JOINT_TYPE_HINGE},
            {"JOINT_TYPE_SLIDER", zvPhysics::JOINT_TYPE_SLIDER},
        };
        for (const auto& c : constants)
        {
            lua_pushinteger(L, c.m_Value);
            // The module table that luaL_register left on the stack sits at -2 here, below the
            // pushed value.
            lua_setfield(L, -2, c.m_Name);
        }
        lua_pop(L, 1);

        // Owned by this function until SetGlobal stores it; the failure path at the end deletes
        // it.
        PhysicsScriptContext* physics = new PhysicsScriptContext;
        // The socket has to exist already at this point, so the physics socket must be created
        // before this module is registered. A failure here skips the steps below without a log
        // line.
        bool ok = zvMessage::GetSocket(PHYSICS_SOCKET_NAME, &physics->m_Socket) == zvMessage::RESULT_OK;
        zvResource::ResourceType resource_type;
        if (ok)
        {
            zvResource::Result r = zvResource::GetTypeFromExtension(context.m_Factory, COLLISION_OBJECT_EXT,
                                                                    &resource_type);
            if (r != zvResource::RESULT_OK)
            {
                ZV_LOG_ERROR("Unable to get resource type for '%s': %d.", COLLISION_OBJECT_EXT, r);
                ok = false;
            }
        }
        // ok is tested first because resource_type has no value unless the lookup above succeeded.
        if (ok && !zvGameObject::FindComponentType(context.m_Register, resource_type, &physics->m_ComponentIndex))
        {
            ZV_LOG_ERROR("Could not find component type '%s'.", COLLISION_OBJECT_EXT);
            ok = false;
        }
        if (ok)
        {
            // Stored as light userdata, so Lua's collector does not free it; ScriptPhysicsFinalize
            // has to.
            lua_pushlightuserdata(L, physics);
            g_PhysicsContextKey = zvScript::SetGlobal(L, PHYSICS_CONTEXT_NAME);
        }
        else
            delete physics;
        // Brings the stack back to its height at entry, whichever path was taken.
        lua_settop(L, top);
    }

    // Counterpart of ScriptPhysicsRegister. It needs the Lua state to be open still, as the
    // context pointer is fetched from there.
    void ScriptPhysicsFinalize(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        if (!g_PhysicsContextKey)
            return;
        zvScript::GetGlobal(L, g_PhysicsContextKey);
        PhysicsScriptContext* physics = (PhysicsScriptContext*)lua_touserdata(L, -1);
        lua_pop(L, 1);
        delete physics;
        // Replaces the stored pointer with nil, so a later GetContext reads null and raises
        // instead of using deleted memory.
        lua_pushnil(L);
        zvScript::SetGlobal(L, PHYSICS_CONTEXT_NAME);
    }
}
