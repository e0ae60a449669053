// The engine application: the run loop that keeps one engine instance alive at a time, the engine
// record that owns every context a running game needs, its frame step and the "@system" requests.
//
// Lifecycle, in call order (main thread):
//   EngineMain(argc, argv) -> RunLoop(params):
//     AppCreate (zvEngineInitialize: process-wide services, once)
//     loop: zvEngineCreate (New + Init; a failed Init deletes the half-built record) ->
//           zvEngineUpdate once a frame (Step) until the instance stops ->
//           zvEngineGetResult -> zvEngineDestroy; a reboot goes round again with the new arguments
//     AppDestroy (zvEngineFinalize)
//
// Init brings the subsystems up in a fixed order and Delete takes them down in reverse; every teardown
// step skips what was never made, so Delete is safe on a record that Init left half built.
#ifndef ENGINE_ENGINE_H
#define ENGINE_ENGINE_H

#include <stdint.h>

#include "gamesys/gamesys.h"
#include "graphics/graphics.h"
#include "record/record.h"
#include "zvsdk/gameobject/gameobject.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/configfile.h"
#include "zvsdk/zvlib/message.h"

namespace zvSystemRSF { struct Reboot; }
namespace zvHID { typedef struct Context* HContext; }
namespace zvInput { typedef struct Context* HContext; typedef struct Binding* HBinding; struct Action; }
namespace zvScript { typedef struct Context* HContext; }
namespace zvEngineService { typedef struct EngineService* HEngineService; }

namespace zvEngine
{
    typedef struct Engine* HEngine;

    enum UpdateResult
    {
        RESULT_OK = 0,
        RESULT_REBOOT = 1,
        RESULT_EXIT = -1,
    };

    typedef HEngine (*EngineCreate)(int argc, char** argv);
    typedef void (*EngineDestroy)(HEngine engine);
    typedef UpdateResult (*EngineUpdate)(HEngine engine);
    typedef void (*EngineGetResult)(HEngine engine, int* run_action, int* exit_code, int* argc, char*** argv);

    struct RunLoopParams
    {
        RunLoopParams();
        int             m_Argc;
        char**          m_Argv;
        void*           m_AppCtx;
        void (*m_AppCreate)(void* ctx);
        void (*m_AppDestroy)(void* ctx);
        EngineCreate    m_EngineCreate;
        EngineDestroy   m_EngineDestroy;
        EngineUpdate    m_EngineUpdate;
        EngineGetResult m_EngineGetResult;
    };

    static const uint32_t MAX_RUN_RESULT_ARGS = 32;

    struct RunResult
    {
        enum Action
        {
            NONE = 0,
            EXIT = -1,
            REBOOT = 1,
        };

        RunResult(); // all zero
        // Frees every string of the 32 slots, not only the first m_Argc.
        void Free();

        int     m_Argc;
        char*   m_Argv[MAX_RUN_RESULT_ARGS];
        int32_t m_ExitCode;
        Action  m_Action;
    };

    enum Vsync
    {
        VSYNC_SOFTWARE = 0,
        VSYNC_HARDWARE = 1,
    };

    struct Stats
    {
        uint32_t m_FrameCount;
    };

    struct RecordData
    {
        zvRecord::HRecorder m_Recorder;
        char*               m_Buffer;
        uint32_t            m_FrameCount;
        uint32_t            m_FramePeriod;
        uint32_t            m_Fps;
    };

    // Frames since the last decision on the swap's pacing, and the time they took together.
    struct SwapPacingWatch
    {
        uint32_t m_Frames;
        uint64_t m_Time;
    };

    // Counts one frame of `frame_time` us under a swap interval whose period is `target_frame_time` us:
    // true when a window of frames took together under half their periods, so the swap does not wait
    // for the display. A few slow frames of a loaded machine do not hide that, and a driver that queues
    // some frames before it blocks stays well above.
    bool WatchSwapPacing(SwapPacingWatch* watch, uint64_t frame_time, uint32_t target_frame_time);

    struct Engine
    {
        explicit Engine(zvEngineService::HEngineService service);

        zvEngineService::HEngineService   m_EngineService;
        zvConfigFile::HConfig             m_Config;
        RunResult                         m_RunResult;
        bool                              m_Alive;
        zvGameObject::HRegister           m_Register;
        zvGameObject::HCollection         m_MainCollection;
        zvArray<zvGameObject::InputAction> m_InputBuffer;
        uint32_t                          m_LastReloadMTime;
        float                             m_MouseSensitivity;
        zvGraphics::HContext              m_GraphicsContext;
        zvRender::HRenderContext          m_RenderContext;
        zvGameSystem::PhysicsContext      m_PhysicsContext;
        zvGameSystem::ParticleFXContext   m_ParticleFXContext;
        zvScript::HContext                m_SharedScriptContext;
        zvScript::HContext                m_GOScriptContext;
        zvScript::HContext                m_RenderScriptContext;
        zvScript::HContext                m_GuiScriptContext;
        zvResource::HFactory              m_Factory;
        zvGameSystem::GuiContext          m_GuiContext;
        zvMessage::HSocket                m_SystemSocket;
        zvGameSystem::SpriteContext       m_SpriteContext;
        zvGameSystem::CollectionProxyContext   m_CollectionProxyContext;
        zvGameSystem::FactoryContext           m_FactoryContext;
        zvGameSystem::CollectionFactoryContext m_CollectionFactoryContext;
        zvGameSystem::SpineModelContext   m_SpineModelContext;
        zvGameSystem::ModelContext        m_ModelContext;
        zvGameSystem::MeshContext         m_MeshContext;
        zvGameSystem::LabelContext        m_LabelContext;
        zvGameSystem::TilemapContext      m_TilemapContext;
        zvGameSystem::SoundContext        m_SoundContext;
        zvGameObject::ModuleContext       m_ModuleContext;
        void*                             m_SystemFontMap;
        zvHID::HContext                   m_HidContext;
        zvInput::HContext                 m_InputContext;
        zvInput::HBinding                 m_GameInputBinding;
        void*                             m_DisplayProfiles;
        void*                             m_RenderScriptPrototype;
        Stats                             m_Stats;
        bool                              m_UseSwVsync;
        bool                              m_UseVariableDt;
        bool                              m_WasIconified;
        bool                              m_QuitOnEsc;
        bool                              m_ConnectionAppMode;
        bool                              m_RunWhileIconified;
        uint64_t                          m_PreviousFrameTime;
        uint64_t                          m_PreviousRenderTime;
        uint64_t                          m_FlipTime;
        uint32_t                          m_UpdateFrequency;
        uint32_t                          m_Width;
        uint32_t                          m_Height;
        uint32_t                          m_ClearColor;
        float                             m_InvPhysicalWidth;
        float                             m_InvPhysicalHeight;
        Vsync                             m_VsyncMode;
        // The frames measured towards telling whether the swap waits for the display, and whether they
        // showed it not to (software pacing then takes over).
        SwapPacingWatch                   m_SwapPacing;
        bool                              m_SwapDoesNotBlock;
        RecordData                        m_RecordData;

        // Teardown bookkeeping: which steps of Init were reached, so Delete undoes exactly those.
        bool                              m_HidInitialized;
        bool                              m_ExtensionsInitialized;
        bool                              m_SoundInitialized;
        bool                              m_ScriptLibsInitialized;
        bool                              m_LiveUpdateInitialized;
        bool                              m_BufferContextCreated;
        // The built-in archive was released after the system font (zvengine.unload_builtins).
        bool                              m_BuiltinsReleased;
    };

    // Process-wide: the development web service, or null.
    extern zvEngineService::HEngineService g_EngineService;

    int RunLoop(const RunLoopParams* params);

    HEngine New(zvEngineService::HEngineService service);
    bool    Init(HEngine engine, int argc, char* argv[]);
    void    Delete(HEngine engine);

    // The project file: the last argument unless it starts with '-', else the first of
    // "game.projectc", "build/default/game.projectc" and the executable's resources path joined with
    // "game.projectc" that exists. False when none is found.
    bool GetProjectFile(int argc, char* argv[], char* project_file, uint32_t project_file_size);
    bool LoadBootstrapContent(HEngine engine, zvConfigFile::HConfig config);
    void UnloadBootstrapContent(HEngine engine);
    zvGraphics::TextureFilter ConvertMinTextureFilter(const char* filter);
    zvGraphics::TextureFilter ConvertMagTextureFilter(const char* filter);

    void Step(HEngine engine);
    void Exit(HEngine engine, int32_t code);
    void Reboot(HEngine engine, const zvSystemRSF::Reboot* reboot);
    bool IsRunning(HEngine engine);
    uint32_t GetFrameCount(HEngine engine);
    uint16_t GetHttpPort(HEngine engine);

    void SetUpdateFrequency(HEngine engine, uint32_t frequency);
    void SetSwapInterval(HEngine engine, uint32_t swap_interval);

    // The window callbacks, installed with the engine as user data.
    void OnWindowResize(void* engine, uint32_t width, uint32_t height);
    bool OnWindowClose(void* engine);
    void OnWindowFocus(void* engine, uint32_t focus);
    void OnWindowIconify(void* engine, uint32_t iconify);

    void GOActionCallback(zvhash_t action_id, zvInput::Action* action, void* engine);
    bool InputBufferOrderSort(const zvGameObject::InputAction& a, const zvGameObject::InputAction& b);
    uint32_t GetLuaMemCount(HEngine engine);

    // The "@system" socket's dispatch callback.
    void Dispatch(zvMessage::Message* message, void* engine);
}

// The process-wide start-up and shutdown, and the four engine callbacks of the run loop.
void zvEngineInitialize();
void zvEngineFinalize();
zvEngine::HEngine zvEngineCreate(int argc, char** argv);
void zvEngineDestroy(zvEngine::HEngine engine);
zvEngine::UpdateResult zvEngineUpdate(zvEngine::HEngine engine);
void zvEngineGetResult(zvEngine::HEngine engine, int* run_action, int* exit_code, int* argc, char*** argv);

int EngineMain(int argc, char* argv[]);

#endif
