// The render profile over frames made by hand with exact ticks: which items show and for how long,
// smoothing and display order, nested samples, full tables, recording, the peak frame, and one frame of
// the real profiler core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiler/render_profile.h"
#include "profiler/test/profile_frames.h"
#include "zvlib/test/log_capture.h"

using namespace zvProfileRender;
using zvProfilerTest::AggregateKey;
using zvProfilerTest::FrameMaker;
using zvProfilerTest::NameHash;

static const uint64_t SECOND = 1000000;
static const uint64_t START = 100 * SECOND;

static std::vector<std::string> ScopeNames(HRenderProfile profile)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < GetScopeCount(profile); ++i)
        names.push_back(GetName(profile, GetSortedScope(profile, i)->m_NameHash));
    return names;
}

static std::vector<std::string> CounterNames(HRenderProfile profile)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < GetCounterCount(profile); ++i)
        names.push_back(GetName(profile, GetSortedCounter(profile, i)->m_NameHash));
    return names;
}

static const SampleAggregate* FindAggregate(HRenderProfile profile, const char* scope, const char* sample)
{
    for (uint32_t i = 0; i < GetSampleAggregateCount(profile); ++i)
    {
        const SampleAggregate* aggregate = GetSortedSampleAggregate(profile, i);
        if (GetCombinedHash(aggregate->m_ScopeNameHash, aggregate->m_SampleNameHash) == AggregateKey(scope, sample))
            return aggregate;
    }
    return 0;
}

class RenderProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Profile = NewRenderProfile(60.0f);
        ASSERT_TRUE(m_Profile != 0);
    }
    void TearDown() override
    {
        if (m_Profile)
            DeleteRenderProfile(m_Profile);
    }

    HRenderProfile m_Profile;
    FrameMaker     m_Frame;
};

TEST(RenderProfileNew, DefaultsAndHashes)
{
    HRenderProfile profile = NewRenderProfile(60.0f);
    ASSERT_TRUE(profile != 0);
    EXPECT_EQ(6000000u, profile->m_LifeTime);
    EXPECT_EQ(1000000u, profile->m_TicksPerSecond);
    EXPECT_EQ(8192u, profile->m_MaxSampleCount);
    EXPECT_EQ(256u, profile->m_ScopeLookup.m_FreeIndexes.Capacity());
    EXPECT_EQ(1024u, profile->m_SampleAggregateLookup.m_FreeIndexes.Capacity());
    EXPECT_EQ(128u, profile->m_CounterLookup.m_FreeIndexes.Capacity());
    EXPECT_EQ(PROFILER_MODE_RUN, profile->m_Mode);
    EXPECT_EQ(PROFILER_VIEW_MODE_FULL, profile->m_ViewMode);
    EXPECT_EQ(-1, profile->m_PlaybackFrame);
    EXPECT_EQ(1u, profile->m_IncludeFrameWait);
    EXPECT_EQ(profile->m_BuildFrame, profile->m_ActiveFrame);
    DeleteRenderProfile(profile);

    // The combined hash in wrapping 32-bit arithmetic, against a value worked out by hand.
    uint32_t scope = 0xF0000001u, sample = 0x80000000u;
    uint32_t expect = scope ^ (uint32_t)((uint64_t)sample + 0x9E3779B9u + (uint32_t)(scope << 6) + (scope >> 2));
    EXPECT_EQ(expect, GetCombinedHash(scope, sample));
    EXPECT_EQ(AggregateKey("Engine", "Frame"), ENGINE_FRAME_NAME_HASH);
    EXPECT_EQ(AggregateKey("VSync", "Wait"), VSYNC_WAIT_NAME_HASH);
}

// 40 us a frame is below the 50 us threshold and never shows; 60 us once shows and stays for the
// lifetime after that frame.
TEST_F(RenderProfileTest, ItemsShowOnceSeenAndExpireAfterTheLifetime)
{
    m_Frame.Scope("Quick", 40, 1);
    m_Frame.ScopeSample("Slow", "Work", 0, 60);
    m_Frame.Counter("Messages", 3);
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START));
    EXPECT_EQ(std::vector<std::string>({ "Slow" }), ScopeNames(m_Profile));
    EXPECT_EQ(1u, GetSampleAggregateCount(m_Profile));
    EXPECT_EQ(1u, GetCounterCount(m_Profile));

    struct Step { uint64_t m_Tick; uint32_t m_Scopes; };
    const Step steps[] = {
        { START + 1 * SECOND, 1 },
        { START + 6 * SECOND - 1, 1 },  // one tick before the lifetime ends
        { START + 6 * SECOND, 0 },
    };
    for (const Step& step : steps)
    {
        m_Frame.Clear();
        m_Frame.Scope("Quick", 40, 1);
        UpdateRenderProfile(m_Profile, m_Frame.Frame(step.m_Tick));
        EXPECT_EQ(step.m_Scopes, GetScopeCount(m_Profile)) << step.m_Tick - START;
        // The aggregate and the counter were last seen in the same frame and go with it.
        EXPECT_EQ(step.m_Scopes, GetSampleAggregateCount(m_Profile)) << step.m_Tick - START;
        EXPECT_EQ(step.m_Scopes, GetCounterCount(m_Profile)) << step.m_Tick - START;
    }
    // Freed slots are handed out again.
    EXPECT_EQ(256u, m_Profile->m_ScopeLookup.m_FreeIndexes.Remaining());
}

TEST_F(RenderProfileTest, FilteredElapsedSmoothsOver128Frames)
{
    const uint32_t expect[] = { 7, 14, 21 };  // (f * 127 + 1000) >> 7, from 0
    for (uint32_t i = 0; i < 3; ++i)
    {
        m_Frame.Clear();
        m_Frame.ScopeSample("Render", "Draw", 0, 1000);
        UpdateRenderProfile(m_Profile, m_Frame.Frame(START + i * 16666));
        TIndex index = *m_Profile->m_ScopeLookup.m_HashLookup.Get(NameHash("Render"));
        EXPECT_EQ(expect[i], m_Profile->m_ScopeStats[index].m_FilteredElapsed);
        TIndex aggregate = *m_Profile->m_SampleAggregateLookup.m_HashLookup.Get(AggregateKey("Render", "Draw"));
        EXPECT_EQ(expect[i], m_Profile->m_SampleAggregateStats[aggregate].m_FilteredElapsed);
    }
}

// Scopes and aggregates in order of filtered elapsed, ties in slot order; counters by name without
// regard to case.
TEST_F(RenderProfileTest, SortOrders)
{
    m_Frame.ScopeSample("A", "a", 0, 200);
    m_Frame.ScopeSample("B", "b", 200, 900);
    m_Frame.ScopeSample("C", "c", 1100, 200);
    m_Frame.ScopeSample("D", "d", 1300, 500);
    m_Frame.Counter("Mem Usage (Kb)", 10);
    m_Frame.Counter("b", 1);
    m_Frame.Counter("CPU Usage", 5);
    m_Frame.Counter("A", 2);
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START));
    EXPECT_EQ(std::vector<std::string>({ "B", "D", "A", "C" }), ScopeNames(m_Profile));
    std::vector<std::string> aggregates;
    for (uint32_t i = 0; i < GetSampleAggregateCount(m_Profile); ++i)
        aggregates.push_back(GetName(m_Profile, GetSortedSampleAggregate(m_Profile, i)->m_SampleNameHash));
    EXPECT_EQ(std::vector<std::string>({ "b", "d", "a", "c" }), aggregates);
    EXPECT_EQ(std::vector<std::string>({ "A", "b", "CPU Usage", "Mem Usage (Kb)" }), CounterNames(m_Profile));

    // Values of a counter and of a scope add up within a frame.
    m_Frame.Clear();
    m_Frame.Scope("A", 100, 1);
    m_Frame.Scope("A", 150, 2);
    m_Frame.Counter("b", 4);
    m_Frame.Counter("b", 5);
    m_Frame.Counter("A", 0);  // zero values are not counted
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START + 16666));
    const Scope* a = GetSortedScope(m_Profile, 2);
    EXPECT_STREQ("A", GetName(m_Profile, a->m_NameHash));
    EXPECT_EQ(250u, a->m_Elapsed);
    EXPECT_EQ(3u, a->m_Count);
    EXPECT_EQ(9u, GetSortedCounter(m_Profile, 1)->m_Count);
    EXPECT_EQ(0u, GetSortedCounter(m_Profile, 0)->m_Count);
}

// A sample inside the previous one of the same name is not counted twice; one that starts at its end
// is. Every counted sample is linked newest first.
TEST_F(RenderProfileTest, NestedSamplesOfOneNameCountOnce)
{
    m_Frame.Scope("Script", 200, 3);
    m_Frame.Sample("Script", "update", 100, 50);
    m_Frame.Sample("Script", "update", 120, 10);  // inside [100, 150)
    m_Frame.Sample("Script", "update", 150, 20);  // at the end: counts
    m_Frame.Sample("Script", "update", 0, 0);     // zero ticks: ignored
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START));
    const SampleAggregate* aggregate = FindAggregate(m_Profile, "Script", "update");
    ASSERT_TRUE(aggregate != 0);
    EXPECT_EQ(70u, aggregate->m_Elapsed);
    EXPECT_EQ(2u, aggregate->m_Count);
    ASSERT_EQ(2u, m_Profile->m_SampleCount);
    const Sample* samples = m_Profile->m_ActiveFrame->m_Samples;
    EXPECT_EQ(150u, samples[aggregate->m_LastSampleIndex].m_StartTick);
    TIndex previous = samples[aggregate->m_LastSampleIndex].m_PreviousSampleIndex;
    ASSERT_LT(previous, m_Profile->m_SampleCount);
    EXPECT_EQ(100u, samples[previous].m_StartTick);
    EXPECT_EQ(m_Profile->m_MaxSampleCount, samples[previous].m_PreviousSampleIndex);
}

// Past 8192 stored samples the totals still grow but nothing more is stored.
TEST_F(RenderProfileTest, FullSampleStoreKeepsCountingTotals)
{
    const uint32_t count = 8200;
    m_Frame.Scope("Loop", count * 2, count);
    for (uint32_t i = 0; i < count; ++i)
        m_Frame.Sample("Loop", "step", i * 2, 1);
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START));
    const SampleAggregate* aggregate = FindAggregate(m_Profile, "Loop", "step");
    ASSERT_TRUE(aggregate != 0);
    EXPECT_EQ(count, aggregate->m_Count);
    EXPECT_EQ(count, aggregate->m_Elapsed);
    EXPECT_EQ(8192u, m_Profile->m_SampleCount);
    EXPECT_EQ(1u, m_Profile->m_SampleOverflow);
    EXPECT_EQ(0u, m_Profile->m_ScopeOverflow);

    // The bit is cleared by the next build.
    m_Frame.Clear();
    m_Frame.ScopeSample("Loop", "step", 0, 100);
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START + 16666));
    EXPECT_EQ(0u, m_Profile->m_SampleOverflow);
}

// Full slot tables drop the item and mark its kind.
TEST(RenderProfileTables, FullTablesDropItemsAndSetTheirOverflowBit)
{
    HRenderProfile profile = RenderProfile::New(60.0f, 1000000, 6000, 2, 2, 2, 16, 10);
    ASSERT_TRUE(profile != 0);
    FrameMaker frame;
    const char* names[] = { "One", "Two", "Three" };
    for (const char* name : names)
    {
        frame.ScopeSample(name, name, 0, 100);
        frame.Counter(name, 1);
    }
    frame.Scope("Engine", 100, 1);
    UpdateRenderProfile(profile, frame.Frame(START));
    EXPECT_EQ(2u, GetScopeCount(profile));
    EXPECT_EQ(2u, GetSampleAggregateCount(profile));
    EXPECT_EQ(2u, GetCounterCount(profile));
    EXPECT_EQ(1u, profile->m_ScopeOverflow);
    EXPECT_EQ(1u, profile->m_SampleAggregateOverflow);
    EXPECT_EQ(1u, profile->m_CounterOverflow);
    EXPECT_EQ(0u, profile->m_SampleOverflow);
    DeleteRenderProfile(profile);
}

// In minimized view the data is rebuilt every frame, but nothing is purged or sorted.
TEST_F(RenderProfileTest, MinimizedViewNeitherPurgesNorSorts)
{
    SetViewMode(m_Profile, PROFILER_VIEW_MODE_MINIMIZED);
    m_Frame.Scope("Small", 40, 1);
    m_Frame.Scope("Big", 900, 1);
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START));
    EXPECT_EQ(std::vector<std::string>({ "Small", "Big" }), ScopeNames(m_Profile));
    EXPECT_EQ(900u, GetSortedScope(m_Profile, 1)->m_Elapsed);

    SetViewMode(m_Profile, PROFILER_VIEW_MODE_FULL);
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START + 16666));
    EXPECT_EQ(std::vector<std::string>({ "Big" }), ScopeNames(m_Profile));
}

// Recording appends a snapshot per frame in display order; stepping pauses and clamps.
TEST_F(RenderProfileTest, RecordingAndStepping)
{
    SetMode(m_Profile, PROFILER_MODE_RECORD);
    EXPECT_EQ(60u, m_Profile->m_RecordBuffer.Capacity());
    for (uint32_t i = 0; i < 4; ++i)
    {
        m_Frame.Clear();
        m_Frame.ScopeSample("Small", "s", 0, 100);
        m_Frame.ScopeSample("Frame", "f", 100, 1000 * (i + 1));
        UpdateRenderProfile(m_Profile, m_Frame.Frame(START + i * 16666, 10.0f + i));
        EXPECT_EQ((int32_t)i + 1, m_Profile->m_PlaybackFrame);
    }
    EXPECT_EQ(4u, GetRecordedFrameCount(m_Profile));
    // Entering the mode again keeps the recording.
    SetMode(m_Profile, PROFILER_MODE_RECORD);
    EXPECT_EQ(4u, GetRecordedFrameCount(m_Profile));

    const ProfileSnapshot* first = m_Profile->m_RecordBuffer[0];
    EXPECT_EQ(START, first->m_FrameTick);
    EXPECT_EQ(2u, first->m_ScopeCount);
    EXPECT_EQ(2u, first->m_SampleCount);
    // Compact, in the display order at the time of the snapshot: taken before that frame's sort, the
    // first one holds its new items in the order they came.
    EXPECT_EQ(NameHash("Small"), first->m_Frame.m_Scopes[0].m_NameHash);
    EXPECT_EQ(1000u, first->m_Frame.m_Scopes[1].m_Elapsed);
    const ProfileSnapshot* second = m_Profile->m_RecordBuffer[1];
    EXPECT_EQ(NameHash("Frame"), second->m_Frame.m_Scopes[0].m_NameHash);
    EXPECT_EQ(2000u, second->m_Frame.m_Scopes[0].m_Elapsed);

    struct Step { bool m_Adjust; int m_Value; int32_t m_Shown; };
    const Step steps[] = {
        { true, -1, 3 },   // recording leaves the position one past the last frame
        { true, -2, 1 },
        { false, 10, 3 },  // clamped to the last frame
        { false, -5, 0 },
        { true, -1, 0 },
    };
    for (const Step& step : steps)
    {
        if (step.m_Adjust)
            AdjustShownFrame(m_Profile, step.m_Value);
        else
            ShowRecordedFrame(m_Profile, step.m_Value);
        EXPECT_EQ(PROFILER_MODE_PAUSE, m_Profile->m_Mode);
        EXPECT_EQ(step.m_Shown, m_Profile->m_PlaybackFrame);
        const ProfileSnapshot* shown = m_Profile->m_RecordBuffer[(uint32_t)step.m_Shown];
        EXPECT_EQ(&shown->m_Frame, m_Profile->m_ActiveFrame);
        EXPECT_FLOAT_EQ(10.0f + step.m_Shown, m_Profile->m_ActiveFrame->m_FrameTime);
        ASSERT_EQ(2u, GetScopeCount(m_Profile));
        EXPECT_EQ(1000u * (step.m_Shown + 1), GetSortedScope(m_Profile, 0)->m_Elapsed);
    }

    // Paused, nothing is read.
    m_Frame.Clear();
    m_Frame.ScopeSample("Other", "o", 0, 5000);
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START + SECOND));
    EXPECT_EQ(std::vector<std::string>({ "Frame", "Small" }), ScopeNames(m_Profile));

    // Back to run: the position moves past the recording and the build frame is shown again.
    SetMode(m_Profile, PROFILER_MODE_RUN);
    EXPECT_EQ(4, m_Profile->m_PlaybackFrame);
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START + SECOND));
    EXPECT_EQ(m_Profile->m_BuildFrame, m_Profile->m_ActiveFrame);
    EXPECT_EQ(std::vector<std::string>({ "Other" }), ScopeNames(m_Profile));

    // Entering recording again discards the old frames.
    SetMode(m_Profile, PROFILER_MODE_RECORD);
    EXPECT_EQ(0u, GetRecordedFrameCount(m_Profile));
    EXPECT_EQ(-1, m_Profile->m_PlaybackFrame);
}

TEST_F(RenderProfileTest, SteppingWithoutRecordingShowsTheBuildFrame)
{
    m_Frame.ScopeSample("Work", "w", 0, 100);
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START));
    ShowRecordedFrame(m_Profile, 2);
    EXPECT_EQ(PROFILER_MODE_PAUSE, m_Profile->m_Mode);
    EXPECT_EQ(m_Profile->m_BuildFrame, m_Profile->m_ActiveFrame);
    EXPECT_EQ(-1, m_Profile->m_PlaybackFrame);
}

// A recording stops growing at its cap and says so once.
TEST(RenderProfileRecording, StopsAtTheCapAndLogsOnce)
{
    HRenderProfile profile = RenderProfile::New(2.0f, 1000000, 6000, 8, 8, 8, 16, 3);
    ASSERT_TRUE(profile != 0);
    LogCapture log;
    FrameMaker frame;
    frame.ScopeSample("Work", "w", 0, 100);
    SetMode(profile, PROFILER_MODE_RECORD);
    for (uint32_t i = 0; i < 6; ++i)
        UpdateRenderProfile(profile, frame.Frame(START + i * 16666));
    EXPECT_EQ(3u, GetRecordedFrameCount(profile));
    EXPECT_EQ(3u, profile->m_RecordBuffer.Capacity());
    EXPECT_EQ(3, profile->m_PlaybackFrame);
    uint32_t warnings = 0;
    for (const std::string& line : log.Lines())
        warnings += line.find("WARNING:PROFILER: The profiler recording is full at 3 frames (profiler.max_recorded_frames)") != std::string::npos;
    EXPECT_EQ(1u, warnings);
    // Starting a new recording starts counting again.
    SetMode(profile, PROFILER_MODE_RUN);
    SetMode(profile, PROFILER_MODE_RECORD);
    UpdateRenderProfile(profile, frame.Frame(START + SECOND));
    EXPECT_EQ(1u, GetRecordedFrameCount(profile));
    DeleteRenderProfile(profile);
}

// The peak frame is judged by frame time minus the vertical sync wait.
TEST_F(RenderProfileTest, PeakModeKeepsTheSlowestFrame)
{
    SetMode(m_Profile, PROFILER_MODE_SHOW_PEAK_FRAME);
    struct Step { float m_FrameMs; uint32_t m_WaitTicks; uint32_t m_Work; float m_ShownMs; };
    const Step steps[] = {
        { 10.0f, 0, 1, 10.0f },
        { 30.0f, 0, 2, 30.0f },
        { 20.0f, 0, 3, 30.0f },
        { 40.0f, 25000, 4, 30.0f },  // 15 ms without the wait
        { 31.0f, 0, 5, 31.0f },
    };
    for (uint32_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        const Step& step = steps[i];
        m_Frame.Clear();
        m_Frame.ScopeSample("Work", "w", 0, 1000 * step.m_Work);
        if (step.m_WaitTicks)
            m_Frame.ScopeSample("VSync", "Wait", 0, step.m_WaitTicks);
        UpdateRenderProfile(m_Profile, m_Frame.Frame(START + i * 16666, step.m_FrameMs, step.m_FrameMs));
        EXPECT_EQ(1u, GetRecordedFrameCount(m_Profile)) << i;
        EXPECT_FLOAT_EQ(step.m_ShownMs, m_Profile->m_ActiveFrame->m_FrameTime) << i;
        EXPECT_EQ(0, m_Profile->m_PlaybackFrame);
    }
    const ProfileSnapshot* peak = m_Profile->m_RecordBuffer[0];
    EXPECT_EQ(&peak->m_Frame, m_Profile->m_ActiveFrame);
    EXPECT_EQ(5000u, GetSortedScope(m_Profile, 0)->m_Elapsed);
}

TEST_F(RenderProfileTest, WaitAndFrameTicks)
{
    m_Frame.ScopeSample("Engine", "Frame", 0, 16000);
    m_Frame.ScopeSample("VSync", "Wait", 10000, 5000);
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START, 16.0f));
    EXPECT_EQ(16000u, GetFrameTicks(m_Profile));
    EXPECT_EQ(5000u, GetWaitTicks(m_Profile));
    EXPECT_EQ(11000u, GetActiveFrameTicks(m_Profile, 16000));
    EXPECT_FLOAT_EQ(5.0f, m_Profile->m_ActiveFrame->m_WaitTime);

    m_Frame.Clear();
    m_Frame.ScopeSample("Work", "w", 0, 100);
    UpdateRenderProfile(m_Profile, m_Frame.Frame(START + 16666));
    // Seen a frame ago, the rows stay, but this frame they hold nothing.
    EXPECT_EQ(0u, GetFrameTicks(m_Profile));
    EXPECT_EQ(0u, GetWaitTicks(m_Profile));
}

// One frame of the real profiler core, with the ticks of its samples set exactly.
TEST(RenderProfileCore, ReadsAFrameOfTheProfilerCore)
{
    zvProfile::Initialize(16, 64, 8);
    ASSERT_TRUE(zvProfile::g_IsInitialized);
    zvProfile::Release(zvProfile::Begin());
    uint32_t scope = zvProfile::AllocateScope("Physics");
    zvProfile::Sample* sample;
    {
        zvProfile::ProfileScope profile_scope(scope, "Step", NameHash("Step"));
        sample = profile_scope.m_Sample;
    }
    ASSERT_TRUE(sample != 0);
    sample->m_Start = 10;
    sample->m_Elapsed = 700;
    zvProfile::AddCounter("Bodies", 12);
    zvProfile::HProfile core = zvProfile::Begin();

    HRenderProfile profile = NewRenderProfile(60.0f);
    UpdateRenderProfile(profile, core);
    zvProfile::Release(core);
    EXPECT_EQ(std::vector<std::string>({ "Physics" }), ScopeNames(profile));
    const SampleAggregate* aggregate = FindAggregate(profile, "Physics", "Step");
    ASSERT_TRUE(aggregate != 0);
    EXPECT_EQ(700u, aggregate->m_Elapsed);
    EXPECT_EQ(1u, aggregate->m_Count);
    EXPECT_EQ(10u, profile->m_ActiveFrame->m_Samples[aggregate->m_LastSampleIndex].m_StartTick);
    EXPECT_EQ(700u, GetSortedScope(profile, 0)->m_Elapsed);
    EXPECT_EQ(std::vector<std::string>({ "Bodies" }), CounterNames(profile));
    EXPECT_EQ(12u, GetSortedCounter(profile, 0)->m_Count);
    EXPECT_NEAR((double)zvProfile::GetNowTicks(), (double)profile->m_NowTick, 5.0 * SECOND);
    DeleteRenderProfile(profile);
    zvProfile::Finalize();
}
