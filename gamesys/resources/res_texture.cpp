// "texturec": a texture file offers one picture in several stored forms ("alternatives"); the first one
// the GPU can take becomes the texture, Basis alternatives transcoded first. Levels are uploaded
// asynchronously and post-create is polled until they are on the GPU. When nothing fits, or the
// picture is larger than the GPU takes, the texture is a 1x1 transparent blank instead of a failure.
//
// Every level is checked against the file before anything reads it: its offset and size must lie
// inside the data and hold the level's pixels, so a hostile file cannot make the upload read past it.
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_texture_transcode.h"
#include "graphics/graphics.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/time.h"

namespace zvGameSystem
{
    // Turns a loaded texture file into a GPU texture through resource callbacks that hand one
    // ImageDesc along. Preload parses the message, create chooses an alternative and starts its
    // uploads, and post-create answers pending until the texture has no data waiting, then frees
    // the record. The record has to outlive the uploads because the upload parameters point
    // straight into the message or the transcoded buffers. Recreate runs the same selection
    // against the existing texture handle, but waits for the uploads itself and cleans up before
    // it returns.
    static const uint32_t s_MaxMipCount = 32;

    // Working record of one load, alive from preload to the end of post-create, or for the length
    // of one recreate call. It owns the transcoded buffers but not the message: m_RSFImage is
    // freed separately, because a recreate may borrow it from its caller.
    struct ImageDesc
    {
        // Zeroing the whole record makes each unused level slot a null pointer, so FreeTranscoded
        // can run delete[] over the full array however many levels were filled. This works only
        // while the members are plain data.
        ImageDesc() { memset(this, 0, sizeof(*this)); }
        zvGraphics::TextureImage* m_RSFImage;
        uint8_t*                  m_DecompressedData[s_MaxMipCount];
        uint32_t                  m_DecompressedDataSize[s_MaxMipCount];
    };

    static ImageDesc* CreateImage(zvGraphics::TextureImage* image)
    {
        ImageDesc* desc = new ImageDesc;
        desc->m_RSFImage = image;
        return desc;
    }

    // Walks the whole array, not a level count, so it also clears what a transcode left behind
    // when it stopped half way. Slots are reset to null, which makes a second call harmless.
    static void FreeTranscoded(ImageDesc* desc)
    {
        for (uint32_t i = 0; i < s_MaxMipCount; ++i)
        {
            delete[] desc->m_DecompressedData[i];
            desc->m_DecompressedData[i] = 0;
            desc->m_DecompressedDataSize[i] = 0;
        }
    }

    // Leaves the message alone. Callers that own it must free it as well, as FreePreload does.
    static void DestroyImage(ImageDesc* desc)
    {
        FreeTranscoded(desc);
        delete desc;
    }

    // Stored format (the file's numbering) to the device's; false for a value outside the table.
    static bool TextureImageToTextureFormat(int32_t stored, zvGraphics::TextureFormat* out)
    {
        using namespace zvGraphics;
        // Indexed directly by the stored number, so the order of the entries is part of the file
        // format: 0 is luminance, 2 is RGBA, 17 is BC7. Reordering or inserting entries would make
        // existing files load with the wrong format.
        static const TextureFormat TABLE[] = {
            TEXTURE_FORMAT_LUMINANCE,         TEXTURE_FORMAT_RGB,               TEXTURE_FORMAT_RGBA,
            TEXTURE_FORMAT_RGB_PVRTC_2BPPV1,  TEXTURE_FORMAT_RGB_PVRTC_4BPPV1,  TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1,
            TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1, TEXTURE_FORMAT_RGB_ETC1,          TEXTURE_FORMAT_RGB_16BPP,
            TEXTURE_FORMAT_RGBA_16BPP,        TEXTURE_FORMAT_LUMINANCE_ALPHA,   TEXTURE_FORMAT_RGBA_ETC2,
            TEXTURE_FORMAT_RGBA_ASTC_4x4,     TEXTURE_FORMAT_RGB_BC1,           TEXTURE_FORMAT_RGBA_BC3,
            TEXTURE_FORMAT_R_BC4,             TEXTURE_FORMAT_RG_BC5,            TEXTURE_FORMAT_RGBA_BC7};
        // The sign is tested first, since a negative number cast to unsigned would otherwise only
        // be caught by its size.
        if (stored < 0 || (uint32_t)stored >= sizeof(TABLE) / sizeof(TABLE[0]))
            return false;
        *out = TABLE[stored];
        return true;
    }

    // The bytes one face of a level of w x h texels needs at least.
    static uint64_t LevelBytes(zvGraphics::TextureFormat format, uint32_t w, uint32_t h)
    {
        uint64_t bpp = zvGraphics::GetTextureFormatBitsPerPixel(format);
        // Uncompressed texels are counted one by one: 16x16 at 32 bits gives 16 * 16 * 32 / 8 =
        // 1024 bytes. Widening the first factor to 64 bits keeps the products from overflowing.
        if (!zvGraphics::IsTextureFormatCompressed(format))
            return (uint64_t)w * h * bpp / 8;
        // PVRTC levels never take less than the space of 8x8 texels, so a 2x2 level at 4 bits per
        // pixel still needs 8 * 8 * 4 / 8 = 32 bytes. The range test relies on the four PVRTC
        // formats being adjacent in the device's enum.
        if (format >= zvGraphics::TEXTURE_FORMAT_RGB_PVRTC_2BPPV1 && format <= zvGraphics::TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1)
            return (uint64_t)(w < 8 ? 8 : w) * (h < 8 ? 8 : h) * bpp / 8;
        // The other compressed formats are counted in whole 4x4 blocks, with partial blocks
        // rounded up: 10x6 texels make 3 * 2 blocks, and at 4 bits per pixel that is 6 * 16 * 4 /
        // 8 = 48 bytes.
        return (uint64_t)((w + 3) / 4) * ((h + 3) / 4) * 16 * bpp / 8;
    }

    // Levels stored in the file: each inside `data` and large enough for its texels (all six faces of a
    // cube map). A refused image is skipped like an unsupported one.
    static bool ValidateStoredLevels(const char* path, const zvGraphics::TextureImage::Image& image,
                                     zvGraphics::TextureFormat format, uint32_t faces)
    {
        uint32_t levels = image.m_MipMapOffset.m_Count;
        // Offsets and sizes are parallel arrays read with the same index, so unequal counts would
        // send the loop below past the end of the shorter one.
        if (image.m_MipMapSize.m_Count != levels)
        {
            ZV_LOG_ERROR("Texture %s has %u mip offsets but %u mip sizes", path, levels, image.m_MipMapSize.m_Count);
            return false;
        }
        uint32_t w = image.m_Width, h = image.m_Height;
        for (uint32_t i = 0; i < levels; ++i)
        {
            // Held in 64 bits so that the sum below cannot wrap: in 32 bits, offset 0xFFFFFFF0
            // plus size 0x20 would come out as 0x10 and pass.
            uint64_t offset = image.m_MipMapOffset.m_Data[i];
            uint64_t size = image.m_MipMapSize.m_Data[i];
            if (offset + size > image.m_Data.m_Count || size < LevelBytes(format, w, h) * faces)
            {
                ZV_LOG_ERROR("Texture %s: mip level %u (offset %u, %u bytes) does not fit its %u bytes of data or its "
                             "%ux%u texels", path, i, (uint32_t)offset, (uint32_t)size, image.m_Data.m_Count, w, h);
                return false;
            }
            // Each level halves its predecessor, rounding down and stopping at 1, so 5x3 is
            // followed by 2x1 and 1x1. The upload loop in AcquireResources steps its sizes the
            // same way; the two must agree, or the checked sizes are not the uploaded ones.
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        return true;
    }

    // Overwrites format, size, level and data in the caller's params but keeps the filters already
    // set there. The pixel is static because the upload is asynchronous and may read it after this
    // function has returned.
    static void SetBlankTexture(zvGraphics::HTexture texture, zvGraphics::TextureParams& params)
    {
        static const uint8_t blank[4] = {0, 0, 0, 0};
        params.m_Format = zvGraphics::TEXTURE_FORMAT_RGBA;
        params.m_Width = 1;
        params.m_Height = 1;
        params.m_MipMap = 0;
        params.m_Data = blank;
        params.m_DataSize = sizeof(blank);
        zvGraphics::SetTextureAsync(texture, params);
    }

    // Shared by create, which passes no texture and gets a new one, and recreate, which passes the
    // live handle and gets the same one back. Uploads are only started here, so the caller must
    // keep desc and its message until SynchronizeTexture reports true.
    static zvResource::Result AcquireResources(const char* path, zvGraphics::HContext context, ImageDesc* desc,
                                               zvGraphics::HTexture texture, zvGraphics::HTexture* out_texture)
    {
        zvGraphics::TextureImage* file = desc->m_RSFImage;
        // The only error this function returns, and it comes before any texture is made or
        // written: a failed create has no texture to delete, and a failed reload leaves the old
        // picture in place.
        if (file->m_Type != zvGraphics::TextureImage::TYPE_2D && file->m_Type != zvGraphics::TextureImage::TYPE_CUBEMAP)
        {
            ZV_LOG_ERROR("Texture %s has the unknown type %d", path, (int)file->m_Type);
            return zvResource::RESULT_FORMAT_ERROR;
        }
        uint32_t faces = file->m_Type == zvGraphics::TextureImage::TYPE_CUBEMAP ? 6 : 1;

        zvGraphics::TextureImage::Image* chosen = 0;
        zvGraphics::TextureFormat format = zvGraphics::TEXTURE_FORMAT_RGBA;
        uint32_t level_count = 0;
        bool transcoded = false;
        // File order is the preference order, since the loop ends at the first alternative
        // accepted. A refused one is skipped with continue, so one bad entry does not spoil the
        // alternatives after it.
        for (uint32_t i = 0; i < file->m_Alternatives.m_Count && !chosen; ++i)
        {
            zvGraphics::TextureImage::Image* image = &file->m_Alternatives.m_Data[i];
            zvGraphics::TextureFormat stored;
            if (!TextureImageToTextureFormat(image->m_Format, &stored))
            {
                ZV_LOG_ERROR("Texture %s: alternative %u has the unknown format %d", path, i, (int)image->m_Format);
                continue;
            }
            int32_t compression = image->m_CompressionType;
            if (compression == zvGraphics::TextureImage::COMPRESSION_TYPE_WEBP ||
                compression == zvGraphics::TextureImage::COMPRESSION_TYPE_WEBP_LOSSY)
            {
                // Nothing here decodes WebP; its bytes are not texels of the stored format.
                ZV_LOG_ERROR("Texture %s: alternative %u is WebP compressed, which is not supported", path, i);
                continue;
            }
            // The level limit is the size of the arrays in ImageDesc, and the 0xffff limit is what
            // makes the uint16_t casts of width and height further down lossless.
            if (image->m_MipMapOffset.m_Count > s_MaxMipCount || image->m_Width == 0 || image->m_Height == 0 ||
                image->m_Width > 0xffff || image->m_Height > 0xffff)
            {
                ZV_LOG_ERROR("Texture %s: alternative %u is %ux%u with %u mip levels", path, i, image->m_Width,
                             image->m_Height, image->m_MipMapOffset.m_Count);
                continue;
            }
            if (IsTextureImageTranscoded(compression))
            {
                FreeTranscoded(desc);
                // In and out parameter: the transcoder reads it as the capacity of the two arrays
                // and replaces it with the number of levels it made.
                uint32_t levels = s_MaxMipCount;
                zvGraphics::TextureFormat out = zvGraphics::GetSupportedCompressionFormat(context, stored);
                if (!TranscodeTextureImage(path, image, out, desc->m_DecompressedData, desc->m_DecompressedDataSize,
                                           &levels) || levels == 0)
                {
                    ZV_LOG_ERROR("Failed to transcode %s", path);
                    // A failed transcode may already have filled some levels. They are dropped
                    // here so the next alternative starts from empty slots.
                    FreeTranscoded(desc);
                    continue;
                }
                chosen = image;
                format = out;
                level_count = levels;
                transcoded = true;
            }
            else if (zvGraphics::IsTextureFormatSupported(context, stored) &&
                     ValidateStoredLevels(path, *image, stored, faces))
            {
                // Reached only when the device takes the stored format as it is and every level
                // has passed the bounds check, which the pointer arithmetic of the upload depends
                // on.
                chosen = image;
                format = stored;
                level_count = image->m_MipMapOffset.m_Count;
            }
        }

        zvGraphics::TextureParams params;
        zvGraphics::GetDefaultTextureFilters(context, params.m_MinFilter, params.m_MagFilter);
        if (chosen)
        {
            zvGraphics::TextureCreationParams creation;
            creation.m_Type = faces == 6 ? zvGraphics::TEXTURE_TYPE_CUBE_MAP : zvGraphics::TEXTURE_TYPE_2D;
            creation.m_Width = (uint16_t)chosen->m_Width;
            creation.m_Height = (uint16_t)chosen->m_Height;
            creation.m_OriginalWidth = (uint16_t)chosen->m_OriginalWidth;
            creation.m_OriginalHeight = (uint16_t)chosen->m_OriginalHeight;
            creation.m_MipMapCount = (uint8_t)level_count;
            // On a reload the existing handle is kept and only its contents change, so holders of
            // the texture need not be told.
            if (!texture)
                texture = zvGraphics::NewTexture(context, creation);

            params.m_Format = format;
            params.m_Width = (uint16_t)chosen->m_Width;
            params.m_Height = (uint16_t)chosen->m_Height;
            // With a single level there is no mip chain to sample, and a mipmap filter would leave
            // the texture incomplete on OpenGL-style devices. The filter is replaced by its plain
            // counterpart.
            if (level_count <= 1)
            {
                if (params.m_MinFilter == zvGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST)
                    params.m_MinFilter = zvGraphics::TEXTURE_FILTER_LINEAR;
                else if (params.m_MinFilter == zvGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST)
                    params.m_MinFilter = zvGraphics::TEXTURE_FILTER_NEAREST;
            }
            // The limit is a property of the device, so it is tested separately from the file
            // checks above. Exceeding it still ends in RESULT_OK, with the blank pixel as the
            // contents.
            uint32_t max_size = zvGraphics::GetMaxTextureSize(context);
            if (chosen->m_Width > max_size || chosen->m_Height > max_size)
            {
                ZV_LOG_ERROR("Texture size %ux%u exceeds maximum supported texture size (%ux%u). Using blank texture.",
                             chosen->m_Width, chosen->m_Height, max_size, max_size);
                SetBlankTexture(texture, params);
            }
            else
            {
                // Queues one upload per level, largest first. The same params object is reused, so
                // level, data and size must all be set before each call.
                for (uint32_t i = 0; i < level_count; ++i)
                {
                    params.m_MipMap = (uint16_t)i;
                    if (transcoded)
                    {
                        params.m_Data = desc->m_DecompressedData[i];
                        params.m_DataSize = desc->m_DecompressedDataSize[i];
                    }
                    else
                    {
                        // Points into the loaded message without copying, which is why the message
                        // may not be freed while data is pending.
                        params.m_Data = chosen->m_Data.m_Data + chosen->m_MipMapOffset.m_Data[i];
                        // The stored size covers all faces together: a 64x64 RGBA cube level of
                        // 98304 bytes is passed as 98304 / 6 = 16384. For a 2D texture faces is 1
                        // and nothing changes.
                        params.m_DataSize = chosen->m_MipMapSize.m_Data[i] / faces; // the device takes one face
                    }
                    zvGraphics::SetTextureAsync(texture, params);
                    params.m_Width = params.m_Width > 1 ? params.m_Width / 2 : 1;
                    params.m_Height = params.m_Height > 1 ? params.m_Height / 2 : 1;
                }
            }
        }
        else
        {
            ZV_LOG_ERROR("No matching texture format found for %s. Using blank texture.", path);
            if (!texture)
            {
                zvGraphics::TextureCreationParams creation;
                creation.m_Type = zvGraphics::TEXTURE_TYPE_2D;
                creation.m_Width = creation.m_Height = 1;
                creation.m_OriginalWidth = creation.m_OriginalHeight = 1;
                creation.m_MipMapCount = 1;
                texture = zvGraphics::NewTexture(context, creation);
            }
            if (params.m_MinFilter == zvGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST)
                params.m_MinFilter = zvGraphics::TEXTURE_FILTER_LINEAR;
            else if (params.m_MinFilter == zvGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST)
                params.m_MinFilter = zvGraphics::TEXTURE_FILTER_NEAREST;
            SetBlankTexture(texture, params);
        }
        *out_texture = texture;
        return zvResource::RESULT_OK;
    }

    // Returns true once no data is pending. With wait false it tests once and returns, for the
    // polled post-create; with wait true it blocks the calling thread and cannot return false.
    static bool SynchronizeTexture(zvGraphics::HTexture texture, bool wait)
    {
        while (zvGraphics::GetTextureStatusFlags(texture) & zvGraphics::TEXTURE_STATUS_DATA_PENDING)
        {
            if (!wait)
                return false;
            zvTime::Sleep(250);
        }
        return true;
    }

    static zvGraphics::TextureImage* LoadImage(const void* buffer, uint32_t size)
    {
        zvGraphics::TextureImage* image = 0;
        if (zvRSF::LoadMessage(buffer, size, &image) != zvRSF::RESULT_OK)
            return 0;
        return image;
    }

    // Only parses the message; no graphics call is made here. The record stored in m_PreloadData
    // passes to create, which frees it on failure, or to post-create, which frees it once the
    // uploads are done.
    zvResource::Result ResTexturePreload(const zvResource::ResourcePreloadParams& params)
    {
        zvGraphics::TextureImage* image = LoadImage(params.m_Buffer, params.m_BufferSize);
        if (!image)
            return zvResource::RESULT_FORMAT_ERROR;
        *params.m_PreloadData = CreateImage(image);
        return zvResource::RESULT_OK;
    }

    // Frees message and record together, for the create path, where the message always belongs to
    // the record. The message goes first because its pointer is read from desc.
    static void FreePreload(ImageDesc* desc)
    {
        zvRSF::FreeMessage(desc->m_RSFImage);
        DestroyImage(desc);
    }

    // Stores the handle while its levels may still be uploading. On success the preload record is
    // deliberately kept, because those uploads still refer to it.
    zvResource::Result ResTextureCreate(const zvResource::ResourceCreateParams& params)
    {
        ImageDesc* desc = (ImageDesc*)params.m_PreloadData;
        zvGraphics::HTexture texture = 0;
        zvResource::Result r = AcquireResources(params.m_Filename, (zvGraphics::HContext)params.m_Context, desc, 0,
                                                &texture);
        if (r != zvResource::RESULT_OK)
        {
            // Post-create never runs for a failed create: the preload record goes here.
            FreePreload(desc);
            return r;
        }
        params.m_Resource->m_Resource = texture;
        return r;
    }

    // Called again for as long as it returns RESULT_PENDING, so nothing may be freed before the
    // status test has passed. The resource size is read last, when all levels are in place.
    zvResource::Result ResTexturePostCreate(const zvResource::ResourcePostCreateParams& params)
    {
        zvGraphics::HTexture texture = (zvGraphics::HTexture)params.m_Resource->m_Resource;
        if (!SynchronizeTexture(texture, false))
            return zvResource::RESULT_PENDING;
        FreePreload((ImageDesc*)params.m_PreloadData);
        params.m_Resource->m_ResourceSize = zvGraphics::GetTextureResourceSize(texture);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResTextureDestroy(const zvResource::ResourceDestroyParams& params)
    {
        zvGraphics::DeleteTexture((zvGraphics::HTexture)params.m_Resource->m_Resource);
        return zvResource::RESULT_OK;
    }

    // Reloads into the same handle from either a message supplied by the caller or the raw file
    // buffer. Everything happens within this call, so the record and buffers are gone when it
    // returns.
    zvResource::Result ResTextureRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvGraphics::TextureImage* image = (zvGraphics::TextureImage*)params.m_Message;
        // Set only when the message was parsed here. A message passed in through m_Message stays
        // the caller's and must not be freed.
        bool own = false;
        if (!image)
        {
            image = LoadImage(params.m_Buffer, params.m_BufferSize);
            if (!image)
                return zvResource::RESULT_FORMAT_ERROR;
            own = true;
        }
        zvGraphics::HTexture texture = (zvGraphics::HTexture)params.m_Resource->m_Resource;
        ImageDesc* desc = CreateImage(image);
        // Lets uploads still running from an earlier load finish before new ones are queued on the
        // same texture.
        SynchronizeTexture(texture, true);
        zvGraphics::HTexture out = 0;
        zvResource::Result r = AcquireResources(params.m_Filename ? params.m_Filename : "<memory>",
                                                (zvGraphics::HContext)params.m_Context, desc, texture, &out);
        // Blocks until the new levels are uploaded, since the next lines free the memory they are
        // read from. After a format error nothing was queued and this returns at once.
        SynchronizeTexture(texture, true);
        DestroyImage(desc);
        if (own)
            zvRSF::FreeMessage(image);
        if (r == zvResource::RESULT_OK)
            params.m_Resource->m_ResourceSize = zvGraphics::GetTextureResourceSize(texture);
        return r;
    }
}
