/*
 * Exercises a configuration store that parses sectioned "key = value" text, lets "--config="
 * arguments override or extend it, and answers lookups by the full key "section.key". A table of
 * small texts fixes the grammar, the length limits and the line number reported on an error.
 * Further tables cover the arguments and the conversion to int and float, where a value that does
 * not convert gives the caller's default and a warning. The last group loads by address from a
 * temporary directory. A successful load hands out a configuration that the caller must release
 * with Delete; LoadFromBuffer leaves the output alone on failure, whereas Load sets it to null.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zvlib/configfile_private.h"
#include "zvlib/test/expect_assert.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/zvlib/configfile.h"
#include "zvsdk/zvlib/hash.h"

using zvConfigFile::HConfig;

using zvTest::WriteFile;

// A key and the value it must give; a null value means the key is absent.
struct Lookup
{
    // Both are bare pointers, so the text behind them must live as long as the table of cases.
    const char* key;
    const char* value;
};

// One text with its expected outcome. On a syntax or length error only error_line matters; on
// success the lookups and the warning are checked.
struct GrammarCase
{
    const char*           name;
    std::string           text;
    zvConfigFile::Result  result;
    int                   error_line;   // for failures
    std::vector<Lookup>   lookups;      // for successes
    const char*           warning;      // part of an expected warning, or null for none
};

static std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The longest accepted pieces, and one section name beyond the limit. A section may have 511
// characters, a value 2047 and the full key 1023, including the point. These strings have static
// lifetime because the lookups keep pointers into some of them, which a temporary would leave
// dangling.
static const std::string kSection511 = Repeat('s', 511);
static const std::string kSection512 = Repeat('s', 512);
static const std::string kValue2047 = Repeat('v', 2047);
static const std::string kKey1021 = Repeat('k', 1021); // "s." + 1021 = 1023 characters
static const std::string kSection511Key = kSection511 + ".k";
static const std::string kFullKey1023 = "s." + kKey1021;

// Builds the table at run time, as many texts are joined from repeated characters.
static std::vector<GrammarCase> GrammarCases()
{
    using R = zvConfigFile::Result;
    const R OK = zvConfigFile::RESULT_OK;
    const R SYNTAX = zvConfigFile::RESULT_SYNTAX_ERROR;
    const R LONG = zvConfigFile::RESULT_LITERAL_TOO_LONG;
    static const std::string value2047_text = "[a]\nv = " + kValue2047 + "\n";
    // Some rows differ by one blank. A comment is accepted at the start of a line or directly
    // after a header, so "[display]; note" passes but "[display] ; note" and "  # note" are
    // errors. Blanks before a value are dropped and those after it kept: "w = 12 " gives "12 ".
    // Carriage returns vanish everywhere, so "x\ry" gives "xy". A key outside any section begins
    // with a point, as ".x". For the full key, 511 + 1 + 511 = 1023 characters fit, and one more
    // is an error.
    return {
        { "empty text", "", OK, 0, { { "a.b", 0 }, { ".", 0 } }, 0 },
        { "only blanks and comments", "\n  \n# c\n; c\n", OK, 0, { { "a.b", 0 } }, 0 },
        { "empty value", "[a]\nb =\n", OK, 0, { { "a.b", "" } }, 0 },
        { "key before any header", "x = 1\n", OK, 0, { { ".x", "1" }, { "x", 0 } }, 0 },
        { "empty section", "[]\ny = 2\n", OK, 0, { { ".y", "2" } }, 0 },
        { "empty key name", "[s]\n= 5\n", OK, 0, { { "s.", "5" } }, 0 },
        { "indented comment", "  # note\n", SYNTAX, 1, {}, 0 },
        { "comments at line starts", "# note\n; note\n[a]\nb = 1\n", OK, 0, { { "a.b", "1" } }, 0 },
        { "indented header and entry", "  [a]\n\t b = 2\n", OK, 0, { { "a.b", "2" } }, 0 },
        { "trailing blank kept", "[a]\nw = 12 \n", OK, 0, { { "a.w", "12 " } }, 0 },
        { "no trailing comments", "[a]\nw = 12 # px\n", OK, 0, { { "a.w", "12 # px" } }, 0 },
        { "value kept as written", "[a]\nk = \"x=y\" ; \\n\n", OK, 0, { { "a.k", "\"x=y\" ; \\n" } }, 0 },
        { "blanks around equals", "[a]\nb\t=\t v \t\n", OK, 0, { { "a.b", "v \t" } }, 0 },
        { "twice specified", "[a]\nk = 1\nk = 2\n", OK, 0, { { "a.k", "1" } },
          "Config value 'a.k' specified twice. First value will be used." },
        { "CRLF lines", "[a]\r\nb = 1\r\nc = x\ry\r\n", OK, 0, { { "a.b", "1" }, { "a.c", "xy" } }, 0 },
        { "CR inside header", "[a\r]\r\nb=1", OK, 0, { { "a.b", "1" } }, 0 },
        { "no final line feed", "[a]\nb = 1", OK, 0, { { "a.b", "1" } }, 0 },
        { "sections switch", "[a]\nb = 1\n[c]\nb = 2\n", OK, 0, { { "a.b", "1" }, { "c.b", "2" }, { "b", 0 } }, 0 },
        { "whole-key match", "[display]\nwidth_2 = 5\n", OK, 0, { { "display.width", 0 }, { "display.width_2", "5" } }, 0 },
        { "header then entry on one line", "[display] width = 960\n", OK, 0, { { "display.width", "960" } }, 0 },
        { "comment right after header", "[display]; note\nw = 1\n", OK, 0, { { "display.w", "1" } }, 0 },
        { "blank then comment after header", "[display] ; note\n", SYNTAX, 1, {}, 0 },
        { "point in key", "a.b = 1\n", SYNTAX, 1, {}, 0 },
        { "minus in key", "[a]\nb-c = 1\n", SYNTAX, 2, {}, 0 },
        { "blank in section name", "[a b]\n", SYNTAX, 1, {}, 0 },
        { "unclosed section", "[a", SYNTAX, 1, {}, 0 },
        { "missing equals", "[a]\nb 1\n", SYNTAX, 2, {}, 0 },
        { "error on third line", "[a]\nb = 1\nc\n", SYNTAX, 3, {}, 0 },
        { "lines counted through comments", "# one\n\n; two\n  ;bad\n", SYNTAX, 4, {}, 0 },
        { "lines counted with CRLF", "[a]\r\nb = 1\r\n\r\nc\r\n", SYNTAX, 4, {}, 0 },
        { "non-ASCII key", "[a]\nb = 1\n\xc3\xa9 = 2\n", SYNTAX, 3, {}, 0 },
        { "other white space", "\v\f[a]\f\nb = 1\n", OK, 0, { { "a.b", "1" } }, 0 },
        { "section of 511", "[" + kSection511 + "]\nk = 1\n", OK, 0, { { kSection511Key.c_str(), "1" } }, 0 },
        { "section of 512", "[" + kSection512 + "]\nk = 1\n", LONG, 1, {}, 0 },
        { "value of 2047", value2047_text, OK, 0, { { "a.v", kValue2047.c_str() } }, 0 },
        { "value of 2048", "[a]\nv = " + Repeat('v', 2048) + "\n", LONG, 2, {}, 0 },
        { "full key of 1023", "[s]\n" + kKey1021 + " = 1\n", OK, 0, { { kFullKey1023.c_str(), "1" } }, 0 },
        { "full key of 1024", "[s]\n" + kKey1021 + "k = 1\n", LONG, 2, {}, 0 },
        { "key fits only with a short section", "[" + kSection511 + "]\n" + Repeat('k', 511) + " = 1\n", OK, 0, {}, 0 },
        { "long section and key", "[" + kSection511 + "]\n" + Repeat('k', 512) + " = 1\n", LONG, 2, {}, 0 },
    };
}

TEST(ConfigFile, Grammar)
{
    for (const GrammarCase& c : GrammarCases())
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that messages of an earlier text cannot satisfy or spoil
        // this one.
        LogCapture capture;
        // A marker that is never dereferenced; it shows whether a failed load wrote to the output.
        HConfig config = (HConfig)0x1;
        zvConfigFile::Result r = zvConfigFile::LoadFromBuffer(c.text.data(), (uint32_t)c.text.size(), 0, 0, &config);
        ASSERT_EQ(c.result, r);
        if (r != zvConfigFile::RESULT_OK)
        {
            EXPECT_EQ((HConfig)0x1, config); // left as it was
            std::vector<std::string> lines = capture.Lines();
            // A failed parse stops at the first error and logs one line. Text that comes from
            // memory is named '<buffer>' in it.
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ("ERROR:ZVLIB: Config file parse error in file '<buffer>' at line: " + std::to_string(c.error_line) + "\n",
                      lines[0]);
            continue;
        }
        for (const Lookup& l : c.lookups)
        {
            // The null default separates an absent key from one with an empty value, which gives a
            // pointer to "".
            const char* value = zvConfigFile::GetString(config, l.key, 0);
            if (l.value)
            {
                ASSERT_TRUE(value) << l.key;
                EXPECT_STREQ(l.value, value) << l.key;
            }
            else
            {
                EXPECT_EQ(nullptr, value) << l.key;
            }
        }
        // Checked after the lookups, so this also shows that GetString logs nothing for present or
        // absent keys. Lines()[0] is evaluated only when the check fails, that is, when there is a
        // line.
        if (c.warning)
            EXPECT_TRUE(capture.Contains(std::string("WARNING:ZVLIB: ") + c.warning + "\n"));
        else
            EXPECT_TRUE(capture.Lines().empty()) << capture.Lines()[0];

        // A finished configuration holds exactly what it needs.
        EXPECT_EQ(config->m_Entries.Size(), config->m_Entries.Capacity());
        EXPECT_EQ(config->m_StringBuffer.Size(), config->m_StringBuffer.Capacity());
        zvConfigFile::Delete(config);
    }
}

TEST(ConfigFile, EmptyTextHasEmptyArrays)
{
    // With no entries both arrays stay without storage, and the getters have to cope with that and
    // return their defaults.
    HConfig config = 0;
    ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::LoadFromBuffer("", 0, 0, 0, &config));
    EXPECT_EQ(0u, config->m_Entries.Capacity());
    EXPECT_EQ(0u, config->m_StringBuffer.Capacity());
    EXPECT_EQ(nullptr, zvConfigFile::GetString(config, "a.b", 0));
    EXPECT_STREQ("d", zvConfigFile::GetString(config, "a.b", "d"));
    EXPECT_EQ(3, zvConfigFile::GetInt(config, "a.b", 3));
    EXPECT_EQ(2.5f, zvConfigFile::GetFloat(config, "a.b", 2.5f));
    zvConfigFile::Delete(config);
    // Deleting a null configuration is allowed and does nothing.
    zvConfigFile::Delete(0);
}

TEST(ConfigFile, ManyEntriesAndLongValuesGrowTheArrays)
{
    std::string text = "[grow]\n";
    // Every 50th value has 2000 characters and the others 3, so the string storage has to grow by
    // large and small amounts. The letter follows the index: entry 50 is 2000 times 'y', since 50
    // % 26 is 24. An entry that points at a neighbour's text is thus noticed.
    for (int i = 0; i < 1000; ++i)
        text += "k" + std::to_string(i) + " = " + std::string(i % 50 == 0 ? 2000 : 3, 'a' + i % 26) + "\n";
    HConfig config = 0;
    ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::LoadFromBuffer(text.data(), (uint32_t)text.size(), 0, 0, &config));
    ASSERT_EQ(1000u, config->m_Entries.Size());
    for (int i = 0; i < 1000; ++i)
    {
        std::string key = "grow.k" + std::to_string(i);
        EXPECT_EQ(std::string(i % 50 == 0 ? 2000 : 3, 'a' + i % 26), zvConfigFile::GetString(config, key.c_str(), "")) << key;
        // Entries are stored in the order of the text, so index i must hold the hash of the i-th
        // key.
        EXPECT_EQ(zvHashString64(key.c_str()), config->m_Entries[i].m_Key); // text order
    }
    zvConfigFile::Delete(config);
}

TEST(ConfigFile, BufferNeedsNoTerminatorAndStaysUnchanged)
{
    const char text[] = "[a]\nb = 1";
    std::vector<char> exact(text, text + strlen(text)); // no NUL: ASan reports any read past it
    std::vector<char> copy = exact;
    HConfig config = 0;
    // The text ends inside the last value, so the parser has to finish that value at the end of
    // the input, without a line feed or a terminator.
    ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::LoadFromBuffer(exact.data(), (uint32_t)exact.size(), 0, 0, &config));
    EXPECT_STREQ("1", zvConfigFile::GetString(config, "a.b", 0));
    EXPECT_EQ(copy, exact);
    zvConfigFile::Delete(config);
}

// ---------------------------------------------------------------------------------------------------
// "--config=" arguments

struct ArgumentCase
{
    const char*              name;
    // Passed on as argc and argv would be. The first element is not skipped as a program name; it
    // is ignored only when it lacks the "--config=" prefix.
    std::vector<const char*> args;
    std::vector<Lookup>      lookups;
    // The exact number of warnings expected, which shows how often the arguments are scanned.
    int                      invalid_warnings;
};

TEST(ConfigFile, CommandLineArguments)
{
    static const char text[] = "[a]\nb = 1\n";
    // An option is split at the first '=' behind the prefix, so "--config=a.b=x=y" sets a.b to
    // "x=y" and "--config==v" sets the empty key. The key is taken as written: "a" stays "a" and
    // gets no leading point, unlike a key outside any section in the text. In "invalid argument
    // after the override" the scan for a.b stops at its match before reaching "zz", so only the
    // scan for additions warns about it.
    const std::vector<ArgumentCase> cases = {
        { "override", { "--config=a.b=2" }, { { "a.b", "2" } }, 0 },
        { "addition", { "--config=a.c=3" }, { { "a.b", "1" }, { "a.c", "3" } }, 0 },
        { "key without section", { "--config=a=4" }, { { "a", "4" }, { "a.b", "1" } }, 0 },
        { "first argument wins", { "--config=a.b=2", "--config=a.b=5" }, { { "a.b", "2" } }, 0 },
        { "first added argument wins", { "--config=a.c=1", "--config=a.c=2" }, { { "a.c", "1" } }, 0 },
        { "value holds equals", { "--config=a.b=x=y" }, { { "a.b", "x=y" } }, 0 },
        { "empty value", { "--config=a.b=" }, { { "a.b", "" } }, 0 },
        { "value with leading blank", { "--config=a.n= 7" }, { { "a.n", " 7" } }, 0 },
        // Met once by the override scan of 'a.b' and once by the addition scan.
        { "invalid argument", { "--config=a.b" }, { { "a.b", "1" } }, 2 },
        { "invalid argument after the override", { "--config=a.b=2", "--config=zz" }, { { "a.b", "2" } }, 1 },
        { "other arguments ignored", { "ombrik", "--configx=a.b=9", "-config=a.b=9", "game.projectc" }, { { "a.b", "1" } }, 0 },
        { "program name and project file", { "./ombrik", "--config=x.y=z", "game.projectc" }, { { "x.y", "z" } }, 0 },
        { "empty key", { "--config==v" }, { { "", "v" } }, 0 },
    };
    for (const ArgumentCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        HConfig config = 0;
        // sizeof counts the terminating NUL, which is not part of the text.
        ASSERT_EQ(zvConfigFile::RESULT_OK,
                  zvConfigFile::LoadFromBuffer(text, sizeof(text) - 1, (int)c.args.size(), c.args.data(), &config));
        for (const Lookup& l : c.lookups)
        {
            const char* value = zvConfigFile::GetString(config, l.key, 0);
            ASSERT_TRUE(value) << l.key;
            EXPECT_STREQ(l.value, value) << l.key;
        }
        int warnings = 0;
        for (const std::string& line : capture.Lines())
        {
            // Only the start of the line is compared, because the rest repeats the argument, which
            // differs from case to case.
            if (line.find("WARNING:ZVLIB: Invalid config option: --config=") == 0)
                ++warnings;
        }
        EXPECT_EQ(c.invalid_warnings, warnings);
        // Overrides and additions change how many entries and characters are needed, so the exact
        // fit is checked again here.
        EXPECT_EQ(config->m_Entries.Size(), config->m_Entries.Capacity());
        EXPECT_EQ(config->m_StringBuffer.Size(), config->m_StringBuffer.Capacity());
        zvConfigFile::Delete(config);
    }
}

TEST(ConfigFile, InvalidArgumentWarningText)
{
    const char* args[] = { "--config=a.b" };
    LogCapture capture;
    HConfig config = 0;
    ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::LoadFromBuffer("", 0, 1, args, &config));
    std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(1u, lines.size()); // no entry in the text, so only the addition scan meets it
    EXPECT_EQ("WARNING:ZVLIB: Invalid config option: --config=a.b\n", lines[0]);
    zvConfigFile::Delete(config);
}

TEST(ConfigFile, ArgumentOnlyKeysFollowTheTextInArgumentOrder)
{
    const char text[] = "[a]\nb = 1\nc = 2\n";
    const char* args[] = { "--config=z.z=1", "--config=a.c=9", "--config=y.y=2" };
    HConfig config = 0;
    ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::LoadFromBuffer(text, sizeof(text) - 1, 3, args, &config));
    // An overridden key keeps its place from the text, as a.c does. Keys known only from arguments
    // follow in argument order, so z.z comes before y.y.
    static const char* const kOrder[] = { "a.b", "a.c", "z.z", "y.y" };
    ASSERT_EQ(4u, config->m_Entries.Size());
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(zvHashString64(kOrder[i]), config->m_Entries[i].m_Key) << kOrder[i];
    EXPECT_STREQ("9", zvConfigFile::GetString(config, "a.c", 0));
    zvConfigFile::Delete(config);
}

TEST(ConfigFile, OverrideOfATwiceSpecifiedKey)
{
    const char text[] = "[a]\nb = 1\nb = 2\n";
    const char* args[] = { "--config=a.b=9" };
    LogCapture capture;
    HConfig config = 0;
    ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::LoadFromBuffer(text, sizeof(text) - 1, 1, args, &config));
    // The override replaces the first occurrence. The second one is still dropped with its
    // warning, so the 2 must not come back.
    EXPECT_STREQ("9", zvConfigFile::GetString(config, "a.b", 0));
    EXPECT_TRUE(capture.Contains("specified twice"));
    zvConfigFile::Delete(config);
}

// ---------------------------------------------------------------------------------------------------
// Typed getters

struct NumberCase
{
    // The same text goes through both getters. Where a flag is false the value beside it is unused
    // and the getter's default is expected.
    const char* text;
    bool        int_ok;
    int32_t     int_value;
    bool        float_ok;
    float       float_value;
};

// A number counts only if the conversion uses up the whole text, which is why "12 " and "1.5f"
// fail. Integers are decimal: "0x10" stops at the x and "1e3" at the e. Floats also take exponents
// and hexadecimal forms, so "0x1p4" is 1 * 2^4 = 16. The int range is tested at both ends and one
// above the top. 2147483647 has no exact float, so the literal and the parsed value both round to
// 2147483648.
static const NumberCase kNumberCases[] = {
    { "7",           true,  7,           true,  7.0f },
    { " 7",          true,  7,           true,  7.0f },      // leading blank, as a --config= value may have
    { "-12",         true,  -12,         true,  -12.0f },
    { "+5",          true,  5,           true,  5.0f },
    { "0x10",        false, 0,           true,  16.0f },
    { "12 ",         false, 0,           false, 0 },          // trailing blank
    { "12 # px",     false, 0,           false, 0 },
    { "",            false, 0,           false, 0 },
    { "abc",         false, 0,           false, 0 },
    { "1e3",         false, 0,           true,  1000.0f },
    { "0.5",         false, 0,           true,  0.5f },
    { "-2.25",       false, 0,           true,  -2.25f },
    { "0x1p4",       false, 0,           true,  16.0f },
    { "1.5f",        false, 0,           false, 0 },
    { "2147483647",  true,  2147483647,  true,  2147483647.0f },
    { "-2147483648", true,  INT32_MIN,   true,  -2147483648.0f },
    { "2147483648",  false, 0,           true,  2147483648.0f },  // outside 32 bits: the default
    { "99999999999999999999", false, 0,  true,  1e20f },
};

TEST(ConfigFile, TypedGetters)
{
    // Neither default occurs among the expected numbers, so a returned default cannot pass for a
    // converted value.
    const int32_t kIntDefault = 77;
    const float kFloatDefault = -1.5f;
    for (const NumberCase& c : kNumberCases)
    {
        SCOPED_TRACE(c.text);
        // The text is passed as an argument because the file grammar drops blanks before a value,
        // and " 7" would lose the one it is meant to test.
        std::string arg = std::string("--config=n.v=") + c.text;
        const char* args[] = { arg.c_str() };
        HConfig config = 0;
        ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::LoadFromBuffer("", 0, 1, args, &config));
        {
            // Each getter has a capture of its own, as a text such as "0x10" warns for int but not
            // for float.
            LogCapture capture;
            EXPECT_EQ(c.int_ok ? c.int_value : kIntDefault, zvConfigFile::GetInt(config, "n.v", kIntDefault));
            std::vector<std::string> lines = capture.Lines();
            if (c.int_ok)
                EXPECT_TRUE(lines.empty());
            else
                EXPECT_EQ(std::vector<std::string>{ std::string("WARNING:ZVLIB: Unable to convert '") + c.text + "' to int\n" }, lines);
        }
        {
            LogCapture capture;
            EXPECT_EQ(c.float_ok ? c.float_value : kFloatDefault, zvConfigFile::GetFloat(config, "n.v", kFloatDefault));
            std::vector<std::string> lines = capture.Lines();
            if (c.float_ok)
                EXPECT_TRUE(lines.empty());
            else
                EXPECT_EQ(std::vector<std::string>{ std::string("WARNING:ZVLIB: Unable to convert '") + c.text + "' to float\n" }, lines);
        }
        zvConfigFile::Delete(config);
    }
}

TEST(ConfigFile, TypedGettersSpecialFloatsAndAbsentKeys)
{
    // Infinity and NaN are accepted by name, in either case and with a sign.
    const char text[] = "[f]\ni = inf\nn = nan\nm = -INF\n";
    HConfig config = 0;
    ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::LoadFromBuffer(text, sizeof(text) - 1, 0, 0, &config));
    EXPECT_TRUE(isinf(zvConfigFile::GetFloat(config, "f.i", 0)));
    // NaN compares unequal to everything, itself included, so an equality check could not be used.
    EXPECT_TRUE(isnan(zvConfigFile::GetFloat(config, "f.n", 0)));
    EXPECT_EQ(-INFINITY, zvConfigFile::GetFloat(config, "f.m", 0));
    // Started only now, so it records nothing but the three lookups of an absent key.
    LogCapture capture;
    EXPECT_EQ(-4, zvConfigFile::GetInt(config, "f.missing", -4));
    EXPECT_EQ(0.25f, zvConfigFile::GetFloat(config, "f.missing", 0.25f));
    EXPECT_EQ(nullptr, zvConfigFile::GetString(config, "f.missing", 0));
    EXPECT_TRUE(capture.Lines().empty()); // an absent key is no warning
    zvConfigFile::Delete(config);
}

// ---------------------------------------------------------------------------------------------------
// Loading by address

class ConfigFileLoad : public ::testing::Test
{
protected:
    // Makes a new directory for each test and remembers the working directory, because some tests
    // move into the new one to use relative names.
    void SetUp() override
    {
        // An array rather than a pointer to a literal, since mkdtemp writes the generated name
        // over the X characters.
        char dir[] = "/tmp/zv_cfg_XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        m_Dir = dir;
        ASSERT_TRUE(getcwd(m_Cwd, sizeof(m_Cwd)));
    }
    void TearDown() override
    {
        // Has to come before the removal: the process would otherwise be left in a deleted
        // directory, where getcwd in the next SetUp fails.
        ASSERT_EQ(0, chdir(m_Cwd));
        std::string cmd = "rm -rf '" + m_Dir + "'";
        ASSERT_EQ(0, system(cmd.c_str()));
    }
    std::string m_Dir;
    char        m_Cwd[PATH_MAX];
};

TEST_F(ConfigFileLoad, PathsAndFileAddresses)
{
    std::string path = m_Dir + "/game.projectc";
    WriteFile(path, "[project]\r\ntitle = My Game\r\n[display]\r\nwidth = 960\r\n");
    const std::string kAddresses[] = { path, "file:" + path, "file://" + path };
    // The program name is passed along and ignored. The width replaces the 960 of the file, while
    // the height exists only here.
    const char* args[] = { "ombrik", "--config=display.height=540", "--config=display.width=1280" };
    for (const std::string& address : kAddresses)
    {
        SCOPED_TRACE(address);
        HConfig config = 0;
        ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::Load(address.c_str(), 3, args, &config));
        EXPECT_STREQ("My Game", zvConfigFile::GetString(config, "project.title", 0));
        EXPECT_EQ(1280, zvConfigFile::GetInt(config, "display.width", 0));
        EXPECT_EQ(540, zvConfigFile::GetInt(config, "display.height", 0));
        zvConfigFile::Delete(config);
    }

    // A relative path is a file address too.
    ASSERT_EQ(0, chdir(m_Dir.c_str()));
    HConfig config = 0;
    ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::Load("game.projectc", 0, 0, &config));
    // No arguments are given this time, so the width is the one from the file.
    EXPECT_EQ(960, zvConfigFile::GetInt(config, "display.width", 0));
    zvConfigFile::Delete(config);
}

TEST_F(ConfigFileLoad, DataAndHostAddressesNameTheWholeText)
{
    // The directory is changed first because the files are created and opened by relative names.
    // For "data:" and "host:" the prefix belongs to the file name, so nothing may be cut off
    // before opening.
    ASSERT_EQ(0, chdir(m_Dir.c_str()));
    WriteFile("data:game.projectc", "[a]\nb = 1\n");
    WriteFile("host:bad.projectc", "[a]\nb = 1\nc\n");
    HConfig config = 0;
    ASSERT_EQ(zvConfigFile::RESULT_OK, zvConfigFile::Load("data:game.projectc", 0, 0, &config));
    EXPECT_STREQ("1", zvConfigFile::GetString(config, "a.b", 0));
    zvConfigFile::Delete(config);

    LogCapture capture;
    // Unlike LoadFromBuffer, Load clears the output on failure. The marker makes that visible, as
    // a null at the start would prove nothing.
    config = (HConfig)0x1;
    EXPECT_EQ(zvConfigFile::RESULT_SYNTAX_ERROR, zvConfigFile::Load("host:bad.projectc", 0, 0, &config));
    EXPECT_EQ(nullptr, config);
    // The message carries the address with its prefix, since here that is the file's name.
    EXPECT_TRUE(capture.Contains("Config file parse error in file 'host:bad.projectc' at line: 3\n"));
}

TEST_F(ConfigFileLoad, ParseErrorNamesThePath)
{
    std::string path = m_Dir + "/bad.projectc";
    WriteFile(path, "[a]\n  # indented\n");
    LogCapture capture;
    HConfig config = 0;
    EXPECT_EQ(zvConfigFile::RESULT_SYNTAX_ERROR, zvConfigFile::Load(("file:" + path).c_str(), 0, 0, &config));
    EXPECT_EQ(nullptr, config);
    EXPECT_EQ(std::vector<std::string>{ "ERROR:ZVLIB: Config file parse error in file '" + path + "' at line: 2\n" },
              capture.Lines());
}

TEST_F(ConfigFileLoad, Failures)
{
    struct Case { std::string url; zvConfigFile::Result result; };
    // The file name alone has 2100 characters. An address too long to handle is reported like a
    // missing file and is not cut short, which might open some other file.
    std::string long_path = m_Dir + "/" + std::string(2100, 'x');
    // A drive letter is read as a scheme, so "C:/game.projectc" is refused in the same way as
    // "ftp:". Everything that gets past the scheme but cannot be read as a file gives the same
    // not-found result.
    const Case cases[] = {
        { "ftp:game.projectc",               zvConfigFile::RESULT_INVALID_URI },
        { "C:/game.projectc",                zvConfigFile::RESULT_INVALID_URI },
        { m_Dir + "/missing.projectc",       zvConfigFile::RESULT_FILE_NOT_FOUND },
        { "file:" + m_Dir + "/missing",      zvConfigFile::RESULT_FILE_NOT_FOUND },
        { m_Dir,                             zvConfigFile::RESULT_FILE_NOT_FOUND },  // a directory
        { long_path,                         zvConfigFile::RESULT_FILE_NOT_FOUND },  // too long to address
    };
    for (const Case& c : cases)
    {
        // Shortened, so that the long path does not flood the output of a failure.
        SCOPED_TRACE(c.url.substr(0, 80));
        LogCapture capture;
        HConfig config = (HConfig)0x1;
        EXPECT_EQ(c.result, zvConfigFile::Load(c.url.c_str(), 0, 0, &config));
        EXPECT_EQ(nullptr, config);
        EXPECT_TRUE(capture.Lines().empty()); // these failures log nothing
    }
}

// Downloads need the HTTP client; until it is linked, such addresses are refused like an unserved
// scheme, and nothing is left behind.
// An http(s) address that no server answers: the download fails and no configuration is handed out
// (the downloads themselves are tested against real servers in test_configfile_http.cpp).
TEST_F(ConfigFileLoad, UnreachableHttpAddressGivesNoConfig)
{
    LogCapture capture;
    HConfig config = (HConfig)0x1;
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // without leaving the machine. The result is the same as for a missing file.
    EXPECT_EQ(zvConfigFile::RESULT_FILE_NOT_FOUND, zvConfigFile::Load("http://127.0.0.1:1/game.projectc", 0, 0, &config));
    EXPECT_EQ(nullptr, config);
    // Set again because the first call has cleared it; without this the null check after the https
    // load could pass without Load having written anything.
    config = (HConfig)0x1;
    EXPECT_EQ(zvConfigFile::RESULT_FILE_NOT_FOUND, zvConfigFile::Load("https://127.0.0.1:1/game.projectc", 0, 0, &config));
    EXPECT_EQ(nullptr, config);
}

TEST(ConfigFileDeathTest, Misuse)
{
    // The attribute prevents a warning should ZV_EXPECT_ASSERT leave its argument unused.
    [[maybe_unused]] HConfig config = 0;
    // The address and the output pointer are each left out once, so both halves of the condition
    // are tested.
    ZV_EXPECT_ASSERT(zvConfigFile::Load(0, 0, 0, &config), "url && config");
    ZV_EXPECT_ASSERT(zvConfigFile::Load("x", 0, 0, 0), "url && config");
    ZV_EXPECT_ASSERT(zvConfigFile::GetString(0, "a", 0), "config && key");
}
