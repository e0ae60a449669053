/*
 * Times single calls of the maths helpers and a bulk run of string interning. The cosine table is
 * paired with cosf under the same inputs, so their difference is the gain or loss of the table.
 * The single-call benchmarks change their argument every iteration, which keeps the compiler from
 * computing the result once. They share no state and can run in any order.
 */
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "zvlib/easing.h"
#include "zvlib/stringpool.h"
#include "zvlib/trig_lookup.h"
#include "zvlib/vmath.h"
#include "zvsdk/zvlib/hash.h"

static void BM_TableCos(benchmark::State& state)
{
    float a = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(zvTrigLookup::Cos(a));
        a += 0.001f;
    }
}
BENCHMARK(BM_TableCos);

static void BM_LibmCos(benchmark::State& state)
{
    float a = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(cosf(a));
        a += 0.001f;
    }
}
BENCHMARK(BM_LibmCos);

static void BM_EulerToQuat(benchmark::State& state)
{
    zvVectormath::Vector3 e(10.0f, 20.0f, 30.0f);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(zvVMath::EulerToQuat(e));
        e.x += 0.01f;
    }
}
BENCHMARK(BM_EulerToQuat);

static void BM_EasingGetValue(benchmark::State& state)
{
    float t = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(zvEasing::GetValue(zvEasing::TYPE_OUTBOUNCE, t));
        // Sweeps the curve in about 10,000 steps and restarts at 0 once t has passed 1.
        t = t > 1.0f ? 0.0f : t + 0.0001f;
    }
}
BENCHMARK(BM_EasingGetValue);

// Interning 1000 distinct names, then looking them all up again.
static void BM_StringPoolAdd(benchmark::State& state)
{
    char names[1000][24];
    uint32_t hashes[1000];
    for (int i = 0; i < 1000; ++i)
    {
        snprintf(names[i], sizeof(names[i]), "profile_scope_%d", i);
        // Hashed in advance so that the loop times Add and strlen but not the hashing.
        hashes[i] = zvHashString32(names[i]);
    }
    for (auto _ : state)
    {
        zvStringPool::HPool pool = zvStringPool::New();
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < 1000; ++i)
                benchmark::DoNotOptimize(zvStringPool::Add(pool, names[i], (uint32_t)strlen(names[i]), hashes[i]));
        zvStringPool::Delete(pool);
    }
    // Two passes of 1000 names make 2000 Add calls; creating and deleting the pool is spread over
    // them.
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_StringPoolAdd);

BENCHMARK_MAIN();
