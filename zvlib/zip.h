// Reading zip archives (live update ships resources in them). A handle has at most one current entry:
// OpenEntry (by name or index), then any of the queries and GetEntryData, then CloseEntry. Queries
// without a current entry are misuse. A handle is used by one thread at a time.
#ifndef ZVLIB_ZIP_H
#define ZVLIB_ZIP_H

#include <stdint.h>

namespace zvZip
{
    typedef struct Zip* HZip;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_NO_SUCH_ENTRY = 1,
        RESULT_BUFFER_NOT_LARGE_ENOUGH = 2,
    };

    // RESULT_NO_SUCH_ENTRY, and *zip 0, when the file is missing or its central directory is broken;
    // minizip also refuses an archive without any entries.
    Result Open(const char* path, HZip* zip);
    void Close(HZip zip); // a null handle is ignored

    uint32_t GetNumEntries(HZip zip);

    // Makes an entry the current one (names are compared case-sensitively); RESULT_NO_SUCH_ENTRY when
    // there is none.
    Result OpenEntry(HZip zip, const char* name);
    Result OpenEntry(HZip zip, uint32_t index);
    Result CloseEntry(HZip zip);

    bool IsEntryDir(HZip zip);
    const char* GetEntryName(HZip zip);             // owned by the handle, valid until the entry closes
    Result GetEntrySize(HZip zip, uint32_t* size);  // uncompressed, truncated to 32 bits

    // Reads the whole entry, uncompressed and checked against its CRC, into buffer. Any failure (too
    // small a buffer, corrupt or truncated data) gives RESULT_BUFFER_NOT_LARGE_ENOUGH.
    Result GetEntryData(HZip zip, void* buffer, uint32_t buffer_size);
}

#endif
