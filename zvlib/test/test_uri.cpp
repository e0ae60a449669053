/*
 * Checks how zvURI splits a URI into fixed-size parts and how it percent-encodes and decodes text.
 * Parsing and decoding are driven by tables of inputs with expected results. Encoding is checked
 * on hand-written examples, then against Python's quote on pseudo-random byte strings, and finally
 * by decoding the encoded text back to the original. The random strings come from fixed seeds, so
 * a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "zvlib/uri.h"

// One input and the parts expected from it. The location keeps an explicit port while the hostname
// drops it: "example.org:8443" gives "example.org" and 8443.
struct ParseCase
{
    const char* uri;
    const char* scheme;
    const char* location;
    const char* hostname;
    // An explicit port wins over the scheme's default of 80 or 443. It is -1 when there is
    // neither, and 0 when the text after the colon is not a number.
    int         port;
    const char* path;
};

// Without a scheme the whole input becomes the path and the scheme reads "file". A colon ends a
// scheme only if no point or slash comes before it, so "localhost:8080/x" yields the scheme
// "localhost", cut to "localho", and the path "8080/x".
static const ParseCase kParseCases[] = {
    { "https://example.org:8443/a/b", "https", "example.org:8443", "example.org", 8443, "/a/b" },
    { "http://example.org",           "http",  "example.org",      "example.org", 80,   "" },
    { "https://example.org/x",        "https", "example.org",      "example.org", 443,  "/x" },
    { "ws://h/s",                     "ws",    "h",                "h",           80,   "/s" },
    { "wss://h/s",                    "wss",   "h",                "h",           443,  "/s" },
    { "HTTP://h/s",                   "HTTP",  "h",                "h",           -1,   "/s" },   // case-sensitive port rule
    { "file:///tmp/x",                "file",  "",                 "",            -1,   "/tmp/x" },
    { "build/default/game.projectc",  "file",  "",                 "",            -1,   "build/default/game.projectc" },
    { "./a:b",                        "file",  "",                 "",            -1,   "./a:b" },  // colon after a point
    { "dir/x:y",                      "file",  "",                 "",            -1,   "dir/x:y" }, // colon after a slash
    { "localhost:8080/x",             "localho", "",               "",            -1,   "8080/x" }, // read as a scheme
    { "my.host:8080/x",               "file",  "",                 "",            -1,   "my.host:8080/x" },
    { "http://h:abc/x",               "http",  "h:abc",            "h",           0,    "/x" },    // port not a number
    { "http://[::1]:80/x",            "http",  "[::1]:80",         "[",           0,    "/x" },    // no IPv6 brackets
    { "http://h?q=1",                 "http",  "h?q=1",            "h?q=1",       80,   "" },
    { "http://h/p?q=1#f",             "http",  "h",                "h",           80,   "/p?q=1#f" },
    { "abcdefghij:rest",              "abcdefg", "",               "",            -1,   "rest" },  // scheme cut to 7
    { "httpsxyz://h/",                "httpsxy", "h",              "h",           -1,   "/" },     // no default port
    { "data:abc",                     "data",  "",                 "",            -1,   "abc" },
    { ":x",                           "",      "",                 "",            -1,   "x" },     // empty scheme is valid
    { "C:/game.projectc",             "C",     "",                 "",            -1,   "/game.projectc" },
    { "",                             "file",  "",                 "",            -1,   "" },
};

TEST(URI, ParseCases)
{
    for (const ParseCase& c : kParseCases)
    {
        zvURI::Parts parts;
        memset(&parts, 0x55, sizeof(parts)); // stale bytes must not show through
        ASSERT_EQ(zvURI::RESULT_OK, zvURI::Parse(c.uri, &parts)) << c.uri;
        EXPECT_STREQ(c.scheme, parts.m_Scheme) << c.uri;
        EXPECT_STREQ(c.location, parts.m_Location) << c.uri;
        EXPECT_STREQ(c.hostname, parts.m_Hostname) << c.uri;
        EXPECT_EQ(c.port, parts.m_Port) << c.uri;
        EXPECT_STREQ(c.path, parts.m_Path) << c.uri;
    }
}

TEST(URI, ParseCutsLongFields)
{
    std::string host(100, 'h');
    std::string path = "/" + std::string(3000, 'p');
    std::string uri = "http://" + host + path;
    zvURI::Parts parts;
    zvURI::Parse(uri.c_str(), &parts);
    // Overlong parts are truncated, not refused: 63 characters of the 100 remain, and the path
    // still starts in the right place because the cut does not affect where the next part begins.
    EXPECT_EQ(std::string(63, 'h'), parts.m_Location);
    EXPECT_EQ(std::string(63, 'h'), parts.m_Hostname);
    EXPECT_EQ(path.substr(0, 2047), parts.m_Path);

    std::string plain(5000, 'f');
    zvURI::Parse(plain.c_str(), &parts);
    EXPECT_EQ(plain.substr(0, 2047), parts.m_Path);
}

TEST(URI, EncodeExamples)
{
    char out[64];
    uint32_t written = 0;
    EXPECT_EQ(zvURI::RESULT_OK, zvURI::Encode("a b", out, sizeof(out), &written));
    EXPECT_STREQ("a%20b", out);
    // The count includes the terminator: 1 + 3 + 1 characters and the null make 6.
    EXPECT_EQ(6u, written);

    EXPECT_EQ(zvURI::RESULT_OK, zvURI::Encode("\xC3\xBC", out, sizeof(out), 0));
    EXPECT_STREQ("%C3%BC", out);

    EXPECT_EQ(zvURI::RESULT_OK, zvURI::Encode("/dir/a-b_c.d~e", out, sizeof(out), 0));
    EXPECT_STREQ("/dir/a-b_c.d~e", out);

    // A piece is never split: only "a" fits before the three bytes of the space.
    written = 77;
    // With 4 bytes, "a" and the terminator take 2; adding "%20" would need 5. The output is still
    // terminated after the last whole piece.
    EXPECT_EQ(zvURI::RESULT_TOO_SMALL_BUFFER, zvURI::Encode("a b", out, 4, &written));
    EXPECT_STREQ("a", out);
    // On failure the count is left alone, so a caller cannot read the needed size from it.
    EXPECT_EQ(77u, written);

    EXPECT_EQ(zvURI::RESULT_OK, zvURI::Encode("a b", out, 6, &written)); // exact fit
    EXPECT_STREQ("a%20b", out);

    // A null buffer of size 0 asks only for the size needed, terminator included, and is not an
    // error.
    EXPECT_EQ(zvURI::RESULT_OK, zvURI::Encode("a b", 0, 0, &written));
    EXPECT_EQ(6u, written);

    EXPECT_EQ(zvURI::RESULT_OK, zvURI::Encode("", out, 1, &written));
    EXPECT_STREQ("", out);
    EXPECT_EQ(1u, written);
}

// python3's urllib.parse.quote(s, safe='/') keeps the same set of characters, so both must agree on
// every byte string.
TEST(URI, EncodeMatchesPython)
{
    std::mt19937 rng(1234);
    std::vector<std::string> inputs;
    for (int i = 0; i < 300; ++i)
    {
        std::string s(rng() % 40, 'x');
        for (char& c : s)
            c = (char)(1 + rng() % 255); // no NUL: the input is a C string
        inputs.push_back(s);
    }
    inputs.push_back("");
    inputs.push_back("plain/path-with_all.safe~chars");

    // Must be a writable array, as mkstemp replaces the X characters in place with the name it
    // picked.
    char in_path[] = "/tmp/zv_uri_inXXXXXX";
    int fd = mkstemp(in_path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    for (const std::string& s : inputs)
    {
        // Hex keeps newlines and other raw bytes from breaking the one-input-per-line format. The
        // loop variable is unsigned because a negative char would be widened and print as
        // "ffffffc3" instead of "c3".
        for (unsigned char c : s)
            fprintf(f, "%02x", c);
        fputc('\n', f);
    }
    fclose(f);

    std::string cmd = "/usr/bin/python3 -c \"import sys, urllib.parse\n"
                      "for l in open(sys.argv[1]):\n"
                      "    print(urllib.parse.quote(bytes.fromhex(l.strip()), safe='/'))\" ";
    cmd += in_path;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::vector<std::string> expected;
    // Inputs have at most 39 bytes, so a quoted line is at most 117 characters plus the newline
    // and fits in one read.
    char line[1024];
    while (fgets(line, sizeof(line), p))
    {
        line[strcspn(line, "\n")] = 0;
        expected.push_back(line);
    }
    // pclose waits for the script to end, so the input file can be removed only after it; a
    // nonzero status means Python failed.
    EXPECT_EQ(0, pclose(p));
    unlink(in_path);
    // Equal counts are required before the loop below, which pairs both lists by index.
    ASSERT_EQ(inputs.size(), expected.size());

    for (size_t i = 0; i < inputs.size(); ++i)
    {
        uint32_t needed = 0;
        // The first call measures, the second writes into a buffer of exactly that size, so a
        // measurement one byte short would fail here.
        ASSERT_EQ(zvURI::RESULT_OK, zvURI::Encode(inputs[i].c_str(), 0, 0, &needed));
        std::vector<char> out(needed);
        uint32_t written = 0;
        ASSERT_EQ(zvURI::RESULT_OK, zvURI::Encode(inputs[i].c_str(), out.data(), needed, &written));
        EXPECT_EQ(needed, written);
        EXPECT_EQ(expected[i], std::string(out.data())) << "input " << i;
    }
}

struct DecodeCase { const char* src; const char* expect; };
static const DecodeCase kDecodeCases[] = {
    { "a+b",       "a b" },
    { "%2F",       "/" },
    { "%2f%3A",    "/:" },
    { "%C3%BC",    "\xC3\xBC" },
    { "100%",      "100%" },     // percent at the very end
    { "5%2",       "5%2" },      // percent in the last two bytes
    { "%zz%4",     "%zz%4" },
    { "%%41",      "%A" },
    { "",          "" },
};

TEST(URI, Decode)
{
    for (const DecodeCase& c : kDecodeCases)
    {
        char out[64];
        zvURI::Decode(c.src, out);
        EXPECT_STREQ(c.expect, out) << c.src;

        char in_place[64];
        strcpy(in_place, c.src);
        // Source and destination may be the same buffer: decoding never lengthens the text, since
        // three bytes become one or a byte stays a byte.
        zvURI::Decode(in_place, in_place);
        EXPECT_STREQ(c.expect, in_place) << c.src;
    }
}

TEST(URI, EncodeDecodeRoundTrip)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 200; ++i)
    {
        std::string s(rng() % 64, 'x');
        for (char& c : s)
            c = (char)(1 + rng() % 255);
        // Strings have at most 63 bytes, each growing to three at worst: 190 bytes with the
        // terminator, within the 193 here.
        char enc[64 * 3 + 1];
        ASSERT_EQ(zvURI::RESULT_OK, zvURI::Encode(s.c_str(), enc, sizeof(enc), 0));
        char dec[sizeof(enc)];
        zvURI::Decode(enc, dec);
        // Holds only if Encode escapes "+" and "%" themselves, because Decode turns a bare "+"
        // into a space.
        EXPECT_EQ(s, std::string(dec));
    }
}
