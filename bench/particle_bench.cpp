// One frame of 64 emitters with 1,000 live particles each: Update, then every emitter's vertices into
// one buffer. Goal: under 2 ms a frame, and no allocation after the first frame.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "zvlib/memory.h"
#include "zvlib/test/alloc_count.h"
#include "zvlib/test/test_util.h"

#include "particle/particle.h"
#include "particle/particle_private.h"

using namespace zvParticle;

static const uint32_t INSTANCES = 64;
static const float DT = 1.0f / 60.0f;

static void BM_UpdateAndVertices(benchmark::State& state)
{
    std::string bytes;
    if (!zvTest::ReadFile(ZV_PARTICLE_BENCH_FX, &bytes))
    {
        state.SkipWithError("no descriptor");
        return;
    }
    // With PARTICLE_BASELINE set the particle loops run their baseline x86-64 build even where AVX2 is
    // present.
    SetBaselineLoops(getenv("PARTICLE_BASELINE") != 0);
    HPrototype prototype = NewPrototype(bytes.data(), (uint32_t)bytes.size());
    HParticleContext context = CreateContext(INSTANCES, INSTANCES * 1000);
    // A fixed clock seeds every run alike, so that runs (and instruction counts) compare.
    SetContextClock(context, [](void*) -> uint64_t { return 12345; }, 0);
    std::vector<HInstance> instances;
    for (uint32_t i = 0; i < INSTANCES; ++i)
    {
        HInstance instance = CreateInstance(context, prototype, 0);
        SetPosition(context, instance, Point3((float)i, 0.0f, 0.0f));
        StartInstance(context, instance);
        instances.push_back(instance);
    }
    // The buffer as the particle effect component makes its staging block.
    const uint32_t buffer_size = GetMaxVertexBufferSize(context, PARTICLE_GO);
    void* block = 0;
    if (zvMemory::LargeBufferMalloc(&block, buffer_size) != zvMemory::RESULT_OK)
    {
        state.SkipWithError("no vertex buffer");
        DestroyContext(context);
        DeletePrototype(prototype);
        return;
    }
    uint8_t* buffer = (uint8_t*)block;
    auto frame = [&]() {
        Update(context, DT, 0);
        uint32_t used = 0;
        for (HInstance instance : instances)
            GenerateVertexData(context, DT, instance, 0, Vector4(1.0f), buffer, buffer_size,
                               &used, PARTICLE_GO);
        return used;
    };
    // Two seconds of play fill every emitter to its 1,000.
    for (int i = 0; i < 120; ++i)
        frame();
    // With PARTICLE_CHECKSUM set: a hash of the vertex buffer of 30 more frames, to show that a change to
    // the update or the vertex output leaves its results alike to the bit (compare the lines of two builds).
    if (getenv("PARTICLE_CHECKSUM"))
    {
        for (int i = 0; i < 30; ++i)
        {
            uint32_t n = frame();
            uint64_t h = 1469598103934665603ull;
            for (uint32_t b = 0; b < n; ++b)
                h = (h ^ buffer[b]) * 1099511628211ull;
            printf("frame %d bytes %u hash %016llx\n", i, n, (unsigned long long)h);
        }
    }
    uint64_t allocations = zvTestAllocations();
    uint32_t used = 0;
    for (auto _ : state)
    {
        used = frame();
        benchmark::DoNotOptimize(used);
    }
    state.counters["allocations"] = (double)(zvTestAllocations() - allocations);
    state.counters["particles"] = (double)(used / (6 * 36));
    for (HInstance instance : instances)
        DestroyInstance(context, instance);
    DestroyContext(context);
    DeletePrototype(prototype);
    zvMemory::AlignedFree(block);
}
BENCHMARK(BM_UpdateAndVertices)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
