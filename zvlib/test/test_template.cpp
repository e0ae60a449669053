/*
 * Runs Format over small templates and checks its result codes, the text it writes, the message it
 * logs and the limits of its buffer. Each test builds a Replacements table and passes it as user
 * data with Replace as the callback. Format hands Replace the key of a field, and the pointer that
 * comes back decides between inserting text and reporting a missing replacement.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>

#include "log_capture.h"
#include "zvlib/template.h"

using namespace zvTemplate;

struct Replacements
{
    std::map<std::string, std::string> m_Values;
    std::string                        m_LastKey;
    int                                m_Calls;
};

// Looks the key up exactly as given, so an empty key is an ordinary entry. The result points into
// the map's own string and holds only while that entry is unchanged; null means unknown key, which
// Format turns into RESULT_MISSING_REPLACEMENT.
static const char* Replace(void* user_data, const char* key)
{
    Replacements* r = (Replacements*)user_data;
    r->m_LastKey = key;
    ++r->m_Calls;
    auto it = r->m_Values.find(key);
    return it == r->m_Values.end() ? 0 : it->second.c_str();
}

TEST(Template, Format)
{
    struct Case { const char* fmt; Result result; const char* expect; };
    const Case cases[] = {
        { "Hello ${NAME}!", RESULT_OK, "Hello World!" },
        { "$5 and ${X}", RESULT_OK, "$5 and x" },
        { "", RESULT_OK, "" },
        { "no fields", RESULT_OK, "no fields" },
        { "${NAME}${X}$", RESULT_OK, "Worldx$" },
        { "${ODD}", RESULT_OK, "${X}" },            // replacements are not scanned again
        { "${a ${b}", RESULT_OK, "inner" },         // the key runs to the first "}": "a ${b"
        { "{$}${}", RESULT_OK, "{$}empty" },
        { "${A", RESULT_SYNTAX_ERROR, 0 },
        { "ok ${NAME} ${", RESULT_SYNTAX_ERROR, 0 },
        { "${NOPE}", RESULT_MISSING_REPLACEMENT, 0 },
    };
    Replacements r;
    r.m_Values = { { "NAME", "World" }, { "X", "x" }, { "ODD", "${X}" }, { "a ${b", "inner" }, { "", "empty" } };
    for (const Case& c : cases)
    {
        char buf[64];
        EXPECT_EQ(c.result, Format(&r, buf, sizeof(buf), c.fmt, Replace)) << c.fmt;
        // Failing rows carry a null expectation: only their result code is compared, not what is
        // left in the buffer.
        if (c.expect)
        {
            EXPECT_STREQ(c.expect, buf) << c.fmt;
        }
    }
}

TEST(Template, MissingReplacementIsLogged)
{
    zvLib::SetDebugMode(true);
    LogCapture log;
    Replacements r;
    char buf[32];
    EXPECT_EQ(RESULT_MISSING_REPLACEMENT, Format(&r, buf, sizeof(buf), "a ${WHO} b", Replace));
    EXPECT_TRUE(log.Contains("INFO:ZVLIB: Missing replacement for key 'WHO'"));
}

TEST(Template, BufferSizes)
{
    Replacements r;
    r.m_Values = { { "A", "abcd" } };
    // "${A}" gives 4 characters and a terminator: 5 bytes fit, 4 do not.
    for (uint32_t size = 0; size <= 6; ++size)
    {
        char buf[8];
        memset(buf, 'X', sizeof(buf));
        Result expect = size >= 5 ? RESULT_OK : RESULT_BUFFER_TOO_SMALL;
        EXPECT_EQ(expect, Format(&r, buf, size, "${A}", Replace)) << size;
        // Bytes from size onward must still hold the fill; at size 0 that covers the whole buffer,
        // at size 5 bytes 5 to 7.
        for (uint32_t i = size; i < sizeof(buf); ++i)
            ASSERT_EQ('X', buf[i]) << "wrote past " << size;
    }
    char buf[4];
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, Format(&r, buf, sizeof(buf), "xyzw", Replace));   // plain text too
    EXPECT_EQ(RESULT_OK, Format(&r, buf, sizeof(buf), "xyz", Replace));
}

TEST(Template, LongKeysAreCut)
{
    Replacements r;
    std::string key(70, 'k');
    // Only the 63-character key is in the table, so the lookup of the 70-character one succeeds
    // only if it was cut before reaching Replace.
    r.m_Values = { { std::string(63, 'k'), "short" } };
    char buf[32];
    std::string fmt = "${" + key + "}";
    EXPECT_EQ(RESULT_OK, Format(&r, buf, sizeof(buf), fmt.c_str(), Replace));
    EXPECT_EQ(63u, r.m_LastKey.size());
    EXPECT_STREQ("short", buf);
}
