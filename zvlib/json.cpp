#include "zvlib/json.h"

#include <assert.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

// The tokenizer is header-only; static keeps its functions private to this file. Without parent links
// it searches back over every earlier token at each comma of an object and at each closing bracket,
// which makes wide objects and arrays of containers quadratic; with them a closing bracket walks up from
// the last token to its open container.
#define JSMN_STATIC
#define JSMN_PARENT_LINKS
#include <jsmn.h>

#include "zvlib/utf8.h"

namespace zvJson
{
    // A container still being filled while the tokens are turned into nodes.
    struct OpenContainer
    {
        int32_t m_Index;
        int32_t m_Children;
        int32_t m_Previous;  // the last element of an array, or the last key of an object
    };

    static Type ToType(jsmntype_t type)
    {
        switch (type)
        {
            case JSMN_OBJECT:    return TYPE_OBJECT;
            case JSMN_ARRAY:     return TYPE_ARRAY;
            case JSMN_STRING:    return TYPE_STRING;
            case JSMN_PRIMITIVE: return TYPE_PRIMITIVE;
            default:
                assert(false && "jsmn produced an untyped token");
                return TYPE_PRIMITIVE;
        }
    }

    static Result ToResult(int jsmn_error)
    {
        switch (jsmn_error)
        {
            case JSMN_ERROR_INVAL: return RESULT_SYNTAX_ERROR;
            case JSMN_ERROR_PART:  return RESULT_INCOMPLETE;
            default:               return RESULT_UNKNOWN;
        }
    }

    static int HexValue(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The tokenizer has checked every escape; the bounds checks here only keep a sequence within the
    // string. The text never grows, so writing behind the read position is safe.
    static void UnescapeString(char* json, Node* node)
    {
        int32_t r = node->m_Start;
        int32_t w = node->m_Start;
        int32_t end = node->m_End;
        while (r < end)
        {
            char c = json[r];
            if (c != '\\' || r + 1 >= end)
            {
                json[w++] = c;
                ++r;
                continue;
            }
            char e = json[r + 1];
            char out = 0;
            switch (e)
            {
                case '"':  out = '"'; break;
                case '/':  out = '/'; break;
                case '\\': out = '\\'; break;
                case 'b':  out = '\b'; break;
                case 'f':  out = '\f'; break;
                case 'n':  out = '\n'; break;
                case 'r':  out = '\r'; break;
                case 't':  out = '\t'; break;
                case 'u':
                {
                    int value = 0;
                    for (int i = 0; i < 4 && value >= 0; ++i)
                    {
                        int h = r + 2 + i < end ? HexValue(json[r + 2 + i]) : -1;
                        value = h < 0 ? -1 : value * 16 + h;
                    }
                    // Each escape by itself: the halves of a surrogate pair give three bytes each.
                    if (value >= 0)
                    {
                        w += (int32_t)zvUtf8::ToUtf8((uint16_t)value, json + w);
                        r += 6;
                        continue;
                    }
                    break;
                }
                default: break;
            }
            if (out)
            {
                json[w++] = out;
                r += 2;
            }
            else
            {
                json[w++] = c;
                ++r;
            }
        }
        node->m_End = w;
    }

    // Turns the tokens of the first top-level value into nodes. Parentage comes from the extents of the
    // containers alone, so the result does not depend on how the tokenizer counts children (it counts
    // an object's keys only, and ties values to their keys), and deep nesting needs no recursion.
    static Result CopyTokens(const jsmntok_t* tokens, int token_count, Node** out_nodes, int32_t* out_count)
    {
        int32_t count = 1;
        if (tokens[0].type == JSMN_OBJECT || tokens[0].type == JSMN_ARRAY)
        {
            while (count < token_count && tokens[count].start < tokens[0].end)
                ++count;
        }

        Node* nodes = (Node*)malloc(sizeof(Node) * count);
        OpenContainer* open = (OpenContainer*)malloc(sizeof(OpenContainer) * count);
        if (!nodes || !open)
        {
            free(nodes);
            free(open);
            return RESULT_UNKNOWN;
        }

        int32_t depth = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            const jsmntok_t& token = tokens[i];
            Node& node = nodes[i];
            node.m_Type = ToType(token.type);
            node.m_Start = token.start;
            node.m_End = token.end;
            node.m_Size = 0;
            node.m_Sibling = -1;

            while (depth > 0 && token.start >= nodes[open[depth - 1].m_Index].m_End)
                --depth;
            if (depth > 0)
            {
                OpenContainer& parent = open[depth - 1];
                int32_t position = parent.m_Children++;
                ++nodes[parent.m_Index].m_Size;
                // Every element of an array is linked; of an object, the keys (even positions) only.
                if (nodes[parent.m_Index].m_Type == TYPE_ARRAY || position % 2 == 0)
                {
                    if (position > 0)
                        nodes[parent.m_Previous].m_Sibling = i;
                    parent.m_Previous = i;
                }
            }
            if (node.m_Type == TYPE_OBJECT || node.m_Type == TYPE_ARRAY)
                open[depth++] = { i, 0, -1 };
        }

        free(open);
        *out_nodes = nodes;
        *out_count = count;
        return RESULT_OK;
    }

    // With parent links the tokenizer lets a closing bracket pass unmatched when no container is open
    // but an earlier colon or comma left it a token to attach to ("[1]:]"). Every bracket that closed a
    // container set that container's end, so the closing brackets outside strings must be exactly as
    // many as the containers.
    static bool ClosingBracketsMatch(const char* text, size_t length, const jsmntok_t* tokens, int token_count)
    {
        size_t brackets = 0;
        for (size_t i = 0; i < length; ++i)
            brackets += text[i] == ']' || text[i] == '}';
        for (int i = 0; i < token_count; ++i)
        {
            const jsmntok_t& t = tokens[i];
            if (t.type == JSMN_OBJECT || t.type == JSMN_ARRAY)
            {
                --brackets;
            }
            else if (t.type == JSMN_STRING)
            {
                for (int j = t.start; j < t.end; ++j)
                    brackets -= text[j] == ']' || text[j] == '}';
            }
        }
        return brackets == 0;
    }

    Result Parse(const char* buffer, uint32_t buffer_length, Document* doc)
    {
        memset(doc, 0, sizeof(*doc));
        if (!buffer)
            return RESULT_OK;

        // Offsets are signed 32-bit throughout.
        size_t length = strnlen(buffer, buffer_length);
        if (length > INT_MAX)
            return RESULT_UNKNOWN;

        // A counting pass first gives the exact number of tokens, so the text is tokenized twice and
        // never more, however large it is.
        jsmn_parser parser;
        jsmn_init(&parser);
        // The counting pass leaves brackets unchecked, so the second pass runs even when there are no
        // tokens (a lone closing bracket is an error).
        int token_count = jsmn_parse(&parser, buffer, length, 0, 0);
        if (token_count < 0)
            return ToResult(token_count);

        jsmntok_t* tokens = (jsmntok_t*)malloc(sizeof(jsmntok_t) * (size_t)(token_count > 0 ? token_count : 1));
        if (!tokens)
            return RESULT_UNKNOWN;
        jsmn_init(&parser);
        int r = jsmn_parse(&parser, buffer, length, tokens, (unsigned int)(token_count > 0 ? token_count : 1));
        if (r >= 0 && !ClosingBracketsMatch(buffer, length, tokens, r))
            r = JSMN_ERROR_INVAL;
        if (r <= 0)
        {
            free(tokens);
            return r < 0 ? ToResult(r) : RESULT_OK;
        }

        Node* nodes = 0;
        int32_t node_count = 0;
        Result result = CopyTokens(tokens, r, &nodes, &node_count);
        free(tokens);
        if (result != RESULT_OK)
            return result;

        char* json = (char*)malloc(length + 1);
        if (!json)
        {
            free(nodes);
            return RESULT_UNKNOWN;
        }
        memcpy(json, buffer, length);
        json[length] = 0;
        for (int32_t i = 0; i < node_count; ++i)
        {
            if (nodes[i].m_Type == TYPE_STRING)
                UnescapeString(json, &nodes[i]);
        }

        doc->m_Nodes = nodes;
        doc->m_NodeCount = node_count;
        doc->m_Json = json;
        return RESULT_OK;
    }

    Result Parse(const char* buffer, Document* doc)
    {
        size_t length = buffer ? strlen(buffer) : 0;
        return Parse(buffer, length > UINT32_MAX ? UINT32_MAX : (uint32_t)length, doc);
    }

    void Free(Document* doc)
    {
        free(doc->m_Nodes);
        free(doc->m_Json);
        memset(doc, 0, sizeof(*doc));
    }
}
