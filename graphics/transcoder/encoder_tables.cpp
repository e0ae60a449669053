/*
 * Fills and hands out one shared table set for the block encoders. BuildEncoderTables makes the
 * selector remap and has to run before that table is read. The BC1 endpoint pairs for flat colours
 * come from an exhaustive search, run under a once flag when GetBc1EncoderTables is first called;
 * that call does not build the remap.
 */
#include "encoder_tables.h"

#include <mutex>

namespace zvBasis
{
    static EncoderTables g_Tables;

    static void BuildMatch(uint8_t table[256][2], uint32_t bits)
    {
        const int size = 1 << bits;
        for (int v = 0; v < 256; ++v)
        {
            int best = 1 << 30;
            for (int a = 0; a < size; ++a)
                for (int b = 0; b < size; ++b)
                {
                    int ea = bits == 5 ? (a << 3) | (a >> 2) : (a << 2) | (a >> 4);
                    int eb = bits == 5 ? (b << 3) | (b >> 2) : (b << 2) | (b >> 4);
                    int e = (2 * ea + eb) / 3 - v;
                    e = e < 0 ? -e : e;
                    // Prefer close endpoints: decoders that round the thirds differently stay near.
                    int spread = ea > eb ? ea - eb : eb - ea;
                    // An error of 1 costs 1024, more than the largest spread of 255, so spread
                    // only decides between equal errors.
                    int score = e * 1024 + spread;
                    if (score < best)
                    {
                        best = score;
                        table[v][0] = (uint8_t) a;
                        table[v][1] = (uint8_t) b;
                    }
                }
        }
    }

    static std::once_flag g_Bc1Once;

    void BuildEncoderTables()
    {
        for (uint32_t lut = 0; lut < 256; ++lut)
            for (uint32_t row = 0; row < 256; ++row)
            {
                uint32_t v = 0;
                // Lut 0x1B maps selectors 0, 1, 2, 3 to 3, 2, 1, 0, so row 0xE4 becomes 0x1B.
                for (uint32_t x = 0; x < 4; ++x)
                    v |= ((lut >> (2 * ((row >> (2 * x)) & 3))) & 3) << (2 * x);
                g_Tables.m_Remap2[lut][row] = (uint8_t) v;
            }
    }

    const EncoderTables& GetEncoderTables()
    {
        return g_Tables;
    }

    const EncoderTables& GetBc1EncoderTables()
    {
        // Only the pixel encoder needs them, and they take a few million steps: made on first use.
        std::call_once(g_Bc1Once, [] {
            BuildMatch(g_Tables.m_Bc1Match5, 5);
            BuildMatch(g_Tables.m_Bc1Match6, 6);
        });
        return g_Tables;
    }
}
