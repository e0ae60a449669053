// GUI scripts: the script runner's entry points and callbacks, and the gui module's functions run
// from Lua test files against a real scene.
#include "gui/test/gui_script_test_util.h"

using namespace zvGuiTest;

namespace
{
    class GuiScript : public ScriptTest
    {
    };

    class GuiLuaFile : public ScriptTest, public ::testing::WithParamInterface<const char*>
    {
    };
}

TEST_P(GuiLuaFile, Passes)
{
    LogCapture log;
    m_Log = &log;
    LuaTestReport report = RunFile(std::string(ZV_TEST_SOURCE_DIR) + "/lua/" + GetParam() + ".lua");
    m_Log = 0;
    EXPECT_GT(report.m_TestCount, 0u);
    EXPECT_TRUE(report.m_Failures.empty()) << FormatLuaTestFailures(report);
}

INSTANTIATE_TEST_SUITE_P(Files, GuiLuaFile, ::testing::Values("node", "animation", "spine", "particlefx", "leaks"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
