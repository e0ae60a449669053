// UASTC 4x4 blocks: the second encoding a .basis file can hold. Each 16-byte block is read once into its
// fields (mode, hints, pattern, plane selector, quantised endpoints, weights), every field checked, and
// those fields then become decoded pixels, a lossless ASTC 4x4 block, a BC7 block or, with the hint bits,
// ETC1, ETC2 alpha and BC1 blocks; the remaining targets encode the decoded pixels.
#ifndef GRAPHICS_TRANSCODER_UASTC_H
#define GRAPHICS_TRANSCODER_UASTC_H

#include <stdint.h>

#include "basis.h"

namespace zvBasis
{
    static const uint32_t UASTC_MODE_COUNT = 19;
    static const uint32_t UASTC_MODE_SOLID = 8;

    // The fields of one block. Endpoint values are quantised (0..levels-1 of the mode's range), in the
    // order subset, component, low/high; weights are stored values, texel-major with the two planes of
    // a dual-plane mode interleaved.
    struct UastcBlock
    {
        uint8_t m_Mode;
        uint8_t m_Pattern;       // multi-subset modes
        uint8_t m_Ccs;           // component of the second plane (dual-plane modes)
        uint8_t m_Bc1Hint0, m_Bc1Hint1;
        uint8_t m_Etc1Flip, m_Etc1Diff, m_Etc1Inten0, m_Etc1Inten1, m_Etc1Bias;
        uint8_t m_EacHint;       // low 4 bits: modifier table, high 4 bits: multiplier
        uint8_t m_Solid[4];      // solid mode: the colour
        uint8_t m_Etc1Selector;  // solid mode: ETC1 selector of every pixel
        uint8_t m_Etc1Base[3];   // solid mode: ETC1 base colour (5 or 4 bits)
        uint8_t m_Endpoints[18];
        uint8_t m_Weights[32];
    };

    // The mode of a block (also of an invalid one): UASTC_MODE_COUNT for the reserved mode code.
    uint32_t GetUastcMode(const uint8_t block[16]);

    // Reads and checks every field; false for an invalid block (the reserved mode code, a pattern index
    // past its list, a trit or quint group whose value is more than its digits can hold).
    bool UnpackUastc(const uint8_t block[16], UastcBlock* out);

    // The 16 RGBA8 pixels of a block, in raster order.
    void DecodeUastc(const UastcBlock& block, uint8_t px[16][4]);

    // The ASTC 4x4 LDR block that decodes to the same pixels.
    void UastcToAstc(const UastcBlock& block, uint8_t out[16]);

    // The BC7 block of the block's own mode mapping.
    void UastcToBc7(const UastcBlock& block, uint8_t out[16]);

    // ETC1 from the hint bits and the decoded pixels.
    void UastcToEtc1(const UastcBlock& block, const uint8_t px[16][4], uint8_t out[8]);
    // The EAC alpha block of ETC2 RGBA from the hint byte and the decoded alphas.
    void UastcToEacA8(const UastcBlock& block, const uint8_t px[16][4], uint8_t out[8]);
    // BC1: from the endpoints and weights when the block's hint says that is good enough, else by
    // encoding the decoded pixels.
    void UastcToBc1(const UastcBlock& block, const uint8_t px[16][4], uint8_t out[8]);
}

#endif
