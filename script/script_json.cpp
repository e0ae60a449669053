// json.decode: the nodes of a parsed JSON document, in document order, become one Lua value.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_json.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "zvsdk/zvlib/dstrings.h"

namespace zvScript
{
    // Primitives and the text of a broken object are read through a buffer of this size, terminator
    // included.
    static const uint32_t PRIMITIVE_BUFFER_SIZE = 1078;
    // Holds the messages of a failed conversion; those that quote document text are cut to this
    // size.
    static const uint32_t ERROR_BUFFER_SIZE = 128;

    // Copies at most PRIMITIVE_BUFFER_SIZE - 1 bytes of the node's text into the zeroed buffer; returns
    // the length copied.
    static uint32_t CopyNodeText(const zvJson::Document* doc, const zvJson::Node& node, char* buffer)
    {
        memset(buffer, 0, PRIMITIVE_BUFFER_SIZE);
        // The end is exclusive: a node from 3 to 7 has 4 bytes.
        uint32_t length = (uint32_t)(node.m_End - node.m_Start);
        if (length > PRIMITIVE_BUFFER_SIZE - 1)
            length = PRIMITIVE_BUFFER_SIZE - 1;
        memcpy(buffer, doc->m_Json + node.m_Start, length);
        return length;
    }

    // The lengths have to agree before the bytes are compared, so "nullx" is not taken for "null".
    static bool NodeTextIs(const zvJson::Document* doc, const zvJson::Node& node, const char* text)
    {
        size_t length = strlen(text);
        return (size_t)(node.m_End - node.m_Start) == length && memcmp(doc->m_Json + node.m_Start, text, length) == 0;
    }

    // A key Lua cannot index a table with.
    static bool IsInvalidKey(lua_State* L, int index)
    {
        if (lua_isnil(L, index))
            return true;
        if (lua_type(L, index) == LUA_TNUMBER)
        {
            lua_Number n = lua_tonumber(L, index);
            // NaN is the one number that differs from itself, and Lua refuses it as a table key.
            return n != n;
        }
        return false;
    }

    static void FormatDepthError(char* error_str_out, size_t error_str_size)
    {
        zvSnPrintf(error_str_out, error_str_size, "JSON nested deeper than %d levels, unable to parse content.",
                   MAX_JSON_DEPTH);
    }

    // Converts the node at index with all that lies below it and pushes one value. Returns the
    // index of the first node after that subtree, which is how a container finds its next child,
    // or -1 with the message written. In [1,[2],3] the inner array is node 2 and returns 4, the
    // node of the 3.
    static int JsonToLuaInternal(lua_State* L, zvJson::Document* doc, int index, int depth, char* error_str_out,
                                 size_t error_str_size)
    {
        if (index < 0 || index >= doc->m_NodeCount)
        {
            zvStrlCpy(error_str_out, "Unexpected JSON index, unable to parse content.", error_str_size);
            return -1;
        }
        // Room for the value, and for a key and its value below a container.
        if (!lua_checkstack(L, 3))
        {
            zvStrlCpy(error_str_out, "Out of Lua stack, unable to parse content.", error_str_size);
            return -1;
        }
        const zvJson::Node& node = doc->m_Nodes[index];
        switch (node.m_Type)
        {
            case zvJson::TYPE_PRIMITIVE:
            {
                if (NodeTextIs(doc, node, "null"))
                    lua_pushnil(L);
                else if (NodeTextIs(doc, node, "true"))
                    lua_pushboolean(L, 1);
                else if (NodeTextIs(doc, node, "false"))
                    lua_pushboolean(L, 0);
                else
                {
                    char buffer[PRIMITIVE_BUFFER_SIZE];
                    uint32_t length = CopyNodeText(doc, node, buffer);
                    double number = 0.0;
                    int consumed = 0;
                    // %n tells how many characters the number took, and that has to be the whole
                    // text: "12abc" reads as 12 but consumes 2 of 5 characters, so it is refused.
                    if (sscanf(buffer, "%lf%n", &number, &consumed) != 1 || (uint32_t)consumed != length)
                    {
                        zvSnPrintf(error_str_out, error_str_size, "Invalid JSON primitive: %s", buffer);
                        return -1;
                    }
                    lua_pushnumber(L, number);
                }
                return index + 1;
            }

            case zvJson::TYPE_STRING:
                // Pushed by length, so the string may hold zero bytes.
                lua_pushlstring(L, doc->m_Json + node.m_Start, (size_t)(node.m_End - node.m_Start));
                return index + 1;

            case zvJson::TYPE_ARRAY:
            case zvJson::TYPE_OBJECT:
            {
                bool is_object = node.m_Type == zvJson::TYPE_OBJECT;
                // The root has depth 0, so containers are accepted at depths 0 to MAX_JSON_DEPTH -
                // 1, the same bound Json_Decode applies to the text. The test here also covers
                // direct callers of JsonToLua.
                if (depth >= MAX_JSON_DEPTH)
                {
                    FormatDepthError(error_str_out, error_str_size);
                    return -1;
                }
                // An object's size counts keys and values separately: {"a":1,"b":2} has size 4 and
                // gives two pairs. An odd size means a key without a value.
                if (is_object && node.m_Size % 2 != 0)
                {
                    char buffer[PRIMITIVE_BUFFER_SIZE];
                    CopyNodeText(doc, node, buffer);
                    zvSnPrintf(error_str_out, error_str_size, "Incomplete JSON object: %s", buffer);
                    return -1;
                }
                int top = lua_gettop(L);
                if (is_object)
                    lua_createtable(L, 0, node.m_Size);
                else
                    lua_createtable(L, node.m_Size, 0);
                int next = index + 1;
                int count = is_object ? node.m_Size / 2 : node.m_Size;
                for (int i = 0; i < count; ++i)
                {
                    // Kept for the error message, since next moves on past the key and its value.
                    int key_index = next;
                    next = JsonToLuaInternal(L, doc, next, depth + 1, error_str_out, error_str_size);
                    if (next < 0)
                    {
                        // Drops the unfinished table, and a key already pushed, so a failure
                        // leaves the stack as it was before the container.
                        lua_settop(L, top);
                        return -1;
                    }
                    if (!is_object)
                    {
                        // Lua arrays start at 1. A null element stores nil and leaves a hole:
                        // [1,null,3] fills just 1 and 3.
                        lua_rawseti(L, -2, i + 1);
                        continue;
                    }
                    next = JsonToLuaInternal(L, doc, next, depth + 1, error_str_out, error_str_size);
                    if (next < 0)
                    {
                        lua_settop(L, top);
                        return -1;
                    }
                    // A lenient text may have null or nan as a key, which a Lua table cannot take.
                    if (IsInvalidKey(L, -2))
                    {
                        char buffer[PRIMITIVE_BUFFER_SIZE];
                        CopyNodeText(doc, doc->m_Nodes[key_index], buffer);
                        zvSnPrintf(error_str_out, error_str_size, "Invalid JSON object key: %s", buffer);
                        lua_settop(L, top);
                        return -1;
                    }
                    // The stack holds table, key, value. A repeated key overwrites the earlier
                    // entry, and a null value leaves the key absent.
                    lua_rawset(L, -3);
                }
                return next;
            }

            default:
                zvSnPrintf(error_str_out, error_str_size, "Unsupported JSON type (%d), unable to parse content.",
                           (int)node.m_Type);
                return -1;
        }
    }

    // Pushes one value and returns the index after it, or returns -1 with the stack back at its
    // old height.
    int JsonToLua(lua_State* L, zvJson::Document* doc, int index, char* error_str_out, size_t error_str_size)
    {
        int top = lua_gettop(L);
        int next = JsonToLuaInternal(L, doc, index, 0, error_str_out, error_str_size);
        if (next < 0)
            lua_settop(L, top);
        return next;
    }

    // True when the brackets of the text nest deeper than `limit`, with the text split the way the
    // tokenizer splits it: a string runs from a quote at a token start to the next quote that no
    // backslash escapes, a primitive up to a blank, comma, colon or closing bracket. The conversion
    // below recurses once per level; this linear pass turns a deep text away before a document is made.
    static bool NestsDeeperThan(const char* text, size_t length, int limit)
    {
        int depth = 0;
        size_t i = 0;
        while (i < length && text[i] != 0)
        {
            char c = text[i];
            if (c == '[' || c == '{')
            {
                // Counted on opening: with a limit of 2, "[[" passes and a third bracket returns
                // true.
                if (++depth > limit)
                    return true;
                ++i;
            }
            else if (c == ']' || c == '}')
            {
                // Stray closing brackets must not push the depth below 0, or they would hide later
                // nesting: "]][[[" still reaches 3.
                if (depth > 0)
                    --depth;
                ++i;
            }
            else if (c == '"')
            {
                for (++i; i < length && text[i] != 0 && text[i] != '"'; ++i)
                {
                    // Steps over the escaped character, so an escaped quote does not end the
                    // string and brackets after it stay uncounted.
                    if (text[i] == '\\' && i + 1 < length)
                        ++i;
                }
                ++i;
            }
            else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ':')
                ++i;
            else
            {
                // Opening brackets do not end a primitive, so "a[[" adds no depth. The characters
                // listed were handled by the branches above, so each pass moves on by at least
                // one.
                while (i < length && text[i] != 0 && strchr(" \t\r\n,:]}", text[i]) == 0)
                    ++i;
            }
        }
        return false;
    }

    static int Json_Decode(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        size_t length = 0;
        const char* text = luaL_checklstring(L, 1, &length);
        char error[ERROR_BUFFER_SIZE];
        if (NestsDeeperThan(text, length, MAX_JSON_DEPTH))
        {
            FormatDepthError(error, sizeof(error));
            return ZV_LUA_ERROR("%s", error);
        }
        zvJson::Document doc;
        zvJson::Result result = zvJson::Parse(text, length > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)length, &doc);
        // A parse without nodes is an error too, as there is no node 0 to convert.
        if (result != zvJson::RESULT_OK || doc.m_NodeCount == 0)
        {
            zvJson::Free(&doc);
            return ZV_LUA_ERROR("Failed to parse json '%s' (%d).", text, (int)result);
        }
        int next = JsonToLua(L, &doc, 0, error, sizeof(error));
        // The message is in the local buffer and Lua has its own copy of the strings, so the
        // document can go before the error leaves this function.
        zvJson::Free(&doc);
        if (next < 0)
            return ZV_LUA_ERROR("%s", error);
        return 1;
    }

    void InitializeJson(lua_State* L)
    {
        static const luaL_Reg JSON_FUNCTIONS[] = {
            { "decode", Json_Decode },
            { 0, 0 },
        };
        ZV_LUA_STACK_CHECK(L, 0);
        luaL_register(L, "json", JSON_FUNCTIONS);
        // luaL_register leaves the module table on the stack.
        lua_pop(L, 1);
    }
}
