// The texture transcoding entry point: level buffers, capacities, channel packing, mapping failures
// and their log lines.
#include <thread>

#include <gtest/gtest.h>

#include <zvsdk/zvlib/log.h>

#include "../transcode.h"
#include "transcoder_test_util.h"

using namespace zvGraphics;
using namespace zvTranscoderTest;

namespace
{
    // Filled by CaptureLog and searched by Logged. No lock guards it, so the callback must not be
    // installed while several threads can log.
    std::vector<std::string> g_Lines;

    void CaptureLog(void*, const char* line)
    {
        g_Lines.push_back(line);
    }

    // Looks for the text as a substring of each line captured since the last clear. Neither the
    // order nor the number of matches is checked.
    bool Logged(const std::string& text)
    {
        for (const std::string& line : g_Lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Owns the buffers Transcode hands back, which are released with delete[]; unused entries stay
    // null and are harmless to delete. m_Count is the capacity on the way in and the number of
    // levels made on the way out, so each run needs a fresh object.
    struct Levels
    {
        uint8_t* m_Images[32] = { 0 };
        uint32_t m_Sizes[32] = { 0 };
        uint32_t m_Count = 32;
        ~Levels()
        {
            for (uint8_t* p : m_Images)
                delete[] p;
        }
    };

    // The file with its first block's mode code made the reserved one, and its checksum mended.
    std::string BreakFirstBlock(std::string data)
    {
        // The word at 65 gives the position of the slice record, and the word 13 bytes into that
        // record gives the position of the block data.
        const uint32_t slice = ReadU32(data, 65);
        const uint32_t block = ReadU32(data, slice + 13);
        // Only the low seven bits hold the mode code, so the top bit is kept: a byte of 0xFF
        // becomes 0xC5.
        data[block] = (char) (((uint8_t) data[block] & 0x80) | 0x45);
        // With the checksum mended, the damage shows up when the block is read and not as a
        // corrupt file.
        MendChecksums(&data);
        return data;
    }

    class TranscodeTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            g_Lines.clear();
            zvLib::SetDebugMode(true);
            zvSetCustomLogCallback(CaptureLog, 0);
        }
        void TearDown() override { zvSetCustomLogCallback(0, 0); }

        // The compression type is ETC1S for every file, even the UASTC ones, so the tests that
        // load uastc.basis also show that the label does not decide how the data is read.
        bool Run(const std::string& data, TextureFormat format, Levels* levels)
        {
            return Transcode("tex.texturec", data.data(), (uint32_t) data.size(), COMPRESSION_TYPE_BASIS_ETC1S, format,
                             levels->m_Images, levels->m_Sizes, &levels->m_Count);
        }
    };
}

TEST_F(TranscodeTest, TenLevelsGiveTenBuffers)
{
    Levels levels;
    ASSERT_TRUE(Run(ReadFixture("mips.basis"), TEXTURE_FORMAT_RGB_ETC1, &levels));
    EXPECT_EQ(10u, levels.m_Count);
    for (uint32_t i = 0; i < 10; ++i)
    {
        // Partial blocks round up: level 0 has 515 / 4 = 128 blocks a side, or 131072 bytes, while
        // the 2-pixel and 1-pixel levels each take one 8-byte block.
        uint32_t blocks = ((512 >> i) + 3) / 4;
        blocks = blocks ? blocks : 1;
        EXPECT_NE(nullptr, levels.m_Images[i]);
        EXPECT_EQ(blocks * blocks * 8, levels.m_Sizes[i]) << i;
    }
    EXPECT_EQ(nullptr, levels.m_Images[10]);
    EXPECT_TRUE(Logged("Transcoding: ")) ;
    // The line carries the numeric value of each format beside its name, so renumbering either
    // enum changes the expected text.
    EXPECT_TRUE(Logged("from 12 to 0 (TEXTURE_FORMAT_RGB_ETC1 -> cTFETC1_RGB)"));
}

// Levels past the caller's capacity are neither transcoded nor counted (ASan reports any leak).
TEST_F(TranscodeTest, StopsAtCapacity)
{
    Levels levels;
    levels.m_Count = 4;
    ASSERT_TRUE(Run(ReadFixture("mips.basis"), TEXTURE_FORMAT_RGBA_BC7, &levels));
    EXPECT_EQ(4u, levels.m_Count);
    EXPECT_NE(nullptr, levels.m_Images[3]);
    // Index 4 is the first one past the capacity, so it must still hold the null and zero that
    // Levels started with.
    EXPECT_EQ(nullptr, levels.m_Images[4]);
    EXPECT_EQ(0u, levels.m_Sizes[4]);
}

TEST_F(TranscodeTest, PvrtcLevelsArePaddedToEightPixels)
{
    Levels levels;
    ASSERT_TRUE(Run(ReadFixture("mips.basis"), TEXTURE_FORMAT_RGB_PVRTC_4BPPV1, &levels));
    ASSERT_EQ(10u, levels.m_Count);
    EXPECT_EQ(512u * 512 / 2, levels.m_Sizes[0]);
    // A 2x2 or 1x1 level is stored as 8x8 pixels: 64 pixels at 4 bits each make 32 bytes.
    EXPECT_EQ(32u, levels.m_Sizes[8]); // 2x2
    EXPECT_EQ(32u, levels.m_Sizes[9]); // 1x1
}

// Uncompressed output keeps the texture format's channels of each pixel at the start of the buffer;
// the reported size stays 4 bytes a pixel.
TEST_F(TranscodeTest, Rgba32IsPackedToTheFormatsChannels)
{
    struct Case { const char* m_Fixture; TextureFormat m_Format; uint32_t m_Channels; };
    const Case cases[] = {
        { "gray", TEXTURE_FORMAT_LUMINANCE, 1 },
        { "alpha", TEXTURE_FORMAT_LUMINANCE_ALPHA, 2 },
        { "photo", TEXTURE_FORMAT_RGB, 3 },
        { "alpha", TEXTURE_FORMAT_RGBA, 4 },
    };
    for (const Case& c : cases)
    {
        Levels levels;
        ASSERT_TRUE(Run(ReadFixture(std::string(c.m_Fixture) + ".basis"), c.m_Format, &levels)) << c.m_Fixture;
        std::string ref = ReadReferenceRgba(c.m_Fixture, 0);
        const size_t pixels = ref.size() / 4;
        // The size is compared with the four-channel reference for every case, even where fewer
        // channels are packed.
        ASSERT_EQ(ref.size(), levels.m_Sizes[0]);
        // Pixels lie m_Channels bytes apart in the output but 4 apart in the reference: for RGB,
        // pixel 5 starts at byte 15 against byte 20.
        for (size_t i = 0; i < pixels; ++i)
            ASSERT_EQ(0, memcmp(levels.m_Images[0] + i * c.m_Channels, &ref[i * 4], c.m_Channels)) << c.m_Fixture << " pixel " << i;
    }
    // A luminance picture's channels agree, so its one byte loses nothing.
    std::string gray = ReadReferenceRgba("gray", 0);
    for (size_t i = 0; i < gray.size(); i += 4)
        ASSERT_TRUE(gray[i] == gray[i + 1] && gray[i] == gray[i + 2]) << i;
}

TEST_F(TranscodeTest, FailuresAreLogged)
{
    struct Case { const char* m_What; std::string m_Data; TextureFormat m_Format; const char* m_Line; };
    // The cases fail at three stages: no target for the format, a header that does not validate,
    // and a level that cannot be transcoded. The PVRTC case must stay last, because a check after
    // the loop reads its log lines.
    const Case cases[] = {
        { "depth", ReadFixture("photo.basis"), TEXTURE_FORMAT_DEPTH, "Failed to texture format 6 to basis format" },
        { "float", ReadFixture("photo.basis"), TEXTURE_FORMAT_RGBA32F, "Failed to texture format 25 to basis format" },
        { "not basis", std::string(300, 'x'), TEXTURE_FORMAT_RGBA, "Failed to validate header (Basis) for file 'tex.texturec'" },
        { "empty", std::string(), TEXTURE_FORMAT_RGBA, "Failed to validate header (Basis) for file 'tex.texturec'" },
        { "bad UASTC block", BreakFirstBlock(ReadFixture("uastc.basis")), TEXTURE_FORMAT_RGBA_BC7, "Transcoding failed on level 0 for tex.texturec" },
        { "pvrtc of 64x48", ReadFixture("photo.basis"), TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1, "Transcoding failed on level 0 for tex.texturec" },
    };
    for (const Case& c : cases)
    {
        // Without this, a line left by an earlier case could satisfy the check for this one.
        g_Lines.clear();
        Levels levels;
        EXPECT_FALSE(Run(c.m_Data, c.m_Format, &levels)) << c.m_What;
        // The count started at 32, so a failed call has to reset it to zero, and it leaves no
        // buffer for the caller to free.
        EXPECT_EQ(0u, levels.m_Count) << c.m_What;
        EXPECT_EQ(nullptr, levels.m_Images[0]) << c.m_What;
        EXPECT_TRUE(Logged(c.m_Line)) << c.m_What;
    }
    // Still reads the lines of the loop's last case, whose height of 48 is not a power of two.
    EXPECT_TRUE(Logged("PVRTC1 needs power-of-two sizes"));
    g_Lines.clear();
    Levels levels;
    EXPECT_FALSE(Run(BreakFirstBlock(ReadFixture("uastc.basis")), TEXTURE_FORMAT_RGBA, &levels));
    EXPECT_TRUE(Logged("UASTC block 0 of level 0 is invalid (mode 19)"));
    EXPECT_TRUE(Logged("Transcoding failed on level 0 for tex.texturec"));
}

// A UASTC image goes through the same entry and format choice as an ETC1S one.
TEST_F(TranscodeTest, UastcImagesAreTranscoded)
{
    const std::string data = ReadFixture("uastc.basis");
    for (TextureFormat format : { TEXTURE_FORMAT_RGBA, TEXTURE_FORMAT_RGBA_ASTC_4x4, TEXTURE_FORMAT_RGB_ETC1, TEXTURE_FORMAT_RGBA_BC7 })
    {
        Levels levels;
        ASSERT_TRUE(Run(data, format, &levels)) << ToString(format);
        EXPECT_EQ(1u, levels.m_Count);
        EXPECT_NE(nullptr, levels.m_Images[0]);
    }
    // The lines are not cleared between formats, so this one check covers all four runs.
    EXPECT_FALSE(Logged("Transcoding failed"));
}

// The first calls may come from several loader threads at once.
TEST_F(TranscodeTest, ConcurrentFirstCalls)
{
    // CaptureLog appends to an unguarded vector, so it is removed before the threads start;
    // otherwise their log lines would race.
    zvSetCustomLogCallback(0, 0);
    zvLib::SetDebugMode(false);
    const std::string data = ReadFixture("photo.basis");
    Levels levels[6];
    std::vector<std::thread> threads;
    // Each thread writes only its own element of ok and levels. A plain bool array keeps the
    // elements in separate bytes, which a std::vector<bool> would not.
    bool ok[6] = { false };
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i]() { ok[i] = Run(data, TEXTURE_FORMAT_RGB_BC1, &levels[i]); });
    // All threads are joined before any assertion, since an ASSERT that returned early would
    // destroy joinable threads and end the process.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_TRUE(ok[i]);
        EXPECT_EQ(0, memcmp(levels[0].m_Images[0], levels[i].m_Images[0], levels[0].m_Sizes[0]));
    }
}

TEST(TranscodeNames, FormatsAndTargets)
{
    EXPECT_STREQ("TEXTURE_FORMAT_LUMINANCE", ToString(TEXTURE_FORMAT_LUMINANCE));
    EXPECT_STREQ("TEXTURE_FORMAT_RGBA_16BPP", ToString(TEXTURE_FORMAT_RGBA_16BPP));
    EXPECT_STREQ("TEXTURE_FORMAT_RGBA_BC7", ToString(TEXTURE_FORMAT_RGBA_BC7));
    // A format without a name gives an empty string and not null, which EXPECT_STREQ would tell
    // apart.
    EXPECT_STREQ("", ToString(TEXTURE_FORMAT_DEPTH));
    EXPECT_STREQ("", ToString(TEXTURE_FORMAT_RGB_PVRTC_2BPPV1));
    EXPECT_STREQ("cTFETC1_RGB", ToString(zvBasis::cTFETC1_RGB));
    EXPECT_STREQ("cTFETC2_EAC_RG11", ToString(zvBasis::cTFETC2_EAC_RG11));
    EXPECT_STREQ("", ToString((TranscoderFormat) 7));
    EXPECT_TRUE(IsFormatTranscoded(COMPRESSION_TYPE_BASIS_UASTC));
    EXPECT_TRUE(IsFormatTranscoded(COMPRESSION_TYPE_BASIS_ETC1S));
    EXPECT_FALSE(IsFormatTranscoded(COMPRESSION_TYPE_WEBP));
    EXPECT_FALSE(IsFormatTranscoded(COMPRESSION_TYPE_DEFAULT));
}

// The record form reads the bytes and compression type of a texture file's image.
TEST(TranscodeNames, ImageRecordForm)
{
    // These types are local to the test, so Transcode can only accept them as a template that
    // relies on the member names.
    struct Bytes { uint8_t* m_Data; uint32_t m_Count; };
    struct Image { Bytes m_Data; TextureCompressionType m_CompressionType; };
    std::string data = ReadFixture("photo.basis");
    Image image = { { (uint8_t*) &data[0], (uint32_t) data.size() }, COMPRESSION_TYPE_BASIS_ETC1S };
    Levels levels;
    ASSERT_TRUE(Transcode("tex", &image, TEXTURE_FORMAT_RGBA_ASTC_4x4, levels.m_Images, levels.m_Sizes, &levels.m_Count));
    EXPECT_EQ(1u, levels.m_Count);
    // The 64x48 picture makes 16 by 12 blocks of 16 bytes, 3072 in all.
    EXPECT_EQ(16u * 12 * 16, levels.m_Sizes[0]);
}
