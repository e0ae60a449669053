// The one reallocation routine behind every zvArray<T>::SetCapacity.
#include "zvsdk/zvlib/array.h"

#include <assert.h>
#include <new>
#include <string.h>

namespace zvArrayUtil
{
    void SetCapacity(uint32_t capacity, uint32_t type_size, uintptr_t* first, uintptr_t* last, uintptr_t* end)
    {
        uint32_t old_capacity = (uint32_t)((*last - *first) / type_size);
        if (capacity == old_capacity)
            return;

        // The block size is a 32-bit byte count; a product that wraps would hand out a block far
        // smaller than the slots that are then written.
        uint64_t byte_count = (uint64_t)capacity * type_size;
        assert(byte_count <= 0xffffffffULL && "SetCapacity size does not fit in 32 bits");

        uint8_t* new_storage = 0;
        if (capacity > 0)
        {
            new_storage = new (std::nothrow) uint8_t[(uint32_t)byte_count];
            assert(new_storage != 0 && "SetCapacity could not allocate memory");
        }

        uint32_t old_size = (uint32_t)((*end - *first) / type_size);
        uint32_t new_size = old_size < capacity ? old_size : capacity;

        if (old_capacity > 0)
        {
            if (new_size > 0)
                memcpy(new_storage, (const void*)*first, (size_t)new_size * type_size);
            delete[] (uint8_t*)*first;
        }

        *first = (uintptr_t)new_storage;
        *end = (uintptr_t)(new_storage + (size_t)new_size * type_size);
        *last = (uintptr_t)(new_storage + (size_t)capacity * type_size);
    }
}
