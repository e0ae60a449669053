// The run loop, the reboot argument vector, the "@system" requests and the input order, on engine
// records that never opened a window (the half-built record's teardown is part of every test).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/proto/engine_rsf.h"
#include "engine/proto/system_requests_rsf.h"
#include "rsf/rsf.h"
#include "script/proto/system_rsf.h"
#include "zvsdk/zvlib/log.h"

namespace
{
    struct LogCapture
    {
        LogCapture() { zvSetCustomLogCallback(Callback, this); }
        ~LogCapture() { zvSetCustomLogCallback(0, 0); }
        static void Callback(void* user, const char* line) { ((LogCapture*)user)->m_Lines += line; }
        bool Has(const char* text) const { return m_Lines.find(text) != std::string::npos; }
        std::string m_Lines;
    };

    struct SystemSocket
    {
        SystemSocket() { EXPECT_EQ(zvMessage::RESULT_OK, zvMessage::NewSocket("@system", &m_Socket)); }
        ~SystemSocket() { zvMessage::DeleteSocket(m_Socket); }

        template <typename T> void Post(const T& message)
        {
            zvMessage::URL receiver;
            receiver.m_Socket = m_Socket;
            ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(0, &receiver, T::m_RSFDescriptor->m_NameHash, 0,
                                                            (uintptr_t)T::m_RSFDescriptor, &message, sizeof(T), 0));
        }

        void PostRaw(zvhash_t id)
        {
            zvMessage::URL receiver;
            receiver.m_Socket = m_Socket;
            char data[8] = {};
            ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(0, &receiver, id, 0, 0, data, sizeof(data), 0));
        }

        void Dispatch(zvEngine::HEngine engine) { zvMessage::Dispatch(m_Socket, zvEngine::Dispatch, engine); }

        zvMessage::HSocket m_Socket;
    };

    std::vector<std::string> Args(const zvEngine::RunResult& rr)
    {
        std::vector<std::string> args;
        for (int i = 0; i < rr.m_Argc; ++i)
            args.push_back(rr.m_Argv[i]);
        return args;
    }
}

TEST(Engine, RebootArgumentVectorEndsAtFirstAbsentOrEmpty)
{
    struct Case
    {
        const char* m_Args[6];
        std::vector<std::string> m_Expect;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, {"zvengine"}},
        {{"--config=a.b=1", "", "dropped", 0, 0, 0}, {"zvengine", "--config=a.b=1"}},
        {{"a", "b", "c", "d", "e", "f"}, {"zvengine", "a", "b", "c", "d", "e", "f"}},
        {{"a", 0, "c", 0, 0, 0}, {"zvengine", "a"}},
    };
    for (const Case& c : cases)
    {
        zvEngine::HEngine engine = zvEngine::New(0);
        zvSystemRSF::Reboot reboot;
        memset(&reboot, 0, sizeof(reboot));
        reboot.m_Arg1 = c.m_Args[0];
        reboot.m_Arg2 = c.m_Args[1];
        reboot.m_Arg3 = c.m_Args[2];
        reboot.m_Arg4 = c.m_Args[3];
        reboot.m_Arg5 = c.m_Args[4];
        reboot.m_Arg6 = c.m_Args[5];
        zvEngine::Reboot(engine, &reboot);
        EXPECT_FALSE(zvEngine::IsRunning(engine));
        EXPECT_EQ(zvEngine::RunResult::REBOOT, engine->m_RunResult.m_Action);
        EXPECT_EQ(c.m_Expect, Args(engine->m_RunResult));
        zvEngineDestroy(engine);
    }
}

TEST(Engine, SystemMessagesInPostingOrder)
{
    SystemSocket socket;
    zvEngine::HEngine engine = zvEngine::New(0);

    // Two exits in one frame: the second code wins.
    zvSystemRSF::Exit exit1 = {2};
    zvSystemRSF::Exit exit2 = {3};
    socket.Post(exit1);
    socket.Post(exit2);
    socket.Dispatch(engine);
    EXPECT_FALSE(zvEngine::IsRunning(engine));
    EXPECT_EQ(zvEngine::RunResult::EXIT, engine->m_RunResult.m_Action);
    EXPECT_EQ(3, engine->m_RunResult.m_ExitCode);
    int action = 0, code = 0, argc = 0;
    zvEngineGetResult(engine, &action, &code, &argc, 0);
    EXPECT_EQ(zvEngine::RESULT_EXIT, action);
    EXPECT_EQ(3, code);

    // A reboot followed by an exit: the exit wins.
    zvSystemRSF::Reboot reboot;
    memset(&reboot, 0, sizeof(reboot));
    socket.Post(reboot);
    socket.Post(exit1);
    socket.Dispatch(engine);
    EXPECT_EQ(zvEngine::RunResult::EXIT, engine->m_RunResult.m_Action);
    EXPECT_EQ(2, engine->m_RunResult.m_ExitCode);

    // The update frequency is stored as at least 1.
    zvSystemRSF::SetUpdateFrequency frequency = {30};
    socket.Post(frequency);
    socket.Dispatch(engine);
    EXPECT_EQ(30u, engine->m_UpdateFrequency);
    frequency.m_Frequency = 0;
    socket.Post(frequency);
    socket.Dispatch(engine);
    EXPECT_EQ(1u, engine->m_UpdateFrequency);
    zvEngineDestroy(engine);
}

TEST(Engine, RefusedSystemMessagesAreLogged)
{
    SystemSocket socket;
    zvEngine::HEngine engine = zvEngine::New(0);
    {
        LogCapture log;
        socket.PostRaw(zvHashString64("exit"));
        socket.Dispatch(engine);
        EXPECT_TRUE(log.Has("Only system messages can be sent to the '@system' socket.")) << log.m_Lines;
        EXPECT_TRUE(zvEngine::IsRunning(engine));
    }
    {
        LogCapture log;
        zvSystemRSF::StopRecord stop;
        socket.Post(stop);
        socket.Dispatch(engine);
        EXPECT_TRUE(log.Has("No recording in progress")) << log.m_Lines;
    }
    {
        LogCapture log;
        zvSystemRSF::TogglePhysicsDebug toggle;
        bool before = engine->m_PhysicsContext.m_Debug;
        socket.Post(toggle);
        socket.Dispatch(engine);
        EXPECT_EQ(zvLib::IsDebugMode() ? !before : before, engine->m_PhysicsContext.m_Debug);
        EXPECT_EQ("", log.m_Lines);
    }
    zvEngineDestroy(engine);
}

TEST(Engine, UnknownSchemaIsRefused)
{
    SystemSocket socket;
    zvEngine::HEngine engine = zvEngine::New(0);
    zvRSF::RegisterAllTypes();
    LogCapture log;
    zvMessage::URL receiver;
    receiver.m_Socket = socket.m_Socket;
    // A valid rsf message that is not a system request.
    zvSystemRSF::Exit exit = {1};
    ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(0, &receiver, 1, 0, (uintptr_t)zvRSF::GetDescriptorFromHash(
                                                        zvHashString64("lua_source")), &exit, sizeof(exit), 0));
    socket.Dispatch(engine);
    EXPECT_TRUE(log.Has("Unknown system message 'lua_source' sent to socket '@system'")) << log.m_Lines;
    EXPECT_TRUE(zvEngine::IsRunning(engine));
    zvEngineDestroy(engine);
}

namespace
{
    // A run loop of fake instances: each lives a given number of updates and then ends as scripted.
    struct FakeRun
    {
        int m_Creates = 0;
        int m_FailCreateAt = -1;
        std::vector<std::vector<std::string>> m_Argvs;
    };
    FakeRun* g_Run = 0;

    zvEngine::HEngine FakeCreate(int argc, char** argv)
    {
        std::vector<std::string> args(argv, argv + argc);
        g_Run->m_Argvs.push_back(args);
        if (g_Run->m_Creates++ == g_Run->m_FailCreateAt)
            return 0;
        return zvEngine::New(0);
    }

    zvEngine::UpdateResult FakeUpdate(zvEngine::HEngine engine)
    {
        // First instance reboots with an override, the second exits with 7.
        if (g_Run->m_Creates == 1)
        {
            zvSystemRSF::Reboot reboot;
            memset(&reboot, 0, sizeof(reboot));
            reboot.m_Arg1 = "--config=x.y=1";
            zvEngine::Reboot(engine, &reboot);
        }
        else
        {
            zvEngine::Exit(engine, 7);
        }
        return zvEngineUpdate(engine);
    }
}

TEST(Engine, RunLoopRebootsAndExits)
{
    FakeRun run;
    g_Run = &run;
    char arg0[] = "ombrik";
    char* argv[] = {arg0};
    zvEngine::RunLoopParams params;
    params.m_Argc = 1;
    params.m_Argv = argv;
    params.m_EngineCreate = FakeCreate;
    params.m_EngineDestroy = zvEngineDestroy;
    params.m_EngineUpdate = FakeUpdate;
    params.m_EngineGetResult = zvEngineGetResult;
    EXPECT_EQ(7, zvEngine::RunLoop(&params));
    ASSERT_EQ(2u, run.m_Argvs.size());
    EXPECT_EQ(std::vector<std::string>({"ombrik"}), run.m_Argvs[0]);
    EXPECT_EQ(std::vector<std::string>({"zvengine", "--config=x.y=1"}), run.m_Argvs[1]);

    // The new instance of a reboot fails to initialise: the process ends with 1.
    FakeRun failing;
    failing.m_FailCreateAt = 1;
    g_Run = &failing;
    EXPECT_EQ(1, zvEngine::RunLoop(&params));
    g_Run = 0;
}

TEST(Engine, InputOrderPutsTextLast)
{
    zvGameObject::InputAction key, text;
    text.m_HasText = 1;
    EXPECT_TRUE(zvEngine::InputBufferOrderSort(key, text));
    EXPECT_FALSE(zvEngine::InputBufferOrderSort(text, key));
    EXPECT_FALSE(zvEngine::InputBufferOrderSort(key, key));
}

// An instance that ends without a reboot has its window left to the window system while it is taken
// down; what comes after (another instance in the same process) closes windows as usual.
TEST(Engine, ProcessEndingHoldsOnlyWhileTheLastInstanceIsTakenDown)
{
    zvEngine::HEngine engine = zvEngine::New(0);
    zvEngine::Exit(engine, 0);
    zvEngineDestroy(engine);
    EXPECT_FALSE(zvGraphics::IsProcessEnding());
}

TEST(Engine, TextureFilterNames)
{
    EXPECT_EQ(zvGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST, zvEngine::ConvertMinTextureFilter("linear"));
    EXPECT_EQ(zvGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST, zvEngine::ConvertMinTextureFilter("nearest"));
    EXPECT_EQ(zvGraphics::TEXTURE_FILTER_LINEAR, zvEngine::ConvertMagTextureFilter("linear"));
    EXPECT_EQ(zvGraphics::TEXTURE_FILTER_NEAREST, zvEngine::ConvertMagTextureFilter("x"));
}

TEST(Engine, RunScriptOnlyFromTheGamesScripts)
{
    // A request without a game object sender (the development service, a native poster) is refused
    // before anything is loaded.
    SystemSocket socket;
    zvEngine::HEngine engine = zvEngine::New(0);
    LogCapture log;
    zvEngineRSF::RunScript request;
    memset(&request, 0, sizeof(request));
    socket.Post(request);
    socket.Dispatch(engine);
    EXPECT_TRUE(log.Has("'run_script' sent to the '@system' socket from :<unknown>#<unknown> was refused")) << log.m_Lines;
    zvEngineDestroy(engine);
}

TEST(Engine, ProjectFileFromTheArguments)
{
    char path[1024];
    char arg0[] = "ombrik", game[] = "some/game.projectc", option[] = "--config=a.b=1";
    char* with_file[] = {arg0, option, game};
    ASSERT_TRUE(zvEngine::GetProjectFile(3, with_file, path, sizeof(path)));
    EXPECT_STREQ("some/game.projectc", path);
    // A last argument that begins with '-' is never the project file; with no candidate on disc there
    // is none (the working directory of the test holds no "game.projectc").
    char* with_option[] = {arg0, game, option};
    EXPECT_FALSE(zvEngine::GetProjectFile(3, with_option, path, sizeof(path)));
    char* alone[] = {arg0};
    EXPECT_FALSE(zvEngine::GetProjectFile(1, alone, path, sizeof(path)));
}

// Whether a swap interval's frames show the swap not to wait for the display, for frame-time series
// repeated over 120 frames of a 60 Hz period: the frame at which the watch says so, or 0.
TEST(Engine, SwapPacingWatchSeesASwapThatDoesNotWait)
{
    const uint32_t period = 16667;
    struct Case
    {
        const char*           m_Name;
        std::vector<uint64_t> m_Series;
        uint32_t              m_Frame;
    } cases[] = {
        { "swap returns at once", { 1000 }, 30 },
        { "a loaded machine's slow frame now and then", { 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000,
                                                          3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000,
                                                          3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 12000 }, 30 },
        { "swap waits for the display", { period }, 0 },
        { "the driver queues three frames, then waits", { 500, 500, 500, period, period, period, period, period, period,
                                                           period, period, period, period, period, period, period,
                                                           period, period, period, period, period, period, period,
                                                           period, period, period, period, period, period, period }, 0 },
        { "a game slower than the display", { 30000 }, 0 },
    };
    for (const Case& c : cases)
    {
        zvEngine::SwapPacingWatch watch = zvEngine::SwapPacingWatch();
        uint32_t seen = 0;
        for (uint32_t frame = 1; frame <= 120 && !seen; ++frame)
            if (zvEngine::WatchSwapPacing(&watch, c.m_Series[(frame - 1) % c.m_Series.size()], period))
                seen = frame;
        EXPECT_EQ(c.m_Frame, seen) << c.m_Name;
    }
}
