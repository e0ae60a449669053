// Reading UASTC blocks into their fields, decoding them to pixels, and rewriting them as ASTC blocks.
#include "etc1s_tables.h"
#include "uastc_private.h"

namespace zvBasis
{
    namespace
    {
        typedef unsigned __int128 Bits128;

        inline Bits128 Load128(const uint8_t block[16])
        {
            uint64_t lo, hi;
            memcpy(&lo, block, 8);
            memcpy(&hi, block + 8, 8);
            return ((Bits128) hi << 64) | lo;
        }

        // Fields are little-endian bit strings read upwards from block bit 0, without gaps.
        struct BitReader
        {
            Bits128  m_Bits;
            uint32_t m_Pos;

            explicit BitReader(const uint8_t block[16]) : m_Bits(Load128(block)), m_Pos(0) {}

            // The mode tables keep every field, and so m_Pos, inside the block.
            uint32_t Get(uint32_t bits)
            {
                const uint32_t v = (uint32_t) (m_Bits >> m_Pos) & ((1u << bits) - 1);
                m_Pos += bits;
                return v;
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

        // Anchor weights (bit i: weight i, texel-major with planes interleaved) are stored one bit
        // shorter. Multi-subset patterns: the first texel of each subset, per pattern list.
        struct AnchorMasks
        {
            uint16_t m_Masks[3][32];
            AnchorMasks()
            {
                for (uint32_t list = 0; list < 3; ++list)
                    for (uint32_t i = 0; i < kUastcPatternLists[list].m_Count; ++i)
                    {
                        const char* subsets = kUastcPatternLists[list].m_Patterns[i].m_Subsets;
                        uint32_t mask = 0, seen = 0;
                        for (uint32_t t = 0; t < 16; ++t)
                        {
                            const uint32_t bit = 1u << (subsets[t] - '0');
                            if (!(seen & bit))
                                mask |= 1u << t;
                            seen |= bit;
                        }
                        m_Masks[list][i] = (uint16_t) mask;
                    }
            }
        };

        uint32_t GetAnchorMask(const UastcBlock& block)
        {
            static const AnchorMasks masks;
            const UastcMode& mode = kUastcModes[block.m_Mode];
            if (mode.m_Subsets == 1)
                return mode.m_DualPlane ? 3 : 1;
            const uint32_t list = block.m_Mode == 3 ? 1 : block.m_Mode == 7 ? 2 : 0;
            return masks.m_Masks[list][block.m_Pattern];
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

        // The 8-bit endpoint of every value of every range UASTC uses.
        struct UnquantiseTables
        {
            uint8_t m_Values[21][256];
            UnquantiseTables()
            {
                memset(m_Values, 0, sizeof(m_Values));
                for (uint32_t range = 0; range < 21; ++range)
                {
                    const UastcRange& r = kUastcRanges[range];
                    for (uint32_t v = 0; v < r.m_Levels; ++v)
                    {
                        if (r.m_Trit || r.m_Quint)
                            m_Values[range][v] = UnquantiseDigit(range, v);
                        else // the bits replicated downwards to eight
                        {
                            uint32_t out = 0;
                            for (int shift = 8 - r.m_Bits; shift > -(int) r.m_Bits; shift -= r.m_Bits)
                                out |= shift >= 0 ? v << shift : v >> -shift;
                            m_Values[range][v] = (uint8_t) out;
                        }
                    }
                }
            }
        };

        // Weights to 0..64: the bits replicated to six, plus one above 32.
        const uint8_t kWeights[6][32] = {
            { 0 },
            { 0, 64 },
            { 0, 21, 43, 64 },
            { 0, 9, 18, 27, 37, 46, 55, 64 },
            { 0, 4, 8, 12, 17, 21, 25, 29, 35, 39, 43, 47, 52, 56, 60, 64 },
            { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64 },
        };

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
            Bits128 m_Bits;
            void Put(uint32_t pos, uint32_t bits, uint32_t value)
            {
                if (pos < 128)
                    m_Bits |= (Bits128) (value & ((1ull << bits) - 1)) << pos;
            }
            void Store(uint8_t out[16]) const
            {
                const uint64_t lo = (uint64_t) m_Bits, hi = (uint64_t) (m_Bits >> 64);
                memcpy(out, &lo, 8);
                memcpy(out + 8, &hi, 8);
            }
        };

        // Groups of `group` values whose high digits (base 3 or 5) are coded together through `encode`;
        // each value's low `b` bits come first, then its share of the code's bits as `split` gives them.
        void PutIntegerSequence(BitWriter* bw, uint32_t* pos, const uint8_t* q, uint32_t n, uint32_t b, uint32_t group,
                                uint32_t base, const uint8_t* encode, const uint8_t (*split)[2])
        {
            const uint32_t mask = (1u << b) - 1;
            for (uint32_t i = 0; i < n; i += group)
            {
                uint32_t t = 0, mul = 1;
                for (uint32_t j = 0; j < group; ++j, mul *= base)
                    t += (i + j < n ? (uint32_t) (q[i + j] >> b) : 0) * mul;
                const uint32_t code = encode[t];
                for (uint32_t j = 0; j < group; ++j)
                {
                    bw->Put(*pos, b, i + j < n ? q[i + j] & mask : 0);
                    *pos += b;
                    bw->Put(*pos, split[j][1], code >> split[j][0]);
                    *pos += split[j][1];
                }
            }
        }

        inline uint64_t Reverse64(uint64_t v)
        {
            v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
            v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
            v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
            return __builtin_bswap64(v);
        }

        // The 128 bits in the opposite order.
        inline Bits128 Reverse128(Bits128 v)
        {
            return ((Bits128) Reverse64((uint64_t) v) << 64) | Reverse64((uint64_t) (v >> 64));
        }
    }

    // The weights of a single-subset mode: the first (both planes' first with two planes) one bit
    // shorter, the rest at a fixed stride, so every shift is a constant.
    template <uint32_t W, uint32_t N, typename TWord>
    static inline void ReadWeightsFrom(TWord rest, uint8_t* out)
    {
        const uint32_t anchors = N == 32 ? 2 : 1;
        for (uint32_t i = 0; i < anchors; ++i)
            out[i] = (uint8_t) ((uint32_t) (rest >> ((W - 1) * i)) & ((1u << (W - 1)) - 1));
        rest >>= anchors * (W - 1);
#pragma GCC unroll 32
        for (uint32_t i = anchors; i < N; ++i)
            out[i] = (uint8_t) ((uint32_t) (rest >> ((i - anchors) * W)) & ((1u << W) - 1));
    }

    // From one 64-bit word where the weights fit in it (all but 16 five-bit weights).
    template <uint32_t W, uint32_t N>
    static inline void ReadWeights(Bits128 rest, uint8_t* out)
    {
        if (W * N <= 64)
            ReadWeightsFrom<W, N>((uint64_t) rest, out);
        else
            ReadWeightsFrom<W, N>(rest, out);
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

        // Hints: BC1 hint 0, BC1 hint 1, ETC1 flip, diff, two intensity tables, bias, EAC; the
        // 17-bit set lacks BC1 hint 1 and the bias, the 15-bit set the EAC hint.
        uint32_t h = r.Get(mode.m_HintBits);
        const bool short_set = mode.m_HintBits == 17;
        b.m_Bc1Hint0 = (uint8_t) (h & 1);
        h >>= 1;
        b.m_Bc1Hint1 = short_set ? 0 : (uint8_t) (h & 1);
        h >>= short_set ? 0 : 1;
        b.m_Etc1Flip = (uint8_t) (h & 1);
        b.m_Etc1Diff = (uint8_t) ((h >> 1) & 1);
        b.m_Etc1Inten0 = (uint8_t) ((h >> 2) & 7);
        b.m_Etc1Inten1 = (uint8_t) ((h >> 5) & 7);
        h >>= 8;
        b.m_Etc1Bias = short_set ? 0 : (uint8_t) (h & 31);
        h >>= short_set ? 0 : 5;
        b.m_EacHint = mode.m_HintBits != 15 ? (uint8_t) (h & 0xFF) : 0;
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
            if (range.m_Trit)
            {
                for (uint32_t i = 0; i < n; i += 5)
                {
                    const uint32_t k = n - i < 5 ? n - i : 5;
                    uint32_t g = r.Get(kTritBits[k]);
                    for (uint32_t j = 0; j < k; ++j, g /= 3)
                        digits[i + j] = (uint8_t) (g % 3);
                    if (g != 0) // more than the group's digits can say
                        return false;
                }
            }
            else
            {
                for (uint32_t i = 0; i < n; i += 3)
                {
                    const uint32_t k = n - i < 3 ? n - i : 3;
                    uint32_t g = r.Get(kQuintBits[k]);
                    for (uint32_t j = 0; j < k; ++j, g /= 5)
                        digits[i + j] = (uint8_t) (g % 5);
                    if (g != 0)
                        return false;
                }
            }
        }
        for (uint32_t i = 0; i < n; ++i)
            b.m_Endpoints[i] = (uint8_t) ((digits[i] << range.m_Bits) | r.Get(range.m_Bits));

        // The weights take the rest of the block (at most 79 bits). Each one's position follows from
        // the anchors before it, so they are extracted independently; from one 64-bit word when the
        // weights fit in it (every mode but 18).
        const uint32_t anchors = GetAnchorMask(b);
        const uint32_t count = mode.m_DualPlane ? 32 : 16, wbits = mode.m_WeightBits;
        const Bits128 rest = r.m_Bits >> r.m_Pos;
        if (mode.m_Subsets == 1)
        {
            switch (wbits * 100 + count)
            {
            case 116: ReadWeights<1, 16>(rest, b.m_Weights); break;
            case 132: ReadWeights<1, 32>(rest, b.m_Weights); break;
            case 216: ReadWeights<2, 16>(rest, b.m_Weights); break;
            case 232: ReadWeights<2, 32>(rest, b.m_Weights); break;
            case 316: ReadWeights<3, 16>(rest, b.m_Weights); break;
            case 416: ReadWeights<4, 16>(rest, b.m_Weights); break;
            default: ReadWeights<5, 16>(rest, b.m_Weights); break;
            }
        }
        else if (count * wbits <= 64)
        {
            const uint64_t word = (uint64_t) rest;
            for (uint32_t i = 0, pos = 0; i < count; ++i)
            {
                const uint32_t bits = wbits - ((anchors >> i) & 1);
                b.m_Weights[i] = (uint8_t) ((word >> pos) & ((1u << bits) - 1));
                pos += bits;
            }
        }
        else
            for (uint32_t i = 0, pos = 0; i < count; ++i)
            {
                const uint32_t bits = wbits - ((anchors >> i) & 1);
                b.m_Weights[i] = (uint8_t) ((uint32_t) (rest >> pos) & ((1u << bits) - 1));
                pos += bits;
            }
        return true;
    }

    void UnquantiseUastcEndpoints(const UastcBlock& block, uint8_t out[18])
    {
        static const UnquantiseTables tables;
        const UastcMode& mode = kUastcModes[block.m_Mode];
        const uint8_t* table = tables.m_Values[mode.m_EndpointRange];
        const uint32_t n = 2u * mode.m_Components * mode.m_Subsets;
        for (uint32_t i = 0; i < n; ++i)
            out[i] = table[block.m_Endpoints[i]];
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
        // A block has at most 32 distinct weights per subset and plane: the pixel of each is made once,
        // then every texel looks its own up. Each component is ((e0 * 257) * (64 - u) + (e1 * 257) * u
        // + 32) >> 14, two components at a time in the 32-bit halves of a 64-bit word (no half
        // exceeds 2^22, so none carries into the other).
        const uint32_t levels = 1u << mode.m_WeightBits;
        const uint8_t* table = kWeights[mode.m_WeightBits];
        const uint64_t round = 32 | (32ull << 32), low_bytes = 0x000000FF000000FFull;
        uint32_t palette[3][32];
        for (uint32_t s = 0; s < mode.m_Subsets; ++s)
        {
            uint64_t e0[2], e1[2];
            for (uint32_t h = 0; h < 2; ++h)
            {
                e0[h] = ((uint64_t) colors[s][0][2 * h] | ((uint64_t) colors[s][0][2 * h + 1] << 32)) * 257;
                e1[h] = ((uint64_t) colors[s][1][2 * h] | ((uint64_t) colors[s][1][2 * h + 1] << 32)) * 257;
            }
            for (uint32_t q = 0; q < levels; ++q)
            {
                const uint64_t u = table[q];
                const uint64_t v0 = ((e0[0] * (64 - u) + e1[0] * u + round) >> 14) & low_bytes;
                const uint64_t v1 = ((e0[1] * (64 - u) + e1[1] * u + round) >> 14) & low_bytes;
                // R, G, B, A in memory order
                palette[s][q] = (uint32_t) (v0 | (v0 >> 24)) & 0xFFFF;
                palette[s][q] |= ((uint32_t) (v1 | (v1 >> 24)) & 0xFFFF) << 16;
            }
        }
        uint32_t pixels[16];
        if (mode.m_DualPlane)
        {
            // Plane 1 weights only the selected component.
            const uint32_t second = 0xFFu << (8 * block.m_Ccs);
            for (uint32_t t = 0; t < 16; ++t)
                pixels[t] = (palette[0][block.m_Weights[2 * t]] & ~second) | (palette[0][block.m_Weights[2 * t + 1]] & second);
        }
        else if (mode.m_Subsets == 1)
            for (uint32_t t = 0; t < 16; ++t)
                pixels[t] = palette[0][block.m_Weights[t]];
        else
        {
            const char* subsets = GetUastcPattern(block).m_Subsets;
            for (uint32_t t = 0; t < 16; ++t)
                pixels[t] = palette[subsets[t] - '0'][block.m_Weights[t]];
        }
        // Component k sits in bits 8k: in memory order on a little-endian machine.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        memcpy(px, pixels, sizeof(pixels));
#else
        for (uint32_t t = 0; t < 16; ++t)
            for (uint32_t k = 0; k < 4; ++k)
                px[t][k] = (uint8_t) (pixels[t] >> (8 * k));
#endif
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

        BitWriter bw = { 0 };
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
        const uint32_t b = range.m_Bits;
        static const uint8_t kTritSplit[5][2] = { { 0, 2 }, { 2, 2 }, { 4, 1 }, { 5, 2 }, { 7, 1 } };
        static const uint8_t kQuintSplit[3][2] = { { 0, 3 }, { 3, 2 }, { 5, 2 } };
        if (range.m_Trit)
            PutIntegerSequence(&bw, &pos, q, n, b, 5, 3, g_AstcTritPacks, kTritSplit);
        else if (range.m_Quint)
            PutIntegerSequence(&bw, &pos, q, n, b, 3, 5, kAstcQuintEncode, kQuintSplit);
        else
            for (uint32_t i = 0; i < n; ++i, pos += b)
                bw.Put(pos, b, q[i]);

        if (mode.m_DualPlane)
            bw.Put(128 - 32 * wbits - 2, 2, block.m_Ccs);
        // Weights run downwards from bit 127: the weights laid upwards from bit 0, all 128 bits reversed.
        // (in 64-bit words, each as many whole weights as fit)
        Bits128 weights = 0;
        uint64_t word = 0;
        for (uint32_t i = 0, pos = 0, word_bits = 0; i < count; ++i)
        {
            if (word_bits + wbits > 64)
            {
                weights |= (Bits128) word << pos;
                pos += word_bits;
                word = 0;
                word_bits = 0;
            }
            word |= (uint64_t) w[i] << word_bits;
            word_bits += wbits;
            if (i + 1 == count)
                weights |= (Bits128) word << pos;
        }
        bw.m_Bits |= Reverse128(weights);
        bw.Store(out);
    }
}
