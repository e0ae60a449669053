// The JSON reader tokenizes in one walk with a stack of the open containers, so the per-element time
// should stay flat as the arrays grow and as the nesting deepens (60,000 levels are 120 KB).
#include <benchmark/benchmark.h>

#include <string>

#include "zvlib/json.h"

static std::string FlatArray(int64_t count)
{
    std::string text = "[";
    for (int64_t i = 0; i < count; ++i)
        text += i ? ",12345" : "12345";
    return text + "]";
}

static std::string WideObject(int64_t count)
{
    std::string text = "{";
    for (int64_t i = 0; i < count; ++i)
        text += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":[\"caf\\u00e9\",true,{\"n\":null}]";
    return text + "}";
}

static std::string Nested(int64_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

static void Parse(benchmark::State& state, std::string (*make)(int64_t))
{
    std::string text = make(state.range(0));
    for (auto _ : state)
    {
        zvJson::Document doc;
        zvJson::Result r = zvJson::Parse(text.c_str(), (uint32_t)text.size(), &doc);
        benchmark::DoNotOptimize(r);
        zvJson::Free(&doc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}

static void BM_JsonFlatArray(benchmark::State& state) { Parse(state, FlatArray); }
static void BM_JsonWideObject(benchmark::State& state) { Parse(state, WideObject); }
static void BM_JsonNested(benchmark::State& state) { Parse(state, Nested); }

BENCHMARK(BM_JsonFlatArray)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_JsonWideObject)->RangeMultiplier(10)->Range(100, 100000);
BENCHMARK(BM_JsonNested)->RangeMultiplier(4)->Range(256, 65536);

BENCHMARK_MAIN();
