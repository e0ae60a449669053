// "bufferc": the description's streams become one interleaved typed buffer. The buffer has as many
// elements as the longest stream; shorter streams are padded with zeros (and logged). A reload builds
// the new buffer beside the old one and swaps only on success, so holders keep a working buffer when a
// broken file arrives.
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/proto/buffer_desc_rsf.h"
#include "gamesys/resources/res_buffer.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // A 255-component count and stream count are what the buffer's 8-bit fields hold.
    static const uint32_t MAX_STREAMS = 255;
    // Checked before the count is narrowed to uint8_t in the declaration, where 256 would turn
    // into 0.
    static const uint32_t MAX_VALUE_COUNT = 255;

    // Counts the single values a stream supplies, not its elements, by reading the array that its
    // type selects. The 8, 16 and 32 bit types share one array per signedness, while the 64 bit
    // types and floats have their own. BuildBuffer divides the result to get elements and later
    // uses it undivided as the read limit.
    static uint32_t ValueCountOf(const zvBufferRSF::StreamDesc& s)
    {
        switch (s.m_ValueType)
        {
        case zvBufferRSF::VALUE_TYPE_UINT8:
        case zvBufferRSF::VALUE_TYPE_UINT16:
        case zvBufferRSF::VALUE_TYPE_UINT32: return s.m_Ui.m_Count;
        case zvBufferRSF::VALUE_TYPE_INT8:
        case zvBufferRSF::VALUE_TYPE_INT16:
        case zvBufferRSF::VALUE_TYPE_INT32: return s.m_I.m_Count;
        case zvBufferRSF::VALUE_TYPE_UINT64: return s.m_Ui64.m_Count;
        case zvBufferRSF::VALUE_TYPE_INT64: return s.m_I64.m_Count;
        case zvBufferRSF::VALUE_TYPE_FLOAT32: return s.m_F.m_Count;
        }
        // Reached only for a type outside the list, which BuildBuffer refuses before it calls
        // this.
        return 0;
    }

    // Stores value k of the description's stream (0 past its end) into `out`, converted to the type.
    static void StoreValue(const zvBufferRSF::StreamDesc& s, uint32_t k, void* out)
    {
        // Each type must read the same array that ValueCountOf counts for it, because k is checked
        // against that count by the caller and not here. Change the two switches together.
        switch (s.m_ValueType)
        {
        // Narrowing has no range check and keeps the low bits: 300 in a uint8 stream is stored as
        // 44.
        case zvBufferRSF::VALUE_TYPE_UINT8: *(uint8_t*)out = (uint8_t)s.m_Ui.m_Data[k]; break;
        case zvBufferRSF::VALUE_TYPE_UINT16: *(uint16_t*)out = (uint16_t)s.m_Ui.m_Data[k]; break;
        case zvBufferRSF::VALUE_TYPE_UINT32: *(uint32_t*)out = s.m_Ui.m_Data[k]; break;
        case zvBufferRSF::VALUE_TYPE_UINT64: *(uint64_t*)out = s.m_Ui64.m_Data[k]; break;
        case zvBufferRSF::VALUE_TYPE_INT8: *(int8_t*)out = (int8_t)s.m_I.m_Data[k]; break;
        case zvBufferRSF::VALUE_TYPE_INT16: *(int16_t*)out = (int16_t)s.m_I.m_Data[k]; break;
        case zvBufferRSF::VALUE_TYPE_INT32: *(int32_t*)out = s.m_I.m_Data[k]; break;
        case zvBufferRSF::VALUE_TYPE_INT64: *(int64_t*)out = s.m_I64.m_Data[k]; break;
        case zvBufferRSF::VALUE_TYPE_FLOAT32: *(float*)out = s.m_F.m_Data[k]; break;
        }
    }

    // A range test, so it relies on the enumerators being contiguous, with UINT8 the lowest and
    // FLOAT32 the highest.
    static bool IsKnownType(int32_t type)
    {
        return type >= zvBufferRSF::VALUE_TYPE_UINT8 && type <= zvBufferRSF::VALUE_TYPE_FLOAT32;
    }

    // The buffer of a description, or false (logged) with *out_buffer 0.
    static bool BuildBuffer(const zvBufferRSF::BufferDesc* desc, zvBuffer::HBuffer* out_buffer, uint64_t* out_count)
    {
        *out_buffer = 0;
        uint32_t stream_count = desc->m_Streams.m_Count;
        // The upper limit also keeps the loop inside the fixed decls array and the count inside
        // the uint8_t passed to Create.
        if (stream_count == 0 || stream_count > MAX_STREAMS)
        {
            ZV_LOG_ERROR("A buffer needs 1 to %u streams, the description has %u", MAX_STREAMS, stream_count);
            return false;
        }
        zvBuffer::StreamDeclaration decls[MAX_STREAMS];
        uint32_t element_count = 0;
        // First pass: validate every stream and find the longest, since the buffer's length must
        // be known before it is created. With 12 values at 3 per element and 10 values at 2, the
        // streams have 4 and 5 elements, so the buffer gets 5 and the first stream ends in three
        // zeros.
        for (uint32_t i = 0; i < stream_count; ++i)
        {
            const zvBufferRSF::StreamDesc& s = desc->m_Streams.m_Data[i];
            if (!IsKnownType(s.m_ValueType))
            {
                ZV_LOG_ERROR("Could not build stream data of unknown type.");
                return false;
            }
            // Zero has to be refused here because the element count below divides by it.
            if (s.m_ValueCount == 0 || s.m_ValueCount > MAX_VALUE_COUNT)
            {
                ZV_LOG_ERROR("Stream '%s' has %u values per element; 1 to %u are allowed", s.m_Name, s.m_ValueCount,
                             MAX_VALUE_COUNT);
                return false;
            }
            // A declaration field that is not assigned below then reads as zero instead of
            // leftover stack content.
            memset(&decls[i], 0, sizeof(decls[i]));
            decls[i].m_Name = zvHashString64(s.m_Name);
            // The number passes through unchanged, so both enums must number their types alike.
            decls[i].m_Type = (zvBuffer::ValueType)s.m_ValueType;
            decls[i].m_Count = (uint8_t)s.m_ValueCount;
            // Rounds down to whole elements: 7 values at 3 per element count as 2. The seventh is
            // stored only if another stream makes the buffer longer; element 2 then holds it and
            // two zeros.
            uint32_t n = ValueCountOf(s) / s.m_ValueCount;
            if (n > element_count)
                element_count = n;
        }

        zvBuffer::HBuffer buffer = 0;
        // Comes after all the checks, so the refusals above have no buffer to destroy. Once this
        // succeeds, a failing path must destroy it.
        zvBuffer::Result r = zvBuffer::Create(element_count, decls, (uint8_t)stream_count, &buffer);
        if (r != zvBuffer::RESULT_OK)
        {
            ZV_LOG_ERROR("Unable to create buffer (%d)", r);
            return false;
        }

        for (uint32_t i = 0; i < stream_count; ++i)
        {
            const zvBufferRSF::StreamDesc& s = desc->m_Streams.m_Data[i];
            void* data = 0;
            uint32_t count = 0, components = 0, stride = 0;
            if (zvBuffer::GetStream(buffer, decls[i].m_Name, &data, &count, &components, &stride) != zvBuffer::RESULT_OK)
            {
                ZV_LOG_ERROR("Could not get raw bytes from buffer resource.");
                zvBuffer::Destroy(buffer);
                return false;
            }
            uint32_t value_size = zvBuffer::GetSizeForValueType(decls[i].m_Type);
            uint32_t available = ValueCountOf(s);
            uint8_t* element = (uint8_t*)data;
            for (uint32_t e = 0; e < count; ++e)
            {
                for (uint32_t c = 0; c < components; ++c)
                {
                    // Flat index into the description's packed values: with 3 components,
                    // component 1 of element 2 is value 7.
                    uint32_t k = e * components + c;
                    uint8_t* out = element + c * value_size;
                    if (k < available)
                        StoreValue(s, k, out);
                    else
                    {
                        // Logged once per padded value, so a stream that is 2 elements of 3
                        // components short writes six lines.
                        memset(out, 0, value_size);
                        ZV_LOG_ERROR("Trying to get stream data outside of input RSF array.");
                    }
                }
                // The stride is in values of this stream's type, not bytes: a stride of 5 on a
                // float stream advances 20 bytes.
                element += (size_t)stride * value_size;
            }
        }
        *out_buffer = buffer;
        *out_count = element_count;
        // The caller now owns the buffer. The description remains the caller's to free, whether
        // this returns true or false.
        return true;
    }

    // The caller owns the returned message and must free it; null means the failure is already
    // logged. The path serves the log only and may be null.
    static zvBufferRSF::BufferDesc* LoadDesc(const char* path, const void* bytes, uint32_t size)
    {
        zvBufferRSF::BufferDesc* desc = 0;
        zvRSF::Result r = zvRSF::LoadMessage(bytes, size, &desc);
        if (r != zvRSF::RESULT_OK)
        {
            ZV_LOG_ERROR("Buffer description %s could not be loaded (%d)", path ? path : "<memory>", (int)r);
            return 0;
        }
        return desc;
    }

    // Parses only, and passes the message through m_PreloadData to ResBufferCreate, which takes
    // ownership. A description that parses but breaks a stream rule therefore passes here and
    // fails in create.
    zvResource::Result ResBufferPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvBufferRSF::BufferDesc* desc = LoadDesc(params.m_Filename, params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return zvResource::RESULT_RSF_ERROR;
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    // On success the record owns the description and the buffer until ResBufferDestroy. On failure
    // the description is freed here, even when it came from the preload pass.
    zvResource::Result ResBufferCreate(const zvResource::ResourceCreateParams& params)
    {
        zvBufferRSF::BufferDesc* desc = (zvBufferRSF::BufferDesc*)params.m_PreloadData;
        if (!desc)
        {
            // Loaded without a preload pass.
            desc = LoadDesc(params.m_Filename, params.m_Buffer, params.m_BufferSize);
            if (!desc)
                return zvResource::RESULT_RSF_ERROR;
        }
        BufferResource* resource = new BufferResource;
        // Starts m_Version at 0 for the reloads to count from.
        memset(resource, 0, sizeof(*resource));
        resource->m_BufferRSF = desc;
        if (!BuildBuffer(desc, &resource->m_Buffer, &resource->m_ElementCount))
        {
            ZV_LOG_ERROR("Buffer resource %s could not be built", params.m_Filename);
            // BuildBuffer leaves no buffer behind when it returns false, so only the message and
            // the record are released.
            zvRSF::FreeMessage(desc);
            delete resource;
            return zvResource::RESULT_INVALID_DATA;
        }
        params.m_Resource->m_Resource = resource;
        params.m_Resource->m_ResourceSize = (uint32_t)sizeof(*resource) + zvBuffer::GetStructSize(resource->m_Buffer) *
                                            (uint32_t)resource->m_ElementCount;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResBufferDestroy(const zvResource::ResourceDestroyParams& params)
    {
        BufferResource* resource = (BufferResource*)params.m_Resource->m_Resource;
        zvRSF::FreeMessage(resource->m_BufferRSF);
        zvBuffer::Destroy(resource->m_Buffer);
        delete resource;
        return zvResource::RESULT_OK;
    }

    // Keeps the record at its address and replaces what it owns. Each return before the swap
    // leaves the old description, buffer and version as they were.
    zvResource::Result ResBufferRecreate(const zvResource::ResourceRecreateParams& params)
    {
        // Content handed over as a message is not a buffer description.
        if (params.m_Message || !params.m_Buffer)
            return zvResource::RESULT_NOT_SUPPORTED;
        zvBufferRSF::BufferDesc* desc = LoadDesc(params.m_Filename, params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return zvResource::RESULT_RSF_ERROR;
        zvBuffer::HBuffer buffer = 0;
        uint64_t count = 0;
        if (!BuildBuffer(desc, &buffer, &count))
        {
            ZV_LOG_ERROR("Buffer resource %s could not be rebuilt; it keeps its buffer",
                         params.m_Filename ? params.m_Filename : "<memory>");
            zvRSF::FreeMessage(desc);
            return zvResource::RESULT_INVALID_DATA;
        }
        // No step from here on returns early, so the old parts are freed only once both
        // replacements exist. A holder that copied the old handle must read m_Buffer again, which
        // the version change signals.
        BufferResource* resource = (BufferResource*)params.m_Resource->m_Resource;
        zvRSF::FreeMessage(resource->m_BufferRSF);
        zvBuffer::Destroy(resource->m_Buffer);
        resource->m_BufferRSF = desc;
        resource->m_Buffer = buffer;
        resource->m_ElementCount = count;
        ++resource->m_Version;
        params.m_Resource->m_ResourceSize =
            (uint32_t)sizeof(*resource) + zvBuffer::GetStructSize(buffer) * (uint32_t)count;
        return zvResource::RESULT_OK;
    }
}
