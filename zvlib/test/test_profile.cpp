/*
 * Drives the profiler through whole frames: scopes and counters record into the active frame,
 * Begin ends that frame and hands it out as a profile, the iterate functions read it, and Release
 * gives it back for reuse. The fixture initializes and finalizes the profiler around its tests,
 * but registered scopes outlive Finalize, so tests that need another scope table run in a child
 * process. Many tests overwrite a sample's start and elapsed time after it has closed and before
 * Begin, which makes the totals exact.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "alloc_count.h"
#include "bounded_run.h"
#include "log_capture.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/log.h"

using namespace zvProfile;

// Initialize must get the same number of scopes each time in one process, since a change is fatal
// (see ScopeCountCannotChange). The full-table tests count up to the other two sizes.
static const uint32_t MAX_SCOPES = 256;
static const uint32_t MAX_SAMPLES = 16384;
static const uint32_t MAX_COUNTERS = 128;

static uint32_t Hash(const char* name)
{
    return GetNameHash(name, (uint32_t)strlen(name));
}

// A closed sample whose timing the test then sets, so that the totals are exact.
static Sample* TakeSample(uint32_t scope, const char* name, uint32_t start, uint32_t elapsed)
{
    Sample* sample;
    {
        ProfileScope profile_scope(scope, name, Hash(name));
        sample = profile_scope.m_Sample;
    }
    // Set only after the block above has closed the scope, because closing writes the measured
    // time into m_Elapsed and would replace these values.
    sample->m_Start = start;
    sample->m_Elapsed = elapsed;
    return sample;
}

static std::vector<ScopeData> ScopeTotals(HProfile profile, bool sort)
{
    std::vector<ScopeData> out;
    // The lambda captures nothing and reaches the vector through the context pointer. The entries
    // are copied, but their m_Scope still points at the profiler's own scope.
    IterateScopeData(profile, &out, sort, [](void* context, const ScopeData* data) {
        ((std::vector<ScopeData>*)context)->push_back(*data);
    });
    return out;
}

// Unsorted, the samples come in the order in which their scopes were opened. Sorted, they are
// ordered by the total of their scope first and by their own time second.
static std::vector<Sample> Samples(HProfile profile, bool sort)
{
    std::vector<Sample> out;
    IterateSamples(profile, &out, sort, [](void* context, const Sample* sample) {
        ((std::vector<Sample>*)context)->push_back(*sample);
    });
    return out;
}

static std::vector<CounterData> Counters(HProfile profile)
{
    std::vector<CounterData> out;
    IterateCounterData(profile, &out, [](void* context, const CounterData* data) {
        ((std::vector<CounterData>*)context)->push_back(*data);
    });
    return out;
}

// The scope's total in a frame; m_Scope is null when the frame has none for it.
static ScopeData FindTotal(HProfile profile, uint32_t scope)
{
    // The vector is a temporary that lives only as long as the loop, so a match is returned by
    // value.
    for (const ScopeData& data : ScopeTotals(profile, false))
    {
        if (data.m_Scope->m_Index == scope)
            return data;
    }
    ScopeData none = { 0, 0, 0 };
    return none;
}

// Begin, bounded: a profiler that logs under its own lock while the log callback takes a sample would
// spin forever.
static HProfile BeginBounded()
{
    HProfile profile = 0;
    zvTestRunBounded("zvProfile::Begin", [&] { profile = Begin(); });
    return profile;
}

class Profiler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Initialize(MAX_SCOPES, MAX_SAMPLES, MAX_COUNTERS);
        // Initialize can leave the profiler off, as it does outside debug mode. Stopping here
        // gives one clear failure instead of many odd ones.
        ASSERT_TRUE(g_IsInitialized);
        // A name that is already registered gives its old index back, so repeating this for each
        // test does not fill the scope table.
        m_Scope = AllocateScope("Test");
        m_Inner = AllocateScope("Inner");
        // The first thread that samples in the process gets id 0, which gives the frame time.
        TakeSample(m_Scope, "warm_up", 0, 0);
        // Turns the frame over, so that the warm-up sample is not counted in the test's first
        // frame.
        Release(Begin());
    }

    void TearDown() override
    {
        // Lifts a pause that a test may have left on, so that it cannot carry over into the next
        // one.
        Pause(false);
        // CloseAfterFinalizeDoesNothing has already finalized by now, so a second call in a row
        // must be accepted.
        Finalize();
    }

    uint32_t m_Scope;
    uint32_t m_Inner;
};

TEST_F(Profiler, NestedScopesOverTenFrames)
{
    static const Site outer_site = MakeSite("Test", "outer");
    static const Site inner_site = MakeSite("Inner", "inner");
    for (int frame = 0; frame < 10; ++frame)
    {
        {
            // The enclosing block closes this scope before Begin, so the profile holds its final
            // time.
            ProfileScope outer(outer_site.m_ScopeIndex, "outer", outer_site.m_NameHash);
            for (int i = 0; i < 2; ++i)
            {
                ProfileScope inner(inner_site.m_ScopeIndex, "inner", inner_site.m_NameHash);
                // A re-entrant use of the outer scope inside itself adds neither time nor count.
                ProfileScope again(outer_site.m_ScopeIndex, "outer", outer_site.m_NameHash);
                usleep(500);
            }
        }
        HProfile profile = Begin();
        std::vector<Sample> samples = Samples(profile, false);
        // One outer sample and two rounds of "inner" and "again" make five: index 0 is outer, 1
        // and 3 are inner, 2 and 4 are the re-entrant ones.
        ASSERT_EQ(5u, samples.size());
        EXPECT_STREQ("outer", samples[0].m_Name);
        EXPECT_STREQ("inner", samples[1].m_Name);
        EXPECT_EQ(Hash("outer"), samples[0].m_NameHash);
        EXPECT_EQ(0u, samples[0].m_ThreadId);
        EXPECT_LE(samples[0].m_Start, samples[1].m_Start);

        ScopeData outer = FindTotal(profile, outer_site.m_ScopeIndex);
        ScopeData inner = FindTotal(profile, inner_site.m_ScopeIndex);
        ASSERT_TRUE(outer.m_Scope && inner.m_Scope);
        // Three samples carry this scope, but the two opened inside the first one are not counted.
        EXPECT_EQ(1u, outer.m_Count);
        EXPECT_EQ(samples[0].m_Elapsed, outer.m_Elapsed);
        EXPECT_EQ(2u, inner.m_Count);
        EXPECT_EQ(samples[1].m_Elapsed + samples[3].m_Elapsed, inner.m_Elapsed);
        EXPECT_GE(outer.m_Elapsed, inner.m_Elapsed);
        // Two sleeps of at least 500 microseconds each.
        EXPECT_GE(inner.m_Elapsed, 1000u);
        // Elapsed times are in microseconds and the frame time is in milliseconds. The outer scope
        // spans the other samples, so its total is the frame time.
        EXPECT_FLOAT_EQ(outer.m_Elapsed / 1000.0f, GetFrameTime());
        Release(profile);
    }
}

// Within a thread, a sample adds to its scope's total only if it starts outside the pending sample
// of that scope. With 0..10 pending, a start at 9 is dropped whole, although it runs to 13, while
// a start at 10 gives 10 + 4 = 14 and a count of 2.
TEST_F(Profiler, ScopeTotals)
{
    struct Case
    {
        uint32_t samples[3][2];     // start, elapsed; elapsed 0 ends the list
        uint32_t total;
        uint32_t count;
    };
    const Case cases[] = {
        { { { 0, 10 } }, 10, 1 },
        { { { 0, 10 }, { 5, 3 } }, 10, 1 },             // nested in the pending sample
        { { { 0, 10 }, { 9, 4 } }, 10, 1 },             // starts inside it
        { { { 0, 10 }, { 10, 4 } }, 14, 2 },            // starts exactly at its end
        { { { 5, 10 }, { 2, 3 } }, 13, 2 },             // starts before it
        { { { 0, 10 }, { 20, 5 }, { 22, 1 } }, 15, 2 },
    };
    for (const Case& c : cases)
    {
        // The index is checked first, because the last case fills all three rows and has no ending
        // row with elapsed 0.
        for (int i = 0; i < 3 && c.samples[i][1] != 0; ++i)
            TakeSample(m_Scope, "timed", c.samples[i][0], c.samples[i][1]);
        HProfile profile = Begin();
        ScopeData data = FindTotal(profile, m_Scope);
        ASSERT_TRUE(data.m_Scope);
        // The start of the second sample names the case in a failure: 0 (there is none), 5, 9, 10,
        // 2 or 20.
        EXPECT_EQ(c.total, data.m_Elapsed) << c.samples[1][0];
        EXPECT_EQ(c.count, data.m_Count) << c.samples[1][0];
        Release(profile);
    }
}

TEST_F(Profiler, ThreadsAddToOneScope)
{
    // Both samples start at 0, so on one thread the second would count as nested. Nesting is
    // judged per thread, hence 100 + 50 = 150 and a count of 2.
    TakeSample(m_Scope, "main", 0, 100);
    std::thread other([&] { TakeSample(m_Scope, "other", 0, 50); });
    // Joining before Begin makes sure that the other thread's sample is closed and lies in this
    // frame.
    other.join();
    HProfile profile = Begin();
    ScopeData data = FindTotal(profile, m_Scope);
    ASSERT_TRUE(data.m_Scope);
    EXPECT_EQ(150u, data.m_Elapsed);
    EXPECT_EQ(2u, data.m_Count);
    // Frame time is read off the totals when thread 0's pass is done; its pass comes first.
    EXPECT_FLOAT_EQ(0.1f, GetFrameTime());
    std::vector<Sample> samples = Samples(profile, false);
    ASSERT_EQ(2u, samples.size());
    EXPECT_NE(samples[0].m_ThreadId, samples[1].m_ThreadId);
    Release(profile);

    // A frame without samples of thread 0 leaves the frame time as it was.
    std::thread again([&] { TakeSample(m_Scope, "other", 0, 70); });
    again.join();
    Release(Begin());
    EXPECT_FLOAT_EQ(0.1f, GetFrameTime());
}

TEST_F(Profiler, PeakFrameTime)
{
    // The peak outlives Finalize, so an earlier test's real frames (slow under a sanitizer) may still
    // hold it. At most 61 empty frames bring it back to 0.
    for (int frame = 0; frame <= 60; ++frame)
    {
        TakeSample(m_Scope, "empty", 0, 0);
        Release(Begin());
    }
    // The peak must be 0 here, since an older peak above 5 ms would hide the long frame below.
    ASSERT_FLOAT_EQ(0.0f, GetMaxFrameTime());

    TakeSample(m_Scope, "long", 0, 5000);
    Release(Begin());
    EXPECT_FLOAT_EQ(5.0f, GetMaxFrameTime());
    // The peak of 5 ms holds for 60 shorter frames. The 61st lets it go, and the peak falls to
    // that frame's own 1 ms.
    for (int frame = 1; frame <= 61; ++frame)
    {
        TakeSample(m_Scope, "short", 0, 1000);
        Release(Begin());
        EXPECT_FLOAT_EQ(1.0f, GetFrameTime());
        EXPECT_FLOAT_EQ(frame <= 60 ? 5.0f : 1.0f, GetMaxFrameTime()) << frame;
    }
    // A frame longer than the current peak replaces it at once, without waiting for the 60 frames.
    TakeSample(m_Scope, "longer", 0, 2000);
    Release(Begin());
    EXPECT_FLOAT_EQ(2.0f, GetMaxFrameTime());
}

TEST_F(Profiler, SortedIteration)
{
    uint32_t third = AllocateScope("Third");
    TakeSample(m_Scope, "a", 0, 10);
    TakeSample(m_Inner, "b", 100, 30);
    TakeSample(m_Scope, "c", 200, 25);
    TakeSample(third, "d", 300, 35);
    TakeSample(m_Inner, "e", 400, 5);
    HProfile profile = Begin();

    // Totals: Test 35, Inner 35, Third 35 and the rest 0; equal totals in any order.
    std::vector<ScopeData> totals = ScopeTotals(profile, true);
    for (size_t i = 1; i < totals.size(); ++i)
        EXPECT_GE(totals[i - 1].m_Elapsed, totals[i].m_Elapsed);

    // Recording goes on in the next frame while the earlier profile is still held.
    TakeSample(m_Scope, "a", 0, 10);
    TakeSample(m_Inner, "b", 100, 30);
    TakeSample(m_Scope, "c", 200, 25);
    TakeSample(third, "d", 300, 50);
    TakeSample(m_Inner, "e", 400, 40);
    Release(profile);
    profile = Begin();
    // Totals: Third 50, Inner 70, Test 35.
    std::vector<Sample> sorted = Samples(profile, true);
    std::string order;
    for (const Sample& sample : sorted)
        order += sample.m_Name;
    // Scope totals decide first: Inner with 70 gives e (40) and b (30), Third with 50 gives d,
    // Test with 35 gives c (25) and a (10). By sample time alone d would lead.
    EXPECT_EQ("ebdca", order);
    totals = ScopeTotals(profile, true);
    // Scopes registered by other tests may be listed too, so only a lower bound is known.
    ASSERT_GE(totals.size(), 3u);
    EXPECT_EQ(m_Inner, totals[0].m_Scope->m_Index);
    EXPECT_EQ(third, totals[1].m_Scope->m_Index);
    EXPECT_EQ(m_Scope, totals[2].m_Scope->m_Index);
    Release(profile);
}

TEST_F(Profiler, Counters)
{
    uint32_t messages = AllocateCounter("Messages");
    ASSERT_NE(INVALID_INDEX, messages);
    EXPECT_EQ(messages, AllocateCounter("Messages"));
    AddCounterIndex(messages, 3);
    AddCounterIndex(messages, 4);
    // "Refs" was not allocated before; adding by name registers the counter on first use.
    AddCounter("Refs", 5);
    AddCounter("Refs", 1);
    // An invalid index is what a full table or a profiler that is off gives out, so adding to it
    // must do nothing.
    AddCounterIndex(INVALID_INDEX, 1);
    Pause(true);
    AddCounterIndex(messages, 100);
    AddCounter("Refs", 100);
    Pause(false);

    HProfile profile = Begin();
    std::vector<CounterData> values = Counters(profile);
    // Counters come in the order of registration. The values are 3 + 4 and 5 + 1; what was added
    // during the pause is missing.
    ASSERT_EQ(2u, values.size());
    EXPECT_STREQ("Messages", values[0].m_Counter->m_Name);
    EXPECT_EQ(Hash("Messages"), values[0].m_Counter->m_NameHash);
    EXPECT_EQ(7, values[0].m_Value);
    EXPECT_STREQ("Refs", values[1].m_Counter->m_Name);
    EXPECT_EQ(6, values[1].m_Value);
    std::vector<std::string> names;
    IterateCounters(profile, &names, [](void* context, const Counter* counter) {
        ((std::vector<std::string>*)context)->push_back(counter->m_Name);
    });
    EXPECT_EQ((std::vector<std::string>{ "Messages", "Refs" }), names);
    Release(profile);

    // Every frame starts from 0.
    AddCounterIndex(messages, 2);
    profile = Begin();
    values = Counters(profile);
    EXPECT_EQ(2, values[0].m_Value);
    // A counter nobody touched in this frame is still reported, with 0.
    EXPECT_EQ(0, values[1].m_Value);
    Release(profile);

    ZV_COUNTER("Messages", 9);
    profile = Begin();
    EXPECT_EQ(9, Counters(profile)[0].m_Value);
    Release(profile);
}

TEST_F(Profiler, CounterTableFull)
{
    // Static, so that the texts stay in place after the test returns.
    static char names[MAX_COUNTERS + 1][16];
    for (uint32_t i = 0; i < MAX_COUNTERS; ++i)
    {
        snprintf(names[i], sizeof(names[i]), "counter_%u", i);
        // Initialize starts with an empty counter table, unlike the scope table, so the first name
        // gets index 0.
        ASSERT_EQ(i, AllocateCounter(names[i]));
    }
    snprintf(names[MAX_COUNTERS], sizeof(names[MAX_COUNTERS]), "one_too_many");
    EXPECT_EQ(INVALID_INDEX, AllocateCounter(names[MAX_COUNTERS]));
    // There is no slot for this name, so the value is dropped. The size check below shows that the
    // table did not grow.
    AddCounter(names[MAX_COUNTERS], 1);
    EXPECT_EQ(0u, AllocateCounter(names[0]));   // known names still resolve
    AddCounter(names[5], 2);
    HProfile profile = Begin();
    std::vector<CounterData> values = Counters(profile);
    ASSERT_EQ(MAX_COUNTERS, values.size());
    EXPECT_EQ(2, values[5].m_Value);
    Release(profile);
}

// Each thread takes one sample. With 64 distinct threads in a frame all are totalled; with 65 the
// profiler logs once and leaves the last thread out. The log callback itself takes a sample.
TEST_F(Profiler, SixtyFourThreadLimit)
{
    struct Case { uint32_t threads; uint32_t counted; bool exceeded; };
    const Case cases[] = { { 64, 64, false }, { 65, 64, true } };
    for (const Case& c : cases)
    {
        // The main thread is the first of the set, so the loop starts at 1 and the case's number
        // of threads includes it.
        TakeSample(m_Scope, "main", 0, 1);
        for (uint32_t i = 1; i < c.threads; ++i)
        {
            std::thread worker([&] { TakeSample(m_Scope, "worker", 10 * i, 1); });
            // The workers run one after another, yet each is a new thread to the profiler: main
            // and 64 workers make 65.
            worker.join();
        }

        // A callback without captures can reach only static data and its own arguments. The static
        // is set up just once, so it is cleared for each case.
        static std::atomic<int> exceeded_lines;
        exceeded_lines = 0;
        zvSetCustomLogCallback(
            [](void* scope, const char* line) {
                ProfileScope sample(*(uint32_t*)scope, "log", 0);
                if (strstr(line, "Thread set exceeded in profiler!"))
                    exceeded_lines++;
            },
            &m_Scope);
        HProfile profile = BeginBounded();
        // The callback holds a pointer to a member of this fixture, so it is removed as soon as
        // Begin is done and before an assertion can leave the test.
        zvSetCustomLogCallback(0, 0);

        ScopeData data = FindTotal(profile, m_Scope);
        ASSERT_TRUE(data.m_Scope);
        EXPECT_EQ(c.counted, data.m_Count) << c.threads;
        EXPECT_EQ(c.exceeded ? 1 : 0, exceeded_lines.load()) << c.threads;
        Release(profile);
    }
}

TEST_F(Profiler, SampleTableFull)
{
    for (uint32_t i = 0; i < MAX_SAMPLES; ++i)
    {
        ProfileScope sample(m_Scope, "many", 0);
        ASSERT_STRNE("OUT_OF_SAMPLES", sample.m_Sample->m_Name);
    }
    // Taking the last free sample does not raise the flag; only a request that gets none does.
    EXPECT_FALSE(IsOutOfSamples());
    {
        ProfileScope sample(m_Scope, "one_too_many", 0);
        EXPECT_STREQ("OUT_OF_SAMPLES", sample.m_Sample->m_Name);
    }
    EXPECT_TRUE(IsOutOfSamples());
    HProfile profile = Begin();
    // Begin moves on to a new frame, and the flag is cleared with it.
    EXPECT_FALSE(IsOutOfSamples());
    EXPECT_EQ(MAX_SAMPLES, Samples(profile, false).size());
    Release(profile);
}

TEST_F(Profiler, PauseHandsOutTheDummySample)
{
    Pause(true);
    {
        ProfileScope sample(m_Scope, "paused", 0);
        // A paused scope still has a sample to write to, the same dummy that a full table gives,
        // but nothing enters the frame.
        EXPECT_STREQ("OUT_OF_SAMPLES", sample.m_Sample->m_Name);
    }
    Pause(false);
    TakeSample(m_Scope, "running", 0, 1);
    HProfile profile = Begin();
    std::vector<Sample> samples = Samples(profile, false);
    ASSERT_EQ(1u, samples.size());
    EXPECT_STREQ("running", samples[0].m_Name);
    Release(profile);
}

TEST_F(Profiler, TwoSecondWarning)
{
    LogCapture log;
    {
        ProfileScope sample(m_Scope, "slow", 0);
        // Moving the start back makes the close read just over two seconds without any waiting.
        sample.m_StartTick = GetNowTicks() - 2000001;
    }
    EXPECT_TRUE(log.Contains("WARNING:ZVLIB: Profiler Test.slow took 2.0")) << (log.Lines().empty() ? "" : log.Lines()[0]);

    // Exactly two seconds is not reported. The clock may tick between the two reads, so try until the
    // sample measured exactly 2000000 microseconds.
    bool seen_exact = false;
    // A thousand attempts stay far below the 16384 samples of a frame, so each attempt gets a real
    // sample and not the dummy.
    for (int attempt = 0; attempt < 1000 && !seen_exact; ++attempt)
    {
        // An attempt that measured one microsecond more has logged a rightful warning, which must
        // not be taken for this one's.
        log.Clear();
        Sample* taken;
        {
            ProfileScope sample(m_Scope, "edge", 0);
            taken = sample.m_Sample;
            sample.m_StartTick = GetNowTicks() - 2000000;
        }
        if (taken->m_Elapsed == 2000000)
        {
            seen_exact = true;
            EXPECT_TRUE(log.Lines().empty());
        }
    }
    EXPECT_TRUE(seen_exact);
}

TEST_F(Profiler, WaitsForAFreeFrame)
{
    HProfile first = Begin();
    // There are three frames: two are now held as profiles and the third is recording, so the next
    // Begin has none to move on to until one is released.
    HProfile second = Begin();
    LogCapture log;
    std::atomic<bool> released{ false };
    // The loop is bounded, so the frame is released even if the message never comes, and the test
    // fails instead of hanging.
    std::thread releaser([&] {
        // 100 waits of 4 ms come to at least 400 ms.
        for (int i = 0; i < 2000 && !log.Contains("Waiting for a free profile..."); ++i)
            usleep(1000);
        // Set before Release, so that the flag is already true when Begin gets its free frame and
        // returns.
        released = true;
        Release(first);
    });
    HProfile third = Begin();
    releaser.join();
    EXPECT_TRUE(released);
    EXPECT_TRUE(log.Contains("ERROR:ZVLIB: Waiting for a free profile..."));
    EXPECT_NE(second, third);
    // Begin hands out the frame that was recording. The one just released becomes the new active
    // frame, so the two differ.
    EXPECT_NE(first, third);
    Release(second);
    Release(third);
}

TEST_F(Profiler, SameHashSharesScope)
{
    // Two names with the same 32-bit hash, found by a birthday search.
    static std::deque<std::string> names;     // keeps the texts in place: scopes hold them by pointer
    std::unordered_map<uint32_t, uint32_t> seen;
    const char* first = 0;
    const char* second = 0;
    // With an even 32-bit hash, a million names hold over a hundred colliding pairs on average, so
    // the search practically cannot fail.
    for (uint32_t i = 0; i < 1000000 && !first; ++i)
    {
        names.push_back("scope_" + std::to_string(i));
        uint32_t hash = Hash(names.back().c_str());
        auto found = seen.find(hash);
        if (found != seen.end())
        {
            first = names[found->second].c_str();
            second = names.back().c_str();
        }
        seen[hash] = i;
    }
    ASSERT_TRUE(first);
    uint32_t index = AllocateScope(first);
    ASSERT_NE(INVALID_INDEX, index);
    EXPECT_EQ(index, AllocateScope(second));
    std::vector<const char*> scope_names;
    // Scopes belong to no single frame, so they can be listed without a profile. They come in
    // index order, which the lookup below relies on.
    IterateScopes(0, &scope_names, [](void* context, const Scope* scope) {
        ((std::vector<const char*>*)context)->push_back(scope->m_Name);
    });
    // This compares pointers: the scope keeps the name it was first registered with.
    EXPECT_EQ(first, scope_names[index]);
}

TEST_F(Profiler, InternalizeAndStrings)
{
    char built[] = "built_name";
    const char* a = Internalize(built, 10, Hash(built));
    // Changing the source afterwards shows that the text was copied.
    built[0] = 'X';
    EXPECT_STREQ("built_name", a);
    // Both are pointers, so equal text must give the very same copy, not just an equal one.
    EXPECT_EQ(a, Internalize("built_name", 10, Hash("built_name")));

    TakeSample(m_Scope, a, 0, 1);
    HProfile profile = Begin();
    struct Found { const char* m_Name; bool m_Seen; } found = { a, false };
    // The table maps a name's address, widened to 64 bits, to the name itself, so key and value
    // hold the same pointer.
    IterateStrings(profile, &found, [](void* context, const uint64_t* key, const char** value) {
        Found* f = (Found*)context;
        if (*key == (uint64_t)(uintptr_t)f->m_Name && *value == f->m_Name)
            f->m_Seen = true;
    });
    EXPECT_TRUE(found.m_Seen);
    Release(profile);
}

TEST_F(Profiler, RecordingDoesNotAllocate)
{
    static const Site site = MakeSite("Test", "no_alloc");
    // The site and the counter are set up before the count is taken, since only recording has to
    // do without allocations.
    uint32_t counter = AllocateCounter("NoAlloc");
    uint64_t before = zvTestAllocations();
    for (int i = 0; i < 1000; ++i)
    {
        ProfileScope sample(site.m_ScopeIndex, "no_alloc", site.m_NameHash);
        AddCounterIndex(counter, 1);
        AddCounter("NoAlloc", 1);
    }
    EXPECT_EQ(before, zvTestAllocations());
    Release(Begin());
}

// A worker's scope stays open while the main thread turns over all three frames; the frame it was
// handed out from is active again with its first slot given to another sample. The late close must
// leave that sample and its scope's total alone.
TEST_F(Profiler, CloseAfterItsFrameWasReusedIsDropped)
{
    // The step goes from 0 to 1 when the worker's scope is open and to 2 when the frames have been
    // turned over and it may close.
    std::atomic<int> step{ 0 };
    std::thread worker([&] {
        ProfileScope loading(m_Inner, "loading", Hash("loading"));
        loading.m_StartTick = GetNowTicks() - 20000;    // reads as 20 ms when it closes
        step = 1;
        while (step != 2)
            usleep(100);
    });
    while (step != 1)
        usleep(100);
    // With three frames, three turns make the frame of the worker's sample the active one again.
    for (int i = 0; i < 3; ++i)
        Release(Begin());
    TakeSample(m_Inner, "quick", 0, 3);                 // the slot the worker's sample had
    step = 2;
    worker.join();

    HProfile profile = Begin();
    std::vector<Sample> samples = Samples(profile, false);
    ASSERT_EQ(1u, samples.size());
    EXPECT_STREQ("quick", samples[0].m_Name);
    EXPECT_EQ(3u, samples[0].m_Elapsed);
    EXPECT_EQ(3u, FindTotal(profile, m_Inner).m_Elapsed);
    // A late close that got through would show up as about 20 ms here; the quick sample is only 3
    // microseconds.
    EXPECT_LT(GetFrameTime(), 1.0f);
    Release(profile);
}

// Finalize frees the frames under a scope that is still open; its close must not touch them.
TEST_F(Profiler, CloseAfterFinalizeDoesNothing)
{
    std::atomic<int> step{ 0 };
    std::thread worker([&] {
        ProfileScope loading(m_Inner, "loading", Hash("loading"));
        step = 1;
        while (step != 2)
            usleep(100);
    });
    while (step != 1)
        usleep(100);
    Finalize();
    step = 2;
    // The join guarantees that the scope's close has run before the test ends.
    worker.join();
    EXPECT_FALSE(g_IsInitialized);
}

// Scopes live for the process, so the full table is tried in a process of its own.
static bool FillScopeTable()
{
    Initialize(4, 16, 4);
    const char* names[] = { "s0", "s1", "s2", "s3" };
    bool ok = true;
    for (uint32_t i = 0; i < 4; ++i)
        ok = ok && AllocateScope(names[i]) == i;
    ok = ok && !IsOutOfScopes();
    ok = ok && AllocateScope("s4") == INVALID_INDEX && IsOutOfScopes();
    ok = ok && AllocateScope("s0") == INVALID_INDEX;    // also a registered name
    Release(Begin());
    // The refused "s4" raised the flag, and the Begin just above must have cleared it.
    return ok && !IsOutOfScopes();
}

TEST(ProfilerIsolated, ScopeTableFull)
{
    // This style runs the test binary anew for the child, which therefore starts without the
    // scopes that other tests registered here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the result of FillScopeTable out of the child process.
    EXPECT_EXIT(_exit(FillScopeTable() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(ProfilerIsolated, ScopeCountCannotChange)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Finalize does not reset the scope count of 4, so asking for 8 afterwards ends the process.
    EXPECT_DEATH(
        {
            Initialize(4, 16, 4);
            Finalize();
            Initialize(8, 16, 4);
        },
        "Failed to initialize profiler. It's not valid change number of scopes.");
}

TEST(ProfilerOff, NotInitialized)
{
    ASSERT_FALSE(g_IsInitialized);
    LogCapture log;
    // Even when off, Begin gives a profile that can be iterated and released like any other, so
    // callers need no special case.
    HProfile profile = Begin();
    EXPECT_TRUE(log.Contains("ERROR:ZVLIB: zvProfile is not initialized"));
    EXPECT_TRUE(Samples(profile, false).empty());
    Release(profile);
    EXPECT_EQ(INVALID_INDEX, AllocateCounter("Off"));
    EXPECT_STREQ("PROFILER NOT INITIALIZED", Internalize("x", 1, 1));
    Site site = MakeSite("Test", "off");
    EXPECT_EQ(INVALID_INDEX, site.m_ScopeIndex);
    EXPECT_EQ(0u, site.m_NameHash);
    ProfileScope inactive(site.m_ScopeIndex, "off", 0);
    // Here the scope has no sample at all, unlike a paused one, which gets the dummy.
    EXPECT_EQ(0, inactive.m_Sample);
}

TEST(ProfilerOff, OutsideDebugMode)
{
    zvLib::SetDebugMode(false);
    Initialize(MAX_SCOPES, MAX_SAMPLES, MAX_COUNTERS);
    bool initialized = g_IsInitialized;
    Site site = MakeSite("Test", "release");
    uint32_t counter = AllocateCounter("Release");
    HProfile profile = Begin();
    // Debug mode is global, so it is switched back before the checks, which use only the values
    // saved above.
    zvLib::SetDebugMode(true);

    EXPECT_FALSE(initialized);
    EXPECT_EQ(INVALID_INDEX, site.m_ScopeIndex);
    EXPECT_EQ(INVALID_INDEX, counter);
    EXPECT_TRUE(Samples(profile, false).empty());
}
