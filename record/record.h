// Frame recording: turns frames read back from the window into a video file. This build has no video
// encoder, so the recorder is the null one: New refuses with RESULT_RECORD_NOT_SUPPORTED (the caller
// keeps no recorder), RecordFrame refuses likewise and Delete succeeds.
#ifndef RECORD_RECORD_H
#define RECORD_RECORD_H

#include <stdint.h>

namespace zvRecord
{
    typedef struct Recorder* HRecorder;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_IO_ERROR = -1,
        RESULT_INVAL_ERROR = -2,
        RESULT_RECORD_NOT_SUPPORTED = -3,
        RESULT_UNKNOWN_ERROR = -1000,
    };

    enum ContainerFormat
    {
        CONTAINER_FORMAT_IVF = 0,
    };

    enum VideoCodec
    {
        VIDOE_CODEC_VP8 = 0,
    };

    enum BufferFormat
    {
        BUFFER_FORMAT_BGRA = 0,
    };

    struct NewParams
    {
        NewParams(); // all zero, 30 frames per second
        uint32_t        m_Width;
        uint32_t        m_Height;
        ContainerFormat m_ContainerFormat;
        VideoCodec      m_VideoCodec;
        const char*     m_Filename;
        uint32_t        m_Fps;
    };

    // *recorder is left untouched on failure.
    Result New(const NewParams* params, HRecorder* recorder);
    Result Delete(HRecorder recorder);
    Result RecordFrame(HRecorder recorder, const void* frame_buffer, uint32_t frame_buffer_size, BufferFormat format);
    const char* ResultToString(Result result);
}

#endif
