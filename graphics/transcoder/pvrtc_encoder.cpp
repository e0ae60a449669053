// PVRTC1 4bpp encoder. Each block holds two colours, but every pixel blends the colours of the four
// blocks around it, so the encoder first picks each block's pair from its own pixels, then chooses each
// pixel's modulation against the blended pair the decoder will see.
#include "block_encoders.h"

#include <math.h>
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
        uint8_t m_C[4]; // r, g, b at 5 bits, a at 4 bits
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

    // Q of every 8-bit value, for colours that are whole numbers already.
    struct QuantTables
    {
        QuantTables()
        {
            for (int bits = 3; bits <= 5; ++bits)
                for (int v = 0; v < 256; ++v)
                    m_Q[bits - 3][v] = (uint8_t) Q((float) v, bits);
        }
        uint8_t m_Q[3][256];
    };

    static inline int Q(uint8_t v, int bits)
    {
        static const QuantTables tables;
        return tables.m_Q[bits - 3][v];
    }

    // Packs colour A (15 bits) or B (16 bits) and returns the value the decoder expands it to.
    template <typename T>
    static uint32_t PackColor(const T c[4], bool opaque, bool is_b, PvrtcColor* expanded)
    {
        uint32_t bits;
        if (opaque)
        {
            int r = Q(c[0], 5), g = Q(c[1], 5), b = Q(c[2], is_b ? 5 : 4);
            bits = is_b ? (0x8000u | (r << 10) | (g << 5) | b) : (0x4000u | (r << 9) | (g << 4) | b);
            expanded->m_C[0] = (uint8_t) r;
            expanded->m_C[1] = (uint8_t) g;
            expanded->m_C[2] = (uint8_t) (is_b ? b : (b << 1) | (b >> 3));
            expanded->m_C[3] = 15;
        }
        else
        {
            int a = Q(c[3], 3), r = Q(c[0], 4), g = Q(c[1], 4), b = Q(c[2], is_b ? 4 : 3);
            bits = is_b ? ((a << 12) | (r << 8) | (g << 4) | b) : ((a << 11) | (r << 7) | (g << 3) | b);
            expanded->m_C[0] = (uint8_t) ((r << 1) | (r >> 3));
            expanded->m_C[1] = (uint8_t) ((g << 1) | (g >> 3));
            expanded->m_C[2] = (uint8_t) (is_b ? (b << 1) | (b >> 3) : (b << 2) | (b >> 1));
            expanded->m_C[3] = (uint8_t) (a << 1);
        }
        return bits;
    }

    // The ends of a block's colours along their principal axis over the first DIMS channels (the others
    // 255), clamped to 0..255. The covariance is summed in integers; the axis comes from four steps on
    // its square, which point where eight on the covariance would.
    template <int DIMS>
    static void FitEnds(const uint8_t px[16][4], float lo[4], float hi[4])
    {
        // Channel-major, so that each sum below runs over 16 values in a row.
        int32_t ch[DIMS][16];
        for (int k = 0; k < 16; ++k)
            for (int i = 0; i < DIMS; ++i)
                ch[i][k] = px[k][i];
        int32_t sum[DIMS], prod[DIMS][DIMS];
        for (int i = 0; i < DIMS; ++i)
        {
            sum[i] = 0;
            for (int k = 0; k < 16; ++k)
                sum[i] += ch[i][k];
            for (int j = i; j < DIMS; ++j)
            {
                prod[i][j] = 0;
                for (int k = 0; k < 16; ++k)
                    prod[i][j] += ch[i][k] * ch[j][k];
            }
        }
        float mean[DIMS], cov[DIMS][DIMS], axis[DIMS] = {};
        for (int i = 0; i < DIMS; ++i)
            mean[i] = (float) sum[i] / 16.0f;
        // The sum over the pixels of (p_i - mean_i)(p_j - mean_j), exactly: at most 16 * 16 * 255 * 255.
        for (int i = 0; i < DIMS; ++i)
            for (int j = i; j < DIMS; ++j)
                cov[i][j] = cov[j][i] = (float) (16 * prod[i][j] - sum[i] * sum[j]) / 16.0f;
        int widest = 0;
        for (int i = 1; i < DIMS; ++i)
            widest = cov[i][i] > cov[widest][widest] ? i : widest;
        if (cov[widest][widest] > 0.0f)
        {
            // Scaled so that the widest channel's variance is 1, the covariance's largest eigenvalue is at
            // least 1 and its square's at most DIMS * DIMS: the steps need no normalising between them.
            const float scale = 1.0f / cov[widest][widest];
            float square[DIMS][DIMS] = {};
            for (int i = 0; i < DIMS; ++i)
                for (int j = 0; j < DIMS; ++j)
                    for (int k = 0; k < DIMS; ++k)
                        square[i][j] += cov[i][k] * cov[k][j] * scale * scale;
            float v[DIMS];
            for (int i = 0; i < DIMS; ++i)
                v[i] = cov[widest][i] * scale;
            for (int step = 0; step < 4; ++step)
            {
                float w[DIMS] = {};
                for (int i = 0; i < DIMS; ++i)
                    for (int j = 0; j < DIMS; ++j)
                        w[i] += square[i][j] * v[j];
                for (int i = 0; i < DIMS; ++i)
                    v[i] = w[i];
            }
            float len = 0.0f;
            for (int i = 0; i < DIMS; ++i)
                len += v[i] * v[i];
            len = 1.0f / sqrtf(len);
            for (int i = 0; i < DIMS; ++i)
                axis[i] = v[i] * len;
        }
        float t[16], tmin = 0.0f, tmax = 0.0f;
        for (int k = 0; k < 16; ++k)
        {
            t[k] = 0.0f;
            for (int i = 0; i < DIMS; ++i)
                t[k] += ((float) ch[i][k] - mean[i]) * axis[i];
        }
        for (int k = 0; k < 16; ++k)
        {
            tmin = t[k] < tmin ? t[k] : tmin;
            tmax = t[k] > tmax ? t[k] : tmax;
        }
        for (int i = 0; i < 4; ++i)
        {
            const float l = i < DIMS ? mean[i] + tmin * axis[i] : 255.0f, h = i < DIMS ? mean[i] + tmax * axis[i] : 255.0f;
            lo[i] = l < 0.0f ? 0.0f : (l > 255.0f ? 255.0f : l);
            hi[i] = h < 0.0f ? 0.0f : (h > 255.0f ? 255.0f : h);
        }
    }

    // Where block (x, y) goes in the output: m_Columns[x] | m_Rows[y], as the bits of x and y that
    // PvrtcBlockIndex interleaves never overlap.
    struct BlockPlaces
    {
        BlockPlaces(uint32_t bw, uint32_t bh) : m_Columns(bw), m_Rows(bh)
        {
            for (uint32_t x = 0; x < bw; ++x)
                m_Columns[x] = PvrtcBlockIndex(x, 0, bw, bh);
            for (uint32_t y = 0; y < bh; ++y)
                m_Rows[y] = PvrtcBlockIndex(0, y, bw, bh);
        }
        std::vector<uint32_t> m_Columns, m_Rows;
    };

    // A blended channel as the decoder widens it to 8 bits. Colour channels blend 5-bit values with
    // weights summing to 16 (5.4 fixed point, at most 496): c * 33693 >> 16 is c * 255 / 496 for every
    // such c. Alpha blends 4-bit values (4.4, at most 240): c + c / 16 is c * 255 / 240.
    template <bool ALPHA>
    static inline uint16_t Widen(uint16_t c)
    {
        return ALPHA ? (uint16_t) (c + (c >> 4)) : (uint16_t) (((uint32_t) c * 33693u) >> 16);
    }

    // The modulation of every pixel: the blend of the two colours the decoder sees at the pixel that is
    // nearest its own over the first DIMS channels, written into each block's first four bytes (one
    // byte per block row, 2 bits a pixel). A pixel blends the four blocks whose centres surround it
    // with weights in quarters, separably: each block row's colours are blended along x once, and each
    // pixel row then blends the two block rows around it. The loops run over planar rows without
    // branches, so that the compiler vectorises them.
    template <int DIMS>
    static inline __attribute__((always_inline)) void EncodeModulation(const uint8_t* rgba, uint32_t width, uint32_t height, const std::vector<PvrtcColor>& colors_a,
                                 const std::vector<PvrtcColor>& colors_b, const BlockPlaces& places, uint8_t* out)
    {
        const uint32_t bw = width / 4, bh = height / 4;
        // Pixel x blends the blocks left and right of it, (4 - fx) and fx quarters with fx = (x + 2) & 3:
        // block l and the next give pixels 4 l + 2 to 4 l + 5, and pixels 0 and 1 wrap to the last block.
        // Slot j & 1 holds block row j so blended, channel d in row d (at most 4 * 31, so four pixels
        // blend in one 32-bit product without carries): a pixel row needs two consecutive block rows,
        // which never share a slot. Rows are 4 bytes longer so that the last block's four fit.
        const size_t stride = width + 4;
        std::vector<uint8_t> rows_a(2 * DIMS * stride), rows_b(rows_a.size());
        uint32_t held[2] = { ~0u, ~0u };
        auto blend_row = [&](uint32_t j) {
            if (held[j & 1] == j)
                return;
            held[j & 1] = j;
            const PvrtcColor* ca = &colors_a[(size_t) j * bw];
            const PvrtcColor* cb = &colors_b[(size_t) j * bw];
            for (int d = 0; d < DIMS; ++d)
            {
                uint8_t* ra = &rows_a[((j & 1) * DIMS + d) * stride];
                uint8_t* rb = &rows_b[((j & 1) * DIMS + d) * stride];
                for (uint32_t l = 0; l < bw; ++l)
                {
                    const uint32_t r = (l + 1) & (bw - 1);
                    // Bytes k = 0..3: (4 - k) of this block and k of the next.
                    const uint32_t va = ca[l].m_C[d] * 0x01020304u + ca[r].m_C[d] * 0x03020100u;
                    const uint32_t vb = cb[l].m_C[d] * 0x01020304u + cb[r].m_C[d] * 0x03020100u;
                    memcpy(ra + 4 * l + 2, &va, 4);
                    memcpy(rb + 4 * l + 2, &vb, 4);
                }
                memcpy(ra, ra + width, 2);
                memcpy(rb, rb + width, 2);
            }
        };
        std::vector<uint8_t> pixels((size_t) DIMS * width), best(width);
        for (uint32_t y = 0; y < height; ++y)
        {
            const uint32_t top = ((y + height - 2) >> 2) & (bh - 1), bottom = (top + 1) & (bh - 1);
            const uint16_t fy = (uint16_t) ((y + 2) & 3), fy_top = (uint16_t) (4 - fy);
            blend_row(top);
            blend_row(bottom);
            const uint8_t* row = rgba + (size_t) y * width * 4;
            uint8_t* __restrict planes = pixels.data();
            for (uint32_t x = 0; x < width; ++x)
            {
                uint32_t v;
                memcpy(&v, row + x * 4, 4);
                for (int d = 0; d < DIMS; ++d)
                    planes[(size_t) d * width + x] = (uint8_t) (v >> (8 * d));
            }
            const uint8_t* at[DIMS];
            const uint8_t* ab[DIMS];
            const uint8_t* bt[DIMS];
            const uint8_t* bb[DIMS];
            const uint8_t* p[DIMS];
            for (int d = 0; d < DIMS; ++d)
            {
                at[d] = &rows_a[((top & 1) * DIMS + d) * stride];
                ab[d] = &rows_a[((bottom & 1) * DIMS + d) * stride];
                bt[d] = &rows_b[((top & 1) * DIMS + d) * stride];
                bb[d] = &rows_b[((bottom & 1) * DIMS + d) * stride];
                p[d] = &pixels[(size_t) d * width];
            }
            uint8_t* __restrict out_best = best.data();
            for (uint32_t x = 0; x < width; ++x)
            {
                int32_t err0 = 0, err1 = 0, err2 = 0, err3 = 0;
                for (int d = 0; d < DIMS; ++d)
                {
                    const uint16_t ca = (uint16_t) (fy_top * at[d][x] + fy * ab[d][x]);
                    const uint16_t cb = (uint16_t) (fy_top * bt[d][x] + fy * bb[d][x]);
                    const int16_t a8 = (int16_t) (d == 3 ? Widen<true>(ca) : Widen<false>(ca));
                    const int16_t b8 = (int16_t) (d == 3 ? Widen<true>(cb) : Widen<false>(cb));
                    // (a (8 - w) + b w) >> 3 is a + ((b - a) w >> 3), flooring.
                    const int16_t e = (int16_t) (a8 - p[d][x]), diff = (int16_t) (b8 - a8);
                    const int16_t v1 = (int16_t) (e + ((diff * 3) >> 3)), v2 = (int16_t) (e + ((diff * 5) >> 3));
                    const int16_t v3 = (int16_t) (e + diff);
                    err0 += e * e;
                    err1 += v1 * v1;
                    err2 += v2 * v2;
                    err3 += v3 * v3;
                }
                // The lowest of equal errors wins.
                uint8_t m = 0;
                int32_t low = err0;
                m = err1 < low ? 1 : m;
                low = err1 < low ? err1 : low;
                m = err2 < low ? 2 : m;
                low = err2 < low ? err2 : low;
                m = err3 < low ? 3 : m;
                out_best[x] = m;
            }
            const uint32_t row_part = places.m_Rows[y >> 2];
            for (uint32_t bx = 0; bx < bw; ++bx)
            {
                // Four 2-bit modulations, one a byte, into one byte (little-endian).
                uint32_t m;
                memcpy(&m, &best[bx * 4], 4);
                m = (m | (m >> 6)) & 0x000F000Fu;
                out[(size_t) (places.m_Columns[bx] | row_part) * 8 + (y & 3)] = (uint8_t) (m | (m >> 12));
            }
        }
    }

    // The search is the bulk of the work and gains most from wider vectors: on x86-64 it is built
    // three times, for AVX-512 (x86-64-v4), for AVX2 and for the baseline, and the loader picks the
    // widest the processor runs. The search is in integers, so every build gives the same blocks.
#if defined(__x86_64__)
#define ZV_PVRTC_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define ZV_PVRTC_CLONES
#endif
    ZV_PVRTC_CLONES static void EncodeModulationRgb(const uint8_t* rgba, uint32_t width, uint32_t height, const std::vector<PvrtcColor>& colors_a,
                                                    const std::vector<PvrtcColor>& colors_b, const BlockPlaces& places, uint8_t* out)
    {
        EncodeModulation<3>(rgba, width, height, colors_a, colors_b, places, out);
    }

    ZV_PVRTC_CLONES static void EncodeModulationRgba(const uint8_t* rgba, uint32_t width, uint32_t height, const std::vector<PvrtcColor>& colors_a,
                                                     const std::vector<PvrtcColor>& colors_b, const BlockPlaces& places, uint8_t* out)
    {
        EncodeModulation<4>(rgba, width, height, colors_a, colors_b, places, out);
    }

    void EncodePvrtc1(const uint8_t* rgba, uint32_t width, uint32_t height, bool alpha, uint8_t* out, const uint8_t* extremes)
    {
        const uint32_t bw = width / 4, bh = height / 4;
        std::vector<PvrtcColor> colors_a(bw * bh), colors_b(bw * bh);
        const BlockPlaces places(bw, bh);

        for (uint32_t by = 0; by < bh; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx)
            {
                const uint32_t i = by * bw + bx;
                uint32_t a, b;
                if (extremes)
                {
                    // The caller knows the block's colours lie on the line between these two.
                    const uint8_t* lo = &extremes[i * 8];
                    const uint8_t* hi = lo + 4;
                    const bool opaque = !alpha || (lo[3] == 255 && hi[3] == 255);
                    a = PackColor(lo, opaque, false, &colors_a[i]);
                    b = PackColor(hi, opaque, true, &colors_b[i]);
                }
                else
                {
                    uint8_t px[16][4];
                    bool opaque = true;
                    for (uint32_t y = 0; y < 4; ++y)
                    {
                        memcpy(px[y * 4], rgba + (((size_t) by * 4 + y) * width + bx * 4) * 4, 16);
                        for (uint32_t x = 0; x < 4; ++x)
                        {
                            if (!alpha)
                                px[y * 4 + x][3] = 255;
                            opaque = opaque && px[y * 4 + x][3] == 255;
                        }
                    }
                    float lo[4], hi[4];
                    if (opaque)
                        FitEnds<3>(px, lo, hi);
                    else
                        FitEnds<4>(px, lo, hi);
                    a = PackColor(lo, opaque, false, &colors_a[i]);
                    b = PackColor(hi, opaque, true, &colors_b[i]);
                }
                const uint32_t c = (a << 1) | (b << 16); // bit 0 clear: standard (not punch-through) modulation
                uint8_t* o = out + (size_t) (places.m_Columns[bx] | places.m_Rows[by]) * 8;
                for (int k = 0; k < 4; ++k)
                    o[4 + k] = (uint8_t) (c >> (8 * k));
            }

        if (alpha)
            EncodeModulationRgba(rgba, width, height, colors_a, colors_b, places, out);
        else
            EncodeModulationRgb(rgba, width, height, colors_a, colors_b, places, out);
    }
}
