// ETC1S blocks straight into BC1, BC3, BC4, BC5, BC7, ETC2 RGBA, EAC R11/RG11 and ASTC 4x4 blocks:
// each channel's endpoints come from the line-fit and EAC tables of etc1s_tables.h, and the block's
// selectors are remapped to the target's indices. No pixel is decoded.
#include "basis_private.h"
#include "encoder_tables.h"
#include "etc1s_tables.h"

#include <string.h>

namespace zvBasis
{
    namespace
    {
        // Bits written LSB first into a 128-bit block.
        struct Bits128
        {
            uint64_t m_Lo = 0, m_Hi = 0;
            uint32_t m_Pos = 0;

            void Put(uint64_t value, uint32_t count)
            {
                if (m_Pos < 64)
                {
                    m_Lo |= value << m_Pos;
                    if (m_Pos + count > 64)
                        m_Hi |= value >> (64 - m_Pos);
                }
                else
                    m_Hi |= value << (m_Pos - 64);
                m_Pos += count;
            }

            // ASTC's weights: a stream of up to 64 bits (bit j of `stream` at block bit 127 - j).
            void PutWeights(uint64_t stream)
            {
                uint64_t r = stream;
                r = ((r >> 1) & 0x5555555555555555ull) | ((r & 0x5555555555555555ull) << 1);
                r = ((r >> 2) & 0x3333333333333333ull) | ((r & 0x3333333333333333ull) << 2);
                r = ((r >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((r & 0x0F0F0F0F0F0F0F0Full) << 4);
                r = ((r >> 8) & 0x00FF00FF00FF00FFull) | ((r & 0x00FF00FF00FF00FFull) << 8);
                r = ((r >> 16) & 0x0000FFFF0000FFFFull) | ((r & 0x0000FFFF0000FFFFull) << 16);
                r = (r >> 32) | (r << 32);
                m_Hi |= r;
            }

            void Store(uint8_t out[16]) const
            {
                for (uint32_t i = 0; i < 8; ++i)
                {
                    out[i] = (uint8_t) (m_Lo >> (8 * i));
                    out[8 + i] = (uint8_t) (m_Hi >> (8 * i));
                }
            }
        };

        inline uint32_t SelectorAt(const Selector& s, uint32_t i)
        {
            return (s.m_Rows[i >> 2] >> (2 * (i & 3))) & 3;
        }

        inline const LineFit& Fit(uint32_t kind, const Endpoint& e, uint32_t mask, uint32_t map, uint32_t channel)
        {
            return g_LineFits[LineFitIndex(kind, mask, e.m_Inten, map, e.m_Color5[channel])];
        }

        // The map of a slot; of the colour kinds the same for every channel.
        inline const uint8_t* Map(uint32_t kind, const Endpoint& e, uint32_t mask, uint32_t map, uint32_t channel = 0)
        {
            return g_LineMaps[LineFitIndex(kind, mask, e.m_Inten, map, e.m_Color5[channel])];
        }

        // The map with the least error summed over the three colour channels.
        uint32_t ChooseMap3(uint32_t kind_rb, uint32_t kind_g, const Endpoint& e, uint32_t mask, uint32_t* error = 0)
        {
            uint32_t best = 0, best_err = ~0u;
            for (uint32_t m = 0; m < LINE_MAPS; ++m)
            {
                const uint32_t err = Fit(kind_rb, e, mask, m, 0).m_Error + Fit(kind_g, e, mask, m, 1).m_Error
                                   + Fit(kind_rb, e, mask, m, 2).m_Error;
                if (err < best_err)
                {
                    best_err = err;
                    best = m;
                }
            }
            if (error)
                *error = best_err;
            return best;
        }

        // True when every pixel of the block has the value 255 in `channel`.
        inline bool IsAll255(const Endpoint& e, const Selector& s, uint32_t channel)
        {
            uint32_t lowest = 0;
            while (!(s.m_UsedMask & (1u << lowest)))
                ++lowest;
            const int base = (e.m_Color5[channel] << 3) | (e.m_Color5[channel] >> 2);
            return base + g_Etc1Modifiers[e.m_Inten][lowest] >= 255;
        }

        // 3-bit indices of the 16 pixels, pixel i at bits 3i.
        inline uint64_t Indices3(const Selector& s, const uint8_t lut[4])
        {
            uint64_t bits = 0;
            for (uint32_t i = 0; i < 16; ++i)
                bits |= (uint64_t) lut[SelectorAt(s, i)] << (3 * i);
            return bits;
        }
    }

    void WriteBc1(const Endpoint& e, const Selector& s, uint8_t out[8])
    {
        const uint32_t mask = s.m_UsedMask;
        const uint32_t m = ChooseMap3(LINE_BC1_5, LINE_BC1_6, e, mask);
        const LineFit& r = Fit(LINE_BC1_5, e, mask, m, 0);
        const LineFit& g = Fit(LINE_BC1_6, e, mask, m, 1);
        const LineFit& b = Fit(LINE_BC1_5, e, mask, m, 2);
        const uint32_t lo = (r.m_Lo << 11) | (g.m_Lo << 5) | b.m_Lo, hi = (r.m_Hi << 11) | (g.m_Hi << 5) | b.m_Hi;
        // Four-colour mode needs colour 0 above colour 1: the larger endpoint goes first. Palette
        // position 0 (lo), 1/3, 2/3, 1 (hi) as BC1 indices for either order.
        static const uint8_t kLoFirst[4] = { 0, 2, 3, 1 }, kHiFirst[4] = { 1, 3, 2, 0 };
        const uint8_t* order = lo > hi ? kLoFirst : kHiFirst;
        const uint32_t c0 = lo > hi ? lo : hi, c1 = lo > hi ? hi : lo;
        const uint8_t* map = Map(LINE_BC1_5, e, mask, m);
        uint32_t lut = 0;
        if (lo != hi)
            for (uint32_t k = 0; k < 4; ++k)
                lut |= (uint32_t) order[map[k]] << (2 * k);
        out[0] = (uint8_t) c0;
        out[1] = (uint8_t) (c0 >> 8);
        out[2] = (uint8_t) c1;
        out[3] = (uint8_t) (c1 >> 8);
        const uint8_t* remap = GetEncoderTables().m_Remap2[lut];
        for (uint32_t y = 0; y < 4; ++y)
            out[4 + y] = remap[s.m_Rows[y]];
    }

    void WriteBc4(const Endpoint& e, const Selector& s, uint32_t channel, uint8_t out[8])
    {
        // The table holds the block's own endpoints and index per selector, best first.
        const uint32_t at = LineFitIndex(LINE_BC4, s.m_UsedMask, e.m_Inten, 0, e.m_Color5[channel]);
        const uint8_t* lut = g_LineMaps[at];
        out[0] = g_LineFits[at].m_Lo;
        out[1] = g_LineFits[at].m_Hi;
        const uint64_t bits = Indices3(s, lut);
        for (uint32_t k = 0; k < 6; ++k)
            out[2 + k] = (uint8_t) (bits >> (8 * k));
    }

    void WriteBc4Constant(uint8_t value, uint8_t out[8])
    {
        // Both endpoints equal select six-value mode, where index 0 is the first endpoint.
        memset(out, 0, 8);
        out[0] = out[1] = value;
    }

    void WriteEac(uint32_t kind, const Endpoint& e, const Selector& s, uint32_t channel, uint8_t out[8])
    {
        const EacFit& f = g_EacFits[EacFitIndex(kind, s.m_UsedMask, e.m_Inten, e.m_Color5[channel])];
        out[0] = f.m_Base;
        out[1] = f.m_MultTable;
        // Pixels in column order, the first in the top bits.
        uint64_t bits = 0;
        for (uint32_t x = 0; x < 4; ++x)
            for (uint32_t y = 0; y < 4; ++y)
                bits = (bits << 3) | ((f.m_Indices >> (3 * SelectorAt(s, y * 4 + x))) & 7);
        for (uint32_t k = 0; k < 6; ++k)
            out[2 + k] = (uint8_t) (bits >> (40 - 8 * k));
    }

    void WriteEacOpaque(uint8_t out[8])
    {
        // The largest modifier of table 0 times 15 clamps every pixel to the top of the range.
        out[0] = 255;
        out[1] = 15 << 4;
        memset(out + 2, 0xFF, 6);
    }

    void WriteBc7(const Endpoint& ce, const Selector& cs, const Endpoint* ae, const Selector* as, uint8_t out[16])
    {
        Bits128 w;
        const uint32_t cmask = cs.m_UsedMask;
        const bool opaque = !ae || IsAll255(*ae, *as, 1);
        uint32_t m6_err = ~0u, m5_err = ~0u;
        const uint32_t m6 = opaque ? ChooseMap3(LINE_BC7_M6, LINE_BC7_M6, ce, cmask, &m6_err) : 0;
        const uint32_t cm = ChooseMap3(LINE_BC7_M5_RGB, LINE_BC7_M5_RGB, ce, cmask, &m5_err);
        if (opaque && m6_err <= m5_err)
        {
            // Mode 6: one line through RGBA with 16 positions; opaque endpoints are odd (p-bit set, so
            // alpha 127 reads 255).
            const LineFit* f[3] = { &Fit(LINE_BC7_M6, ce, cmask, m6, 0), &Fit(LINE_BC7_M6, ce, cmask, m6, 1), &Fit(LINE_BC7_M6, ce, cmask, m6, 2) };
            const uint8_t* map = Map(LINE_BC7_M6, ce, cmask, m6);
            uint8_t lut[4] = { map[0], map[1], map[2], map[3] };
            // The first pixel's index is stored without its top bit: swap the endpoints when it is set.
            const bool swap = lut[SelectorAt(cs, 0)] >= 8;
            if (swap)
                for (uint32_t k = 0; k < 4; ++k)
                    lut[k] = (uint8_t) (15 - lut[k]);
            w.Put(1u << 6, 7);
            for (uint32_t c = 0; c < 3; ++c)
            {
                w.Put(swap ? f[c]->m_Hi : f[c]->m_Lo, 7);
                w.Put(swap ? f[c]->m_Lo : f[c]->m_Hi, 7);
            }
            w.Put(127, 7);
            w.Put(127, 7);
            w.Put(3, 2);
            // 4-bit indices, the first pixel's without its top bit.
            uint64_t indices = 0;
            for (uint32_t i = 1; i < 16; ++i)
                indices |= (uint64_t) lut[SelectorAt(cs, i)] << (4 * i - 1);
            w.Put(indices | lut[SelectorAt(cs, 0)], 63);
            w.Store(out);
            return;
        }
        // Mode 5: colour and alpha each on a line with their own 2-bit indices, as the colour and alpha
        // slices have their own selectors (opaque: alpha 255 at both ends).
        static const uint8_t kZeroMap[4] = { 0, 0, 0, 0 };
        static const LineFit kOpaque = { 255, 255, 0 };
        static const Selector kNoSelector = {};
        const Selector& asel = opaque ? kNoSelector : *as;
        const uint32_t amask = asel.m_UsedMask;
        const uint32_t am = 0; // the one-channel kinds keep their best map first
        const uint8_t* cmap = Map(LINE_BC7_M5_RGB, ce, cmask, cm);
        const uint8_t* amap = opaque ? kZeroMap : Map(LINE_BC7_M5_A, *ae, amask, am, 1);
        const LineFit& fa = opaque ? kOpaque : Fit(LINE_BC7_M5_A, *ae, amask, am, 1);
        const bool cswap = cmap[SelectorAt(cs, 0)] >= 2, aswap = amap[SelectorAt(asel, 0)] >= 2;
        w.Put(1u << 5, 6);
        w.Put(0, 2);
        for (uint32_t c = 0; c < 3; ++c)
        {
            const LineFit& f = Fit(LINE_BC7_M5_RGB, ce, cmask, cm, c);
            w.Put(cswap ? f.m_Hi : f.m_Lo, 7);
            w.Put(cswap ? f.m_Lo : f.m_Hi, 7);
        }
        w.Put(aswap ? fa.m_Hi : fa.m_Lo, 8);
        w.Put(aswap ? fa.m_Lo : fa.m_Hi, 8);
        uint32_t clut = 0, alut = 0;
        for (uint32_t k = 0; k < 4; ++k)
        {
            clut |= (uint32_t) (cswap ? 3 - cmap[k] : cmap[k]) << (2 * k);
            alut |= (uint32_t) (aswap ? 3 - amap[k] : amap[k]) << (2 * k);
        }
        // All 16 indices of a set at once through the row remap, then the anchor's top bit dropped.
        const uint8_t* cremap = GetEncoderTables().m_Remap2[clut];
        const uint8_t* aremap = GetEncoderTables().m_Remap2[alut];
        uint32_t cbits = 0, abits = 0;
        for (uint32_t y = 0; y < 4; ++y)
        {
            cbits |= (uint32_t) cremap[cs.m_Rows[y]] << (8 * y);
            abits |= (uint32_t) aremap[asel.m_Rows[y]] << (8 * y);
        }
        w.Put((cbits & 1) | ((cbits >> 2) << 1), 31);
        w.Put((abits & 1) | ((abits >> 2) << 1), 31);
        w.Store(out);
    }

    void WriteAstc(const Endpoint& ce, const Selector& cs, const Endpoint* ae, const Selector* as, uint8_t out[16])
    {
        Bits128 w;
        const uint32_t cmask = cs.m_UsedMask;
        if (!ae || IsAll255(*ae, *as, 1))
        {
            // One plane, RGB direct with 8-bit endpoints and 3-bit weights.
            const uint32_t m = ChooseMap3(LINE_ASTC_RGB, LINE_ASTC_RGB, ce, cmask);
            const LineFit* f[3] = { &Fit(LINE_ASTC_RGB, ce, cmask, m, 0), &Fit(LINE_ASTC_RGB, ce, cmask, m, 1), &Fit(LINE_ASTC_RGB, ce, cmask, m, 2) };
            const uint8_t* map = Map(LINE_ASTC_RGB, ce, cmask, m);
            // The second endpoint must not sum below the first, or the decoder contracts blue.
            const bool swap = f[0]->m_Hi + f[1]->m_Hi + f[2]->m_Hi < f[0]->m_Lo + f[1]->m_Lo + f[2]->m_Lo;
            w.Put(0x53, 11); // 4x4 weights, one plane, range 0..7
            w.Put(0, 2);     // one partition
            w.Put(8, 4);     // LDR RGB direct
            for (uint32_t c = 0; c < 3; ++c)
            {
                w.Put(swap ? f[c]->m_Hi : f[c]->m_Lo, 8);
                w.Put(swap ? f[c]->m_Lo : f[c]->m_Hi, 8);
            }
            uint64_t weights = 0;
            for (uint32_t i = 0; i < 16; ++i)
            {
                const uint32_t q = map[SelectorAt(cs, i)];
                weights |= (uint64_t) (swap ? 7 - q : q) << (3 * i);
            }
            w.PutWeights(weights);
            w.Store(out);
            return;
        }
        // Two planes: RGB on the colour selectors, alpha on its own, RGBA direct endpoints of the
        // 48-value range (one trit and four bits each) and 2-bit weights.
        const uint32_t amask = as->m_UsedMask;
        const uint32_t cm = ChooseMap3(LINE_ASTC_RGBA, LINE_ASTC_RGBA, ce, cmask);
        const uint32_t am = 0; // the one-channel kinds keep their best map first
        const uint8_t* cmap = Map(LINE_ASTC_RGBA, ce, cmask, cm);
        const uint8_t* amap = Map(LINE_ASTC_A, *ae, amask, am, 1);
        const LineFit* f[3] = { &Fit(LINE_ASTC_RGBA, ce, cmask, cm, 0), &Fit(LINE_ASTC_RGBA, ce, cmask, cm, 1), &Fit(LINE_ASTC_RGBA, ce, cmask, cm, 2) };
        const LineFit& fa = Fit(LINE_ASTC_A, *ae, amask, am, 1);
        uint32_t sum_lo = 0, sum_hi = 0;
        for (uint32_t c = 0; c < 3; ++c)
        {
            sum_lo += g_AstcRange48Values[f[c]->m_Lo];
            sum_hi += g_AstcRange48Values[f[c]->m_Hi];
        }
        const bool swap = sum_hi < sum_lo;
        uint32_t v[8];
        for (uint32_t c = 0; c < 3; ++c)
        {
            v[2 * c] = swap ? f[c]->m_Hi : f[c]->m_Lo;
            v[2 * c + 1] = swap ? f[c]->m_Lo : f[c]->m_Hi;
        }
        v[6] = fa.m_Lo;
        v[7] = fa.m_Hi;
        w.Put(0x442, 11); // 4x4 weights, two planes, range 0..3
        w.Put(0, 2);
        w.Put(12, 4);     // LDR RGBA direct
        // Integer sequence: five values then three, each block's trits packed into its bits.
        const uint32_t t0 = g_AstcTritPacks[(v[0] >> 4) + 3 * (v[1] >> 4) + 9 * (v[2] >> 4) + 27 * (v[3] >> 4) + 81 * (v[4] >> 4)];
        const uint32_t t1 = g_AstcTritPacks[(v[5] >> 4) + 3 * (v[6] >> 4) + 9 * (v[7] >> 4)];
        w.Put(v[0] & 15, 4); w.Put(t0 & 3, 2);
        w.Put(v[1] & 15, 4); w.Put((t0 >> 2) & 3, 2);
        w.Put(v[2] & 15, 4); w.Put((t0 >> 4) & 1, 1);
        w.Put(v[3] & 15, 4); w.Put((t0 >> 5) & 3, 2);
        w.Put(v[4] & 15, 4); w.Put((t0 >> 7) & 1, 1);
        w.Put(v[5] & 15, 4); w.Put(t1 & 3, 2);
        w.Put(v[6] & 15, 4); w.Put((t1 >> 2) & 3, 2);
        w.Put(v[7] & 15, 4); w.Put((t1 >> 4) & 1, 1);
        w.Put(3, 2);      // the second plane is alpha
        uint64_t weights = 0;
        for (uint32_t i = 0; i < 16; ++i)
        {
            const uint32_t q = cmap[SelectorAt(cs, i)];
            weights |= (uint64_t) ((swap ? 3 - q : q) | (amap[SelectorAt(*as, i)] << 2)) << (4 * i);
        }
        w.PutWeights(weights);
        w.Store(out);
    }
}
