// The Ogg Vorbis decoder ("VorbisDecoderTremolo") over Tremor's callback interface, reading the sound
// data's bytes in place.
#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include <tremor/ivorbisfile.h>

#include "sound/sound_codec.h"
#include "zvlib/profile.h"

namespace zvSoundCodec
{
    // A const at namespace scope is local to its file unless declared extern. With external
    // linkage other code can refer to it, which makes the linker keep this object file and its
    // registrar when it comes from a static library.
    extern const int g_TremoloDecoderLinked = 1;

    // The buffer is not copied, so the caller's bytes must outlive the stream. Tremor keeps the
    // address of this struct as its callback source, so it must not move while the file is open.
    struct TremoloStream
    {
        Info           m_Info;
        OggVorbis_File m_File;
        size_t         m_Size;
        size_t         m_Cursor;
        const uint8_t* m_Buffer;
        int64_t        m_SeekTo;    // pending PCM frame of a skip, -1 for none
        int64_t        m_PcmLength; // total PCM frames, below 1 when unknown
    };

    // Returns the number of bytes copied, 0 at the end of the data. With 10 bytes left, a request
    // for 1 x 64 yields 10 and the next one 0.
    static size_t OggRead(void* destination, size_t size, size_t count, void* source)
    {
        TremoloStream* s = (TremoloStream*)source;
        size_t left = s->m_Size - s->m_Cursor;
        size_t n = size * count;
        if (n > left)
            n = left;
        if (n > 0)
            memcpy(destination, s->m_Buffer + s->m_Cursor, n);
        s->m_Cursor += n;
        return n;
    }

    // A position outside the data is refused, so that the cursor never leaves the bytes.
    static int OggSeek(void* source, ogg_int64_t offset, int whence)
    {
        TremoloStream* s = (TremoloStream*)source;
        int64_t base = 0;
        switch (whence)
        {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = (int64_t)s->m_Cursor; break;
        case SEEK_END: base = (int64_t)s->m_Size; break;
        default: return -1;
        }
        int64_t position = base + offset;
        // With 100 bytes and the cursor at 40, a relative seek by -50 would reach -10 and fails
        // with the cursor unchanged. Position 100, just past the last byte, is allowed: reads
        // there return 0.
        if (offset > (int64_t)s->m_Size || offset < -(int64_t)s->m_Size || position < 0 || position > (int64_t)s->m_Size)
            return -1;
        s->m_Cursor = (size_t)position;
        return 0;
    }

    // ov_clear calls this, but there is nothing to release: the bytes belong to the caller, and
    // the struct is freed separately.
    static int OggClose(void*)
    {
        return 0;
    }

    static long OggTell(void* source)
    {
        return (long)((TremoloStream*)source)->m_Cursor;
    }

    static Result TremoloOpenStream(const void* buffer, uint32_t buffer_size, HDecodeStream* stream)
    {
        TremoloStream* s = (TremoloStream*)calloc(1, sizeof(TremoloStream));
        s->m_Buffer = (const uint8_t*)buffer;
        s->m_Size = buffer_size;
        s->m_Cursor = 0;
        ov_callbacks callbacks;
        callbacks.read_func = OggRead;
        callbacks.seek_func = OggSeek;
        callbacks.close_func = OggClose;
        callbacks.tell_func = OggTell;
        // On failure there is no open file to clear, so freeing the struct is enough. From here
        // on, ov_clear has to come before free.
        if (ov_open_callbacks(s, &s->m_File, 0, 0, callbacks) != 0)
        {
            free(s);
            return RESULT_INVALID_FORMAT;
        }
        vorbis_info* vi = ov_info(&s->m_File, -1);
        if (!vi || vi->rate <= 0 || vi->channels <= 0)
        {
            ov_clear(&s->m_File);
            free(s);
            return RESULT_INVALID_FORMAT;
        }
        s->m_Info.m_Rate = (uint32_t)vi->rate;
        // More than 255 channels cannot be played: 0 makes the mixer reject the stream.
        s->m_Info.m_Channels = vi->channels > 255 ? 0 : (uint8_t)vi->channels;
        // Tremor's ov_read delivers 16-bit samples whatever the stream.
        s->m_Info.m_BitsPerSample = 16;
        s->m_Info.m_Size = 0;
        // Negative when Tremor cannot tell the length. TremoloSkipInStream then reports that
        // skipping is unsupported.
        s->m_PcmLength = ov_pcm_total(&s->m_File, -1);
        s->m_SeekTo = -1;
        *stream = (HDecodeStream)s;
        return RESULT_OK;
    }

    static void TremoloCloseStream(HDecodeStream stream)
    {
        assert(stream);
        TremoloStream* s = (TremoloStream*)stream;
        // m_File lives inside the struct, so it must be cleared before the memory goes.
        ov_clear(&s->m_File);
        free(s);
    }

    // Carries out a pending skip first, then fills the buffer. Reaching the end of the stream is
    // no error: the result is OK with a count below wanted, down to 0.
    static Result TremoloDecode(HDecodeStream stream, char* buffer, uint32_t wanted, uint32_t* decoded)
    {
        ZV_PROFILE("SoundCodec", "Tremolo");
        TremoloStream* s = (TremoloStream*)stream;
        if (s->m_SeekTo != -1)
        {
            ov_pcm_seek(&s->m_File, s->m_SeekTo);
            s->m_SeekTo = -1;
        }
        uint32_t total = 0;
        // A single ov_read may return less than asked for, long before the end of the stream, so
        // it is repeated until the buffer is full.
        while (total < wanted)
        {
            int bitstream = 0;
            long n = ov_read(&s->m_File, buffer + total, (int)(wanted - total), &bitstream);
            if (n < 0)
                return RESULT_DECODE_ERROR;
            if (n == 0)
                break;
            total += (uint32_t)n;
        }
        *decoded = total;
        return RESULT_OK;
    }

    // Only notes the target frame, and the next decode does the seek. Several skips in a row add
    // up in m_SeekTo and cost one seek. With 16-bit stereo a frame has 4 bytes, so 1002 bytes skip
    // 250 frames and report 1000.
    static Result TremoloSkipInStream(HDecodeStream stream, uint32_t bytes, uint32_t* skipped)
    {
        TremoloStream* s = (TremoloStream*)stream;
        if (s->m_PcmLength < 1)
        {
            *skipped = 0;
            return RESULT_UNSUPPORTED;
        }
        int64_t position = s->m_SeekTo != -1 ? s->m_SeekTo : (int64_t)ov_pcm_tell(&s->m_File);
        int64_t frame_bytes = (int64_t)s->m_Info.m_Channels * s->m_Info.m_BitsPerSample / 8;
        // Happens for a stream whose channel count was set to 0, and guards the division below.
        if (frame_bytes <= 0)
        {
            *skipped = 0;
            return RESULT_UNSUPPORTED;
        }
        int64_t target = position + (int64_t)bytes / frame_bytes;
        // At frame 990 of 1000, a skip of 100 stereo bytes asks for 25 frames, stops at 1000 and
        // reports 40 bytes.
        if (target > s->m_PcmLength)
            target = s->m_PcmLength;
        // Keeps the difference from going negative, which the unsigned result would turn into a
        // huge count.
        if (target < position)
            target = position;
        s->m_SeekTo = target;
        *skipped = (uint32_t)(frame_bytes * (target - position));
        return RESULT_OK;
    }

    static Result TremoloResetStream(HDecodeStream stream)
    {
        TremoloStream* s = (TremoloStream*)stream;
        ov_raw_seek(&s->m_File, 0);
        // A skip still pending would otherwise move the next decode away from the start again.
        s->m_SeekTo = -1;
        return RESULT_OK;
    }

    static void TremoloGetInfo(HDecodeStream stream, Info* info)
    {
        *info = ((TremoloStream*)stream)->m_Info;
    }

    static DecoderInfo g_TremoloDecoder = {
        "VorbisDecoderTremolo", FORMAT_VORBIS, 8,
        TremoloOpenStream, TremoloCloseStream, TremoloDecode, TremoloResetStream, TremoloSkipInStream, TremoloGetInfo, 0,
    };

    static struct AudioDecoderTremolo
    {
        // Runs during static initialization. The decoder table above is made of constants and
        // addresses, so it is already filled in by then.
        AudioDecoderTremolo() { RegisterDecoder(&g_TremoloDecoder); }
    } g_AudioDecoderTremolo;
}
