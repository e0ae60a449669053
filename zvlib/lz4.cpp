#include "zvlib/lz4.h"

#include <limits.h>

#include <lz4.h>
#include <lz4hc.h>

namespace zvLZ4
{
    static const int COMPRESSION_LEVEL = 9;

    Result DecompressBuffer(const void* buffer, uint32_t buffer_size, void* decompressed_buffer,
                            uint32_t max_output, int* decompressed_size)
    {
        if (max_output > MAX_OUTPUT_SIZE)
        {
            *decompressed_size = -1;
            return RESULT_OUTPUT_SIZE_TOO_LARGE;
        }
        // The library takes a signed size; no block is anywhere near this large.
        if (buffer_size > INT_MAX)
        {
            *decompressed_size = -1;
            return RESULT_INPUT_SIZE_TOO_LARGE;
        }
        int r = LZ4_decompress_safe((const char*)buffer, (char*)decompressed_buffer, (int)buffer_size, (int)max_output);
        *decompressed_size = r;
        return r < 0 ? RESULT_OUTBUFFER_TOO_SMALL : RESULT_OK;
    }

    Result DecompressBufferFast(const void* buffer, uint32_t buffer_size, void* decompressed_buffer,
                                uint32_t decompressed_size)
    {
        if (decompressed_size > MAX_OUTPUT_SIZE)
            return RESULT_OUTPUT_SIZE_TOO_LARGE;
        if (buffer_size > INT_MAX)
            return RESULT_INPUT_SIZE_TOO_LARGE;
        // The bounded decoder with the exact size as capacity: it can neither overrun the compressed
        // bytes nor the output, and a short result means the block was not what the caller said.
        int r = LZ4_decompress_safe((const char*)buffer, (char*)decompressed_buffer, (int)buffer_size, (int)decompressed_size);
        return r == (int)decompressed_size ? RESULT_OK : RESULT_OUTBUFFER_TOO_SMALL;
    }

    Result CompressBuffer(const void* buffer, uint32_t buffer_size, void* compressed_buffer, int* compressed_size)
    {
        int r = 0;
        if (buffer_size <= INT_MAX)
        {
            int bound = LZ4_compressBound((int)buffer_size);
            r = LZ4_compress_HC((const char*)buffer, (char*)compressed_buffer, (int)buffer_size, bound, COMPRESSION_LEVEL);
        }
        *compressed_size = r;
        return r == 0 ? RESULT_COMPRESSION_FAILED : RESULT_OK;
    }

    Result MaxCompressedSize(int uncompressed_size, int* max_compressed_size)
    {
        int bound = LZ4_compressBound(uncompressed_size);
        *max_compressed_size = bound;
        return bound == 0 ? RESULT_INPUT_SIZE_TOO_LARGE : RESULT_OK;
    }
}

extern "C" int LZ4DecompressBuffer(const void* buffer, uint32_t buffer_size, void* decompressed_buffer,
                                   uint32_t max_output, int* decompressed_size)
{
    return (int)zvLZ4::DecompressBuffer(buffer, buffer_size, decompressed_buffer, max_output, decompressed_size);
}

extern "C" int LZ4CompressBuffer(const void* buffer, uint32_t buffer_size, void* compressed_buffer, int* compressed_size)
{
    return (int)zvLZ4::CompressBuffer(buffer, buffer_size, compressed_buffer, compressed_size);
}

extern "C" int LZ4MaxCompressedSize(int uncompressed_size, int* max_compressed_size)
{
    return (int)zvLZ4::MaxCompressedSize(uncompressed_size, max_compressed_size);
}
