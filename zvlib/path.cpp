// Path text handling shared by the resource system and the directory queries of zvSys.
#include "zvsdk/zvlib/path.h"

#include <assert.h>
#include <string.h>

#include "zvsdk/zvlib/dstrings.h"

namespace zvPath
{
    // Texts longer than this are cut before Dirname and Concat look at them.
    static const uint32_t LOCAL_PATH_SIZE = 1024;

    void Normalize(const char* path, char* out, uint32_t out_size)
    {
        assert(out_size > 0);
        uint32_t written = 0;
        const char* p = path;
        while (*p && written < out_size)
        {
            if (*p == '/' || *p == '\\')
            {
                out[written++] = '/';
                while (*p == '/' || *p == '\\')
                    ++p;
            }
            else
            {
                out[written++] = *p++;
            }
        }
        if (written > 1 && out[written - 1] == '/')
            --written;
        // A copy that filled the buffer loses its last character to the terminator.
        out[written < out_size ? written : out_size - 1] = 0;
    }

    void Dirname(const char* path, char* out, uint32_t out_size)
    {
        char normalized[LOCAL_PATH_SIZE];
        Normalize(path, normalized, sizeof(normalized));
        if (strcmp(normalized, ".") != 0)
        {
            char* slash = strrchr(normalized, '/');
            if (!slash)
                normalized[0] = 0;
            else if (slash == normalized)
                normalized[1] = 0; // the root stays
            else
                *slash = 0;
        }
        zvStrlCpy(out, normalized, out_size);
    }

    void Concat(const char* path1, const char* path2, char* out, uint32_t out_size)
    {
        char joined[LOCAL_PATH_SIZE];
        zvStrlCpy(joined, path1, sizeof(joined));
        if (path1[0])
            zvStrlCat(joined, "/", sizeof(joined));
        zvStrlCat(joined, path2, sizeof(joined));
        Normalize(joined, out, out_size);
    }
}
