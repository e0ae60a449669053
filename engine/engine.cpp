// The engine record: construction with defaults, initialisation in a fixed order, the bootstrap
// content, and teardown in reverse. Steps for subsystems that this build does not have yet are marked
// "not built" at their place in the order; each is a no-op until its subsystem joins.
#include <float.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "crash/crash.h"
#include "engine/engine_private.h"
#include "gamesys/gamesys.h"
#include "gui/gui.h"
#include "hid/hid.h"
#include "input/input.h"
#include "liveupdate/liveupdate.h"
#include "gameobject/proto/lua_rsf.h"
#include "physics/physics.h"
#include "render/render.h"
#include "rsf/rsf.h"
#include "resource/resource_archive.h"
#include "resource/resource_bundle.h"
#include "script/script_sys.h"
#include "sound/sound.h"
#include "zvlib/http_client.h"
#include "zvlib/profile.h"
#include "zvsdk/extension/extension.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/buffer.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/path.h"
#include "zvsdk/zvlib/sys.h"
#include "zvsdk/zvlib/time.h"

namespace zvEngine
{
    static const char* const SYSTEM_SOCKET_NAME = "@system";
    // LoadBootstrapContent loads this path while the built-ins are still mounted. There is no
    // configuration key for it, unlike the two default paths below, which a project can replace.
    static const char* const SYSTEM_FONT_PATH = "/builtins/fonts/system_font.fontc";
    static const char* const DEFAULT_RENDER_PATH = "/builtins/render/default.renderc";
    static const char* const DEFAULT_DISPLAY_PROFILES_PATH = "/builtins/render/default.display_profilesc";
    // Declared as an array, not a pointer, so that sizeof counts the text plus its terminator: 11
    // here, which GetBootstrapResource reduces to the 10 characters it compares.
    static const char BUILTINS_PREFIX[] = "/builtins/";

    // The engine's form of the app-level extension parameters.
    struct ExtensionAppParams : zvExtension::AppParams
    {
        // The pointers start as null so that Delete can pass a record in which just the
        // configuration is filled in. Init sets all three, and the web server stays null when the
        // engine runs without a service.
        ExtensionAppParams() : m_WebServer(0), m_GameObjectRegister(0), m_HIDContext(0) {}
        void*                   m_WebServer;
        zvGameObject::HRegister m_GameObjectRegister;
        zvHID::HContext         m_HIDContext;
    };

    // Nulls the handles and clears the flags by which Delete decides what there is to release, so
    // that teardown can follow an Init that stopped part way. The sizes and timing values are
    // placeholders until Init reads the configuration; the inverse sizes match the 960 by 640
    // default.
    Engine::Engine(zvEngineService::HEngineService service)
    : m_EngineService(service), m_Config(0), m_Alive(true), m_Register(0), m_MainCollection(0),
      m_LastReloadMTime(0), m_MouseSensitivity(1.0f), m_GraphicsContext(0), m_RenderContext(0),
      m_SharedScriptContext(0), m_GOScriptContext(0), m_RenderScriptContext(0), m_GuiScriptContext(0), m_Factory(0),
      m_SystemSocket(0), m_SystemFontMap(0), m_HidContext(0), m_InputContext(0), m_GameInputBinding(0),
      m_DisplayProfiles(0), m_RenderScriptPrototype(0), m_UseSwVsync(false), m_UseVariableDt(false),
      m_WasIconified(true), m_QuitOnEsc(false), m_ConnectionAppMode(false), m_RunWhileIconified(false),
      m_PreviousFrameTime(0), m_PreviousRenderTime(0), m_FlipTime(0), m_UpdateFrequency(60), m_Width(960),
      m_Height(640), m_ClearColor(0), m_InvPhysicalWidth(1.0f / 960.0f), m_InvPhysicalHeight(1.0f / 640.0f),
      m_VsyncMode(VSYNC_SOFTWARE), m_SwapPacing(), m_SwapDoesNotBlock(false), m_HidInitialized(false), m_ExtensionsInitialized(false),
      m_SoundInitialized(false), m_ScriptLibsInitialized(false), m_LiveUpdateInitialized(false),
      m_BufferContextCreated(false), m_BuiltinsReleased(false)
    {
        // With m_3D false and m_Context2D null, Delete finds no physics context to release when
        // Init ends before step 32.
        m_PhysicsContext.m_Context2D = 0;
        m_PhysicsContext.m_MaxCollisionCount = 0;
        m_PhysicsContext.m_MaxContactPointCount = 0;
        m_PhysicsContext.m_Debug = false;
        m_PhysicsContext.m_3D = false;
        m_Stats.m_FrameCount = 0;
        // Zeroing leaves the recorder and its buffer null. Delete tests the first and hands the
        // second to free, which accepts null.
        memset(&m_RecordData, 0, sizeof(m_RecordData));
        // The register exists from construction on, ahead of step 9 of Init, which passes it to
        // the extensions, and of step 24, which sets its capacities.
        m_Register = zvGameObject::NewRegister();
        m_InputBuffer.SetCapacity(64);
    }

    HEngine New(zvEngineService::HEngineService service)
    {
        // The instance holds defaults and a new register until Init runs. Init does not undo its
        // work when it fails, so a failed instance is released through Delete just like a running
        // one.
        return new Engine(service);
    }

    // Finds the project file. A last argument that does not start with '-' is taken as the path
    // without checking that it exists, so a mistyped name fails later, when Init loads it, and
    // does not fall through to the search. Otherwise the first existing candidate wins. False
    // means nothing was found, and Init then uses the embedded project.
    bool GetProjectFile(int argc, char* argv[], char* project_file, uint32_t project_file_size)
    {
        // Just the last argument is looked at: "engine --renderdoc my.projectc" selects
        // my.projectc, while "engine my.projectc --renderdoc" goes on to the candidates below.
        if (argc > 1 && argv[argc - 1][0] != '-')
        {
            zvStrlCpy(project_file, argv[argc - 1], project_file_size);
            return true;
        }
        // The order is the priority: the working directory, then the build output below it, then
        // the resources directory. The third slot stays null unless the resources path can be
        // determined.
        const char* candidates[] = {"game.projectc", "build/default/game.projectc", 0};
        char resources_path[1024];
        char beside[1024];
        if (argc > 0 && zvSys::GetResourcesPath(argc, argv, resources_path, sizeof(resources_path)) == zvSys::RESULT_OK)
        {
            zvPath::Concat(resources_path, "game.projectc", beside, sizeof(beside));
            // The slot points at the local buffer, so the buffer is declared outside this block to
            // stay alive through the search loop.
            candidates[2] = beside;
        }
        for (const char* candidate : candidates)
        {
            if (candidate && zvSys::ResourceExists(candidate))
            {
                zvStrlCpy(project_file, candidate, project_file_size);
                return true;
            }
        }
        return false;
    }

    // The minification filter also picks how mipmaps are used; both results take the nearest mip
    // level. The comparison is exact and case-sensitive, so "Linear" or an unknown word gives
    // nearest filtering.
    zvGraphics::TextureFilter ConvertMinTextureFilter(const char* filter)
    {
        return strcmp(filter, "linear") == 0 ? zvGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST
                                             : zvGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST;
    }

    // Magnification has no mipmap part, hence the plain filter values. As with the minification
    // filter, anything but "linear" means nearest.
    zvGraphics::TextureFilter ConvertMagTextureFilter(const char* filter)
    {
        return strcmp(filter, "linear") == 0 ? zvGraphics::TEXTURE_FILTER_LINEAR : zvGraphics::TEXTURE_FILTER_NEAREST;
    }

    // Appends what a writer put at *buffer (n characters, or a cut line when it did not fit) and
    // advances; false once the buffer is full.
    static bool AdvanceCrashText(char** buffer, uint32_t* size, int n)
    {
        // The count n excludes the terminator, so n equal to the size already means a cut line.
        // With 8 bytes left, n = 5 advances by 5 and leaves 3, while n = 8 advances by 7, onto the
        // last byte, and leaves 1. The size must be at least 1 on entry, or the subtraction below
        // would wrap; the caller ensures that at the start, and this function leaves at least 1
        // each time.
        if (n < 0 || (uint32_t)n >= *size)
        {
            *buffer += *size - 1;
            *size = 1;
            // False tells the caller to stop, since the one byte left has room for nothing but a
            // terminator.
            return false;
        }
        *buffer += n;
        *size -= (uint32_t)n;
        return true;
    }

    static void CrashHandlerCallback(void* context, char* buffer, uint32_t size)
    {
        // The context is the engine pointer that Init registered along with this callback.
        HEngine engine = (HEngine)context;
        // The shared context is also null before step 21 of Init, so a crash early in start-up
        // adds no Lua text. A size of 1 leaves no room beyond the terminator.
        if (!engine->m_SharedScriptContext || size <= 1)
            return;
        // The Lua call stack of the shared state from the function that runs (level 0) outwards; with
        // separate contexts nothing is written. The state is read where the signal found it: its
        // stack slots are whatever the running function holds, so nothing is taken from them. The
        // crash handler runs this as a guarded step, after the dump with the back trace is on disc.
        lua_State* L = zvScript::GetLuaState(engine->m_SharedScriptContext);
        // Bounds the output for a runaway recursion. A shallower stack ends the loop earlier, when
        // lua_getstack returns 0 for a level that does not exist.
        static const int MAX_LEVELS = 64;
        lua_Debug        entry;
        for (int level = 0; level < MAX_LEVELS && lua_getstack(L, level, &entry); ++level)
        {
            // The letters choose what Lua fills in: S for the source, l for the current line and n
            // for the function name. WriteLuaTracebackEntry gets the record only after this call
            // succeeds.
            if (!lua_getinfo(L, "Sln", &entry))
                break;
            // The heading is written with the first entry, not before the loop, so an empty Lua
            // stack leaves the buffer untouched.
            if (level == 0 && !AdvanceCrashText(&buffer, &size, zvSnPrintf(buffer, size, "Lua Callstack:\n")))
                break;
            // A full buffer ends the trace, which therefore loses its outermost callers first and
            // keeps the function that was running.
            if (!AdvanceCrashText(&buffer, &size, zvScript::WriteLuaTracebackEntry(&entry, buffer, size)))
                break;
        }
    }

    // Turns a colour setting from 0.0 to 1.0 into a byte, truncating the fraction: 0.5 gives 127.5
    // and so 127, and 1.0 gives 255. An absent key gives 0.
    static uint8_t ClearChannel(zvConfigFile::HConfig config, const char* key)
    {
        return (uint8_t)((int32_t)(zvConfigFile::GetFloat(config, key, 0.0f) * 255.0f) & 0xff);
    }

    // The script contexts that get the game Lua modules: the shared one, or the game object and GUI ones.
    static void ForEachGameLuaState(HEngine engine, void (*fn)(HEngine, lua_State*, void*), void* user)
    {
        // With a shared state the game object and GUI handles are the same context, so the early
        // return keeps fn from running on it repeatedly.
        if (engine->m_SharedScriptContext)
        {
            fn(engine, zvScript::GetLuaState(engine->m_SharedScriptContext), user);
            return;
        }
        // The render state is not visited: with separate contexts, the game modules go to game
        // object and GUI scripts. Null handles are skipped because Delete can also come here.
        if (engine->m_GOScriptContext)
            fn(engine, zvScript::GetLuaState(engine->m_GOScriptContext), user);
        if (engine->m_GuiScriptContext)
            fn(engine, zvScript::GetLuaState(engine->m_GuiScriptContext), user);
    }

    // Init and Delete both build the record through this function, so the script libraries are
    // closed with the same state, factory and register they were opened with.
    static zvGameSystem::ScriptLibContext MakeScriptLibContext(HEngine engine, lua_State* L)
    {
        zvGameSystem::ScriptLibContext context;
        context.m_LuaState = L;
        context.m_Factory = engine->m_Factory;
        context.m_Register = engine->m_Register;
        return context;
    }

    // Loads a Lua module into the shared context, or into the game object, GUI and render contexts.
    void LoadLuaModule(HEngine engine, zvLuaRSF::LuaModule* module)
    {
        // In shared mode the separate handles alias this one context, so the module is loaded once
        // instead of three times.
        if (engine->m_SharedScriptContext)
        {
            zvGameObject::LuaLoad(engine->m_Factory, engine->m_SharedScriptContext, module);
            return;
        }
        // Unlike ForEachGameLuaState, this list includes the render context, because a debug
        // module may be meant for any script. Contexts that do not exist are skipped.
        zvScript::HContext contexts[] = {engine->m_GOScriptContext, engine->m_GuiScriptContext,
                                         engine->m_RenderScriptContext};
        for (zvScript::HContext context : contexts)
            if (context)
                zvGameObject::LuaLoad(engine->m_Factory, context, module);
    }

    // Loads a comma-separated list of compiled Lua modules, in order, through LoadLuaModule. The
    // first file that cannot be read or parsed ends the run with false, which makes Init fail;
    // modules loaded before it stay loaded. A list without entries succeeds.
    static bool RunDebugInitScripts(HEngine engine, const char* paths)
    {
        // strtok_r writes terminators into the text it splits, so it works on a copy and the
        // configuration's own string stays intact.
        char* copy = strdup(paths);
        bool ok = true;
        char* save = 0;
        for (char* path = strtok_r(copy, ",", &save); path && ok; path = strtok_r(0, ",", &save))
        {
            // Allows a blank after the comma, as in "/a.luac, /b.luac". Blanks before a comma are
            // kept and become part of the path.
            while (*path == ' ')
                ++path;
            void* data = 0;
            uint32_t size = 0;
            // GetRaw yields the bytes of the file rather than a counted resource, so the buffer
            // belongs to this function and is given back with free on both the success and the
            // parse-failure path.
            zvResource::Result r = zvResource::GetRaw(engine->m_Factory, path, &data, &size);
            if (r != zvResource::RESULT_OK)
            {
                ZV_LOG_WARNING("Failed to load script: %s (%d)", path, r);
                ok = false;
                break;
            }
            zvLuaRSF::LuaModule* module = 0;
            zvRSF::Result rr = zvRSF::LoadMessage(data, size, &module);
            if (rr != zvRSF::RESULT_OK)
            {
                ZV_LOG_WARNING("Failed to load LuaModule message from: %s (%d)", path, rr);
                free(data);
                ok = false;
                break;
            }
            LoadLuaModule(engine, module);
            // The message is freed before the raw data, once LoadLuaModule has returned for all
            // contexts.
            zvRSF::FreeMessage(module);
            free(data);
        }
        free(copy);
        return ok;
    }

    // Brings the instance up in numbered steps, where later steps use the handles that earlier
    // ones stored in the engine. On failure it returns false at once and leaves what it has built
    // in place, so that Delete can take it down. For this reason handles and flags are stored in
    // the engine as soon as they are valid. The service is attached last, when the factory and the
    // register are ready to be read.
    bool Init(HEngine engine, int argc, char* argv[])
    {
        // 1-4: the banner, the crash extra info, the system module's engine information, quit on Escape.
        ZV_LOG_INFO("Ombrik Engine %s (%.7s)", ZV_ENGINE_VERSION, ZV_ENGINE_HASH);
        // Registered before any subsystem starts, so that a crash during start-up is covered too;
        // the callback itself checks whether a shared Lua state exists yet.
        zvCrash::SetExtraInfoCallback(CrashHandlerCallback, engine);
        zvSys::EngineInfoParam info;
        info.m_Platform = "x86_64-linux";
        info.m_Version = ZV_ENGINE_VERSION;
        info.m_VersionSHA1 = ZV_ENGINE_HASH;
        info.m_IsDebug = zvLib::IsDebugMode();
        zvSys::SetEngineInfo(info);
        const char* quit_on_esc = getenv("ZV_QUIT_ON_ESC");
        // Looks at the first character alone: "1" turns the option on, while "0", "true" or an
        // unset variable leave it off.
        engine->m_QuitOnEsc = quit_on_esc && quit_on_esc[0] == '1';

        // 5: project file and content root.
        char project_file[1024];
        // The current directory is the content root when the project path has no directory part
        // and no manifest is found, and also for the embedded project.
        char content_root[1024] = ".";
        if (GetProjectFile(argc, argv, project_file, sizeof(project_file)))
        {
            // The configuration is stored straight in the engine, which owns it until the last
            // step of Delete. The command line goes along with the file.
            zvConfigFile::Result r = zvConfigFile::Load(project_file, argc, (const char**)argv, &engine->m_Config);
            if (r != zvConfigFile::RESULT_OK)
            {
                ZV_LOG_FATAL("Unable to load project file: '%s' (%d)", project_file, r);
                return false;
            }
            char dir[1024];
            zvPath::Dirname(project_file, dir, sizeof(dir));
            // For "build/default/game.projectc" the root becomes "build/default". A bare
            // "game.projectc" gives an empty directory, and the root stays ".".
            if (dir[0])
                zvStrlCpy(content_root, dir, sizeof(content_root));
            char manifest[1024];
            if (dir[0])
                zvPath::Concat(dir, "game.zvmanifest", manifest, sizeof(manifest));
            else
                zvStrlCpy(manifest, "game.zvmanifest", sizeof(manifest));
            // A manifest next to the project file changes the root from a directory to a manifest
            // address, for example "zvmanif:build/default/game.zvmanifest". The prefix is what
            // tells the resource factory which kind of source it is given.
            if (zvSys::ResourceExists(manifest))
            {
                zvStrlCpy(content_root, "zvmanif:", sizeof(content_root));
                zvStrlCat(content_root, manifest, sizeof(content_root));
            }
        }
        else
        {
            // Without a project file the engine starts from the project that is linked into the
            // executable. The data is in memory, so no path or manifest is involved.
            EmbeddedBlock project = GetBuiltinProject();
            zvConfigFile::Result r = zvConfigFile::LoadFromBuffer((const char*)project.m_Data, project.m_Size, argc,
                                                                  (const char**)argv, &engine->m_Config);
            if (r != zvConfigFile::RESULT_OK)
            {
                ZV_LOG_FATAL("Unable to load builtin connect project");
                return false;
            }
            // LoadBootstrapContent reads this flag and keeps the built-ins mounted, since this
            // mode has no game content to replace them.
            engine->m_ConnectionAppMode = true;
        }
        zvConfigFile::HConfig config = engine->m_Config;

        // 6: graphics options from the command line.
        bool verify_graphics_calls = zvLib::IsDebugMode();
        // The setting can turn verification off but not on: a build that is not in debug mode
        // stays unverified even with the value 1. The command-line option below is read later and
        // can set it either way.
        if (zvConfigFile::GetInt(config, "graphics.verify_graphics_calls", 1) == 0)
            verify_graphics_calls = false;
        bool renderdoc = false;
        bool validation_layers = false;
        // An array, so that sizeof gives the length. Subtracting 1 drops the terminator, both for
        // the comparison and for finding where the value starts.
        static const char VERIFY_OPTION[] = "--verify-graphics-calls=";
        for (int i = 0; i < argc; ++i)
        {
            const char* arg = argv[i];
            if (strncmp(arg, VERIFY_OPTION, sizeof(VERIFY_OPTION) - 1) == 0)
            {
                const char* value = arg + sizeof(VERIFY_OPTION) - 1;
                // Compares prefixes, so the value only has to begin with "true" or "false".
                // Another value logs a warning and keeps the current setting; if the option is
                // repeated, the last valid one wins.
                if (strncmp(value, "true", 4) == 0)
                    verify_graphics_calls = true;
                else if (strncmp(value, "false", 5) == 0)
                    verify_graphics_calls = false;
                else
                    ZV_LOG_WARNING("Invalid value used for %s%s.", VERIFY_OPTION, value);
            }
            else if (strncmp(arg, "--renderdoc", 11) == 0)
                renderdoc = true;
            else if (strncmp(arg, "--use-validation-layers", 23) == 0)
                validation_layers = true;
        }

        // 7: the buffer context.
        zvBuffer::NewContext();
        // The buffer context has no handle to keep in the engine, so this flag is what tells
        // Delete that there is one to remove.
        engine->m_BufferContextCreated = true;

        // 8: HID.
        zvHID::NewContextParams hid_params;
        // HID reports gamepads coming and going to the input system through this callback. The
        // input context itself is created later, at step 28.
        hid_params.m_GamepadConnectivityCallback = zvInput::GamepadConnectivityCallback;
        if (zvConfigFile::GetInt(config, "input.use_accelerometer", 1) != 0)
            zvHID::EnableAccelerometer();
        else
            hid_params.m_IgnoreAcceleration = 1;
        // Created here but started at step 22. Extensions get the handle in between, and Delete
        // treats the two stages separately.
        engine->m_HidContext = zvHID::NewContext(hid_params);

        // 9: app-level extensions.
        ExtensionAppParams app_params;
        app_params.m_ConfigFile = config;
        // An engine without a service has no web server, so extensions must accept a null one.
        app_params.m_WebServer = engine->m_EngineService ? zvEngineService::GetWebServer(engine->m_EngineService) : 0;
        app_params.m_GameObjectRegister = engine->m_Register;
        app_params.m_HIDContext = engine->m_HidContext;
        zvExtension::Result er = zvExtension::AppInitialize(&app_params);
        // Set before the result is checked, so that Delete also calls AppFinalize after a failed
        // AppInitialize, when some extensions may already have started.
        engine->m_ExtensionsInitialized = true;
        if (er != zvExtension::RESULT_OK)
        {
            ZV_LOG_FATAL("Failed to initialize extensions (%d)", er);
            return false;
        }

        // 10: the log file.
        if (zvConfigFile::GetInt(config, "project.write_log", 0) != 0)
        {
            char log_path[1024];
            if (zvSys::GetLogPath(log_path, sizeof(log_path)) == zvSys::RESULT_OK)
            {
                // The system's log path serves as the default for project.log_dir, so the key
                // needs to be set only to send log.txt elsewhere.
                const char* dir = zvConfigFile::GetString(config, "project.log_dir", log_path);
                char file[1024];
                zvPath::Concat(dir, "log.txt", file, sizeof(file));
                zvSetLogFile(file);
            }
            else
            {
                // Logged as fatal, yet start-up goes on: the engine runs without a log file.
                ZV_LOG_FATAL("Unable to get log-file path");
            }
        }

        // 11: the update order, used at the end.
        const char* update_order = zvConfigFile::GetString(config, "gameobject.update_order", 0);

        // 12: the remaining steps run inside the "Init" scope.
        ZV_PROFILE("Engine", "Init");

        // 13: graphics context.
        zvGraphics::ContextParams graphics_params;
        // Texture filters are given as context defaults, so they have to be known before the
        // context is created.
        graphics_params.m_DefaultTextureMinFilter =
            ConvertMinTextureFilter(zvConfigFile::GetString(config, "graphics.default_texture_min_filter", "linear"));
        graphics_params.m_DefaultTextureMagFilter =
            ConvertMagTextureFilter(zvConfigFile::GetString(config, "graphics.default_texture_mag_filter", "linear"));
        graphics_params.m_VerifyGraphicsCalls = verify_graphics_calls;
        // Either source is enough for RenderDoc and the validation layers: the command line can
        // switch them on over a setting of 0, but cannot switch them off.
        graphics_params.m_RenderDocSupport = renderdoc || zvConfigFile::GetInt(config, "graphics.use_renderdoc", 0) != 0;
        graphics_params.m_UseValidationLayers =
            validation_layers || zvConfigFile::GetInt(config, "graphics.use_validationlayers", 0) != 0;
        // The setting is in mebibytes and the parameter in bytes: 64 becomes 67108864. The largest
        // setting whose byte count fits in 32 bits is 4095.
        graphics_params.m_GraphicsMemorySize = (uint32_t)zvConfigFile::GetInt(config, "graphics.memory_size", 0) * 1048576u;
        engine->m_GraphicsContext = zvGraphics::NewContext(graphics_params);
        // Nothing can be drawn without a context, so start-up ends here; the window and the later
        // steps all rely on this handle.
        if (!engine->m_GraphicsContext)
        {
            ZV_LOG_FATAL("Unable to create the graphics context.");
            return false;
        }

        // The sound device (step 23) is opened meanwhile: with no sound card the search for one is slow.
        zvSound::InitializeParams sound_params;
        // Defaults are filled in first, so the assignments that follow must come after this call
        // or they would be overwritten.
        zvSound::SetDefaultInitializeParams(&sound_params);
        sound_params.m_OutputDevice = "default";
        sound_params.m_UseThread = zvConfigFile::GetInt(config, "sound.use_thread", 1) != 0;
        // Starts opening the device while the window and resources are set up. The same
        // sound_params are passed to zvSound::Initialize at step 23, so they stay in scope and
        // unchanged until then.
        zvSound::BeginOpenDevice(&sound_params);

        // 14-15: project size and the window.
        engine->m_Width = zvConfigFile::GetInt(config, "display.width", 960);
        // m_Width and m_Height keep the size the project was designed for. The size the window
        // really gets is read back after opening and is stored only as inverses.
        engine->m_Height = zvConfigFile::GetInt(config, "display.height", 640);
        zvGraphics::WindowParams window_params;
        // The window callbacks carry the engine as user data, so the engine has to outlive the
        // window; Delete closes the window before it frees the engine.
        window_params.m_ResizeCallback = OnWindowResize;
        window_params.m_ResizeCallbackUserData = engine;
        window_params.m_CloseCallback = OnWindowClose;
        window_params.m_CloseCallbackUserData = engine;
        window_params.m_FocusCallback = OnWindowFocus;
        window_params.m_FocusCallbackUserData = engine;
        window_params.m_IconifyCallback = OnWindowIconify;
        window_params.m_IconifyCallbackUserData = engine;
        window_params.m_Width = engine->m_Width;
        window_params.m_Height = engine->m_Height;
        window_params.m_Samples = zvConfigFile::GetInt(config, "display.samples", 0);
        window_params.m_Title = zvConfigFile::GetString(config, "project.title", "TestTitle");
        window_params.m_Fullscreen = zvConfigFile::GetInt(config, "display.fullscreen", 0) != 0;
        window_params.m_PrintDeviceInfo = zvConfigFile::GetInt(config, "display.display_device_info", 0) != 0;
        window_params.m_HighDPI = zvConfigFile::GetInt(config, "display.high_dpi", 0) != 0;
        window_params.m_PresentAtNextFrame = true;
        // A failure leaves the graphics context in the engine for Delete to release.
        zvGraphics::WindowResult wr = zvGraphics::OpenWindow(engine->m_GraphicsContext, &window_params);
        if (wr != zvGraphics::WINDOW_RESULT_OK)
        {
            ZV_LOG_FATAL("Could not open window (%d).", wr);
            return false;
        }

        // 16-18: physical size, frame timing, the game systems learn the window exists.
        (void)zvGraphics::GetDisplayDpi(engine->m_GraphicsContext);
        // Read back from the window instead of reusing the requested size, since a full-screen or
        // high-DPI window can have other dimensions.
        uint32_t physical_width = zvGraphics::GetWindowWidth(engine->m_GraphicsContext);
        uint32_t physical_height = zvGraphics::GetWindowHeight(engine->m_GraphicsContext);
        // A window that reports a size of 0 is counted as 1, which avoids a division by zero. A
        // width of 1920 gives 1/1920.
        engine->m_InvPhysicalWidth = 1.0f / (float)(physical_width ? physical_width : 1);
        engine->m_InvPhysicalHeight = 1.0f / (float)(physical_height ? physical_height : 1);
        engine->m_PreviousFrameTime = zvTime::GetTime();
        // Both clocks start from one reading, so the first update and the first render measure
        // from the same moment.
        engine->m_PreviousRenderTime = engine->m_PreviousFrameTime;
        engine->m_FlipTime = 0;
        engine->m_UseSwVsync = false;
        engine->m_RunWhileIconified = zvConfigFile::GetInt(config, "engine.run_while_iconified", 0) != 0;
        // The game systems get the physical size, not the project size.
        zvGameSystem::OnWindowCreated((int)physical_width, (int)physical_height);

        // 19: frame pacing and the clear colour.
        bool vsync = zvConfigFile::GetInt(config, "display.vsync", 1) != 0;
        // 0 means that the project sets no rate of its own; the two branches below treat that case
        // differently.
        uint32_t update_frequency = (uint32_t)zvConfigFile::GetInt(config, "display.update_frequency", 0);
        // Packs the colour with red in the lowest byte and alpha in the highest, so full red with
        // full alpha is 0xff0000ff. Alpha is cast first because a byte is promoted to a signed
        // int, and 255 shifted by 24 does not fit in one.
        engine->m_ClearColor = ClearChannel(config, "render.clear_color_red") |
                               (ClearChannel(config, "render.clear_color_green") << 8) |
                               (ClearChannel(config, "render.clear_color_blue") << 16) |
                               ((uint32_t)ClearChannel(config, "render.clear_color_alpha") << 24);
        uint32_t swap_interval;
        uint32_t frequency;
        if (!vsync)
        {
            // Without vsync a rate of 0 selects a variable time step; a positive rate, such as 30,
            // gives a fixed step and software pacing at that rate.
            engine->m_UseVariableDt = update_frequency == 0;
            engine->m_VsyncMode = VSYNC_SOFTWARE;
            swap_interval = 0;
            frequency = update_frequency;
        }
        else
        {
            engine->m_UseVariableDt = false;
            // The display's refresh rate sets the pace here, and the project's rate merely chooses
            // how many refreshes each swap spans.
            uint32_t refresh_rate = zvGraphics::GetWindowRefreshRate(engine->m_GraphicsContext);
            if (refresh_rate == 0)
            {
                // A display that does not report its rate is taken to run at 60, with one swap per
                // refresh; the project's rate plays no part then.
                refresh_rate = 60;
                swap_interval = 1;
            }
            else if (update_frequency > 0)
            {
                // Whole refreshes per swap, rounded down: 60 / 30 gives 2, and 144 / 60 also gives
                // 2. A project rate above the refresh rate, such as 60 / 120, gives 0 and is
                // raised to 1, because 0 would turn waiting for the display off.
                swap_interval = refresh_rate / update_frequency;
                swap_interval = swap_interval < 1 ? 1 : swap_interval;
            }
            else
            {
                swap_interval = 1;
            }
            // The refresh rate is passed on undivided; the swap interval travels separately
            // through SetSwapInterval.
            frequency = refresh_rate;
            engine->m_VsyncMode = VSYNC_HARDWARE;
        }
        // Both calls come after m_UseVariableDt and m_VsyncMode have been chosen, so the pacing
        // code sees a complete set of values.
        SetUpdateFrequency(engine, frequency);
        SetSwapInterval(engine, swap_interval);

        // 20: the resource factory with the built-in archive and the archive loaders.
        zvResource::NewFactoryParams factory_params;
        factory_params.m_MaxResources = zvConfigFile::GetInt(config, "resource.max_resources", 1024);
        factory_params.m_Flags = 0;
        // The loader list belongs to no context, so it is emptied before this instance adds its
        // own loaders. Otherwise a second engine in the same process would start with the entries
        // of the first.
        zvResourceArchive::ClearArchiveLoaders();
        zvResourceArchive::RegisterDefaultArchiveLoader();
        if (zvLib::IsDebugMode())
        {
            // Reloading and the HTTP cache are development features: outside debug mode neither
            // flag is set, whatever resource.http_cache says.
            factory_params.m_Flags |= zvResource::FACTORY_FLAG_RELOAD;
            if (zvConfigFile::GetInt(config, "resource.http_cache", 1) != 0)
                factory_params.m_Flags |= zvResource::FACTORY_FLAG_HTTP_CACHE;
        }
        if (zvConfigFile::GetInt(config, "liveupdate.enabled", 1) != 0)
        {
            factory_params.m_Flags |= zvResource::FACTORY_FLAG_LIVE_UPDATE;
            // Live update's loaders have to be in the list before NewFactory runs, because the
            // factory is where the content address is opened.
            zvLiveUpdate::RegisterArchiveLoaders();
        }
        // The index, data and manifest of the built-in archive come from the executable, so
        // built-in resources can be loaded even when the game's own content is remote.
        EmbeddedBlock index = GetBuiltinArchiveIndex();
        EmbeddedBlock data = GetBuiltinArchiveData();
        EmbeddedBlock manifest = GetBuiltinManifest();
        factory_params.m_ArchiveIndex = {index.m_Data, index.m_Size};
        factory_params.m_ArchiveData = {data.m_Data, data.m_Size};
        factory_params.m_ArchiveManifest = {manifest.m_Data, manifest.m_Size};
        // resource.uri replaces the root found in step 5, including a manifest address.
        const char* resource_uri = zvConfigFile::GetString(config, "resource.uri", content_root);
        ZV_LOG_INFO("Loading data from: %s", resource_uri);
        // The script contexts, the resource types and all content loading need this handle, so a
        // null factory ends start-up.
        engine->m_Factory = zvResource::NewFactory(&factory_params, resource_uri);
        if (!engine->m_Factory)
            return false;

        // 21: script contexts.
        zvScript::ClearLuaRefCount();
        // One shared state lets all scripts see the same Lua globals; separate states keep game
        // object, render and GUI scripts apart.
        if (zvConfigFile::GetInt(config, "script.shared_state", 0) != 0)
        {
            engine->m_SharedScriptContext = zvScript::NewContext(config, engine->m_Factory, true);
            zvScript::Initialize(engine->m_SharedScriptContext);
            // The three handles become aliases, so later steps can use the handle for their
            // purpose without asking which mode is active. There is still one context to finalize,
            // which is why Delete tests m_SharedScriptContext first.
            engine->m_GOScriptContext = engine->m_SharedScriptContext;
            engine->m_RenderScriptContext = engine->m_SharedScriptContext;
            engine->m_GuiScriptContext = engine->m_SharedScriptContext;
            // The module context lists each distinct Lua state once: one entry here, three in the
            // other branch.
            engine->m_ModuleContext.m_ScriptContexts.SetCapacity(1);
            engine->m_ModuleContext.m_ScriptContexts.Push(engine->m_SharedScriptContext);
        }
        else
        {
            // m_SharedScriptContext stays null in this branch, and that is how the rest of the
            // code recognises separate states.
            engine->m_GOScriptContext = zvScript::NewContext(config, engine->m_Factory, true);
            zvScript::Initialize(engine->m_GOScriptContext);
            engine->m_RenderScriptContext = zvScript::NewContext(config, engine->m_Factory, true);
            zvScript::Initialize(engine->m_RenderScriptContext);
            engine->m_GuiScriptContext = zvScript::NewContext(config, engine->m_Factory, true);
            zvScript::Initialize(engine->m_GuiScriptContext);
            engine->m_ModuleContext.m_ScriptContexts.SetCapacity(3);
            engine->m_ModuleContext.m_ScriptContexts.Push(engine->m_GOScriptContext);
            engine->m_ModuleContext.m_ScriptContexts.Push(engine->m_RenderScriptContext);
            engine->m_ModuleContext.m_ScriptContexts.Push(engine->m_GuiScriptContext);
        }

        // 22: HID (its result is not needed: without devices every packet stays empty).
        zvHID::Init(engine->m_HidContext);
        // Tells Delete to call zvHID::Final before it deletes the context. If Init stops earlier,
        // the context is deleted without that call.
        engine->m_HidInitialized = true;

        // 23: sound, on the device opened since step 14.
        if (zvSound::Initialize(config, &sound_params) == zvSound::RESULT_OK)
        {
            // Sound is optional: if it cannot be initialised, the flag stays false and start-up
            // continues.
            engine->m_SoundInitialized = true;
            ZV_LOG_INFO("Initialised sound device '%s'", sound_params.m_OutputDevice);
        }

        // 24: collection capacities.
        zvGameObject::Result gr = zvGameObject::SetCollectionDefaultCapacity(
            engine->m_Register, zvConfigFile::GetInt(config, "collection.max_instances", 1024));
        // A capacity that the register refuses is treated as a configuration error. This runs
        // before the main collection is loaded, since a default can only affect collections
        // created afterwards.
        if (gr != zvGameObject::RESULT_OK)
        {
            ZV_LOG_FATAL("Failed to set max instance count for collections (%d)", gr);
            return false;
        }
        zvGameObject::SetInputStackDefaultCapacity(engine->m_Register,
                                                   zvConfigFile::GetInt(config, "collection.max_input_stack_entries", 16));

        // 25: render context, with the debug renderer's programs.
        zvRender::RenderContextParams render_params;
        // The debug shaders are linked into the executable, so the render context can be made
        // before any resource is loaded, and releasing the built-ins does not affect them.
        EmbeddedBlock debug_vp = GetDebugVertexProgram();
        EmbeddedBlock debug_fp = GetDebugFragmentProgram();
        render_params.m_VertexShaderDesc = debug_vp.m_Data;
        render_params.m_VertexShaderDescSize = debug_vp.m_Size;
        render_params.m_FragmentShaderDesc = debug_fp.m_Data;
        render_params.m_FragmentShaderDescSize = debug_fp.m_Size;
        render_params.m_MaxRenderTypes = 16;
        render_params.m_MaxInstances = zvConfigFile::GetInt(config, "graphics.max_draw_calls", 1024);
        render_params.m_MaxRenderTargets = 32;
        render_params.m_MaxCharacters = zvConfigFile::GetInt(config, "graphics.max_characters", 8192);
        render_params.m_CommandBufferSize = 1024;
        render_params.m_MaxDebugVertexCount = zvConfigFile::GetInt(config, "graphics.max_debug_vertices", 10000);
        // Ties the render context to the render script state, which is why Delete hands the same
        // script context back when it removes the render context.
        render_params.m_ScriptContext = engine->m_RenderScriptContext;
        engine->m_RenderContext = zvRender::NewRenderContext(engine->m_GraphicsContext, render_params);

        // 26: the game object system: the script user types and the go module.
        zvGameObject::InitializeScript(engine->m_Register, engine->m_GOScriptContext);

        // 27: the particle effect context record.
        engine->m_ParticleFXContext.m_Factory = engine->m_Factory;
        // These records copy the handles they need, so they are filled in after the render context
        // and the factory exist.
        engine->m_ParticleFXContext.m_RenderContext = engine->m_RenderContext;
        engine->m_ParticleFXContext.m_MaxParticleFXCount = zvConfigFile::GetInt(config, "particle_fx.max_count", 64);
        engine->m_ParticleFXContext.m_MaxParticleCount = zvConfigFile::GetInt(config, "particle_fx.max_particle_count", 1024);
        engine->m_ParticleFXContext.m_Debug = false;

        // 28: the input context.
        zvInput::NewContextParams input_params;
        // The input context reads devices through the HID context created in step 8. The delay and
        // the interval govern how a held input repeats.
        input_params.m_HidContext = engine->m_HidContext;
        input_params.m_RepeatDelay = zvConfigFile::GetFloat(config, "input.repeat_delay", 0.5f);
        input_params.m_RepeatInterval = zvConfigFile::GetFloat(config, "input.repeat_interval", 0.2f);
        engine->m_InputContext = zvInput::NewContext(input_params);

        // 29: the "@system" socket.
        zvMessage::Result mr = zvMessage::NewSocket(SYSTEM_SOCKET_NAME, &engine->m_SystemSocket);
        if (mr != zvMessage::RESULT_OK)
        {
            // Reset to 0 so that Delete does not try to remove a socket that was not created.
            engine->m_SystemSocket = 0;
            ZV_LOG_FATAL("Unable to create system socket: %s (%d)", SYSTEM_SOCKET_NAME, mr);
            return false;
        }

        // 30: rig, model and spine counts.
        int32_t rig_count = zvConfigFile::GetInt(config, "rig.max_instance_count", 128);
        int32_t model_count = zvConfigFile::GetInt(config, "model.max_count", 128);
        int32_t spine_count = zvConfigFile::GetInt(config, "spine.max_count", 128);
        // Models and spine models both use rigs, so neither limit may be lower than the rig count.
        // With rig.max_instance_count at 256 and both other keys left at 128, both limits become
        // 256.
        model_count = model_count > rig_count ? model_count : rig_count;
        spine_count = spine_count > rig_count ? spine_count : rig_count;

        // 31: the GUI context, in the GUI script context.
        zvGui::NewContextParams gui_params;
        // As with sound, the defaults come first and the fields set below replace them.
        zvGui::SetDefaultNewContextParams(&gui_params);
        gui_params.m_ScriptContext = engine->m_GuiScriptContext;
        gui_params.m_GetURLCallback = zvGameSystem::GuiGetURLCallback;
        gui_params.m_GetUserDataCallback = zvGameSystem::GuiGetUserDataCallback;
        gui_params.m_ResolvePathCallback = zvGameSystem::GuiResolvePathCallback;
        gui_params.m_GetTextMetricsCallback = zvGameSystem::GuiGetTextMetricsCallback;
        // The GUI gets both sizes: the physical one of the window and the project's own, so that
        // layouts made for one can be fitted to the other.
        gui_params.m_PhysicalWidth = zvGraphics::GetWindowWidth(engine->m_GraphicsContext);
        gui_params.m_PhysicalHeight = zvGraphics::GetWindowHeight(engine->m_GraphicsContext);
        gui_params.m_DefaultProjectWidth = engine->m_Width;
        gui_params.m_DefaultProjectHeight = engine->m_Height;
        gui_params.m_Dpi = zvGraphics::GetDisplayDpi(engine->m_GraphicsContext);
        gui_params.m_HidContext = engine->m_HidContext;
        gui_params.m_Factory = engine->m_Factory;
        gui_params.m_MaxTextureSize = zvGraphics::GetMaxTextureSize(engine->m_GraphicsContext);
        // Made before the resource types are registered in step 34, which receive the address of
        // this record. The font and the display profiles are still unknown and follow in step 37.
        engine->m_GuiContext.m_GuiContext = zvGui::NewContext(&gui_params);
        engine->m_GuiContext.m_RenderContext = engine->m_RenderContext;
        engine->m_GuiContext.m_ScriptContext = engine->m_GuiScriptContext;
        engine->m_GuiContext.m_MaxGuiComponents = zvConfigFile::GetInt(config, "gui.max_count", 64);
        engine->m_GuiContext.m_MaxParticleFXCount = zvConfigFile::GetInt(config, "gui.max_particlefx_count", 64);
        engine->m_GuiContext.m_MaxParticleCount = zvConfigFile::GetInt(config, "gui.max_particle_count", 1024);
        // spine_count is just the default here, already raised to the rig count; an explicit
        // gui.max_spine_count is used as it stands.
        engine->m_GuiContext.m_MaxSpineCount = zvConfigFile::GetInt(config, "gui.max_spine_count", spine_count);

        // 32: physics.
        zvPhysics::NewContextParams physics_params;
        physics_params.m_WorldCount = zvConfigFile::GetInt(config, "physics.world_count", 4);
        physics_params.m_Gravity = zvVectormath::Vector3(zvConfigFile::GetFloat(config, "physics.gravity_x", 0.0f),
                                                         zvConfigFile::GetFloat(config, "physics.gravity_y", -10.0f),
                                                         zvConfigFile::GetFloat(config, "physics.gravity_z", 0.0f));
        physics_params.m_Scale = zvConfigFile::GetFloat(config, "physics.scale", 1.0f);
        const float MIN_SCALE = 0.01f;
        const float MAX_SCALE = 1.0f;
        if (physics_params.m_Scale < MIN_SCALE || physics_params.m_Scale > MAX_SCALE)
        {
            ZV_LOG_WARNING("Physics scale must be in the range %.2f - %.2f and has been clamped.", MIN_SCALE, MAX_SCALE);
            // A scale of 0.005 becomes 0.01, and 2.0 becomes 1.0. The lower bound also keeps the
            // division for m_InvScale further down away from zero; at 0.01 the inverse is 100.
            physics_params.m_Scale = physics_params.m_Scale < MIN_SCALE ? MIN_SCALE : MAX_SCALE;
        }
        physics_params.m_RayCastLimit2D = zvConfigFile::GetInt(config, "physics.ray_cast_limit_2d", 64);
        physics_params.m_RayCastLimit3D = zvConfigFile::GetInt(config, "physics.ray_cast_limit_3d", 128);
        physics_params.m_TriggerOverlapCapacity = zvConfigFile::GetInt(config, "physics.trigger_overlap_capacity", 16);
        physics_params.m_ContactImpulseLimit = zvConfigFile::GetFloat(config, "physics.contact_impulse_limit", 0.0f);
        physics_params.m_AllowDynamicTransforms = zvConfigFile::GetInt(config, "physics.allow_dynamic_transforms", 0) != 0;
        const char* physics_type = zvConfigFile::GetString(config, "physics.type", "2D");
        // The type is compared without regard to case. An unknown word gets a warning and the 2D
        // engine, so there is always a physics context of one kind.
        if (strcasecmp(physics_type, "3D") == 0)
        {
            engine->m_PhysicsContext.m_Context3D = zvPhysics::NewContext3D(physics_params);
            // m_3D records which of the two context pointers is in use. The callback setup below
            // and Delete both choose by it, so it has to change together with the pointer.
            engine->m_PhysicsContext.m_3D = true;
        }
        else
        {
            if (strcasecmp(physics_type, "2D") != 0)
                ZV_LOG_WARNING("Unsupported physics type '%s'. Defaults to 2D", physics_type);
            engine->m_PhysicsContext.m_Context2D = zvPhysics::NewContext2D(physics_params);
            engine->m_PhysicsContext.m_3D = false;
        }
        engine->m_PhysicsContext.m_MaxCollisionCount =
            zvConfigFile::GetInt(config, zvGameSystem::PHYSICS_MAX_COLLISIONS_KEY, 64);
        engine->m_PhysicsContext.m_MaxContactPointCount =
            zvConfigFile::GetInt(config, zvGameSystem::PHYSICS_MAX_CONTACTS_KEY, 128);
        engine->m_PhysicsContext.m_Debug = zvConfigFile::GetInt(config, "physics.debug", 0) != 0;
        zvPhysics::DebugCallbacks debug_callbacks;
        debug_callbacks.m_DrawLines = PhysicsDebugRender::DrawLines;
        debug_callbacks.m_DrawTriangles = PhysicsDebugRender::DrawTriangles;
        // The debug drawing functions receive the render context as user data, so this step has to
        // follow step 25.
        debug_callbacks.m_UserData = engine->m_RenderContext;
        debug_callbacks.m_Alpha = zvConfigFile::GetFloat(config, "physics.debug_alpha", 0.9f);
        // Uses the clamped scale, so the debug shapes match the world that the physics context was
        // created with.
        debug_callbacks.m_Scale = physics_params.m_Scale;
        debug_callbacks.m_InvScale = 1.0f / physics_params.m_Scale;
        debug_callbacks.m_DebugScale = zvConfigFile::GetFloat(config, "physics.debug_scale", 30.0f);
        if (engine->m_PhysicsContext.m_3D)
            zvPhysics::SetDebugCallbacks3D(engine->m_PhysicsContext.m_Context3D, debug_callbacks);
        else
            zvPhysics::SetDebugCallbacks2D(engine->m_PhysicsContext.m_Context2D, debug_callbacks);

        // 33: the component context records.
        bool shared = engine->m_SharedScriptContext != 0;
        // Both kinds of factory use the game object scripts' state; in shared mode that is the
        // same context as the shared one.
        zvScript::HContext factory_script_context = shared ? engine->m_SharedScriptContext : engine->m_GOScriptContext;
        engine->m_SpriteContext.m_RenderContext = engine->m_RenderContext;
        engine->m_SpriteContext.m_MaxSpriteCount = zvConfigFile::GetInt(config, "sprite.max_count", 128);
        // Keeps the lowest bit alone: 1 turns subpixels on, 0 turns them off, and 2 counts as off
        // as well.
        engine->m_SpriteContext.m_Subpixels = zvConfigFile::GetInt(config, "sprite.subpixels", 1) & 1;
        engine->m_ModelContext.m_RenderContext = engine->m_RenderContext;
        engine->m_ModelContext.m_Factory = engine->m_Factory;
        // The count from step 30, already raised to at least the rig count.
        engine->m_ModelContext.m_MaxModelCount = model_count;
        engine->m_MeshContext.m_RenderContext = engine->m_RenderContext;
        engine->m_MeshContext.m_Factory = engine->m_Factory;
        engine->m_MeshContext.m_MaxMeshCount = zvConfigFile::GetInt(config, "mesh.max_count", 128);
        engine->m_SpineModelContext.m_RenderContext = engine->m_RenderContext;
        engine->m_SpineModelContext.m_Factory = engine->m_Factory;
        engine->m_SpineModelContext.m_MaxSpineModelCount = spine_count;
        engine->m_LabelContext.m_RenderContext = engine->m_RenderContext;
        engine->m_LabelContext.m_MaxLabelCount = zvConfigFile::GetInt(config, "label.max_count", 64);
        engine->m_LabelContext.m_Subpixels = zvConfigFile::GetInt(config, "label.subpixels", 1) & 1;
        engine->m_TilemapContext.m_RenderContext = engine->m_RenderContext;
        engine->m_TilemapContext.m_MaxTilemapCount = zvConfigFile::GetInt(config, "tilemap.max_count", 16);
        engine->m_TilemapContext.m_MaxTileCount = zvConfigFile::GetInt(config, "tilemap.max_tile_count", 2048);
        engine->m_SoundContext.m_MaxComponentCount = zvConfigFile::GetInt(config, "sound.max_component_count", 32);
        engine->m_CollectionProxyContext.m_Factory = engine->m_Factory;
        engine->m_CollectionProxyContext.m_MaxCollectionProxyCount =
            zvConfigFile::GetInt(config, zvGameSystem::COLLECTION_PROXY_MAX_COUNT_KEY, 8);
        engine->m_FactoryContext.m_ScriptContext = factory_script_context;
        engine->m_FactoryContext.m_MaxFactoryCount = zvConfigFile::GetInt(config, zvGameSystem::FACTORY_MAX_COUNT_KEY, 128);
        engine->m_CollectionFactoryContext.m_ScriptContext = factory_script_context;
        engine->m_CollectionFactoryContext.m_MaxCollectionFactoryCount =
            zvConfigFile::GetInt(config, zvGameSystem::COLLECTION_FACTORY_MAX_COUNT_KEY, 128);

        // 34: resource and component types, game objects first.
        if (zvGameObject::RegisterResourceTypes(engine->m_Factory, engine->m_Register, engine->m_GOScriptContext,
                                                &engine->m_ModuleContext) != zvResource::RESULT_OK)
            return false;
        // These registrations receive the addresses of records inside the engine, so steps 27 to
        // 33 fill the records first, and the engine must stay where it is in memory afterwards.
        if (zvGameSystem::RegisterResourceTypes(engine->m_Factory, engine->m_RenderContext, &engine->m_GuiContext,
                                                engine->m_InputContext, &engine->m_PhysicsContext) != zvResource::RESULT_OK)
            return false;
        // Component types come after the resource types, because a component is created from a
        // resource whose type the factory must already know.
        if (zvGameObject::RegisterComponentTypes(engine->m_Factory, engine->m_Register, engine->m_GOScriptContext) !=
            zvGameObject::RESULT_OK)
            return false;
        if (zvGameSystem::RegisterComponentTypes(
                engine->m_Factory, engine->m_Register, engine->m_RenderContext, &engine->m_PhysicsContext,
                &engine->m_ParticleFXContext, &engine->m_GuiContext, &engine->m_SpriteContext,
                &engine->m_CollectionProxyContext, &engine->m_FactoryContext, &engine->m_CollectionFactoryContext,
                &engine->m_SpineModelContext, &engine->m_ModelContext, &engine->m_MeshContext, &engine->m_LabelContext,
                &engine->m_TilemapContext, &engine->m_SoundContext) != zvGameObject::RESULT_OK)
            return false;

        // 35: bootstrap content.
        if (!LoadBootstrapContent(engine, config))
        {
            ZV_LOG_ERROR("Unable to load bootstrap data.");
            return false;
        }

        // 36: debug start-up scripts.
        const char* debug_init_scripts = zvConfigFile::GetString(config, "bootstrap.debug_init_script", 0);
        // Runs once the bootstrap content is in place but before the render script's init and the
        // main collection, so a debug script can prepare the Lua states for both. Without the key
        // nothing is run.
        if (debug_init_scripts && !RunDebugInitScripts(engine, debug_init_scripts))
            return false;

        // 37: the GUI context gets the system font and the display profiles.
        if (engine->m_GuiContext.m_GuiContext)
        {
            // LoadBootstrapContent has just stored both resources, so the handles are valid here;
            // the engine keeps the references and releases them in UnloadBootstrapContent.
            zvGui::SetDefaultFont(engine->m_GuiContext.m_GuiContext, engine->m_SystemFontMap);
            zvGui::SetDisplayProfiles(engine->m_GuiContext.m_GuiContext, engine->m_DisplayProfiles);
        }

        // 38: three cleared frames, so the window never shows stale contents.
        for (int i = 0; i < 3; ++i)
        {
            zvGraphics::BeginFrame(engine->m_GraphicsContext);
            zvGraphics::SetViewport(engine->m_GraphicsContext, 0, 0, zvGraphics::GetWindowWidth(engine->m_GraphicsContext),
                                    zvGraphics::GetWindowHeight(engine->m_GraphicsContext));
            // Takes the packed colour apart again, red from the lowest byte and alpha from the
            // highest: 0xff0000ff clears to 255, 0, 0, 255.
            uint32_t c = engine->m_ClearColor;
            zvGraphics::Clear(engine->m_GraphicsContext, zvGraphics::BUFFER_TYPE_COLOR_BIT, c & 0xff, (c >> 8) & 0xff,
                              (c >> 16) & 0xff, (c >> 24) & 0xff, 1.0f, 0);
            zvGraphics::Flip(engine->m_GraphicsContext);
        }

        // 39: the render script's init.
        if (engine->m_RenderScriptPrototype)
        {
            zvGameSystem::RenderScriptPrototype* prototype =
                (zvGameSystem::RenderScriptPrototype*)engine->m_RenderScriptPrototype;
            // The render script runs its init before any collection is loaded, so it cannot count
            // on game objects being there yet.
            if (zvRender::InitRenderScriptInstance(prototype->m_Instance) != zvRender::RENDER_SCRIPT_RESULT_OK)
            {
                ZV_LOG_FATAL("Render script could not be initialized.");
                return false;
            }
        }

        // 40: the game Lua modules.
        bool libs_ok = true;
        // The lambda captures nothing, as it must convert to a plain function pointer; the result
        // travels through the user pointer instead. A failure in one state does not keep the other
        // from being set up.
        ForEachGameLuaState(engine, [](HEngine e, lua_State* L, void* user) {
            if (!zvGameSystem::InitializeScriptLibs(MakeScriptLibContext(e, L)))
                *(bool*)user = false;
        }, &libs_ok);
        // Set even when a state failed, so that Delete closes the libraries that did open.
        engine->m_ScriptLibsInitialized = true;
        if (!libs_ok)
            return false;

        // 41: live update.
        zvLiveUpdate::Initialize(engine->m_Factory);
        engine->m_LiveUpdateInitialized = true;

        // 42: the main collection.
        const char* main_collection = zvConfigFile::GetString(config, "bootstrap.main_collection", "/logic/main.collectionc");
        void* collection = 0;
        // Loading the collection creates its game objects, and with them the components and
        // resources it refers to. That is why all types, script modules and live update have to be
        // ready by now.
        if (zvResource::Get(engine->m_Factory, main_collection, &collection) != zvResource::RESULT_OK)
            return false;
        // Stored before Init is called on it, so that Delete releases the collection from this
        // point on.
        engine->m_MainCollection = (zvGameObject::HCollection)collection;
        zvGameObject::Init(engine->m_MainCollection);

        // 43: the component update order.
        if (update_order)
        {
            // Split on a copy for the same reason as the debug script list: strtok_r changes its
            // input.
            char* copy = strdup(update_order);
            uint16_t prio = 0;
            char* save = 0;
            for (char* ext = strtok_r(copy, ",", &save); ext; ext = strtok_r(0, ",", &save))
            {
                while (*ext == ' ')
                    ++ext;
                // The list names resource extensions; each is translated to a type, which must
                // also be a registered component type to be given a priority.
                zvResource::ResourceType type;
                // The priority advances only on success, so unknown names leave no gap: in "a,b,c"
                // with b unknown, a gets 0 and c gets 1. A wrong name is logged and does not stop
                // start-up.
                if (zvResource::GetTypeFromExtension(engine->m_Factory, ext, &type) == zvResource::RESULT_OK &&
                    zvGameObject::SetUpdateOrderPrio(engine->m_Register, type, prio) == zvGameObject::RESULT_OK)
                    ++prio;
                else
                    ZV_LOG_ERROR("Unknown resource-type extension for update_order: %s", ext);
            }
            free(copy);
        }
        // Called with or without a configured order, and after the priorities are set, because
        // sorting is what puts them into effect.
        zvGameObject::SortComponentTypes(engine->m_Register);

        // 44: the development web service's data endpoints read this instance from now on.
        if (engine->m_EngineService)
            zvEngineService::AttachEngine(engine->m_EngineService, engine->m_Factory, engine->m_Register);
        return true;
    }

    // A bootstrap resource. The factory says why a load failed; a built-in path that fails after the
    // built-ins were released gets a line that names the trap.
    static bool GetBootstrapResource(HEngine engine, const char* path, void** resource)
    {
        // On success the caller holds one reference, to be given back with zvResource::Release.
        if (zvResource::Get(engine->m_Factory, path, resource) == zvResource::RESULT_OK)
            return true;
        // Comparing the prefix up to and including the second slash keeps a game path such as
        // "/builtins2/x" from matching.
        if (engine->m_BuiltinsReleased && strncmp(path, BUILTINS_PREFIX, sizeof(BUILTINS_PREFIX) - 1) == 0)
            ZV_LOG_ERROR("'%s' is a built-in resource, released once the system font was loaded: the game must "
                         "ship it in its own content, or keep the built-ins with zvengine.unload_builtins = 0.", path);
        return false;
    }

    // Loads what the engine itself needs before the game starts: the system font, gamepad maps,
    // input binding, render prototype and display profiles. Each kept resource goes into its
    // engine field as soon as it is loaded, so a failure half way leaves nothing unowned:
    // UnloadBootstrapContent releases the fields that are set. The input and render contexts must
    // exist already.
    bool LoadBootstrapContent(HEngine engine, zvConfigFile::HConfig config)
    {
        zvResource::HFactory factory = engine->m_Factory;
        void* font = 0;
        // Loaded directly rather than through GetBootstrapResource, since the built-ins cannot
        // have been released yet at this point.
        if (zvResource::Get(factory, SYSTEM_FONT_PATH, &font) != zvResource::RESULT_OK)
        {
            ZV_LOG_FATAL("Could not load system font map '%s'.", SYSTEM_FONT_PATH);
            return false;
        }
        // The field owns the reference; the render context and later the GUI context are merely
        // given the same font.
        engine->m_SystemFontMap = font;
        zvRender::SetSystemFontMap(engine->m_RenderContext, (zvRender::HFontMap)font);

        // The built-ins go once the system font has them: a game's render setup and materials then come
        // from its own content (zvengine.unload_builtins = 0 keeps them).
        if (!engine->m_ConnectionAppMode && zvConfigFile::GetInt(config, "zvengine.unload_builtins", 1) != 0)
        {
            // From here on a "/builtins/" path no longer resolves to the embedded archive.
            // Resources already loaded, such as the font, stay usable through their references.
            zvResource::UnmountBuiltins(factory);
            engine->m_BuiltinsReleased = true;
        }

        const char* gamepads = zvConfigFile::GetString(config, "input.gamepads", 0);
        // Gamepad maps are optional, with no default path, but a path that is given must load.
        if (gamepads)
        {
            void* maps = 0;
            if (!GetBootstrapResource(engine, gamepads, &maps))
                return false;
            zvInput::Result r = zvInput::RegisterGamepads(engine->m_InputContext, (const zvInputRSF::GamepadMaps*)maps);
            // The maps are needed just for the registration. Releasing them before the result is
            // checked covers success and failure alike.
            zvResource::Release(factory, maps);
            if (r != zvInput::RESULT_OK)
                return false;
        }

        // Unlike the gamepad maps, the binding has a default path, so a project without the key
        // must ship that file or start-up fails.
        const char* binding = zvConfigFile::GetString(config, "input.game_binding", "/input/game.input_bindingc");
        void* resource = 0;
        if (!GetBootstrapResource(engine, binding, &resource))
            return false;
        // The resource stays loaded for the life of the engine because the engine uses this
        // pointer directly. The local variable is free to be reused for the next load.
        engine->m_GameInputBinding = (zvInput::HBinding)resource;

        // A game that names no render prototype gets the built-in one; once the built-ins are released it
        // has to come from the game's own content.
        const char* render = zvConfigFile::GetString(config, "bootstrap.render", DEFAULT_RENDER_PATH);
        if (!GetBootstrapResource(engine, render, &resource))
            return false;
        engine->m_RenderScriptPrototype = resource;

        // Follows the same rule as the render prototype: the default is a built-in path, so a game
        // that releases the built-ins has to provide it.
        const char* profiles = zvConfigFile::GetString(config, "display.display_profiles", DEFAULT_DISPLAY_PROFILES_PATH);
        if (!GetBootstrapResource(engine, profiles, &resource))
            return false;
        engine->m_DisplayProfiles = resource;
        return true;
    }

    // Gives back the references taken by LoadBootstrapContent and can run after a partial load,
    // since empty fields are skipped. It needs a live factory, so Delete calls it ahead of
    // DeleteFactory. Clearing the fields makes a second call harmless.
    void UnloadBootstrapContent(HEngine engine)
    {
        zvResource::HFactory factory = engine->m_Factory;
        // Without a factory nothing can have been loaded, so there is nothing to give back.
        if (!factory)
            return;
        if (engine->m_RenderScriptPrototype)
            zvResource::Release(factory, engine->m_RenderScriptPrototype);
        if (engine->m_SystemFontMap)
            zvResource::Release(factory, engine->m_SystemFontMap);
        if (engine->m_GameInputBinding)
            zvResource::Release(factory, engine->m_GameInputBinding);
        if (engine->m_DisplayProfiles)
            zvResource::Release(factory, engine->m_DisplayProfiles);
        engine->m_RenderScriptPrototype = 0;
        engine->m_SystemFontMap = 0;
        engine->m_GameInputBinding = 0;
        engine->m_DisplayProfiles = 0;
    }

    // Takes down a complete or a partly initialised instance; handles and flags tell how far Init
    // came. What depends on something goes before the thing it depends on: content before the
    // factory, render before graphics, script users before script contexts, and the configuration
    // near the end. The engine itself is freed, so the caller's handle is invalid afterwards.
    void Delete(HEngine engine)
    {
        // The service's endpoints stop reading this instance before its factory and register go.
        if (engine->m_EngineService)
            zvEngineService::DetachEngine(engine->m_EngineService);

        // 1: the main collection, then the register's deferred deletions.
        if (engine->m_MainCollection)
            zvResource::Release(engine->m_Factory, engine->m_MainCollection);
        engine->m_MainCollection = 0;
        // Releasing the collection only marks part of the work; PostUpdate carries out the
        // deletions that the register has deferred, while the scripts, physics and factory they
        // may need are still there.
        if (engine->m_Register)
            zvGameObject::PostUpdate(engine->m_Register);

        // 2: stop the HTTP requests of other threads and live update.
        zvHttpClient::ShutdownConnectionPool();
        // Stopped while the factory it was initialised with still exists.
        if (engine->m_LiveUpdateInitialized)
            zvLiveUpdate::Finalize();

        // 3: close the game Lua modules.
        if (engine->m_ScriptLibsInitialized)
            ForEachGameLuaState(engine, [](HEngine e, lua_State* L, void*) {
                // The record is rebuilt from the engine, so the factory and the register must
                // still be alive here; they go in steps 7 and 5.
                zvGameSystem::FinalizeScriptLibs(MakeScriptLibContext(e, L));
            }, 0);

        // 4: later instances may use the pool again.
        zvHttpClient::ReopenConnectionPool();

        // 5: register, bootstrap content, sound, input, render, HID, GUI.
        if (engine->m_Register)
            zvGameObject::DeleteRegister(engine->m_Register);
        // Cleared after deletion, as the register must not be used by the remaining steps.
        engine->m_Register = 0;
        UnloadBootstrapContent(engine);
        // Also closes a device opened for a sound system that start-up did not reach.
        zvSound::Finalize();
        // The input context was created on top of the HID context, so it goes first.
        if (engine->m_InputContext)
            zvInput::DeleteContext(engine->m_InputContext);
        // Needs the render script context that it was created with, so this has to happen before
        // step 6 deletes the script contexts.
        if (engine->m_RenderContext)
            zvRender::DeleteRenderContext(engine->m_RenderContext, engine->m_RenderScriptContext);
        if (engine->m_HidContext)
        {
            // Init creates the context at step 8 and starts it at step 22, so a failure in between
            // leaves a context to delete but nothing to finalize.
            if (engine->m_HidInitialized)
                zvHID::Final(engine->m_HidContext);
            zvHID::DeleteContext(engine->m_HidContext);
        }
        // Like the render context, the GUI context is deleted while its script context still
        // exists.
        if (engine->m_GuiContext.m_GuiContext)
            zvGui::DeleteContext(engine->m_GuiContext.m_GuiContext, engine->m_GuiScriptContext);
        engine->m_GuiContext.m_GuiContext = 0;

        // 6: script contexts.
        if (engine->m_SharedScriptContext)
        {
            // The game object, render and GUI handles are aliases here, so the one context is
            // finalized and deleted once; going through the three handles would do it three times.
            zvScript::Finalize(engine->m_SharedScriptContext);
            zvScript::DeleteContext(engine->m_SharedScriptContext);
        }
        else
        {
            zvScript::HContext contexts[] = {engine->m_GOScriptContext, engine->m_RenderScriptContext,
                                             engine->m_GuiScriptContext};
            for (zvScript::HContext context : contexts)
            {
                // Init may have failed before step 21, which leaves these handles null.
                if (!context)
                    continue;
                zvScript::Finalize(context);
                zvScript::DeleteContext(context);
            }
        }

        // 7: factory, window and graphics, the "@system" socket, physics.
        if (engine->m_Factory)
            zvResource::DeleteFactory(engine->m_Factory);
        // The factory has gone before this, so resources that hold textures or buffers are
        // released while the graphics context can still take them back.
        if (engine->m_GraphicsContext)
        {
            // The window is closed before its context is deleted. On a failed start the context
            // may exist without an open window.
            zvGraphics::CloseWindow(engine->m_GraphicsContext);
            zvGraphics::DeleteContext(engine->m_GraphicsContext);
        }
        if (engine->m_SystemSocket)
            zvMessage::DeleteSocket(engine->m_SystemSocket);
        // m_3D says which pointer to look at. It is false from construction on, so an Init that
        // ended before step 32 leads to the 2D pointer, which is then null.
        if (engine->m_PhysicsContext.m_3D)
        {
            if (engine->m_PhysicsContext.m_Context3D)
                zvPhysics::DeleteContext3D(engine->m_PhysicsContext.m_Context3D);
        }
        else if (engine->m_PhysicsContext.m_Context2D)
        {
            zvPhysics::DeleteContext2D(engine->m_PhysicsContext.m_Context2D);
        }

        // 8: app-level extensions; the register and HID context are gone, so they get none.
        if (engine->m_ExtensionsInitialized)
        {
            ExtensionAppParams app_params;
            // Extensions can still read the configuration while they shut down, which is why it is
            // deleted after them.
            app_params.m_ConfigFile = engine->m_Config;
            zvExtension::AppFinalize(&app_params);
        }

        // 9: buffer context, configuration, the record.
        if (engine->m_RecordData.m_Recorder)
            zvRecord::Delete(engine->m_RecordData.m_Recorder);
        // The buffer is released with free, so whatever fills this field has to allocate it with
        // malloc or a relative; a null buffer is accepted.
        free(engine->m_RecordData.m_Buffer);
        if (engine->m_BufferContextCreated)
            zvBuffer::DeleteContext();
        // Last of the subsystems to go. It is null when the project could not be loaded.
        if (engine->m_Config)
            zvConfigFile::Delete(engine->m_Config);
        delete engine;
    }
}
