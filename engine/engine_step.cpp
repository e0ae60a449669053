// One frame of an engine instance, the frame pacing setters, the window callbacks and the conversion of
// input actions for the main collection.
#include <algorithm>
#include <string.h>

#include "engine/engine_private.h"
#include "gui/gui.h"
#include "hid/hid.h"
#include "input/input.h"
#include "liveupdate/liveupdate.h"
#include "profiler/profiler.h"
#include "profiler/profiler_render.h"
#include "render/proto/render_rsf.h"
#include "render/render.h"
#include "sound/sound.h"
#include "zvlib/profile.h"
#include "zvsdk/extension/extension.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/time.h"

extern "C" {
#include <lua.h>
}

namespace zvEngine
{
    // Carries one engine instance through a frame. Step derives the time step, polls devices,
    // updates scripts and the main collection, draws, waits if software pacing is on, and flips.
    // The window callbacks and pacing setters run apart from that path and reach it through fields
    // of the engine instance, such as m_UpdateFrequency, m_PreviousFrameTime and m_Alive. Input
    // travels from the binding through GOActionCallback into m_InputBuffer, is sorted there, and
    // goes to the collection before its update. Requests to the "@system" socket are handled late
    // in the frame, so a new update frequency shapes the time step of the next one.
    static const uint32_t ALL_BUFFERS = zvGraphics::BUFFER_TYPE_COLOR_BIT | zvGraphics::BUFFER_TYPE_DEPTH_BIT |
                                        zvGraphics::BUFFER_TYPE_STENCIL_BIT;

    // Keeps the frequency at 1 or more, because Step divides by it twice: once for the frame
    // period in microseconds and once for the fixed dt. A request for 0 becomes 1.
    void SetUpdateFrequency(HEngine engine, uint32_t frequency)
    {
        engine->m_UpdateFrequency = frequency < 1 ? 1 : frequency;
        zvProfiler::SetUpdateFrequency(engine->m_UpdateFrequency);
    }

    // Chooses between waiting in the buffer swap and waiting in Step's software loop, and lowers
    // the update frequency to match the interval. With a variable dt the call changes nothing, not
    // even the graphics context.
    void SetSwapInterval(HEngine engine, uint32_t swap_interval)
    {
        if (engine->m_UseVariableDt)
            return;
        // The signed view catches negative requests that arrived as large unsigned values:
        // 0xFFFFFFFF reads as -1 and ends up as 0.
        int32_t interval = (int32_t)swap_interval;
        interval = interval < 0 ? 0 : interval;
        // Hardware vsync falls back to the software wait in two cases: an interval of 0, where the
        // swap is not asked to wait, and a display whose swaps were already seen not to block.
        engine->m_UseSwVsync = engine->m_VsyncMode == VSYNC_SOFTWARE ||
                               (engine->m_VsyncMode == VSYNC_HARDWARE && (interval == 0 || engine->m_SwapDoesNotBlock));
        // Frame times summed under the old interval would distort the next verdict, so the watch
        // starts again from zero.
        engine->m_SwapPacing = SwapPacingWatch();
        // One update per swap: 60 updates with an interval of 2 become 30. The division is an
        // integer one, so an interval above the frequency gives 0, which the next check raises to
        // 1.
        if (engine->m_VsyncMode == VSYNC_HARDWARE && interval > 0)
            engine->m_UpdateFrequency = engine->m_UpdateFrequency / (uint32_t)interval;
        if (engine->m_UpdateFrequency < 1)
            engine->m_UpdateFrequency = 1;
        zvGraphics::SetSwapInterval(engine->m_GraphicsContext, (uint32_t)interval);
    }

    // A driver may take a swap interval and still return from every swap at once (a virtual X server
    // does): the game would then run as fast as it can draw with the fixed dt of the display's rate.
    // This many frames taking together under half their periods show it.
    static const uint32_t PACING_WATCH_FRAMES = 30;

    // Adds up frame times and gives a verdict once every PACING_WATCH_FRAMES calls; the calls
    // between return false. Summing a whole window keeps a single short frame from deciding the
    // matter.
    bool WatchSwapPacing(SwapPacingWatch* watch, uint64_t frame_time, uint32_t target_frame_time)
    {
        watch->m_Time += frame_time;
        if (++watch->m_Frames < PACING_WATCH_FRAMES)
            return false;
        // With a 16666 us period the limit is 30 * 16666 / 2 = 249990 us, so 30 frames taking
        // 240000 us together count as unpaced and 30 taking 480000 us do not. The 64-bit product
        // avoids overflow for long periods.
        bool unpaced = watch->m_Time * 2 < (uint64_t)PACING_WATCH_FRAMES * target_frame_time;
        *watch = SwapPacingWatch();
        return unpaced;
    }

    // Compares two successive flips, so it must run after m_FlipTime has been renewed. The first
    // frame has no earlier flip and is skipped, and once software pacing is on there is nothing
    // left to watch.
    static void WatchEngineSwapPacing(HEngine engine, uint64_t prev_flip_time, uint32_t target_frame_time)
    {
        if (engine->m_UseSwVsync || engine->m_VsyncMode != VSYNC_HARDWARE || prev_flip_time == 0)
            return;
        if (!WatchSwapPacing(&engine->m_SwapPacing, engine->m_FlipTime - prev_flip_time, target_frame_time))
            return;
        // Kept apart from m_UseSwVsync so that a later SetSwapInterval, which works that flag out
        // afresh, still picks the software wait.
        engine->m_SwapDoesNotBlock = true;
        engine->m_UseSwVsync = true;
        ZV_LOG_INFO("The buffer swap does not wait for the display (%u frames in under half their %u us each): "
                    "frames are paced in software",
                    PACING_WATCH_FRAMES, target_frame_time);
    }

    // Prefers the shared script context and falls back to the game object one. Returns 0 when
    // neither exists, so the hooks may be given no Lua state.
    static lua_State* GetExtensionLuaState(HEngine engine)
    {
        zvScript::HContext context = engine->m_SharedScriptContext ? engine->m_SharedScriptContext : engine->m_GOScriptContext;
        return context ? zvScript::GetLuaState(context) : 0;
    }

    // Hands an application event to the extensions with the configuration but no Lua state, unlike
    // the render hooks in Step.
    static void DispatchAppEvent(HEngine engine, zvExtension::EventID id)
    {
        zvExtension::Params params;
        params.m_ConfigFile = engine->m_Config;
        params.m_L = 0;
        zvExtension::Event event;
        event.m_Event = id;
        zvExtension::DispatchEvent(&params, &event);
    }

    // Tells the render script by message and updates the scale factors and the GUI directly. A
    // missing socket or a failed post is only logged; the rest of the resize still takes place.
    void OnWindowResize(void* user_data, uint32_t width, uint32_t height)
    {
        HEngine engine = (HEngine)user_data;
        const char* render_socket = "@render";
        zvMessage::URL receiver;
        if (zvMessage::GetSocket(render_socket, &receiver.m_Socket) != zvMessage::RESULT_OK)
        {
            ZV_LOG_ERROR("Could not find '%s' socket.", render_socket);
        }
        else
        {
            // The render script's on_message gets it at the next dispatch of the socket, in the frame.
            zvRenderRSF::WindowResized message;
            message.m_Width = width;
            message.m_Height = height;
            const zvRSF::Descriptor* descriptor = zvRenderRSF::WindowResized::m_RSFDescriptor;
            if (zvMessage::Post(0, &receiver, descriptor->m_NameHash, 0, (uintptr_t)descriptor, &message,
                                sizeof(message), 0) != zvMessage::RESULT_OK)
                ZV_LOG_ERROR("Could not send 'window_resized' to '%s' socket.", render_socket);
        }
        // A size of 0 is treated as 1 to keep the factors finite, since GOActionCallback
        // multiplies pointer positions by them.
        engine->m_InvPhysicalWidth = 1.0f / (float)(width ? width : 1);
        engine->m_InvPhysicalHeight = 1.0f / (float)(height ? height : 1);
        if (engine->m_GuiContext.m_GuiContext)
            zvGui::SetPhysicalResolution(engine->m_GuiContext.m_GuiContext, width, height);
        zvGameSystem::OnWindowResized((int)width, (int)height);
    }

    bool OnWindowClose(void* user_data)
    {
        HEngine engine = (HEngine)user_data;
        engine->m_Alive = false;
        // The frame in progress runs to its end; the run loop then ends the instance.
        return false;
    }

    void OnWindowFocus(void* user_data, uint32_t focus)
    {
        HEngine engine = (HEngine)user_data;
        DispatchAppEvent(engine, focus ? zvExtension::EVENT_ID_ACTIVATEAPP : zvExtension::EVENT_ID_DEACTIVATEAPP);
        zvGameSystem::OnWindowFocus(focus != 0);
    }

    void OnWindowIconify(void* user_data, uint32_t iconify)
    {
        HEngine engine = (HEngine)user_data;
        // Restarts the clock on both iconify and restore, so the next variable dt does not include
        // the time before the switch.
        engine->m_PreviousFrameTime = zvTime::GetTime();
        DispatchAppEvent(engine, iconify ? zvExtension::EVENT_ID_ICONIFYAPP : zvExtension::EVENT_ID_DEICONIFYAPP);
        zvGameSystem::OnWindowIconify(iconify != 0);
    }

    // Converts one active action from window pixels, with y pointing down, to project units with y
    // pointing up, and appends it to m_InputBuffer. The unscaled position is kept in the screen
    // fields. Step empties the buffer before the first call of each frame.
    void GOActionCallback(zvhash_t action_id, zvInput::Action* action, void* user_data)
    {
        HEngine engine = (HEngine)user_data;
        // Room is made before the push at the end, 64 entries at a time, so the buffer grows
        // rarely and keeps its capacity between frames.
        if (engine->m_InputBuffer.Full())
            engine->m_InputBuffer.OffsetCapacity(64);
        zvGameObject::InputAction a;
        a.m_ActionId = action_id;
        a.m_Value = action->m_Value;
        a.m_Pressed = action->m_Pressed;
        a.m_Released = action->m_Released;
        a.m_Repeated = action->m_Repeated;
        a.m_PositionSet = action->m_PositionSet;
        a.m_AccelerationSet = action->m_AccelerationSet;

        // Project units per window pixel: a 960 wide project in a 1920 wide window gives 0.5.
        float sx = engine->m_InvPhysicalWidth * engine->m_Width;
        float sy = engine->m_InvPhysicalHeight * engine->m_Height;
        float h = (float)zvGraphics::GetWindowHeight(engine->m_GraphicsContext);
        // The half pixel aims at the pixel's centre. For a 960x540 project in a 1920x1080 window,
        // pixel (100, 100) becomes x = 100.5 * 0.5 = 50.25 and y = 540 - 50.25 = 489.75.
        a.m_X = (action->m_X + 0.5f) * sx;
        a.m_Y = engine->m_Height - (action->m_Y + 0.5f) * sy;
        a.m_DX = action->m_DX * sx;
        // Movement is scaled but gets no half pixel offset, as that cancels out in a difference.
        // The sign turns because y is flipped.
        a.m_DY = -action->m_DY * sy;
        a.m_ScreenX = (float)action->m_X;
        // Flipped but not scaled: with a window height of 1080, y = 100 becomes 980.
        a.m_ScreenY = h - action->m_Y;
        a.m_ScreenDX = (float)action->m_DX;
        a.m_ScreenDY = (float)-action->m_DY;
        a.m_AccX = action->m_AccX;
        a.m_AccY = action->m_AccY;
        a.m_AccZ = action->m_AccZ;

        a.m_TouchCount = action->m_TouchCount;
        int32_t touch_count = action->m_TouchCount;
        // Bounds the loop to between 0 and 11 touches, so a negative count converts none.
        touch_count = touch_count < 0 ? 0 : (touch_count > 11 ? 11 : touch_count);
        for (int32_t i = 0; i < touch_count; ++i)
        {
            const zvHID::Touch& in = action->m_Touch[i];
            zvHID::Touch& out = a.m_Touch[i];
            // The whole touch is copied first so that fields not rewritten below keep their input
            // values.
            out = in;
            // Touch positions are integers, so the fraction is dropped: 50.25 becomes 50.
            out.m_X = (int32_t)((in.m_X + 0.5f) * sx);
            out.m_Y = (int32_t)(engine->m_Height - (in.m_Y + 0.5f) * sy);
            out.m_DX = (int32_t)(in.m_DX * sx);
            out.m_DY = (int32_t)(-in.m_DY * sy);
            out.m_ScreenX = in.m_X;
            out.m_ScreenY = (int32_t)h - in.m_Y;
            out.m_ScreenDX = in.m_DX;
            out.m_ScreenDY = -in.m_DY;
        }

        uint32_t text_count = action->m_TextCount;
        // One byte is held back for the terminating zero written after the copy; longer text is
        // cut to fit.
        text_count = text_count < sizeof(a.m_Text) - 1 ? text_count : sizeof(a.m_Text) - 1;
        a.m_TextCount = text_count;
        a.m_HasText = action->m_HasText != 0;
        memcpy(a.m_Text, action->m_Text, text_count);
        a.m_Text[text_count] = 0;

        a.m_IsGamepad = action->m_IsGamepad;
        a.m_GamepadIndex = action->m_GamepadIndex;
        a.m_GamepadDisconnected = action->m_GamepadDisconnected;
        a.m_GamepadConnected = action->m_GamepadConnected;
        engine->m_InputBuffer.Push(a);
    }

    // Puts actions without text before those with text. Two of the same kind compare as false both
    // ways, which std::sort requires, and their order relative to each other is not guaranteed.
    bool InputBufferOrderSort(const zvGameObject::InputAction& a, const zvGameObject::InputAction& b)
    {
        return (int)a.m_HasText - (int)b.m_HasText < 0;
    }

    // Reports Lua memory in kilobytes. With a shared context one state is counted, and only once;
    // otherwise the game object and GUI states that exist are added together.
    uint32_t GetLuaMemCount(HEngine engine)
    {
        if (engine->m_SharedScriptContext)
            return (uint32_t)zvScript::GetLuaGCCount(zvScript::GetLuaState(engine->m_SharedScriptContext));
        uint32_t kb = 0;
        if (engine->m_GOScriptContext)
            kb += (uint32_t)zvScript::GetLuaGCCount(zvScript::GetLuaState(engine->m_GOScriptContext));
        if (engine->m_GuiScriptContext)
            kb += (uint32_t)zvScript::GetLuaGCCount(zvScript::GetLuaState(engine->m_GuiScriptContext));
        return kb;
    }

    namespace PhysicsDebugRender
    {
        // Takes the points in pairs, one line for each pair. A leftover point is ignored: 5 points
        // draw 2 lines.
        void DrawLines(const zvVectormath::Point3* points, uint32_t point_count, const zvVectormath::Vector4& color,
                       void* user_data)
        {
            zvRender::HRenderContext rc = (zvRender::HRenderContext)user_data;
            for (uint32_t i = 0; i < point_count / 2; ++i)
                zvRender::Line3D(rc, points[2 * i], points[2 * i + 1], color, color);
        }

        // Takes the points in threes; 7 points draw 2 triangles and the last point is dropped.
        void DrawTriangles(const zvVectormath::Point3* points, uint32_t point_count, const zvVectormath::Vector4& color,
                           void* user_data)
        {
            zvRender::HRenderContext rc = (zvRender::HRenderContext)user_data;
            for (uint32_t i = 0; i < point_count / 3; ++i)
            {
                zvVectormath::Point3 triangle[3] = {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
                zvRender::Triangle3d(rc, triangle, color);
            }
        }
    }

    static void UpdateScriptContexts(HEngine engine)
    {
        // A shared context is updated once and ends the function, so it is not updated again
        // through the separate contexts.
        if (engine->m_SharedScriptContext)
        {
            zvScript::Update(engine->m_SharedScriptContext);
            return;
        }
        zvScript::HContext contexts[] = {engine->m_GOScriptContext, engine->m_RenderScriptContext, engine->m_GuiScriptContext};
        for (zvScript::HContext context : contexts)
            if (context)
                zvScript::Update(context);
    }

    static bool IsEscapeDown(HEngine engine)
    {
        zvHID::KeyboardPacket packet;
        zvHID::HKeyboard keyboard = zvHID::GetKeyboard(engine->m_HidContext, 0);
        // The packet is read only if fetching it succeeded; a failed fetch counts as the key being
        // up.
        return zvHID::GetKeyboardPacket(keyboard, &packet) && zvHID::GetKey(&packet, zvHID::KEY_ESC);
    }

    // Captures every m_FramePeriod-th frame, starting with frame 0: a period of 3 takes frames 0,
    // 3, 6 and so on. Without a recorder it does nothing, and a failed capture is logged without
    // stopping the recording.
    static void RecordFrame(HEngine engine)
    {
        RecordData& record = engine->m_RecordData;
        if (!record.m_Recorder)
            return;
        // The test for a zero period comes first because it guards the modulo. A period of 0
        // captures nothing, though frames are still counted.
        if (record.m_FramePeriod && record.m_FrameCount % record.m_FramePeriod == 0)
        {
            // Four bytes a pixel, matching the BGRA format given to the recorder.
            uint32_t size = zvGraphics::GetWidth(engine->m_GraphicsContext) *
                            zvGraphics::GetHeight(engine->m_GraphicsContext) * 4;
            zvGraphics::ReadPixels(engine->m_GraphicsContext, record.m_Buffer, size);
            zvRecord::Result r = zvRecord::RecordFrame(record.m_Recorder, record.m_Buffer, size, zvRecord::BUFFER_FORMAT_BGRA);
            if (r != zvRecord::RESULT_OK)
                ZV_LOG_ERROR("Error while recoding frame (%d)", r);
        }
        record.m_FrameCount++;
    }

    // Runs one frame to completion or gives up early. An idle iconified window returns before
    // profiling starts; an iconify during polling or a quit clears frame_done, which skips the
    // later stages, the flip included, but still releases the profile.
    void Step(HEngine engine)
    {
        // 1-6: the frame's time step.
        engine->m_Alive = true;
        engine->m_RunResult.m_ExitCode = 0;
        engine->m_RunResult.m_Action = RunResult::NONE;
        uint32_t target_frame_time = 1000000 / engine->m_UpdateFrequency;
        // Saved now because the flip overwrites m_FlipTime, while the software wait and the pacing
        // watch both need the earlier value.
        uint64_t prev_flip_time = engine->m_FlipTime;
        uint64_t now = zvTime::GetTime();
        float fixed_dt = 1.0f / (float)engine->m_UpdateFrequency;
        float dt = fixed_dt;
        // The times are unsigned, so a previous time later than now would wrap to a huge
        // difference; the fixed dt stands in that case.
        if (engine->m_UseVariableDt && now > engine->m_PreviousFrameTime)
        {
            dt = (float)((now - engine->m_PreviousFrameTime) * 0.000001);
            // Limits the jump after a long stall: at 60 updates a second the most a frame can
            // advance is 25 / 60, about 0.417 seconds.
            if (dt > 25.0f * fixed_dt)
                dt = 25.0f * fixed_dt;
        }
        // m_WasIconified still describes the previous frame here, because it is updated further
        // down. The test must stay ahead of that.
        if (engine->m_WasIconified && !engine->m_RunWhileIconified && dt > 0.5f)
            dt = fixed_dt;
        engine->m_PreviousFrameTime = now;

        // 7: an iconified window idles.
        zvGraphics::HContext gc = engine->m_GraphicsContext;
        if (zvGraphics::GetWindowState(gc, zvGraphics::WINDOW_STATE_ICONIFIED))
        {
            // Sound is paused on the change to iconified, not again on each idle frame.
            if (!engine->m_WasIconified)
            {
                engine->m_WasIconified = true;
                if (!engine->m_RunWhileIconified)
                    zvSound::Pause(true);
            }
            if (!engine->m_RunWhileIconified)
            {
                zvHID::Update(engine->m_HidContext);
                zvTime::Sleep(100000);
                uint64_t t = zvTime::GetTime();
                uint64_t step = (uint64_t)(fixed_dt * 1000000.0f);
                // Places the previous frame one fixed step in the past, so the sleep does not show
                // up in the next variable dt. At 60 updates a second the step is about 16667 us.
                // The comparison prevents unsigned wrap.
                engine->m_PreviousFrameTime = t > step ? t - step : 0;
                return;
            }
        }
        else if (engine->m_WasIconified)
        {
            engine->m_WasIconified = false;
            zvSound::Pause(false);
        }

        // 8: the profile frame with its "Frame" and "Sim" scopes.
        zvProfile::HProfile profile = zvProfile::Begin();
        {
            // The profiling scopes last until their braces close, so the enclosing block ends them
            // before the profile is released.
            ZV_PROFILE("Engine", "Frame");
            bool frame_done = true;
            {
                ZV_PROFILE("Engine", "Sim");

                // 9: live update, hot reload, HID.
                if (engine->m_LiveUpdateInitialized)
                    zvLiveUpdate::Update();
                zvResource::UpdateFactory(engine->m_Factory);
                zvHID::Update(engine->m_HidContext);

                // 10: iconified during polling.
                bool iconified = zvGraphics::GetWindowState(gc, zvGraphics::WINDOW_STATE_ICONIFIED) != 0;
                // The state is read again after the HID update, since polling may have changed it
                // since the check at the top.
                if (!engine->m_RunWhileIconified && iconified)
                    frame_done = false;

                if (frame_done)
                {
                    // 11: scripts and sound.
                    UpdateScriptContexts(engine);
                    zvSound::Update();

                    // 12: quit on Escape, or when the window was closed.
                    if ((engine->m_QuitOnEsc && IsEscapeDown(engine)) ||
                        !zvGraphics::GetWindowState(gc, zvGraphics::WINDOW_STATE_OPENED))
                    {
                        engine->m_Alive = false;
                        frame_done = false;
                    }
                }

                if (frame_done)
                {
                    // 13: input actions, key actions before text, to the main collection.
                    if (engine->m_GameInputBinding)
                    {
                        zvInput::UpdateBinding(engine->m_GameInputBinding, dt);
                        // Drops last frame's actions; without this they would be dispatched again.
                        engine->m_InputBuffer.SetSize(0);
                        zvInput::ForEachActive(engine->m_GameInputBinding, GOActionCallback, engine);
                        std::sort(engine->m_InputBuffer.Begin(), engine->m_InputBuffer.End(), InputBufferOrderSort);
                        if (!engine->m_InputBuffer.Empty())
                            zvGameObject::DispatchInput(engine->m_MainCollection, engine->m_InputBuffer.Begin(),
                                                        engine->m_InputBuffer.Size());
                    }

                    // 14: the main collection.
                    zvGameObject::UpdateContext update_context;
                    update_context.m_DT = dt;
                    // Input has been dispatched by now, so the update sees its effects in the same
                    // frame.
                    zvGameObject::Update(engine->m_MainCollection, &update_context);

                    // 15: render unless iconified.
                    if (!iconified)
                    {
                        zvExtension::Params ext_params;
                        ext_params.m_ConfigFile = engine->m_Config;
                        ext_params.m_L = GetExtensionLuaState(engine);
                        zvExtension::PreRender(&ext_params);

                        zvRender::RenderListBegin(engine->m_RenderContext);
                        zvGameObject::Render(engine->m_MainCollection);
                        zvGameSystem::RenderScriptPrototype* prototype =
                            (zvGameSystem::RenderScriptPrototype*)engine->m_RenderScriptPrototype;
                        // The render script receives its waiting messages before it draws, so a
                        // resize posted earlier is known in time.
                        if (prototype)
                            zvRender::DispatchRenderScriptInstance(prototype->m_Instance);
                        zvRender::RenderListEnd(engine->m_RenderContext);
                        zvGraphics::BeginFrame(gc);
                        if (prototype)
                        {
                            zvRender::UpdateRenderScriptInstance(prototype->m_Instance, dt);
                        }
                        else
                        {
                            // Without a render script: the whole window, cleared with the clear colour,
                            // and the whole render list. Render objects that set blend factors (sprites,
                            // labels) expect blending on, as a render script would turn it on for them.
                            zvGraphics::SetViewport(gc, 0, 0, zvGraphics::GetWindowWidth(gc),
                                                    zvGraphics::GetWindowHeight(gc));
                            // The lowest byte goes first: 0xff332211 is passed on as 0x11, 0x22,
                            // 0x33, 0xff. Depth is cleared to 1.0 and stencil to 0.
                            uint32_t c = engine->m_ClearColor;
                            zvGraphics::Clear(gc, ALL_BUFFERS, c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff,
                                              (c >> 24) & 0xff, 1.0f, 0);
                            zvGraphics::EnableState(gc, zvGraphics::STATE_BLEND);
                            zvRender::DrawRenderList(engine->m_RenderContext, 0, 0);
                            zvGraphics::DisableState(gc, zvGraphics::STATE_BLEND);
                        }
                    }

                    // 16: post-update, deferred deletions, the "@system" requests.
                    zvGameObject::PostUpdate(engine->m_MainCollection);
                    zvGameObject::PostUpdate(engine->m_Register);
                    zvRender::ClearRenderObjects(engine->m_RenderContext);
                    zvMessage::Dispatch(engine->m_SystemSocket, Dispatch, engine);
                }
            }

            if (frame_done)
            {
                // 17: profiler counters.
                ZV_COUNTER("Lua.Refs", zvScript::GetLuaRefCount());
                ZV_COUNTER("Lua.Mem (Kb)", GetLuaMemCount(engine));

                // 18: flush the standard streams in debug mode.
                if (zvLib::IsDebugMode())
                {
                    fflush(stdout);
                    fflush(stderr);
                }

                // 19: the development web service answers its requests.
                if (engine->m_EngineService)
                {
                    ZV_PROFILE("Engine", "Service");
                    zvEngineService::Update(engine->m_EngineService, profile);
                }

                // 20: the on-screen profiler, on top of the frame.
                zvProfiler::RenderProfiler(profile, gc, engine->m_RenderContext,
                                           (zvRender::HFontMap)engine->m_SystemFontMap);

                // 21: the extensions' post-render hook.
                if (!zvGraphics::GetWindowState(gc, zvGraphics::WINDOW_STATE_ICONIFIED))
                {
                    zvExtension::Params ext_params;
                    ext_params.m_ConfigFile = engine->m_Config;
                    ext_params.m_L = GetExtensionLuaState(engine);
                    zvExtension::PostRender(&ext_params);
                }

                // 22: software vsync.
                if (engine->m_UseSwVsync)
                {
                    uint64_t elapsed = zvTime::GetTime() - prev_flip_time;
                    // Also subtracts the time the previous flip took, so that this flip ends near
                    // the target. With a target of 16666 us, 10000 elapsed and a 1000 us flip,
                    // 5666 us remain.
                    int32_t remaining = (int32_t)((int64_t)target_frame_time - (int64_t)elapsed -
                                                  (int64_t)engine->m_PreviousRenderTime);
                    // On the first frame the previous flip time is 0 and elapsed is the whole
                    // clock value, so the second test refuses the wait. Remainders of 1000 us or
                    // less are not waited for.
                    if (!engine->m_UseVariableDt && elapsed < target_frame_time && remaining > 1000)
                    {
                        ZV_PROFILE("Engine", "SoftwareVsync");
                        // A sleep may last longer than asked, so the measured time is subtracted,
                        // not the nominal 100 us. Stopping at 500 us leaves a margin for overrun.
                        while (remaining > 500)
                        {
                            uint64_t before = zvTime::GetTime();
                            zvTime::Sleep(100);
                            remaining -= (int32_t)(zvTime::GetTime() - before);
                        }
                    }
                }

                // 23: flip.
                uint64_t flip_start = zvTime::GetTime();
                zvGraphics::Flip(gc);
                engine->m_FlipTime = zvTime::GetTime();
                // Holds how long the flip took, not the drawing; the next software wait allows for
                // it.
                engine->m_PreviousRenderTime = engine->m_FlipTime - flip_start;
                WatchEngineSwapPacing(engine, prev_flip_time, target_frame_time);

                // 24: recording.
                RecordFrame(engine);
            }
            if (frame_done)
                engine->m_Stats.m_FrameCount++;
        }
        // 25: the profile frame.
        zvProfile::Release(profile);
    }
}
