// Start-up time under one private Xvfb (LP_NUM_THREADS=4): from the start of a process to its exit
// after two frames of a 1280x720 window cleared to white, for
//   ombrik  the engine on a game made from text (bench/startup/ombrik: a script that exits in its
//           second update),
//   glx     a raw GLX program (bench/startup/glx_frames.c: window, GL 3.1 context, two cleared
//           frames, teardown), the least any GL program does,
//   love    LÖVE 11 on the same two frames (bench/startup/love), when `love` is installed.
//   baseline  another build of the engine on the same game, when ZV_STARTUP_BASELINE names its
//           executable (to compare two builds in one run).
// One iteration runs each program once, in an order that rotates every iteration, so they share the
// machine's load; "*_ms" are the medians over the iterations and "*_min_ms" the fastest runs.
// Every program gets the same environment: a fresh HOME, the display, and sound as the machine has it
// (no sound card here: OpenAL finds no device).
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "zvlib/test/test_util.h"
#include "zvlib/test/xvfb.h"

extern char** environ;

namespace
{
    struct Program
    {
        const char*              m_Name;
        std::vector<std::string> m_Args;
        std::vector<double>      m_Ms;
    };

    bool Exists(const char* path)
    {
        struct stat st;
        return stat(path, &st) == 0;
    }

    // Runs args to its end; the wall time in milliseconds, or a negative value when it failed.
    double Run(const std::vector<std::string>& args, const std::vector<std::string>& env)
    {
        std::vector<char*> argv, envp;
        for (const std::string& a : args)
            argv.push_back((char*)a.c_str());
        argv.push_back(0);
        for (const std::string& e : env)
            envp.push_back((char*)e.c_str());
        envp.push_back(0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        auto  start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        int   r = posix_spawn(&pid, argv[0], &actions, 0, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0)
            return -1.0;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        auto end = std::chrono::steady_clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1.0;
        return std::chrono::duration<double, std::milli>(end - start).count();
    }

    double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : (v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]));
    }

    void BM_StartToFirstFramesAndExit(benchmark::State& state)
    {
        zvTest::Xvfb xvfb;
        if (!xvfb.Ok())
        {
            state.SkipWithError(xvfb.Error().c_str());
            return;
        }
        zvTest::TempDir home("startup_bench");
        std::vector<std::string> env = { "DISPLAY=" + xvfb.Display(), "HOME=" + home.Path(), "LP_NUM_THREADS=4",
                                         "ZV_SERVICE_PORT=dynamic", "PATH=/usr/bin:/bin" };
        std::vector<Program> programs = {
            { "ombrik", { ZV_OMBRIK, ZV_STARTUP_GAME "/game.projectc" }, {} },
            { "glx", { ZV_GLX_FRAMES }, {} },
        };
        if (Exists(ZV_LOVE))
            programs.push_back({ "love", { ZV_LOVE, ZV_STARTUP_LOVE }, {} });
        const char* baseline = getenv("ZV_STARTUP_BASELINE");
        if (baseline && Exists(baseline))
            programs.push_back({ "baseline", { baseline, ZV_STARTUP_GAME "/game.projectc" }, {} });
        // One round unmeasured: the page cache and the shader caches warm up for all alike.
        for (Program& p : programs)
            Run(p.m_Args, env);
        uint64_t round = 0;
        for (auto _ : state)
        {
            double total = 0.0;
            for (size_t i = 0; i < programs.size(); ++i)
            {
                Program& p = programs[(i + round) % programs.size()];
                double ms = Run(p.m_Args, env);
                if (ms < 0.0)
                {
                    state.SkipWithError((std::string(p.m_Name) + " failed").c_str());
                    return;
                }
                p.m_Ms.push_back(ms);
                total += ms;
            }
            state.SetIterationTime(total / 1000.0);
            ++round;
        }
        for (const Program& p : programs)
        {
            state.counters[std::string(p.m_Name) + "_ms"] = Median(p.m_Ms);
            state.counters[std::string(p.m_Name) + "_min_ms"] = *std::min_element(p.m_Ms.begin(), p.m_Ms.end());
        }
    }
}

BENCHMARK(BM_StartToFirstFramesAndExit)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
