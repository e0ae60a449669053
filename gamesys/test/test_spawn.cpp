// Factories, collection factories and collection proxies in a real collection: a small game made from
// text at build time, whose scripts call the factory, collectionfactory and collectionproxy modules and
// post the proxy messages, run through the frame passes with the real resource factory.
#include <math.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "gamesys/components/comp_spawn.h"
#include "rsf/rsf.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/hash.h"
#include "liveupdate/test/liveupdate_test_util.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

using namespace zvGameObject;

class SpawnTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        zvHashEnableReverseHash(true);
        zvRSF::RegisterAllTypes();
        m_Factory = NewGameFactory();
        ASSERT_TRUE(m_Factory);
        m_Context = zvScript::NewContext(0, m_Factory, false);
        zvScript::Initialize(m_Context);
        m_L = zvScript::GetLuaState(m_Context);
        m_Modules.m_ScriptContexts.SetCapacity(1);
        m_Modules.m_ScriptContexts.Push(m_Context);
        m_Register = NewRegister();
        ASSERT_EQ(zvResource::RESULT_OK, RegisterResourceTypes(m_Factory, m_Register, m_Context, &m_Modules));
        ASSERT_EQ(zvResource::RESULT_OK, zvGameSystem::RegisterResourceTypes(m_Factory, 0, &m_Gui, 0, &m_Physics));
        InitializeScript(m_Register, m_Context);
        ASSERT_EQ(RESULT_OK, RegisterComponentTypes(m_Factory, m_Register, m_Context));
        m_ProxyContext.m_Factory = m_Factory;
        m_ProxyContext.m_MaxCollectionProxyCount = 8;
        m_FactoryContext.m_ScriptContext = m_Context;
        m_FactoryContext.m_MaxFactoryCount = 128;
        m_CollectionFactoryContext.m_ScriptContext = m_Context;
        m_CollectionFactoryContext.m_MaxCollectionFactoryCount = 128;
        ASSERT_EQ(RESULT_OK, zvGameSystem::RegisterComponentTypes(
                                 m_Factory, m_Register, 0, &m_Physics, &m_ParticleFX, &m_Gui, &m_Sprite, &m_ProxyContext,
                                 &m_FactoryContext, &m_CollectionFactoryContext, &m_Spine, &m_Model, &m_Mesh, &m_Label,
                                 &m_Tilemap, &m_Sound));
        SortComponentTypes(m_Register);
        m_Libs.m_LuaState = m_L;
        m_Libs.m_Factory = m_Factory;
        m_Libs.m_Register = m_Register;
        ASSERT_TRUE(zvGameSystem::InitializeScriptLibs(m_Libs));
        Run("MSGS = {} SENDERS = {} SPAWNED = {} STEPS = {} WALKER_INPUT = {} LOADED = {} ERRORS = {} "
            "debug.__error_handler = function(kind, err, tb) ERRORS[#ERRORS + 1] = err end");
        m_Collection = NewCollection("main", m_Factory, m_Register, 16);
        ASSERT_TRUE(m_Collection);
        m_A = SpawnObject("/spawner.goc", "/a");
        m_B = SpawnObject("/caller.goc", "/b");
        ASSERT_TRUE(m_A && m_B);
        Frame();
    }

    void TearDown() override
    {
        if (m_Collection)
        {
            Final(m_Collection);
            DeleteCollection(m_Collection);
        }
        PostUpdate(m_Register);
        DeleteRegister(m_Register);
        for (void* resource : m_Held)
            zvResource::Release(m_Factory, resource);
        zvGameSystem::FinalizeScriptLibs(m_Libs);
        zvScript::Finalize(m_Context);
        zvScript::DeleteContext(m_Context);
        BeforeFactoryDelete();
        zvResource::DeleteFactory(m_Factory);
    }

    // The game's files: the directory the build made them in.
    virtual zvResource::HFactory NewGameFactory()
    {
        zvResource::NewFactoryParams params;
        return zvResource::NewFactory(&params, GameDir().c_str());
    }
    virtual void BeforeFactoryDelete() {}
    static std::string GameDir() { return std::string(ZV_TEST_BINARY_DIR) + "/fixtures/spawn"; }

    HInstance SpawnObject(const char* prototype, const char* id)
    {
        void* resource = 0;
        EXPECT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, prototype, &resource)) << prototype;
        if (!resource)
            return 0;
        m_Held.push_back(resource);
        return Spawn(m_Collection, (Prototype*)resource, prototype, zvHashString64(id), 0, 0, Point3(0, 0, 0),
                     Quat::identity(), Vector3(1, 1, 1));
    }

    void Run(const char* code)
    {
        ASSERT_EQ(0, luaL_dostring(m_L, code)) << lua_tostring(m_L, -1);
    }

    std::string Eval(const std::string& expression)
    {
        std::string code = "return tostring(" + expression + ")";
        if (luaL_dostring(m_L, code.c_str()) != 0)
        {
            std::string error = lua_tostring(m_L, -1);
            lua_pop(m_L, 1);
            return "eval error: " + error;
        }
        std::string value = lua_tostring(m_L, -1);
        lua_pop(m_L, 1);
        return value;
    }

    void Frame(float dt = 1.0f / 60.0f)
    {
        UpdateContext context;
        context.m_DT = dt;
        Update(m_Collection, &context);
        Render(m_Collection);
        PostUpdate(m_Collection);
        PostUpdate(m_Register);
    }

    // Runs code inside the update of the spawner script with id `target` and answers what it returned
    // ("ok" for nothing) or the error it raised.
    std::string RunInScript(const std::string& code, const char* target = "/a")
    {
        lua_pushstring(m_L, code.c_str());
        lua_setglobal(m_L, "CODE");
        zvScript::PushHash(m_L, zvHashString64(target));
        lua_setglobal(m_L, "CODE_TARGET");
        Run("RESULT = nil");
        Frame();
        return Eval("RESULT");
    }

    uint32_t RefCount(const char* path) { return zvResource::GetRefCount(m_Factory, zvHashString64(path)); }

    zvResource::HFactory                   m_Factory;
    zvScript::HContext                     m_Context;
    lua_State*                             m_L;
    ModuleContext                          m_Modules;
    HRegister                              m_Register;
    HCollection                            m_Collection;
    HInstance                              m_A;
    HInstance                              m_B;
    std::vector<void*>                     m_Held;
    zvGameSystem::PhysicsContext           m_Physics = {};
    zvGameSystem::ParticleFXContext        m_ParticleFX;
    zvGameSystem::GuiContext               m_Gui;
    zvGameSystem::SpriteContext            m_Sprite;
    zvGameSystem::CollectionProxyContext   m_ProxyContext;
    zvGameSystem::FactoryContext           m_FactoryContext;
    zvGameSystem::CollectionFactoryContext m_CollectionFactoryContext;
    zvGameSystem::SpineModelContext        m_Spine;
    zvGameSystem::ModelContext             m_Model;
    zvGameSystem::MeshContext              m_Mesh;
    zvGameSystem::LabelContext             m_Label;
    zvGameSystem::TilemapContext           m_Tilemap;
    zvGameSystem::SoundContext             m_Sound;
    zvGameSystem::ScriptLibContext         m_Libs;
    LogCapture                             m_Log;
};

TEST_F(SpawnTest, FactoryCreateGivesAnIdUsableAtOnce)
{
    EXPECT_EQ("1 2 3 | 0 0 0.479426 | 2 2 2 | 42 x",
              RunInScript("local id = factory.create('#factory', vmath.vector3(1, 2, 3), vmath.quat_rotation_z(1), "
                          "{ hp = 42, tag = hash('x') }, 2) "
                          "local p, r, s = go.get_position(id), go.get_rotation(id), go.get_scale(id) "
                          "local last = SPAWNED[#SPAWNED] "
                          "assert(last.id == id) "
                          "return string.format('%g %g %g | %g %g %g | %g %g %g | %d %s', p.x, p.y, p.z, r.x, r.y, r.z, "
                          "s.x, s.y, s.z, last.hp, last.tag == hash('x') and 'x' or '?')"));
    // A vector scale, and defaults: the caller's world transform and the declared property values.
    EXPECT_EQ("1 2 3 | 0 0 0 | 10",
              RunInScript("local id = factory.create('#factory', nil, nil, nil, vmath.vector3(1, 2, 3)) "
                          "local s, p = go.get_scale(id), go.get_position(id) "
                          "return string.format('%g %g %g | %g %g %g | %d', s.x, s.y, s.z, p.x, p.y, p.z, SPAWNED[#SPAWNED].hp)"));
    // Each id is a new generated one.
    EXPECT_EQ("true", RunInScript("local a = factory.create('#factory') local b = factory.create('#factory') "
                                  "return tostring(a ~= b and go.get_position(b) ~= nil)"));
}

TEST_F(SpawnTest, FactoryCreateInsideInitOfTheCollection)
{
    // Both objects of the collection spawn from their init while the collection initialises: each spawned
    // object is initialised once, by the spawn, with its properties, and joins the update once.
    Run("SPAWNED = {}");
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/init_spawn.collectionc", &resource));
    HCollection collection = (HCollection)resource;
    EXPECT_TRUE(Init(collection));
    UpdateContext context;
    context.m_DT = 1.0f / 60.0f;
    EXPECT_TRUE(Update(collection, &context));
    PostUpdate(collection);
    EXPECT_EQ("2 7 7 true", Eval("string.format('%d %d %d %s', #SPAWNED, SPAWNED[1].hp, SPAWNED[2].hp, "
                                 "tostring(SPAWNED[2].id == INIT_SPAWNED))"));
    EXPECT_FALSE(m_Log.Contains("initialized twice"));
    EXPECT_TRUE(Final(collection));
    EXPECT_FALSE(m_Log.Contains("finalized without being initialized"));
    zvResource::Release(m_Factory, resource);
    PostUpdate(m_Register);
}

TEST_F(SpawnTest, FactoryCreateRefusesBadArguments)
{
    struct Case { const char* code; const char* error; };
    static const Case cases[] = {
        { "factory.create('#factory', nil, nil, { text = string.rep('x', 600) })",
          "the properties supplied to factory.create are too many." },
        { "factory.create('#nothing')", "The component could not be found" },
        { "factory.create('/nobody#factory')", "Instance /nobody#factory not found" },
        { "factory.create('#squad')", "Component expected to be of type 'factoryc' but was 'collectionfactoryc'" },
        { "factory.create('#factory', 'here')", "vector3 expected" },
        { "factory.create('#factory', nil, nil, nil, 'big')", "number expected" },
        { "factory.load('#dynfactory')", "Argument #2 is expected to be completion function." },
        { "factory.load('#dynfactory', 3)", "Argument #2 is expected to be completion function." },
    };
    for (const Case& c : cases)
    {
        std::string result = RunInScript(c.code);
        EXPECT_NE(std::string::npos, result.find(c.error)) << c.code << " -> " << result;
    }
    // The render script has no game object: a plain Lua call outside any script instance.
    EXPECT_NE(std::string::npos, Eval("select(2, pcall(factory.create, '#factory'))")
                                     .find("no instance could be found in the current script environment"));
}

TEST_F(SpawnTest, AFailedCreateLeavesTheLaterCreatesOfTheFrameAlone)
{
    uint32_t refs = RefCount("/spawned.goc");
    // The first create is refused (a string for the number property "hp"); its identifier and index
    // are free again at once, so the next two creates of the same frame get fresh identifiers.
    EXPECT_EQ("nil true true 2",
              RunInScript("local a = factory.create('#factory', nil, nil, { hp = 'x' }) "
                          "local b = factory.create('#factory') local c = factory.create('#factory') "
                          "return tostring(a) .. ' ' .. tostring(b ~= nil and go.get_position(b) ~= nil) .. ' ' .. "
                          "tostring(c ~= nil and c ~= b and go.get_position(c) ~= nil) .. ' ' .. #SPAWNED"));
    EXPECT_FALSE(m_Log.Contains("is already in use"));
    // Nothing of the failed one stays: two references more, and the collection's other 12 places.
    Frame();
    EXPECT_EQ(refs + 2, RefCount("/spawned.goc"));
    EXPECT_EQ("12", RunInScript("local n = 0 for i = 1, 20 do if factory.create('#factory') then n = n + 1 end end return n"));
}

TEST_F(SpawnTest, SpawnsFromInitNestOnlySoDeep)
{
    // Each object's init spawns the next; the nesting stops at the limit with an error the deepest
    // script catches, and every object made so far stays.
    HCollection deep = NewCollection("deep", m_Factory, m_Register, 256);
    ASSERT_TRUE(deep);
    Run("NESTED_DEPTH = 0 NESTED_ERROR = nil");
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/nested.goc", &resource));
    HInstance first = Spawn(deep, (Prototype*)resource, "/nested.goc", zvHashString64("/first"), 0, 0, Point3(0, 0, 0),
                            Quat::identity(), Vector3(1, 1, 1));
    EXPECT_TRUE(first);
    EXPECT_EQ(std::to_string(MAX_SPAWN_DEPTH), Eval("NESTED_DEPTH"));
    EXPECT_NE(std::string::npos, Eval("NESTED_ERROR").find("factory.create: spawn depth exceeded (spawns made from init "
                                                           "nest at most 128 deep)"))
        << Eval("NESTED_ERROR");
    EXPECT_EQ(0u, GetSpawnDepth(deep));
    UpdateContext context;
    context.m_DT = 1.0f / 60.0f;
    EXPECT_TRUE(Update(deep, &context));
    PostUpdate(deep);
    uint32_t alive = 0;
    for (uint32_t i = 0; i < 256; ++i)
        alive += GetInstanceFromIdentifier(deep, ConstructInstanceId(i)) ? 1 : 0;
    EXPECT_EQ(MAX_SPAWN_DEPTH - 1, alive); // and /first
    EXPECT_TRUE(Final(deep));
    DeleteCollection(deep);
    PostUpdate(m_Register);
    zvResource::Release(m_Factory, resource);
}

TEST_F(SpawnTest, FactoryCreateStopsAtTheCollectionsCapacity)
{
    // 16 instances: /a and /b are there already.
    EXPECT_EQ("14 nil", RunInScript("local n, last = 0 for i = 1, 20 do last = factory.create('#factory') "
                                    "if last then n = n + 1 end end return n .. ' ' .. tostring(last)"));
    EXPECT_TRUE(m_Log.Contains("buffer is full"));
}

TEST_F(SpawnTest, DynamicFactoryLoadsAndUnloadsItsPrototype)
{
    EXPECT_EQ("0 0", RunInScript("return factory.get_status('#dynfactory') .. ' ' .. factory.STATUS_UNLOADED"));
    EXPECT_EQ(0u, RefCount("/dyn_spawned.goc"));
    // The completion never runs inside load; while loading, a second load and an unload are refused.
    EXPECT_EQ("1 0 Error loading factory resources Error unloading factory resources",
              RunInScript("factory.load('#dynfactory', function(self, url, ok) "
                          "LOADED[#LOADED + 1] = tostring(ok) .. ' ' .. tostring(url.fragment == hash('dynfactory')) end) "
                          "local status, count = factory.get_status('#dynfactory'), #LOADED "
                          "local _, again = pcall(factory.load, '#dynfactory', function() end) "
                          "local _, unload = pcall(factory.unload, '#dynfactory') "
                          "return status .. ' ' .. count .. ' ' .. again:match('Error.*') .. ' ' .. unload:match('Error.*')"));
    EXPECT_TRUE(m_Log.Contains("Trying to load factory prototype resource when already loading."));
    EXPECT_TRUE(m_Log.Contains("Trying to unload factory prototype resource while loading."));
    for (int i = 0; i < 50 && Eval("#LOADED") == "0"; ++i)
        Frame();
    EXPECT_EQ("1 true true", Eval("#LOADED .. ' ' .. LOADED[1]"));
    EXPECT_EQ("2", RunInScript("return factory.get_status('#dynfactory')"));
    EXPECT_EQ(1u, RefCount("/dyn_spawned.goc"));
    // A spawned object holds its own reference and outlives the unload.
    EXPECT_EQ("ok", RunInScript("DYN = factory.create('#dynfactory')"));
    EXPECT_EQ(2u, RefCount("/dyn_spawned.goc"));
    EXPECT_EQ("0", RunInScript("factory.unload('#dynfactory') return factory.get_status('#dynfactory')"));
    EXPECT_EQ(1u, RefCount("/dyn_spawned.goc"));
    EXPECT_EQ("true", RunInScript("return go.get_position(DYN) ~= nil"));
    // Loading a loaded (non-dynamic) factory calls back with true from a later update.
    RunInScript("factory.load('#factory', function(self, url, ok) LOADED[#LOADED + 1] = 'static ' .. tostring(ok) end)");
    Frame();
    EXPECT_EQ("static true", Eval("LOADED[2]"));
    EXPECT_EQ("ok", RunInScript("factory.unload('#factory')"));
    EXPECT_EQ("2", RunInScript("return factory.get_status('#factory')"));
}

TEST_F(SpawnTest, FailedDynamicLoadCallsBackWithFalse)
{
    RunInScript("factory.load('#badfactory', function(self, url, ok) LOADED[#LOADED + 1] = tostring(ok) end)");
    for (int i = 0; i < 50 && Eval("#LOADED") == "0"; ++i)
        Frame();
    EXPECT_EQ("1 false", Eval("#LOADED .. ' ' .. LOADED[1]"));
    EXPECT_EQ("0", RunInScript("return factory.get_status('#badfactory')"));
    // Creating from it logs and gives nil.
    EXPECT_EQ("nil", RunInScript("return tostring(factory.create('#badfactory'))"));
    EXPECT_TRUE(m_Log.Contains("Failed to get factory prototype resource: /nothing.goc"));
}

TEST_F(SpawnTest, LoadCompletionOfADeletedCallerIsLogged)
{
    // From final, while the caller is being deleted: the load completes in a later frame, when the
    // caller is gone.
    Run("FINAL_TARGET = hash('/b') FINAL_CODE = \"factory.load('/a#dynfactory', function() CALLED = true end)\"");
    RunInScript("go.delete()", "/b");
    EXPECT_EQ("ok", Eval("RESULT"));
    for (int i = 0; i < 50 && !m_Log.Contains("complete callback"); ++i)
        Frame();
    EXPECT_TRUE(m_Log.Contains("Could not run factory.load complete callback because the instance has been deleted."));
    EXPECT_EQ("nil", Eval("CALLED"));
    EXPECT_EQ("2", RunInScript("return factory.get_status('#dynfactory')"));
}

TEST_F(SpawnTest, CreateMessageBindsOnlyReservedIndices)
{
    // A posted "create" without an index gets a new id; one with an index the module did not reserve
    // spawns nothing and leaves the index pool alone.
    RunInScript("msg.post('#factory', 'create', { position = vmath.vector3(4, 0, 0), rotation = vmath.quat() })");
    Frame();
    EXPECT_EQ("1 4", RunInScript("return #SPAWNED .. ' ' .. go.get_position(SPAWNED[1].id).x"));
    RunInScript("msg.post('#factory', 'create', { position = vmath.vector3(), rotation = vmath.quat(), index = 3 }) "
                "msg.post('#factory', 'create', { position = vmath.vector3(), rotation = vmath.quat(), index = 3 }) "
                "msg.post('#factory', 'create', { position = vmath.vector3(), rotation = vmath.quat(), index = 99999 })");
    Frame();
    EXPECT_EQ("1", Eval("#SPAWNED"));
    EXPECT_TRUE(m_Log.Contains("was not reserved by factory.create"));
    // The pool still hands out distinct indices up to the collection's capacity.
    EXPECT_EQ("13", RunInScript("local n = 0 for i = 1, 20 do if factory.create('#factory') then n = n + 1 end end return n"));
    Run("local seen = {} for _, s in ipairs(SPAWNED) do assert(not seen[s.id], tostring(s.id)) seen[s.id] = true end");
}

TEST_F(SpawnTest, CollectionFactoryCreateGivesPrefixedIds)
{
    Run("T1, T2 = nil, nil");
    EXPECT_EQ("ok", RunInScript("T1 = collectionfactory.create('#squad', vmath.vector3(0, 5, 0), nil, "
                                "{ ['/leader'] = { hp = 7 } }) T2 = collectionfactory.create('#squad')"));
    EXPECT_EQ("true", Eval("T1[hash('/leader')] == T1['/leader'] and T1['/leader'] ~= T2['/leader'] and "
                           "T1['/follower'] ~= nil and T2['/follower'] ~= nil and T1['/leader'] ~= T1['/follower']"));
    EXPECT_EQ("true", Eval("T1['/leader'] == hash('/collection0/leader') and T2['/follower'] == hash('/collection1/follower')"));
    // The override reached the leader only.
    Run("HP = {} for _, s in ipairs(SPAWNED) do HP[s.id] = s.hp end");
    EXPECT_EQ("7 10 10", Eval("HP[T1['/leader']] .. ' ' .. HP[T1['/follower']] .. ' ' .. HP[T2['/leader']]"));
    EXPECT_EQ("10 5", RunInScript("local p = go.get_position(T1['/leader']) return p.x .. ' ' .. p.y"));
    EXPECT_EQ("2", RunInScript("return collectionfactory.get_status('#squad')"));
}

TEST_F(SpawnTest, CollectionFactoryRefusesBadArguments)
{
    struct Case { const char* code; const char* error; };
    static const Case cases[] = {
        { "collectionfactory.create('#squad', nil, nil, 5)", "expected table at argument #4 to collectionfactory.create" },
        // 4000 and 200 bytes: each fits, together (with the 16-byte alignment) not.
        { "collectionfactory.create('#squad', nil, nil, { ['/leader'] = { s = string.rep('x', 3900) }, "
          "['/follower'] = { s = string.rep('y', 300) } })",
          "the properties supplied to collectionfactory.create are too many." },
        { "local p = {} for i = 1, 33 do p['/o' .. i] = { n = i } end collectionfactory.create('#squad', nil, nil, p)",
          "too many property tables supplied to collectionfactory.create, 32 is max" },
        { "collectionfactory.create('#squad', nil, nil, { [{}] = {} })",
          "(hash or string expected, got table)" },
        { "collectionfactory.create('#factory')",
          "Component expected to be of type 'collectionfactoryc' but was 'factoryc'" },
        { "collectionfactory.load('#dynsquad')", "Argument #2 is expected to be completion function." },
    };
    for (const Case& c : cases)
    {
        std::string result = RunInScript(c.code);
        EXPECT_NE(std::string::npos, result.find(c.error)) << c.code << " -> " << result;
    }
    // 32 entries are within the table's room.
    EXPECT_EQ("true", RunInScript("local p = {} for i = 1, 32 do p['/o' .. i] = { n = i } end "
                                  "return collectionfactory.create('#squad', nil, nil, p)['/leader'] ~= nil"));
    EXPECT_EQ("0", Eval("#ERRORS"));
}

TEST_F(SpawnTest, DynamicCollectionFactoryLoads)
{
    EXPECT_EQ("0", RunInScript("return collectionfactory.get_status('#dynsquad')"));
    // An unloaded dynamic factory still spawns, getting the prototypes synchronously.
    EXPECT_EQ("true", RunInScript("return collectionfactory.create('#dynsquad')['/scout'] ~= nil"));
    EXPECT_EQ("1", RunInScript("collectionfactory.load('#dynsquad', function(self, url, ok) LOADED[#LOADED + 1] = ok end) "
                               "return collectionfactory.get_status('#dynsquad')"));
    for (int i = 0; i < 50 && Eval("#LOADED") == "0"; ++i)
        Frame();
    EXPECT_EQ("true 2", Eval("tostring(LOADED[1]) .. ' ' .. #LOADED + 1"));
    EXPECT_EQ("2", RunInScript("return collectionfactory.get_status('#dynsquad')"));
    EXPECT_EQ("0", RunInScript("collectionfactory.unload('#dynsquad') return collectionfactory.get_status('#dynsquad')"));
}

TEST_F(SpawnTest, FullComponentPoolsRefuseTheObject)
{
    // Worlds are sized when a collection is made: a collection with room for one of each takes one
    // spawner and refuses the second, naming the limit.
    // A spawner holds three factories, two collection factories and one proxy.
    m_ProxyContext.m_MaxCollectionProxyCount = 1;
    m_FactoryContext.m_MaxFactoryCount = 6;
    m_CollectionFactoryContext.m_MaxCollectionFactoryCount = 4;
    HCollection small = NewCollection("small", m_Factory, m_Register, 8);
    ASSERT_TRUE(small);
    void* prototype = m_Held[0];
    EXPECT_TRUE(Spawn(small, (Prototype*)prototype, "/spawner.goc", zvHashString64("/one"), 0, 0, Point3(0, 0, 0),
                      Quat::identity(), Vector3(1, 1, 1)));
    EXPECT_FALSE(Spawn(small, (Prototype*)prototype, "/spawner.goc", zvHashString64("/two"), 0, 0, Point3(0, 0, 0),
                       Quat::identity(), Vector3(1, 1, 1)));
    EXPECT_TRUE(m_Log.Contains("Collection proxy could not be created since the buffer is full (1), tweak "
                               "\"collection_proxy.max_count\" in the config file."));
    m_ProxyContext.m_MaxCollectionProxyCount = 2;
    m_FactoryContext.m_MaxFactoryCount = 5;
    HCollection other = NewCollection("other", m_Factory, m_Register, 8);
    ASSERT_TRUE(other);
    EXPECT_TRUE(Spawn(other, (Prototype*)prototype, "/spawner.goc", zvHashString64("/one"), 0, 0, Point3(0, 0, 0),
                      Quat::identity(), Vector3(1, 1, 1)));
    EXPECT_FALSE(Spawn(other, (Prototype*)prototype, "/spawner.goc", zvHashString64("/two"), 0, 0, Point3(0, 0, 0),
                       Quat::identity(), Vector3(1, 1, 1)));
    EXPECT_TRUE(m_Log.Contains("Can not create more factory components since the buffer is full (5)."));
    m_FactoryContext.m_MaxFactoryCount = 128;
    m_CollectionFactoryContext.m_MaxCollectionFactoryCount = 1;
    HCollection third = NewCollection("third", m_Factory, m_Register, 8);
    ASSERT_TRUE(third);
    EXPECT_FALSE(Spawn(third, (Prototype*)prototype, "/spawner.goc", zvHashString64("/one"), 0, 0, Point3(0, 0, 0),
                       Quat::identity(), Vector3(1, 1, 1)));
    EXPECT_TRUE(m_Log.Contains("Can not create more collection factory components since the buffer is full (1)."));
    for (HCollection c : { small, other, third })
    {
        Final(c);
        DeleteCollection(c);
    }
    PostUpdate(m_Register);
}

class ProxyTest : public SpawnTest
{
public:
    // Messages the spawner received, by name, in order.
    std::string Messages()
    {
        return Eval("(function() local t = {} for _, m in ipairs(MSGS) do "
                    "t[#t + 1] = m == hash('proxy_loaded') and 'loaded' or m == hash('proxy_unloaded') and 'unloaded' or tostring(m) "
                    "end return table.concat(t, ' ') end)()");
    }

    void Post(const char* message)
    {
        RunInScript(std::string("msg.post('#proxy', '") + message + "')");
    }

    void PostTimeStep(float factor, int mode)
    {
        zvMessage::URL receiver;
        receiver.m_Socket = GetMessageSocket(m_Collection);
        receiver.m_Path = zvHashString64("/a");
        receiver.m_Fragment = zvHashString64("proxy");
        zvGameSystemRSF::SetTimeStep step;
        step.m_Factor = factor;
        step.m_Mode = (zvGameSystemRSF::TimeStepMode)mode;
        ASSERT_EQ(zvMessage::RESULT_OK,
                  zvMessage::Post(0, &receiver, zvGameSystemRSF::SetTimeStep::m_RSFHash, 0,
                                  (uintptr_t)zvGameSystemRSF::SetTimeStep::m_RSFDescriptor, &step, sizeof(step), 0));
        Frame(); // the proxy steps before this frame's messages arrive
    }

    std::string Steps(int count)
    {
        Run("STEPS = {}");
        for (int i = 0; i < count; ++i)
            Frame();
        return Eval("(function() local t = {} for _, s in ipairs(STEPS) do t[#t + 1] = string.format('%.6f', s) end "
                    "return table.concat(t, ' ') end)()");
    }
};

TEST_F(ProxyTest, LoadInitEnableStepDisableFinalUnload)
{
    Post("init");
    EXPECT_TRUE(m_Log.Contains("The collection /level.collectionc could not be initialized since it has not been loaded."));
    Post("load");
    EXPECT_EQ("loaded", Messages());
    EXPECT_EQ("nil", Eval("WALKER_INIT"));
    Post("load");
    EXPECT_TRUE(m_Log.Contains("The collection /level.collectionc could not be loaded since it was already."));
    Post("enable");
    EXPECT_EQ("1", Eval("WALKER_INIT"));
    EXPECT_EQ("0.016667 0.016667", Steps(2));
    // Input reaches the proxied collection's focus stack and is consumed there.
    InputAction action;
    action.m_ActionId = zvHashString64("jump");
    action.m_Pressed = 1;
    DispatchInput(m_Collection, &action, 1);
    EXPECT_EQ("true", Eval("WALKER_INPUT[1] == hash('jump')"));
    EXPECT_TRUE(action.m_Consumed);

    Post("disable");
    EXPECT_EQ("", Steps(3));
    InputAction ignored;
    ignored.m_ActionId = zvHashString64("jump");
    DispatchInput(m_Collection, &ignored, 1);
    EXPECT_FALSE(ignored.m_Consumed);
    Post("disable");
    EXPECT_TRUE(m_Log.Contains("could not be disabled since it is not enabled."));
    Post("final");
    EXPECT_EQ("1", Eval("WALKER_FINAL"));
    Post("final");
    EXPECT_TRUE(m_Log.Contains("could not be finalized since it was never initialized."));

    // "proxy_unloaded" is posted by the proxy's next update, after the frame that handled "unload".
    RunInScript("msg.post('#proxy', 'unload')");
    EXPECT_EQ("loaded", Messages());
    Frame();
    EXPECT_EQ("loaded unloaded", Messages());
    EXPECT_EQ("true", Eval("SENDERS[2].fragment == hash('proxy') and SENDERS[2].path == hash('/a')"));
    Post("unload");
    EXPECT_TRUE(m_Log.Contains("could not be unloaded since it was never loaded."));
    // Loaded again, the collection's socket name is free.
    Post("load");
    EXPECT_EQ("loaded unloaded loaded", Messages());
}

TEST_F(ProxyTest, AsyncLoadAnswersWhenDone)
{
    RunInScript("msg.post('#proxy', 'async_load') msg.post('#proxy', 'async_load')");
    EXPECT_TRUE(m_Log.Contains("The collection /level.collectionc is already being loaded."));
    for (int i = 0; i < 100 && Messages().empty(); ++i)
        Frame();
    EXPECT_EQ("loaded", Messages());
    Frame();
    EXPECT_EQ("loaded", Messages());
    Post("enable");
    EXPECT_EQ("0.016667", Steps(1));
}

TEST_F(ProxyTest, UnloadAbandonsARunningAsyncLoad)
{
    RunInScript("msg.post('#proxy', 'async_load') msg.post('#proxy', 'unload')");
    EXPECT_TRUE(m_Log.Contains("could not be unloaded since it was never loaded."));
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ("", Messages());
}

// A collection is one shared resource per path: a proxy must not take one that someone else already
// holds (another proxy of the same collection, or the engine's own), or the world would be initialised
// and stepped twice.
TEST_F(ProxyTest, ACollectionHeldElsewhereIsNotLoadedAgain)
{
    void* held = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/level.collectionc", &held));
    Post("load");
    EXPECT_TRUE(m_Log.Contains("The collection /level.collectionc could not be loaded."));
    RunInScript("msg.post('#proxy', 'async_load')");
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ("", Messages());
    Post("enable");
    EXPECT_TRUE(m_Log.Contains("could not be initialized since it has not been loaded."));
    EXPECT_EQ(1u, zvResource::GetRefCount(m_Factory, held));
    zvResource::Release(m_Factory, held);
    Frame(); // the released collection's socket goes at the end of the frame
    // Once the other holder let go, the proxy loads it.
    Post("load");
    EXPECT_EQ("loaded", Messages());
}

// A level restarted in one frame: the load that follows an "unload" must not swallow the
// "proxy_unloaded" owed to the unload's sender.
TEST_F(ProxyTest, UnloadThenLoadInOneFrameAnswersBoth)
{
    Post("load");
    RunInScript("msg.post('#proxy', 'unload') msg.post('#proxy', 'async_load')");
    for (int i = 0; i < 100 && Messages() == "loaded"; ++i)
        Frame();
    for (int i = 0; i < 100 && Messages().size() < strlen("loaded unloaded loaded"); ++i)
        Frame();
    EXPECT_EQ("loaded unloaded loaded", Messages());
    // Loaded at once while the unloaded collection still waits for its deletion at the end of the frame
    // (and holds its name): the level, running, is finalised and loaded anew in that frame, both
    // messages answered in order.
    Post("enable");
    EXPECT_EQ("1 nil", Eval("WALKER_INIT .. ' ' .. tostring(WALKER_FINAL)"));
    RunInScript("msg.post('#proxy', 'unload') msg.post('#proxy', 'load') msg.post('#proxy', 'enable')");
    EXPECT_EQ("loaded unloaded loaded unloaded loaded", Messages());
    EXPECT_FALSE(m_Log.Contains("already a socket with the same name"));
    EXPECT_EQ("2 1", Eval("WALKER_INIT .. ' ' .. tostring(WALKER_FINAL)"));
    EXPECT_EQ("0.016667", Steps(1));
    Frame();
    EXPECT_EQ("loaded unloaded loaded unloaded loaded", Messages());
}

TEST_F(ProxyTest, TimeStep)
{
    Post("load");
    Post("enable");
    Frame();
    // Discrete, a quarter: one full step every fourth frame, zero steps between.
    RunInScript("msg.post('#proxy', 'set_time_step', { factor = 0.25, mode = 1 })");
    EXPECT_EQ("0.000000 0.000000 0.000000 0.016667 0.000000 0.000000 0.000000 0.016667", Steps(8));
    // Discrete and faster than the frame: one step per frame, and no debt carried into a slower factor.
    RunInScript("msg.post('#proxy', 'set_time_step', { factor = 4, mode = 1 })");
    EXPECT_EQ("0.016667 0.016667 0.016667 0.016667 0.016667 0.016667 0.016667 0.016667", Steps(8));
    RunInScript("msg.post('#proxy', 'set_time_step', { factor = 0.25, mode = 1 })");
    EXPECT_EQ("0.000000 0.000000 0.000000 0.016667 0.000000 0.000000 0.000000 0.016667", Steps(8));
    // Continuous, a quarter: a quarter step every frame.
    RunInScript("msg.post('#proxy', 'set_time_step', { factor = 0.25, mode = 0 })");
    EXPECT_EQ("0.004167 0.004167", Steps(2));
    // A negative factor is clamped at 0: the collection stands still rather than running backwards.
    PostTimeStep(-2.0f, 0);
    EXPECT_EQ("0.000000 0.000000", Steps(2));
    PostTimeStep(nanf(""), 1);
    EXPECT_EQ("0.000000 0.000000", Steps(2));

    // An unknown mode is refused and changes nothing.
    PostTimeStep(1.0f, 7);
    EXPECT_EQ("0.000000", Steps(1));
    EXPECT_TRUE(m_Log.Contains("The time step mode 7 for the collection /level.collectionc is unknown"));
    Post("reset_time_step");
    EXPECT_EQ("0.016667", Steps(1));
    // An infinite factor would hand the collection an infinite step: refused, the time step stays.
    PostTimeStep(INFINITY, 0);
    EXPECT_EQ("0.016667", Steps(1));
    EXPECT_TRUE(m_Log.Contains("The time step factor inf for the collection /level.collectionc is not finite"));
}

TEST_F(ProxyTest, MissingResources)
{
    // Without live update data nothing is missing.
    EXPECT_EQ("table 0", RunInScript("local t = collectionproxy.missing_resources('#proxy') return type(t) .. ' ' .. #t"));
    struct Case { const char* code; const char* error; };
    static const Case cases[] = {
        { "collectionproxy.missing_resources('/nobody#proxy')", "Unable to find collection proxy component." },
        { "collectionproxy.missing_resources('#factory')",
          "Component expected to be of type 'collectionproxyc' but was 'factoryc'" },
    };
    for (const Case& c : cases)
    {
        std::string result = RunInScript(c.code);
        EXPECT_NE(std::string::npos, result.find(c.error)) << c.code << " -> " << result;
    }
}

// The same game from a bundle whose manifest leaves the walker's script out for live update: the proxy
// of the level lists that script's digest, in the manifest's algorithm, as the system's tools compute it.
class ProxyBundleTest : public ProxyTest, public ::testing::WithParamInterface<const char*>
{
public:
    zvResource::HFactory NewGameFactory() override
    {
        lu_test::SetEngineVersion(lu_test::ENGINE_VERSION);
        std::string out;
        EXPECT_TRUE(bundle_test::MakeKey(m_Bundle / "key.pem"));
        EXPECT_EQ(0, bundle_test::RunBundler(GameDir(), m_Bundle.Path(), m_Bundle / "key.pem",
                                             {"--exclude", "/walker.scriptc", "--resource-hash", GetParam(),
                                              "--dependants", "/level.collectionproxyc=/level.collectionc",
                                              "--dependants", "/level.collectionproxyc=/walker.*",
                                              "--engine-version", lu_test::ENGINE_VERSION},
                                             &out))
            << out;
        zvResourceArchive::ClearArchiveLoaders();
        zvResourceArchive::RegisterDefaultArchiveLoader();
        zvLiveUpdate::RegisterArchiveLoaders();
        zvResource::NewFactoryParams params;
        params.m_Flags = zvResource::FACTORY_FLAG_LIVE_UPDATE;
        zvResource::HFactory factory =
            zvResource::NewFactory(&params, ("zvmanif:" + (m_Bundle / "game.zvmanifest")).c_str());
        if (factory)
            zvLiveUpdate::Initialize(factory);
        return factory;
    }

    void BeforeFactoryDelete() override { zvLiveUpdate::Finalize(); }

    lu_test::ScratchHome m_Home;
    zvTest::TempDir      m_Bundle;
};

TEST_P(ProxyBundleTest, MissingResourcesListTheExcludedDigest)
{
    std::string tool = std::string(GetParam()) + "sum";
    std::string digest = lu_test::Shell(tool + " '" + GameDir() + "/walker.scriptc' | cut -d' ' -f1");
    ASSERT_EQ(std::string(GetParam()) == "sha1" ? 40u : 64u, digest.size());
    EXPECT_EQ("1 " + digest, RunInScript("local t = collectionproxy.missing_resources('#proxy') return #t .. ' ' .. t[1]"));
    // The level cannot load without the script: logged, not answered.
    Post("load");
    EXPECT_TRUE(m_Log.Contains("The collection /level.collectionc could not be loaded."));
    EXPECT_EQ("", Messages());
}

INSTANTIATE_TEST_SUITE_P(Digests, ProxyBundleTest, ::testing::Values("sha1", "sha256"));
