// The HTTP client against nginx on 127.0.0.1: 10k keep-alive GETs of a 1 KiB file on one connection,
// and the streamed download of a 256 MiB file through the client's fixed buffer. curl does the same
// work as the yardstick: all 10k URLs in one run (so it reuses its connection), and one download to
// /dev/null. Times are wall-clock, since curl works in another process.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "http_client_test_util.h"
#include "zvlib/http_client.h"

using namespace zvHttpClientTest;

static const int      GET_COUNT     = 10000;
static const uint64_t DOWNLOAD_SIZE = 256ull * 1024 * 1024;

// Both are created in main before the benchmarks run and deleted after them. Url and NewClient
// dereference g_Nginx unchecked, so they may only be called in between.
static TempDir* g_Dir;
static Nginx*   g_Nginx;

static std::string Url(const char* path)
{
    return "http://127.0.0.1:" + std::to_string(g_Nginx->Port()) + path;
}

// Receives the body bytes of all requests made by one client. The client holds a raw pointer to
// it, so it must outlive the client.
struct Counter
{
    uint64_t m_Bytes = 0;
};

// Drops the content and adds up only its size, so the client's own work dominates the time.
static void Count(zvHttpClient::HResponse, void* user_data, int, const void*, uint32_t size)
{
    ((Counter*)user_data)->m_Bytes += size;
}

static zvHttpClient::HClient NewClient(Counter* counter)
{
    zvHttpClient::NewParams params;
    params.m_Userdata = counter;
    params.m_HttpContent = Count;
    return zvHttpClient::New(&params, "127.0.0.1", g_Nginx->Port());
}

static void BM_HttpClientKeepAliveGets(benchmark::State& state)
{
    Counter counter;
    zvHttpClient::HClient client = NewClient(&counter);
    for (auto _ : state)
    {
        for (int i = 0; i < GET_COUNT; ++i)
        {
            if (zvHttpClient::Get(client, "/1k.bin") != zvHttpClient::RESULT_OK)
            {
                state.SkipWithError("GET failed");
                break;
            }
        }
    }
    zvHttpClient::Statistics stats;
    zvHttpClient::GetStatistics(client, &stats);
    // Shows whether the requests really shared one connection; a high count would mean the figure
    // includes connection set-up.
    state.counters["reconnections"] = stats.m_Reconnections;
    state.SetItemsProcessed(state.iterations() * GET_COUNT);
    state.SetBytesProcessed((int64_t)counter.m_Bytes);
    zvHttpClient::Delete(client);
}
BENCHMARK(BM_HttpClientKeepAliveGets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_CurlKeepAliveGets(benchmark::State& state)
{
    std::string config = *g_Dir / "urls.curl";
    FILE* f = fopen(config.c_str(), "w");
    // Each url line gets its own output line, because curl applies an output option to a single
    // URL. Without the pairing, the remaining bodies would go to stdout.
    for (int i = 0; i < GET_COUNT; ++i)
        fprintf(f, "url = \"%s\"\noutput = \"/dev/null\"\n", Url("/1k.bin").c_str());
    fclose(f);
    // -q has to come first to make curl ignore the user's configuration file, and --noproxy '*'
    // overrides proxy settings from the environment. Either could change what is measured.
    std::string command = "curl -q -s --noproxy '*' -K " + config;
    for (auto _ : state)
    {
        if (system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetItemsProcessed(state.iterations() * GET_COUNT);
}
BENCHMARK(BM_CurlKeepAliveGets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_HttpClientStreamedDownload(benchmark::State& state)
{
    Counter counter;
    zvHttpClient::HClient client = NewClient(&counter);
    for (auto _ : state)
    {
        if (zvHttpClient::Get(client, "/big.bin") != zvHttpClient::RESULT_OK)
            state.SkipWithError("GET failed");
    }
    // A truncated transfer would look like a fast one, so the total must match exactly: 5
    // iterations need 5 * 268,435,456 = 1,342,177,280 bytes.
    if (counter.m_Bytes != DOWNLOAD_SIZE * state.iterations())
        state.SkipWithError("short download");
    state.SetBytesProcessed((int64_t)counter.m_Bytes);
    zvHttpClient::Delete(client);
}
BENCHMARK(BM_HttpClientStreamedDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

static void BM_CurlStreamedDownload(benchmark::State& state)
{
    std::string command = "curl -q -s --noproxy '*' -o /dev/null " + Url("/big.bin");
    for (auto _ : state)
    {
        if (system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
    }
    // curl discards the data, so the byte count is computed from the file size rather than
    // counted.
    state.SetBytesProcessed((int64_t)(DOWNLOAD_SIZE * state.iterations()));
}
BENCHMARK(BM_CurlStreamedDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv)
{
    zvSocket::Initialize();
    g_Dir = new TempDir();
    mkdir((*g_Dir / "www").c_str(), 0755);
    WriteFile(*g_Dir / "www/1k.bin", std::string(1024, 'k'));
    // A sparse file: nginx sends zeros from the page cache.
    if (truncate((*g_Dir / "www/big.bin").c_str(), 0) != 0)
        WriteFile(*g_Dir / "www/big.bin", "");
    // Extends the empty file to its full size without writing data. truncate does not create
    // files, so the step above has to make sure it exists.
    if (truncate((*g_Dir / "www/big.bin").c_str(), (off_t)DOWNLOAD_SIZE) != 0)
        return 1;
    g_Nginx = new Nginx();
    if (!g_Nginx->Start(*g_Dir, *g_Dir / "www"))
    {
        fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zvHttpClient::ReopenConnectionPool();
    // nginx is stopped before its directory is deleted, since it was started with its files and
    // web root there.
    delete g_Nginx;
    delete g_Dir;
    zvSocket::Finalize();
    return 0;
}
