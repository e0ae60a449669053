// Timer worlds and the timer script extension with its Lua module "timer".
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_timer.h"

#include <assert.h>
#include <math.h>
#include <string.h>

#include "zvsdk/zvlib/log.h"
#include "zvlib/profile.h"

namespace zvScript
{
    const char* const TIMER_WORLD_VALUE_KEY = "__zv_timer_world__";
    const uint32_t    TIMER_WORLD_VALUE_KEY_HASH =
        zvHashBuffer32(TIMER_WORLD_VALUE_KEY, (uint32_t)strlen(TIMER_WORLD_VALUE_KEY));

    static const uint32_t INITIAL_TIMER_CAPACITY = 8;
    static const uint32_t TIMER_CAPACITY_GROWTH = 16;

    // ---- Handles and records ---------------------------------------------------------------------------

    static HTimer MakeHandle(uint16_t version, uint16_t lookup_index)
    {
        return ((uint32_t)version << 16) | lookup_index;
    }

    static uint16_t GetLookupIndex(HTimer handle)
    {
        return (uint16_t)(handle & 0xFFFFu);
    }

    static uint32_t GrownCapacity(uint32_t capacity)
    {
        uint32_t grown = capacity + TIMER_CAPACITY_GROWTH;
        return grown < MAX_TIMER_COUNT ? grown : MAX_TIMER_COUNT;
    }

    // Reserves a record (appended) and a handle for it; null when the world is full.
    static Timer* AllocateTimer(HTimerWorld timer_world, uintptr_t owner)
    {
        if (timer_world->m_Timers.Size() >= MAX_TIMER_COUNT)
        {
            ZV_LOG_ERROR("Timer could not be stored since the timer buffer is full (%d).", (int)MAX_TIMER_COUNT);
            return 0;
        }
        if (timer_world->m_IndexPool.Remaining() == 0)
        {
            uint32_t old_capacity = timer_world->m_IndexPool.Capacity();
            uint32_t capacity = GrownCapacity(old_capacity);
            timer_world->m_IndexPool.SetCapacity((uint16_t)capacity);
            timer_world->m_IndexLookup.SetCapacity(capacity);
            timer_world->m_IndexLookup.SetSize(capacity);
            memset(&timer_world->m_IndexLookup[old_capacity], 0, (capacity - old_capacity) * sizeof(uint16_t));
        }
        uint16_t lookup_index = timer_world->m_IndexPool.Pop();
        if (timer_world->m_Timers.Full())
            timer_world->m_Timers.SetCapacity(GrownCapacity(timer_world->m_Timers.Capacity()));

        Timer timer;
        memset(&timer, 0, sizeof(timer));
        timer.m_Handle = MakeHandle(timer_world->m_Version, lookup_index);
        timer.m_Owner = owner;
        timer_world->m_Timers.Push(timer);
        timer_world->m_IndexLookup[lookup_index] = (uint16_t)(timer_world->m_Timers.Size() - 1);
        return &timer_world->m_Timers[timer_world->m_Timers.Size() - 1];
    }

    // Erases the record at `position` by moving the last one into its place.
    static void EraseTimer(HTimerWorld timer_world, uint32_t position)
    {
        zvArray<Timer>& timers = timer_world->m_Timers;
        uint32_t last = timers.Size() - 1;
        if (position != last)
            timer_world->m_IndexLookup[GetLookupIndex(timers[last].m_Handle)] = (uint16_t)position;
        timers.EraseSwap(position);
    }

    static void FreeTimer(HTimerWorld timer_world, uint32_t position)
    {
        Timer& timer = timer_world->m_Timers[position];
        assert(!timer.m_IsAlive);
        timer_world->m_IndexPool.Push(GetLookupIndex(timer.m_Handle));
        EraseTimer(timer_world, position);
    }

    // The position of the record of a handle, or -1 for an unknown or stale handle.
    static int32_t FindTimer(HTimerWorld timer_world, HTimer handle)
    {
        uint16_t lookup_index = GetLookupIndex(handle);
        if (lookup_index >= timer_world->m_IndexLookup.Size())
            return -1;
        uint32_t position = timer_world->m_IndexLookup[lookup_index];
        if (position >= timer_world->m_Timers.Size() || timer_world->m_Timers[position].m_Handle != handle)
            return -1;
        return (int32_t)position;
    }

    // ---- Timer world -----------------------------------------------------------------------------------

    HTimerWorld NewTimerWorld()
    {
        TimerWorld* timer_world = new TimerWorld();
        timer_world->m_Timers.SetCapacity(INITIAL_TIMER_CAPACITY);
        timer_world->m_IndexLookup.SetCapacity(INITIAL_TIMER_CAPACITY);
        timer_world->m_IndexLookup.SetSize(INITIAL_TIMER_CAPACITY);
        memset(&timer_world->m_IndexLookup[0], 0, INITIAL_TIMER_CAPACITY * sizeof(uint16_t));
        timer_world->m_IndexPool.SetCapacity((uint16_t)INITIAL_TIMER_CAPACITY);
        timer_world->m_Version = 0;
        timer_world->m_InUpdate = 0;
        return timer_world;
    }

    void DeleteTimerWorld(HTimerWorld timer_world)
    {
        assert(timer_world != 0);
        assert(!timer_world->m_InUpdate && "a timer world cannot be deleted from one of its callbacks");
        delete timer_world;
    }

    void UpdateTimers(HTimerWorld timer_world, float dt)
    {
        assert(timer_world != 0);
        ZV_PROFILE("TimerWorld", "Update");
        timer_world->m_InUpdate = 1;
        zvArray<Timer>& timers = timer_world->m_Timers;
        // Timers added by callbacks during this update wait for the next one.
        uint32_t count = timers.Size();
        ZV_COUNTER("timerc", count);
        for (uint32_t i = 0; i < count; ++i)
        {
            Timer& timer = timers[i];
            if (!timer.m_IsAlive)
                continue;
            timer.m_Remaining -= dt;
            if (timer.m_Remaining > 0.0f)
                continue;

            TimerEventType event_type = timer.m_Repeat ? TIMER_EVENT_TRIGGER_WILL_REPEAT : TIMER_EVENT_TRIGGER_WILL_DIE;
            float elapsed = timer.m_Delay - timer.m_Remaining;
            timer.m_Callback(timer_world, event_type, timer.m_Handle, elapsed, timer.m_Owner, timer.m_UserData);

            // The callback may have added timers, and so moved the array; nothing is freed during an
            // update, so position i still holds this timer.
            Timer& after = timers[i];
            if (!after.m_IsAlive)
                continue;
            if (!after.m_Repeat)
                after.m_IsAlive = 0;
            else if (after.m_Delay == 0.0f)
                after.m_Remaining = 0.0f;
            else
            {
                // Into the next period: a frame that spans several periods fires the timer once. With a
                // period far below the frame's overshoot the product rounds to either side of the
                // period's edge: the result is kept within one period, so such a timer fires once per
                // update.
                double delay = after.m_Delay;
                double overshoot = -(double)after.m_Remaining;
                double remaining = delay - fmod(overshoot, delay);
                if (!(remaining >= 0.0))
                    remaining = 0.0;
                else if (remaining > delay)
                    remaining = delay;
                after.m_Remaining = (float)remaining;
            }
        }
        timer_world->m_InUpdate = 0;

        bool freed = false;
        uint32_t i = 0;
        while (i < timers.Size())
        {
            if (timers[i].m_IsAlive)
            {
                ++i;
                continue;
            }
            FreeTimer(timer_world, i); // the last record moved into position i: look at it again
            freed = true;
        }
        if (freed)
            ++timer_world->m_Version;
    }

    HTimer AddTimer(HTimerWorld timer_world, float delay, bool repeat, TimerCallback timer_callback,
                    uintptr_t owner, uintptr_t userdata)
    {
        assert(timer_world != 0);
        assert(delay >= 0.0f);
        assert(timer_callback != 0);
        Timer* timer = AllocateTimer(timer_world, owner);
        if (timer == 0)
            return INVALID_TIMER_HANDLE;
        timer->m_Delay = delay;
        timer->m_Remaining = delay;
        timer->m_UserData = userdata;
        timer->m_Callback = timer_callback;
        timer->m_Repeat = repeat ? 1 : 0;
        timer->m_IsAlive = 1;
        return timer->m_Handle;
    }

    bool CancelTimer(HTimerWorld timer_world, HTimer handle)
    {
        assert(timer_world != 0);
        int32_t position = FindTimer(timer_world, handle);
        if (position < 0 || !timer_world->m_Timers[position].m_IsAlive)
            return false;
        Timer& timer = timer_world->m_Timers[position];
        timer.m_IsAlive = 0;
        TimerCallback callback = timer.m_Callback;
        uintptr_t owner = timer.m_Owner;
        uintptr_t userdata = timer.m_UserData;
        callback(timer_world, TIMER_EVENT_CANCELLED, handle, 0.0f, owner, userdata);

        if (!timer_world->m_InUpdate)
        {
            // Outside an update the callback may itself have freed other timers and moved this one.
            position = FindTimer(timer_world, handle);
            assert(position >= 0);
            FreeTimer(timer_world, (uint32_t)position);
            ++timer_world->m_Version;
        }
        return true;
    }

    uint32_t KillTimers(HTimerWorld timer_world, uintptr_t owner)
    {
        assert(timer_world != 0);
        zvArray<Timer>& timers = timer_world->m_Timers;
        uint32_t killed = 0;
        uint32_t i = 0;
        while (i < timers.Size())
        {
            Timer& timer = timers[i];
            if (timer.m_Owner != owner)
            {
                ++i;
                continue;
            }
            if (timer.m_IsAlive)
                ++killed;
            timer.m_IsAlive = 0;
            if (timer_world->m_InUpdate)
                ++i;
            else
                FreeTimer(timer_world, i);
        }
        if (killed > 0)
            ++timer_world->m_Version;
        return killed;
    }

    uint32_t GetAliveTimers(HTimerWorld timer_world)
    {
        assert(timer_world != 0);
        uint32_t alive = 0;
        for (uint32_t i = 0; i < timer_world->m_Timers.Size(); ++i)
            alive += timer_world->m_Timers[i].m_IsAlive;
        return alive;
    }

    // ---- Script timers -----------------------------------------------------------------------------------

    struct LuaTimerArgs
    {
        HTimer m_Handle;
        float  m_TimeElapsed;
    };

    static void LuaTimerCallbackArgsCB(lua_State* L, void* user_context)
    {
        LuaTimerArgs* args = (LuaTimerArgs*)user_context;
        lua_pushinteger(L, (lua_Integer)args->m_Handle);
        lua_pushnumber(L, args->m_TimeElapsed);
    }

    static void LuaTimerCallback(HTimerWorld timer_world, TimerEventType event_type, HTimer timer_handle,
                                 float time_elapsed, uintptr_t owner, uintptr_t userdata)
    {
        (void)timer_world;
        (void)owner;
        LuaCallbackInfo* cbk = (LuaCallbackInfo*)userdata;
        if (!IsCallbackValid(cbk))
            return;
        if (event_type != TIMER_EVENT_CANCELLED)
        {
            // The binding's userdata lives only through its registry reference, which the Lua function
            // may release by cancelling its own timer. Held on the stack, it outlives the call.
            lua_State* L = GetCallbackLuaContext(cbk);
            lua_rawgeti(L, LUA_REGISTRYINDEX, cbk->m_CallbackInfoRef);
            LuaTimerArgs args = { timer_handle, time_elapsed };
            InvokeCallback(cbk, LuaTimerCallbackArgsCB, &args);
            lua_pop(L, 1);
        }
        if (event_type != TIMER_EVENT_TRIGGER_WILL_REPEAT && IsCallbackValid(cbk))
            DestroyCallback(cbk);
    }

    // Kills the timers of one owner (or, with all_owners, every timer) and releases the Lua bindings of
    // the script timers among them, without calling any Lua function. Without this a deleted instance
    // would leave the bindings of its pending timers in the registry for the life of the state.
    static uint32_t KillScriptTimers(HTimerWorld timer_world, uintptr_t owner, bool all_owners)
    {
        zvArray<Timer>& timers = timer_world->m_Timers;
        for (uint32_t i = 0; i < timers.Size(); ++i)
        {
            Timer& timer = timers[i];
            if (!timer.m_IsAlive || (!all_owners && timer.m_Owner != owner) || timer.m_Callback != LuaTimerCallback)
                continue;
            LuaCallbackInfo* cbk = (LuaCallbackInfo*)timer.m_UserData;
            if (IsCallbackValid(cbk))
                DestroyCallback(cbk);
        }
        return all_owners ? 0 : KillTimers(timer_world, owner);
    }

    // The timer world of the running script, through its current instance's context table.
    static HTimerWorld GetTimerWorld(lua_State* L)
    {
        lua_pushinteger(L, (lua_Integer)TIMER_WORLD_VALUE_KEY_HASH);
        GetInstanceContextValue(L);
        HTimerWorld timer_world = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? (HTimerWorld)lua_touserdata(L, -1) : 0;
        lua_pop(L, 1);
        return timer_world;
    }

    HTimerWorld GetTimerWorld(HScriptWorld script_world)
    {
        lua_State* L = GetLuaState(GetScriptWorldContext(script_world));
        lua_pushinteger(L, (lua_Integer)TIMER_WORLD_VALUE_KEY_HASH);
        GetScriptWorldContextValue(script_world);
        HTimerWorld timer_world = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? (HTimerWorld)lua_touserdata(L, -1) : 0;
        lua_pop(L, 1);
        return timer_world;
    }

    void SetTimerWorld(HScriptWorld script_world, HTimerWorld timer_world)
    {
        lua_State* L = GetLuaState(GetScriptWorldContext(script_world));
        lua_pushinteger(L, (lua_Integer)TIMER_WORLD_VALUE_KEY_HASH);
        lua_pushlightuserdata(L, timer_world);
        SetScriptWorldContextValue(script_world);
    }

    static int TimerDelay(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        lua_Number delay = luaL_checknumber(L, 1);
        luaL_checktype(L, 2, LUA_TBOOLEAN);
        luaL_checktype(L, 3, LUA_TFUNCTION);
        // NaN is refused with the negative ones: a timer world takes only delays of 0 or more.
        if (!(delay >= 0.0))
            return ZV_LUA_ERROR("timer.delay does not support negative delay times");
        bool repeat = lua_toboolean(L, 2) != 0;

        HTimerWorld timer_world = GetTimerWorld(L);
        LuaCallbackInfo* cbk = timer_world ? CreateCallback(L, 3) : 0;
        if (cbk == 0)
        {
            ZV_LOG_ERROR("Unable to create a timer, the lua context does not have a timer world");
            lua_pushnumber(L, (lua_Number)INVALID_TIMER_HANDLE);
            return 1;
        }
        HTimer handle = AddTimer(timer_world, (float)delay, repeat, LuaTimerCallback, GetInstanceId(L), (uintptr_t)cbk);
        if (handle == INVALID_TIMER_HANDLE)
            DestroyCallback(cbk);
        lua_pushnumber(L, (lua_Number)handle);
        return 1;
    }

    static int TimerCancel(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        lua_Number number = luaL_checknumber(L, 1);
        HTimerWorld timer_world = GetTimerWorld(L);
        // A number that is no 32-bit handle names no timer (and must not reach the integer conversion).
        bool cancelled = timer_world != 0 && number >= 0.0 && number <= (lua_Number)INVALID_TIMER_HANDLE &&
                         CancelTimer(timer_world, (HTimer)number);
        lua_pushboolean(L, cancelled);
        return 1;
    }

    // ---- The script extension --------------------------------------------------------------------------

    static void TimerInitialize(HContext context)
    {
        static const luaL_Reg TIMER_FUNCTIONS[] = {
            { "delay", TimerDelay },
            { "cancel", TimerCancel },
            { 0, 0 },
        };
        lua_State* L = GetLuaState(context);
        ZV_LUA_STACK_CHECK(L, 0);
        luaL_register(L, "timer", TIMER_FUNCTIONS);
        lua_pushnumber(L, (lua_Number)INVALID_TIMER_HANDLE);
        lua_setfield(L, -2, "INVALID_TIMER_HANDLE");
        lua_pop(L, 1);
    }

    static void TimerNewScriptWorld(HScriptWorld script_world)
    {
        SetTimerWorld(script_world, NewTimerWorld());
    }

    static void TimerDeleteScriptWorld(HScriptWorld script_world)
    {
        HTimerWorld timer_world = GetTimerWorld(script_world);
        if (timer_world == 0)
            return;
        SetTimerWorld(script_world, 0);
        // Instances are finalised before their world; bindings of timers still alive go with it.
        KillScriptTimers(timer_world, 0, true);
        DeleteTimerWorld(timer_world);
    }

    static void TimerUpdateScriptWorld(HScriptWorld script_world, float dt)
    {
        HTimerWorld timer_world = GetTimerWorld(script_world);
        if (timer_world)
            UpdateTimers(timer_world, dt);
    }

    static void TimerInitializeInstance(HScriptWorld script_world)
    {
        HTimerWorld timer_world = GetTimerWorld(script_world);
        lua_State* L = GetLuaState(GetScriptWorldContext(script_world));
        ZV_LUA_STACK_CHECK(L, 0);
        lua_pushinteger(L, (lua_Integer)TIMER_WORLD_VALUE_KEY_HASH);
        lua_pushlightuserdata(L, timer_world);
        SetInstanceContextValue(L);
    }

    static void TimerFinalizeInstance(HScriptWorld script_world)
    {
        HTimerWorld timer_world = GetTimerWorld(script_world);
        lua_State* L = GetLuaState(GetScriptWorldContext(script_world));
        ZV_LUA_STACK_CHECK(L, 0);
        if (timer_world)
            KillScriptTimers(timer_world, GetInstanceId(L), false);
        lua_pushinteger(L, (lua_Integer)TIMER_WORLD_VALUE_KEY_HASH);
        lua_pushnil(L);
        SetInstanceContextValue(L);
    }

    static ScriptExtension g_TimerExtension = {
        TimerInitialize,          // Initialize
        0,                        // Update
        0,                        // Finalize
        TimerNewScriptWorld,      // NewScriptWorld
        TimerDeleteScriptWorld,   // DeleteScriptWorld
        TimerUpdateScriptWorld,   // UpdateScriptWorld
        TimerInitializeInstance,  // InitializeScriptInstance
        TimerFinalizeInstance,    // FinalizeScriptInstance
    };

    void InitializeTimer(HContext context)
    {
        RegisterScriptExtension(context, &g_TimerExtension);
    }
}
