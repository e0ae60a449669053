// The FreeType side of the font fixtures (made by make_font_fixtures.py): font.expected holds, per glyph
// with a bitmap, one line "code width rows hex" with the bitmap FreeType rendered, padded by the cache
// padding on every side.
#ifndef RENDER_TEST_FONT_FIXTURE_H
#define RENDER_TEST_FONT_FIXTURE_H

#include <stdint.h>
#include <stdlib.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zvlib/test/test_util.h"

namespace zvRenderTest
{
    struct ExpectedBitmap
    {
        uint32_t             m_Width;
        uint32_t             m_Height;
        std::vector<uint8_t> m_Pixels;
    };

    inline std::map<uint32_t, ExpectedBitmap> ReadExpectedBitmaps(const std::string& path)
    {
        std::map<uint32_t, ExpectedBitmap> out;
        std::istringstream in(zvTest::ReadFile(path));
        uint32_t code;
        ExpectedBitmap b;
        std::string hex;
        while (in >> code >> b.m_Width >> b.m_Height >> hex)
        {
            b.m_Pixels.clear();
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                b.m_Pixels.push_back((uint8_t)strtoul(hex.substr(i, 2).c_str(), 0, 16));
            out[code] = b;
        }
        return out;
    }
}

#endif
