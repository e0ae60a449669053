// Every block target, decoded by an outside decoder, stays within its PSNR goal of the RGBA32 decode:
// the GL driver (Mesa llvmpipe on an Xvfb of the test's own) for the BC, ETC2, EAC and ASTC formats,
// and for PVRTC1 (which the driver lacks) a decoder here that is first checked against the reference
// tool's PVRTC1 blocks and pixels.
#include <signal.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>

// GoogleTest first: the X11 headers define None.
#include <gtest/gtest.h>

#include "../block_encoders.h"
#include "gl_block_decoder.h"
#include "transcoder_test_util.h"

using namespace zvBasis;
using namespace zvTranscoderTest;

// The test decoder reads the reference tool's PVRTC1 blocks as the tool itself decodes them.
TEST(Targets, PvrtcTestDecoderMatchesReference)
{
    for (const char* name : { "mips", "alpha", "wide", "gray" })
        for (bool alpha : { false, true })
        {
            Opened f;
            ASSERT_TRUE(OpenFixture(name, &f));
            LevelInfo info;
            ASSERT_EQ(RESULT_OK, GetLevelInfo(f.m_File, 0, 0, &info));
            std::string kind = alpha ? "pvrtc_rgba" : "pvrtc_rgb";
            std::vector<std::string> levels = ReadKtxLevels(ReadFixture(std::string(name) + "." + kind + ".ktx"));
            ASSERT_FALSE(levels.empty());
            std::string ref = ReadFixture(std::string(name) + "." + kind + ".0." + (alpha ? "rgba" : "rgb"));
            std::vector<uint8_t> decoded;
            DecodePvrtc1((const uint8_t*) levels[0].data(), info.m_Width, info.m_Height, &decoded);
            std::vector<uint8_t> ref_rgba(decoded.size(), 255);
            const uint32_t ch = alpha ? 4 : 3;
            ASSERT_EQ(ref.size(), (size_t) info.m_Width * info.m_Height * ch);
            for (size_t i = 0; i < (size_t) info.m_Width * info.m_Height; ++i)
                memcpy(&ref_rgba[i * 4], &ref[i * ch], ch);
            double psnr = Psnr(decoded.data(), ref_rgba.data(), decoded.size() / 4, { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } });
            EXPECT_GT(psnr, 40.0) << name << " " << kind;
        }
}

// Every pixel's modulation is the nearest of the four its blended colours offer, as the test decoder
// blends them, at every place of small and lopsided pictures (whose blends wrap around both ways), for
// colours fitted to the pixels and for colours given as block ends, opaque and with alpha, in the
// encoder's widest build and in its baseline one.
TEST(Targets, PvrtcModulationIsNearestEverywhere)
{
    srand(11);
    for (const auto& size : { std::make_pair(8u, 8u), std::make_pair(32u, 8u), std::make_pair(8u, 32u), std::make_pair(16u, 16u) })
        for (bool alpha : { false, true })
            for (int run = 0; run < 4; ++run)
            {
                const bool given_ends = run & 1, baseline = run & 2;
                SetBaselinePvrtc(baseline);
                const uint32_t w = size.first, h = size.second, pixels = w * h, channels = alpha ? 4 : 3;
                std::vector<uint8_t> rgba((size_t) pixels * 4), ends((size_t) pixels / 2), blocks((size_t) pixels / 2);
                for (uint8_t& v : rgba)
                    v = (uint8_t) rand();
                for (uint8_t& v : ends)
                    v = (uint8_t) rand();
                EncodePvrtc1(rgba.data(), w, h, alpha, blocks.data(), given_ends ? ends.data() : 0);
                // A pixel's blended colours do not depend on modulations: decoding with every modulation
                // set to m gives every pixel's colour for m.
                std::vector<uint8_t> ours, with[4];
                DecodePvrtc1(blocks.data(), w, h, &ours);
                for (uint32_t m = 0; m < 4; ++m)
                {
                    std::vector<uint8_t> forced = blocks;
                    for (size_t b = 0; b < forced.size(); b += 8)
                        memset(&forced[b], (int) (m * 0x55), 4);
                    DecodePvrtc1(forced.data(), w, h, &with[m]);
                }
                auto error = [&](const std::vector<uint8_t>& decoded, uint32_t i) {
                    int sum = 0;
                    for (uint32_t d = 0; d < channels; ++d)
                        sum += (decoded[i * 4 + d] - rgba[i * 4 + d]) * (decoded[i * 4 + d] - rgba[i * 4 + d]);
                    return sum;
                };
                uint32_t worse = 0;
                for (uint32_t i = 0; i < pixels; ++i)
                    for (uint32_t m = 0; m < 4; ++m)
                        worse += error(with[m], i) < error(ours, i);
                SetBaselinePvrtc(false);
                EXPECT_EQ(0u, worse) << w << "x" << h << (alpha ? " RGBA" : " RGB") << (given_ends ? ", given ends" : ", fitted")
                                     << (baseline ? ", baseline build" : "");
            }
}

// The encoder's widest build (AVX-512 or AVX2 where the processor has them) and its baseline build
// make the same blocks, for pictures of noise and of smooth colour under an alpha ramp, from their
// pixels and from given block ends.
TEST(Targets, PvrtcBaselineBuildMakesTheSameBlocks)
{
    srand(5);
    const uint32_t w = 64, h = 32;
    for (int picture = 0; picture < 2; ++picture)
        for (bool alpha : { false, true })
            for (bool given_ends : { false, true })
            {
                std::vector<uint8_t> rgba((size_t) w * h * 4), ends((size_t) w * h / 2);
                for (uint32_t i = 0; i < w * h; ++i)
                    for (uint32_t d = 0; d < 4; ++d)
                    {
                        const uint32_t x = i % w, y = i / w;
                        const int smooth = d == 3 ? (int) (x * 255 / (w - 1)) : (int) ((x * (d + 1) + y * (3 - d)) * 2) + rand() % 9;
                        rgba[i * 4 + d] = (uint8_t) (picture ? std::min(smooth, 255) : rand());
                    }
                for (uint8_t& v : ends)
                    v = (uint8_t) rand();
                std::vector<uint8_t> widest((size_t) w * h / 2), baseline(widest.size());
                EncodePvrtc1(rgba.data(), w, h, alpha, widest.data(), given_ends ? ends.data() : 0);
                SetBaselinePvrtc(true);
                EncodePvrtc1(rgba.data(), w, h, alpha, baseline.data(), given_ends ? ends.data() : 0);
                SetBaselinePvrtc(false);
                EXPECT_TRUE(widest == baseline) << (picture ? "smooth" : "noise") << (alpha ? " RGBA" : " RGB")
                                                << (given_ends ? ", given ends" : ", fitted");
            }
}

// A block's alpha between two of the translucent colours' 3-bit steps is reached through the modulation
// (A takes the step below, B the one above) rather than flattened to one step, and alpha above the
// highest translucent step (238) through an opaque B: on flat grey under alpha ramps, every decoded
// alpha stays within its bound.
TEST(Targets, PvrtcFittedAlphaFollowsRamps)
{
    struct Case
    {
        const char* m_Name;
        int         m_Low, m_High; // alpha from m_Low at the left to m_High at the right
        int         m_MaxError;
    };
    const Case cases[] = {
        { "ramp", 0, 238, 10 },
        { "gentle ramp", 40, 100, 10 },
        { "nearly opaque", 244, 255, 12 },
    };
    const uint32_t w = 64, h = 16;
    for (const Case& c : cases)
    {
        std::vector<uint8_t> rgba((size_t) w * h * 4), blocks((size_t) w * h / 2), decoded;
        for (uint32_t i = 0; i < w * h; ++i)
        {
            memset(&rgba[i * 4], 128, 3);
            rgba[i * 4 + 3] = (uint8_t) (c.m_Low + (c.m_High - c.m_Low) * (int) (i % w) / (int) (w - 1));
        }
        EncodePvrtc1(rgba.data(), w, h, true, blocks.data());
        DecodePvrtc1(blocks.data(), w, h, &decoded);
        int worst = 0;
        // The two columns at each side blend with the other side's blocks, as PVRTC wraps.
        for (uint32_t i = 0; i < w * h; ++i)
            if (i % w >= 2 && i % w < w - 2)
                worst = std::max(worst, abs((int) decoded[i * 4 + 3] - (int) rgba[i * 4 + 3]));
        printf("%-14s worst alpha error %d\n", c.m_Name, worst);
        EXPECT_LE(worst, c.m_MaxError) << c.m_Name;
    }
}

struct TargetCase
{
    TranscoderFormat m_Format;
    GLenum           m_GLFormat;   // 0: decoded by the PVRTC1 test decoder
    const char*      m_Name;
    double           m_MinPsnr;
    // Channels compared: decoded channel against RGBA32 channel (3: alpha, 255 when the file has none).
    std::vector<std::pair<int, int>> m_Channels;
};

TEST(Targets, EveryTargetWithinPsnrGoal)
{
    GLDecoder gl;
    ASSERT_TRUE(gl.Start()) << "no Xvfb/GLX";
    const std::vector<std::pair<int, int>> rgb = { { 0, 0 }, { 1, 1 }, { 2, 2 } }, rgba = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } };
    const TargetCase cases[] = {
        { cTFETC1_RGB, GL_COMPRESSED_RGB8_ETC2, "ETC1", 99.0, rgb },
        { cTFBC1_RGB, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, "BC1", 30.0, rgb },
        { cTFBC3_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, "BC3", 30.0, rgba },
        { cTFBC4_R, GL_COMPRESSED_RED_RGTC1, "BC4", 30.0, { { 0, 0 } } },
        { cTFBC5_RG, GL_COMPRESSED_RG_RGTC2, "BC5", 30.0, { { 0, 0 }, { 1, 3 } } },
        { cTFBC7_RGBA, GL_COMPRESSED_RGBA_BPTC_UNORM, "BC7", 30.0, rgba },
        { cTFETC2_RGBA, GL_COMPRESSED_RGBA8_ETC2_EAC, "ETC2 RGBA", 30.0, rgba },
        { cTFETC2_EAC_R11, GL_COMPRESSED_R11_EAC, "EAC R11", 30.0, { { 0, 0 } } },
        { cTFETC2_EAC_RG11, GL_COMPRESSED_RG11_EAC, "EAC RG11", 30.0, { { 0, 0 }, { 1, 3 } } },
        { cTFASTC_4x4_RGBA, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, "ASTC 4x4", 30.0, rgba },
        { cTFPVRTC1_4_RGB, 0, "PVRTC1 RGB", 25.0, rgb },
        { cTFPVRTC1_4_RGBA, 0, "PVRTC1 RGBA", 25.0, rgba },
    };
    for (const char* name : { "mips", "alpha", "gray", "photo" })
    {
        Opened f;
        ASSERT_TRUE(OpenFixture(name, &f));
        const uint32_t level = std::string(name) == "mips" ? 1 : 0; // 256x256 keeps the test quick
        LevelInfo info;
        ASSERT_EQ(RESULT_OK, GetLevelInfo(f.m_File, 0, level, &info));
        std::string ref = DecodeRgba32(f.m_File, level);
        for (const TargetCase& c : cases)
        {
            const bool pvrtc = c.m_GLFormat == 0;
            if (pvrtc && (info.m_Width & (info.m_Width - 1) || info.m_Height & (info.m_Height - 1)))
                continue;
            const uint32_t units = pvrtc ? GetPvrtcBlockCount(info.m_Width, info.m_Height) : info.m_TotalBlocks;
            std::vector<uint8_t> blocks((size_t) units * GetBytesPerBlockOrPixel(c.m_Format));
            ASSERT_EQ(RESULT_OK, TranscodeLevel(f.m_File, 0, level, c.m_Format, blocks.data(), units)) << c.m_Name;
            std::vector<uint8_t> decoded;
            if (pvrtc)
                DecodePvrtc1(blocks.data(), info.m_Width, info.m_Height, &decoded);
            else
                ASSERT_TRUE(gl.Decode(c.m_GLFormat, info.m_Width, info.m_Height, blocks, &decoded)) << c.m_Name;
            double psnr = Psnr(decoded.data(), (const uint8_t*) ref.data(), info.m_Width * info.m_Height, c.m_Channels);
            printf("%-6s %-12s %7.2f dB\n", name, c.m_Name, psnr);
            EXPECT_GE(psnr, c.m_MinPsnr) << name << " " << c.m_Name;
        }
    }
}

namespace
{
    // One target of the reference comparison: how GL (or the PVRTC1 test decoder) reads it, the channels
    // compared with the RGBA32 decode (decoded channel, RGBA32 channel; 3 is alpha, 255 in opaque data),
    // and the decoded channel that carries alpha (-1: none).
    struct ReferenceTarget
    {
        TranscoderFormat m_Format;
        const char*      m_Name;       // the reference tool's name, as in its block file names
        GLenum           m_GLFormat;   // 0: PVRTC1
        std::vector<std::pair<int, int>> m_Channels;
        int              m_AlphaChannel;
    };

    struct LevelScore
    {
        double m_Psnr;
        int    m_AlphaError;     // worst error of the alpha-carrying channel
        bool   m_AlphaConstant;  // that channel holds one value over the whole level
        int    m_AlphaValue;
    };

    LevelScore Score(const std::vector<uint8_t>& decoded, const std::string& rgba32, uint32_t pixels, const ReferenceTarget& t)
    {
        LevelScore s;
        s.m_Psnr = Psnr(decoded.data(), (const uint8_t*) rgba32.data(), pixels, t.m_Channels);
        s.m_AlphaError = 0;
        s.m_AlphaConstant = true;
        s.m_AlphaValue = t.m_AlphaChannel < 0 ? -1 : decoded[t.m_AlphaChannel];
        for (uint32_t i = 0; t.m_AlphaChannel >= 0 && i < pixels; ++i)
        {
            int v = decoded[i * 4 + t.m_AlphaChannel];
            s.m_AlphaError = std::max(s.m_AlphaError, abs(v - (uint8_t) rgba32[i * 4 + 3]));
            s.m_AlphaConstant = s.m_AlphaConstant && v == s.m_AlphaValue;
        }
        return s;
    }
}

// Every level of every reference file, for every block target: our blocks and the reference tool's blocks
// of the same level, decoded by the same decoder, each against the reference's RGBA32 decode. Ours must
// stay within 0.5 dB of the reference's PSNR and within 4/255 of its worst alpha error, and where the
// reference writes 255 in every pixel of the alpha (or second) channel, so do we.
TEST(Targets, EveryLevelMatchesReferenceTranscode)
{
    GLDecoder gl;
    ASSERT_TRUE(gl.Start()) << "no Xvfb/GLX";
    const std::vector<std::pair<int, int>> rgb = { { 0, 0 }, { 1, 1 }, { 2, 2 } }, rgba = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } };
    const std::vector<std::pair<int, int>> r = { { 0, 0 } }, rg = { { 0, 0 }, { 1, 3 } };
    const ReferenceTarget targets[] = {
        { cTFETC1_RGB, "ETC1_RGB", GL_COMPRESSED_RGB8_ETC2, rgb, -1 },
        { cTFBC1_RGB, "BC1_RGB", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, rgb, -1 },
        { cTFBC3_RGBA, "BC3_RGBA", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, rgba, 3 },
        { cTFBC4_R, "BC4_R", GL_COMPRESSED_RED_RGTC1, r, -1 },
        { cTFBC5_RG, "BC5_RG", GL_COMPRESSED_RG_RGTC2, rg, 1 },
        { cTFBC7_RGBA, "BC7_RGBA", GL_COMPRESSED_RGBA_BPTC_UNORM, rgba, 3 },
        { cTFETC2_RGBA, "ETC2_RGBA", GL_COMPRESSED_RGBA8_ETC2_EAC, rgba, 3 },
        { cTFETC2_EAC_R11, "ETC2_EAC_R11", GL_COMPRESSED_R11_EAC, r, -1 },
        { cTFETC2_EAC_RG11, "ETC2_EAC_RG11", GL_COMPRESSED_RG11_EAC, rg, 1 },
        { cTFASTC_4x4_RGBA, "ASTC_RGBA", GL_COMPRESSED_RGBA_ASTC_4x4_KHR, rgba, 3 },
        { cTFPVRTC1_4_RGB, "PVRTC1_4_RGB", 0, rgb, -1 },
        { cTFPVRTC1_4_RGBA, "PVRTC1_4_RGBA", 0, rgba, 3 },
    };
    printf("%-6s %2s %9s %-14s %8s %8s %5s %5s\n", "file", "lv", "size", "target", "ours dB", "ref dB", "ours", "ref");
    uint32_t compared = 0;
    for (const char* name : { "photo", "mips", "alpha", "gray", "wide", "odd", "npot", "small", "tiny" })
    {
        Opened f;
        ASSERT_TRUE(OpenFixture(name, &f)) << name;
        for (const ReferenceTarget& t : targets)
        {
            const bool pvrtc = t.m_GLFormat == 0;
            const std::string ktx_name = std::string(name) + ".ref." + t.m_Name + ".ktx";
            if (pvrtc && access(FixturePath(ktx_name).c_str(), R_OK) != 0)
                continue; // the reference makes PVRTC1 only of power-of-two pictures
            std::vector<std::string> ref_levels = ReadKtxLevels(ReadFixture(ktx_name));
            ASSERT_EQ(GetLevelCount(f.m_File, 0), ref_levels.size()) << ktx_name;
            for (uint32_t level = 0; level < ref_levels.size(); ++level)
            {
                LevelInfo info;
                ASSERT_EQ(RESULT_OK, GetLevelInfo(f.m_File, 0, level, &info));
                const std::string rgba32 = ReadReferenceRgba(name, level);
                ASSERT_EQ((size_t) info.m_Width * info.m_Height * 4, rgba32.size()) << name << " " << level;
                const uint32_t units = pvrtc ? GetPvrtcBlockCount(info.m_Width, info.m_Height) : info.m_TotalBlocks;
                std::vector<uint8_t> ours((size_t) units * GetBytesPerBlockOrPixel(t.m_Format));
                ASSERT_EQ(RESULT_OK, TranscodeLevel(f.m_File, 0, level, t.m_Format, ours.data(), units)) << t.m_Name;
                std::vector<uint8_t> theirs(ref_levels[level].begin(), ref_levels[level].end());
                if (pvrtc && theirs.size() != ours.size())
                    continue; // below 8x8 the reference writes fewer PVRTC1 blocks than the 8x8 minimum
                ASSERT_EQ(ours.size(), theirs.size()) << ktx_name << " level " << level;
                std::vector<uint8_t> ours_px, theirs_px;
                if (pvrtc)
                {
                    // Decoded on the padded power-of-two grid, compared on the level's own pixels.
                    const uint32_t pw = std::max(8u, info.m_BlocksX * 4), ph = std::max(8u, info.m_BlocksY * 4);
                    std::vector<uint8_t> a, b;
                    DecodePvrtc1(ours.data(), pw, ph, &a);
                    DecodePvrtc1(theirs.data(), pw, ph, &b);
                    for (uint32_t y = 0; y < info.m_Height; ++y)
                    {
                        ours_px.insert(ours_px.end(), a.begin() + (size_t) y * pw * 4, a.begin() + ((size_t) y * pw + info.m_Width) * 4);
                        theirs_px.insert(theirs_px.end(), b.begin() + (size_t) y * pw * 4, b.begin() + ((size_t) y * pw + info.m_Width) * 4);
                    }
                }
                else
                {
                    ASSERT_TRUE(gl.Decode(t.m_GLFormat, info.m_Width, info.m_Height, ours, &ours_px)) << t.m_Name;
                    ASSERT_TRUE(gl.Decode(t.m_GLFormat, info.m_Width, info.m_Height, theirs, &theirs_px)) << t.m_Name;
                }
                const uint32_t pixels = info.m_Width * info.m_Height;
                const LevelScore o = Score(ours_px, rgba32, pixels, t), ref = Score(theirs_px, rgba32, pixels, t);
                const bool opaque = ref.m_AlphaConstant && ref.m_AlphaValue == 255;
                const bool constant_ok = !opaque || (o.m_AlphaConstant && o.m_AlphaValue == 255);
                const bool ok = o.m_Psnr >= ref.m_Psnr - 0.5 && o.m_AlphaError <= ref.m_AlphaError + 4 && constant_ok;
                printf("%-6s %2u %4ux%-4u %-14s %8.2f %8.2f %5d %5d%s\n", name, level, info.m_Width, info.m_Height, t.m_Name,
                       o.m_Psnr, ref.m_Psnr, o.m_AlphaError, ref.m_AlphaError, ok ? "" : "  <-- below the reference");
                EXPECT_TRUE(constant_ok) << name << " level " << level << " " << t.m_Name << ": the reference writes 255 in every pixel of the alpha (second) channel";
                EXPECT_TRUE(ok) << name << " level " << level << " " << t.m_Name << ": " << o.m_Psnr << " dB against " << ref.m_Psnr
                                << ", worst alpha error " << o.m_AlphaError << " against " << ref.m_AlphaError;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 300u);
}
