// The current-instance protocol, user types, counted references, instance context tables and
// callbacks, against a small instance type made here.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/test/script_test_util.h"
#include "zvlib/profile.h"

namespace
{
    // Exercises the instance side of zvScript with userdata that hold a pointer to a heap record,
    // so that each answer of the library can be compared with the record's fields. The fixture
    // registers the type and its meta functions; a test then pushes an instance and hands it to
    // SetInstance, after which the library reaches the record through the metatable. The type hash
    // links these steps: it is known once SetUp has run, and CheckInstance depends on it. The
    // callback tests create a callback while its owner is current and invoke it when another
    // instance, or none, is current.
    const char* INSTANCE_TYPE = "TestInstance";
    // Kept at file level because the C functions and the captureless lambdas given to Lua cannot
    // reach the fixture. SetUp fills it from RegisterUserType.
    uint32_t g_InstanceTypeHash = 0;

    // The native record of an instance; the userdata holds a pointer to it.
    struct TestInstance
    {
        // A test sets this to false to act out a deleted instance while the record itself stays
        // allocated and readable.
        bool           m_Valid;
        // A registry reference taken with luaL_ref. A test that releases the table early must
        // store LUA_NOREF here, which makes the luaL_unref in TearDown do nothing.
        int            m_ContextTableRef;
        zvMessage::URL m_URL;
        int            m_Calls;
    };

    // The userdata's block holds a TestInstance*, so the address that comes back is dereferenced
    // once to reach the record. CheckUserType raises a Lua error for another type, so the
    // dereference is not reached then.
    TestInstance* CheckInstance(lua_State* L, int index)
    {
        return *(TestInstance**)zvScript::CheckUserType(L, index, g_InstanceTypeHash, 0);
    }

    // Hands out a copy in a fresh userdata, so a change to the result does not touch the record.
    // It needs the "url" metatable, which SetUp makes sure of.
    int Instance_GetURL(lua_State* L)
    {
        TestInstance* instance = CheckInstance(L, 1);
        zvMessage::URL* url = (zvMessage::URL*)lua_newuserdata(L, sizeof(zvMessage::URL));
        *url = instance->m_URL;
        luaL_getmetatable(L, "url");
        // Pops the metatable and leaves the userdata on top as the one result.
        lua_setmetatable(L, -2);
        return 1;
    }

    // The added prefix makes the result differ from a plain hash of the path, which proves that
    // the library went through this function: "go_name" becomes the hash of "/resolved/go_name".
    int Instance_ResolvePath(lua_State* L)
    {
        CheckInstance(L, 1);
        std::string path = std::string("/resolved/") + luaL_checkstring(L, 2);
        zvScript::PushHash(L, zvHashString64(path.c_str()));
        return 1;
    }

    // Pushes the address of the record, not of the userdata that points to it. GetInstanceId gives
    // the latter, so the two values differ for one instance.
    int Instance_GetUserData(lua_State* L)
    {
        lua_pushlightuserdata(L, CheckInstance(L, 1));
        return 1;
    }

    // Reads the flag at each call, so flipping m_Valid in the record takes effect without setting
    // the instance again.
    int Instance_IsValid(lua_State* L)
    {
        lua_pushboolean(L, CheckInstance(L, 1)->m_Valid);
        return 1;
    }

    // Gives the reference number and not the table; whoever asks has to look it up in the
    // registry.
    int Instance_GetContextTableRef(lua_State* L)
    {
        lua_pushinteger(L, CheckInstance(L, 1)->m_ContextTableRef);
        return 1;
    }

    // The pair of zeros ends the list, so new entries go above it.
    const luaL_Reg INSTANCE_META[] = {
        { "__get_url", Instance_GetURL },
        { "__resolve_path", Instance_ResolvePath },
        { "__get_user_data", Instance_GetUserData },
        { "__is_valid", Instance_IsValid },
        { "__get_instance_context_table_ref", Instance_GetContextTableRef },
        { 0, 0 },
    };

    struct InstanceTest : public ScriptTest
    {
        void SetUp() override
        {
            // The base set-up comes first because the registrations below already use the
            // inherited L.
            ScriptTest::SetUp();
            g_InstanceTypeHash = zvScript::RegisterUserType(L, INSTANCE_TYPE, 0, INSTANCE_META);
            // The url type comes from the msg library; a bare one serves where it is not built in.
            luaL_getmetatable(L, "url");
            // Looked up before registering, so that a "url" type which is already there keeps its
            // metatable.
            bool has_url = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!has_url)
                zvScript::RegisterUserType(L, "url", 0, 0);
            // Read after the registrations, so that references they may take belong to the
            // baseline and a test sees just its own difference.
            m_RefCount = zvScript::GetLuaRefCount();
        }

        void TearDown() override
        {
            for (TestInstance* instance : m_Instances)
            {
                // Matches the plain luaL_ref of PushInstance. Going through zvScript::Unref would
                // lower a counter that was never raised for this table.
                luaL_unref(L, LUA_REGISTRYINDEX, instance->m_ContextTableRef);
                delete instance;
            }
            // The current userdata may still hold the address of a record deleted above, so it is
            // dropped before the base tear-down runs.
            lua_pushnil(L);
            zvScript::SetInstance(L);
            ScriptTest::TearDown();
        }

        // Pushes a new instance userdata with a context table of its own.
        TestInstance* PushInstance()
        {
            // The empty parentheses value-initialise the record, so a field not set below, such as
            // m_Calls, starts at 0.
            TestInstance* instance = new TestInstance();
            instance->m_Valid = true;
            lua_newtable(L);
            // Pops the new table, which keeps the stack level. The library's counter does not see
            // this reference, so GetLuaRefCount stays at the baseline.
            instance->m_ContextTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
            // The four numbers differ from each other and from 0, so a field that is swapped or
            // dropped on the way shows up in the comparison.
            instance->m_URL.m_Socket = 1;
            instance->m_URL.m_FunctionRef = 5;
            instance->m_URL.m_Path = 2;
            instance->m_URL.m_Fragment = 3;
            // The list owns the record from here on. The userdata has no part in freeing it, so a
            // collected userdata leaves the record alive until TearDown.
            m_Instances.push_back(instance);
            *(TestInstance**)lua_newuserdata(L, sizeof(TestInstance*)) = instance;
            luaL_getmetatable(L, INSTANCE_TYPE);
            lua_setmetatable(L, -2);
            return instance;
        }

        // SetInstance takes the userdata that PushInstance left on the stack, so the stack is
        // level again on return.
        TestInstance* MakeCurrentInstance()
        {
            TestInstance* instance = PushInstance();
            zvScript::SetInstance(L);
            return instance;
        }

        std::vector<TestInstance*> m_Instances;
        int                        m_RefCount;
    };
}

TEST_F(InstanceTest, WithoutAnInstance)
{
    zvScript::GetInstance(L);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    zvMessage::URL url;
    // The values 77 here and 99 below are markers: a call that fails must leave its output as it
    // was, which the checks after it confirm.
    url.m_Path = 77;
    zvhash_t hash = 99;
    uintptr_t user_data = 0;
    EXPECT_FALSE(zvScript::IsInstanceValid(L));
    EXPECT_FALSE(zvScript::GetURL(L, &url));
    EXPECT_EQ(77u, url.m_Path);
    EXPECT_FALSE(zvScript::ResolvePath(L, "x", 1, hash));
    EXPECT_EQ(99u, hash);
    EXPECT_FALSE(zvScript::GetUserData(L, &user_data, g_InstanceTypeHash));
    EXPECT_EQ(0u, zvScript::GetInstanceId(L));
    EXPECT_EQ(L, zvScript::GetMainThread(L));
}

// Goes through the meta functions one after the other and compares each answer with the live
// record, which the test can change in between.
TEST_F(InstanceTest, MetaFunctionsOfTheCurrentInstance)
{
    TestInstance* instance = MakeCurrentInstance();
    EXPECT_TRUE(zvScript::IsInstanceValid(L));
    instance->m_Valid = false;
    EXPECT_FALSE(zvScript::IsInstanceValid(L));

    zvMessage::URL url;
    ASSERT_TRUE(zvScript::GetURL(L, &url));
    EXPECT_EQ(0, memcmp(&url, &instance->m_URL, sizeof(url))) << "all 32 bytes, function reference included";

    zvhash_t hash = 0;
    // The length 7 ends the path after "go_name", so the rest of the literal must not reach the
    // hash. A version that read up to the zero byte would fail here.
    ASSERT_TRUE(zvScript::ResolvePath(L, "go_name_and_more", 7, hash));
    EXPECT_EQ(zvHashString64("/resolved/go_name"), hash);

    uintptr_t user_data = 0;
    EXPECT_TRUE(zvScript::GetUserData(L, &user_data, g_InstanceTypeHash));
    EXPECT_EQ((uintptr_t)instance, user_data);
    // The instance is still current but the type hash asked for is another, and that alone makes
    // the call fail.
    EXPECT_FALSE(zvScript::GetUserData(L, &user_data, zvScript::SCRIPT_HASH_TYPE_HASH));

    zvScript::GetInstance(L);
    EXPECT_EQ((uintptr_t)lua_touserdata(L, -1), zvScript::GetInstanceId(L));
    lua_pop(L, 1);
}

// The current instance is kept out of the scripts' reach: writing or clearing globals, among them the
// integer key of the instance name's hash, neither replaces nor clears it.
TEST_F(InstanceTest, ScriptsCannotReplaceTheCurrentInstance)
{
    TestInstance* instance = MakeCurrentInstance();
    // Puts the key in a global so that the script below can index _G with the number itself.
    lua_pushinteger(L, (lua_Integer)zvScript::INSTANCE_NAME_HASH);
    lua_setglobal(L, "INSTANCE_KEY");
    // Setting a field to nil while pairs walks the table is allowed in Lua, so the loop may clear
    // the numeric keys as it meets them. The last line then writes a value under the instance's
    // key.
    ASSERT_TRUE(Run("for key in pairs(_G) do if type(key) == 'number' then _G[key] = nil end end\n"
                    "_G[INSTANCE_KEY] = 'forged'\n"));
    uintptr_t user_data = 0;
    EXPECT_TRUE(zvScript::GetUserData(L, &user_data, g_InstanceTypeHash));
    EXPECT_EQ((uintptr_t)instance, user_data);

    lua_pushnil(L);
    zvScript::SetInstance(L);
    EXPECT_EQ(0u, zvScript::GetInstanceId(L));
    // The script's write did land in _G, and clearing the instance did not remove it: the two
    // places are separate.
    EXPECT_EQ("forged", Eval("_G[INSTANCE_KEY]"));
}

TEST_F(InstanceTest, UserTypes)
{
    // A table, a string, a light userdata and a userdata of another type are no instances.
    EXPECT_EQ("table", Eval("type(TestInstance)"));
    PushInstance();
    EXPECT_EQ(g_InstanceTypeHash, zvScript::GetUserType(L, -1));
    // The type hash is the 32-bit hash of the registered name, so it can be worked out without
    // asking the library.
    EXPECT_EQ(zvHashString32(INSTANCE_TYPE), g_InstanceTypeHash);
    EXPECT_TRUE(zvScript::ToUserType(L, -1, g_InstanceTypeHash) != 0);
    lua_setglobal(L, "instance");
    EXPECT_EQ("true", Eval("getmetatable(instance) == TestInstance"));

    lua_newtable(L);
    lua_pushstring(L, "text");
    lua_pushlightuserdata(L, &m_Top);
    zvScript::PushHash(L, 1);
    // With four values pushed, -4 is the table, -3 the string and -2 the light userdata. The hash
    // at -1 is left out because it is a userdata of a registered type; ToUserType below checks it
    // against the wrong type instead.
    for (int i = -4; i <= -2; ++i)
        EXPECT_EQ(0u, zvScript::GetUserType(L, i));
    EXPECT_EQ(0, zvScript::ToUserType(L, -1, g_InstanceTypeHash));
    lua_pop(L, 4);

    // CheckUserType raises a Lua error, so it is wrapped in a C function that the scripts run
    // under pcall. As pcall is the caller, Lua finds no name for the function and prints '?'.
    lua_pushcfunction(L, [](lua_State* L) -> int {
        zvScript::CheckUserType(L, 1, g_InstanceTypeHash, 0);
        return 0;
    });
    lua_setglobal(L, "check_default");
    lua_pushcfunction(L, [](lua_State* L) -> int {
        zvScript::CheckUserType(L, 1, g_InstanceTypeHash, "not an instance here");
        return 0;
    });
    lua_setglobal(L, "check_message");
    EXPECT_EQ("bad argument #1 to '?' (TestInstance expected, got userdata)",
              Eval("select(2, pcall(check_default, hash('x')))"));
    // A message of one's own replaces the whole text, including the "bad argument" part.
    EXPECT_EQ("not an instance here", Eval("select(2, pcall(check_message, 1))"));
    EXPECT_EQ("true", Eval("pcall(check_default, instance)"));
}

TEST_F(InstanceTest, CountedReferences)
{
    // Starts from 0 so that the counts below can be written as plain numbers.
    zvScript::ClearLuaRefCount();
    lua_pushinteger(L, 1);
    int ref = zvScript::Ref(L, LUA_REGISTRYINDEX);
    EXPECT_EQ(1, zvScript::GetLuaRefCount());
    // LUA_NOREF stands for no reference, so releasing it must not lower the count.
    zvScript::Unref(L, LUA_REGISTRYINDEX, LUA_NOREF);
    EXPECT_EQ(1, zvScript::GetLuaRefCount());
    zvScript::Unref(L, LUA_REGISTRYINDEX, ref);
    EXPECT_EQ(0, zvScript::GetLuaRefCount());
    EXPECT_FALSE(m_Log.Contains("Unbalanced number of Lua refs"));

    // A reference the counter never saw, released with the counter at 0.
    lua_pushinteger(L, 2);
    int uncounted = luaL_ref(L, LUA_REGISTRYINDEX);
    zvScript::Unref(L, LUA_REGISTRYINDEX, uncounted);
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Unbalanced number of Lua refs - possibly double calls to zvScript::Unref"));
    // The count goes below 0 and is not held there, so later releases stay measurable.
    EXPECT_EQ(-1, zvScript::GetLuaRefCount());
    zvScript::ClearLuaRefCount();
    // The counter outlives this test, so the value read in SetUp is put back.
    zvScript::g_LuaReferenceCount = m_RefCount;
}

TEST_F(InstanceTest, InstanceContextTable)
{
    // No instance: nothing stored, nil read, no reference.
    lua_pushstring(L, "key");
    lua_pushinteger(L, 1);
    // Key and value are taken off the stack on failure too; the lua_gettop check at the end of
    // this part depends on it.
    EXPECT_FALSE(zvScript::SetInstanceContextValue(L));
    lua_pushstring(L, "key");
    zvScript::GetInstanceContextValue(L);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    lua_pushinteger(L, 1);
    EXPECT_EQ(LUA_NOREF, zvScript::RefInInstance(L));
    // One value is pushed even without an instance, so a caller can pop once in either case.
    zvScript::ResolveInInstance(L, 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(m_Top, lua_gettop(L));

    MakeCurrentInstance();
    lua_pushstring(L, "key");
    lua_pushinteger(L, 42);
    EXPECT_TRUE(zvScript::SetInstanceContextValue(L));
    lua_pushstring(L, "key");
    // Replaces the key on the stack with its value, hence a single pop afterwards.
    zvScript::GetInstanceContextValue(L);
    EXPECT_EQ(42, lua_tointeger(L, -1));
    lua_pop(L, 1);

    lua_pushstring(L, "referenced");
    int ref = zvScript::RefInInstance(L);
    EXPECT_NE(LUA_NOREF, ref);
    zvScript::ResolveInInstance(L, ref);
    EXPECT_STREQ("referenced", lua_tostring(L, -1));
    lua_pop(L, 1);
    zvScript::UnrefInInstance(L, ref);
    zvScript::ResolveInInstance(L, ref);
    // lua_isstring is also true for a number, so this rules out both the old text and a number
    // left in the slot.
    EXPECT_FALSE(lua_isstring(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(m_Top, lua_gettop(L));
}

// ---- Callbacks ----------------------------------------------------------------------------------------

namespace
{
    // Lets the test see that the argument function ran exactly once for one invocation.
    int g_PushedArgs = 0;

    // The values follow self in the order they are pushed: 10 arrives as number and the text from
    // user_context as text.
    void PushTwoArgs(lua_State* L, void* user_context)
    {
        lua_pushinteger(L, 10);
        lua_pushstring(L, (const char*)user_context);
        ++g_PushedArgs;
    }
}

TEST_F(InstanceTest, InvokeCallbackCallsWithTheInstanceAsSelf)
{
    TestInstance* owner = MakeCurrentInstance();
    ASSERT_TRUE(Run("calls = {}\n"
                    "function on_timer(self, number, text) calls[#calls + 1] = { self = self, number = number, text = text } end"));
    lua_getglobal(L, "on_timer");
    // The instance that is current now becomes the callback's self. The function stays on the
    // stack, so it is popped separately.
    zvScript::LuaCallbackInfo* cbk = zvScript::CreateCallback(L, -1);
    lua_pop(L, 1);
    ASSERT_TRUE(cbk != 0);
    EXPECT_TRUE(zvScript::IsCallbackValid(cbk));
    EXPECT_EQ(L, zvScript::GetCallbackLuaContext(cbk));
    // One callback adds one to the counter, and DestroyCallback must take exactly that one back.
    EXPECT_EQ(m_RefCount + 1, zvScript::GetLuaRefCount());

    // Called from elsewhere: the current instance is another one, and comes back after the call.
    PushInstance();
    // SetInstance consumes one copy of the userdata and luaL_ref the other, which is kept to
    // recognise the instance later.
    lua_pushvalue(L, -1);
    zvScript::SetInstance(L);
    int other_instance = luaL_ref(L, LUA_REGISTRYINDEX);

    EXPECT_TRUE(zvScript::InvokeCallback(cbk, PushTwoArgs, (void*)"hello"));
    EXPECT_EQ(1, g_PushedArgs);
    EXPECT_EQ("1", Eval("#calls"));
    EXPECT_EQ("10 hello", Eval("calls[1].number .. ' ' .. calls[1].text"));
    lua_getglobal(L, "calls");
    lua_rawgeti(L, -1, 1);
    lua_getfield(L, -1, "self");
    // The record pointers are compared, which shows that self is the owner and not the instance
    // that was current at the call.
    EXPECT_EQ(owner, *(TestInstance**)lua_touserdata(L, -1));
    lua_pop(L, 3);

    zvScript::GetInstance(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, other_instance);
    // A raw comparison asks for the very same userdata, without a metamethod having a say.
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the previous instance is current again";
    lua_pop(L, 2);
    luaL_unref(L, LUA_REGISTRYINDEX, other_instance);
    EXPECT_EQ(m_Top, lua_gettop(L));

    zvScript::DestroyCallback(cbk);
    EXPECT_EQ(m_RefCount, zvScript::GetLuaRefCount());
}

TEST_F(InstanceTest, CallbackOfADeletedInstanceIsSkipped)
{
    TestInstance* owner = MakeCurrentInstance();
    ASSERT_TRUE(Run("called = false function cb(self) called = true end"));
    lua_getglobal(L, "cb");
    zvScript::LuaCallbackInfo* cbk = zvScript::CreateCallback(L, -1);
    lua_pop(L, 1);
    ASSERT_TRUE(cbk != 0);

    // The current instance is cleared and the owner marked invalid before the call, so the
    // callback has to find out through its own stored self.
    lua_pushnil(L);
    zvScript::SetInstance(L);
    owner->m_Valid = false;
    EXPECT_FALSE(zvScript::InvokeCallback(cbk, 0, 0));
    EXPECT_EQ("false", Eval("called"));
    EXPECT_EQ(m_Top, lua_gettop(L));
    zvScript::GetInstance(L);
    EXPECT_TRUE(lua_isnil(L, -1)) << "the current instance is restored";
    lua_pop(L, 1);

    // Its context table gone as well, the callback still gives its own reference back.
    luaL_unref(L, LUA_REGISTRYINDEX, owner->m_ContextTableRef);
    // Without this, TearDown would release the same registry slot a second time, and luaL_ref
    // could then hand it out twice.
    owner->m_ContextTableRef = LUA_NOREF;
    EXPECT_FALSE(zvScript::InvokeCallback(cbk, 0, 0));
    zvScript::DestroyCallback(cbk);
    EXPECT_EQ(m_RefCount, zvScript::GetLuaRefCount());
}

TEST_F(InstanceTest, DestroyedCallback)
{
    MakeCurrentInstance();
    ASSERT_TRUE(Run("function cb(self) end"));
    lua_getglobal(L, "cb");
    zvScript::LuaCallbackInfo* cbk = zvScript::CreateCallback(L, -1);
    lua_pop(L, 1);
    ASSERT_TRUE(cbk != 0);
    zvScript::DestroyCallback(cbk);
    EXPECT_FALSE(zvScript::IsCallbackValid(cbk));
    // Destroying resets the stored references, and a later use of the same pointer is answered
    // with a warning and a refusal.
    EXPECT_EQ(LUA_NOREF, cbk->m_ContextTableRef);
    EXPECT_EQ(LUA_NOREF, cbk->m_CallbackInfoRef);
    EXPECT_EQ(LUA_NOREF, cbk->m_Callback);
    EXPECT_EQ(LUA_NOREF, cbk->m_Self);
    EXPECT_FALSE(zvScript::InvokeCallback(cbk, 0, 0));
    EXPECT_TRUE(m_Log.Contains("WARNING:SCRIPT: Failed to invoke callback (it was not registered)"));
    zvScript::DestroyCallback(cbk);
    EXPECT_TRUE(m_Log.Contains("WARNING:SCRIPT: Failed to unregister callback (it was not registered)"));
    EXPECT_FALSE(zvScript::IsCallbackValid(0));
    EXPECT_EQ(0, zvScript::GetCallbackLuaContext(0));
}

TEST_F(InstanceTest, CreateCallbackNeedsAnInstanceAndAFunction)
{
    ASSERT_TRUE(Run("function cb(self) end"));
    lua_getglobal(L, "cb");
    // With no current instance there is nothing to be self, so the result is null and the stack is
    // unchanged.
    EXPECT_EQ(0, zvScript::CreateCallback(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(m_Top, lua_gettop(L));

    // A value that is not a function raises a Lua error instead of giving null. No instance is
    // current here either, so the argument is checked before the instance.
    lua_pushcfunction(L, [](lua_State* L) -> int {
        zvScript::CreateCallback(L, 1);
        return 0;
    });
    lua_setglobal(L, "create");
    EXPECT_EQ("bad argument #1 to '?' (function expected, got number)", Eval("select(2, pcall(create, 1))"));
}

TEST_F(InstanceTest, ProfilerString)
{
    uint32_t hash = 0;
    // Until the profiler is initialised there is no string at all, only null.
    EXPECT_EQ(0, zvScript::GetProfilerString(L, 0, "file.script", "update", 0, &hash));

    zvProfile::Initialize(256, 16384, 128);
    ASSERT_TRUE(zvProfile::g_IsInitialized);
    EXPECT_STREQ("update@file.script", zvScript::GetProfilerString(L, 0, "file.script", "update", 0, &hash));
    // The hash covers the 18 characters of the text without the closing zero: 6 for "update", 1
    // for "@" and 11 for "file.script".
    EXPECT_EQ(zvProfile::GetNameHash("update@file.script", 18), hash);
    EXPECT_STREQ("on_message[play]@file.script",
                 zvScript::GetProfilerString(L, 0, "file.script", "on_message", "play", &hash));

    ASSERT_TRUE(Run("\n\nfunction response() end"));
    lua_getglobal(L, "response");
    EXPECT_STREQ("l(3)[reply]@test", zvScript::GetProfilerString(L, -1, "ignored", "ignored", "reply", &hash));
    lua_pushinteger(L, 1);
    // The value at the index is a number, so there is no line to name; the file argument is used
    // here, while for a function it was not.
    EXPECT_STREQ("<unknown>@ignored", zvScript::GetProfilerString(L, -1, "ignored", "ignored", 0, &hash));
    lua_pop(L, 2);

    std::string long_name(200, 'n');
    const char* cut = zvScript::GetProfilerString(L, 0, "file", long_name.c_str(), 0, &hash);
    // The 200 letters and "@file" make 205 characters, so the cut at 127 falls inside the name and
    // the file part is lost.
    EXPECT_EQ(127u, strlen(cut));
    // The profiler's state is global, so it is shut down for tests that expect it to be off.
    zvProfile::Finalize();
}
