// Path texts: normalising, taking the directory part and joining. Each function writes a
// NUL-terminated text into a caller buffer of out_size characters, cut to fit. "." and ".." components
// are never rewritten; only runs of "/" and "\" collapse into one "/".
#ifndef ZVSDK_ZVLIB_PATH_H
#define ZVSDK_ZVLIB_PATH_H

#include <stdint.h>

namespace zvPath
{
    // Collapses separator runs to "/" and drops a trailing "/" (a lone "/" stays). out_size > 0.
    void Normalize(const char* path, char* out, uint32_t out_size);
    // The directory part: "a/b/c" -> "a/b", "file" -> "", "/a" -> "/", "." -> ".".
    void Dirname(const char* path, char* out, uint32_t out_size);
    // path1 + "/" + path2 (no slash when path1 is empty), normalised.
    void Concat(const char* path1, const char* path2, char* out, uint32_t out_size);
}

#endif
