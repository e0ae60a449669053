// Real-time block encoders: each turns 4x4 decoded pixels (RGBA, row-major) into one GPU block. They aim
// for speed with a sound fit (endpoints on the principal axis of the block's colours, nearest palette
// entry per pixel), not for the last decibel.
#ifndef GRAPHICS_TRANSCODER_BLOCK_ENCODERS_H
#define GRAPHICS_TRANSCODER_BLOCK_ENCODERS_H

#include <stdint.h>

namespace zvBasis
{
    // BC1 colour block, always in the four-colour mode (so it also serves as the colour half of BC3).
    void EncodeBc1(const uint8_t pixels[16][4], uint8_t out[8]);
    // BC4 block of one channel: values[i * stride] for pixel i.
    void EncodeBc4(const uint8_t* values, uint32_t stride, uint8_t out[8]);
    // BC7 mode 6 block (one subset, RGBA endpoints, 4-bit indices).
    void EncodeBc7(const uint8_t pixels[16][4], uint8_t out[16]);
    // EAC block of one channel: the 8-bit alpha form of ETC2 RGBA, or with `r11` the 11-bit R11 form.
    void EncodeEac(const uint8_t* values, uint32_t stride, bool r11, uint8_t out[8]);
    // ASTC 4x4 block: one partition, direct LDR endpoints (RGB when opaque, else RGBA).
    void EncodeAstc4x4(const uint8_t pixels[16][4], uint8_t out[16]);
    // PVRTC1 4bpp of a whole picture; width and height are powers of two, at least 8. The output holds
    // width * height / 2 bytes, blocks in PVRTC's interleaved order. `extremes`, when given, holds for
    // each block (raster order) the RGBA ends of the line its colours lie on, 8 bytes a block, instead
    // of a fit to its pixels.
    void EncodePvrtc1(const uint8_t* rgba, uint32_t width, uint32_t height, bool alpha, uint8_t* out,
                      const uint8_t* extremes = 0);
    // The PVRTC1 encoder's passes over pixels run in their widest build the processor has, unless the
    // baseline x86-64 build is asked for here (tests compare the two).
    void SetBaselinePvrtc(bool baseline);
    // Index of block (x, y) in PVRTC's interleaved order, for a grid of blocks_x by blocks_y blocks.
    uint32_t PvrtcBlockIndex(uint32_t x, uint32_t y, uint32_t blocks_x, uint32_t blocks_y);

    // Fit helper shared by the encoders: the mean and the principal axis of `count` points of `dims`
    // channels. The axis is a unit vector, or zero when all points are equal.
    void FitLine(const float* points, uint32_t count, uint32_t dims, float mean[4], float axis[4]);
}

#endif
