// ETC1, the EAC alpha block of ETC2 and BC1 from a UASTC block: the encoder stored the choices a search
// would make (ETC1 flip, mode, tables and a colour bias; the EAC table and multiplier; whether BC1 can
// take the block's own endpoints and weights), so these need only the decoded pixels, no search.
#include "eac_tables.h"
#include "uastc_private.h"

#include <math.h>

namespace zvBasis
{
    namespace
    {
        // The file-local copy of the ETC1 table keeps this path apart from the ETC1S encoders'.
        const int kEtc1Modifiers[8][2] = { { 2, 8 }, { 5, 17 }, { 9, 29 }, { 13, 42 }, { 18, 60 }, { 24, 80 }, { 33, 106 }, { 47, 183 } };

        // Colour bias of each code: the change of R, G, B of sub-block 0, then of sub-block 1.
        const int8_t kEtc1Bias[32][2][3] = {
            { { -1, -1, -1 }, { -1, -1, -1 } }, { { 0, -1, -1 }, { 0, -1, -1 } }, { { -1, 0, 0 }, { 0, 0, 0 } },
            { { -1, 0, -1 }, { -1, 0, -1 } }, { { 0, 0, -1 }, { 0, 0, -1 } }, { { 0, -1, 0 }, { 0, 0, 0 } },
            { { 0, 0, -1 }, { 0, 0, 0 } }, { { 1, 0, 0 }, { 0, 0, 0 } }, { { 0, 0, 0 }, { 0, 0, 1 } },
            { { -1, -1, 0 }, { -1, -1, 0 } }, { { -2, -2, -2 }, { -2, -2, -2 } }, { { 0, 1, 0 }, { 0, 0, 0 } },
            { { -1, 0, 0 }, { -1, 0, 0 } }, { { 0, 0, 0 }, { 0, 0, 0 } }, { { 1, 0, 0 }, { 1, 0, 0 } },
            { { 0, 0, 1 }, { 0, 0, 0 } }, { { 0, 1, 0 }, { 0, 1, 0 } }, { { 1, 1, 0 }, { 1, 1, 0 } },
            { { 0, 0, 0 }, { -1, 0, 0 } }, { { 0, 0, 0 }, { 0, -1, 0 } }, { { 0, 0, 0 }, { 0, 0, -1 } },
            { { 0, 0, 0 }, { 1, 0, 0 } }, { { 0, 0, 1 }, { 0, 0, 1 } }, { { 1, 0, 1 }, { 1, 0, 1 } },
            { { 0, 0, 0 }, { 0, 1, 0 } }, { { 0, 1, 1 }, { 0, 1, 1 } }, { { 1, 1, 1 }, { 1, 1, 1 } },
            { { -1, -1, -1 }, { 0, 0, 0 } }, { { 1, 1, 1 }, { -1, -1, -1 } }, { { 0, 0, 0 }, { 1, 1, 1 } },
            { { 0, 0, 0 }, { -1, -1, -1 } }, { { 1, 1, 1 }, { 0, 0, 0 } },
        };

        int ApplyBias(int v, int delta, int limit)
        {
            if (v == 0)
                return v + (delta == -2 ? 3 : delta + 1);
            if (v == limit)
                return v + delta - 1;
            const int biased = v + delta;
            return biased < 0 || biased > limit ? v - delta : biased;
        }

        inline int Clamp255(int v)
        {
            return v < 0 ? 0 : v > 255 ? 255 : v;
        }

        // BC1 selector (0, 1: the endpoints; 2, 3: the thirds) of each stored weight, per weight bit count.
        const uint8_t kBc1Selectors[6][32] = {
            { 0 },
            { 0, 1 },
            { 0, 2, 3, 1 },
            { 0, 0, 2, 2, 3, 3, 1, 1 },
            { 0, 0, 0, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 1, 1, 1 },
            { 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1 },
        };
    }

    void UastcToEtc1(const UastcBlock& block, const uint8_t px[16][4], uint8_t out[8])
    {
        const bool diff = block.m_Etc1Diff != 0;
        if (block.m_Mode == UASTC_MODE_SOLID)
        {
            static const uint8_t kSelectors[4][4] = { { 0xFF, 0xFF, 0xFF, 0xFF }, { 0xFF, 0xFF, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0xFF, 0xFF } };
            for (uint32_t k = 0; k < 3; ++k)
            {
                const uint32_t v = block.m_Etc1Base[k];
                out[k] = (uint8_t) (diff ? v << 3 : (v & 15) | (v << 4));
            }
            out[3] = (uint8_t) ((block.m_Etc1Diff << 1) | ((block.m_Etc1Inten0 & 7) << 5) | ((block.m_Etc1Inten0 & 7) << 2));
            memcpy(out + 4, kSelectors[block.m_Etc1Selector & 3], 4);
            return;
        }

        // Base colours: each sub-block's mean at the mode's precision, nudged by the bias code.
        const int limit = diff ? 31 : 15;
        const bool flip = block.m_Etc1Flip != 0;
        int base[2][3];
        for (uint32_t s = 0; s < 2; ++s)
        {
            int sum[3] = { 0, 0, 0 };
            for (uint32_t t = 0; t < 16; ++t)
            {
                const uint32_t x = t & 3, y = t >> 2;
                if ((flip ? y >> 1 : x >> 1) != s)
                    continue;
                for (uint32_t k = 0; k < 3; ++k)
                    sum[k] += px[t][k];
            }
            for (uint32_t k = 0; k < 3; ++k)
            {
                base[s][k] = (sum[k] * limit + 1020) / (8 * 255);
                if (kUastcModes[block.m_Mode].m_HintBits != 17)
                    base[s][k] = ApplyBias(base[s][k], kEtc1Bias[block.m_Etc1Bias][s][k], limit);
            }
        }

        int colors[2][3];
        for (uint32_t k = 0; k < 3; ++k)
        {
            if (diff)
            {
                int d = base[1][k] - base[0][k];
                d = d < -4 ? -4 : d > 3 ? 3 : d;
                out[k] = (uint8_t) ((base[0][k] << 3) | (d & 7));
                const int b1 = base[0][k] + d;
                colors[0][k] = (base[0][k] << 3) | (base[0][k] >> 2);
                colors[1][k] = (b1 << 3) | (b1 >> 2);
            }
            else
            {
                out[k] = (uint8_t) ((base[0][k] << 4) | base[1][k]);
                colors[0][k] = base[0][k] * 17;
                colors[1][k] = base[1][k] * 17;
            }
        }
        out[3] = (uint8_t) (block.m_Etc1Flip | (block.m_Etc1Diff << 1) | (block.m_Etc1Inten0 << 5) | (block.m_Etc1Inten1 << 2));

        // Selectors by luma against the midpoints of the sub-block's four colours, darkest first.
        int thresholds[2][3];
        for (uint32_t s = 0; s < 2; ++s)
        {
            const int* m = kEtc1Modifiers[s ? block.m_Etc1Inten1 : block.m_Etc1Inten0];
            const int mods[4] = { -m[1], -m[0], m[0], m[1] };
            int y[4];
            for (uint32_t i = 0; i < 4; ++i)
                y[i] = 54 * Clamp255(colors[s][0] + mods[i]) + 183 * Clamp255(colors[s][1] + mods[i]) + 19 * Clamp255(colors[s][2] + mods[i]);
            for (uint32_t i = 0; i < 3; ++i)
                thresholds[s][i] = y[i] + y[i + 1];
        }
        static const uint32_t kSelector[4] = { 1, 0, 2, 3 };
        uint32_t msb = 0, lsb = 0;
        for (uint32_t t = 0; t < 16; ++t)
        {
            const uint32_t x = t & 3, y = t >> 2;
            const uint32_t s = flip ? y >> 1 : x >> 1;
            const int l = 108 * px[t][0] + 366 * px[t][1] + 38 * px[t][2];
            const uint32_t n = (l < thresholds[s][0]) + (l < thresholds[s][1]) + (l < thresholds[s][2]);
            const uint32_t sel = kSelector[n];
            msb |= (sel >> 1) << (4 * x + y);
            lsb |= (sel & 1) << (4 * x + y);
        }
        out[4] = (uint8_t) (msb >> 8);
        out[5] = (uint8_t) msb;
        out[6] = (uint8_t) (lsb >> 8);
        out[7] = (uint8_t) lsb;
    }

    void UastcToEacA8(const UastcBlock& block, const uint8_t px[16][4], uint8_t out[8])
    {
        int lo = 255, hi = 0;
        for (uint32_t t = 0; t < 16; ++t)
        {
            lo = px[t][3] < lo ? px[t][3] : lo;
            hi = px[t][3] > hi ? px[t][3] : hi;
        }
        if (lo == hi)
        {
            // Table 13 with multiplier 1: selector 4 is modifier 0 on every texel.
            static const uint8_t kConstant[8] = { 0, 13 | 1 << 4, 0x92, 0x49, 0x24, 0x92, 0x49, 0x24 };
            memcpy(out, kConstant, 8);
            out[0] = (uint8_t) lo;
            return;
        }
        const uint32_t table = block.m_EacHint & 15, mult = block.m_EacHint >> 4;
        const int* mods = kEacModifiers[table];
        const float t3 = (float) mods[3], t7 = (float) mods[7];
        const int base = (int) roundf((float) lo + (float) (hi - lo) * ((0.0f - t3) / (t7 - t3)));
        int values[8];
        for (uint32_t j = 0; j < 8; ++j)
            values[j] = Clamp255(base + mods[j] * (int) mult);
        uint64_t bits = 0;
        for (uint32_t t = 0; t < 16; ++t)
        {
            const uint32_t x = t & 3, y = t >> 2;
            uint32_t best = 0;
            int best_err = 1 << 30;
            for (uint32_t j = 0; j < 8; ++j)
            {
                const int e = abs(values[j] - px[t][3]);
                if (e < best_err)
                {
                    best_err = e;
                    best = j;
                }
            }
            bits |= (uint64_t) best << (45 - 3 * (y + 4 * x));
        }
        out[0] = (uint8_t) base;
        out[1] = (uint8_t) (table | (mult << 4));
        for (uint32_t i = 0; i < 6; ++i)
            out[2 + i] = (uint8_t) (bits >> (40 - 8 * i));
    }

    // BC1 with its selectors taken from the block's weights and only the two endpoints fitted to the
    // pixels (least squares), each pixel then on the nearest of their four colours; false when the
    // selectors cannot determine two endpoints.
    static bool FitBc1ToWeights(const UastcBlock& block, const uint8_t px[16][4], uint8_t out[8])
    {
        const UastcMode& mode = kUastcModes[block.m_Mode];
        const uint8_t* map = kBc1Selectors[mode.m_WeightBits];
        uint32_t selectors = 0;
        for (uint32_t t = 0; t < 16; ++t)
            selectors |= (uint32_t) map[block.m_Weights[mode.m_DualPlane ? 2 * t : t]] << (2 * t);
        Bc1Pixels pixels;
        LoadBc1Pixels(px, &pixels);
        int e0[3], e1[3];
        if (!SolveBc1(pixels, selectors, e0, e1))
            return false;
        PutBc1Fit(pixels, e1, e0, out);
        return true;
    }

    void UastcToBc1(const UastcBlock& block, const uint8_t px[16][4], uint8_t out[8])
    {
        const UastcMode& mode = kUastcModes[block.m_Mode];
        if (block.m_Mode == UASTC_MODE_SOLID || !block.m_Bc1Hint0)
        {
            if (block.m_Mode == UASTC_MODE_SOLID || !block.m_Bc1Hint1 || !FitBc1ToWeights(block, px, out))
                UastcPixelsToBc1(px, out);
            return;
        }
        uint8_t e[18];
        UnquantiseUastcEndpoints(block, e);
        uint32_t c[2];
        for (uint32_t h = 0; h < 2; ++h)
        {
            // Subset 0's endpoints; luminance stands for all three channels.
            const uint32_t r = e[h], g = mode.m_Components == 2 ? e[h] : e[2 + h], b = mode.m_Components == 2 ? e[h] : e[4 + h];
            c[h] = (((r * 31 + 127) / 255) << 11) | (((g * 63 + 127) / 255) << 5) | ((b * 31 + 127) / 255);
        }
        if (c[0] == c[1])
        {
            // A single colour, kept in the four-colour mode (first endpoint the larger).
            if (c[1] > 0)
                PackBc1(c[0], c[1] - 1, 0, out);
            else
                PackBc1(1, 0, 0x55555555u, out);
            return;
        }
        const uint8_t* map = kBc1Selectors[mode.m_WeightBits];
        uint32_t selectors = 0;
        for (uint32_t t = 0; t < 16; ++t)
            selectors |= (uint32_t) map[block.m_Weights[mode.m_DualPlane ? 2 * t : t]] << (2 * t);
        if (c[0] < c[1])
            PackBc1(c[1], c[0], selectors ^ 0x55555555u, out);
        else
            PackBc1(c[0], c[1], selectors, out);
    }
}
