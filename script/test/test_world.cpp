// Script worlds with their extension hooks, and the bridge that runs native extensions' per-state hooks
// in every context created with extensions enabled.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zvsdk/zvlib/configfile.h"

#include "script/test/script_test_util.h"
#include "zvsdk/extension/extension.h"

namespace
{
    // Each hook below appends its extension's name and its own event here, for example "A:Update".
    // Comparing the whole vector therefore checks which hooks ran, how often and in what order. It
    // outlives a single test, so it has to be cleared before a test compares it.
    std::vector<std::string> g_Events;
    // Each world update hook overwrites this, so after a world update with A and B it holds the dt
    // that B received.
    float g_LastDt = 0.0f;

    // The hooks are plain function pointers and carry no data of their own. The template character
    // gives each extension its own set of functions, so that its events can be told apart.
    template <char N> void OnInitialize(zvScript::HContext) { g_Events.push_back(std::string(1, N) + ":Initialize"); }
    template <char N> void OnUpdate(zvScript::HContext) { g_Events.push_back(std::string(1, N) + ":Update"); }
    template <char N> void OnFinalize(zvScript::HContext) { g_Events.push_back(std::string(1, N) + ":Finalize"); }
    template <char N> void OnNewWorld(zvScript::HScriptWorld) { g_Events.push_back(std::string(1, N) + ":NewScriptWorld"); }
    template <char N> void OnDeleteWorld(zvScript::HScriptWorld) { g_Events.push_back(std::string(1, N) + ":DeleteScriptWorld"); }
    template <char N> void OnUpdateWorld(zvScript::HScriptWorld, float dt)
    {
        g_LastDt = dt;
        g_Events.push_back(std::string(1, N) + ":UpdateScriptWorld");
    }
    template <char N> void OnInitializeInstance(zvScript::HScriptWorld) { g_Events.push_back(std::string(1, N) + ":InitializeScriptInstance"); }
    template <char N> void OnFinalizeInstance(zvScript::HScriptWorld) { g_Events.push_back(std::string(1, N) + ":FinalizeScriptInstance"); }

    // The initializer is positional, so the hooks must stay in the field order of ScriptExtension.
    // Several hooks share a signature, and a swapped pair would still compile.
    template <char N> zvScript::ScriptExtension MakeExtension()
    {
        zvScript::ScriptExtension extension = {
            OnInitialize<N>, OnUpdate<N>, OnFinalize<N>, OnNewWorld<N>, OnDeleteWorld<N>, OnUpdateWorld<N>,
            OnInitializeInstance<N>, OnFinalizeInstance<N>,
        };
        return extension;
    }

    // Contexts are given the address of these objects. At namespace scope they outlive every
    // context the tests create.
    zvScript::ScriptExtension g_ExtensionA = MakeExtension<'A'>();
    zvScript::ScriptExtension g_ExtensionB = MakeExtension<'B'>();
    // Value initialization leaves every hook null.
    zvScript::ScriptExtension g_Empty = {};
}

TEST(ScriptWorld, ExtensionsSeeEveryEventInRegistrationOrder)
{
    zvLib::SetDebugMode(true);
    g_Events.clear();
    // The last argument is the switch for native extensions. It is off, so the events come from
    // the script extensions registered below and from nothing else.
    zvScript::HContext context = zvScript::NewContext(0, 0, false);
    // Registered ahead of Initialize, since an extension added after it gets no Initialize event.
    zvScript::RegisterScriptExtension(context, &g_ExtensionA);
    zvScript::RegisterScriptExtension(context, &g_ExtensionB);
    zvScript::Initialize(context);
    zvScript::HScriptWorld world = zvScript::NewScriptWorld(context);
    EXPECT_EQ(context, zvScript::GetScriptWorldContext(world));
    zvScript::InitializeInstance(world);
    zvScript::UpdateScriptWorld(world, 0.25f);
    zvScript::Update(context);
    // Teardown mirrors the setup: the instance, then the world, then the context that the world
    // belongs to.
    zvScript::FinalizeInstance(world);
    zvScript::DeleteScriptWorld(world);
    zvScript::Finalize(context);
    zvScript::DeleteContext(context);

    // Eight hooks for two extensions make sixteen entries. A comes before B in each pair, in the
    // delete and finalize events too: teardown does not reverse the order.
    const std::vector<std::string> expected = {
        "A:Initialize",        "B:Initialize",        "A:NewScriptWorld",           "B:NewScriptWorld",
        "A:InitializeScriptInstance", "B:InitializeScriptInstance", "A:UpdateScriptWorld", "B:UpdateScriptWorld",
        "A:Update",            "B:Update",            "A:FinalizeScriptInstance",   "B:FinalizeScriptInstance",
        "A:DeleteScriptWorld", "B:DeleteScriptWorld", "A:Finalize",                 "B:Finalize",
    };
    EXPECT_EQ(expected, g_Events);
    // 0.25 is exact in binary floating point, so a plain equality holds.
    EXPECT_EQ(0.25f, g_LastDt);
}

TEST(ScriptWorld, LateRegistrationMissesOnlyInitialize)
{
    g_Events.clear();
    zvScript::HContext context = zvScript::NewContext(0, 0, false);
    zvScript::Initialize(context);
    zvScript::RegisterScriptExtension(context, &g_ExtensionA);
    // Null hooks are skipped; more than the first eight registrations fit.
    for (int i = 0; i < 20; ++i)
        zvScript::RegisterScriptExtension(context, &g_Empty);
    // This is registration number 22, after A and twenty empty ones. Its events show that entries
    // behind the empty ones are still reached.
    zvScript::RegisterScriptExtension(context, &g_ExtensionB);
    zvScript::Update(context);
    zvScript::Finalize(context);
    zvScript::DeleteContext(context);
    const std::vector<std::string> expected = { "A:Update", "B:Update", "A:Finalize", "B:Finalize" };
    EXPECT_EQ(expected, g_Events);
}

TEST_F(ScriptTest, WorldWithoutExtensionsOnlyMakesItsTable)
{
    // The counter takes no context, so it includes references held elsewhere. The checks compare
    // with this starting value instead of a fixed number.
    int refs = zvScript::GetLuaRefCount();
    zvScript::HScriptWorld world = zvScript::NewScriptWorld(m_Context);
    EXPECT_EQ(refs + 1, zvScript::GetLuaRefCount());
    zvScript::UpdateScriptWorld(world, 0.016f);
    zvScript::DeleteScriptWorld(world);
    EXPECT_EQ(refs, zvScript::GetLuaRefCount());

    // Null worlds are ignored where the owners may pass them.
    zvScript::UpdateScriptWorld(0, 0.016f);
    zvScript::InitializeInstance(0);
    zvScript::FinalizeInstance(0);
    EXPECT_EQ(0, zvScript::GetScriptWorldContext(0));
}

TEST_F(ScriptTest, WorldContextValuesBelongToTheirWorld)
{
    zvScript::HScriptWorld first = zvScript::NewScriptWorld(m_Context);
    zvScript::HScriptWorld second = zvScript::NewScriptWorld(m_Context);
    // The setter takes the key and the value from the Lua stack. The getter replaces the key on
    // top with the value found.
    lua_pushstring(L, "timer_world");
    lua_pushinteger(L, 5);
    zvScript::SetScriptWorldContextValue(first);
    lua_pushstring(L, "timer_world");
    zvScript::GetScriptWorldContextValue(first);
    EXPECT_EQ(5, lua_tointeger(L, -1));
    lua_pushstring(L, "timer_world");
    // The same key in the other world yields nil, so the 5 was stored per world and not in the
    // shared context.
    zvScript::GetScriptWorldContextValue(second);
    EXPECT_TRUE(lua_isnil(L, -1));
    // Both getters left one value each, the 5 and the nil.
    lua_pop(L, 2);
    zvScript::DeleteScriptWorld(first);
    zvScript::DeleteScriptWorld(second);
}

// ---- Native extensions per Lua state -----------------------------------------------------------------

namespace
{
    // What the hooks of extension N return. A test changes an entry before it creates a context to
    // make that one hook fail.
    zvExtension::Result g_InitializeResult[3];
    zvExtension::Result g_UpdateResult[3];
    zvExtension::Result g_FinalizeResult[3];
    // Filled together with g_Configs, one entry per Initialize call in call order. The index is
    // not the extension's: in a single context entry 0 comes from C, which runs first.
    std::vector<lua_State*> g_States;
    std::vector<zvConfigFile::HConfig> g_Configs;
    // Overwritten by every StateInitialize call, so it holds the outcome of the latest one.
    bool g_CallbackRegistered = true;

    const char* const EXTENSION_NAMES[] = { "A", "B", "C" };

    // The event is recorded before the result is returned, so a hook set to fail still shows up in
    // g_Events.
    template <int N> zvExtension::Result StateInitialize(zvExtension::Params* params)
    {
        g_Events.push_back(std::string(EXTENSION_NAMES[N]) + ":Initialize");
        g_States.push_back(params->m_L);
        g_Configs.push_back(params->m_ConfigFile);
        // The hook offers itself as the callback merely because its signature fits. The attempt is
        // expected to be refused, as contexts are initialized outside AppInitialize.
        g_CallbackRegistered = zvExtension::RegisterCallback(zvExtension::CALLBACK_PRE_RENDER, StateInitialize<N>);
        return g_InitializeResult[N];
    }
    template <int N> zvExtension::Result StateUpdate(zvExtension::Params*)
    {
        g_Events.push_back(std::string(EXTENSION_NAMES[N]) + ":Update");
        return g_UpdateResult[N];
    }
    template <int N> zvExtension::Result StateFinalize(zvExtension::Params*)
    {
        g_Events.push_back(std::string(EXTENSION_NAMES[N]) + ":Finalize");
        return g_FinalizeResult[N];
    }

    // The same three descriptors are registered again for each test, after SetUp has emptied the
    // list.
    zvExtension::Desc g_Descs[3];

    struct NativeExtensionTest : public ::testing::Test
    {
        void SetUp() override
        {
            zvLib::SetDebugMode(true);
            // Without this, extensions registered elsewhere in the program would run too and add
            // to the expected events.
            zvExtension::g_FirstExtension = 0;
            g_Events.clear();
            g_States.clear();
            g_Configs.clear();
            for (int i = 0; i < 3; ++i)
            {
                g_InitializeResult[i] = zvExtension::RESULT_OK;
                g_UpdateResult[i] = zvExtension::RESULT_OK;
                g_FinalizeResult[i] = zvExtension::RESULT_OK;
            }
            // Finalize comes before Update in this parameter list. Both have the same type, so
            // swapping them would compile and only show up in the recorded events.
            zvExtension::Register(&g_Descs[0], sizeof(zvExtension::Desc), "A", 0, 0, StateInitialize<0>, StateFinalize<0>, StateUpdate<0>, 0);
            zvExtension::Register(&g_Descs[1], sizeof(zvExtension::Desc), "B", 0, 0, StateInitialize<1>, StateFinalize<1>, StateUpdate<1>, 0);
            zvExtension::Register(&g_Descs[2], sizeof(zvExtension::Desc), "C", 0, 0, StateInitialize<2>, StateFinalize<2>, StateUpdate<2>, 0);
        }
        // Leaves no test extension behind for contexts that later tests create with extensions
        // enabled.
        void TearDown() override { zvExtension::g_FirstExtension = 0; }

        zvScript::HContext NewInitializedContext(bool enable_extensions, zvConfigFile::HConfig config = 0)
        {
            zvScript::HContext context = zvScript::NewContext(config, 0, enable_extensions);
            zvScript::Initialize(context);
            return context;
        }

        // Finalize has to come first: it runs the extensions' Finalize hooks, which still need the
        // Lua state.
        void DeleteContext(zvScript::HContext context)
        {
            zvScript::Finalize(context);
            zvScript::DeleteContext(context);
        }

        LogCapture m_Log;
    };
}

TEST_F(NativeExtensionTest, HooksRunInListOrderWithTheContextsState)
{
    // A real project file: libraries opened with the context read their settings from it.
    static const char project[] = "[project]\ntitle = hooks\n";
    zvConfigFile::HConfig config = 0;
    // The size leaves out the terminating zero of the literal.
    ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::LoadFromBuffer(project, sizeof(project) - 1, 0, 0, &config));
    // Taken before the context exists, so the comparison at the end covers everything the context
    // acquired.
    int refs = zvScript::GetLuaRefCount();
    zvScript::HContext context = NewInitializedContext(true, config);
    zvScript::ExtensionsData* data = zvScript::GetExtensionData(context);
    ASSERT_TRUE(data != 0);
    EXPECT_EQ(context, data->m_Context);
    // One bit per initialized extension: 1 + 2 + 4 = 7 for the three of them.
    EXPECT_EQ(0x7u, data->m_InitializedExtensions[0]);
    zvScript::Update(context);
    DeleteContext(context);

    // Registration went A, B, C, and the hooks run newest first. Finalize keeps that same order
    // instead of reversing it.
    const std::vector<std::string> expected = { "C:Initialize", "B:Initialize", "A:Initialize", "C:Update",
                                                "B:Update",     "A:Update",     "C:Finalize",   "B:Finalize",
                                                "A:Finalize" };
    EXPECT_EQ(expected, g_Events);
    ASSERT_EQ(3u, g_States.size());
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(config, g_Configs[i]);
        EXPECT_TRUE(g_States[i] != 0);
    }
    EXPECT_EQ(refs, zvScript::GetLuaRefCount()) << "context table and extension data are released";
    // The config was loaded by the test, which deletes it once the context that reads it is gone.
    zvConfigFile::Delete(config);
}

TEST_F(NativeExtensionTest, FailedInitializeLeavesTheExtensionOutInThatContext)
{
    // One failure of each kind, each on a different extension, so that their effects stay
    // separate: B in Initialize, C in Update, A in Finalize.
    g_InitializeResult[1] = zvExtension::RESULT_INIT_ERROR;
    g_UpdateResult[2] = zvExtension::RESULT_INIT_ERROR;
    g_FinalizeResult[0] = zvExtension::RESULT_INIT_ERROR;
    zvScript::HContext context = NewInitializedContext(true);
    zvScript::Update(context);
    DeleteContext(context);
    // B's failed Initialize costs it both later hooks. C's failed Update neither stops A's Update
    // nor costs C its Finalize.
    const std::vector<std::string> expected = { "C:Initialize", "B:Initialize", "A:Initialize", "C:Update",
                                                "A:Update",     "C:Finalize",   "A:Finalize" };
    EXPECT_EQ(expected, g_Events);
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Failed to initialize extension: B"));
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Failed to update extension: C"));
    EXPECT_TRUE(m_Log.Contains("ERROR:SCRIPT: Failed to finalize extension: A"));
}

TEST_F(NativeExtensionTest, RegisterCallbackFromAStateHookIsRefused)
{
    zvScript::HContext context = NewInitializedContext(true);
    EXPECT_FALSE(g_CallbackRegistered);
    EXPECT_TRUE(m_Log.Contains("ERROR:EXTENSION: Cannot call zvExtension::RegisterCallback outside of AppInitialize"));
    EXPECT_EQ(0, g_Descs[0].PreRender);
    DeleteContext(context);
}

TEST_F(NativeExtensionTest, EveryContextRunsEveryHook)
{
    // All three contexts are alive at once, so data shared between them by mistake would show.
    zvScript::HContext contexts[3];
    lua_State* states[3];
    for (int i = 0; i < 3; ++i)
    {
        contexts[i] = NewInitializedContext(true);
        states[i] = zvScript::GetLuaState(contexts[i]);
    }
    for (zvScript::HContext context : contexts)
        zvScript::Update(context);
    for (zvScript::HContext context : contexts)
        DeleteContext(context);
    // 3 contexts times 3 extensions times 3 hooks. The Initialize calls alone account for the 9
    // recorded states.
    EXPECT_EQ(27u, g_Events.size());
    ASSERT_EQ(9u, g_States.size());
    // The contexts were initialized one after the other, so the states come in runs of three:
    // entry 5 belongs to context 5 / 3 = 1.
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(states[i / 3], g_States[i]) << i;
}

TEST_F(NativeExtensionTest, ContextWithoutExtensionsRunsNone)
{
    zvScript::HContext context = NewInitializedContext(false);
    EXPECT_EQ(0, zvScript::GetExtensionData(context));
    zvScript::Update(context);
    DeleteContext(context);
    EXPECT_TRUE(g_Events.empty());
}

TEST_F(NativeExtensionTest, SixtyFourExtensionsAreTrackedInEveryContext)
{
    // Drops the three extensions from SetUp, so that the full MAX_EXTENSIONS can be registered
    // here.
    zvExtension::g_FirstExtension = 0;
    static zvExtension::Desc descs[zvExtension::MAX_EXTENSIONS];
    // All of them share the hooks of index 0 and record the same names, so the checks below count
    // events instead of comparing them.
    for (uint32_t i = 0; i < zvExtension::MAX_EXTENSIONS; ++i)
        zvExtension::Register(&descs[i], sizeof(zvExtension::Desc), "many", 0, 0, StateInitialize<0>, StateFinalize<0>,
                              StateUpdate<0>, 0);
    zvScript::HContext context = NewInitializedContext(true);
    zvScript::ExtensionsData* data = zvScript::GetExtensionData(context);
    ASSERT_TRUE(data != 0);
    // The 64 flags are spread over 16 words, four in each, so a full word reads 0xf.
    for (uint32_t word = 0; word < 16; ++word)
        EXPECT_EQ(0xfu, data->m_InitializedExtensions[word]) << word;
    // Drops the Initialize events, so that the next count covers Update alone.
    g_Events.clear();
    zvScript::Update(context);
    EXPECT_EQ(64u, g_Events.size());
    // Kept alive here: Finalize lets go of the userdata.
    lua_State* L = zvScript::GetLuaState(context);
    lua_pushstring(L, zvScript::EXTENSIONS_CONTEXT_NAME);
    zvScript::GetContextValue(context);
    // luaL_ref pops the userdata and stores it in the registry. This reference keeps the collector
    // from freeing the memory behind data, which is read again after Finalize.
    int keep = luaL_ref(L, LUA_REGISTRYINDEX);
    g_Events.clear();
    zvScript::Finalize(context);
    EXPECT_EQ(64u, g_Events.size());
    EXPECT_EQ(LUA_NOREF, data->m_Ref);
    for (uint32_t word = 0; word < 16; ++word)
        EXPECT_EQ(0u, data->m_InitializedExtensions[word]);
    // Has to happen while the Lua state still exists, so before the context is deleted.
    luaL_unref(L, LUA_REGISTRYINDEX, keep);
    zvScript::DeleteContext(context);
}
