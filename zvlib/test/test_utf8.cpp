/*
 * Checks the decoder, encoder and character counter of zvUtf8 against fixed tables and against
 * Python as an independent reference. Texts travel as hex so that they pass through the shell and
 * compare as plain strings: FromHex turns them into bytes, NextChar decodes them, and JoinHex or
 * ToHex brings results back to hex. Each test that needs Python starts it once for its whole set
 * of cases. Ill-formed input is covered too, because the decoder returns a value for it instead of
 * an error.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "codec_test_util.h"
#include "zvlib/utf8.h"

using zvCodecTest::RunCommand;
using zvCodecTest::ToHex;

// Takes two digits at a time, so "c3a9" gives the bytes C3 A9; a last unpaired digit is left out.
static std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += (char)strtoul(hex.substr(i, 2).c_str(), 0, 16);
    return bytes;
}

// Every code point NextChar finds in the text, in order.
static std::vector<uint32_t> DecodeAll(const std::string& text)
{
    std::vector<uint32_t> out;
    const char* p = text.c_str();
    // The end is judged by the byte, not by the decoded value: "f0808080" decodes to 0 and must
    // still be recorded. The loop relies on NextChar moving on from every non-zero byte.
    while (*p)
        out.push_back(zvUtf8::NextChar(&p));
    return out;
}

// Python's strict UTF-8 decoder on each hex text: "<hex> <code points in hex, comma separated>" or
// "<hex> invalid".
static std::map<std::string, std::string> PythonVerdicts(const std::vector<std::string>& hex_texts)
{
    // The script sits in single quotes for the shell, so the Python code may use double quotes
    // only. The hex texts need no quoting.
    std::string command = std::string(zvCodecTest::PYTHON) + " -c '"
        "import sys\n"
        "for h in sys.argv[1:]:\n"
        "    try:\n"
        "        print(h, \",\".join(\"%x\" % ord(c) for c in bytes.fromhex(h).decode(\"utf-8\")))\n"
        "    except UnicodeDecodeError:\n"
        "        print(h, \"invalid\")\n'";
    for (const std::string& h : hex_texts)
        command += " " + h;
    std::string output;
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can't be used in a function
    // that returns a value.
    EXPECT_EQ(0, RunCommand(command, &output));
    std::map<std::string, std::string> verdicts;
    size_t start = 0;
    while (start < output.size())
    {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end - start);
        size_t space = line.find(' ');
        // Splits at the first space: "c3a9 e9" stores "e9" under "c3a9". A repeated text would
        // overwrite its earlier entry.
        verdicts[line.substr(0, space)] = line.substr(space + 1);
        start = end == std::string::npos ? output.size() : end + 1;
    }
    return verdicts;
}

// Must print exactly as the Python script does, lower-case hex without padding: { 0xe9, 0x20ac,
// 0x41 } gives "e9,20ac,41". The longest part is a comma, eight digits and the terminator, 10
// bytes of the 16.
static std::string JoinHex(const std::vector<uint32_t>& values)
{
    std::string out;
    char part[16];
    for (size_t i = 0; i < values.size(); ++i)
    {
        snprintf(part, sizeof(part), "%s%x", i ? "," : "", values[i]);
        out += part;
    }
    return out;
}

// The expected values can be worked out by hand. Row "c280" shows the two-byte offset: 0xc2 * 64 +
// 0x80 is 0x3100, and 0x80 is left after taking off 0x3080. With the same offset "8080" gives
// 0x2080 - 0x3080, which wraps to 0xfffff000.
struct DecodeCase
{
    const char*           hex;
    std::vector<uint32_t> expect;   // what the decoder's arithmetic gives
    bool                  valid;    // whether the text is well-formed UTF-8
};

// The decoder does not validate: ill-formed texts give whatever value * 64 + byte less the offset gives.
static const DecodeCase kDecodeCases[] = {
    { "41", { 0x41 }, true },
    { "7f", { 0x7f }, true },
    { "c280", { 0x80 }, true },
    { "c3a9", { 0xe9 }, true },
    { "dfbf", { 0x7ff }, true },
    { "e0a080", { 0x800 }, true },
    { "e282ac", { 0x20ac }, true },
    { "efbfbf", { 0xffff }, true },
    { "f09f9880", { 0x1f600 }, true },
    { "c3a9e282ac41", { 0xe9, 0x20ac, 0x41 }, true },
    { "c0af", { 0x2f }, false },             // over-long '/'
    { "e080af", { 0x2f }, false },           // over-long in three bytes
    { "f0808080", { 0x0 }, false },          // over-long NUL: a 0 that is not the end
    { "eda080", { 0xd800 }, false },         // surrogates
    { "edbfbf", { 0xdfff }, false },
    { "80", { 0x80 }, false },               // stray continuation bytes
    { "bf", { 0xbf }, false },
    { "8080", { 0xfffff000 }, false },
    { "c3", { 0xc3 }, false },               // truncated at the terminator
    { "c341", { 0xc3, 0x41 }, false },       // truncated before an ASCII byte
    { "e282", { 0x882 }, false },
    { "e28241", { 0x882, 0x41 }, false },
    { "f4908080", { 0x110000 }, false },     // beyond the last code point
    { "f880808080", { 0x0 }, false },        // five- and six-byte forms
    { "fc8080808080", { 0x0 }, false },
    { "fdbfbfbfbfbf", { 0x7fffffff }, false },
    { "fc808080808080", { 0x0, 0x80 }, false },   // a seventh continuation byte starts a new character
    { "fe", { 0xfe }, false },
    { "ff", { 0xff }, false },
};

TEST(Utf8, DecodeAgainstPython)
{
    std::vector<std::string> hex_texts;
    for (const DecodeCase& c : kDecodeCases)
        hex_texts.push_back(c.hex);
    std::map<std::string, std::string> python = PythonVerdicts(hex_texts);
    // Indexing the map below would quietly create an empty verdict for a missing text, so the
    // count is checked first. Two rows with the same hex would fail here as well.
    ASSERT_EQ(hex_texts.size(), python.size());

    for (const DecodeCase& c : kDecodeCases)
    {
        std::string text = FromHex(c.hex);
        std::vector<uint32_t> got = DecodeAll(text);
        EXPECT_EQ(c.expect, got) << c.hex;
        // Python has no value to compare for ill-formed text, so there only its refusal is
        // checked; the table alone fixes what the decoder returns.
        if (c.valid)
            EXPECT_EQ(python[c.hex], JoinHex(got)) << c.hex;
        else
            EXPECT_EQ("invalid", python[c.hex]) << c.hex;
    }
}

TEST(Utf8, NextCharMovesThePointer)
{
    const char* text = "\xC3\xA9\xE2\x82\xAC";
    const char* p = text;
    EXPECT_EQ(0xE9u, zvUtf8::NextChar(&p));
    EXPECT_EQ(text + 2, p);
    EXPECT_EQ(0x20ACu, zvUtf8::NextChar(&p));
    EXPECT_EQ(text + 5, p);
    EXPECT_EQ(0u, zvUtf8::NextChar(&p));    // at the terminator: 0, and no move
    EXPECT_EQ(text + 5, p);
    EXPECT_EQ(0u, zvUtf8::NextChar(&p));
    EXPECT_EQ(text + 5, p);
}

// Every 16-bit code point, encoded by python with surrogates passed through like any other value.
TEST(Utf8, EncodeAndDecodeEveryBmpCodePointAgainstPython)
{
    std::string output;
    // The range starts at 1 because a zero byte is the terminator, which NextChar does not step
    // over. Without "surrogatepass" Python would raise an error at 0xd800.
    ASSERT_EQ(0, RunCommand(std::string(zvCodecTest::PYTHON) + " -c '"
        "import sys\n"
        "sys.stdout.write(\"\".join(chr(c).encode(\"utf-8\", \"surrogatepass\").hex() + \"\\n\" for c in range(1, 0x10000)))'",
        &output));
    size_t start = 0;
    for (uint32_t c = 1; c < 0x10000; ++c)
    {
        size_t end = output.find('\n', start);
        ASSERT_NE(std::string::npos, end) << "python stopped before " << c;
        std::string expect = output.substr(start, end - start);
        start = end + 1;

        // Three bytes for the longest 16-bit code point and one zero after them, which NextChar
        // and StrLen need as the terminator.
        char buf[4] = { 0, 0, 0, 0 };
        uint32_t n = zvUtf8::ToUtf8((uint16_t)c, buf);
        ASSERT_EQ(expect, ToHex((const uint8_t*)buf, n)) << std::hex << c;
        const char* p = buf;
        ASSERT_EQ(c, zvUtf8::NextChar(&p)) << std::hex << c;
        ASSERT_EQ(buf + n, p);
        ASSERT_EQ(1u, zvUtf8::StrLen(buf));
    }
}

TEST(Utf8, DecodeSupplementaryPlanesAgainstPython)
{
    // A step of 0x101 changes both low bytes of the code point each time, which varies the
    // trailing UTF-8 bytes while keeping the run short.
    std::string output;
    ASSERT_EQ(0, RunCommand(std::string(zvCodecTest::PYTHON) + " -c '"
        "import sys\n"
        "sys.stdout.write(\"\".join(\"%x %s\\n\" % (c, chr(c).encode(\"utf-8\").hex()) for c in range(0x10000, 0x110000, 0x101)))'",
        &output));
    size_t start = 0, count = 0;
    while (start < output.size())
    {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end - start);
        start = end + 1;
        size_t space = line.find(' ');
        uint32_t expect = (uint32_t)strtoul(line.substr(0, space).c_str(), 0, 16);
        std::string text = FromHex(line.substr(space + 1));
        ASSERT_EQ(4u, text.size());
        const char* p = text.c_str();
        ASSERT_EQ(expect, zvUtf8::NextChar(&p)) << line;
        ASSERT_EQ(text.c_str() + 4, p);
        ++count;
    }
    // The range size divided by the step, rounded up: (0x100000 + 0x100) / 0x101 is 4081 lines.
    EXPECT_EQ((0x110000u - 0x10000u + 0x100u) / 0x101u, count);
}

TEST(Utf8, ToUtf8Lengths)
{
    // The rows sit on both sides of each length change: 0x7f and 0x80, then 0x7ff and 0x800.
    struct Case { uint16_t chr; const char* hex; };
    const Case cases[] = {
        { 0x41, "41" }, { 0x7f, "7f" }, { 0x80, "c280" }, { 0xe9, "c3a9" }, { 0x7ff, "dfbf" },
        { 0x800, "e0a080" }, { 0x20ac, "e282ac" }, { 0xd800, "eda080" }, { 0xffff, "efbfbf" },
    };
    for (const Case& c : cases)
    {
        // Exactly three bytes, so ToUtf8 must not add a terminator to a three-byte result; the
        // length comes from its return value.
        char buf[3];
        uint32_t n = zvUtf8::ToUtf8(c.chr, buf);
        EXPECT_EQ(c.hex, ToHex((const uint8_t*)buf, n));
    }
}

TEST(Utf8, StrLen)
{
    EXPECT_EQ(5u, zvUtf8::StrLen("h\xC3\xA9llo"));
    EXPECT_EQ(0u, zvUtf8::StrLen(""));
    // The literal is split before "a" because a hex escape takes every hex digit that follows, and
    // "\x80a" would be a single escape.
    EXPECT_EQ(3u, zvUtf8::StrLen("\xE2\x82\xAC\xF0\x9F\x98\x80" "a"));
    // Here counting and decoding differ: NextChar returns a character for a stray 0x80, while
    // StrLen does not count it.
    EXPECT_EQ(0u, zvUtf8::StrLen("\x80\xBF"));   // continuation bytes only
}
