// Process entry and the run loop: the process-wide services come up once, engine instances are created
// one after another (a reboot replaces the instance, an exit ends the loop), and the services go down
// after the last instance.
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

#include "crash/crash.h"
#include "engine/engine.h"
#include "engine/service/engine_service.h"
#include "engine/engine_private.h"
#include "rsf/rsf.h"
#include "script/proto/system_rsf.h"
#include "zvlib/dns.h"
#include "zvlib/log_server.h"
#include "zvlib/http_client.h"
#include "zvlib/memprofile.h"
#include "zvlib/profile.h"
#include "zvlib/socket.h"
#include "zvlib/sslsocket.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/thread.h"

namespace zvEngine
{
    zvEngineService::HEngineService g_EngineService = 0;

    RunLoopParams::RunLoopParams()
    {
        memset(this, 0, sizeof(*this));
    }

    int RunLoop(const RunLoopParams* params)
    {
        if (params->m_AppCreate)
            params->m_AppCreate(params->m_AppCtx);

        int argc = params->m_Argc;
        char** argv = params->m_Argv;
        // The argument copies handed over by a reboot; they live until the next creation has returned.
        char** owned_argv = 0;
        int owned_argc = 0;
        int exit_code = 0;
        HEngine engine = 0;
        int result = 0;
        while (result == 0)
        {
            if (!engine)
            {
                engine = params->m_EngineCreate(argc, argv);
                FreeArgv(owned_argc, owned_argv);
                owned_argv = 0;
                owned_argc = 0;
                argv = 0;
                argc = 0;
                if (!engine)
                {
                    exit_code = 1;
                    break;
                }
            }
            result = params->m_EngineUpdate(engine);
            if (result == 0)
                continue;
            int action = 0;
            params->m_EngineGetResult(engine, &action, &exit_code, &owned_argc, &owned_argv);
            argc = owned_argc;
            argv = owned_argv;
            params->m_EngineDestroy(engine);
            engine = 0;
            if (result == RESULT_REBOOT)
                result = 0;
        }
        FreeArgv(owned_argc, owned_argv);

        if (params->m_AppDestroy)
            params->m_AppDestroy(params->m_AppCtx);
        return exit_code;
    }

    void FreeArgv(int argc, char** argv)
    {
        if (!argv)
            return;
        for (int i = 0; i < argc; ++i)
            free(argv[i]);
        free(argv);
    }

    static int GetAppResultFromAction(RunResult::Action action)
    {
        switch (action)
        {
        case RunResult::EXIT: return RESULT_EXIT;
        case RunResult::REBOOT: return RESULT_REBOOT;
        default: return RESULT_OK;
        }
    }

    RunResult::RunResult()
    {
        memset(this, 0, sizeof(*this));
    }

    void RunResult::Free()
    {
        for (uint32_t i = 0; i < MAX_RUN_RESULT_ARGS; ++i)
        {
            free(m_Argv[i]);
            m_Argv[i] = 0;
        }
        m_Argc = 0;
    }

    void Exit(HEngine engine, int32_t code)
    {
        engine->m_Alive = false;
        engine->m_RunResult.m_ExitCode = code;
        engine->m_RunResult.m_Action = RunResult::EXIT;
    }

    void Reboot(HEngine engine, const zvSystemRSF::Reboot* reboot)
    {
        RunResult& rr = engine->m_RunResult;
        rr.Free();
        rr.m_Argv[0] = strdup("zvengine");
        rr.m_Argc = 1;
        const char* args[6] = {reboot->m_Arg1, reboot->m_Arg2, reboot->m_Arg3,
                               reboot->m_Arg4, reboot->m_Arg5, reboot->m_Arg6};
        // The new vector ends at the first absent or empty argument; later ones are dropped.
        for (int i = 0; i < 6; ++i)
        {
            if (!args[i] || args[i][0] == 0)
                break;
            rr.m_Argv[i + 1] = strdup(args[i]);
            rr.m_Argc++;
        }
        engine->m_Alive = false;
        rr.m_Action = RunResult::REBOOT;
    }

    bool IsRunning(HEngine engine)
    {
        return engine->m_Alive;
    }

    uint32_t GetFrameCount(HEngine engine)
    {
        return engine->m_Stats.m_FrameCount;
    }

    uint16_t GetHttpPort(HEngine engine)
    {
        return engine->m_EngineService ? zvEngineService::GetPort(engine->m_EngineService) : 0;
    }

    UpdateResult UpdateEngine(HEngine engine)
    {
        if (IsRunning(engine))
        {
            Step(engine);
            return (UpdateResult)GetAppResultFromAction(engine->m_RunResult.m_Action);
        }
        if (engine->m_RunResult.m_Action == RunResult::NONE)
            return RESULT_EXIT;
        return (UpdateResult)GetAppResultFromAction(engine->m_RunResult.m_Action);
    }

    void GetResult(HEngine engine, int* run_action, int* exit_code, int* argc, char*** argv)
    {
        const RunResult& rr = engine->m_RunResult;
        if (run_action)
            *run_action = GetAppResultFromAction(rr.m_Action);
        if (exit_code)
            *exit_code = rr.m_ExitCode;
        if (argc)
            *argc = rr.m_Argc;
        if (argv)
        {
            char** copy = (char**)calloc(rr.m_Argc + 1, sizeof(char*));
            for (int i = 0; i < rr.m_Argc; ++i)
                copy[i] = strdup(rr.m_Argv[i] ? rr.m_Argv[i] : "");
            *argv = copy;
        }
    }
}

void zvEngineInitialize()
{
    zvThread::SetThreadName(zvThread::GetCurrentThread(), "engine_main");
    zvHashEnableReverseHash(zvLib::IsDebugMode());
    zvCrash::Init(ZV_ENGINE_VERSION, ZV_ENGINE_HASH);
    zvRSF::RegisterAllTypes();
    zvSocket::Initialize();
    zvSSLSocket::Initialize();
    zvDNS::Initialize();
    zvMemProfile::Initialize();
    zvProfile::Initialize(256, 16384, 128);
    zvLogParams log_params;
    zvLogInitialize(&log_params);
    // The OpenGL adapter is the one graphics adapter of this build.
    GraphicsAdapterOpenGL();
    // The development web service: port 8001 or ZV_SERVICE_PORT ("dynamic": any free port, and then
    // any free redirect port too, so engines side by side do not meet); 127.0.0.1 only unless
    // ZV_SERVICE_OPEN=1. When it cannot start, every instance runs without it.
    zvEngineService::NewParams service_params;
    service_params.m_Port = zvEngineService::GetServicePort(8001);
    if (service_params.m_Port == 0)
        service_params.m_RedirectPort = 0;
    service_params.m_Open = zvEngineService::IsServiceOpen();
    service_params.m_Version = ZV_ENGINE_VERSION;
    service_params.m_VersionSHA1 = ZV_ENGINE_HASH;
    zvEngine::g_EngineService = zvEngineService::New(service_params);
}

// The GL driver the window system's GL library loaded (Mesa's "*_dri.so", and its shared gallium
// library where there is one) stays mapped until the process ends. Unloading it at shutdown only costs
// time, and what the driver keeps for good (reachable from its own data while it is mapped) would,
// once it is gone, show up in a leak check at exit as allocations of an unknown module.
static void KeepGraphicsDriverLoaded()
{
    struct Found
    {
        char     m_Names[8][512];
        uint32_t m_Count;
    };
    static Found found;
    found.m_Count = 0;
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* user) -> int {
            Found* f = (Found*)user;
            const char* name = info->dlpi_name;
            if (!name || f->m_Count == 8 || (!strstr(name, "_dri.so") && !strstr(name, "/libgallium")))
                return 0;
            zvStrlCpy(f->m_Names[f->m_Count++], name, sizeof(f->m_Names[0]));
            return 0;
        },
        &found);
    // Outside the iteration, which holds the loader's lock. The handles are kept: they are the point.
    for (uint32_t i = 0; i < found.m_Count; ++i)
        dlopen(found.m_Names[i], RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void zvEngineFinalize()
{
    // The development web service stops before graphics.
    if (zvEngine::g_EngineService)
        zvEngineService::Delete(zvEngine::g_EngineService);
    zvEngine::g_EngineService = 0;
    KeepGraphicsDriverLoaded();
    zvGraphics::Finalize();
    zvLogFinalize();
    zvProfile::Finalize();
    zvMemProfile::Finalize();
    // Idle pooled connections close while TLS still exists.
    zvHttpClient::ReopenConnectionPool();
    zvDNS::Finalize();
    zvSSLSocket::Finalize();
    zvSocket::Finalize();
}

zvEngine::HEngine zvEngineCreate(int argc, char** argv)
{
    if (!zvGraphics::Initialize())
    {
        ZV_LOG_ERROR("Could not initialize graphics.");
        return 0;
    }
    zvEngine::HEngine engine = zvEngine::New(zvEngine::g_EngineService);
    if (!zvEngine::Init(engine, argc, argv))
    {
        zvEngine::Delete(engine);
        return 0;
    }
    return engine;
}

void zvEngineDestroy(zvEngine::HEngine engine)
{
    // Only a reboot makes another instance; after any other end the process exits, and its window,
    // GL contexts and display connection are left to the X server (they go with the connection).
    zvGraphics::SetProcessEnding(engine->m_RunResult.m_Action != zvEngine::RunResult::REBOOT);
    engine->m_RunResult.Free();
    zvEngine::Delete(engine);
    zvGraphics::SetProcessEnding(false);
}

zvEngine::UpdateResult zvEngineUpdate(zvEngine::HEngine engine)
{
    return zvEngine::UpdateEngine(engine);
}

void zvEngineGetResult(zvEngine::HEngine engine, int* run_action, int* exit_code, int* argc, char*** argv)
{
    zvEngine::GetResult(engine, run_action, exit_code, argc, argv);
}

static void AppCreate(void*)
{
    zvEngineInitialize();
}

static void AppDestroy(void*)
{
    zvEngineFinalize();
}

int EngineMain(int argc, char* argv[])
{
    zvEngine::RunLoopParams params;
    params.m_Argc = argc;
    params.m_Argv = argv;
    params.m_AppCtx = 0;
    params.m_AppCreate = AppCreate;
    params.m_AppDestroy = AppDestroy;
    params.m_EngineCreate = zvEngineCreate;
    params.m_EngineDestroy = zvEngineDestroy;
    params.m_EngineUpdate = zvEngineUpdate;
    params.m_EngineGetResult = zvEngineGetResult;
    return zvEngine::RunLoop(&params);
}
