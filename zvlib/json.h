// A JSON text as a flat, read-only document: one array of nodes in document order (each value followed
// by its descendants), each giving its type and the byte range of its text in the document's own copy
// of the input, with every string already unescaped in place.
//
// Acceptance is lenient: blanks, commas and colons between values are skipped wherever they stand, and a
// primitive is any run of printable ASCII up to a blank, comma, colon or closing bracket ("null",
// "true", numbers and any other word); the caller decides what a primitive means. Only the first
// top-level value becomes nodes.
#ifndef ZVLIB_JSON_H
#define ZVLIB_JSON_H

#include <stdint.h>

namespace zvJson
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_SYNTAX_ERROR = -1,  // invalid character, unknown escape or mismatched bracket
        RESULT_INCOMPLETE = -2,    // the text ends inside a string or an open container
        RESULT_UNKNOWN = -1000,
    };

    enum Type
    {
        TYPE_PRIMITIVE = 0,
        TYPE_OBJECT = 1,
        TYPE_ARRAY = 2,
        TYPE_STRING = 3,
    };

    struct Node
    {
        Type    m_Type;
        // Offsets in Document::m_Json. A string starts after its opening quote and ends where its
        // unescaped text ends; a container ends one past its closing bracket.
        int32_t m_Start;
        int32_t m_End;
        // Direct children: an array's elements; an object's keys and values, two per member.
        int32_t m_Size;
        // The next element of the same array, or the next key of the same object; -1 for the last
        // one, for every object value and for node 0.
        int32_t m_Sibling;
    };

    struct Document
    {
        Node*   m_Nodes;     // null when there are none
        int32_t m_NodeCount;
        char*   m_Json;      // terminated copy of the parsed text, strings unescaped; null without nodes
        void*   m_UserData;  // free for the caller; Parse and Free set it to null
    };

    // Parses at most buffer_length bytes, stopping early at a NUL. doc is overwritten whatever it held;
    // on failure it is left empty. An empty or blank text gives RESULT_OK and no nodes.
    Result Parse(const char* buffer, uint32_t buffer_length, Document* doc);
    Result Parse(const char* buffer, Document* doc); // NUL-terminated; a null buffer is the empty text

    // Releases the nodes and the text and clears every field; harmless on an empty document.
    void Free(Document* doc);
}

#endif
