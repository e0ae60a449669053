// Whole-buffer inflate and deflate over zlib. The output never sits in one block: it goes to the
// caller's writer in chunks of at most 16384 bytes, so a caller can stream it wherever it likes.
// No state is kept between calls.
#ifndef ZVLIB_ZLIB_H
#define ZVLIB_ZLIB_H

#include <stdint.h>

namespace zvZlib
{
    // The zlib return codes, one to one.
    enum Result
    {
        RESULT_OK = 0,
        RESULT_STREAM_END = 1,
        RESULT_NEED_DICT = 2,
        RESULT_ERRNO = -1,
        RESULT_STREAM_ERROR = -2,
        RESULT_DATA_ERROR = -3,
        RESULT_MEM_ERROR = -4,
        RESULT_BUF_ERROR = -5,
        RESULT_VERSION_ERROR = -6,
        RESULT_UNKNOWN = -1000,
    };

    // Receives the next piece of output (possibly empty); returning false stops the operation with
    // RESULT_ERRNO, and what was handed out before stays with the writer.
    typedef bool (*Writer)(void* context, const void* buffer, uint32_t buffer_size);

    Result ToResult(int zlib_code);

    // Inflates zlib or gzip data (the header decides). Truncated or corrupt data, raw deflate data and
    // data that needs a preset dictionary give RESULT_DATA_ERROR. Bytes after the end of the stream are
    // ignored.
    Result InflateBuffer(const void* buffer, uint32_t buffer_size, void* context, Writer writer);

    // Deflates into the zlib format at a zlib level (-1 for the default, 0 to 9).
    Result DeflateBuffer(const void* buffer, uint32_t buffer_size, int level, void* context, Writer writer);
}

#endif
