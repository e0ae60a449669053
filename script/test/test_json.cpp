// json.decode against python's json module on a corpus, and its errors.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/script_json.h"
#include "script/test/script_test_util.h"
#include "zvlib/test/codec_test_util.h"

namespace
{
    // Checks JSON decoding by bringing both sides to one text form: Lua helpers write out what
    // json.decode returned, a python script writes out what python made of the same input, and the
    // two are compared line by line. The fixture loads the helpers into its Lua state, and Call
    // runs one of them by name and returns its string. The other tests fix the error messages and
    // the depth limit, and call JsonToLua on a parsed document to see the index it returns and the
    // stack it leaves.
    const std::string JSON_VALUES = std::string(ZV_TEST_SOURCE_DIR) + "/json_values.py";

    // The canonical text of a decoded value, as json_values.py writes it for python's value.
    const char* CANON_LUA =
        "local function canon(v)\n"
        "    if v == nil then return 'n' end\n"
        "    if v == true then return 't' end\n"
        "    if v == false then return 'f' end\n"
        "    if type(v) == 'number' then return 'd' .. string.format('%.17g', v) end\n"
        "    if type(v) == 'string' then\n"
        "        return 's' .. (v:gsub('.', function(c) return string.format('%02x', c:byte()) end))\n"
        "    end\n"
        "    local items = {}\n"
        "    for k, x in pairs(v) do items[#items + 1] = canon(k) .. '=' .. canon(x) .. ';' end\n"
        "    table.sort(items)\n"
        "    return '{' .. table.concat(items) .. '}'\n"
        "end\n"
        "function canon_decode(text) return canon(json.decode(text)) end\n"
        "function decode_error(text) return select(2, pcall(json.decode, text)) end\n";

    // Two digits make one byte, so "6162" becomes "ab". A single digit left at the end is dropped,
    // and empty input gives an empty string.
    std::string FromHex(const std::string& hex)
    {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back((char)strtol(hex.substr(i, 2).c_str(), 0, 16));
        return bytes;
    }

    // An empty line in the middle is kept but a final line break adds none: "a\n\nb\n" gives "a",
    // "" and "b". Both outputs therefore stay aligned by index.
    std::vector<std::string> SplitLines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            // After a last line without a break this is one past the end, which also ends the
            // loop.
            start = end + 1;
        }
        return lines;
    }
}

struct JsonTest : public ScriptTest
{
    void SetUp() override
    {
        ScriptTest::SetUp();
        // In the helpers' text a type letter keeps the number 1 ("d1") apart from the string "1"
        // ("s31"). Table items are sorted because pairs has no fixed order, so [1] becomes
        // "{d1=d1;}".
        ASSERT_TRUE(Run(CANON_LUA));
    }

    // Calls the global Lua function `name` with `text`; its string result, or "<lua error>".
    std::string Call(const char* name, const std::string& text)
    {
        lua_getglobal(L, name);
        // Passes the length, so zero bytes inside the text reach Lua.
        lua_pushlstring(L, text.data(), text.size());
        if (zvScript::PCall(L, 1, 1) != 0)
            return "<lua error>";
        // The string is copied before the pop, since Lua may free its memory once the value has
        // left the stack.
        std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<not a string>";
        lua_pop(L, 1);
        return result;
    }
};

TEST_F(JsonTest, CorpusDecodesLikePython)
{
    std::string corpus;
    ASSERT_EQ(0, zvCodecTest::RunCommand(std::string(zvCodecTest::PYTHON) + " " + JSON_VALUES + " corpus", &corpus));
    // mkstemp writes the final name into this array, so it cannot be a pointer to a literal.
    char path[] = "/tmp/zv_json_corpus_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    zvCodecTest::WriteFile(path, corpus.data(), corpus.size());
    std::string values;
    int status = zvCodecTest::RunCommand(std::string(zvCodecTest::PYTHON) + " " + JSON_VALUES + " values < " + path, &values);
    // Removed before the status is asserted, because a failing assertion returns from the test at
    // once.
    unlink(path);
    ASSERT_EQ(0, status);

    std::vector<std::string> texts = SplitLines(corpus);
    std::vector<std::string> expected = SplitLines(values);
    // The loop uses one index for both lists, so unequal lengths have to stop the test here.
    ASSERT_EQ(texts.size(), expected.size());
    // Guards against a script that prints little or nothing, with which the loop would pass
    // without testing much.
    ASSERT_GT(texts.size(), 300u);
    for (size_t i = 0; i < texts.size(); ++i)
    {
        std::string text = FromHex(texts[i]);
        EXPECT_EQ(expected[i], Call("canon_decode", text)) << "text " << i << ": " << text;
    }
}

TEST_F(JsonTest, ArrayWithNullLeavesAHole)
{
    // table.maxn gives the highest index, 5, in spite of the nil at 4; the # operator has no fixed
    // answer for a table with a hole.
    EXPECT_EQ("1 a true nil 2 5",
              Eval("(function() local t = json.decode('[1, \"a\", true, null, {\"k\": 2}]')\n"
                   "return table.concat({ t[1], t[2], tostring(t[3]), tostring(t[4]), t[5].k, table.maxn(t) }, ' ') end)()"));
    // C++ and then Lua each strip a level of backslashes, so the decoder sees backslash and n and
    // must turn them into one line break. The length of 3 in the next check confirms it.
    EXPECT_EQ("a\nb", Eval("json.decode('\"a\\\\nb\"')"));
    EXPECT_EQ("3", Eval("#json.decode('\"a\\\\nb\"')"));
}

namespace
{
    struct JsonErrorCase
    {
        const char* m_Text;
        const char* m_Error;
    };

    // The first five fail in the parser, whose code is in brackets: 0 for blank text, -2 for text
    // that stops too early, -1 for a wrong bracket. The others get through the parser and fail
    // during conversion.
    const JsonErrorCase JSON_ERROR_CASES[] = {
        { "", "Failed to parse json '' (0)." },
        { "   ", "Failed to parse json '   ' (0)." },
        { "[1, 2", "Failed to parse json '[1, 2' (-2)." },
        { "\"abc", "Failed to parse json '\"abc' (-2)." },
        { "[1}", "Failed to parse json '[1}' (-1)." },
        { "12abc", "Invalid JSON primitive: 12abc" },
        { "[1, nope]", "Invalid JSON primitive: nope" },
        { "{\"a\": 1, \"b\"}", "Incomplete JSON object: {\"a\": 1, \"b\"}" },
        { "{null: 1}", "Invalid JSON object key: null" },
        { "{nan: 1}", "Invalid JSON object key: nan" },
    };
}

TEST_F(JsonTest, ErrorsNameWhatWasWrong)
{
    for (const JsonErrorCase& c : JSON_ERROR_CASES)
        EXPECT_EQ(c.m_Error, Call("decode_error", c.m_Text)) << c.m_Text;
    // Conversion messages are cut to 127 characters.
    std::string long_primitive = "[" + std::string(300, '7') + "x]";
    std::string error = Call("decode_error", long_primitive);
    EXPECT_EQ(127u, error.size());
    // The fixed part of the message takes 24 characters, so the first 27 show three digits of the
    // primitive.
    EXPECT_EQ("Invalid JSON primitive: 777", error.substr(0, 27));
    // The text ends at its first zero byte.
    EXPECT_EQ("d1", Call("canon_decode", std::string("1\0garbage", 9)));
}

TEST_F(JsonTest, NestingIsBoundedAt128Levels)
{
    // Gives as many closing brackets as opening ones: nested(2) is "[[]]".
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    ASSERT_EQ(128, zvScript::MAX_JSON_DEPTH);
    std::string deepest = Call("canon_decode", nested(128));
    EXPECT_EQ(0u, deepest.find("{d1={d1={")) << deepest;
    EXPECT_EQ("JSON nested deeper than 128 levels, unable to parse content.", Call("decode_error", nested(129)));
    // The same message must come at any depth beyond the limit, rather than the stack running out.
    EXPECT_EQ("JSON nested deeper than 128 levels, unable to parse content.", Call("decode_error", nested(200000)));
    std::string objects;
    // Objects count as levels just as arrays do; 129 of them are one too many.
    for (int i = 0; i < 129; ++i)
        objects += "{\"k\":";
    objects += "1" + std::string(129, '}');
    EXPECT_EQ("JSON nested deeper than 128 levels, unable to parse content.", Call("decode_error", objects));
    // Brackets inside strings do not count.
    EXPECT_EQ(0u, Call("canon_decode", "[\"" + std::string(500, '[') + "\"]").find("{d1=s5b5b"));

    // The conversion has the same bound of its own.
    zvJson::Document doc;
    std::string text = nested(129);
    // The parser itself accepts 129 levels, so the refusal below comes from JsonToLua.
    ASSERT_EQ(zvJson::RESULT_OK, zvJson::Parse(text.c_str(), &doc));
    char error[128];
    EXPECT_EQ(-1, zvScript::JsonToLua(L, &doc, 0, error, sizeof(error)));
    EXPECT_STREQ("JSON nested deeper than 128 levels, unable to parse content.", error);
    zvJson::Free(&doc);
}

TEST_F(JsonTest, NativeConversionRestoresTheStackOnFailure)
{
    zvJson::Document doc;
    // The parser takes the bare x as a primitive, so the failure comes late, when two arrays are
    // already under construction. In node order 0 is the outer array, and 1 and 2 are its first
    // two numbers.
    const char* text = "[1, 2, [3, x]]";
    ASSERT_EQ(zvJson::RESULT_OK, zvJson::Parse(text, &doc));
    char error[128];
    int top = lua_gettop(L);
    EXPECT_EQ(-1, zvScript::JsonToLua(L, &doc, 0, error, sizeof(error)));
    EXPECT_STREQ("Invalid JSON primitive: x", error);
    // Unfinished tables must be gone from the stack, or a caller that handles the error would leak
    // slots.
    EXPECT_EQ(top, lua_gettop(L));
    // A subtree on its own; the index after it comes back.
    EXPECT_EQ(3, zvScript::JsonToLua(L, &doc, 2, error, sizeof(error)));
    EXPECT_EQ(2, lua_tonumber(L, -1));
    lua_pop(L, 1);
    // m_NodeCount is the first index past the nodes.
    EXPECT_EQ(-1, zvScript::JsonToLua(L, &doc, doc.m_NodeCount, error, sizeof(error)));
    EXPECT_STREQ("Unexpected JSON index, unable to parse content.", error);
    zvJson::Free(&doc);
}
