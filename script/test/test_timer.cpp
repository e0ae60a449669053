// Timer worlds, natively and through the "timer" module of a script instance in a script world.
#include <math.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/script_timer.h"
#include "script/test/instance_fixture.h"

// ---- Native timer world ------------------------------------------------------------------------------

namespace
{
    // One call of a timer callback, reduced to what the tests compare. The world, the owner and
    // the userdata are left out.
    struct Event
    {
        zvScript::TimerEventType m_Type;
        zvScript::HTimer         m_Handle;
        float                    m_Elapsed;
    };

    // Shared by every native test, because a timer callback is a plain function pointer with no
    // place for a fixture. SetUp empties it before each test.
    std::vector<Event> g_Events;

    void RecordEvent(zvScript::HTimerWorld, zvScript::TimerEventType type, zvScript::HTimer handle, float elapsed,
                     uintptr_t, uintptr_t)
    {
        g_Events.push_back({ type, handle, elapsed });
    }

    // What CancelTimer returned to CancelSelf, kept here because the callback has no other way to
    // hand it to the test body.
    bool g_CancelResult = false;

    // Cancels its own timer when it fires.
    void CancelSelf(zvScript::HTimerWorld world, zvScript::TimerEventType type, zvScript::HTimer handle, float elapsed,
                    uintptr_t owner, uintptr_t userdata)
    {
        RecordEvent(world, type, handle, elapsed, owner, userdata);
        // The cancellation is reported to this same callback as TIMER_EVENT_CANCELLED, so the type
        // check keeps that second call from cancelling again.
        if (type != zvScript::TIMER_EVENT_CANCELLED)
            g_CancelResult = zvScript::CancelTimer(world, handle);
    }

    // Adds a one-shot timer of delay 0 each time it fires.
    void AddFromCallback(zvScript::HTimerWorld world, zvScript::TimerEventType type, zvScript::HTimer handle,
                         float elapsed, uintptr_t owner, uintptr_t userdata)
    {
        RecordEvent(world, type, handle, elapsed, owner, userdata);
        // The new timer gets RecordEvent, not this function, so the chain ends after one
        // generation: one firing of the first timer leads to exactly one more event.
        zvScript::AddTimer(world, 0.0f, false, RecordEvent, owner, 0);
    }
}

struct TimerWorldTest : public ::testing::Test
{
    void SetUp() override
    {
        g_Events.clear();
        m_World = zvScript::NewTimerWorld();
    }
    void TearDown() override { zvScript::DeleteTimerWorld(m_World); }

    // Linear search by the full handle, null once the record is gone. The pointer leads into
    // m_Timers, where records move when others are removed, so use it before the next call that
    // changes the world.
    const zvScript::Timer* Find(zvScript::HTimer handle)
    {
        for (uint32_t i = 0; i < m_World->m_Timers.Size(); ++i)
        {
            if (m_World->m_Timers[i].m_Handle == handle)
                return &m_World->m_Timers[i];
        }
        return 0;
    }

    zvScript::HTimerWorld m_World;
};

// Gives a world its full capacity at once. Grown 16 records at a time, the arrays are copied some
// 4000 times on the way to 65000 timers, which the sanitizers make take seconds.
static void PresizeTimerWorld(zvScript::HTimerWorld world)
{
    // Read before the lookup array grows: entries below this size may map live handles to their
    // records and must survive, and only those above it are set to 0 at the end.
    uint32_t old_capacity = world->m_IndexLookup.Size();
    world->m_Timers.SetCapacity(zvScript::MAX_TIMER_COUNT);
    // 65000 fits in 16 bits, whose largest value is 65535, so the cast loses nothing.
    world->m_IndexPool.SetCapacity((uint16_t)zvScript::MAX_TIMER_COUNT);
    world->m_IndexLookup.SetCapacity(zvScript::MAX_TIMER_COUNT);
    world->m_IndexLookup.SetSize(zvScript::MAX_TIMER_COUNT);
    for (uint32_t i = old_capacity; i < zvScript::MAX_TIMER_COUNT; ++i)
        world->m_IndexLookup[i] = 0;
}

// With a period of 1, a step of 2.5 passes the edges at 1 and 2. The timer fires a single time
// with the whole 2.5 as elapsed time, and the next edge at 3 is 0.5 away.
TEST_F(TimerWorldTest, RepeatingTimerSpanningPeriodsFiresOnceAndKeepsItsPhase)
{
    zvScript::HTimer handle = zvScript::AddTimer(m_World, 1.0f, true, RecordEvent, 1, 0);
    zvScript::UpdateTimers(m_World, 2.5f);
    ASSERT_EQ(1u, g_Events.size());
    EXPECT_EQ(zvScript::TIMER_EVENT_TRIGGER_WILL_REPEAT, g_Events[0].m_Type);
    EXPECT_FLOAT_EQ(2.5f, g_Events[0].m_Elapsed);
    ASSERT_TRUE(Find(handle));
    EXPECT_FLOAT_EQ(0.5f, Find(handle)->m_Remaining);
}

TEST_F(TimerWorldTest, CancelInsideOwnCallbackStopsTheTimer)
{
    zvScript::HTimer handle = zvScript::AddTimer(m_World, 0.5f, true, CancelSelf, 1, 0);
    // The step equals the delay exactly, so this also shows that a timer is due when its remaining
    // time reaches zero, not only when it drops below.
    zvScript::UpdateTimers(m_World, 0.5f);
    EXPECT_TRUE(g_CancelResult);
    ASSERT_EQ(2u, g_Events.size());
    // The event type was settled before the callback ran, so it still announces a repeat although
    // the callback then cancels the timer.
    EXPECT_EQ(zvScript::TIMER_EVENT_TRIGGER_WILL_REPEAT, g_Events[0].m_Type);
    EXPECT_EQ(zvScript::TIMER_EVENT_CANCELLED, g_Events[1].m_Type);
    EXPECT_EQ(0.0f, g_Events[1].m_Elapsed);
    // Freed by the sweep at the end of that update.
    EXPECT_EQ(0u, m_World->m_Timers.Size());
    // Ten periods of 0.5 would fit in this step, so an unchanged event count means the timer is
    // really gone and not just skipped once.
    zvScript::UpdateTimers(m_World, 5.0f);
    EXPECT_EQ(2u, g_Events.size());
    EXPECT_FALSE(zvScript::CancelTimer(m_World, handle));
}

// Without this rule a callback that adds a timer of delay 0 could keep one update busy for as long
// as it goes on adding.
TEST_F(TimerWorldTest, TimersAddedByCallbacksWaitForTheNextUpdate)
{
    zvScript::AddTimer(m_World, 0.0f, false, AddFromCallback, 1, 0);
    zvScript::UpdateTimers(m_World, 0.1f);
    EXPECT_EQ(1u, g_Events.size());
    // The one-shot parent is already freed here, so the one timer alive is the child it added.
    EXPECT_EQ(1u, zvScript::GetAliveTimers(m_World));
    zvScript::UpdateTimers(m_World, 0.1f);
    EXPECT_EQ(2u, g_Events.size());
    EXPECT_EQ(0u, zvScript::GetAliveTimers(m_World));
}

TEST_F(TimerWorldTest, StaleHandleFailsAfterItsIndexIsReused)
{
    zvScript::HTimer first = zvScript::AddTimer(m_World, 1.0f, false, RecordEvent, 1, 0);
    EXPECT_TRUE(zvScript::CancelTimer(m_World, first));
    zvScript::HTimer second = zvScript::AddTimer(m_World, 1.0f, false, RecordEvent, 1, 0);
    // The low 16 bits of a handle are the index, and the freed index is handed out again at once.
    // The bits above them differ, which is how an old handle is told from the new one.
    EXPECT_EQ(first & 0xFFFFu, second & 0xFFFFu);
    EXPECT_NE(first, second);
    EXPECT_FALSE(zvScript::CancelTimer(m_World, first));
    // Succeeds only if the failed cancel through the old handle left the new timer at the same
    // index alone.
    EXPECT_TRUE(zvScript::CancelTimer(m_World, second));
    // Never handed out, beyond the lookup array, the invalid handle.
    EXPECT_FALSE(zvScript::CancelTimer(m_World, 7));
    // Index 65535 lies above the highest one a world of 65000 timers can use, so the lookup must
    // be bounds-checked before it is read. The invalid handle, 4294967295, has the same low 16
    // bits.
    EXPECT_FALSE(zvScript::CancelTimer(m_World, 0xFFFF));
    EXPECT_FALSE(zvScript::CancelTimer(m_World, zvScript::INVALID_TIMER_HANDLE));
}

TEST_F(TimerWorldTest, KillTimersStopsOneOwnerWithoutCallbacks)
{
    // Owners cycle through 1, 2 and 3. Owner 1 gets i = 0, 3, 6 up to 18, which is 7 timers, and
    // the other two share the remaining 13. Repeating and one-shot timers alternate.
    for (int i = 0; i < 20; ++i)
        zvScript::AddTimer(m_World, 1.0f, i % 2 == 0, RecordEvent, 1 + i % 3, 0);
    EXPECT_EQ(7u, zvScript::KillTimers(m_World, 1));
    EXPECT_EQ(0u, zvScript::KillTimers(m_World, 1));
    EXPECT_EQ(13u, zvScript::GetAliveTimers(m_World));
    // The array itself has shrunk: outside an update, killed records are removed at once and not
    // merely marked dead.
    EXPECT_EQ(13u, m_World->m_Timers.Size());
    EXPECT_TRUE(g_Events.empty());
    // All 13 timers are due and fire, then the one-shots among them are removed. The loop below
    // therefore checks the 6 repeating ones, i = 2, 4, 8, 10, 14 and 16, after two rounds of
    // removal.
    zvScript::UpdateTimers(m_World, 1.0f);
    EXPECT_EQ(13u, g_Events.size());
    // Every lookup entry still points at its own record after the swaps.
    for (uint32_t i = 0; i < m_World->m_Timers.Size(); ++i)
        EXPECT_EQ(i, m_World->m_IndexLookup[m_World->m_Timers[i].m_Handle & 0xFFFFu]);
}

TEST_F(TimerWorldTest, WorldHoldsAtMost65000Timers)
{
    // Must exist before the refused AddTimer call below, so that the error line is captured.
    LogCapture log;
    zvLib::SetDebugMode(true);
    // The first 1000 grow the arrays from 8 in steps of 16; the rest go into room made at once.
    for (uint32_t i = 0; i < 1000; ++i)
        zvScript::AddTimer(m_World, 1.0f, false, RecordEvent, 1, 0);
    // 8 + 62 * 16 = 1000, so the thousandth timer fills the arrays exactly and the capacity shows
    // both the start size and the step.
    EXPECT_EQ(1000u, m_World->m_Timers.Capacity());
    EXPECT_EQ(1000u, (uint32_t)m_World->m_IndexPool.Capacity());
    PresizeTimerWorld(m_World);
    // ASSERT stops at the first refused timer, where EXPECT could print up to 64000 failures.
    for (uint32_t i = 1000; i < zvScript::MAX_TIMER_COUNT; ++i)
        ASSERT_NE(zvScript::INVALID_TIMER_HANDLE, zvScript::AddTimer(m_World, 1.0f, false, RecordEvent, 1, 0)) << i;
    EXPECT_EQ(zvScript::INVALID_TIMER_HANDLE, zvScript::AddTimer(m_World, 1.0f, false, RecordEvent, 1, 0));
    EXPECT_TRUE(log.Contains("ERROR:SCRIPT: Timer could not be stored since the timer buffer is full (65000)."));
    // The refused timer did not push the arrays past the limit.
    EXPECT_EQ(zvScript::MAX_TIMER_COUNT, m_World->m_Timers.Capacity());
    EXPECT_EQ(zvScript::MAX_TIMER_COUNT, (uint32_t)m_World->m_IndexPool.Capacity());
    // One freed record makes room again.
    zvScript::CancelTimer(m_World, m_World->m_Timers[100].m_Handle);
    EXPECT_NE(zvScript::INVALID_TIMER_HANDLE, zvScript::AddTimer(m_World, 1.0f, false, RecordEvent, 1, 0));
}

// ---- The timer module ----------------------------------------------------------------------------------

namespace
{
    // One row of the table below: a script that starts timers, the updates to run, and a Lua
    // expression for the outcome. The bars in the expected text show in which update each callback
    // ran.
    struct LuaTimerCase
    {
        const char*        m_Name;
        // Runs with the instance current; callbacks append to the global `events`. The test appends
        // "|" to it after every update.
        const char*        m_Script;
        // Seconds per update, one UpdateScriptWorld call each; when empty, the check follows the
        // script directly. With { 2.5, 0.4, 0.1 } and a repeat of 1, the first update fires and
        // leaves 0.5, the second leaves 0.1, and the third fires with 1.00, since elapsed time
        // then counts from the period edge at 2 and not from the late call at 2.5.
        std::vector<float> m_Frames;
        // Evaluated at the end, with the instance current; its tostring text must be m_Expected.
        const char*        m_Check;
        const char*        m_Expected;
        const char*        m_ExpectedLog; // a line that must have been logged, or null
        bool               m_Presize;     // the timer world gets its full capacity first
    };

    // In the first row the steps of 0.4 add up to 0.4, 0.8 and 1.2, so a delay of 1 comes due in
    // the third update with 1.20 elapsed: two bars stand before the event and two after it. The
    // final false is the cancel of a timer that has already fired.
    const LuaTimerCase LUA_TIMER_CASES[] = {
        { "one_shot_fires_once_when_due",
          "h = timer.delay(1, false, function(self, handle, elapsed)\n"
          "    events = events .. string.format('a:%.2f:%s,', elapsed, tostring(handle == h))\n"
          "end)",
          { 0.4f, 0.4f, 0.4f, 0.4f }, "events .. tostring(timer.cancel(h))", "||a:1.20:true,||false", 0, false },
        { "repeat_spanning_periods_fires_once_then_keeps_its_phase",
          "timer.delay(1, true, function(self, handle, elapsed) events = events .. string.format('a:%.2f,', elapsed) end)",
          { 2.5f, 0.4f, 0.1f }, "events", "a:2.50,||a:1.00,|", 0, false },
        { "repeat_with_delay_zero_fires_every_update",
          "timer.delay(0, true, function(self, handle, elapsed) events = events .. string.format('a:%.2f,', elapsed) end)",
          { 0.25f, 0.25f, 0.25f }, "events", "a:0.25,|a:0.25,|a:0.25,|", 0, false },
        // Periods far below a frame: the step into the next period rounds either way of its edge; the
        // timer fires once per update and the game goes on.
        { "repeat_with_a_tiny_period_fires_every_update",
          "timer.delay(1e-20, true, function() events = events .. 'a,' end)\n"
          "timer.delay(1e-30, true, function() events = events .. 'b,' end)\n"
          "timer.delay(1e-38, true, function() events = events .. 'c,' end)",
          { 0.1f, 0.1f, 1.0f / 60.0f }, "events", "a,b,c,|a,b,c,|a,b,c,|", 0, false },
        { "timer_made_in_a_callback_waits_for_the_next_update",
          "timer.delay(0, false, function()\n"
          "    events = events .. 'a,'\n"
          "    timer.delay(0, false, function() events = events .. 'b,' end)\n"
          "end)",
          { 0.1f, 0.1f, 0.1f }, "events", "a,|b,||", 0, false },
        { "cancel_inside_own_callback_stops_it_without_a_cancel_call",
          "timer.delay(1, true, function(self, handle)\n"
          "    events = events .. 'a:' .. tostring(timer.cancel(handle)) .. ','\n"
          "    collectgarbage()\n"
          "end)",
          { 1.0f, 1.0f, 1.0f }, "events", "a:true,|||", 0, false },
        { "callback_gets_its_instance_as_self",
          "me = __zv_current_instance\n"
          "timer.delay(0, false, function(self) events = events .. tostring(rawequal(self, me)) end)",
          { 0.1f }, "events", "true|", 0, false },
        { "stale_handle_fails_once_its_index_is_reused",
          "a = timer.delay(0, false, function() events = events .. 'a,' end)", { 0.1f },
          "(function()\n"
          "    local b = timer.delay(5, false, function() end)\n"
          "    return events .. tostring(timer.cancel(a)) .. ',' .. tostring(a % 65536 == b % 65536) .. ','\n"
          "        .. tostring(timer.cancel(b))\n"
          "end)()",
          "a,|false,true,true", 0, false },
        { "cancel_of_numbers_that_are_no_handles",
          "", {}, "tostring(timer.cancel(-1)) .. tostring(timer.cancel(1e300)) .. tostring(timer.cancel(0/0))"
          " .. tostring(timer.cancel(timer.INVALID_TIMER_HANDLE))", "falsefalsefalsefalse", 0, false },
        { "negative_delay_is_refused",
          "", {}, "select(2, pcall(timer.delay, -1, false, function() end))",
          "timer.delay does not support negative delay times", 0, false },
        { "nan_delay_is_refused",
          "", {}, "select(2, pcall(timer.delay, 0/0, false, function() end))",
          "timer.delay does not support negative delay times", 0, false },
        { "repeat_must_be_a_boolean",
          "", {}, "select(2, pcall(timer.delay, 1, nil, function() end))",
          "bad argument #2 to '?' (boolean expected, got nil)", 0, false },
        { "callback_must_be_a_function",
          "", {}, "select(2, pcall(timer.delay, 1, false, 'f'))",
          "bad argument #3 to '?' (function expected, got string)", 0, false },
        { "the_65001st_timer_is_refused",
          "for i = 1, 65000 do\n"
          "    assert(timer.delay(10, false, function() end) ~= timer.INVALID_TIMER_HANDLE)\n"
          "end\n"
          "last = timer.delay(10, false, function() end)",
          {}, "last == 4294967295", "true",
          "ERROR:SCRIPT: Timer could not be stored since the timer buffer is full (65000).", true },
    };

    // googletest finds this overload through the namespace of the argument type and prints the
    // case name where it would otherwise dump the bytes of the struct.
    void PrintTo(const LuaTimerCase& c, std::ostream* os)
    {
        *os << c.m_Name;
    }

    // Becomes part of the test name, so googletest needs each m_Name to be unique and made of
    // letters, digits and underscores only.
    std::string CaseName(const ::testing::TestParamInfo<LuaTimerCase>& info)
    {
        return info.param.m_Name;
    }
}

struct TimerModuleTest : public InstanceFixture
{
    void SetUp() override
    {
        // The base fixture comes first because the script world is made from its m_Context, and
        // the instance can only be initialised in a world that exists.
        InstanceFixture::SetUp();
        m_World = zvScript::NewScriptWorld(m_Context);
        m_Instance = NewInstance();
        InitializeInWorld(m_Instance, m_World);
        // Callbacks append with the .. operator, which raises an error on nil, so the global must
        // be a string before any timer fires.
        ASSERT_TRUE(Run("events = ''"));
    }

    void TearDown() override
    {
        // Null when a test has already finalised and deleted the instance itself. Otherwise it is
        // finalised while its world still exists, and the base fixture is torn down last.
        if (m_Instance)
            FinalizeInWorld(m_Instance, m_World);
        zvScript::DeleteScriptWorld(m_World);
        InstanceFixture::TearDown();
    }

    // Runs Lua with the instance current, also published as the global __zv_current_instance.
    bool RunInInstance(const char* code)
    {
        SetCurrent(m_Instance);
        // Leaves the instance on the Lua stack, and lua_setglobal pops it again, so the stack is
        // balanced before the code runs.
        zvScript::GetInstance(L);
        lua_setglobal(L, "__zv_current_instance");
        bool ok = Run(code);
        // Cleared whether or not the code succeeded, which is why the result is held in a
        // variable. Later updates start with no current instance, so a callback can only get its
        // self from the timer.
        SetCurrent(0);
        return ok;
    }

    // The checks call timer.cancel and timer.delay, which find their timer world through the
    // current instance.
    std::string EvalInInstance(const char* code)
    {
        SetCurrent(m_Instance);
        std::string result = Eval(code);
        SetCurrent(0);
        return result;
    }

    zvScript::HScriptWorld m_World;
    FixtureInstance*       m_Instance;
};

struct LuaTimerCases : public TimerModuleTest, public ::testing::WithParamInterface<LuaTimerCase>
{
};

TEST_P(LuaTimerCases, Behave)
{
    const LuaTimerCase& c = GetParam();
    // Done before the script runs, since it is the script that fills the world with 65000 timers.
    if (c.m_Presize)
        PresizeTimerWorld(zvScript::GetTimerWorld(m_World));
    ASSERT_TRUE(RunInInstance(c.m_Script));
    for (float dt : c.m_Frames)
    {
        zvScript::UpdateScriptWorld(m_World, dt);
        // Appended after the update has returned, so events to the left of a bar belong to that
        // update or, if there are several bars, to the one just before it.
        ASSERT_TRUE(Run("events = events .. '|'"));
    }
    EXPECT_EQ(c.m_Expected, EvalInInstance(c.m_Check));
    if (c.m_ExpectedLog)
    {
        EXPECT_TRUE(m_Log.Contains(c.m_ExpectedLog));
    }
}

INSTANTIATE_TEST_SUITE_P(Timer, LuaTimerCases, ::testing::ValuesIn(LUA_TIMER_CASES), CaseName);

TEST_F(TimerModuleTest, ConstantsAndWorldKeys)
{
    EXPECT_EQ("4294967295", Eval("string.format('%d', timer.INVALID_TIMER_HANDLE)"));
    // 18 is the length of the key text without its terminating zero.
    EXPECT_EQ(zvHashBuffer32("__zv_timer_world__", 18), zvScript::TIMER_WORLD_VALUE_KEY_HASH);
    zvScript::HTimerWorld timer_world = zvScript::GetTimerWorld(m_World);
    ASSERT_NE(nullptr, timer_world);
    SetCurrent(m_Instance);
    // The key goes in on the Lua stack and the value comes back on its top, so a single pop clears
    // up.
    lua_pushinteger(L, (lua_Integer)zvScript::TIMER_WORLD_VALUE_KEY_HASH);
    zvScript::GetInstanceContextValue(L);
    EXPECT_EQ((void*)timer_world, lua_touserdata(L, -1));
    lua_pop(L, 1);
    SetCurrent(0);
}

// Finalising an instance (deleting its game object) kills its timers: no Lua function runs, and the
// bindings of the killed timers leave the registry.
TEST_F(TimerModuleTest, FinalizedInstanceLosesItsTimersAndTheirBindings)
{
    FixtureInstance* other = NewInstance();
    InitializeInWorld(other, m_World);
    // Taken after both instances are initialised, so that from here on only the timer bindings
    // change the count.
    int refs = zvScript::GetLuaRefCount();
    ASSERT_TRUE(RunInInstance("for i = 1, 3 do timer.delay(0.5, i == 1, function() events = events .. 'x' end) end"));
    SetCurrent(other);
    ASSERT_TRUE(Run("timer.delay(0.5, false, function() events = events .. 'o' end)"));
    SetCurrent(0);
    // Three timers of m_Instance and one of the other instance, each holding one registry
    // reference.
    EXPECT_EQ(refs + 4, zvScript::GetLuaRefCount());

    zvScript::HTimerWorld timer_world = zvScript::GetTimerWorld(m_World);
    FinalizeInWorld(m_Instance, m_World);
    EXPECT_EQ(refs + 1, zvScript::GetLuaRefCount());
    EXPECT_EQ(1u, zvScript::GetAliveTimers(timer_world));
    DeleteInstance(m_Instance);
    // Tells TearDown that there is nothing left to finalise.
    m_Instance = 0;
    // Counted anew, because deleting the instance may release references of its own.
    refs = zvScript::GetLuaRefCount();

    zvScript::UpdateScriptWorld(m_World, 1.0f);
    EXPECT_EQ("o", Eval("events"));
    // The one-shot timer gives up its binding once it has fired, without an explicit cancel.
    EXPECT_EQ(refs - 1, zvScript::GetLuaRefCount());
    FinalizeInWorld(other, m_World);
}

// A script that points "__script_main_thread" at something else does not change the state timer
// callbacks run on.
TEST_F(TimerModuleTest, OverwrittenMainThreadGlobalIsNotUsed)
{
    // The global is swapped only while timer.delay runs and is put back before the update, so the
    // test covers what delay picks up at the moment the timer is made.
    ASSERT_TRUE(RunInInstance("local saved = __script_main_thread\n"
                              "__script_main_thread = __script_context\n"
                              "timer.delay(0, false, function() events = events .. 'f' end)\n"
                              "__script_main_thread = saved"));
    zvScript::UpdateScriptWorld(m_World, 0.1f);
    EXPECT_EQ("f", Eval("events"));
}

TEST_F(TimerModuleTest, DeletingTheWorldReleasesBindingsOfLiveTimers)
{
    zvScript::HScriptWorld world = zvScript::NewScriptWorld(m_Context);
    FixtureInstance* instance = NewInstance();
    InitializeInWorld(instance, world);
    // The world already exists, so its table is part of this count. That is why the final count
    // falls one below it.
    int refs = zvScript::GetLuaRefCount();
    SetCurrent(instance);
    ASSERT_TRUE(Run("timer.delay(1, true, function() end)"));
    SetCurrent(0);
    EXPECT_EQ(refs + 1, zvScript::GetLuaRefCount());
    // The instance is deliberately not finalised first, so the live timer's binding has to be
    // released by the deletion of the world.
    zvScript::DeleteScriptWorld(world);
    EXPECT_EQ(refs - 1, zvScript::GetLuaRefCount()); // the binding and the world table
}

TEST_F(TimerModuleTest, WithoutTimerWorldNothingIsScheduled)
{
    FixtureInstance* outsider = NewInstance(); // never initialised in a script world
    SetCurrent(outsider);
    // The failure comes back as the invalid handle and a logged error. No Lua error is raised, so
    // the calling script goes on.
    EXPECT_EQ("4294967295", Eval("string.format('%d', timer.delay(1, false, function() end))"));
    EXPECT_EQ("false", Eval("timer.cancel(0)"));
    SetCurrent(0);
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Unable to create a timer, the lua context does not have a timer world"));
    // No current instance at all.
    EXPECT_EQ("4294967295", Eval("string.format('%d', timer.delay(1, false, function() end))"));
}

TEST_F(TimerModuleTest, ErrorInCallbackIsReportedAndTheTimerGoesOn)
{
    // The letter is appended before the error is raised, so two letters prove that the callback
    // ran again after its first failure.
    ASSERT_TRUE(RunInInstance("timer.delay(1, true, function() events = events .. 'a'; error('boom') end)"));
    zvScript::UpdateScriptWorld(m_World, 1.0f);
    zvScript::UpdateScriptWorld(m_World, 1.0f);
    EXPECT_EQ("aa", Eval("events"));
    EXPECT_TRUE(m_Log.Contains("boom"));
}

namespace
{
    // Starts as a non-null dummy that is never dereferenced. Finding null later proves both that
    // the hook ran and that it saw no timer world.
    zvScript::HTimerWorld g_TimerWorldSeenAtDelete = (zvScript::HTimerWorld)1;
    void ReadTimerWorldAtDelete(zvScript::HScriptWorld world) { g_TimerWorldSeenAtDelete = zvScript::GetTimerWorld(world); }
    // Registered by address, and TearDown deletes another script world after the test body has
    // returned, so it has static storage and not the lifetime of a local.
    zvScript::ScriptExtension g_LateExtension = { 0, 0, 0, 0, ReadTimerWorldAtDelete, 0, 0, 0 };
}

// Hooks of extensions registered after the timer's find the world's timer world gone.
TEST_F(TimerModuleTest, DeletedWorldForgetsItsTimerWorld)
{
    // Has to precede NewScriptWorld, and comes after the fixture has set up the timer module,
    // which gives the late position in the hook order that the test needs.
    zvScript::RegisterScriptExtension(m_Context, &g_LateExtension);
    zvScript::HScriptWorld world = zvScript::NewScriptWorld(m_Context);
    EXPECT_NE(nullptr, zvScript::GetTimerWorld(world));
    zvScript::DeleteScriptWorld(world);
    EXPECT_EQ(nullptr, g_TimerWorldSeenAtDelete);
}
