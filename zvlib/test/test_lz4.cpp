/*
 * Decodes LZ4 blocks made by python-lz4, compresses the same inputs for Python to read back, and
 * feeds the decoders damaged blocks and out-of-range sizes. The fixture inputs are listed by name
 * in inputs.txt, so one name ties a plain .bin file to its compressed blocks. Two decoders run
 * side by side: DecompressBuffer takes a capacity and reports the decoded size, while
 * DecompressBufferFast must be told the exact size. The last test goes through the plain
 * functions, whose int results carry the same numbers as the zvLZ4 result codes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvlib/lz4.h"
#include "zvlib/test/codec_test_util.h"

using namespace zvCodecTest;

// Blocks from python-lz4 (lz4.block.compress, store_size=False), fast and high compression.
TEST(LZ4, DecodesPythonBlocks)
{
    for (const std::string& name : ReadLines(Fixture("inputs.txt")))
    {
        std::vector<uint8_t> plain = ReadFile(Fixture(name + ".bin"));
        for (const char* suffix : { ".lz4", ".hc.lz4" })
        {
            std::vector<uint8_t> block = ReadFile(Fixture(name + suffix));
            // The 100 spare bytes make the capacity differ from the decoded size, so the reported
            // size has to come from the block itself. The 0xEE fill keeps unwritten output from
            // passing as zeros, and -7 would show a size that was never set.
            std::vector<uint8_t> out(plain.size() + 100, 0xEE);
            int size = -7;
            EXPECT_EQ(zvLZ4::RESULT_OK, zvLZ4::DecompressBuffer(block.data(), (uint32_t)block.size(), out.data(),
                                                                (uint32_t)out.size(), &size)) << name << suffix;
            ASSERT_EQ((int)plain.size(), size) << name << suffix;
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin())) << name << suffix;

            // The exact-size decoder writes exactly that many bytes into a buffer of exactly that size.
            std::vector<uint8_t> exact(plain.size());
            EXPECT_EQ(zvLZ4::RESULT_OK, zvLZ4::DecompressBufferFast(block.data(), (uint32_t)block.size(),
                                                                    exact.data(), (uint32_t)exact.size())) << name << suffix;
            EXPECT_TRUE(exact == plain) << name << suffix;
        }
    }
}

// Our blocks, read back by python-lz4 and by ourselves.
TEST(LZ4, CompressedBlocksReadInPython)
{
    TempDir dir;
    for (const std::string& name : ReadLines(Fixture("inputs.txt")))
    {
        std::string plain_file = Fixture(name + ".bin");
        std::vector<uint8_t> plain = ReadFile(plain_file);
        int bound = 0;
        ASSERT_EQ(zvLZ4::RESULT_OK, zvLZ4::MaxCompressedSize((int)plain.size(), &bound));
        // CompressBuffer is given no output capacity, so the caller has to provide the worst-case
        // size from MaxCompressedSize, or the compressor could write past the end.
        std::vector<uint8_t> block(bound);
        int size = 0;
        ASSERT_EQ(zvLZ4::RESULT_OK, zvLZ4::CompressBuffer(plain.data(), (uint32_t)plain.size(), block.data(), &size)) << name;
        // A size of 0 or less must stop the test here, because the value is cast to size_t for the
        // file write below.
        ASSERT_GT(size, 0);
        ASSERT_LE(size, bound);

        std::string file = dir / (name + ".lz4");
        WriteFile(file, block.data(), (size_t)size);
        // Python exits with 0 only if the decoded block equals the plain file; a mismatch exits
        // with 1, and an exception in the decoder also ends in a non-zero status. The single
        // quotes protect the script's own double quotes from the shell.
        std::string check = std::string(PYTHON) + " -c 'import sys, lz4.block; a, b = sys.argv[1:]; "
                            "p = open(b, \"rb\").read(); "
                            "sys.exit(0 if lz4.block.decompress(open(a, \"rb\").read(), uncompressed_size=len(p)) == p else 1)' "
                            + file + " " + plain_file;
        EXPECT_EQ(0, RunCommand(check)) << name;

        std::vector<uint8_t> back(plain.size());
        int back_size = -1;
        EXPECT_EQ(zvLZ4::RESULT_OK, zvLZ4::DecompressBuffer(block.data(), (uint32_t)size, back.data(), (uint32_t)back.size(), &back_size));
        EXPECT_EQ((int)plain.size(), back_size);
        EXPECT_TRUE(back == plain) << name;
    }
}

TEST(LZ4, BrokenBlocksFail)
{
    std::vector<uint8_t> plain = ReadFile(Fixture("text.bin"));
    std::vector<uint8_t> block = ReadFile(Fixture("text.lz4"));
    // In LZ4 a length byte of 255 means that another length byte follows, so a block of nothing
    // but 0xFF never finishes its first literal length.
    std::vector<uint8_t> garbage(block.size(), 0xFF);
    struct Case { const char* what; std::vector<uint8_t> data; uint32_t capacity; };
    // The first two rows cut the input, the third leaves the block whole but offers one byte too
    // little room. Empty input is an error too: even a block that decodes to nothing has one token
    // byte, as SizeLimits shows.
    const Case cases[] = {
        { "truncated",        std::vector<uint8_t>(block.begin(), block.begin() + block.size() / 2), (uint32_t)plain.size() },
        { "last byte gone",   std::vector<uint8_t>(block.begin(), block.end() - 1),                  (uint32_t)plain.size() },
        { "output too small", block,                                                                   (uint32_t)plain.size() - 1 },
        { "garbage",          garbage,                                                                 (uint32_t)plain.size() },
        { "empty input",      std::vector<uint8_t>(),                                                  16 },
    };
    for (const Case& c : cases)
    {
        // Exactly sized heap blocks, so that any read or write outside them is caught.
        std::vector<uint8_t> in(c.data);
        std::vector<uint8_t> out(c.capacity);
        int size = 0;
        // Damaged input and a short output buffer share this one result code, so a caller can't
        // tell them apart by it. The size starts at 0 and must come back negative.
        EXPECT_EQ(zvLZ4::RESULT_OUTBUFFER_TOO_SMALL, zvLZ4::DecompressBuffer(in.data(), (uint32_t)in.size(), out.data(),
                                                                             c.capacity, &size)) << c.what;
        EXPECT_LT(size, 0) << c.what;
        EXPECT_EQ(zvLZ4::RESULT_OUTBUFFER_TOO_SMALL, zvLZ4::DecompressBufferFast(in.data(), (uint32_t)in.size(), out.data(),
                                                                                 c.capacity)) << c.what;
    }

    // A size that is not the block's own is refused by the exact-size decoder.
    std::vector<uint8_t> out(plain.size() + 1);
    // The block holds one byte less than the size asked for here. Unlike DecompressBuffer, this
    // decoder doesn't accept spare room.
    EXPECT_EQ(zvLZ4::RESULT_OUTBUFFER_TOO_SMALL, zvLZ4::DecompressBufferFast(block.data(), (uint32_t)block.size(), out.data(),
                                                                             (uint32_t)out.size()));
}

TEST(LZ4, SizeLimits)
{
    // Neither buffer is looked at when the capacity is over 1 GiB.
    int size = 0;
    EXPECT_EQ(zvLZ4::RESULT_OUTPUT_SIZE_TOO_LARGE, zvLZ4::DecompressBuffer(0, 100, 0, zvLZ4::MAX_OUTPUT_SIZE + 1, &size));
    EXPECT_EQ(-1, size);
    EXPECT_EQ(zvLZ4::RESULT_OUTPUT_SIZE_TOO_LARGE, zvLZ4::DecompressBufferFast(0, 100, 0, zvLZ4::MAX_OUTPUT_SIZE + 1));
    // 0x80000000 is 2^31, one more than a signed 32-bit int can hold.
    EXPECT_EQ(zvLZ4::RESULT_INPUT_SIZE_TOO_LARGE, zvLZ4::DecompressBuffer(0, 0x80000000u, 0, 16, &size));

    // Exactly 1 GiB of capacity is allowed (an empty block decodes to nothing).
    const uint8_t empty_block[1] = { 0 };
    uint8_t out[1];
    // The real buffer has one byte although 1 GiB is claimed. That works only because the single
    // zero token carries no literals, so nothing is written.
    EXPECT_EQ(zvLZ4::RESULT_OK, zvLZ4::DecompressBuffer(empty_block, 1, out, zvLZ4::MAX_OUTPUT_SIZE, &size));
    EXPECT_EQ(0, size);

    int bound = -1;
    EXPECT_EQ(zvLZ4::RESULT_OK, zvLZ4::MaxCompressedSize(0, &bound));
    EXPECT_GT(bound, 0);
    EXPECT_EQ(zvLZ4::RESULT_INPUT_SIZE_TOO_LARGE, zvLZ4::MaxCompressedSize(-1, &bound));
    EXPECT_EQ(0, bound);
    // 0x7F000000 still fits an int but lies above LZ4's own input limit of 0x7E000000, so a check
    // for negative sizes alone would let it through.
    EXPECT_EQ(zvLZ4::RESULT_INPUT_SIZE_TOO_LARGE, zvLZ4::MaxCompressedSize(0x7F000000, &bound));
    EXPECT_EQ(0, bound);

    // The one-byte buffer serves as both input and output, so the size has to be refused before
    // either is touched.
    EXPECT_EQ(zvLZ4::RESULT_COMPRESSION_FAILED, zvLZ4::CompressBuffer(out, 0x80000000u, out, &size));
    EXPECT_EQ(0, size);
}

TEST(LZ4, PlainSymbolsForwardAndAreExported)
{
    // sizeof counts the terminating null, so it is compressed with the text and the decoded copy
    // can be compared as a C string.
    const char text[] = "plain symbols, plain symbols, plain symbols";
    int bound = 0;
    EXPECT_EQ(0, LZ4MaxCompressedSize((int)sizeof(text), &bound));
    std::vector<uint8_t> block(bound);
    int size = 0;
    EXPECT_EQ(0, LZ4CompressBuffer(text, sizeof(text), block.data(), &size));
    char back[sizeof(text)];
    int back_size = 0;
    EXPECT_EQ(0, LZ4DecompressBuffer(block.data(), (uint32_t)size, back, sizeof(back), &back_size));
    EXPECT_EQ((int)sizeof(text), back_size);
    EXPECT_STREQ(text, back);
    // The capacity claimed is far more than `back` really has; the call must fail on the number
    // alone, before decoding.
    EXPECT_EQ((int)zvLZ4::RESULT_OUTPUT_SIZE_TOO_LARGE, LZ4DecompressBuffer(block.data(), (uint32_t)size, back, 0xFFFFFFFFu, &back_size));

    for (const char* name : { "LZ4DecompressBuffer", "LZ4CompressBuffer", "LZ4MaxCompressedSize" })
        EXPECT_TRUE(ArchiveExportsFunction(name)) << name;
}
