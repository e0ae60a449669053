// Build-time generator of the ETC1S target tables (see etc1s_tables.h): for every used-selector mask,
// intensity table and 5-bit base value it fits each target's endpoints to the channel values the ETC1S
// endpoint makes, and writes the tables as C++ source.
// Usage: make_etc1s_tables <output file>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../eac_tables.h"
#include "../etc1s_tables.h"

using namespace zvBasis;

namespace
{
    const int kEtc1Modifiers[8][4] = {
        { -8, -2, 2, 8 }, { -17, -5, 5, 17 }, { -29, -9, 9, 29 }, { -42, -13, 13, 42 },
        { -60, -18, 18, 60 }, { -80, -24, 24, 80 }, { -106, -33, 33, 106 }, { -183, -47, 47, 183 },
    };
    const int kWeights2[4] = { 0, 21, 43, 64 };
    const int kWeights3[8] = { 0, 9, 18, 27, 37, 46, 55, 64 };
    const int kWeights4[16] = { 0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64 };

    int Clamp(int v, int lo, int hi)
    {
        return v < lo ? lo : (v > hi ? hi : v);
    }

    // The channel value of selector s for a 5-bit base and an intensity table.
    int Etc1sValue(int base5, int inten, int s)
    {
        return Clamp(((base5 << 3) | (base5 >> 2)) + kEtc1Modifiers[inten][s], 0, 255);
    }

    enum Interp { INTERP_THIRDS, INTERP_BC7, INTERP_SEVENTHS, INTERP_ASTC };

    struct Kind
    {
        int              m_Levels;
        Interp           m_Interp;
        const int*       m_Weights; // out of 64, for INTERP_BC7 and INTERP_ASTC
        std::vector<int> m_Values;  // 8-bit value of each endpoint code
        int              m_Group;   // kinds of one group share their maps
        bool             m_Single;  // one channel: maps chosen per base value
    };

    // ASTC colour endpoint of the range with one trit and 4 bits: v = trit * 16 + bits.
    int AstcRange48Value(int v)
    {
        const int trit = v >> 4, bits = v & 15;
        const int a = bits & 1, b = (bits >> 1) & 1, c = (bits >> 2) & 1, d = (bits >> 3) & 1;
        const int A = a ? 0x1FF : 0;
        const int B = (d << 8) | (c << 7) | (b << 6) | (d << 2) | (c << 1) | b;
        int t = trit * 22 + B;
        t ^= A;
        return (A & 0x80) | (t >> 2);
    }

    void DecodeTrits(int T, int t[5])
    {
        int C;
        if (((T >> 2) & 7) == 7)
        {
            C = (((T >> 5) & 7) << 2) | (T & 3);
            t[4] = 2;
            t[3] = 2;
        }
        else
        {
            C = T & 0x1F;
            if (((T >> 5) & 3) == 3)
            {
                t[4] = 2;
                t[3] = (T >> 7) & 1;
            }
            else
            {
                t[4] = (T >> 7) & 1;
                t[3] = (T >> 5) & 3;
            }
        }
        if ((C & 3) == 3)
        {
            t[2] = 2;
            t[1] = (C >> 4) & 1;
            t[0] = (((C >> 3) & 1) << 1) | ((C >> 2) & 1 & ~((C >> 3) & 1));
        }
        else if (((C >> 2) & 3) == 3)
        {
            t[2] = 2;
            t[1] = 2;
            t[0] = C & 3;
        }
        else
        {
            t[2] = (C >> 4) & 1;
            t[1] = (C >> 2) & 3;
            t[0] = (((C >> 1) & 1) << 1) | (C & 1 & ~((C >> 1) & 1));
        }
    }

    std::vector<Kind> MakeKinds()
    {
        std::vector<Kind> kinds(LINE_KIND_COUNT);
        auto codes = [](int bits) {
            std::vector<int> v;
            for (int c = 0; c < (1 << bits); ++c)
                v.push_back(bits == 8 ? c : (c << (8 - bits)) | (c >> (2 * bits - 8)));
            return v;
        };
        kinds[LINE_BC1_5] = { 4, INTERP_THIRDS, 0, codes(5), 0, false };
        kinds[LINE_BC1_6] = { 4, INTERP_THIRDS, 0, codes(6), 0, false };
        kinds[LINE_BC7_M5_RGB] = { 4, INTERP_BC7, kWeights2, codes(7), 1, false };
        kinds[LINE_BC7_M5_A] = { 4, INTERP_BC7, kWeights2, codes(8), 2, true };
        std::vector<int> odd;
        for (int c = 0; c < 128; ++c)
            odd.push_back((c << 1) | 1);
        kinds[LINE_BC7_M6] = { 16, INTERP_BC7, kWeights4, odd, 3, false };
        kinds[LINE_BC4] = { 8, INTERP_SEVENTHS, 0, codes(8), 4, true };
        kinds[LINE_ASTC_RGB] = { 8, INTERP_ASTC, kWeights3, codes(8), 5, false };
        std::vector<int> range48;
        for (int c = 0; c < 48; ++c)
            range48.push_back(AstcRange48Value(c));
        kinds[LINE_ASTC_RGBA] = { 4, INTERP_ASTC, kWeights2, range48, 6, false };
        kinds[LINE_ASTC_A] = { 4, INTERP_ASTC, kWeights2, range48, 7, true };
        return kinds;
    }

    // Decoders of BC1 and BC4 differ in how they round the palette between the endpoints: the formats
    // give the exact fraction, common software decoders weigh in 256ths and truncate. A fit is scored
    // by its mean squared error under both, so that it holds for either.
    double Bc1Rounded(int a, int b, int q)
    {
        // q is counted from a; the first endpoint of the block gets 171 (one third) or 86 (two thirds).
        static const int kFirst[4] = { 256, 171, 86, 0 };
        return (kFirst[q] * a + (256 - kFirst[q]) * b) >> 8;
    }

    double Bc4Rounded(int a, int b, int q)
    {
        // Eight-value mode: the first endpoint (the larger) weighs this much at each index 2..7.
        static const int kFirst[8] = { 256, 220, 184, 147, 111, 74, 38, 0 };
        if (a < b)
            return (kFirst[7 - q] * b + (256 - kFirst[7 - q]) * a) >> 8;
        return (kFirst[q] * a + (256 - kFirst[q]) * b) >> 8;
    }

    // What a decoder makes of position q between 8-bit endpoint values a and b.
    double Decode(const Kind& k, int a, int b, int q)
    {
        switch (k.m_Interp)
        {
        case INTERP_THIRDS: return ((3 - q) * a + q * b) / 3.0;
        case INTERP_SEVENTHS: return ((7 - q) * a + q * b) / 7.0;
        case INTERP_BC7: return ((64 - k.m_Weights[q]) * a + k.m_Weights[q] * b + 32) >> 6;
        case INTERP_ASTC: return ((a * 257 * (64 - k.m_Weights[q]) + b * 257 * k.m_Weights[q] + 32) >> 6) >> 8;
        }
        return 0;
    }

    double Fraction(const Kind& k, int q)
    {
        switch (k.m_Interp)
        {
        case INTERP_THIRDS: return q / 3.0;
        case INTERP_SEVENTHS: return q / 7.0;
        default: return k.m_Weights[q] / 64.0;
        }
    }

    struct Fit
    {
        int    m_Lo, m_Hi;
        double m_Error;
    };

    struct SortedCodes
    {
        std::vector<int> m_Order; // codes by value

        int Nearest(const Kind& k, double v) const
        {
            int best = 0;
            double best_d = 1e30;
            for (size_t i = 0; i < m_Order.size(); ++i)
            {
                double d = fabs(k.m_Values[m_Order[i]] - v);
                if (d < best_d)
                {
                    best_d = d;
                    best = (int) i;
                }
            }
            return best;
        }
    };

    // Best endpoint codes for the values v[s] of the selectors in `mask` at positions map[s].
    Fit FitLine(const Kind& k, const SortedCodes& sorted, uint32_t mask, const int map[4], const int v[4])
    {
        double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0, mean = 0;
        int n = 0;
        for (int s = 0; s < 4; ++s)
            if (mask & (1u << s))
            {
                double w = Fraction(k, map[s]);
                a11 += (1 - w) * (1 - w);
                a12 += (1 - w) * w;
                a22 += w * w;
                b1 += (1 - w) * v[s];
                b2 += w * v[s];
                mean += v[s];
                ++n;
            }
        mean /= n;
        double lo = mean, hi = mean;
        const double det = a11 * a22 - a12 * a12;
        if (fabs(det) > 1e-9)
        {
            lo = (b1 * a22 - b2 * a12) / det;
            hi = (a11 * b2 - a12 * b1) / det;
        }
        // Around the least-squares endpoints; where every selector takes one position the endpoints are
        // free along a line, so all pairs of a short code range are tried, and wider around the value.
        const int count = (int) sorted.m_Order.size();
        const bool one_position = fabs(det) <= 1e-9;
        const int radius = one_position ? (count <= 64 ? count : 24) : (count <= 64 ? 3 : 4);
        const int plo = sorted.Nearest(k, Clamp((int) lround(lo), 0, 255)), phi = sorted.Nearest(k, Clamp((int) lround(hi), 0, 255));
        Fit best = { 0, 0, 1e30 };
        for (int i = std::max(0, plo - radius); i <= std::min(count - 1, plo + radius); ++i)
            for (int j = std::max(0, phi - radius); j <= std::min(count - 1, phi + radius); ++j)
            {
                const int a = k.m_Values[sorted.m_Order[i]], b = k.m_Values[sorted.m_Order[j]];
                double err = 0;
                for (int s = 0; s < 4; ++s)
                    if (mask & (1u << s))
                    {
                        const double d = Decode(k, a, b, map[s]) - v[s];
                        if (k.m_Interp == INTERP_THIRDS || k.m_Interp == INTERP_SEVENTHS)
                        {
                            // Either endpoint may end up first in a BC1 block.
                            const double r = (k.m_Interp == INTERP_THIRDS ? Bc1Rounded(a, b, map[s]) : Bc4Rounded(a, b, map[s])) - v[s];
                            const double r2 = k.m_Interp == INTERP_THIRDS ? Bc1Rounded(b, a, 3 - map[s]) - v[s] : r;
                            err += (d * d + r * r + r2 * r2) / 3;
                        }
                        else
                            err += d * d;
                    }
                if (err < best.m_Error)
                    best = { sorted.m_Order[i], sorted.m_Order[j], err };
            }
        return best;
    }

    // Candidate maps for a mask: every non-decreasing map of the used selectors to positions.
    std::vector<std::vector<int>> CandidateMaps(int levels, uint32_t mask)
    {
        std::vector<int> used;
        for (int s = 0; s < 4; ++s)
            if (mask & (1u << s))
                used.push_back(s);
        std::vector<std::vector<int>> maps;
        std::vector<int> pos(used.size(), 0);
        for (;;)
        {
            bool ok = true;
            for (size_t i = 1; i < pos.size(); ++i)
                ok = ok && pos[i] >= pos[i - 1];
            if (ok)
            {
                std::vector<int> map(4, 0);
                for (size_t i = 0; i < used.size(); ++i)
                    map[used[i]] = pos[i];
                // Unused selectors take the position of the nearest used one below (or above).
                for (int s = 0; s < 4; ++s)
                    if (!(mask & (1u << s)))
                    {
                        int from = -1;
                        for (int t = s - 1; t >= 0 && from < 0; --t)
                            if (mask & (1u << t))
                                from = t;
                        for (int t = s + 1; t < 4 && from < 0; ++t)
                            if (mask & (1u << t))
                                from = t;
                        map[s] = map[from];
                    }
                maps.push_back(map);
            }
            size_t i = 0;
            while (i < pos.size() && ++pos[i] == levels)
                pos[i++] = 0;
            if (i == pos.size())
                break;
        }
        return maps;
    }

    struct Writer
    {
        FILE* m_File;
        int   m_Column;

        void Value(unsigned v)
        {
            Item(std::to_string(v));
        }
        void Item(const std::string& text)
        {
            m_Column += fprintf(m_File, "%s,", text.c_str());
            if (m_Column > 110)
            {
                fputc('\n', m_File);
                m_Column = 0;
            }
        }
        void Begin(const char* declaration)
        {
            fprintf(m_File, "%s = {\n", declaration);
            m_Column = 0;
        }
        void End()
        {
            fprintf(m_File, "\n};\n\n");
        }
    };

    // A BC4 palette entry of block endpoints a0, a1 and index i: exact, and as decoders round it.
    void Bc4Palette(int a0, int a1, int i, double* exact, double* rounded)
    {
        static const int k8[8] = { 256, 0, 220, 184, 147, 111, 74, 38 }, k6[6] = { 256, 0, 205, 154, 103, 52 };
        if (i < 2)
            *exact = *rounded = i == 0 ? a0 : a1;
        else if (a0 > a1)
        {
            *exact = ((8 - i) * a0 + (i - 1) * a1) / 7.0;
            *rounded = (k8[i] * a0 + (256 - k8[i]) * a1) >> 8;
        }
        else if (i >= 6)
            *exact = *rounded = i == 6 ? 0 : 255;
        else
        {
            *exact = ((6 - i) * a0 + (i - 1) * a1) / 5.0;
            *rounded = (k6[i] * a0 + (256 - k6[i]) * a1) >> 8;
        }
    }

    // BC4 entries are stored as the block has them: m_Lo and m_Hi are the first and second endpoint and
    // the map holds indices. The line fits become that; where the six-value mode (its own 0 and 255
    // beside a shorter line) does better, it replaces them. Every slot holds the best.
    void FinishBc4(std::vector<LineFit>* fits, std::vector<std::vector<int>>* maps)
    {
        for (uint32_t mask = 1; mask < 16; ++mask)
            for (int inten = 0; inten < 8; ++inten)
                for (int base = 0; base < 32; ++base)
                {
                    const uint32_t first = LineFitIndex(LINE_BC4, mask, inten, 0, base);
                    LineFit f = (*fits)[first];
                    std::vector<int> map = (*maps)[first];
                    const bool lo_first = f.m_Lo > f.m_Hi;
                    for (int s = 0; s < 4; ++s)
                    {
                        const int p = lo_first ? map[s] : 7 - map[s];
                        map[s] = f.m_Lo == f.m_Hi ? 0 : (p == 0 ? 0 : (p == 7 ? 1 : p + 1));
                    }
                    if (!lo_first)
                        std::swap(f.m_Lo, f.m_Hi);
                    // Six-value mode, endpoints around the values that are neither 0 nor 255.
                    int v[4], lo = 255, hi = 0;
                    for (int s = 0; s < 4; ++s)
                    {
                        v[s] = Etc1sValue(base, inten, s);
                        if ((mask & (1u << s)) && v[s] != 0 && v[s] != 255)
                        {
                            lo = std::min(lo, v[s]);
                            hi = std::max(hi, v[s]);
                        }
                    }
                    if (lo > hi)
                        lo = hi = 0;
                    double best = f.m_Error;
                    for (int a0 = std::max(0, lo - 6); a0 <= std::min(255, lo + 6); ++a0)
                        for (int a1 = std::max(a0, hi - 6); a1 <= std::min(255, hi + 6); ++a1)
                        {
                            double err = 0;
                            int indices[4] = { 0, 0, 0, 0 };
                            for (int s = 0; s < 4; ++s)
                            {
                                if (!(mask & (1u << s)))
                                    continue;
                                double e_best = 1e30;
                                for (int i = 0; i < 8; ++i)
                                {
                                    double exact, rounded;
                                    Bc4Palette(a0, a1, i, &exact, &rounded);
                                    const double e = ((exact - v[s]) * (exact - v[s]) + (rounded - v[s]) * (rounded - v[s])) / 2;
                                    if (e < e_best)
                                    {
                                        e_best = e;
                                        indices[s] = i;
                                    }
                                }
                                err += e_best;
                            }
                            if (err + 0.5 < best)
                            {
                                best = err;
                                f = { (uint8_t) a0, (uint8_t) a1, (uint16_t) std::min(65535.0, floor(err + 0.5)) };
                                map.assign(indices, indices + 4);
                            }
                        }
                    // Unused selectors read a used one's index.
                    for (int s = 0; s < 4; ++s)
                        if (!(mask & (1u << s)))
                            for (int t = 0; t < 4; ++t)
                                if (mask & (1u << t))
                                    map[s] = map[t];
                    for (uint32_t slot = 0; slot < LINE_MAPS; ++slot)
                    {
                        (*fits)[LineFitIndex(LINE_BC4, mask, inten, slot, base)] = f;
                        (*maps)[LineFitIndex(LINE_BC4, mask, inten, slot, base)] = map;
                    }
                }
    }

    std::string Braced(std::initializer_list<unsigned> values)
    {
        std::string s = "{";
        for (unsigned v : values)
            s += (s.size() > 1 ? "," : "") + std::to_string(v);
        return s + "}";
    }

    void MakeLineTables(Writer* w)
    {
        const std::vector<Kind> kinds = MakeKinds();
        std::vector<SortedCodes> sorted(kinds.size());
        for (size_t i = 0; i < kinds.size(); ++i)
        {
            for (size_t c = 0; c < kinds[i].m_Values.size(); ++c)
                sorted[i].m_Order.push_back((int) c);
            std::stable_sort(sorted[i].m_Order.begin(), sorted[i].m_Order.end(),
                             [&](int a, int b) { return kinds[i].m_Values[a] < kinds[i].m_Values[b]; });
        }
        std::vector<LineFit> fits(LINE_KIND_COUNT * 16 * 8 * LINE_MAPS * 32, LineFit());
        std::vector<std::vector<int>> maps(LINE_KIND_COUNT * 16 * 8 * LINE_MAPS * 32, std::vector<int>(4, 0));
        for (uint32_t mask = 1; mask < 16; ++mask)
            for (int inten = 0; inten < 8; ++inten)
                for (int group = 0; group <= kinds.back().m_Group; ++group)
                {
                    std::vector<int> members;
                    for (int k = 0; k < LINE_KIND_COUNT; ++k)
                        if (kinds[k].m_Group == group)
                            members.push_back(k);
                    const Kind& first = kinds[members[0]];
                    // The fit of every candidate map for every member and base value.
                    std::vector<std::vector<int>> candidates = CandidateMaps(first.m_Levels, mask);
                    std::vector<std::vector<Fit>> cfits(candidates.size());
                    for (size_t m = 0; m < candidates.size(); ++m)
                        for (int k : members)
                            for (int base = 0; base < 32; ++base)
                            {
                                int v[4];
                                for (int s = 0; s < 4; ++s)
                                    v[s] = Etc1sValue(base, inten, s);
                                cfits[m].push_back(FitLine(kinds[k], sorted[k], mask, candidates[m].data(), v));
                            }
                    // chosen[base][slot]: the candidate in each slot.
                    std::vector<std::vector<size_t>> chosen(32);
                    if (first.m_Single)
                        for (int base = 0; base < 32; ++base)
                        {
                            std::vector<std::pair<double, size_t>> order;
                            for (size_t m = 0; m < candidates.size(); ++m)
                                order.push_back({ cfits[m][base].m_Error, m });
                            std::stable_sort(order.begin(), order.end());
                            for (uint32_t slot = 0; slot < LINE_MAPS; ++slot)
                                chosen[base].push_back(order[std::min<size_t>(slot, order.size() - 1)].second);
                        }
                    else
                    {
                        // Greedily the maps that most lower the error of every base value taking its
                        // best chosen map (BC1's red and blue count twice).
                        std::vector<size_t> picked;
                        std::vector<double> best(members.size() * 32, 1e30);
                        for (uint32_t slot = 0; slot < LINE_MAPS; ++slot)
                        {
                            double best_total = 1e300;
                            size_t best_m = 0;
                            for (size_t m = 0; m < candidates.size(); ++m)
                            {
                                double total = 0;
                                for (size_t i = 0; i < best.size(); ++i)
                                    total += std::min(best[i], cfits[m][i].m_Error) * (members[i / 32] == LINE_BC1_5 ? 2 : 1);
                                if (total < best_total)
                                {
                                    best_total = total;
                                    best_m = m;
                                }
                            }
                            picked.push_back(best_m);
                            for (size_t i = 0; i < best.size(); ++i)
                                best[i] = std::min(best[i], cfits[best_m][i].m_Error);
                        }
                        for (int base = 0; base < 32; ++base)
                            chosen[base] = picked;
                    }
                    for (size_t mi = 0; mi < members.size(); ++mi)
                        for (int base = 0; base < 32; ++base)
                            for (uint32_t slot = 0; slot < LINE_MAPS; ++slot)
                            {
                                const int k = members[mi];
                                const size_t m = chosen[base][slot];
                                const Fit& f = cfits[m][mi * 32 + base];
                                const uint32_t at = LineFitIndex(k, mask, inten, slot, base);
                                maps[at] = candidates[m];
                                fits[at].m_Lo = (uint8_t) f.m_Lo;
                                fits[at].m_Hi = (uint8_t) f.m_Hi;
                                fits[at].m_Error = (uint16_t) std::min(65535.0, floor(f.m_Error + 0.5));
                            }
                }
        FinishBc4(&fits, &maps);
        w->Begin("const LineFit g_LineFits[LINE_KIND_COUNT * 16 * 8 * LINE_MAPS * 32]");
        for (const LineFit& f : fits)
            w->Item(Braced({ f.m_Lo, f.m_Hi, f.m_Error }));
        w->End();
        w->Begin("const uint8_t g_LineMaps[LINE_KIND_COUNT * 16 * 8 * LINE_MAPS * 32][4]");
        for (const std::vector<int>& m : maps)
            w->Item(Braced({ (unsigned) m[0], (unsigned) m[1], (unsigned) m[2], (unsigned) m[3] }));
        w->End();
        w->Begin("const uint8_t g_AstcRange48Values[48]");
        for (int c = 0; c < 48; ++c)
            w->Value((unsigned) AstcRange48Value(c));
        w->End();
    }

    void MakeTritPacks(Writer* w)
    {
        int packs[243];
        for (int i = 0; i < 243; ++i)
            packs[i] = -1;
        for (int T = 0; T < 256; ++T)
        {
            int t[5];
            DecodeTrits(T, t);
            const int i = t[0] + 3 * t[1] + 9 * t[2] + 27 * t[3] + 81 * t[4];
            if (packs[i] < 0)
                packs[i] = T;
        }
        w->Begin("const uint8_t g_AstcTritPacks[243]");
        for (int i = 0; i < 243; ++i)
        {
            if (packs[i] < 0)
            {
                fprintf(stderr, "make_etc1s_tables: trit combination %d has no packing\n", i);
                exit(1);
            }
            w->Value((unsigned) packs[i]);
        }
        w->End();
    }

    int EacValue(int kind, int base, int mult, int modifier)
    {
        if (kind == EAC_R11)
            return Clamp(mult ? base * 8 + 4 + modifier * mult * 8 : base * 8 + 4 + modifier, 0, 2047);
        return Clamp(base + modifier * mult, 0, 255);
    }

    void MakeEacTables(Writer* w)
    {
        std::vector<EacFit> fits(EAC_KIND_COUNT * 16 * 8 * 32, EacFit());
        for (int kind = 0; kind < EAC_KIND_COUNT; ++kind)
            for (uint32_t mask = 1; mask < 16; ++mask)
                for (int inten = 0; inten < 8; ++inten)
                    for (int base5 = 0; base5 < 32; ++base5)
                    {
                        // Targets in the output's own range: 8 bits, or 11 bits for R11.
                        double target[4];
                        double lo = 1e30, hi = -1e30;
                        for (int s = 0; s < 4; ++s)
                        {
                            const int v = Etc1sValue(base5, inten, s);
                            target[s] = v;
                            if (mask & (1u << s))
                            {
                                lo = std::min(lo, target[s]);
                                hi = std::max(hi, target[s]);
                            }
                        }
                        double best = 1e30;
                        EacFit best_fit = EacFit();
                        for (int table = 0; table < 16 && best > 0; ++table)
                            for (int mult = kind == EAC_R11 ? 0 : 1; mult < 16; ++mult)
                            {
                                const int tmin = kEacModifiers[table][3], tmax = kEacModifiers[table][7];
                                const double step = kind == EAC_R11 ? (mult ? mult * 8.0 : 1.0) : mult;
                                const double centre = (lo + hi) / 2 * (kind == EAC_R11 ? 2047.0 / 255.0 : 1.0) - step * (tmax + tmin) / 2.0;
                                const int ideal = (int) lround(kind == EAC_R11 ? (centre - 4) / 8 : centre);
                                // Bases around the centre, and those that put some selector's value
                                // exactly on some modifier.
                                std::vector<int> bases;
                                for (int b = ideal - 3; b <= ideal + 3; ++b)
                                    bases.push_back(b);
                                for (int s = 0; s < 4; ++s)
                                    if (mask & (1u << s))
                                        for (int i = 0; i < 8; ++i)
                                        {
                                            const double at = kind == EAC_R11 ? (target[s] * 2047.0 / 255.0 - 4 - kEacModifiers[table][i] * step) / 8
                                                                              : target[s] - kEacModifiers[table][i] * step;
                                            bases.push_back((int) floor(at));
                                            bases.push_back((int) floor(at) + 1);
                                        }
                                std::sort(bases.begin(), bases.end());
                                bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
                                for (int base : bases)
                                {
                                    if (base < 0 || base > 255)
                                        continue;
                                    double err = 0;
                                    uint16_t indices = 0;
                                    for (int s = 0; s < 4; ++s)
                                    {
                                        if (!(mask & (1u << s)))
                                            continue;
                                        double e_best = 1e30;
                                        int i_best = 0;
                                        for (int i = 0; i < 8; ++i)
                                        {
                                            // R11 is read back as the nearest 8-bit value; closeness
                                            // in 11 bits only breaks ties.
                                            const int value = EacValue(kind, base, mult, kEacModifiers[table][i]);
                                            double e;
                                            if (kind == EAC_R11)
                                            {
                                                const double d8 = (value * 255 + 1023) / 2047 - target[s];
                                                const double d11 = value - target[s] * 2047.0 / 255.0;
                                                e = d8 * d8 + d11 * d11 / 4096.0;
                                            }
                                            else
                                                e = (value - target[s]) * (value - target[s]);
                                            if (e < e_best)
                                            {
                                                e_best = e;
                                                i_best = i;
                                            }
                                        }
                                        err += e_best;
                                        indices |= (uint16_t) (i_best << (3 * s));
                                    }
                                    if (err < best)
                                    {
                                        best = err;
                                        best_fit.m_Base = (uint8_t) base;
                                        best_fit.m_MultTable = (uint8_t) ((mult << 4) | table);
                                        best_fit.m_Indices = indices;
                                    }
                                }
                            }
                        // Unused selectors take the index of a used one, so every pixel stays in range.
                        int any = 0;
                        for (int s = 0; s < 4; ++s)
                            if (mask & (1u << s))
                                any = (best_fit.m_Indices >> (3 * s)) & 7;
                        for (int s = 0; s < 4; ++s)
                            if (!(mask & (1u << s)))
                                best_fit.m_Indices |= (uint16_t) (any << (3 * s));
                        fits[EacFitIndex(kind, mask, inten, base5)] = best_fit;
                    }
        w->Begin("const EacFit g_EacFits[EAC_KIND_COUNT * 16 * 8 * 32]");
        for (const EacFit& f : fits)
            w->Item(Braced({ f.m_Base, f.m_MultTable, f.m_Indices }));
        w->End();
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: make_etc1s_tables <output file>\n");
        return 2;
    }
    const std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f)
    {
        fprintf(stderr, "make_etc1s_tables: cannot write %s\n", tmp.c_str());
        return 1;
    }
    fprintf(f, "// Made by make_etc1s_tables at build time; do not edit.\n#include \"graphics/transcoder/etc1s_tables.h\"\n\nnamespace zvBasis\n{\n");
    Writer w = { f, 0 };
    MakeLineTables(&w);
    MakeTritPacks(&w);
    MakeEacTables(&w);
    fprintf(f, "}\n");
    if (fclose(f) != 0 || rename(tmp.c_str(), argv[1]) != 0)
    {
        fprintf(stderr, "make_etc1s_tables: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
