#include "zvlib/zlib.h"

#include <assert.h>

#include <zlib.h>

namespace zvZlib
{
    static const uint32_t CHUNK_SIZE = 16384;
    // 32 KiB window, and 32 more: detect a zlib or a gzip header.
    static const int INFLATE_WINDOW_BITS = 15 + 32;

    Result ToResult(int zlib_code)
    {
        switch (zlib_code)
        {
            case Z_OK:            return RESULT_OK;
            case Z_STREAM_END:    return RESULT_STREAM_END;
            case Z_NEED_DICT:     return RESULT_NEED_DICT;
            case Z_ERRNO:         return RESULT_ERRNO;
            case Z_STREAM_ERROR:  return RESULT_STREAM_ERROR;
            case Z_DATA_ERROR:    return RESULT_DATA_ERROR;
            case Z_MEM_ERROR:     return RESULT_MEM_ERROR;
            case Z_BUF_ERROR:     return RESULT_BUF_ERROR;
            case Z_VERSION_ERROR: return RESULT_VERSION_ERROR;
            default:              return RESULT_UNKNOWN;
        }
    }

    // Gives the whole input to the stream and runs one inflate or deflate step per output chunk,
    // handing every chunk to the writer, for as long as the chunk comes back full. *last receives the
    // code of the last step.
    static Result Pump(z_stream* stream, const void* buffer, uint32_t buffer_size, int (*step)(z_streamp, int),
                       int flush, void* context, Writer writer, int* last)
    {
        stream->next_in = (Bytef*)buffer;
        stream->avail_in = buffer_size;
        uint8_t chunk[CHUNK_SIZE];
        do
        {
            stream->next_out = chunk;
            stream->avail_out = CHUNK_SIZE;
            *last = step(stream, flush);
            assert(*last != Z_STREAM_ERROR);  // only a broken stream state gives it
            if (*last < 0 || *last == Z_NEED_DICT)
                return RESULT_DATA_ERROR;
            if (!writer(context, chunk, CHUNK_SIZE - stream->avail_out))
                return RESULT_ERRNO;
        } while (stream->avail_out == 0);
        return RESULT_OK;
    }

    Result InflateBuffer(const void* buffer, uint32_t buffer_size, void* context, Writer writer)
    {
        z_stream stream = {};
        int ret = inflateInit2(&stream, INFLATE_WINDOW_BITS);
        if (ret != Z_OK)
            return ToResult(ret);

        Result result = Pump(&stream, buffer, buffer_size, inflate, Z_NO_FLUSH, context, writer, &ret);
        inflateEnd(&stream);
        if (result != RESULT_OK)
            return result;
        // Input that ran out before the end of the stream is truncated.
        return ret == Z_STREAM_END ? RESULT_OK : RESULT_DATA_ERROR;
    }

    Result DeflateBuffer(const void* buffer, uint32_t buffer_size, int level, void* context, Writer writer)
    {
        z_stream stream = {};
        int ret = deflateInit(&stream, level);
        if (ret != Z_OK)
            return ToResult(ret);

        Result result = Pump(&stream, buffer, buffer_size, deflate, Z_FINISH, context, writer, &ret);
        if (result == RESULT_OK)
        {
            assert(stream.avail_in == 0);
            assert(ret == Z_STREAM_END);
        }
        deflateEnd(&stream);
        return result;
    }
}
