/*
 * Checks the bounded string helpers in two ways: against short rows with literal expected results,
 * and in sweeps that give the same input to the C library's counterpart, or to libbsd's where
 * ZV_HAVE_LIBBSD is defined, and compare the outcome. The buffer sweeps fill both arrays with 'X'
 * first, so a byte written beyond the given size shows up as a difference. The tests share nothing
 * but the process locale, which one of them changes and puts back.
 */
#include <gtest/gtest.h>

#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "expect_assert.h"
#include "zvsdk/zvlib/dstrings.h"

#if defined(ZV_HAVE_LIBBSD)
#include <bsd/string.h>
#endif

// Four bytes hold three characters and the terminator: 123 just fits, while 1234 is cut to "123"
// and reported as -1.
TEST(SnPrintf, TellingRows)
{
    char buf[4];
    EXPECT_EQ(3, zvSnPrintf(buf, sizeof(buf), "%d", 123));
    EXPECT_STREQ("123", buf);
    EXPECT_EQ(-1, zvSnPrintf(buf, sizeof(buf), "%d", 1234));
    EXPECT_STREQ("123", buf);

    // The fourth byte copied is the terminator, so the final string comparison can show that none
    // of the three refused calls touched buf.
    memcpy(buf, "xyz", 4);
    EXPECT_EQ(-1, zvSnPrintf(0, 4, "%d", 1));
    EXPECT_EQ(-1, zvSnPrintf(buf, 0, "%d", 1));
    EXPECT_EQ(-1, zvSnPrintf(buf, sizeof(buf), 0));
    EXPECT_STREQ("xyz", buf);   // nothing written
}

// Returns what vsnprintf returns, the length of the uncut text, from which the caller works out
// whether zvSnPrintf should report a cut.
static int SystemSnPrintf(char* buffer, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int r = vsnprintf(buffer, count, format, args);
    va_end(args);
    return r;
}

// The text is exactly what the C library's vsnprintf writes; only the result differs, -1 when cut.
TEST(SnPrintf, AgainstTheCLibrary)
{
    // A null text means the format takes the int alone; otherwise text is passed first and value
    // second. A surplus argument, as with "%s", is evaluated and ignored.
    struct Case { const char* format; int value; const char* text; };
    const Case cases[] = {
        { "%d", 7, 0 }, { "%08x", 0xbeef, 0 }, { "%s/%d", 0, "path" }, { "", 0, 0 },
        { "%-6s|", 0, "ab" }, { "%%%d%%", 42, 0 }, { "%s", 0, "a somewhat longer text" },
    };
    for (const Case& c : cases)
        for (size_t count = 1; count <= 24; ++count)
        {
            // With count at most 24, at least 8 bytes stay behind the limit as guard. The longest
            // text has 22 characters, so the sweep covers cut (22), exact fit (23) and room to
            // spare (24).
            char ours[32], theirs[32];
            memset(ours, 'X', sizeof(ours));
            memset(theirs, 'X', sizeof(theirs));
            int r = c.text ? zvSnPrintf(ours, count, c.format, c.text, c.value) : zvSnPrintf(ours, count, c.format, c.value);
            int s = c.text ? SystemSnPrintf(theirs, count, c.format, c.text, c.value) : SystemSnPrintf(theirs, count, c.format, c.value);
            EXPECT_STREQ(theirs, ours) << c.format << " in " << count;
            EXPECT_EQ(0, memcmp(ours + count, theirs + count, sizeof(ours) - count)) << "wrote past the buffer";
            // The result excludes the terminator, so a length equal to count is already a cut: "7"
            // has length 1 and gives -1 for count 1, but 1 for count 2.
            EXPECT_EQ((size_t)s >= count ? -1 : s, r) << c.format << " in " << count;
        }
}

TEST(SnPrintf, FormatterErrorPassesThrough)
{
    // A wide character the "C" locale cannot encode makes the formatter itself fail.
    const char* old = setlocale(LC_ALL, 0);
    // A later setlocale call may overwrite the string returned by the earlier one, so the name is
    // copied before the switch.
    std::string saved = old ? old : "C";
    setlocale(LC_ALL, "C");
    char theirs[16];
    int s = SystemSnPrintf(theirs, sizeof(theirs), "ab%lc", (wint_t)0x20AC);
    ASSERT_LT(s, 0);
    char buf[16];
    // Without this fill a zero in the last byte could be there by chance; now it has to come from
    // zvSnPrintf.
    memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(s, zvSnPrintf(buf, sizeof(buf), "ab%lc", (wint_t)0x20AC));
    EXPECT_EQ(0, buf[sizeof(buf) - 1]);   // still terminated
    setlocale(LC_ALL, saved.c_str());
}

TEST(StrlCpy, TellingRows)
{
    char buf[3];
    // The result is the full source length even when the copy is cut, so a caller detects a cut by
    // result >= size: 5 >= 3 here. Size 0 gives the same result and writes nothing.
    EXPECT_EQ(5u, zvStrlCpy(buf, "hello", sizeof(buf)));
    EXPECT_STREQ("he", buf);
    memcpy(buf, "xy", 3);
    EXPECT_EQ(5u, zvStrlCpy(buf, "hello", 0));
    EXPECT_STREQ("xy", buf);
}

TEST(StrlCat, TellingRows)
{
    char buf[4] = "ab";
    // The result is the length the joined text would need, 2 + 2 = 4. That equals the buffer size,
    // so only "abc" and the terminator fit.
    EXPECT_EQ(4u, zvStrlCat(buf, "cd", sizeof(buf)));
    EXPECT_STREQ("abc", buf);
    char full[4] = { 'a', 'b', 'c', 'd' };   // no terminator within siz: nothing is written
    // With no terminator found, siz itself stands in for the length of dst, giving 4 + 2.
    EXPECT_EQ(4u + 2u, zvStrlCat(full, "ef", sizeof(full)));
    EXPECT_EQ(0, memcmp(full, "abcd", 4));
}

#if defined(ZV_HAVE_LIBBSD)
// Every size from 0 to past the text, onto every starting text: the same bytes and results as libbsd.
TEST(Strl, AgainstLibbsd)
{
    const char* sources[] = { "", "a", "hello", "a much longer source text" };
    const char* starts[] = { "", "x", "abc", "0123456789" };
    for (const char* src : sources)
        for (const char* start : starts)
            for (size_t siz = 0; siz <= 16; ++siz)
            {
                char ours[32], theirs[32];
                memset(ours, 'X', sizeof(ours));
                memset(theirs, 'X', sizeof(theirs));
                EXPECT_EQ(strlcpy(theirs, src, siz), zvStrlCpy(ours, src, siz)) << src << " " << siz;
                EXPECT_EQ(0, memcmp(ours, theirs, sizeof(ours))) << src << " " << siz;

                // The copy above left text in both arrays, so they are filled again before the
                // append is compared.
                memset(ours, 'X', sizeof(ours));
                memset(theirs, 'X', sizeof(theirs));
                // The starting text may be longer than siz: then dst holds no terminator within siz.
                memcpy(ours, start, strlen(start) + 1);
                memcpy(theirs, start, strlen(start) + 1);
                EXPECT_EQ(strlcat(theirs, src, siz), zvStrlCat(ours, src, siz)) << start << "+" << src << " " << siz;
                EXPECT_EQ(0, memcmp(ours, theirs, sizeof(ours))) << start << "+" << src << " " << siz;
            }
}
#endif

// Collects the tokens of either tokenizer. Both write terminators into the text they split, hence
// the private copy, terminator included. The text is passed on the first call only; later calls
// pass null and continue from lasts.
static std::vector<std::string> Tokens(const char* text, const char* delim, bool ours)
{
    std::vector<char> copy(text, text + strlen(text) + 1);
    std::vector<std::string> tokens;
    char* lasts = 0;
    for (char* t = ours ? zvStrTok(copy.data(), delim, &lasts) : strtok_r(copy.data(), delim, &lasts); t;
         t = ours ? zvStrTok(0, delim, &lasts) : strtok_r(0, delim, &lasts))
        tokens.push_back(t);
    return tokens;
}

TEST(StrTok, AgainstStrtokR)
{
    // Runs of delimiters yield no empty tokens, so "a,,b," gives "a" and "b". An empty delimiter
    // set leaves the whole text as one token.
    struct Case { const char* text; const char* delim; };
    const Case cases[] = {
        { "a,,b,", "," }, { "", "," }, { ",,,", "," }, { "one", "," }, { " a b  c ", " " },
        { "k=v;k2=v2", "=;" }, { "no delimiters here", "" }, { "\tx\ny\t", "\t\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text, c.delim, false), Tokens(c.text, c.delim, true)) << c.text;
}

TEST(StrTok, LastsBecomesNullAtTheEnd)
{
    char text[] = "a,,b,";
    // A call that is given a text must set lasts without reading through it, so an invalid start
    // value does no harm.
    char* lasts = (char*)1;
    char* t = zvStrTok(text, ",", &lasts);
    EXPECT_STREQ("a", t);
    EXPECT_EQ(text + 2, lasts);           // just behind the terminator written over the ','
    // The scan resumes on the second comma at text + 2, skips it, finds 'b' at text + 3 and
    // overwrites the comma at text + 4. That leaves lasts on the text's own terminator at text +
    // 5.
    EXPECT_STREQ("b", zvStrTok(0, ",", &lasts));
    EXPECT_EQ(text + 5, lasts);
    EXPECT_EQ(nullptr, zvStrTok(0, ",", &lasts));
    EXPECT_EQ(nullptr, lasts);
    EXPECT_EQ(nullptr, zvStrTok(0, ",", &lasts));   // and stays done

    // No delimiter follows 'y', so lasts turns null together with the last token; above, the comma
    // behind 'b' put that off by one call.
    char last_token[] = "x,y";
    zvStrTok(last_token, ",", &lasts);
    EXPECT_STREQ("y", zvStrTok(0, ",", &lasts));
    EXPECT_EQ(nullptr, lasts);            // the token ran to the end of the text
}

// A null delim or lasts breaks a precondition and must assert, unlike a null text, which means
// "continue".
TEST(StrTokDeathTest, NullArguments)
{
    char text[] = "a";
    char* lasts = 0;
    ZV_EXPECT_ASSERT(zvStrTok(text, 0, &lasts), "delim");
    ZV_EXPECT_ASSERT(zvStrTok(text, ",", 0), "lasts");
}

TEST(StrCaseCmp, AgainstStrcasecmp)
{
    // '[' and '_' lie between the upper and lower case letters in ASCII, so they reveal which way
    // case is folded: '[' (0x5b) sorts before 'a' (0x61) but after 'A' (0x41).
    const char* texts[] = { "", "a", "A", "abc", "ABD", "abcd", "Zebra", "zebra", "[", "_" };
    for (const char* a : texts)
        for (const char* b : texts)
        {
            int ours = zvStrCaseCmp(a, b), theirs = strcasecmp(a, b);
            // Only the sign of strcasecmp's result is specified, so both results are reduced to
            // -1, 0 or 1.
            EXPECT_EQ((theirs > 0) - (theirs < 0), (ours > 0) - (ours < 0)) << a << " " << b;
        }
}
