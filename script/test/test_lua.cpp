// Runs every Lua test file of script/test/lua/ in a fresh, initialised script context.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "script/test/lua_runner.h"
#include "zvlib/test/log_capture.h"
#include "script/test/script_test_util.h"
#include "zvlib/test/test_util.h"

// Makes one gtest case out of each path that ListLuaTestFiles returns, and runs it through
// RunLuaTestFile in the context of the base fixture. A case passes when the report counts at least
// one test and holds no failure. The remaining tests write small Lua files to a temporary
// directory and look at the report itself, at the log, and at a context that is closed within the
// test.
class LuaFile : public ScriptTest, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(LuaFile, Passes)
{
    LuaTestReport report = RunLuaTestFile(m_Context, GetParam());
    // A file whose functions are misnamed would have no failures either, so an empty run is made
    // to fail.
    EXPECT_GT(report.m_TestCount, 0u) << GetParam() << " defines no test_ function";
    EXPECT_TRUE(report.m_Failures.empty()) << FormatLuaTestFailures(report);
}

// gtest accepts letters, digits and underscores in a parameter name, so a path such as
// "/a/my-file.lua" becomes "my_file". Two files that end up with the same name would clash.
static std::string TestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param.substr(info.param.find_last_of('/') + 1);
    // Cuts the four characters of ".lua"; a shorter file name would make the length wrap around.
    name = name.substr(0, name.size() - 4);
    for (char& c : name)
    {
        // The cast matters because isalnum is undefined for a negative char.
        if (!isalnum((unsigned char)c))
            c = '_';
    }
    return name;
}

// The files are listed when gtest sets up its parameters, not while a test runs.
INSTANTIATE_TEST_SUITE_P(Script, LuaFile, ::testing::ValuesIn(ListLuaTestFiles(ZV_TEST_SOURCE_DIR "/lua")), TestName);

// The runner itself: a failing test is reported with the runtime's traceback, the others still run.
TEST_F(ScriptTest, LuaRunnerReportsFailuresWithTracebacks)
{
    zvTest::TempDir directory("zv_lua_runner");
    ASSERT_NO_FATAL_FAILURE(directory.Write("zv_lua_runner_selftest.lua",
                                            "local function inner() assert_equal(1, 2, 'numbers') end\n"
                                            "function test_b_fails() inner() end\n"
                                            "function test_a_passes() assert_equal('x', 'x') end\n"));
    LuaTestReport report = RunLuaTestFile(m_Context, directory / "zv_lua_runner_selftest.lua");
    EXPECT_EQ(2u, report.m_TestCount);
    // Asserted, since the lines below index the first failure.
    ASSERT_EQ(1u, report.m_Failures.size());
    EXPECT_EQ("test_b_fails", report.m_Failures[0].m_Test);
    EXPECT_EQ("zv_lua_runner_selftest.lua:1: numbers: expected 1, got 2", report.m_Failures[0].m_Error);
    EXPECT_NE(std::string::npos, report.m_Failures[0].m_Traceback.find("stack traceback:\n"));
    EXPECT_NE(std::string::npos,
              report.m_Failures[0].m_Traceback.find("zv_lua_runner_selftest.lua:2: in function <zv_lua_runner_selftest.lua:2>"))
        << report.m_Failures[0].m_Traceback;
}

// An error the runtime cannot read through metamethods: it is read raw, reported, and the process and
// the next tests go on. Without a debug table the error is still logged.
TEST_F(ScriptTest, HostileErrorValuesAreReadRaw)
{
    zvTest::TempDir directory("zv_lua_runner");
    ASSERT_NO_FATAL_FAILURE(directory.Write("raising_error_object.lua",
        "function test_a_raising_index()\n"
        "    error(setmetatable({}, { __index = function() error('index raised') end }))\n"
        "end\n"
        "function test_b_next() end\n"));
    LuaTestReport report = RunLuaTestFile(m_Context, directory / "raising_error_object.lua");
    EXPECT_EQ(2u, report.m_TestCount);
    ASSERT_EQ(1u, report.m_Failures.size());
    EXPECT_EQ("test_a_raising_index", report.m_Failures[0].m_Test);
    // The table's __index raises an error, so a fixed text stands in for the message and none of
    // the object's fields is used.
    EXPECT_EQ("(error object is not a string)", report.m_Failures[0].m_Error);

    // Created after the first file has run, so it does not hold that file's output.
    LogCapture log;
    // With debug gone, an ordinary lookup of a missing global would raise through __index. The
    // second function has to run after the first, as it puts the metatable and the debug table
    // back.
    ASSERT_NO_FATAL_FAILURE(directory.Write("no_debug_table.lua",
        "local saved = debug\n"
        "function test_a_fails_without_debug()\n"
        "    debug = nil\n"
        "    setmetatable(_G, { __index = function(_, key) error('no global ' .. key) end })\n"
        "    error('plain failure')\n"
        "end\n"
        "function test_b_restores()\n"
        "    setmetatable(_G, nil)\n"
        "    debug = saved\n"
        "end\n"));
    report = RunLuaTestFile(m_Context, directory / "no_debug_table.lua");
    EXPECT_TRUE(report.m_Failures.empty()) << "nothing to report to without the debug table";
    EXPECT_TRUE(log.Contains("plain failure"));
}

// Finalisers run when DeleteContext closes the state, after Finalize: they may still intern hashes.
TEST(ScriptContext, FinalisersAtCloseCanHash)
{
    zvTest::TempDir directory("zv_lua_runner");
    // The proxy stays reachable through the global kept, so its finaliser waits until the state is
    // closed.
    ASSERT_NO_FATAL_FAILURE(directory.Write("finaliser_at_close.lua",
        "function test_keep_a_finaliser()\n"
        "    kept = newproxy(true)\n"
        "    getmetatable(kept).__gc = function() finalised = hash('at_close') end\n"
        "end\n"));
    // Uses a context of its own because the test has to delete it before it ends.
    zvScript::HContext context = zvScript::NewContext(0, 0, false);
    zvScript::Initialize(context);
    LuaTestReport report = RunLuaTestFile(context, directory / "finaliser_at_close.lua");
    EXPECT_TRUE(report.m_Failures.empty()) << FormatLuaTestFailures(report);
    // Read before Finalize, so the difference at the end covers both closing steps.
    int refs = zvScript::GetLuaRefCount();
    zvScript::Finalize(context);
    zvScript::DeleteContext(context);
    EXPECT_EQ(refs - 1, zvScript::GetLuaRefCount()) << "the context table's reference went with the state";
}
