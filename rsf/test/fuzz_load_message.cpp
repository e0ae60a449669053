// Fuzz target of the loader: any bytes, loaded as one of the test schema's messages with or without
// offset pointers, give a result code and never a read outside the input, and the same result, block
// size and (offset form) block bytes as the three-pass reference loader. What loads is saved, loaded
// again and, for the offset form, resolved at a new address.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "rsf/rsf_private.h"
#include "rsf/test/proto/rsf_test_rsf.h"
#include "zvlib/memory.h"
#include "zvsdk/zvlib/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const zvRSF::Descriptor* descs[] = { &zvRsfTest_AllTypes_DESCRIPTOR, &zvRsfTest_Repeated_DESCRIPTOR,
                                                &zvRsfTest_Tree_DESCRIPTOR, &zvRsfTest_Maths_DESCRIPTOR,
                                                &zvRsfTest_HasRequiredInner_DESCRIPTOR, &zvRsfTest_Nested_DESCRIPTOR };
    if (size < 1 || size > 0xffffffffu)
        return 0;
    zvLib::SetDebugMode(false); // the loader's warnings would only slow the run down
    const zvRSF::Descriptor* desc = descs[data[0] % (sizeof(descs) / sizeof(descs[0]))];
    uint32_t options = (data[0] & 0x80) ? zvRSF::OPTION_OFFSET_POINTERS : 0;
    // The input in a block of its own exact size.
    uint32_t n = (uint32_t)(size - 1);
    uint8_t* input = (uint8_t*)malloc(n ? n : 1);
    memcpy(input, data + 1, n);

    void* message = 0;
    uint32_t block_size = 0;
    zvRSF::Result result = zvRSF::LoadMessage(input, n, desc, &message, options, &block_size);
    void* reference = 0;
    uint32_t reference_size = 0;
    zvRSF::Result reference_result = zvRSF::LoadMessageThreePass(input, n, desc, &reference, options, &reference_size);
    if (result != reference_result || block_size != reference_size)
        abort();
    if (reference_result == zvRSF::RESULT_OK)
    {
        if ((options & zvRSF::OPTION_OFFSET_POINTERS) && memcmp(message, reference, block_size) != 0)
            abort();
        zvRSF::FreeMessage(reference);
    }
    if (result == zvRSF::RESULT_OK)
    {
        if (options & zvRSF::OPTION_OFFSET_POINTERS)
        {
            void* moved = 0;
            if (zvMemory::AlignedMalloc(&moved, 16, block_size) == zvMemory::RESULT_OK)
            {
                memcpy(moved, message, block_size);
                zvRSF::FreeMessage(message);
                message = moved;
                zvRSF::ResolvePointers(desc, message);
            }
        }
        zvArray<uint8_t> saved;
        if (zvRSF::SaveMessageToArray(message, desc, saved) != zvRSF::RESULT_OK)
            abort();
        void* again = 0;
        if (zvRSF::LoadMessage(saved.Size() ? (const void*)saved.Begin() : "", saved.Size(), desc, &again) != zvRSF::RESULT_OK)
            abort();
        zvRSF::FreeMessage(again);
        zvMemory::AlignedFree(message);
    }
    free(input);
    return 0;
}
