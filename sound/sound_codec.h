// zvSoundCodec: the decoders that turn the encoded bytes of a sound data into raw interleaved PCM
// frames on demand, and the codec context, a fixed pool of open decoders (one per sound instance).
//
// Decoder types are DecoderInfo records on a process-wide list, registered before main by load-time
// initialisers: "WavDecoder" (FORMAT_WAV, score 0) and "VorbisDecoderTremolo" (FORMAT_VORBIS, score 8).
// A decoder reads straight from the caller's bytes and never copies them: those bytes must outlive
// the decoder. The sound system calls every operation here under its lock.
#ifndef SOUND_SOUND_CODEC_H
#define SOUND_SOUND_CODEC_H

#include <stdint.h>

namespace zvSoundCodec
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_OUT_OF_RESOURCES = -1,
        RESULT_INVALID_FORMAT = -2,
        RESULT_DECODE_ERROR = -3,
        RESULT_UNSUPPORTED = -4,
        RESULT_UNKNOWN_ERROR = -1000,
    };

    const char* ResultToString(Result result);

    enum Format
    {
        FORMAT_WAV = 0,
        FORMAT_VORBIS = 1,
    };

    struct Info
    {
        uint32_t m_Rate;          // frames per second
        uint32_t m_Size;          // byte size of the raw data when known, else 0
        uint8_t  m_Channels;
        uint8_t  m_BitsPerSample;
    };

    typedef struct DecodeStreamState* HDecodeStream;

    struct DecoderInfo
    {
        const char* m_Name;
        Format      m_Format;
        int         m_Score;
        // Parses the headers; the bytes stay the caller's and must outlive the stream.
        Result (*m_OpenStream)(const void* buffer, uint32_t buffer_size, HDecodeStream* stream);
        void   (*m_CloseStream)(HDecodeStream stream);
        // Up to `wanted` bytes of PCM; fewer means the data has ended.
        Result (*m_DecodeStream)(HDecodeStream stream, char* buffer, uint32_t wanted, uint32_t* decoded);
        Result (*m_ResetStream)(HDecodeStream stream);
        // Advances as if that many PCM bytes had been decoded.
        Result (*m_SkipInStream)(HDecodeStream stream, uint32_t bytes, uint32_t* skipped);
        void   (*m_GetStreamInfo)(HDecodeStream stream, Info* info);
        DecoderInfo* m_Next;
    };

    // Newest first; never emptied. Fill it before zvSound::Initialize.
    void RegisterDecoder(DecoderInfo* decoder);
    // Exact, case-sensitive match on m_Name; null when there is none.
    const DecoderInfo* FindDecoderByName(const char* name);
    // The highest score of the format, the newest of equal scores; asserts that one exists.
    const DecoderInfo* FindBestDecoder(Format format);
    // Like FindBestDecoder, null when no decoder serves the format.
    const DecoderInfo* FindBestDecoderOrNull(Format format);

    typedef struct CodecContext* HCodecContext;
    typedef struct Decoder* HDecoder;

    struct NewCodecContextParams
    {
        NewCodecContextParams() : m_MaxDecoders(32) {}
        uint32_t m_MaxDecoders;
    };

    HCodecContext New(const NewCodecContextParams& params);
    // Logs "Dangling decoders in codec context (%d)" when decoders are still open.
    void          Delete(HCodecContext context);

    Result NewDecoder(HCodecContext context, Format format, const void* buffer, uint32_t buffer_size, HDecoder* decoder);
    void   DeleteDecoder(HCodecContext context, HDecoder decoder);
    void   GetInfo(HCodecContext context, HDecoder decoder, Info* info);
    Result Decode(HCodecContext context, HDecoder decoder, char* buffer, uint32_t buffer_size, uint32_t* decoded);
    Result Skip(HCodecContext context, HDecoder decoder, uint32_t bytes, uint32_t* skipped);
    Result Reset(HCodecContext context, HDecoder decoder);
    // Number of decoders open in the context.
    uint32_t GetOpenDecoderCount(HCodecContext context);
}

#endif
