// Property values between Lua and PropertyVar, and property containers from serialised Lua tables (the
// per-instance values of spawn calls).
#include <string.h>

// Sorts Lua stack values into property types in GetPropertyType and lets the conversions switch on
// the result. LuaToVar and LuaPushVar carry single values in the two directions.
// CreatePropertyContainerFromLua turns a byte buffer back into a Lua table, walks it once to count
// the values by type, then again to fill a builder sized from those counts. Both walks must accept
// the same entries, or the counts and the pushes would disagree.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

#include "gameobject/gameobject_private.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_table.h"
#include "zvsdk/script/script_vmath.h"
#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    // Writes *userdata just for vector3, vector4 and quat, so callers set the pointer to 0 first.
    // PROPERTY_TYPE_COUNT means that nothing matched, and the error is already logged by then.
    PropertyType GetPropertyType(lua_State* L, int index, void** userdata)
    {
        if (lua_isboolean(L, index))
            return PROPERTY_TYPE_BOOLEAN;
        // lua_isnumber would also accept a string such as "12"; comparing lua_type keeps such
        // strings out.
        if (lua_type(L, index) == LUA_TNUMBER)
            return PROPERTY_TYPE_NUMBER;
        if (lua_type(L, index) == LUA_TUSERDATA)
        {
            if (zvScript::IsHash(L, index))
                return PROPERTY_TYPE_HASH;
            if (zvScript::IsURL(L, index))
                return PROPERTY_TYPE_URL;
            if (zvScript::IsVector3(L, index))
            {
                *userdata = zvScript::ToVector3(L, index);
                return PROPERTY_TYPE_VECTOR3;
            }
            if (zvScript::IsVector4(L, index))
            {
                *userdata = zvScript::ToVector4(L, index);
                return PROPERTY_TYPE_VECTOR4;
            }
            if (zvScript::IsQuat(L, index))
            {
                *userdata = zvScript::ToQuat(L, index);
                return PROPERTY_TYPE_QUAT;
            }
            ZV_LOG_ERROR("Properties type can not be determined.");
            return PROPERTY_TYPE_COUNT;
        }
        ZV_LOG_ERROR("Properties can not be of type '%s'.", lua_typename(L, lua_type(L, index)));
        return PROPERTY_TYPE_COUNT;
    }

    // The type is stored before the switch, so after PROPERTY_RESULT_UNSUPPORTED_TYPE out_var has
    // PROPERTY_TYPE_COUNT as its type and no new value.
    PropertyResult LuaToVar(lua_State* L, int index, PropertyVar& out_var)
    {
        void* userdata = 0;
        PropertyType type = GetPropertyType(L, index, &userdata);
        out_var.m_Type = type;
        const float* f = (const float*)userdata;
        switch (type)
        {
        case PROPERTY_TYPE_NUMBER: out_var.m_Number = lua_tonumber(L, index); break;
        case PROPERTY_TYPE_HASH: out_var.m_Hash = zvScript::CheckHash(L, index); break;
        case PROPERTY_TYPE_URL: memcpy(out_var.m_URL, zvScript::CheckURL(L, index), sizeof(zvMessage::URL)); break;
        // Three floats are copied, so the fourth element of m_V4 keeps whatever it held.
        case PROPERTY_TYPE_VECTOR3: memcpy(out_var.m_V4, f, 3 * sizeof(float)); break;
        case PROPERTY_TYPE_VECTOR4:
        case PROPERTY_TYPE_QUAT: memcpy(out_var.m_V4, f, 4 * sizeof(float)); break;
        case PROPERTY_TYPE_BOOLEAN: out_var.m_Bool = lua_toboolean(L, index) != 0; break;
        default: return PROPERTY_RESULT_UNSUPPORTED_TYPE;
        }
        return PROPERTY_RESULT_OK;
    }

    // Pushes one value for the types listed and nothing for another type, so the stack height
    // after the call depends on m_Type.
    void LuaPushVar(lua_State* L, const PropertyVar& var)
    {
        const float* v = var.m_V4;
        switch (var.m_Type)
        {
        case PROPERTY_TYPE_NUMBER: lua_pushnumber(L, var.m_Number); break;
        case PROPERTY_TYPE_HASH: zvScript::PushHash(L, var.m_Hash); break;
        case PROPERTY_TYPE_URL:
        {
            zvMessage::URL url;
            memcpy(&url, var.m_URL, sizeof(url));
            zvScript::PushURL(L, url);
            break;
        }
        case PROPERTY_TYPE_VECTOR3: zvScript::PushVector3(L, Vector3(v[0], v[1], v[2])); break;
        case PROPERTY_TYPE_VECTOR4: zvScript::PushVector4(L, zvVectormath::Vector4(v[0], v[1], v[2], v[3])); break;
        case PROPERTY_TYPE_QUAT: zvScript::PushQuat(L, Quat(v[0], v[1], v[2], v[3])); break;
        case PROPERTY_TYPE_BOOLEAN: lua_pushboolean(L, var.m_Bool); break;
        default: break;
        }
    }

    // The id of a table key: the hash of its text, taken from a copy so that lua_next still sees the key.
    static zvhash_t KeyId(lua_State* L)
    {
        // Expects the key at -2 and the value at -1, as lua_next leaves them. lua_tolstring turns
        // a number into text in its own slot, so a numeric key and a string key with the same text
        // get the same id.
        lua_pushvalue(L, -2);
        size_t size = 0;
        const char* text = lua_tolstring(L, -1, &size);
        // Hashed before the pop, because the copy on the stack may be all that keeps the converted
        // text alive.
        zvhash_t id = zvHashBuffer64(text, (uint32_t)size);
        lua_pop(L, 1);
        return id;
    }

    // Bundles the buffer and its size behind one pointer, which crosses lua_pcall as a single
    // light userdata.
    struct PushTableArgs
    {
        const uint8_t* m_Buffer;
        uint32_t       m_Size;
    };

    // Runs under lua_pcall, so an error raised in PushTable ends up there. Returning 1 hands the
    // value on top of the stack back as the result.
    static int ProtectedPushTable(lua_State* L)
    {
        const PushTableArgs* args = (const PushTableArgs*)lua_touserdata(L, 1);
        zvScript::PushTable(L, (const char*)args->m_Buffer, args->m_Size);
        return 1;
    }

    // Returns 0 if the buffer cannot be read, no builder is made, or a value under a string or
    // number key has an unsupported type; one such value refuses the whole container. Entries with
    // other kinds of key are skipped.
    HPropertyContainer CreatePropertyContainerFromLua(void* script_context, const uint8_t* buffer, uint32_t buffer_size)
    {
        if (buffer_size == 0)
        {
            // Zero bytes mean no properties, and the container is made without touching the Lua
            // state.
            HPropertyContainerBuilder builder = CreatePropertyContainerBuilder(PropertyContainerParameters());
            return builder ? CreatePropertyContainer(builder) : 0;
        }
        lua_State* L = zvScript::GetLuaState((zvScript::HContext)script_context);
        // The height to return to: lua_settop(L, top) drops the table, key, value or error
        // message, whichever are there at that point.
        int top = lua_gettop(L);
        // Buffers come with spawn calls from scripts and other callers: malformed bytes raise a Lua
        // error, caught here rather than left to the panic handler.
        PushTableArgs args = { buffer, buffer_size };
        lua_pushcfunction(L, ProtectedPushTable);
        lua_pushlightuserdata(L, &args);
        if (lua_pcall(L, 1, 1, 0) != 0)
        {
            ZV_LOG_ERROR("The property buffer could not be read: %s", lua_tostring(L, -1));
            lua_settop(L, top);
            return 0;
        }

        PropertyContainerParameters params;
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            // lua_isstring is also true for numbers, so array-style keys are counted too, and it
            // leaves the key unconverted for lua_next.
            if (lua_isstring(L, -2))
            {
                void* userdata = 0;
                switch (GetPropertyType(L, -1, &userdata))
                {
                case PROPERTY_TYPE_NUMBER: ++params.m_NumberCount; break;
                case PROPERTY_TYPE_HASH: ++params.m_HashCount; break;
                case PROPERTY_TYPE_URL: ++params.m_URLCount; break;
                case PROPERTY_TYPE_VECTOR3: ++params.m_Vector3Count; break;
                case PROPERTY_TYPE_VECTOR4: ++params.m_Vector4Count; break;
                case PROPERTY_TYPE_QUAT: ++params.m_QuatCount; break;
                case PROPERTY_TYPE_BOOLEAN: ++params.m_BoolCount; break;
                default:
                    lua_settop(L, top);
                    return 0;
                }
            }
            // Drops the value but keeps the key, from which lua_next finds the next entry.
            lua_pop(L, 1);
        }

        HPropertyContainerBuilder builder = CreatePropertyContainerBuilder(params);
        if (!builder)
        {
            lua_settop(L, top);
            return 0;
        }
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            if (lua_isstring(L, -2))
            {
                zvhash_t id = KeyId(L);
                void* userdata = 0;
                PropertyType type = GetPropertyType(L, -1, &userdata);
                switch (type)
                {
                case PROPERTY_TYPE_HASH: PushHash(builder, id, zvScript::CheckHash(L, -1)); break;
                case PROPERTY_TYPE_URL: PushURL(builder, id, (const char*)zvScript::CheckURL(L, -1)); break;
                case PROPERTY_TYPE_VECTOR3:
                case PROPERTY_TYPE_VECTOR4:
                case PROPERTY_TYPE_QUAT: PushFloatType(builder, id, type, (const float*)userdata); break;
                case PROPERTY_TYPE_BOOLEAN: PushBool(builder, id, lua_toboolean(L, -1) != 0); break;
                case PROPERTY_TYPE_NUMBER:
                {
                    // Narrowing to float loses precision in large numbers: 16777217 becomes
                    // 16777216.
                    float value = (float)lua_tonumber(L, -1);
                    PushFloatType(builder, id, PROPERTY_TYPE_NUMBER, &value);
                    break;
                }
                // Not reached after the counting walk, which has already returned on an
                // unsupported type.
                default: break;
                }
            }
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return CreatePropertyContainer(builder);
    }
}
