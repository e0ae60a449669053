// Entry point of the Ombrik runtime. The process services are set up in the engine's order and the
// project file is found and read; the engine record that runs a game from it (game objects,
// graphics, sound, the frame loop) is not part of this executable yet, so it reports the project it
// found and ends.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "crash/crash.h"
#include "rsf/rsf.h"
#include "zvlib/dns.h"
#include "zvlib/http_client.h"
#include "zvlib/log_server.h"
#include "zvlib/socket.h"
#include "zvlib/sslsocket.h"
#include "zvsdk/zvlib/configfile.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/thread.h"

#define ZV_LOG_DOMAIN "ENGINE"

// The small project that runs when no project file is found.
static const char BUILTIN_PROJECT[] =
    "[project]\n"
    "title = Ombrik\n"
    "version = 1.0\n"
    "[display]\n"
    "width = 960\n"
    "height = 640\n";

static bool IsFile(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The project file: the last argument unless it begins with a minus sign, else "game.projectc", else
// "build/default/game.projectc"; null when none is there (the built-in project runs).
static const char* FindProjectFile(int argc, char** argv)
{
    if (argc > 1 && argv[argc - 1][0] != '-')
        return argv[argc - 1];
    static const char* const CANDIDATES[] = { "game.projectc", "build/default/game.projectc" };
    for (const char* candidate : CANDIDATES)
        if (IsFile(candidate))
            return candidate;
    return 0;
}

static void InitializeProcess()
{
    zvThread::SetThreadName(zvThread::GetCurrentThread(), "engine_main");
    zvHashEnableReverseHash(zvLib::IsDebugMode());
    zvCrash::Init(ZV_ENGINE_VERSION, ZV_ENGINE_HASH);
    zvRSF::RegisterAllTypes();
    zvSocket::Initialize();
    zvSSLSocket::Initialize();
    zvDNS::Initialize();
    zvLogParams log_params;
    zvLogInitialize(&log_params);
}

static void FinalizeProcess()
{
    zvLogFinalize();
    // Idle pooled connections close while TLS still exists.
    zvHttpClient::ReopenConnectionPool();
    zvDNS::Finalize();
    zvSSLSocket::Finalize();
    zvSocket::Finalize();
}

int main(int argc, char** argv)
{
    InitializeProcess();

    const char* path = FindProjectFile(argc, argv);
    zvConfigFile::HConfig config = 0;
    zvConfigFile::Result r;
    if (path)
        r = zvConfigFile::Load(path, argc, argv, &config);
    else
        r = zvConfigFile::LoadFromBuffer(BUILTIN_PROJECT, sizeof(BUILTIN_PROJECT) - 1, argc, argv, &config);

    int exit_code = 0;
    if (r != zvConfigFile::RESULT_OK)
    {
        ZV_LOG_FATAL("Unable to load project file: '%s' (%d)", path ? path : "<built-in>", r);
        exit_code = 5;
    }
    else
    {
        ZV_LOG_INFO("Project '%s' %s (%dx%d) from %s", zvConfigFile::GetString(config, "project.title", "unnamed"),
                    zvConfigFile::GetString(config, "project.version", ""),
                    zvConfigFile::GetInt(config, "display.width", 960),
                    zvConfigFile::GetInt(config, "display.height", 640), path ? path : "the built-in project");
        ZV_LOG_INFO("The game runtime (game objects, graphics, sound, frame loop) is not built yet; exiting");
        zvConfigFile::Delete(config);
    }

    FinalizeProcess();
    return exit_code;
}
