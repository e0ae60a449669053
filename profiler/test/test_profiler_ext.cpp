// The "Profiler" extension in real script contexts: the `profiler` module's functions and errors, the
// counters it feeds, and its CPU and memory figures against /proc read by ps and python3. The CPU test
// also runs in a copy of this executable named "my game)", whose /proc stat line holds a ')' in the
// process name.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "profiler/profiler.h"
#include "profiler/profiler_ext.h"
#include "zvlib/profile.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/configfile.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/time.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace
{
    const char* const CHILD_ENV = "ZV_PROFILER_CPU_CHILD";

    // A script context with the native extensions, over a project file text.
    class ScriptContext
    {
    public:
        explicit ScriptContext(const std::string& project = "")
        : m_Config(0)
        {
            if (!project.empty())
                zvConfigFile::LoadFromBuffer(project.data(), (uint32_t)project.size(), 0, 0, &m_Config);
            m_Context = zvScript::NewContext(m_Config, 0, true);
            zvScript::Initialize(m_Context);
            m_L = zvScript::GetLuaState(m_Context);
        }

        ~ScriptContext()
        {
            zvScript::Finalize(m_Context);
            zvScript::DeleteContext(m_Context);
            if (m_Config)
                zvConfigFile::Delete(m_Config);
        }

        // "" when the chunk ran, else its error message.
        std::string Run(const std::string& code)
        {
            if (luaL_dostring(m_L, code.c_str()) == 0)
                return "";
            std::string error = lua_tostring(m_L, -1) ? lua_tostring(m_L, -1) : "?";
            lua_pop(m_L, 1);
            return error;
        }

        double Number(const std::string& expression)
        {
            std::string error = Run("return " + expression);
            EXPECT_EQ("", error);
            double value = lua_tonumber(m_L, -1);
            lua_settop(m_L, 0);
            return value;
        }

        zvScript::HContext m_Context;
        lua_State*         m_L;
        zvConfigFile::HConfig m_Config;
    };

    struct ProcCpu
    {
        double m_Process;
        double m_Total;
    };

    // The process's user + system ticks and the machine's total ticks, read by python3.
    ProcCpu ReadCpuWithPython()
    {
        std::string out;
        std::string command = "python3 -c \"\n"
                              "stat = open('/proc/" + std::to_string(getpid()) + "/stat').read()\n"
                              "fields = stat[stat.rindex(')') + 2:].split()\n"
                              "total = sum(int(v) for v in open('/proc/stat').readline().split()[1:])\n"
                              "print(int(fields[11]) + int(fields[12]), total)\n\"";
        EXPECT_EQ(0, zvTest::RunCommand(command, &out));
        ProcCpu cpu = { 0.0, 0.0 };
        EXPECT_EQ(2, sscanf(out.c_str(), "%lf %lf", &cpu.m_Process, &cpu.m_Total)) << out;
        return cpu;
    }

    std::string ExecutablePath()
    {
        char path[4096];
        ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (n <= 0)
            return "";
        path[n] = 0;
        return path;
    }
}

struct ParseCase
{
    const char* m_Text;
    bool        m_Ok;
    long        m_Ticks;    // or pages
};

static void ExpectParses(bool (*parse)(const char* text, long* out), const std::vector<ParseCase>& cases)
{
    for (const ParseCase& c : cases)
    {
        long value = -1;
        EXPECT_EQ(c.m_Ok, parse(c.m_Text, &value)) << c.m_Text;
        if (c.m_Ok)
            EXPECT_EQ(c.m_Ticks, value) << c.m_Text;
    }
}

TEST(ProfilerProc, ParsesProcessStatAfterTheLastParenthesis)
{
    ExpectParses(zvProfilerExt::ParseProcessCpuTicks, {
        { "1234 (ombrik) R 1 2 3 4 5 6 7 8 9 10 300 45 0 0 20 0 1", true, 345 },
        { "77 (my game)) S 1 2 3 4 5 6 7 8 9 10 11 22 0 0", true, 33 },
        { "77 (a) b (c) S 1 2 3 4 5 6 7 8 9 10 100 200", true, 300 },
        { "77 (x y z) D -1 2 3 4 -5 6 7 8 9 10 1 2", true, 3 },
        { "77 (no end S 1 2 3 4 5 6 7 8 9 10 11 22", false, 0 },
        { "77 (short) S 1 2 3", false, 0 },
        { "", false, 0 },
    });
    ExpectParses(zvProfilerExt::ParseTotalCpuTicks, {
        { "cpu  10 20 30 40 0 5\ncpu0 1 2 3 4 0 0\n", true, 105 },
        { "cpu 7\nintr 99\n", true, 7 },
        { "cpu 1 2 3", true, 6 },
        { "cpux 1 2\n", false, 0 },
        { "intr 1 2\n", false, 0 },
    });
    ExpectParses(zvProfilerExt::ParseResidentPages, {
        { "2048 512 100 1 0 300 0\n", true, 512 },
        { "2048\n", false, 0 },
    });
}

TEST(ProfilerProc, MemoryUsageIsTheResidentSetOfPs)
{
    ScriptContext script;
    // Some memory the process really touches, so that the figure is not only the binary.
    std::vector<char> touched(32 << 20, 1);
    double memory = script.Number("profiler.get_memory_usage()");
    std::string rss;
    ASSERT_EQ(0, zvTest::RunCommand("ps -o rss= -p " + std::to_string(getpid()), &rss));
    double ps_bytes = atof(rss.c_str()) * 1024.0;
    ASSERT_GT(ps_bytes, 32.0 * (1 << 20));
    EXPECT_NEAR(ps_bytes, memory, ps_bytes * 0.05);
    EXPECT_EQ(0.0, fmod(memory, (double)sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(1, touched[touched.size() / 2]);
}

// A script spinning 2 s, sampled by the extension's update, against python3's reading of the same
// interval. With CHILD_ENV set only this test runs, in the copy named "my game)".
TEST(ProfilerProc, CpuUsageOfASpinningScriptMatchesProc)
{
    bool        child = getenv(CHILD_ENV) != 0;
    zvTest::TempDir dir;
    FILE*       copy_run = 0;
    if (!child)
    {
        std::string copy = dir.Path() + "/my game)";
        ASSERT_EQ(0, zvTest::RunCommand("cp '" + ExecutablePath() + "' '" + copy + "'"));
        copy_run = popen((std::string(CHILD_ENV) + "=1 '" + copy +
                          "' --gtest_filter=ProfilerProc.CpuUsageOfASpinningScriptMatchesProc 2>&1").c_str(), "r");
        ASSERT_TRUE(copy_run != 0);
    }

    zvProfilerExt::ResetCpuSampling();
    ScriptContext script("[profiler]\ntrack_cpu = 1\n");
    EXPECT_TRUE(zvProfiler::g_TrackCpuUsage);
    EXPECT_EQ(0.0, script.Number("profiler.get_cpu_usage()"));
    zvScript::Update(script.m_Context);   // notes the time
    zvTime::Sleep(300000);
    zvScript::Update(script.m_Context);   // the share since boot
    ProcCpu before = ReadCpuWithPython();
    ASSERT_EQ("", script.Run("local t = os.clock() while os.clock() - t < 2 do end"));
    ProcCpu after = ReadCpuWithPython();
    zvScript::Update(script.m_Context);
    double usage = script.Number("profiler.get_cpu_usage()");
    double oracle = (after.m_Process - before.m_Process) / (after.m_Total - before.m_Total);
    EXPECT_GT(oracle, 0.0);
    EXPECT_NEAR(oracle, usage, 0.05) << "python3: " << oracle << ", profiler: " << usage;
    printf("cpu share: python3 %.4f, profiler %.4f%s\n", oracle, usage, child ? " (my game))" : "");
    // Spinning one core of the machine: a share of about 1 / cores.
    EXPECT_NEAR(1.0 / sysconf(_SC_NPROCESSORS_ONLN), usage, 0.05);

    if (copy_run)
    {
        std::string out;
        char        chunk[4096];
        size_t      n;
        while ((n = fread(chunk, 1, sizeof(chunk), copy_run)) > 0)
            out.append(chunk, n);
        int status = pclose(copy_run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
        EXPECT_EQ(std::string::npos, out.find("Could not parse")) << out;
    }
}

TEST(ProfilerProc, SamplingNeedsAQuarterSecond)
{
    zvProfilerExt::ResetCpuSampling();
    zvProfilerExt::SampleCpuUsage();  // only notes the time
    EXPECT_EQ(0.0, zvProfilerExt::GetCpuUsage());
    zvTime::Sleep(100000);
    zvProfilerExt::SampleCpuUsage();  // too soon: nothing
    EXPECT_EQ(0.0, zvProfilerExt::GetCpuUsage());
    zvTime::Sleep(200000);
    // At least a few clock ticks of CPU time of our own, or a process that started a moment ago may
    // show none at all.
    uint64_t spin_until = zvTime::GetTime() + 50000;
    volatile uint64_t spins = 0;
    while (zvTime::GetTime() < spin_until)
        spins = spins + 1;
    zvProfilerExt::SampleCpuUsage();  // 0.35 s after the first: the share since boot
    EXPECT_GT(zvProfilerExt::GetCpuUsage(), 0.0);
    EXPECT_LT(zvProfilerExt::GetCpuUsage(), 1.0);
}

struct LuaErrorCase
{
    const char* m_Code;
    const char* m_Error;    // "" when the chunk must run
};

TEST(ProfilerModule, ArgumentsAndStates)
{
    ScriptContext script;
    const LuaErrorCase off[] = {
        { "profiler.enable_ui(1)", "Invalid parameter, expected a boolean but got a number" },
        { "profiler.enable_ui()", "Invalid parameter, expected a boolean but got a no value" },
        // While off nothing else reads its argument.
        { "profiler.set_ui_mode(profiler.MODE_RECORD)", "" },
        { "profiler.set_ui_vsync_wait_visible('yes')", "" },
        { "profiler.view_recorded_frame(nil)", "" },
        { "assert(profiler.recorded_frame_count() == 0)", "" },
        { "assert(profiler.MODE_RUN == 1 and profiler.MODE_PAUSE == 2 and profiler.MODE_SHOW_PEAK_FRAME == 3)", "" },
        { "assert(profiler.MODE_RECORD == 4 and profiler.VIEW_MODE_FULL == 1 and profiler.VIEW_MODE_MINIMIZED == 2)", "" },
    };
    for (const LuaErrorCase& c : off)
    {
        std::string error = script.Run(c.m_Code);
        if (!*c.m_Error)
            EXPECT_EQ("", error) << c.m_Code;
        else
            EXPECT_NE(std::string::npos, error.find(c.m_Error)) << c.m_Code << ": " << error;
    }
    EXPECT_TRUE(zvProfiler::gRenderProfile == 0);

    ASSERT_EQ("", script.Run("profiler.enable_ui(true)"));
    ASSERT_TRUE(zvProfiler::gRenderProfile != 0);
    const LuaErrorCase on[] = {
        { "profiler.view_recorded_frame({})", "'distance' or 'frame' must be given in properties table" },
        { "profiler.view_recorded_frame({ frame = 1 })", "The profiler recording buffer is empty" },
        { "profiler.view_recorded_frame(3)", "table expected" },
        { "profiler.view_recorded_frame({ frame = 'x' })", "number expected" },
        { "profiler.set_ui_vsync_wait_visible(0)", "Invalid parameter, expected a boolean but got a number" },
        { "profiler.set_ui_mode('x')", "number expected" },
    };
    for (const LuaErrorCase& c : on)
    {
        std::string error = script.Run(c.m_Code);
        EXPECT_NE(std::string::npos, error.find(c.m_Error)) << c.m_Code << ": " << error;
    }

    ASSERT_EQ("", script.Run("profiler.set_ui_vsync_wait_visible(false)"));
    EXPECT_EQ(0u, zvProfiler::gRenderProfile->m_IncludeFrameWait);
    ASSERT_EQ("", script.Run("profiler.set_ui_view_mode(profiler.VIEW_MODE_MINIMIZED)"));
    EXPECT_EQ(zvProfileRender::PROFILER_VIEW_MODE_MINIMIZED, zvProfiler::gRenderProfile->m_ViewMode);
    ASSERT_EQ("", script.Run("profiler.set_ui_view_mode(profiler.VIEW_MODE_FULL)"));

    // Five recorded frames.
    ASSERT_EQ("", script.Run("profiler.set_ui_mode(profiler.MODE_RECORD)"));
    zvProfileRender::CoreFrame frame;
    for (uint32_t i = 0; i < 5; ++i)
    {
        frame.m_NowTick = 1000000 + i * 16666;
        frame.m_FrameTime = 10.0f + i;
        zvProfileRender::UpdateRenderProfile(zvProfiler::gRenderProfile, frame);
    }
    EXPECT_EQ(5.0, script.Number("profiler.recorded_frame_count()"));
    std::string error = script.Run("profiler.view_recorded_frame({ frame = 6 })");
    EXPECT_NE(std::string::npos, error.find("Frame index is out of range, valid range is 1 to 5")) << error;
    error = script.Run("profiler.view_recorded_frame({ frame = 0 })");
    EXPECT_NE(std::string::npos, error.find("Frame index is out of range, valid range is 1 to 5")) << error;
    EXPECT_EQ(zvProfileRender::PROFILER_MODE_RECORD, zvProfiler::gRenderProfile->m_Mode);

    // One back from the end of a recording is its last frame.
    ASSERT_EQ("", script.Run("profiler.view_recorded_frame({ distance = -1 })"));
    EXPECT_EQ(zvProfileRender::PROFILER_MODE_PAUSE, zvProfiler::gRenderProfile->m_Mode);
    EXPECT_EQ(4, zvProfiler::gRenderProfile->m_PlaybackFrame);
    EXPECT_FLOAT_EQ(14.0f, zvProfiler::gRenderProfile->m_ActiveFrame->m_FrameTime);
    // Frames count from 1 in Lua; the distance wins over the frame.
    ASSERT_EQ("", script.Run("profiler.view_recorded_frame({ frame = 2 })"));
    EXPECT_FLOAT_EQ(11.0f, zvProfiler::gRenderProfile->m_ActiveFrame->m_FrameTime);
    ASSERT_EQ("", script.Run("profiler.view_recorded_frame({ distance = 2, frame = 5 })"));
    EXPECT_FLOAT_EQ(13.0f, zvProfiler::gRenderProfile->m_ActiveFrame->m_FrameTime);

    // Distances of any size clamp to the recording.
    ASSERT_EQ("", script.Run("profiler.view_recorded_frame({ distance = 1e15 })"));
    EXPECT_EQ(4, zvProfiler::gRenderProfile->m_PlaybackFrame);
    ASSERT_EQ("", script.Run("profiler.view_recorded_frame({ distance = -2^62 })"));
    EXPECT_EQ(0, zvProfiler::gRenderProfile->m_PlaybackFrame);

    ASSERT_EQ("", script.Run("profiler.enable_ui(false)"));
    EXPECT_TRUE(zvProfiler::gRenderProfile == 0);
    ASSERT_EQ("", script.Run("profiler.enable_ui(false)"));
}

TEST(ProfilerModule, ToggleAndFinalize)
{
    zvProfiler::SetUpdateFrequency(30);
    zvProfiler::ToggleProfiler();
    ASSERT_TRUE(zvProfiler::gRenderProfile != 0);
    EXPECT_FLOAT_EQ(30.0f, zvProfiler::gRenderProfile->m_FPS);
    // The running profiler keeps its rate.
    zvProfiler::SetUpdateFrequency(60);
    EXPECT_FLOAT_EQ(30.0f, zvProfiler::gRenderProfile->m_FPS);
    zvProfiler::ToggleProfiler();
    EXPECT_TRUE(zvProfiler::gRenderProfile == 0);

    {
        ScriptContext script("[profiler]\nmax_recorded_frames = 7\n");
        EXPECT_EQ(7u, zvProfiler::gMaxRecordedFrames);
        zvProfiler::ToggleProfiler();
        ASSERT_TRUE(zvProfiler::gRenderProfile != 0);
        EXPECT_EQ(7u, zvProfiler::gRenderProfile->m_MaxRecordedFrames);
    }
    // The state's finalise deleted it.
    EXPECT_TRUE(zvProfiler::gRenderProfile == 0);
    zvProfiler::gMaxRecordedFrames = zvProfileRender::DEFAULT_MAX_RECORDED_FRAMES;
}

static int32_t CounterValue(zvProfile::HProfile frame, const char* name)
{
    struct Find
    {
        const char* m_Name;
        int32_t     m_Value;
    } find = { name, -1 };
    zvProfile::IterateCounterData(frame, &find, [](void* context, const zvProfile::CounterData* data) {
        Find* f = (Find*)context;
        if (strcmp(f->m_Name, data->m_Counter->m_Name) == 0)
            f->m_Value = data->m_Value;
    });
    return find.m_Value;
}

// In debug mode each update feeds the two counters; outside it CPU tracking from the project file still
// samples but feeds nothing.
TEST(ProfilerModule, CountersInDebugModeOnly)
{
    zvProfile::Initialize(16, 64, 16);
    ASSERT_TRUE(zvProfile::g_IsInitialized);
    zvProfile::Release(zvProfile::Begin());
    {
        ScriptContext script;
        EXPECT_TRUE(zvProfiler::g_TrackCpuUsage);  // debug mode
        zvScript::Update(script.m_Context);
        uint64_t memory = zvProfilerExt::GetMemoryUsage();
        zvProfile::HProfile frame = zvProfile::Begin();
        EXPECT_GE(CounterValue(frame, "CPU Usage"), 0);
        EXPECT_NEAR((double)(memory >> 10), CounterValue(frame, "Mem Usage (Kb)"), (memory >> 10) * 0.05);
        zvProfile::Release(frame);
    }

    zvLib::SetDebugMode(false);
    {
        ScriptContext plain;
        EXPECT_FALSE(zvProfiler::g_TrackCpuUsage);
    }
    {
        ScriptContext script("[profiler]\ntrack_cpu = 1\n");
        EXPECT_TRUE(zvProfiler::g_TrackCpuUsage);
        zvScript::Update(script.m_Context);
        zvProfile::HProfile frame = zvProfile::Begin();
        EXPECT_LE(CounterValue(frame, "Mem Usage (Kb)"), 0);
        zvProfile::Release(frame);
    }
    zvLib::SetDebugMode(true);
    zvProfile::Finalize();
}
