// What the two loaders share (load.cpp, the three-pass reference, and load_two_pass.cpp): the load
// context and its bump allocator, the view of a struct being filled, the count key and the defaults.
#ifndef RSF_LOAD_PRIVATE_H
#define RSF_LOAD_PRIVATE_H

#include <stdint.h>

#include "rsf/rsf_private.h"
#include "zvsdk/zvlib/hash.h"

namespace zvRSF
{
    // Sub-messages nested deeper than this are refused. Only a schema that contains itself through a
    // repeated field can nest without bound, and there hostile input could otherwise exhaust the
    // stack. Threads that load messages get a stack that holds this depth (the resource loader
    // thread's is sized for it, sanitizer builds included).
    static const uint32_t MAX_NESTING = 100;

    // The reference loader's element-count table (load.cpp).
    struct ArrayCounts;

    struct LoadContext
    {
        ArrayCounts* m_ArrayCount;
        // Addresses as integers: during the sizing pass the block does not exist and m_Start is 0.
        uintptr_t m_Start;
        uintptr_t m_End;
        uintptr_t m_Current;
        bool      m_DryRun;
        uint32_t  m_Options;
    };

    // One struct being filled (the root, an inline sub-message or an array element). m_Start is null
    // during the sizing pass.
    struct Message
    {
        const Descriptor* m_MessageDescriptor;
        char*             m_Start;
        char*             m_End;
        bool              m_DryRun;
    };

    inline uint32_t CountKey(uint32_t number, uint32_t start)
    {
        uint8_t key[8];
        for (int i = 0; i < 4; ++i)
        {
            key[i] = (uint8_t)(number >> (8 * i));
            key[4 + i] = (uint8_t)(start >> (8 * i));
        }
        return zvHashBufferNoReverse32(key, sizeof(key));
    }

    // Hands out `size` bytes at the current position, 16-aligned when asked. In the fill pass a request
    // beyond the block fails; the sizing pass measured the block, so that means a broken invariant.
    inline bool Alloc(LoadContext* ctx, uint64_t size, bool align, uintptr_t* out)
    {
        uintptr_t at = ctx->m_Current;
        if (align)
            at = (at + 15) & ~(uintptr_t)15;
        if (!ctx->m_DryRun && (at > ctx->m_End || size > ctx->m_End - at))
            return false;
        ctx->m_Current = at + size;
        *out = at;
        return true;
    }

    // What a pointer member holds for the address `address`.
    inline uintptr_t Ref(const LoadContext* ctx, uintptr_t address)
    {
        return (ctx->m_Options & OPTION_OFFSET_POINTERS) ? address - ctx->m_Start : address;
    }

    // The next element of a repeated field whose array the counting pass sized; the check keeps even
    // a fault of that guarantee inside the block.
    inline bool NextElement(LoadContext* ctx, RepeatedField* field, uint32_t element_size, char** element)
    {
        uintptr_t base = field->m_Array;
        if (ctx->m_Options & OPTION_OFFSET_POINTERS)
            base += ctx->m_Start;
        uintptr_t at = base + (uintptr_t)field->m_ArrayCount * element_size;
        if (at < ctx->m_Start || at > ctx->m_End || element_size > ctx->m_End - at)
            return false;
        ++field->m_ArrayCount;
        *element = (char*)at;
        return true;
    }

    inline uint32_t ElementSize(const FieldDescriptor* field)
    {
        switch (field->m_Type)
        {
        case TYPE_MESSAGE: return field->m_MessageDescriptor->m_Size;
        case TYPE_STRING:  return sizeof(const char*);
        default:           return (uint32_t)ScalarTypeSize(field->m_Type);
        }
    }

    // Defaults of a field that the input did not give. `in_absent_message`: the field belongs to an
    // optional sub-message that is absent as a whole. Warnings are logged in the dry run only.
    Result ApplyDefault(LoadContext* ctx, Message* msg, const FieldDescriptor* field, bool in_absent_message);
}

#endif
