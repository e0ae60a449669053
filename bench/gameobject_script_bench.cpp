// Script updates: 5000 script instances whose script has an empty update, run by the script component
// through the collection update, against a bare loop of lua_pcall over the same function with the same
// arguments (self, dt). Items are callback calls.
//
// Property animation: the "animc" update of two collections holding 65000 running animations of
// "position.x" between them (32500 instances each, each animation on its own instance), and a variant
// with 64000 once-animations of which 1000 finish and 1000 start every frame. Items are animations.
//
// Starting on one instance: 65000 animations started on the three position elements of one instance,
// then the two frames in which they start (each replacing the older of its property) and are removed,
// against the same 65000 spread over 1000 instances. The per-instance chains must not make the first
// cost more than a few times the second. Items are animations.
//
// Cancelling one property: "position" of an instance that also has up to 60000 delayed animations of
// "scale.x". Items are cancels.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gameobject/script_private.h"
#include "rsf/rsf.h"

using namespace zvGameObject;

namespace
{
    struct ScriptWorldFixture
    {
        ScriptWorldFixture()
        {
            zvRSF::RegisterAllTypes();
            char dir[] = "/tmp/zv_bench_goscript_XXXXXX";
            zvResource::NewFactoryParams params;
            m_Factory = zvResource::NewFactory(&params, mkdtemp(dir));
            m_Context = zvScript::NewContext(0, m_Factory, false);
            zvScript::Initialize(m_Context);
            m_L = zvScript::GetLuaState(m_Context);
            m_Register = NewRegister();
            RegisterResourceTypes(m_Factory, m_Register, m_Context, 0);
            InitializeScript(m_Register, m_Context);
            RegisterComponentTypes(m_Factory, m_Register, m_Context);
        }
        ~ScriptWorldFixture()
        {
            DeleteRegister(m_Register);
            zvScript::Finalize(m_Context);
            zvScript::DeleteContext(m_Context);
            zvResource::DeleteFactory(m_Factory);
        }
        zvResource::HFactory m_Factory;
        zvScript::HContext m_Context;
        lua_State*         m_L;
        HRegister          m_Register;
    };

    // A compiled module made in memory from source text.
    struct Module
    {
        explicit Module(const char* text)
        {
            memset((void*)&m_Module, 0, sizeof(m_Module));
            m_Text = text;
            m_Module.m_Source.m_Script.m_Data = (uint8_t*)m_Text.data();
            m_Module.m_Source.m_Script.m_Count = (uint32_t)m_Text.size();
            m_Module.m_Source.m_Filename = "/bench.script";
        }
        std::string         m_Text;
        zvLuaRSF::LuaModule m_Module;
    };

    struct OneComponentPrototype
    {
        OneComponentPrototype(HRegister reg, uint32_t type_index, void* resource)
        {
            memset((void*)&m_Component, 0, sizeof(m_Component));
            m_Component.m_Id = zvHashString64("script");
            m_Component.m_Type = &reg->m_ComponentTypes[type_index];
            m_Component.m_TypeIndex = type_index;
            m_Component.m_Resource = resource;
            m_Component.m_Rotation = Quat::identity();
            m_Prototype.m_Components = &m_Component;
            m_Prototype.m_ComponentCount = 1;
        }
        Prototype::Component m_Component;
        Prototype            m_Prototype;
    };
}

static const uint32_t kScripts = 5000;

static void BM_ScriptComponentUpdate(benchmark::State& state)
{
    ScriptWorldFixture f;
    Module module("function update(self, dt) end");
    HScript script = NewScript(f.m_L, &module.m_Module);
    OneComponentPrototype proto(f.m_Register, 0, script);
    HCollection collection = NewCollection("bench", 0, f.m_Register, kScripts + 1);
    Init(collection);
    for (uint32_t i = 0; i < kScripts; ++i)
        Spawn(collection, &proto.m_Prototype, "bench", zvHashString64(("/i" + std::to_string(i)).c_str()), 0, 0,
              Point3(0, 0, 0), Quat::identity(), Vector3(1, 1, 1));
    UpdateContext context;
    context.m_DT = 1.0f / 60.0f;
    Update(collection, &context);
    void* world = GetWorld(collection, 0);
    ComponentsUpdateParams params;
    params.m_Collection = collection;
    params.m_UpdateContext = &context;
    params.m_World = world;
    params.m_Context = f.m_Context;
    for (auto _ : state)
    {
        ComponentsUpdateResult result;
        result.m_TransformsUpdated = false;
        CompScriptUpdate(params, result);
    }
    state.SetItemsProcessed(state.iterations() * kScripts);
    Final(collection);
    DeleteCollection(collection);
    PostUpdate(f.m_Register);
    DeleteScript(script);
}
BENCHMARK(BM_ScriptComponentUpdate)->Unit(benchmark::kMicrosecond);

// An empty update function and 5000 userdata standing for the instances, by registry reference.
struct BareLoop
{
    BareLoop()
    {
        lua_State* L = f.m_L;
        luaL_dostring(L, "function update(self, dt) end");
        lua_getglobal(L, "update");
        m_Function = luaL_ref(L, LUA_REGISTRYINDEX);
        for (uint32_t i = 0; i < kScripts; ++i)
        {
            lua_newuserdata(L, 64);
            m_Selves.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        }
    }
    ScriptWorldFixture f;
    int                m_Function;
    std::vector<int>   m_Selves;
};

static void BM_BarePCallLoop(benchmark::State& state)
{
    BareLoop b;
    lua_State* L = b.f.m_L;
    int function = b.m_Function;
    const std::vector<int>& selves = b.m_Selves;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kScripts; ++i)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            lua_rawgeti(L, LUA_REGISTRYINDEX, selves[i]);
            lua_pushnumber(L, 1.0 / 60.0);
            lua_pcall(L, 2, 0, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kScripts);
}
BENCHMARK(BM_BarePCallLoop)->Unit(benchmark::kMicrosecond);

// The same loop through zvScript::PCall (traceback handler) with the current instance set around each
// call, as every native call into a script must: what the runtime's protocol costs by itself.
static void BM_RuntimePCallLoop(benchmark::State& state)
{
    BareLoop b;
    lua_State* L = b.f.m_L;
    int function = b.m_Function;
    const std::vector<int>& selves = b.m_Selves;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kScripts; ++i)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, selves[i]);
            zvScript::SetInstance(L);
            lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            lua_rawgeti(L, LUA_REGISTRYINDEX, selves[i]);
            lua_pushnumber(L, 1.0 / 60.0);
            zvScript::PCall(L, 2, 0);
            lua_pushnil(L);
            zvScript::SetInstance(L);
        }
    }
    state.SetItemsProcessed(state.iterations() * kScripts);
}
BENCHMARK(BM_RuntimePCallLoop)->Unit(benchmark::kMicrosecond);

namespace
{
    struct AnimationFixture
    {
        AnimationFixture(uint32_t per_collection)
        {
            for (int c = 0; c < 2; ++c)
            {
                m_Collections[c] = NewCollection(c == 0 ? "anim0" : "anim1", 0, f.m_Register, per_collection);
                Init(m_Collections[c]);
                for (uint32_t i = 0; i < per_collection; ++i)
                    m_Instances[c].push_back(New(m_Collections[c], 0));
            }
        }
        ~AnimationFixture()
        {
            for (HCollection c : m_Collections)
            {
                Final(c);
                DeleteCollection(c);
            }
            PostUpdate(f.m_Register);
        }
        void Start(int c, uint32_t i, Playback playback, float duration)
        {
            PropertyVar to(10.0);
            Animate(m_Collections[c], m_Instances[c][i], 0, PROP_POSITION_X, playback, to,
                    zvEasing::Curve(zvEasing::TYPE_INOUTSINE), duration, 0.0f, 0, 0, 0);
        }
        void UpdateAnimations(float dt)
        {
            UpdateContext context;
            context.m_DT = dt;
            for (HCollection c : m_Collections)
            {
                ComponentsUpdateParams params;
                params.m_Collection = c;
                params.m_UpdateContext = &context;
                params.m_World = GetWorld(c, 1);
                params.m_Context = 0;
                ComponentsUpdateResult result;
                result.m_TransformsUpdated = false;
                CompAnimUpdate(params, result);
            }
        }
        ScriptWorldFixture     f;
        HCollection            m_Collections[2];
        std::vector<HInstance> m_Instances[2];
    };
}

static void BM_AnimationUpdate65000(benchmark::State& state)
{
    AnimationFixture a(32500);
    for (int c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < 32500; ++i)
            a.Start(c, i, PLAYBACK_LOOP_PINGPONG, 1.0f + (float)(i % 7));
    a.UpdateAnimations(1.0f / 64.0f);
    for (auto _ : state)
        a.UpdateAnimations(1.0f / 64.0f);
    state.SetItemsProcessed(state.iterations() * 65000);
}
BENCHMARK(BM_AnimationUpdate65000)->Unit(benchmark::kMillisecond);

// 64 batches of 1000 once-animations lasting 65 frames (exact in binary), one batch started per frame:
// from the 65th frame on, each frame 1000 finish and are started again.
static void BM_AnimationUpdate64000With1000FinishingPerFrame(benchmark::State& state)
{
    AnimationFixture a(32000);
    const float dt = 1.0f / 64.0f;
    const float duration = 65.0f / 64.0f;
    uint32_t frame = 0;
    auto start_batch = [&](uint32_t batch) {
        int c = (int)(batch % 2);
        uint32_t first = (batch / 2) * 1000;
        for (uint32_t i = 0; i < 1000; ++i)
            a.Start(c, first + i, PLAYBACK_ONCE_FORWARD, duration);
    };
    for (; frame < 64; ++frame)
    {
        start_batch(frame);
        a.UpdateAnimations(dt);
    }
    for (auto _ : state)
    {
        a.UpdateAnimations(dt);
        start_batch(frame % 64);
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * 64000);
    state.counters["animations"] = (double)(GetAnimationCount(a.m_Collections[0]) + GetAnimationCount(a.m_Collections[1]));
}
BENCHMARK(BM_AnimationUpdate64000With1000FinishingPerFrame)->Unit(benchmark::kMillisecond);

// Starts `count` animations over the first `instances` instances of collection 0, cycling through the
// three position elements, runs the two frames that start and remove them, and cancels what is left.
static void StartAndSettle(AnimationFixture& a, uint32_t count, uint32_t instances)
{
    static const zvhash_t PROPS[3] = { PROP_POSITION_X, PROP_POSITION_Y, PROP_POSITION_Z };
    for (uint32_t i = 0; i < count; ++i)
    {
        PropertyVar to((double)(i % 100));
        Animate(a.m_Collections[0], a.m_Instances[0][i % instances], 0, PROPS[(i / instances) % 3],
                PLAYBACK_LOOP_FORWARD, to, zvEasing::Curve(zvEasing::TYPE_LINEAR), 1.0f, 0.0f, 0, 0, 0);
    }
    a.UpdateAnimations(1.0f / 64.0f);
    a.UpdateAnimations(1.0f / 64.0f);
    for (uint32_t i = 0; i < instances; ++i)
        CancelAnimations(a.m_Collections[0], a.m_Instances[0][i]);
}

static void BM_AnimationStartOnInstances(benchmark::State& state)
{
    uint32_t count = (uint32_t)state.range(0);
    uint32_t instances = (uint32_t)state.range(1);
    AnimationFixture a(1000);
    for (auto _ : state)
        StartAndSettle(a, count, instances);
    if (GetAnimationCount(a.m_Collections[0]) != 0)
        state.SkipWithError("animations left after the cancel");
    state.SetItemsProcessed(state.iterations() * count);
}
// Each pair runs back to back: one instance, then 1000 instances; three sizes show how the cost grows.
BENCHMARK(BM_AnimationStartOnInstances)
    ->ArgNames({ "animations", "instances" })
    ->Args({ 4000, 1 })->Args({ 4000, 1000 })->Args({ 16000, 1 })->Args({ 16000, 1000 })
    ->Args({ 65000, 1 })
    ->Args({ 65000, 1000 })
    ->Unit(benchmark::kMillisecond);

// Cancelling one property of an instance that has many animations of another: "position" (a composite
// and its three elements, looping) and `range(0)` animations of "scale.x" waiting out a long delay, all
// on one instance. Each item is one go.cancel_animations of "position"; repeating it stops nothing new,
// so every item does the same search. Its cost should follow the animations of the property, not the
// instance's.
static void BM_AnimationCancelOnePropertyOfMany(benchmark::State& state)
{
    uint32_t others = (uint32_t)state.range(0);
    AnimationFixture a(1);
    HCollection collection = a.m_Collections[0];
    HInstance instance = a.m_Instances[0][0];
    PropertyVar position(10.0);
    Animate(collection, instance, 0, PROP_POSITION, PLAYBACK_LOOP_FORWARD, position,
            zvEasing::Curve(zvEasing::TYPE_LINEAR), 1.0f, 0.0f, 0, 0, 0);
    for (uint32_t i = 0; i < others; ++i)
    {
        PropertyVar to((double)i);
        Animate(collection, instance, 0, PROP_SCALE_X, PLAYBACK_LOOP_FORWARD, to,
                zvEasing::Curve(zvEasing::TYPE_LINEAR), 1.0f, 1000.0f, 0, 0, 0);
    }
    a.UpdateAnimations(1.0f / 64.0f);
    if (GetAnimationCount(collection) != others + 4)
        state.SkipWithError("the animations did not all start");
    for (auto _ : state)
        benchmark::DoNotOptimize(CancelAnimations(collection, instance, 0, PROP_POSITION));
    state.SetItemsProcessed(state.iterations());
    CancelAnimations(collection, instance);
}
BENCHMARK(BM_AnimationCancelOnePropertyOfMany)->ArgNames({ "others" })->Arg(100)->Arg(1000)->Arg(10000)->Arg(60000);

BENCHMARK_MAIN();
