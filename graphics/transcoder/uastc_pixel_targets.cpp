// BC1, BC4 and EAC R11 blocks from a UASTC block's decoded pixels. UASTC pixels are already the output
// of a careful encoder, so these aim at transcoding speed: a range fit per block, each pixel's index
// from where it falls among the palette's midpoints (no search over the palette), and at most one
// refinement.
#include "eac_tables.h"
#include "encoder_tables.h"
#include "uastc_private.h"

#include <string.h>

// The BC1 fit's steps over a block's texels are written for SSE2, which every x86-64 has, and as plain
// loops for other processors; both give the same blocks, and the plain loops can be asked for on x86-64
// too (SetPlainBc1).
#if defined(__SSE2__)
#include <emmintrin.h>
#define ZV_BC1_SSE2 1
#endif

namespace zvBasis
{
    namespace
    {
        inline int Clamp(int v, int lo, int hi)
        {
            return v < lo ? lo : v > hi ? hi : v;
        }

        inline uint32_t To565(const int c[3])
        {
            return ((uint32_t) ((Clamp(c[0], 0, 255) * 31 + 127) / 255) << 11) | ((uint32_t) ((Clamp(c[1], 0, 255) * 63 + 127) / 255) << 5)
                 | (uint32_t) ((Clamp(c[2], 0, 255) * 31 + 127) / 255);
        }

        alignas(16) const int16_t kOnes[16] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };

        bool g_PlainBc1 = false;

#if defined(ZV_BC1_SSE2)
        // The sum of a register's four 32-bit lanes.
        inline int32_t Sum4(__m128i v)
        {
            v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
            v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
            return _mm_cvtsi128_si32(v);
        }
#endif

        // The sum of the products of two aligned rows of 16 (products and sums in 32 bits).
        inline int32_t Dot16(const int16_t* a, const int16_t* b)
        {
#if defined(ZV_BC1_SSE2)
            if (!g_PlainBc1)
            {
                const __m128i lo = _mm_madd_epi16(_mm_load_si128((const __m128i*) a), _mm_load_si128((const __m128i*) b));
                const __m128i hi = _mm_madd_epi16(_mm_load_si128((const __m128i*) (a + 8)), _mm_load_si128((const __m128i*) (b + 8)));
                return Sum4(_mm_add_epi32(lo, hi));
            }
#endif
            int32_t s = 0;
            for (uint32_t t = 0; t < 16; ++t)
                s += a[t] * b[t];
            return s;
        }

        // Bits 0..15 of v moved to the even bits 0..30.
        inline uint32_t SpreadBits(uint32_t v)
        {
            v = (v | (v << 8)) & 0x00FF00FFu;
            v = (v | (v << 4)) & 0x0F0F0F0Fu;
            v = (v | (v << 2)) & 0x33333333u;
            return (v | (v << 1)) & 0x55555555u;
        }

        // The set bits of a word with bits only at even positions (without a call where the target
        // has no bit-count instruction).
        inline int CountPairs(uint32_t v)
        {
            v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
            v = (v + (v >> 4)) & 0x0F0F0F0Fu;
            return (int) ((v * 0x01010101u) >> 24);
        }
    }

    void LoadBc1Pixels(const uint8_t px[16][4], Bc1Pixels* out)
    {
#if defined(ZV_BC1_SSE2)
        if (!g_PlainBc1)
        {
            // Eight texels to a register, one channel at a time out of each 32-bit pixel.
            const __m128i byte = _mm_set1_epi32(0xFF);
            for (uint32_t half = 0; half < 2; ++half)
            {
                const __m128i a = _mm_loadu_si128((const __m128i*) px[8 * half]);
                const __m128i b = _mm_loadu_si128((const __m128i*) px[8 * half + 4]);
                _mm_store_si128((__m128i*) &out->m_C[0][8 * half], _mm_packs_epi32(_mm_and_si128(a, byte), _mm_and_si128(b, byte)));
                _mm_store_si128((__m128i*) &out->m_C[1][8 * half], _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 8), byte),
                                                                                    _mm_and_si128(_mm_srli_epi32(b, 8), byte)));
                _mm_store_si128((__m128i*) &out->m_C[2][8 * half], _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 16), byte),
                                                                                    _mm_and_si128(_mm_srli_epi32(b, 16), byte)));
            }
        }
        else
#endif
            for (uint32_t t = 0; t < 16; ++t)
                for (uint32_t k = 0; k < 3; ++k)
                    out->m_C[k][t] = px[t][k];
        for (uint32_t k = 0; k < 3; ++k)
            out->m_Sum[k] = Dot16(out->m_C[k], kOnes);
    }

    bool SolveBc1(const Bc1Pixels& px, uint32_t selectors, int e0[3], int e1[3])
    {
        // Weight of the first endpoint per selector, in thirds: the sums carry a factor 3 and the
        // products 9, which the solution cancels. The normal matrix depends only on how many texels
        // take each selector: counted from the selector bits.
        const uint32_t low = selectors & 0x55555555u, high = (selectors >> 1) & 0x55555555u;
        const int n3 = CountPairs(low & high), n1 = CountPairs(low) - n3, n2 = CountPairs(high) - n3;
        const int n0 = 16 - n1 - n2 - n3;
        // Weights (first, second): selector 0 (3, 0), 1 (0, 3), 2 (2, 1), 3 (1, 2).
        const int aa = 9 * n0 + 4 * n2 + n3, ab = 2 * (n2 + n3), bb = 9 * n1 + n2 + 4 * n3;
        const int det = aa * bb - ab * ab;
        if (det == 0)
            return false;
        // The first endpoint's weight of each texel: with the selector's low bit its high bit, without
        // it 3 less the high bit.
        alignas(16) int16_t a[16];
#if defined(ZV_BC1_SSE2)
        if (!g_PlainBc1)
        {
            const __m128i low_bit = _mm_setr_epi16(1, 4, 16, 64, 256, 1024, 4096, 16384), high_bit = _mm_slli_epi16(low_bit, 1);
            const __m128i one = _mm_set1_epi16(1), three = _mm_set1_epi16(3);
            for (uint32_t h = 0; h < 2; ++h)
            {
                const __m128i s = _mm_set1_epi16((int16_t) (uint16_t) (selectors >> (16 * h)));
                const __m128i l = _mm_cmpeq_epi16(_mm_and_si128(s, low_bit), low_bit);
                const __m128i m = _mm_cmpeq_epi16(_mm_and_si128(s, high_bit), high_bit);
                const __m128i w = _mm_or_si128(_mm_and_si128(l, _mm_and_si128(m, one)), _mm_andnot_si128(l, _mm_add_epi16(three, m)));
                _mm_store_si128((__m128i*) &a[8 * h], w);
            }
        }
        else
#endif
            for (uint32_t t = 0; t < 16; ++t)
            {
                const uint32_t s = selectors >> (2 * t);
                a[t] = (int16_t) ((s & 1) ? (s >> 1) & 1 : 3 - ((s >> 1) & 1));
            }
        const float f = 3.0f / (float) det;
        // Per channel the first endpoint's weighted sum; the second's is three times the plain sum
        // less that. Whole numbers below 2^24, so exact in floats.
        for (uint32_t k = 0; k < 3; ++k)
        {
            const int32_t dot = Dot16(a, px.m_C[k]);
            const float ax = (float) dot, bx = (float) (3 * px.m_Sum[k] - dot);
            e0[k] = (int) ((ax * (float) bb - bx * (float) ab) * f + 0.5f);
            e1[k] = (int) ((bx * (float) aa - ax * (float) ab) * f + 0.5f);
        }
        return true;
    }

    namespace
    {
        // The selectors, and with kError their squared error (0 without).
        template <bool kError>
        uint32_t SelectBc1Colours(const Bc1Pixels& px, uint32_t c0, uint32_t c1, uint32_t* selectors)
        {
            int e[4][3];
            for (uint32_t h = 0; h < 2; ++h)
            {
                const uint32_t c = h ? c1 : c0, r = c >> 11, g = (c >> 5) & 63, b = c & 31;
                e[h][0] = (int) ((r << 3) | (r >> 2));
                e[h][1] = (int) ((g << 2) | (g >> 4));
                e[h][2] = (int) ((b << 3) | (b >> 2));
            }
            for (uint32_t k = 0; k < 3; ++k)
            {
                e[2][k] = (2 * e[0][k] + e[1][k]) / 3;
                e[3][k] = (e[0][k] + 2 * e[1][k]) / 3;
            }
            // Along the line from the second colour to the first the four lie in the order 1, 3, 2, 0; a
            // pixel takes the one whose span of the line its projection falls in (bounds doubled), its
            // colour the second plus each step it passed. All in integers, eight texels at a time.
            int dir[3], step[3][3];
            for (uint32_t k = 0; k < 3; ++k)
            {
                dir[k] = e[0][k] - e[1][k];
                step[0][k] = e[3][k] - e[1][k];
                step[1][k] = e[2][k] - e[3][k];
                step[2][k] = e[0][k] - e[2][k];
            }
            int stop[4];
            for (uint32_t j = 0; j < 4; ++j)
                stop[j] = e[j][0] * dir[0] + e[j][1] * dir[1] + e[j][2] * dir[2];
            const int32_t t0 = stop[1] + stop[3], t1 = stop[3] + stop[2], t2 = stop[2] + stop[0];
            // Position (bounds passed) 0..3 takes selector 1, 3, 2, 0: the low bit below 2, the high
            // bit at 1 and 2.
#if defined(ZV_BC1_SSE2)
            if (!g_PlainBc1)
            {
                const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), two = _mm_set1_epi16(2);
                const __m128i dir_rg = _mm_set1_epi32((int32_t) (((uint32_t) dir[1] << 16) | ((uint32_t) dir[0] & 0xFFFFu)));
                const __m128i dir_b = _mm_set1_epi32(dir[2] & 0xFFFF);
                const __m128i bound[3] = { _mm_set1_epi32(t0), _mm_set1_epi32(t1), _mm_set1_epi32(t2) };
                __m128i low_bits[2], high_bits[2], err = zero;
                for (uint32_t h = 0; h < 2; ++h)
                {
                    const __m128i r = _mm_load_si128((const __m128i*) &px.m_C[0][8 * h]);
                    const __m128i g = _mm_load_si128((const __m128i*) &px.m_C[1][8 * h]);
                    const __m128i b = _mm_load_si128((const __m128i*) &px.m_C[2][8 * h]);
                    const __m128i d0 = _mm_slli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), dir_rg),
                                                                    _mm_madd_epi16(_mm_unpacklo_epi16(b, zero), dir_b)), 1);
                    const __m128i d1 = _mm_slli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), dir_rg),
                                                                    _mm_madd_epi16(_mm_unpackhi_epi16(b, zero), dir_b)), 1);
                    __m128i passed[3];
                    for (uint32_t j = 0; j < 3; ++j)
                        passed[j] = _mm_packs_epi32(_mm_cmpgt_epi32(d0, bound[j]), _mm_cmpgt_epi32(d1, bound[j]));
                    const __m128i position = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(zero, passed[0]), passed[1]), passed[2]);
                    low_bits[h] = _mm_cmplt_epi16(position, two);
                    high_bits[h] = _mm_or_si128(_mm_cmpeq_epi16(position, one), _mm_cmpeq_epi16(position, two));
                    if (kError)
                    {
                        const __m128i channel[3] = { r, g, b };
                        for (uint32_t k = 0; k < 3; ++k)
                        {
                            __m128i c = _mm_set1_epi16((int16_t) e[1][k]);
                            for (uint32_t j = 0; j < 3; ++j)
                                c = _mm_add_epi16(c, _mm_and_si128(passed[j], _mm_set1_epi16((int16_t) step[j][k])));
                            const __m128i diff = _mm_sub_epi16(channel[k], c);
                            err = _mm_add_epi32(err, _mm_madd_epi16(diff, diff));
                        }
                    }
                }
                const uint32_t low = (uint32_t) _mm_movemask_epi8(_mm_packs_epi16(low_bits[0], low_bits[1]));
                const uint32_t high = (uint32_t) _mm_movemask_epi8(_mm_packs_epi16(high_bits[0], high_bits[1]));
                *selectors = SpreadBits(low) | (SpreadBits(high) << 1);
                return kError ? (uint32_t) Sum4(err) : 0;
            }
#endif
            uint32_t low = 0, high = 0, err = 0;
            for (uint32_t t = 0; t < 16; ++t)
            {
                const int32_t d = 2 * (px.m_C[0][t] * dir[0] + px.m_C[1][t] * dir[1] + px.m_C[2][t] * dir[2]);
                const bool p0 = d > t0, p1 = d > t1, p2 = d > t2;
                const int position = (int) p0 + (int) p1 + (int) p2;
                low |= (uint32_t) (position < 2) << t;
                high |= (uint32_t) (position == 1 || position == 2) << t;
                if (kError)
                    for (uint32_t k = 0; k < 3; ++k)
                    {
                        const int diff = px.m_C[k][t] - (e[1][k] + (p0 ? step[0][k] : 0) + (p1 ? step[1][k] : 0) + (p2 ? step[2][k] : 0));
                        err += (uint32_t) (diff * diff);
                    }
            }
            *selectors = SpreadBits(low) | (SpreadBits(high) << 1);
            return err;
        }

        // PutBc1Endpoints, and without kError the block written whatever its error, which is not
        // measured (0 returned).
        template <bool kError>
        uint32_t PutBc1Colours(const Bc1Pixels& px, const int lo[3], const int hi[3], uint32_t best_err, uint8_t out[8])
        {
            uint32_t c0 = To565(hi), c1 = To565(lo);
            if (c0 < c1)
            {
                const uint32_t t = c0;
                c0 = c1;
                c1 = t;
            }
            if (c0 == c1)
            {
                // One colour: kept in the four-colour mode, every pixel on the first endpoint.
                uint32_t err = 0;
                if (kError)
                {
                    const uint32_t r = c0 >> 11, g = (c0 >> 5) & 63, b = c0 & 31;
                    const int e[3] = { (int) ((r << 3) | (r >> 2)), (int) ((g << 2) | (g >> 4)), (int) ((b << 3) | (b >> 2)) };
                    for (uint32_t k = 0; k < 3; ++k)
                        for (uint32_t t = 0; t < 16; ++t)
                            err += (uint32_t) ((px.m_C[k][t] - e[k]) * (px.m_C[k][t] - e[k]));
                }
                if (!kError || err < best_err)
                {
                    if (c0 > 0)
                        PackBc1(c0, c0 - 1, 0, out);
                    else
                        PackBc1(1, 0, 0x55555555u, out);
                }
                return err;
            }
            uint32_t selectors;
            const uint32_t err = SelectBc1Colours<kError>(px, c0, c1, &selectors);
            if (!kError || err < best_err)
                PackBc1(c0, c1, selectors, out);
            return err;
        }
    }

    uint32_t SelectBc1(const Bc1Pixels& px, uint32_t c0, uint32_t c1, uint32_t* selectors)
    {
        return SelectBc1Colours<true>(px, c0, c1, selectors);
    }

    uint32_t PutBc1Endpoints(const Bc1Pixels& px, const int lo[3], const int hi[3], uint32_t best_err, uint8_t out[8])
    {
        return PutBc1Colours<true>(px, lo, hi, best_err, out);
    }

    void PutBc1Fit(const Bc1Pixels& px, const int lo[3], const int hi[3], uint8_t out[8])
    {
        PutBc1Colours<false>(px, lo, hi, ~0u, out);
    }

    void SetPlainBc1(bool plain)
    {
        g_PlainBc1 = plain;
    }

    void UastcPixelsToBc1(const uint8_t pixels[16][4], uint8_t out[8])
    {
        Bc1Pixels px;
        LoadBc1Pixels(pixels, &px);
        // Each channel's range on the bytes.
        uint8_t lowest[4], highest[4];
#if defined(ZV_BC1_SSE2)
        if (!g_PlainBc1)
        {
            const __m128i* row = (const __m128i*) pixels[0];
            __m128i mn = _mm_min_epu8(_mm_min_epu8(_mm_loadu_si128(row), _mm_loadu_si128(row + 1)),
                                      _mm_min_epu8(_mm_loadu_si128(row + 2), _mm_loadu_si128(row + 3)));
            __m128i mx = _mm_max_epu8(_mm_max_epu8(_mm_loadu_si128(row), _mm_loadu_si128(row + 1)),
                                      _mm_max_epu8(_mm_loadu_si128(row + 2), _mm_loadu_si128(row + 3)));
            mn = _mm_min_epu8(mn, _mm_srli_si128(mn, 8));
            mx = _mm_max_epu8(mx, _mm_srli_si128(mx, 8));
            mn = _mm_min_epu8(mn, _mm_srli_si128(mn, 4));
            mx = _mm_max_epu8(mx, _mm_srli_si128(mx, 4));
            const uint32_t l = (uint32_t) _mm_cvtsi128_si32(mn), h = (uint32_t) _mm_cvtsi128_si32(mx);
            memcpy(lowest, &l, 4);
            memcpy(highest, &h, 4);
        }
        else
#endif
            for (uint32_t k = 0; k < 3; ++k)
            {
                lowest[k] = highest[k] = pixels[0][k];
                for (uint32_t t = 1; t < 16; ++t)
                {
                    lowest[k] = pixels[t][k] < lowest[k] ? pixels[t][k] : lowest[k];
                    highest[k] = pixels[t][k] > highest[k] ? pixels[t][k] : highest[k];
                }
            }
        if (lowest[0] == highest[0] && lowest[1] == highest[1] && lowest[2] == highest[2])
        {
            // One colour: the endpoint pair whose two-thirds colour hits it best, every pixel on that.
            const EncoderTables& tables = GetBc1EncoderTables();
            const uint8_t* p = pixels[0];
            const uint32_t c0 = (tables.m_Bc1Match5[p[0]][0] << 11) | (tables.m_Bc1Match6[p[1]][0] << 5) | tables.m_Bc1Match5[p[2]][0];
            const uint32_t c1 = (tables.m_Bc1Match5[p[0]][1] << 11) | (tables.m_Bc1Match6[p[1]][1] << 5) | tables.m_Bc1Match5[p[2]][1];
            const int colour[3] = { p[0], p[1], p[2] };
            if (c0 > c1)
                PackBc1(c0, c1, 0xAAAAAAAAu, out);
            else if (c0 < c1)
                PackBc1(c1, c0, 0xFFFFFFFFu, out);
            else
                PutBc1Endpoints(px, colour, colour, ~0u, out);
            return;
        }

        // The principal axis of the colours (a few power steps from the bounding box's diagonal),
        // then the pixels furthest apart along it as the endpoints. The covariance is exact: 16 times
        // it in integers (below 2^31), as the sums of products less the products of the sums.
        static const uint8_t kPairs[6][2] = { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 1, 1 }, { 1, 2 }, { 2, 2 } };
        float c[6];
        for (uint32_t i = 0; i < 6; ++i)
        {
            const uint32_t j = kPairs[i][0], k = kPairs[i][1];
            c[i] = (float) (16 * Dot16(px.m_C[j], px.m_C[k]) - px.m_Sum[j] * px.m_Sum[k]) * (1.0f / 16.0f);
        }
        float v[3] = { (float) (highest[0] - lowest[0]), (float) (highest[1] - lowest[1]), (float) (highest[2] - lowest[2]) };
        for (int iter = 0; iter < 4; ++iter)
        {
            const float r = v[0] * c[0] + v[1] * c[1] + v[2] * c[2];
            const float g = v[0] * c[1] + v[1] * c[3] + v[2] * c[4];
            const float b = v[0] * c[2] + v[1] * c[4] + v[2] * c[5];
            float m = r < 0 ? -r : r;
            m = (g < 0 ? -g : g) > m ? (g < 0 ? -g : g) : m;
            m = (b < 0 ? -b : b) > m ? (b < 0 ? -b : b) : m;
            if (m < 1e-3f)
                break;
            m = 1.0f / m;
            v[0] = r * m;
            v[1] = g * m;
            v[2] = b * m;
        }
        // The first texels of least and of greatest projection.
        uint32_t imin = 0, imax = 0;
#if defined(ZV_BC1_SSE2)
        if (!g_PlainBc1)
        {
            const __m128i zero = _mm_setzero_si128();
            const __m128 v0 = _mm_set1_ps(v[0]), v1 = _mm_set1_ps(v[1]), v2 = _mm_set1_ps(v[2]);
            __m128 d[4];
            for (uint32_t q = 0; q < 4; ++q)
            {
                const __m128 r = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*) &px.m_C[0][4 * q]), zero));
                const __m128 g = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*) &px.m_C[1][4 * q]), zero));
                const __m128 b = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*) &px.m_C[2][4 * q]), zero));
                d[q] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, v0), _mm_mul_ps(g, v1)), _mm_mul_ps(b, v2));
            }
            __m128 mn = _mm_min_ps(_mm_min_ps(d[0], d[1]), _mm_min_ps(d[2], d[3]));
            __m128 mx = _mm_max_ps(_mm_max_ps(d[0], d[1]), _mm_max_ps(d[2], d[3]));
            mn = _mm_min_ps(mn, _mm_shuffle_ps(mn, mn, _MM_SHUFFLE(1, 0, 3, 2)));
            mx = _mm_max_ps(mx, _mm_shuffle_ps(mx, mx, _MM_SHUFFLE(1, 0, 3, 2)));
            mn = _mm_min_ps(mn, _mm_shuffle_ps(mn, mn, _MM_SHUFFLE(2, 3, 0, 1)));
            mx = _mm_max_ps(mx, _mm_shuffle_ps(mx, mx, _MM_SHUFFLE(2, 3, 0, 1)));
            uint32_t at_min = 0, at_max = 0;
            for (uint32_t q = 0; q < 4; ++q)
            {
                at_min |= (uint32_t) _mm_movemask_ps(_mm_cmpeq_ps(d[q], mn)) << (4 * q);
                at_max |= (uint32_t) _mm_movemask_ps(_mm_cmpeq_ps(d[q], mx)) << (4 * q);
            }
            imin = at_min ? (uint32_t) __builtin_ctz(at_min) : 0;
            imax = at_max ? (uint32_t) __builtin_ctz(at_max) : 0;
        }
        else
#endif
        {
            float d[16];
            for (uint32_t t = 0; t < 16; ++t)
                d[t] = (float) px.m_C[0][t] * v[0] + (float) px.m_C[1][t] * v[1] + (float) px.m_C[2][t] * v[2];
            for (uint32_t t = 1; t < 16; ++t)
            {
                imin = d[t] < d[imin] ? t : imin;
                imax = d[t] > d[imax] ? t : imax;
            }
        }
        const int low[3] = { pixels[imin][0], pixels[imin][1], pixels[imin][2] };
        const int high[3] = { pixels[imax][0], pixels[imax][1], pixels[imax][2] };
        const uint32_t err = PutBc1Endpoints(px, low, high, ~0u, out);
        // One least-squares pass on the selectors just chosen, unless the fit is already within the
        // rounding of 565 colours (about two steps per channel on every texel).
        const uint32_t selectors = out[4] | (out[5] << 8) | (out[6] << 16) | ((uint32_t) out[7] << 24);
        int e0[3], e1[3];
        if (err > 16 * 3 * 4 && SolveBc1(px, selectors, e0, e1))
            PutBc1Endpoints(px, e1, e0, err, out);
    }

    void UastcPixelsToBc4(const uint8_t* values, uint32_t stride, uint8_t out[8])
    {
        // Bytes throughout, in loops over the 16 texels the compiler turns into vector operations.
        uint8_t v[16];
        for (uint32_t t = 0; t < 16; ++t)
            v[t] = values[t * stride];
        uint8_t lo = 255, hi = 0;
        for (uint32_t t = 0; t < 16; ++t)
        {
            lo = v[t] < lo ? v[t] : lo;
            hi = v[t] > hi ? v[t] : hi;
        }
        out[0] = hi;
        out[1] = lo;
        uint64_t bits = 0;
        if (hi > lo)
        {
            // Eight-value mode: the ends and six steps between, ascending from the low end at indices
            // 1, 7, 6, ..., 2, 0. Each texel counts the midpoints below it (a value is above the midpoint
            // of a and b when it is above (a + b) / 2 rounded down); the steps round down, which matters
            // most in the narrow ranges of smooth blocks.
            uint8_t bound[7];
            int prev = lo;
            for (int n = 1; n < 8; ++n)
            {
                const int value = (n * hi + (7 - n) * lo) / 7;
                bound[n - 1] = (uint8_t) ((prev + value) >> 1);
                prev = value;
            }
            uint8_t index[16];
            for (uint32_t t = 0; t < 16; ++t)
            {
                uint8_t n = 0;
                for (uint32_t k = 0; k < 7; ++k)
                    n = (uint8_t) (n + (v[t] > bound[k]));
                // Ascending position n is index 8 - n, but the ends swap: 0 is 1 and 7 is 0.
                const uint8_t i = (uint8_t) ((8 - n) & 7);
                index[t] = (uint8_t) (i ^ (i < 2));
            }
            for (uint32_t t = 0; t < 16; ++t)
                bits |= (uint64_t) index[t] << (3 * t);
        }
        for (uint32_t k = 0; k < 6; ++k)
            out[2 + k] = (uint8_t) (bits >> (8 * k));
    }

    namespace
    {
        // Within every modifier row the first four run downwards from -1 and the last four upwards from
        // 0, so ascending order is the same permutation of indices in every row.
        const uint8_t kEacAscending[8] = { 3, 2, 1, 0, 4, 5, 6, 7 };

        // The rows tried for every block: half of them, between them every shape (even spreads, wide
        // ends, a tight middle with outliers); all sixteen take twice the time for little gain.
        const uint8_t kEacRows[] = { 0, 2, 3, 4, 6, 10, 12, 13 };

        struct EacFit
        {
            uint32_t m_Err;
            int      m_Base, m_Mult, m_Row;
        };

        // A row's modifiers ascending, what centres it on a range and the reciprocal of its span.
        struct EacRow
        {
            alignas(16) int16_t m_Ascending[8];
            int   m_Centre;  // lowest plus highest modifier
            float m_PerMult; // 1 / (span in 11-bit units at multiplier 1)
        };

        struct EacRows
        {
            EacRow m_Rows[16];
            EacRows()
            {
                for (uint32_t r = 0; r < 16; ++r)
                {
                    const int* mods = kEacModifiers[r];
                    for (uint32_t n = 0; n < 8; ++n)
                        m_Rows[r].m_Ascending[n] = (int16_t) mods[kEacAscending[n]];
                    m_Rows[r].m_Centre = mods[3] + mods[7];
                    m_Rows[r].m_PerMult = 1.0f / (float) (8 * (mods[7] - mods[3]));
                }
            }
        };

        // The base that centres a row at a step on the range lo..hi.
        inline int EacBase(const EacRow& row, int step, int lo, int hi)
        {
            return Clamp((lo + hi - step * row.m_Centre) / 16, 0, 255);
        }

        // The eight values of a row, step and base, ascending.
        void EacValues(const EacRow& row, int step, int base, int16_t value[8])
        {
            for (uint32_t n = 0; n < 8; ++n)
                value[n] = (int16_t) Clamp(base * 8 + 4 + row.m_Ascending[n] * step, 0, 2047);
        }

#if defined(__SSE2__)
        template <int N>
        inline __m128i Broadcast16(__m128i v)
        {
            const __m128i half = N < 4 ? _mm_shufflelo_epi16(v, _MM_SHUFFLE(N & 3, N & 3, N & 3, N & 3))
                                       : _mm_shufflehi_epi16(v, _MM_SHUFFLE(N & 3, N & 3, N & 3, N & 3));
            return _mm_shuffle_epi32(half, N < 4 ? 0x00 : 0xFF);
        }

        // Eight texels to a register: each one's distance to a value, kept when nearer.
        template <int N>
        inline void Nearer(__m128i values, __m128i t0, __m128i t1, __m128i* m0, __m128i* m1)
        {
            const __m128i v = Broadcast16<N>(values), zero = _mm_setzero_si128();
            const __m128i d0 = _mm_sub_epi16(t0, v), d1 = _mm_sub_epi16(t1, v);
            *m0 = _mm_min_epi16(*m0, _mm_max_epi16(d0, _mm_sub_epi16(zero, d0)));
            *m1 = _mm_min_epi16(*m1, _mm_max_epi16(d1, _mm_sub_epi16(zero, d1)));
        }
#endif

        // The squared error of the texels against their nearest value of one row and multiplier, with the
        // base that centres the row on the block's range; kept in `best` when lower.
        void TryEac11(const int16_t target[16], int lo, int hi, uint32_t r, const EacRow& row, int mult, EacFit* best)
        {
            if (mult > 15)
                return;
            const int step = mult ? mult * 8 : 1;
            const int base = EacBase(row, step, lo, hi);
#if defined(__SSE2__)
            __m128i values = _mm_mullo_epi16(_mm_load_si128((const __m128i*) row.m_Ascending), _mm_set1_epi16((int16_t) step));
            values = _mm_add_epi16(values, _mm_set1_epi16((int16_t) (base * 8 + 4)));
            values = _mm_min_epi16(_mm_max_epi16(values, _mm_setzero_si128()), _mm_set1_epi16(2047));
            const __m128i t0 = _mm_loadu_si128((const __m128i*) target), t1 = _mm_loadu_si128((const __m128i*) (target + 8));
            __m128i m0 = _mm_set1_epi16(0x7FFF), m1 = m0;
            Nearer<0>(values, t0, t1, &m0, &m1);
            Nearer<1>(values, t0, t1, &m0, &m1);
            Nearer<2>(values, t0, t1, &m0, &m1);
            Nearer<3>(values, t0, t1, &m0, &m1);
            Nearer<4>(values, t0, t1, &m0, &m1);
            Nearer<5>(values, t0, t1, &m0, &m1);
            Nearer<6>(values, t0, t1, &m0, &m1);
            Nearer<7>(values, t0, t1, &m0, &m1);
            __m128i sum = _mm_add_epi32(_mm_madd_epi16(m0, m0), _mm_madd_epi16(m1, m1));
            sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
            sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
            const uint32_t err = (uint32_t) _mm_cvtsi128_si32(sum);
#else
            int16_t value[8];
            EacValues(row, step, base, value);
            uint32_t err = 0;
            for (uint32_t t = 0; t < 16; ++t)
            {
                int nearest = 2047;
                for (uint32_t n = 0; n < 8; ++n)
                {
                    const int d = target[t] > value[n] ? target[t] - value[n] : value[n] - target[t];
                    nearest = d < nearest ? d : nearest;
                }
                err += (uint32_t) (nearest * nearest);
            }
#endif
            if (err < best->m_Err)
            {
                best->m_Err = err;
                best->m_Base = base;
                best->m_Mult = mult;
                best->m_Row = (int) r;
            }
        }
    }

    void UastcPixelsToEac11(const uint8_t* values, uint32_t stride, uint8_t out[8])
    {
        static const EacRows rows;
        // In the output's 11 bits.
        int16_t target[16];
        int lo = 2047, hi = 0;
        for (uint32_t t = 0; t < 16; ++t)
        {
            const int v = values[t * stride];
            target[t] = (int16_t) ((v << 3) | (v >> 5));
            lo = target[t] < lo ? target[t] : lo;
            hi = target[t] > hi ? target[t] : hi;
        }
        EacFit best = { ~0u, 0, 0, 0 };
        // Each row with the multiplier nearest to spanning the range, then the best row's neighbours.
        for (uint8_t r : kEacRows)
        {
            const EacRow& row = rows.m_Rows[r];
            // Multiplier 0 is a step of one eighth: for ranges the row spans at that step.
            const float mult = (float) (hi - lo) * row.m_PerMult;
            TryEac11(target, lo, hi, r, row, mult <= 0.125f ? 0 : mult < 1.5f ? 1 : (int) (mult + 0.5f), &best);
            if (best.m_Err == 0)
                break;
        }
        if (best.m_Err != 0)
        {
            const int mult = best.m_Mult;
            if (mult > 0)
                TryEac11(target, lo, hi, (uint32_t) best.m_Row, rows.m_Rows[best.m_Row], mult - 1, &best);
            TryEac11(target, lo, hi, (uint32_t) best.m_Row, rows.m_Rows[best.m_Row], mult + 1, &best);
        }
        // Each texel's ascending position: the midpoints below it.
        const EacRow& row = rows.m_Rows[best.m_Row];
        const int step = best.m_Mult ? best.m_Mult * 8 : 1;
        int16_t value[8], bound[7];
        EacValues(row, step, best.m_Base, value);
        for (uint32_t n = 0; n < 7; ++n)
            bound[n] = (int16_t) (value[n] + value[n + 1]);
        uint8_t position[16];
        for (uint32_t t = 0; t < 16; ++t)
        {
            const int16_t d = (int16_t) (2 * target[t]);
            uint8_t n = 0;
            for (uint32_t k = 0; k < 7; ++k)
                n = (uint8_t) (n + (d > bound[k]));
            position[t] = n;
        }
        out[0] = (uint8_t) best.m_Base;
        out[1] = (uint8_t) ((best.m_Mult << 4) | best.m_Row);
        // Pixels in column order, the first in the top bits.
        uint64_t bits = 0;
        for (uint32_t x = 0; x < 4; ++x)
            for (uint32_t y = 0; y < 4; ++y)
                bits = (bits << 3) | kEacAscending[position[y * 4 + x]];
        for (uint32_t k = 0; k < 6; ++k)
            out[2 + k] = (uint8_t) (bits >> (40 - 8 * k));
    }
}
