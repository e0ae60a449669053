// The label Lua module: set_text posts a "set_text" message to the label at the URL of its first
// argument; get_text and get_text_metrics read the label directly.
#include "gamesys/components/comp_label.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/proto/label_rsf.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_rsf.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    // The whole serialised message, text included, has to fit in this size, which CheckRSF gets as
    // its limit.
    static const uint32_t SET_TEXT_BUFFER_SIZE = 3984;

    // Wraps the text in a one-field Lua table, has CheckRSF turn that into the message SetText's
    // descriptor describes, and posts it with the calling instance as user data. The label itself
    // is not changed here, so a get_text straight afterwards may still return the old text.
    static int Label_SetText(lua_State* L)
    {
        int top = lua_gettop(L);
        zvGameObject::HInstance instance = CheckGoInstance(L);
        zvMessage::URL receiver, sender;
        zvScript::ResolveURL(L, 1, &receiver, &sender);
        const char* text = luaL_checkstring(L, 2);
        lua_newtable(L);
        lua_pushstring(L, text);
        lua_setfield(L, -2, "text");
        char buffer[SET_TEXT_BUFFER_SIZE];
        const zvRSF::Descriptor* desc = zvGameSystemRSF::SetText::m_RSFDescriptor;
        // The -1 is the table just built; it can be popped once its contents are in buffer.
        uint32_t size = zvScript::CheckRSF(L, desc, buffer, sizeof(buffer), -1);
        lua_pop(L, 1);
        if (zvMessage::Post(&sender, &receiver, desc->m_NameHash, (uintptr_t)instance, (uintptr_t)desc, buffer, size,
                            0) != zvMessage::RESULT_OK)
            return luaL_error(L, "Failed to send label string as message!");
        (void)top;
        return 0;
    }

    // Resolves argument 1 for the two functions that read a label. A failed lookup leaves through
    // luaL_error, which does not return, so callers use the result without a null test.
    static LabelComponent* CheckLabel(lua_State* L)
    {
        CheckGoInstance(L);
        zvMessage::URL receiver, sender;
        zvScript::ResolveURL(L, 1, &receiver, &sender);
        LabelComponent* label = (LabelComponent*)zvGameObject::GetComponentFromURL(receiver);
        if (!label)
            luaL_error(L, "Could not find instance %s:%s#%s", zvMessage::GetSocketName(receiver.m_Socket),
                       zvHashReverseSafe64(receiver.m_Path), zvHashReverseSafe64(receiver.m_Fragment));
        return label;
    }

    static int Label_GetText(lua_State* L)
    {
        LabelComponent* label = CheckLabel(L);
        // Lua keeps its own copy, so a later change of the label does not alter the string a
        // script holds.
        lua_pushstring(L, CompLabelGetText(label));
        return 1;
    }

    // Has the label fill a local metrics struct, then copies four of its values into a new table.
    static int Label_GetTextMetrics(lua_State* L)
    {
        LabelComponent* label = CheckLabel(L);
        zvRender::TextMetrics metrics;
        CompLabelGetTextMetrics(label, metrics);
        // The 4 only reserves room for the named fields below; it is a size hint and not a limit.
        lua_createtable(L, 0, 4);
        lua_pushnumber(L, metrics.m_Width);
        lua_setfield(L, -2, "width");
        lua_pushnumber(L, metrics.m_Height);
        lua_setfield(L, -2, "height");
        lua_pushnumber(L, metrics.m_MaxAscent);
        lua_setfield(L, -2, "max_ascent");
        lua_pushnumber(L, metrics.m_MaxDescent);
        lua_setfield(L, -2, "max_descent");
        return 1;
    }

    static const luaL_Reg LABEL_FUNCTIONS[] = {
        {"set_text", Label_SetText},
        {"get_text", Label_GetText},
        {"get_text_metrics", Label_GetTextMetrics},
        {0, 0},
    };

    void ScriptLabelRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        luaL_register(L, "label", LABEL_FUNCTIONS);
        // Removes the module table, leaving the stack as the caller had it.
        lua_pop(L, 1);
    }
}
