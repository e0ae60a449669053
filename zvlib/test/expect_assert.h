// Death-test helpers for misuse checks: the program must stop with the given assertion text.
#ifndef ZVLIB_TEST_EXPECT_ASSERT_H
#define ZVLIB_TEST_EXPECT_ASSERT_H

#include <stddef.h>
#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

// The assertion text as a POSIX extended regular expression that matches it literally.
inline std::string zvTestLiteral(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p)
    {
        if (strchr("\\.^$|()[]*+?{}", *p))
            out += '\\';
        out += *p;
    }
    return out;
}

#ifdef NDEBUG
#define ZV_EXPECT_ASSERT(statement, text) GTEST_SKIP() << "assertions are compiled out"
#else
#define ZV_EXPECT_ASSERT(statement, text) EXPECT_DEATH(statement, zvTestLiteral(text))
#endif

// One misuse per row: what to run and the assertion text it must stop with.
struct zvMisuseCase
{
    const char*           m_Name;
    std::function<void()> m_Run;
    const char*           m_Text;
};

template <size_t N>
void zvExpectMisuse(const zvMisuseCase (&cases)[N])
{
    for (const zvMisuseCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        ZV_EXPECT_ASSERT(c.m_Run(), c.m_Text);
    }
}

#endif
