// rsf messages as Lua tables and back.
//
// CheckRSF turns a Lua table into a flat rsf message: the message struct at the start of a caller's
// buffer, followed by a data area with the string copies and the arrays of repeated fields. Every
// string and array reference in it, at any depth, is an offset from the start of the buffer, so the
// bytes can be posted as they are and read with PushRSF(..., true) or zvRSF::ResolvePointers on the
// other side. Fields come from the descriptor: the maths messages map onto the vmath values, "lua_ref"
// onto the Lua value it refers to, other messages onto tables; a missing optional field takes its
// schema default or its zero value. The buffer is cleared first, so no byte of it is left undefined.
//
// PushRSF pushes a message as a table keyed by field names, or hands it to the decoder registered for
// its type (RegisterRSFDecoder), which pushes the value itself.
//
// Both directions refuse messages nested deeper than MAX_RSF_NESTING_DEPTH levels (only a recursive
// schema can nest that deep) with a Lua error. Main thread only; decoders are registered at start-up.
#ifndef ZVSDK_SCRIPT_SCRIPT_RSF_H
#define ZVSDK_SCRIPT_SCRIPT_RSF_H

#include <stdint.h>

#include "zvsdk/script/script.h"

namespace zvRSF
{
    struct Descriptor;
}

namespace zvScript
{
    // Messages inside messages, the outermost one counting as level 1.
    static const uint32_t MAX_RSF_NESTING_DEPTH = 128;

    // Pushes the message at data as a Lua value; a non-zero result raises "Failed to decode ...".
    typedef Result (*RSFDecoder)(lua_State* L, const zvRSF::Descriptor* desc, const char* data);

    // Converts the table at `index` into a flat message in buffer; the bytes used (struct and data area).
    // Raises Lua errors for tables that do not fit the schema or the buffer.
    uint32_t CheckRSF(lua_State* L, const zvRSF::Descriptor* desc, char* buffer, uint32_t buffer_size, int index);

    // Pushes the message at data. With pointers_are_offsets every string and array reference is an
    // offset from data (a received payload); otherwise an address.
    void PushRSF(lua_State* L, const zvRSF::Descriptor* desc, const char* data, bool pointers_are_offsets);
    void PushRSF(lua_State* L, const zvRSF::Descriptor* desc, const char* data);

    // Registers or replaces the decoder of a message type.
    void RegisterRSFDecoder(const zvRSF::Descriptor* desc, RSFDecoder decoder);
}

#endif
