// The render profile: the data side of the on-screen profiler.
//
// Once a frame UpdateRenderProfile takes the frame the profiler core has just closed (scope totals,
// timed samples, counter values) and turns it into a stable, ordered picture. Every scope, every
// (scope, sample name) pair - a sample aggregate - and every counter keeps its slot from frame to frame,
// gets a smoothed elapsed time for sorting, and goes away only once it has not been seen for the
// lifetime (6 s by default). The profile can also keep recorded frames (snapshots) to step through, and
// it can hold on to the slowest frame.
//
// Lifecycle (main thread): NewRenderProfile; every frame UpdateRenderProfile, then the drawing reads
// the active frame (profiler/profile_draw.h); SetMode / SetViewMode / AdjustShownFrame /
// ShowRecordedFrame from the `profiler` Lua module; DeleteRenderProfile.
//
// Times are profiler ticks (microseconds) unless a name says ms. Names are the profiler core's 32-bit
// name hashes; their texts are the core's own strings, never copied.
//
// Nothing allocates per frame in run mode: statistics, sort orders and free lists live in the block
// made at creation and the build frame is made once. Only recording allocates, one block per snapshot,
// up to a cap on the number of recorded frames.
#ifndef PROFILER_RENDER_PROFILE_H
#define PROFILER_RENDER_PROFILE_H

#include <stdint.h>

#include "zvlib/hashtable.h"
#include "zvlib/index_pool.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/array.h"

namespace zvProfileRender
{
    typedef uint32_t TNameHash;
    typedef uint32_t TIndex;

    enum ProfilerMode
    {
        PROFILER_MODE_RUN = 1,
        PROFILER_MODE_PAUSE = 2,
        PROFILER_MODE_SHOW_PEAK_FRAME = 3,
        PROFILER_MODE_RECORD = 4,
    };

    enum ProfilerViewMode
    {
        PROFILER_VIEW_MODE_FULL = 1,
        PROFILER_VIEW_MODE_MINIMIZED = 2,
    };

    struct Scope
    {
        uint32_t  m_Elapsed;
        uint32_t  m_Count;
        TNameHash m_NameHash;
    };

    struct SampleAggregate
    {
        uint32_t  m_Elapsed;            // sum over the counted samples
        uint32_t  m_Count;
        TNameHash m_SampleNameHash;
        TNameHash m_ScopeNameHash;
        TIndex    m_LastSampleIndex;    // newest stored sample; the maximum sample count means none
    };

    struct Counter
    {
        uint32_t  m_Count;              // the value
        TNameHash m_NameHash;
    };

    struct Sample
    {
        uint32_t m_StartTick;           // from the start of the profile frame
        uint32_t m_Elapsed;
        TIndex   m_PreviousSampleIndex; // the aggregate's previous sample, or the maximum sample count
    };

    struct ProfileFrame
    {
        ProfileFrame();
        Scope*           m_Scopes;
        SampleAggregate* m_SampleAggregates;
        Counter*         m_Counters;
        Sample*          m_Samples;
        float            m_FrameTime;       // ms
        float            m_WaitTime;        // ms
        float            m_MaxFrameTime;    // ms
    };

    struct ProfileSnapshot
    {
        uint64_t     m_FrameTick;
        ProfileFrame m_Frame;
        TIndex       m_ScopeCount;
        TIndex       m_SampleAggregateCount;
        TIndex       m_CounterCount;
        TIndex       m_SampleCount;
    };

    struct ScopeStats
    {
        uint64_t m_LastSeenTick;
        uint32_t m_FilteredElapsed;
    };
    typedef ScopeStats SampleAggregateStats;

    struct CounterStats
    {
        uint64_t m_LastSeenTick;
    };

    // Slots of one kind of item: key to slot index, the free slots, and the display order (the first
    // m_HashLookup.Size() entries of m_SortOrder are valid).
    struct DataLookup
    {
        DataLookup(TIndex* free_storage, TIndex* sort_order, uint32_t capacity);
        zvHashTable32<TIndex> m_HashLookup;
        zvIndexPool32         m_FreeIndexes;
        TIndex*               m_SortOrder;
    };

    // Where the parts of the profile's block lie (see RenderProfile::New).
    struct RenderProfileStorage
    {
        ScopeStats*           m_ScopeStats;
        SampleAggregateStats* m_SampleAggregateStats;
        CounterStats*         m_CounterStats;
        TIndex*               m_SortOrder[3];    // scopes, sample aggregates, counters
        TIndex*               m_FreeIndexes[3];
    };

    struct RenderProfile
    {
        // One block: the record, then the statistics, sort orders and free index arrays.
        static RenderProfile* New(float fps, uint32_t ticks_per_second, uint32_t lifetime_ms, uint32_t max_scopes,
                                  uint32_t max_sample_aggregates, uint32_t max_counters, uint32_t max_samples,
                                  uint32_t max_recorded_frames);
        static void Delete(RenderProfile* profile);

        RenderProfile(float fps, uint32_t ticks_per_second, uint32_t lifetime, uint32_t max_scopes,
                      uint32_t max_sample_aggregates, uint32_t max_counters, uint32_t max_samples,
                      uint32_t max_recorded_frames, const RenderProfileStorage& storage);
        ~RenderProfile();
        RenderProfile(const RenderProfile&) = delete;
        RenderProfile& operator=(const RenderProfile&) = delete;

        const float                m_FPS;
        const uint32_t             m_TicksPerSecond;
        const uint32_t             m_LifeTime;
        ProfileFrame*              m_BuildFrame;
        const ProfileFrame*        m_ActiveFrame;
        zvArray<ProfileSnapshot*>  m_RecordBuffer;
        ProfilerMode               m_Mode;
        ProfilerViewMode           m_ViewMode;
        DataLookup                 m_ScopeLookup;
        DataLookup                 m_SampleAggregateLookup;
        DataLookup                 m_CounterLookup;
        zvHashTable32<const char*> m_NameLookupTable;
        ScopeStats*                m_ScopeStats;
        SampleAggregateStats*      m_SampleAggregateStats;
        CounterStats*              m_CounterStats;
        uint64_t                   m_NowTick;
        TIndex                     m_SampleCount;
        const TIndex               m_MaxSampleCount;
        // Recording stops appending at this many snapshots, so a forgotten recording cannot take all
        // the memory of the process.
        const uint32_t             m_MaxRecordedFrames;
        int32_t                    m_PlaybackFrame;
        uint32_t                   m_IncludeFrameWait : 1;
        uint32_t                   m_ScopeOverflow : 1;
        uint32_t                   m_SampleAggregateOverflow : 1;
        uint32_t                   m_CounterOverflow : 1;
        uint32_t                   m_SampleOverflow : 1;
        uint32_t                   m_OutOfScopes : 1;
        uint32_t                   m_OutOfSamples : 1;
        uint32_t                   m_RecordingCapped : 1;  // the cap was reached and logged
    };

    typedef RenderProfile* HRenderProfile;

    static const uint32_t DEFAULT_LIFETIME_MS = 6000;
    static const uint32_t DEFAULT_MAX_SCOPES = 256;
    static const uint32_t DEFAULT_MAX_SAMPLE_AGGREGATES = 1024;
    static const uint32_t DEFAULT_MAX_COUNTERS = 128;
    static const uint32_t DEFAULT_MAX_SAMPLES = 8192;
    // Thirty seconds at 60 frames a second ("profiler.max_recorded_frames").
    static const uint32_t DEFAULT_MAX_RECORDED_FRAMES = 1800;
    // Items below this per frame (seconds) are not counted as seen.
    static const double   MIN_ELAPSED_TIME = 0.00005;

    // The key of a sample aggregate, in wrapping 32-bit arithmetic.
    inline uint32_t GetCombinedHash(uint32_t scope_hash, uint32_t sample_hash)
    {
        return scope_hash ^ (sample_hash + 0x9E3779B9u + (scope_hash << 6) + (scope_hash >> 2));
    }

    // The whole frame as timed by the engine ("Engine"/"Frame") and the vertical sync wait of the
    // flip ("VSync"/"Wait").
    extern const uint32_t ENGINE_FRAME_NAME_HASH;
    extern const uint32_t VSYNC_WAIT_NAME_HASH;

    // Defaults above, the profiler's ticks per second. A frame rate below 1 (a variable update rate)
    // is taken as 60. Null when out of memory.
    HRenderProfile NewRenderProfile(float fps, uint32_t max_recorded_frames = DEFAULT_MAX_RECORDED_FRAMES);
    void           DeleteRenderProfile(HRenderProfile profile);

    // A closed frame of the profiler core as plain arrays: what UpdateRenderProfile reads from the core,
    // also filled directly by callers that make frames of their own.
    struct CoreFrame
    {
        CoreFrame();
        uint64_t                       m_NowTick;
        float                          m_FrameTime;     // ms
        float                          m_MaxFrameTime;  // ms
        bool                           m_OutOfScopes;
        bool                           m_OutOfSamples;
        const zvProfile::ScopeData*    m_Scopes;
        uint32_t                       m_ScopeCount;
        const zvProfile::Sample*       m_Samples;
        uint32_t                       m_SampleCount;
        const zvProfile::CounterData*  m_Counters;
        uint32_t                       m_CounterCount;
    };

    void UpdateRenderProfile(HRenderProfile profile, zvProfile::HProfile core_frame);
    void UpdateRenderProfile(HRenderProfile profile, const CoreFrame& core_frame);

    // Any integer is stored as it comes.
    void     SetMode(HRenderProfile profile, ProfilerMode mode);
    void     SetViewMode(HRenderProfile profile, ProfilerViewMode view_mode);
    void     SetWaitTime(HRenderProfile profile, bool include_wait_time);
    // Both pause; the frame index is clamped to the recorded frames.
    void     AdjustShownFrame(HRenderProfile profile, int distance);
    void     ShowRecordedFrame(HRenderProfile profile, int frame);
    uint32_t GetRecordedFrameCount(HRenderProfile profile);

    uint64_t GetWaitTicks(HRenderProfile profile);
    uint64_t GetFrameTicks(HRenderProfile profile);
    uint64_t GetActiveFrameTicks(HRenderProfile profile, uint64_t frame_ticks);

    // The text of a name hash seen in a built frame, or "" when it is unknown.
    const char* GetName(HRenderProfile profile, TNameHash name_hash);
    // Items in display order: the counts in use and the record of display position i.
    uint32_t               GetScopeCount(HRenderProfile profile);
    uint32_t               GetSampleAggregateCount(HRenderProfile profile);
    uint32_t               GetCounterCount(HRenderProfile profile);
    const Scope*           GetSortedScope(HRenderProfile profile, uint32_t i);
    const SampleAggregate* GetSortedSampleAggregate(HRenderProfile profile, uint32_t i);
    const Counter*         GetSortedCounter(HRenderProfile profile, uint32_t i);
}

#endif
