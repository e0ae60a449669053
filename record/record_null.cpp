/*
 * Answers the recorder interface without recording anything: creating a recorder and recording a
 * frame report that this is not supported, while deleting one succeeds and ignores the handle.
 */
#include "record/record.h"

namespace zvRecord
{
    NewParams::NewParams()
    : m_Width(0), m_Height(0), m_ContainerFormat(CONTAINER_FORMAT_IVF), m_VideoCodec(VIDOE_CODEC_VP8), m_Filename(0), m_Fps(30)
    {
    }

    Result New(const NewParams*, HRecorder*)
    {
        return RESULT_RECORD_NOT_SUPPORTED;
    }

    Result Delete(HRecorder)
    {
        return RESULT_OK;
    }

    Result RecordFrame(HRecorder, const void*, uint32_t, BufferFormat)
    {
        return RESULT_RECORD_NOT_SUPPORTED;
    }

    const char* ResultToString(Result result)
    {
        // There is no default label, so compilers that check switches can report an enumerator
        // without a name; values outside the enum fall through to the last return.
        switch (result)
        {
        case RESULT_OK: return "RESULT_OK";
        case RESULT_IO_ERROR: return "RESULT_IO_ERROR";
        case RESULT_INVAL_ERROR: return "RESULT_INVAL_ERROR";
        case RESULT_RECORD_NOT_SUPPORTED: return "RESULT_RECORD_NOT_SUPPORTED";
        case RESULT_UNKNOWN_ERROR: return "RESULT_UNKNOWN_ERROR";
        }
        return "RESULT_UNKNOWN";
    }
}
