// The url value type, URL resolution against the current instance, and the msg module.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "zvsdk/script/script_msg.h"

#include <assert.h>
#include <string.h>

#include <new>

#include "rsf/process_internal.h"
#include "rsf/rsf.h"
#include "script/script_private.h"
#include "zvsdk/script/script_rsf.h"
#include "zvsdk/script/script_table.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

namespace zvScript
{
    uint32_t SCRIPT_URL_TYPE_HASH = 0;

    static const char* SCRIPT_LIB_NAME = "msg";
    static const char* URL_TYPE_NAME = "url";

    // The text of a URL, and of each reverse-looked-up piece of it, terminator included.
    static const uint32_t URL_TEXT_SIZE = 64;
    static const uint32_t URL_PIECE_SIZE = 32;

    // A socket name from a URL text; the parser refuses socket pieces that would not fit.
    static const uint32_t SOCKET_NAME_SIZE = 64;

    bool IsURL(lua_State* L, int index)
    {
        return SCRIPT_URL_TYPE_HASH != 0 && GetUserType(L, index) == SCRIPT_URL_TYPE_HASH;
    }

    zvMessage::URL* CheckURL(lua_State* L, int index)
    {
        if (!IsURL(L, index))
            luaL_typerror(L, index, URL_TYPE_NAME);
        return (zvMessage::URL*)lua_touserdata(L, index);
    }

    void PushURL(lua_State* L, const zvMessage::URL& url)
    {
        // Field by field: the padding word of the copy is 0, whatever the source held.
        zvMessage::URL* copy = new (lua_newuserdata(L, sizeof(zvMessage::URL))) zvMessage::URL();
        copy->m_Socket = url.m_Socket;
        copy->m_FunctionRef = url.m_FunctionRef;
        copy->m_Path = url.m_Path;
        copy->m_Fragment = url.m_Fragment;
        luaL_getmetatable(L, URL_TYPE_NAME);
        lua_setmetatable(L, -2);
    }

    // Appends the reverse text of a hash, cut at URL_PIECE_SIZE - 1 characters.
    static void AppendReverse(char* buffer, uint32_t buffer_size, zvhash_t hash)
    {
        char piece[URL_PIECE_SIZE];
        zvStrlCpy(piece, zvHashReverseSafe64(hash), sizeof(piece));
        zvStrlCat(buffer, piece, buffer_size);
    }

    const char* URLToString(const zvMessage::URL* url, char* buffer, uint32_t buffer_size)
    {
        assert(buffer_size > 0);
        buffer[0] = 0;
        const char* socket_name = zvMessage::GetSocketName(url->m_Socket);
        if (socket_name)
            zvStrlCpy(buffer, socket_name, buffer_size);
        else
            AppendReverse(buffer, buffer_size, url->m_Socket);
        zvStrlCat(buffer, ":", buffer_size);
        if (url->m_Path != 0)
            AppendReverse(buffer, buffer_size, url->m_Path);
        if (url->m_Fragment != 0)
        {
            zvStrlCat(buffer, "#", buffer_size);
            AppendReverse(buffer, buffer_size, url->m_Fragment);
        }
        return buffer;
    }

    // The socket name of a parsed URL text as a terminated string.
    static const char* SocketName(const zvMessage::StringURL& parsed, char* buffer)
    {
        assert(parsed.m_SocketSize < SOCKET_NAME_SIZE);
        memcpy(buffer, parsed.m_Socket, parsed.m_SocketSize);
        buffer[parsed.m_SocketSize] = 0;
        return buffer;
    }

    static zvhash_t HashPiece(const char* piece, uint32_t size)
    {
        return size > 0 ? zvHashBuffer64(piece, size) : 0;
    }

    zvMessage::Result ResolveURL(lua_State* L, const char* url, zvMessage::URL* out_url, zvMessage::URL* default_url)
    {
        assert(out_url->m_FunctionRef == 0);
        if (strcmp(url, ".") == 0)
        {
            out_url->m_Socket = default_url->m_Socket;
            out_url->m_Path = default_url->m_Path;
            return zvMessage::RESULT_OK;
        }
        if (strcmp(url, "#") == 0)
        {
            *out_url = *default_url;
            return zvMessage::RESULT_OK;
        }

        zvMessage::StringURL parsed;
        zvMessage::Result result = zvMessage::ParseURL(url, &parsed);
        if (result != zvMessage::RESULT_OK)
            return result;

        if (parsed.m_Socket)
        {
            char name[SOCKET_NAME_SIZE];
            zvMessage::HSocket socket = 0;
            result = zvMessage::GetSocket(SocketName(parsed, name), &socket);
            if (result != zvMessage::RESULT_OK && result != zvMessage::RESULT_NAME_OK_SOCKET_NOT_FOUND)
                return result;
            out_url->m_Socket = socket;
            out_url->m_Path = HashPiece(parsed.m_Path, parsed.m_PathSize);
        }
        else
        {
            out_url->m_Socket = default_url->m_Socket;
            if (parsed.m_PathSize > 0)
            {
                zvhash_t path = 0;
                if (!ResolvePath(L, parsed.m_Path, parsed.m_PathSize, path))
                    path = 0;
                out_url->m_Path = path;
            }
            else
            {
                out_url->m_Path = default_url->m_Path;
            }
        }

        if (parsed.m_Fragment)
            out_url->m_Fragment = HashPiece(parsed.m_Fragment, parsed.m_FragmentSize);
        else if (parsed.m_Socket || parsed.m_PathSize > 0)
            out_url->m_Fragment = 0;
        else
            out_url->m_Fragment = default_url->m_Fragment;
        return zvMessage::RESULT_OK;
    }

    // A text "socket:/absolute/path[#fragment]" names its receiver without the current instance.
    static bool ResolveGlobalURL(lua_State* L, const char* text, zvMessage::URL* out_url)
    {
        zvMessage::StringURL parsed;
        if (zvMessage::ParseURL(text, &parsed) != zvMessage::RESULT_OK || !parsed.m_Socket || parsed.m_PathSize == 0 ||
            parsed.m_Path[0] != '/')
            return false;
        char name[SOCKET_NAME_SIZE];
        SocketName(parsed, name);
        zvMessage::HSocket socket = 0;
        zvMessage::Result result = zvMessage::GetSocket(name, &socket);
        if (result == zvMessage::RESULT_INVALID_SOCKET_NAME)
            luaL_error(L, "The socket '%s' name is invalid.", name);
        else if (result != zvMessage::RESULT_OK && result != zvMessage::RESULT_NAME_OK_SOCKET_NOT_FOUND)
            luaL_error(L, "Error when checking socket '%s': %d.", name, (int)result);
        out_url->m_Socket = socket;
        out_url->m_Path = HashPiece(parsed.m_Path, parsed.m_PathSize);
        out_url->m_Fragment = parsed.m_Fragment ? HashPiece(parsed.m_Fragment, parsed.m_FragmentSize) : 0;
        return true;
    }

    static zvMessage::URL GetDefaultURL(lua_State* L)
    {
        zvMessage::URL url;
        GetURL(L, &url);
        return url;
    }

    zvMessage::Result ResolveURL(lua_State* L, int index, zvMessage::URL* out_url, zvMessage::URL* out_default_url)
    {
        int type = lua_type(L, index);
        zvMessage::URL resolved;
        if (IsURL(L, index))
        {
            memcpy(&resolved, lua_touserdata(L, index), sizeof(resolved));
        }
        else if (type == LUA_TSTRING || type == LUA_TNUMBER)
        {
            const char* text = lua_tostring(L, index);
            if (!ResolveGlobalURL(L, text, &resolved))
            {
                zvMessage::URL default_url = GetDefaultURL(L);
                zvMessage::Result result = ResolveURL(L, text, &resolved, &default_url);
                switch (result)
                {
                    case zvMessage::RESULT_OK:
                        break;
                    case zvMessage::RESULT_MALFORMED_URL:
                        luaL_error(L, "Could not parse '%s' because the URL is invalid (should be [socket:][path][#fragment]).",
                                   text);
                        break;
                    case zvMessage::RESULT_INVALID_SOCKET_NAME:
                        luaL_error(L, "The socket name in '%s' is invalid.", text);
                        break;
                    case zvMessage::RESULT_SOCKET_NOT_FOUND:
                        luaL_error(L, "The socket in '%s' could not be found.", text);
                        break;
                    default:
                        luaL_error(L, "Error when resolving the URL '%s': %d.", text, (int)result);
                        break;
                }
            }
        }
        else if (type == LUA_TNONE || type == LUA_TNIL)
        {
            resolved = GetDefaultURL(L);
        }
        else if (IsHash(L, index))
        {
            resolved.m_Socket = GetDefaultURL(L).m_Socket;
            resolved.m_Path = CheckHash(L, index);
        }
        else
        {
            luaL_typerror(L, index, URL_TYPE_NAME);
        }
        if (out_default_url)
            *out_default_url = GetDefaultURL(L);
        *out_url = resolved;
        return zvMessage::RESULT_OK;
    }

    // ---- url meta functions ------------------------------------------------------------------------

    static int URL_tostring(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        char text[URL_TEXT_SIZE];
        lua_pushfstring(L, "%s: [%s]", URL_TYPE_NAME, URLToString(CheckURL(L, 1), text, sizeof(text)));
        return 1;
    }

    static int URL_concat(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        luaL_checkstring(L, 1);
        char text[URL_TEXT_SIZE];
        URLToString(CheckURL(L, 2), text, sizeof(text));
        lua_pushvalue(L, 1);
        lua_pushfstring(L, "[%s]", text);
        lua_concat(L, 2);
        return 1;
    }

    static int URL_index(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        zvMessage::URL* url = CheckURL(L, 1);
        const char* key = luaL_checkstring(L, 2);
        zvhash_t value;
        if (strcmp(key, "socket") == 0)
            value = url->m_Socket;
        else if (strcmp(key, "path") == 0)
            value = url->m_Path;
        else if (strcmp(key, "fragment") == 0)
            value = url->m_Fragment;
        else
            return ZV_LUA_ERROR("%s.%s only has fields socket, path, fragment.", SCRIPT_LIB_NAME, URL_TYPE_NAME);
        if (value == 0)
            lua_pushnil(L);
        else
            PushHash(L, value);
        return 1;
    }

    // The hash a path or fragment field takes from the value at `index`; false for a value of another type.
    static bool HashFieldValue(lua_State* L, int index, zvhash_t* out)
    {
        int type = lua_type(L, index);
        if (type == LUA_TSTRING || type == LUA_TNUMBER)
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            *out = HashPiece(text, (uint32_t)length);
        }
        else if (type == LUA_TNIL)
            *out = 0;
        else if (IsHash(L, index))
            *out = CheckHash(L, index);
        else
            return false;
        return true;
    }

    // The socket a hash or a name (a string or number) at `index` gives: the hash, or the name looked up
    // on the bus (a valid name without a socket yet gives its hash).
    static zvMessage::HSocket CheckSocketArgument(lua_State* L, LuaStackCheck& zv_lua_stack_check, int index)
    {
        if (IsHash(L, index))
            return CheckHash(L, index);
        const char* name = luaL_checkstring(L, index);
        zvMessage::HSocket socket = 0;
        zvMessage::Result result = zvMessage::GetSocket(name, &socket);
        if (result == zvMessage::RESULT_INVALID_SOCKET_NAME)
            return ZV_LUA_ERROR("The socket '%s' name is invalid.", name);
        if (result != zvMessage::RESULT_OK && result != zvMessage::RESULT_NAME_OK_SOCKET_NOT_FOUND)
            return ZV_LUA_ERROR("Error when getting socket '%s': %d.", name, (int)result);
        return socket;
    }

    static int URL_newindex(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        zvMessage::URL* url = CheckURL(L, 1);
        const char* key = luaL_checkstring(L, 2);
        int type = lua_type(L, 3);
        if (strcmp(key, "socket") == 0)
        {
            if (IsHash(L, 3) || type == LUA_TSTRING || type == LUA_TNUMBER)
                url->m_Socket = CheckSocketArgument(L, zv_lua_stack_check, 3);
            else if (type == LUA_TNIL)
                url->m_Socket = 0;
            else
                return ZV_LUA_ERROR("Invalid type for socket, must be number, string or nil.");
        }
        else if (strcmp(key, "path") == 0)
        {
            if (!HashFieldValue(L, 3, &url->m_Path))
                return ZV_LUA_ERROR("Invalid type for path, must be hash, string or nil.");
        }
        else if (strcmp(key, "fragment") == 0)
        {
            if (!HashFieldValue(L, 3, &url->m_Fragment))
                return ZV_LUA_ERROR("Invalid type for fragment, must be hash, string or nil.");
        }
        else
        {
            return ZV_LUA_ERROR("%s.%s only has fields socket, path, fragment.", SCRIPT_LIB_NAME, URL_TYPE_NAME);
        }
        return 0;
    }

    static int URL_eq(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        bool equal = false;
        if (IsURL(L, 1) && IsURL(L, 2))
        {
            const zvMessage::URL* a = (const zvMessage::URL*)lua_touserdata(L, 1);
            const zvMessage::URL* b = (const zvMessage::URL*)lua_touserdata(L, 2);
            // The function reference is not part of the address.
            equal = a->m_Socket == b->m_Socket && a->m_Path == b->m_Path && a->m_Fragment == b->m_Fragment;
        }
        lua_pushboolean(L, equal);
        return 1;
    }

    // ---- msg functions -------------------------------------------------------------------------------

    static int Msg_Url(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        int argument_count = lua_gettop(L);
        zvMessage::URL url;
        if (argument_count <= 1)
        {
            ResolveURL(L, 1, &url, 0);
        }
        else if (argument_count == 3)
        {
            bool socket_nil = lua_isnil(L, 1);
            bool path_nil = lua_isnil(L, 2);
            bool fragment_nil = lua_isnil(L, 3);
            zvMessage::URL current;
            if (socket_nil)
                GetURL(L, &current);

            url.m_Socket = socket_nil ? current.m_Socket : CheckSocketArgument(L, zv_lua_stack_check, 1);

            if (path_nil)
            {
                if (!socket_nil && !fragment_nil)
                    return ZV_LUA_ERROR("Can't resolve id with specified socket and fragment.");
                url.m_Path = socket_nil ? current.m_Path : 0;
            }
            else if (IsHash(L, 2))
            {
                url.m_Path = CheckHash(L, 2);
            }
            else
            {
                size_t length = 0;
                const char* path = luaL_checklstring(L, 2, &length);
                if (!socket_nil)
                    url.m_Path = HashPiece(path, (uint32_t)length);
                else if (length == 0)
                    url.m_Path = current.m_Path;
                else if (!ResolvePath(L, path, (uint32_t)length, url.m_Path))
                    url.m_Path = 0;
            }

            if (fragment_nil)
                url.m_Fragment = (socket_nil && path_nil) ? current.m_Fragment : 0;
            else
                url.m_Fragment = CheckHashOrString(L, 3);
            url.m_FunctionRef = 0;
        }
        else
        {
            return ZV_LUA_ERROR("Only %s.%s(), %s.%s(\"[socket:][path][#fragment]\") or %s.%s(socket, path, fragment) "
                                "is supported.",
                                SCRIPT_LIB_NAME, URL_TYPE_NAME, SCRIPT_LIB_NAME, URL_TYPE_NAME, SCRIPT_LIB_NAME,
                                URL_TYPE_NAME);
        }
        PushURL(L, url);
        return 1;
    }

    static int Msg_Post(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        int argument_count = lua_gettop(L);
        if (lua_isnoneornil(L, 1))
            return ZV_LUA_ERROR("The receiver shouldn't be `nil`");

        zvMessage::URL receiver;
        zvMessage::URL sender;
        ResolveURL(L, 1, &receiver, &sender);

        zvhash_t message_id;
        int id_type = lua_type(L, 2);
        if (id_type == LUA_TSTRING || id_type == LUA_TNUMBER)
            message_id = zvHashString64(lua_tostring(L, 2));
        else
            message_id = CheckHash(L, 2);

        const zvRSF::Descriptor* descriptor = zvRSF::GetDescriptorFromHash(message_id);
        // Aligned for the element arrays of rsf payloads and the numbers of serialised tables.
        alignas(16) char data[MAX_MESSAGE_PAYLOAD_SIZE];
        uint32_t data_size = 0;
        if (descriptor)
        {
            // Such messages carry addresses of the process's own blocks: one built from a script's
            // table would hand any address to the code that frees or reads them.
            if (zvRSF::IsProcessInternal(descriptor))
                return ZV_LUA_ERROR("The message '%s' can only be posted by the engine itself.", descriptor->m_Name);
            if (descriptor->m_Size > MAX_MESSAGE_PAYLOAD_SIZE)
                return ZV_LUA_ERROR("The message is too large to be sent (%d bytes, max is %d).",
                                    (int)descriptor->m_Size, (int)MAX_MESSAGE_PAYLOAD_SIZE);
            if (argument_count >= 3)
            {
                data_size = CheckRSF(L, descriptor, data, sizeof(data), 3);
            }
            else
            {
                lua_newtable(L);
                data_size = CheckRSF(L, descriptor, data, sizeof(data), -1);
                lua_pop(L, 1);
            }
        }
        else if (argument_count >= 3 && !lua_isnil(L, 3))
        {
            data_size = CheckTable(L, data, sizeof(data), 3);
        }

        zvMessage::Result result =
            zvMessage::Post(&sender, &receiver, message_id, 0, (uintptr_t)descriptor, data, data_size, 0);
        if (result == zvMessage::RESULT_SOCKET_NOT_FOUND)
        {
            char sender_text[URL_TEXT_SIZE];
            char receiver_text[URL_TEXT_SIZE];
            return ZV_LUA_ERROR("Could not send message '%s' from '%s' to '%s'.", zvHashReverseSafe64(message_id),
                                URLToString(&sender, sender_text, sizeof(sender_text)),
                                URLToString(&receiver, receiver_text, sizeof(receiver_text)));
        }
        if (result != zvMessage::RESULT_OK)
        {
            const char* socket_name = zvMessage::GetSocketName(receiver.m_Socket);
            return ZV_LUA_ERROR("Could not send message to %s.",
                                socket_name ? socket_name : zvHashReverseSafe64(receiver.m_Socket));
        }
        return 0;
    }

    // ---- Registration --------------------------------------------------------------------------------

    static const luaL_Reg URL_META[] = {
        { "__tostring", URL_tostring },
        { "__concat", URL_concat },
        { "__index", URL_index },
        { "__newindex", URL_newindex },
        { "__eq", URL_eq },
        { 0, 0 },
    };

    static const luaL_Reg MSG_FUNCTIONS[] = {
        { "url", Msg_Url },
        { "post", Msg_Post },
        { 0, 0 },
    };

    void InitializeMsg(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        SCRIPT_URL_TYPE_HASH = RegisterUserType(L, URL_TYPE_NAME, 0, URL_META);
        luaL_register(L, SCRIPT_LIB_NAME, MSG_FUNCTIONS);
        lua_pop(L, 1);
    }

    int PushMessageBody(lua_State* L)
    {
        const zvMessage::Message* message = (const zvMessage::Message*)lua_touserdata(L, 1);
        if (message->m_Descriptor)
            PushRSF(L, (const zvRSF::Descriptor*)message->m_Descriptor, (const char*)message->m_Data, true);
        else if (message->m_DataSize > 0)
            PushTable(L, (const char*)message->m_Data, message->m_DataSize);
        else
            lua_newtable(L);
        return 1;
    }
}
