// Instances and the emitter state machine: controls and their callbacks as a table, handles and
// versions, spawn accounting and timers, start offsets, reload with replay, and the owner's user data.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zvlib/test/log_capture.h"

#include "particle/test/particle_test_util.h"

using namespace zvParticle;
using zvParticleTest::ScopedContext;
using zvParticleTest::ScopedPrototype;

struct StateEvent
{
    uint32_t     m_Awake;
    std::string  m_Emitter;
    EmitterState m_State;
    bool operator==(const StateEvent& o) const
    {
        return m_Awake == o.m_Awake && m_Emitter == o.m_Emitter && m_State == o.m_State;
    }
};

static std::ostream& operator<<(std::ostream& out, const StateEvent& e)
{
    return out << "{" << e.m_Awake << ", " << e.m_Emitter << ", " << (int)e.m_State << "}";
}

// What the owner hands over: a malloc'd block that points at the test's record.
struct Owner
{
    std::vector<StateEvent>* m_Events;
    int*                     m_Destroyed;
};

static void OnStateChanged(uint32_t awake, zvhash_t id, EmitterState state, void* user_data)
{
    Owner* owner = (Owner*)user_data;
    const char* name = id == zvHashString64("once") ? "once" : (id == zvHashString64("loop") ? "loop" : "?");
    owner->m_Events->push_back({ awake, name, state });
}

static void OnOwnerDestroyed(void* user_data)
{
    ++*((Owner*)user_data)->m_Destroyed;
}

enum Action { START, STOP, RETIRE, RESET, UPDATE_SECOND, DESTROY, RELOAD };

struct LifecycleCase
{
    const char*             m_Name;
    std::vector<Action>     m_Actions;
    std::vector<StateEvent> m_Events;
    bool                    m_Sleeping;  // at the end (true for a destroyed instance)
    int                     m_Destroyed; // calls of the owner's destroy callback
};

static const EmitterState PRE = EMITTER_STATE_PRESPAWN, SPAWN = EMITTER_STATE_SPAWNING,
                          POST = EMITTER_STATE_POSTSPAWN, SLEEP = EMITTER_STATE_SLEEPING;

TEST(ParticleLifecycle, ControlsAndStateCallbacks)
{
    const LifecycleCase cases[] = {
        { "play twice", { START, START }, { { 1, "once", PRE }, { 2, "loop", PRE } }, false, 0 },
        { "once runs out, loop keeps going",
          { START, UPDATE_SECOND },
          { { 1, "once", PRE }, { 2, "loop", PRE }, { 2, "once", SPAWN }, { 2, "loop", SPAWN },
            { 2, "once", POST }, { 1, "once", SLEEP } },
          false, 0 },
        { "stop", { START, UPDATE_SECOND, STOP, UPDATE_SECOND },
          { { 1, "once", PRE }, { 2, "loop", PRE }, { 2, "once", SPAWN }, { 2, "loop", SPAWN },
            { 2, "once", POST }, { 1, "once", SLEEP }, { 1, "loop", POST }, { 0, "loop", SLEEP } },
          true, 0 },
        { "stop while asleep calls nothing", { STOP }, {}, true, 0 },
        { "retired loop finishes its pass", { START, RETIRE, UPDATE_SECOND },
          { { 1, "once", PRE }, { 2, "loop", PRE }, { 2, "once", SPAWN }, { 2, "loop", SPAWN },
            { 2, "once", POST }, { 2, "loop", POST }, { 1, "once", SLEEP }, { 0, "loop", SLEEP } },
          true, 0 },
        { "reset sleeps without a callback", { START, RESET }, { { 1, "once", PRE }, { 2, "loop", PRE } }, true, 0 },
        { "owner gone: destroyed mid-play", { START, DESTROY }, { { 1, "once", PRE }, { 2, "loop", PRE } }, true, 1 },
        { "reload drops the callback", { START, RELOAD, STOP, UPDATE_SECOND },
          { { 1, "once", PRE }, { 2, "loop", PRE } }, true, 1 },
    };
    ScopedPrototype fx("lifecycle");
    ASSERT_NE((HPrototype)0, fx.m_Prototype);
    for (const LifecycleCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        std::vector<StateEvent> events;
        int destroyed = 0;
        ScopedContext context;
        EmitterStateChangedData data;
        data.m_StateChangedCallback = OnStateChanged;
        data.m_DestroyCallback = OnOwnerDestroyed;
        Owner* owner = (Owner*)malloc(sizeof(Owner));
        owner->m_Events = &events;
        owner->m_Destroyed = &destroyed;
        data.m_UserData = owner;
        HInstance instance = CreateInstance(context, fx.m_Prototype, &data);
        ASSERT_NE(INVALID_INSTANCE, instance);
        for (Action a : c.m_Actions)
        {
            switch (a)
            {
            case START: StartInstance(context, instance); break;
            case STOP: StopInstance(context, instance); break;
            case RETIRE: RetireInstance(context, instance); break;
            case RESET: ResetInstance(context, instance); break;
            case UPDATE_SECOND:
                for (int i = 0; i < 10; ++i)
                    Update(context, 0.1f, 0);
                break;
            case DESTROY: DestroyInstance(context, instance); break;
            case RELOAD: ReloadInstance(context, instance, false); break;
            }
        }
        EXPECT_EQ(c.m_Events, events);
        {
            LogCapture log; // a destroyed handle is stale
            EXPECT_EQ(c.m_Sleeping, IsSleeping(context, instance));
        }
        EXPECT_EQ(c.m_Destroyed, destroyed);
        // An owner still registered is released with the context.
        DestroyInstance(context, instance);
        EXPECT_EQ(1, destroyed);
    }
}

TEST(ParticleLifecycle, NullUserDataRegistersNoCallback)
{
    ScopedPrototype fx("lifecycle");
    ScopedContext context;
    std::vector<StateEvent> events;
    EmitterStateChangedData data;
    data.m_StateChangedCallback = OnStateChanged;
    HInstance instance = CreateInstance(context, fx.m_Prototype, &data);
    StartInstance(context, instance);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(IsSleeping(context, instance));
}

TEST(ParticleLifecycle, SlotsVersionsAndStaleHandles)
{
    ScopedPrototype fx("lifecycle");
    ScopedContext context(2);
    HInstance a = CreateInstance(context, fx.m_Prototype, 0);
    HInstance b = CreateInstance(context, fx.m_Prototype, 0);
    EXPECT_NE(INVALID_INSTANCE, a);
    EXPECT_NE(INVALID_INSTANCE, b);
    {
        LogCapture log;
        EXPECT_EQ(INVALID_INSTANCE, CreateInstance(context, fx.m_Prototype, 0));
        EXPECT_TRUE(log.Contains("Instance could not be created since the buffer is full (2). Tweak "
                                 "\"particle_fx.max_count\" in the config file."));
    }
    DestroyInstance(context, a);
    {
        LogCapture log;
        EXPECT_EQ(0u, GetInstanceEmitterCount(context, a)); // slot empty
        EXPECT_TRUE(log.Contains("Stale instance handle"));
    }
    HInstance c = CreateInstance(context, fx.m_Prototype, 0);
    EXPECT_EQ(a & 0xffff, c & 0xffff); // the freed slot
    EXPECT_NE(a >> 16, c >> 16);
    {
        LogCapture log;
        StartInstance(context, a); // slot reused: still refused
        EXPECT_TRUE(IsSleeping(context, c));
        EXPECT_TRUE(log.Contains("Stale instance handle"));
        log.Clear();
        EXPECT_TRUE(IsSleeping(context, 0)); // 0 is silent
        EXPECT_EQ(0.0f, GetPosition(context, 0).x);
        EXPECT_TRUE(log.Lines().empty());
    }
    EXPECT_EQ(2u, GetInstanceEmitterCount(context, c));

    // The version counter skips 0.
    DestroyInstance(context, c);
    context.m_Context->m_NextVersionNumber = 0xffff;
    HInstance last = CreateInstance(context, fx.m_Prototype, 0);
    EXPECT_EQ(0xffffu, last >> 16);
    DestroyInstance(context, last);
    HInstance wrapped = CreateInstance(context, fx.m_Prototype, 0);
    EXPECT_EQ(1u, wrapped >> 16);

    SetPosition(context, wrapped, Point3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(2.0f, GetPosition(context, wrapped).y);
    Stats stats;
    GetStats(context, &stats);
    EXPECT_EQ(1024u, stats.m_MaxParticles);
    InstanceStats instance_stats;
    StartInstance(context, wrapped);
    Update(context, 0.25f, 0);
    GetInstanceStats(context, wrapped, &instance_stats);
    EXPECT_FLOAT_EQ(0.25f, instance_stats.m_Time);
}

TEST(ParticleLifecycle, StatsRecordOfTheWrongSizeStops)
{
    ScopedContext context;
    Stats stats;
    stats.m_StructSize = 4;
    EXPECT_DEATH(GetStats(context, &stats), "");
}

TEST(ParticleLifecycle, DestroyingTheContextReleasesLiveInstances)
{
    ScopedPrototype fx("lifecycle");
    int destroyed = 0;
    std::vector<StateEvent> events;
    LogCapture log;
    {
        ScopedContext context;
        for (int i = 0; i < 3; ++i)
        {
            EmitterStateChangedData data;
            data.m_DestroyCallback = OnOwnerDestroyed;
            Owner* owner = (Owner*)malloc(sizeof(Owner));
            owner->m_Events = &events;
            owner->m_Destroyed = &destroyed;
            data.m_UserData = owner;
            CreateInstance(context, fx.m_Prototype, &data);
        }
    }
    EXPECT_EQ(3, destroyed);
    EXPECT_TRUE(log.Contains("Destroyed 3 instances (this might indicate leakage)."));
}

static uint32_t Index(HPrototype prototype, const char* id)
{
    for (uint32_t i = 0; i < GetEmitterCount(prototype); ++i)
    {
        if (std::string(prototype->m_RSF->m_Emitters.m_Data[i].m_Id) == id)
            return i;
    }
    ADD_FAILURE() << id;
    return 0;
}

TEST(ParticleLifecycle, SpawnAccountingAndTimers)
{
    ScopedPrototype fx("timing");
    ScopedContext context;
    HInstance instance = CreateInstance(context, fx.m_Prototype, 0);
    LogCapture log;
    StartInstance(context, instance);
    Emitter* rate = GetEmitter(context, instance, Index(fx.m_Prototype, "rate"));
    Emitter* pass = GetEmitter(context, instance, Index(fx.m_Prototype, "pass"));
    Emitter* delayed = GetEmitter(context, instance, Index(fx.m_Prototype, "delayed"));

    struct Step { uint32_t m_Alive; float m_Backlog; float m_PassTimer; EmitterState m_Delayed; float m_DelayTimer; };
    const Step steps[] = {
        { 2, 0.5f, 0.25f, PRE, 0.25f },   // 10/s for 0.25 s: 2.5 due
        { 5, 0.0f, 0.5f, PRE, 0.5f },     // 3 more
        { 5, 0.5f, 0.75f, SPAWN, 0.25f }, // full: the 2 due are lost; the delay is over
        { 5, 0.0f, 0.0f, SPAWN, 0.5f },   // the pass timer reaches 1.0 and wraps in the same frame
    };
    for (const Step& s : steps)
    {
        Update(context, 0.25f, 0);
        EXPECT_EQ(s.m_Alive, rate->m_Particles.Size());
        EXPECT_FLOAT_EQ(s.m_Backlog, rate->m_ParticlesToSpawn);
        EXPECT_NEAR(s.m_PassTimer, pass->m_Timer, 1e-6f);
        EXPECT_EQ(s.m_Delayed, delayed->m_State);
        EXPECT_NEAR(s.m_DelayTimer, delayed->m_Timer, 1e-6f);
    }

    // Start offsets: below the threshold no fast-forward, at it one step, past the longest life that
    // life's worth (2 s: 121 steps, as the float sum of 120 falls just short of 2), and an endless one
    // cut short with a warning. The four updates above added 1 s to each.
    struct Offset { const char* m_Id; float m_Timer; float m_Tolerance; };
    const Offset offsets[] = {
        { "just_below", 1.0f, 1e-6f },
        { "at_threshold", 1.0f + FAST_FORWARD_DT, 1e-5f },
        { "past_life", 1.0f + 121 * FAST_FORWARD_DT, 1e-4f },
        { "endless", 1.0f + MAX_FAST_FORWARD_TIME + FAST_FORWARD_DT, 1e-2f },   // 3601 steps likewise
    };
    for (const Offset& o : offsets)
        EXPECT_NEAR(o.m_Timer, GetEmitter(context, instance, Index(fx.m_Prototype, o.m_Id))->m_Timer, o.m_Tolerance)
            << o.m_Id;
    EXPECT_TRUE(log.Contains("is cut to 60 s"));
}

TEST(ParticleLifecycle, ReloadWithReplayFoldsThePlayTime)
{
    ScopedPrototype fx("replay");
    ScopedContext context;
    HInstance instance = CreateInstance(context, fx.m_Prototype, 0);
    StartInstance(context, instance);
    Update(context, 0.5f, 0);
    Emitter* emitter = GetEmitter(context, instance, 0);
    uint32_t seed = emitter->m_OriginalSeed;
    // Duration 1, no delay, life 2, played 10 s: replayed to 0 + 1 * (2 + 1 + 0) = 3 s.
    context.m_Context->m_Instances[instance & 0xffff]->m_PlayTime = 10.0f;
    ReloadInstance(context, instance, true);
    InstanceStats stats;
    GetInstanceStats(context, instance, &stats);
    EXPECT_FLOAT_EQ(3.0f, stats.m_Time);
    EXPECT_EQ(seed, emitter->m_OriginalSeed);
    EXPECT_EQ(EMITTER_STATE_SPAWNING, emitter->m_State);
    EXPECT_EQ(4u, emitter->m_Particles.Size()); // 2 a second over the last 2 s of the replay
}

// The particles are in ascending key order, and the index parts of their keys (their places before the
// sort) are each place exactly once: none lost, none doubled.
static void ExpectSortedByKey(const ParticleArray<Particle>& particles, uint32_t frame)
{
    std::vector<bool> seen(particles.Size(), false);
    for (uint32_t i = 0; i < particles.Size(); ++i)
    {
        uint32_t key = particles[i].m_SortKey.m_Key;
        if (i > 0)
        {
            ASSERT_LT(particles[i - 1].m_SortKey.m_Key, key) << "frame " << frame << " particle " << i;
        }
        uint32_t from = key & 0xffff;
        ASSERT_LT(from, seen.size()) << "frame " << frame;
        ASSERT_FALSE(seen[from]) << "frame " << frame << " place " << from;
        seen[from] = true;
    }
}

// After every update the particles are sorted by key. Frame times vary so that spawns, deaths and ties
// in the life part come in every arrangement.
TEST(ParticleLifecycle, UpdateSortsParticlesByKey)
{
    ScopedPrototype fx("sort");
    ASSERT_NE((HPrototype)0, fx.m_Prototype);
    ScopedContext context(1, 300);
    HInstance instance = CreateInstance(context, fx.m_Prototype, 0);
    StartInstance(context, instance);
    const float dts[] = { 0.016f, 0.005f, 0.033f, 0.016f, 0.1f, 0.001f };
    uint32_t most = 0;
    for (uint32_t frame = 0; frame < 240; ++frame)
    {
        Update(context, dts[frame % 6], 0);
        const ParticleArray<Particle>& particles = GetEmitter(context, instance, 0)->m_Particles;
        ExpectSortedByKey(particles, frame);
        if (HasFatalFailure())
            return;
        most = particles.Size() > most ? particles.Size() : most;
    }
    EXPECT_GT(most, 100u);
}

struct Resetter
{
    HParticleContext m_Context;
    HInstance        m_Instance;
    int              m_Resets;
};

static void ResetWhenSpawningEnds(uint32_t awake, zvhash_t id, EmitterState state, void* user_data)
{
    Resetter* resetter = (Resetter*)user_data;
    if (state == EMITTER_STATE_POSTSPAWN && resetter->m_Resets < 3)
    {
        ++resetter->m_Resets;
        ResetInstance(resetter->m_Context, resetter->m_Instance);
        StartInstance(resetter->m_Context, resetter->m_Instance);
    }
}

// A state callback that empties the emitters in the middle of their update (the once emitter ends while
// its particles live): the particles the update sorts are those left, in order, every frame.
TEST(ParticleLifecycle, StateCallbackEmptyingTheEmittersDuringTheUpdate)
{
    ScopedPrototype fx("lifecycle");
    ASSERT_NE((HPrototype)0, fx.m_Prototype);
    ScopedContext context(1, 300);
    // The instance owns the user data and frees it.
    Resetter* resetter = (Resetter*)malloc(sizeof(Resetter));
    *resetter = Resetter{ context, 0, 0 };
    EmitterStateChangedData data;
    data.m_StateChangedCallback = ResetWhenSpawningEnds;
    data.m_UserData = resetter;
    HInstance instance = CreateInstance(context, fx.m_Prototype, &data);
    resetter->m_Instance = instance;
    StartInstance(context, instance);
    for (uint32_t frame = 0; frame < 150; ++frame)
    {
        Update(context, 0.02f, 0);
        for (uint32_t e = 0; e < 2; ++e)
        {
            ExpectSortedByKey(GetEmitter(context, instance, e)->m_Particles, frame);
            if (HasFatalFailure())
                return;
        }
    }
    EXPECT_EQ(3, resetter->m_Resets);
}
