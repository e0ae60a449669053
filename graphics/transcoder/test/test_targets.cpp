// Every block target, decoded by an outside decoder, stays within its PSNR goal of the RGBA32 decode:
// the GL driver (Mesa llvmpipe on an Xvfb of the test's own) for the BC, ETC2, EAC and ASTC formats,
// and for PVRTC1 (which the driver lacks) a decoder here that is first checked against the reference
// tool's PVRTC1 blocks and pixels.
#include <signal.h>
#include <unistd.h>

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

struct TargetCase
{
    TranscoderFormat m_Format;
    GLenum           m_GLFormat;   // 0: decoded by the PVRTC1 test decoder
    const char*      m_Name;
    double           m_MinPsnr;
    // Channels compared: decoded channel against RGBA32 channel (-1: alpha when present, else green).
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
        { cTFBC5_RG, GL_COMPRESSED_RG_RGTC2, "BC5", 30.0, { { 0, 0 }, { 1, -1 } } },
        { cTFBC7_RGBA, GL_COMPRESSED_RGBA_BPTC_UNORM, "BC7", 30.0, rgba },
        { cTFETC2_RGBA, GL_COMPRESSED_RGBA8_ETC2_EAC, "ETC2 RGBA", 30.0, rgba },
        { cTFETC2_EAC_R11, GL_COMPRESSED_R11_EAC, "EAC R11", 30.0, { { 0, 0 } } },
        { cTFETC2_EAC_RG11, GL_COMPRESSED_RG11_EAC, "EAC RG11", 30.0, { { 0, 0 }, { 1, -1 } } },
        { cTFASTC_4x4_RGBA, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, "ASTC 4x4", 30.0, rgba },
        { cTFPVRTC1_4_RGB, 0, "PVRTC1 RGB", 25.0, rgb },
        { cTFPVRTC1_4_RGBA, 0, "PVRTC1 RGBA", 25.0, rgba },
    };
    for (const char* name : { "mips", "alpha", "gray", "photo" })
    {
        Opened f;
        ASSERT_TRUE(OpenFixture(name, &f));
        const bool has_alpha = HasAlpha(f.m_File);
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
            std::vector<std::pair<int, int>> channels = c.m_Channels;
            for (auto& ch : channels)
                if (ch.second == -1)
                    ch.second = has_alpha ? 3 : 1;
            double psnr = Psnr(decoded.data(), (const uint8_t*) ref.data(), info.m_Width * info.m_Height, channels);
            printf("%-6s %-12s %7.2f dB\n", name, c.m_Name, psnr);
            EXPECT_GE(psnr, c.m_MinPsnr) << name << " " << c.m_Name;
        }
    }
}
