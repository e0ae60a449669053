// Hostile LZ4 blocks: both decoders on exactly sized buffers, and a round trip of the input itself.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "zvlib/lz4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly sized copies, so that a read past the block or a write past the output is caught.
    std::vector<uint8_t> block(data, data + size);
    std::vector<uint8_t> out(65536);
    int decompressed = 0;
    zvLZ4::Result r = zvLZ4::DecompressBuffer(block.data(), (uint32_t)block.size(), out.data(), (uint32_t)out.size(), &decompressed);
    if ((r == zvLZ4::RESULT_OK) != (decompressed >= 0) || decompressed > (int)out.size())
        abort();

    // The exact-size decoder, with the size the first two bytes claim.
    if (size >= 2)
    {
        uint32_t exact = (uint32_t)data[0] | ((uint32_t)data[1] << 8);
        std::vector<uint8_t> tail(data + 2, data + size);
        std::vector<uint8_t> exact_out(exact);
        zvLZ4::DecompressBufferFast(tail.data(), (uint32_t)tail.size(), exact_out.data(), exact);
    }

    int bound = 0;
    if (zvLZ4::MaxCompressedSize((int)size, &bound) != zvLZ4::RESULT_OK)
        abort();
    std::vector<uint8_t> compressed(bound);
    int compressed_size = 0;
    if (zvLZ4::CompressBuffer(data, (uint32_t)size, compressed.data(), &compressed_size) != zvLZ4::RESULT_OK)
        abort();
    std::vector<uint8_t> back(size);
    if (zvLZ4::DecompressBufferFast(compressed.data(), (uint32_t)compressed_size, back.data(), (uint32_t)size) != zvLZ4::RESULT_OK)
        abort();
    if (size > 0 && memcmp(back.data(), data, size) != 0)
        abort();
    return 0;
}
