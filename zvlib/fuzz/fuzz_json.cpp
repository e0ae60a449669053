// Hostile JSON texts: parse from an exactly sized, unterminated copy and check the document's shape.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "zvlib/json.h"

// Walks the subtree at index i and returns the index after it, checking sizes, extents and siblings.
static int32_t Check(const zvJson::Document& doc, int32_t i, int32_t length, int depth)
{
    const zvJson::Node& n = doc.m_Nodes[i];
    if (n.m_Start < 0 || n.m_End < n.m_Start || n.m_End > length)
        abort();
    bool container = n.m_Type == zvJson::TYPE_OBJECT || n.m_Type == zvJson::TYPE_ARRAY;
    if (!container)
    {
        if (n.m_Size != 0)
            abort();
        return i + 1;
    }
    if (depth > 64)  // deeper subtrees are only counted, to keep the walk cheap
    {
        int32_t next = i + 1;
        while (next < doc.m_NodeCount && doc.m_Nodes[next].m_Start < n.m_End)
            ++next;
        return next;
    }
    int32_t child = i + 1;
    int32_t previous = -1;
    for (int32_t k = 0; k < n.m_Size; ++k)
    {
        if (child >= doc.m_NodeCount || doc.m_Nodes[child].m_Start >= n.m_End)
            abort();
        int32_t next = Check(doc, child, length, depth + 1);
        bool linked = n.m_Type == zvJson::TYPE_ARRAY || k % 2 == 0;
        if (linked && previous >= 0 && doc.m_Nodes[previous].m_Sibling != child)
            abort();
        if (!linked && doc.m_Nodes[child].m_Sibling != -1)
            abort();
        if (linked)
            previous = child;
        child = next;
    }
    if (previous >= 0 && doc.m_Nodes[previous].m_Sibling != -1)
        abort();
    return child;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    zvJson::Document doc;
    zvJson::Result r = zvJson::Parse(text.data(), (uint32_t)text.size(), &doc);
    if (r == zvJson::RESULT_OK && doc.m_NodeCount > 0)
    {
        if (Check(doc, 0, (int32_t)size, 0) != doc.m_NodeCount || doc.m_Nodes[0].m_Sibling != -1)
            abort();
    }
    else if (doc.m_Nodes || doc.m_Json || doc.m_NodeCount)
    {
        abort();
    }
    zvJson::Free(&doc);
    return 0;
}
