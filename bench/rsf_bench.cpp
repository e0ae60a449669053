// rsf LoadMessage against libprotobuf's generated parser on the same bytes: a 1 MB message with 10,000
// repeated sub-messages, and a 100-byte message a million times. The allocations of every iteration
// are counted through the process's malloc functions, which this program replaces.
#include <errno.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>

#include "bench/rsf_bench_rsf.h"
#include "rsf_bench_pb.pb.h"

// Counts allocations by defining the process's malloc family itself and forwarding to glibc's
// __libc_ functions, then compares parsers by time and by that count. The input bytes are
// serialized once by protobuf and kept in static strings, so every parser reads identical data.
// Each runner takes the counter just before its loop and hands it to Report, which turns the
// difference into allocations per message. The counter is process-wide, so whatever else allocates
// during a loop is included.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);
extern "C" void __libc_free(void* pointer);

// Constant-initialized, so it is ready even for allocations made by static constructors that run
// before main.
static std::atomic<uint64_t> g_Allocations(0);

// Nothing in these replacements may allocate, or they would call themselves without end. Relaxed
// order is enough because only the total matters and no other data is published through it.
// libstdc++'s default operator new calls malloc, so C++ allocations are counted here too.
extern "C" void* malloc(size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
// Counts one per call, whether the block moves, grows in place or is new.
extern "C" void* realloc(void* pointer, size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
extern "C" int posix_memalign(void** out, size_t alignment, size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(alignment, size);
    // posix_memalign reports failure by its return value, and *out is left as it was.
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
extern "C" void* memalign(size_t alignment, size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
// Not counted, but replaced along with the others so that blocks from __libc_malloc go back to the
// same allocator.
extern "C" void free(void* pointer)
{
    __libc_free(pointer);
}

namespace
{
    void FillItem(zvRsfBenchPb::Item* item, uint32_t i, uint32_t name_length)
    {
        // The product wraps modulo 2^64, giving ids that are spread over the whole range instead
        // of small and consecutive.
        item->set_id(0x9e3779b97f4a7c15ULL * (i + 1));
        std::string name = "item/" + std::to_string(i) + "/";
        // Pads or cuts the name to an exact length: for i = 12345 and length 51, "item/12345/" has
        // 11 characters and gets 40 of 'n'. Message size therefore hardly depends on the digits of
        // i.
        name.resize(name_length, 'n');
        item->set_name(name);
        item->set_x(i * 0.5f);
        item->set_y(i * -0.25f);
        item->set_z(1.0f / (i + 1));
        for (uint32_t t = 0; t < 4; ++t)
            item->add_tags(i * 31 + t * 1000003);
        item->set_visible(i % 3 != 0);
        // Gives -3 to 3, so negative values are parsed too. The cast comes before the subtraction
        // because i % 7 is unsigned and 0 - 3 would wrap.
        item->set_layer((int32_t)(i % 7) - 3);
    }

    const std::string& BigBytes()
    {
        // Built on the first call and returned by reference afterwards. The wrappers below
        // evaluate this as an argument, before the runner reads the counter, so building is
        // neither timed nor counted.
        static std::string bytes;
        if (bytes.empty())
        {
            zvRsfBenchPb::Big big;
            big.set_title("a big message of ten thousand items");
            for (uint32_t i = 0; i < 10000; ++i)
                FillItem(big.add_items(), i, 50);
            big.SerializeToString(&bytes);
        }
        return bytes;
    }

    const std::string& SmallBytes()
    {
        static std::string bytes;
        if (bytes.empty())
        {
            zvRsfBenchPb::Item item;
            FillItem(&item, 12345, 51);
            item.SerializeToString(&bytes);
        }
        return bytes;
    }

    void Report(benchmark::State& state, uint64_t allocations_before, const std::string& bytes)
    {
        // For example, 3000 allocations over 1000 iterations report 3.
        state.counters["allocs_per_msg"] = benchmark::Counter(
            (double)(g_Allocations.load() - allocations_before) / (double)state.iterations());
        state.counters["msg_bytes"] = (double)bytes.size();
        state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
    }

    template <typename T>
    void RsfLoad(benchmark::State& state, const std::string& bytes)
    {
        // Both parsers must read the same content.
        T* check = 0;
        // One trial parse up front shows that rsf accepts the bytes, since the loop does not look
        // at the result. It is freed before the counter is read and so stays out of the figures.
        if (zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &check) != zvRSF::RESULT_OK)
        {
            state.SkipWithError("rsf refused the message");
            return;
        }
        zvRSF::FreeMessage(check);

        uint64_t before = g_Allocations.load();
        for (auto _ : state)
        {
            void* message = 0;
            zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), T::m_RSFDescriptor, &message);
            benchmark::DoNotOptimize(message);
            // Freeing is part of each iteration, matching the protobuf runners, whose messages or
            // arenas are destroyed inside theirs.
            zvRSF::FreeMessage(message);
        }
        Report(state, before, bytes);
    }

    // A new message each time, as a loader that hands out the parsed message must do.
    template <typename T>
    void ProtobufNew(benchmark::State& state, const std::string& bytes)
    {
        uint64_t before = g_Allocations.load();
        for (auto _ : state)
        {
            // Declared inside the loop so that construction and destruction are paid for on every
            // parse.
            T message;
            bool ok = message.ParseFromArray(bytes.data(), (int)bytes.size());
            benchmark::DoNotOptimize(ok);
        }
        Report(state, before, bytes);
    }

    // One message parsed again and again: its storage is reused.
    template <typename T>
    void ProtobufReused(benchmark::State& state, const std::string& bytes)
    {
        T message;
        // This first parse grows the storage before the counter is read; the loop then shows the
        // steady state. ParseFromArray clears the message first, so repeated items do not pile up.
        message.ParseFromArray(bytes.data(), (int)bytes.size());
        uint64_t before = g_Allocations.load();
        for (auto _ : state)
        {
            bool ok = message.ParseFromArray(bytes.data(), (int)bytes.size());
            benchmark::DoNotOptimize(ok);
        }
        Report(state, before, bytes);
    }

    // A new message on an arena per parse: few allocations, like rsf's single block.
    template <typename T>
    void ProtobufArena(benchmark::State& state, const std::string& bytes)
    {
        uint64_t before = g_Allocations.load();
        for (auto _ : state)
        {
            google::protobuf::Arena arena;
            // The arena owns the message, so it must not be deleted; it goes with the arena at the
            // end of the iteration.
            T* message = google::protobuf::Arena::CreateMessage<T>(&arena);
            bool ok = message->ParseFromArray(bytes.data(), (int)bytes.size());
            benchmark::DoNotOptimize(ok);
        }
        Report(state, before, bytes);
    }
}

static void BM_Big_Rsf(benchmark::State& state) { RsfLoad<zvRsfBench::Big>(state, BigBytes()); }
static void BM_Big_ProtobufNew(benchmark::State& state) { ProtobufNew<zvRsfBenchPb::Big>(state, BigBytes()); }
static void BM_Big_ProtobufReused(benchmark::State& state) { ProtobufReused<zvRsfBenchPb::Big>(state, BigBytes()); }
static void BM_Big_ProtobufArena(benchmark::State& state) { ProtobufArena<zvRsfBenchPb::Big>(state, BigBytes()); }
static void BM_Small_Rsf(benchmark::State& state) { RsfLoad<zvRsfBench::Item>(state, SmallBytes()); }
static void BM_Small_ProtobufNew(benchmark::State& state) { ProtobufNew<zvRsfBenchPb::Item>(state, SmallBytes()); }
static void BM_Small_ProtobufReused(benchmark::State& state) { ProtobufReused<zvRsfBenchPb::Item>(state, SmallBytes()); }
static void BM_Small_ProtobufArena(benchmark::State& state) { ProtobufArena<zvRsfBenchPb::Item>(state, SmallBytes()); }

BENCHMARK(BM_Big_Rsf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Big_ProtobufNew)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Big_ProtobufReused)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Big_ProtobufArena)->Unit(benchmark::kMicrosecond);
// A fixed count gives all four small runs the same number of messages, whereas the library picks
// the count for the big ones.
BENCHMARK(BM_Small_Rsf)->Iterations(1000000);
BENCHMARK(BM_Small_ProtobufNew)->Iterations(1000000);
BENCHMARK(BM_Small_ProtobufReused)->Iterations(1000000);
BENCHMARK(BM_Small_ProtobufArena)->Iterations(1000000);

BENCHMARK_MAIN();
