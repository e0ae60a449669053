// Crash dumps written by a real process that is killed, read back by an independent reader and by the
// next run (natively and through the `crash` Lua module), and malformed dump files refused.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "crash/crash.h"
#include "crash/crash_private.h"
#include "script/test/lua_runner.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/log.h"

namespace
{
    // The child's own path as the dump names it: without its leading "/", at most 63 characters.
    std::string ChildModuleName()
    {
        char resolved[4096];
        if (!realpath(ZV_CRASH_CHILD, resolved))
            return "";
        return std::string(resolved + 1).substr(0, 63);
    }

    struct ChildRun
    {
        int  m_Status = -1;
        bool m_Finished = false;
    };

    // Runs the crash child in `mode` with HOME at `home`; after it is ready, copies its memory map to
    // home/maps, then sends `signal_to_send` or, with 0, lets it go on by a line on its standard input.
    ChildRun RunChild(const zvTest::TempDir& home, const char* mode, int signal_to_send)
    {
        ChildRun run;
        // The thread sanitizer's runtime takes the signal that the handler raises again (once the previous
        // action is back) for a crash of its own and ends the child with its own status. Its other options
        // (suppressions) are kept.
        const char* tsan_options = getenv("TSAN_OPTIONS");
        std::string child_tsan_options = std::string(tsan_options ? tsan_options : "") +
                                         ":handle_segv=0:handle_sigbus=0:handle_abort=0";
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0)
            return run;
        pid_t pid = fork();
        if (pid == 0)
        {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            close(to_child[1]);
            close(from_child[0]);
            setenv("HOME", home.Path().c_str(), 1);
            // The sanitizer runtimes would take these signals first and exit with their own status.
            setenv("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_abort=0:detect_leaks=0", 1);
            setenv("TSAN_OPTIONS", child_tsan_options.c_str(), 1);
            execl(ZV_CRASH_CHILD, ZV_CRASH_CHILD, mode, (char*)0);
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);

        char          ready[16] = { 0 };
        struct pollfd pfd = { from_child[0], POLLIN, 0 };
        if (poll(&pfd, 1, 15000) == 1 && read(from_child[0], ready, sizeof(ready) - 1) > 0 &&
            strncmp(ready, "ready", 5) == 0)
        {
            std::string maps;
            zvTest::ReadFile("/proc/" + std::to_string(pid) + "/maps", &maps);
            zvTest::WriteFile(home / "maps", maps);
            if (signal_to_send)
                kill(pid, signal_to_send);
            else if (write(to_child[1], "go\n", 3) != 3)
                kill(pid, SIGKILL);
        }
        else
        {
            kill(pid, SIGKILL);
        }
        close(to_child[1]);

        // The child ends itself within 20 s (alarm); wait a little longer.
        for (int i = 0; i < 2500; ++i)
        {
            if (waitpid(pid, &run.m_Status, WNOHANG) == pid)
            {
                run.m_Finished = true;
                break;
            }
            usleep(10000);
        }
        if (!run.m_Finished)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &run.m_Status, 0);
        }
        close(from_child[0]);
        return run;
    }

    std::string DumpPath(const zvTest::TempDir& home)
    {
        return home / ".Ombrik/_crash";
    }

    bool Exists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
}

struct DeathCase
{
    const char* m_Mode;
    int         m_Send;       // signal the test sends, 0: the child crashes itself
    int         m_Signum;     // in the dump
    int         m_DiesBy;     // the child's end: this signal, or 0 for exit status 0
    int         m_MinFrames;
    const char* m_Extra;      // the extra-info text the dump must end with, or null
};

static const DeathCase kDeathCases[] = {
    { "wait", SIGSEGV, SIGSEGV, SIGSEGV, 1, 0 },
    { "wait", SIGBUS, SIGBUS, SIGBUS, 1, 0 },
    { "abort", 0, SIGABRT, SIGABRT, 1, 0 },
    { "segv", 0, SIGSEGV, SIGSEGV, 1, 0 },
    { "deep", 0, SIGABRT, SIGABRT, 64, 0 }, // over 64 frames deep: the 64 innermost are kept
    { "extra", 0, SIGABRT, SIGABRT, 1, "extra text" },
    { "dump", 0, zvCrash::SIGNUM_WRITE_DUMP, 0, 1, 0 },
    // The signal lands in compiled Lua, where the unwinder finds no tables: the frames of the handler
    // are still there.
    { "jit", SIGSEGV, SIGSEGV, SIGSEGV, 1, 0 },
    // The module list of the dump is the one at the crash, with the library loaded late.
    { "late", SIGSEGV, SIGSEGV, SIGSEGV, 1, 0 },
};

TEST(CrashDump, EveryWayOfDyingLeavesAWholeDump)
{
    for (const DeathCase& c : kDeathCases)
    {
        SCOPED_TRACE(std::string(c.m_Mode) + " signal " + std::to_string(c.m_Send));
        zvTest::TempDir home("zv_crash");
        ChildRun        run = RunChild(home, c.m_Mode, c.m_Send);
        ASSERT_TRUE(run.m_Finished) << "the child hung";
        if (c.m_DiesBy)
        {
            ASSERT_TRUE(WIFSIGNALED(run.m_Status)) << "status " << run.m_Status;
            EXPECT_EQ(c.m_DiesBy, WTERMSIG(run.m_Status));
        }
        else
        {
            ASSERT_TRUE(WIFEXITED(run.m_Status));
            EXPECT_EQ(0, WEXITSTATUS(run.m_Status));
        }
        ASSERT_TRUE(Exists(DumpPath(home)));

        std::string command = std::string(ZV_PYTHON) + " " ZV_TEST_SOURCE_DIR "/read_crash_dump.py " +
                              DumpPath(home) + " --signum " + std::to_string(c.m_Signum) + " --maps " +
                              (home / "maps") + " --min-frames " + std::to_string(c.m_MinFrames);
        if (c.m_Extra)
            command += std::string(" --extra '") + c.m_Extra + "'";
        std::string output;
        EXPECT_EQ(0, zvTest::RunCommand(command + " 2>&1", &output)) << output;
        EXPECT_NE(std::string::npos, output.find("first_module=" + ChildModuleName())) << output;
        if (c.m_MinFrames == 64)
        {
            EXPECT_NE(std::string::npos, output.find("frames=64")) << output;
        }
    }
}

// Each symbol line gives the offset from its module's load base: addr2line on the child's lines names
// the functions that ran, innermost first, and the exported symbols of the C library name its lines.
TEST(CrashDump, SymbolLinesNameTheFunctionsThatRan)
{
    zvTest::TempDir home("zv_crash");
    ChildRun        run = RunChild(home, "deep", 0);
    ASSERT_TRUE(run.m_Finished) << "the child hung";
    char child[4096], libc[4096];
    ASSERT_NE(nullptr, realpath(ZV_CRASH_CHILD, child));
    ASSERT_NE(nullptr, realpath("/lib/x86_64-linux-gnu/libc.so.6", libc));
    std::string output;
    EXPECT_EQ(0, zvTest::RunCommand(std::string(ZV_PYTHON) + " " ZV_TEST_SOURCE_DIR "/read_crash_dump.py " +
                                        DumpPath(home) + " --signum 6 --functions " + child +
                                        " --exported-functions " + libc + " 2>&1",
                                    &output))
        << output;
    // The innermost frame is the handler's own, taking the trace.
    std::string own = std::string("functions ") + child + ": zvCrash::CaptureBacktrace(";
    EXPECT_NE(std::string::npos, output.find(own)) << output;
    size_t line = output.find(std::string("functions ") + child + ":");
    ASSERT_NE(std::string::npos, line) << output;
    std::string functions = output.substr(line, output.find('\n', line) - line);
    EXPECT_NE(std::string::npos, functions.find(",zvCrash::Handler(int, siginfo_t*, void*),")) << functions;
    EXPECT_NE(std::string::npos, functions.find(",Deep(int),Deep(int),")) << functions;
    EXPECT_NE(std::string::npos, output.find(",abort")) << output;
}

// The extra-info callback faults while the handler runs: the step is given up, the dump keeps its back
// trace without extra text, and the process ends by its signal instead of the handler running again.
TEST(CrashDump, FaultInsideTheHandlerKeepsTheDump)
{
    zvTest::TempDir home("zv_crash");
    ChildRun        run = RunChild(home, "nested", 0);
    ASSERT_TRUE(run.m_Finished) << "the child hung";
    ASSERT_TRUE(WIFSIGNALED(run.m_Status));
    EXPECT_EQ(SIGSEGV, WTERMSIG(run.m_Status));
    ASSERT_TRUE(Exists(DumpPath(home)));
    std::string output;
    EXPECT_EQ(0, zvTest::RunCommand(std::string(ZV_PYTHON) + " " ZV_TEST_SOURCE_DIR "/read_crash_dump.py " +
                                        DumpPath(home) + " --signum 11 --maps " + (home / "maps") + " 2>&1",
                                    &output))
        << output;
}

struct CrashReader : public ::testing::Test
{
    void SetUp() override
    {
        zvLib::SetDebugMode(true);
        m_Home.reset(new zvTest::ScopedEnv("HOME", m_Dir.Path().c_str()));
        zvCrash::Init("9.9.9", "reader");
        ASSERT_TRUE(zvCrash::IsInitialized());
        ASSERT_EQ(DumpPath(m_Dir), zvCrash::GetFilePath());
    }

    void TearDown() override
    {
        zvCrash::Release(1);
        m_Home.reset();
    }

    zvTest::TempDir                  m_Dir{ "zv_crash_reader" };
    std::unique_ptr<zvTest::ScopedEnv> m_Home;
};

TEST_F(CrashReader, NextRunReadsTheDumpOfACrash)
{
    ChildRun run = RunChild(m_Dir, "abort", 0);
    ASSERT_TRUE(run.m_Finished);
    ASSERT_EQ(1, zvCrash::LoadPrevious());
    EXPECT_TRUE(zvCrash::IsValidHandle(1));
    EXPECT_EQ(SIGABRT, zvCrash::GetSignum(1));
    EXPECT_STREQ("1.2.3", zvCrash::GetSysField(1, zvCrash::SYSFIELD_ENGINE_VERSION));
    EXPECT_STREQ("0123456789abcdef", zvCrash::GetSysField(1, zvCrash::SYSFIELD_ENGINE_HASH));
    EXPECT_STREQ("", zvCrash::GetSysField(1, zvCrash::SYSFIELD_ANDROID_BUILD_FINGERPRINT));
    EXPECT_EQ(nullptr, zvCrash::GetSysField(1, zvCrash::SYSFIELD_MAX));
    EXPECT_STREQ("player=42", zvCrash::GetUserField(1, 0));
    EXPECT_EQ(std::string(255, 'u'), zvCrash::GetUserField(1, 31));
    EXPECT_EQ(nullptr, zvCrash::GetUserField(1, 32));
    uint32_t frames = zvCrash::GetBacktraceAddrCount(1);
    EXPECT_GT(frames, 0u);
    EXPECT_NE(nullptr, zvCrash::GetBacktraceAddr(1, 0));
    EXPECT_EQ(nullptr, zvCrash::GetBacktraceAddr(1, frames));
    ASSERT_NE(nullptr, zvCrash::GetModuleName(1, 0));
    EXPECT_EQ(ChildModuleName(), zvCrash::GetModuleName(1, 0));
    EXPECT_NE(nullptr, zvCrash::GetModuleAddr(1, 0));
    EXPECT_EQ(nullptr, zvCrash::GetModuleName(1, 128));
    // The innermost frames (under the sanitizers, after one in its runtime) name the child's module.
    std::string extra = zvCrash::GetExtraData(1);
    size_t      third_line = extra.find('\n', extra.find('\n', extra.find('\n') + 1) + 1);
    EXPECT_NE(std::string::npos, extra.substr(0, third_line).find(ChildModuleName() + "+0x")) << extra;

    zvCrash::Release(1);
    EXPECT_FALSE(zvCrash::IsValidHandle(1));
    EXPECT_EQ(nullptr, zvCrash::GetExtraData(1));
    EXPECT_EQ(0, zvCrash::GetSignum(1));
}

TEST_F(CrashReader, WriteDumpOnRequestKeepsTheProcessGoing)
{
    ASSERT_EQ(zvCrash::RESULT_INVALID_PARAM, zvCrash::SetUserField(32, "x"));
    ASSERT_EQ(zvCrash::RESULT_OK, zvCrash::SetUserField(3, std::string(300, 'v').c_str()));
    LogCapture log;
    zvCrash::WriteDump();
    EXPECT_TRUE(log.Contains("INFO:CRASH: Successfully wrote Crashdump to file: " + DumpPath(m_Dir)));
    ASSERT_EQ(1, zvCrash::LoadPrevious());
    EXPECT_EQ(zvCrash::SIGNUM_WRITE_DUMP, zvCrash::GetSignum(1));
    EXPECT_EQ(std::string(255, 'v'), zvCrash::GetUserField(1, 3));
    EXPECT_STREQ("9.9.9", zvCrash::GetSysField(1, zvCrash::SYSFIELD_ENGINE_VERSION));
    zvCrash::Purge();
    EXPECT_FALSE(Exists(DumpPath(m_Dir)));
}

struct MalformedCase
{
    const char* m_Name;
    uint32_t    m_Version;
    uint32_t    m_StructSize;
    size_t      m_FileSize;   // header included
    const char* m_Log;
};

static const MalformedCase kMalformed[] = {
    { "empty", 2, 51144, 0, "ERROR:CRASH: Crashdump does not contain a valid header." },
    { "half header", 2, 51144, 4, "ERROR:CRASH: Crashdump does not contain a valid header." },
    { "version 3", 3, 51144, 51152,
      "WARNING:CRASH: Crashdump version or format does not match: Crash version: 3.51144  Tool Version: 2.51144" },
    { "other size", 2, 100, 108,
      "WARNING:CRASH: Crashdump version or format does not match: Crash version: 2.100  Tool Version: 2.51144" },
    { "truncated", 2, 51144, 51151, "ERROR:CRASH: Crashdump is incomplete." },
    { "header only", 2, 51144, 8, "ERROR:CRASH: Crashdump is incomplete." },
    { "oversized", 2, 51144, 51153, "ERROR:CRASH: Crashdump is larger than its format allows." },
};

TEST_F(CrashReader, MalformedDumpFilesAreRefused)
{
    for (const MalformedCase& c : kMalformed)
    {
        SCOPED_TRACE(c.m_Name);
        std::string bytes(c.m_FileSize, '\xAB'); // no terminators anywhere: nothing may be read past
        uint32_t    header[2] = { c.m_Version, c.m_StructSize };
        memcpy(&bytes[0], header, std::min(sizeof(header), bytes.size()));
        ASSERT_TRUE(zvTest::WriteFile(DumpPath(m_Dir), bytes));
        LogCapture log;
        EXPECT_EQ(0, zvCrash::LoadPrevious());
        EXPECT_FALSE(zvCrash::IsValidHandle(1));
        EXPECT_TRUE(log.Contains(c.m_Log)) << (log.Lines().empty() ? "" : log.Lines()[0]);
    }

    // The same bytes at their right size load, every text field cut inside its own slot.
    std::string bytes(51152, '\xAB');
    uint32_t    header[2] = { 2, 51144 };
    memcpy(&bytes[0], header, sizeof(header));
    ASSERT_TRUE(zvTest::WriteFile(DumpPath(m_Dir), bytes));
    ASSERT_EQ(1, zvCrash::LoadPrevious());
    EXPECT_EQ(31u, strlen(zvCrash::GetSysField(1, zvCrash::SYSFIELD_ENGINE_VERSION)));
    EXPECT_EQ(255u, strlen(zvCrash::GetUserField(1, 0)));
    EXPECT_EQ(63u, strlen(zvCrash::GetModuleName(1, 127)));
    EXPECT_EQ(32767u, strlen(zvCrash::GetExtraData(1)));
    EXPECT_EQ(64u, zvCrash::GetBacktraceAddrCount(1));
}

// The `crash` module in a script context, over the dump of a real crash.
TEST_F(CrashReader, LuaModuleReadsAndPurgesThePreviousDump)
{
    ChildRun run = RunChild(m_Dir, "abort", 0);
    ASSERT_TRUE(run.m_Finished);
    ASSERT_TRUE(Exists(DumpPath(m_Dir)));

    zvScript::HContext context = zvScript::NewContext(0, 0, true);
    zvScript::Initialize(context);
    lua_State* L = zvScript::GetLuaState(context);
    lua_pushstring(L, DumpPath(m_Dir).c_str());
    lua_setglobal(L, "DUMP_PATH");
    lua_pushstring(L, ChildModuleName().c_str());
    lua_setglobal(L, "CHILD_MODULE");
    LogCapture    log;
    LuaTestReport report = RunLuaTestFile(context, ZV_TEST_SOURCE_DIR "/lua/crash.lua");
    EXPECT_GT(report.m_TestCount, 0u);
    EXPECT_TRUE(report.m_Failures.empty()) << FormatLuaTestFailures(report);
    EXPECT_TRUE(log.Contains("WARNING:CRASH: Userdata value will be truncated to max length 255"));
    EXPECT_FALSE(Exists(DumpPath(m_Dir)));
    zvScript::Finalize(context);
    zvScript::DeleteContext(context);
}

// A module table with an address but no name ends the list that scripts see.
TEST_F(CrashReader, ModuleListEndsAtTheFirstEntryWithoutAName)
{
    static zvCrash::AppState record;
    memset(&record, 0, sizeof(record));
    strcpy(record.m_EngineVersion, "1.0");
    strcpy(record.m_ModuleName[0], "usr/bin/game");
    record.m_ModuleAddr[0] = 0x400000;
    strcpy(record.m_ModuleName[1], "usr/lib/libc.so.6");
    record.m_ModuleAddr[1] = 0x7f0000000000;
    record.m_ModuleAddr[2] = 0x7f0000100000;
    strcpy(record.m_ModuleName[3], "usr/lib/libm.so.6");
    record.m_ModuleAddr[3] = 0x7f0000200000;
    zvCrash::AppStateHeader header = { 2, sizeof(record) };
    std::string             bytes((const char*)&header, sizeof(header));
    bytes.append((const char*)&record, sizeof(record));
    ASSERT_TRUE(zvTest::WriteFile(DumpPath(m_Dir), bytes));

    zvScript::HContext context = zvScript::NewContext(0, 0, true);
    zvScript::Initialize(context);
    lua_State* L = zvScript::GetLuaState(context);
    ASSERT_EQ(0, luaL_dostring(L, "local h = crash.load_previous()\n"
                                  "local m = crash.get_modules(h)\n"
                                  "return #m, m[1].name, m[1].address, m[2].name\n"))
        << lua_tostring(L, -1);
    EXPECT_EQ(2, lua_tointeger(L, -4));
    EXPECT_STREQ("usr/bin/game", lua_tostring(L, -3));
    EXPECT_STREQ("0x400000", lua_tostring(L, -2));
    EXPECT_STREQ("usr/lib/libc.so.6", lua_tostring(L, -1));
    lua_pop(L, 4);
    zvScript::Finalize(context);
    zvScript::DeleteContext(context);
}

// The module list taken from the memory map is the one the mapping lines of smaps give.
TEST(CrashModules, TheMemoryMapListsTheModulesOfSmaps)
{
    static zvCrash::AppState from_smaps;
    static uint64_t          ends[zvCrash::AppState::MODULES_MAX], bases[zvCrash::AppState::MODULES_MAX];
    ASSERT_TRUE(zvCrash::RecordModules("/proc/self/smaps"));
    memcpy(&from_smaps, &zvCrash::g_AppState, sizeof(from_smaps));
    memcpy(ends, zvCrash::g_ModuleEnd, sizeof(ends));
    memcpy(bases, zvCrash::g_ModuleBase, sizeof(bases));
    ASSERT_TRUE(zvCrash::RecordModules("/proc/self/maps"));
    EXPECT_NE(0, from_smaps.m_ModuleName[0][0]);
    EXPECT_EQ(0, memcmp(from_smaps.m_ModuleName, zvCrash::g_AppState.m_ModuleName, sizeof(from_smaps.m_ModuleName)));
    EXPECT_EQ(0, memcmp(from_smaps.m_ModuleAddr, zvCrash::g_AppState.m_ModuleAddr, sizeof(from_smaps.m_ModuleAddr)));
    EXPECT_EQ(0, memcmp(ends, zvCrash::g_ModuleEnd, sizeof(ends)));
    EXPECT_EQ(0, memcmp(bases, zvCrash::g_ModuleBase, sizeof(bases)));
}
