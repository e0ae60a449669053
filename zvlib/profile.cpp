// The profiler: fixed tables of scopes, counters and sample names, three rotating frames of samples and
// totals, and the one spin lock that guards them.
//
// Nothing is logged while the lock is held: a log line may reach a callback that posts a message, and
// posting opens a profiler sample, which takes the lock again. Begin collects its warnings and logs them
// once each after unlocking.
//
// A sample slot is filled completely under the lock when it is handed out, so Begin never reads a slot
// that is half written; the closing thread then stores only the elapsed time, atomically, since a
// reader may read it at the same moment. A scope can stay open across frames (a loader or worker
// thread): each frame counts the times it became active, and a close stores its time only while its
// frame is still in the use it was handed out in, so it never lands in a slot that another sample took
// since, nor in arrays that Finalize freed.
#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvlib/profile.h"

#include <alloca.h>
#include <assert.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include <algorithm>

#include "zvlib/hashtable.h"
#include "zvlib/stringpool.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/atomic.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/spinlock.h"
#include "zvsdk/zvlib/thread.h"
#include "zvsdk/zvlib/time.h"

namespace zvProfile
{
    struct Profile
    {
        zvArray<Sample>      m_Samples;         // capacity: max samples; size: samples taken
        zvArray<CounterData> m_CountersData;    // entry i belongs to counter i
        zvArray<ScopeData>   m_ScopesData;      // entry i belongs to scope i
        uint32_t             m_ScopeCount;      // scopes and counters that existed when the frame closed
        uint32_t             m_CounterCount;
        uint32_t             m_Use;             // times the frame became active; changed under the lock
    };

    // Constructed in this order before main, destroyed in reverse at exit.
    static zvArray<Scope>                  g_Scopes;
    static zvHashTable32<uint32_t>         g_CountersTable;
    static zvArray<Counter>                g_Counters;
    static Profile                         g_EmptyProfile;
    static Profile                         g_AllProfiles[3];
    static zvArray<Profile*>               g_FreeProfiles;
    static zvHashTable<uint64_t, const char*> g_StringTable;   // sample-name address to name
    static zvStringPool::HPool             g_StringPool = 0;
    static uint32_t                        g_BeginTime = 0;
    static float                           g_FrameTime = 0.0f;
    static float                           g_MaxFrameTime = 0.0f;
    static uint32_t                        g_MaxFrameTimeCounter = 0;
    static bool                            g_OutOfScopes = false;
    static bool                            g_OutOfSamples = false;
    static bool                            g_OutOfCounters = false;
    bool                                   g_IsInitialized = false;
    static bool                            g_Paused = false;         // read without the lock: atomics
    static zvSpinlock::lock_t              g_ProfileLock;
    static zvThread::TlsKey                g_TlsKey;
    static int32_t                         g_ThreadCount = 0;
    static Profile*                        g_ActiveProfile = &g_EmptyProfile;
    static const uint64_t                  g_TicksPerSecond = 1000000;
    // Takes the writes of a sample that could not be handed out; never listed in a frame.
    static Scope                           g_DummyScope = { "OUT_OF_SAMPLES", 0, 0, 0 };
    static Sample                          g_DummySample = { "OUT_OF_SAMPLES", &g_DummyScope, 0, 0, 0, 0, 0 };
    static const uint32_t                  WARNING_TEXT_SIZE = 256;

    static const uint32_t STRING_TABLE_BUCKETS = 1024;
    static const uint32_t STRING_TABLE_CAPACITY = 1536;
    static const uint32_t THREAD_SET_BUCKETS = 16;
    static const uint32_t THREAD_SET_CAPACITY = 64;
    static const uint32_t FREE_PROFILE_WAIT_US = 4000;

    struct StaticSetup
    {
        StaticSetup()
        {
            g_TlsKey = zvThread::AllocTls();
            zvSpinlock::Init(&g_ProfileLock);
        }
    };
    static StaticSetup g_StaticSetup;

    uint64_t GetTicksPerSecond()
    {
        return g_TicksPerSecond;
    }

    uint64_t GetNowTicks()
    {
        timeval tv;
        gettimeofday(&tv, 0);
        return (uint64_t)tv.tv_sec * 1000000 + (uint64_t)tv.tv_usec;
    }

    uint32_t GetTickSinceBegin()
    {
        return (uint32_t)GetNowTicks() - g_BeginTime;
    }

    uint32_t GetNameHash(const char* name, uint32_t length)
    {
        return zvHashBufferNoReverse32(name, length);
    }

    static void ResetScopeData(Profile* profile)
    {
        for (uint32_t i = 0; i < g_Scopes.Size(); ++i)
        {
            ScopeData& data = profile->m_ScopesData[i];
            data.m_Scope = &g_Scopes[i];
            data.m_Elapsed = 0;
            data.m_Count = 0;
        }
    }

    static void ResetCounterData(Profile* profile)
    {
        for (uint32_t i = 0; i < g_Counters.Size(); ++i)
        {
            CounterData& data = profile->m_CountersData[i];
            data.m_Counter = &g_Counters[i];
            data.m_Value = 0;
        }
    }

    void Initialize(uint32_t max_scopes, uint32_t max_samples, uint32_t max_counters)
    {
        if (!zvLib::IsDebugMode())
            return;
        if (g_Scopes.Capacity() != 0 && g_Scopes.Capacity() != max_scopes)
        {
            ZV_LOG_ERROR("Failed to initialize profiler. It's not valid change number of scopes.");
            assert(false && "the number of profiler scopes cannot change");
        }

        g_StringTable.SetCapacity(STRING_TABLE_BUCKETS, STRING_TABLE_CAPACITY);
        g_StringPool = zvStringPool::New();

        if (g_Scopes.Capacity() == 0)
        {
            g_Scopes.SetCapacity(max_scopes);
            g_Scopes.SetSize(0);
        }

        g_FreeProfiles.SetCapacity(3);
        g_FreeProfiles.SetSize(0);
        for (Profile& profile : g_AllProfiles)
        {
            profile.m_Samples.SetCapacity(max_samples);
            profile.m_Samples.SetSize(0);
            profile.m_CountersData.SetCapacity(max_counters);
            profile.m_CountersData.SetSize(max_counters);
            profile.m_ScopesData.SetCapacity(max_scopes);
            profile.m_ScopesData.SetSize(max_scopes);
            profile.m_ScopeCount = 0;
            profile.m_CounterCount = 0;
            g_FreeProfiles.Push(&profile);
        }

        g_ActiveProfile = g_FreeProfiles[0];
        g_FreeProfiles.EraseSwap(0);
        g_ActiveProfile->m_Use++;
        ResetScopeData(g_ActiveProfile);

        uint32_t buckets = std::max(16u, max_counters * 2 / 3);
        g_CountersTable.SetCapacity(buckets, max_counters);
        g_CountersTable.Clear();
        g_Counters.SetCapacity(max_counters);
        g_Counters.SetSize(0);

        g_BeginTime = (uint32_t)GetNowTicks();
        g_IsInitialized = true;
    }

    void Finalize()
    {
        if (!g_IsInitialized)
            return;
        // Scopes still open on any thread must find their frame gone before the arrays are freed; from
        // then on nothing hands out or closes a sample in them, so the freeing needs no lock.
        {
            zvSpinlock::ScopedLock lock(g_ProfileLock);
            for (Profile& profile : g_AllProfiles)
                profile.m_Use++;
            g_ActiveProfile = &g_EmptyProfile;
        }
        for (Profile& profile : g_AllProfiles)
        {
            profile.m_Samples.SetCapacity(0);
            profile.m_CountersData.SetCapacity(0);
        }
        // Emptied and its storage dropped, so that a later Initialize may use fewer counters.
        zvHashTable32<uint32_t> empty;
        g_CountersTable.Swap(empty);
        g_Counters.SetCapacity(0);
        g_ActiveProfile = &g_EmptyProfile;
        g_StringTable.Clear();
        zvStringPool::Delete(g_StringPool);
        g_StringPool = 0;
        g_IsInitialized = false;
    }

    // What the totals computation found that must be logged once the lock is released.
    struct Warnings
    {
        bool m_ThreadSetExceeded;
        bool m_StringTableFull;
    };

    typedef zvHashTable<uint32_t, uint8_t> ThreadSet;

    struct ThreadPass
    {
        Profile*  m_Profile;
        Warnings* m_Warnings;
    };

    static inline uint32_t LoadElapsed(const Sample* sample)
    {
        return __atomic_load_n(&sample->m_Elapsed, __ATOMIC_RELAXED);
    }

    static void AddPending(Profile* profile, Scope* scope)
    {
        const Sample* pending = (const Sample*)scope->m_Internal;
        ScopeData& data = profile->m_ScopesData[scope->m_Index];
        data.m_Elapsed += LoadElapsed(pending);
        data.m_Count++;
    }

    // One pass over the frame's samples for the thread `*thread_id`. A sample that starts inside the
    // pending sample of its scope (nested or re-entrant use of that scope) adds nothing.
    static void CalculateThreadTotals(ThreadPass* pass, const uint32_t* thread_id, uint8_t*)
    {
        Profile* profile = pass->m_Profile;
        const uint32_t thread = *thread_id;
        const uint32_t scope_count = g_Scopes.Size();
        for (uint32_t i = 0; i < scope_count; ++i)
            g_Scopes[i].m_Internal = 0;

        const uint32_t sample_count = profile->m_Samples.Size();
        for (uint32_t i = 0; i < sample_count; ++i)
        {
            Sample* sample = &profile->m_Samples[i];
            uint64_t name_key = (uint64_t)(uintptr_t)sample->m_Name;
            if (!g_StringTable.Get(name_key))
            {
                if (g_StringTable.Full())
                    pass->m_Warnings->m_StringTableFull = true;
                else
                    g_StringTable.Put(name_key, sample->m_Name);
            }
            if (sample->m_ThreadId != thread)
                continue;

            Scope* scope = sample->m_Scope;
            const Sample* pending = (const Sample*)scope->m_Internal;
            if (!pending)
            {
                scope->m_Internal = sample;
            }
            else if (sample->m_Start < pending->m_Start || sample->m_Start >= pending->m_Start + LoadElapsed(pending))
            {
                AddPending(profile, scope);
                scope->m_Internal = sample;
            }
        }

        for (uint32_t i = 0; i < scope_count; ++i)
        {
            Scope* scope = &g_Scopes[i];
            if (scope->m_Internal)
            {
                AddPending(profile, scope);
                scope->m_Internal = 0;
            }
        }

        // Frame time and peak come from thread 0, the first thread that ever sampled.
        if (thread != 0)
            return;
        if (scope_count == 0)
        {
            g_FrameTime = 0.0f;
            return;
        }
        const float ms_per_tick = (float)(1000.0 / (double)g_TicksPerSecond);
        float frame_time = 0.0f;
        for (uint32_t i = 0; i < scope_count; ++i)
            frame_time = std::max(frame_time, profile->m_ScopesData[i].m_Elapsed * ms_per_tick);
        g_FrameTime = frame_time;
        g_MaxFrameTimeCounter++;
        if (g_MaxFrameTimeCounter > 60 || frame_time > g_MaxFrameTime)
        {
            g_MaxFrameTimeCounter = 0;
            g_MaxFrameTime = frame_time;
        }
    }

    // Under the lock.
    static void CalculateScopeProfile(Profile* profile, Warnings* warnings)
    {
        alignas(8) uint8_t buffer[THREAD_SET_BUCKETS * sizeof(uint32_t) + THREAD_SET_CAPACITY * sizeof(ThreadSet::Entry)];
        ThreadSet threads(buffer, THREAD_SET_BUCKETS, THREAD_SET_CAPACITY);

        const uint32_t sample_count = profile->m_Samples.Size();
        for (uint32_t i = 0; i < sample_count; ++i)
        {
            uint32_t thread = profile->m_Samples[i].m_ThreadId;
            if (threads.Get(thread))
                continue;
            if (threads.Full())
            {
                warnings->m_ThreadSetExceeded = true;
                break;
            }
            threads.Put(thread, 1);
        }

        ThreadPass pass = { profile, warnings };
        threads.Iterate(CalculateThreadTotals, &pass);
    }

    HProfile Begin()
    {
        if (!g_IsInitialized)
        {
            ZV_LOG_ERROR("zvProfile is not initialized");
            return g_ActiveProfile;
        }

        Warnings warnings = { false, false };
        zvSpinlock::Lock(&g_ProfileLock);
        Profile* profile = g_ActiveProfile;
        CalculateScopeProfile(profile, &warnings);
        profile->m_ScopeCount = g_Scopes.Size();
        profile->m_CounterCount = g_Counters.Size();

        uint32_t waits = 0;
        while (g_FreeProfiles.Empty())
        {
            zvSpinlock::Unlock(&g_ProfileLock);
            zvTime::Sleep(FREE_PROFILE_WAIT_US);
            ++waits;
            if (waits % 100 == 0)
                ZV_LOG_ERROR("Waiting for a free profile...");
            zvSpinlock::Lock(&g_ProfileLock);
        }

        Profile* next = g_FreeProfiles[0];
        g_FreeProfiles.EraseSwap(0);
        ResetScopeData(next);
        ResetCounterData(next);
        next->m_Samples.SetSize(0);
        next->m_Use++;
        g_ActiveProfile = next;

        g_BeginTime = (uint32_t)GetNowTicks();
        g_OutOfScopes = false;
        g_OutOfSamples = false;
        g_OutOfCounters = false;
        zvSpinlock::Unlock(&g_ProfileLock);

        if (warnings.m_ThreadSetExceeded)
            ZV_LOG_ERROR("Thread set exceeded in profiler!");
        if (warnings.m_StringTableFull)
            ZV_LOG_WARNING("String table full in profiler");
        return profile;
    }

    void Release(HProfile profile)
    {
        if (!g_IsInitialized || !profile)
            return;
        zvSpinlock::ScopedLock lock(g_ProfileLock);
        g_FreeProfiles.Push(profile);
    }

    void Pause(bool pause)
    {
        __atomic_store_n(&g_Paused, pause, __ATOMIC_RELAXED);
    }

    static inline bool IsPaused()
    {
        return __atomic_load_n(&g_Paused, __ATOMIC_RELAXED);
    }

    float GetFrameTime()
    {
        return g_FrameTime;
    }

    float GetMaxFrameTime()
    {
        return g_MaxFrameTime;
    }

    bool IsOutOfScopes()
    {
        return g_OutOfScopes;
    }

    bool IsOutOfSamples()
    {
        return g_OutOfSamples;
    }

    uint32_t AllocateScope(const char* name)
    {
        zvSpinlock::ScopedLock lock(g_ProfileLock);
        // Tested before the lookup: a full table refuses also a name it holds.
        if (g_Scopes.Full())
        {
            g_OutOfScopes = true;
            return INVALID_INDEX;
        }
        uint32_t hash = GetNameHash(name, (uint32_t)strlen(name));
        for (uint32_t i = 0; i < g_Scopes.Size(); ++i)
        {
            if (g_Scopes[i].m_NameHash == hash)
                return i;
        }
        uint32_t index = g_Scopes.Size();
        Scope scope = { name, hash, (uint16_t)index, 0 };
        g_Scopes.Push(scope);
        // The empty frame (before Initialize and after Finalize) has no totals to set.
        if (index < g_ActiveProfile->m_ScopesData.Size())
        {
            ScopeData data = { &g_Scopes[index], 0, 0 };
            g_ActiveProfile->m_ScopesData[index] = data;
        }
        return index;
    }

    // Under the lock, while initialised.
    static uint32_t AllocateCounterLocked(const char* name, uint32_t hash)
    {
        const uint32_t* found = g_CountersTable.Get(hash);
        if (found)
            return *found;
        if (g_Counters.Full())
        {
            g_OutOfCounters = true;
            return INVALID_INDEX;
        }
        uint32_t index = g_Counters.Size();
        Counter counter = { name, hash };
        g_Counters.Push(counter);
        CounterData data = { &g_Counters[index], 0 };
        g_ActiveProfile->m_CountersData[index] = data;
        g_CountersTable.Put(hash, index);
        return index;
    }

    uint32_t AllocateCounter(const char* name)
    {
        if (!g_IsInitialized)
            return INVALID_INDEX;
        uint32_t hash = GetNameHash(name, (uint32_t)strlen(name));
        zvSpinlock::ScopedLock lock(g_ProfileLock);
        return AllocateCounterLocked(name, hash);
    }

    // Under the lock. The size test keeps a counting site that outlives Finalize harmless.
    static inline void AddCounterLocked(uint32_t index, uint32_t amount)
    {
        if (index < g_ActiveProfile->m_CountersData.Size())
            g_ActiveProfile->m_CountersData[index].m_Value += (int32_t)amount;
    }

    void AddCounterIndex(uint32_t index, uint32_t amount)
    {
        if (index == INVALID_INDEX || IsPaused())
            return;
        zvSpinlock::ScopedLock lock(g_ProfileLock);
        AddCounterLocked(index, amount);
    }

    void AddCounter(const char* name, uint32_t amount)
    {
        if (!g_IsInitialized || IsPaused())
            return;
        uint32_t hash = GetNameHash(name, (uint32_t)strlen(name));
        zvSpinlock::ScopedLock lock(g_ProfileLock);
        uint32_t index = AllocateCounterLocked(name, hash);
        if (index != INVALID_INDEX)
            AddCounterLocked(index, amount);
    }

    const char* Internalize(const char* string, uint32_t length, uint32_t hash)
    {
        zvSpinlock::ScopedLock lock(g_ProfileLock);
        if (!g_StringPool)
            return "PROFILER NOT INITIALIZED";
        return zvStringPool::Add(g_StringPool, string, length, hash);
    }

    Site MakeSite(const char* scope_name, const char* name)
    {
        Site site = { INVALID_INDEX, 0 };
        if (g_IsInitialized)
        {
            site.m_ScopeIndex = AllocateScope(scope_name);
            site.m_NameHash = GetNameHash(name, (uint32_t)strlen(name));
        }
        return site;
    }

    // The profiler's id of the calling thread, handed out on its first sample. Under the lock.
    static uint16_t GetThreadId()
    {
        uintptr_t value = (uintptr_t)zvThread::GetTlsValue(g_TlsKey);
        if (value == 0)
        {
            value = (uintptr_t)zvAtomicIncrement32(&g_ThreadCount) + 1;
            zvThread::SetTlsValue(g_TlsKey, (void*)value);
        }
        return (uint16_t)(value - 1);
    }

    void ProfileScope::StartScope(uint32_t scope_index, const char* name, uint32_t name_hash)
    {
        m_StartTick = GetNowTicks();
        m_Frame = 0;
        m_FrameUse = 0;
        if (IsPaused())
        {
            m_Sample = &g_DummySample;
            return;
        }

        zvSpinlock::ScopedLock lock(g_ProfileLock);
        zvArray<Sample>& samples = g_ActiveProfile->m_Samples;
        if (samples.Full())
        {
            g_OutOfSamples = true;
            m_Sample = &g_DummySample;
            return;
        }
        m_Frame = g_ActiveProfile;
        m_FrameUse = g_ActiveProfile->m_Use;
        samples.SetSize(samples.Size() + 1);
        Sample* sample = &samples.Back();
        sample->m_Name = name;
        sample->m_Scope = &g_Scopes[scope_index];
        sample->m_Start = (uint32_t)(m_StartTick - g_BeginTime);
        sample->m_Elapsed = 0;
        sample->m_NameHash = name_hash;
        sample->m_ThreadId = GetThreadId();
        sample->m_Pad = 0;
        m_Sample = sample;
    }

    void ProfileScope::EndScope()
    {
        uint32_t elapsed = (uint32_t)(GetNowTicks() - m_StartTick);
        if (m_Sample == &g_DummySample)
        {
            __atomic_store_n(&m_Sample->m_Elapsed, elapsed, __ATOMIC_RELAXED);
            return;
        }
        // The names are copied under the lock: an internalised one goes with the string pool at Finalize.
        char warning[WARNING_TEXT_SIZE];
        warning[0] = 0;
        {
            zvSpinlock::ScopedLock lock(g_ProfileLock);
            if (!m_Frame || m_Frame->m_Use != m_FrameUse)
                return;
            __atomic_store_n(&m_Sample->m_Elapsed, elapsed, __ATOMIC_RELAXED);
            if (elapsed > 2 * g_TicksPerSecond)
                snprintf(warning, sizeof(warning), "%s.%s", m_Sample->m_Scope->m_Name, m_Sample->m_Name);
        }
        if (warning[0])
            ZV_LOG_WARNING("Profiler %s took %.3lf seconds", warning, (double)elapsed / (double)g_TicksPerSecond);
    }

    void IterateScopes(HProfile, void* context, void (*call_back)(void* context, const Scope* scope))
    {
        for (uint32_t i = 0; i < g_Scopes.Size(); ++i)
            call_back(context, &g_Scopes[i]);
    }

    void IterateCounters(HProfile, void* context, void (*call_back)(void* context, const Counter* counter))
    {
        for (uint32_t i = 0; i < g_Counters.Size(); ++i)
            call_back(context, &g_Counters[i]);
    }

    static uint32_t* MakeIndices(uint32_t* indices, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            indices[i] = i;
        return indices;
    }

    void IterateScopeData(HProfile profile, void* context, bool sort,
                          void (*call_back)(void* context, const ScopeData* scope_data))
    {
        const uint32_t n = profile->m_ScopeCount;
        if (!sort)
        {
            for (uint32_t i = 0; i < n; ++i)
                call_back(context, &profile->m_ScopesData[i]);
            return;
        }
        uint32_t* order = MakeIndices((uint32_t*)alloca(sizeof(uint32_t) * (n + 1)), n);
        const ScopeData* data = profile->m_ScopesData.Begin();
        std::sort(order, order + n, [data](uint32_t a, uint32_t b) { return data[a].m_Elapsed > data[b].m_Elapsed; });
        for (uint32_t i = 0; i < n; ++i)
            call_back(context, &data[order[i]]);
    }

    void IterateSamples(HProfile profile, void* context, bool sort,
                        void (*call_back)(void* context, const Sample* sample))
    {
        const uint32_t n = profile->m_Samples.Size();
        const Sample* samples = profile->m_Samples.Begin();
        if (!sort)
        {
            for (uint32_t i = 0; i < n; ++i)
                call_back(context, &samples[i]);
            return;
        }
        uint32_t* order = MakeIndices((uint32_t*)alloca(sizeof(uint32_t) * (n + 1)), n);
        const ScopeData* totals = profile->m_ScopesData.Begin();
        // Scopes with equal totals are told apart by index, so that the order stays a strict weak one.
        std::sort(order, order + n, [samples, totals](uint32_t a, uint32_t b) {
            const Sample& sa = samples[a];
            const Sample& sb = samples[b];
            uint32_t scope_a = sa.m_Scope->m_Index;
            uint32_t scope_b = sb.m_Scope->m_Index;
            if (scope_a != scope_b)
            {
                uint32_t total_a = totals[scope_a].m_Elapsed;
                uint32_t total_b = totals[scope_b].m_Elapsed;
                if (total_a != total_b)
                    return total_a > total_b;
                return scope_a < scope_b;
            }
            return LoadElapsed(&sa) > LoadElapsed(&sb);
        });
        for (uint32_t i = 0; i < n; ++i)
            call_back(context, &samples[order[i]]);
    }

    void IterateCounterData(HProfile profile, void* context,
                            void (*call_back)(void* context, const CounterData* counter_data))
    {
        for (uint32_t i = 0; i < profile->m_CounterCount; ++i)
            call_back(context, &profile->m_CountersData[i]);
    }

    void IterateStrings(HProfile, void* context,
                        void (*call_back)(void* context, const uint64_t* key, const char** value))
    {
        g_StringTable.Iterate(call_back, context);
    }
}
