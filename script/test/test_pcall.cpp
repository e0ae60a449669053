// Protected calls: logged errors with tracebacks, the game's error hook, the traceback's trimming and
// length limit, and the stack guard of native bindings.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/test/script_test_util.h"

namespace
{
    // Collects what the error hook receives.
    struct HookCall
    {
        std::string m_Kind;
        std::string m_Error;
        std::string m_Traceback;
    };
    std::vector<HookCall> g_HookCalls;

    int RecordingHook(lua_State* L)
    {
        g_HookCalls.push_back({ lua_tostring(L, 1), lua_tostring(L, 2), lua_tostring(L, 3) });
        return 0;
    }

    // The log line with the error and its traceback, or "" when none was logged.
    std::string ErrorLine(LogCapture& log)
    {
        for (const std::string& line : log.Lines())
        {
            if (line.find("ERROR:SCRIPT: ") == 0 && line.find("stack traceback:") != std::string::npos)
                return line;
        }
        return "";
    }

    std::vector<std::string> Split(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        size_t end;
        while ((end = text.find('\n', start)) != std::string::npos)
        {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        lines.push_back(text.substr(start));
        return lines;
    }

    struct PCallTest : public ScriptTest
    {
        void SetUp() override
        {
            ScriptTest::SetUp();
            g_HookCalls.clear();
        }

        void InstallHook()
        {
            lua_getglobal(L, "debug");
            lua_pushcfunction(L, RecordingHook);
            lua_setfield(L, -2, "__error_handler");
            lua_pop(L, 1);
        }
    };
}

TEST_F(PCallTest, ErrorIsLoggedWithTracebackAndHandedToTheHook)
{
    InstallHook();
    ASSERT_FALSE(Run("local function callback()\n"
                     "  error('short message')\n"
                     "end\n"
                     "callback()\n"));
    std::string line = ErrorLine(m_Log);
    ASSERT_NE("", line);
    const std::string expected_traceback = "stack traceback:\n"
                                           "  [C]:-1: in function error\n"
                                           "  test:2: in function callback\n"
                                           "  test:4: in main chunk\n";
    EXPECT_EQ("ERROR:SCRIPT: test:2: short message\n" + expected_traceback + "\n", line);

    ASSERT_EQ(1u, g_HookCalls.size());
    EXPECT_EQ("lua", g_HookCalls[0].m_Kind);
    EXPECT_EQ("test:2: short message", g_HookCalls[0].m_Error);
    EXPECT_EQ(expected_traceback, g_HookCalls[0].m_Traceback);
}

// The message handler is made once per state and kept where native code finds it again. Scripts reach
// the registry through the debug library and may replace debug or the globals: none of that may change
// what a failure reports, for calls through PCall and for runs of calls under one pushed handler.
TEST_F(PCallTest, ScriptsThatReplaceWhatTheyReachKeepErrorReportingAsItIs)
{
    InstallHook();
    const char* failing = "local function callback()\n"
                          "  error('short message')\n"
                          "end\n"
                          "callback()\n";
    const std::string expected_traceback = "stack traceback:\n"
                                           "  [C]:-1: in function error\n"
                                           "  test:2: in function callback\n"
                                           "  test:4: in main chunk\n";
    // Each step adds to the ones before it.
    const char* tamperings[] = {
        // Every function the registry holds outside its reference slots becomes a forged handler.
        "local registry, replaced = debug.getregistry(), 0\n"
        "for key, value in pairs(registry) do\n"
        "  if type(value) == 'function' and (type(key) ~= 'number' or key < 1) then\n"
        "    registry[key] = function(e) return 'forged' end\n"
        "    replaced = replaced + 1\n"
        "  end\n"
        "end\n"
        "assert(replaced > 0, 'the handler is in the registry')\n",
        // The same with a native function of another kind.
        "local registry = debug.getregistry()\n"
        "for key, value in pairs(registry) do\n"
        "  if type(value) == 'function' and (type(key) ~= 'number' or key < 1) then registry[key] = print end\n"
        "end\n",
        // A new debug table that keeps only the hook, and globals that raise on unknown names.
        "debug = { __error_handler = debug.__error_handler }\n"
        "setmetatable(_G, { __index = function(t, k) error('no global ' .. tostring(k)) end })\n",
    };
    for (const char* tampering : tamperings)
    {
        ASSERT_TRUE(Run(tampering)) << tampering;
        for (int pushed_handler = 0; pushed_handler < 2; ++pushed_handler)
        {
            g_HookCalls.clear();
            m_Log.Clear();
            if (pushed_handler)
            {
                zvScript::PushErrorHandler(L);
                int handler = lua_gettop(L);
                ASSERT_EQ(0, luaL_loadbuffer(L, failing, strlen(failing), "=test"));
                EXPECT_EQ(LUA_ERRRUN, zvScript::PCallWithHandler(L, 0, 0, handler));
                EXPECT_EQ(handler, lua_gettop(L));
                lua_pop(L, 1);
            }
            else
                EXPECT_FALSE(Run(failing));
            EXPECT_EQ("ERROR:SCRIPT: test:2: short message\n" + expected_traceback + "\n", ErrorLine(m_Log)) << tampering;
            ASSERT_EQ(1u, g_HookCalls.size()) << tampering;
            EXPECT_EQ("test:2: short message", g_HookCalls[0].m_Error);
            EXPECT_EQ(expected_traceback, g_HookCalls[0].m_Traceback);
        }
    }
    EXPECT_EQ(m_Top, lua_gettop(L));
}

TEST_F(PCallTest, StackAfterAFailedCallIsAsBefore)
{
    lua_pushinteger(L, 11);
    int top = lua_gettop(L);
    luaL_loadstring(L, "local a = ... error('x' .. a)");
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    EXPECT_EQ(LUA_ERRRUN, zvScript::PCall(L, 2, 1));
    EXPECT_EQ(top, lua_gettop(L));
    EXPECT_EQ(11, lua_tointeger(L, -1));
    lua_pop(L, 1);

    luaL_loadstring(L, "return 1, 2, 3");
    EXPECT_EQ(0, zvScript::PCall(L, 0, LUA_MULTRET));
    EXPECT_EQ(m_Top + 3, lua_gettop(L));
    lua_settop(L, m_Top);
}

TEST_F(PCallTest, DeepRecursionTracebackIsTrimmed)
{
    InstallHook();
    ASSERT_FALSE(Run("local function recurse(n)\n"
                     "  if n == 0 then error('bottom') end\n"
                     "  recurse(n - 1)\n"
                     "  return n\n"
                     "end\n"
                     "recurse(39)\n"));
    ASSERT_EQ(1u, g_HookCalls.size());
    EXPECT_EQ("test:2: bottom", g_HookCalls[0].m_Error);
    // 42 levels: error, 40 calls of recurse, the main chunk.
    std::vector<std::string> lines = Split(g_HookCalls[0].m_Traceback);
    std::vector<std::string> expected = { "stack traceback:", "  [C]:-1: in function error", "  test:2: in function recurse" };
    for (int i = 0; i < 9; ++i)
        expected.push_back("  test:3: in function recurse");
    expected.push_back("");
    // The marker "\n\t..." comes right after the eleventh line, the last ten levels right after it.
    expected.push_back("\t...  test:3: in function recurse");
    for (int i = 0; i < 8; ++i)
        expected.push_back("  test:3: in function recurse");
    expected.push_back("  test:6: in main chunk");
    expected.push_back("");
    EXPECT_EQ(expected, lines) << g_HookCalls[0].m_Traceback;
}

TEST_F(PCallTest, TwentyTwoLevelsAreAllShown)
{
    InstallHook();
    // error, 20 calls of recurse, the main chunk.
    ASSERT_FALSE(Run("local function recurse(n)\n"
                     "  if n == 0 then error('bottom') end\n"
                     "  recurse(n - 1)\n"
                     "  return n\n"
                     "end\n"
                     "recurse(19)\n"));
    ASSERT_EQ(1u, g_HookCalls.size());
    std::vector<std::string> lines = Split(g_HookCalls[0].m_Traceback);
    ASSERT_EQ(24u, lines.size()) << g_HookCalls[0].m_Traceback;
    EXPECT_EQ(std::string::npos, g_HookCalls[0].m_Traceback.find("..."));
    EXPECT_EQ("  test:6: in main chunk", lines[22]);
}

TEST_F(PCallTest, LongTracebackIsCutAtTheBuffer)
{
    InstallHook();
    // Function names of about 100 characters make each line longer than a tenth of the buffer.
    std::string code;
    std::string name(100, 'f');
    code += "local " + name + "0 = function() error('deep') end\n";
    for (int i = 1; i <= 15; ++i)
        code += "local " + name + std::to_string(i) + " = function() " + name + std::to_string(i - 1) + "() end\n";
    code += name + "15()\n";
    ASSERT_FALSE(Run(code.c_str()));
    ASSERT_EQ(1u, g_HookCalls.size());
    const std::string& traceback = g_HookCalls[0].m_Traceback;
    EXPECT_EQ(1023u, traceback.size());
    EXPECT_EQ(0u, traceback.find("stack traceback:\n  [C]:-1: in function error\n"));
    // The process goes on: the next call works.
    EXPECT_EQ("3", Eval("1 + 2"));
}

TEST_F(PCallTest, FailingHookIsReportedOnce)
{
    ASSERT_TRUE(Run("debug.__error_handler = function(kind, message, traceback) error('hook broke') end"));
    m_Log.Clear();
    ASSERT_FALSE(Run("error('first')"));
    int in_handler = 0;
    std::string line;
    for (const std::string& l : m_Log.Lines())
    {
        if (l.find("ERROR:SCRIPT: In error handler: ") == 0)
        {
            ++in_handler;
            line = l;
        }
    }
    EXPECT_EQ(1, in_handler);
    EXPECT_EQ(0u, line.find("ERROR:SCRIPT: In error handler: test:1: hook brokestack traceback:\n")) << line;
    EXPECT_NE("", ErrorLine(m_Log));
}

TEST_F(PCallTest, HookThatIsNoFunctionIsReported)
{
    ASSERT_TRUE(Run("debug.__error_handler = {}"));
    m_Log.Clear();
    EXPECT_FALSE(Run("error('first')"));
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Registered error handler is not a function"));
}

TEST_F(PCallTest, NonStringErrorValues)
{
    InstallHook();
    struct Case
    {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        { "error({ code = 1 })", "(error object is not a string)" },
        { "error()", "(error object is not a string)" },
        { "error(42, 0)", "42" },
    };
    for (const Case& c : cases)
    {
        g_HookCalls.clear();
        EXPECT_FALSE(Run(c.code)) << c.code;
        ASSERT_EQ(1u, g_HookCalls.size()) << c.code;
        EXPECT_EQ(c.error, g_HookCalls[0].m_Error) << c.code;
    }
}

namespace
{
    // Passes allocations to the state's own allocator but refuses every block above 16 MiB.
    struct LimitedAllocator
    {
        lua_Alloc m_Alloc;
        void*     m_Ud;
    };

    void* LimitedAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
    {
        LimitedAllocator* limited = (LimitedAllocator*)ud;
        if (nsize > (16u << 20))
            return 0;
        return limited->m_Alloc(limited->m_Ud, ptr, osize, nsize);
    }
}

TEST_F(PCallTest, MemoryErrorSkipsTheHook)
{
    InstallHook();
    LimitedAllocator limited;
    limited.m_Alloc = lua_getallocf(L, &limited.m_Ud);
    lua_setallocf(L, LimitedAlloc, &limited);
    luaL_loadstring(L, "local s = string.rep('x', 64 * 1024 * 1024)");
    EXPECT_EQ(LUA_ERRMEM, zvScript::PCall(L, 0, 0));
    lua_setallocf(L, limited.m_Alloc, limited.m_Ud);
    EXPECT_EQ(m_Top, lua_gettop(L));
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Lua memory allocation error."));
    EXPECT_TRUE(g_HookCalls.empty());
}

// ---- Stack guard ----------------------------------------------------------------------------------------

namespace
{
    int BalancedBinding(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        lua_pushinteger(L, luaL_checkinteger(L, 1) * 2);
        return 1;
    }

    int UnbalancedBinding(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        lua_pushinteger(L, 1);
        lua_pushinteger(L, 2);
        return 2;
    }

    int ErrorBinding(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        int n = (int)luaL_checkinteger(L, 1);
        if (n < 0)
            return ZV_LUA_ERROR("negative value %d", n);
        lua_pushinteger(L, n);
        return 1;
    }

    void Register(lua_State* L, const char* name, lua_CFunction f)
    {
        lua_pushcfunction(L, f);
        lua_setglobal(L, name);
    }
}

TEST_F(ScriptTest, StackGuardAcceptsABalancedBindingAndItsArgumentErrors)
{
    Register(L, "balanced", BalancedBinding);
    EXPECT_EQ("42", Eval("balanced(21)"));
    // The argument error unwinds the binding without running the guard's check.
    EXPECT_EQ("false", Eval("(pcall(balanced, 'x'))"));
}

TEST_F(ScriptTest, StackGuardErrorRaisesWithTheCallersPosition)
{
    Register(L, "checked", ErrorBinding);
    EXPECT_EQ("test:1: negative value -3", Eval("select(2, pcall(function() local r = checked(-3) return r end))"));
    EXPECT_EQ("5", Eval("checked(5)"));
}

TEST_F(ScriptTest, StackGuardStopsOnAnUnbalancedStack)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    Register(L, "unbalanced", UnbalancedBinding);
    // Without the capture the guard's log line reaches stderr, where the death test reads it.
    EXPECT_DEATH({ zvSetCustomLogCallback(0, 0); Run("unbalanced()"); }, "LuaStackCheck: Unbalanced Lua stack, expected \\(1\\), actual \\(2\\)");
#endif
}

TEST_F(ScriptTest, StackGuardStopsOnAnImpossibleDiff)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    EXPECT_DEATH({ zvSetCustomLogCallback(0, 0); zvScript::LuaStackCheck check(L, -1, "file.cpp", 7); }, "file.cpp:7: LuaStackCheck: m_Diff >= -m_Top == false \\(m_Diff: -1, m_Top: 0\\)");
#endif
}

namespace
{
    void CollectEntry(lua_State* L, lua_Debug* entry, void* ctx)
    {
        char line[256];
        zvScript::WriteLuaTracebackEntry(entry, line, sizeof(line));
        ((std::vector<std::string>*)ctx)->push_back(line);
    }
}

TEST_F(ScriptTest, TracebackOfAnotherThread)
{
    ASSERT_TRUE(Run("co = coroutine.create(function()\n"
                    "  local function wait() coroutine.yield() end\n"
                    "  wait()\n"
                    "end)\n"
                    "coroutine.resume(co)\n"));
    // The thread at index 1 is walked from its level 0, the yield itself.
    lua_getglobal(L, "co");
    std::vector<std::string> lines;
    zvScript::GetLuaTraceback(L, "Sln", CollectEntry, &lines);
    const std::vector<std::string> expected = { "  [C]:-1: in function yield\n", "  test:2: in function wait\n",
                                                "  test:3: in function <test:1>\n" };
    EXPECT_EQ(expected, lines);

    // A number after the thread names the first level; a value that is no message stops the walk.
    lines.clear();
    lua_pushnil(L);
    lua_pushinteger(L, 1);
    zvScript::GetLuaTraceback(L, "Sln", CollectEntry, &lines);
    EXPECT_TRUE(lines.empty());
    lua_pop(L, 2);
    lua_pushstring(L, "message");
    lua_pushinteger(L, 2);
    zvScript::GetLuaTraceback(L, "Sln", CollectEntry, &lines);
    EXPECT_EQ(std::vector<std::string>(expected.begin() + 2, expected.end()), lines);
    lua_pop(L, 3);
}
