// Reading UASTC blocks into their fields, decoding them to pixels, and rewriting them as ASTC blocks.
#include "uastc_private.h"

namespace zvBasis
{
    namespace
    {
        // Fields are little-endian bit strings read upwards from block bit 0, without gaps.
        struct BitReader
        {
            uint8_t  m_Bytes[24]; // the block and zero padding, so that a 64-bit load never leaves it
            uint32_t m_Pos;

            explicit BitReader(const uint8_t block[16]) : m_Pos(0)
            {
                memcpy(m_Bytes, block, 16);
                memset(m_Bytes + 16, 0, 8);
            }

            uint32_t Get(uint32_t bits)
            {
                uint64_t v;
                memcpy(&v, m_Bytes + (m_Pos >> 3), 8);
                v = (v >> (m_Pos & 7)) & ((1ull << bits) - 1);
                m_Pos += bits;
                return (uint32_t) v;
            }
        };

        // Mode of each value of the low 7 bits of byte 0 (UASTC_MODE_COUNT: the reserved code).
        struct ModeLookup
        {
            uint8_t m_Mode[128];
            ModeLookup()
            {
                for (uint32_t v = 0; v < 128; ++v)
                {
                    m_Mode[v] = UASTC_MODE_COUNT;
                    for (uint32_t m = 0; m < UASTC_MODE_COUNT; ++m)
                        if ((v & ((1u << kUastcModes[m].m_CodeBits) - 1)) == kUastcModes[m].m_Code)
                            m_Mode[v] = (uint8_t) m;
                }
            }
        };

        // Weight index (texel-major, planes interleaved) of each anchor weight: stored one bit shorter.
        void GetAnchors(const UastcBlock& block, bool anchors[32])
        {
            const UastcMode& mode = kUastcModes[block.m_Mode];
            memset(anchors, 0, 32);
            if (mode.m_Subsets == 1)
            {
                anchors[0] = true;
                anchors[1] = mode.m_DualPlane;
                return;
            }
            const char* subsets = GetUastcPattern(block).m_Subsets;
            bool seen[3] = { false, false, false };
            for (uint32_t t = 0; t < 16; ++t)
            {
                const uint32_t s = (uint32_t) (subsets[t] - '0');
                if (!seen[s])
                    anchors[t] = seen[s] = true;
            }
        }

        // ASTC colour-endpoint unquantisation of a value of a trit or quint range.
        uint8_t UnquantiseDigit(uint32_t range, uint32_t value)
        {
            const UastcRange& r = kUastcRanges[range];
            const uint32_t digit = value >> r.m_Bits, low = value & ((1u << r.m_Bits) - 1);
            const uint32_t a = (low & 1) ? 0x1FF : 0;
            uint32_t b = 0, c = 0;
            switch (range)
            {
            case 7: b = ((low >> 1) & 1) * 0x116; c = 93; break;
            case 12: b = ((low >> 2) & 1) * 0x105 + ((low >> 1) & 1) * 0x82; c = 26; break;
            case 13: b = ((low >> 1) & 7) * 0x41; c = 22; break;
            case 18: b = ((low >> 1) << 5) | (low >> 4); c = 6; break;
            case 19: b = ((low >> 1) << 4) | (low >> 5); c = 5; break;
            default: return 0;
            }
            const uint32_t t = (digit * c + b) ^ a;
            return (uint8_t) ((a & 0x80) | (t >> 2));
        }

        // Weights to 0..64: the bits replicated to six, plus one above 32.
        const uint8_t kWeights[6][32] = {
            { 0 },
            { 0, 64 },
            { 0, 21, 43, 64 },
            { 0, 9, 18, 27, 37, 46, 55, 64 },
            { 0, 4, 8, 12, 17, 21, 25, 29, 35, 39, 43, 47, 52, 56, 60, 64 },
            { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64 },
        };

        inline uint8_t Interpolate(uint32_t e0, uint32_t e1, uint32_t u)
        {
            return (uint8_t) ((((e0 * 257) * (64 - u) + (e1 * 257) * u + 32) >> 6) >> 8);
        }

        // The two RGBA endpoint colours of every subset, from the unquantised values.
        void GetEndpointColors(const UastcBlock& block, uint8_t colors[3][2][4])
        {
            const UastcMode& mode = kUastcModes[block.m_Mode];
            uint8_t e[18];
            UnquantiseUastcEndpoints(block, e);
            const uint32_t c = mode.m_Components;
            for (uint32_t s = 0; s < mode.m_Subsets; ++s)
                for (uint32_t h = 0; h < 2; ++h)
                {
                    const uint8_t* v = e + s * 2 * c + h;
                    uint8_t* out = colors[s][h];
                    if (c == 2)
                    {
                        out[0] = out[1] = out[2] = v[0];
                        out[3] = v[2];
                    }
                    else
                    {
                        out[0] = v[0];
                        out[1] = v[2];
                        out[2] = v[4];
                        out[3] = c == 4 ? v[6] : 255;
                    }
                }
        }

        // ASTC blocks are assembled by ORing fields into a zeroed block.
        struct BitWriter
        {
            uint8_t* m_Out;
            void Put(uint32_t pos, uint32_t bits, uint32_t value)
            {
                for (uint32_t i = 0; i < bits; ++i)
                    if ((value >> i) & 1 && pos + i < 128)
                        m_Out[(pos + i) >> 3] |= (uint8_t) (1u << ((pos + i) & 7));
            }
        };
    }

    uint32_t GetUastcMode(const uint8_t block[16])
    {
        static const ModeLookup lookup;
        return lookup.m_Mode[block[0] & 0x7F];
    }

    bool UnpackUastc(const uint8_t data[16], UastcBlock* out)
    {
        const uint32_t m = GetUastcMode(data);
        if (m >= UASTC_MODE_COUNT)
            return false;
        const UastcMode& mode = kUastcModes[m];
        UastcBlock& b = *out;
        b.m_Mode = (uint8_t) m;
        b.m_Pattern = 0;
        b.m_Ccs = 0;
        BitReader r(data);
        r.m_Pos = mode.m_CodeBits;
        if (m == UASTC_MODE_SOLID)
        {
            for (uint32_t k = 0; k < 4; ++k)
                b.m_Solid[k] = (uint8_t) r.Get(8);
            b.m_Etc1Diff = (uint8_t) r.Get(1);
            b.m_Etc1Inten0 = b.m_Etc1Inten1 = (uint8_t) r.Get(3);
            b.m_Etc1Selector = (uint8_t) r.Get(2);
            for (uint32_t k = 0; k < 3; ++k)
                b.m_Etc1Base[k] = (uint8_t) r.Get(5);
            b.m_Etc1Flip = b.m_Bc1Hint0 = b.m_Bc1Hint1 = b.m_Etc1Bias = b.m_EacHint = 0;
            return true;
        }

        b.m_Bc1Hint0 = (uint8_t) r.Get(1);
        b.m_Bc1Hint1 = mode.m_HintBits != 17 ? (uint8_t) r.Get(1) : 0;
        b.m_Etc1Flip = (uint8_t) r.Get(1);
        b.m_Etc1Diff = (uint8_t) r.Get(1);
        b.m_Etc1Inten0 = (uint8_t) r.Get(3);
        b.m_Etc1Inten1 = (uint8_t) r.Get(3);
        b.m_Etc1Bias = mode.m_HintBits != 17 ? (uint8_t) r.Get(5) : 0;
        b.m_EacHint = mode.m_HintBits != 15 ? (uint8_t) r.Get(8) : 0;
        if (mode.m_Subsets > 1)
        {
            b.m_Pattern = (uint8_t) r.Get(mode.m_PatternBits);
            const uint32_t list = m == 3 ? 1 : m == 7 ? 2 : 0;
            if (b.m_Pattern >= kUastcPatternLists[list].m_Count)
                return false;
        }
        if (mode.m_DualPlane)
            b.m_Ccs = m == 17 ? 3 : (uint8_t) r.Get(2);

        // Endpoints: the trit or quint digits in groups (first value least significant), then every
        // value's plain low bits.
        const UastcRange& range = kUastcRanges[mode.m_EndpointRange];
        const uint32_t n = 2u * mode.m_Components * mode.m_Subsets;
        uint8_t digits[18] = { 0 };
        if (range.m_Trit || range.m_Quint)
        {
            static const uint8_t kTritBits[6] = { 0, 2, 4, 5, 7, 8 }, kQuintBits[4] = { 0, 3, 5, 7 };
            const uint32_t base = range.m_Trit ? 3 : 5, group = range.m_Trit ? 5 : 3;
            for (uint32_t i = 0; i < n; i += group)
            {
                const uint32_t k = n - i < group ? n - i : group;
                uint32_t g = r.Get(range.m_Trit ? kTritBits[k] : kQuintBits[k]);
                for (uint32_t j = 0; j < k; ++j)
                {
                    digits[i + j] = (uint8_t) (g % base);
                    g /= base;
                }
                if (g != 0) // more than the group's digits can say
                    return false;
            }
        }
        for (uint32_t i = 0; i < n; ++i)
            b.m_Endpoints[i] = (uint8_t) ((digits[i] << range.m_Bits) | r.Get(range.m_Bits));

        bool anchors[32];
        GetAnchors(b, anchors);
        const uint32_t count = mode.m_DualPlane ? 32 : 16;
        for (uint32_t i = 0; i < count; ++i)
            b.m_Weights[i] = (uint8_t) r.Get(mode.m_WeightBits - (anchors[i] ? 1 : 0));
        return true;
    }

    void UnquantiseUastcEndpoints(const UastcBlock& block, uint8_t out[18])
    {
        const UastcMode& mode = kUastcModes[block.m_Mode];
        const UastcRange& range = kUastcRanges[mode.m_EndpointRange];
        const uint32_t n = 2u * mode.m_Components * mode.m_Subsets;
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint32_t v = block.m_Endpoints[i];
            if (range.m_Trit || range.m_Quint)
                out[i] = UnquantiseDigit(mode.m_EndpointRange, v);
            else if (range.m_Bits == 8)
                out[i] = (uint8_t) v;
            else if (range.m_Bits == 5)
                out[i] = (uint8_t) ((v << 3) | (v >> 2));
            else
                out[i] = (uint8_t) (v * 17);
        }
    }

    void DecodeUastc(const UastcBlock& block, uint8_t px[16][4])
    {
        if (block.m_Mode == UASTC_MODE_SOLID)
        {
            for (uint32_t t = 0; t < 16; ++t)
                memcpy(px[t], block.m_Solid, 4);
            return;
        }
        const UastcMode& mode = kUastcModes[block.m_Mode];
        uint8_t colors[3][2][4];
        GetEndpointColors(block, colors);
        const uint8_t* table = kWeights[mode.m_WeightBits];
        for (uint32_t t = 0; t < 16; ++t)
        {
            const uint8_t (*e)[4] = colors[GetUastcSubset(block, t)];
            if (mode.m_DualPlane)
            {
                const uint32_t u0 = table[block.m_Weights[2 * t]], u1 = table[block.m_Weights[2 * t + 1]];
                for (uint32_t k = 0; k < 4; ++k)
                    px[t][k] = Interpolate(e[0][k], e[1][k], k == block.m_Ccs ? u1 : u0);
            }
            else
            {
                const uint32_t u = table[block.m_Weights[t]];
                for (uint32_t k = 0; k < 4; ++k)
                    px[t][k] = Interpolate(e[0][k], e[1][k], u);
            }
        }
    }

    void UastcToAstc(const UastcBlock& block, uint8_t out[16])
    {
        memset(out, 0, 16);
        if (block.m_Mode == UASTC_MODE_SOLID)
        {
            // A void-extent block without extent: block mode 0x1FC, the reserved bits and coordinates all ones.
            static const uint8_t kVoidExtent[8] = { 0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
            memcpy(out, kVoidExtent, 8);
            for (uint32_t k = 0; k < 4; ++k)
                out[8 + 2 * k] = out[9 + 2 * k] = block.m_Solid[k];
            return;
        }
        const UastcMode& mode = kUastcModes[block.m_Mode];
        const uint32_t c = mode.m_Components, subsets = mode.m_Subsets;
        const uint32_t n = 2 * c * subsets, wbits = mode.m_WeightBits;
        const uint32_t count = mode.m_DualPlane ? 32 : 16;
        uint8_t q[18], w[32];
        memcpy(q, block.m_Endpoints, n);
        memcpy(w, block.m_Weights, count);

        // ASTC swaps an RGB(A) endpoint pair and contracts blue when the second endpoint's sum is the
        // smaller; UASTC never does. Swapping the pair and mirroring its weights first gives the same
        // pixels either way.
        if (c >= 3)
        {
            uint8_t e[18];
            UnquantiseUastcEndpoints(block, e);
            for (uint32_t s = 0; s < subsets; ++s)
            {
                const uint8_t* v = e + s * 2 * c;
                if (v[1] + v[3] + v[5] >= v[0] + v[2] + v[4])
                    continue;
                for (uint32_t k = 0; k < c; ++k)
                {
                    uint8_t t = q[s * 2 * c + 2 * k];
                    q[s * 2 * c + 2 * k] = q[s * 2 * c + 2 * k + 1];
                    q[s * 2 * c + 2 * k + 1] = t;
                }
                const uint32_t max = (1u << wbits) - 1;
                for (uint32_t t = 0; t < 16; ++t)
                    if (GetUastcSubset(block, t) == s)
                    {
                        if (mode.m_DualPlane)
                        {
                            w[2 * t] = (uint8_t) (max - w[2 * t]);
                            w[2 * t + 1] = (uint8_t) (max - w[2 * t + 1]);
                        }
                        else
                            w[t] = (uint8_t) (max - w[t]);
                    }
            }
        }

        BitWriter bw = { out };
        const uint32_t cem = c == 3 ? 8 : c == 4 ? 12 : 4;
        bw.Put(0, 11, mode.m_AstcBlockMode);
        bw.Put(11, 2, subsets - 1);
        uint32_t pos;
        if (subsets == 1)
        {
            bw.Put(13, 4, cem);
            pos = 17;
        }
        else
        {
            bw.Put(13, 10, GetUastcPattern(block).m_AstcSeed);
            bw.Put(23, 6, cem << 2);
            pos = 29;
        }

        // Integer sequence encoding: the digits of a group's values coded together, their bits
        // interleaved with the values' plain bits.
        const UastcRange& range = kUastcRanges[mode.m_EndpointRange];
        const uint32_t b = range.m_Bits, mask = (1u << b) - 1;
        if (range.m_Trit)
        {
            static const uint8_t kTritSplit[5][2] = { { 0, 2 }, { 2, 2 }, { 4, 1 }, { 5, 2 }, { 7, 1 } };
            for (uint32_t i = 0; i < n; i += 5)
            {
                uint32_t t = 0, mul = 1;
                for (uint32_t j = 0; j < 5; ++j, mul *= 3)
                    t += (i + j < n ? (uint32_t) (q[i + j] >> b) : 0) * mul;
                const uint32_t code = kAstcTritEncode[t];
                for (uint32_t j = 0; j < 5; ++j)
                {
                    bw.Put(pos, b, i + j < n ? q[i + j] & mask : 0);
                    pos += b;
                    bw.Put(pos, kTritSplit[j][1], code >> kTritSplit[j][0]);
                    pos += kTritSplit[j][1];
                }
            }
        }
        else if (range.m_Quint)
        {
            static const uint8_t kQuintSplit[3][2] = { { 0, 3 }, { 3, 2 }, { 5, 2 } };
            for (uint32_t i = 0; i < n; i += 3)
            {
                uint32_t t = 0, mul = 1;
                for (uint32_t j = 0; j < 3; ++j, mul *= 5)
                    t += (i + j < n ? (uint32_t) (q[i + j] >> b) : 0) * mul;
                const uint32_t code = kAstcQuintEncode[t];
                for (uint32_t j = 0; j < 3; ++j)
                {
                    bw.Put(pos, b, i + j < n ? q[i + j] & mask : 0);
                    pos += b;
                    bw.Put(pos, kQuintSplit[j][1], code >> kQuintSplit[j][0]);
                    pos += kQuintSplit[j][1];
                }
            }
        }
        else
            for (uint32_t i = 0; i < n; ++i, pos += b)
                bw.Put(pos, b, q[i]);

        if (mode.m_DualPlane)
            bw.Put(128 - 32 * wbits - 2, 2, block.m_Ccs);
        // Weights run downwards from bit 127, each value bit-reversed.
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t j = 0; j < wbits; ++j)
                if ((w[i] >> j) & 1)
                {
                    const uint32_t bit = 127 - (i * wbits + j);
                    out[bit >> 3] |= (uint8_t) (1u << (bit & 7));
                }
    }
}
