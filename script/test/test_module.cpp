// The module loader: require through the context's copies, bytecode made by luajit -b, chunk names,
// growth of the module tables, hot reload and the release of module resources.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "script/test/script_test_util.h"

namespace
{
    std::string ReadBytecodeFixture()
    {
        std::ifstream file(ZV_TEST_BINARY_DIR "/bytecode_module.bc", std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    struct ModuleTest : public ScriptTest
    {
        void Add(const char* name, const std::string& code, zvhash_t path_hash, void* resource = 0)
        {
            TestSource source(name, code);
            EXPECT_EQ(zvScript::RESULT_OK, zvScript::AddModule(m_Context, source.Get(), name, resource, path_hash));
        }
    };
}

TEST_F(ModuleTest, RequireOfAnUnknownModule)
{
    EXPECT_FALSE(zvScript::ModuleLoaded(m_Context, "missing"));
    std::string error = Eval("select(2, pcall(require, 'missing'))");
    EXPECT_NE(std::string::npos, error.find("module 'missing' not found:\n\tno file 'missing'")) << error;
}

TEST_F(ModuleTest, RequireRunsTheCopyWithItsName)
{
    {
        // The context copies the code: the caller's text may go at once.
        std::string code = "local name = ... return { name = name, value = 7 }";
        Add("util.helpers", code, 100);
        code.assign(code.size(), '!');
    }
    EXPECT_TRUE(zvScript::ModuleLoaded(m_Context, "util.helpers"));
    EXPECT_TRUE(zvScript::ModuleLoaded(m_Context, (zvhash_t)100));
    EXPECT_FALSE(zvScript::ModuleLoaded(m_Context, (zvhash_t)101));
    EXPECT_EQ("util.helpers 7", Eval("require('util.helpers').name .. ' ' .. require('util.helpers').value"));
    EXPECT_EQ("true", Eval("rawequal(require('util.helpers'), package.loaded['util.helpers'])"));
}

TEST_F(ModuleTest, SyntaxErrorIsLoggedAndRaised)
{
    Add("broken", "local x = = 1", 200);
    std::string error = Eval("select(2, pcall(require, 'broken'))");
    EXPECT_EQ("error loading module 'broken'from file 'broken':\n\tbroken:1: unexpected symbol near '='", error);
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Error running script: broken:1: unexpected symbol near '='"));
    EXPECT_TRUE(zvScript::ModuleLoaded(m_Context, "broken")) << "the entry stays";
}

TEST_F(ModuleTest, BytecodeFromLuajitIsPreferredOverText)
{
    std::string bytecode = ReadBytecodeFixture();
    ASSERT_GT(bytecode.size(), 4u);
    ASSERT_EQ(0x1b, (unsigned char)bytecode[0]) << "luajit -b output starts with ESC";
    std::string text = "return { origin = function() return 'text' end }";
    TestSource source("compiled", text, bytecode);
    ASSERT_EQ(zvScript::RESULT_OK, zvScript::AddModule(m_Context, source.Get(), "compiled", 0, 300));
    EXPECT_EQ("bytecode", Eval("require('compiled').origin()"));
    EXPECT_EQ("compiled", Eval("require('compiled').loaded_as"));

    // With an empty bytecode field the text is what runs.
    TestSource text_only("plain", text, "");
    ASSERT_EQ(zvScript::RESULT_OK, zvScript::AddModule(m_Context, text_only.Get(), "plain", 0, 301));
    EXPECT_EQ("text", Eval("require('plain').origin()"));

    // LuaLoad decides the same way.
    ASSERT_EQ(0, zvScript::LuaLoad(L, source.Get()));
    ASSERT_EQ(0, zvScript::PCall(L, 0, 1));
    lua_getfield(L, -1, "origin");
    ASSERT_EQ(0, zvScript::PCall(L, 0, 1));
    EXPECT_STREQ("bytecode", lua_tostring(L, -1));
    lua_pop(L, 2);
}

TEST_F(ModuleTest, ChunkNamesKeepTheLast59Characters)
{
    struct Case
    {
        size_t length;
        size_t shown;
    };
    const Case cases[] = { { 80, 59 }, { 59, 59 }, { 58, 58 }, { 1, 1 } };
    for (const Case& c : cases)
    {
        std::string filename;
        for (size_t i = 0; i < c.length; ++i)
            filename += (char)('a' + i % 26);
        std::string code = "return debug.getinfo(1, 'S').source, debug.getinfo(1, 'S').short_src";
        TestSource source(filename.c_str(), code);
        ASSERT_EQ(0, zvScript::LuaLoad(L, source.Get()));
        ASSERT_EQ(0, zvScript::PCall(L, 0, 2));
        std::string tail = filename.substr(c.length - c.shown);
        EXPECT_EQ("=" + tail, lua_tostring(L, -2)) << c.length;
        EXPECT_EQ(tail, lua_tostring(L, -1)) << c.length;
        lua_pop(L, 2);
    }
}

TEST_F(ModuleTest, LuaLoadLeavesTheCompileErrorOnTheStack)
{
    TestSource source("scripts/bad.script", "function (");
    EXPECT_NE(0, zvScript::LuaLoad(L, source.Get()));
    EXPECT_STREQ("scripts/bad.script:1: '<name>' expected near '('", lua_tostring(L, -1));
    lua_pop(L, 1);
}

TEST_F(ModuleTest, ThreeHundredModulesStayReachable)
{
    for (int i = 0; i < 300; ++i)
    {
        std::string name = "mod" + std::to_string(i);
        Add(name.c_str(), "runs = (runs or 0) + 1 return " + std::to_string(i), 1000 + i);
    }
    for (int i = 0; i < 300; ++i)
    {
        std::string name = "mod" + std::to_string(i);
        EXPECT_TRUE(zvScript::ModuleLoaded(m_Context, name.c_str())) << name;
        EXPECT_TRUE(zvScript::ModuleLoaded(m_Context, (zvhash_t)(1000 + i))) << name;
    }
    EXPECT_EQ("299", Eval("require('mod299')"));
    EXPECT_EQ("0", Eval("require('mod0')"));

    // The path of the first module still leads to its record after the tables grew.
    std::string code = "runs = runs + 100 return 'reloaded'";
    TestSource source("mod0", code);
    EXPECT_EQ(zvScript::RESULT_OK, zvScript::ReloadModule(m_Context, source.Get(), 1000));
    EXPECT_EQ("102", Eval("runs"));
}

TEST_F(ModuleTest, ReloadRerunsButKeepsPackageLoaded)
{
    Add("counter", "count = (count or 0) + 1 return { version = 1 }", 400);
    ASSERT_TRUE(Run("first = require('counter')"));
    std::string code = "count = count + 1 return { version = 2 }";
    TestSource source("counter", code);
    EXPECT_EQ(zvScript::RESULT_OK, zvScript::ReloadModule(m_Context, source.Get(), 400));
    EXPECT_EQ("2", Eval("count"));
    EXPECT_EQ("true", Eval("rawequal(first, package.loaded.counter)"));
    EXPECT_EQ("1", Eval("require('counter').version"));
    // A state that requires it again later gets the new code from the copy.
    EXPECT_EQ("2", Eval("(function() package.loaded.counter = nil return require('counter').version end)()"));
    EXPECT_EQ(m_Top, lua_gettop(L));
}

TEST_F(ModuleTest, ReloadFailures)
{
    TestSource source("x", "return 1");
    m_Log.Clear();
    EXPECT_EQ(zvScript::RESULT_MODULE_NOT_LOADED, zvScript::ReloadModule(m_Context, source.Get(), 999));
    EXPECT_TRUE(m_Log.Lines().empty()) << "nothing is logged";

    Add("reloaded", "return 1", 500);
    TestSource broken("reloaded", "return = 1");
    EXPECT_EQ(zvScript::RESULT_LUA_ERROR, zvScript::ReloadModule(m_Context, broken.Get(), 500));
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Error running script: reloaded:1:"));
    TestSource raising("reloaded", "error('at reload')");
    EXPECT_EQ(zvScript::RESULT_LUA_ERROR, zvScript::ReloadModule(m_Context, raising.Get(), 500));
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: reloaded:1: at reload\nstack traceback:"));
    EXPECT_EQ(m_Top, lua_gettop(L));
}

#ifdef ZV_SCRIPT_TEST_RESOURCE_RECORDER
TEST(ModuleResources, ReleasedWhenTheModulesGo)
{
    zvResource::HFactory factory = (zvResource::HFactory)0x1000;
    int resource_a, resource_b, resource_c;
    g_ReleasedResources.clear();
    zvScript::HContext context = zvScript::NewContext(0, factory, false);
    zvScript::Initialize(context);
    TestSource source("m", "return 1");
    zvScript::AddModule(context, source.Get(), "a", &resource_a, 1);
    zvScript::AddModule(context, source.Get(), "b", &resource_b, 2);
    zvScript::AddModule(context, source.Get(), "no_resource", 0, 3);
    // Adding a name again replaces its record; the resource it held goes.
    zvScript::AddModule(context, source.Get(), "b", &resource_c, 4);
    ASSERT_EQ(1u, g_ReleasedResources.size());
    EXPECT_EQ(&resource_b, g_ReleasedResources[0].second);
    EXPECT_TRUE(zvScript::ModuleLoaded(context, (zvhash_t)2));
    EXPECT_TRUE(zvScript::ModuleLoaded(context, (zvhash_t)4));

    zvScript::Finalize(context);
    zvScript::DeleteContext(context);
    ASSERT_EQ(3u, g_ReleasedResources.size());
    for (size_t i = 1; i < 3; ++i)
        EXPECT_EQ(factory, g_ReleasedResources[i].first);
    std::vector<void*> released = { g_ReleasedResources[1].second, g_ReleasedResources[2].second };
    std::sort(released.begin(), released.end());
    std::vector<void*> expected = { (void*)&resource_a, (void*)&resource_c };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, released);
}
#endif
