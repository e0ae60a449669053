// BC7 from a UASTC block's fields: every UASTC mode has one BC7 mode of the same shape (subsets,
// planes, index precision), so the endpoints are only requantised to BC7's precision (choosing p-bits
// by their error) and the weights become BC7 indices, no pixel search. Solid blocks take the BC7
// endpoints that hit their colour exactly from tables built on first use.
#include "uastc_private.h"

#include <mutex>

namespace zvBasis
{
    namespace
    {
    // BC7 three-subset partitions, texel subsets in raster order.
    const char* const kBc7Partitions3[64] = {
        "0011001102212222", "0001001122112221", "0000200122112211", "0222002200110111",
        "0000000011221122", "0011001100220022", "0022002211111111", "0011001122112211",
        "0000000011112222", "0000111111112222", "0000111122222222", "0012001200120012",
        "0112011201120112", "0122012201220122", "0011011211221222", "0011200122002220",
        "0001001101121122", "0111001120012200", "0000112211221122", "0022002200221111",
        "0111011102220222", "0001000122212221", "0000001101220122", "0000110022102210",
        "0122012200110000", "0012001211222222", "0110122112210110", "0000011012211221",
        "0022110211020022", "0110011020022222", "0011012201220011", "0000200022112221",
        "0000000211221222", "0222002200120011", "0011001200220222", "0120012001200120",
        "0000111122220000", "0120120120120120", "0120201212010120", "0011220011220011",
        "0011112222000011", "0101010122222222", "0000000021212121", "0022112200221122",
        "0022001100220011", "0220122102201221", "0101222222220101", "0000212121212121",
        "0101010101012222", "0222011102220111", "0002111200021112", "0000211221122112",
        "0222011101110222", "0002111211120002", "0110011001102222", "0000000021122112",
        "0110011022222222", "0022001100110022", "0022112211220022", "0000000000002112",
        "0002000100020001", "0222122202221222", "0101222222222222", "0111201122012220",
    };
    // Anchor texel of subset 1 of the two-subset partitions, and of subsets 1 and 2 of the three-subset ones.
    const uint8_t kBc7Anchor2[64] = {
        15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
        15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2,
        15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6,
        6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15,
    };
    // Indexed by subset minus one, then partition. In partition 0 the tables give texels 3 and 15,
    // and kBc7Partitions3[0] does have a 1 at position 3 and a 2 at position 15. An entry that
    // disagrees with its partition would shorten the wrong index and shift the bits of those
    // between.
    const uint8_t kBc7Anchor3[2][64] = {
        {
            3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3,
            3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
            8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15,
            3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3,
        },
        {
            15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8,
            15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8,
            15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8,
            15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8,
        },
    };
        // A BC7 block before packing: stored endpoint values [subset][low/high][channel], p-bits
        // [subset][low/high], and the primary (and for mode 5 the alpha) indices per texel.
        struct Bc7Block
        {
            // The BC7 mode number, which indexes kBc7Modes; not the UASTC mode.
            uint32_t m_Mode;
            uint32_t m_Partition;
            uint32_t m_Rotation;
            // Held without the p-bit. Alpha stays unwritten for modes whose alpha bit count is 0.
            uint8_t  m_Endpoints[3][2][4];
            uint8_t  m_PBits[3][2];
            uint8_t  m_Indices[16];
            uint8_t  m_AlphaIndices[16];
            // Not packed itself, since a decoder derives it from mode and partition. FixAnchors
            // mirrors indices by it, so it must agree with m_Partition; zeroed memory is right for
            // the one-subset modes.
            uint8_t  m_Subsets[16];   // BC7 subset of each texel
        };

        // Gathers the 128 bits from the lowest upwards. Each Put lands directly above the one
        // before, so the order of calls is the bit layout of the block.
        struct Bc7Writer
        {
            unsigned __int128 m_Bits;
            uint32_t          m_Pos;
            void Put(uint32_t bits, uint32_t value)
            {
                // The mask keeps an oversized value out of the neighbouring fields. A width of 0
                // writes nothing, which is how modes without a partition field pass through the
                // same calls.
                m_Bits |= (unsigned __int128) (value & ((1u << bits) - 1)) << m_Pos;
                m_Pos += bits;
            }
        };

        // subsets, partition bits, colour bits, alpha bits, p-bits (0 none, 1 per subset, 2 per endpoint),
        // index bits; modes 0 and 4 are never written
        struct Bc7Mode { uint8_t m_Subsets, m_PartitionBits, m_ColorBits, m_AlphaBits, m_PBits, m_IndexBits; };
        const Bc7Mode kBc7Modes[8] = {
            { 3, 4, 4, 0, 2, 3 }, { 2, 6, 6, 0, 1, 3 }, { 3, 6, 5, 0, 0, 2 }, { 2, 6, 7, 0, 2, 2 },
            { 1, 0, 5, 6, 0, 2 }, { 1, 0, 7, 8, 0, 2 }, { 1, 0, 7, 7, 2, 4 }, { 2, 6, 5, 5, 2, 2 },
        };

        uint32_t AnchorOf(const Bc7Block& b, uint32_t subset)
        {
            // Subset 0 is anchored at texel 0 in every partition. One-subset modes only ever get
            // here, so the anchor tables are not read for them.
            if (subset == 0)
                return 0;
            return kBc7Modes[b.m_Mode].m_Subsets == 2 ? kBc7Anchor2[b.m_Partition] : kBc7Anchor3[subset - 1][b.m_Partition];
        }

        // Swaps low and high for a range of channels only, so that colour and alpha can be turned
        // round separately when each has its own indices.
        void SwapEndpoints(Bc7Block& b, uint32_t s, uint32_t first, uint32_t count)
        {
            for (uint32_t k = first; k < first + count; ++k)
            {
                uint8_t t = b.m_Endpoints[s][0][k];
                b.m_Endpoints[s][0][k] = b.m_Endpoints[s][1][k];
                b.m_Endpoints[s][1][k] = t;
            }
        }

        // Every anchor index must have its top bit clear: a subset whose anchor has it set has its
        // indices mirrored and its endpoints (with their p-bits) swapped, which decodes the same.
        void FixAnchors(Bc7Block& b)
        {
            const Bc7Mode& mode = kBc7Modes[b.m_Mode];
            const uint32_t max = (1u << mode.m_IndexBits) - 1, top = 1u << (mode.m_IndexBits - 1);
            const bool separate_alpha = b.m_Mode == 4 || b.m_Mode == 5;
            for (uint32_t s = 0; s < mode.m_Subsets; ++s)
            {
                // The packer drops this top bit and a decoder reads it as 0. In mode 6 an anchor
                // index of 12 becomes 15 - 12 = 3; the weights of 3 and 12 are 13 and 51 of 64,
                // which add up to 64, so with the endpoints swapped every mix stays the same.
                if (!(b.m_Indices[AnchorOf(b, s)] & top))
                    continue;
                for (uint32_t t = 0; t < 16; ++t)
                    if (b.m_Subsets[t] == s)
                        b.m_Indices[t] = (uint8_t) (max - b.m_Indices[t]);
                // With separate alpha indices only R, G and B follow the colour indices. Otherwise
                // alpha shares them and has to be swapped too.
                SwapEndpoints(b, s, 0, separate_alpha ? 3 : 4);
                uint8_t p = b.m_PBits[s][0];
                b.m_PBits[s][0] = b.m_PBits[s][1];
                b.m_PBits[s][1] = p;
            }
            // The alpha indices are a second set with their own anchor at texel 0, so they are
            // mirrored on their own test, moving only channel 3. Example: an anchor of 2 becomes
            // 1.
            if (separate_alpha && (b.m_AlphaIndices[0] & 2))
            {
                for (uint32_t t = 0; t < 16; ++t)
                    b.m_AlphaIndices[t] = (uint8_t) (3 - b.m_AlphaIndices[t]);
                SwapEndpoints(b, 0, 3, 1);
            }
        }

        // Writes the fields in BC7's fixed order: mode, partition, rotation, endpoints by channel,
        // p-bits, then indices. It changes b, because the anchors must be settled before any
        // endpoint or p-bit is written.
        void PackBc7(Bc7Block& b, uint8_t out[16])
        {
            FixAnchors(b);
            const Bc7Mode& mode = kBc7Modes[b.m_Mode];
            Bc7Writer w = { 0, 0 };
            // The mode is coded as that many zero bits followed by a one: mode 5 takes six bits
            // with the value 32.
            w.Put(b.m_Mode + 1, 1u << b.m_Mode);
            w.Put(mode.m_PartitionBits, b.m_Partition);
            if (b.m_Mode == 4 || b.m_Mode == 5)
                w.Put(2, b.m_Rotation);
            const uint32_t channels = mode.m_AlphaBits ? 4 : 3;
            // Channel is the outer loop: all reds of all subsets come first, then all greens, and
            // so on.
            for (uint32_t k = 0; k < channels; ++k)
                for (uint32_t s = 0; s < mode.m_Subsets; ++s)
                    for (uint32_t h = 0; h < 2; ++h)
                        w.Put(k < 3 ? mode.m_ColorBits : mode.m_AlphaBits, b.m_Endpoints[s][h][k]);
            // A shared p-bit is written from the low slot only. That holds after an anchor swap as
            // well, because the quantiser stores the same bit in both slots.
            for (uint32_t s = 0; s < mode.m_Subsets; ++s)
                for (uint32_t h = 0; h < (uint32_t) mode.m_PBits; ++h)
                    w.Put(1, b.m_PBits[s][h]);
            // One bit for each anchor texel, whose index is written one bit short. For mode 2 with
            // partition 0 these are texels 0, 3 and 15, giving 16 * 2 - 3 = 29 index bits; with 3
            // mode, 6 partition and 90 endpoint bits that makes 128.
            uint32_t anchors = 0;
            for (uint32_t s = 0; s < mode.m_Subsets; ++s)
                anchors |= 1u << AnchorOf(b, s);
            for (uint32_t t = 0; t < 16; ++t)
                w.Put(mode.m_IndexBits - ((anchors >> t) & 1), b.m_Indices[t]);
            if (b.m_Mode == 5)
                for (uint32_t t = 0; t < 16; ++t)
                    w.Put(t == 0 ? 1 : 2, b.m_AlphaIndices[t]);
            // The first byte of a block holds its lowest bits, so the low half goes first. Copying
            // the integers directly relies on a little-endian host.
            const uint64_t lo = (uint64_t) w.m_Bits, hi = (uint64_t) (w.m_Bits >> 64);
            memcpy(out, &lo, 8);
            memcpy(out + 8, &hi, 8);
        }

        // Widens a value to 8 bits by repeating its top bits below, as a BC7 decoder does: 64 at 7
        // bits becomes 128 | 1 = 129. At 8 bits the value is unchanged. Widths under 4 would leave
        // gaps.
        inline uint32_t Expand(uint32_t q, uint32_t bits)
        {
            const uint32_t v = q << (8 - bits);
            return v | (v >> bits);
        }

        // Endpoints of `count` channels (0..255 each) at `bits` stored bits plus a p-bit. Unique p-bits:
        // each endpoint keeps p = 0 unless p = 1 is strictly better; shared: one p for the pair, by the
        // sum of both errors.
        void QuantiseWithPBits(const uint8_t e[2][4], uint32_t count, uint32_t bits, bool shared, uint8_t q[2][4], uint8_t p[2])
        {
            const uint32_t total = bits + 1;
            const float n = (float) ((1u << total) - 1);
            uint8_t best_q[2][2][4];
            float err[2][2];
            for (uint32_t pb = 0; pb < 2; ++pb)
                for (uint32_t h = 0; h < 2; ++h)
                {
                    err[pb][h] = 0.0f;
                    for (uint32_t k = 0; k < count; ++k)
                    {
                        const float x = (float) e[h][k] / 255.0f;
                        // Rounds to the nearest code whose lowest bit equals the p-bit, so the
                        // error includes the p-bit's effect. For 255 at 7 stored bits, p = 0 gives
                        // 256, clamped to 254 with error 1, while p = 1 gives 255 exactly and
                        // wins.
                        int v = (int) ((x * n - (float) pb) / 2.0f + 0.5f) * 2 + (int) pb;
                        v = v < (int) pb ? (int) pb : v > (int) n - 1 + (int) pb ? (int) n - 1 + (int) pb : v;
                        best_q[pb][h][k] = (uint8_t) v;
                        const float ex = (float) Expand((uint32_t) v, total);
                        if (shared)
                        {
                            const float d = ex / 255.0f - x;
                            err[pb][h] += d * d;
                        }
                        else
                        {
                            const float d = ex - x * 255.0f;
                            err[pb][h] += d * d;
                        }
                    }
                }
            for (uint32_t h = 0; h < 2; ++h)
            {
                // In the shared case both passes of h compare the same two sums, so both endpoints
                // get the same p-bit. Ties go to 0.
                const bool one = shared ? err[1][0] + err[1][1] < err[0][0] + err[0][1] : err[1][h] < err[0][h];
                p[h] = one ? 1 : 0;
                // The candidates include their p-bit as the lowest bit; it is shifted out here
                // because it is packed separately.
                for (uint32_t k = 0; k < count; ++k)
                    q[h][k] = (uint8_t) (best_q[p[h]][h][k] >> 1);
            }
        }

        // For each 8-bit value, the first (low, high) pair of 7-bit endpoints, in the order low then
        // high, whose mix at the given weight comes nearest: BC7 mode 6 with either p-bit (mix at 21
        // of 64, index 5 of 16) and mode 5 (7 bits expanded, index 1 of 4).
        struct SolidEntry { uint8_t m_Low, m_High, m_Error; };
        // The first index of m_Mode6 is the p-bit, which both endpoints share.
        struct SolidTables
        {
            SolidEntry m_Mode6[2][256];
            SolidEntry m_Mode5[256];
        };

        void BuildSolidTable(uint32_t pbit, bool mode5, SolidEntry out[256])
        {
            // The first pair to reach each mixed value, then for each value the nearest reached one
            // (on equal distance the pair that came first).
            int first[256];
            for (int& f : first)
                f = -1;
            for (uint32_t l = 0; l < 128; ++l)
                for (uint32_t h = 0; h < 128; ++h)
                {
                    const uint32_t l8 = mode5 ? Expand(l, 7) : (l << 1) | pbit;
                    const uint32_t h8 = mode5 ? Expand(h, 7) : (h << 1) | pbit;
                    // BC7's own interpolation with rounding. With p-bit 0, the pair (0, 1) expands
                    // to 0 and 2 and gives (42 + 32) >> 6 = 1, so it becomes the entry for value
                    // 1.
                    const uint32_t v = (l8 * (64 - 21) + h8 * 21 + 32) >> 6;
                    // Pairs are visited in rising order of l * 128 + h, so the first one kept is
                    // also the smallest code. The search below relies on this when it breaks ties
                    // by comparing codes.
                    if (first[v] < 0)
                        first[v] = (int) (l * 128 + h);
                }
            for (int c = 0; c < 256; ++c)
            {
                int best = -1, best_d = 0;
                // Widens the distance until a reached value turns up, and looks at both sides of
                // one distance before stopping. Some pair always reaches something, so best is
                // never left at -1.
                for (int d = 0; d < 256 && best < 0; ++d)
                {
                    for (int v : { c - d, c + d })
                        if (v >= 0 && v < 256 && first[v] >= 0 && (best < 0 || first[v] < best))
                            best = first[v];
                    best_d = d;
                }
                out[c].m_Low = (uint8_t) (best / 128);
                out[c].m_High = (uint8_t) (best % 128);
                out[c].m_Error = (uint8_t) (best_d > 255 ? 255 : best_d);
            }
        }

        const SolidTables& GetSolidTables()
        {
            static SolidTables tables;
            static std::once_flag once;
            // Concurrent first callers wait here until all three tables are filled; later calls
            // only read them.
            std::call_once(once, []() {
                BuildSolidTable(0, false, tables.m_Mode6[0]);
                BuildSolidTable(1, false, tables.m_Mode6[1]);
                BuildSolidTable(0, true, tables.m_Mode5);
            });
            return tables;
        }

        void SolidToBc7(const uint8_t c[4], uint8_t out[16])
        {
            const SolidTables& t = GetSolidTables();
            Bc7Block b;
            memset(&b, 0, sizeof(b));
            uint32_t err[2] = { 0, 0 };
            for (uint32_t p = 0; p < 2; ++p)
                for (uint32_t k = 0; k < 4; ++k)
                    err[p] += (uint32_t) t.m_Mode6[p][c[k]].m_Error * t.m_Mode6[p][c[k]].m_Error;
            // One p-bit serves all four channels in mode 6. With p = 0 the largest mix is 254 and
            // with p = 1 the smallest is 1, so opaque red (255, 0, 0, 255) has an error of 2
            // either way and goes to mode 5.
            if (err[0] != 0 && err[1] != 0)
            {
                b.m_Mode = 5;
                for (uint32_t k = 0; k < 3; ++k)
                {
                    b.m_Endpoints[0][0][k] = t.m_Mode5[c[k]].m_Low;
                    b.m_Endpoints[0][1][k] = t.m_Mode5[c[k]].m_High;
                }
                // Mode 5 stores alpha in 8 bits, so equal endpoints give it exactly and the zeroed
                // alpha indices do not matter.
                b.m_Endpoints[0][0][3] = b.m_Endpoints[0][1][3] = c[3];
                memset(b.m_Indices, 1, 16);
            }
            else
            {
                const uint32_t p = err[1] < err[0] ? 1 : 0;
                b.m_Mode = 6;
                for (uint32_t k = 0; k < 4; ++k)
                {
                    b.m_Endpoints[0][0][k] = t.m_Mode6[p][c[k]].m_Low;
                    b.m_Endpoints[0][1][k] = t.m_Mode6[p][c[k]].m_High;
                }
                b.m_PBits[0][0] = b.m_PBits[0][1] = (uint8_t) p;
                // Must match the 21 of 64 mix the table was built for. Index 5 has its top bit
                // clear, as has index 1 in mode 5, so FixAnchors leaves solid blocks alone.
                memset(b.m_Indices, 5, 16);
            }
            PackBc7(b, out);
        }

        // UASTC weights to 4-bit BC7 mode 6 indices.
        const uint8_t kWeights3To4[8] = { 0, 2, 4, 6, 9, 11, 13, 15 };
        // Four even steps: index = 5 * weight.
        const uint8_t kWeights2To4[4] = { 0, 5, 10, 15 };
        // Mirror-symmetric: entries w and 31 - w add up to 15, so reversing the weights reverses
        // the indices.
        const uint8_t kWeights5To4[32] = { 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6, 7, 8, 9, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15 };
    }

    void UastcToBc7(const UastcBlock& block, uint8_t out[16])
    {
        if (block.m_Mode == UASTC_MODE_SOLID)
        {
            SolidToBc7(block.m_Solid, out);
            return;
        }
        // The mode indexes the table unchecked, so the block must be one that UnpackUastc
        // accepted.
        const UastcMode& mode = kUastcModes[block.m_Mode];
        uint8_t e[18];
        UnquantiseUastcEndpoints(block, e);
        // RGBA endpoints per UASTC subset (luminance in R, G and B; 255 alpha for RGB modes).
        uint8_t colors[3][2][4];
        const uint32_t c = mode.m_Components;
        for (uint32_t s = 0; s < mode.m_Subsets; ++s)
            for (uint32_t h = 0; h < 2; ++h)
            {
                // Low and high of a component are adjacent, so one endpoint's components lie two
                // apart. With three components, the high endpoint of subset 1 is e[7], e[9] and
                // e[11].
                const uint8_t* v = e + s * 2 * c + h;
                if (c == 2)
                {
                    colors[s][h][0] = colors[s][h][1] = colors[s][h][2] = v[0];
                    colors[s][h][3] = v[2];
                }
                else
                {
                    colors[s][h][0] = v[0];
                    colors[s][h][1] = v[2];
                    colors[s][h][2] = v[4];
                    colors[s][h][3] = c == 4 ? v[6] : 255;
                }
            }

        Bc7Block b;
        memset(&b, 0, sizeof(b));
        const uint32_t m = block.m_Mode;
        // Stands for the cases whose weights already serve as BC7 indices. The mode 6 and
        // dual-plane cases overwrite it below.
        for (uint32_t t = 0; t < 16; ++t)
            b.m_Indices[t] = block.m_Weights[t];

        // Subsets: the BC7 partition of the block's pattern, and which UASTC subset each BC7 subset takes.
        uint32_t source[3] = { 0, 0, 0 };
        if (mode.m_Subsets > 1)
        {
            const Pattern& pattern = GetUastcPattern(block);
            b.m_Partition = pattern.m_Bc7Partition;
            for (uint32_t t = 0; t < 16; ++t)
            {
                const uint32_t u = (uint32_t) (pattern.m_Subsets[t] - '0');
                // m_Bc7Map runs from UASTC subset to BC7 subset, except in mode 7, where it runs
                // the other way. There it cannot place a texel, so the texel's subset is read from
                // the BC7 partition itself.
                b.m_Subsets[t] = m == 7 ? (uint8_t) (kBc7Partitions3[b.m_Partition][t] - '0') : pattern.m_Bc7Map[u];
            }
            // Inverts the map where needed. With a map of { 1, 0 }, BC7 subset 0 takes UASTC
            // subset 1 and the reverse. In a two-subset mode source[2] finds no match, stays 0 and
            // is not used.
            for (uint32_t s = 0; s < 3; ++s)
                if (m == 7)
                    source[s] = pattern.m_Bc7Map[s];
                else
                    for (uint32_t u = 0; u < mode.m_Subsets; ++u)
                        if (pattern.m_Bc7Map[u] == s)
                            source[s] = u;
        }

        switch (m)
        {
        case 0: case 5: case 10: case 12: case 14: case 15: case 18:
        {
            b.m_Mode = 6;
            const bool rgb = c == 3;
            QuantiseWithPBits(colors[0], rgb ? 3 : 4, 7, false, b.m_Endpoints[0], b.m_PBits[0]);
            if (rgb)
                b.m_Endpoints[0][0][3] = b.m_Endpoints[0][1][3] = 127;
            for (uint32_t t = 0; t < 16; ++t)
            {
                const uint8_t w = block.m_Weights[t];
                b.m_Indices[t] = mode.m_WeightBits == 3 ? kWeights3To4[w] : mode.m_WeightBits == 2 ? kWeights2To4[w]
                               : mode.m_WeightBits == 5 ? kWeights5To4[w] : w;
            }
            break;
        }
        case 1:
            b.m_Mode = 3;
            QuantiseWithPBits(colors[0], 3, 7, false, b.m_Endpoints[0], b.m_PBits[0]);
            // BC7 mode 3 has two subsets, so both get the same endpoints and the split is
            // invisible. The texel subsets are still needed, because FixAnchors may turn round one
            // half and not the other.
            memcpy(b.m_Endpoints[1], b.m_Endpoints[0], sizeof(b.m_Endpoints[0]));
            memcpy(b.m_PBits[1], b.m_PBits[0], 2);
            for (uint32_t t = 0; t < 16; ++t)
                b.m_Subsets[t] = (t & 3) >= 2 ? 1 : 0; // partition 0: columns 2 and 3
            break;
        case 2: case 4: case 9: case 16:
            b.m_Mode = m == 2 ? 1 : m == 4 ? 3 : 7;
            for (uint32_t s = 0; s < 2; ++s)
                QuantiseWithPBits(colors[source[s]], m == 9 || m == 16 ? 4 : 3, m == 2 ? 6 : m == 4 ? 7 : 5, m == 2,
                                  b.m_Endpoints[s], b.m_PBits[s]);
            break;
        case 3: case 7:
            b.m_Mode = 2;
            for (uint32_t s = 0; s < 3; ++s)
                for (uint32_t h = 0; h < 2; ++h)
                    for (uint32_t k = 0; k < 3; ++k)
                        b.m_Endpoints[s][h][k] = (uint8_t) ((colors[source[s]][h][k] * 31 + 127) / 255);
            break;
        default: // 6, 11, 13, 17: dual plane
        {
            b.m_Mode = 5;
            const uint32_t k2 = block.m_Ccs;
            // Only BC7's alpha slot has its own indices, so the second plane's component trades
            // places with alpha, and the rotation tells the decoder to trade back: 1 for R, 2 for
            // G, 3 for B, and 0 when it is alpha already.
            b.m_Rotation = (k2 + 1) & 3;
            for (uint32_t h = 0; h < 2; ++h)
            {
                uint8_t v[4];
                memcpy(v, colors[0][h], 4);
                if (k2 != 3)
                {
                    v[3] = colors[0][h][k2];
                    v[k2] = colors[0][h][3];
                }
                for (uint32_t k = 0; k < 3; ++k)
                    b.m_Endpoints[0][h][k] = (uint8_t) ((v[k] * 127 + 127) / 255);
                b.m_Endpoints[0][h][3] = v[3];
            }
            for (uint32_t t = 0; t < 16; ++t)
            {
                const uint8_t w0 = block.m_Weights[2 * t], w1 = block.m_Weights[2 * t + 1];
                // A 1-bit weight picks one endpoint outright, so 1 becomes 3, the last of the four
                // 2-bit indices.
                b.m_Indices[t] = mode.m_WeightBits == 1 ? (uint8_t) (w0 * 3) : w0;
                b.m_AlphaIndices[t] = mode.m_WeightBits == 1 ? (uint8_t) (w1 * 3) : w1;
            }
            break;
        }
        }
        PackBc7(b, out);
    }
}
