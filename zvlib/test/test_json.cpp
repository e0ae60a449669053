/*
 * Checks zvJson::Parse, which turns a text into a flat array of nodes linked by index, against
 * three kinds of expectation: hand-written tables, python's json run as a separate process, and
 * jsmn compiled into this test. Texts go in either directly or through ParseExact, and the node
 * fields are then compared one by one. String contents are read back through Text, which relies on
 * the document's own unescaped copy, so they have to be read before zvJson::Free. The last test
 * generates random texts from a fixed seed and needs the reader and jsmn to agree on result, node
 * types and extents.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "zvlib/json.h"
#include "zvlib/test/codec_test_util.h"

using namespace zvCodecTest;

static std::string Text(const zvJson::Document& doc, int i)
{
    const zvJson::Node& n = doc.m_Nodes[i];
    return std::string(doc.m_Json + n.m_Start, doc.m_Json + n.m_End);
}

// Hex keeps control bytes, quotes and newlines out of the corpus file and of failure messages, so
// one text stays one line.
static std::string Hex(const std::string& s)
{
    return ToHex((const uint8_t*)s.data(), s.size());
}

// Parses from an exactly sized heap copy with no terminator, so that any read past the given length
// is caught.
static zvJson::Result ParseExact(const std::string& text, zvJson::Document* doc)
{
    // The copy is destroyed on return while callers go on reading doc->m_Json, so the document
    // must not point into it.
    std::vector<char> copy(text.begin(), text.end());
    return zvJson::Parse(copy.data(), (uint32_t)copy.size(), doc);
}

struct CorpusCase
{
    std::string    text;
    zvJson::Result expect;  // RESULT_OK: python accepts it; otherwise python rejects it too
};

// The order matters: the texts are written to the oracle in this order and its answers are read
// back in the same order.
static const CorpusCase kCorpus[] = {
    // Values and nesting.
    { "0", zvJson::RESULT_OK },
    { "\"\"", zvJson::RESULT_OK },
    { "[]", zvJson::RESULT_OK },
    { "{}", zvJson::RESULT_OK },
    { " \t\r\n[ 1 , 2 ]\n", zvJson::RESULT_OK },
    { "[1,2,3]", zvJson::RESULT_OK },
    { "{\"a\":1,\"b\":[true,null]}", zvJson::RESULT_OK },
    { "[[[[]]],[[],{}],{\"x\":{\"y\":{\"z\":[1,[2,[3]]]}}}]", zvJson::RESULT_OK },
    { "{\"k\":{},\"l\":[],\"m\":\"\",\"n\":{\"o\":[{\"p\":false}]},\"q\":0}", zvJson::RESULT_OK },
    { "[{\"a\":[]},{\"b\":{}},[],\"s\",1]", zvJson::RESULT_OK },
    // Numbers.
    { "[-0,0.5,-12.25e+3,1E-7,123456789012345678901234567890,3.14159,-1e308]", zvJson::RESULT_OK },
    { "{\"int\":42,\"neg\":-7,\"exp\":6.02e23}", zvJson::RESULT_OK },
    // Escapes.
    { "\"a\\\"b\\\\c\\/d\\be\\ff\\ng\\rh\\ti\"", zvJson::RESULT_OK },
    { "[\"\\u0041\\u00e9\\u20AC\\u0000x\"]", zvJson::RESULT_OK },
    { "{\"\\u006bey\":\"v\\\\\"}", zvJson::RESULT_OK },
    { "\"\\ud83d\\ude00\"", zvJson::RESULT_OK },            // a surrogate pair: two 3-byte sequences
    { "[\"\\\\\\\\\",\"\\\"\"]", zvJson::RESULT_OK },
    // Unicode written as itself.
    { "{\"caf\xc3\xa9\":\"\xe2\x82\xac \xf0\x9f\x98\x80 \xe6\x97\xa5\xe6\x9c\xac\"}", zvJson::RESULT_OK },
    // Malformed.
    { "\"\\q\"", zvJson::RESULT_SYNTAX_ERROR },
    { "[1,2", zvJson::RESULT_INCOMPLETE },
    { "[1,2}", zvJson::RESULT_SYNTAX_ERROR },
    { "{\"a\":[1}", zvJson::RESULT_SYNTAX_ERROR },
    { "]", zvJson::RESULT_SYNTAX_ERROR },
    { "[1]]", zvJson::RESULT_SYNTAX_ERROR },
    { "\"abc", zvJson::RESULT_INCOMPLETE },
    { "{\"a\":\"b", zvJson::RESULT_INCOMPLETE },
    { "{", zvJson::RESULT_INCOMPLETE },
    { "[[[", zvJson::RESULT_INCOMPLETE },
    { "[\x01]", zvJson::RESULT_SYNTAX_ERROR },
    { "[1\x7f]", zvJson::RESULT_SYNTAX_ERROR },
    { "[caf\xc3\xa9]", zvJson::RESULT_SYNTAX_ERROR },
    { "\"\\u12G4\"", zvJson::RESULT_SYNTAX_ERROR },
    { "\"\\u12\"", zvJson::RESULT_SYNTAX_ERROR },
    { "\"\\u12", zvJson::RESULT_INCOMPLETE },
    { "\"\\x41\"", zvJson::RESULT_SYNTAX_ERROR },
    { "[1] [2", zvJson::RESULT_INCOMPLETE },                // later values are tokenized too
    { "[1] ]", zvJson::RESULT_SYNTAX_ERROR },
    { "[1]:]", zvJson::RESULT_SYNTAX_ERROR },               // nothing open for the bracket to close
    { "[1],]", zvJson::RESULT_SYNTAX_ERROR },
    { "{\"a\":[1]:2}}", zvJson::RESULT_SYNTAX_ERROR },
    { "\"a\":[\"]\"]]", zvJson::RESULT_SYNTAX_ERROR },
    { ":]", zvJson::RESULT_SYNTAX_ERROR },
};

// Node types, sizes, siblings, extents and unescaped texts as python's json sees the same texts
// (json_oracle.py); malformed texts are errors for both.
TEST(Json, MatchesPythonOnCorpus)
{
    TempDir dir;
    std::string input;
    // One hex line per text. An empty text would give a blank line, and the table has none; empty
    // input has its own test below.
    for (const CorpusCase& c : kCorpus)
        input += Hex(c.text) + "\n";
    std::string corpus = dir / "corpus.txt";
    WriteFile(corpus, input.data(), input.size());
    std::string output;
    ASSERT_EQ(0, RunCommand(std::string(PYTHON) + " " ZV_TEST_SOURCE_DIR "/json_oracle.py " + corpus, &output));
    std::istringstream oracle(output);

    // Reads the oracle's output in step with the table. An accepted text yields "ok", a node count
    // and six fields per node, a rejected one just "error". Reading one field too many or too few
    // would shift every later case.
    for (const CorpusCase& c : kCorpus)
    {
        std::string verdict;
        ASSERT_TRUE((bool)(oracle >> verdict));
        zvJson::Document doc;
        zvJson::Result result = ParseExact(c.text, &doc);
        ASSERT_EQ(c.expect, result) << c.text;
        if (c.expect != zvJson::RESULT_OK)
        {
            EXPECT_EQ("error", verdict) << c.text;
            // A failed parse leaves the document empty, which is why skipping zvJson::Free here
            // leaks nothing.
            EXPECT_EQ(0, doc.m_NodeCount);
            EXPECT_TRUE(doc.m_Nodes == 0 && doc.m_Json == 0);
            continue;
        }
        ASSERT_EQ("ok", verdict) << c.text;
        int count = 0;
        oracle >> count;
        // Has to match before the loop, since count is the bound for indexing doc.m_Nodes.
        ASSERT_EQ(count, doc.m_NodeCount) << c.text;
        for (int i = 0; i < count; ++i)
        {
            int type, start, end, size, sibling;
            std::string hex;
            oracle >> type >> start >> end >> size >> sibling >> hex;
            const zvJson::Node& n = doc.m_Nodes[i];
            EXPECT_EQ(type, (int)n.m_Type) << c.text << " node " << i;
            EXPECT_EQ(start, n.m_Start) << c.text << " node " << i;
            EXPECT_EQ(end, n.m_End) << c.text << " node " << i;
            EXPECT_EQ(size, n.m_Size) << c.text << " node " << i;
            EXPECT_EQ(sibling, n.m_Sibling) << c.text << " node " << i;
            // "-" means the oracle gives no text for this node. Other texts carry an "x" in front,
            // so that an empty string still arrives as a word that >> can read: "" is sent as x,
            // "b" as x62.
            if (hex != "-")
            {
                EXPECT_EQ(hex, "x" + Hex(Text(doc, i))) << c.text << " node " << i;
            }
        }
        zvJson::Free(&doc);
    }
}

TEST(Json, EmptyAndBlankTexts)
{
    for (const char* text : { "", " ", " \t\r\n  " })
    {
        zvJson::Document doc;
        // Set to a non-null value first, to show that Parse resets the field even when there is
        // nothing to parse.
        doc.m_UserData = (void*)1;
        EXPECT_EQ(zvJson::RESULT_OK, zvJson::Parse(text, &doc)) << "'" << text << "'";
        EXPECT_EQ(0, doc.m_NodeCount);
        EXPECT_TRUE(doc.m_Nodes == 0 && doc.m_Json == 0 && doc.m_UserData == 0);
        zvJson::Free(&doc);
    }
    // A null text counts as empty in both overloads, even with a length of 100.
    zvJson::Document doc;
    EXPECT_EQ(zvJson::RESULT_OK, zvJson::Parse(0, &doc));
    EXPECT_EQ(zvJson::RESULT_OK, zvJson::Parse(0, 100, &doc));
    EXPECT_EQ(0, doc.m_NodeCount);
}

// What the lenient rules accept beyond JSON: the structure follows the brackets alone.
TEST(Json, LenientTexts)
{
    // type holds the numeric zvJson::Type: 0 primitive, 1 object, 2 array, 3 string. size counts
    // direct children, keys and values alike. sibling is the index of the next element or, for a
    // key, of the next key, and -1 at the end. A null text skips the text check, as for
    // containers.
    struct Node { int type, size, sibling; const char* text; };
    struct Case { const char* text; std::vector<Node> nodes; };
    // Colons and commas do not shape the result. In {"a":1 "b":2} the children alternate between
    // key and value by position: key "a" at node 1 links to key "b" at node 3, while both values
    // have sibling -1. After a complete first value, as in 1 2, later values add no nodes.
    const Case cases[] = {
        { "1 2",             { { 0, 0, -1, "1" } } },
        { "[1 2]",           { { 2, 2, -1, 0 }, { 0, 0, 2, "1" }, { 0, 0, -1, "2" } } },
        { "[1:2]",           { { 2, 2, -1, 0 }, { 0, 0, 2, "1" }, { 0, 0, -1, "2" } } },
        { "[1,,2,]",         { { 2, 2, -1, 0 }, { 0, 0, 2, "1" }, { 0, 0, -1, "2" } } },
        { "{\"a\" 1}",       { { 1, 2, -1, 0 }, { 3, 0, -1, "a" }, { 0, 0, -1, "1" } } },
        { "{\"a\":1 \"b\":2}", { { 1, 4, -1, 0 }, { 3, 0, 3, "a" }, { 0, 0, -1, "1" }, { 3, 0, -1, "b" }, { 0, 0, -1, "2" } } },
        { "{\"a\":1,\"b\"}", { { 1, 3, -1, 0 }, { 3, 0, 3, "a" }, { 0, 0, -1, "1" }, { 3, 0, -1, "b" } } },
        { "[tru nil 0x1F]",  { { 2, 3, -1, 0 }, { 0, 0, 2, "tru" }, { 0, 0, 3, "nil" }, { 0, 0, -1, "0x1F" } } },
        { "\"a\":1",         { { 3, 0, -1, "a" } } },
        { "[\"a\x01\xff\"]", { { 2, 1, -1, 0 }, { 3, 0, -1, "a\x01\xff" } } },  // strings hold any bytes
    };
    for (const Case& c : cases)
    {
        zvJson::Document doc;
        ASSERT_EQ(zvJson::RESULT_OK, zvJson::Parse(c.text, &doc)) << c.text;
        // The counts must agree first, because the loop indexes the expected nodes by the
        // document's count.
        ASSERT_EQ((int)c.nodes.size(), doc.m_NodeCount) << c.text;
        for (int i = 0; i < doc.m_NodeCount; ++i)
        {
            EXPECT_EQ(c.nodes[i].type, (int)doc.m_Nodes[i].m_Type) << c.text << " node " << i;
            EXPECT_EQ(c.nodes[i].size, doc.m_Nodes[i].m_Size) << c.text << " node " << i;
            EXPECT_EQ(c.nodes[i].sibling, doc.m_Nodes[i].m_Sibling) << c.text << " node " << i;
            if (c.nodes[i].text)
            {
                EXPECT_EQ(c.nodes[i].text, Text(doc, i)) << c.text << " node " << i;
            }
        }
        zvJson::Free(&doc);
    }
}

TEST(Json, ObjectLayout)
{
    zvJson::Document doc;
    ASSERT_EQ(zvJson::RESULT_OK, zvJson::Parse("{\"a\":1,\"b\":[true,null]}", &doc));
    ASSERT_EQ(7, doc.m_NodeCount);
    // Nodes are stored in text order: object, "a", 1, "b", array, true, null. The object's size of
    // 4 is two keys plus two values, and the array's elements count towards the array alone.
    const int sizes[] = { 4, 0, 0, 0, 2, 0, 0 };
    const int siblings[] = { -1, 3, -1, -1, -1, 6, -1 };
    const char* texts[] = { 0, "a", "1", "b", 0, "true", "null" };
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(sizes[i], doc.m_Nodes[i].m_Size) << i;
        EXPECT_EQ(siblings[i], doc.m_Nodes[i].m_Sibling) << i;
        if (texts[i])
        {
            EXPECT_EQ(texts[i], Text(doc, i)) << i;
        }
    }
    EXPECT_EQ(0, doc.m_Nodes[0].m_Start);
    // A container's extent includes both brackets: the text is 23 bytes long, and the array runs
    // from its [ at 11 to just past its ] at 21.
    EXPECT_EQ(23, doc.m_Nodes[0].m_End);
    EXPECT_EQ(zvJson::TYPE_ARRAY, doc.m_Nodes[4].m_Type);
    EXPECT_EQ(11, doc.m_Nodes[4].m_Start);
    EXPECT_EQ(22, doc.m_Nodes[4].m_End);
    zvJson::Free(&doc);
    EXPECT_TRUE(doc.m_Nodes == 0 && doc.m_Json == 0 && doc.m_NodeCount == 0);
    // Freeing again has to be harmless, which works because the first call cleared the pointers
    // and the count.
    zvJson::Free(&doc);
}

TEST(Json, UnescapesInPlace)
{
    struct Case { const char* text; const char* bytes; };
    const Case cases[] = {
        { "\"caf\\u00e9\"",       "636166c3a9" },
        { "\"\\ud83d\\ude00\"",   "eda0bdedb880" },
        { "\"\\u0000\"",          "00" },
        { "\"\\u007F\\u0080\\u07ff\\u0800\\uFFFF\"", "7fc280dfbfe0a080efbfbf" },
        { "\"x\\n\\t\\\"\\\\\\/y\"", "780a09225c2f79" },
    };
    for (const Case& c : cases)
    {
        zvJson::Document doc;
        ASSERT_EQ(zvJson::RESULT_OK, zvJson::Parse(c.text, &doc)) << c.text;
        ASSERT_EQ(1, doc.m_NodeCount);
        EXPECT_EQ(1, doc.m_Nodes[0].m_Start);
        EXPECT_EQ(c.bytes, Hex(Text(doc, 0))) << c.text;
        zvJson::Free(&doc);
    }
}

TEST(Json, LengthAndTerminator)
{
    zvJson::Document doc;
    // Only the given length counts.
    EXPECT_EQ(zvJson::RESULT_OK, zvJson::Parse("[1,2]xyz", 5, &doc));
    EXPECT_EQ(3, doc.m_NodeCount);
    // The document's copy ends in a terminator right after the five given bytes, so xyz is not
    // part of it.
    EXPECT_STREQ("[1,2]", doc.m_Json);
    zvJson::Free(&doc);
    // Without the final bracket the array stays open, although that bracket sits in memory just
    // past the given length.
    EXPECT_EQ(zvJson::RESULT_INCOMPLETE, zvJson::Parse("[1,2]", 4, &doc));

    // A NUL ends the text early.
    const char with_nul[] = "[7]\0]]]";
    // The length of 7 spans the NUL and the three brackets behind it. Read as text, those brackets
    // would be a syntax error, so RESULT_OK shows that parsing stopped at the NUL.
    EXPECT_EQ(zvJson::RESULT_OK, zvJson::Parse(with_nul, sizeof(with_nul) - 1, &doc));
    EXPECT_EQ(2, doc.m_NodeCount);
    zvJson::Free(&doc);
}

// Every prefix of a text either parses or fails; none reads past its length.
TEST(Json, TruncatedTextsStayInBounds)
{
    const std::string texts[] = {
        "{\"a\":[1,2,{\"b\":\"c\\u00e9\\n\"}],\"d\":true}",
        "[\"\\ud83d\\ude00\",-1.5e3,null,{}]",
    };
    for (const std::string& text : texts)
    {
        // Starts at 0, which parses as an empty text, and includes the full length. The cuts also
        // fall inside escapes, numbers and literals.
        for (size_t length = 0; length <= text.size(); ++length)
        {
            zvJson::Document doc;
            zvJson::Result result = ParseExact(text.substr(0, length), &doc);
            if (result == zvJson::RESULT_OK)
            {
                for (int i = 0; i < doc.m_NodeCount; ++i)
                {
                    EXPECT_LE(0, doc.m_Nodes[i].m_Start);
                    EXPECT_LE(doc.m_Nodes[i].m_Start, doc.m_Nodes[i].m_End);
                    EXPECT_LE(doc.m_Nodes[i].m_End, (int)length);
                }
            }
            else
            {
                // Cutting a valid text may give just these two errors; any other result fails the
                // test.
                EXPECT_TRUE(result == zvJson::RESULT_INCOMPLETE || result == zvJson::RESULT_SYNTAX_ERROR) << length;
            }
            zvJson::Free(&doc);
        }
    }
}

TEST(Json, LargeArray)
{
    std::string text = "[";
    for (int i = 0; i < 10000; ++i)
        text += i ? ",1234" : "1234";
    text += "]";
    // 40,000 digits, 9,999 commas and two brackets make 50,001 bytes.
    ASSERT_GE(text.size(), 50000u);
    zvJson::Document doc;
    ASSERT_EQ(zvJson::RESULT_OK, zvJson::Parse(text.c_str(), &doc));
    ASSERT_EQ(10001, doc.m_NodeCount);
    EXPECT_EQ(10000, doc.m_Nodes[0].m_Size);
    // Element nodes follow the array at index 0, so the first is node 1 and links to node 2, and
    // the last is node 10000.
    EXPECT_EQ(2, doc.m_Nodes[1].m_Sibling);
    EXPECT_EQ(-1, doc.m_Nodes[10000].m_Sibling);
    zvJson::Free(&doc);
}

// Nesting depth costs no stack, and each closing bracket finds its container at once: 60,000 levels
// (the bench program times the growth with depth).
TEST(Json, DeepNesting)
{
    const int depth = 60000;
    std::string text(depth, '[');
    zvJson::Document doc;
    // The failed parse leaves nothing to free, so the same document is used again for the closed
    // text.
    EXPECT_EQ(zvJson::RESULT_INCOMPLETE, zvJson::Parse(text.c_str(), &doc));
    text += std::string(depth, ']');
    ASSERT_EQ(zvJson::RESULT_OK, zvJson::Parse(text.c_str(), &doc));
    ASSERT_EQ(depth, doc.m_NodeCount);
    // Each level holds the next as its single child, except the innermost, which is empty.
    EXPECT_EQ(1, doc.m_Nodes[0].m_Size);
    EXPECT_EQ(0, doc.m_Nodes[depth - 1].m_Size);
    EXPECT_EQ(2 * depth, doc.m_Nodes[0].m_End);
    zvJson::Free(&doc);
}

// The reader tokenizes in one walk of its own; jsmn in its non-strict mode, with the closing-bracket
// check the reader adds, stays the reference for which texts are accepted, with what result, and where
// each value starts and ends. Random texts over the characters that matter to either.
namespace JsmnReference
{
#define JSMN_STATIC
#define JSMN_PARENT_LINKS
#include <jsmn.h>

    struct Parsed
    {
        zvJson::Result m_Result;
        std::vector<jsmntok_t> m_Tokens; // the first top-level value and its descendants
    };

    static Parsed Parse(const std::string& text)
    {
        Parsed out = { zvJson::RESULT_OK, {} };
        jsmn_parser parser;
        jsmn_init(&parser);
        // With no token array jsmn just counts the tokens, which gives the size for the second
        // pass. Bracket pairing is not checked here, so a count of zero or more does not yet mean
        // the text is accepted.
        int count = jsmn_parse(&parser, text.data(), text.size(), 0, 0);
        // At least one entry, because a null array would put the second pass back into counting
        // mode.
        std::vector<jsmntok_t> tokens(count > 0 ? count : 1);
        if (count >= 0)
        {
            // The parser keeps its position in the text, so it has to be reset before the text is
            // read again.
            jsmn_init(&parser);
            count = jsmn_parse(&parser, text.data(), text.size(), tokens.data(), (unsigned)tokens.size());
        }
        if (count >= 0)
        {
            // A closing bracket with no container open passes jsmn when an earlier colon or comma left
            // it a token; every bracket that closed a container set that container's end.
            long brackets = 0;
            // Counts the closing brackets in the text, then takes off one for each container and
            // those that are string content. ["]"] has two: one closes the array and one is text,
            // which leaves 0.
            for (char c : text)
                brackets += c == ']' || c == '}';
            for (int i = 0; i < count; ++i)
            {
                if (tokens[i].type == JSMN_OBJECT || tokens[i].type == JSMN_ARRAY)
                    --brackets;
                else if (tokens[i].type == JSMN_STRING)
                    for (int j = tokens[i].start; j < tokens[i].end; ++j)
                        brackets -= text[j] == ']' || text[j] == '}';
            }
            // In [1]:] the single array accounts for one of two closing brackets, so 1 remains and
            // the text is rejected with jsmn's own error code, which the mapping below turns into
            // RESULT_SYNTAX_ERROR.
            if (brackets != 0)
                count = JSMN_ERROR_INVAL;
        }
        if (count < 0)
        {
            out.m_Result = count == JSMN_ERROR_INVAL ? zvJson::RESULT_SYNTAX_ERROR
                         : count == JSMN_ERROR_PART  ? zvJson::RESULT_INCOMPLETE
                                                     : zvJson::RESULT_UNKNOWN;
            return out;
        }
        // Finds how many tokens belong to the first value, since the reader returns no others. A
        // scalar is one token; a container takes in the tokens that start before its end. For [1]
        // [2] the second array starts at 4, past the first one's end at 3, so two tokens are kept.
        int first = count > 0 ? 1 : 0;
        if (count > 0 && (tokens[0].type == JSMN_OBJECT || tokens[0].type == JSMN_ARRAY))
            while (first < count && tokens[first].start < tokens[0].end)
                ++first;
        out.m_Tokens.assign(tokens.begin(), tokens.begin() + first);
        return out;
    }
#undef JSMN_STATIC
#undef JSMN_PARENT_LINKS
}

TEST(Json, AcceptsWhatTheReferenceTokenizerAccepts)
{
    static const char kAlphabet[] = "[]{}[]{}\"\",:  \\u0a1Fx\t\n\x01\x80\x7f";
    // A fixed seed gives the same texts in every run, so a failure can be repeated.
    uint32_t seed = 12345;
    // The multiplication wraps modulo 2^32, which is well defined for uint32_t. The result comes
    // from bits 16 to 30, because the low bits of such a generator repeat after short periods.
    auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7fff; };
    int compared = 0, accepted = 0;
    for (int round = 0; round < 60000; ++round)
    {
        std::string text;
        int length = (int)(next() % 24);
        for (int i = 0; i < length; ++i)
            text += kAlphabet[next() % (sizeof(kAlphabet) - 1)];
        JsmnReference::Parsed want = JsmnReference::Parse(text);
        zvJson::Document doc;
        zvJson::Result got = ParseExact(text, &doc);
        // A closing bracket with no container open, followed by a container left open: jsmn reports the
        // open container; the reader the bracket, which comes first.
        if (want.m_Result == zvJson::RESULT_INCOMPLETE && got == zvJson::RESULT_SYNTAX_ERROR)
            want.m_Result = got;
        ASSERT_EQ(want.m_Result, got) << "text: " << Hex(text);
        if (got == zvJson::RESULT_OK)
        {
            ++accepted;
            // Equal counts are required before both lists are indexed with the same i.
            ASSERT_EQ((int32_t)want.m_Tokens.size(), doc.m_NodeCount) << Hex(text);
            for (int32_t i = 0; i < doc.m_NodeCount; ++i)
            {
                const JsmnReference::jsmntok_t& t = want.m_Tokens[i];
                const zvJson::Node& n = doc.m_Nodes[i];
                zvJson::Type type = t.type == JsmnReference::JSMN_OBJECT ? zvJson::TYPE_OBJECT
                                  : t.type == JsmnReference::JSMN_ARRAY  ? zvJson::TYPE_ARRAY
                                  : t.type == JsmnReference::JSMN_STRING ? zvJson::TYPE_STRING
                                                                         : zvJson::TYPE_PRIMITIVE;
                ASSERT_EQ(type, n.m_Type) << Hex(text) << " node " << i;
                ASSERT_EQ(t.start, n.m_Start) << Hex(text) << " node " << i;
                if (n.m_Type != zvJson::TYPE_STRING)
                {
                    ASSERT_EQ(t.end, n.m_End) << Hex(text) << " node " << i;
                }
            }
        }
        zvJson::Free(&doc);
        ++compared;
    }
    EXPECT_EQ(60000, compared);
    // Guards the test itself: if nearly all random texts were rejected, the node comparison above
    // would hardly run.
    EXPECT_GT(accepted, 5000) << "the texts reach past the first errors";
}
