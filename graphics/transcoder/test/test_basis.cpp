// The transcoder against the reference tool's own transcodes, and against bad files.
#include <random>

#include <gtest/gtest.h>

#include "transcoder_test_util.h"

using namespace zvBasis;
using namespace zvTranscoderTest;

// Compares what TranscodeLevel writes with stored reference data, byte for byte for ETC1 and
// RGBA32. The 16-bit targets are measured against the RGBA32 decode, so their result means
// something only while that comparison holds. The later tests work on raw file bytes: they patch
// or damage a copy of a good file, then expect a particular result from Open or a clean one from
// the calls after it. Those calls have a fixed order, Open, StartTranscoding, TranscodeLevel,
// Close, and the output size passed to TranscodeLevel counts blocks or pixels, not bytes.
static const char* kFixtures[] = { "photo", "mips", "alpha", "gray", "wide" };

// ETC1S is a subset of ETC1: our blocks must be the reference's, bit for bit, on every level.
TEST(Basis, Etc1EqualsReferenceBlocks)
{
    for (const char* name : kFixtures)
    {
        Opened f;
        ASSERT_TRUE(OpenFixture(name, &f)) << name;
        std::vector<std::string> ref = ReadKtxLevels(ReadFixture(std::string(name) + ".etc1.ktx"));
        ASSERT_EQ(ref.size(), GetLevelCount(f.m_File, 0)) << name;
        for (uint32_t level = 0; level < ref.size(); ++level)
        {
            LevelInfo info;
            ASSERT_EQ(RESULT_OK, GetLevelInfo(f.m_File, 0, level, &info));
            std::string out(info.m_TotalBlocks * 8, '\0');
            // The capacity is given in blocks, while the string holds 8 bytes for each ETC1 block.
            ASSERT_EQ(RESULT_OK, TranscodeLevel(f.m_File, 0, level, cTFETC1_RGB, &out[0], info.m_TotalBlocks));
            ASSERT_EQ(ref[level].size(), out.size()) << name << " level " << level;
            for (uint32_t b = 0; b < info.m_TotalBlocks; ++b)
                ASSERT_EQ(0, memcmp(&ref[level][b * 8], &out[b * 8], 8)) << name << " level " << level << " block " << b;
        }
    }
}

// The decoded pixels, alpha included, are exactly the reference's.
TEST(Basis, Rgba32EqualsReferencePixels)
{
    for (const char* name : kFixtures)
    {
        Opened f;
        ASSERT_TRUE(OpenFixture(name, &f)) << name;
        EXPECT_EQ(std::string(name) == "alpha", HasAlpha(f.m_File)) << name;
        for (uint32_t level = 0; level < GetLevelCount(f.m_File, 0); ++level)
        {
            std::string ref = ReadReferenceRgba(name, level);
            std::string out = DecodeRgba32(f.m_File, level);
            // Without this, a missing reference and an empty decode would have equal sizes and
            // pass.
            ASSERT_FALSE(ref.empty());
            ASSERT_EQ(ref.size(), out.size()) << name << " level " << level;
            size_t diff = 0;
            // Stops at the first differing byte, or at the size when there is none. Byte 10, for
            // example, is reported as pixel 10 / 4 = 2.
            while (diff < out.size() && out[diff] == ref[diff])
                ++diff;
            EXPECT_EQ(out.size(), diff) << name << " level " << level << " first difference at pixel " << diff / 4;
        }
    }
}

// A row pitch wider than the level leaves the padding alone; too small an output is refused.
TEST(Basis, UncompressedLayout)
{
    Opened f;
    ASSERT_TRUE(OpenFixture("photo", &f));
    std::string ref = DecodeRgba32(f.m_File, 0);
    const uint32_t w = 64, h = 48, pitch = 70;
    // The filler shows whether padding is written. Each row has 70 - 64 = 6 spare pixels, and the
    // loop below looks at the first byte of them, which is byte 256 in row 0.
    std::vector<uint8_t> out(pitch * h * 4, 0xCD);
    ASSERT_EQ(RESULT_OK, TranscodeLevel(f.m_File, 0, 0, cTFRGBA32, out.data(), pitch * h, pitch, h));
    for (uint32_t y = 0; y < h; ++y)
    {
        ASSERT_EQ(0, memcmp(&out[y * pitch * 4], &ref[y * w * 4], w * 4)) << y;
        EXPECT_EQ(0xCD, out[(y * pitch + w) * 4]);
    }
    // One pixel short of 64x48, then one block short of the 16x12 blocks that level needs. The two
    // calls after these offer the full 64x48 capacity, so there it is the level index and the
    // format value that must be refused.
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, TranscodeLevel(f.m_File, 0, 0, cTFRGBA32, out.data(), w * h - 1));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, TranscodeLevel(f.m_File, 0, 0, cTFBC7_RGBA, out.data(), 16 * 12 - 1));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, TranscodeLevel(f.m_File, 0, 1, cTFRGBA32, out.data(), w * h));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, TranscodeLevel(f.m_File, 0, 0, (TranscoderFormat) 7, out.data(), w * h));
    // 48 is not a power of two: PVRTC1 cannot hold this level.
    EXPECT_EQ(RESULT_UNSUPPORTED, TranscodeLevel(f.m_File, 0, 0, cTFPVRTC1_4_RGB, out.data(), 16 * 16));
}

// 16-bit targets hold the RGBA32 decode, each channel rounded to its bits.
TEST(Basis, SixteenBitTargets)
{
    Opened f;
    ASSERT_TRUE(OpenFixture("alpha", &f));
    std::string rgba = DecodeRgba32(f.m_File, 0);
    const uint32_t pixels = 128 * 128;
    std::vector<uint8_t> c565(pixels * 2), c4444(pixels * 2);
    ASSERT_EQ(RESULT_OK, TranscodeLevel(f.m_File, 0, 0, cTFRGB565, c565.data(), pixels));
    ASSERT_EQ(RESULT_OK, TranscodeLevel(f.m_File, 0, 0, cTFRGBA4444, c4444.data(), pixels));
    for (uint32_t i = 0; i < pixels; ++i)
    {
        const uint8_t* p = (const uint8_t*) &rgba[i * 4];
        // Both formats are read low byte first. Red sits in the top bits, and in 4444 alpha takes
        // the lowest four.
        uint32_t v565 = c565[i * 2] | (c565[i * 2 + 1] << 8), v4444 = c4444[i * 2] | (c4444[i * 2 + 1] << 8);
        uint32_t got565[3] = { v565 >> 11, (v565 >> 5) & 63, v565 & 31 };
        uint32_t max565[3] = { 31, 63, 31 };
        // The bound is half a step of the channel, about 4.11 for 5 bits and 2.02 for 6, plus a
        // little for floating point. It tells rounding from truncation: a red of 7 must become 1
        // (8.2), because 0 would be 7 away.
        for (int c = 0; c < 3; ++c)
            ASSERT_LE(fabs(got565[c] * 255.0 / max565[c] - p[c]), 255.0 / max565[c] / 2 + 0.01) << i;
        // 15 * 17 = 255, so a step is 17 and correct rounding is at most 8.5 off.
        for (int c = 0; c < 4; ++c)
            ASSERT_LE(fabs(((v4444 >> (12 - 4 * c)) & 15) * 17.0 - p[c]), 8.51) << i;
    }
}

// Overwrites bytes in place, lowest first, so 0x4274 is stored as 0x74, 0x42. The range must
// already lie inside the string, and bytes must not exceed 4, the width of value.
static void PutLE(std::string* data, size_t offset, uint32_t value, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; ++i)
        (*data)[offset + i] = (char) (value >> (8 * i));
}

// Recomputes both CRCs so that a changed field reaches the range checks behind them.
static void FixCrcs(std::string* data)
{
    const uint8_t* p = (const uint8_t*) data->data();
    uint32_t data_size = p[8] | (p[9] << 8) | (p[10] << 16) | ((uint32_t) p[11] << 24);
    // A test may have set a data size that runs past the end; the data CRC is then left as it was,
    // since computing it would read outside the string. The size_t cast keeps the sum from
    // wrapping at 32 bits.
    if (77 + (size_t) data_size <= data->size())
        PutLE(data, 12, Crc16(p + 77, data_size, 0), 2);
    // Must come last: the header CRC covers bytes 8 to 76, which include the data CRC stored at
    // 12.
    PutLE(data, 6, Crc16(p + 8, 69, 0), 2);
}

// CRC-16/GENIBUS: its check value, and every length split in two (the four-byte steps and the byte tail
// must chain like one pass).
TEST(Basis, Crc16)
{
    EXPECT_EQ(0xD64E, Crc16("123456789", 9, 0));
    const char text[] = "The quick brown fox jumps over the lazy dog";
    const uint32_t n = (uint32_t) strlen(text);
    const uint16_t whole = Crc16(text, n, 0);
    // The CRC of the first part seeds the second. Splits at 0 and n leave one part empty, so an
    // empty input must hand its seed back unchanged.
    for (uint32_t split = 0; split <= n; ++split)
        EXPECT_EQ(whole, Crc16(text + split, n - split, Crc16(text, split, 0))) << split;
}

// Each case changes one field in a fresh copy of a good file, so the expected result can be put
// down to that field. Cases with m_FixCrc false leave the CRCs stale and are the ones that expect
// RESULT_CRC_MISMATCH.
TEST(Basis, BadFilesFailOpen)
{
    std::string good = ReadFixture("photo.basis");
    // Keeps the patch offsets below, the highest being 120, inside the string.
    ASSERT_GT(good.size(), 200u);
    struct Case
    {
        const char* m_What;
        size_t      m_Offset;   // header or slice field to change (slice table at 77)
        uint32_t    m_Value;
        uint32_t    m_Bytes;
        bool        m_FixCrc;
        Result      m_Expect;
    };
    const Case cases[] = {
        { "signature", 0, 0x4274, 2, true, RESULT_INVALID_HEADER },
        { "version", 2, 0x99, 2, true, RESULT_INVALID_HEADER },
        { "header size", 4, 76, 2, true, RESULT_INVALID_HEADER },
        { "header crc", 6, 0x1234, 2, false, RESULT_CRC_MISMATCH },
        { "data size past end", 8, 0x7FFFFFFF, 4, true, RESULT_INVALID_HEADER },
        { "data byte", 120, 0x5A, 1, false, RESULT_CRC_MISMATCH },
        { "no slices", 14, 0, 3, true, RESULT_INVALID_HEADER },
        { "slices past end", 14, 0xFFFFFF, 3, true, RESULT_INVALID_HEADER },
        { "more images than slices", 17, 2, 3, true, RESULT_INVALID_HEADER },
        { "texture format", 20, 2, 1, true, RESULT_INVALID_HEADER },
        { "texture type", 23, 9, 1, true, RESULT_INVALID_HEADER },
        { "endpoint codebook offset", 41, 0xFFFFFFF0, 4, true, RESULT_INVALID_HEADER },
        { "selector codebook size", 54, 0xFFFFFF, 3, true, RESULT_INVALID_HEADER },
        { "tables size", 61, 0, 4, true, RESULT_INVALID_HEADER },
        { "slice table offset", 65, 0xFFFFFFFF, 4, true, RESULT_INVALID_HEADER },
        { "slice table inside header", 65, 10, 4, true, RESULT_INVALID_HEADER },
        { "slice image index", 77 + 0, 1, 3, true, RESULT_INVALID_HEADER },
        { "slice width 0", 77 + 5, 0, 2, true, RESULT_INVALID_HEADER },
        { "slice blocks disagree with width", 77 + 9, 17, 2, true, RESULT_INVALID_HEADER },
        { "slice offset", 77 + 13, 0xFFFFFFFF, 4, true, RESULT_INVALID_HEADER },
        { "slice size", 77 + 17, 0x7FFFFFFF, 4, true, RESULT_INVALID_HEADER },
    };
    for (const Case& c : cases)
    {
        std::string data = good;
        PutLE(&data, c.m_Offset, c.m_Value, c.m_Bytes);
        if (c.m_FixCrc)
            FixCrcs(&data);
        // Starts as a non-null value so that the null check below proves Open clears the handle on
        // failure.
        HFile file = (HFile) 1;
        EXPECT_EQ(c.m_Expect, Open(data.data(), (uint32_t) data.size(), OpenParams(), &file)) << c.m_What;
        EXPECT_EQ(nullptr, file) << c.m_What;
    }
    // The last two are cut one byte short, of the 77-byte header and of the whole file. The second
    // expects RESULT_INVALID_HEADER, so the length has to be checked before the data CRC.
    const std::string not_basis[] = { std::string(), std::string("not a texture"), std::string(200, 'x'), good.substr(0, 76),
                                      good.substr(0, good.size() - 1) };
    for (const std::string& data : not_basis)
    {
        HFile file = 0;
        EXPECT_EQ(RESULT_INVALID_HEADER, Open(data.data(), (uint32_t) data.size(), OpenParams(), &file)) << data.size();
    }
}

// Damaged codebooks, tables and slices (with the CRC checks off, as a hostile file would need) either
// decode to something or fail with a result; never a read outside the data (ASan watches).
TEST(Basis, DamagedStreamsFailCleanly)
{
    const char* names[] = { "photo", "alpha" };
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(1234);
    uint32_t failures = 0, runs = 0;
    for (const char* name : names)
    {
        std::string good = ReadFixture(std::string(name) + ".basis");
        // Damage lands after the slice table, which Open checks itself.
        const uint32_t slices = (uint8_t) good[14] | ((uint8_t) good[15] << 8);
        // Slice entries take 23 bytes each from offset 77, so one slice puts the start at 100 and
        // two put it at 123.
        const size_t start = 77 + slices * 23;
        for (int iter = 0; iter < 120; ++iter)
        {
            std::string data = good;
            const uint32_t flips = 1 + rng() % 4;
            // The XOR value is 1 to 255, so each hit changes its byte, though two hits on the same
            // byte may cancel out.
            for (uint32_t k = 0; k < flips; ++k)
                data[start + rng() % (data.size() - start)] ^= (char) (1 + rng() % 255);
            OpenParams params;
            // With the checks on, Open would stop at the data CRC and the decoders would not see
            // the damage.
            params.m_CheckCrc = false;
            HFile file = 0;
            ASSERT_EQ(RESULT_OK, Open(data.data(), (uint32_t) data.size(), params, &file));
            Result r = StartTranscoding(file);
            if (r == RESULT_OK)
            {
                std::vector<uint8_t> out(128 * 128 * 4);
                for (TranscoderFormat t : { cTFETC1_RGB, cTFRGBA32, cTFBC7_RGBA })
                {
                    // 128x128 pixels, or the same area as 32x32 blocks of 4x4. The buffer is sized
                    // for RGBA32, the largest of the three.
                    Result tr = TranscodeLevel(file, 0, 0, t, out.data(), t == cTFRGBA32 ? 128 * 128 : 32 * 32);
                    EXPECT_TRUE(tr == RESULT_OK || tr == RESULT_INVALID_DATA) << ResultToString(tr);
                    // A run can add up to three here, one per format, but adds just one when
                    // StartTranscoding fails. The final bound, 60 for 240 runs, applies to this
                    // sum.
                    failures += tr != RESULT_OK;
                }
            }
            else
            {
                EXPECT_TRUE(r == RESULT_INVALID_DATA || r == RESULT_UNSUPPORTED) << ResultToString(r);
                ++failures;
            }
            ++runs;
            // Open succeeded, so the handle is closed even when StartTranscoding failed.
            Close(file);
        }
    }
    // Most damage must be noticed, not silently decoded.
    EXPECT_GT(failures, runs / 4);
}

TEST(Basis, UastcIsTranscoded)
{
    std::string data = ReadFixture("uastc.basis");
    HFile file = 0;
    ASSERT_EQ(RESULT_OK, Open(data.data(), (uint32_t) data.size(), OpenParams(), &file));
    EXPECT_FALSE(IsEtc1s(file));
    EXPECT_EQ(1u, GetLevelCount(file, 0));
    uint8_t out[8 * 8 * 16];
    // UASTC files need StartTranscoding too: the same call with the same buffer is refused before
    // it and succeeds after it.
    EXPECT_EQ(RESULT_NOT_STARTED, TranscodeLevel(file, 0, 0, cTFBC7_RGBA, out, 64));
    EXPECT_EQ(RESULT_OK, StartTranscoding(file));
    EXPECT_EQ(RESULT_OK, TranscodeLevel(file, 0, 0, cTFBC7_RGBA, out, 64));
    Close(file);
}

// A UASTC slice holds exactly its level's blocks.
TEST(Basis, UastcSliceOfTheWrongSizeIsRefused)
{
    std::string data = ReadFixture("uastc.basis");
    HFile file = 0;
    OpenParams params;
    // The edit below leaves the stored CRCs stale, so they must be ignored for Open to get as far
    // as the slice size.
    params.m_CheckCrc = false;
    // Byte 65 of the header holds the file offset of the slice table; the size field is 17 bytes
    // into an entry.
    const uint32_t slice = ReadU32(data, 65);
    data[slice + 17] = (char) ((uint8_t) data[slice + 17] - 16); // one block short
    EXPECT_EQ(RESULT_INVALID_HEADER, Open(data.data(), (uint32_t) data.size(), params, &file));
    EXPECT_EQ(nullptr, file);
}
