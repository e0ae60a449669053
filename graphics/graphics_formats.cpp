// Texture-format facts and the compression-format choice, the colour packing of the font renderer and
// the buffer-type bit functions of render targets. Nothing here talks to the GPU except through
// IsTextureFormatSupported.
#include <assert.h>

#include "graphics/graphics.h"

namespace zvGraphics
{
    // Returns bits and not bytes because some compressed formats need less than a byte per pixel.
    // Multiply by the pixel count before dividing by 8: a 64 x 64 image at 2 bits takes 64 * 64 *
    // 2 / 8 = 1024 bytes, while 2 / 8 on its own is 0 in integer arithmetic.
    uint32_t GetTextureFormatBitsPerPixel(TextureFormat format)
    {
        // The entries are matched to the enum by position alone, so a new format needs its entry
        // at the same place here. Too many entries fail to compile, but a missing one at the end
        // is silently filled with 0.
        static const uint8_t BITS[TEXTURE_FORMAT_COUNT] = {
            8, 16, 24, 32, 16, 16, 24, 8,  // luminance .. stencil
            2, 4, 2, 4,                    // PVRTC
            4, 8, 8, 8, 8,                 // ETC1, ETC2 R, RG, RGBA, ASTC 4x4
            4, 4, 8, 8, 8,                 // BC1, BC3, BC4, BC5, BC7
            48, 96, 64, 128, 16, 32, 32, 64 // floating point
        };
        // The unsigned cast makes a negative value huge, so one comparison covers both ends. With
        // NDEBUG the check is gone and the caller alone has to keep the value below
        // TEXTURE_FORMAT_COUNT.
        assert((uint32_t)format < TEXTURE_FORMAT_COUNT && "unknown texture format");
        return BITS[format];
    }

    // A range test on enum order: it holds only while the compressed formats stay in one unbroken
    // run between these two. A compressed format added behind RGBA_BC7 would be reported as
    // uncompressed.
    bool IsTextureFormatCompressed(TextureFormat format)
    {
        return format >= TEXTURE_FORMAT_RGB_PVRTC_2BPPV1 && format <= TEXTURE_FORMAT_RGBA_BC7;
    }

    // One row of the choice below: a request for any member may be answered with any preferred
    // format. The arrays are sized for the largest row, RGBA with 7 members and 5 preferred
    // formats. Shorter rows are padded with zeros, which also lie in the format range, so loops
    // must stop at the counts.
    struct CompressionFamily
    {
        TextureFormat m_Members[7];
        uint32_t      m_MemberCount;
        TextureFormat m_Preferred[5];
        uint32_t      m_PreferredCount;
        // Returned without a support query, as the last resort of the row.
        TextureFormat m_Fallback;
    };

    // Tested in this order: RGBA, RGB, RG, R.
    static const CompressionFamily FAMILIES[] = {
        { { TEXTURE_FORMAT_RGBA, TEXTURE_FORMAT_RGBA_16BPP, TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1, TEXTURE_FORMAT_RGBA_ETC2,
            TEXTURE_FORMAT_RGBA_ASTC_4x4, TEXTURE_FORMAT_RGBA_BC3, TEXTURE_FORMAT_RGBA_BC7 }, 7,
          { TEXTURE_FORMAT_RGBA_BC7, TEXTURE_FORMAT_RGBA_BC3, TEXTURE_FORMAT_RGBA_ASTC_4x4, TEXTURE_FORMAT_RGBA_ETC2,
            TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1 }, 5,
          TEXTURE_FORMAT_RGBA },
        { { TEXTURE_FORMAT_RGB, TEXTURE_FORMAT_RGB_16BPP, TEXTURE_FORMAT_RGB_PVRTC_4BPPV1, TEXTURE_FORMAT_RGB_ETC1,
            TEXTURE_FORMAT_RGB_BC1 }, 5,
          { TEXTURE_FORMAT_RGB_BC1, TEXTURE_FORMAT_RGB_ETC1, TEXTURE_FORMAT_RGB_PVRTC_4BPPV1 }, 3,
          TEXTURE_FORMAT_RGB },
        { { TEXTURE_FORMAT_LUMINANCE_ALPHA, TEXTURE_FORMAT_RG_BC5 }, 2,
          { TEXTURE_FORMAT_RG_BC5, TEXTURE_FORMAT_RG_ETC2 }, 2,
          TEXTURE_FORMAT_LUMINANCE_ALPHA },
        { { TEXTURE_FORMAT_LUMINANCE, TEXTURE_FORMAT_R_BC4 }, 2,
          { TEXTURE_FORMAT_R_BC4, TEXTURE_FORMAT_R_ETC2 }, 2,
          TEXTURE_FORMAT_LUMINANCE },
    };

    // Chooses a format only and converts no pixel data. For example, RGBA_ETC2 on a device with
    // BC3 but without BC7 matches the RGBA row, fails on BC7 and returns BC3. The support queries
    // go to the adapter, so its function table must already be filled.
    TextureFormat GetSupportedCompressionFormat(HContext context, TextureFormat format)
    {
        for (const CompressionFamily& family : FAMILIES)
        {
            bool member = false;
            for (uint32_t i = 0; i < family.m_MemberCount; ++i)
                member = member || family.m_Members[i] == format;
            if (!member)
                continue;
            for (uint32_t i = 0; i < family.m_PreferredCount; ++i)
            {
                // The first supported entry wins, so the order within m_Preferred is the ranking.
                // The requested format gets no precedence, even when it is supported itself.
                if (IsTextureFormatSupported(context, family.m_Preferred[i]))
                    return family.m_Preferred[i];
            }
            // Reached when no preferred format is supported. A supported request such as
            // RGBA_16BPP is then kept; otherwise the row's uncompressed format is used.
            return IsTextureFormatSupported(context, format) ? format : family.m_Fallback;
        }
        // Formats in no family, such as the floating point ones, come back unchanged and without a
        // support query.
        return format;
    }

    // Red goes to the lowest byte and alpha to the highest. (1, 0.5, 0, 1) gives 255, 127, 0 and
    // 255, packed as 0xff007fff; fractions are cut off, so 127.5 becomes 127.
    uint32_t PackRGBA(const zvVectormath::Vector4& in_color)
    {
        // Components are expected in 0..1, as the mask wraps and does not clamp: 1.1 gives 280,
        // which is stored as 24. The step through int32_t matters because converting a negative
        // float straight to unsigned is undefined.
        uint32_t r = (uint32_t)(int32_t)(in_color.getX() * 255.0f) & 0xff;
        uint32_t g = (uint32_t)(int32_t)(in_color.getY() * 255.0f) & 0xff;
        uint32_t b = (uint32_t)(int32_t)(in_color.getZ() * 255.0f) & 0xff;
        uint32_t a = (uint32_t)(int32_t)(in_color.getW() * 255.0f) & 0xff;
        return r | (g << 8) | (b << 16) | (a << 24);
    }

    // Reads the byte order PackRGBA writes. Dividing by 255 maps 255 to exactly 1, but what
    // packing cut off is lost: 0.5 returns as about 0.498.
    zvVectormath::Vector4 UnpackRGBA(uint32_t in_color)
    {
        return zvVectormath::Vector4((in_color & 0xff) / 255.0f, ((in_color >> 8) & 0xff) / 255.0f,
                                     ((in_color >> 16) & 0xff) / 255.0f, ((in_color >> 24) & 0xff) / 255.0f);
    }

    // Maps a single bit to a dense array index. A combination such as colour and depth together
    // matches no case and gets ~0u, which callers must rule out before indexing.
    uint32_t GetBufferTypeIndex(BufferType buffer_type)
    {
        switch (buffer_type)
        {
            case BUFFER_TYPE_COLOR_BIT:   return 0;
            case BUFFER_TYPE_DEPTH_BIT:   return 1;
            case BUFFER_TYPE_STENCIL_BIT: return 2;
        }
        return ~0u;
    }

    // Returns string literals, so the result is never null and must not be freed or written to.
    // Combined bits get the unknown text.
    const char* GetBufferTypeLiteral(BufferType buffer_type)
    {
        switch (buffer_type)
        {
            case BUFFER_TYPE_COLOR_BIT:   return "BUFFER_TYPE_COLOR_BIT";
            case BUFFER_TYPE_DEPTH_BIT:   return "BUFFER_TYPE_DEPTH_BIT";
            case BUFFER_TYPE_STENCIL_BIT: return "BUFFER_TYPE_STENCIL_BIT";
        }
        return "<unknown buffer type>";
    }
}
