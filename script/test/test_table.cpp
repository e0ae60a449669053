// Serialised Lua tables: the exact bytes of the writer, its errors, the reader on every version and on
// short or hostile data, the nesting bound, and a round trip of 1000 random tables through an
// independent codec (test/table/table_codec.py) in both directions.
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/test/deep_equal.h"
#include "script/test/script_test_util.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_table.h"
#include "zvsdk/script/script_vmath.h"

namespace
{
    // Bytes in a 4-byte aligned block, as every caller of PushTable holds them.
    struct AlignedBytes
    {
        // Rounds the byte count up to whole 32-bit words and adds one more, so 5 bytes take (5 +
        // 3) / 4 + 1 = 3 words. The extra word keeps the vector non-empty for empty input, so
        // Data() has storage to point at.
        explicit AlignedBytes(const std::string& bytes) : m_Words((bytes.size() + 3) / 4 + 1), m_Size(bytes.size())
        {
            memcpy(m_Words.data(), bytes.data(), bytes.size());
        }
        const char* Data() const { return (const char*)m_Words.data(); }
        uint32_t Size() const { return (uint32_t)m_Size; }

        std::vector<uint32_t> m_Words;
        // The true byte count. m_Words is padded, so its size must not be given to the reader as
        // the size of the data.
        size_t                m_Size;
    };

    // Turns hex text into raw bytes. Spaces may stand between pairs but not inside one: the loop
    // steps two digits at a time, so each group needs an even number of digits.
    std::string FromHex(const char* hex)
    {
        std::string bytes;
        for (const char* p = hex; *p;)
        {
            if (*p == ' ')
            {
                ++p;
                continue;
            }
            // The pair is copied out and terminated so that strtoul stops after two digits instead
            // of reading the rest of the text as one number.
            char pair[3] = { p[0], p[1], 0 };
            bytes += (char)strtoul(pair, 0, 16);
            p += 2;
        }
        return bytes;
    }

    // Writes lower case without spaces, the form in which the tests compare bytes. FromHex
    // followed by ToHex therefore strips the spacing of a hand-written case.
    std::string ToHex(const std::string& bytes)
    {
        std::string hex;
        char pair[3];
        // The unsigned type matters: a signed 0x80 would widen to ffffff80, and snprintf would cut
        // that to "ff".
        for (unsigned char c : bytes)
        {
            snprintf(pair, sizeof(pair), "%02x", c);
            hex += pair;
        }
        return hex;
    }

    // The size test comes first because the subtraction after it would wrap for a text shorter
    // than the ending.
    bool EndsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    // __save(table, buffer size) -> the bytes CheckTable wrote. The buffer is a userdata, so that a
    // raised error leaks nothing.
    int Lua_Save(lua_State* L)
    {
        uint32_t size = (uint32_t)luaL_checkinteger(L, 2);
        // The buffer stays on the stack at index 3 until the result string has been copied from
        // it, so the collector cannot free it during CheckTable. The top is measured after this
        // push, so the balance check covers CheckTable alone.
        char* buffer = (char*)lua_newuserdata(L, size);
        int top = lua_gettop(L);
        uint32_t n = zvScript::CheckTable(L, buffer, size, 1);
        if (lua_gettop(L) != top)
            luaL_error(L, "CheckTable left the stack unbalanced");
        // n is the number of bytes used, not the buffer size, so the tests see the exact length of
        // the encoding.
        lua_pushlstring(L, buffer, n);
        return 1;
    }

    // __load(bytes) -> the table PushTable read from an aligned copy.
    int Lua_Load(lua_State* L)
    {
        size_t size = 0;
        const char* bytes = luaL_checklstring(L, 1, &size);
        // The source string gives no promise of alignment, while a userdata block is aligned by
        // Lua. The added byte keeps the block non-empty for an empty string.
        char* copy = (char*)lua_newuserdata(L, size + 1);
        memcpy(copy, bytes, size);
        int top = lua_gettop(L);
        zvScript::PushTable(L, copy, (uint32_t)size);
        if (lua_gettop(L) != top + 1)
            luaL_error(L, "PushTable did not push exactly one value");
        return 1;
    }

    // H("16 hex digits") -> a hash value.
    int Lua_Hash(lua_State* L)
    {
        // The value travels as hex text because a Lua number is a double and cannot hold every
        // 64-bit integer exactly.
        zvScript::PushHash(L, strtoull(luaL_checkstring(L, 1), 0, 16));
        return 1;
    }

    // U(socket hex, function reference, path hex, fragment hex) -> a url value.
    int Lua_Url(lua_State* L)
    {
        zvMessage::URL url;
        url.m_Socket = strtoull(luaL_checkstring(L, 1), 0, 16);
        url.m_FunctionRef = (int32_t)luaL_checkinteger(L, 2);
        url.m_Path = strtoull(luaL_checkstring(L, 3), 0, 16);
        url.m_Fragment = strtoull(luaL_checkstring(L, 4), 0, 16);
        zvScript::PushURL(L, url);
        return 1;
    }

    // __same(a, b): two userdata values of the format hold the same bits (a url's function reference
    // included).
    int Lua_Same(lua_State* L)
    {
        // Stays false when the two values are of different types or of a type not listed below.
        // Vectors, quaternions and matrices are compared with memcmp, so a NaN equals the same NaN
        // and 0 differs from -0, unlike a comparison of floats.
        bool same = false;
        if (zvScript::IsHash(L, 1) && zvScript::IsHash(L, 2))
            same = zvScript::CheckHash(L, 1) == zvScript::CheckHash(L, 2);
        else if (zvScript::IsURL(L, 1) && zvScript::IsURL(L, 2))
        {
            const zvMessage::URL* a = zvScript::CheckURL(L, 1);
            const zvMessage::URL* b = zvScript::CheckURL(L, 2);
            same = a->m_Socket == b->m_Socket && a->m_FunctionRef == b->m_FunctionRef && a->m_Path == b->m_Path &&
                   a->m_Fragment == b->m_Fragment;
        }
        else if (zvScript::IsVector3(L, 1) && zvScript::IsVector3(L, 2))
            same = memcmp(zvScript::ToVector3(L, 1), zvScript::ToVector3(L, 2), 12) == 0;
        else if (zvScript::IsVector4(L, 1) && zvScript::IsVector4(L, 2))
            same = memcmp(zvScript::ToVector4(L, 1), zvScript::ToVector4(L, 2), 16) == 0;
        else if (zvScript::IsQuat(L, 1) && zvScript::IsQuat(L, 2))
            same = memcmp(zvScript::ToQuat(L, 1), zvScript::ToQuat(L, 2), 16) == 0;
        else if (zvScript::IsMatrix4(L, 1) && zvScript::IsMatrix4(L, 2))
            same = memcmp(zvScript::ToMatrix4(L, 1), zvScript::ToMatrix4(L, 2), 64) == 0;
        lua_pushboolean(L, same);
        return 1;
    }

    // M takes sixteen numbers column by column. The seventh, for example, is read at c = 1, r = 2
    // (1 * 4 + 2 + 1 = 7) and goes to m21, row 2 of column 1.
    const char* PRELUDE =
        "function M(...)\n"
        "    local a, m = { ... }, vmath.matrix4()\n"
        "    for c = 0, 3 do for r = 0, 3 do m['m' .. r .. c] = a[c * 4 + r + 1] end end\n"
        "    return m\n"
        "end\n";

    // Gives the tests three ways in: Save runs the writer from Lua, LoadError runs the reader
    // straight from C++, and Call runs any chunk. LoadError passes its table on to later Lua code
    // through the global __loaded.
    struct TableTest : public ScriptTest
    {
        void SetUp() override
        {
            // The base class goes first because the registrations below need its Lua state L.
            ScriptTest::SetUp();
            lua_register(L, "__save", Lua_Save);
            lua_register(L, "__load", Lua_Load);
            lua_register(L, "__same", Lua_Same);
            lua_register(L, "H", Lua_Hash);
            lua_register(L, "U", Lua_Url);
            ASSERT_TRUE(Run(PRELUDE));
            ASSERT_TRUE(Run(DEEP_EQUAL_LUA));
        }

        // Runs `code` (which returns one string) in protected mode: true with the string, or false with
        // the error text.
        bool Call(const std::string& code, std::string* out)
        {
            // The "=" makes Lua use "test" as the chunk name unchanged, so a runtime error in the
            // code starts with "test:1: ", which WriterErrors relies on.
            if (luaL_loadbuffer(L, code.c_str(), code.size(), "=test") != 0)
            {
                *out = lua_tostring(L, -1);
                lua_pop(L, 1);
                return false;
            }
            // One value is on top either way, the result or the error message, so the lines below
            // read both outcomes alike.
            bool ok = lua_pcall(L, 0, 1, 0) == 0;
            size_t size = 0;
            // The length is asked for because saved tables contain zero bytes, which would end a
            // plain C string early.
            const char* text = lua_tolstring(L, -1, &size);
            *out = text ? std::string(text, size) : std::string();
            // Popped only after the copy into *out, since the text belongs to Lua and may be
            // collected once it is off the stack.
            lua_pop(L, 1);
            return ok;
        }

        // The bytes of the table `expression` in a buffer of `size`, or the error prefixed by "error: ".
        std::string Save(const std::string& expression, uint32_t size)
        {
            std::string out;
            // Not a tail call, so that errors carry the caller's position.
        bool ok = Call("local bytes = __save(" + expression + ", " + std::to_string(size) + ") return bytes", &out);
            // The prefix cannot be mistaken for a result, because hex digits do not include "r".
            return ok ? ToHex(out) : "error: " + out;
        }

        // The error PushTable raises on `bytes`, "" when it reads them; the table is left in __loaded.
        std::string LoadError(const AlignedBytes& bytes)
        {
            // lua_cpcall hands over a single pointer, so the argument is wrapped in a struct and
            // arrives in the callback as a light userdata at index 1.
            struct Args
            {
                const AlignedBytes* m_Bytes;
            } args = { &bytes };
            int top = lua_gettop(L);
            // The protected call turns a raised error into a result code. The lambda captures
            // nothing, as a C function for Lua requires, and holds no object whose destructor an
            // error jump could skip.
            int result = lua_cpcall(
                L,
                [](lua_State* L) -> int {
                    const AlignedBytes* b = ((Args*)lua_touserdata(L, 1))->m_Bytes;
                    zvScript::PushTable(L, b->Data(), b->Size());
                    // Not reached when PushTable raises an error, so __loaded then still holds the
                    // table of an earlier successful read.
                    lua_setglobal(L, "__loaded");
                    return 0;
                },
                &args);
            std::string error;
            if (result != 0)
            {
                error = lua_tostring(L, -1);
                lua_pop(L, 1);
            }
            // Holds on both paths: a successful lua_cpcall returns no values, and the message of a
            // failed one was popped above.
            EXPECT_EQ(top, lua_gettop(L));
            return error;
        }

        // Reads `bytes` and evaluates `predicate` with the table in t.
        bool LoadAndCheck(const std::string& bytes, const std::string& predicate)
        {
            std::string error = LoadError(AlignedBytes(bytes));
            EXPECT_EQ("", error);
            // Stops here because __loaded could be a table from an earlier read, and the predicate
            // would judge the wrong data.
            if (!error.empty())
                return false;
            std::string out;
            bool ok = Call("local t = __loaded; return tostring(" + predicate + ")", &out);
            EXPECT_TRUE(ok) << out;
            // The text must be exactly "true", so a predicate that yields some other truthy value,
            // such as a number, fails the check. Further results of the predicate are ignored by
            // tostring.
            return ok && out == "true";
        }
    };

    // The eight bytes the writer puts before the outermost table: four magic bytes, then version 3
    // as a little-endian 32-bit number. Nested tables have no header of their own.
    const char* HEADER = "4844544203000000";
}

// ---- Writer --------------------------------------------------------------------------------------

struct ByteCase
{
    // A Lua expression, pasted into the chunk as it stands. It may use the helpers H and U.
    const char* m_Table;
    const char* m_Body;    // the bytes after the header
    const char* m_ReadsAs; // the table read back, when it is not m_Table
};

// No table here has more than one entry, because Lua does not specify the order of a traversal and
// two keys would have no fixed bytes. In "{ x = true }" the body is the count 0100, key tag 04
// (string), value tag 01 (boolean), key length 01000000, the key 78 and the value 01. With s = 1
// the key ends at body offset 9, so three zero bytes bring the number to offset 12. String data
// gets no such padding.
static const ByteCase BYTE_CASES[] = {
    { "{}", "0000", 0 },
    { "{ x = true }", "0100 0401 01000000 78 01", 0 },
    { "{ x = false }", "0100 0401 01000000 78 00", 0 },
    { "{ [1] = 2.5 }", "0100 0303 01000000 0000000000000440", 0 },
    { "{ s = 1 }", "0100 0403 01000000 73 000000 000000000000f03f", 0 },
    { "{ v = vmath.vector3(1, 2, 3) }", "0100 0407 01000000 76 00 0000 0000803f 00000040 00004040", 0 },
    { "{ [-2] = 'hi' }", "0100 4004 02000000 02000000 6869", 0 },
    { "{ [1.5] = true }", "0100 0301 01000000 01", "{ [1] = true }" },
    { "{ [-2.7] = true }", "0100 4001 02000000 01", "{ [-2] = true }" },
    { "{ [4294967295] = true }", "0100 0301 ffffffff 01", 0 },
    { "{ a = 'b' }", "0100 0404 01000000 61 01000000 62", 0 },
    { "{ t = {} }", "0100 0405 01000000 74 0000", 0 },
    { "{ t = { [2] = true } }", "0100 0405 01000000 74 0100 0301 02000000 01", 0 },
    { "{ w = vmath.vector4(1, 2, 3, 4) }", "0100 0407 01000000 77 01 0000 0000803f 00000040 00004040 00008040", 0 },
    { "{ q = vmath.quat(0, 0, 0, 1) }", "0100 0407 01000000 71 02 0000 00000000 00000000 00000000 0000803f", 0 },
    { "{ h = H('0102030405060708') }", "0100 0407 01000000 68 04 0000 0807060504030201", 0 },
    { "{ u = U('1111111111111111', -7, '2222222222222222', '3333333333333333') }",
      "0100 0407 01000000 75 05 0000 1111111111111111 f9ffffff 00000000 2222222222222222 3333333333333333", 0 },
    // The sub-type byte is never aligned, its payload always: here the key takes 2 bytes.
    { "{ ab = vmath.vector3(1, 1, 1) }", "0100 0407 02000000 6162 00 00 0000803f 0000803f 0000803f", 0 },
    { "{ [''] = 0.5 }", "0100 0403 00000000 000000000000e03f", 0 },
};

TEST_F(TableTest, WriterBytes)
{
    for (const ByteCase& c : BYTE_CASES)
    {
        std::string expected = std::string(HEADER) + ToHex(FromHex(c.m_Body));
        EXPECT_EQ(expected, Save(c.m_Table, 256)) << c.m_Table;
        // Fractional keys are cut toward zero on writing, so 1.5 comes back as 1 and -2.7 as -2.
        // Such cases need a different table to compare with.
        std::string reads_as = c.m_ReadsAs ? c.m_ReadsAs : c.m_Table;
        EXPECT_TRUE(LoadAndCheck(FromHex(expected.c_str()), "deep_equal(" + reads_as + ", t, '')"))
            << c.m_Table << " does not read back";
    }
    // The exact room is enough.
    EXPECT_EQ("48445442030000000000", Save("{}", 10));
    // Header 8, count 2, tags 2, key length 4, key 1 and value 1 make 18 bytes. The same table is
    // refused at 17 in WRITER_ERRORS.
    EXPECT_EQ(std::string(HEADER) + "0100040101000000" "7801", Save("{ x = true }", 18));
}

TEST_F(TableTest, MatrixIsStoredColumnByColumn)
{
    // Each element is 10 * column + row, so its value tells its place: m21 is 12. A row-by-row
    // writer would give 0, 10, 20, 30 first instead of 0, 1, 2, 3.
    const char* make = "(function() local m = vmath.matrix4()\n"
                       "  for c = 0, 3 do for r = 0, 3 do m['m' .. r .. c] = 10 * c + r end end\n"
                       "  return m end)()";
    std::string hex = Save(std::string("{ m = ") + make + " }", 256);
    std::string floats;
    const float values[] = { 0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33 };
    floats.append((const char*)values, sizeof(values));
    // The key ends at offset 17 and the sub-type byte 03 at 18, so two zero bytes align the floats
    // to offset 20.
    EXPECT_EQ(std::string(HEADER) + "0100040701000000" "6d" "03" "0000" + ToHex(floats), hex);
    EXPECT_TRUE(LoadAndCheck(FromHex(hex.c_str()), std::string("t.m == ") + make));
}

struct WriterErrorCase
{
    const char* m_Table;
    uint32_t    m_Size;
    const char* m_Error;
};

// The room named in a message is the buffer size less the 8-byte header. In the last case the
// outer entry takes 9 more bytes up to the nested table, leaving 32 - 17 = 15. The nested table
// needs 2 for its count and 7 for each entry, 16 in all, so the value of its second entry is one
// byte short.
static const WriterErrorCase WRITER_ERRORS[] = {
    { "{}", 9, "table too large" },
    { "{}", 8, "buffer (8 bytes) too small for header (8 bytes)" },
    { "{}", 0, "buffer (0 bytes) too small for header (8 bytes)" },
    { "{ [4294967296] = 1 }", 64, "index out of bounds, max is 4294967295" },
    { "{ [-4294967296] = 1 }", 64, "index out of bounds, max is 4294967295" },
    { "{ [math.huge] = 1 }", 64, "index out of bounds, max is 4294967295" },
    { "{ [true] = 1 }", 64, "keys in table must be of type number or string (found boolean)" },
    { "{ [{}] = 1 }", 64, "keys in table must be of type number or string (found table)" },
    { "{ f = print }", 64, "unsupported value type in table: function" },
    { "{ v = vmath.vector({ 1 }) }", 64, "unsupported value type in table: userdata" },
    { "{ c = coroutine.create(print) }", 64, "unsupported value type in table: thread" },
    { "{ x = true }", 11, "buffer (3 bytes) too small for table, exceeded at key for element #1" },
    { "{ abc = true }", 14, "buffer (6 bytes) too small for table, exceeded at 'abc' for element #1" },
    { "{ x = 'hello' }", 25, "buffer (17 bytes) too small for table, exceeded at 'hello' for element #1" },
    { "{ x = true }", 17, "buffer (9 bytes) too small for table, exceeded at value (boolean) for element #1" },
    { "{ [1] = 1 }", 23, "buffer (15 bytes) too small for table, exceeded at value (number) for element #1" },
    { "{ x = vmath.vector3() }", 31, "buffer (23 bytes) too small for table, exceeded at value (userdata) for element #1" },
    { "{ [1] = true }", 13, "table too large" },
    { "{ t = {} }", 18, "table too large" },
    // "%d bytes" is the room of the table that overflowed, "#%d" its own entry number.
    { "{ t = { true, true } }", 32, "buffer (15 bytes) too small for table, exceeded at value (boolean) for element #2" },
};

TEST_F(TableTest, WriterErrors)
{
    for (const WriterErrorCase& c : WRITER_ERRORS)
    {
        std::string result = Save(c.m_Table, c.m_Size);
        // Together with the next check this pins both ends of the message: the position in front
        // and the full error text at the end.
        EXPECT_TRUE(EndsWith(result, std::string(": ") + c.m_Error)) << c.m_Table << " in " << c.m_Size << ": " << result;
        EXPECT_EQ(0u, result.find("error: test:1: ")) << result;
    }
}

TEST_F(TableTest, WriterEntryLimit)
{
    ASSERT_TRUE(Run("big = {} for i = 1, 65535 do big[i] = true end"));
    // An entry with a number key and a boolean takes 2 tag bytes, 4 key bytes and 1 value byte.
    // The 10 covers the header and the count, so the buffer fits exactly.
    std::string hex = Save("big", 65535 * 7 + 10);
    ASSERT_EQ(0u, hex.find(std::string(HEADER) + "ffff")) << hex.substr(0, 40);
    EXPECT_EQ((65535u * 7 + 10) * 2, hex.size());
    // One entry more than the 16-bit count can express.
    ASSERT_TRUE(Run("big[65536] = true"));
    // The table would need 65536 * 7 + 10 = 458762 bytes and the buffer has 1048576, so room
    // cannot be the cause of the error.
    EXPECT_TRUE(EndsWith(Save("big", 1 << 20), "too many values in table, 65535 is max"));
    ASSERT_TRUE(Run("big = nil"));
}

TEST_F(TableTest, NestingIsBoundedOnBothSides)
{
    const uint32_t max = zvScript::MAX_TABLE_NESTING_DEPTH;
    // nest(1) is an empty table and each loop step wraps it once more, so nest(n) has exactly n
    // levels.
    ASSERT_TRUE(Run("function nest(n) local t = {} for i = 2, n do t = { t } end return t end"));
    // Each wrapping level takes 8 bytes, so 128 levels need 8 + 127 * 8 + 2 = 1026 bytes. Neither
    // this table nor the one a level deeper comes near 4096, which leaves the depth as the only
    // limit.
    std::string hex = Save("nest(" + std::to_string(max) + ")", 4096);
    ASSERT_EQ(std::string::npos, hex.find("error")) << hex;
    EXPECT_TRUE(LoadAndCheck(FromHex(hex.c_str()), "deep_equal(nest(" + std::to_string(max) + "), t, '')"));
    EXPECT_TRUE(EndsWith(Save("nest(" + std::to_string(max + 1) + ")", 4096), "table nested too deeply, 128 levels is max"));
    // A table that holds itself ends at the bound, whatever room the buffer has.
    EXPECT_TRUE(EndsWith(Save("(function() local t = {} t.t = t return t end)()", 1 << 20),
                         "table nested too deeply, 128 levels is max"));

    // Hostile data: 1000 nested bodies, each one entry [1] = { ... }.
    std::string deep = FromHex(HEADER);
    for (int i = 0; i < 1000; ++i)
        deep += FromHex("0100 0305 01000000");
    // The empty innermost table completes the data, so the nesting is the only thing wrong with
    // it.
    deep += FromHex("0000");
    EXPECT_EQ("Table nested too deeply (depth: #128, max 128)", LoadError(AlignedBytes(deep)));
}

// ---- Reader --------------------------------------------------------------------------------------

TEST_F(TableTest, ReaderAcceptsEveryVersion)
{
    struct Case { const char* m_Hex; const char* m_Predicate; };
    // Versions 0 and 1 end strings with a zero byte, while versions 2 and 3 put a 32-bit length in
    // front. A number key is two bytes in version 0, base-128 in versions 1 and 2, and four bytes
    // in version 3. In base-128 each byte gives its low 7 bits, lowest first, and its top bit says
    // that another follows: 80 01 is 0 + 1 * 128 = 128, and ff ff ff ff 0f gives 28 + 4 set bits,
    // or 4294967295.
    const Case cases[] = {
        // No magic: version 0 from offset 0; the last byte is not used.
        { "0100 0401 7800 01 00", "t.x == true" },
        { "48445442 00000000 0100 0401 7800 01", "t.x == true" },
        { "48445442 00000000 0100 0301 ffff 01", "t[65535] == true" },
        { "48445442 00000000 0100 0404 6100 626300", "t.a == 'bc'" },
        { "48445442 01000000 0100 0301 8001 01", "t[128] == true" },
        { "48445442 01000000 0100 0404 6100 626300", "t.a == 'bc'" },
        { "48445442 02000000 0100 0301 ffffffff0f 01", "t[4294967295] == true" },
        { "48445442 02000000 0100 0404 01000000 61 02000000 6263", "t.a == 'bc'" },
        { "48445442 03000000 0100 4001 05000000 01", "t[-5] == true" },
        // Any non-zero byte is true; a key given twice keeps the later value.
        { "48445442 03000000 0100 0301 01000000 07", "t[1] == true" },
        { "48445442 03000000 0200 0301 01000000 01 0301 01000000 00", "t[1] == false" },
        // Strings may hold any byte from version 2 on.
        { "48445442 03000000 0100 0404 02000000 0000 02000000 ff00", "t['\\0\\0'] == '\\255\\0'" },
        // A sixth byte of a base-128 key adds nothing beyond the 32 bits.
        { "48445442 01000000 0100 0301 ffffffffff01 01", "t[4294967295] == true" },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(LoadAndCheck(FromHex(c.m_Hex), c.m_Predicate)) << c.m_Hex;
}

struct ReaderErrorCase
{
    const char* m_Hex;
    // Compared as a whole, not as an ending: the reader is called from C++ here, so no Lua
    // position comes before the text.
    const char* m_Error;
};

// Elements are numbered from 0 in these messages, while the writer counts from 1. Tag 0x40, a
// negative number key, is printed as 64 and is refused in version 2, although version 3 accepts
// it.
static const ReaderErrorCase READER_ERRORS[] = {
    { "48445442 030000", "Not enough data to read table header (buffer size: 7, header size: 8)" },
    { "", "Not enough data to read table header (buffer size: 0, header size: 8)" },
    { "48445442 04000000 0000", "Unsupported serialized table data: version = 0x4 (current = 0x3)" },
    { "48445442 ffffffff 0000", "Unsupported serialized table data: version = 0xffffffff (current = 0x3)" },
    { "48445442 03000000 0100 0901 00", "Unknown key type 9" },
    { "48445442 02000000 0100 4001 05 01", "Unknown key type 64" },
    { "48445442 01000000 0100 0301 808080808080 01", "Invalid number encoding" },
    { "48445442 03000000 0100 0402 01000000 78 61626300", "Table contains invalid type (string) at element #0: abc" },
    { "48445442 03000000 0200 0301 01000000 01 0308 02000000 6869", "Table contains invalid type (number) at element #1: hi" },
    { "48445442 03000000 0100 4007 01000000 09 000000 7a7a", "Table contains invalid UserData subtype (number) at element #0: zz" },
};

TEST_F(TableTest, ReaderErrors)
{
    for (const ReaderErrorCase& c : READER_ERRORS)
        EXPECT_EQ(c.m_Error, LoadError(AlignedBytes(FromHex(c.m_Hex)))) << c.m_Hex;
}

// The overrun messages name the item, the declared count, the depth, the positions and the trace.
TEST_F(TableTest, ReaderOverrunMessages)
{
    struct Case
    {
        const char* m_Hex;
        const char* m_Item;
        // The overrun messages print this declared count after "element #", not the index of the
        // entry being read.
        int         m_Count;
        // 0 for the outermost table and one more for each table inside it.
        int         m_Depth;
        uint32_t    m_After;   // offset just after the item
        // "{", the declared count and "|" open a table. Then come K with the key type and V with
        // the value type, so "{2|KSVN" is a table of two whose first entry has a string key and a
        // number value.
        const char* m_Trace;
    };
    // A udata item ends at its payload start plus its size. With the key x the payload starts at
    // offset 20, so vec3 ends at 20 + 12 = 32, mat4 at 20 + 64 = 84 and url at 20 + 32 = 52.
    const Case cases[] = {
        // Cut one byte short inside a number value.
        { "48445442 03000000 0100 0303 01000000 00000000000004", "value number", 1, 0, 24, "{1|KNVN" },
        // Two entries declared, the second one's tags missing.
        { "48445442 03000000 0200 0403 01000000 78 000000 000000000000f03f", "key-value tags", 2, 0, 30, "{2|KSVN" },
        { "48445442 03000000 00", "table header", 0, 0, 10, "" },
        { "48445442 03000000 0100 0301 010000", "key number", 1, 0, 16, "{1|KN" },
        { "48445442 01000000 0100 0301 8080", "key number", 1, 0, 15, "{1|KN" },
        { "48445442 03000000 0100 0401 01000000 78", "value bool", 1, 0, 18, "{1|KSVB" },
        { "48445442 03000000 0100 0407 01000000 78", "descriptor for udata", 1, 0, 20, "{1|KSVU" },
        { "48445442 03000000 0100 0407 01000000 78 00 0000 00000000", "udata vec3", 1, 0, 32, "{1|KSVUV3" },
        { "48445442 03000000 0100 0407 01000000 78 01 0000", "udata vec4", 1, 0, 36, "{1|KSVUV4" },
        { "48445442 03000000 0100 0407 01000000 78 02 0000", "udata quat", 1, 0, 36, "{1|KSVUQ4" },
        { "48445442 03000000 0100 0407 01000000 78 03 0000", "udata mat4", 1, 0, 84, "{1|KSVUM4" },
        { "48445442 03000000 0100 0407 01000000 78 04 0000", "udata hash", 1, 0, 28, "{1|KSVUH" },
        { "48445442 03000000 0100 0407 01000000 78 05 0000", "udata url", 1, 0, 52, "{1|KSVUURL" },
        // Inside a nested table: its own count and depth.
        { "48445442 03000000 0100 0405 01000000 78 0300 0301", "key number", 3, 1, 25, "{1|KS{3|KN" },
        // A declared count far beyond the data.
        { "48445442 03000000 ffff", "key-value tags", 65535, 0, 12, "{65535|" },
    };
    for (const Case& c : cases)
    {
        // The expected text contains addresses inside this block, so the same object has to be
        // passed to LoadError. A second copy would print other pointers.
        AlignedBytes bytes(FromHex(c.m_Hex));
        char expected[1024];
        // BufStart and BufSize leave out the 8-byte header, while m_After counts from the start of
        // the whole buffer. The out-of-bounds number is the size minus that offset, so it is
        // negative: the first case has 23 bytes and needs 24, giving -1.
        snprintf(expected, sizeof(expected),
                 "Reading outside of buffer after %s element #%d (depth: #%d) [BufStart: %p, Cursor: %p, End: %p, "
                 "BufSize: %lu, Bytes OOB: %d].\n'%s'",
                 c.m_Item, c.m_Count, c.m_Depth, (const void*)(bytes.Data() + 8), (const void*)(bytes.Data() + c.m_After),
                 (const void*)(bytes.Data() + bytes.Size()), (unsigned long)(bytes.Size() - 8),
                 (int)bytes.Size() - (int)c.m_After, c.m_Trace);
        EXPECT_EQ(expected, LoadError(bytes)) << c.m_Hex;
    }
}

TEST_F(TableTest, ReaderStringOverruns)
{
    // Version 1: no zero byte before the end.
    AlignedBytes old_string(FromHex("48445442 01000000 0100 0404 616263"));
    char expected[512];
    // The body is 7 bytes, of which count and tags use 4. The 3 characters left would need a
    // fourth byte, the terminator, hence "wanted to read: 4".
    snprintf(expected, sizeof(expected),
             "Reading outside of buffer at element #1 (string): wanted to read: 4 bytes left: 3 [BufStart: %p, "
             "BufSize: 7]\n'{1|KS'",
             (const void*)(old_string.Data() + 8));
    EXPECT_EQ(expected, LoadError(old_string));

    // Version 3: a length beyond the data.
    AlignedBytes long_string(FromHex("48445442 03000000 0100 0404 01000000 78 64000000 6869"));
    // The amount wanted includes the length field itself: 4 + 100 = 104. What is left is that
    // field and the two characters, 6 bytes.
    snprintf(expected, sizeof(expected),
             "Reading outside of buffer at element #1 (string) [value_len=100]: wanted to read: 104 bytes left: 6 "
             "[BufStart: %p, BufSize: %u]\n'{1|KSVS'",
             (const void*)(long_string.Data() + 8), long_string.Size() - 8);
    EXPECT_EQ(expected, LoadError(long_string));

    // A hostile length near 4 GiB.
    AlignedBytes huge(FromHex("48445442 03000000 0100 0404 ffffffff"));
    // In 32 bits, 4294967295 + 4 wraps to 3, which would seem to fit in the 4 bytes left. The case
    // therefore needs a bounds check that does not wrap.
    EXPECT_NE(std::string::npos, LoadError(huge).find("[value_len=4294967295]"));
}

// The trace holds the last 128 characters only.
TEST_F(TableTest, ReaderTraceKeepsTheLastCharacters)
{
    // Each entry adds four characters, "KNVB", to the trace. With the opening "{100|" that makes
    // 405, well over the 128 that are kept.
    ASSERT_TRUE(Run("many = {} for i = 1, 100 do many[i] = true end"));
    std::string hex = Save("many", 4096);
    std::string bytes = FromHex(hex.c_str());
    bytes.resize(bytes.size() - 1); // the last value is missing
    std::string error = LoadError(AlignedBytes(bytes));
    size_t quote = error.find("\n'");
    ASSERT_NE(std::string::npos, quote) << error;
    // Skips the line break and the opening quote, and leaves out the closing quote: two characters
    // in front and one behind make the 3.
    std::string trace = error.substr(quote + 2, error.size() - quote - 3);
    EXPECT_EQ(128u, trace.size());
    // The missing value still shows as "VB" at the end, because the trace names the item whose
    // read failed.
    EXPECT_TRUE(EndsWith(trace, "KNVBKNVBKNVB")) << trace;
    ASSERT_TRUE(Run("many = nil"));
}

// Every cut of a valid buffer fails with an error, and no byte flip reads outside the buffer.
TEST_F(TableTest, ReaderSurvivesCutAndDamagedData)
{
    // Mixes all value types of the format, including each userdata sub-type, with string,
    // positive, negative and fractional keys, so that cuts and damage fall into many different
    // reads.
    const char* rich = "{ a = 1, b = 'text', c = { 1, 2, { x = vmath.vector3(1, 2, 3) } }, [-7] = true,"
                       "  q = vmath.quat(), m = vmath.matrix4(), v4 = vmath.vector4(), h = H('00000000000000ff'),"
                       "  u = U('01', 2, '03', '04'), [3.5] = 'three' }";
    std::string bytes = FromHex(Save(rich, 4096).c_str());
    ASSERT_GT(bytes.size(), 100u);
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_NE("", LoadError(AlignedBytes(bytes.substr(0, n)))) << "cut at " << n;
    // The uncut bytes must load, which shows that the failures above came from the cuts.
    EXPECT_EQ("", LoadError(AlignedBytes(bytes)));

    // A fixed seed repeats the same damage on each run, so a failure can be reproduced. The
    // arithmetic wraps in 32 bits on purpose.
    uint32_t seed = 1;
    for (int i = 0; i < 3000; ++i)
    {
        std::string damaged = bytes;
        for (int j = 0; j < 3; ++j)
        {
            seed = seed * 1103515245u + 12345u;
            // Positions start at 8 so that the header stays whole. A damaged version would be
            // refused at once and the body would not be read. Position and new value come from
            // different bits of the seed.
            damaged[8 + (seed >> 8) % (damaged.size() - 8)] = (char)(seed >> 24);
        }
        // The result is ignored because damaged bytes may still form a valid table, for instance
        // with another number in it. The call has to return, and LoadError still checks the stack.
        LoadError(AlignedBytes(damaged));
    }
    lua_pushnil(L);
    lua_setglobal(L, "__loaded");
}

// ---- Round trip through an independent codec -------------------------------------------------

namespace
{
    // Copies with memcpy because *pos can be at any offset after a string of any length. The
    // caller must make sure that four bytes remain.
    uint32_t ReadU32(const std::string& data, size_t* pos)
    {
        uint32_t v;
        memcpy(&v, data.data() + *pos, 4);
        *pos += 4;
        return v;
    }

    // Reads a 32-bit length and then that many bytes, and leaves *pos at the next field. The loop
    // in the round-trip test writes its results in the same form.
    std::string ReadBytes(const std::string& data, size_t* pos)
    {
        uint32_t n = ReadU32(data, pos);
        std::string bytes = data.substr(*pos, n);
        *pos += n;
        return bytes;
    }

    // The codec's output of a command, and its exit status.
    int RunCodec(const std::string& arguments, std::string* output)
    {
        // Error output is merged into the output, so a Python traceback appears in the message of
        // a failed assertion.
        return zvTest::RunCommand("/usr/bin/python3 " ZV_TEST_SOURCE_DIR "/table/table_codec.py " + arguments + " 2>&1",
                                  output);
    }
}

TEST_F(TableTest, RoundTripWithAnIndependentCodec)
{
    zvTest::TempDir directory("zv_table_codec");
    std::string cases_path = directory / "cases.bin";
    std::string written_path = directory / "written.bin";
    std::string output;
    ASSERT_EQ(0, RunCodec("gen --seed 7 --count 1000 --out " + cases_path, &output)) << output;

    std::string cases;
    ASSERT_TRUE(zvTest::ReadFile(cases_path, &cases));
    std::string written;
    uint32_t per_version[4] = { 0, 0, 0, 0 };
    uint32_t count = 0;
    // The reads inside the body advance pos. One record is a version, the encoded bytes and a Lua
    // expression for the same table.
    for (size_t pos = 0; pos < cases.size(); ++count)
    {
        uint32_t version = ReadU32(cases, &pos);
        std::string bytes = ReadBytes(cases, &pos);
        std::string text = ReadBytes(cases, &pos);
        // Has to come before the next line, which uses the version as an index into four counters.
        ASSERT_LT(version, 4u);
        ++per_version[version];

        // The codec's bytes, read by the runtime, equal the table the Lua text builds.
        std::string error = LoadError(AlignedBytes(bytes));
        ASSERT_EQ("", error) << "case " << count << " (version " << version << ")";
        std::string why;
        // Turns the result into one string, "same" or the reason for the difference, since Call
        // returns a single value.
        ASSERT_TRUE(Call("local ok, why = deep_equal(" + text + ", __loaded, '') return ok and 'same' or why", &why));
        ASSERT_EQ("same", why) << "case " << count << " (version " << version << "): " << text.substr(0, 300);

        // The runtime's bytes of that table go back to the codec.
        std::string out;
        // Uses Call rather than Save because the codec needs the raw bytes, not hex.
        ASSERT_TRUE(Call("return __save(" + text + ", 262144)", &out)) << out;
        uint32_t size = (uint32_t)out.size();
        // Results are appended in the order of the cases and carry no number of their own, so a
        // skipped case would shift all later ones.
        written.append((const char*)&size, 4);
        written += out;
    }
    EXPECT_EQ(1000u, count);
    // 1000 cases spread evenly over 4 versions make 250 each. This catches a generator that leaves
    // a version out.
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_EQ(250u, per_version[v]) << "version " << v;
    lua_pushnil(L);
    lua_setglobal(L, "__loaded");

    ASSERT_TRUE(zvTest::WriteFile(written_path, written));
    // Cleared so that the search below cannot match text from the first codec run.
    output.clear();
    EXPECT_EQ(0, RunCodec("check --cases " + cases_path + " --written " + written_path, &output)) << output;
    // The exit status alone would not show how many encodings were compared, so the summary line
    // is checked as well.
    EXPECT_NE(std::string::npos, output.find("1000 of 1000 encodings match")) << output;
}
