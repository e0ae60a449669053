// Typed buffers. Each buffer is one 16-aligned block: the buffer record and its stream records (padded to
// 16 bytes), the element data, and the 16 guard bytes right behind the last element.
#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvsdk/zvlib/buffer.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "zvlib/memory.h"
#include "zvsdk/zvlib/log.h"

namespace zvBuffer
{
    // The record at the head of a buffer's allocation. m_Streams and m_Data point into that same
    // allocation, so neither is freed on its own and the record cannot be moved by copying its
    // bytes.
    struct Buffer
    {
        struct Stream
        {
            zvhash_t m_Name;
            // Set once by Create from CalcStructSize. Copy compares it between buffers, so two
            // buffers match only when their layouts place the stream at the same byte.
            uint32_t m_Offset;      // bytes from the start of an element
            uint8_t  m_ValueType;
            uint8_t  m_ValueCount;
        };

        void*    m_Data;
        Stream*  m_Streams;
        // Bytes from one element to the next, alignment padding included.
        uint32_t m_Stride;
        uint32_t m_Count;
        // Repeats the upper half of the handle. GetBuffer compares the two, so a handle kept after
        // Destroy is refused even when its slot holds a newer buffer.
        uint16_t m_Version;
        uint8_t  m_NumStreams;
    };

    // The table that turns handles into buffers. The functions here share this one instance
    // without locking, so callers must not run them concurrently.
    struct BufferContext
    {
        Buffer** m_Buffers;     // one per slot, null when free
        uint32_t m_Capacity;
        uint32_t m_Version;     // versions are handed out from its low 16 bits
    };

    static BufferContext* g_BufferContext = 0;

    // Starting at 128 and growing by 64, the capacity lands exactly on MAX_SLOTS after 1022 steps,
    // so the highest index is 65535 and still fits the handle.
    static const uint32_t INITIAL_SLOTS = 128;
    static const uint32_t SLOT_GROWTH = 64;
    // A handle keeps the slot index in 16 bits.
    static const uint32_t MAX_SLOTS = 65536;
    static const uint32_t GUARD_SIZE = sizeof(GUARD_VALUES);
    static const uint32_t BLOCK_ALIGNMENT = 16;

    // Uses division instead of a bit mask, so the alignment need not be a power of two, but it
    // must not be 0. For example, 13 aligned to 4 gives 16 / 4 * 4 = 16, and 16 stays 16.
    static inline uint32_t AlignUp(uint32_t value, uint32_t alignment)
    {
        return (value + alignment - 1) / alignment * alignment;
    }

    // Must run before the first buffer is created or looked up, and not again until DeleteContext
    // has run.
    void NewContext()
    {
        assert(g_BufferContext == 0 && "the buffer context already exists");
        BufferContext* ctx = new BufferContext;
        // calloc matters here: a null slot is what marks it as free.
        ctx->m_Buffers = (Buffer**)calloc(INITIAL_SLOTS, sizeof(Buffer*));
        assert(ctx->m_Buffers);
        ctx->m_Capacity = INITIAL_SLOTS;
        ctx->m_Version = 0;
        g_BufferContext = ctx;
    }

    // Releases the table without visiting its slots, so buffers must be destroyed beforehand;
    // afterwards their handles can no longer be resolved. Calling it with no context does nothing.
    void DeleteContext()
    {
        if (!g_BufferContext)
            return;
        free(g_BufferContext->m_Buffers);
        delete g_BufferContext;
        g_BufferContext = 0;
    }

    // The current buffer behind a handle, or null for 0, an index beyond the table, a free slot or
    // another version.
    static Buffer* GetBuffer(HBuffer hbuffer)
    {
        assert(g_BufferContext && "the buffer context does not exist");
        if (hbuffer == 0)
            return 0;
        // The low half is the slot and the high half the version: 0x00030005 means slot 5, version
        // 3.
        uint32_t index = hbuffer & 0xffff;
        uint16_t version = (uint16_t)(hbuffer >> 16);
        if (index >= g_BufferContext->m_Capacity)
            return 0;
        Buffer* buffer = g_BufferContext->m_Buffers[index];
        if (!buffer || buffer->m_Version != version)
            return 0;
        return buffer;
    }

    // Compares the bytes after the last element with the pattern Create wrote there; a difference
    // means something wrote past the element data. With 10 elements of 16 bytes the guard starts
    // at byte 160. With no elements it starts at m_Data itself.
    static bool ValidateGuard(const Buffer* buffer)
    {
        const uint8_t* guard = (const uint8_t*)buffer->m_Data + (size_t)buffer->m_Count * buffer->m_Stride;
        return memcmp(guard, GUARD_VALUES, GUARD_SIZE) == 0;
    }

    // Scans in declaration order. Create does not refuse duplicate names, so a later stream with a
    // repeated name can be reached by index but not by name.
    static const Buffer::Stream* FindStream(const Buffer* buffer, zvhash_t name)
    {
        for (uint32_t i = 0; i < buffer->m_NumStreams; ++i)
        {
            if (buffer->m_Streams[i].m_Name == name)
                return &buffer->m_Streams[i];
        }
        return 0;
    }

    // The stream at a declaration index of a current buffer.
    static Result GetStreamAt(HBuffer hbuffer, uint32_t index, const Buffer::Stream** out_stream)
    {
        Buffer* buffer = GetBuffer(hbuffer);
        if (!buffer)
            return RESULT_BUFFER_INVALID;
        if (index >= buffer->m_NumStreams)
            return RESULT_STREAM_MISSING;
        *out_stream = &buffer->m_Streams[index];
        return RESULT_OK;
    }

    // The first stream of that name of a current buffer.
    static Result GetStreamNamed(HBuffer hbuffer, zvhash_t name, Buffer** out_buffer, const Buffer::Stream** out_stream)
    {
        Buffer* buffer = GetBuffer(hbuffer);
        if (!buffer)
            return RESULT_BUFFER_INVALID;
        const Buffer::Stream* stream = FindStream(buffer, name);
        if (!stream)
            return RESULT_STREAM_MISSING;
        *out_buffer = buffer;
        *out_stream = stream;
        return RESULT_OK;
    }

    // Interleaved layout: every stream starts at a multiple of the largest value size among the
    // streams, and so does the stride. Returns false for a stream without values or of no known type.
    static bool CalcStructSize(const StreamDeclaration* declarations, uint8_t num_decl, uint32_t* offsets,
                               uint32_t* out_stride)
    {
        // The value sizes are 1, 2, 4 and 8, so the largest one present is a multiple of all the
        // others and suits every stream. An unknown type has size 0, does not affect this loop,
        // and is rejected in the next one.
        uint32_t alignment = 1;
        for (uint32_t i = 0; i < num_decl; ++i)
        {
            uint32_t size = GetSizeForValueType(declarations[i].m_Type);
            if (size > alignment)
                alignment = size;
        }
        uint32_t running = 0;
        for (uint32_t i = 0; i < num_decl; ++i)
        {
            const StreamDeclaration& decl = declarations[i];
            uint32_t size = GetSizeForValueType(decl.m_Type);
            if (size == 0)
            {
                ZV_LOG_ERROR("Stream %u has the unknown value type %d", i, (int)decl.m_Type);
                return false;
            }
            if (decl.m_Count == 0)
                return false;
            offsets[i] = running;
            // Rounding after the last stream as well is what makes the stride a multiple of the
            // alignment, so streams stay aligned in every element. Three float32 values followed
            // by three uint8 values get offsets 0 and 12, and the end at 15 is rounded to a stride
            // of 16.
            running = AlignUp(running + decl.m_Count * size, alignment);
        }
        *out_stride = running;
        return true;
    }

    // Hands out the next version: never 0, continuing at 1 after 65535.
    static void SetBuffer(uint32_t index, Buffer* buffer)
    {
        BufferContext* ctx = g_BufferContext;
        assert(index < ctx->m_Capacity);
        assert(ctx->m_Buffers[index] == 0);
        // Version 0 is skipped because slot 0 with version 0 would make the handle 0, which stands
        // for no buffer.
        if ((ctx->m_Version & 0xffff) == 0)
            ctx->m_Version++;
        buffer->m_Version = (uint16_t)(ctx->m_Version & 0xffff);
        // One counter serves all slots, so a slot that is freed and filled again at once gets a
        // version different from its previous one.
        ctx->m_Version++;
        ctx->m_Buffers[index] = buffer;
    }

    // Returns the lowest free index without claiming it; the slot stays free until SetBuffer fills
    // it. If the first scan finds nothing, the table grows once and the second scan finds the
    // first new slot, for example index 128 after growing from 128 to 192.
    static bool FindFreeSlot(uint32_t* out_index)
    {
        BufferContext* ctx = g_BufferContext;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            for (uint32_t i = 0; i < ctx->m_Capacity; ++i)
            {
                if (ctx->m_Buffers[i] == 0)
                {
                    *out_index = i;
                    return true;
                }
            }
            if (attempt > 0 || ctx->m_Capacity + SLOT_GROWTH > MAX_SLOTS)
                break;
            uint32_t capacity = ctx->m_Capacity + SLOT_GROWTH;
            // The result goes into a local first because a failed realloc leaves the old block
            // allocated; the context then keeps its working table.
            Buffer** buffers = (Buffer**)realloc(ctx->m_Buffers, capacity * sizeof(Buffer*));
            if (!buffers)
                break;
            // realloc leaves the added part uninitialised, and stray values there would look like
            // occupied slots.
            memset(buffers + ctx->m_Capacity, 0, SLOT_GROWTH * sizeof(Buffer*));
            ctx->m_Buffers = buffers;
            ctx->m_Capacity = capacity;
        }
        return false;
    }

    // Validates everything and finds a slot before allocating, so the failure paths have nothing
    // to release. The output handle is written only on success. The element data is not
    // initialised here; a count of 0 is accepted and gives a buffer of just records and guard.
    Result Create(uint32_t count, const StreamDeclaration* declarations, uint8_t num_decl, HBuffer* out_buffer)
    {
        assert(g_BufferContext && "the buffer context does not exist");
        if (!declarations || !out_buffer)
            return RESULT_ALLOCATION_ERROR;
        if (num_decl == 0)
            return RESULT_STREAM_SIZE_ERROR;

        // Large enough for any num_decl, which is at most 255.
        uint32_t offsets[256];
        uint32_t stride = 0;
        if (!CalcStructSize(declarations, num_decl, offsets, &stride))
            return RESULT_STREAM_SIZE_ERROR;

        // The block starts on a 16-byte boundary, so a header rounded to 16 puts the element data
        // on one too.
        uint32_t header_size = AlignUp(sizeof(Buffer) + num_decl * sizeof(Buffer::Stream), BLOCK_ALIGNMENT);
        // Computed in 64 bits because the product can exceed 32: 268435456 elements of 16 bytes
        // are exactly 4294967296 bytes, which would wrap to 0. The limit checked below also keeps
        // the 32-bit size in GetBytes from wrapping.
        uint64_t block_size = (uint64_t)header_size + (uint64_t)stride * count + GUARD_SIZE;
        if (block_size > 0xffffffffULL)
        {
            ZV_LOG_ERROR("Buffer of %u elements of %u bytes is too large", count, stride);
            return RESULT_ALLOCATION_ERROR;
        }

        uint32_t index;
        if (!FindFreeSlot(&index))
        {
            ZV_LOG_ERROR("Buffer handle table is full (%u buffers)", g_BufferContext->m_Capacity);
            return RESULT_ALLOCATION_ERROR;
        }

        void* block = 0;
        if (zvMemory::AlignedMalloc(&block, BLOCK_ALIGNMENT, (uint32_t)block_size) != zvMemory::RESULT_OK)
            return RESULT_ALLOCATION_ERROR;

        Buffer* buffer = (Buffer*)block;
        buffer->m_Streams = (Buffer::Stream*)(buffer + 1);
        buffer->m_Data = (uint8_t*)block + header_size;
        buffer->m_Stride = stride;
        buffer->m_Count = count;
        buffer->m_NumStreams = num_decl;
        // A placeholder that SetBuffer replaces.
        buffer->m_Version = 0;
        for (uint32_t i = 0; i < num_decl; ++i)
        {
            Buffer::Stream& stream = buffer->m_Streams[i];
            stream.m_Name = declarations[i].m_Name;
            stream.m_Offset = offsets[i];
            stream.m_ValueType = (uint8_t)declarations[i].m_Type;
            stream.m_ValueCount = declarations[i].m_Count;
        }
        // Has to be in place before the handle is given out, since GetBytes, GetStream and
        // ValidateBuffer refuse a buffer whose guard differs.
        memcpy((uint8_t*)buffer->m_Data + (size_t)stride * count, GUARD_VALUES, GUARD_SIZE);

        // Assigns the version, so the handle can be composed only after this call.
        SetBuffer(index, buffer);
        *out_buffer = index | ((uint32_t)buffer->m_Version << 16);
        return RESULT_OK;
    }

    // Handle 0 is ignored silently, even without a context, while a stale handle is logged and
    // otherwise has no effect. Pointers obtained from GetBytes or GetStream are dead after this
    // call.
    void Destroy(HBuffer hbuffer)
    {
        if (hbuffer == 0)
            return;
        Buffer* buffer = GetBuffer(hbuffer);
        if (!buffer)
        {
            ZV_LOG_ERROR("Stale buffer handle when freeing buffer");
            return;
        }
        // Emptying the slot makes later lookups of this handle fail and offers the index for
        // reuse.
        g_BufferContext->m_Buffers[hbuffer & 0xffff] = 0;
        // One call releases the records, elements and guard together, as they share the
        // allocation.
        zvMemory::AlignedFree(buffer);
    }

    // Copies all source elements to the start of the destination. The streams must agree in order,
    // name, offset, type and value count. The destination may be longer: copying 10 elements into
    // 16 leaves elements 10 to 15 as they were.
    Result Copy(HBuffer dst_buffer, HBuffer src_buffer)
    {
        Buffer* dst = GetBuffer(dst_buffer);
        Buffer* src = GetBuffer(src_buffer);
        if (!dst || !src)
            return RESULT_BUFFER_INVALID;
        if (dst->m_NumStreams != src->m_NumStreams)
            return RESULT_STREAM_COUNT_MISMATCH;
        for (uint32_t i = 0; i < src->m_NumStreams; ++i)
        {
            const Buffer::Stream& s = src->m_Streams[i];
            const Buffer::Stream& d = dst->m_Streams[i];
            if (s.m_Name != d.m_Name || s.m_Offset != d.m_Offset || s.m_ValueType != d.m_ValueType ||
                s.m_ValueCount != d.m_ValueCount)
            {
                ZV_LOG_ERROR("Stream mismatch: src(name: %s, offset: %u, type: %s, count: %u) != "
                             "dst(name: %s, offset: %u, type: %s, count: %u)",
                             zvHashReverseSafe64(s.m_Name), s.m_Offset, GetValueTypeString((ValueType)s.m_ValueType),
                             s.m_ValueCount, zvHashReverseSafe64(d.m_Name), d.m_Offset,
                             GetValueTypeString((ValueType)d.m_ValueType), d.m_ValueCount);
                return RESULT_STREAM_MISMATCH;
            }
        }
        // Matching streams imply the same stride, so comparing element counts is enough to know
        // that the bytes fit.
        if (dst->m_Count < src->m_Count)
            return RESULT_BUFFER_SIZE_ERROR;

        void* dst_bytes;
        void* src_bytes;
        uint32_t dst_size, src_size;
        // Going through GetBytes checks the guards of both buffers, so a damaged source or
        // destination stops the copy before anything is written.
        Result r = GetBytes(dst_buffer, &dst_bytes, &dst_size);
        if (r != RESULT_OK)
            return r;
        r = GetBytes(src_buffer, &src_bytes, &src_size);
        if (r != RESULT_OK)
            return r;
        memcpy(dst_bytes, src_bytes, src_size);
        return RESULT_OK;
    }

    // The size covers the elements with their padding but not the guard. Both outputs are required
    // and stay untouched on failure.
    Result GetBytes(HBuffer hbuffer, void** out_bytes, uint32_t* out_size)
    {
        Buffer* buffer = GetBuffer(hbuffer);
        if (!buffer)
            return RESULT_BUFFER_INVALID;
        if (!ValidateGuard(buffer))
            return RESULT_GUARD_INVALID;
        *out_bytes = buffer->m_Data;
        *out_size = buffer->m_Stride * buffer->m_Count;
        return RESULT_OK;
    }

    // Gives a pointer to the stream's first value in element 0; the same component of the next
    // element lies out_stride values further on. The three number outputs may be null, the pointer
    // output may not.
    Result GetStream(HBuffer hbuffer, zvhash_t stream_name, void** out_stream, uint32_t* out_count,
                     uint32_t* out_components, uint32_t* out_stride)
    {
        Buffer* buffer;
        const Buffer::Stream* stream;
        Result r = GetStreamNamed(hbuffer, stream_name, &buffer, &stream);
        if (r != RESULT_OK)
            return r;
        if (!ValidateGuard(buffer))
            return RESULT_GUARD_INVALID;
        *out_stream = (uint8_t*)buffer->m_Data + stream->m_Offset;
        if (out_count)
            *out_count = buffer->m_Count;
        if (out_components)
            *out_components = stream->m_ValueCount;
        // Counted in values of the stream's type, not in bytes: with a 16-byte element it is 4 for
        // float32 and 16 for uint8. The division leaves no remainder because the stride is a
        // multiple of every value size in the buffer.
        if (out_stride)
            *out_stride = buffer->m_Stride / GetSizeForValueType((ValueType)stream->m_ValueType);
        return RESULT_OK;
    }

    // Does not check the guard, so it still answers for a buffer whose end was overwritten.
    Result GetCount(HBuffer hbuffer, uint32_t* out_count)
    {
        Buffer* buffer = GetBuffer(hbuffer);
        if (!buffer)
            return RESULT_BUFFER_INVALID;
        *out_count = buffer->m_Count;
        return RESULT_OK;
    }

    Result GetNumStreams(HBuffer hbuffer, uint32_t* out_num_streams)
    {
        Buffer* buffer = GetBuffer(hbuffer);
        if (!buffer)
            return RESULT_BUFFER_INVALID;
        *out_num_streams = buffer->m_NumStreams;
        return RESULT_OK;
    }

    // Index 0 is the first declared stream. Walking from 0 up to the number from GetNumStreams
    // reaches all of them, including those with repeated names.
    Result GetStreamName(HBuffer hbuffer, uint32_t index, zvhash_t* out_name)
    {
        const Buffer::Stream* stream;
        Result r = GetStreamAt(hbuffer, index, &stream);
        if (r == RESULT_OK)
            *out_name = stream->m_Name;
        return r;
    }

    // Reads the stream record alone and skips the guard check; out_count is values per element,
    // not elements in the buffer.
    Result GetStreamType(HBuffer hbuffer, zvhash_t stream_name, ValueType* out_type, uint32_t* out_count)
    {
        Buffer* buffer;
        const Buffer::Stream* stream;
        Result r = GetStreamNamed(hbuffer, stream_name, &buffer, &stream);
        if (r != RESULT_OK)
            return r;
        *out_type = (ValueType)stream->m_ValueType;
        *out_count = stream->m_ValueCount;
        return RESULT_OK;
    }

    Result CheckStreamType(HBuffer hbuffer, zvhash_t stream_name, ValueType type, uint32_t count)
    {
        ValueType stream_type;
        uint32_t stream_count;
        Result r = GetStreamType(hbuffer, stream_name, &stream_type, &stream_count);
        if (r != RESULT_OK)
            return r;
        // The type is compared first, so a stream that differs in both type and count reports the
        // type mismatch.
        if (stream_type != type)
            return RESULT_STREAM_TYPE_MISMATCH;
        if (stream_count != count)
            return RESULT_STREAM_COUNT_MISMATCH;
        return RESULT_OK;
    }

    // The offset is in bytes from the start of an element, unlike the stride from GetStream, which
    // counts values.
    Result GetStreamOffset(HBuffer hbuffer, uint32_t index, uint32_t* out_offset)
    {
        const Buffer::Stream* stream;
        Result r = GetStreamAt(hbuffer, index, &stream);
        if (r == RESULT_OK)
            *out_offset = stream->m_Offset;
        return r;
    }

    // Returns the stride including padding. 0 can only mean an unusable handle, because Create
    // requires at least one stream and at least one value in each.
    uint32_t GetStructSize(HBuffer hbuffer)
    {
        Buffer* buffer = GetBuffer(hbuffer);
        return buffer ? buffer->m_Stride : 0;
    }

    // Tells an unresolvable handle apart from a live buffer with a damaged guard; IsBufferValid
    // folds both into false.
    Result ValidateBuffer(HBuffer hbuffer)
    {
        Buffer* buffer = GetBuffer(hbuffer);
        if (!buffer)
            return RESULT_BUFFER_INVALID;
        return ValidateGuard(buffer) ? RESULT_OK : RESULT_GUARD_INVALID;
    }

    bool IsBufferValid(HBuffer hbuffer)
    {
        return ValidateBuffer(hbuffer) == RESULT_OK;
    }

    const char* GetResultString(Result result)
    {
// Turns an enumerator into a case that returns its own spelling, a string literal the caller must
// not free. The value type names below use it too, so it is undefined only after them.
#define ZV_BUFFER_CASE(x) case x: return #x;
        switch (result)
        {
            ZV_BUFFER_CASE(RESULT_OK)
            ZV_BUFFER_CASE(RESULT_GUARD_INVALID)
            ZV_BUFFER_CASE(RESULT_ALLOCATION_ERROR)
            ZV_BUFFER_CASE(RESULT_BUFFER_INVALID)
            ZV_BUFFER_CASE(RESULT_BUFFER_SIZE_ERROR)
            ZV_BUFFER_CASE(RESULT_STREAM_SIZE_ERROR)
            ZV_BUFFER_CASE(RESULT_STREAM_MISSING)
            ZV_BUFFER_CASE(RESULT_STREAM_TYPE_MISMATCH)
            ZV_BUFFER_CASE(RESULT_STREAM_COUNT_MISMATCH)
            ZV_BUFFER_CASE(RESULT_STREAM_MISMATCH)
        }
        // Reached by a number outside the enumeration. With no default label in the switch,
        // compilers can warn when a new result lacks a case.
        return "buffer: Unknown result";
    }

    const char* GetValueTypeString(ValueType type)
    {
        switch (type)
        {
            ZV_BUFFER_CASE(VALUE_TYPE_UINT8)
            ZV_BUFFER_CASE(VALUE_TYPE_UINT16)
            ZV_BUFFER_CASE(VALUE_TYPE_UINT32)
            ZV_BUFFER_CASE(VALUE_TYPE_UINT64)
            ZV_BUFFER_CASE(VALUE_TYPE_INT8)
            ZV_BUFFER_CASE(VALUE_TYPE_INT16)
            ZV_BUFFER_CASE(VALUE_TYPE_INT32)
            ZV_BUFFER_CASE(VALUE_TYPE_INT64)
            ZV_BUFFER_CASE(VALUE_TYPE_FLOAT32)
            case MAX_VALUE_TYPE_COUNT: break;
        }
#undef ZV_BUFFER_CASE
        return "buffer: Unknown value type";
    }

    // CalcStructSize takes 0 as the sign of an unknown type. The other sizes must remain powers of
    // two, since the layout relies on the largest being a multiple of the rest.
    uint32_t GetSizeForValueType(ValueType type)
    {
        switch (type)
        {
            case VALUE_TYPE_UINT8:   return 1;
            case VALUE_TYPE_UINT16:  return 2;
            case VALUE_TYPE_UINT32:  return 4;
            case VALUE_TYPE_UINT64:  return 8;
            case VALUE_TYPE_INT8:    return 1;
            case VALUE_TYPE_INT16:   return 2;
            case VALUE_TYPE_INT32:   return 4;
            case VALUE_TYPE_INT64:   return 8;
            case VALUE_TYPE_FLOAT32: return 4;
            case MAX_VALUE_TYPE_COUNT: break;
        }
        return 0;
    }
}
