// Writers of target blocks made straight from an ETC1S block's endpoint and selectors (colour, and the
// alpha slice's where the target carries alpha). The alpha slice's value is its green channel.
#ifndef GRAPHICS_TRANSCODER_ETC1S_BLOCKS_H
#define GRAPHICS_TRANSCODER_ETC1S_BLOCKS_H

#include "basis_private.h"

namespace zvBasis
{
    // BC1 in four-colour mode (so also the colour half of BC3).
    void WriteBc1(const Endpoint& e, const Selector& s, uint8_t out[8]);
    // BC4 of one channel (0 red, 1 green).
    void WriteBc4(const Endpoint& e, const Selector& s, uint32_t channel, uint8_t out[8]);
    void WriteBc4Constant(uint8_t value, uint8_t out[8]);
    // EAC of one channel: kind EAC_ALPHA (ETC2 RGBA's alpha) or EAC_R11.
    void WriteEac(uint32_t kind, const Endpoint& e, const Selector& s, uint32_t channel, uint8_t out[8]);
    // An EAC block (either kind) whose every pixel is the top of the range.
    void WriteEacOpaque(uint8_t out[8]);
    // BC7 and ASTC 4x4; `ae`/`as` null for opaque data.
    void WriteBc7(const Endpoint& ce, const Selector& cs, const Endpoint* ae, const Selector* as, uint8_t out[16]);
    void WriteAstc(const Endpoint& ce, const Selector& cs, const Endpoint* ae, const Selector* as, uint8_t out[16]);
}

#endif
