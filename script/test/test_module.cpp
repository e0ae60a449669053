// The module loader: require through the context's copies, bytecode made by luajit -b, chunk names,
// growth of the module tables, hot reload and the release of module resources.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/resource.h"
#include "resource/test/resource_test_util.h"
#include "rsf/rsf.h"
#include "script/test/script_test_util.h"
#include "zvlib/test/test_util.h"

namespace
{
    // Feeds the module loader with sources built in memory, registered under a name and a path
    // hash: scripts reach a module by its name through require, while ReloadModule finds it by the
    // path hash. Most checks run a short Lua expression and compare its text, so they see what a
    // script would see. The sources live only briefly, which puts the context's own copies to the
    // test. The last fixture gets its sources from a resource factory instead, and uses reference
    // counts and a list of destroyed files to follow who holds each resource.
    struct ModuleTest : public ScriptTest
    {
        // The source is gone when this returns, so later requires depend on what AddModule copied.
        // A resource of 0 means that the context has nothing to release for the module.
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
    // pcall returns false and then the message, and select(2, ...) picks the message.
    std::string error = Eval("select(2, pcall(require, 'missing'))");
    EXPECT_NE(std::string::npos, error.find("module 'missing' not found:\n\tno file 'missing'")) << error;
}

TEST_F(ModuleTest, RequireRunsTheCopyWithItsName)
{
    {
        // The context copies the code: the caller's text may go at once.
        std::string code = "local name = ... return { name = name, value = 7 }";
        Add("util.helpers", code, 100);
        // Overwrites the text in place, so a loader that had kept a pointer would now compile
        // exclamation marks.
        code.assign(code.size(), '!');
    }
    EXPECT_TRUE(zvScript::ModuleLoaded(m_Context, "util.helpers"));
    // The cast selects the overload that takes a path hash instead of a name.
    EXPECT_TRUE(zvScript::ModuleLoaded(m_Context, (zvhash_t)100));
    EXPECT_FALSE(zvScript::ModuleLoaded(m_Context, (zvhash_t)101));
    // The chunk receives the module's name as its argument, which comes back in the name field.
    EXPECT_EQ("util.helpers 7", Eval("require('util.helpers').name .. ' ' .. require('util.helpers').value"));
    EXPECT_EQ("true", Eval("rawequal(require('util.helpers'), package.loaded['util.helpers'])"));
}

TEST_F(ModuleTest, SyntaxErrorIsLoggedAndRaised)
{
    // AddModule accepts this text, so the code is compiled when it is first required and not when
    // it is added.
    Add("broken", "local x = = 1", 200);
    std::string error = Eval("select(2, pcall(require, 'broken'))");
    EXPECT_EQ("error loading module 'broken'from file 'broken':\n\tbroken:1: unexpected symbol near '='", error);
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Error running script: broken:1: unexpected symbol near '='"));
    EXPECT_TRUE(zvScript::ModuleLoaded(m_Context, "broken")) << "the entry stays";
}

TEST_F(ModuleTest, BytecodeFromLuajitIsPreferredOverText)
{
    std::string bytecode = zvTest::ReadFile(ZV_TEST_BINARY_DIR "/bytecode_module.bc");
    ASSERT_GT(bytecode.size(), 4u);
    ASSERT_EQ(0x1b, (unsigned char)bytecode[0]) << "luajit -b output starts with ESC";
    // The text and the bytecode answer differently to origin(), which shows which of the two ran.
    std::string text = "return { origin = function() return 'text' end }";
    TestSource source("compiled", text, bytecode);
    ASSERT_EQ(zvScript::RESULT_OK, zvScript::AddModule(m_Context, source.Get(), "compiled", 0, 300));
    EXPECT_EQ("bytecode", Eval("require('compiled').origin()"));
    // The name is passed to a chunk loaded from bytecode as well.
    EXPECT_EQ("compiled", Eval("require('compiled').loaded_as"));

    // With an empty bytecode field the text is what runs.
    TestSource text_only("plain", text, "");
    // Added under another name and path, so the result cached for "compiled" cannot answer for it.
    ASSERT_EQ(zvScript::RESULT_OK, zvScript::AddModule(m_Context, text_only.Get(), "plain", 0, 301));
    EXPECT_EQ("text", Eval("require('plain').origin()"));

    // LuaLoad decides the same way.
    ASSERT_EQ(0, zvScript::LuaLoad(L, source.Get()));
    // Runs the chunk, which leaves the module's table; origin is then fetched from it and called.
    // The table and the result make up the two values popped at the end.
    ASSERT_EQ(0, zvScript::PCall(L, 0, 1));
    lua_getfield(L, -1, "origin");
    ASSERT_EQ(0, zvScript::PCall(L, 0, 1));
    EXPECT_STREQ("bytecode", lua_tostring(L, -1));
    lua_pop(L, 2);
}

// LuaJIT's bytecode reader trusts its input: bytecode that does not match the digest the content
// builder wrote beside it is never read. A module with text falls back to it; one without is refused
// with a compile error, by require, LuaLoad and hot reload alike, and a refused reload keeps the old code.
TEST_F(ModuleTest, DamagedBytecodeIsNeverRead)
{
    std::string bytecode = zvTest::ReadFile(ZV_TEST_BINARY_DIR "/bytecode_module.bc");
    ASSERT_GT(bytecode.size(), 16u);
    std::string text = "return { origin = function() return 'text' end }";
    // The module to be reloaded has no text, so the later answer "bytecode" can come from nothing
    // but its intact bytecode.
    ASSERT_EQ(zvScript::RESULT_OK, zvScript::AddModule(m_Context, TestSource("good", "", bytecode).Get(), "reloaded", 0, 400));
    EXPECT_EQ("bytecode", Eval("require('reloaded').origin()"));

    int refused = 0;
    // Damages one position per round, so that the header, the body and the last byte are each
    // covered.
    for (size_t at = 0; at < bytecode.size(); ++at)
    {
        SCOPED_TRACE(at);
        std::string damaged = bytecode;
        damaged[at] = at == 6 ? 0x01 : (char)(damaged[at] ^ 0x41);
        std::string name = "damaged" + std::to_string(at);

        // The intact bytecode is handed over beside the damaged one, so that the digest belongs to
        // the intact bytes and does not match.
        TestSource with_text(name, text, damaged, &bytecode);
        ASSERT_EQ(zvScript::RESULT_OK, zvScript::AddModule(m_Context, with_text.Get(), name.c_str(), 0, 1000 + at));
        EXPECT_EQ("text", Eval(("require('" + name + "').origin()").c_str()));

        TestSource bare(name + "b", "", damaged, &bytecode);
        // The path hashes start at 5000 to stay clear of those from 1000 up, which holds as long
        // as the bytecode has no more than 4000 bytes.
        ASSERT_EQ(zvScript::RESULT_OK, zvScript::AddModule(m_Context, bare.Get(), (name + "b").c_str(), 0, 5000 + at));
        std::string err = Eval(("select(2, pcall(require, '" + name + "b'))").c_str());
        EXPECT_NE(std::string::npos, err.find("damaged bytecode")) << err;
        int top = lua_gettop(L);
        EXPECT_EQ(LUA_ERRSYNTAX, zvScript::LuaLoad(L, bare.Get()));
        // A failed LuaLoad leaves its message on the stack; without this the stack would grow by
        // one in each round.
        lua_settop(L, top);

        // Path hash 400 belongs to the module "reloaded", so each round tries to replace that good
        // code. Refusals are counted and compared with the number of positions after the loop.
        if (zvScript::ReloadModule(m_Context, bare.Get(), 400) == zvScript::RESULT_LUA_ERROR)
            ++refused;
    }
    EXPECT_EQ((int)bytecode.size(), refused);
    // Forgets the cached result, so that the next require has to run the code the context holds.
    ASSERT_TRUE(Run("package.loaded['reloaded'] = nil"));
    EXPECT_EQ("bytecode", Eval("require('reloaded').origin()"))
        << "the refused reloads kept the module's code";

    // Bytecode without a digest is not trusted either; text that is bytecode is compiled as text.
    TestSource unsigned_source("unsigned", text, bytecode);
    // An empty digest field means there is nothing to compare with, so the text is used although
    // the bytecode itself is intact.
    unsigned_source.m_Source.m_Bytecode64Sha256.m_Count = 0;
    ASSERT_EQ(zvScript::RESULT_OK, zvScript::AddModule(m_Context, unsigned_source.Get(), "unsigned", 0, 401));
    EXPECT_EQ("text", Eval("require('unsigned').origin()"));
    // Here the bytecode sits in the text field. Text is loaded in text mode, in which Lua refuses
    // a binary chunk whatever its contents.
    TestSource smuggled("smuggled", bytecode);
    ASSERT_EQ(zvScript::RESULT_OK, zvScript::AddModule(m_Context, smuggled.Get(), "smuggled", 0, 402));
    std::string err = Eval("select(2, pcall(require, 'smuggled'))");
    EXPECT_NE(std::string::npos, err.find("attempt to load chunk with wrong mode")) << err;
}

TEST_F(ModuleTest, ChunkNamesKeepTheLast59Characters)
{
    struct Case
    {
        size_t length;
        size_t shown;
    };
    // The lengths lie on both sides of the limit: 80 loses its first 21 characters, 59 just fits,
    // and 58 and 1 are kept whole.
    const Case cases[] = { { 80, 59 }, { 59, 59 }, { 58, 58 }, { 1, 1 } };
    for (const Case& c : cases)
    {
        std::string filename;
        // Running through the alphabet makes the beginning and the end differ, so keeping the
        // wrong part would be noticed.
        for (size_t i = 0; i < c.length; ++i)
            filename += (char)('a' + i % 26);
        std::string code = "return debug.getinfo(1, 'S').source, debug.getinfo(1, 'S').short_src";
        TestSource source(filename.c_str(), code);
        ASSERT_EQ(0, zvScript::LuaLoad(L, source.Get()));
        ASSERT_EQ(0, zvScript::PCall(L, 0, 2));
        std::string tail = filename.substr(c.length - c.shown);
        // The leading "=" tells Lua to show the name as it is; it is part of source but not of
        // short_src. With 60 bytes for short_src including the closing zero, 59 characters are the
        // most it can show.
        EXPECT_EQ("=" + tail, lua_tostring(L, -2)) << c.length;
        EXPECT_EQ(tail, lua_tostring(L, -1)) << c.length;
        lua_pop(L, 2);
    }
}

TEST_F(ModuleTest, LuaLoadLeavesTheCompileErrorOnTheStack)
{
    TestSource source("scripts/bad.script", "function (");
    // The message stays on top of the stack, and the caller has to pop it.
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
    // A second loop, so that the early modules are looked up after the later ones have made the
    // tables grow.
    for (int i = 0; i < 300; ++i)
    {
        std::string name = "mod" + std::to_string(i);
        EXPECT_TRUE(zvScript::ModuleLoaded(m_Context, name.c_str())) << name;
        EXPECT_TRUE(zvScript::ModuleLoaded(m_Context, (zvhash_t)(1000 + i))) << name;
    }
    // Just two of the modules are run, which leaves the shared counter runs at 2.
    EXPECT_EQ("299", Eval("require('mod299')"));
    EXPECT_EQ("0", Eval("require('mod0')"));

    // The path of the first module still leads to its record after the tables grew.
    std::string code = "runs = runs + 100 return 'reloaded'";
    TestSource source("mod0", code);
    EXPECT_EQ(zvScript::RESULT_OK, zvScript::ReloadModule(m_Context, source.Get(), 1000));
    // The 2 from the two requires and 100 from the reload: the new code ran once, in the same
    // global environment.
    EXPECT_EQ("102", Eval("runs"));
}

TEST_F(ModuleTest, ReloadRerunsButKeepsPackageLoaded)
{
    Add("counter", "count = (count or 0) + 1 return { version = 1 }", 400);
    // Keeps the table of the first version to compare with after the reload.
    ASSERT_TRUE(Run("first = require('counter')"));
    std::string code = "count = count + 1 return { version = 2 }";
    TestSource source("counter", code);
    EXPECT_EQ(zvScript::RESULT_OK, zvScript::ReloadModule(m_Context, source.Get(), 400));
    // The new code did run during the reload, and it saw the global that the first version had
    // set.
    EXPECT_EQ("2", Eval("count"));
    // The result of the reloaded chunk is dropped, so scripts that hold the old table and those
    // that require it again share one object.
    EXPECT_EQ("true", Eval("rawequal(first, package.loaded.counter)"));
    EXPECT_EQ("1", Eval("require('counter').version"));
    // A state that requires it again later gets the new code from the copy.
    EXPECT_EQ("2", Eval("(function() package.loaded.counter = nil return require('counter').version end)()"));
    EXPECT_EQ(m_Top, lua_gettop(L));
}

TEST_F(ModuleTest, ReloadFailures)
{
    TestSource source("x", "return 1");
    // Emptied first, so that the check below speaks for this reload alone.
    m_Log.Clear();
    EXPECT_EQ(zvScript::RESULT_MODULE_NOT_LOADED, zvScript::ReloadModule(m_Context, source.Get(), 999));
    EXPECT_TRUE(m_Log.Lines().empty()) << "nothing is logged";

    Add("reloaded", "return 1", 500);
    // This one fails when it is compiled, the next when it is run. The result is the same for
    // both, but the log of the second carries a traceback.
    TestSource broken("reloaded", "return = 1");
    EXPECT_EQ(zvScript::RESULT_LUA_ERROR, zvScript::ReloadModule(m_Context, broken.Get(), 500));
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Error running script: reloaded:1:"));
    TestSource raising("reloaded", "error('at reload')");
    EXPECT_EQ(zvScript::RESULT_LUA_ERROR, zvScript::ReloadModule(m_Context, raising.Get(), 500));
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: reloaded:1: at reload\nstack traceback:"));
    // Neither failure may leave its message on the stack.
    EXPECT_EQ(m_Top, lua_gettop(L));
}

// A small resource type whose object is the loaded LuaSource message, the way module resources hold
// their code; its destroy callback records each source's file name.
namespace
{
    // The loaded message itself becomes the resource, so a pointer from zvResource::Get can be
    // cast to LuaSource. If loading fails, nothing is stored.
    zvResource::Result ModuleResourceCreate(const zvResource::ResourceCreateParams& params)
    {
        void* message = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, zvLuaRSF::LuaSource::m_RSFDescriptor, &message) !=
            zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        params.m_Resource->m_Resource = message;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ModuleResourceDestroy(const zvResource::ResourceDestroyParams& params)
    {
        zvLuaRSF::LuaSource* source = (zvLuaRSF::LuaSource*)params.m_Resource->m_Resource;
        ((std::vector<std::string>*)params.m_Context)->push_back(source->m_Filename);
        zvRSF::FreeMessage(source);
        return zvResource::RESULT_OK;
    }

    // Not based on ScriptTest, because the test creates and deletes its contexts itself to see
    // what each step releases.
    struct ModuleResources : public ::testing::Test
    {
        void SetUp() override
        {
            zvLib::SetDebugMode(true);
            for (const char* name : { "helpers_v1", "helpers_v2", "shared" })
            {
                std::string bytes =
                    zvTest::ReadFile(std::string(ZV_TEST_BINARY_DIR "/module_resources/") + name + ".modulec");
                ASSERT_FALSE(bytes.empty()) << name;
                // Written under the directory that the factory is rooted in, so the resource path
                // is "/modules/" and the file name.
                m_Dir.Write(std::string("modules/") + name + ".modulec", bytes);
            }
            zvResource::NewFactoryParams params;
            m_Factory = zvResource::NewFactory(&params, m_Dir.Path().c_str());
            ASSERT_TRUE(m_Factory);
            ASSERT_EQ(zvResource::RESULT_OK, zvResource::RegisterType(m_Factory, "modulec", &m_Destroyed, 0, ModuleResourceCreate,
                                                                      0, ModuleResourceDestroy, 0));
        }

        void TearDown() override
        {
            // An assertion in SetUp may have ended it before the factory was made.
            if (m_Factory)
                zvResource::DeleteFactory(m_Factory);
        }

        // Gets the resource and hands it, with its path hash, to the context, which then holds the reference.
        zvLuaRSF::LuaSource* AddFromResource(zvScript::HContext context, const char* module_name, const char* path,
                                             zvhash_t* out_path_hash = 0)
        {
            void* resource = 0;
            // Get adds a reference that is not given back here; the context takes it over and
            // releases it when the module is replaced or the context is deleted.
            EXPECT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, path, &resource));
            zvhash_t path_hash = 0;
            EXPECT_EQ(zvResource::RESULT_OK, zvResource::GetPath(m_Factory, resource, &path_hash));
            zvLuaRSF::LuaSource* source = (zvLuaRSF::LuaSource*)resource;
            // EXPECT does not stop the function, so a failed Get is caught here and passed on as
            // null.
            if (source)
            {
                EXPECT_EQ(zvScript::RESULT_OK, zvScript::AddModule(context, source, module_name, resource, path_hash));
            }
            if (out_path_hash)
                *out_path_hash = path_hash;
            return source;
        }

        std::string Eval(zvScript::HContext context, const char* code)
        {
            lua_State* L = zvScript::GetLuaState(context);
            int top = lua_gettop(L);
            std::string chunk = std::string("return tostring(") + code + ")";
            EXPECT_EQ(0, luaL_loadbuffer(L, chunk.c_str(), chunk.size(), "=test"));
            std::string result = zvScript::PCall(L, 0, 1) == 0 && lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            // Puts the stack back whether the call gave a string, gave something else or failed;
            // the last two yield an empty string.
            lua_settop(L, top);
            return result;
        }

        zvResourceTest::TempDir  m_Dir;
        zvResource::HFactory     m_Factory = 0;
        std::vector<std::string> m_Destroyed;
    };
}

TEST_F(ModuleResources, ReleasedWhenReplacedAndWhenTheContextGoes)
{
    // The context is given the factory because it has to release the module resources through it.
    zvScript::HContext context = zvScript::NewContext(0, m_Factory, false);
    zvScript::Initialize(context);
    zvhash_t v1_path = 0;
    zvLuaRSF::LuaSource* v1 = AddFromResource(context, "helpers", "/modules/helpers_v1.modulec", &v1_path);
    zvLuaRSF::LuaSource* shared = AddFromResource(context, "shared", "/modules/shared.modulec");
    TestSource plain("plain", "return 'plain'");
    ASSERT_EQ(zvScript::RESULT_OK, zvScript::AddModule(context, plain.Get(), "plain", 0, 9));
    ASSERT_TRUE(v1 && shared);
    // This is the one reference from Get, so AddModule took it over without adding another.
    EXPECT_EQ(1u, zvResource::GetRefCount(m_Factory, v1));
    EXPECT_TRUE(zvScript::ModuleLoaded(context, v1_path));
    EXPECT_EQ("helpers 1", Eval(context, "require('helpers').name .. ' ' .. require('helpers').version"));

    // Adding the name again from another resource releases the one it held, here its last reference.
    zvhash_t v2_path = 0;
    zvLuaRSF::LuaSource* v2 = AddFromResource(context, "helpers", "/modules/helpers_v2.modulec", &v2_path);
    ASSERT_TRUE(v2);
    EXPECT_EQ(std::vector<std::string>{ "/modules/helpers_v1.lua" }, m_Destroyed);
    // Asked by path hash, as the object that v1 points to has been freed.
    EXPECT_EQ(0u, zvResource::GetRefCount(m_Factory, v1_path));
    EXPECT_EQ(1u, zvResource::GetRefCount(m_Factory, v2));
    // The cached table of version 1 would still answer, so it is removed before requiring again.
    EXPECT_EQ("2", Eval(context, "(function() package.loaded.helpers = nil return require('helpers').version end)()"));

    // A hot reload replaces only the context's copy of the code; the resource stays held.
    TestSource reloaded("helpers", "return { version = 3 }");
    // The entry is found under v2_path, so adding the name again also moved it to the new path.
    EXPECT_EQ(zvScript::RESULT_OK, zvScript::ReloadModule(context, reloaded.Get(), v2_path));
    EXPECT_EQ(1u, zvResource::GetRefCount(m_Factory, v2));
    EXPECT_EQ(1u, m_Destroyed.size());
    EXPECT_EQ("3", Eval(context, "(function() package.loaded.helpers = nil return require('helpers').version end)()"));

    // A second context holds its own reference to the shared module; deleting it leaves ours.
    zvScript::HContext other = zvScript::NewContext(0, m_Factory, false);
    zvScript::Initialize(other);
    // The factory gives out the same object for the same path, so two contexts share one message
    // and the count goes to 2.
    EXPECT_EQ(shared, AddFromResource(other, "shared", "/modules/shared.modulec"));
    EXPECT_EQ(2u, zvResource::GetRefCount(m_Factory, shared));
    EXPECT_EQ("shared", Eval(other, "require('shared')"));
    zvScript::Finalize(other);
    zvScript::DeleteContext(other);
    // Deleting the second context gives back one reference, which is not the last, so nothing is
    // destroyed.
    EXPECT_EQ(1u, zvResource::GetRefCount(m_Factory, shared));
    EXPECT_EQ(1u, m_Destroyed.size());

    // The last context releases what it still holds; the module without a resource releases nothing.
    zvScript::Finalize(context);
    zvScript::DeleteContext(context);
    ASSERT_EQ(3u, m_Destroyed.size());
    // The order in which the last two are released is not fixed, so they are sorted. The first
    // entry stays in place, as helpers_v1 was destroyed earlier.
    std::sort(m_Destroyed.begin() + 1, m_Destroyed.end());
    EXPECT_EQ((std::vector<std::string>{ "/modules/helpers_v1.lua", "/modules/helpers_v2.lua", "/modules/shared.lua" }),
              m_Destroyed);
    EXPECT_EQ(0u, zvResource::GetRefCount(m_Factory, v2_path));
}
