// The "@system" socket: quit, reboot, frame pacing, toggles, iconify and frame recording requests.
#include <stdlib.h>

#include "engine/engine_private.h"
#include "engine/proto/engine_rsf.h"
#include "engine/proto/system_requests_rsf.h"
#include "profiler/profiler.h"
#include "rsf/rsf.h"
#include "script/proto/system_rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvEngine
{
    // Carries out the requests sent to the "@system" socket. Step drains the socket late in each
    // completed frame with Dispatch as the handler, which picks the request type by its descriptor
    // and calls the matching engine function. StartRecord and StopRecord share m_RecordData with
    // RecordFrame, which does the capturing after the flip; a non-null m_Recorder is what marks a
    // recording in progress. SenderSocketName serves the error logs and gives them a string even
    // when the socket has no name, as %s cannot take null.
    static const char* SenderSocketName(const zvMessage::Message* message)
    {
        const char* name = zvMessage::GetSocketName(message->m_Sender.m_Socket);
        return name ? name : "";
    }

    // Opens a recorder for the current graphics size. Only one recording runs at a time: a second
    // request is logged and leaves the first untouched. If opening fails, m_Recorder stays 0 and
    // RecordFrame remains idle.
    static void StartRecord(HEngine engine, const zvSystemRSF::StartRecord* start)
    {
        RecordData& record = engine->m_RecordData;
        if (record.m_Recorder)
        {
            ZV_LOG_ERROR("Unable to start recording (%d)", zvRecord::RESULT_INVAL_ERROR);
            return;
        }
        // Set after the check above, so a refused request cannot change the period of the running
        // recording.
        record.m_FramePeriod = (uint32_t)start->m_FramePeriod;
        zvRecord::NewParams params;
        params.m_Width = zvGraphics::GetWidth(engine->m_GraphicsContext);
        params.m_Height = zvGraphics::GetHeight(engine->m_GraphicsContext);
        params.m_Filename = start->m_FileName;
        params.m_Fps = (uint32_t)start->m_Fps;
        zvRecord::HRecorder recorder = 0;
        zvRecord::Result r = zvRecord::New(&params, &recorder);
        if (r != zvRecord::RESULT_OK)
        {
            ZV_LOG_ERROR("Unable to start recording (%d)", r);
            record.m_Recorder = 0;
            return;
        }
        record.m_Recorder = recorder;
        // Room for one frame at four bytes a pixel: 1280x720 needs 3686400 bytes. StopRecord frees
        // it.
        record.m_Buffer = (char*)malloc(params.m_Width * params.m_Height * 4);
        // Frame 0 matches any non-zero period, so capturing begins with the frame in which the
        // request is handled.
        record.m_FrameCount = 0;
    }

    // Closes the recorder and frees the frame buffer. Clearing m_Recorder stops RecordFrame,
    // already in this frame, and lets a new recording start; a stop without a recording is only
    // logged.
    static void StopRecord(HEngine engine)
    {
        RecordData& record = engine->m_RecordData;
        if (!record.m_Recorder)
        {
            ZV_LOG_ERROR("No recording in progress");
            return;
        }
        zvRecord::Delete(record.m_Recorder);
        free(record.m_Buffer);
        record.m_Recorder = 0;
        record.m_Buffer = 0;
    }

    // Handles one message per call. Types are told apart by descriptor address, and an unknown one
    // is logged and dropped.
    void Dispatch(zvMessage::Message* message, void* user_data)
    {
        HEngine engine = (HEngine)user_data;
        // The descriptor says how to read the payload, so a message without one must be turned
        // away before anything below uses it.
        if (!message->m_Descriptor)
        {
            ZV_LOG_ERROR("Only system messages can be sent to the '%s' socket. Message sent from: %s:%s#%s", "@system",
                         SenderSocketName(message), zvHashReverseSafe64(message->m_Sender.m_Path),
                         zvHashReverseSafe64(message->m_Sender.m_Fragment));
            return;
        }
        zvRSF::Descriptor* desc = (zvRSF::Descriptor*)message->m_Descriptor;
        // Payloads posted by scripts carry their strings as offsets; make them pointers again.
        zvRSF::ResolvePointers(desc, message->m_Data);
        // Taken as raw bytes; the branch that matches the descriptor decides the cast. Strings
        // such as m_FileName are usable only after the step above.
        void* data = message->m_Data;

        if (desc == zvSystemRSF::Exit::m_RSFDescriptor)
        {
            Exit(engine, ((zvSystemRSF::Exit*)data)->m_Code);
        }
        else if (desc == zvSystemRSF::Reboot::m_RSFDescriptor)
        {
            Reboot(engine, (zvSystemRSF::Reboot*)data);
        }
        else if (desc == zvSystemRSF::ToggleProfile::m_RSFDescriptor)
        {
            zvProfiler::ToggleProfiler();
        }
        else if (desc == zvSystemRSF::TogglePhysicsDebug::m_RSFDescriptor)
        {
            // Outside debug mode the request is ignored without a log entry.
            if (zvLib::IsDebugMode())
                engine->m_PhysicsContext.m_Debug = !engine->m_PhysicsContext.m_Debug;
        }
        else if (desc == zvSystemRSF::StartRecord::m_RSFDescriptor)
        {
            StartRecord(engine, (zvSystemRSF::StartRecord*)data);
        }
        else if (desc == zvSystemRSF::StopRecord::m_RSFDescriptor)
        {
            StopRecord(engine);
        }
        else if (desc == zvSystemRSF::SetUpdateFrequency::m_RSFDescriptor)
        {
            SetUpdateFrequency(engine, (uint32_t)((zvSystemRSF::SetUpdateFrequency*)data)->m_Frequency);
        }
        else if (desc == zvEngineRSF::HideApp::m_RSFDescriptor)
        {
            zvGraphics::IconifyWindow(engine->m_GraphicsContext);
        }
        else if (desc == zvSystemRSF::SetVsync::m_RSFDescriptor)
        {
            // A negative interval survives the cast: -1 becomes 0xFFFFFFFF, which SetSwapInterval
            // reads as -1 again and turns into 0.
            SetSwapInterval(engine, (uint32_t)((zvSystemRSF::SetVsync*)data)->m_SwapInterval);
        }
        else if (desc == zvEngineRSF::RunScript::m_RSFDescriptor)
        {
            // Only the game's own scripts may run code in the game: their messages come from a game
            // object (a socket and an instance path). Requests from anywhere else are refused until the
            // development service decides who else may send them.
            if (!zvMessage::IsSocketValid(message->m_Sender.m_Socket) || message->m_Sender.m_Path == 0)
            {
                ZV_LOG_ERROR("'run_script' sent to the '%s' socket from %s:%s#%s was refused: only the game's scripts may "
                             "send it.", "@system", SenderSocketName(message),
                             zvHashReverseSafe64(message->m_Sender.m_Path),
                             zvHashReverseSafe64(message->m_Sender.m_Fragment));
                return;
            }
            LoadLuaModule(engine, &((zvEngineRSF::RunScript*)data)->m_Module);
        }
        else
        {
            ZV_LOG_ERROR("Unknown system message '%s' sent to socket '%s' from %s:%s#%s.", desc->m_Name, "@system",
                         SenderSocketName(message), zvHashReverseSafe64(message->m_Sender.m_Path),
                         zvHashReverseSafe64(message->m_Sender.m_Fragment));
        }
    }
}
