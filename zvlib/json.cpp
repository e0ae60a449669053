#include "zvlib/json.h"

#include <assert.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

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

    // One value as the tokenizer found it: strings from after the opening quote to the closing quote,
    // containers from the opening bracket to one past the closing one.
    struct Token
    {
        Type    m_Type;
        int32_t m_Start;
        int32_t m_End;
    };

    static bool IsHexDigit(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // Grows a malloc'ed array geometrically; false when memory runs out (the array stays as it was).
    template <typename T>
    static bool Push(T** items, int32_t* count, int32_t* capacity, const T& item)
    {
        if (*count == *capacity)
        {
            int32_t grown = *capacity < 64 ? 64 : *capacity * 2;
            if (grown <= *capacity)
                return false;
            T* p = (T*)realloc(*items, sizeof(T) * (size_t)grown);
            if (!p)
                return false;
            *items = p;
            *capacity = grown;
        }
        (*items)[(*count)++] = item;
        return true;
    }

    // A string from its opening quote at `pos`: the index of its closing quote, or an error. Every
    // escape must be one of the known ones, with up to four hexadecimal digits after "\u" (a text that
    // ends among them ends inside the string).
    static Result ScanString(const char* text, int32_t length, int32_t pos, int32_t* close)
    {
        for (int32_t i = pos + 1; i < length; ++i)
        {
            char c = text[i];
            if (c == '"')
            {
                *close = i;
                return RESULT_OK;
            }
            if (c != '\\' || i + 1 >= length)
                continue;
            ++i;
            switch (text[i])
            {
                case '"': case '/': case '\\': case 'b': case 'f': case 'r': case 'n': case 't':
                    break;
                case 'u':
                {
                    int32_t j = i + 1;
                    for (int k = 0; k < 4 && j < length; ++k, ++j)
                    {
                        if (!IsHexDigit(text[j]))
                            return RESULT_SYNTAX_ERROR;
                    }
                    i = j - 1;
                    break;
                }
                default:
                    return RESULT_SYNTAX_ERROR;
            }
        }
        return RESULT_INCOMPLETE;
    }

    // A primitive from `pos`: any run of printable ASCII up to a blank, comma, colon, closing bracket or
    // the end of the text. Returns one past its end, or -1 for a byte no primitive may hold.
    static int32_t ScanPrimitive(const char* text, int32_t length, int32_t pos)
    {
        for (int32_t i = pos; i < length; ++i)
        {
            unsigned char c = (unsigned char)text[i];
            switch (c)
            {
                case ':': case '\t': case '\r': case '\n': case ' ': case ',': case ']': case '}':
                    return i;
                default:
                    break;
            }
            if (c < 32 || c >= 127)
                return -1;
        }
        return length;
    }

    // One walk over the text with a stack of the open containers, so that every character is looked at
    // a bounded number of times however deep the nesting. Blanks, commas and colons between values are
    // skipped wherever they stand. A malformed string or primitive anywhere in the text is reported
    // before a bracket fault, and a text that is otherwise whole but leaves a container open is
    // incomplete.
    static Result Tokenize(const char* text, int32_t length, Token** out_tokens, int32_t* out_count)
    {
        Token* tokens = 0;
        int32_t count = 0, capacity = 0;
        int32_t* open = 0;
        int32_t depth = 0, open_capacity = 0;
        Result bracket_fault = RESULT_OK;
        Result result = RESULT_OK;

        for (int32_t pos = 0; pos < length && result == RESULT_OK; ++pos)
        {
            char c = text[pos];
            switch (c)
            {
                case '\t': case '\r': case '\n': case ' ': case ':': case ',':
                    break;
                case '{': case '[':
                    if (bracket_fault != RESULT_OK)
                        break;
                    if (!Push(&tokens, &count, &capacity, Token { c == '{' ? TYPE_OBJECT : TYPE_ARRAY, pos, -1 }) ||
                        !Push(&open, &depth, &open_capacity, count - 1))
                        result = RESULT_UNKNOWN;
                    break;
                case '}': case ']':
                {
                    if (bracket_fault != RESULT_OK)
                        break;
                    Type type = c == '}' ? TYPE_OBJECT : TYPE_ARRAY;
                    if (depth == 0 || tokens[open[depth - 1]].m_Type != type)
                    {
                        bracket_fault = RESULT_SYNTAX_ERROR;
                        break;
                    }
                    tokens[open[--depth]].m_End = pos + 1;
                    break;
                }
                case '"':
                {
                    int32_t close = 0;
                    result = ScanString(text, length, pos, &close);
                    if (result == RESULT_OK && bracket_fault == RESULT_OK &&
                        !Push(&tokens, &count, &capacity, Token { TYPE_STRING, pos + 1, close }))
                        result = RESULT_UNKNOWN;
                    pos = close;
                    break;
                }
                default:
                {
                    int32_t end = ScanPrimitive(text, length, pos);
                    if (end < 0)
                    {
                        result = RESULT_SYNTAX_ERROR;
                        break;
                    }
                    if (bracket_fault == RESULT_OK && !Push(&tokens, &count, &capacity, Token { TYPE_PRIMITIVE, pos, end }))
                        result = RESULT_UNKNOWN;
                    pos = end - 1;
                    break;
                }
            }
        }
        if (result == RESULT_OK)
            result = bracket_fault;
        if (result == RESULT_OK && depth > 0)
            result = RESULT_INCOMPLETE;
        free(open);
        if (result != RESULT_OK)
        {
            free(tokens);
            return result;
        }
        *out_tokens = tokens;
        *out_count = count;
        return RESULT_OK;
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
    static Result CopyTokens(const Token* tokens, int32_t token_count, Node** out_nodes, int32_t* out_count)
    {
        int32_t count = 1;
        if (tokens[0].m_Type == TYPE_OBJECT || tokens[0].m_Type == TYPE_ARRAY)
        {
            while (count < token_count && tokens[count].m_Start < tokens[0].m_End)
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
            const Token& token = tokens[i];
            Node& node = nodes[i];
            node.m_Type = token.m_Type;
            node.m_Start = token.m_Start;
            node.m_End = token.m_End;
            node.m_Size = 0;
            node.m_Sibling = -1;

            while (depth > 0 && token.m_Start >= nodes[open[depth - 1].m_Index].m_End)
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

    Result Parse(const char* buffer, uint32_t buffer_length, Document* doc)
    {
        memset(doc, 0, sizeof(*doc));
        if (!buffer)
            return RESULT_OK;

        // Offsets are signed 32-bit throughout.
        size_t length = strnlen(buffer, buffer_length);
        if (length > INT_MAX)
            return RESULT_UNKNOWN;

        Token* tokens = 0;
        int32_t token_count = 0;
        Result tokenized = Tokenize(buffer, (int32_t)length, &tokens, &token_count);
        if (tokenized != RESULT_OK)
            return tokenized;
        if (token_count == 0)
        {
            free(tokens);
            return RESULT_OK;
        }

        Node* nodes = 0;
        int32_t node_count = 0;
        Result result = CopyTokens(tokens, token_count, &nodes, &node_count);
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
