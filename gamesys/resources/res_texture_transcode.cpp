// The texture resource's door to the Basis transcoder. The transcoder declares the texture formats
// itself, so it is called from this unit alone, where the graphics device's header is not included.
#include "gamesys/resources/res_texture_transcode.h"

#include "graphics/proto/graphics_rsf.h"
#include "graphics/transcoder/transcode.h"

namespace zvGameSystem
{
    bool IsTextureImageTranscoded(int32_t compression_type)
    {
        return zvGraphics::IsFormatTranscoded((zvGraphics::TextureCompressionType)compression_type);
    }

    bool TranscodeTextureImage(const char* path, zvGraphics::TextureImage::Image* image, int32_t format,
                               uint8_t** images, uint32_t* sizes, uint32_t* num_transcoded_mips)
    {
        return zvGraphics::Transcode(path, image, (zvGraphics::TextureFormat)format, images, sizes,
                                     num_transcoded_mips);
    }
}
