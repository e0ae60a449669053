/*
 * Checks a printer that formats into a caller's buffer of fixed size. The indentation is written
 * at the start of the next Printf after a format that ended a line, so the tests change the indent
 * between calls and compare the whole buffer with m_Cursor afterwards.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "expect_assert.h"
#include "zvlib/pprint.h"

TEST(PPrint, IndentsOnlyAfterALineFeedInTheFormat)
{
    char buf[64];
    zvPPrint::Printer p(buf, sizeof(buf));
    EXPECT_STREQ("", buf);
    p.Printf("a {\n");
    p.Indent(2);
    p.Printf("b\n");
    EXPECT_STREQ("a {\n  b\n", buf);
    EXPECT_EQ((int32_t)strlen(buf), p.m_Cursor);

    // A line feed that comes from an argument does not start a line, and one inside a call's output is
    // not followed by indentation.
    p.Printf("%s", "c\nd");
    p.Printf("e");
    EXPECT_STREQ("a {\n  b\n  c\nde", buf);
    p.Printf("\n");
    p.SetIndent(4);
    p.Printf("f");
    EXPECT_STREQ("a {\n  b\n  c\nde\n    f", buf);

    // Indent adds to the current value, and 4 - 5 stops at 0 instead of going negative.
    p.Indent(-5);
    EXPECT_EQ(0, p.m_Indent);
}

TEST(PPrint, FullBufferIgnoresFurtherOutput)
{
    char buf[8];
    zvPPrint::Printer p(buf, sizeof(buf));
    p.Printf("1234567");
    EXPECT_STREQ("1234567", buf);
    p.Printf("more");
    p.Printf("\n");
    p.Indent(3);
    p.Printf("x");
    EXPECT_STREQ("1234567", buf);
    // The eighth byte is kept for the terminator.
    EXPECT_EQ(7, p.m_Cursor);
}

TEST(PPrint, OutputIsCutToTheBuffer)
{
    struct Case { int size; int indent; const char* expect; };
    const Case cases[] = {
        { 1, 4, "" },
        { 4, 0, "ab\n" },
        { 6, 0, "ab\n" "cd" },
        { 6, 2, "ab\n" "  " },     // the indentation fills the room, the text is cut
        { 7, 2, "ab\n" "  c" },
        { 16, 2, "ab\n" "  cdef" },
    };
    for (const Case& c : cases)
    {
        char buf[16];
        // The filler shows writes behind c.size. With size 7 and indent 2 there is room for 6
        // characters: three of "ab\n", two spaces and "c".
        memset(buf, 'X', sizeof(buf));
        zvPPrint::Printer p(buf, c.size);
        p.Printf("ab\n");
        p.SetIndent(c.indent);
        p.Printf("cdef");
        EXPECT_STREQ(c.expect, buf) << c.size << " " << c.indent;
        EXPECT_LT(p.m_Cursor, c.size);
        for (int i = c.size; i < (int)sizeof(buf); ++i)
            ASSERT_EQ('X', buf[i]) << "wrote past the buffer at " << i;
    }
}

TEST(PPrintDeathTest, SizeMustBePositive)
{
    char buf[1];
    ZV_EXPECT_ASSERT(zvPPrint::Printer(buf, 0), "buf_size > 0");
}
