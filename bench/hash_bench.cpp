// zvHashString64 / zvHashBuffer64 against std::hash and xxHash64, and zvHashTable64 against
// std::unordered_map, on short names and 4 KiB buffers and on tables of 10k and 1M keys.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "zvsdk/zvlib/hash.h"
#include "zvlib/hashtable.h"

#ifdef ZV_HAVE_XXHASH
#include <xxhash.h>
#endif

// Must stay a power of two: the loops wrap their index with & (NAME_COUNT - 1), so 1023 + 1 = 1024
// becomes 0. With another value the mask would skip some names.
static const uint32_t NAME_COUNT = 1024;

// 1024 distinct NUL-terminated names of exactly 16 bytes, like "/main/go_000042#".
static const std::vector<std::string>& Names16()
{
    // Filled on the first call and not changed afterwards, so the c_str() pointers the benchmarks
    // take stay valid.
    static std::vector<std::string> names;
    if (names.empty())
    {
        char name[32];
        for (uint32_t i = 0; i < NAME_COUNT; ++i)
        {
            // 9 characters of prefix, 6 digits and the '#' make exactly 16. The fixed digit width
            // keeps that true for every index up to 1023.
            snprintf(name, sizeof(name), "/main/go_%06u#", i);
            names.push_back(std::string(name, 16));
        }
    }
    return names;
}

static const std::string& Buffer4K()
{
    static std::string buffer;
    if (buffer.empty())
    {
        // The fixed seed gives the same bytes on every run, so results can be compared between
        // runs.
        std::mt19937 rng(5);
        buffer.resize(4096);
        // Keeps the low 8 bits of each 32-bit random number.
        for (char& c : buffer)
            c = (char)rng();
    }
    return buffer;
}

static void BM_zvHashString64_Name16(benchmark::State& state)
{
    const std::vector<std::string>& names = Names16();
    uint32_t i = 0;
    for (auto _ : state)
    {
        // DoNotOptimize makes the result count as used; without it the compiler could drop the
        // hash call. The other loops wrap their results for the same reason.
        benchmark::DoNotOptimize(zvHashString64(names[i].c_str()));
        i = (i + 1) & (NAME_COUNT - 1);
    }
    state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(BM_zvHashString64_Name16);

// The debug-mode cost: every call also looks the hash up under the reverse-hash lock.
static void BM_zvHashString64_Name16_ReverseOn(benchmark::State& state)
{
    const std::vector<std::string>& names = Names16();
    zvHashEnableReverseHash(true);
    uint32_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(zvHashString64(names[i].c_str()));
        i = (i + 1) & (NAME_COUNT - 1);
    }
    // The switch is global, so it is turned off again before other benchmarks run; left on, it
    // would add its cost to their hashes too.
    zvHashEnableReverseHash(false);
    state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(BM_zvHashString64_Name16_ReverseOn);

static void BM_StdHash_Name16(benchmark::State& state)
{
    const std::vector<std::string>& names = Names16();
    // Hashing a string_view avoids building a std::string, whose construction would otherwise be
    // timed with the hash.
    std::hash<std::string_view> hasher;
    uint32_t i = 0;
    for (auto _ : state)
    {
        // strlen as well, to match zvHashString64's work on a NUL-terminated name.
        const char* s = names[i].c_str();
        benchmark::DoNotOptimize(hasher(std::string_view(s, strlen(s))));
        i = (i + 1) & (NAME_COUNT - 1);
    }
    state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(BM_StdHash_Name16);

static void BM_zvHashBuffer64_4K(benchmark::State& state)
{
    const std::string& buffer = Buffer4K();
    for (auto _ : state)
        benchmark::DoNotOptimize(zvHashBuffer64(buffer.data(), (uint32_t)buffer.size()));
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_zvHashBuffer64_4K);

static void BM_StdHash_4K(benchmark::State& state)
{
    const std::string& buffer = Buffer4K();
    std::hash<std::string_view> hasher;
    for (auto _ : state)
        benchmark::DoNotOptimize(hasher(std::string_view(buffer)));
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_StdHash_4K);

#ifdef ZV_HAVE_XXHASH
static void BM_XXH64_Name16(benchmark::State& state)
{
    const std::vector<std::string>& names = Names16();
    uint32_t i = 0;
    for (auto _ : state)
    {
        const char* s = names[i].c_str();
        // The strlen is timed here as well, because zvHashString64 has to find the end of the name
        // itself. The last argument is the seed.
        benchmark::DoNotOptimize(XXH64(s, strlen(s), 0));
        i = (i + 1) & (NAME_COUNT - 1);
    }
    state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(BM_XXH64_Name16);

static void BM_XXH64_4K(benchmark::State& state)
{
    const std::string& buffer = Buffer4K();
    for (auto _ : state)
        benchmark::DoNotOptimize(XXH64(buffer.data(), buffer.size(), 0));
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_XXH64_4K);
#endif

// Keys as the engine uses them: 64-bit hashes of names.
static std::vector<uint64_t> Keys(uint32_t count)
{
    // The keys depend only on the index, so both tables are measured with identical keys for the
    // same count.
    std::vector<uint64_t> keys(count);
    char name[32];
    for (uint32_t i = 0; i < count; ++i)
    {
        snprintf(name, sizeof(name), "/level/object_%u", i);
        // strlen leaves out the terminating NUL, so only the visible characters are hashed.
        keys[i] = zvHashBufferNoReverse64(name, (uint32_t)strlen(name));
    }
    return keys;
}

// Lookups in a shuffled order, so the walk does not follow the insertion order.
static std::vector<uint64_t> Shuffled(std::vector<uint64_t> keys)
{
    // The vector is taken by value, so the caller's keys keep their order. The fixed seed gives
    // both Get benchmarks the same lookup order.
    std::mt19937 rng(11);
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

// One bucket per key: the same load as std::unordered_map's default maximum load factor of 1.
static void BM_zvHashTable64_Put(benchmark::State& state)
{
    const uint32_t count = (uint32_t)state.range(0);
    std::vector<uint64_t> keys = Keys(count);
    zvHashTable64<uint32_t> table;
    // Sized once, outside the timed loop. The loop refills the table after Clear without setting
    // the capacity again, so it depends on Clear leaving the capacity in place.
    table.SetCapacity(count, count);
    for (auto _ : state)
    {
        // Emptying the table is part of the measured time, as map.clear() is in the
        // std::unordered_map counterpart.
        table.Clear();
        for (uint32_t i = 0; i < count; ++i)
            table.Put(keys[i], i);
        // Nothing reads the table afterwards, so this makes the compiler treat its memory as
        // observed and keep the stores.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_zvHashTable64_Put)->Arg(10000)->Arg(1000000);

static void BM_UnorderedMap_Put(benchmark::State& state)
{
    const uint32_t count = (uint32_t)state.range(0);
    std::vector<uint64_t> keys = Keys(count);
    std::unordered_map<uint64_t, uint32_t> map;
    // Reserving up front keeps rehashing out of the timed loop, to match the preset capacity of
    // zvHashTable64.
    map.reserve(count);
    for (auto _ : state)
    {
        map.clear(); // keeps the buckets; the nodes are freed and allocated again
        for (uint32_t i = 0; i < count; ++i)
            map[keys[i]] = i;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UnorderedMap_Put)->Arg(10000)->Arg(1000000);

static void BM_zvHashTable64_Get(benchmark::State& state)
{
    const uint32_t count = (uint32_t)state.range(0);
    std::vector<uint64_t> keys = Keys(count);
    zvHashTable64<uint32_t> table;
    table.SetCapacity(count, count);
    for (uint32_t i = 0; i < count; ++i)
        table.Put(keys[i], i);
    // A permutation of the inserted keys, so every lookup hits. That is why the loop dereferences
    // the result of Get without testing it for null.
    std::vector<uint64_t> lookups = Shuffled(keys);
    for (auto _ : state)
    {
        // Adding up the values forces each one to be loaded, not just located. It needs 64 bits:
        // the values 0 to 999999 sum to 499,999,500,000.
        uint64_t sum = 0;
        for (uint32_t i = 0; i < count; ++i)
            sum += *table.Get(lookups[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_zvHashTable64_Get)->Arg(10000)->Arg(1000000);

static void BM_UnorderedMap_Get(benchmark::State& state)
{
    const uint32_t count = (uint32_t)state.range(0);
    std::vector<uint64_t> keys = Keys(count);
    std::unordered_map<uint64_t, uint32_t> map;
    map.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        map[keys[i]] = i;
    // Every key here was inserted above, so find does not return end() and ->second is valid.
    std::vector<uint64_t> lookups = Shuffled(keys);
    for (auto _ : state)
    {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < count; ++i)
            sum += map.find(lookups[i])->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UnorderedMap_Get)->Arg(10000)->Arg(1000000);

BENCHMARK_MAIN();
