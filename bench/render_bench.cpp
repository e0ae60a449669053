// One frame of the render list: N entries over 20 tag lists are submitted, then drawn in three passes
// (one predicate each) on the recording graphics device; the dispatch makes one render object per
// batch (runs of 100 entries share a batch key; depth-ordered runs interleave into smaller batches).
// Goal: under 1 ms a pass at 10k entries and no allocation after warm-up. The yardstick sorts N bare
// 64-bit keys with std::stable_sort.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "render/render.h"
#include "render/test/recording_device.h"
#include "zvlib/test/alloc_count.h"

using namespace zvRender;
using namespace zvVectormath;
using zvRenderTest::RecordingDevice;

static const uint32_t TAG_LISTS = 20;
static const uint32_t PASSES = 3;
static const uint32_t BATCH = 100;

namespace
{
    struct Scene
    {
        std::vector<RenderObject> m_Objects; // one per batch
        uint32_t                  m_Next = 0;
    };

    void Dispatch(RenderListDispatchParams& params)
    {
        Scene* scene = (Scene*)params.m_UserData;
        if (params.m_Operation == RENDER_LIST_OPERATION_BEGIN)
            scene->m_Next = 0;
        if (params.m_Operation != RENDER_LIST_OPERATION_BATCH)
            return;
        RenderObject& ro = scene->m_Objects[params.m_Buf[*params.m_Begin].m_UserData / BATCH];
        ro.m_VertexCount = (uint32_t)(params.m_End - params.m_Begin) * 6;
        AddToRender(params.m_Context, &ro);
    }

    uint32_t Random(uint32_t& seed)
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
}

static void BM_DrawRenderList(benchmark::State& state)
{
    const uint32_t count = (uint32_t)state.range(0);
    RecordingDevice::Select();
    zvGraphics::Initialize();
    zvGraphics::ContextParams graphics_params;
    zvGraphics::HContext graphics = zvGraphics::NewContext(graphics_params);
    RecordingDevice& device = RecordingDevice::Get();
    device.Reset();
    device.m_Calls.reserve(1 << 16);

    RenderContextParams params;
    // Depth-ordered entries of different batches interleave, so a pass may make many objects.
    params.m_MaxInstances = count;
    HRenderContext context = NewRenderContext(graphics, params);
    SetProjectionMatrix(context, Matrix4::perspective(1.0f, 1.5f, 0.1f, 1000.0f));

    // Material i has the tags "m<i>" and "g<i mod 3>"; predicate p selects the materials of group p.
    std::vector<HMaterial> materials;
    zvRenderTest::ShaderDesc::Shader shader;
    memset(&shader, 0, sizeof(shader));
    for (uint32_t i = 0; i < TAG_LISTS; ++i)
    {
        HMaterial material = NewMaterial(context, zvGraphics::NewVertexProgram(graphics, &shader),
                                         zvGraphics::NewFragmentProgram(graphics, &shader));
        zvhash_t tags[2] = { zvHashString64(("m" + std::to_string(i)).c_str()),
                             zvHashString64(("g" + std::to_string(i % PASSES)).c_str()) };
        std::sort(tags, tags + 2);
        SetMaterialTags(material, 2, tags);
        materials.push_back(material);
    }
    std::vector<HPredicate> predicates;
    for (uint32_t p = 0; p < PASSES; ++p)
    {
        HPredicate predicate = NewPredicate();
        AddPredicateTag(predicate, zvHashString64(("g" + std::to_string(p)).c_str()));
        predicates.push_back(predicate);
    }

    // Half the entries are ordered by depth, the others by order; a batch of 100 shares its material.
    Scene scene;
    scene.m_Objects.resize(count / BATCH + 1);
    for (uint32_t b = 0; b < scene.m_Objects.size(); ++b)
    {
        scene.m_Objects[b].m_Material = materials[b % TAG_LISTS];
        scene.m_Objects[b].m_VertexBuffer = 1;
    }
    std::vector<RenderListEntry> source(count);
    uint32_t seed = 1;
    for (uint32_t i = 0; i < count; ++i)
    {
        RenderListEntry& e = source[i];
        memset((void*)&e, 0, sizeof(e));
        e.m_WorldPosition = Point3((float)(Random(seed) % 200) - 100.0f, 0.0f, -1.0f - (float)(Random(seed) % 500));
        e.m_MajorOrder = (i / BATCH) % 2 ? RENDER_ORDER_WORLD : RENDER_ORDER_AFTER_WORLD;
        e.m_Order = Random(seed) % 16;
        e.m_BatchKey = i / BATCH;
        e.m_TagListKey = GetMaterialTagListKey(materials[(i / BATCH) % TAG_LISTS]);
        e.m_UserData = i;
    }

    auto frame = [&]() {
        RenderListBegin(context);
        HRenderListDispatch dispatch = RenderListMakeDispatch(context, Dispatch, &scene);
        RenderListEntry* entries = RenderListAlloc(context, count);
        memcpy((void*)entries, source.data(), count * sizeof(RenderListEntry));
        for (uint32_t i = 0; i < count; ++i)
            entries[i].m_Dispatch = dispatch;
        RenderListSubmit(context, entries, entries + count);
        RenderListEnd(context);
        for (HPredicate predicate : predicates)
            DrawRenderList(context, predicate, 0);
        ClearRenderObjects(context);
        device.Clear();
    };
    for (int i = 0; i < 3; ++i)
        frame();
    uint64_t allocations = zvTestAllocations();
    for (auto _ : state)
        frame();
    state.counters["allocations"] = (double)(zvTestAllocations() - allocations);
    // Seconds per pass (shown in the unit of the benchmark).
    state.counters["per_pass"] = benchmark::Counter((double)PASSES * state.iterations(),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed((int64_t)state.iterations() * count);

    for (HPredicate predicate : predicates)
        DeletePredicate(predicate);
    for (HMaterial material : materials)
        DeleteMaterial(context, material);
    DeleteRenderContext(context, 0);
    zvGraphics::DeleteContext(graphics);
}
BENCHMARK(BM_DrawRenderList)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

static void BM_StableSortKeys(benchmark::State& state)
{
    const uint32_t count = (uint32_t)state.range(0);
    std::vector<uint64_t> source(count), keys(count);
    uint32_t seed = 1;
    for (uint64_t& key : source)
        key = ((uint64_t)Random(seed) << 32) | Random(seed);
    for (auto _ : state)
    {
        keys = source;
        std::stable_sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * count);
}
BENCHMARK(BM_StableSortKeys)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
