// Meta functions that the script user types of game objects and GUI scenes share, and the table an
// input action becomes for their on_input. A script (the loaded file) has the empty URL and resolves a
// path to its plain hash; a script instance keeps the fields its code sets on self in a data table
// held by a registry reference.
#ifndef SCRIPT_SCRIPT_INSTANCE_META_H
#define SCRIPT_SCRIPT_INSTANCE_META_H

#include <stdint.h>

extern "C" {
#include <lua.h>
}

namespace zvScript
{
    // "__get_url" of a script: the empty URL.
    int ScriptMetaGetURL(lua_State* L);
    // "__resolve_path" of a script: the hash of the path in argument 2.
    int ScriptMetaResolvePath(lua_State* L);
    // "__index" of an instance: field (argument 2) of the data table behind data_ref.
    int InstanceMetaIndex(lua_State* L, int data_ref);
    // "__newindex" of an instance: sets field (argument 2) of the data table to argument 3.
    int InstanceMetaNewIndex(lua_State* L, int data_ref);

    // Pushes the on_input table of an action. Game objects and GUI scenes carry the same fields in
    // records of their own (touch phases as the HID numbers them: 0 began, 3 ended, 4 cancelled).
    template <typename Action>
    void PushInputActionTable(lua_State* L, const Action* a)
    {
        struct Field
        {
            static void Number(lua_State* L, const char* key, double value)
            {
                lua_pushnumber(L, value);
                lua_setfield(L, -2, key);
            }
            static void Bool(lua_State* L, const char* key, bool value)
            {
                lua_pushboolean(L, value);
                lua_setfield(L, -2, key);
            }
        };
        lua_newtable(L);
        if (a->m_IsGamepad)
            Field::Number(L, "gamepad", a->m_GamepadIndex);
        uint32_t text_count = a->m_TextCount < sizeof(a->m_Text) ? (uint32_t)a->m_TextCount : (uint32_t)sizeof(a->m_Text);
        if (a->m_GamepadConnected)
        {
            lua_pushlstring(L, a->m_Text, text_count);
            lua_setfield(L, -2, "gamepad_name");
        }
        if (a->m_ActionId != 0)
        {
            Field::Number(L, "value", a->m_Value);
            Field::Bool(L, "pressed", a->m_Pressed);
            Field::Bool(L, "released", a->m_Released);
            Field::Bool(L, "repeated", a->m_Repeated);
        }
        if (a->m_PositionSet)
        {
            Field::Number(L, "x", a->m_X);
            Field::Number(L, "y", a->m_Y);
            Field::Number(L, "dx", a->m_DX);
            Field::Number(L, "dy", a->m_DY);
            Field::Number(L, "screen_x", a->m_ScreenX);
            Field::Number(L, "screen_y", a->m_ScreenY);
            Field::Number(L, "screen_dx", a->m_ScreenDX);
            Field::Number(L, "screen_dy", a->m_ScreenDY);
        }
        if (a->m_AccelerationSet)
        {
            Field::Number(L, "acc_x", a->m_AccX);
            Field::Number(L, "acc_y", a->m_AccY);
            Field::Number(L, "acc_z", a->m_AccZ);
        }
        int32_t touch_count = a->m_TouchCount;
        const int32_t max_touch = (int32_t)(sizeof(a->m_Touch) / sizeof(a->m_Touch[0]));
        if (touch_count > max_touch)
            touch_count = max_touch;
        if (touch_count > 0)
        {
            lua_createtable(L, touch_count, 0);
            for (int32_t i = 0; i < touch_count; ++i)
            {
                const auto& t = a->m_Touch[i];
                int phase = (int)t.m_Phase;
                lua_createtable(L, 0, 14);
                Field::Number(L, "id", t.m_Id);
                Field::Number(L, "tap_count", t.m_TapCount);
                Field::Bool(L, "pressed", phase == 0);
                Field::Bool(L, "released", phase == 3 || phase == 4);
                Field::Number(L, "x", t.m_X);
                Field::Number(L, "y", t.m_Y);
                Field::Number(L, "screen_x", t.m_ScreenX);
                Field::Number(L, "screen_y", t.m_ScreenY);
                Field::Number(L, "dx", t.m_DX);
                Field::Number(L, "dy", t.m_DY);
                Field::Number(L, "screen_dx", t.m_ScreenDX);
                Field::Number(L, "screen_dy", t.m_ScreenDY);
                lua_rawseti(L, -2, i + 1);
            }
            lua_setfield(L, -2, "touch");
        }
        if (a->m_HasText)
        {
            lua_pushlstring(L, a->m_Text, text_count);
            lua_setfield(L, -2, "text");
        }
    }
}

#endif
