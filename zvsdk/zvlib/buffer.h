// Typed buffers: a buffer holds a number of elements, each with one group of values per declared stream
// (for example three 32-bit floats of position and four bytes of colour), interleaved as an array of
// structs. Buffers are reached through versioned 32-bit handles and carry a guard behind their data that
// every data access checks, so that a writer running past the last element is noticed.
//
// Lifecycle: NewContext once (the handle table), then Create / the queries / Copy / Destroy from one
// thread at a time, then DeleteContext. There is no lock.
#ifndef ZVSDK_ZVLIB_BUFFER_H
#define ZVSDK_ZVLIB_BUFFER_H

#include <stdint.h>

#include "zvsdk/zvlib/hash.h"

namespace zvBuffer
{
    // Slot index in the low 16 bits, version (never 0) in the high 16 bits; 0 is no buffer.
    typedef uint32_t HBuffer;

    enum ValueType
    {
        VALUE_TYPE_UINT8 = 0,
        VALUE_TYPE_UINT16 = 1,
        VALUE_TYPE_UINT32 = 2,
        VALUE_TYPE_UINT64 = 3,
        VALUE_TYPE_INT8 = 4,
        VALUE_TYPE_INT16 = 5,
        VALUE_TYPE_INT32 = 6,
        VALUE_TYPE_INT64 = 7,
        VALUE_TYPE_FLOAT32 = 8,
        MAX_VALUE_TYPE_COUNT = 9,
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_GUARD_INVALID = 1,
        RESULT_ALLOCATION_ERROR = 2,
        RESULT_BUFFER_INVALID = 3,
        RESULT_BUFFER_SIZE_ERROR = 4,
        RESULT_STREAM_SIZE_ERROR = 5,
        RESULT_STREAM_MISSING = 6,
        RESULT_STREAM_TYPE_MISMATCH = 7,
        RESULT_STREAM_COUNT_MISMATCH = 8,
        RESULT_STREAM_MISMATCH = 9,
    };

    struct StreamDeclaration
    {
        zvhash_t  m_Name;
        ValueType m_Type;
        uint8_t   m_Count;      // values per element, at least 1
        uint32_t  m_Flags;      // carried, not read here
        uint32_t  m_Reserved;
    };

    // The bytes written right behind the last element of every buffer.
    static const uint8_t GUARD_VALUES[16] = {
        0xd3, 0xf0, 0x1d, 0xff, 0xd3, 0xf0, 0x1d, 0xff, 0xd3, 0xf0, 0x1d, 0xff, 0xd3, 0xf0, 0x1d, 0xff,
    };

    void NewContext();      // the handle table, 128 free slots; a second call is an assertion failure
    void DeleteContext();   // frees the table, not the buffers still in it

    // count elements laid out from declarations[0 .. num_decl); the element data is not cleared.
    Result Create(uint32_t count, const StreamDeclaration* declarations, uint8_t num_decl, HBuffer* out_buffer);
    // 0 does nothing; a handle that is not current logs an error and frees nothing.
    void   Destroy(HBuffer buffer);
    // Copies every element of src to the start of dst; both must have the same streams.
    Result Copy(HBuffer dst, HBuffer src);

    Result GetBytes(HBuffer buffer, void** out_bytes, uint32_t* out_size);
    // out_stride is counted in values of the stream's type. The optional outputs may be null.
    Result GetStream(HBuffer buffer, zvhash_t stream_name, void** out_stream, uint32_t* out_count,
                     uint32_t* out_components, uint32_t* out_stride);
    Result GetCount(HBuffer buffer, uint32_t* out_count);
    Result GetNumStreams(HBuffer buffer, uint32_t* out_num_streams);
    Result GetStreamName(HBuffer buffer, uint32_t index, zvhash_t* out_name);
    Result GetStreamType(HBuffer buffer, zvhash_t stream_name, ValueType* out_type, uint32_t* out_count);
    Result CheckStreamType(HBuffer buffer, zvhash_t stream_name, ValueType type, uint32_t count);
    Result GetStreamOffset(HBuffer buffer, uint32_t index, uint32_t* out_offset);
    uint32_t GetStructSize(HBuffer buffer);     // bytes per element; 0 for a handle that is not current

    Result ValidateBuffer(HBuffer buffer);
    bool   IsBufferValid(HBuffer buffer);       // current handle and intact guard

    const char* GetResultString(Result result);
    const char* GetValueTypeString(ValueType type);
    uint32_t    GetSizeForValueType(ValueType type);    // 0 for a value that is not a type
}

#endif
