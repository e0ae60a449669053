// Transcoding a 1024x1024 texture with all its mipmaps, per texture (Open, StartTranscoding and every
// level): ETC1S to each block target (the reference reports no time for its uncompressed ones) and the
// levels alone; UASTC to every target. The reference tool's own figure for the same file and target, from
// its -unpack (the sum of its per-level transcode times), is reported as the counter ref_ms.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "graphics/transcoder/basis.h"

static std::string ReadAll(const char* path)
{
    std::string data;
    FILE* f = fopen(path, "rb");
    if (!f)
        return data;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
        data.append(chunk, n);
    fclose(f);
    return data;
}

// The reference tool's summed per-level transcode times (ms) for one target, single-threaded: the best
// of three runs, as the machine is shared.
static double ReferenceRunMs(int format, const char* file)
{
    std::string dir = std::string("/tmp/zv_basis_bench_") + std::to_string(getpid());
    std::string cmd = "mkdir -p " + dir + " && cd " + dir + " && " ZV_BASISU " -unpack -no_multithreading -ktx_only -format_only "
                    + std::to_string(format) + " " + file + " 2>&1; rm -rf " + dir;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1.0;
    double total = 0.0;
    char line[512];
    while (fgets(line, sizeof(line), p))
    {
        const char* s = strstr(line, " succeeded in ");
        if (strstr(line, "Transcode of image") && s)
            total += atof(s + 14);
    }
    pclose(p);
    return total;
}

static double ReferenceMs(int format, const char* file = ZV_BASIS_BENCH_FILE)
{
    double best = -1.0;
    for (int run = 0; run < 3; ++run)
    {
        const double ms = ReferenceRunMs(format, file);
        if (ms >= 0.0 && (best < 0.0 || ms < best))
            best = ms;
    }
    return best;
}

// TranscodeLevel's output size: pixels for the uncompressed targets, blocks for the others.
static uint32_t OutputSize(zvBasis::TranscoderFormat format, const zvBasis::LevelInfo& info)
{
    if (zvBasis::IsFormatUncompressed(format))
        return info.m_Width * info.m_Height;
    if (format == zvBasis::cTFPVRTC1_4_RGB || format == zvBasis::cTFPVRTC1_4_RGBA)
        return zvBasis::GetPvrtcBlockCount(info.m_Width, info.m_Height);
    return info.m_TotalBlocks;
}

static void Transcode(benchmark::State& state, const char* path)
{
    const zvBasis::TranscoderFormat format = (zvBasis::TranscoderFormat) state.range(0);
    std::string data = ReadAll(path);
    if (data.empty())
    {
        state.SkipWithError("benchmark texture missing");
        return;
    }
    zvBasis::Init();
    std::vector<uint8_t> out(1024 * 1024 * 4);
    for (auto _ : state)
    {
        zvBasis::HFile file = 0;
        zvBasis::Open(data.data(), (uint32_t) data.size(), zvBasis::OpenParams(), &file);
        zvBasis::StartTranscoding(file);
        for (uint32_t level = 0; level < zvBasis::GetLevelCount(file, 0); ++level)
        {
            zvBasis::LevelInfo info;
            zvBasis::GetLevelInfo(file, 0, level, &info);
            if (zvBasis::TranscodeLevel(file, 0, level, format, out.data(), OutputSize(format, info)) != zvBasis::RESULT_OK)
                state.SkipWithError("transcoding failed");
        }
        zvBasis::Close(file);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ref_ms"] = ReferenceMs((int) format, path);
}

static void BM_Transcode(benchmark::State& state)
{
    Transcode(state, ZV_BASIS_BENCH_FILE);
}

static void BM_TranscodeUastc(benchmark::State& state)
{
    Transcode(state, ZV_BASIS_BENCH_UASTC_FILE);
}

// The levels alone, on a file opened and started once: what the reference tool's figure counts. The
// second argument picks the texture: 0 opaque, 1 with alpha.
static void BM_TranscodeLevels(benchmark::State& state)
{
    const zvBasis::TranscoderFormat format = (zvBasis::TranscoderFormat) state.range(0);
    const char* path = state.range(1) ? ZV_BASIS_BENCH_ALPHA_FILE : ZV_BASIS_BENCH_FILE;
    std::string data = ReadAll(path);
    if (data.empty())
    {
        state.SkipWithError("benchmark texture missing");
        return;
    }
    zvBasis::Init();
    std::vector<uint8_t> out(1024 * 1024 * 4);
    zvBasis::HFile file = 0;
    zvBasis::Open(data.data(), (uint32_t) data.size(), zvBasis::OpenParams(), &file);
    zvBasis::StartTranscoding(file);
    for (auto _ : state)
    {
        for (uint32_t level = 0; level < zvBasis::GetLevelCount(file, 0); ++level)
        {
            zvBasis::LevelInfo info;
            zvBasis::GetLevelInfo(file, 0, level, &info);
            zvBasis::TranscodeLevel(file, 0, level, format, out.data(), OutputSize(format, info));
        }
        benchmark::DoNotOptimize(out.data());
    }
    zvBasis::Close(file);
    state.counters["ref_ms"] = ReferenceMs((int) format, path);
}

static void OpaqueTargets(benchmark::internal::Benchmark* b)
{
    for (zvBasis::TranscoderFormat f : { zvBasis::cTFBC7_RGBA, zvBasis::cTFBC1_RGB, zvBasis::cTFBC3_RGBA, zvBasis::cTFBC4_R,
                                         zvBasis::cTFBC5_RG, zvBasis::cTFETC2_RGBA, zvBasis::cTFASTC_4x4_RGBA, zvBasis::cTFETC1_RGB,
                                         zvBasis::cTFETC2_EAC_R11, zvBasis::cTFETC2_EAC_RG11, zvBasis::cTFPVRTC1_4_RGB })
        b->Args({ f, 0 });
}
static void AlphaTargets(benchmark::internal::Benchmark* b)
{
    for (zvBasis::TranscoderFormat f : { zvBasis::cTFBC7_RGBA, zvBasis::cTFBC3_RGBA, zvBasis::cTFBC5_RG, zvBasis::cTFETC2_RGBA,
                                         zvBasis::cTFASTC_4x4_RGBA, zvBasis::cTFETC2_EAC_RG11, zvBasis::cTFPVRTC1_4_RGBA })
        b->Args({ f, 1 });
}

static void Timing(benchmark::internal::Benchmark* b)
{
    // With --benchmark_repetitions, the fastest run of each side (ref_ms is already the best of three).
    b->Unit(benchmark::kMillisecond)->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}
BENCHMARK(BM_Transcode)->Apply(OpaqueTargets)->Apply(Timing);
BENCHMARK(BM_TranscodeLevels)->Apply(OpaqueTargets)->Apply(AlphaTargets)->Apply(Timing);
BENCHMARK(BM_TranscodeUastc)
    ->Arg(zvBasis::cTFRGBA32)->Arg(zvBasis::cTFRGB565)->Arg(zvBasis::cTFRGBA4444)->Arg(zvBasis::cTFASTC_4x4_RGBA)
    ->Arg(zvBasis::cTFBC7_RGBA)->Arg(zvBasis::cTFETC1_RGB)->Arg(zvBasis::cTFETC2_RGBA)->Arg(zvBasis::cTFBC1_RGB)
    ->Arg(zvBasis::cTFBC3_RGBA)->Arg(zvBasis::cTFBC4_R)->Arg(zvBasis::cTFBC5_RG)->Arg(zvBasis::cTFETC2_EAC_R11)
    ->Arg(zvBasis::cTFETC2_EAC_RG11)->Arg(zvBasis::cTFPVRTC1_4_RGB)->Arg(zvBasis::cTFPVRTC1_4_RGBA)
    ->Apply(Timing);

BENCHMARK_MAIN();
