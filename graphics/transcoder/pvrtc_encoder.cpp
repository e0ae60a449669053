// PVRTC1 4bpp encoder. Each block holds two colours, but every pixel blends the colours of the four
// blocks around it, so the encoder first picks each block's pair from its own pixels, then chooses each
// pixel's modulation against the blended pair the decoder will see.
#include "block_encoders.h"

#include <string.h>

#include <vector>

namespace zvBasis
{
    uint32_t PvrtcBlockIndex(uint32_t x, uint32_t y, uint32_t blocks_x, uint32_t blocks_y)
    {
        // Bits of y and x interleave (y lowest) up to the smaller dimension; the rest of the larger
        // dimension's coordinate sits above.
        uint32_t min_dim = blocks_x < blocks_y ? blocks_x : blocks_y;
        uint32_t index = 0, shift = 0;
        for (uint32_t bit = 1; bit < min_dim; bit <<= 1, shift += 2)
        {
            if (y & bit)
                index |= 1u << shift;
            if (x & bit)
                index |= 1u << (shift + 1);
        }
        uint32_t rest = blocks_x > blocks_y ? x : y;
        return index | ((rest / min_dim) << shift);
    }

    struct PvrtcColor
    {
        int m_C[4]; // r, g, b at 5 bits, a at 4 bits
    };

    static inline int Clamp(int v, int lo, int hi)
    {
        return v < lo ? lo : (v > hi ? hi : v);
    }

    static inline int Q(float v, int bits)
    {
        int max = (1 << bits) - 1;
        return Clamp((int) (v * max / 255.0f + 0.5f), 0, max);
    }

    // Packs colour A (15 bits) or B (16 bits) and returns the value the decoder expands it to.
    static uint32_t PackColor(const float c[4], bool opaque, bool is_b, PvrtcColor* expanded)
    {
        uint32_t bits;
        if (opaque)
        {
            int r = Q(c[0], 5), g = Q(c[1], 5), b = Q(c[2], is_b ? 5 : 4);
            bits = is_b ? (0x8000u | (r << 10) | (g << 5) | b) : (0x4000u | (r << 9) | (g << 4) | b);
            expanded->m_C[0] = r;
            expanded->m_C[1] = g;
            expanded->m_C[2] = is_b ? b : (b << 1) | (b >> 3);
            expanded->m_C[3] = 15;
        }
        else
        {
            int a = Q(c[3], 3), r = Q(c[0], 4), g = Q(c[1], 4), b = Q(c[2], is_b ? 4 : 3);
            bits = is_b ? ((a << 12) | (r << 8) | (g << 4) | b) : ((a << 11) | (r << 7) | (g << 3) | b);
            expanded->m_C[0] = (r << 1) | (r >> 3);
            expanded->m_C[1] = (g << 1) | (g >> 3);
            expanded->m_C[2] = is_b ? (b << 1) | (b >> 3) : (b << 2) | (b >> 1);
            expanded->m_C[3] = a << 1;
        }
        return bits;
    }

    // The modulation bits of block (bx, by): per pixel, the blend of the two colours the decoder sees
    // nearest the pixel's own over the first DIMS channels.
    template <int DIMS>
    static uint32_t Modulation(const uint8_t* rgba, uint32_t width, const std::vector<PvrtcColor>& colors_a,
                               const std::vector<PvrtcColor>& colors_b, uint32_t bx, uint32_t by, uint32_t bw, uint32_t bh)
    {
        // The blocks around this one, with wrap-around: a pixel blends the four whose centres surround it.
        uint32_t around[3][3];
        for (uint32_t dy = 0; dy < 3; ++dy)
            for (uint32_t dx = 0; dx < 3; ++dx)
                around[dy][dx] = ((by + bh + dy - 1) % bh) * bw + (bx + bw + dx - 1) % bw;
        uint32_t modulation = 0;
        // Each quarter of the block (2x2 pixels) blends the same four blocks.
        for (uint32_t qy = 0; qy < 2; ++qy)
            for (uint32_t qx = 0; qx < 2; ++qx)
            {
                const uint32_t idx[4] = { around[qy][qx], around[qy][qx + 1], around[qy + 1][qx], around[qy + 1][qx + 1] };
                uint32_t ca4[4][DIMS], cb4[4][DIMS];
                for (int k = 0; k < 4; ++k)
                    for (int d = 0; d < DIMS; ++d)
                    {
                        ca4[k][d] = (uint32_t) colors_a[idx[k]].m_C[d];
                        cb4[k][d] = (uint32_t) colors_b[idx[k]].m_C[d];
                    }
                for (uint32_t y = qy * 2; y < qy * 2 + 2; ++y)
                    for (uint32_t x = qx * 2; x < qx * 2 + 2; ++x)
                    {
                        const uint32_t fx = (x + 2) & 3, fy = (y + 2) & 3;
                        const uint32_t w[4] = { (4 - fx) * (4 - fy), fx * (4 - fy), (4 - fx) * fy, fx * fy };
                        const uint8_t* p = rgba + (((size_t) by * 4 + y) * width + bx * 4 + x) * 4;
                        // To 8 bits: colour channels are 5.4 fixed point, alpha 4.4.
                        uint32_t a8[DIMS], b8[DIMS];
                        for (int d = 0; d < DIMS; ++d)
                        {
                            const uint32_t ca = ca4[0][d] * w[0] + ca4[1][d] * w[1] + ca4[2][d] * w[2] + ca4[3][d] * w[3];
                            const uint32_t cb = cb4[0][d] * w[0] + cb4[1][d] * w[1] + cb4[2][d] * w[2] + cb4[3][d] * w[3];
                            a8[d] = d < 3 ? ca * 255 / 496 : ca * 255 / 240;
                            b8[d] = d < 3 ? cb * 255 / 496 : cb * 255 / 240;
                        }
                        // (a (8 - w) + b w) >> 3 is a + ((b - a) w >> 3), flooring.
                        uint32_t err[4] = { 0, 0, 0, 0 };
                        for (int d = 0; d < DIMS; ++d)
                        {
                            const int e = (int) a8[d] - p[d], diff = (int) b8[d] - (int) a8[d];
                            const int v1 = e + ((diff * 3) >> 3), v2 = e + ((diff * 5) >> 3), v3 = e + diff;
                            err[0] += (uint32_t) (e * e);
                            err[1] += (uint32_t) (v1 * v1);
                            err[2] += (uint32_t) (v2 * v2);
                            err[3] += (uint32_t) (v3 * v3);
                        }
                        uint32_t best = 0;
                        for (uint32_t m = 1; m < 4; ++m)
                            best = err[m] < err[best] ? m : best;
                        modulation |= best << (2 * (y * 4 + x));
                    }
            }
        return modulation;
    }

    void EncodePvrtc1(const uint8_t* rgba, uint32_t width, uint32_t height, bool alpha, uint8_t* out, const uint8_t* extremes)
    {
        const uint32_t bw = width / 4, bh = height / 4;
        std::vector<PvrtcColor> colors_a(bw * bh), colors_b(bw * bh);
        std::vector<uint32_t> color_bits(bw * bh);

        for (uint32_t by = 0; by < bh; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx)
            {
                const uint32_t i = by * bw + bx;
                float lo[4], hi[4];
                bool opaque = true;
                if (extremes)
                {
                    // The caller knows the block's colours lie on the line between these two.
                    for (uint32_t d = 0; d < 4; ++d)
                    {
                        lo[d] = extremes[i * 8 + d];
                        hi[d] = extremes[i * 8 + 4 + d];
                    }
                    opaque = !alpha || (extremes[i * 8 + 3] == 255 && extremes[i * 8 + 7] == 255);
                }
                else
                {
                    uint8_t px[16][4];
                    for (uint32_t y = 0; y < 4; ++y)
                        for (uint32_t x = 0; x < 4; ++x)
                        {
                            memcpy(px[y * 4 + x], rgba + (((size_t) by * 4 + y) * width + bx * 4 + x) * 4, 4);
                            if (!alpha)
                                px[y * 4 + x][3] = 255;
                            opaque = opaque && px[y * 4 + x][3] == 255;
                        }
                    const uint32_t dims = opaque ? 3 : 4;
                    float points[64], mean[4], axis[4];
                    for (uint32_t k = 0; k < 16; ++k)
                        for (uint32_t d = 0; d < dims; ++d)
                            points[k * dims + d] = px[k][d];
                    FitLine(points, 16, dims, mean, axis);
                    float tmin = 0, tmax = 0;
                    for (uint32_t k = 0; k < 16; ++k)
                    {
                        float t = 0;
                        for (uint32_t d = 0; d < dims; ++d)
                            t += (points[k * dims + d] - mean[d]) * axis[d];
                        tmin = t < tmin ? t : tmin;
                        tmax = t > tmax ? t : tmax;
                    }
                    for (uint32_t d = 0; d < 4; ++d)
                    {
                        lo[d] = d < dims ? mean[d] + tmin * axis[d] : 255.0f;
                        hi[d] = d < dims ? mean[d] + tmax * axis[d] : 255.0f;
                        lo[d] = lo[d] < 0 ? 0 : (lo[d] > 255 ? 255 : lo[d]);
                        hi[d] = hi[d] < 0 ? 0 : (hi[d] > 255 ? 255 : hi[d]);
                    }
                }
                uint32_t a = PackColor(lo, opaque, false, &colors_a[i]);
                uint32_t b = PackColor(hi, opaque, true, &colors_b[i]);
                color_bits[i] = (a << 1) | (b << 16); // bit 0 clear: standard (not punch-through) modulation
            }

        for (uint32_t by = 0; by < bh; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx)
            {
                const uint32_t modulation = alpha ? Modulation<4>(rgba, width, colors_a, colors_b, bx, by, bw, bh)
                                                  : Modulation<3>(rgba, width, colors_a, colors_b, bx, by, bw, bh);
                uint8_t* o = out + (size_t) PvrtcBlockIndex(bx, by, bw, bh) * 8;
                const uint32_t c = color_bits[by * bw + bx];
                for (int k = 0; k < 4; ++k)
                {
                    o[k] = (uint8_t) (modulation >> (8 * k));
                    o[4 + k] = (uint8_t) (c >> (8 * k));
                }
            }
    }
}
