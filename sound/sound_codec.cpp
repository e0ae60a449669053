// The decoder registry and the codec context: a fixed pool of open decoders over the decoder types.
#include <assert.h>
#include <string.h>

#include "sound/sound_codec.h"
#include "zvlib/index_pool.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/array.h"

// Keeps a process-wide linked list of decoder types, and contexts that each own a fixed array of
// decoder slots. NewDecoder picks the type with the best score for a format, takes a slot from the
// index pool and opens a stream in it; later calls go through the slot's function pointers to that
// stream. DeleteDecoder closes the stream and gives the slot back. Nothing here takes a lock, so
// callers must serialise their calls on a context.
#define ZV_LOG_DOMAIN "SOUND"
#include "zvsdk/zvlib/log.h"

namespace zvSoundCodec
{
    // Set to null before any load-time initialiser runs, so decoders may register in whatever
    // order their objects are initialised.
    static DecoderInfo* g_FirstDecoder = 0;

    // Defined beside each decoder: referencing them pulls those objects, and their load-time
    // registrations, into every program that uses the registry.
    extern const int g_WavDecoderLinked;
    extern const int g_TremoloDecoderLinked;
    const int* const volatile g_LinkedDecoders[] = { &g_WavDecoderLinked, &g_TremoloDecoderLinked };

    // A slot of zeros is closed. The array is sized once in New and never grows, so a pointer to a
    // slot can serve as the HDecoder handle.
    struct Decoder
    {
        int                m_Index;
        HDecodeStream      m_Stream;
        const DecoderInfo* m_DecoderInfo;
    };

    struct CodecContext
    {
        zvArray<Decoder> m_Decoders;
        zvIndexPool16    m_DecodersPool;
    };

    const char* ResultToString(Result result)
    {
        switch (result)
        {
        case RESULT_OK: return "RESULT_OK";
        case RESULT_OUT_OF_RESOURCES: return "RESULT_OUT_OF_RESOURCES";
        case RESULT_INVALID_FORMAT: return "RESULT_INVALID_FORMAT";
        case RESULT_DECODE_ERROR: return "RESULT_DECODE_ERROR";
        case RESULT_UNSUPPORTED: return "RESULT_UNSUPPORTED";
        case RESULT_UNKNOWN_ERROR: return "RESULT_UNKNOWN_ERROR";
        }
        return "RESULT_UNKNOWN";
    }

    void RegisterDecoder(DecoderInfo* decoder)
    {
        decoder->m_Next = g_FirstDecoder;
        g_FirstDecoder = decoder;
    }

    const DecoderInfo* FindDecoderByName(const char* name)
    {
        for (const DecoderInfo* d = g_FirstDecoder; d; d = d->m_Next)
        {
            if (strcmp(d->m_Name, name) == 0)
                return d;
        }
        return 0;
    }

    const DecoderInfo* FindBestDecoderOrNull(Format format)
    {
        const DecoderInfo* best = 0;
        for (const DecoderInfo* d = g_FirstDecoder; d; d = d->m_Next)
        {
            // Strictly greater: on a tie the record met first stays, and RegisterDecoder puts new
            // records at the front.
            if (d->m_Format == format && (!best || d->m_Score > best->m_Score))
                best = d;
        }
        return best;
    }

    const DecoderInfo* FindBestDecoder(Format format)
    {
        const DecoderInfo* best = FindBestDecoderOrNull(format);
        assert(best != 0);
        return best;
    }

    HCodecContext New(const NewCodecContextParams& params)
    {
        // The pool hands out 16-bit indices, so a larger count would be cut short by the cast
        // below.
        assert(params.m_MaxDecoders <= 0xFFFF);
        CodecContext* context = new CodecContext();
        context->m_Decoders.SetCapacity(params.m_MaxDecoders);
        context->m_Decoders.SetSize(params.m_MaxDecoders);
        // Delete looks at each slot, opened or not, so the fields must start as null.
        if (params.m_MaxDecoders > 0)
            memset((void*)context->m_Decoders.Begin(), 0, sizeof(Decoder) * params.m_MaxDecoders);
        context->m_DecodersPool.SetCapacity((uint16_t)params.m_MaxDecoders);
        return context;
    }

    uint32_t GetOpenDecoderCount(HCodecContext context)
    {
        return context->m_DecodersPool.Size();
    }

    void Delete(HCodecContext context)
    {
        uint32_t open = GetOpenDecoderCount(context);
        if (open > 0)
            ZV_LOG_ERROR("Dangling decoders in codec context (%d)", (int)open);
        // Their stream states would leak with the context.
        for (uint32_t i = 0; i < context->m_Decoders.Size(); ++i)
        {
            // DeleteDecoder wipes its slot, so a stream still set here belongs to a decoder that
            // was left open.
            Decoder* d = &context->m_Decoders[i];
            if (d->m_DecoderInfo && d->m_Stream)
                d->m_DecoderInfo->m_CloseStream(d->m_Stream);
        }
        delete context;
    }

    Result NewDecoder(HCodecContext context, Format format, const void* buffer, uint32_t buffer_size, HDecoder* decoder)
    {
        if (context->m_DecodersPool.Remaining() == 0)
            return RESULT_OUT_OF_RESOURCES;
        // Looked up before a slot is taken, so an unsupported format leaves nothing to undo.
        const DecoderInfo* info = FindBestDecoderOrNull(format);
        if (!info)
            return RESULT_UNSUPPORTED;
        uint16_t index = context->m_DecodersPool.Pop();
        Decoder* d = &context->m_Decoders[index];
        d->m_Index = index;
        d->m_DecoderInfo = info;
        // Kept apart from the slot until the open succeeds. On failure the slot goes back to the
        // pool and is wiped, and the caller's decoder pointer is left as it was.
        HDecodeStream stream = 0;
        Result result = info->m_OpenStream(buffer, buffer_size, &stream);
        if (result != RESULT_OK)
        {
            context->m_DecodersPool.Push(index);
            memset((void*)d, 0, sizeof(*d));
            return result;
        }
        d->m_Stream = stream;
        *decoder = d;
        return RESULT_OK;
    }

    void DeleteDecoder(HCodecContext context, HDecoder decoder)
    {
        assert(decoder);
        // The stream is closed and the index read before the wipe, since both live in the slot.
        // Afterwards m_DecoderInfo is null, so the handle must not be used again.
        decoder->m_DecoderInfo->m_CloseStream(decoder->m_Stream);
        context->m_DecodersPool.Push((uint16_t)decoder->m_Index);
        memset((void*)decoder, 0, sizeof(*decoder));
    }

    void GetInfo(HCodecContext, HDecoder decoder, Info* info)
    {
        assert(decoder);
        decoder->m_DecoderInfo->m_GetStreamInfo(decoder->m_Stream, info);
    }

    Result Decode(HCodecContext, HDecoder decoder, char* buffer, uint32_t buffer_size, uint32_t* decoded)
    {
        assert(decoder);
        ZV_PROFILE("Sound", "Decode");
        return decoder->m_DecoderInfo->m_DecodeStream(decoder->m_Stream, buffer, buffer_size, decoded);
    }

    Result Skip(HCodecContext context, HDecoder decoder, uint32_t bytes, uint32_t* skipped)
    {
        assert(context);
        assert(decoder);
        return decoder->m_DecoderInfo->m_SkipInStream(decoder->m_Stream, bytes, skipped);
    }

    Result Reset(HCodecContext, HDecoder decoder)
    {
        assert(decoder);
        return decoder->m_DecoderInfo->m_ResetStream(decoder->m_Stream);
    }
}
