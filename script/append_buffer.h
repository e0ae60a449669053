// Collecting bytes of unknown total size (inflated data, HTTP bodies) in a byte array that grows in
// large steps and never past a limit. The steps grow with the array (at least doubling it), so that
// collecting n bytes copies O(n) bytes however small the pieces and however large the total.
#ifndef SCRIPT_APPEND_BUFFER_H
#define SCRIPT_APPEND_BUFFER_H

#include <stdint.h>

#include "zvsdk/zvlib/array.h"

namespace zvScript
{
    // The longest string LuaJIT makes: where collected bytes end up, and within the arrays' 32-bit sizes.
    static const uint32_t MAX_APPEND_BUFFER_SIZE = 0x7FFFFF00u;

    // Appends `size` bytes, growing the capacity by the largest of the missing room, `min_growth` and
    // the capacity itself. False, with nothing appended, when the array would hold more than max_size
    // bytes.
    template <typename T>
    bool AppendToBuffer(zvArray<T>* buffer, const void* data, uint32_t size, uint32_t min_growth,
                        uint32_t max_size = MAX_APPEND_BUFFER_SIZE)
    {
        static_assert(sizeof(T) == 1, "a byte array");
        if (size > max_size - buffer->Size())
            return false;
        if (buffer->Remaining() < size)
        {
            uint32_t missing = size - buffer->Remaining();
            uint32_t growth = missing > min_growth ? missing : min_growth;
            if (growth < buffer->Capacity())
                growth = buffer->Capacity();
            uint32_t room = max_size - buffer->Capacity();
            buffer->OffsetCapacity((int32_t)(growth < room ? growth : room));
        }
        buffer->PushArray((const T*)data, size);
        return true;
    }
}

#endif
