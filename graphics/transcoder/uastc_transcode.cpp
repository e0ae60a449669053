// One level of a UASTC file into a target format. Every block is read and checked first; ASTC and BC7
// are written from its fields, everything else from its decoded pixels (ETC1, ETC2 and BC1 helped by its
// hint bits).
#include "basis_private.h"
#include "uastc_private.h"

#include <string.h>

namespace zvBasis
{
    // Walks the level block by block in raster order, reusing one UastcBlock for the fields of
    // each 16-byte source block. ASTC and BC7 leave the loop early, before the pixels are decoded;
    // the other targets share the decoded px array. Block formats land at block index times bytes
    // per block, uncompressed formats at pixel positions set by row_pitch, and PVRTC goes through
    // a full picture that is encoded after the loop. The first block that fails to unpack ends the
    // call, and whatever was written to out before it stays there.
    Result TranscodeUastcLevel(const File* file, const SliceDesc& slice, TranscoderFormat format, uint8_t* out,
                               uint32_t row_pitch)
    {
        const uint32_t bx_count = slice.m_BlocksX, by_count = slice.m_BlocksY;
        const uint32_t width = slice.m_OrigWidth, height = slice.m_OrigHeight;
        const uint8_t* blocks = file->m_Data + slice.m_FileOffset;
        const bool uncompressed = IsFormatUncompressed(format);
        const bool pvrtc = format == cTFPVRTC1_4_RGB || format == cTFPVRTC1_4_RGBA;
        const uint32_t bytes = GetBytesPerBlockOrPixel(format);
        std::vector<uint8_t> picture;
        // A block takes 16 texels of 4 bytes, so 64: a level of 3 by 2 blocks needs 384.
        if (pvrtc)
            picture.resize((size_t) bx_count * by_count * 64);

        UastcBlock block;
        uint8_t px[16][4];
        for (uint32_t by = 0; by < by_count; ++by)
            for (uint32_t bx = 0; bx < bx_count; ++bx)
            {
                const uint32_t i = by * bx_count + bx;
                const uint8_t* src = blocks + (size_t) i * 16;
                if (!UnpackUastc(src, &block))
                {
                    ZV_LOG_ERROR("UASTC block %u of level %u is invalid (mode %u)", i, slice.m_LevelIndex, GetUastcMode(src));
                    return RESULT_INVALID_DATA;
                }
                // Right for block targets only. For uncompressed formats bytes counts one pixel,
                // so their branches address out directly.
                uint8_t* block_out = out + (size_t) i * bytes;
                if (format == cTFASTC_4x4_RGBA)
                {
                    UastcToAstc(block, block_out);
                    continue;
                }
                if (format == cTFBC7_RGBA)
                {
                    UastcToBc7(block, block_out);
                    continue;
                }
                DecodeUastc(block, px);
                // Only blocks wholly inside the picture are copied as four 16-byte rows. With
                // width 10, block 2 would end at pixel 12 and goes to WritePixels instead, which
                // is given the real size.
                if (format == cTFRGBA32 && bx * 4 + 4 <= width && by * 4 + 4 <= height)
                {
                    for (uint32_t y = 0; y < 4; ++y)
                        memcpy(out + (((size_t) by * 4 + y) * row_pitch + bx * 4) * 4, px[y * 4], 16);
                }
                else if (uncompressed)
                    WritePixels(format, px, bx * 4, by * 4, width, height, row_pitch, out);
                else if (pvrtc)
                {
                    // The picture's rows are bx_count * 4 texels long, the width rounded up to
                    // whole blocks, so edge blocks need no clipping.
                    for (uint32_t y = 0; y < 4; ++y)
                        memcpy(&picture[(((size_t) by * 4 + y) * bx_count * 4 + bx * 4) * 4], px[y * 4], 16);
                }
                else if (format == cTFETC1_RGB)
                    UastcToEtc1(block, px, block_out);
                else if (format == cTFETC2_RGBA)
                {
                    UastcToEacA8(block, px, block_out);
                    UastcToEtc1(block, px, block_out + 8);
                }
                else if (format == cTFBC1_RGB)
                    UastcToBc1(block, px, block_out);
                else if (format == cTFBC3_RGBA)
                {
                    // A stride of 4 steps from one texel's alpha to the next in the RGBA array.
                    UastcPixelsToBc4(&px[0][3], 4, block_out);
                    UastcToBc1(block, px, block_out + 8);
                }
                else if (format == cTFBC4_R)
                    UastcPixelsToBc4(&px[0][0], 4, block_out);
                // UASTC keeps alpha in every block: the two-channel targets carry red and alpha, as the
                // reference tool's do (luminance-alpha textures use them).
                else if (format == cTFBC5_RG)
                {
                    UastcPixelsToBc4(&px[0][0], 4, block_out);
                    UastcPixelsToBc4(&px[0][3], 4, block_out + 8);
                }
                else if (format == cTFETC2_EAC_R11)
                    UastcPixelsToEac11(&px[0][0], 4, block_out);
                else if (format == cTFETC2_EAC_RG11)
                {
                    UastcPixelsToEac11(&px[0][0], 4, block_out);
                    UastcPixelsToEac11(&px[0][3], 4, block_out + 8);
                }
            }
        // PVRTC blends the colours of neighbouring blocks, so no block can be encoded until the
        // whole picture is there.
        if (pvrtc)
            EncodePvrtcPicture(picture, bx_count, by_count, format, out);
        return RESULT_OK;
    }
}
