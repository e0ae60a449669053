// Tables the block encoders share, built once by Init.
#ifndef GRAPHICS_TRANSCODER_ENCODER_TABLES_H
#define GRAPHICS_TRANSCODER_ENCODER_TABLES_H

#include <stdint.h>

namespace zvBasis
{
    struct EncoderTables
    {
        // For an 8-bit value: the 5-bit (6-bit) endpoint pair whose two-thirds BC1 colour is nearest
        // (valid through GetBc1EncoderTables).
        uint8_t m_Bc1Match5[256][2];
        uint8_t m_Bc1Match6[256][2];
        // [lut][row]: a row of four 2-bit selectors (pixel x at bits 2x) with each selector s replaced by
        // the 2-bit value at bits 2s of lut.
        uint8_t m_Remap2[256][256];
    };

    void BuildEncoderTables();
    // Valid after Init.
    const EncoderTables& GetEncoderTables();
    // The same with the BC1 match tables built (on the first call; thread-safe).
    const EncoderTables& GetBc1EncoderTables();
}

#endif
