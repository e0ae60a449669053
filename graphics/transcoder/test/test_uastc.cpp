// UASTC files against the reference tool's own transcodes of them: the decoded pixels of every level
// bit for bit, the blocks of the targets made from the block fields and hints block for block, and
// the checks that turn a malformed block into a failed level.
#include <gtest/gtest.h>

#include <map>

#include "../basis_private.h"
#include "../uastc.h"
#include "../uastc_private.h"
#include "transcoder_test_util.h"

using namespace zvBasis;
using namespace zvTranscoderTest;

namespace
{
    const char* const kFixtures[] = { "photo", "alpha", "one", "small", "la", "line", "agrad" };

    // The reference tool's decode of one level for a target: its rgb file, with its alpha file when
    // the target has one (else 255).
    std::string ReadReference(const std::string& name, const char* target, uint32_t level)
    {
        const std::string stem = name + "." + target + "." + std::to_string(level);
        std::string rgb, a;
        if (!zvTest::ReadFile(FixturePath(stem + ".rgb"), &rgb))
            return std::string();
        const size_t pixels = rgb.size() / 3;
        if (!zvTest::ReadFile(FixturePath(stem + ".a"), &a))
            a.assign(pixels, '\xFF');
        std::string rgba(pixels * 4, '\0');
        for (size_t i = 0; i < pixels && i < a.size(); ++i)
        {
            memcpy(&rgba[i * 4], &rgb[i * 3], 3);
            rgba[i * 4 + 3] = a[i];
        }
        return rgba;
    }

    // The raw blocks of a level.
    const uint8_t* LevelBlocks(HFile file, uint32_t level, uint32_t* count)
    {
        const SliceDesc* color;
        const SliceDesc* alpha;
        if (!FindLevelSlices(file, 0, level, &color, &alpha))
            return 0;
        *count = color->m_BlocksX * color->m_BlocksY;
        return file->m_Data + color->m_FileOffset;
    }

    std::string TranscodeBlocks(HFile file, uint32_t level, TranscoderFormat format)
    {
        LevelInfo info;
        if (GetLevelInfo(file, 0, level, &info) != RESULT_OK)
            return std::string();
        std::string out((size_t) info.m_TotalBlocks * GetBytesPerBlockOrPixel(format), '\0');
        if (TranscodeLevel(file, 0, level, format, &out[0], info.m_TotalBlocks) != RESULT_OK)
            return std::string();
        return out;
    }

    // Index of the first differing block of `bytes` size, or -1.
    int FirstDifference(const std::string& a, const std::string& b, uint32_t bytes)
    {
        if (a.size() != b.size())
            return -2;
        for (size_t i = 0; i < a.size(); i += bytes)
            if (memcmp(&a[i], &b[i], bytes) != 0)
                return (int) (i / bytes);
        return -1;
    }
}

// Every pixel of every level decodes as the reference decodes it, and the files use every mode.
TEST(Uastc, DecodesEveryLevelLikeTheReference)
{
    uint32_t modes[UASTC_MODE_COUNT] = { 0 };
    size_t pixels = 0;
    for (const char* name : kFixtures)
    {
        Opened f;
        ASSERT_TRUE(OpenFixture(name, &f)) << name;
        EXPECT_FALSE(IsEtc1s(f.m_File));
        const uint32_t levels = GetLevelCount(f.m_File, 0);
        ASSERT_GE(levels, 1u);
        for (uint32_t level = 0; level < levels; ++level)
        {
            std::string ref = ReadReference(name, "RGBA32", level);
            std::string got = DecodeRgba32(f.m_File, level);
            ASSERT_FALSE(ref.empty()) << name << " " << level;
            ASSERT_EQ(ref.size(), got.size()) << name << " " << level;
            for (size_t i = 0; i < ref.size(); ++i)
                ASSERT_EQ((uint8_t) ref[i], (uint8_t) got[i]) << name << " level " << level << " pixel " << i / 4 << " channel " << i % 4;
            pixels += ref.size() / 4;
            uint32_t count = 0;
            const uint8_t* blocks = LevelBlocks(f.m_File, level, &count);
            for (uint32_t i = 0; i < count; ++i)
                ++modes[GetUastcMode(blocks + i * 16)];
        }
    }
    for (uint32_t m = 0; m < UASTC_MODE_COUNT; ++m)
        EXPECT_GT(modes[m], 0u) << "mode " << m << " is not tested";
    EXPECT_GT(pixels, 10000u);
}

// The targets made without pixel search equal the reference's blocks, block for block.
TEST(Uastc, BlockTargetsMatchTheReference)
{
    struct Case { TranscoderFormat m_Format; const char* m_Target; };
    const Case cases[] = {
        { cTFASTC_4x4_RGBA, "ASTC_RGBA" },
        { cTFETC1_RGB, "ETC1_RGB" },
        { cTFETC2_RGBA, "ETC2_RGBA" },
        { cTFBC7_RGBA, "BC7_RGBA" },
    };
    for (const Case& c : cases)
    {
        uint32_t blocks = 0;
        for (const char* name : kFixtures)
        {
            Opened f;
            ASSERT_TRUE(OpenFixture(name, &f)) << name;
            std::vector<std::string> ref = ReadKtxLevels(ReadFixture(std::string(name) + "." + c.m_Target + ".ktx"));
            ASSERT_EQ(GetLevelCount(f.m_File, 0), ref.size()) << name << " " << c.m_Target;
            for (uint32_t level = 0; level < ref.size(); ++level)
            {
                std::string got = TranscodeBlocks(f.m_File, level, c.m_Format);
                const uint32_t bytes = GetBytesPerBlockOrPixel(c.m_Format);
                EXPECT_EQ(-1, FirstDifference(ref[level], got, bytes)) << name << " " << c.m_Target << " level " << level;
                blocks += (uint32_t) got.size() / bytes;
            }
        }
        EXPECT_GT(blocks, 900u) << c.m_Target;
    }
}

// BC1 blocks whose hint says the block's own endpoints and weights will do are the reference's.
TEST(Uastc, HintedBc1BlocksMatchTheReference)
{
    uint32_t compared = 0;
    for (const char* name : kFixtures)
    {
        Opened f;
        ASSERT_TRUE(OpenFixture(name, &f)) << name;
        std::vector<std::string> ref = ReadKtxLevels(ReadFixture(std::string(name) + ".BC1_RGB.ktx"));
        for (uint32_t level = 0; level < ref.size(); ++level)
        {
            std::string got = TranscodeBlocks(f.m_File, level, cTFBC1_RGB);
            uint32_t count = 0;
            const uint8_t* blocks = LevelBlocks(f.m_File, level, &count);
            ASSERT_EQ(ref[level].size(), got.size());
            for (uint32_t i = 0; i < count; ++i)
            {
                UastcBlock b;
                ASSERT_TRUE(UnpackUastc(blocks + i * 16, &b));
                if (b.m_Mode == UASTC_MODE_SOLID || !b.m_Bc1Hint0)
                    continue;
                EXPECT_EQ(0, memcmp(&ref[level][i * 8], &got[i * 8], 8)) << name << " level " << level << " block " << i;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 100u);
}

// The BC1 fit's plain loops make the same blocks as its SSE2 steps: every level of every file to BC1 and
// BC3 (blocks fitted to their weights and to their pixels), and blocks of noise, of a few colours and of
// noisy lines through colour space (with flat and two-colour ones among them) fitted to their pixels.
TEST(Uastc, PlainBc1LoopsMakeTheSameBlocks)
{
    for (const char* name : kFixtures)
    {
        Opened f;
        ASSERT_TRUE(OpenFixture(name, &f)) << name;
        for (uint32_t level = 0; level < GetLevelCount(f.m_File, 0); ++level)
            for (TranscoderFormat format : { cTFBC1_RGB, cTFBC3_RGBA })
            {
                const std::string vector = TranscodeBlocks(f.m_File, level, format);
                SetPlainBc1(true);
                const std::string plain = TranscodeBlocks(f.m_File, level, format);
                SetPlainBc1(false);
                ASSERT_FALSE(vector.empty());
                EXPECT_EQ(-1, FirstDifference(vector, plain, GetBytesPerBlockOrPixel(format)))
                        << name << " level " << level << " format " << format;
            }
    }
    uint32_t seed = 777, differing = 0;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (uint32_t n = 0; n < 6000; ++n)
    {
        uint8_t px[16][4], colours[4][3];
        for (auto& c : colours)
            for (uint8_t& v : c)
                v = (uint8_t) next(256);
        const uint32_t kind = n % 3, spread = 1 + next(n % 5 == 0 ? 2 : 64);
        for (uint32_t t = 0; t < 16; ++t)
        {
            const uint32_t along = next(256), pick = next(kind == 1 ? 1 + n % 4 : 4);
            for (uint32_t k = 0; k < 3; ++k)
            {
                int v = kind == 0 ? (int) next(256) : colours[pick][k];
                if (kind == 2)
                    v = (int) ((colours[0][k] * (255 - along) + colours[1][k] * along) / 255 + next(spread)) - (int) spread / 2;
                px[t][k] = (uint8_t) (v < 0 ? 0 : v > 255 ? 255 : v);
            }
            px[t][3] = 255;
        }
        uint8_t vector[8], plain[8];
        UastcPixelsToBc1(px, vector);
        SetPlainBc1(true);
        UastcPixelsToBc1(px, plain);
        SetPlainBc1(false);
        differing += memcmp(vector, plain, 8) != 0;
    }
    EXPECT_EQ(0u, differing);
}

namespace
{
    void SetBits(uint8_t block[16], uint32_t pos, uint32_t bits, uint32_t value)
    {
        for (uint32_t i = 0; i < bits; ++i, ++pos)
            block[pos >> 3] = (uint8_t) ((block[pos >> 3] & ~(1u << (pos & 7))) | (((value >> i) & 1) << (pos & 7)));
    }

    struct BadBlock { const char* m_What; uint32_t m_Code, m_CodeBits, m_FieldPos, m_FieldBits, m_Value; };
    const BadBlock kBadBlocks[] = {
        { "reserved mode code", 0x45, 7, 0, 0, 0 },
        { "three-subset pattern past its list", 0x03, 5, 20, 4, 11 },
        { "mode 7 pattern past its list", 0x07, 5, 20, 5, 19 },
        { "two-subset pattern past its list", 0x1D, 5, 20, 5, 30 },
        { "trit group beyond five trits", 0x01, 4, 19, 8, 243 },
        { "short trit group beyond its trit", 0x01, 4, 27, 2, 3 },
        { "quint group beyond three quints", 0x13, 5, 25, 7, 125 },
    };

    std::vector<uint8_t> MakeBadBlock(const BadBlock& c)
    {
        std::vector<uint8_t> block(16, 0);
        SetBits(&block[0], 0, c.m_CodeBits, c.m_Code);
        SetBits(&block[0], c.m_FieldPos, c.m_FieldBits, c.m_Value);
        return block;
    }
}

// Malformed fields are refused when the block is read, whatever the target.
TEST(Uastc, MalformedBlocksAreRefused)
{
    for (const BadBlock& c : kBadBlocks)
    {
        std::vector<uint8_t> block = MakeBadBlock(c);
        UastcBlock b;
        EXPECT_FALSE(UnpackUastc(&block[0], &b)) << c.m_What;
        // One value below the bad one reads.
        if (c.m_FieldBits)
        {
            SetBits(&block[0], c.m_FieldPos, c.m_FieldBits, c.m_Value - 1);
            EXPECT_TRUE(UnpackUastc(&block[0], &b)) << c.m_What;
        }
    }

    // In a file (its checksum mended) the level fails for every target and nothing is written past
    // the output (ASan watches).
    Opened f;
    ASSERT_TRUE(OpenFixture("la", &f));
    uint32_t count = 0;
    const uint32_t offset = (uint32_t) (LevelBlocks(f.m_File, 1, &count) - (const uint8_t*) f.m_Data.data());
    for (const BadBlock& c : kBadBlocks)
    {
        std::string data = f.m_Data;
        std::vector<uint8_t> block = MakeBadBlock(c);
        memcpy(&data[offset + 16 * (count - 1)], &block[0], 16);
        MendChecksums(&data);
        HFile file = 0;
        ASSERT_EQ(RESULT_OK, Open(data.data(), (uint32_t) data.size(), OpenParams(), &file)) << c.m_What;
        ASSERT_EQ(RESULT_OK, StartTranscoding(file));
        for (TranscoderFormat format : { cTFRGBA32, cTFRGB565, cTFASTC_4x4_RGBA, cTFBC7_RGBA, cTFETC1_RGB, cTFETC2_RGBA,
                                         cTFBC1_RGB, cTFBC3_RGBA, cTFBC4_R, cTFBC5_RG, cTFETC2_EAC_RG11, cTFPVRTC1_4_RGBA })
        {
            std::vector<uint8_t> out(64 * 64 * 16);
            EXPECT_EQ(RESULT_INVALID_DATA, TranscodeLevel(file, 0, 1, format, &out[0], 64 * 64)) << c.m_What << " " << format;
            EXPECT_EQ(RESULT_OK, TranscodeLevel(file, 0, 0, format, &out[0], 64 * 64)) << c.m_What << " " << format;
        }
        Close(file);
    }
}

// Any 16 bytes either are refused or give every target without reading or writing out of bounds.
TEST(Uastc, RandomBlocksAreSafe)
{
    uint32_t seed = 12345, valid = 0;
    for (uint32_t n = 0; n < 10000; ++n)
    {
        uint8_t data[16];
        for (uint8_t& v : data)
        {
            seed = seed * 1664525u + 1013904223u;
            v = (uint8_t) (seed >> 24);
        }
        UastcBlock b;
        if (!UnpackUastc(data, &b))
            continue;
        ++valid;
        uint8_t px[16][4], out[16];
        DecodeUastc(b, px);
        UastcToAstc(b, out);
        UastcToBc7(b, out);
        UastcToEtc1(b, px, out);
        UastcToEacA8(b, px, out);
        UastcToBc1(b, px, out);
    }
    EXPECT_GT(valid, 2500u);
}

// 16-bit pixels are the RGBA32 pixels rounded to the channel widths, as the reference packs them.
TEST(Uastc, SixteenBitPixelsMatchTheReference)
{
    struct Case { TranscoderFormat m_Format; const char* m_Target; uint32_t m_Bits[4]; };
    const Case cases[] = {
        { cTFRGB565, "RGB565", { 5, 6, 5, 0 } },
        { cTFRGBA4444, "RGBA4444", { 4, 4, 4, 4 } },
    };
    for (const Case& c : cases)
        for (const char* name : kFixtures)
        {
            Opened f;
            ASSERT_TRUE(OpenFixture(name, &f)) << name;
            for (uint32_t level = 0; level < GetLevelCount(f.m_File, 0); ++level)
            {
                LevelInfo info;
                ASSERT_EQ(RESULT_OK, GetLevelInfo(f.m_File, 0, level, &info));
                const uint32_t pixels = info.m_Width * info.m_Height;
                std::vector<uint16_t> got(pixels);
                ASSERT_EQ(RESULT_OK, TranscodeLevel(f.m_File, 0, level, c.m_Format, &got[0], pixels));
                std::string ref = ReadReference(name, c.m_Target, level);
                ASSERT_EQ(pixels * 4u, ref.size());
                for (uint32_t i = 0; i < pixels; ++i)
                {
                    uint32_t shift = 16;
                    for (uint32_t k = 0; k < 4; ++k)
                    {
                        const uint32_t bits = c.m_Bits[k];
                        if (!bits)
                            continue;
                        shift -= bits;
                        const uint32_t v = (got[i] >> shift) & ((1u << bits) - 1);
                        const uint32_t expanded = (v << (8 - bits)) | (v >> (2 * bits - 8));
                        ASSERT_EQ((uint8_t) ref[i * 4 + k], expanded) << name << " " << c.m_Target << " level " << level << " pixel " << i << " channel " << k;
                    }
                }
            }
        }
}
