// The hash value type: interned 64-bit hash userdata, and the globals hash, hash_to_hex and hashmd5.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_private.h"

#include <assert.h>
#include <inttypes.h>
#include <string.h>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvlib/crypt.h"

namespace zvScript
{
    uint32_t SCRIPT_HASH_TYPE_HASH = 0;

    static const char* HASH_TYPE_NAME = "hash";

    // Growth of the interning table: it never grows by itself.
    static const uint32_t HASH_INSTANCES_GROWTH = 256;

    void PushHash(lua_State* L, zvhash_t hash)
    {
        int top = lua_gettop(L);
        HContext context = GetScriptContext(L);
        assert(context != 0);
        assert(context->m_ContextTableRef != LUA_NOREF); // from Initialize until the state is closed

        lua_rawgeti(L, LUA_REGISTRYINDEX, context->m_ContextTableRef);
        int* ref = context->m_HashInstances.Get(hash);
        if (ref)
        {
            lua_rawgeti(L, -1, *ref);
        }
        else
        {
            zvhash_t* user_data = (zvhash_t*)lua_newuserdata(L, sizeof(zvhash_t));
            *user_data = hash;
            luaL_getmetatable(L, HASH_TYPE_NAME);
            lua_setmetatable(L, -2);
            lua_pushvalue(L, -1);
            int new_ref = luaL_ref(L, -3);
            if (context->m_HashInstances.Full())
            {
                uint32_t size = context->m_HashInstances.Size();
                context->m_HashInstances.SetCapacity(size > 0 ? size : 1,
                                                     context->m_HashInstances.Capacity() + HASH_INSTANCES_GROWTH);
            }
            context->m_HashInstances.Put(hash, new_ref);
        }
        lua_remove(L, -2);
        assert(lua_gettop(L) == top + 1);
        (void)top;
    }

    void ReleaseHash(lua_State* L, zvhash_t hash)
    {
        HContext context = GetScriptContext(L);
        assert(context != 0);
        int* ref = context->m_HashInstances.Get(hash);
        if (!ref)
            return;
        lua_rawgeti(L, LUA_REGISTRYINDEX, context->m_ContextTableRef);
        luaL_unref(L, -1, *ref);
        lua_pop(L, 1);
        context->m_HashInstances.Erase(hash);
    }

    bool IsHash(lua_State* L, int index)
    {
        return SCRIPT_HASH_TYPE_HASH != 0 && ToUserType(L, index, SCRIPT_HASH_TYPE_HASH) != 0;
    }

    zvhash_t CheckHash(lua_State* L, int index)
    {
        zvhash_t* user_data = IsHash(L, index) ? (zvhash_t*)lua_touserdata(L, index) : 0;
        if (!user_data)
            luaL_typerror(L, index, HASH_TYPE_NAME);
        return *user_data;
    }

    zvhash_t CheckHashOrString(lua_State* L, int index)
    {
        if (IsHash(L, index))
            return *(zvhash_t*)lua_touserdata(L, index);
        if (lua_type(L, index) == LUA_TSTRING)
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            return zvHashBuffer64(text, (uint32_t)length);
        }
        luaL_typerror(L, index, "hash or string");
        return 0;
    }

    const char* GetStringFromHashOrString(lua_State* L, int index, char* buffer, uint32_t buffer_length)
    {
        if (lua_type(L, index) == LUA_TSTRING)
        {
            zvStrlCpy(buffer, lua_tostring(L, index), buffer_length);
        }
        else if (IsHash(L, index))
        {
            zvhash_t hash = *(zvhash_t*)lua_touserdata(L, index);
            const char* text = (const char*)zvHashReverse64(hash, 0);
            if (text)
                zvStrlCpy(buffer, text, buffer_length);
            else
                zvSnPrintf(buffer, buffer_length, "%" PRIu64, hash);
        }
        else
        {
            zvStrlCpy(buffer, "<unknown>", buffer_length);
        }
        return buffer;
    }

    static int Script_Hash(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        if (IsHash(L, 1))
        {
            lua_pushvalue(L, 1);
            return 1;
        }
        const char* text = luaL_checkstring(L, 1);
        PushHash(L, zvHashString64(text));
        return 1;
    }

    static int Script_HashToHex(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        zvhash_t hash = CheckHash(L, 1);
        char buffer[17];
        zvSnPrintf(buffer, sizeof(buffer), "%016" PRIx64, hash);
        lua_pushstring(L, buffer);
        return 1;
    }

    static int Script_HashMd5(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        size_t length = 0;
        const char* text = luaL_checklstring(L, 1, &length);
        uint8_t digest[16];
        zvCrypt::HashMd5((const uint8_t*)text, (uint32_t)length, digest);
        char hex[33];
        for (uint32_t i = 0; i < sizeof(digest); ++i)
            zvSnPrintf(hex + i * 2, 3, "%02x", digest[i]);
        lua_pushstring(L, hex);
        return 1;
    }

    static int Script_Eq(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        // Interning gives each value one userdata per context, so identity is value equality.
        lua_pushboolean(L, lua_rawequal(L, 1, 2));
        return 1;
    }

    static int Script_ToString(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        zvhash_t hash = CheckHash(L, 1);
        const char* text = (const char*)zvHashReverse64(hash, 0);
        char buffer[64];
        if (text)
            zvSnPrintf(buffer, sizeof(buffer), "%s: [%s]", HASH_TYPE_NAME, text);
        else
            zvSnPrintf(buffer, sizeof(buffer), "%s: [%" PRIu64 " (unknown)]", HASH_TYPE_NAME, hash);
        lua_pushstring(L, buffer);
        return 1;
    }

    // Adds one operand of a concatenation: a hash as "[text]" or "[value (unknown)]", a string or a
    // number as it is; anything else raises the string type error.
    static void AddConcatOperand(lua_State* L, luaL_Buffer* b, int index)
    {
        if (IsHash(L, index))
        {
            zvhash_t hash = *(zvhash_t*)lua_touserdata(L, index);
            const char* text = (const char*)zvHashReverse64(hash, 0);
            if (text)
            {
                luaL_addchar(b, '[');
                luaL_addstring(b, text);
                luaL_addchar(b, ']');
            }
            else
            {
                char buffer[64];
                zvSnPrintf(buffer, sizeof(buffer), "[%" PRIu64 " (unknown)]", hash);
                luaL_addstring(b, buffer);
            }
            return;
        }
        size_t length = 0;
        const char* text = luaL_checklstring(L, index, &length);
        luaL_addlstring(b, text, length);
    }

    static int Script_Concat(lua_State* L)
    {
        // Both operands are checked before the buffer takes stack slots.
        if (!IsHash(L, 1))
            luaL_checkstring(L, 1);
        if (!IsHash(L, 2))
            luaL_checkstring(L, 2);
        luaL_Buffer b;
        luaL_buffinit(L, &b);
        AddConcatOperand(L, &b, 1);
        AddConcatOperand(L, &b, 2);
        luaL_pushresult(&b);
        return 1;
    }

    static const luaL_Reg HASH_META[] = {
        { "__eq", Script_Eq },
        { "__tostring", Script_ToString },
        { "__concat", Script_Concat },
        { 0, 0 },
    };

    void InitializeHash(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        luaL_newmetatable(L, HASH_TYPE_NAME);
        SCRIPT_HASH_TYPE_HASH = SetUserType(L, -1, HASH_TYPE_NAME);
        luaL_register(L, 0, HASH_META);
        lua_pushcfunction(L, Script_Hash);
        lua_setfield(L, -2, "hash");
        lua_pop(L, 1);

        lua_pushcfunction(L, Script_Hash);
        lua_setglobal(L, "hash");
        lua_pushcfunction(L, Script_HashToHex);
        lua_setglobal(L, "hash_to_hex");
        lua_pushcfunction(L, Script_HashMd5);
        lua_setglobal(L, "hashmd5");
    }
}
