// GPU texture formats and the compression types of stored texture images, as the transcoder sees them:
// the graphics device's own enumerations (bits per pixel and support tests index by them).
#ifndef GRAPHICS_TRANSCODER_TEXTURE_FORMAT_H
#define GRAPHICS_TRANSCODER_TEXTURE_FORMAT_H

#include "graphics/graphics.h"

namespace zvGraphics
{
    // How the data of a stored texture image is encoded (the texture file's compression_type).
    typedef TextureImage::CompressionType TextureCompressionType;
    static const TextureCompressionType COMPRESSION_TYPE_DEFAULT = TextureImage::COMPRESSION_TYPE_DEFAULT;
    static const TextureCompressionType COMPRESSION_TYPE_WEBP = TextureImage::COMPRESSION_TYPE_WEBP;
    static const TextureCompressionType COMPRESSION_TYPE_WEBP_LOSSY = TextureImage::COMPRESSION_TYPE_WEBP_LOSSY;
    static const TextureCompressionType COMPRESSION_TYPE_BASIS_UASTC = TextureImage::COMPRESSION_TYPE_BASIS_UASTC;
    static const TextureCompressionType COMPRESSION_TYPE_BASIS_ETC1S = TextureImage::COMPRESSION_TYPE_BASIS_ETC1S;
}

#endif
