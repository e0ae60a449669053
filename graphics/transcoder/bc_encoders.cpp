// BC1, BC4 and BC7 (mode 6) block encoders, and the line fit they share with the other encoders.
#include "block_encoders.h"
#include "encoder_tables.h"

#include <math.h>
#include <string.h>

namespace zvBasis
{
    // Sums the covariance of the points, undivided since only its direction matters, and finds the
    // main axis by power iteration. Points are packed dims floats apart; count must not be 0 and
    // dims is at most 4. Entries of mean and axis past dims stay 0.
    void FitLine(const float* points, uint32_t count, uint32_t dims, float mean[4], float axis[4])
    {
        float cov[4][4] = { { 0 } };
        for (uint32_t d = 0; d < 4; ++d)
            mean[d] = axis[d] = 0.0f;
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t d = 0; d < dims; ++d)
                mean[d] += points[i * dims + d];
        for (uint32_t d = 0; d < dims; ++d)
            mean[d] /= (float) count;
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t a = 0; a < dims; ++a)
                for (uint32_t b = 0; b < dims; ++b)
                    cov[a][b] += (points[i * dims + a] - mean[a]) * (points[i * dims + b] - mean[b]);
        // Power iteration from the channel of largest spread; a handful of steps is plenty for 16 points.
        uint32_t best = 0;
        for (uint32_t d = 1; d < dims; ++d)
            if (cov[d][d] > cov[best][best])
                best = d;
        // With no spread the axis stays zero, so a caller's projections all come out 0 and both
        // its endpoints land on the mean.
        if (cov[best][best] <= 1e-6f)
            return;
        float v[4] = { 0, 0, 0, 0 };
        for (uint32_t d = 0; d < dims; ++d)
            v[d] = cov[best][d];
        for (int iter = 0; iter < 8; ++iter)
        {
            float w[4] = { 0, 0, 0, 0 };
            float len = 0.0f;
            for (uint32_t a = 0; a < dims; ++a)
            {
                for (uint32_t b = 0; b < dims; ++b)
                    w[a] += cov[a][b] * v[b];
                len += w[a] * w[a];
            }
            if (len <= 1e-20f)
                break;
            len = 1.0f / sqrtf(len);
            for (uint32_t a = 0; a < dims; ++a)
                v[a] = w[a] * len;
        }
        memcpy(axis, v, sizeof(v));
    }

    // Endpoints of the points' extent along their principal axis: lo and hi, clamped to 0..255.
    static void FitEndpoints(const uint8_t pixels[16][4], uint32_t dims, float lo[4], float hi[4])
    {
        float points[16 * 4];
        for (uint32_t i = 0; i < 16; ++i)
            for (uint32_t d = 0; d < dims; ++d)
                points[i * dims + d] = pixels[i][d];
        float mean[4], axis[4];
        FitLine(points, 16, dims, mean, axis);
        float tmin = 0.0f, tmax = 0.0f;
        for (uint32_t i = 0; i < 16; ++i)
        {
            float t = 0.0f;
            for (uint32_t d = 0; d < dims; ++d)
                t += (points[i * dims + d] - mean[d]) * axis[d];
            tmin = t < tmin ? t : tmin;
            tmax = t > tmax ? t : tmax;
        }
        for (uint32_t d = 0; d < 4; ++d)
        {
            // Channels outside the fit become 255, so a three-channel fit yields opaque ends.
            float l = d < dims ? mean[d] + tmin * axis[d] : 255.0f;
            float h = d < dims ? mean[d] + tmax * axis[d] : 255.0f;
            // An end is a point on the line, not a pixel, so it can leave the byte range and has
            // to be pulled back.
            lo[d] = l < 0 ? 0 : (l > 255 ? 255 : l);
            hi[d] = h < 0 ? 0 : (h > 255 ? 255 : h);
        }
    }

    // Scales 0..255 to 0..max, rounding to nearest: 128 with max 31 gives 15.56, plus a half is
    // 16.06, cut to 16. The clamp keeps the result inside its bit field.
    static inline uint32_t Round(float v, uint32_t max)
    {
        int i = (int) (v * max / 255.0f + 0.5f);
        return (uint32_t) (i < 0 ? 0 : (i > (int) max ? (int) max : i));
    }

    // Repeats the top bits in the freed low bits so both ends of the range are exact: 31 becomes
    // 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
    static inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
    static inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }

    // Nearest palette entry per pixel over `dims` channels; the total squared error.
    static uint32_t ChooseIndices(const uint8_t pixels[16][4], const int palette[][4], uint32_t palette_size, uint32_t dims, uint8_t indices[16])
    {
        uint32_t total = 0;
        for (uint32_t i = 0; i < 16; ++i)
        {
            // Starting at the largest value lets entry 0 win first, so an index is set for each
            // pixel; ties keep the lowest index.
            uint32_t best = ~0u;
            for (uint32_t p = 0; p < palette_size; ++p)
            {
                uint32_t err = 0;
                for (uint32_t d = 0; d < dims; ++d)
                {
                    int diff = pixels[i][d] - palette[p][d];
                    err += (uint32_t) (diff * diff);
                }
                if (err < best)
                {
                    best = err;
                    indices[i] = (uint8_t) p;
                }
            }
            total += best;
        }
        return total;
    }

    static void PutBc1(uint32_t c0, uint32_t c1, const uint8_t indices[16], uint8_t out[8])
    {
        uint32_t bits = 0;
        for (uint32_t i = 0; i < 16; ++i)
            bits |= (uint32_t) indices[i] << (2 * i);
        out[0] = (uint8_t) c0; out[1] = (uint8_t) (c0 >> 8);
        out[2] = (uint8_t) c1; out[3] = (uint8_t) (c1 >> 8);
        out[4] = (uint8_t) bits; out[5] = (uint8_t) (bits >> 8); out[6] = (uint8_t) (bits >> 16); out[7] = (uint8_t) (bits >> 24);
    }

    // Entries follow BC1 index order: the two ends, then the points one third and two thirds of
    // the way to c1. Channel values 255 and 0 give 255, 0, 170, 85.
    static uint32_t Bc1Palette(uint32_t c0, uint32_t c1, int palette[4][4])
    {
        int e[2][3] = { { (int) Expand5(c0 >> 11), (int) Expand6((c0 >> 5) & 63), (int) Expand5(c0 & 31) },
                        { (int) Expand5(c1 >> 11), (int) Expand6((c1 >> 5) & 63), (int) Expand5(c1 & 31) } };
        for (int d = 0; d < 3; ++d)
        {
            palette[0][d] = e[0][d];
            palette[1][d] = e[1][d];
            palette[2][d] = (2 * e[0][d] + e[1][d]) / 3;
            palette[3][d] = (e[0][d] + 2 * e[1][d]) / 3;
        }
        return 4;
    }

    // Tries endpoints (as 565) and keeps them when they beat `best_err`.
    static void TryBc1(const uint8_t pixels[16][4], uint32_t c0, uint32_t c1, uint32_t* best_err, uint8_t out[8])
    {
        // A larger first endpoint selects the four-colour mode. Swapping before the palette is
        // built means the indices are chosen for the final order and need no remapping.
        if (c0 < c1)
        {
            uint32_t t = c0; c0 = c1; c1 = t;
        }
        int palette[4][4];
        uint8_t indices[16];
        Bc1Palette(c0, c1, palette);
        // Equal endpoints would select the three-colour mode; one entry serves every pixel then.
        uint32_t err = ChooseIndices(pixels, palette, c0 == c1 ? 1 : 4, 3, indices);
        // The block is written only on a strict improvement, so out holds the best try so far; the
        // caller starts best_err at ~0u to make its first try count.
        if (err < *best_err)
        {
            *best_err = err;
            PutBc1(c0, c1, indices, out);
        }
    }

    static uint32_t To565(const float c[4])
    {
        return (Round(c[0], 31) << 11) | (Round(c[1], 63) << 5) | Round(c[2], 31);
    }

    // Runs up to three candidates through TryBc1, which keeps the one of least error: a table pair
    // for a flat block, the ends of the fitted line, and ends refined from the winner's indices.
    // Alpha is ignored.
    void EncodeBc1(const uint8_t pixels[16][4], uint8_t out[8])
    {
        uint32_t best = ~0u;
        // A single colour: the table pair whose two-thirds point hits it best, index 2 everywhere.
        bool solid = true;
        for (uint32_t i = 1; i < 16 && solid; ++i)
            solid = memcmp(pixels[i], pixels[0], 3) == 0;
        if (solid)
        {
            const EncoderTables& t = GetBc1EncoderTables();
            const uint8_t* p = pixels[0];
            // c0 takes the first number of each table pair and c1 the second. If c0 comes out
            // smaller, TryBc1 swaps them and the wanted colour turns up as entry 3 instead of 2.
            uint32_t c0 = (t.m_Bc1Match5[p[0]][0] << 11) | (t.m_Bc1Match6[p[1]][0] << 5) | t.m_Bc1Match5[p[2]][0];
            uint32_t c1 = (t.m_Bc1Match5[p[0]][1] << 11) | (t.m_Bc1Match6[p[1]][1] << 5) | t.m_Bc1Match5[p[2]][1];
            TryBc1(pixels, c0, c1, &best, out);
        }
        float lo[4], hi[4];
        FitEndpoints(pixels, 3, lo, hi);
        TryBc1(pixels, To565(hi), To565(lo), &best, out);

        // One least-squares pass on the indices just chosen: solve for the two endpoints that fit them.
        static const float kWeights[4] = { 1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f };
        uint32_t c0 = out[0] | (out[1] << 8);
        uint32_t bits = out[4] | (out[5] << 8) | (out[6] << 16) | ((uint32_t) out[7] << 24);
        float aa = 0, ab = 0, bb = 0, ax[3] = { 0, 0, 0 }, bx[3] = { 0, 0, 0 };
        for (uint32_t i = 0; i < 16; ++i)
        {
            // a is the share of the first endpoint in this pixel's palette entry and b the share
            // of the second; the sums are the normal equations of the fit.
            float a = kWeights[(bits >> (2 * i)) & 3], b = 1.0f - a;
            aa += a * a; ab += a * b; bb += b * b;
            for (int d = 0; d < 3; ++d)
            {
                ax[d] += a * pixels[i][d];
                bx[d] += b * pixels[i][d];
            }
        }
        // The determinant is 0 when all pixels share one index, as then only one mix of the two
        // ends is known and no unique pair exists.
        float det = aa * bb - ab * ab;
        if (c0 != (uint32_t) (out[2] | (out[3] << 8)) && fabsf(det) > 1e-6f)
        {
            float e0[4], e1[4];
            for (int d = 0; d < 3; ++d)
            {
                // Cramer's rule for each channel. With eight pixels at index 0 and eight at index
                // 1, aa = bb = 8 and ab = 0, so v0 is ax * 8 / 64, the mean of the pixels at index
                // 0.
                float v0 = (ax[d] * bb - bx[d] * ab) / det, v1 = (bx[d] * aa - ax[d] * ab) / det;
                e0[d] = v0 < 0 ? 0 : (v0 > 255 ? 255 : v0);
                e1[d] = v1 < 0 ? 0 : (v1 > 255 ? 255 : v1);
            }
            TryBc1(pixels, To565(e0), To565(e1), &best, out);
        }
    }

    void EncodeBc4(const uint8_t* values, uint32_t stride, uint8_t out[8])
    {
        uint32_t lo = 255, hi = 0;
        for (uint32_t i = 0; i < 16; ++i)
        {
            uint32_t v = values[i * stride];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        out[0] = (uint8_t) hi;
        out[1] = (uint8_t) lo;
        // For a flat block the indices stay 0, which selects the first endpoint, so the value is
        // kept exactly even though equal endpoints put the decoder in its other mode.
        uint64_t bits = 0;
        if (hi > lo)
        {
            // Eight-value mode (first endpoint larger): both ends and six steps between.
            int palette[8];
            palette[0] = (int) hi;
            palette[1] = (int) lo;
            // Entry 2 lies next to hi and entry 7 next to lo: with hi 70 and lo 0 the steps are
            // 60, 50, 40, 30, 20, 10.
            for (int k = 2; k < 8; ++k)
                palette[k] = ((8 - k) * (int) hi + (k - 1) * (int) lo) / 7;
            for (uint32_t i = 0; i < 16; ++i)
            {
                int v = values[i * stride];
                uint32_t best = 0;
                int best_err = 1 << 30;
                for (uint32_t k = 0; k < 8; ++k)
                {
                    int e = v - palette[k];
                    e = e < 0 ? -e : e;
                    if (e < best_err)
                    {
                        best_err = e;
                        best = k;
                    }
                }
                bits |= (uint64_t) best << (3 * i);
            }
        }
        for (int k = 0; k < 6; ++k)
            out[2 + k] = (uint8_t) (bits >> (8 * k));
    }

    // Writes bits LSB first into a 128-bit block.
    struct BitWriter128
    {
        uint8_t* m_Out;
        uint32_t m_Pos;
        // Put only sets bits, so the block must be zeroed beforehand. The position moves past zero
        // bits too, and the counts must not add up to more than 128.
        void Put(uint32_t value, uint32_t count)
        {
            for (uint32_t i = 0; i < count; ++i, ++m_Pos)
                if ((value >> i) & 1)
                    m_Out[m_Pos >> 3] |= (uint8_t) (1u << (m_Pos & 7));
        }
    };

    // Interpolation weights out of 64. Entries i and 15 - i add up to 64, which EncodeBc7 relies
    // on when it swaps the endpoints.
    static const int kBc7Weights4[16] = { 0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64 };

    // 7-bit endpoint and shared p-bit that best match `v` over four channels.
    static void QuantizeBc7Endpoint(const float v[4], uint32_t q[4], uint32_t* pbit)
    {
        float best = 1e30f;
        // Opaque stays exactly opaque: alpha 255 is only 127 with the p-bit set.
        for (uint32_t p = v[3] >= 255.0f ? 1 : 0; p < 2; ++p)
        {
            uint32_t c[4];
            float err = 0.0f;
            for (uint32_t d = 0; d < 4; ++d)
            {
                // The stored byte is 2 * c + p, so c is half of v - p, rounded. For v = 100, p = 0
                // gives 50 and hits 100 exactly, while p = 1 gives 50 and 101.
                int i = (int) ((v[d] - (float) p) / 2.0f + 0.5f);
                c[d] = (uint32_t) (i < 0 ? 0 : (i > 127 ? 127 : i));
                float diff = (float) ((c[d] << 1) | p) - v[d];
                err += diff * diff;
            }
            if (err < best)
            {
                best = err;
                memcpy(q, c, sizeof(c));
                *pbit = p;
            }
        }
    }

    // Fits a line in RGBA, quantizes its ends and only then picks indices, against the palette
    // rebuilt from the quantized ends, so the indices make up for some of the endpoint rounding.
    void EncodeBc7(const uint8_t pixels[16][4], uint8_t out[16])
    {
        float lo[4], hi[4];
        FitEndpoints(pixels, 4, lo, hi);
        uint32_t q[2][4], p[2] = { 0, 0 };
        QuantizeBc7Endpoint(lo, q[0], &p[0]);
        QuantizeBc7Endpoint(hi, q[1], &p[1]);
        int e[2][4];
        for (uint32_t k = 0; k < 2; ++k)
            for (uint32_t d = 0; d < 4; ++d)
                e[k][d] = (int) ((q[k][d] << 1) | p[k]);
        int palette[16][4];
        for (uint32_t w = 0; w < 16; ++w)
            for (uint32_t d = 0; d < 4; ++d)
                palette[w][d] = ((64 - kBc7Weights4[w]) * e[0][d] + kBc7Weights4[w] * e[1][d] + 32) >> 6;
        uint8_t indices[16];
        ChooseIndices(pixels, palette, 16, 4, indices);
        // The first pixel's index is stored without its top bit, so it must be below 8.
        if (indices[0] & 8)
        {
            // The p-bits have to move with their endpoints. As the weights mirror, swapped ends
            // with index 15 - i give the same colours: index 12 with weight 51 becomes 3 with
            // weight 13.
            for (uint32_t d = 0; d < 4; ++d)
            {
                uint32_t t = q[0][d]; q[0][d] = q[1][d]; q[1][d] = t;
            }
            uint32_t t = p[0]; p[0] = p[1]; p[1] = t;
            for (uint32_t i = 0; i < 16; ++i)
                indices[i] = (uint8_t) (15 - indices[i]);
        }
        memset(out, 0, 16);
        BitWriter128 w = { out, 0 };
        w.Put(1u << 6, 7);
        for (uint32_t d = 0; d < 4; ++d)
        {
            w.Put(q[0][d], 7);
            w.Put(q[1][d], 7);
        }
        w.Put(p[0], 1);
        w.Put(p[1], 1);
        // The fields add up to the whole block: 7 mode, 56 endpoint, 2 p-bit, then 3 and 15 * 4
        // index bits make 128.
        w.Put(indices[0], 3);
        for (uint32_t i = 1; i < 16; ++i)
            w.Put(indices[i], 4);
    }
}
