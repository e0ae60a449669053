// LZ4 block compression and decompression (the block format, no frame). Every decoder call is bounded
// by both the compressed size and the output size, so truncated or hostile blocks give an error, never
// a read or write outside the given buffers.
#ifndef ZVLIB_LZ4_H
#define ZVLIB_LZ4_H

#include <stdint.h>

namespace zvLZ4
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_COMPRESSION_FAILED = 1,
        RESULT_OUTBUFFER_TOO_SMALL = 2,
        RESULT_INPUT_SIZE_TOO_LARGE = 3,
        RESULT_OUTPUT_SIZE_TOO_LARGE = 4,
    };

    // The largest output a decoder call accepts: 1 GiB.
    static const uint32_t MAX_OUTPUT_SIZE = 1u << 30;

    // Decodes into at most max_output bytes; *decompressed_size receives the bytes produced, or a
    // negative value on failure (RESULT_OUTBUFFER_TOO_SMALL: the data is broken or does not fit).
    // A capacity above MAX_OUTPUT_SIZE sets -1 and gives RESULT_OUTPUT_SIZE_TOO_LARGE.
    Result DecompressBuffer(const void* buffer, uint32_t buffer_size, void* decompressed_buffer,
                            uint32_t max_output, int* decompressed_size);

    // For a block whose decompressed size is known exactly: anything that does not decode to exactly
    // decompressed_size bytes gives RESULT_OUTBUFFER_TOO_SMALL.
    Result DecompressBufferFast(const void* buffer, uint32_t buffer_size, void* decompressed_buffer,
                                uint32_t decompressed_size);

    // High compression (level 9). The output buffer must hold MaxCompressedSize(buffer_size) bytes.
    Result CompressBuffer(const void* buffer, uint32_t buffer_size, void* compressed_buffer, int* compressed_size);

    // The worst-case compressed size; RESULT_INPUT_SIZE_TOO_LARGE (and 0) for sizes LZ4 does not take.
    Result MaxCompressedSize(int uncompressed_size, int* max_compressed_size);
}

// The same under plain symbol names, for code that binds to them without C++ name mangling.
extern "C"
{
    int LZ4DecompressBuffer(const void* buffer, uint32_t buffer_size, void* decompressed_buffer,
                            uint32_t max_output, int* decompressed_size);
    int LZ4CompressBuffer(const void* buffer, uint32_t buffer_size, void* compressed_buffer, int* compressed_size);
    int LZ4MaxCompressedSize(int uncompressed_size, int* max_compressed_size);
}

#endif
