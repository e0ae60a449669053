#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvlib/image.h"

#include <stdlib.h>

#include "zvsdk/zvlib/log.h"

// The decoder is compiled here, once for the whole program, with only the formats the engine reads.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace zvImage
{
    Image::Image()
    : m_Width(0)
    , m_Height(0)
    , m_Type(TYPE_RGB)
    , m_Buffer(0)
    {
    }

    Result Load(const void* buffer, uint32_t buffer_size, bool premultiply, Image* image)
    {
        int width = 0, height = 0, components = 0;
        // stb takes a signed size; larger inputs are refused as the decoder would refuse them.
        stbi_uc* pixels = buffer_size <= 0x7FFFFFFF
            ? stbi_load_from_memory((const stbi_uc*)buffer, (int)buffer_size, &width, &height, &components, 0)
            : 0;
        if (pixels && components == 2)
            pixels = stbi__convert_format(pixels, 2, 1, (unsigned int)width, (unsigned int)height);
        if (!pixels)
        {
            const char* reason = buffer_size <= 0x7FFFFFFF ? stbi_failure_reason() : "too large";
            ZV_LOG_ERROR("Failed to load image: '%s'", reason ? reason : "");
            return RESULT_IMAGE_ERROR;
        }

        Type type;
        switch (components)
        {
            case 1:
            case 2: type = TYPE_LUMINANCE; break;
            case 3: type = TYPE_RGB; break;
            case 4:
                type = TYPE_RGBA;
                if (premultiply)
                    Premultiply(pixels, width, height);
                break;
            default:
                ZV_LOG_ERROR("Unexpected number of components in image (%d)", components);
                stbi_image_free(pixels);
                return RESULT_IMAGE_ERROR;
        }

        image->m_Width = (uint32_t)width;
        image->m_Height = (uint32_t)height;
        image->m_Type = type;
        image->m_Buffer = pixels;
        return RESULT_OK;
    }

    void Free(Image* image)
    {
        free(image->m_Buffer);
        *image = Image();
    }

    uint32_t BytesPerPixel(Type type)
    {
        switch (type)
        {
            case TYPE_RGB:       return 3;
            case TYPE_RGBA:      return 4;
            case TYPE_LUMINANCE: return 1;
        }
        return 0;
    }

    void Premultiply(uint8_t* rgba, int width, int height)
    {
        size_t count = (size_t)width * (size_t)height;
        for (size_t i = 0; i < count; ++i, rgba += 4)
        {
            uint32_t a = rgba[3];
            rgba[0] = (uint8_t)((rgba[0] * a + 255) >> 8);
            rgba[1] = (uint8_t)((rgba[1] * a + 255) >> 8);
            rgba[2] = (uint8_t)((rgba[2] * a + 255) >> 8);
        }
    }
}
