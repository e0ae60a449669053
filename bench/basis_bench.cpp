// Transcoding a 1024x1024 texture with all its mipmaps, per texture (Open, StartTranscoding and every
// level): ETC1S to BC7 and to BC1, UASTC to every target. The reference tool's own figure for the same
// file and target, the best of three runs of its -unpack, is reported as the counter ref_ms; compare it
// with the benchmark's own best (min over --benchmark_repetitions) taken in the same run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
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

// The reference tool's name of a target in its log lines.
static const char* ReferenceName(int format)
{
    switch (format)
    {
    case zvBasis::cTFETC1_RGB: return "ETC1_RGB";
    case zvBasis::cTFETC2_RGBA: return "ETC2_RGBA";
    case zvBasis::cTFBC1_RGB: return "BC1_RGB";
    case zvBasis::cTFBC3_RGBA: return "BC3_RGBA";
    case zvBasis::cTFBC4_R: return "BC4_R";
    case zvBasis::cTFBC5_RG: return "BC5_RG";
    case zvBasis::cTFBC7_RGBA: return "BC7_RGBA";
    case zvBasis::cTFPVRTC1_4_RGB: return "PVRTC1_4_RGB";
    case zvBasis::cTFPVRTC1_4_RGBA: return "PVRTC1_4_RGBA";
    case zvBasis::cTFASTC_4x4_RGBA: return "ASTC_RGBA";
    case zvBasis::cTFRGBA32: return "RGBA32";
    case zvBasis::cTFRGB565: return "RGB565";
    case zvBasis::cTFRGBA4444: return "RGBA4444";
    case zvBasis::cTFETC2_EAC_R11: return "ETC2_EAC_R11";
    case zvBasis::cTFETC2_EAC_RG11: return "ETC2_EAC_RG11";
    }
    return "";
}

// The reference tool's summed per-level transcode times (ms) for one file and target, single-threaded:
// the best of three runs of its -unpack of every target (the machine is shared; the best run is the
// one least disturbed), cached per file.
static double ReferenceMs(const char* file, int format)
{
    static std::map<std::string, std::map<std::string, double>> cache;
    std::map<std::string, double>& best = cache[file];
    if (best.empty())
        for (int run = 0; run < 3; ++run)
        {
            std::string dir = std::string("/tmp/zv_basis_bench_") + std::to_string(getpid());
            std::string cmd = "mkdir -p " + dir + " && cd " + dir + " && " ZV_BASISU " -unpack -no_multithreading -ktx_only "
                            + std::string(file) + " 2>&1; rm -rf " + dir;
            FILE* p = popen(cmd.c_str(), "r");
            if (!p)
                return -1.0;
            std::map<std::string, double> total;
            char line[512], name[64];
            while (fgets(line, sizeof(line), p))
            {
                const char* f = strstr(line, " format ");
                const char* s = strstr(line, " succeeded in ");
                if (strstr(line, "Transcode of image") && f && s && sscanf(f, " format %63s", name) == 1)
                    total[name] += atof(s + 14);
            }
            pclose(p);
            for (const auto& t : total)
                if (!best.count(t.first) || t.second < best[t.first])
                    best[t.first] = t.second;
        }
    auto it = best.find(ReferenceName(format));
    return it == best.end() ? -1.0 : it->second;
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
            uint32_t units = info.m_TotalBlocks;
            if (zvBasis::IsFormatUncompressed(format))
                units = info.m_Width * info.m_Height;
            else if (format == zvBasis::cTFPVRTC1_4_RGB || format == zvBasis::cTFPVRTC1_4_RGBA)
                units = zvBasis::GetPvrtcBlockCount(info.m_Width, info.m_Height);
            if (zvBasis::TranscodeLevel(file, 0, level, format, out.data(), units) != zvBasis::RESULT_OK)
                state.SkipWithError("transcoding failed");
        }
        zvBasis::Close(file);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ref_ms"] = ReferenceMs(path, (int) format);
}

static void BM_Transcode(benchmark::State& state)
{
    Transcode(state, ZV_BASIS_BENCH_FILE);
}
static double Min(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_Transcode)->Arg(zvBasis::cTFBC7_RGBA)->Arg(zvBasis::cTFBC1_RGB)->ComputeStatistics("min", Min)->Unit(benchmark::kMillisecond);

static void BM_TranscodeUastc(benchmark::State& state)
{
    Transcode(state, ZV_BASIS_BENCH_UASTC_FILE);
}
BENCHMARK(BM_TranscodeUastc)
    ->Arg(zvBasis::cTFRGBA32)->Arg(zvBasis::cTFRGB565)->Arg(zvBasis::cTFRGBA4444)->Arg(zvBasis::cTFASTC_4x4_RGBA)
    ->Arg(zvBasis::cTFBC7_RGBA)->Arg(zvBasis::cTFETC1_RGB)->Arg(zvBasis::cTFETC2_RGBA)->Arg(zvBasis::cTFBC1_RGB)
    ->Arg(zvBasis::cTFBC3_RGBA)->Arg(zvBasis::cTFBC4_R)->Arg(zvBasis::cTFBC5_RG)->Arg(zvBasis::cTFETC2_EAC_R11)
    ->Arg(zvBasis::cTFETC2_EAC_RG11)->Arg(zvBasis::cTFPVRTC1_4_RGBA)
    ->ComputeStatistics("min", Min)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
