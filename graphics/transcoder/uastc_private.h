// What the UASTC sources share: the mode and range tables, the partition patterns, and the bit fields
// of a block.
#ifndef GRAPHICS_TRANSCODER_UASTC_PRIVATE_H
#define GRAPHICS_TRANSCODER_UASTC_PRIVATE_H

#include <string.h>

#include "uastc.h"

namespace zvBasis
{
    struct UastcMode
    {
        uint8_t  m_Code;          // the mode code's bits, block bit 0 in bit 0
        uint8_t  m_CodeBits;
        uint8_t  m_Components;    // 3 RGB, 4 RGBA, 2 luminance-alpha; 0 for the solid mode
        uint8_t  m_Subsets;
        bool     m_DualPlane;
        uint8_t  m_PatternBits;
        uint8_t  m_EndpointRange;
        uint8_t  m_WeightBits;
        uint8_t  m_HintBits;      // 15, 17 or 23: which hint fields the mode carries
        uint16_t m_AstcBlockMode;
    };

    struct UastcRange
    {
        uint16_t m_Levels;
        uint8_t  m_Bits;
        uint8_t  m_Trit;
        uint8_t  m_Quint;
    };

    struct Pattern
    {
        const char* m_Subsets;    // '0'..'2' per texel, raster order
        uint16_t    m_AstcSeed;
        uint8_t     m_Bc7Partition;
        uint8_t     m_Bc7Map[3];
    };

    struct UastcPatternList
    {
        const Pattern* m_Patterns;
        uint32_t       m_Count;
    };

    extern const UastcMode kUastcModes[UASTC_MODE_COUNT];
    extern const UastcRange kUastcRanges[21];
    extern const UastcPatternList kUastcPatternLists[3];
    extern const uint8_t kAstcQuintEncode[125];

    // The pattern of a multi-subset block (its index was checked when the block was read).
    inline const Pattern& GetUastcPattern(const UastcBlock& block)
    {
        const uint32_t list = block.m_Mode == 3 ? 1 : block.m_Mode == 7 ? 2 : 0;
        return kUastcPatternLists[list].m_Patterns[block.m_Pattern];
    }

    // Subset of texel t.
    inline uint32_t GetUastcSubset(const UastcBlock& block, uint32_t t)
    {
        return kUastcModes[block.m_Mode].m_Subsets > 1 ? (uint32_t) (GetUastcPattern(block).m_Subsets[t] - '0') : 0;
    }

    // Endpoint values unquantised to 0..255, in the block's endpoint order.
    void UnquantiseUastcEndpoints(const UastcBlock& block, uint8_t out[18]);

    // Block targets encoded from a block's decoded pixels (RGBA, raster order), for speed: a range fit
    // and indices by position along the range.
    // BC1 in the four-colour mode (so also the colour half of BC3).
    void UastcPixelsToBc1(const uint8_t pixels[16][4], uint8_t out[8]);
    // BC4, and EAC in its 11-bit form (R11, a half of RG11), of one channel: values[t * stride] for texel t.
    void UastcPixelsToBc4(const uint8_t* values, uint32_t stride, uint8_t out[8]);
    void UastcPixelsToEac11(const uint8_t* values, uint32_t stride, uint8_t out[8]);
    // BC1 helpers on a block's colours, by channel. SelectBc1: the selectors of the nearest colours for
    // 565 endpoints c0 > c1, and the squared error. SolveBc1: the least-squares endpoints (0..255) for
    // given selectors; false when the selectors leave them undetermined. PutBc1Endpoints: the block of the
    // endpoints nearest two colours, written when its error is below `best_err`; that error. PutBc1Fit:
    // that block written without measuring its error.
    struct Bc1Pixels
    {
        alignas(16) int16_t m_C[3][16]; // r, g, b of each texel
        int32_t m_Sum[3];               // and their sums
    };
    void     LoadBc1Pixels(const uint8_t px[16][4], Bc1Pixels* out);
    uint32_t SelectBc1(const Bc1Pixels& px, uint32_t c0, uint32_t c1, uint32_t* selectors);
    bool     SolveBc1(const Bc1Pixels& px, uint32_t selectors, int e0[3], int e1[3]);
    uint32_t PutBc1Endpoints(const Bc1Pixels& px, const int lo[3], const int hi[3], uint32_t best_err, uint8_t out[8]);
    void     PutBc1Fit(const Bc1Pixels& px, const int lo[3], const int hi[3], uint8_t out[8]);
    // The helpers' plain loops rather than their SSE2 steps on x86-64 (the same blocks; for tests).
    void     SetPlainBc1(bool plain);

    // A BC1 block from its two 565 colours and sixteen 2-bit selectors (pixel i at bits 2i).
    inline void PackBc1(uint32_t c0, uint32_t c1, uint32_t selectors, uint8_t out[8])
    {
        out[0] = (uint8_t) c0;
        out[1] = (uint8_t) (c0 >> 8);
        out[2] = (uint8_t) c1;
        out[3] = (uint8_t) (c1 >> 8);
        for (uint32_t i = 0; i < 4; ++i)
            out[4 + i] = (uint8_t) (selectors >> (8 * i));
    }
}

#endif
