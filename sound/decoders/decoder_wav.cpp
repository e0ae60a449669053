// The WAV reader ("WavDecoder"): PCM sample data straight out of the file's "data" chunk.
#include <assert.h>
#include <string.h>

#include "sound/sound_codec.h"
#include "zvlib/profile.h"

#define ZV_LOG_DOMAIN "SOUND"
#include "zvsdk/zvlib/log.h"

namespace zvSoundCodec
{
    // extern gives the constant external linkage, so that code elsewhere can refer to it and have
    // this file linked in with its registrar.
    extern const int g_WavDecoderLinked = 1;

    // m_Buffer points at the first sample inside the caller's data, which must outlive the stream.
    // m_Cursor counts bytes from there and stays within m_Info.m_Size.
    struct WavStream
    {
        Info           m_Info;
        uint32_t       m_Cursor;
        const uint8_t* m_Buffer;
    };

    // Puts the bytes together one by one, so it reads little-endian values on any host and at any
    // alignment. The bytes 44 AC 00 00 give 44100.
    static uint32_t ReadU32(const uint8_t* p)
    {
        return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    }

    static uint16_t ReadU16(const uint8_t* p)
    {
        return (uint16_t)(p[0] | (p[1] << 8));
    }

    static Result WavOpenStream(const void* buffer, uint32_t buffer_size, HDecodeStream* stream)
    {
        const uint8_t* bytes = (const uint8_t*)buffer;
        // The length is tested first, since the comparisons read up to byte 12.
        if (buffer_size < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0)
            return RESULT_INVALID_FORMAT;

        Info info;
        memset(&info, 0, sizeof(info));
        const uint8_t* data = 0;
        bool fmt_found = false;
        // 64 bits wide, because a chunk may declare nearly 4 GiB: a 32-bit offset could wrap
        // around and walk the same chunks again.
        uint64_t offset = 12;
        while (offset + 8 <= buffer_size)
        {
            const uint8_t* chunk = bytes + offset;
            uint32_t chunk_size = ReadU32(chunk + 4);
            if (memcmp(chunk, "fmt ", 4) == 0)
            {
                // 8 bytes of chunk header and 16 of format fields. The last field read, the bit
                // depth, ends at byte 24.
                if (offset + 24 > buffer_size)
                {
                    ZV_LOG_WARNING("WAV sound data seems corrupt or truncated at position %d out of %d", (int)offset,
                                   (int)buffer_size);
                    return RESULT_INVALID_FORMAT;
                }
                uint16_t format = ReadU16(chunk + 8);
                uint16_t bits = ReadU16(chunk + 22);
                if (format != 1)
                {
                    ZV_LOG_WARNING("Only wav-files with 8 or 16 bit PCM format (format=1) supported, got format=%d and bitdepth=%d",
                                   format, bits);
                    return RESULT_INVALID_FORMAT;
                }
                // The cast alone would turn 258 channels into 2. The tests on the full 16-bit
                // values further down replace such results with 0.
                info.m_Channels = (uint8_t)ReadU16(chunk + 10);
                info.m_Rate = ReadU32(chunk + 12);
                info.m_BitsPerSample = (uint8_t)bits;
                // A rate of 0 would divide by zero in the resampler's step.
                if (info.m_Rate == 0)
                {
                    ZV_LOG_WARNING("WAV sound data has a sample rate of 0");
                    return RESULT_INVALID_FORMAT;
                }
                // Channel counts and bit depths above 255 cannot be played; keep them out of the
                // 8-bit fields as something the mixer rejects.
                if (ReadU16(chunk + 10) > 255)
                    info.m_Channels = 0;
                if (bits > 255)
                    info.m_BitsPerSample = 0;
                fmt_found = true;
            }
            else if (memcmp(chunk, "data", 4) == 0)
            {
                // Only noted here, as the format chunk may still follow. The search goes on until
                // both have been found, in either order.
                data = chunk + 8;
                // The declared size may claim more bytes than follow: only those present are read.
                uint64_t present = buffer_size - (offset + 8);
                // A chunk that declares 1000 bytes with 600 left in the file gets a size of 600.
                // The cast loses nothing, as present is below the 32-bit buffer_size.
                info.m_Size = chunk_size < present ? chunk_size : (uint32_t)present;
            }
            if (fmt_found && data)
                break;
            // Chunks of odd size are followed by one pad byte.
            offset += 8 + (uint64_t)chunk_size + (chunk_size & 1);
        }
        if (!fmt_found || !data)
            return RESULT_INVALID_FORMAT;

        // Only whole frames: a trailing partial frame cannot be mixed.
        uint32_t frame_bytes = (uint32_t)info.m_Channels * (info.m_BitsPerSample / 8);
        // Zero channels or fewer than 8 bits make frame_bytes 0, which must not reach the modulo.
        // With 16-bit stereo, 1003 bytes are cut to 1000.
        if (frame_bytes > 0)
            info.m_Size -= info.m_Size % frame_bytes;

        // Allocated after the last check, so the error returns above have nothing to free.
        WavStream* wav = new WavStream;
        wav->m_Info = info;
        wav->m_Cursor = 0;
        wav->m_Buffer = data;
        *stream = (HDecodeStream)wav;
        return RESULT_OK;
    }

    static void WavCloseStream(HDecodeStream stream)
    {
        assert(stream);
        delete (WavStream*)stream;
    }

    // Copies the samples as stored, without conversion. At the end of the data it still returns
    // OK, with a count of 0.
    static Result WavDecodeStream(HDecodeStream stream, char* buffer, uint32_t wanted, uint32_t* decoded)
    {
        ZV_PROFILE("SoundCodec", "Wav");
        WavStream* wav = (WavStream*)stream;
        assert(wav->m_Cursor <= wav->m_Info.m_Size);
        // Unsigned, so it relies on the cursor never passing the size: otherwise the difference
        // would wrap to a huge count.
        uint32_t left = wav->m_Info.m_Size - wav->m_Cursor;
        uint32_t n = wanted < left ? wanted : left;
        if (n > 0)
            memcpy(buffer, wav->m_Buffer + wav->m_Cursor, n);
        wav->m_Cursor += n;
        *decoded = n;
        return RESULT_OK;
    }

    // The cursor is relative to the sample data, so 0 is the first sample and not the file header.
    static Result WavResetStream(HDecodeStream stream)
    {
        ((WavStream*)stream)->m_Cursor = 0;
        return RESULT_OK;
    }

    // Takes effect at once, as moving the cursor is all there is to do. Near the end it skips what
    // is left and reports that smaller number.
    static Result WavSkipInStream(HDecodeStream stream, uint32_t bytes, uint32_t* skipped)
    {
        WavStream* wav = (WavStream*)stream;
        uint32_t left = wav->m_Info.m_Size - wav->m_Cursor;
        uint32_t n = bytes < left ? bytes : left;
        wav->m_Cursor += n;
        *skipped = n;
        return RESULT_OK;
    }

    static void WavGetInfo(HDecodeStream stream, Info* info)
    {
        *info = ((WavStream*)stream)->m_Info;
    }

    static DecoderInfo g_WavDecoder = {
        "WavDecoder", FORMAT_WAV, 0,
        WavOpenStream, WavCloseStream, WavDecodeStream, WavResetStream, WavSkipInStream, WavGetInfo, 0,
    };

    static struct AudioDecoderWav
    {
        // Registers the decoder during static initialization, with a table that needs no run-time
        // setup of its own.
        AudioDecoderWav() { RegisterDecoder(&g_WavDecoder); }
    } g_AudioDecoderWav;
}
