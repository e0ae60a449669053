// The `render` Lua module of render scripts and the user types of render scripting. Functions check
// their arguments first and record one command in the current instance's buffer (or act at once on
// render targets and Lua objects); every failure is a Lua error in the calling script.
//
// Render targets reach scripts as full user data of their own type holding the device handle:
// scripts cannot make one from an address, and delete_render_target clears the handle so that any
// later use of the same value is refused by name instead of reaching a freed target.
#include <assert.h>
#include <stdio.h>
#include <string.h>

#include "render/render_private.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_vmath.h"
#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "RENDER"

using namespace zvVectormath;

namespace zvRender
{
    // The five hashes hold 0 until InitializeRenderScriptModule stores what RegisterUserType
    // returns. Each CheckUserType and ToUserType call below compares against one of them, so
    // registration has to come before a script can touch these values.
    uint32_t RENDER_SCRIPT_TYPE_HASH = 0;
    uint32_t RENDER_SCRIPT_INSTANCE_TYPE_HASH = 0;
    uint32_t RENDER_SCRIPT_CONSTANTBUFFER_TYPE_HASH = 0;
    uint32_t RENDER_SCRIPT_PREDICATE_TYPE_HASH = 0;
    uint32_t RENDER_SCRIPT_RENDER_TARGET_TYPE_HASH = 0;

    // These names serve twice: RegisterUserType registers the metatables under them, and the
    // constructors below fetch the same metatables with luaL_getmetatable. Both sides must use the
    // same constant, or a new value would get no metatable and fail its type check.
    static const char* const RENDER_SCRIPT_TYPE_NAME = "RenderScript";
    static const char* const RENDER_SCRIPT_INSTANCE_TYPE_NAME = "RenderScriptInstance";
    static const char* const RENDER_SCRIPT_CONSTANTBUFFER_TYPE_NAME = "RenderScriptConstantBuffer";
    static const char* const RENDER_SCRIPT_PREDICATE_TYPE_NAME = "RenderScriptPredicate";
    static const char* const RENDER_SCRIPT_RENDER_TARGET_TYPE_NAME = "RenderScriptRenderTarget";
    // This is the name of the global Lua table as well as the prefix that most error messages put
    // before the function name.
    static const char* const LIB_NAME = "render";

    // The Lua value of a render target; m_Target is 0 once the target is deleted.
    struct ScriptRenderTarget
    {
        zvGraphics::HRenderTarget m_Target;
    };

    // ---- user types -------------------------------------------------------------------------------

    static int PushRenderSocketURL(lua_State* L, HRenderContext render_context)
    {
        // Shared by scripts and instances. A null context, which is what a deleted instance has,
        // gives a URL with socket 0 instead of a null dereference.
        zvMessage::URL url;
        url.m_Socket = render_context ? render_context->m_Socket : 0;
        zvScript::PushURL(L, url);
        return 1;
    }

    // Argument 1 is the object whose metatable was consulted and argument 2 is the path. The path
    // is hashed exactly as given, with nothing prepended, so no lookup relative to the receiver
    // takes place.
    static int ResolvePath(lua_State* L)
    {
        zvScript::PushHash(L, zvHashString64(luaL_checkstring(L, 2)));
        return 1;
    }

    static int RenderScript_GetURL(lua_State* L)
    {
        RenderScript* script = (RenderScript*)zvScript::CheckUserType(L, 1, RENDER_SCRIPT_TYPE_HASH, 0);
        return PushRenderSocketURL(L, script->m_RenderContext);
    }

    // Uses ToUserType instead of CheckUserType, so a value of another type answers false and
    // raises no error.
    static int RenderScript_IsValid(lua_State* L)
    {
        lua_pushboolean(L, zvScript::ToUserType(L, 1, RENDER_SCRIPT_TYPE_HASH) != 0);
        return 1;
    }

    // For metatable functions, where the instance is argument 1. The render.* functions have no
    // such argument and find the current instance through CheckInstance.
    static RenderScriptInstance* CheckInstanceArg(lua_State* L)
    {
        return (RenderScriptInstance*)zvScript::CheckUserType(L, 1, RENDER_SCRIPT_INSTANCE_TYPE_HASH, 0);
    }

    // The address printed is that of the Lua user data. Nothing is dereferenced, so this works for
    // a deleted instance too.
    static int Instance_ToString(lua_State* L)
    {
        lua_pushfstring(L, "RenderScript: %p", lua_touserdata(L, 1));
        return 1;
    }

    // Pushes exactly one table in both cases, so callers can index it and remove it without asking
    // whether the instance is still alive. Writes to the temporary table of a deleted instance
    // vanish when that table is collected.
    static void PushDataTable(lua_State* L, RenderScriptInstance* instance)
    {
        if (instance->m_RenderScriptDataReference == LUA_NOREF)
            lua_newtable(L); // a deleted instance: reads nothing, keeps nothing
        else
            lua_rawgeti(L, LUA_REGISTRYINDEX, instance->m_RenderScriptDataReference);
    }

    // Makes self.some_field read from the table held in the registry, since the user data itself
    // has no room for script fields.
    static int Instance_Index(lua_State* L)
    {
        RenderScriptInstance* instance = CheckInstanceArg(L);
        PushDataTable(L, instance);
        lua_pushvalue(L, 2);
        // lua_gettable replaces the key copy with the value, leaving the data table just below it.
        // Removing index -2 then leaves the value alone on top as the result.
        lua_gettable(L, -2);
        lua_remove(L, -2);
        return 1;
    }

    // Counterpart of Instance_Index: a write to self.some_field lands in the same data table,
    // where the next read finds it.
    static int Instance_NewIndex(lua_State* L)
    {
        RenderScriptInstance* instance = CheckInstanceArg(L);
        PushDataTable(L, instance);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        // lua_settable pops the key and value copies but not the table, hence the single pop that
        // follows.
        lua_settable(L, -3);
        lua_pop(L, 1);
        return 0;
    }

    static int Instance_GetURL(lua_State* L)
    {
        return PushRenderSocketURL(L, CheckInstanceArg(L)->m_RenderContext);
    }

    static int Instance_IsValid(lua_State* L)
    {
        RenderScriptInstance* instance =
            (RenderScriptInstance*)zvScript::ToUserType(L, 1, RENDER_SCRIPT_INSTANCE_TYPE_HASH);
        // The Lua value can outlive the engine's instance, so the right type is not enough: a
        // cleared render context marks an instance that has been deleted.
        lua_pushboolean(L, instance != 0 && instance->m_RenderContext != 0);
        return 1;
    }

    // Answers with LUA_NOREF for a value that is not an instance, so the caller gets a reference
    // it can test and no Lua error.
    static int Instance_GetContextTableRef(lua_State* L)
    {
        RenderScriptInstance* instance =
            (RenderScriptInstance*)zvScript::ToUserType(L, 1, RENDER_SCRIPT_INSTANCE_TYPE_HASH);
        lua_pushinteger(L, instance ? instance->m_ContextTableReference : LUA_NOREF);
        return 1;
    }

    static HNamedConstantBuffer* CheckConstantBufferArg(lua_State* L)
    {
        return (HNamedConstantBuffer*)zvScript::CheckUserType(L, 1, RENDER_SCRIPT_CONSTANTBUFFER_TYPE_HASH, 0);
    }

    // Runs when Lua collects the value, which owns the native buffer. Draw pins the value for this
    // reason: collection before the recorded command has run would free a buffer that the command
    // still names.
    static int ConstantBuffer_Gc(lua_State* L)
    {
        HNamedConstantBuffer* buffer = CheckConstantBufferArg(L);
        // Clearing the handle after the deletion makes a second call harmless, because the test
        // then finds 0.
        if (*buffer)
            DeleteNamedConstantBuffer(*buffer);
        *buffer = 0;
        return 0;
    }

    static int ConstantBuffer_ToString(lua_State* L)
    {
        lua_pushfstring(L, "ConstantBuffer: %p", lua_touserdata(L, 1));
        return 1;
    }

    // Reading a constant that was never set raises an error where a plain Lua table would give
    // nil, so a misspelt name shows up at the read.
    static int ConstantBuffer_Index(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        HNamedConstantBuffer* buffer = CheckConstantBufferArg(L);
        const char* name = luaL_checkstring(L, 2);
        Vector4 value;
        if (!GetNamedConstant(*buffer, name, value))
            ZV_LUA_ERROR("Constant %s not set.", name);
        zvScript::PushVector4(L, value);
        return 1;
    }

    // Takes a vector4 and nothing else: CheckVector4 raises an error for other types, nil
    // included, so assigning nil does not remove a constant.
    static int ConstantBuffer_NewIndex(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        HNamedConstantBuffer* buffer = CheckConstantBufferArg(L);
        const char* name = luaL_checkstring(L, 2);
        Vector4* value = zvScript::CheckVector4(L, 3);
        SetNamedConstant(*buffer, name, *value);
        return 0;
    }

    // Same ownership rule as for constant buffers: the Lua value owns the native predicate, and
    // the pin made in Draw holds off this call while a recorded command needs it.
    static int Predicate_Gc(lua_State* L)
    {
        HPredicate* predicate = (HPredicate*)zvScript::CheckUserType(L, 1, RENDER_SCRIPT_PREDICATE_TYPE_HASH, 0);
        if (*predicate)
            DeletePredicate(*predicate);
        *predicate = 0;
        return 0;
    }

    static int Predicate_ToString(lua_State* L)
    {
        lua_pushfstring(L, "Predicate: %p", lua_touserdata(L, 1));
        return 1;
    }

    // Accepts a deleted target, unlike the render.* functions, so a script can still print the
    // value to find out what became of it. The address is that of the Lua value, not the device
    // handle.
    static int RenderTarget_ToString(lua_State* L)
    {
        ScriptRenderTarget* target =
            (ScriptRenderTarget*)zvScript::CheckUserType(L, 1, RENDER_SCRIPT_RENDER_TARGET_TYPE_HASH, 0);
        if (target->m_Target)
            lua_pushfstring(L, "RenderTarget: %p", lua_touserdata(L, 1));
        else
            lua_pushfstring(L, "RenderTarget: %p (deleted)", lua_touserdata(L, 1));
        return 1;
    }

    // ---- argument helpers ----------------------------------------------------------------------------

    static RenderScriptInstance* CheckInstance(lua_State* L)
    {
        // GetInstance leaves the current instance on the stack, where index -1 checks it. It stays
        // there until the lua_pop below, so this function leaves the stack as it found it.
        zvScript::GetInstance(L);
        RenderScriptInstance* instance = (RenderScriptInstance*)zvScript::CheckUserType(
            L, -1, RENDER_SCRIPT_INSTANCE_TYPE_HASH,
            "You can only access render.* functions and values from a render script instance (.render_script file)");
        // The type can be right while the instance is already deleted. Stopping here is what lets
        // Graphics and the recording functions use m_RenderContext without a null test.
        if (!instance->m_RenderContext)
            luaL_error(L, "You can only access render.* functions and values from a render script instance "
                          "(.render_script file)");
        lua_pop(L, 1);
        return instance;
    }

    // The command buffer has a fixed capacity as far as scripts are concerned: it is not grown
    // here, and the call that would overflow it raises an error instead.
    static void CheckRoom(lua_State* L, RenderScriptInstance* instance)
    {
        // The capacity is cast to int because %d in luaL_error reads an int from the variable
        // arguments.
        if (instance->m_CommandBuffer.Full())
            luaL_error(L, "Command buffer is full (%d).", (int)instance->m_CommandBuffer.Capacity());
    }

    // The usual last step of a render.* function. Arguments are checked before it, and luaL_error
    // does not return, so a refused call leaves no half-made command in the buffer.
    static void Record(lua_State* L, RenderScriptInstance* instance, const Command& command)
    {
        CheckRoom(L, instance);
        instance->m_CommandBuffer.Push(command);
    }

    // Numbers for enumerations, masks and sizes are truncated to integers.
    static int64_t CheckInt(lua_State* L, int index)
    {
        // The result stays 64 bits wide so that callers can compare it with their limits before
        // narrowing. 4294967297 would become 1 in 32 bits and pass a range check that it fails
        // here.
        return (int64_t)luaL_checknumber(L, index);
    }

    // The device handle of the render target at `index`; 0 when the value is not a render target. A
    // deleted one raises an error that names the function.
    static zvGraphics::HRenderTarget ToRenderTarget(lua_State* L, int index, const char* function)
    {
        // Checking against the registered type means that a number, a string or user data of
        // another kind never gets read as a ScriptRenderTarget.
        ScriptRenderTarget* target =
            (ScriptRenderTarget*)zvScript::ToUserType(L, index, RENDER_SCRIPT_RENDER_TARGET_TYPE_HASH);
        // Returning 0 leaves the wording to the caller, as several functions have their own
        // message for a wrong argument. The deleted case is settled below, so 0 has one meaning
        // for callers: not a render target.
        if (!target)
            return 0;
        if (!target->m_Target)
            luaL_error(L, "Deleted render target supplied to %s.%s.", LIB_NAME, function);
        return target->m_Target;
    }

    // For functions without a message of their own. It returns a live handle or does not return at
    // all.
    static zvGraphics::HRenderTarget CheckRenderTarget(lua_State* L, int index, const char* function)
    {
        zvGraphics::HRenderTarget target = ToRenderTarget(L, index, function);
        if (!target)
            luaL_error(L, "Expected a render target (from %s.render_target) as argument %d to %s.%s.", LIB_NAME, index,
                       LIB_NAME, function);
        return target;
    }

    // Exactly one bit must be set. 0 is refused, which is why callers use 0 to stand for a missing
    // or non-numeric argument, and so is a combination such as color and depth together. The casts
    // to BufferType below rely on this test.
    static bool IsBufferType(int64_t type)
    {
        return type == zvGraphics::BUFFER_TYPE_COLOR_BIT || type == zvGraphics::BUFFER_TYPE_DEPTH_BIT ||
               type == zvGraphics::BUFFER_TYPE_STENCIL_BIT;
    }

    // Needs an instance that came from CheckInstance, since the render context is dereferenced
    // without a test.
    static zvGraphics::HContext Graphics(RenderScriptInstance* instance)
    {
        return instance->m_RenderContext->m_GraphicsContext;
    }

    // ---- states ------------------------------------------------------------------------------------

    static int CheckState(lua_State* L, const char* function)
    {
        // The states are matched one by one instead of by range, so nothing is assumed about their
        // numeric values being consecutive.
        int64_t state = CheckInt(L, 1);
        switch (state)
        {
            case zvGraphics::STATE_DEPTH_TEST:
            case zvGraphics::STATE_STENCIL_TEST:
            case zvGraphics::STATE_ALPHA_TEST:
            case zvGraphics::STATE_BLEND:
            case zvGraphics::STATE_CULL_FACE:
            case zvGraphics::STATE_POLYGON_OFFSET_FILL:
                return (int)state;
        }
        // luaL_error does not return. The return statement merely gives the compiler a value on
        // this path.
        return luaL_error(L, "Invalid state: %s.%s(%d).", LIB_NAME, function, (int)state);
    }

    // The state changes when the command buffer runs, not at this call, so it applies to the
    // commands recorded after it.
    static int EnableState(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        int state = CheckState(L, "enable_state");
        Record(L, instance, Command(COMMAND_TYPE_ENABLE_STATE, (uintptr_t)state));
        return 0;
    }

    static int DisableState(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        int state = CheckState(L, "disable_state");
        Record(L, instance, Command(COMMAND_TYPE_DISABLE_STATE, (uintptr_t)state));
        return 0;
    }

    // ---- render targets ----------------------------------------------------------------------------

    static const char* const RENDER_TARGET_KEYS[] = { "format", "width", "height", "min_filter", "mag_filter",
                                                      "u_wrap", "v_wrap" };
    // Must equal the number of names in RENDER_TARGET_KEYS. The position of a name there is also
    // its case number in the switch of ReadAttachment, so a new or moved key needs a change in all
    // three places and in the error text that lists the names.
    static const uint32_t    RENDER_TARGET_KEY_COUNT = 7;
    // Works because format, width and height stand at indices 0 to 2. An optional key moved in
    // front of them would become required.
    static const uint32_t    RENDER_TARGET_REQUIRED_KEYS = 3; // the first three

    // The index of the known key a table key starts with, else -1.
    static int FindRenderTargetKey(lua_State* L, int key_index)
    {
        // The type is tested before lua_tostring, which would turn a numeric key into a string in
        // place and so break the lua_next traversal that the key belongs to.
        if (lua_type(L, key_index) != LUA_TSTRING)
            return -1;
        const char* key = lua_tostring(L, key_index);
        for (uint32_t i = 0; i < RENDER_TARGET_KEY_COUNT; ++i)
        {
            if (strncmp(key, RENDER_TARGET_KEYS[i], strlen(RENDER_TARGET_KEYS[i])) == 0)
                return (int)i;
        }
        return -1;
    }

    // The size as the script gave it, kept in 64 bits until RenderTarget has checked it. A width
    // of 65537 narrowed to 16 bits at once would become 1 and pass as valid.
    struct AttachmentSize
    {
        int64_t m_Width;
        int64_t m_Height;
    };

    // Reads one attachment table (at the top of the stack) into the records of its buffer type.
    static void ReadAttachment(lua_State* L, zvGraphics::BufferType buffer_type,
                               zvGraphics::TextureCreationParams& creation, zvGraphics::TextureParams& params,
                               AttachmentSize& size)
    {
        // An absolute index, because the keys and values pushed during the traversal shift every
        // index counted from the top.
        int table = lua_gettop(L);
        // The first pass just notes which required keys are present, so a missing one is reported
        // before any value is judged, whatever order lua_next visits the table in.
        bool found[RENDER_TARGET_REQUIRED_KEYS] = { false, false, false };
        lua_pushnil(L);
        while (lua_next(L, table))
        {
            int key = FindRenderTargetKey(L, -2);
            if (key >= 0 && key < (int)RENDER_TARGET_REQUIRED_KEYS)
                found[key] = true;
            // Pops the value and keeps the key, which lua_next needs to find the following entry.
            lua_pop(L, 1);
        }
        for (uint32_t i = 0; i < RENDER_TARGET_REQUIRED_KEYS; ++i)
        {
            if (!found[i])
                luaL_error(L, "Required parameter key not found: '%s'", RENDER_TARGET_KEYS[i]);
        }

        // The second pass refuses unknown keys and stores the values. It starts again from nil
        // because the first traversal ended by popping its last key.
        lua_pushnil(L);
        while (lua_next(L, table))
        {
            int key = FindRenderTargetKey(L, -2);
            if (key < 0)
            {
                // A copy: converting the key itself would confuse lua_next.
                lua_pushvalue(L, -2);
                // The stack now holds key, value and copy, so the original key is at -3.
                // lua_tostring gives null for a key such as a boolean or a table, and the message
                // then shows the type name of the key instead.
                const char* text = lua_tostring(L, -1);
                luaL_error(L, "Unknown key supplied to %s.rendertarget: %s. Available keys are: %s, %s, %s, %s, %s, %s, %s.",
                           LIB_NAME, text ? text : luaL_typename(L, -3), RENDER_TARGET_KEYS[0], RENDER_TARGET_KEYS[1],
                           RENDER_TARGET_KEYS[2], RENDER_TARGET_KEYS[3], RENDER_TARGET_KEYS[4], RENDER_TARGET_KEYS[5],
                           RENDER_TARGET_KEYS[6]);
            }
            // lua_isnumber also accepts a string that reads as a number, so "256" is as good as
            // 256 here.
            if (!lua_isnumber(L, -1))
                luaL_error(L, "The value of '%s' supplied to %s.render_target must be a number.", RENDER_TARGET_KEYS[key],
                           LIB_NAME);
            int64_t value = (int64_t)lua_tonumber(L, -1);
            switch (key)
            {
                // Depth and stencil attachments have one permitted format each. For a color
                // attachment the value is passed on to the device as it is.
                case 0:
                    if (buffer_type == zvGraphics::BUFFER_TYPE_DEPTH_BIT && value != zvGraphics::TEXTURE_FORMAT_DEPTH)
                        luaL_error(L, "The only valid format for depth buffers is FORMAT_DEPTH.");
                    if (buffer_type == zvGraphics::BUFFER_TYPE_STENCIL_BIT && value != zvGraphics::TEXTURE_FORMAT_STENCIL)
                        luaL_error(L, "The only valid format for stencil buffers is FORMAT_STENCIL.");
                    params.m_Format = (zvGraphics::TextureFormat)value;
                    break;
                // Width and height go to the size record, not to params, since they are not yet
                // checked. A fraction is cut off first: 0.5 becomes 0 and is later refused as
                // empty.
                case 1: size.m_Width = value; break;
                case 2: size.m_Height = value; break;
                case 3: params.m_MinFilter = (zvGraphics::TextureFilter)value; break;
                case 4: params.m_MagFilter = (zvGraphics::TextureFilter)value; break;
                case 5: params.m_UWrap = (zvGraphics::TextureWrap)value; break;
                case 6: params.m_VWrap = (zvGraphics::TextureWrap)value; break;
            }
            lua_pop(L, 1);
        }
        (void)creation;
    }

    // Collects the attachments from the table, checks their sizes, and creates the target at once
    // instead of recording a command, because the script needs the value as the result of the
    // call.
    static int RenderTarget(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        RenderScriptInstance* instance = CheckInstance(L);
        // The description may be the first or the second argument. When the first is not a table
        // it is skipped without being looked at, and the second must then be a table.
        int table = lua_istable(L, 1) ? 1 : 2;
        luaL_checktype(L, table, LUA_TTABLE);

        // The three arrays run in parallel and are indexed by GetBufferTypeIndex. Entries of
        // buffer types the script did not name keep their initial contents, and bits tells which
        // entries count.
        zvGraphics::TextureCreationParams creation[zvGraphics::MAX_BUFFER_TYPE_COUNT];
        zvGraphics::TextureParams         params[zvGraphics::MAX_BUFFER_TYPE_COUNT];
        AttachmentSize                    sizes[zvGraphics::MAX_BUFFER_TYPE_COUNT];
        memset(sizes, 0, sizeof(sizes));
        uint32_t bits = 0;
        lua_pushnil(L);
        while (lua_next(L, table))
        {
            // lua_type is used instead of lua_isnumber, so a string key such as "1" is refused.
            // Any key that is not a number becomes 0, which IsBufferType rejects.
            int64_t type = lua_type(L, -2) == LUA_TNUMBER ? (int64_t)lua_tonumber(L, -2) : 0;
            if (!IsBufferType(type))
                luaL_error(L, "Unknown buffer type supplied to %s.render_target.", LIB_NAME);
            luaL_checktype(L, -1, LUA_TTABLE);
            zvGraphics::BufferType buffer_type = (zvGraphics::BufferType)type;
            uint32_t i = zvGraphics::GetBufferTypeIndex(buffer_type);
            // The mask gathers the buffer types seen so far. It selects the sizes to check below
            // and tells NewRenderTarget which attachments to make.
            bits |= (uint32_t)type;
            ReadAttachment(L, buffer_type, creation[i], params[i], sizes[i]);
            lua_pop(L, 1);
        }

        // The sizes are checked as given, before they are narrowed to the 16 bits of the records.
        int64_t max_size = (int64_t)zvGraphics::GetMaxTextureSize(Graphics(instance));
        for (uint32_t b = 0; b < zvGraphics::MAX_BUFFER_TYPE_COUNT; ++b)
        {
            // The buffer types are single bits, so shifting 1 by b visits each candidate. The
            // array index is still taken from GetBufferTypeIndex, the same function that chose the
            // slot when the table was read.
            zvGraphics::BufferType buffer_type = (zvGraphics::BufferType)(1u << b);
            if (!(bits & buffer_type))
                continue;
            uint32_t i = zvGraphics::GetBufferTypeIndex(buffer_type);
            const AttachmentSize& size = sizes[i];
            // GL cannot complete a frame buffer with an empty attachment.
            if (size.m_Width < 1 || size.m_Height < 1)
                luaL_error(L, "Render target (type %s) of width %d and height %d is empty: both must be at least 1.",
                           zvGraphics::GetBufferTypeLiteral(buffer_type), (int)size.m_Width, (int)size.m_Height);
            if (size.m_Width > max_size || size.m_Height > max_size)
                luaL_error(L, "Render target (type %s) of width %d and height %d is greater than max supported texture size %d for this platform.",
                           zvGraphics::GetBufferTypeLiteral(buffer_type), (int)size.m_Width, (int)size.m_Height,
                           (int)max_size);
            // Both records carry the size, so they are set together. The narrowing loses nothing
            // as long as the device's maximum fits in 16 bits, since larger sizes were refused
            // above.
            creation[i].m_Width = params[i].m_Width = (uint16_t)size.m_Width;
            creation[i].m_Height = params[i].m_Height = (uint16_t)size.m_Height;
        }

        // The Lua value is made before the device target. If lua_newuserdata raises an
        // out-of-memory error, there is no target yet that could be left without an owner.
        ScriptRenderTarget* target = (ScriptRenderTarget*)lua_newuserdata(L, sizeof(ScriptRenderTarget));
        // 0 marks the value as holding no target until the creation below has succeeded in
        // returning one.
        target->m_Target = 0;
        luaL_getmetatable(L, RENDER_SCRIPT_RENDER_TARGET_TYPE_NAME);
        lua_setmetatable(L, -2);
        target->m_Target = zvGraphics::NewRenderTarget(Graphics(instance), bits, creation, params);
        return 1;
    }

    static int DeleteRenderTarget(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        zvGraphics::HRenderTarget handle = CheckRenderTarget(L, 1, "delete_render_target");
        // CheckRenderTarget has confirmed the type of argument 1, so the plain cast is enough
        // here.
        ScriptRenderTarget* target = (ScriptRenderTarget*)lua_touserdata(L, 1);
        // The handle was copied out first. Clearing it now makes the value unusable for the script
        // in both branches, even when the device target itself lives on for a while.
        target->m_Target = 0;
        // With an empty buffer this instance has no recorded command that could refer to the
        // target, so nothing stands in the way of deleting it now.
        if (instance->m_CommandBuffer.Empty())
        {
            zvGraphics::DeleteRenderTarget(handle);
        }
        else
        {
            // Commands recorded earlier may still name it: it goes when the buffer has run.
            zvArray<zvGraphics::HRenderTarget>& deleted = instance->m_DeletedRenderTargets;
            // Room is made before the push, 8 slots at a time, so that deleting several targets in
            // one run does not enlarge the array for each of them.
            if (deleted.Full())
                deleted.OffsetCapacity(8);
            deleted.Push(handle);
        }
        return 0;
    }

    static int SetRenderTarget(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        zvGraphics::HRenderTarget target = 0;
        // No argument, nil and the number 0 all select the default target, recorded as handle 0.
        // The type test keeps the string "0" out: it goes on to ToRenderTarget and is refused as
        // invalid.
        bool default_target = lua_isnoneornil(L, 1) || (lua_type(L, 1) == LUA_TNUMBER && lua_tonumber(L, 1) == 0);
        if (!default_target)
        {
            target = ToRenderTarget(L, 1, "set_render_target");
            if (!target)
                luaL_error(L, "Invalid render target supplied to %s.set_render_target.", LIB_NAME);
        }
        // A mask of buffer bits, 0 when the script gives no options. The values in the list are
        // ORed together, so { render.BUFFER_DEPTH_BIT, render.BUFFER_STENCIL_BIT } sets both bits,
        // and a repeated entry changes nothing.
        uint32_t transient = 0;
        if (!lua_isnoneornil(L, 2))
        {
            luaL_checktype(L, 2, LUA_TTABLE);
            lua_getfield(L, 2, "transient");
            // The option may be absent: a transient field that is not a table is passed over and
            // the mask stays 0.
            if (lua_istable(L, -1))
            {
                int list = lua_gettop(L);
                lua_pushnil(L);
                while (lua_next(L, list))
                {
                    transient |= (uint32_t)(int64_t)luaL_checknumber(L, -1);
                    lua_pop(L, 1);
                }
            }
            lua_pop(L, 1);
        }
        Record(L, instance, Command(COMMAND_TYPE_SET_RENDER_TARGET, (uintptr_t)target, transient));
        return 0;
    }

    // Records the same command as set_render_target with no transient buffers, but insists on a
    // real target: nil is an error here and does not mean the default one.
    static int EnableRenderTarget(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        zvGraphics::HRenderTarget target = ToRenderTarget(L, 1, "enable_render_target");
        if (!target)
            luaL_error(L, "Invalid render target (nil) supplied to %s.enable_render_target.", LIB_NAME);
        Record(L, instance, Command(COMMAND_TYPE_SET_RENDER_TARGET, (uintptr_t)target, 0));
        return 0;
    }

    static int DisableRenderTarget(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        // Target 0 with an empty mask is the same command that set_render_target(nil) records.
        Record(L, instance, Command(COMMAND_TYPE_SET_RENDER_TARGET, 0, 0));
        return 0;
    }

    // Acts at once on the device, unlike the functions that record. Commands recorded earlier in
    // the same run have yet to execute, so they too will meet the target at its new size.
    static int SetRenderTargetSize(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        zvGraphics::HRenderTarget target = CheckRenderTarget(L, 1, "set_render_target_size");
        int64_t width = CheckInt(L, 2);
        int64_t height = CheckInt(L, 3);
        int64_t max_size = (int64_t)zvGraphics::GetMaxTextureSize(Graphics(instance));
        // An empty attachment leaves the frame buffer incomplete.
        if (width < 1 || height < 1 || width > max_size || height > max_size)
            luaL_error(L, "Render target size %d x %d supplied to %s.set_render_target_size is outside 1 to %d.",
                       (int)width, (int)height, LIB_NAME, (int)max_size);
        // The narrowing to 32 bits comes after the range check, which was made on the 64-bit
        // values.
        zvGraphics::SetRenderTargetSize(target, (uint32_t)width, (uint32_t)height);
        return 0;
    }

    static int EnableTexture(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        int64_t unit = CheckInt(L, 1);
        zvGraphics::HRenderTarget target = ToRenderTarget(L, 2, "enable_texture");
        // A missing or non-numeric buffer type becomes 0, so it fails IsBufferType and ends in the
        // same message as a bad unit or target.
        int64_t buffer_type = lua_isnumber(L, 3) ? (int64_t)lua_tonumber(L, 3) : 0;
        // The target is tested before GetRenderTargetTexture uses it. A negative unit is refused
        // because the conversion to an unsigned operand would turn it into a huge number.
        if (!target || unit < 0 || !IsBufferType(buffer_type))
            luaL_error(L, "%s.enable_texture(unit, render_target, buffer_type) called with illegal parameters.", LIB_NAME);
        // The texture is looked up now and the command stores the texture, not the target. This is
        // one reason why delete_render_target waits while commands are pending: the texture
        // belongs to the target.
        zvGraphics::HTexture texture = zvGraphics::GetRenderTargetTexture(target, (zvGraphics::BufferType)buffer_type);
        if (!texture)
            luaL_error(L, "Render target does not have a texture for the specified buffer type.");
        Record(L, instance, Command(COMMAND_TYPE_ENABLE_TEXTURE, (uintptr_t)unit, (uintptr_t)texture));
        return 0;
    }

    static int DisableTexture(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        int64_t unit = CheckInt(L, 1);
        Record(L, instance, Command(COMMAND_TYPE_DISABLE_TEXTURE, (uintptr_t)unit));
        return 0;
    }

    // Shared body of the width and height getters, which differ in the name used for errors and in
    // the number they return.
    static int GetRenderTargetDimension(lua_State* L, const char* function, bool width)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        // The result is not needed. The call is there for its check that a live render script
        // instance is current.
        CheckInstance(L);
        zvGraphics::HRenderTarget target = ToRenderTarget(L, 1, function);
        if (!target)
            luaL_error(L, "Expected render target as the first argument to %s.%s.", LIB_NAME, function);
        int64_t buffer_type = lua_isnumber(L, 2) ? (int64_t)lua_tonumber(L, 2) : 0;
        if (!IsBufferType(buffer_type))
            luaL_error(L, "Unknown buffer type supplied to %s.%s.", LIB_NAME, function);
        uint32_t w = 0, h = 0;
        zvGraphics::GetRenderTargetSize(target, (zvGraphics::BufferType)buffer_type, w, h);
        lua_pushnumber(L, width ? w : h);
        return 1;
    }

    static int GetRenderTargetWidth(lua_State* L)
    {
        return GetRenderTargetDimension(L, "get_render_target_width", true);
    }

    static int GetRenderTargetHeight(lua_State* L)
    {
        return GetRenderTargetDimension(L, "get_render_target_height", false);
    }

    // ---- clearing, viewport, view and projection ----------------------------------------------------

    static int Clear(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        luaL_checktype(L, 1, LUA_TTABLE);
        uint32_t bits = 0;
        uint32_t color = 0;
        float    depth = 0.0f;
        uint32_t stencil = 0;
        lua_pushnil(L);
        while (lua_next(L, 1))
        {
            // As in RenderTarget, a key that is not a number becomes 0, matches none of the buffer
            // types and ends in the error below.
            int64_t key = lua_type(L, -2) == LUA_TNUMBER ? (int64_t)lua_tonumber(L, -2) : 0;
            if (key == zvGraphics::BUFFER_TYPE_COLOR_BIT)
            {
                const Vector4& c = *zvScript::CheckVector4(L, -1);
                color = 0;
                // Packs four elements into bytes, the first in the lowest. Each is scaled by 255
                // and cut to an integer, so (1, 0.5, 0, 1) gives 255, 127, 0 and 255, which makes
                // 0xff007fff.
                for (uint32_t i = 0; i < 4; ++i)
                    color |= ((uint32_t)(int32_t)(c.getElem((int)i) * 255.0f) & 0xff) << (8 * i);
            }
            else if (key == zvGraphics::BUFFER_TYPE_DEPTH_BIT)
                depth = (float)luaL_checknumber(L, -1);
            else if (key == zvGraphics::BUFFER_TYPE_STENCIL_BIT)
                stencil = (uint32_t)(int64_t)luaL_checknumber(L, -1);
            else
                luaL_error(L, "Unknown buffer type supplied to %s.clear.", LIB_NAME);
            bits |= (uint32_t)key;
            lua_pop(L, 1);
        }
        // Depth goes through CommandFloat because operands are integers: a plain conversion would
        // turn 0.5 into 0.
        Record(L, instance, Command(COMMAND_TYPE_CLEAR, bits, color, CommandFloat(depth), stencil));
        return 0;
    }

    static int SetViewport(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        // The values pass through int32_t, so a negative x or y is sign-extended into the operand
        // and comes back unchanged when the operand is narrowed to int32_t again.
        int32_t x = (int32_t)CheckInt(L, 1), y = (int32_t)CheckInt(L, 2);
        int32_t w = (int32_t)CheckInt(L, 3), h = (int32_t)CheckInt(L, 4);
        Record(L, instance, Command(COMMAND_TYPE_SET_VIEWPORT, (uintptr_t)x, (uintptr_t)y, (uintptr_t)w, (uintptr_t)h));
        return 0;
    }

    // Common to view and projection, which differ in the command type alone. The command gets its
    // own copy, so the script may change or drop its matrix afterwards without affecting what was
    // recorded.
    static int RecordMatrix(lua_State* L, CommandType type)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        const Matrix4& matrix = *zvScript::CheckMatrix4(L, 1);
        // The room is checked before the copy is made, so a full buffer leaks nothing.
        CheckRoom(L, instance);
        // The operand is a heap pointer owned through the command, so code that consumes or
        // discards a command of these types has to delete the matrix. Push is called directly
        // because the room has already been checked.
        instance->m_CommandBuffer.Push(Command(type, (uintptr_t) new Matrix4(matrix)));
        return 0;
    }

    static int SetView(lua_State* L)
    {
        return RecordMatrix(L, COMMAND_TYPE_SET_VIEW);
    }

    static int SetProjection(lua_State* L)
    {
        return RecordMatrix(L, COMMAND_TYPE_SET_PROJECTION);
    }

    // ---- blending, masks, depth, stencil, faces ----------------------------------------------------

    static bool InRange(int64_t value, int64_t last)
    {
        return value >= 0 && value <= last;
    }

    static int SetBlendFunc(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        int64_t source = CheckInt(L, 1), destination = CheckInt(L, 2);
        // Both factors are checked before recording, and the message shows the pair as received,
        // so the script can tell which of the two is wrong.
        if (!InRange(source, zvGraphics::BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA) ||
            !InRange(destination, zvGraphics::BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA))
            luaL_error(L, "Invalid blend types: %s.set_blend_func(self, %d, %d)", LIB_NAME, (int)source, (int)destination);
        Record(L, instance, Command(COMMAND_TYPE_SET_BLEND_FUNC, (uintptr_t)source, (uintptr_t)destination));
        return 0;
    }

    static int SetColorMask(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        // Real booleans are required. lua_toboolean alone would take a forgotten argument as false
        // and the number 0 as true, and so mask the wrong channels without a word.
        if (!(lua_isboolean(L, 1) && lua_isboolean(L, 2) && lua_isboolean(L, 3) && lua_isboolean(L, 4)))
            luaL_error(L, "Expected booleans but got %s, %s, %s, %s.", luaL_typename(L, 1), luaL_typename(L, 2),
                       luaL_typename(L, 3), luaL_typename(L, 4));
        Record(L, instance, Command(COMMAND_TYPE_SET_COLOR_MASK, lua_toboolean(L, 1) ? 1 : 0, lua_toboolean(L, 2) ? 1 : 0,
                                    lua_toboolean(L, 3) ? 1 : 0, lua_toboolean(L, 4) ? 1 : 0));
        return 0;
    }

    static int SetDepthMask(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        // As with the color mask, nil or a number is refused instead of being read as a truth
        // value.
        if (!lua_isboolean(L, 1))
            luaL_error(L, "Expected boolean but got %s.", luaL_typename(L, 1));
        Record(L, instance, Command(COMMAND_TYPE_SET_DEPTH_MASK, lua_toboolean(L, 1) ? 1 : 0));
        return 0;
    }

    static int SetDepthFunc(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        int64_t func = CheckInt(L, 1);
        if (!InRange(func, zvGraphics::COMPARE_FUNC_ALWAYS))
            luaL_error(L, "Invalid depth func: %s.set_depth_func(self, %d)", LIB_NAME, (int)func);
        Record(L, instance, Command(COMMAND_TYPE_SET_DEPTH_FUNC, (uintptr_t)func));
        return 0;
    }

    static int SetStencilMask(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        // The number is cut to its low 32 bits, so -1 is a short way to write a mask with every
        // bit set, 0xffffffff.
        uint32_t mask = (uint32_t)CheckInt(L, 1);
        Record(L, instance, Command(COMMAND_TYPE_SET_STENCIL_MASK, mask));
        return 0;
    }

    static int SetStencilFunc(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        int64_t func = CheckInt(L, 1);
        // The reference and mask are converted in the same way as in SetStencilMask and have no
        // range to check. Only the function is an enumeration with a limit.
        uint32_t ref = (uint32_t)CheckInt(L, 2), mask = (uint32_t)CheckInt(L, 3);
        if (!InRange(func, zvGraphics::COMPARE_FUNC_ALWAYS))
            luaL_error(L, "Invalid stencil func: %s.set_stencil_func(self, %d)", LIB_NAME, (int)func);
        Record(L, instance, Command(COMMAND_TYPE_SET_STENCIL_FUNC, (uintptr_t)func, ref, mask));
        return 0;
    }

    static int SetStencilOp(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        // The order of the three operations is that of the operands in the command: stencil test
        // failed, depth test failed, both passed.
        int64_t sfail = CheckInt(L, 1), dpfail = CheckInt(L, 2), dppass = CheckInt(L, 3);
        if (!InRange(sfail, zvGraphics::STENCIL_OP_INVERT) || !InRange(dpfail, zvGraphics::STENCIL_OP_INVERT) ||
            !InRange(dppass, zvGraphics::STENCIL_OP_INVERT))
            luaL_error(L, "Invalid stencil ops: %s.set_stencil_op(self, %d, %d, %d)", LIB_NAME, (int)sfail, (int)dpfail,
                       (int)dppass);
        Record(L, instance, Command(COMMAND_TYPE_SET_STENCIL_OP, (uintptr_t)sfail, (uintptr_t)dpfail, (uintptr_t)dppass));
        return 0;
    }

    static int SetCullFace(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        int64_t face = CheckInt(L, 1);
        if (!InRange(face, zvGraphics::FACE_TYPE_FRONT_AND_BACK))
            luaL_error(L, "Invalid face types: %s.set_cull_face(self, %d)", LIB_NAME, (int)face);
        Record(L, instance, Command(COMMAND_TYPE_SET_CULL_FACE, (uintptr_t)face));
        return 0;
    }

    static int SetPolygonOffset(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        // Factor and units may be fractions or negative, so CommandFloat carries both, as it does
        // the clear depth.
        float factor = (float)luaL_checknumber(L, 1), units = (float)luaL_checknumber(L, 2);
        Record(L, instance, Command(COMMAND_TYPE_SET_POLYGON_OFFSET, CommandFloat(factor), CommandFloat(units)));
        return 0;
    }

    // ---- drawing -------------------------------------------------------------------------------------

    static int Draw(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        // Gives a call without a predicate its own short message. User data of a wrong type gets
        // past this test and is refused by CheckUserType just below.
        if (!lua_isuserdata(L, 1))
            luaL_error(L, "No render predicate specified.");
        HPredicate predicate = *(HPredicate*)zvScript::CheckUserType(
            L, 1, RENDER_SCRIPT_PREDICATE_TYPE_HASH, "Expected a render predicate (acquired from the render.predicate function)");
        // The constant buffer is optional. An argument 2 that is not user data is ignored and
        // leaves handle 0, while user data of another type is an error.
        HNamedConstantBuffer constant_buffer = 0;
        if (lua_isuserdata(L, 2))
            constant_buffer = *(HNamedConstantBuffer*)zvScript::CheckUserType(
                L, 2, RENDER_SCRIPT_CONSTANTBUFFER_TYPE_HASH, "Expected a constant buffer (acquired from a render.* function)");
        // Recorded before the values are pinned, so a full buffer raises its error with the pin
        // table and its count unchanged. The command holds the handles, not copies of the tags or
        // constants.
        Record(L, instance, Command(COMMAND_TYPE_DRAW, (uintptr_t)predicate, (uintptr_t)constant_buffer));
        // The command refers to the Lua values: they stay referenced until it has run, also when the
        // script drops them at once (render.draw(render.predicate({...}))).
        lua_rawgeti(L, LUA_REGISTRYINDEX, instance->m_DrawPinsReference);
        lua_pushvalue(L, 1);
        // The count is raised before use, so pins fill the table from index 1. Starting from 0, a
        // draw with a constant buffer puts the predicate at 1 and the buffer at 2, and the next
        // draw goes on at 3. lua_rawseti pops the value, leaving the pin table on top.
        lua_rawseti(L, -2, (int)++instance->m_DrawPinCount);
        if (constant_buffer)
        {
            lua_pushvalue(L, 2);
            lua_rawseti(L, -2, (int)++instance->m_DrawPinCount);
        }
        lua_pop(L, 1);
        return 0;
    }

    static int DrawDebug3d(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        Record(L, instance, Command(COMMAND_TYPE_DRAW_DEBUG3D));
        return 0;
    }

    // Records nothing, so a script that still calls it gets a warning and no drawing. The instance
    // check still applies.
    static int DrawDebug2d(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        CheckInstance(L);
        // The flag is static to the function, so the warning appears once for the whole process
        // and not once per instance or per frame.
        static bool warned = false;
        if (!warned)
        {
            ZV_LOG_WARNING("render.draw_debug2d is deprecated and will be removed in future versions, please use "
                           "render.draw_debug3d instead.");
            warned = true;
        }
        return 0;
    }

    // ---- sizes ---------------------------------------------------------------------------------------

    template <uint32_t (*GET)(zvGraphics::HContext)>
    static int GetSize(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        RenderScriptInstance* instance = CheckInstance(L);
        // GET is a template argument, so each size query in the function table becomes a plain Lua
        // C function with no lookup at run time. The value is read at the call, not when the
        // buffer runs.
        lua_pushnumber(L, GET(Graphics(instance)));
        return 1;
    }

    // ---- predicates, constant buffers, materials ---------------------------------------------------

    static int NewPredicateValue(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        CheckInstance(L);
        luaL_checktype(L, 1, LUA_TTABLE);
        // The Lua value owns the predicate from the start, so an error below leaks nothing.
        HPredicate* value = (HPredicate*)lua_newuserdata(L, sizeof(HPredicate));
        *value = NewPredicate();
        // From the moment the metatable is set, __gc deletes the predicate when the value is
        // collected, including when a bad tag below ends the call with an error.
        luaL_getmetatable(L, RENDER_SCRIPT_PREDICATE_TYPE_NAME);
        lua_setmetatable(L, -2);
        lua_pushnil(L);
        while (lua_next(L, 1))
        {
            // Only the values of the table count as tags and its keys are ignored. Each may be a
            // hash or a string, and both forms end up as a hash.
            zvhash_t tag = zvScript::CheckHashOrString(L, -1);
            // A tag that cannot be added is logged and skipped, not raised as an error. The script
            // still gets a predicate, holding the tags that were accepted.
            if (AddPredicateTag(*value, tag) != RESULT_OK)
                ZV_LOG_WARNING("Unable to add predicate tag. Max number of tags (%i) reached?", (int)Predicate::MAX_TAG_COUNT);
            lua_pop(L, 1);
        }
        return 1;
    }

    static int NewConstantBufferValue(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        // The new value starts with a fresh native buffer, and the metatable set below ties the
        // two together: __index and __newindex reach its constants and __gc deletes it.
        HNamedConstantBuffer* value = (HNamedConstantBuffer*)lua_newuserdata(L, sizeof(HNamedConstantBuffer));
        *value = NewNamedConstantBuffer();
        luaL_getmetatable(L, RENDER_SCRIPT_CONSTANTBUFFER_TYPE_NAME);
        lua_setmetatable(L, -2);
        return 1;
    }

    static int EnableMaterial(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        if (lua_isnoneornil(L, 1))
            luaL_error(L, "%s.enable_material was supplied nil as material.", LIB_NAME);
        zvhash_t name_hash = zvScript::CheckHashOrString(L, 1);
        // Materials are found by name hash among those given to this instance. The result points
        // at the table's entry, and the handle is copied out of it when the command is recorded.
        HMaterial* material = instance->m_Materials.Get(name_hash);
        if (!material)
        {
            char name[128];
            zvScript::GetStringFromHashOrString(L, 1, name, sizeof(name));
            // lua_pushfstring has no 64-bit integers.
            char message[192];
            // At its longest the message takes 25 characters of text, 127 of name, 2 more of text
            // and 20 digits, 174 in all, so 192 bytes hold it with its terminator.
            snprintf(message, sizeof(message), "Could not find material '%s' %llu", name, (unsigned long long)name_hash);
            // Passed through %s because the name comes from the script: a percent sign in it would
            // otherwise be taken as a format directive.
            luaL_error(L, "%s", message);
        }
        Record(L, instance, Command(COMMAND_TYPE_ENABLE_MATERIAL, (uintptr_t)*material));
        return 0;
    }

    static int DisableMaterial(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        RenderScriptInstance* instance = CheckInstance(L);
        Record(L, instance, Command(COMMAND_TYPE_DISABLE_MATERIAL));
        return 0;
    }

    // ---- registration --------------------------------------------------------------------------------

    static const luaL_Reg RENDER_FUNCTIONS[] = {
        { "enable_state", EnableState },
        { "disable_state", DisableState },
        { "render_target", RenderTarget },
        { "delete_render_target", DeleteRenderTarget },
        { "set_render_target", SetRenderTarget },
        { "enable_render_target", EnableRenderTarget },
        { "disable_render_target", DisableRenderTarget },
        { "set_render_target_size", SetRenderTargetSize },
        { "enable_texture", EnableTexture },
        { "disable_texture", DisableTexture },
        { "get_render_target_width", GetRenderTargetWidth },
        { "get_render_target_height", GetRenderTargetHeight },
        { "clear", Clear },
        { "set_viewport", SetViewport },
        { "set_view", SetView },
        { "set_projection", SetProjection },
        { "set_blend_func", SetBlendFunc },
        { "set_color_mask", SetColorMask },
        { "set_depth_mask", SetDepthMask },
        { "set_depth_func", SetDepthFunc },
        { "set_stencil_mask", SetStencilMask },
        { "set_stencil_func", SetStencilFunc },
        { "set_stencil_op", SetStencilOp },
        { "set_cull_face", SetCullFace },
        { "set_polygon_offset", SetPolygonOffset },
        { "draw", Draw },
        { "draw_debug3d", DrawDebug3d },
        { "draw_debug2d", DrawDebug2d },
        { "get_width", GetSize<zvGraphics::GetWidth> },
        { "get_height", GetSize<zvGraphics::GetHeight> },
        { "get_window_width", GetSize<zvGraphics::GetWindowWidth> },
        { "get_window_height", GetSize<zvGraphics::GetWindowHeight> },
        { "predicate", NewPredicateValue },
        { "constant_buffer", NewConstantBufferValue },
        { "enable_material", EnableMaterial },
        { "disable_material", DisableMaterial },
        { 0, 0 },
    };

    // One number to publish in the render table under a name. The arrays of functions need an end
    // marker for Lua, but this one is walked with a range-based for, which knows its length.
    struct NamedConstant
    {
        const char* m_Name;
        int         m_Value;
    };

    // Scripts hand these numbers back as arguments, where CheckState, IsBufferType and InRange
    // test them against the same enumerators. Taking the values from zvGraphics keeps both sides
    // in step if the enumerations are renumbered.
    static const NamedConstant RENDER_CONSTANTS[] = {
        { "STATE_DEPTH_TEST", zvGraphics::STATE_DEPTH_TEST },
        { "STATE_STENCIL_TEST", zvGraphics::STATE_STENCIL_TEST },
        { "STATE_ALPHA_TEST", zvGraphics::STATE_ALPHA_TEST },
        { "STATE_BLEND", zvGraphics::STATE_BLEND },
        { "STATE_CULL_FACE", zvGraphics::STATE_CULL_FACE },
        { "STATE_POLYGON_OFFSET_FILL", zvGraphics::STATE_POLYGON_OFFSET_FILL },
        { "FORMAT_LUMINANCE", zvGraphics::TEXTURE_FORMAT_LUMINANCE },
        { "FORMAT_RGB", zvGraphics::TEXTURE_FORMAT_RGB },
        { "FORMAT_RGBA", zvGraphics::TEXTURE_FORMAT_RGBA },
        { "FORMAT_DEPTH", zvGraphics::TEXTURE_FORMAT_DEPTH },
        { "FORMAT_STENCIL", zvGraphics::TEXTURE_FORMAT_STENCIL },
        { "FILTER_NEAREST", zvGraphics::TEXTURE_FILTER_NEAREST },
        { "FILTER_LINEAR", zvGraphics::TEXTURE_FILTER_LINEAR },
        { "WRAP_CLAMP_TO_BORDER", zvGraphics::TEXTURE_WRAP_CLAMP_TO_BORDER },
        { "WRAP_CLAMP_TO_EDGE", zvGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE },
        { "WRAP_MIRRORED_REPEAT", zvGraphics::TEXTURE_WRAP_MIRRORED_REPEAT },
        { "WRAP_REPEAT", zvGraphics::TEXTURE_WRAP_REPEAT },
        { "BLEND_ZERO", zvGraphics::BLEND_FACTOR_ZERO },
        { "BLEND_ONE", zvGraphics::BLEND_FACTOR_ONE },
        { "BLEND_SRC_COLOR", zvGraphics::BLEND_FACTOR_SRC_COLOR },
        { "BLEND_ONE_MINUS_SRC_COLOR", zvGraphics::BLEND_FACTOR_ONE_MINUS_SRC_COLOR },
        { "BLEND_DST_COLOR", zvGraphics::BLEND_FACTOR_DST_COLOR },
        { "BLEND_ONE_MINUS_DST_COLOR", zvGraphics::BLEND_FACTOR_ONE_MINUS_DST_COLOR },
        { "BLEND_SRC_ALPHA", zvGraphics::BLEND_FACTOR_SRC_ALPHA },
        { "BLEND_ONE_MINUS_SRC_ALPHA", zvGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA },
        { "BLEND_DST_ALPHA", zvGraphics::BLEND_FACTOR_DST_ALPHA },
        { "BLEND_ONE_MINUS_DST_ALPHA", zvGraphics::BLEND_FACTOR_ONE_MINUS_DST_ALPHA },
        { "BLEND_SRC_ALPHA_SATURATE", zvGraphics::BLEND_FACTOR_SRC_ALPHA_SATURATE },
        { "BLEND_CONSTANT_COLOR", zvGraphics::BLEND_FACTOR_CONSTANT_COLOR },
        { "BLEND_ONE_MINUS_CONSTANT_COLOR", zvGraphics::BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR },
        { "BLEND_CONSTANT_ALPHA", zvGraphics::BLEND_FACTOR_CONSTANT_ALPHA },
        { "BLEND_ONE_MINUS_CONSTANT_ALPHA", zvGraphics::BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA },
        { "COMPARE_FUNC_NEVER", zvGraphics::COMPARE_FUNC_NEVER },
        { "COMPARE_FUNC_LESS", zvGraphics::COMPARE_FUNC_LESS },
        { "COMPARE_FUNC_LEQUAL", zvGraphics::COMPARE_FUNC_LEQUAL },
        { "COMPARE_FUNC_GREATER", zvGraphics::COMPARE_FUNC_GREATER },
        { "COMPARE_FUNC_GEQUAL", zvGraphics::COMPARE_FUNC_GEQUAL },
        { "COMPARE_FUNC_EQUAL", zvGraphics::COMPARE_FUNC_EQUAL },
        { "COMPARE_FUNC_NOTEQUAL", zvGraphics::COMPARE_FUNC_NOTEQUAL },
        { "COMPARE_FUNC_ALWAYS", zvGraphics::COMPARE_FUNC_ALWAYS },
        { "STENCIL_OP_KEEP", zvGraphics::STENCIL_OP_KEEP },
        { "STENCIL_OP_ZERO", zvGraphics::STENCIL_OP_ZERO },
        { "STENCIL_OP_REPLACE", zvGraphics::STENCIL_OP_REPLACE },
        { "STENCIL_OP_INCR", zvGraphics::STENCIL_OP_INCR },
        { "STENCIL_OP_INCR_WRAP", zvGraphics::STENCIL_OP_INCR_WRAP },
        { "STENCIL_OP_DECR", zvGraphics::STENCIL_OP_DECR },
        { "STENCIL_OP_DECR_WRAP", zvGraphics::STENCIL_OP_DECR_WRAP },
        { "STENCIL_OP_INVERT", zvGraphics::STENCIL_OP_INVERT },
        { "FACE_FRONT", zvGraphics::FACE_TYPE_FRONT },
        { "FACE_BACK", zvGraphics::FACE_TYPE_BACK },
        { "FACE_FRONT_AND_BACK", zvGraphics::FACE_TYPE_FRONT_AND_BACK },
        { "BUFFER_COLOR_BIT", zvGraphics::BUFFER_TYPE_COLOR_BIT },
        { "BUFFER_DEPTH_BIT", zvGraphics::BUFFER_TYPE_DEPTH_BIT },
        { "BUFFER_STENCIL_BIT", zvGraphics::BUFFER_TYPE_STENCIL_BIT },
    };

    // Just the end marker. These types have no methods of their own, and all that a script can do
    // with them goes through the metatables registered below.
    static const luaL_Reg EMPTY_METHODS[] = { { 0, 0 } };

    // Sets up one Lua state: the user types first, then the functions and constants. It must run
    // before a render script uses the module, because the type hashes and metatables come from
    // here. The hashes are shared by the process, so a further call stores them again.
    void InitializeRenderScriptModule(lua_State* L)
    {
        int top = lua_gettop(L);
        (void)top;
        // The entries in this table and the next whose names are not standard Lua metamethods are
        // hooks for the script library, through which it asks any kind of instance for its URL,
        // path hash or validity.
        static const luaL_Reg script_meta[] = {
            { "__get_url", RenderScript_GetURL },
            { "__resolve_path", ResolvePath },
            { "__is_valid", RenderScript_IsValid },
            { 0, 0 },
        };
        // __index and __newindex lead to the data table of the instance, so fields a script sets
        // on self stay apart from the members of the native struct.
        static const luaL_Reg instance_meta[] = {
            { "__tostring", Instance_ToString },
            { "__index", Instance_Index },
            { "__newindex", Instance_NewIndex },
            { "__get_url", Instance_GetURL },
            { "__resolve_path", ResolvePath },
            { "__is_valid", Instance_IsValid },
            { "__get_instance_context_table_ref", Instance_GetContextTableRef },
            { 0, 0 },
        };
        // With __index set to a function, every field name reaches ConstantBuffer_Index as the
        // name of a constant.
        static const luaL_Reg constant_buffer_meta[] = {
            { "__gc", ConstantBuffer_Gc },
            { "__tostring", ConstantBuffer_ToString },
            { "__index", ConstantBuffer_Index },
            { "__newindex", ConstantBuffer_NewIndex },
            { 0, 0 },
        };
        // There is no __index function for predicates: a script can create, print and draw with
        // one, but not read or change its tags afterwards.
        static const luaL_Reg predicate_meta[] = {
            { "__gc", Predicate_Gc },
            { "__tostring", Predicate_ToString },
            { 0, 0 },
        };
        // Without a __gc entry, collecting the Lua value leaves the device target alone. Its
        // lifetime is in the hands of the script, which ends it with delete_render_target.
        static const luaL_Reg render_target_meta[] = {
            { "__tostring", RenderTarget_ToString },
            { 0, 0 },
        };
        RENDER_SCRIPT_TYPE_HASH = zvScript::RegisterUserType(L, RENDER_SCRIPT_TYPE_NAME, EMPTY_METHODS, script_meta);
        RENDER_SCRIPT_INSTANCE_TYPE_HASH =
            zvScript::RegisterUserType(L, RENDER_SCRIPT_INSTANCE_TYPE_NAME, EMPTY_METHODS, instance_meta);
        RENDER_SCRIPT_CONSTANTBUFFER_TYPE_HASH =
            zvScript::RegisterUserType(L, RENDER_SCRIPT_CONSTANTBUFFER_TYPE_NAME, EMPTY_METHODS, constant_buffer_meta);
        RENDER_SCRIPT_PREDICATE_TYPE_HASH =
            zvScript::RegisterUserType(L, RENDER_SCRIPT_PREDICATE_TYPE_NAME, EMPTY_METHODS, predicate_meta);
        RENDER_SCRIPT_RENDER_TARGET_TYPE_HASH =
            zvScript::RegisterUserType(L, RENDER_SCRIPT_RENDER_TARGET_TYPE_NAME, EMPTY_METHODS, render_target_meta);

        // luaL_register leaves the module table on the stack, which is why the loop can set fields
        // at index -2, below the number just pushed.
        luaL_register(L, LIB_NAME, RENDER_FUNCTIONS);
        for (const NamedConstant& c : RENDER_CONSTANTS)
        {
            lua_pushnumber(L, c.m_Value);
            lua_setfield(L, -2, c.m_Name);
        }
        // Removes the module table. It stays reachable as the global that luaL_register made, and
        // the assert confirms that the stack is back at its starting height.
        lua_pop(L, 1);
        assert(top == lua_gettop(L));
    }
}
