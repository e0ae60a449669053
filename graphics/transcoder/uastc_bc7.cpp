// BC7 from a UASTC block.
#include "block_encoders.h"
#include "uastc_private.h"

namespace zvBasis
{
    void UastcToBc7(const UastcBlock& block, uint8_t out[16])
    {
        uint8_t px[16][4];
        DecodeUastc(block, px);
        EncodeBc7(px, out);
    }
}
