// Tables that turn an ETC1S endpoint and its selectors straight into the blocks of the other targets,
// made at build time by tables/make_etc1s_tables.cpp.
//
// An ETC1S block's four colours lie on a line: every channel is the 5-bit base colour plus the same
// intensity modifier per selector, clamped. So a channel of a target block depends only on the
// channel's base value, the intensity table and which selectors the block uses. A line fit is the
// answer for one channel: the pair of endpoint codes of a target whose palette positions best
// reproduce that channel's values when selector s takes position map[s]. For each used-selector mask
// and intensity table a few maps are kept. The colour kinds keep maps that together serve every base
// value well, as the three channels share one map: a block tries them all and takes the one with the
// least summed error. The one-channel kinds (BC4, alpha) keep each base value's maps best first, and a
// block takes the first. The block's selectors are then remapped through the map.
#ifndef GRAPHICS_TRANSCODER_ETC1S_TABLES_H
#define GRAPHICS_TRANSCODER_ETC1S_TABLES_H

#include <stdint.h>

namespace zvBasis
{
    // Endpoint coding and palette of each line-fit target.
    enum LineKind
    {
        LINE_BC1_5 = 0,     // BC1 red and blue: 5-bit endpoints, positions 0, 1/3, 2/3, 1
        LINE_BC1_6 = 1,     // BC1 green: 6-bit endpoints (shares its maps with LINE_BC1_5)
        LINE_BC7_M5_RGB = 2,// BC7 mode 5 colour: 7-bit endpoints, 2-bit weights
        LINE_BC7_M5_A = 3,  // BC7 mode 5 alpha: 8-bit endpoints, 2-bit weights
        LINE_BC7_M6 = 4,    // BC7 mode 6, opaque: 7-bit endpoints with the p-bit set, 4-bit weights
        LINE_BC4 = 5,       // BC4 (and BC3 alpha, BC5), stored as the block's endpoints and indices
        LINE_ASTC_RGB = 6,  // ASTC 4x4, one plane: 8-bit endpoints, 3-bit weights
        LINE_ASTC_RGBA = 7, // ASTC 4x4, two planes: endpoints of the 48-value range, 2-bit weights
        LINE_ASTC_A = 8,    // the alpha plane of the same
        LINE_KIND_COUNT = 9,
    };

    static const uint32_t LINE_MAPS = 4;   // maps kept per mask and intensity table

    struct LineFit
    {
        uint8_t  m_Lo;    // endpoint code at position 0
        uint8_t  m_Hi;    // endpoint code at the last position
        uint16_t m_Error; // summed squared error over the used selectors (8-bit units, saturated)
    };

    // [kind][used-selector mask 0..15][intensity 0..7][map][5-bit base value]
    inline uint32_t LineFitIndex(uint32_t kind, uint32_t mask, uint32_t inten, uint32_t map, uint32_t base)
    {
        return (((kind * 16 + mask) * 8 + inten) * LINE_MAPS + map) * 32 + base;
    }
    extern const LineFit g_LineFits[LINE_KIND_COUNT * 16 * 8 * LINE_MAPS * 32];
    // Indexed like g_LineFits: the palette position of each of the four selectors.
    extern const uint8_t g_LineMaps[LINE_KIND_COUNT * 16 * 8 * LINE_MAPS * 32][4];

    // The 8-bit value each code of the ASTC 48-value endpoint range decodes to.
    extern const uint8_t g_AstcRange48Values[48];
    // ASTC packs five trits into 8 bits: the bits for trits t0..t4 at [t0 + 3 t1 + 9 t2 + 27 t3 + 81 t4].
    extern const uint8_t g_AstcTritPacks[243];

    // EAC blocks of one channel (the alpha half of ETC2 RGBA, R11): EAC's palette is not a line, so
    // each entry holds the whole block header and the index of each selector.
    enum EacKind
    {
        EAC_ALPHA = 0,
        EAC_R11 = 1,
        EAC_KIND_COUNT = 2,
    };

    struct EacFit
    {
        uint8_t  m_Base;
        uint8_t  m_MultTable; // multiplier << 4 | modifier table
        uint16_t m_Indices;   // 3 bits per selector, selector 0 in the low bits
    };

    // [kind][mask][intensity][5-bit base value]
    inline uint32_t EacFitIndex(uint32_t kind, uint32_t mask, uint32_t inten, uint32_t base)
    {
        return ((kind * 16 + mask) * 8 + inten) * 32 + base;
    }
    extern const EacFit g_EacFits[EAC_KIND_COUNT * 16 * 8 * 32];
}

#endif
