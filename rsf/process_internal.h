// Message types that only this process may make. Their fields carry addresses of heap blocks of the
// process (an http request owns its header and body blocks through them, and the worker that performs
// it frees them), so such a message built from outside bytes (a development post, a loaded file) or
// from a script's table would hand any address to code that reads or frees it.
//
// The owner of such a type marks it with a ProcessInternalMark object; every path that turns outside
// bytes or script values into a message asks IsProcessInternal first and refuses a marked type. Marks
// go by message name, so another schema of the same name (the registry finds the one registered last)
// is refused as well. The receivers still check that each message was posted inside the process.
//
// Marks are made during static initialisation only and read from any thread afterwards.
#ifndef RSF_PROCESS_INTERNAL_H
#define RSF_PROCESS_INTERNAL_H

#include "rsf/rsf.h"

namespace zvRSF
{
    static const uint32_t MAX_PROCESS_INTERNAL_TYPES = 32;

    // Constructing one marks the descriptor's name (a static object of the owning module).
    struct ProcessInternalMark
    {
        ProcessInternalMark(const Descriptor* descriptor);
    };

    bool IsProcessInternal(const Descriptor* descriptor);
    bool IsProcessInternal(zvhash_t name_hash);
}

#endif
