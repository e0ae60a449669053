// rsf messages and Lua tables: every field kind both ways, defaults and zero values, the flat layout
// (offsets, aligned arrays, the data area), messages the rsf loader made from protoc-encoded fixtures,
// decoders, the errors and the nesting bound.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rsf/rsf.h"
#include "script/test/proto/script_test_rsf.h"
#include "script/test/deep_equal.h"
#include "script/test/script_test_util.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/script/script_rsf.h"
#include "zvsdk/script/script_vmath.h"

namespace
{
    // Capacity of Buffer and the default one for a conversion. A test may pass a smaller capacity
    // and still own the bytes behind it, which is how overruns are noticed.
    const uint32_t BUFFER_SIZE = 4096;

    // A 16-byte aligned buffer filled with a pattern, so that bytes the conversion did not define show.
    struct Buffer
    {
        // The pattern is not zero, so a byte the conversion cleared differs from one it never
        // touched.
        Buffer() { memset(m_Data, 0xCD, sizeof(m_Data)); }
        // Array offsets inside a message are multiples of 16 from its start. They give aligned
        // addresses only if the start is aligned to 16 too.
        alignas(16) char m_Data[BUFFER_SIZE];
    };

    // Carries the C++ arguments through a light userdata into a lambda that cannot capture, and
    // brings the size back out.
    struct ConvertArgs
    {
        const zvRSF::Descriptor* m_Desc;
        char*                    m_Buffer;
        uint32_t                 m_BufferSize;
        // Stays 0 when CheckRSF raises, because the error leaves before the assignment.
        uint32_t                 m_Used;
    };

    // The same kind of carrier for Push, where nothing comes back but the global the lambda sets.
    struct PushArgs
    {
        const zvRSF::Descriptor* m_Desc;
        const char*              m_Data;
        // True when pointer fields in m_Data hold offsets from its start, as Convert leaves them;
        // false when they hold real addresses. A wrong value would make the push read from
        // unrelated memory.
        bool                     m_Offsets;
    };


    struct RSFTest : public ScriptTest
    {
        void SetUp() override
        {
            ScriptTest::SetUp();
            zvRSF::RegisterAllTypes();
            // Defines the deep_equal function that the expectations call from Lua. If it fails to
            // load, the fatal failure in SetUp keeps the test body from running.
            ASSERT_TRUE(Run(DEEP_EQUAL_LUA));
        }

        // Converts the table the Lua expression builds; "" or the error text.
        std::string Convert(const zvRSF::Descriptor* desc, const std::string& expression, Buffer* buffer,
                            uint32_t* used, uint32_t buffer_size = BUFFER_SIZE)
        {
            // The array behind the buffer keeps its full length even when buffer_size is smaller,
            // so the caller can inspect the bytes past the limit.
            return Convert(desc, expression, buffer->m_Data, used, buffer_size);
        }

        // Works in two protected steps: the expression is evaluated to one value, then CheckRSF
        // runs on that value inside its own lua_pcall, since it reports failures by raising Lua
        // errors. Both paths leave the Lua stack as they found it.
        std::string Convert(const zvRSF::Descriptor* desc, const std::string& expression, char* data, uint32_t* used,
                            uint32_t buffer_size)
        {
            std::string chunk = "return " + expression;
            // Loading and running both leave one error value on the stack when they fail, so one
            // branch serves both. The prefix in the returned text keeps a mistake in a test's
            // expression apart from a conversion error.
            if (luaL_loadbuffer(L, chunk.c_str(), chunk.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            {
                std::string error = lua_tostring(L, -1);
                lua_pop(L, 1);
                return "does not evaluate: " + error;
            }
            ConvertArgs args = { desc, data, buffer_size, 0 };
            // Without captures the lambda converts to a lua_CFunction. It finds the value to
            // convert at index 1 and the arguments at index 2.
            lua_pushcfunction(L, [](lua_State* L) -> int {
                ConvertArgs* a = (ConvertArgs*)lua_touserdata(L, 2);
                a->m_Used = zvScript::CheckRSF(L, a->m_Desc, a->m_Buffer, a->m_BufferSize, 1);
                return 0;
            });
            // The function was pushed after the value, but lua_pcall needs it below its arguments.
            // The insert swaps the two, and the light userdata then becomes the second argument.
            lua_insert(L, -2);
            lua_pushlightuserdata(L, &args);
            std::string error;
            if (lua_pcall(L, 2, 0, 0) != 0)
            {
                // The text is copied before the pop, after which Lua may collect the string.
                error = lua_tostring(L, -1);
                lua_pop(L, 1);
            }
            // Callers that don't need the size pass 0. After a failed conversion the size written
            // here is 0.
            if (used)
                *used = args.m_Used;
            return error;
        }

        // Pushes the message into the global `msg`; "" or the error text.
        std::string Push(const zvRSF::Descriptor* desc, const char* data, bool offsets)
        {
            PushArgs args = { desc, data, offsets };
            // lua_cpcall discards what the function returns, so the table leaves through the
            // global instead. If PushRSF raises, the assignment to `msg` is skipped and the global
            // keeps its earlier value.
            int result = lua_cpcall(
                L,
                [](lua_State* L) -> int {
                    PushArgs* a = (PushArgs*)lua_touserdata(L, 1);
                    zvScript::PushRSF(L, a->m_Desc, a->m_Data, a->m_Offsets);
                    lua_setglobal(L, "msg");
                    return 0;
                },
                &args);
            if (result == 0)
                return "";
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }

        // Evaluates a Lua expression to its tostring text.
        std::string Lua(const std::string& expression)
        {
            return Eval(expression.c_str());
        }
    };

    // Expected errors are compared by their ending, since Lua may put a position or argument text
    // in front. The size test comes first because the subtraction would wrap for a text shorter
    // than the ending.
    bool EndsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    // Views the start of the buffer as the message struct. Plain values can be read directly, but
    // pointer members still hold offsets and must not be dereferenced.
    template <typename T>
    const T* At(const Buffer& buffer)
    {
        return (const T*)buffer.m_Data;
    }

    // Takes the number stored in the pointer field as a distance from the start of the message: a
    // field holding 200 names the text at m_Data + 200. A field holding 0 would yield the
    // message's own first byte, so tests compare such fields with 0 instead.
    const char* StringAt(const Buffer& buffer, const char* const& field)
    {
        return buffer.m_Data + (uintptr_t)field;
    }

    // The fields that have schema defaults get other values here (flag false instead of true,
    // i_default 1 instead of -5), so a default that wrongly won would show. The inner table leaves
    // out name, rotation and on to exercise defaults inside a given sub-message.
    const char* SCALARS =
        "{ f = 2.5, h = hash('h'), i = -42, u = 4294967295, mode = 1, b = 'any value is true', s = 12,"
        "  v3 = vmath.vector3(1, 2, 3), p3 = vmath.vector3(4, 5, 6), v4 = vmath.vector4(1, 2, 3, 4),"
        "  q = vmath.quat(0, 0, 1, 0), m = vmath.matrix4_translation(vmath.vector3(7, 8, 9)),"
        "  inner = { value = 3, label = 'lbl' }, with_default = 'given', flag = false, h_default = hash('x'),"
        "  i_default = 1, f_default = 0, mode_default = 0 }";
}

using zvScriptTest::TestScalars;

TEST_F(RSFTest, ScalarsToMessageAndBack)
{
    Buffer buffer;
    uint32_t used = 0;
    ASSERT_EQ("", Convert(TestScalars::m_RSFDescriptor, SCALARS, &buffer, &used));
    const TestScalars* m = At<TestScalars>(buffer);
    EXPECT_EQ(2.5f, m->m_F);
    EXPECT_EQ(zvHashString64("h"), m->m_H);
    EXPECT_EQ(-42, m->m_I);
    EXPECT_EQ(4294967295u, m->m_U);
    EXPECT_EQ(zvScriptTest::MODE_B, m->m_Mode);
    EXPECT_TRUE(m->m_B);
    EXPECT_STREQ("12", StringAt(buffer, m->m_S)) << "numbers convert to strings";
    EXPECT_EQ(2.0f, m->m_V3.y);
    EXPECT_EQ(6.0f, m->m_P3.z);
    EXPECT_EQ(4.0f, m->m_V4.w);
    EXPECT_EQ(1.0f, m->m_Q.z);
    // The arguments are column and row: column 3 holds the translation (7, 8, 9), and row 1 of it
    // is 8.
    EXPECT_EQ(8.0f, m->m_M.getElem(3, 1));
    EXPECT_EQ(3, m->m_Inner.m_Value);
    EXPECT_STREQ("inner", StringAt(buffer, m->m_Inner.m_Name)) << "a missing field of a given sub-message";
    EXPECT_STREQ("lbl", StringAt(buffer, m->m_Inner.m_Label));
    EXPECT_EQ(1.0f, m->m_Inner.m_Rotation.w) << "a given sub-message's missing quat takes its defaults";
    EXPECT_STREQ("given", StringAt(buffer, m->m_WithDefault));
    EXPECT_FALSE(m->m_Flag);
    EXPECT_EQ(zvHashString64("x"), m->m_HDefault);
    EXPECT_EQ(1, m->m_IDefault);
    EXPECT_EQ(0.0f, m->m_FDefault);
    EXPECT_EQ(zvScriptTest::MODE_A, m->m_ModeDefault);
    // The strings are stored behind the struct, so the used size must exceed it.
    EXPECT_GT(used, (uint32_t)sizeof(TestScalars));

    ASSERT_EQ("", Push(TestScalars::m_RSFDescriptor, buffer.m_Data, true));
    // Some values change on the round trip: u went in as 4294967295 and returns as -1, the same 32
    // bits read as signed, the text for b returns as true, and the number 12 as '12'. `ref = nil`
    // adds no key, so it expects the field to be absent.
    EXPECT_EQ("true", Lua("deep_equal({ f = 2.5, h = hash('h'), i = -42, u = -1, mode = 1, b = true, s = '12',"
                          "  v3 = vmath.vector3(1, 2, 3), p3 = vmath.vector3(4, 5, 6), v4 = vmath.vector4(1, 2, 3, 4),"
                          "  q = vmath.quat(0, 0, 1, 0), m = vmath.matrix4_translation(vmath.vector3(7, 8, 9)),"
                          "  ref = nil, inner = { value = 3, name = 'inner', label = 'lbl', rotation = vmath.quat(),"
                          "    on = true },"
                          "  with_default = 'given', flag = false, h_default = hash('x'), i_default = 1, f_default = 0,"
                          "  mode_default = 0 }, msg)"));
    EXPECT_EQ("vmath.vector3(4, 5, 6)", Lua("msg.p3")) << "a point arrives as a vector3";
}

// Missing fields: schema defaults, else zero values; a missing sub-message gets its fields' defaults.
TEST_F(RSFTest, MissingFieldsTakeDefaults)
{
    Buffer buffer;
    uint32_t used = 0;
    ASSERT_EQ("", Convert(TestScalars::m_RSFDescriptor, "{}", &buffer, &used));
    const TestScalars* m = At<TestScalars>(buffer);
    EXPECT_EQ(0.0f, m->m_F);
    EXPECT_EQ(0u, m->m_H);
    EXPECT_FALSE(m->m_B);
    EXPECT_STREQ("", StringAt(buffer, m->m_S)) << "a string's zero value is an empty copy";
    // The empty string is a real copy with an offset of its own, unlike the label of the omitted
    // sub-message below, whose field stays 0.
    EXPECT_NE(0u, (uintptr_t)m->m_S);
    EXPECT_EQ(1.0f, m->m_Q.w) << "a quat's w defaults to 1";
    EXPECT_EQ(1.0f, m->m_M.getElem(2, 2)) << "a matrix defaults to the identity";
    EXPECT_EQ(0.0f, m->m_M.getElem(3, 2));
    EXPECT_EQ(7, m->m_Inner.m_Value);
    EXPECT_STREQ("inner", StringAt(buffer, m->m_Inner.m_Name));
    EXPECT_EQ(0u, (uintptr_t)m->m_Inner.m_Label) << "no string in a sub-message left out (read as empty)";
    EXPECT_TRUE(m->m_Inner.m_On);
    // Compare the test above: with an inner table given, the missing rotation got w = 1. With
    // inner left out, its scalar and string defaults are filled in (7, 'inner', true), but the
    // quat inside it stays all zero.
    EXPECT_EQ(0.0f, m->m_Inner.m_Rotation.w) << "defaults go one level deep";
    EXPECT_STREQ("dflt", StringAt(buffer, m->m_WithDefault));
    EXPECT_TRUE(m->m_Flag);
    EXPECT_EQ(42u, m->m_HDefault);
    EXPECT_EQ(-5, m->m_IDefault);
    EXPECT_EQ(1.5f, m->m_FDefault);
    EXPECT_EQ(zvScriptTest::MODE_NEGATIVE, m->m_ModeDefault);
    EXPECT_EQ(0, m->m_Ref.m_Ref);
    ASSERT_EQ("", Push(TestScalars::m_RSFDescriptor, buffer.m_Data, true));
    EXPECT_EQ("nil", Lua("msg.ref"));
    // The label's offset is 0 here, and the push must turn that into an empty string instead of
    // reading the start of the message as text.
    EXPECT_EQ("", Lua("msg.inner.label"));
    EXPECT_EQ("inner", Lua("msg.inner.name"));
    EXPECT_EQ("-3", Lua("msg.mode_default"));
}

// The buffer is cleared before the conversion: no byte of a posted payload is left as it was.
TEST_F(RSFTest, EveryPayloadByteIsDefined)
{
    Buffer buffer;
    uint32_t used = 0;
    ASSERT_EQ("", Convert(zvScriptTest::TestHolder::m_RSFDescriptor, "{}", &buffer, &used));
    // The size equals the struct, so this message has no data area, and the loop below covers
    // every byte of it, padding between members included.
    ASSERT_EQ((uint32_t)sizeof(zvScriptTest::TestHolder), used);
    for (uint32_t i = 0; i < used; ++i)
        EXPECT_EQ(0, buffer.m_Data[i]) << "byte " << i;

    // Padding in front of aligned arrays and after strings is zero too.
    ASSERT_EQ("", Convert(zvScriptTest::TestRepeated::m_RSFDescriptor,
                          "{ names = { 'a' }, inners = {}, fs = { 1 }, bs = {}, hs = {}, points = {}, is = {} }",
                          &buffer, &used));
    const zvScriptTest::TestRepeated* r = At<zvScriptTest::TestRepeated>(buffer);
    uintptr_t string_array = (uintptr_t)r->m_Names.m_Data;
    // Two steps lead to the text: the field holds the offset of the array, and the array's first
    // entry holds the offset of the string, both counted from the start of the message.
    const char* text = buffer.m_Data + *(const uintptr_t*)(buffer.m_Data + string_array);
    EXPECT_STREQ("a", text);
    // Starts two bytes in, past 'a' and its terminator. Since inners is empty, what lies between
    // there and the fs array is padding for alignment.
    for (const char* p = text + 2; p < buffer.m_Data + (uintptr_t)r->m_Fs.m_Data; ++p)
        EXPECT_EQ(0, *p) << "padding byte at " << (p - buffer.m_Data);
    // The clearing covers the whole capacity passed in, not just the part that ends up used.
    for (uint32_t i = used; i < BUFFER_SIZE; ++i)
        ASSERT_EQ(0, buffer.m_Data[i]) << "byte " << i << " past the message";
}

TEST_F(RSFTest, RepeatedFieldsAreAlignedArrays)
{
    Buffer buffer;
    uint32_t used = 0;
    ASSERT_EQ("", Convert(zvScriptTest::TestRepeated::m_RSFDescriptor,
                          "{ names = { 'a', 'bb', 'ccc' }, inners = { { value = 1 }, {} }, fs = { 0.5, -1 },"
                          "  bs = { true, false, true }, hs = { hash('p') }, points = { vmath.vector3(1, 2, 3) },"
                          "  is = {} }",
                          &buffer, &used));
    const zvScriptTest::TestRepeated* r = At<zvScriptTest::TestRepeated>(buffer);
    ASSERT_EQ(3u, r->m_Names.m_Count);
    EXPECT_EQ(0u, (uintptr_t)r->m_Names.m_Data % 16);
    // The entries are pointer-sized offsets, so they are read as integers until something resolves
    // them.
    const uintptr_t* names = (const uintptr_t*)(buffer.m_Data + (uintptr_t)r->m_Names.m_Data);
    EXPECT_STREQ("a", buffer.m_Data + names[0]);
    EXPECT_STREQ("bb", buffer.m_Data + names[1]);
    EXPECT_STREQ("ccc", buffer.m_Data + names[2]);
    ASSERT_EQ(2u, r->m_Inners.m_Count);
    // Elements lie one after another as whole structs. Their own strings are still addressed from
    // the start of the message, not from the element.
    const zvScriptTest::Inner* inners = (const zvScriptTest::Inner*)(buffer.m_Data + (uintptr_t)r->m_Inners.m_Data);
    EXPECT_EQ(1, inners[0].m_Value);
    EXPECT_EQ(7, inners[1].m_Value) << "an element table takes defaults too";
    EXPECT_STREQ("inner", buffer.m_Data + (uintptr_t)inners[1].m_Name);
    EXPECT_EQ(3u, r->m_Bs.m_Count);
    EXPECT_EQ(0u, r->m_Is.m_Count) << "an empty table gives count 0";
    for (uintptr_t offset : { (uintptr_t)r->m_Inners.m_Data, (uintptr_t)r->m_Fs.m_Data, (uintptr_t)r->m_Bs.m_Data,
                              (uintptr_t)r->m_Hs.m_Data, (uintptr_t)r->m_Points.m_Data })
        EXPECT_EQ(0u, offset % 16);
    EXPECT_LE(used, BUFFER_SIZE);

    ASSERT_EQ("", Push(zvScriptTest::TestRepeated::m_RSFDescriptor, buffer.m_Data, true));
    EXPECT_EQ("true", Lua("deep_equal({ names = { 'a', 'bb', 'ccc' },"
                          "  inners = { { value = 1, name = 'inner', label = '', rotation = vmath.quat(0, 0, 0, 1), on = true },"
                          "             { value = 7, name = 'inner', label = '', rotation = vmath.quat(0, 0, 0, 1), on = true } },"
                          "  fs = { 0.5, -1 }, bs = { true, false, true }, hs = { hash('p') },"
                          "  points = { vmath.vector3(1, 2, 3) }, is = {} }, msg)"));

    // The same bytes, read by the rsf module's own pointer fix-up.
    std::vector<char> copy(buffer.m_Data, buffer.m_Data + used);
    // The bytes are copied to another address to show that offsets survive a move. The new place
    // needs the same 16-byte alignment.
    alignas(16) char moved[BUFFER_SIZE];
    memcpy(moved, copy.data(), used);
    // Rewrites the offsets to addresses based on the new location, in place. From here on the
    // members can be dereferenced directly, and the message may no longer be moved.
    zvRSF::ResolvePointers(zvScriptTest::TestRepeated::m_RSFDescriptor, moved);
    const zvScriptTest::TestRepeated* resolved = (const zvScriptTest::TestRepeated*)moved;
    EXPECT_STREQ("ccc", resolved->m_Names.m_Data[2]);
    EXPECT_STREQ("inner", resolved->m_Inners.m_Data[1].m_Name);
    EXPECT_EQ(-1.0f, resolved->m_Fs.m_Data[1]);
    EXPECT_EQ(3.0f, resolved->m_Points.m_Data[0].z);
}

// Messages the rsf loader made from protoc-encoded fixtures, with addresses and with offsets.
TEST_F(RSFTest, LoadedMessagesArriveAsTables)
{
    struct Case
    {
        const char*              m_File;
        const zvRSF::Descriptor* m_Desc;
        const char*              m_Expected;
    };
    // The expected texts are Lua source, evaluated only in the loop below, so the hash globals
    // they name must be set before it runs.
    const Case cases[] = {
        { "scalars.bin", TestScalars::m_RSFDescriptor,
          "{ f = 2.5, h = hash_value, i = -42, u = -1, mode = -3, b = true, s = 'text', v3 = vmath.vector3(1, 2, 3),"
          "  p3 = vmath.vector3(4, 5, 6), v4 = vmath.vector4(1, 2, 3, 4), q = vmath.quat(0, 0, 1, 0),"
          "  m = vmath.matrix4(), ref = nil,"
          "  inner = { value = 9, name = 'deep', label = 'lbl', rotation = vmath.quat(), on = false },"
          "  with_default = 'dflt', flag = true, h_default = hash_default, i_default = -5, f_default = 1.5,"
          "  mode_default = -3 }" },
        { "repeated.bin", zvScriptTest::TestRepeated::m_RSFDescriptor,
          "{ names = { 'a', 'bb', 'ccc' },"
          "  inners = { { value = 1, name = 'one', label = '', rotation = vmath.quat(), on = true },"
          "             { value = 2, name = 'inner', label = '', rotation = vmath.quat(), on = true } },"
          "  fs = { 0.5, -1 }, bs = { true, false, true }, hs = { hash_seven }, points = { vmath.vector3(1, 2, 3) },"
          "  is = { -1, 2147483647 } }" },
    };
    // Hash values the texts above name, pushed from their numbers.
    zvScript::PushHash(L, 12345);
    lua_setglobal(L, "hash_value");
    zvScript::PushHash(L, 42);
    lua_setglobal(L, "hash_default");
    zvScript::PushHash(L, 7);
    lua_setglobal(L, "hash_seven");

    for (const Case& c : cases)
    {
        std::string bytes = zvTest::ReadFile(std::string(ZV_TEST_BINARY_DIR "/fixtures/") + c.m_File);
        ASSERT_FALSE(bytes.empty()) << c.m_File;
        // Option 0 yields addresses and the other yields offsets. The flag given to Push has to
        // match, hence `options != 0`.
        for (uint32_t options : { 0u, (uint32_t)zvRSF::OPTION_OFFSET_POINTERS })
        {
            void* message = 0;
            uint32_t size = 0;
            ASSERT_EQ(zvRSF::RESULT_OK,
                      zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), c.m_Desc, &message, options, &size));
            ASSERT_EQ("", Push(c.m_Desc, (const char*)message, options != 0));
            // The message is freed before the table is compared, so the table must hold its own
            // copies of strings and values.
            zvRSF::FreeMessage(message);
            // The streamed text is evaluated only on failure; it then shows the second result of
            // deep_equal.
            EXPECT_EQ("true", Lua(std::string("deep_equal(") + c.m_Expected + ", msg)"))
                << c.m_File << " with options " << options << ": " << Lua(std::string("select(2, deep_equal(") + c.m_Expected + ", msg))");
        }
    }
}

TEST_F(RSFTest, LuaReferences)
{
    // A context table in the registry holding a value under a reference.
    ASSERT_TRUE(Run("context = { 'first', { kind = 'referenced' } }"));
    lua_getglobal(L, "context");
    // luaL_ref pops the table and returns its integer key in the registry. The key is also
    // published as a Lua global so the expressions below can put it in a message.
    int context_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushinteger(L, context_ref);
    lua_setglobal(L, "context_ref");

    Buffer buffer;
    // The message stores two numbers, not the value: context_table_ref finds the context table in
    // the registry, and ref 2 picks its second entry, the one with `kind`.
    ASSERT_EQ("", Convert(TestScalars::m_RSFDescriptor, "{ ref = { ref = 2, context_table_ref = context_ref } }", &buffer, 0));
    EXPECT_EQ(2, At<TestScalars>(buffer)->m_Ref.m_Ref);
    ASSERT_EQ("", Push(TestScalars::m_RSFDescriptor, buffer.m_Data, true));
    EXPECT_EQ("referenced", Lua("msg.ref.kind"));

    ASSERT_EQ("", Convert(TestScalars::m_RSFDescriptor, "{ ref = { ref = 0, context_table_ref = context_ref } }", &buffer, 0));
    ASSERT_EQ("", Push(TestScalars::m_RSFDescriptor, buffer.m_Data, true));
    EXPECT_EQ("nil", Lua("msg.ref")) << "ref 0 refers to nothing";
    luaL_unref(L, LUA_REGISTRYINDEX, context_ref);
}

// One failing conversion: the table is converted into a buffer of m_BufferSize bytes, and the
// error must end with m_Error.
struct ConversionErrorCase
{
    const zvRSF::Descriptor* m_Desc;
    const char*              m_Table;
    uint32_t                 m_BufferSize;
    const char*              m_Error;
};

TEST_F(RSFTest, ConversionErrors)
{
    const zvRSF::Descriptor* play = zvScriptTest::TestPlayAnimation::m_RSFDescriptor;
    const zvRSF::Descriptor* scalars = TestScalars::m_RSFDescriptor;
    const zvRSF::Descriptor* repeated = zvScriptTest::TestRepeated::m_RSFDescriptor;
    // The sizes are chosen to fail at different stages. 8 bytes cannot hold the struct; struct +
    // 16 has no room for eight floats (32 bytes); struct + 40 has no room for a 64-character
    // string and its terminator (65 bytes). An unsupported type gives a different text depending
    // on whether the field was given, missing, or missing with a schema default.
    const ConversionErrorCase cases[] = {
        { play, "{}", BUFFER_SIZE, "Field id not specified in table" },
        { play, "{ id = 'run' }", BUFFER_SIZE, "(hash expected, got string)" },
        { play, "{ id = hash('run'), rate = 'fast' }", BUFFER_SIZE, "(number expected, got string)" },
        { play, "5", BUFFER_SIZE, "bad argument #1 to '?' (table expected, got number)" },
        { play, "{ id = hash('run') }", 8, "sizeof(test_play_animation) > 8" },
        { repeated, "{ names = {} }", BUFFER_SIZE, "Field inners not specified in table" },
        { repeated, "{ names = 'a', inners = {}, fs = {}, bs = {}, hs = {}, points = {}, is = {} }", BUFFER_SIZE,
          "(table expected, got string)" },
        { repeated, "{ names = {}, inners = {}, fs = { 1, 2, 3, 4, 5, 6, 7, 8 }, bs = {}, hs = {}, points = {}, is = {} }",
          (uint32_t)sizeof(zvScriptTest::TestRepeated) + 16, "Message too large." },
        { repeated, "{ names = { string.rep('x', 64) }, inners = {}, fs = {}, bs = {}, hs = {}, points = {}, is = {} }",
          (uint32_t)sizeof(zvScriptTest::TestRepeated) + 40, "Message data doesn't fit" },
        { scalars, "{ s = string.rep('x', 4096) }", BUFFER_SIZE, "Message data doesn't fit" },
        { scalars, "{ v3 = vmath.vector4() }", BUFFER_SIZE, "(vector3 expected, got userdata)" },
        { scalars, "{ p3 = { x = 1 } }", BUFFER_SIZE, "(vector3 expected, got table)" },
        { scalars, "{ inner = 3 }", BUFFER_SIZE, "(table expected, got number)" },
        { scalars, "{ v3 = vmath.normalize(vmath.vector3()) }", BUFFER_SIZE,
          "contains one or more values which are not numbers: vmath.vector3(nan, nan, nan)" },
        { zvScriptTest::TestDouble::m_RSFDescriptor, "{ d = 1 }", BUFFER_SIZE, "Unsupported type 1 in field d" },
        { zvScriptTest::TestDouble::m_RSFDescriptor, "{}", BUFFER_SIZE, "Unsupported type 1 for unity value in field d" },
        { zvScriptTest::TestDoubleDefault::m_RSFDescriptor, "{}", BUFFER_SIZE,
          "Unsupported type 1 for default value in field d" },
        { zvScriptTest::TestDoubleRepeated::m_RSFDescriptor, "{ d = { 1 } }", BUFFER_SIZE, "Unsupported type 1 in field d" },
        { zvScriptTest::TestInt64::m_RSFDescriptor, "{}", BUFFER_SIZE, "Unsupported type 3 for unity value in field x" },
    };
    for (const ConversionErrorCase& c : cases)
    {
        // A new buffer for each case restores the pattern that the check past the limit relies on.
        // For cases with the full capacity that check has nothing to look at.
        Buffer buffer;
        std::string error = Convert(c.m_Desc, c.m_Table, &buffer, 0, c.m_BufferSize);
        EXPECT_TRUE(EndsWith(error, c.m_Error)) << c.m_Table << ": " << error;
        // Nothing past the buffer the caller gave.
        for (uint32_t i = c.m_BufferSize; i < BUFFER_SIZE; ++i)
            ASSERT_EQ((char)0xCD, buffer.m_Data[i]) << c.m_Table << ": byte " << i << " past the buffer";
    }
}

TEST_F(RSFTest, NestingIsBounded)
{
    const zvRSF::Descriptor* tree = zvScriptTest::TestTree::m_RSFDescriptor;
    // Builds n levels from the inside out. tree(3) starts with value 3, wraps it in value 1 and
    // then in value 0, so the chain reads 0, 1, 3.
    ASSERT_TRUE(Run("function tree(n) local t = { value = n, children = {} }\n"
                    "  for i = 2, n do t = { value = n - i, children = { t } } end return t end"));
    const uint32_t max = zvScript::MAX_RSF_NESTING_DEPTH;
    // Static, to keep 64 KiB off the call stack.
    alignas(16) static char big[64 * 1024];
    uint32_t used = 0;
    ASSERT_EQ("", Convert(tree, "tree(" + std::to_string(max) + ")", big, &used, sizeof(big)));
    ASSERT_EQ("", Push(tree, big, true));
    EXPECT_EQ("true", Lua("deep_equal(tree(" + std::to_string(max) + "), msg)"));
    // One level more than the accepted tree above, which pins the bound exactly: max levels pass,
    // max + 1 fail.
    EXPECT_TRUE(EndsWith(Convert(tree, "tree(" + std::to_string(max + 1) + ")", big, &used, sizeof(big)),
                         "Message test_tree nested deeper than 128 levels"));
    // A table holding itself ends at the bound too.
    EXPECT_TRUE(EndsWith(Convert(tree, "(function() local t = { children = {} } t.children[1] = t return t end)()",
                                 big, &used, sizeof(big)),
                         "Message test_tree nested deeper than 128 levels"));

    // A message nested deeper than a conversion could have made it, with addresses.
    std::vector<zvScriptTest::TestTree> nodes(1000);
    // Links the nodes into a chain 1000 levels deep, the last one with no children. The addresses
    // stay valid because the vector is never resized.
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        nodes[i].m_Value = (int32_t)i;
        nodes[i].m_Children.m_Data = i + 1 < nodes.size() ? &nodes[i + 1] : 0;
        nodes[i].m_Children.m_Count = i + 1 < nodes.size() ? 1 : 0;
    }
    // The push needs a bound of its own, because this message never went through CheckRSF.
    EXPECT_TRUE(EndsWith(Push(tree, (const char*)nodes.data(), false), "Message test_tree nested deeper than 128 levels"));
}

namespace
{
    // Pushes nothing and returns an error code, which the caller must turn into a Lua error; its
    // number, -2, appears in the expected text.
    zvScript::Result FailingDecoder(lua_State* L, const zvRSF::Descriptor* desc, const char* data)
    {
        return zvScript::RESULT_ARGVAL;
    }

    // Leaves exactly one value on the stack, which takes the place of the table. The field it
    // reads is a plain number, so it needs no care for offsets or addresses.
    zvScript::Result CountingDecoder(lua_State* L, const zvRSF::Descriptor* desc, const char* data)
    {
        const zvScriptTest::TestPlayAnimation* m = (const zvScriptTest::TestPlayAnimation*)data;
        // lua_pushfstring formats %f like any Lua number, which gives "0.25" without trailing
        // zeros. The cast matters because the argument is read as a lua_Number.
        lua_pushfstring(L, "decoded %f", (lua_Number)m->m_Offset);
        return zvScript::RESULT_OK;
    }
}

TEST_F(RSFTest, DecodersReplaceTheConversion)
{
    const zvRSF::Descriptor* play = zvScriptTest::TestPlayAnimation::m_RSFDescriptor;
    Buffer buffer;
    // The table leaves the offset out, so the 0.25 the decoder reports further down is the schema
    // default.
    ASSERT_EQ("", Convert(play, "{ id = hash('run') }", &buffer, 0));

    zvScript::RegisterRSFDecoder(play, FailingDecoder);
    EXPECT_TRUE(EndsWith(Push(play, buffer.m_Data, true), "Failed to decode test_play_animation message (-2)"));

    zvScript::RegisterRSFDecoder(play, CountingDecoder); // replaces
    ASSERT_EQ("", Push(play, buffer.m_Data, true));
    EXPECT_EQ("decoded 0.25", Lua("msg"));

    // Many registrations grow the table.
    static zvRSF::Descriptor copies[300];
    for (zvRSF::Descriptor& d : copies)
    {
        // The copy has the same name and contents as the original and differs in its address. That
        // play keeps its own decoder afterwards shows that the lookup does not go by name.
        d = *play;
        zvScript::RegisterRSFDecoder(&d, FailingDecoder);
    }
    // The last copy must be found after the growth, and the check after it shows that the earlier
    // entry for play survived as well.
    EXPECT_TRUE(EndsWith(Push(&copies[299], buffer.m_Data, true), "Failed to decode test_play_animation message (-2)"));
    ASSERT_EQ("", Push(play, buffer.m_Data, true));
    EXPECT_EQ("decoded 0.25", Lua("msg"));
}
