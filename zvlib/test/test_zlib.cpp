/*
 * Runs zvlib's buffer inflate and deflate against fixture files and checks the bytes, the result
 * codes and the sizes of the output pieces. Output arrives through a callback: Collector::Write
 * gets the Collector as its context, appends each piece and can refuse one to force a failure.
 * Inflate wraps the decompression call, so a test supplies only the input and a fresh Collector.
 * Deflate output is checked both by Python's zlib and by inflating it again, so a mistake shared
 * by both directions would still show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvlib/test/codec_test_util.h"
#include "zvlib/zlib.h"

using namespace zvCodecTest;

// Collects the output and the size of every piece; refuses the piece numbered m_RefuseAt.
struct Collector
{
    // With -1 no piece is refused, since the piece count compared with it starts at 0.
    Collector() : m_RefuseAt(-1) {}
    std::vector<uint8_t>  m_Data;
    std::vector<uint32_t> m_Pieces;
    int                   m_RefuseAt;

    static bool Write(void* context, const void* buffer, uint32_t size)
    {
        Collector* self = (Collector*)context;
        // The count is taken before the piece is recorded, so it is the zero-based number of the
        // current piece. With m_RefuseAt 2, pieces 0 and 1 are stored, the next call returns
        // false, and m_Pieces stays at size 2.
        if ((int)self->m_Pieces.size() == self->m_RefuseAt)
            return false;
        self->m_Pieces.push_back(size);
        // A piece of size 0 adds no bytes here but still has its entry in m_Pieces, which lets a
        // test see an empty final call.
        self->m_Data.insert(self->m_Data.end(), (const uint8_t*)buffer, (const uint8_t*)buffer + size);
        return true;
    }
};

static zvZlib::Result Inflate(const std::vector<uint8_t>& in, Collector* out)
{
    return zvZlib::InflateBuffer(in.data(), (uint32_t)in.size(), out, Collector::Write);
}

// Data from gzip and from python's zlib; the header is detected by itself.
TEST(Zlib, InflatesGzipAndZlibData)
{
    struct Case { const char* compressed; const char* plain; };
    const Case cases[] = {
        { "text.gz",    "text.bin" },
        { "text.zlib",  "text.bin" },
        { "exact.zlib", "exact.bin" },
    };
    for (const Case& c : cases)
    {
        Collector out;
        EXPECT_EQ(zvZlib::RESULT_OK, Inflate(ReadFile(Fixture(c.compressed)), &out)) << c.compressed;
        EXPECT_TRUE(out.m_Data == ReadFile(Fixture(c.plain))) << c.compressed;
        for (uint32_t piece : out.m_Pieces)
            EXPECT_LE(piece, 16384u);
    }
}

// Exactly one chunk of output: the full chunk, then an empty one that finds the end of the stream.
TEST(Zlib, OutputOfExactlyOneChunk)
{
    Collector out;
    ASSERT_EQ(zvZlib::RESULT_OK, Inflate(ReadFile(Fixture("exact.zlib")), &out));
    EXPECT_EQ((std::vector<uint32_t>{ 16384, 0 }), out.m_Pieces);
}

TEST(Zlib, InflateRejectsBadData)
{
    std::vector<uint8_t> text = ReadFile(Fixture("text.zlib"));
    std::vector<uint8_t> gz = ReadFile(Fixture("text.gz"));
    std::vector<uint8_t> corrupt = text;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    // The last byte belongs to the Adler-32 trailer, so the compressed data itself is intact and
    // only the final check can fail.
    std::vector<uint8_t> bad_checksum = text;
    bad_checksum.back() ^= 1;
    struct Case { const char* what; std::vector<uint8_t> data; };
    // Dropping 4 bytes from the gzip data removes just the length field of its trailer, so the
    // whole deflate stream is present and the input must still be rejected. The two-byte case
    // holds a complete zlib header with nothing after it.
    const Case cases[] = {
        { "raw deflate",       ReadFile(Fixture("raw.deflate")) },
        { "needs dictionary",  ReadFile(Fixture("dict.zlib")) },
        { "truncated zlib",    std::vector<uint8_t>(text.begin(), text.begin() + text.size() / 2) },
        { "truncated gzip",    std::vector<uint8_t>(gz.begin(), gz.end() - 4) },
        { "header only",       std::vector<uint8_t>(text.begin(), text.begin() + 2) },
        { "empty",             std::vector<uint8_t>() },
        { "corrupt",           corrupt },
        { "bad checksum",      bad_checksum },
        { "not compressed",    ReadFile(Fixture("text.bin")) },
    };
    for (const Case& c : cases)
    {
        // Only the result is checked: pieces may already have been delivered before the error is
        // found.
        Collector out;
        EXPECT_EQ(zvZlib::RESULT_DATA_ERROR, Inflate(c.data, &out)) << c.what;
    }
}

TEST(Zlib, TrailingBytesAreIgnored)
{
    std::vector<uint8_t> data = ReadFile(Fixture("text.zlib"));
    data.insert(data.end(), { 'j', 'u', 'n', 'k' });
    Collector out;
    EXPECT_EQ(zvZlib::RESULT_OK, Inflate(data, &out));
    EXPECT_TRUE(out.m_Data == ReadFile(Fixture("text.bin")));
}

TEST(Zlib, WriterRefusalStopsBothWays)
{
    std::vector<uint8_t> text = ReadFile(Fixture("text.bin"));
    // 0 refuses the very first piece, 2 refuses after two were accepted. The text must therefore
    // be long enough to give a third piece in both directions, or the refusal would not happen.
    for (int refuse_at : { 0, 2 })
    {
        Collector in;
        in.m_RefuseAt = refuse_at;
        EXPECT_EQ(zvZlib::RESULT_ERRNO, Inflate(ReadFile(Fixture("text.zlib")), &in));
        EXPECT_EQ((size_t)refuse_at, in.m_Pieces.size());

        // Level 0 stores, so the output spans several chunks.
        Collector out;
        out.m_RefuseAt = refuse_at;
        EXPECT_EQ(zvZlib::RESULT_ERRNO, zvZlib::DeflateBuffer(text.data(), (uint32_t)text.size(), 0, &out, Collector::Write));
        EXPECT_EQ((size_t)refuse_at, out.m_Pieces.size());
    }
}

TEST(Zlib, DeflateRejectsInvalidLevel)
{
    Collector out;
    const char text[] = "abc";
    // zlib accepts levels -1 to 9, so 10 is just past the end; the error must come before any
    // output is written.
    EXPECT_EQ(zvZlib::RESULT_STREAM_ERROR, zvZlib::DeflateBuffer(text, 3, 10, &out, Collector::Write));
    EXPECT_TRUE(out.m_Pieces.empty());
}

// Our deflate output, read back by python's zlib, gives the input at every level.
TEST(Zlib, DeflateOutputReadsInPython)
{
    TempDir dir;
    std::string plain = Fixture("text.bin");
    std::vector<uint8_t> text = ReadFile(plain);
    // -1 selects zlib's default level, 0 stores without compressing, and 1 and 9 are the fastest
    // and the strongest.
    for (int level : { -1, 0, 1, 9 })
    {
        Collector out;
        ASSERT_EQ(zvZlib::RESULT_OK, zvZlib::DeflateBuffer(text.data(), (uint32_t)text.size(), level, &out, Collector::Write));
        for (uint32_t piece : out.m_Pieces)
            EXPECT_LE(piece, 16384u);
        std::string file = dir / ("level" + std::to_string(level) + ".z");
        WriteFile(file, out.m_Data.data(), out.m_Data.size());
        std::string check = std::string(PYTHON) + " -c 'import sys, zlib; a, b = sys.argv[1:]; "
                            "sys.exit(0 if zlib.decompress(open(a, \"rb\").read()) == open(b, \"rb\").read() else 1)' "
                            + file + " " + plain;
        EXPECT_EQ(0, RunCommand(check)) << "level " << level;

        Collector back;
        EXPECT_EQ(zvZlib::RESULT_OK, Inflate(out.m_Data, &back));
        EXPECT_TRUE(back.m_Data == text);
    }
}

TEST(Zlib, EmptyInputRoundTrips)
{
    Collector out;
    // Deflating nothing still produces a header, an empty block and a checksum, so this inflates
    // successfully while a zero-byte input is a data error.
    ASSERT_EQ(zvZlib::RESULT_OK, zvZlib::DeflateBuffer("", 0, 6, &out, Collector::Write));
    Collector back;
    EXPECT_EQ(zvZlib::RESULT_OK, Inflate(out.m_Data, &back));
    EXPECT_TRUE(back.m_Data.empty());
}

TEST(Zlib, ToResultMapsEveryCode)
{
    struct Case { int code; zvZlib::Result result; };
    // The codes -7 and 3 lie one step outside zlib's range of -6 to 2 and check the fallback at
    // both ends.
    const Case cases[] = {
        { 0, zvZlib::RESULT_OK },          { 1, zvZlib::RESULT_STREAM_END },   { 2, zvZlib::RESULT_NEED_DICT },
        { -1, zvZlib::RESULT_ERRNO },      { -2, zvZlib::RESULT_STREAM_ERROR }, { -3, zvZlib::RESULT_DATA_ERROR },
        { -4, zvZlib::RESULT_MEM_ERROR },  { -5, zvZlib::RESULT_BUF_ERROR },   { -6, zvZlib::RESULT_VERSION_ERROR },
        { -7, zvZlib::RESULT_UNKNOWN },    { 3, zvZlib::RESULT_UNKNOWN },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, zvZlib::ToResult(c.code)) << c.code;
}
