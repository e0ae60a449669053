// Texture transcoding: turns a Basis-compressed texture image (ETC1S or UASTC)
// into the GPU format the graphics context supports best, one newly allocated buffer per mip level.
//
// The texture resource asks GetSupportedCompressionFormat for the output format, then calls Transcode
// on its loader thread with arrays of its own. Every level is checked and decoded by the transcoder of
// basis.h; uncompressed output (RGBA32 for luminance, luminance-alpha, RGB and RGBA textures) is packed
// down to the texture format's channel count, its reported size staying 4 bytes a pixel.
#ifndef GRAPHICS_TRANSCODER_TRANSCODE_H
#define GRAPHICS_TRANSCODER_TRANSCODE_H

#include <stdint.h>

#include "basis.h"
#include "texture_format.h"

namespace zvGraphics
{
    typedef zvBasis::TranscoderFormat TranscoderFormat;

    bool IsFormatTranscoded(TextureCompressionType compression_type);

    // The transcoder target of a texture format; false when the format cannot be transcoded.
    bool GetTranscoderFormat(TextureFormat format, TranscoderFormat* out);

    // Enumerator names for log lines; "" for a value outside the transcoding tables.
    const char* ToString(TextureFormat format);
    const char* ToString(TranscoderFormat format);

    // Transcodes every level of image 0 of the Basis file in data[0, size) to `format`. `images` and
    // `sizes` receive one buffer (owned by the caller, freed with delete[]) and its byte size per level;
    // *num_transcoded_mips is their capacity on entry and the number of levels stored on return. Levels
    // beyond the capacity are not transcoded. On failure false; levels already stored stay for the
    // caller to free and *num_transcoded_mips counts them. `path` only names the file in log lines.
    bool Transcode(const char* path, const void* data, uint32_t size, TextureCompressionType compression_type,
                   TextureFormat format, uint8_t** images, uint32_t* sizes, uint32_t* num_transcoded_mips);

    // The same for a texture file's image record (its bytes in m_Data, its m_CompressionType).
    template <typename TImage>
    inline bool Transcode(const char* path, TImage* image, TextureFormat format, uint8_t** images, uint32_t* sizes,
                          uint32_t* num_transcoded_mips)
    {
        return Transcode(path, image->m_Data.m_Data, image->m_Data.m_Count, (TextureCompressionType) image->m_CompressionType,
                         format, images, sizes, num_transcoded_mips);
    }
}

#endif
