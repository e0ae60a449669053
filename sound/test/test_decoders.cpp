// The WAV reader and the Ogg Vorbis decoder through the codec context, on files made at build time
// by sox and oggenc, with sox and oggdec as the references; hostile data gets result codes.
#include <gtest/gtest.h>

#include "sound/sound_codec.h"
#include "sound/test/sound_test_util.h"
#include "zvlib/test/test_util.h"

using namespace zvSoundCodec;
using namespace zvSoundTest;

namespace
{
    const std::string kFixtures = std::string(ZV_TEST_BINARY_DIR) + "/fixtures/";

    struct Codec : public ::testing::Test
    {
        void SetUp() override
        {
            NewCodecContextParams params;
            // PoolAndRegistry fills exactly this many decoders and expects the next one to be
            // refused, so change both together.
            params.m_MaxDecoders = 4;
            m_Context = New(params);
        }
        void TearDown() override
        {
            // Each test has to delete the decoders it opened. An ASSERT that leaves a test early
            // can therefore cause a second failure here.
            EXPECT_EQ(0u, GetOpenDecoderCount(m_Context));
            Delete(m_Context);
        }
        // Decodes to the end in chunks of `chunk` bytes; the result of the last call.
        Result DecodeAll(HDecoder d, std::string* out, uint32_t chunk = 4096)
        {
            std::vector<char> buffer(chunk);
            // Bounds the loop, so a decoder that never reports its end fails the test instead of
            // hanging it. With 7-byte chunks the limit is 700000 bytes.
            for (int guard = 0; guard < 100000; ++guard)
            {
                uint32_t got = 0;
                Result r = Decode(m_Context, d, buffer.data(), chunk, &got);
                if (r != RESULT_OK)
                    return r;
                // RESULT_OK with no bytes is the end of the stream, not an error.
                if (got == 0)
                    return RESULT_OK;
                // Appends without clearing, so a caller that reuses its string clears it first.
                // After an error the string keeps what earlier calls decoded.
                out->append(buffer.data(), got);
            }
            return RESULT_UNKNOWN_ERROR;
        }
        HCodecContext m_Context = 0;
    };

    // Builds one RIFF chunk whose declared size can differ from the real one. The default
    // 0xFFFFFFFF means the real size, so that value itself cannot be declared.
    std::string Chunk(const char* id, const std::string& content, uint32_t declared = 0xFFFFFFFF)
    {
        std::string s(id, 4);
        PutU32(&s, declared == 0xFFFFFFFF ? (uint32_t)content.size() : declared);
        s += content;
        // The pad byte is not counted in the size: "abc" declares 3 but takes 12 bytes with its
        // header.
        if (content.size() & 1)
            s.push_back(0);
        return s;
    }

    // Only the 16-byte body, without a chunk header. Values are not checked, so tests can build
    // formats the reader must refuse, such as a rate of 0.
    std::string Fmt(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits)
    {
        std::string s;
        PutU16(&s, format);
        PutU16(&s, channels);
        PutU32(&s, rate);
        PutU32(&s, rate * channels * bits / 8);
        PutU16(&s, (uint16_t)(channels * bits / 8));
        PutU16(&s, bits);
        return s;
    }

    std::string Riff(const std::string& chunks)
    {
        std::string s = "RIFF";
        // Counts the WAVE tag and the chunks, but not the 8 bytes before them; with no chunks it
        // is 4.
        PutU32(&s, (uint32_t)(4 + chunks.size()));
        return s + "WAVE" + chunks;
    }
}

TEST_F(Codec, WavHeaders)
{
    // 100 bytes are 50 frames of the 16-bit mono format below.
    const std::string pcm(100, '\x11');
    const std::string fmt = Chunk("fmt ", Fmt(1, 1, 22050, 16));
    struct Case { const char* what; std::string bytes; Result expect; uint32_t size; uint32_t rate; };
    // Refused rows hold 0 for size and rate, which are then not compared. "short" gives its length
    // because the zero bytes would end a C string early; its 11 bytes are one less than a RIFF
    // header. "fmt truncated" keeps 20 of 24 bytes, so the body lacks its last 4. The size in
    // "huge chunk" would wrap a 32-bit offset: 0xFFFFFFF0 plus 20 is 4.
    const Case cases[] = {
        { "no chunks", Riff(""), RESULT_INVALID_FORMAT, 0, 0 },
        { "short", std::string("RIFF\0\0\0\0WAV", 11), RESULT_INVALID_FORMAT, 0, 0 },
        { "bad magic", "RIFX" + Riff(fmt + Chunk("data", pcm)).substr(4), RESULT_INVALID_FORMAT, 0, 0 },
        { "plain", Riff(fmt + Chunk("data", pcm)), RESULT_OK, 100, 22050 },
        { "LIST first", Riff(Chunk("LIST", "INFOabcd") + fmt + Chunk("data", pcm)), RESULT_OK, 100, 22050 },
        { "data first", Riff(Chunk("data", pcm) + fmt), RESULT_OK, 100, 22050 },
        // an odd-sized chunk is followed by a pad byte, which the next chunk header comes after
        { "odd chunk", Riff(Chunk("LIST", "abc") + fmt + Chunk("data", pcm)), RESULT_OK, 100, 22050 },
        { "float", Riff(Chunk("fmt ", Fmt(3, 1, 44100, 32)) + Chunk("data", pcm)), RESULT_INVALID_FORMAT, 0, 0 },
        { "rate 0", Riff(Chunk("fmt ", Fmt(1, 1, 0, 16)) + Chunk("data", pcm)), RESULT_INVALID_FORMAT, 0, 0 },
        { "fmt truncated", Riff(Chunk("data", pcm) + fmt.substr(0, 20)), RESULT_INVALID_FORMAT, 0, 0 },
        { "no data", Riff(fmt), RESULT_INVALID_FORMAT, 0, 0 },
        { "no fmt", Riff(Chunk("data", pcm)), RESULT_INVALID_FORMAT, 0, 0 },
        // the declared size claims more than follows: only the bytes present are read
        { "oversized data", Riff(fmt + Chunk("data", pcm, 1000000)), RESULT_OK, 100, 22050 },
        { "huge chunk", Riff(Chunk("LIST", "ab", 0xFFFFFFF0) + fmt + Chunk("data", pcm)), RESULT_INVALID_FORMAT, 0, 0 },
        // a trailing partial frame is not played
        { "partial frame", Riff(fmt + Chunk("data", std::string(101, '\x22'))), RESULT_OK, 100, 22050 },
    };
    for (const Case& c : cases)
    {
        HDecoder d = 0;
        // The decoder reads from the caller's bytes, so the table entry has to outlive it.
        Result r = NewDecoder(m_Context, FORMAT_WAV, c.bytes.data(), (uint32_t)c.bytes.size(), &d);
        ASSERT_EQ(c.expect, r) << c.what;
        if (r != RESULT_OK)
            continue;
        Info info;
        GetInfo(m_Context, d, &info);
        EXPECT_EQ(c.size, info.m_Size) << c.what;
        EXPECT_EQ(c.rate, info.m_Rate) << c.what;
        std::string out;
        // Seven bytes do not divide into 2-byte frames, so reads end in the middle of samples: 100
        // bytes arrive as fourteen chunks of 7 and one of 2.
        EXPECT_EQ(RESULT_OK, DecodeAll(d, &out, 7));
        EXPECT_EQ(c.size, out.size()) << c.what;
        DeleteDecoder(m_Context, d);
    }
}

// Every prefix of a valid file opens or is refused, and never reads past its end (ASan).
TEST_F(Codec, WavTruncatedEverywhere)
{
    std::string wav = Riff(Chunk("LIST", "xyz") + Chunk("fmt ", Fmt(1, 2, 44100, 16)) + Chunk("data", std::string(64, 'a')));
    // The bound is inclusive, so the last round opens the whole file of 120 bytes and the first
    // one opens none.
    for (size_t n = 0; n <= wav.size(); ++n)
    {
        // Reading from wav directly would hide an overrun, because the rest of the file follows
        // the cut. At n = 0 the pointer may be null.
        std::vector<char> copy(wav.begin(), wav.begin() + n); // exactly n bytes on the heap
        HDecoder d = 0;
        if (NewDecoder(m_Context, FORMAT_WAV, copy.data(), (uint32_t)n, &d) != RESULT_OK)
            continue;
        std::string out;
        EXPECT_EQ(RESULT_OK, DecodeAll(d, &out));
        // A stereo 16-bit frame is 4 bytes. The samples start at byte 56, so a cut at 66 leaves 10
        // bytes, of which only 8 make whole frames.
        EXPECT_EQ(0u, out.size() % 4) << n;
        DeleteDecoder(m_Context, d);
    }
}

TEST_F(Codec, WavSkipAndReset)
{
    // In 8-bit mono a byte is a frame, so the byte counts below are also sample positions.
    std::string wav = MakeWav(1, 8, 8000, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
    HDecoder d = 0;
    ASSERT_EQ(RESULT_OK, NewDecoder(m_Context, FORMAT_WAV, wav.data(), (uint32_t)wav.size(), &d));
    char buffer[16];
    uint32_t got = 0, skipped = 0;
    ASSERT_EQ(RESULT_OK, Decode(m_Context, d, buffer, 3, &got));
    EXPECT_EQ(3u, got);
    // Asks for more than is left: 3 of the 10 bytes are read, so the skip reports 7 and still
    // succeeds.
    ASSERT_EQ(RESULT_OK, Skip(m_Context, d, 100, &skipped));
    EXPECT_EQ(7u, skipped);
    ASSERT_EQ(RESULT_OK, Decode(m_Context, d, buffer, 16, &got));
    EXPECT_EQ(0u, got);
    // Must also work from the end of the stream, and brings back the first sample.
    ASSERT_EQ(RESULT_OK, Reset(m_Context, d));
    ASSERT_EQ(RESULT_OK, Decode(m_Context, d, buffer, 16, &got));
    ASSERT_EQ(10u, got);
    EXPECT_EQ(1, buffer[0]);
    EXPECT_EQ(10, buffer[9]);
    DeleteDecoder(m_Context, d);
}

// sox's own files decode to the samples sox extracts from them.
TEST_F(Codec, WavFromSox)
{
    const char* names[] = { "tone_s16", "tone_u8" };
    for (const char* name : names)
    {
        std::string wav = zvTest::ReadFile(kFixtures + name + ".wav");
        std::string raw = zvTest::ReadFile(kFixtures + name + ".raw");
        // An empty reference would match a decoder that returns nothing.
        ASSERT_FALSE(raw.empty()) << name;
        HDecoder d = 0;
        ASSERT_EQ(RESULT_OK, NewDecoder(m_Context, FORMAT_WAV, wav.data(), (uint32_t)wav.size(), &d)) << name;
        std::string out;
        ASSERT_EQ(RESULT_OK, DecodeAll(d, &out));
        // Compared as a bool, so a failure does not print two whole binary strings.
        EXPECT_TRUE(out == raw) << name;
        DeleteDecoder(m_Context, d);
    }
}

// The Tremor decode has soxi's length and stays within 1 LSB of oggdec's floating-point decode.
TEST_F(Codec, VorbisAgainstOggdec)
{
    std::string ogg = zvTest::ReadFile(kFixtures + "tone.ogg");
    std::string reference = zvTest::ReadFile(kFixtures + "tone_ogg.raw");
    // atol gives 0 for text that is not a number, which the next check catches.
    long frames = atol(zvTest::ReadFile(kFixtures + "tone_ogg.frames").c_str());
    ASSERT_GT(frames, 0);
    ASSERT_EQ((size_t)frames * 4, reference.size());

    HDecoder d = 0;
    ASSERT_EQ(RESULT_OK, NewDecoder(m_Context, FORMAT_VORBIS, ogg.data(), (uint32_t)ogg.size(), &d));
    Info info;
    GetInfo(m_Context, d, &info);
    EXPECT_EQ(44100u, info.m_Rate);
    EXPECT_EQ(2, info.m_Channels);
    EXPECT_EQ(16, info.m_BitsPerSample);
    std::string out;
    ASSERT_EQ(RESULT_OK, DecodeAll(d, &out, 4000));
    // Has to stop the test on a mismatch, because the loop below indexes both buffers by the size
    // of out.
    ASSERT_EQ(reference.size(), out.size());
    const int16_t* a = (const int16_t*)out.data();
    const int16_t* b = (const int16_t*)reference.data();
    int worst = 0;
    // Counts samples of both channels, two bytes each, so the limit applies to left and right
    // alike.
    for (size_t i = 0; i < out.size() / 2; ++i)
        worst = std::max(worst, abs(a[i] - b[i]));
    EXPECT_LE(worst, 1);

    // A skip is applied as one seek at the next decode: 4096 bytes from frame 100 land on frame 1124.
    ASSERT_EQ(RESULT_OK, Reset(m_Context, d));
    // Holds 100 frames of 4 bytes. The first decode ends at frame 100 and the skip adds 4096 / 4 =
    // 1024.
    char buffer[400];
    uint32_t got = 0, skipped = 0;
    ASSERT_EQ(RESULT_OK, Decode(m_Context, d, buffer, 400, &got));
    ASSERT_EQ(400u, got);
    ASSERT_EQ(RESULT_OK, Skip(m_Context, d, 4096, &skipped));
    EXPECT_EQ(4096u, skipped);
    ASSERT_EQ(RESULT_OK, Decode(m_Context, d, buffer, 400, &got));
    ASSERT_EQ(400u, got);
    for (int i = 0; i < 200; ++i)
        ASSERT_LE(abs(((int16_t*)buffer)[i] - b[1124 * 2 + i]), 1) << i;
    // Near the end the skip stops at the length and reports what it really skipped.
    ASSERT_EQ(RESULT_OK, Skip(m_Context, d, 0x7FFFFFF0, &skipped));
    // The decode after the first skip moved from frame 1124 to 1224, so the rest of the file is
    // what can be skipped. A file of 44100 frames would give 42876 * 4 = 171504 bytes.
    EXPECT_EQ((uint32_t)(frames - 1224) * 4, skipped);
    ASSERT_EQ(RESULT_OK, Decode(m_Context, d, buffer, 400, &got));
    EXPECT_EQ(0u, got);
    DeleteDecoder(m_Context, d);
}

// Truncated and corrupted Ogg data is refused at open or ends with a result code.
TEST_F(Codec, VorbisHostileData)
{
    std::string ogg = zvTest::ReadFile(kFixtures + "tone.ogg");
    ASSERT_GT(ogg.size(), 1000u);
    std::vector<std::string> variants;
    const size_t cuts[] = { 0, 1, 27, 58, 200, 1000, 3500, ogg.size() / 2, ogg.size() - 1 };
    // substr shortens a length beyond the end, so a cut larger than the file gives the whole file.
    for (size_t n : cuts)
        variants.push_back(ogg.substr(0, n));
    // A fixed seed makes the same damaged files on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int i = 0; i < 40; ++i)
    {
        std::string v = ogg;
        // One to four changes per variant: i = 0 makes one, i = 3 makes four, and i = 4 starts
        // again at one.
        for (int k = 0; k < 1 + i % 4; ++k)
        {
            seed = seed * 1103515245u + 12345u;
            // The mask runs from 1 to 255 and is never 0, so each step really changes its byte. A
            // top byte of 255 gives 255 % 255 = 0, plus 1.
            v[(seed >> 8) % v.size()] ^= (char)(1 + (seed >> 24) % 255);
        }
        variants.push_back(v);
    }
    variants.push_back(std::string(5000, '\0'));
    variants.push_back("OggS" + std::string(3000, '\xff'));
    int opened = 0;
    for (const std::string& v : variants)
    {
        // A heap block of the variant's own size lets ASan see a read past its end.
        std::vector<char> copy(v.begin(), v.end());
        HDecoder d = 0;
        Result r = NewDecoder(m_Context, FORMAT_VORBIS, copy.data(), (uint32_t)copy.size(), &d);
        if (r != RESULT_OK)
        {
            // Other codes fail the test, so a full decoder pool cannot pass for a refused file. No
            // decoder is open at this point, so there is none to delete.
            EXPECT_EQ(RESULT_INVALID_FORMAT, r);
            continue;
        }
        ++opened;
        std::string out;
        Result decoded = DecodeAll(d, &out);
        // Damage after the headers may show only while decoding. The loop limit in DecodeAll
        // returns a different code, so endless output fails here.
        EXPECT_TRUE(decoded == RESULT_OK || decoded == RESULT_DECODE_ERROR) << decoded;
        uint32_t skipped = 0;
        // Runs on even after a decode error. The results are ignored since they depend on the
        // damage; what counts is that the calls return and the decoder can still be deleted.
        Reset(m_Context, d);
        Skip(m_Context, d, 1 << 20, &skipped);
        out.clear();
        DecodeAll(d, &out);
        DeleteDecoder(m_Context, d);
    }
    // If every variant were refused at open, the decoding steps above would never have run.
    EXPECT_GT(opened, 0);
}

TEST_F(Codec, PoolAndRegistry)
{
    EXPECT_STREQ("WavDecoder", FindBestDecoder(FORMAT_WAV)->m_Name);
    EXPECT_STREQ("VorbisDecoderTremolo", FindBestDecoder(FORMAT_VORBIS)->m_Name);
    EXPECT_EQ(8, FindDecoderByName("VorbisDecoderTremolo")->m_Score);
    // Lookup by name is case-sensitive, and an unknown name gives null.
    EXPECT_EQ(nullptr, FindDecoderByName("wavdecoder"));

    std::string wav = MakeWav(1, 16, 44100, { 1, 2 });
    // One handle more than the context has room for. Only the first four are opened and deleted;
    // the fifth is there for the refused call.
    HDecoder d[5] = {};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(RESULT_OK, NewDecoder(m_Context, FORMAT_WAV, wav.data(), (uint32_t)wav.size(), &d[i]));
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, NewDecoder(m_Context, FORMAT_WAV, wav.data(), (uint32_t)wav.size(), &d[4]));
    for (int i = 0; i < 4; ++i)
        DeleteDecoder(m_Context, d[i]);
}
