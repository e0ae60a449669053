// EAC (the alpha half of ETC2 RGBA, and R11/RG11) and ASTC 4x4 block encoders.
#include "block_encoders.h"
#include "eac_tables.h"

#include <string.h>

namespace zvBasis
{
    static inline int EacValue(bool r11, int base, int mult, int modifier)
    {
        int v;
        if (r11)
            v = mult ? base * 8 + 4 + modifier * mult * 8 : base * 8 + 4 + modifier;
        else
            v = base + modifier * mult;
        int max = r11 ? 2047 : 255;
        return v < 0 ? 0 : (v > max ? max : v);
    }

    static inline int Clamp(int v, int lo, int hi)
    {
        return v < lo ? lo : (v > hi ? hi : v);
    }

    // Squared error of the best indices for one choice of base, multiplier and table.
    static uint32_t EacError(const int* targets, bool r11, int base, int mult, int table, uint8_t indices[16])
    {
        int palette[8];
        for (int k = 0; k < 8; ++k)
            palette[k] = EacValue(r11, base, mult, kEacModifiers[table][k]);
        uint32_t total = 0;
        for (int i = 0; i < 16; ++i)
        {
            uint32_t best = ~0u;
            for (int k = 0; k < 8; ++k)
            {
                int d = targets[i] - palette[k];
                uint32_t e = (uint32_t) (d * d);
                if (e < best)
                {
                    best = e;
                    indices[i] = (uint8_t) k;
                }
            }
            total += best;
        }
        return total;
    }

    void EncodeEac(const uint8_t* values, uint32_t stride, bool r11, uint8_t out[8])
    {
        // Work in the output's own range: 8 bits for alpha, 11 bits for R11.
        int targets[16];
        int lo = 1 << 30, hi = -1;
        for (int i = 0; i < 16; ++i)
        {
            int v = values[i * stride];
            targets[i] = r11 ? (v << 3) | (v >> 5) : v;
            lo = targets[i] < lo ? targets[i] : lo;
            hi = targets[i] > hi ? targets[i] : hi;
        }
        const int scale = r11 ? 8 : 1;
        uint32_t best = ~0u;
        int best_base = 0, best_mult = 1, best_table = 0;
        uint8_t best_indices[16] = { 0 };
        uint8_t indices[16];
        for (int table = 0; table < 16; ++table)
        {
            const int tmin = kEacModifiers[table][3], tmax = kEacModifiers[table][7];
            const int span = (tmax - tmin) * scale;
            int m = (hi - lo + span / 2) / span;
            for (int mult = m - 1; mult <= m + 1; ++mult)
            {
                // Alpha never uses multiplier 0; R11 reads it as one eighth.
                if (mult < (r11 ? 0 : 1) || mult > 15)
                    continue;
                const int step = r11 ? (mult ? mult * 8 : 1) : mult;
                int centre = (lo + hi) / 2 - step * (tmax + tmin) / 2;
                int base = r11 ? Clamp((centre - 4 + 4) / 8, 0, 255) : Clamp(centre, 0, 255);
                uint32_t err = EacError(targets, r11, base, mult, table, indices);
                if (err < best)
                {
                    best = err;
                    best_base = base;
                    best_mult = mult;
                    best_table = table;
                    memcpy(best_indices, indices, 16);
                }
            }
            if (best == 0)
                break;
        }
        out[0] = (uint8_t) best_base;
        out[1] = (uint8_t) ((best_mult << 4) | best_table);
        // Pixels in column order, the first in the top bits.
        uint64_t bits = 0;
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
                bits = (bits << 3) | best_indices[y * 4 + x];
        for (int k = 0; k < 6; ++k)
            out[2 + k] = (uint8_t) (bits >> (40 - 8 * k));
    }

    static void PutBits(uint8_t out[16], uint32_t pos, uint32_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            if ((value >> i) & 1)
                out[(pos + i) >> 3] |= (uint8_t) (1u << ((pos + i) & 7));
    }

    void EncodeAstc4x4(const uint8_t pixels[16][4], uint8_t out[16])
    {
        bool opaque = true;
        for (int i = 0; i < 16; ++i)
            opaque = opaque && pixels[i][3] == 255;
        // Opaque: RGB endpoints with 8 weight levels; otherwise RGBA endpoints with 4 levels. Both leave
        // room for 8-bit endpoints, so no trit or quint packing is needed.
        const uint32_t dims = opaque ? 3 : 4;
        static const int kWeights8[8] = { 0, 9, 18, 27, 37, 46, 55, 64 };
        static const int kWeights4[4] = { 0, 21, 43, 64 };
        const int* weights = opaque ? kWeights8 : kWeights4;
        const uint32_t levels = opaque ? 8 : 4, weight_bits = opaque ? 3 : 2;

        float points[16 * 4], mean[4], axis[4];
        for (int i = 0; i < 16; ++i)
            for (uint32_t d = 0; d < dims; ++d)
                points[i * dims + d] = pixels[i][d];
        FitLine(points, 16, dims, mean, axis);
        float tmin = 0, tmax = 0;
        for (int i = 0; i < 16; ++i)
        {
            float t = 0;
            for (uint32_t d = 0; d < dims; ++d)
                t += (points[i * dims + d] - mean[d]) * axis[d];
            tmin = t < tmin ? t : tmin;
            tmax = t > tmax ? t : tmax;
        }
        int e[2][4];
        for (uint32_t d = 0; d < 4; ++d)
        {
            float l = d < dims ? mean[d] + tmin * axis[d] : 255.0f, h = d < dims ? mean[d] + tmax * axis[d] : 255.0f;
            e[0][d] = Clamp((int) (l + 0.5f), 0, 255);
            e[1][d] = Clamp((int) (h + 0.5f), 0, 255);
        }
        // The second endpoint must not sum below the first, or the decoder applies blue contraction.
        if (e[1][0] + e[1][1] + e[1][2] < e[0][0] + e[0][1] + e[0][2])
            for (uint32_t d = 0; d < 4; ++d)
            {
                int t = e[0][d]; e[0][d] = e[1][d]; e[1][d] = t;
            }
        int palette[8][4];
        for (uint32_t w = 0; w < levels; ++w)
            for (uint32_t d = 0; d < 4; ++d)
            {
                // The decoder interpolates 16-bit expansions and keeps the top byte.
                int c = ((e[0][d] * 257) * (64 - weights[w]) + (e[1][d] * 257) * weights[w] + 32) >> 6;
                palette[w][d] = c >> 8;
            }
        memset(out, 0, 16);
        // Block mode: 4x4 weight grid, one plane, weight range 0..7 (0x53) or 0..3 (0x42).
        PutBits(out, 0, opaque ? 0x53 : 0x42, 11);
        PutBits(out, 11, 0, 2);              // one partition
        PutBits(out, 13, opaque ? 8 : 12, 4); // LDR RGB direct / LDR RGBA direct
        uint32_t pos = 17;
        for (uint32_t d = 0; d < dims; ++d)
        {
            PutBits(out, pos, (uint32_t) e[0][d], 8);
            PutBits(out, pos + 8, (uint32_t) e[1][d], 8);
            pos += 16;
        }
        // Weights run from the top bit of the block downwards.
        for (int i = 0; i < 16; ++i)
        {
            uint32_t best = 0, best_err = ~0u;
            for (uint32_t w = 0; w < levels; ++w)
            {
                uint32_t err = 0;
                for (uint32_t d = 0; d < dims; ++d)
                {
                    int diff = pixels[i][d] - palette[w][d];
                    err += (uint32_t) (diff * diff);
                }
                if (err < best_err)
                {
                    best_err = err;
                    best = w;
                }
            }
            for (uint32_t b = 0; b < weight_bits; ++b)
                if ((best >> b) & 1)
                {
                    uint32_t bit = 127 - (i * weight_bits + b);
                    out[bit >> 3] |= (uint8_t) (1u << (bit & 7));
                }
        }
    }
}
