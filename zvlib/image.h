// Decoding PNG and JPEG files held in memory into 8-bit pixels: rows top to bottom, pixels left to
// right, no row padding. Grey images (with or without alpha) come out as one byte per pixel.
#ifndef ZVLIB_IMAGE_H
#define ZVLIB_IMAGE_H

#include <stdint.h>

namespace zvImage
{
    enum Type
    {
        TYPE_RGB = 0,
        TYPE_RGBA = 1,
        TYPE_LUMINANCE = 2,
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_UNSUPPORTED_FORMAT = -1, // declared for callers; Load does not return it
        RESULT_IMAGE_ERROR = -2,
    };

    struct Image
    {
        Image();
        uint32_t m_Width;
        uint32_t m_Height;
        Type     m_Type;
        void*    m_Buffer; // owned by the record; released with Free
    };

    // Undecodable data logs the decoder's reason and gives RESULT_IMAGE_ERROR. With premultiply set,
    // RGBA pixels come out with their colour multiplied by their alpha.
    Result Load(const void* buffer, uint32_t buffer_size, bool premultiply, Image* image);
    void Free(Image* image);

    uint32_t BytesPerPixel(Type type); // 0 for a value that is no Type

    // (c * a + 255) >> 8 for every colour byte c: alpha 255 keeps the colour, alpha 0 clears it.
    void Premultiply(uint8_t* rgba, int width, int height);
}

#endif
