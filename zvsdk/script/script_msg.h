// URL values in Lua and the msg module.
//
// A url value is a full userdata of the user type "url" holding a copy of a zvMessage::URL: socket,
// path and fragment (hashes, 0 for none) and a function reference that a reply callback travels in.
// Its text form is "[socket:][path][#fragment]"; texts and values are resolved against the current
// script instance (its URL and its "__resolve_path"), so a script can name its own game object or a
// component with "." or "#sprite".
//
// The msg module: msg.url builds url values, msg.post posts a message from the current instance. A
// message id with a registered rsf descriptor sends its Lua table converted into that message
// (zvsdk/script/script_rsf.h); any other id sends the table serialised (zvsdk/script/script_table.h).
// Either payload holds at most MAX_MESSAGE_PAYLOAD_SIZE bytes.
//
// InitializeMsg runs once per Lua state while the script context initialises. Main thread only.
#ifndef ZVSDK_SCRIPT_SCRIPT_MSG_H
#define ZVSDK_SCRIPT_SCRIPT_MSG_H

#include <stdint.h>

#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/message.h"

namespace zvScript
{
    // Type hash of the user type "url".
    extern uint32_t SCRIPT_URL_TYPE_HASH;

    // Bytes a script may post in one message.
    static const uint32_t MAX_MESSAGE_PAYLOAD_SIZE = 2048;

    // Registers the user type "url" and the module msg (url, post). Stack unchanged.
    void InitializeMsg(lua_State* L);

    bool            IsURL(lua_State* L, int index);
    // The url at the index; the standard type error for "url" otherwise.
    zvMessage::URL* CheckURL(lua_State* L, int index);
    void            PushURL(lua_State* L, const zvMessage::URL& url);

    // Resolves the Lua value at `index` (a url, a URL text, a hash path, or none / nil for the current
    // instance's URL). Bad values raise Lua errors; the result is RESULT_OK. `out_default_url` (may be
    // null) receives the current instance's URL (all zero without one).
    zvMessage::Result ResolveURL(lua_State* L, int index, zvMessage::URL* out_url, zvMessage::URL* out_default_url);

    // Resolves a URL text against `default_url` without raising: the bus result on failure. `out_url`
    // comes in with a function reference of 0; its fragment is kept for the text ".".
    zvMessage::Result ResolveURL(lua_State* L, const char* url, zvMessage::URL* out_url, zvMessage::URL* default_url);

    // The URL's text "socket:path#fragment" (names through the socket table and reverse hashing, each
    // piece cut at 31 characters) in `buffer`, cut to its size. Returns buffer.
    const char* URLToString(const zvMessage::URL* url, char* buffer, uint32_t buffer_size);

    // A lua_CFunction: pushes the body of the zvMessage::Message given as light user data (argument 1)
    // as a table: an rsf message through PushRSF (pointers stored as offsets), a serialised table
    // through PushTable, an empty table otherwise. Payloads come from other scripts and threads, so
    // callers run it through a protected call: a malformed one raises there.
    int PushMessageBody(lua_State* L);
}

#endif
