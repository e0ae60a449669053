// The UASTC targets made from decoded pixels against the reference tool's transcodes of the same files,
// both decoded by the same outside decoder (the GL driver; PVRTC1 by the shared test decoder): on every level
// the PSNR against the RGBA32 decode is at most 0.5 dB below the reference's, and the worst alpha error
// at most 4 above.
#include <map>

#include "../uastc_private.h"
#include "gl_block_decoder.h"
#include "transcoder_test_util.h"

using namespace zvBasis;
using namespace zvTranscoderTest;

namespace
{
    int WorstError(const uint8_t* a, const uint8_t* b, size_t pixels, int ca, int cb)
    {
        int worst = 0;
        for (size_t i = 0; i < pixels; ++i)
        {
            const int d = abs((int) a[i * 4 + ca] - (int) b[i * 4 + cb]);
            worst = d > worst ? d : worst;
        }
        return worst;
    }
}

struct UastcTargetCase
{
    TranscoderFormat m_Format;
    GLenum           m_GLFormat;   // 0: PVRTC1, decoded by the test decoder
    const char*      m_Target;     // the reference tool's name of the target
    // Channels compared (decoded channel, RGBA32 channel): the two-channel targets carry red and alpha.
    std::vector<std::pair<int, int>> m_Channels;
};

TEST(UastcTargets, WithinHalfADecibelOfTheReference)
{
    GLDecoder gl;
    ASSERT_TRUE(gl.Start()) << "no Xvfb/GLX";
    const std::vector<std::pair<int, int>> rgb = { { 0, 0 }, { 1, 1 }, { 2, 2 } }, rgba = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } };
    const UastcTargetCase cases[] = {
        { cTFBC1_RGB, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, "BC1_RGB", rgb },
        { cTFBC3_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, "BC3_RGBA", rgba },
        { cTFBC4_R, GL_COMPRESSED_RED_RGTC1, "BC4_R", { { 0, 0 } } },
        { cTFBC5_RG, GL_COMPRESSED_RG_RGTC2, "BC5_RG", { { 0, 0 }, { 1, 3 } } },
        { cTFETC2_EAC_R11, GL_COMPRESSED_R11_EAC, "ETC2_EAC_R11", { { 0, 0 } } },
        { cTFETC2_EAC_RG11, GL_COMPRESSED_RG11_EAC, "ETC2_EAC_RG11", { { 0, 0 }, { 1, 3 } } },
        { cTFBC7_RGBA, GL_COMPRESSED_RGBA_BPTC_UNORM, "BC7_RGBA", rgba },
        { cTFETC2_RGBA, GL_COMPRESSED_RGBA8_ETC2_EAC, "ETC2_RGBA", rgba },
        { cTFPVRTC1_4_RGB, 0, "PVRTC1_4_RGB", rgb },
        { cTFPVRTC1_4_RGBA, 0, "PVRTC1_4_RGBA", rgba },
    };
    // Both sides' blocks go through the same decoder.
    auto decode = [&](const UastcTargetCase& c, const LevelInfo& info, const std::vector<uint8_t>& blocks, std::vector<uint8_t>* out) {
        if (c.m_GLFormat)
            return gl.Decode(c.m_GLFormat, info.m_Width, info.m_Height, blocks, out);
        std::vector<uint8_t> padded;
        const uint32_t w = info.m_Width < 8 ? 8 : info.m_Width, h = info.m_Height < 8 ? 8 : info.m_Height;
        DecodePvrtc1(blocks.data(), w, h, &padded);
        out->resize((size_t) info.m_Width * info.m_Height * 4);
        for (uint32_t y = 0; y < info.m_Height; ++y)
            memcpy(&(*out)[(size_t) y * info.m_Width * 4], &padded[(size_t) y * w * 4], info.m_Width * 4);
        return true;
    };
    for (const char* name : { "photo", "alpha", "la", "line", "agrad", "small" })
    {
        Opened f;
        ASSERT_TRUE(OpenFixture(name, &f));
        std::map<std::string, std::vector<std::string>> ktx;
        for (const UastcTargetCase& c : cases)
        {
            std::string data; // absent for PVRTC1 of sizes that are not powers of two
            if (zvTest::ReadFile(FixturePath(std::string(name) + "." + c.m_Target + ".ktx"), &data))
                ktx[c.m_Target] = ReadKtxLevels(data);
        }
        for (uint32_t level = 0; level < GetLevelCount(f.m_File, 0); ++level)
        {
            LevelInfo info;
            ASSERT_EQ(RESULT_OK, GetLevelInfo(f.m_File, 0, level, &info));
            const size_t pixels = (size_t) info.m_Width * info.m_Height;
            std::string rgba32 = DecodeRgba32(f.m_File, level);
            for (const UastcTargetCase& c : cases)
            {
                const bool pvrtc = c.m_GLFormat == 0;
                if (level >= ktx[c.m_Target].size()) // the reference makes PVRTC1 of power-of-two levels only
                    continue;
                const std::string& ref_blocks = ktx[c.m_Target][level];
                const uint32_t units = pvrtc ? GetPvrtcBlockCount(info.m_Width, info.m_Height) : info.m_TotalBlocks;
                std::vector<uint8_t> blocks((size_t) units * GetBytesPerBlockOrPixel(c.m_Format));
                if (pvrtc && blocks.size() != ref_blocks.size()) // levels below 8x8: ours are padded to 8x8
                    continue;
                ASSERT_EQ(blocks.size(), ref_blocks.size()) << name << " level " << level << " " << c.m_Target;
                ASSERT_EQ(RESULT_OK, TranscodeLevel(f.m_File, 0, level, c.m_Format, blocks.data(), units)) << c.m_Target;
                std::vector<uint8_t> decoded, ref;
                ASSERT_TRUE(decode(c, info, blocks, &decoded)) << c.m_Target;
                ASSERT_TRUE(decode(c, info, std::vector<uint8_t>(ref_blocks.begin(), ref_blocks.end()), &ref)) << c.m_Target;
                const uint8_t* base = (const uint8_t*) rgba32.data();
                const double psnr = Psnr(decoded.data(), base, pixels, c.m_Channels);
                const double ref_psnr = Psnr(ref.data(), base, pixels, c.m_Channels);
                const int worst_alpha = c.m_Channels.size() == 4 ? WorstError(decoded.data(), base, pixels, 3, 3) : 0;
                const int ref_worst_alpha = c.m_Channels.size() == 4 ? WorstError(ref.data(), base, pixels, 3, 3) : 0;
                printf("%-6s level %u %-14s %7.2f dB (reference %7.2f dB), worst alpha error %3d (reference %3d)\n", name, level,
                       c.m_Target, psnr, ref_psnr, worst_alpha, ref_worst_alpha);
                EXPECT_GE(psnr, ref_psnr - 0.5) << name << " level " << level << " " << c.m_Target;
                EXPECT_LE(worst_alpha, ref_worst_alpha + 4)
                        << name << " level " << level << " " << c.m_Target;
            }
        }
    }
}

// The pixel encoders on the blocks range fits find hardest: flat blocks at the ends of the range, two
// levels far apart, narrow ramps (where rounded steps matter) and one outlier. Each block through the GL
// driver stays within its bound of the pixels: exact where the palette can hold every value, else half a
// palette step (BC1 also rounds its colours to 5 and 6 bits).
TEST(UastcTargets, PixelEncodersFitEdgeBlocks)
{
    GLDecoder gl;
    ASSERT_TRUE(gl.Start()) << "no Xvfb/GLX";
    Init();
    struct Case
    {
        const char* m_Name;
        int         m_Value[16];
        int         m_MaxError[3]; // BC4, R11, BC1
    };
    const Case cases[] = {
        { "black", { 0 }, { 0, 0, 0 } },
        { "white", { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 }, { 0, 0, 0 } },
        { "grey", { 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77 }, { 0, 0, 2 } },
        { "two levels", { 0, 255, 0, 255, 255, 0, 255, 0, 0, 255, 0, 255, 255, 0, 255, 0 }, { 0, 0, 0 } },
        { "narrow ramp", { 100, 100, 101, 101, 101, 102, 102, 102, 102, 103, 103, 103, 103, 103, 103, 103 }, { 0, 0, 6 } },
        { "ramp", { 0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255 }, { 19, 24, 45 } },
        { "outlier", { 60, 61, 60, 62, 61, 60, 62, 61, 60, 61, 200, 62, 61, 60, 62, 61 }, { 11, 11, 26 } },
    };
    const GLenum formats[3] = { GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_R11_EAC, GL_COMPRESSED_RGB_S3TC_DXT1_EXT };
    for (const Case& c : cases)
    {
        // The case's values in red and blue, green the other way round (BC1 fits a line through them).
        uint8_t px[16][4];
        for (uint32_t t = 0; t < 16; ++t)
        {
            px[t][0] = px[t][2] = (uint8_t) c.m_Value[t];
            px[t][1] = (uint8_t) (255 - c.m_Value[t]);
            px[t][3] = 255;
        }
        for (int f = 0; f < 3; ++f)
        {
            std::vector<uint8_t> block(8), decoded;
            if (f == 0)
                UastcPixelsToBc4(&px[0][0], 4, block.data());
            else if (f == 1)
                UastcPixelsToEac11(&px[0][0], 4, block.data());
            else
                UastcPixelsToBc1(px, block.data());
            ASSERT_TRUE(gl.Decode(formats[f], 4, 4, block, &decoded));
            int worst = 0;
            for (uint32_t t = 0; t < 16; ++t)
                for (int k = 0; k < (f == 2 ? 3 : 1); ++k)
                {
                    const int d = abs((int) decoded[t * 4 + k] - (int) px[t][k]);
                    worst = d > worst ? d : worst;
                }
            printf("%-12s format %d: worst error %d\n", c.m_Name, f, worst);
            EXPECT_LE(worst, c.m_MaxError[f]) << c.m_Name << " format " << f;
        }
    }
}
