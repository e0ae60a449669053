// PVRTC1 4bpp encoder. Each block holds two colours, but every pixel blends the colours of the four
// blocks around it, so the encoder first picks each block's pair from its own pixels, then chooses each
// pixel's modulation against the blended pair the decoder will see.
#include "block_encoders.h"

#include <math.h>
#include <stdint.h>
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

    // Marks a loop whose iterations read and write places apart, which the compiler cannot prove alone.
#if defined(__clang__)
#define ZV_PVRTC_INDEPENDENT _Pragma("clang loop vectorize(assume_safety)")
#else
#define ZV_PVRTC_INDEPENDENT _Pragma("GCC ivdep")
#endif

    // The ends of the colours of a row of blocks (the 4 pixel rows from `row`, `width` wide), 8 bytes a
    // block as EncodePvrtc1's extremes: colour along the principal axis of the block's r, g, b (the ends
    // of its pixels' projections on it), alpha from its lowest and highest. Alpha is fitted apart from
    // colour because the two often vary independently (a grey picture under an alpha ramp), where one
    // axis through both gives up one of them. Each step is a loop over the row's blocks without
    // branches, so that the compiler vectorises it; quantity q of block l is kept in s[q * bw + l].
    // All but the axis are integers, and the axis is computed the same way in every build.
    static inline __attribute__((always_inline)) void FitRowEnds(const uint8_t* row, uint32_t width, bool alpha, int32_t* s,
                                                                 uint8_t* __restrict ends)
    {
        enum
        {
            R, G, B, RR, RG, RB, GG, GB, BB, ALPHA_MIN, ALPHA_MAX, AXIS_R, AXIS_G, AXIS_B, T_MIN, T_MAX
        };
        const size_t bw = width / 4;
        // Pixel j (0..15, row-major) of block l is at row + offset(j) + 16 l.
        auto offset = [width](uint32_t j) { return ((size_t) (j >> 2) * width + (j & 3)) * 4; };

        // The quantities' rows never overlap.
        ZV_PVRTC_INDEPENDENT
        for (size_t l = 0; l < bw; ++l)
        {
            int32_t r = 0, g = 0, b = 0, rr = 0, rg = 0, rb = 0, gg = 0, gb = 0, bb = 0, amin = 255, amax = 0;
            // Unrolled, so that the loop over the blocks is the one vectorised.
#pragma GCC unroll 16
            for (uint32_t j = 0; j < 16; ++j)
            {
                const uint8_t* p = row + offset(j) + l * 16;
                const int32_t pr = p[0], pg = p[1], pb = p[2], pa = p[3];
                r += pr;
                g += pg;
                b += pb;
                rr += pr * pr;
                rg += pr * pg;
                rb += pr * pb;
                gg += pg * pg;
                gb += pg * pb;
                bb += pb * pb;
                amin = pa < amin ? pa : amin;
                amax = pa > amax ? pa : amax;
            }
            s[R * bw + l] = r;
            s[G * bw + l] = g;
            s[B * bw + l] = b;
            s[RR * bw + l] = rr;
            s[RG * bw + l] = rg;
            s[RB * bw + l] = rb;
            s[GG * bw + l] = gg;
            s[GB * bw + l] = gb;
            s[BB * bw + l] = bb;
            s[ALPHA_MIN * bw + l] = amin;
            s[ALPHA_MAX * bw + l] = amax;
        }

        // The axis, as integers whose largest is near 1024 (all 0 for a block of one colour). The
        // covariance (16 times the sum of (p_i - mean_i)(p_j - mean_j), at most 16 * 16 * 255 * 255) is
        // exact; the axis comes from four steps on its square, which point where eight on the
        // covariance would, from the row of the widest channel.
        ZV_PVRTC_INDEPENDENT
        for (size_t l = 0; l < bw; ++l)
        {
            const int32_t r = s[R * bw + l], g = s[G * bw + l], b = s[B * bw + l];
            const float c00 = (float) (16 * s[RR * bw + l] - r * r), c01 = (float) (16 * s[RG * bw + l] - r * g);
            const float c02 = (float) (16 * s[RB * bw + l] - r * b), c11 = (float) (16 * s[GG * bw + l] - g * g);
            const float c12 = (float) (16 * s[GB * bw + l] - g * b), c22 = (float) (16 * s[BB * bw + l] - b * b);
            const bool g_wider = c11 > c00;
            const float wide = g_wider ? c11 : c00;
            const bool b_widest = c22 > wide;
            const float widest = b_widest ? c22 : wide;
            // Scaled so that the widest channel's variance is 1, the covariance's largest eigenvalue is
            // at least 1 and its square's at most 9: the steps need no normalising between them.
            const float scale = widest > 0.0f ? 1.0f / (widest > 0.0f ? widest : 1.0f) : 0.0f;
            const float k00 = c00 * scale, k01 = c01 * scale, k02 = c02 * scale, k11 = c11 * scale, k12 = c12 * scale, k22 = c22 * scale;
            const float q00 = k00 * k00 + k01 * k01 + k02 * k02, q01 = k00 * k01 + k01 * k11 + k02 * k12;
            const float q02 = k00 * k02 + k01 * k12 + k02 * k22, q11 = k01 * k01 + k11 * k11 + k12 * k12;
            const float q12 = k01 * k02 + k11 * k12 + k12 * k22, q22 = k02 * k02 + k12 * k12 + k22 * k22;
            float v0 = b_widest ? k02 : (g_wider ? k01 : k00);
            float v1 = b_widest ? k12 : (g_wider ? k11 : k01);
            float v2 = b_widest ? k22 : (g_wider ? k12 : k02);
            for (int step = 0; step < 4; ++step)
            {
                const float w0 = q00 * v0 + q01 * v1 + q02 * v2, w1 = q01 * v0 + q11 * v1 + q12 * v2, w2 = q02 * v0 + q12 * v1 + q22 * v2;
                v0 = w0;
                v1 = w1;
                v2 = w2;
            }
            const float a0 = v0 < 0.0f ? -v0 : v0, a1 = v1 < 0.0f ? -v1 : v1, a2 = v2 < 0.0f ? -v2 : v2;
            const float largest = a0 > a1 ? (a0 > a2 ? a0 : a2) : (a1 > a2 ? a1 : a2);
            const float unit = largest > 0.0f ? 1024.0f / (largest > 0.0f ? largest : 1.0f) : 0.0f;
            s[AXIS_R * bw + l] = (int32_t) (v0 * unit + (v0 < 0.0f ? -0.5f : 0.5f));
            s[AXIS_G * bw + l] = (int32_t) (v1 * unit + (v1 < 0.0f ? -0.5f : 0.5f));
            s[AXIS_B * bw + l] = (int32_t) (v2 * unit + (v2 < 0.0f ? -0.5f : 0.5f));
        }

        // The lowest and highest projection of the block's pixels on its axis.
        ZV_PVRTC_INDEPENDENT
        for (size_t l = 0; l < bw; ++l)
        {
            const int32_t ar = s[AXIS_R * bw + l], ag = s[AXIS_G * bw + l], ab = s[AXIS_B * bw + l];
            int32_t lo = INT32_MAX, hi = INT32_MIN;
#pragma GCC unroll 16
            for (uint32_t j = 0; j < 16; ++j)
            {
                const uint8_t* p = row + offset(j) + l * 16;
                const int32_t t = p[0] * ar + p[1] * ag + p[2] * ab;
                lo = t < lo ? t : lo;
                hi = t > hi ? t : hi;
            }
            s[T_MIN * bw + l] = lo;
            s[T_MAX * bw + l] = hi;
        }

        // The ends: the mean moved along the axis to the lowest and highest projection. Alpha: each of
        // the two colours is opaque (alpha 255) or translucent, with alpha in 3-bit steps the decoder
        // widens to 34 s. A block whose alphas lie between two steps gets the step below as A's and the
        // one above as B's, so that the modulation reaches the values in between (the nearest step for
        // both would turn a gentle alpha ramp into stairs); alphas within a tenth of a step of one keep
        // it. Above the highest step (238) B is opaque, and A where the whole block is. The alpha ends are
        // written as the decoded values, which PackColor rounds back to their steps (255: opaque).
        for (size_t l = 0; l < bw; ++l)
        {
            const float ax[3] = { (float) s[AXIS_R * bw + l], (float) s[AXIS_G * bw + l], (float) s[AXIS_B * bw + l] };
            const float mean[3] = { (float) s[R * bw + l] / 16.0f, (float) s[G * bw + l] / 16.0f, (float) s[B * bw + l] / 16.0f };
            const float length2 = ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2];
            const float centre = mean[0] * ax[0] + mean[1] * ax[1] + mean[2] * ax[2];
            const float per = length2 > 0.0f ? 1.0f / (length2 > 0.0f ? length2 : 1.0f) : 0.0f;
            const float t_lo = ((float) s[T_MIN * bw + l] - centre) * per, t_hi = ((float) s[T_MAX * bw + l] - centre) * per;
            uint8_t* e = ends + l * 8;
            for (int d = 0; d < 3; ++d)
            {
                const float lo = mean[d] + t_lo * ax[d], hi = mean[d] + t_hi * ax[d];
                e[d] = (uint8_t) ((lo < 0.0f ? 0.0f : (lo > 255.0f ? 255.0f : lo)) + 0.5f);
                e[4 + d] = (uint8_t) ((hi < 0.0f ? 0.0f : (hi > 255.0f ? 255.0f : hi)) + 0.5f);
            }
            const int32_t amin = s[ALPHA_MIN * bw + l], amax = s[ALPHA_MAX * bw + l];
            const int32_t below = (amin + 3) / 34, above = (amax + 30) / 34;
            e[3] = (uint8_t) (!alpha || amin == 255 ? 255 : (below < 7 ? below : 7) * 34);
            e[7] = (uint8_t) (!alpha || above > 7 ? 255 : above * 34);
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

    // The passes over pixels, built once per instruction set: they are the bulk of the work and gain
    // most from wider vectors. On x86-64 there are builds for AVX-512 (the F, BW, CD, DQ and VL parts,
    // with AVX2), for AVX2 and for the baseline; the widest the processor runs is picked here at run time
    // (rather than by the loader), so that the baseline build can be asked for (SetBaselinePvrtc). None
    // has FMA, whose fused steps would round the axis differently: every build gives the same blocks.
    struct PvrtcPasses
    {
        void (*m_FitRowEnds)(const uint8_t*, uint32_t, bool, int32_t*, uint8_t*);
        void (*m_ModulationRgb)(const uint8_t*, uint32_t, uint32_t, const std::vector<PvrtcColor>&, const std::vector<PvrtcColor>&,
                                const BlockPlaces&, uint8_t*);
        void (*m_ModulationRgba)(const uint8_t*, uint32_t, uint32_t, const std::vector<PvrtcColor>&, const std::vector<PvrtcColor>&,
                                 const BlockPlaces&, uint8_t*);
    };

#define ZV_PVRTC_PASSES(NAME, TARGET)                                                                                          \
    namespace NAME                                                                                                              \
    {                                                                                                                           \
        TARGET static void Fit(const uint8_t* row, uint32_t width, bool alpha, int32_t* scratch, uint8_t* ends)                 \
        {                                                                                                                       \
            FitRowEnds(row, width, alpha, scratch, ends);                                                                       \
        }                                                                                                                       \
        TARGET static void ModulationRgb(const uint8_t* rgba, uint32_t width, uint32_t height, const std::vector<PvrtcColor>& a,   \
                                         const std::vector<PvrtcColor>& b, const BlockPlaces& places, uint8_t* out)              \
        {                                                                                                                       \
            EncodeModulation<3>(rgba, width, height, a, b, places, out);                                                        \
        }                                                                                                                       \
        TARGET static void ModulationRgba(const uint8_t* rgba, uint32_t width, uint32_t height, const std::vector<PvrtcColor>& a,  \
                                          const std::vector<PvrtcColor>& b, const BlockPlaces& places, uint8_t* out)             \
        {                                                                                                                       \
            EncodeModulation<4>(rgba, width, height, a, b, places, out);                                                        \
        }                                                                                                                       \
        static const PvrtcPasses kPasses = { Fit, ModulationRgb, ModulationRgba };                                              \
    }

    ZV_PVRTC_PASSES(Baseline, )
#if defined(__x86_64__) && defined(__GNUC__)
#define ZV_PVRTC_WIDE 1
    ZV_PVRTC_PASSES(Avx2, __attribute__((target("avx2"))))
    ZV_PVRTC_PASSES(Avx512, __attribute__((target("avx2,avx512f,avx512bw,avx512cd,avx512dq,avx512vl"))))
#endif
#undef ZV_PVRTC_PASSES

    static bool g_BaselinePvrtc = false;

    void SetBaselinePvrtc(bool baseline)
    {
        g_BaselinePvrtc = baseline;
    }

    static const PvrtcPasses& Passes()
    {
#ifdef ZV_PVRTC_WIDE
        static const bool avx2 = __builtin_cpu_supports("avx2");
        static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                                && __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
        const PvrtcPasses& widest = avx512 ? Avx512::kPasses : (avx2 ? Avx2::kPasses : Baseline::kPasses);
        if (!g_BaselinePvrtc)
            return widest;
#endif
        return Baseline::kPasses;
    }

    void EncodePvrtc1(const uint8_t* rgba, uint32_t width, uint32_t height, bool alpha, uint8_t* out, const uint8_t* extremes)
    {
        const PvrtcPasses& passes = Passes();
        const uint32_t bw = width / 4, bh = height / 4;
        std::vector<PvrtcColor> colors_a(bw * bh), colors_b(bw * bh);
        const BlockPlaces places(bw, bh);

        std::vector<uint8_t> fitted;
        const bool fitted_ends = !extremes;
        if (fitted_ends)
        {
            fitted.resize((size_t) bw * bh * 8);
            std::vector<int32_t> scratch((size_t) 16 * bw);
            for (uint32_t by = 0; by < bh; ++by)
                passes.m_FitRowEnds(rgba + (size_t) by * 16 * width, width, alpha, scratch.data(), &fitted[(size_t) by * bw * 8]);
            extremes = fitted.data();
        }
        for (uint32_t by = 0; by < bh; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx)
            {
                // The block's colours lie on the line between these two.
                const uint32_t i = by * bw + bx;
                const uint8_t* lo = &extremes[i * 8];
                const uint8_t* hi = lo + 4;
                // Given ends make both colours opaque or neither; fitted ones choose for each.
                const bool opaque = !alpha || (lo[3] == 255 && hi[3] == 255);
                const uint32_t a = PackColor(lo, opaque || (fitted_ends && lo[3] == 255), false, &colors_a[i]);
                const uint32_t b = PackColor(hi, opaque || (fitted_ends && hi[3] == 255), true, &colors_b[i]);
                const uint32_t c = (a << 1) | (b << 16); // bit 0 clear: standard (not punch-through) modulation
                uint8_t* o = out + (size_t) (places.m_Columns[bx] | places.m_Rows[by]) * 8;
                for (int k = 0; k < 4; ++k)
                    o[4 + k] = (uint8_t) (c >> (8 * k));
            }

        if (alpha)
            passes.m_ModulationRgba(rgba, width, height, colors_a, colors_b, places, out);
        else
            passes.m_ModulationRgb(rgba, width, height, colors_a, colors_b, places, out);
    }
}
