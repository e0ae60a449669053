// Timers: functions that run after a delay, once or again and again, in the timer world of a script
// world. A timer world advances only with its script world's update, so the timers of a paused or
// unloaded collection stay put. The timer script extension (InitializeTimer) creates one timer world per
// script world, steps it in the world's update, hands it to every script instance through the
// instance's context table and kills an instance's timers when the instance is finalised; scripts reach
// it through the "timer" module (timer.delay, timer.cancel).
//
// Records are dense in the world's array and erased by moving the last one into the hole. A handle is
// (version << 16) | lookup index: the lookup array turns the index into the record's position in
// constant time, and the version, bumped whenever records were freed, makes stale handles fail.
// Main thread only. Callbacks run inside UpdateTimers and may add and cancel timers (freeing waits for
// the end of the update there), but must not delete the world.
#ifndef SCRIPT_SCRIPT_TIMER_H
#define SCRIPT_SCRIPT_TIMER_H

#include <stdint.h>

#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/array.h"
#include "zvlib/index_pool.h"

namespace zvScript
{
    typedef uint32_t HTimer;
    static const HTimer INVALID_TIMER_HANDLE = 0xFFFFFFFFu;

    // At most this many timers exist in one world; also the bound of the lookup indices.
    static const uint32_t MAX_TIMER_COUNT = 65000;

    enum TimerEventType
    {
        TIMER_EVENT_TRIGGER_WILL_DIE = 0,    // a one-shot timer fires
        TIMER_EVENT_TRIGGER_WILL_REPEAT = 1, // a repeating timer fires
        TIMER_EVENT_CANCELLED = 2,
    };

    typedef struct TimerWorld* HTimerWorld;

    // time_elapsed: the period plus the amount by which the update overshot the moment it was due
    // (0 for a cancel).
    typedef void (*TimerCallback)(HTimerWorld timer_world, TimerEventType event_type, HTimer timer_handle,
                                  float time_elapsed, uintptr_t owner, uintptr_t userdata);

    struct Timer
    {
        TimerCallback m_Callback;
        uintptr_t     m_Owner;      // for script timers, the instance that made it
        uintptr_t     m_UserData;   // for script timers, its LuaCallbackInfo
        HTimer        m_Handle;
        float         m_Remaining;  // seconds until it fires
        float         m_Delay;      // the period, 0 or more
        uint32_t      m_Repeat : 1;
        uint32_t      m_IsAlive : 1; // cleared once it fired for the last time or was cancelled
    };

    struct TimerWorld
    {
        zvArray<Timer>          m_Timers;      // dense, in no particular order
        zvArray<uint16_t>       m_IndexLookup; // lookup index -> position in m_Timers
        zvIndexPool<uint16_t>   m_IndexPool;   // free lookup indices
        uint16_t                m_Version;     // high half of new handles
        uint16_t                m_InUpdate : 1; // freeing is deferred while set
    };

    HTimerWorld NewTimerWorld();
    // No callback runs. Not during UpdateTimers of the same world (assertion).
    void        DeleteTimerWorld(HTimerWorld timer_world);
    void        UpdateTimers(HTimerWorld timer_world, float dt);
    // delay >= 0 and a callback (assertions). INVALID_TIMER_HANDLE, with an error log, when the world
    // already holds MAX_TIMER_COUNT timers.
    HTimer      AddTimer(HTimerWorld timer_world, float delay, bool repeat, TimerCallback timer_callback,
                         uintptr_t owner, uintptr_t userdata);
    // Calls the callback with TIMER_EVENT_CANCELLED; false for an unknown, stale or dead handle.
    bool        CancelTimer(HTimerWorld timer_world, HTimer handle);
    // Stops every timer of the owner without calling callbacks; returns how many were alive.
    uint32_t    KillTimers(HTimerWorld timer_world, uintptr_t owner);
    uint32_t    GetAliveTimers(HTimerWorld timer_world);

    // Integer key of the timer world in world and instance context tables: the 32-bit hash of
    // "__zv_timer_world__".
    extern const char* const TIMER_WORLD_VALUE_KEY;
    extern const uint32_t    TIMER_WORLD_VALUE_KEY_HASH;

    // The timer world kept in a script world's context table, null when none.
    HTimerWorld GetTimerWorld(HScriptWorld script_world);
    void        SetTimerWorld(HScriptWorld script_world, HTimerWorld timer_world);

    // Registers the timer script extension on the context (before Initialize runs its hooks).
    void InitializeTimer(HContext context);
}

#endif
