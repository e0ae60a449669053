// Script contexts: the globals of Initialize, print and pprint, random numbers per context, the
// context table and the table readers for native code.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/test/script_test_util.h"
#include "zvlib/math.h"

namespace
{
    // The text of the last log line from print or pprint ("DEBUG:SCRIPT: " cut off), without its newline.
    std::string LastPrint(LogCapture& log)
    {
        // The search runs from the newest line back, so older prints still in the log do not
        // matter. The prefix is 14 characters long; the length of size - 15 leaves out the prefix
        // and the newline at the end of the line.
        std::vector<std::string> lines = log.Lines();
        // The index runs one ahead of the element, because an unsigned counter could not go below
        // zero to end the loop.
        for (size_t i = lines.size(); i > 0; --i)
        {
            const std::string& line = lines[i - 1];
            if (line.find("DEBUG:SCRIPT: ") == 0)
                return line.substr(14, line.size() - 15);
        }
        // A marker instead of an empty string, since print() without arguments logs an empty text
        // and the two must stay apart.
        return "<nothing printed>";
    }

    // Gives the address of a global's value as %p text, the form in which pprint writes it after a
    // table, so that the pprint tests can build their expected output.
    std::string Pointer(lua_State* L, const char* global)
    {
        lua_getglobal(L, global);
        char text[32];
        snprintf(text, sizeof(text), "%p", lua_topointer(L, -1));
        lua_pop(L, 1);
        return text;
    }
}

TEST_F(ScriptTest, ContextGlobals)
{
    // Ties the constant to the hash of the name: native code that looks the context up by the
    // constant finds the same global as a script that uses the name.
    EXPECT_EQ(zvHashString32("__script_context"), zvScript::SCRIPT_CONTEXT_HASH);
    EXPECT_EQ(m_Context, zvScript::GetScriptContext(L));
    lua_getglobal(L, "__script_context");
    EXPECT_EQ(m_Context, lua_touserdata(L, -1));
    lua_getglobal(L, "__script_main_thread");
    EXPECT_EQ(L, lua_touserdata(L, -1));
    lua_getglobal(L, "__random_seed");
    EXPECT_EQ(LUA_TLIGHTUSERDATA, lua_type(L, -1));
    lua_pop(L, 3);
    EXPECT_EQ(L, zvScript::GetLuaState(m_Context));
    // A null context is allowed here and yields null, not a crash.
    EXPECT_EQ(0, zvScript::GetLuaState(0));
    EXPECT_EQ(0, zvScript::GetConfigFile(0));
    EXPECT_GT(zvScript::GetLuaGCCount(L), 0);
}

TEST_F(ScriptTest, SetGlobalStoresUnderTheNameAndItsHash)
{
    // SetGlobal takes its value from the top of the stack and returns the hash of the name. The
    // test then reads the value both ways, by name from Lua and by hash through GetGlobal.
    lua_pushinteger(L, 17);
    uint32_t hash = zvScript::SetGlobal(L, "some_global");
    EXPECT_EQ(zvHashString32("some_global"), hash);
    EXPECT_EQ("17", Eval("some_global"));
    zvScript::GetGlobal(L, hash);
    EXPECT_EQ(17, lua_tointeger(L, -1));
    lua_pop(L, 1);
}

TEST_F(ScriptTest, ContextTable)
{
    // SetContextValue expects the key below the value. GetContextValue expects the key on top and
    // puts the result in its place, nil for an unknown key.
    lua_pushstring(L, "key");
    lua_pushstring(L, "value");
    zvScript::SetContextValue(m_Context);
    lua_pushstring(L, "key");
    zvScript::GetContextValue(m_Context);
    EXPECT_STREQ("value", lua_tostring(L, -1));
    lua_pushstring(L, "other");
    zvScript::GetContextValue(m_Context);
    EXPECT_TRUE(lua_isnil(L, -1));
    // Two results are left, one from each read; the keys are already gone.
    lua_pop(L, 2);
}

// The context table lives from Initialize until DeleteContext has closed the state: finalisers that
// run at the close may still use it.
TEST(ScriptContext, ContextTableGoesWithTheState)
{
    zvLib::SetDebugMode(true);
    // The count is compared with this starting value, not with zero, so references held elsewhere
    // in the process do not disturb the test.
    int refs = zvScript::GetLuaRefCount();
    zvScript::HContext context = zvScript::NewContext(0, 0, false);
    lua_State* L = zvScript::GetLuaState(context);
    // Before Initialize there is no context table; the reader gives nil.
    lua_pushstring(L, "key");
    zvScript::GetContextValue(context);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    zvScript::Initialize(context);
    // Initialize takes one reference, for the context table. Finalize must leave it alone, and
    // DeleteContext gives it back.
    EXPECT_EQ(refs + 1, zvScript::GetLuaRefCount());
    lua_pushstring(L, "key");
    lua_pushstring(L, "value");
    zvScript::SetContextValue(context);
    zvScript::Finalize(context);
    EXPECT_EQ(refs + 1, zvScript::GetLuaRefCount());
    lua_pushstring(L, "key");
    zvScript::GetContextValue(context);
    // The value written before Finalize can still be read after it.
    EXPECT_STREQ("value", lua_tostring(L, -1));
    lua_pop(L, 1);
    zvScript::DeleteContext(context);
    EXPECT_EQ(refs, zvScript::GetLuaRefCount());
}

TEST_F(ScriptTest, PrintJoinsWithTabs)
{
    struct Case
    {
        const char* code;
        const char* printed;
    };
    // The empty text for print() means that a line is logged, not that nothing is: LastPrint would
    // otherwise return its marker. A __tostring that returns a number is accepted and the number
    // converted.
    const Case cases[] = {
        { "print(1, nil, 'a')", "1\tnil\ta" },
        { "print()", "" },
        { "print(setmetatable({}, { __tostring = function() return 12 end }))", "12" },
        { "print(true, 0.5)", "true\t0.5" },
    };
    for (const Case& c : cases)
    {
        // Without this a case that prints nothing could pass on the line of the case before it.
        m_Log.Clear();
        ASSERT_TRUE(Run(c.code)) << c.code;
        EXPECT_EQ(c.printed, LastPrint(m_Log)) << c.code;
    }
}

TEST_F(ScriptTest, PrintCutsLongOutput)
{
    // 3900 characters still go through whole, which fixes a lower bound for the limit.
    ASSERT_TRUE(Run("print(string.rep('x', 3900))"));
    EXPECT_EQ(std::string(3900, 'x'), LastPrint(m_Log));
    // Longer output is cut, by print and again by the log line limit; the process goes on.
    ASSERT_TRUE(Run("print(string.rep('y', 100000))"));
    EXPECT_TRUE(m_Log.Contains("[Output truncated]"));
    // The last log line must be the print itself with its start intact; what is lost is the end.
    EXPECT_EQ(0u, m_Log.Lines().back().find("DEBUG:SCRIPT: yyyy"));
}

TEST_F(ScriptTest, PPrintForms)
{
    ASSERT_TRUE(Run("empty = {}"));
    ASSERT_TRUE(Run("pprint(empty)"));
    // An empty table has its address after the closing brace, a filled one after the opening
    // brace. The leading newline appears because the table is the first argument.
    EXPECT_EQ("\n{ } --[[" + Pointer(L, "empty") + "]]", LastPrint(m_Log));

    ASSERT_TRUE(Run("pprint('text', 3)"));
    // Strings given directly are written bare; inside a table, as in the next case, they are
    // quoted.
    EXPECT_EQ("text,\n3", LastPrint(m_Log));

    ASSERT_TRUE(Run("one = { name = 'x' } pprint(one)"));
    EXPECT_EQ("\n{ --[[" + Pointer(L, "one") + "]]\n  name = \"x\"\n}", LastPrint(m_Log));

    // A table that contains itself is written as { ... } with its address where it comes up again,
    // which ends the recursion. The entries are searched for one by one, so their order does not
    // matter.
    ASSERT_TRUE(Run("cyclic = { 1 } cyclic.self = cyclic pprint(cyclic)"));
    std::string p = Pointer(L, "cyclic");
    std::string printed = LastPrint(m_Log);
    EXPECT_EQ(0u, printed.find("\n{ --[[" + p + "]]\n")) << printed;
    EXPECT_NE(std::string::npos, printed.find("  self = { ... } --[[" + p + "]]")) << printed;
    EXPECT_NE(std::string::npos, printed.find("  1 = 1")) << printed;

    // Not first: no leading newline. The entries of a nested table are indented; a closing brace
    // follows a line feed inside one Printf, so the printer does not indent it.
    ASSERT_TRUE(Run("outer = { inner = { 5 } } pprint('label', outer)"));
    // Pointer reads globals, so the address of the nested table is fetched by hand.
    lua_getglobal(L, "outer");
    lua_getfield(L, -1, "inner");
    char inner[32];
    snprintf(inner, sizeof(inner), "%p", lua_topointer(L, -1));
    lua_pop(L, 2);
    EXPECT_EQ("label,\n{ --[[" + Pointer(L, "outer") + "]]\n  inner = { --[[" + inner + "]]\n    1 = 5\n}\n}",
              LastPrint(m_Log));
}

TEST_F(ScriptTest, PPrintOfATableReachedTwiceWritesItTwice)
{
    // The short form { ... } is for a table met inside itself. One that is merely reached by two
    // paths is written in full both times.
    ASSERT_TRUE(Run("shared = {} pair = { a = shared, b = shared } pprint(pair)"));
    std::string printed = LastPrint(m_Log);
    std::string form = "{ } --[[" + Pointer(L, "shared") + "]]";
    size_t first = printed.find(form);
    // This has to be an ASSERT: npos + 1 is 0, and the second search would start over from the
    // beginning.
    ASSERT_NE(std::string::npos, first) << printed;
    EXPECT_NE(std::string::npos, printed.find(form, first + 1)) << printed;
}

TEST_F(ScriptTest, PPrintOfADeepTableStopsAtTheBuffer)
{
    // The chain is 100000 tables deep, so the walk has to stop when the output is full and not
    // follow the nesting to its end.
    ASSERT_TRUE(Run("local t = {} deep = t for i = 1, 100000 do t.next = {} t = t.next end pprint(deep)"));
    EXPECT_LE(LastPrint(m_Log).size(), 3982u);
}

TEST_F(ScriptTest, UnseededRandomFollowsStateZero)
{
    // This local state starts at zero and moves on with each call, in step with the one of the
    // context. A random draw made earlier in the context would shift the sequence and fail the
    // test.
    uint32_t seed = 0;
    for (int i = 0; i < 5; ++i)
    {
        double expected = zvMath::Rand(&seed) / 32768.0;
        // 17 significant digits bring a double back exactly from text, so the values can be
        // compared without a tolerance.
        EXPECT_EQ(expected, atof(Eval("string.format('%.17g', math.random())").c_str())) << i;
    }
}

TEST(ScriptContext, EveryContextHasItsOwnGlobalsAndRandomState)
{
    zvScript::HContext a = zvScript::NewContext(0, 0, false);
    zvScript::HContext b = zvScript::NewContext(0, 0, false);
    zvScript::Initialize(a);
    zvScript::Initialize(b);
    lua_State* La = zvScript::GetLuaState(a);
    lua_State* Lb = zvScript::GetLuaState(b);
    ASSERT_EQ(0, luaL_dostring(La, "math.randomseed(7) shared_value = 1 return math.random(1000), math.random(1000)"));
    ASSERT_EQ(0, luaL_dostring(Lb, "math.randomseed(7) return shared_value, math.random(1000), math.random(1000)"));
    // Lb holds three results, with shared_value lowest at -3. It is nil because the assignment was
    // made in the other context.
    EXPECT_TRUE(lua_isnil(Lb, -3));
    // The same seed gives the same two draws in both contexts.
    EXPECT_EQ(lua_tointeger(La, -2), lua_tointeger(Lb, -2));
    EXPECT_EQ(lua_tointeger(La, -1), lua_tointeger(Lb, -1));
    lua_settop(La, 0);
    lua_settop(Lb, 0);
    zvScript::Finalize(a);
    zvScript::Finalize(b);
    zvScript::DeleteContext(a);
    zvScript::DeleteContext(b);
}

TEST_F(ScriptTest, TableReadersForNativeCode)
{
    ASSERT_TRUE(Run("settings = { title = 'game', count = 3.7, wrong_title = 4, wrong_count = 'x' }"));
    lua_getglobal(L, "settings");
    // The absolute index is kept so that the readers are tried with both kinds of index, and to
    // check at the end that they leave the stack as it was.
    int top = lua_gettop(L);
    EXPECT_STREQ("game", zvScript::GetTableStringValue(L, -1, "title", "default"));
    EXPECT_STREQ("default", zvScript::GetTableStringValue(L, -1, "missing", "default"));
    // A fraction is cut: 3.7 gives 3.
    EXPECT_EQ(3, zvScript::GetTableIntValue(L, top, "count", 9));
    EXPECT_EQ(9, zvScript::GetTableIntValue(L, -1, "missing", 9));
    // A missing key gives the default silently. The check has to come before the reads of wrong
    // types below, which log this text.
    EXPECT_FALSE(m_Log.Contains("Lua conversion expected"));
    // Lua would turn the number 4 into a string by itself, but the reader insists on the type: it
    // logs an error and returns the default.
    EXPECT_STREQ("default", zvScript::GetTableStringValue(L, -1, "wrong_title", "default"));
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Lua conversion expected table key 'wrong_title' to be a string but got number"));
    EXPECT_EQ(9, zvScript::GetTableIntValue(L, -1, "wrong_count", 9));
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Lua conversion expected table key 'wrong_count' to be a number but got string"));
    EXPECT_EQ(top, lua_gettop(L));
    lua_pop(L, 1);
}

TEST(ScriptContext, ResultNames)
{
    EXPECT_STREQ("RESULT_OK", zvScript::ResultToString(zvScript::RESULT_OK));
    EXPECT_STREQ("RESULT_MODULE_NOT_LOADED", zvScript::ResultToString(zvScript::RESULT_MODULE_NOT_LOADED));
}
