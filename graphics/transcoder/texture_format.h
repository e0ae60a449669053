// GPU texture formats and the compression types of stored texture images, as the transcoder sees them.
// The values are the graphics device's own numbering (bits per pixel and support tests index by them), so
// when the device's header is present this file gives way to it unchanged.
#ifndef GRAPHICS_TRANSCODER_TEXTURE_FORMAT_H
#define GRAPHICS_TRANSCODER_TEXTURE_FORMAT_H

namespace zvGraphics
{
    enum TextureFormat
    {
        TEXTURE_FORMAT_LUMINANCE = 0,
        TEXTURE_FORMAT_LUMINANCE_ALPHA = 1,
        TEXTURE_FORMAT_RGB = 2,
        TEXTURE_FORMAT_RGBA = 3,
        TEXTURE_FORMAT_RGB_16BPP = 4,
        TEXTURE_FORMAT_RGBA_16BPP = 5,
        TEXTURE_FORMAT_DEPTH = 6,
        TEXTURE_FORMAT_STENCIL = 7,
        TEXTURE_FORMAT_RGB_PVRTC_2BPPV1 = 8,
        TEXTURE_FORMAT_RGB_PVRTC_4BPPV1 = 9,
        TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1 = 10,
        TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1 = 11,
        TEXTURE_FORMAT_RGB_ETC1 = 12,
        TEXTURE_FORMAT_R_ETC2 = 13,
        TEXTURE_FORMAT_RG_ETC2 = 14,
        TEXTURE_FORMAT_RGBA_ETC2 = 15,
        TEXTURE_FORMAT_RGBA_ASTC_4x4 = 16,
        TEXTURE_FORMAT_RGB_BC1 = 17,
        TEXTURE_FORMAT_RGBA_BC3 = 18,
        TEXTURE_FORMAT_R_BC4 = 19,
        TEXTURE_FORMAT_RG_BC5 = 20,
        TEXTURE_FORMAT_RGBA_BC7 = 21,
        TEXTURE_FORMAT_RGB16F = 22,
        TEXTURE_FORMAT_RGB32F = 23,
        TEXTURE_FORMAT_RGBA16F = 24,
        TEXTURE_FORMAT_RGBA32F = 25,
        TEXTURE_FORMAT_R16F = 26,
        TEXTURE_FORMAT_RG16F = 27,
        TEXTURE_FORMAT_R32F = 28,
        TEXTURE_FORMAT_RG32F = 29,
        TEXTURE_FORMAT_COUNT = 30,
    };

    // How the data of a stored texture image is encoded (TextureImage::CompressionType of the texture file).
    enum TextureCompressionType
    {
        COMPRESSION_TYPE_DEFAULT = 0,
        COMPRESSION_TYPE_WEBP = 1,
        COMPRESSION_TYPE_WEBP_LOSSY = 2,
        COMPRESSION_TYPE_BASIS_UASTC = 3,
        COMPRESSION_TYPE_BASIS_ETC1S = 4,
    };
}

#endif
