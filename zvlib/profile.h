// The process-wide profiler: timed samples of code blocks, grouped in named scopes ("Engine",
// "Message", ...), and named counters ("Messages", ...). It runs only in debug mode, and every entry
// point is cheap and inert while it is not initialised.
//
// Lifecycle (main thread): Initialize once with the table sizes; once per frame Begin, which closes the
// frame being recorded, totals its scopes and hands it over, then the Iterate* readers on that frame,
// then Release; Finalize at process end. Samples and counters may be taken on any thread.
//
// A profiling site computes its scope index and name hash once for the life of the process (see
// ZV_PROFILE); a site first run while the profiler is not initialised stays inactive for good. Names
// are kept by pointer, never copied: they must be string literals or come from Internalize.
#ifndef ZVLIB_PROFILE_H
#define ZVLIB_PROFILE_H

#include <stdint.h>

namespace zvProfile
{
    struct Scope
    {
        const char* m_Name;
        uint32_t    m_NameHash;
        uint16_t    m_Index;        // position in the scope table
        void*       m_Internal;     // the pending sample while a frame's totals are computed
    };

    struct Sample
    {
        const char* m_Name;
        Scope*      m_Scope;
        uint32_t    m_Start;        // ticks from the frame's begin
        uint32_t    m_Elapsed;      // ticks
        uint32_t    m_NameHash;
        uint16_t    m_ThreadId;     // the profiler's id of the sampling thread, 0 for the first one
        uint16_t    m_Pad;
    };

    struct ScopeData
    {
        Scope*   m_Scope;
        uint32_t m_Elapsed;         // summed ticks of the scope in one frame
        uint32_t m_Count;           // counted samples
    };

    struct Counter
    {
        const char* m_Name;
        uint32_t    m_NameHash;
    };

    struct CounterData
    {
        Counter* m_Counter;
        int32_t  m_Value;           // changed only under the profiler's lock
    };

    struct Profile;
    typedef Profile* HProfile;

    // Read directly by every profiling and counting site.
    extern bool g_IsInitialized;

    static const uint32_t INVALID_INDEX = 0xffffffff;

    // Does nothing outside debug mode. The scope count may not change between calls.
    void Initialize(uint32_t max_scopes, uint32_t max_samples, uint32_t max_counters);
    // Scope indices cached at profiling sites stay valid.
    void Finalize();

    HProfile Begin();
    void     Release(HProfile profile);
    // While paused no sample is handed out and counter additions are ignored.
    void     Pause(bool pause);

    float    GetFrameTime();        // milliseconds, of the frame closed by the last Begin
    float    GetMaxFrameTime();
    uint64_t GetTicksPerSecond();
    uint64_t GetNowTicks();         // microseconds of the wall clock
    uint32_t GetTickSinceBegin();
    bool     IsOutOfScopes();
    bool     IsOutOfSamples();

    uint32_t GetNameHash(const char* name, uint32_t length);
    // INVALID_INDEX when the table is full (also for a registered name).
    uint32_t AllocateScope(const char* name);
    // INVALID_INDEX when not initialised or full.
    uint32_t AllocateCounter(const char* name);
    void     AddCounterIndex(uint32_t index, uint32_t amount);
    void     AddCounter(const char* name, uint32_t amount);
    // A stable copy of a name built at run time, deduplicated by hash.
    const char* Internalize(const char* string, uint32_t length, uint32_t hash);

    struct ProfileScope
    {
        ProfileScope(uint32_t scope_index, const char* name, uint32_t name_hash)
        {
            if (scope_index == INVALID_INDEX)
            {
                m_Sample = 0;
                return;
            }
            StartScope(scope_index, name, name_hash);
        }

        ~ProfileScope()
        {
            if (m_Sample)
                EndScope();
        }

        ProfileScope(const ProfileScope&) = delete;
        ProfileScope& operator=(const ProfileScope&) = delete;

        void StartScope(uint32_t scope_index, const char* name, uint32_t name_hash);
        void EndScope();

        Sample*  m_Sample;          // null when the site is inactive
        uint64_t m_StartTick;
        Profile* m_Frame;           // the frame the sample was handed out from
        uint32_t m_FrameUse;        // that frame's use count at the time: a close after reuse is dropped
    };

    // What a profiling site computes once.
    struct Site
    {
        uint32_t m_ScopeIndex;
        uint32_t m_NameHash;
    };
    Site MakeSite(const char* scope_name, const char* name);

    // Readers of one frame (between Begin and Release). They take no lock: call Pause(true) around
    // them when new names must not appear meanwhile.
    void IterateScopes(HProfile profile, void* context, void (*call_back)(void* context, const Scope* scope));
    void IterateCounters(HProfile profile, void* context, void (*call_back)(void* context, const Counter* counter));
    // sort: larger totals first.
    void IterateScopeData(HProfile profile, void* context, bool sort,
                          void (*call_back)(void* context, const ScopeData* scope_data));
    // sort: samples of the scope with the larger total first, within a scope the longer sample first.
    void IterateSamples(HProfile profile, void* context, bool sort,
                        void (*call_back)(void* context, const Sample* sample));
    void IterateCounterData(HProfile profile, void* context,
                            void (*call_back)(void* context, const CounterData* counter_data));
    // key: the address of a sample name; value: the name.
    void IterateStrings(HProfile profile, void* context,
                        void (*call_back)(void* context, const uint64_t* key, const char** value));
}

#define ZV_PROFILE_CAT2(a, b) a##b
#define ZV_PROFILE_CAT(a, b) ZV_PROFILE_CAT2(a, b)

// Times the rest of the enclosing block as a sample named `name` (a string literal) in the scope
// `scope_name`.
#define ZV_PROFILE(scope_name, name)                                                                      \
    static const zvProfile::Site ZV_PROFILE_CAT(zv_profile_site_, __LINE__) =                             \
        zvProfile::MakeSite(scope_name, name);                                                            \
    zvProfile::ProfileScope ZV_PROFILE_CAT(zv_profile_scope_, __LINE__)(                                  \
        ZV_PROFILE_CAT(zv_profile_site_, __LINE__).m_ScopeIndex, name,                                    \
        ZV_PROFILE_CAT(zv_profile_site_, __LINE__).m_NameHash)

// Adds `amount` to the counter `name` (a string literal).
#define ZV_COUNTER(name, amount)                                                                          \
    do                                                                                                    \
    {                                                                                                     \
        static const uint32_t zv_counter_index =                                                          \
            zvProfile::g_IsInitialized ? zvProfile::AllocateCounter(name) : zvProfile::INVALID_INDEX;     \
        if (zv_counter_index != zvProfile::INVALID_INDEX)                                                 \
            zvProfile::AddCounterIndex(zv_counter_index, amount);                                         \
    } while (0)

#endif
