// Builds what the on-screen profiler shows out of the profiler core's frames. An update clears the
// build frame, feeds scopes, samples and counters into it, then smooths, purges and sorts the
// result. The lookups map name hashes to slots of m_ActiveFrame, which is either the live build
// frame or a recorded snapshot, so lookups and active frame have to change together. Recording and
// the peak mode copy the active frame into compact snapshots, and the playback functions load such
// a copy back into the same lookups. The query functions at the end read through these lookups and
// so serve live and recorded frames alike.
#define ZV_LOG_DOMAIN "PROFILER"

#include "profiler/render_profile.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

namespace zvProfileRender
{
    // Hashes with the profiler core's own function, so that the two keys below can match the name
    // hashes that the core's scopes and samples carry.
    static uint32_t NameHash(const char* name)
    {
        return zvProfile::GetNameHash(name, (uint32_t)strlen(name));
    }

    // Scope hash first, sample hash second: the same order as the key built in AddSample. With the
    // two swapped, AggregateTicks would find nothing and report 0.
    const uint32_t ENGINE_FRAME_NAME_HASH = GetCombinedHash(NameHash("Engine"), NameHash("Frame"));
    const uint32_t VSYNC_WAIT_NAME_HASH = GetCombinedHash(NameHash("VSync"), NameHash("Wait"));

    // The array pointers stay null here. Whoever allocates the block behind the frame
    // (NewBuildFrame, MakeProfileSnapshot) points them into it.
    ProfileFrame::ProfileFrame()
    : m_Scopes(0), m_SampleAggregates(0), m_Counters(0), m_Samples(0), m_FrameTime(0.0f), m_WaitTime(0.0f),
      m_MaxFrameTime(0.0f)
    {
    }

    // An empty frame: with zero counts the null arrays are not read by FeedArrays, so a caller
    // fills in just the parts it has.
    CoreFrame::CoreFrame()
    : m_NowTick(0), m_FrameTime(0.0f), m_MaxFrameTime(0.0f), m_OutOfScopes(false), m_OutOfSamples(false),
      m_Scopes(0), m_ScopeCount(0), m_Samples(0), m_SampleCount(0), m_Counters(0), m_CounterCount(0)
    {
    }

    // Buckets and entries of a lookup with `capacity` slots.
    static uint32_t BucketCount(uint32_t capacity)
    {
        // Two thirds of the capacity, rounded down: 256 slots give 170 buckets. A capacity of 1
        // would give 0, hence the minimum of one bucket.
        uint32_t buckets = capacity * 2 / 3;
        return buckets > 0 ? buckets : 1;
    }

    // Both arrays belong to the caller and have to outlive the lookup; they lie in the memory
    // block of the render profile. The entries of m_SortOrder from 0 to m_HashLookup.Size() - 1
    // are the slots in use, in display order, and the rest is undefined.
    DataLookup::DataLookup(TIndex* free_storage, TIndex* sort_order, uint32_t capacity)
    : m_FreeIndexes(free_storage, capacity), m_SortOrder(sort_order)
    {
        // The table takes twice as many entries as there are slots, so the pool of free indexes
        // runs out before the table does.
        m_HashLookup.SetCapacity(BucketCount(capacity), capacity * 2);
    }

    // Allocates the live frame with room for the maximum of each kind in one block, so a single
    // free() releases frame and arrays. The arrays are left uninitialised: a slot gets its first
    // values when AddScope, AddSample or AddCounter creates it. Returns null when memory runs out.
    static ProfileFrame* NewBuildFrame(uint32_t max_scopes, uint32_t max_sample_aggregates, uint32_t max_counters,
                                       uint32_t max_samples)
    {
        size_t size = sizeof(ProfileFrame) + sizeof(Scope) * max_scopes + sizeof(SampleAggregate) * max_sample_aggregates +
                      sizeof(Counter) * max_counters + sizeof(Sample) * max_samples;
        uint8_t* block = (uint8_t*)malloc(size);
        if (!block)
            return 0;
        ProfileFrame* frame = new (block) ProfileFrame();
        uint8_t*      p = block + sizeof(ProfileFrame);
        frame->m_Scopes = (Scope*)p;
        p += sizeof(Scope) * max_scopes;
        frame->m_SampleAggregates = (SampleAggregate*)p;
        p += sizeof(SampleAggregate) * max_sample_aggregates;
        frame->m_Counters = (Counter*)p;
        p += sizeof(Counter) * max_counters;
        frame->m_Samples = (Sample*)p;
        return frame;
    }

    // Leaves m_BuildFrame null; New allocates it afterwards. The destructor can run in between,
    // since free() accepts null.
    RenderProfile::RenderProfile(float fps, uint32_t ticks_per_second, uint32_t lifetime, uint32_t max_scopes,
                                 uint32_t max_sample_aggregates, uint32_t max_counters, uint32_t max_samples,
                                 uint32_t max_recorded_frames, const RenderProfileStorage& storage)
    : m_FPS(fps), m_TicksPerSecond(ticks_per_second), m_LifeTime(lifetime), m_BuildFrame(0), m_ActiveFrame(0),
      m_Mode(PROFILER_MODE_RUN), m_ViewMode(PROFILER_VIEW_MODE_FULL),
      m_ScopeLookup(storage.m_FreeIndexes[0], storage.m_SortOrder[0], max_scopes),
      m_SampleAggregateLookup(storage.m_FreeIndexes[1], storage.m_SortOrder[1], max_sample_aggregates),
      m_CounterLookup(storage.m_FreeIndexes[2], storage.m_SortOrder[2], max_counters),
      m_ScopeStats(storage.m_ScopeStats), m_SampleAggregateStats(storage.m_SampleAggregateStats),
      m_CounterStats(storage.m_CounterStats), m_NowTick(0), m_SampleCount(0), m_MaxSampleCount(max_samples),
      m_MaxRecordedFrames(max_recorded_frames), m_PlaybackFrame(-1), m_IncludeFrameWait(1), m_ScopeOverflow(0),
      m_SampleAggregateOverflow(0), m_CounterOverflow(0), m_SampleOverflow(0), m_OutOfScopes(0), m_OutOfSamples(0),
      m_RecordingCapped(0)
    {
        // Names stay in the table when their slots are freed, and a sample brings two of them, its
        // own and its scope's. The table therefore holds twice the number of slots: 256 + 1024 +
        // 128 = 1408 slots give 938 buckets and 2816 entries.
        uint32_t names = max_scopes + max_sample_aggregates + max_counters;
        m_NameLookupTable.SetCapacity(BucketCount(names), names * 2);
    }

    // The record buffer owns its snapshots, and each is a single malloc block with its arrays
    // inside, so one free() per entry is enough.
    static void DeleteSnapshots(RenderProfile* profile)
    {
        while (!profile->m_RecordBuffer.Empty())
        {
            free(profile->m_RecordBuffer.Back());
            profile->m_RecordBuffer.Pop();
        }
    }

    RenderProfile::~RenderProfile()
    {
        DeleteSnapshots(this);
        free(m_BuildFrame);
    }

    // Places the profile, its stats and its index arrays in one malloc block, in the order the
    // pointer p walks through them. The sizes summed here must match those steps exactly, or the
    // last array runs past the end of the block. Returns null when either allocation fails.
    RenderProfile* RenderProfile::New(float fps, uint32_t ticks_per_second, uint32_t lifetime_ms, uint32_t max_scopes,
                                      uint32_t max_sample_aggregates, uint32_t max_counters, uint32_t max_samples,
                                      uint32_t max_recorded_frames)
    {
        size_t stats_size = sizeof(ScopeStats) * max_scopes + sizeof(SampleAggregateStats) * max_sample_aggregates +
                            sizeof(CounterStats) * max_counters;
        // Widened to size_t before adding. The count is doubled in the malloc below because each
        // slot needs an entry in a sort order and one in a free list.
        size_t index_count = (size_t)max_scopes + max_sample_aggregates + max_counters;
        uint8_t* block = (uint8_t*)malloc(sizeof(RenderProfile) + stats_size + sizeof(TIndex) * index_count * 2);
        if (!block)
            return 0;
        RenderProfileStorage storage;
        uint8_t*             p = block + sizeof(RenderProfile);
        storage.m_ScopeStats = (ScopeStats*)p;
        p += sizeof(ScopeStats) * max_scopes;
        storage.m_SampleAggregateStats = (SampleAggregateStats*)p;
        p += sizeof(SampleAggregateStats) * max_sample_aggregates;
        storage.m_CounterStats = (CounterStats*)p;
        p += sizeof(CounterStats) * max_counters;
        const uint32_t capacities[3] = { max_scopes, max_sample_aggregates, max_counters };
        for (uint32_t i = 0; i < 3; ++i)
        {
            storage.m_SortOrder[i] = (TIndex*)p;
            p += sizeof(TIndex) * capacities[i];
        }
        for (uint32_t i = 0; i < 3; ++i)
        {
            storage.m_FreeIndexes[i] = (TIndex*)p;
            p += sizeof(TIndex) * capacities[i];
        }
        // The product needs 64 bits: 1000000 ticks per second times 6000 ms is 6000000000, beyond
        // 32 bits, while the quotient of 6000000 ticks fits again.
        uint32_t lifetime = (uint32_t)((uint64_t)ticks_per_second * lifetime_ms / 1000);
        RenderProfile* profile = new (block) RenderProfile(fps, ticks_per_second, lifetime, max_scopes,
                                                           max_sample_aggregates, max_counters, max_samples,
                                                           max_recorded_frames, storage);
        // The build frame is a block of its own, freed by the destructor. Delete can therefore
        // undo a half-made profile when this allocation fails.
        profile->m_BuildFrame = NewBuildFrame(max_scopes, max_sample_aggregates, max_counters, max_samples);
        if (!profile->m_BuildFrame)
        {
            Delete(profile);
            return 0;
        }
        // The lookups are empty at this point, which is a valid description of the still unused
        // build frame, so the queries return counts of 0 before the first update.
        profile->m_ActiveFrame = profile->m_BuildFrame;
        return profile;
    }

    // The profile was built by placement new in malloc memory, so the destructor is called by hand
    // and the block goes back through free(). The profile must not be null.
    void RenderProfile::Delete(RenderProfile* profile)
    {
        profile->~RenderProfile();
        free(profile);
    }

    HRenderProfile NewRenderProfile(float fps, uint32_t max_recorded_frames)
    {
        // Written as a negated comparison so that NaN also falls back to 60, as do 0, negative
        // rates and 0.5. The rate is later cast to an unsigned count of frames, which needs a
        // value of at least 1 to be useful.
        if (!(fps >= 1.0f))
            fps = 60.0f;
        return RenderProfile::New(fps, (uint32_t)zvProfile::GetTicksPerSecond(), DEFAULT_LIFETIME_MS,
                                  DEFAULT_MAX_SCOPES, DEFAULT_MAX_SAMPLE_AGGREGATES, DEFAULT_MAX_COUNTERS,
                                  DEFAULT_MAX_SAMPLES, max_recorded_frames);
    }

    void DeleteRenderProfile(HRenderProfile profile)
    {
        RenderProfile::Delete(profile);
    }

    // ---- Reset, build, purge, sort -----------------------------------------------------------------

    static void FreeAll(DataLookup* lookup)
    {
        // Table and free list are emptied together: a key left in the table would point at a slot
        // that the pool hands out again. The sort order needs no clearing, since its valid length
        // is the size of the table.
        lookup->m_HashLookup.Clear();
        lookup->m_FreeIndexes.Clear();
    }

    // Prepares the build frame for new data. When it is the active frame already, the slots, their
    // order and their averages survive and just the values go to zero. When a snapshot was shown,
    // the lookups describe that snapshot's slots, so they are dropped and the items are created
    // afresh, with averages starting from 0.
    static void ResetStructure(RenderProfile* profile)
    {
        ProfileFrame* frame = profile->m_BuildFrame;
        if (profile->m_ActiveFrame == frame)
        {
            const DataLookup& scopes = profile->m_ScopeLookup;
            for (uint32_t i = 0; i < scopes.m_HashLookup.Size(); ++i)
            {
                Scope& scope = frame->m_Scopes[scopes.m_SortOrder[i]];
                scope.m_Elapsed = 0;
                scope.m_Count = 0;
            }
            const DataLookup& aggregates = profile->m_SampleAggregateLookup;
            for (uint32_t i = 0; i < aggregates.m_HashLookup.Size(); ++i)
            {
                SampleAggregate& aggregate = frame->m_SampleAggregates[aggregates.m_SortOrder[i]];
                aggregate.m_Elapsed = 0;
                aggregate.m_Count = 0;
                // m_MaxSampleCount means "no sample yet": valid indexes are below it, and
                // m_SampleCount never exceeds it, so the test in AddSample fails for this value.
                aggregate.m_LastSampleIndex = profile->m_MaxSampleCount;
            }
            const DataLookup& counters = profile->m_CounterLookup;
            for (uint32_t i = 0; i < counters.m_HashLookup.Size(); ++i)
                frame->m_Counters[counters.m_SortOrder[i]].m_Count = 0;
        }
        else
        {
            FreeAll(&profile->m_ScopeLookup);
            FreeAll(&profile->m_SampleAggregateLookup);
            FreeAll(&profile->m_CounterLookup);
            profile->m_ActiveFrame = frame;
        }
        profile->m_SampleCount = 0;
        // The overflow flags describe a single frame and are raised again by the feed if a limit
        // is still hit.
        profile->m_ScopeOverflow = 0;
        profile->m_SampleAggregateOverflow = 0;
        profile->m_CounterOverflow = 0;
        profile->m_SampleOverflow = 0;
    }

    // False when the name is new and the name table is full: the item is then dropped.
    static bool AddName(RenderProfile* profile, TNameHash name_hash, const char* name)
    {
        // The table keeps the pointer and not the characters, so the name has to stay valid as
        // long as the profile, recorded frames included.
        zvHashTable32<const char*>& names = profile->m_NameLookupTable;
        if (names.Get(name_hash))
            return true;
        if (names.Full())
            return false;
        names.Put(name_hash, name);
        return true;
    }

    // The slot of `key`, a new one when absent and one is free, else INVALID_INDEX. A new slot counts as
    // last seen one lifetime ago, so it shows only once it is seen.
    static TIndex FindOrCreate(RenderProfile* profile, DataLookup* lookup, uint32_t key, uint64_t* last_seen,
                               bool* created)
    {
        *created = false;
        const TIndex* found = lookup->m_HashLookup.Get(key);
        if (found)
            return *found;
        if (lookup->m_HashLookup.Full() || lookup->m_FreeIndexes.Remaining() == 0)
            return zvProfile::INVALID_INDEX;
        // A slot index stays the same while the item lives; sorting moves just the entries of
        // m_SortOrder. That lets the stats arrays share the index.
        TIndex index = lookup->m_FreeIndexes.Pop();
        // Has to come before Put, which raises Size(). With three items in use, the new one goes
        // to position 3, the end of the display order, until the next sort.
        lookup->m_SortOrder[lookup->m_HashLookup.Size()] = index;
        lookup->m_HashLookup.Put(key, index);
        *last_seen = profile->m_NowTick - profile->m_LifeTime;
        *created = true;
        return index;
    }

    // Adds one scope record to the build frame. Records with the same name hash share a slot and
    // are summed. last_seen is set only when a slot is created, so it must not be read otherwise.
    static void AddScope(RenderProfile* profile, const zvProfile::ScopeData* data)
    {
        if (data->m_Count == 0)
            return;
        const zvProfile::Scope* core_scope = data->m_Scope;
        uint64_t last_seen;
        bool     created = false;
        // The name is stored first, and a slot is taken only if that worked, so an item in the
        // lookup has its name in the table.
        TIndex   index = AddName(profile, core_scope->m_NameHash, core_scope->m_Name)
                             ? FindOrCreate(profile, &profile->m_ScopeLookup, core_scope->m_NameHash, &last_seen, &created)
                             : zvProfile::INVALID_INDEX;
        if (index == zvProfile::INVALID_INDEX)
        {
            profile->m_ScopeOverflow = 1;
            return;
        }
        Scope& scope = profile->m_BuildFrame->m_Scopes[index];
        if (created)
        {
            // A slot from the pool may hold the values of an item freed earlier, so the fields
            // that are summed or averaged are set before use.
            scope.m_NameHash = core_scope->m_NameHash;
            scope.m_Elapsed = 0;
            scope.m_Count = 0;
            profile->m_ScopeStats[index].m_FilteredElapsed = 0;
            profile->m_ScopeStats[index].m_LastSeenTick = last_seen;
        }
        scope.m_Elapsed += data->m_Elapsed;
        scope.m_Count += data->m_Count;
    }

    // Adds one sample to its aggregate, found by scope and sample name together, so the same
    // sample name under two scopes gives two aggregates. It then appends the sample to the frame's
    // sample array. Samples without duration are skipped and take no slot.
    static void AddSample(RenderProfile* profile, const zvProfile::Sample* core_sample)
    {
        if (core_sample->m_Elapsed == 0)
            return;
        const zvProfile::Scope* core_scope = core_sample->m_Scope;
        uint32_t key = GetCombinedHash(core_scope->m_NameHash, core_sample->m_NameHash);
        uint64_t last_seen;
        bool     created = false;
        TIndex   index = AddName(profile, core_sample->m_NameHash, core_sample->m_Name) &&
                               AddName(profile, core_scope->m_NameHash, core_scope->m_Name)
                           ? FindOrCreate(profile, &profile->m_SampleAggregateLookup, key, &last_seen, &created)
                           : zvProfile::INVALID_INDEX;
        if (index == zvProfile::INVALID_INDEX)
        {
            profile->m_SampleAggregateOverflow = 1;
            return;
        }
        ProfileFrame*    frame = profile->m_BuildFrame;
        SampleAggregate& aggregate = frame->m_SampleAggregates[index];
        if (created)
        {
            aggregate.m_SampleNameHash = core_sample->m_NameHash;
            aggregate.m_ScopeNameHash = core_scope->m_NameHash;
            aggregate.m_Elapsed = 0;
            aggregate.m_Count = 0;
            aggregate.m_LastSampleIndex = profile->m_MaxSampleCount;
            profile->m_SampleAggregateStats[index].m_FilteredElapsed = 0;
            profile->m_SampleAggregateStats[index].m_LastSeenTick = last_seen;
        }
        // A sample nested inside the previous one of the same name is already counted by it.
        if (aggregate.m_LastSampleIndex < profile->m_SampleCount)
        {
            const Sample& last = frame->m_Samples[aggregate.m_LastSampleIndex];
            // The range is half open: a previous sample with start 100 and 50 ticks covers 100 to
            // 149, so one starting at 120 is dropped and one starting at 150 counts. This relies
            // on the outer sample arriving before the inner one; the other way round, both would
            // be added.
            if (core_sample->m_Start >= last.m_StartTick && core_sample->m_Start < last.m_StartTick + last.m_Elapsed)
                return;
        }
        aggregate.m_Elapsed += core_sample->m_Elapsed;
        aggregate.m_Count += 1;
        // Tested after the sums, so totals and counts stay complete when the array is full and
        // just the single sample is lost.
        if (profile->m_SampleCount == profile->m_MaxSampleCount)
        {
            profile->m_SampleOverflow = 1;
            return;
        }
        TIndex  sample_index = profile->m_SampleCount++;
        Sample& sample = frame->m_Samples[sample_index];
        sample.m_StartTick = core_sample->m_Start;
        sample.m_Elapsed = core_sample->m_Elapsed;
        // Links the samples of an aggregate from newest to oldest. The first one carries
        // m_MaxSampleCount, which ends the chain. After samples 3 and 8 the aggregate points to 8,
        // sample 8 to 3, and sample 3 to the end mark.
        sample.m_PreviousSampleIndex = aggregate.m_LastSampleIndex;
        aggregate.m_LastSampleIndex = sample_index;
    }

    static void AddCounter(RenderProfile* profile, const zvProfile::CounterData* data)
    {
        // Zero and negative values are left out, which also keeps the cast to unsigned below from
        // wrapping.
        if (data->m_Value <= 0)
            return;
        const zvProfile::Counter* core_counter = data->m_Counter;
        uint64_t last_seen;
        bool     created = false;
        TIndex   index = AddName(profile, core_counter->m_NameHash, core_counter->m_Name)
                             ? FindOrCreate(profile, &profile->m_CounterLookup, core_counter->m_NameHash, &last_seen, &created)
                             : zvProfile::INVALID_INDEX;
        if (index == zvProfile::INVALID_INDEX)
        {
            profile->m_CounterOverflow = 1;
            return;
        }
        Counter& counter = profile->m_BuildFrame->m_Counters[index];
        if (created)
        {
            counter.m_NameHash = core_counter->m_NameHash;
            counter.m_Count = 0;
            profile->m_CounterStats[index].m_LastSeenTick = last_seen;
        }
        counter.m_Count += (uint32_t)data->m_Value;
    }

    // Has to run after the feed, since the wait time is read from the aggregate of scope "VSync"
    // and sample "Wait" just built. The result is in milliseconds: 4000 ticks at 1000000 per
    // second give 4.0. Without such a sample it is 0.
    static void FinishBuild(RenderProfile* profile)
    {
        profile->m_BuildFrame->m_WaitTime = GetWaitTicks(profile) / (float)profile->m_TicksPerSecond * 1000.0f;
    }

    // The limit itself counts as expired: last seen at 1000000 with a lifetime of 6000000 ticks,
    // an item goes at tick 7000000. A slot made by FindOrCreate meets this at once, so it is freed
    // in the same update unless PurgeStructure marks it as seen first.
    static bool Expired(const RenderProfile* profile, uint64_t last_seen)
    {
        return profile->m_NowTick >= last_seen + profile->m_LifeTime;
    }

    // Frees the slot at sort position `position`, closing the gap in the sort order.
    static void FreeSlot(DataLookup* lookup, uint32_t key, uint32_t position)
    {
        // The size is read before Erase lowers it. With 5 entries and position 1, the 3 entries
        // behind it move down by one.
        uint32_t size = lookup->m_HashLookup.Size();
        lookup->m_FreeIndexes.Push(lookup->m_SortOrder[position]);
        lookup->m_HashLookup.Erase(key);
        memmove(lookup->m_SortOrder + position, lookup->m_SortOrder + position + 1,
                sizeof(TIndex) * (size - position - 1));
    }

    // Works in two passes: first the averages and last-seen ticks of the items are brought up to
    // date, then the expired ones are freed. Freeing first would drop items that are back in this
    // very frame.
    static void PurgeStructure(RenderProfile* profile)
    {
        const ProfileFrame* frame = profile->m_BuildFrame;
        const uint64_t      now = profile->m_NowTick;
        const double        ticks_per_second = profile->m_TicksPerSecond;

        DataLookup& scopes = profile->m_ScopeLookup;
        for (uint32_t i = 0; i < scopes.m_HashLookup.Size(); ++i)
        {
            TIndex       index = scopes.m_SortOrder[i];
            const Scope& scope = frame->m_Scopes[index];
            ScopeStats&  stats = profile->m_ScopeStats[index];
            // A running average in integers, with 127 parts old and 1 part new: an average of 1000
            // and a new value of 2280 give 129280 / 128 = 1010. Rounding down lets the average of
            // an item that stops running fall to exactly 0.
            stats.m_FilteredElapsed = (stats.m_FilteredElapsed * 127u + scope.m_Elapsed) >> 7;
            // The quotient is in seconds. An item that ran for less than MIN_ELAPSED_TIME does not
            // renew its last-seen tick and disappears after a lifetime, even if it runs in each
            // frame.
            if (scope.m_Count > 0 && scope.m_Elapsed / ticks_per_second >= MIN_ELAPSED_TIME)
                stats.m_LastSeenTick = now;
        }
        DataLookup& aggregates = profile->m_SampleAggregateLookup;
        for (uint32_t i = 0; i < aggregates.m_HashLookup.Size(); ++i)
        {
            TIndex                 index = aggregates.m_SortOrder[i];
            const SampleAggregate& aggregate = frame->m_SampleAggregates[index];
            SampleAggregateStats&  stats = profile->m_SampleAggregateStats[index];
            stats.m_FilteredElapsed = (stats.m_FilteredElapsed * 127u + aggregate.m_Elapsed) >> 7;
            if (aggregate.m_Count > 0 && aggregate.m_Elapsed / ticks_per_second >= MIN_ELAPSED_TIME)
                stats.m_LastSeenTick = now;
        }
        DataLookup& counters = profile->m_CounterLookup;
        for (uint32_t i = 0; i < counters.m_HashLookup.Size(); ++i)
        {
            TIndex index = counters.m_SortOrder[i];
            if (frame->m_Counters[index].m_Count > 0)
                profile->m_CounterStats[index].m_LastSeenTick = now;
        }

        // The position advances only when nothing was freed, because FreeSlot moves the next entry
        // into position i.
        for (uint32_t i = 0; i < scopes.m_HashLookup.Size();)
        {
            TIndex index = scopes.m_SortOrder[i];
            if (Expired(profile, profile->m_ScopeStats[index].m_LastSeenTick))
                FreeSlot(&scopes, frame->m_Scopes[index].m_NameHash, i);
            else
                ++i;
        }
        for (uint32_t i = 0; i < aggregates.m_HashLookup.Size();)
        {
            TIndex                 index = aggregates.m_SortOrder[i];
            const SampleAggregate& aggregate = frame->m_SampleAggregates[index];
            // The scopes are purged before this loop, so an aggregate goes in the same update as
            // its scope and none is left without one.
            if (!scopes.m_HashLookup.Get(aggregate.m_ScopeNameHash) ||
                Expired(profile, profile->m_SampleAggregateStats[index].m_LastSeenTick))
                FreeSlot(&aggregates, GetCombinedHash(aggregate.m_ScopeNameHash, aggregate.m_SampleNameHash), i);
            else
                ++i;
        }
        for (uint32_t i = 0; i < counters.m_HashLookup.Size();)
        {
            TIndex index = counters.m_SortOrder[i];
            if (Expired(profile, profile->m_CounterStats[index].m_LastSeenTick))
                FreeSlot(&counters, frame->m_Counters[index].m_NameHash, i);
            else
                ++i;
        }
    }

    // Stable, largest filtered elapsed first. An insertion sort: it allocates nothing, and from one frame
    // to the next the order is nearly sorted already.
    static void SortByFilteredElapsed(TIndex* order, uint32_t count, const ScopeStats* stats)
    {
        for (uint32_t i = 1; i < count; ++i)
        {
            TIndex   index = order[i];
            uint32_t elapsed = stats[index].m_FilteredElapsed;
            uint32_t j = i;
            // The strict comparison leaves equal items in their order. For averages of 30, 50 and
            // 40, the second pass through the loop moves 50 ahead of 30 and the third puts 40
            // between them.
            while (j > 0 && stats[order[j - 1]].m_FilteredElapsed < elapsed)
            {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = index;
        }
    }

    // Sorts positions, not items. Scopes and aggregates go by their average; for a recorded frame
    // GotoRecordedFrame has set that to the recorded time. Counters go by name without regard to
    // case, so they keep their places while their values change.
    static void SortStructure(RenderProfile* profile)
    {
        SortByFilteredElapsed(profile->m_ScopeLookup.m_SortOrder, profile->m_ScopeLookup.m_HashLookup.Size(),
                              profile->m_ScopeStats);
        SortByFilteredElapsed(profile->m_SampleAggregateLookup.m_SortOrder,
                              profile->m_SampleAggregateLookup.m_HashLookup.Size(), profile->m_SampleAggregateStats);
        // Read from the active frame, not the build frame, because the slots in the lookup belong
        // to whichever frame is shown.
        const Counter* counters = profile->m_ActiveFrame->m_Counters;
        DataLookup&    lookup = profile->m_CounterLookup;
        std::sort(lookup.m_SortOrder, lookup.m_SortOrder + lookup.m_HashLookup.Size(), [&](TIndex a, TIndex b) {
            return zvStrCaseCmp(GetName(profile, counters[a].m_NameHash), GetName(profile, counters[b].m_NameHash)) < 0;
        });
    }

    // ---- Snapshots and recorded frames --------------------------------------------------------------

    static ProfileSnapshot* MakeProfileSnapshot(RenderProfile* profile)
    {
        const DataLookup& scopes = profile->m_ScopeLookup;
        const DataLookup& aggregates = profile->m_SampleAggregateLookup;
        const DataLookup& counters = profile->m_CounterLookup;
        TIndex            scope_count = scopes.m_HashLookup.Size();
        TIndex            aggregate_count = aggregates.m_HashLookup.Size();
        TIndex            counter_count = counters.m_HashLookup.Size();
        TIndex            sample_count = profile->m_SampleCount;
        size_t size = sizeof(ProfileSnapshot) + sizeof(Scope) * scope_count + sizeof(SampleAggregate) * aggregate_count +
                      sizeof(Counter) * counter_count + sizeof(Sample) * sample_count;
        uint8_t* block = (uint8_t*)malloc(size);
        if (!block)
            return 0;
        ProfileSnapshot* snapshot = (ProfileSnapshot*)block;
        new (&snapshot->m_Frame) ProfileFrame();
        ProfileFrame&       frame = snapshot->m_Frame;
        const ProfileFrame* source = profile->m_ActiveFrame;
        uint8_t*            p = block + sizeof(ProfileSnapshot);
        frame.m_Scopes = (Scope*)p;
        p += sizeof(Scope) * scope_count;
        frame.m_SampleAggregates = (SampleAggregate*)p;
        p += sizeof(SampleAggregate) * aggregate_count;
        frame.m_Counters = (Counter*)p;
        p += sizeof(Counter) * counter_count;
        frame.m_Samples = (Sample*)p;
        // Packs the slots in display order: with a sort order of 4, 0, 7 the copy holds slot 4 at
        // index 0, slot 0 at 1 and slot 7 at 2. Gaps between slots are gone, which
        // GotoRecordedFrame relies on when it maps item i to slot i.
        for (TIndex i = 0; i < scope_count; ++i)
            frame.m_Scopes[i] = source->m_Scopes[scopes.m_SortOrder[i]];
        for (TIndex i = 0; i < aggregate_count; ++i)
            frame.m_SampleAggregates[i] = source->m_SampleAggregates[aggregates.m_SortOrder[i]];
        for (TIndex i = 0; i < counter_count; ++i)
            frame.m_Counters[i] = source->m_Counters[counters.m_SortOrder[i]];
        // Samples keep their indexes, so m_LastSampleIndex and m_PreviousSampleIndex remain
        // correct in the copy.
        if (sample_count > 0)
            memcpy(frame.m_Samples, source->m_Samples, sizeof(Sample) * sample_count);
        frame.m_FrameTime = source->m_FrameTime;
        frame.m_WaitTime = source->m_WaitTime;
        frame.m_MaxFrameTime = source->m_MaxFrameTime;
        snapshot->m_FrameTick = profile->m_NowTick;
        snapshot->m_ScopeCount = scope_count;
        snapshot->m_SampleAggregateCount = aggregate_count;
        snapshot->m_CounterCount = counter_count;
        snapshot->m_SampleCount = sample_count;
        return snapshot;
    }

    static void FlushRecording(RenderProfile* profile, uint32_t capacity)
    {
        DeleteSnapshots(profile);
        profile->m_RecordBuffer.SetCapacity(capacity);
        profile->m_RecordBuffer.SetSize(0);
        // -1 stands for no recorded frame. Clearing the capped flag lets the next recording give
        // its warning again.
        profile->m_PlaybackFrame = -1;
        profile->m_RecordingCapped = 0;
    }

    // After FreeAll: the first `count` slots in ascending order, display position i = slot i.
    static void TakeSlots(DataLookup* lookup, TIndex count)
    {
        for (TIndex i = 0; i < count; ++i)
            lookup->m_SortOrder[i] = lookup->m_FreeIndexes.Pop();
    }

    // Makes a recorded frame the active one and rebuilds lookups and stats to match it. An index
    // outside the recording is clamped: with 10 frames, -3 shows frame 0 and 25 shows frame 9.
    // With nothing recorded, the build frame is shown with its values cleared.
    static void GotoRecordedFrame(RenderProfile* profile, int index)
    {
        uint32_t count = profile->m_RecordBuffer.Size();
        if (count == 0)
        {
            ResetStructure(profile);
            return;
        }
        if (index < 0)
            index = 0;
        if ((uint32_t)index >= count)
            index = (int)count - 1;
        const ProfileSnapshot* snapshot = profile->m_RecordBuffer[(uint32_t)index];
        const ProfileFrame*    frame = &snapshot->m_Frame;
        // The lookups already describe this frame, so they and the current sort order can stay.
        if (profile->m_ActiveFrame == frame)
            return;
        FreeAll(&profile->m_ScopeLookup);
        FreeAll(&profile->m_SampleAggregateLookup);
        FreeAll(&profile->m_CounterLookup);
        const uint64_t now = profile->m_NowTick;
        for (TIndex i = 0; i < snapshot->m_ScopeCount; ++i)
        {
            // The copy is packed, so item i lives in slot i. The table has room, since the
            // snapshot was taken from lookups of the same capacity.
            profile->m_ScopeLookup.m_HashLookup.Put(frame->m_Scopes[i].m_NameHash, i);
            profile->m_ScopeStats[i].m_LastSeenTick = now;
            // The live average is replaced by the recorded time, so the following sort orders the
            // items by what they took in this one frame.
            profile->m_ScopeStats[i].m_FilteredElapsed = frame->m_Scopes[i].m_Elapsed;
        }
        TakeSlots(&profile->m_ScopeLookup, snapshot->m_ScopeCount);
        for (TIndex i = 0; i < snapshot->m_SampleAggregateCount; ++i)
        {
            const SampleAggregate& aggregate = frame->m_SampleAggregates[i];
            profile->m_SampleAggregateLookup.m_HashLookup.Put(
                GetCombinedHash(aggregate.m_ScopeNameHash, aggregate.m_SampleNameHash), i);
            profile->m_SampleAggregateStats[i].m_LastSeenTick = now;
            profile->m_SampleAggregateStats[i].m_FilteredElapsed = aggregate.m_Elapsed;
        }
        TakeSlots(&profile->m_SampleAggregateLookup, snapshot->m_SampleAggregateCount);
        for (TIndex i = 0; i < snapshot->m_CounterCount; ++i)
        {
            profile->m_CounterLookup.m_HashLookup.Put(frame->m_Counters[i].m_NameHash, i);
            profile->m_CounterStats[i].m_LastSeenTick = now;
        }
        TakeSlots(&profile->m_CounterLookup, snapshot->m_CounterCount);
        profile->m_SampleCount = snapshot->m_SampleCount;
        profile->m_PlaybackFrame = index;
        profile->m_ActiveFrame = frame;
    }

    // Appends a copy of the active frame to the recording. A full recording is reported once and
    // then left as it is; with a limit of 0 nothing is recorded. A failed allocation loses just
    // this frame.
    static void Record(RenderProfile* profile)
    {
        zvArray<ProfileSnapshot*>& buffer = profile->m_RecordBuffer;
        if (buffer.Size() >= profile->m_MaxRecordedFrames)
        {
            if (!profile->m_RecordingCapped)
            {
                ZV_LOG_WARNING("The profiler recording is full at %u frames (profiler.max_recorded_frames), later frames are not recorded",
                               profile->m_MaxRecordedFrames);
                profile->m_RecordingCapped = 1;
            }
            return;
        }
        ProfileSnapshot* snapshot = MakeProfileSnapshot(profile);
        if (!snapshot)
        {
            ZV_LOG_ERROR("Out of memory for a recorded profiler frame");
            return;
        }
        if (buffer.Full())
        {
            uint32_t grow = (uint32_t)profile->m_FPS;
            grow = grow > 0 ? grow : 1;
            // Grows by about one second of frames. At 60 frames per second and a limit of 100, the
            // capacity goes from 60 to 100 and not to 120. The size is below the limit here, so
            // the push below has room.
            buffer.SetCapacity(std::min(buffer.Capacity() + grow, profile->m_MaxRecordedFrames));
        }
        buffer.Push(snapshot);
        // One past the newest frame, so that a first step of -1 in AdjustShownFrame lands on the
        // newest one.
        profile->m_PlaybackFrame = (int32_t)buffer.Size();
    }

    // ---- Update ------------------------------------------------------------------------------------

    static float ActiveFrameTime(const RenderProfile* profile)
    {
        return profile->m_ActiveFrame->m_FrameTime - profile->m_ActiveFrame->m_WaitTime;
    }

    // Lets Update run the same steps whether the items come from the profiler core or from plain
    // arrays; source is passed through untouched.
    typedef void (*FFeed)(RenderProfile* profile, const void* source);

    static void Update(RenderProfile* profile, const CoreFrame& header, FFeed feed, const void* source)
    {
        // Taken before ResetStructure, which switches the active frame from the shown peak to the
        // build frame.
        float shown_frame_time = ActiveFrameTime(profile);
        if (profile->m_Mode == PROFILER_MODE_PAUSE)
            return;
        ResetStructure(profile);

        // Has to be set before the feed: FindOrCreate derives the last-seen tick of new slots from
        // it.
        profile->m_NowTick = header.m_NowTick;
        profile->m_BuildFrame->m_FrameTime = header.m_FrameTime;
        profile->m_BuildFrame->m_MaxFrameTime = header.m_MaxFrameTime;
        profile->m_OutOfScopes = header.m_OutOfScopes;
        profile->m_OutOfSamples = header.m_OutOfSamples;
        feed(profile, source);
        FinishBuild(profile);

        if (profile->m_Mode == PROFILER_MODE_SHOW_PEAK_FRAME)
        {
            // Both times leave out the wait, so a frame that is long only because of waiting does
            // not replace the peak.
            if (ActiveFrameTime(profile) > shown_frame_time)
            {
                // The copy is made before the old peak is deleted, so the old one stays on display
                // when memory runs out. Deleting it is possible here because ResetStructure has
                // already made the build frame the active one.
                ProfileSnapshot* snapshot = MakeProfileSnapshot(profile);
                if (snapshot)
                {
                    FlushRecording(profile, 1);
                    profile->m_RecordBuffer.Push(snapshot);
                }
                else
                {
                    ZV_LOG_ERROR("Out of memory for the profiler's peak frame");
                }
            }
            // Runs in each update of this mode, even without a new peak, since the feed has just
            // filled the lookups with the live frame.
            GotoRecordedFrame(profile, 0);
            SortStructure(profile);
            return;
        }
        // Comes before the purge and the minimized check, so recording continues in the minimized
        // view. The copy has the order of the last sort, with items new in this frame at the end.
        if (profile->m_Mode == PROFILER_MODE_RECORD)
            Record(profile);
        // Without purge and sort, averages and last-seen ticks stand still while minimized and
        // items keep their slots.
        if (profile->m_ViewMode == PROFILER_VIEW_MODE_MINIMIZED)
            return;
        PurgeStructure(profile);
        SortStructure(profile);
    }

    // Hands the core's scopes, samples and counters to the Add functions. The lambdas capture
    // nothing, as they are passed as plain callbacks, so the profile travels through the context
    // pointer.
    static void FeedCore(RenderProfile* profile, const void* source)
    {
        zvProfile::HProfile core = (zvProfile::HProfile)source;
        zvProfile::IterateScopeData(core, profile, false, [](void* context, const zvProfile::ScopeData* data) {
            AddScope((RenderProfile*)context, data);
        });
        zvProfile::IterateSamples(core, profile, false, [](void* context, const zvProfile::Sample* sample) {
            AddSample((RenderProfile*)context, sample);
        });
        zvProfile::IterateCounterData(core, profile, [](void* context, const zvProfile::CounterData* data) {
            AddCounter((RenderProfile*)context, data);
        });
    }

    static void FeedArrays(RenderProfile* profile, const void* source)
    {
        const CoreFrame* frame = (const CoreFrame*)source;
        for (uint32_t i = 0; i < frame->m_ScopeCount; ++i)
            AddScope(profile, &frame->m_Scopes[i]);
        for (uint32_t i = 0; i < frame->m_SampleCount; ++i)
            AddSample(profile, &frame->m_Samples[i]);
        for (uint32_t i = 0; i < frame->m_CounterCount; ++i)
            AddCounter(profile, &frame->m_Counters[i]);
    }

    // Clock, frame times and overflow flags come from the core's global functions, while the items
    // are read from core_frame during the feed.
    void UpdateRenderProfile(HRenderProfile profile, zvProfile::HProfile core_frame)
    {
        CoreFrame header;
        header.m_NowTick = zvProfile::GetNowTicks();
        header.m_FrameTime = zvProfile::GetFrameTime();
        header.m_MaxFrameTime = zvProfile::GetMaxFrameTime();
        header.m_OutOfScopes = zvProfile::IsOutOfScopes();
        header.m_OutOfSamples = zvProfile::IsOutOfSamples();
        Update(profile, header, FeedCore, core_frame);
    }

    // The same update from data in memory: core_frame serves as header and as source, and is only
    // read during the call.
    void UpdateRenderProfile(HRenderProfile profile, const CoreFrame& core_frame)
    {
        Update(profile, core_frame, FeedArrays, &core_frame);
    }

    // ---- Modes and queries -------------------------------------------------------------------------

    void SetMode(HRenderProfile profile, ProfilerMode mode)
    {
        // Entering the record mode discards earlier frames; setting it again while recording keeps
        // them. The buffer starts with room for about one second, or less when the limit is lower.
        if (mode == PROFILER_MODE_RECORD && profile->m_Mode != PROFILER_MODE_RECORD)
        {
            uint32_t capacity = std::min((uint32_t)profile->m_FPS, profile->m_MaxRecordedFrames);
            FlushRecording(profile, capacity);
        }
        // Compares with the old mode, so it has to precede the assignment below. The position
        // moves behind the last frame, as it is after recording.
        if (profile->m_Mode == PROFILER_MODE_PAUSE && mode == PROFILER_MODE_RUN)
            profile->m_PlaybackFrame = (int32_t)profile->m_RecordBuffer.Size();
        profile->m_Mode = mode;
    }

    void SetViewMode(HRenderProfile profile, ProfilerViewMode view_mode)
    {
        profile->m_ViewMode = view_mode;
    }

    void SetWaitTime(HRenderProfile profile, bool include_wait_time)
    {
        profile->m_IncludeFrameWait = include_wait_time ? 1 : 0;
    }

    // Steps relative to the playback position and pauses, since a running update would replace the
    // shown frame. After recording 10 frames the position is 10, so -1 shows frame 9 and -20 is
    // clamped to frame 0.
    void AdjustShownFrame(HRenderProfile profile, int distance)
    {
        profile->m_Mode = PROFILER_MODE_PAUSE;
        GotoRecordedFrame(profile, profile->m_PlaybackFrame + distance);
        SortStructure(profile);
    }

    void ShowRecordedFrame(HRenderProfile profile, int frame)
    {
        profile->m_Mode = PROFILER_MODE_PAUSE;
        GotoRecordedFrame(profile, frame);
        // A snapshot is loaded in the order it was stored, so it is sorted by its own times here.
        SortStructure(profile);
    }

    uint32_t GetRecordedFrameCount(HRenderProfile profile)
    {
        return profile->m_RecordBuffer.Size();
    }

    // Looks up the shown frame, live or recorded. An aggregate that is absent, because it did not
    // run or was dropped, counts as 0 ticks.
    static uint64_t AggregateTicks(HRenderProfile profile, uint32_t key)
    {
        const TIndex* index = profile->m_SampleAggregateLookup.m_HashLookup.Get(key);
        return index ? profile->m_ActiveFrame->m_SampleAggregates[*index].m_Elapsed : 0;
    }

    uint64_t GetWaitTicks(HRenderProfile profile)
    {
        return AggregateTicks(profile, VSYNC_WAIT_NAME_HASH);
    }

    uint64_t GetFrameTicks(HRenderProfile profile)
    {
        return AggregateTicks(profile, ENGINE_FRAME_NAME_HASH);
    }

    // Subtracts the wait whatever SetWaitTime chose. frame_ticks must not be smaller than the wait
    // ticks, because the difference is unsigned and would wrap.
    uint64_t GetActiveFrameTicks(HRenderProfile profile, uint64_t frame_ticks)
    {
        return frame_ticks - GetWaitTicks(profile);
    }

    // An unknown hash gives an empty string and not null, so the comparison in SortStructure can
    // use the result directly.
    const char* GetName(HRenderProfile profile, TNameHash name_hash)
    {
        const char* const* name = profile->m_NameLookupTable.Get(name_hash);
        return name ? *name : "";
    }

    uint32_t GetScopeCount(HRenderProfile profile)
    {
        return profile->m_ScopeLookup.m_HashLookup.Size();
    }

    uint32_t GetSampleAggregateCount(HRenderProfile profile)
    {
        return profile->m_SampleAggregateLookup.m_HashLookup.Size();
    }

    uint32_t GetCounterCount(HRenderProfile profile)
    {
        return profile->m_CounterLookup.m_HashLookup.Size();
    }

    // i is a display position, not a slot. The pointer leads into the active frame, so its content
    // is good only until the next update or change of the shown frame. The range is checked by
    // assert alone, which builds with NDEBUG leave out.
    const Scope* GetSortedScope(HRenderProfile profile, uint32_t i)
    {
        assert(i < GetScopeCount(profile));
        return &profile->m_ActiveFrame->m_Scopes[profile->m_ScopeLookup.m_SortOrder[i]];
    }

    const SampleAggregate* GetSortedSampleAggregate(HRenderProfile profile, uint32_t i)
    {
        assert(i < GetSampleAggregateCount(profile));
        return &profile->m_ActiveFrame->m_SampleAggregates[profile->m_SampleAggregateLookup.m_SortOrder[i]];
    }

    const Counter* GetSortedCounter(HRenderProfile profile, uint32_t i)
    {
        assert(i < GetCounterCount(profile));
        return &profile->m_ActiveFrame->m_Counters[profile->m_CounterLookup.m_SortOrder[i]];
    }
}
