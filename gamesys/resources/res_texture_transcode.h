// Basis transcoding for the texture resource, behind plain integers for the formats (see the unit).
#ifndef GAMESYS_RESOURCES_RES_TEXTURE_TRANSCODE_H
#define GAMESYS_RESOURCES_RES_TEXTURE_TRANSCODE_H

#include <stdint.h>

#include "graphics/proto/graphics_rsf.h"

namespace zvGameSystem
{
    bool IsTextureImageTranscoded(int32_t compression_type);
    // Fills one buffer (freed with delete[]) and its size per level; *num_transcoded_mips is the
    // capacity on entry and the number of levels made on return, also on failure.
    bool TranscodeTextureImage(const char* path, zvGraphics::TextureImage::Image* image, int32_t format,
                               uint8_t** images, uint32_t* sizes, uint32_t* num_transcoded_mips);
}

#endif
