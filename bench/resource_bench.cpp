// Resource factory figures: a Get of a loaded resource (one hash probe and a count), the block
// allocator against malloc for the preloader's short-lived buffers, and preloading a tree of 1000
// resources with a 10 ms budget per UpdatePreloader call.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "resource/block_allocator.h"
#include "resource/resource.h"
#include "zvsdk/zvlib/time.h"

namespace
{
    struct Directory
    {
        Directory()
        {
            char path[] = "/tmp/zv_resource_bench_XXXXXX";
            m_Path = mkdtemp(path);
        }
        // Since the destructor removes the tree, pass a Directory by reference: a copy would
        // delete the files under the original when it died. A failed removal is only reported.
        ~Directory()
        {
            std::string command = "rm -rf '" + m_Path + "'";
            if (system(command.c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", m_Path.c_str());
        }
        void Write(const std::string& relative, const std::string& content)
        {
            std::string full = m_Path + "/" + relative;
            // Creates each parent in turn: "t/0/1/2.node" makes t, t/0 and t/0/1. The search
            // starts behind the root's own slash, and ++slash steps past the one just found, or
            // find would return it forever. mkdir failing on a directory that already exists is
            // expected, so its result is not used.
            for (size_t slash = m_Path.size() + 1; (slash = full.find('/', slash)) != std::string::npos; ++slash)
                mkdir(full.substr(0, slash).c_str(), 0755);
            FILE* file = fopen(full.c_str(), "wb");
            fwrite(content.data(), 1, content.size(), file);
            fclose(file);
        }
        std::string m_Path;
    };

    // A line counts only once its newline is seen, so a last line without one gives no hint. An
    // empty file gives none either, which is what makes a leaf.
    zvResource::Result Preload(const zvResource::ResourcePreloadParams& params)
    {
        const char* text = (const char*)params.m_Buffer;
        std::string line;
        for (uint32_t i = 0; i < params.m_BufferSize; ++i)
        {
            if (text[i] == '\n')
            {
                zvResource::PreloadHint(params.m_HintInfo, line.c_str());
                line.clear();
            }
            else
                line += text[i];
        }
        return zvResource::RESULT_OK;
    }

    zvResource::Result Create(const zvResource::ResourceCreateParams& params)
    {
        // A separate allocation gives every resource its own non-null address, the handle by which
        // Release names it. Destroy must delete it as the same type.
        params.m_Resource->m_Resource = new char(0);
        return zvResource::RESULT_OK;
    }

    zvResource::Result Destroy(const zvResource::ResourceDestroyParams& params)
    {
        delete (char*)params.m_Resource->m_Resource;
        return zvResource::RESULT_OK;
    }

    zvResource::HFactory NewFactory(const Directory& directory)
    {
        zvResource::NewFactoryParams params;
        // Leaves room for the largest tree here, 1 + 9 + 90 + 900 = 1000 resources.
        params.m_MaxResources = 2048;
        zvResource::HFactory factory = zvResource::NewFactory(&params, directory.m_Path.c_str());
        zvResource::RegisterType(factory, "node", 0, Preload, Create, 0, Destroy, 0);
        return factory;
    }
}

static void BM_GetLoaded(benchmark::State& state)
{
    Directory directory;
    directory.Write("main/a.node", "");
    zvResource::HFactory factory = NewFactory(directory);
    void* held = 0;
    // This reference is held across the loop. Without it each Release would drop the last one, and
    // the next Get would load the file again instead of finding it.
    zvResource::Get(factory, "/main/a.node", &held);
    for (auto _ : state)
    {
        void* resource = 0;
        zvResource::Get(factory, "/main/a.node", &resource);
        zvResource::Release(factory, resource);
        benchmark::DoNotOptimize(resource);
    }
    zvResource::Release(factory, held);
    zvResource::DeleteFactory(factory);
}
BENCHMARK(BM_GetLoaded);

// Buffers of `size` bytes, eight alive at a time, freed first-in first-out.
template <bool BLOCKS>
static void BM_Buffers(benchmark::State& state)
{
    uint32_t size = (uint32_t)state.range(0);
    zvBlockAllocator::HContext context = zvBlockAllocator::CreateContext();
    void* live[8] = {};
    uint32_t next = 0;
    for (auto _ : state)
    {
        // Slots are reused in rotation, so from the ninth iteration on each pass frees the buffer
        // made eight passes earlier. The first eight find null and only allocate. Wraparound of
        // next does no harm, as 2^32 is a multiple of 8.
        uint32_t slot = next++ % 8;
        if (live[slot])
        {
            // BLOCKS is a compile-time constant, so the choice costs nothing in the loop. The
            // block allocator is given the size again on Free, and it must be the allocated one.
            if (BLOCKS)
                zvBlockAllocator::Free(context, live[slot], size);
            else
                free(live[slot]);
        }
        live[slot] = BLOCKS ? zvBlockAllocator::Allocate(context, size) : malloc(size);
        benchmark::DoNotOptimize(live[slot]);
    }
    // Frees what is still alive before the context goes. Slots stay null when fewer than eight
    // iterations ran.
    for (void* data : live)
    {
        if (data && BLOCKS)
            zvBlockAllocator::Free(context, data, size);
        else if (data)
            free(data);
    }
    zvBlockAllocator::DeleteContext(context);
}
BENCHMARK_TEMPLATE(BM_Buffers, true)->Arg(256)->Arg(1500);
BENCHMARK_TEMPLATE(BM_Buffers, false)->Arg(256)->Arg(1500);

static void BM_PreloadTree(benchmark::State& state)
{
    // root -> 9 -> 90 -> 900.
    Directory directory;
    std::string root;
    for (int i = 0; i < 9; ++i)
    {
        std::string level1;
        for (int j = 0; j < 10; ++j)
        {
            std::string level2;
            for (int k = 0; k < 10; ++k)
            {
                std::string leaf = "/t/" + std::to_string(i) + "/" + std::to_string(j) + "/" + std::to_string(k) + ".node";
                // substr(1) drops the leading slash: resource names start with one, while Write
                // takes a path relative to the root.
                directory.Write(leaf.substr(1), "");
                level2 += leaf + "\n";
            }
            // The file /t/0/1.node sits beside the directory /t/0/1 and lists the ten leaves in
            // it.
            std::string middle = "/t/" + std::to_string(i) + "/" + std::to_string(j) + ".node";
            directory.Write(middle.substr(1), level2);
            level1 += middle + "\n";
        }
        std::string top = "/t/" + std::to_string(i) + ".node";
        directory.Write(top.substr(1), level1);
        root += top + "\n";
    }
    directory.Write("t.node", root);

    zvResource::HFactory factory = NewFactory(directory);
    // Both run over all iterations: calls is later divided by their number, while longest stays
    // the single worst call.
    uint64_t longest = 0, calls = 0;
    for (auto _ : state)
    {
        zvResource::HPreloader preloader = zvResource::NewPreloader(factory, "/t.node");
        for (;;)
        {
            uint64_t start = zvTime::GetTime();
            zvResource::Result result = zvResource::UpdatePreloader(preloader, 0, 0, 10000);
            longest = std::max(longest, zvTime::GetTime() - start);
            ++calls;
            // Any result other than pending ends the tree, an error as well as success.
            if (result != zvResource::RESULT_PENDING)
                break;
        }
        // The preloader belongs to the factory's work and is deleted first, inside the timed
        // iteration.
        zvResource::DeletePreloader(preloader);
    }
    state.counters["calls_per_tree"] = benchmark::Counter((double)calls / state.iterations());
    state.counters["longest_call_us"] = benchmark::Counter((double)longest);
    zvResource::DeleteFactory(factory);
}
BENCHMARK(BM_PreloadTree)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
