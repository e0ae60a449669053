// Loading: values, defaults, the wire-format checks, offsets and hostile input.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rsf/proto/math_rsf.h"
#include "rsf/test/proto/rsf_test_rsf.h"
#include "rsf/test/rsf_test_util.h"
#include "zvlib/memory.h"
#include "zvlib/test/log_capture.h"
#include "zvsdk/zvlib/log.h"

// A byte string from a literal, embedded zeros included.
#define RAW(literal) std::string(literal, sizeof(literal) - 1)

using zvRsfTestUtil::Dump;
using zvRsfTestUtil::Fixture;

namespace
{
    // Checks the loader against fixtures from the build directory and against bytes written out by
    // hand. Load and LoadDump wrap a single load, the latter turning the struct into text that can
    // be compared, and Delimited builds length-prefixed fields for nested input. The tests go from
    // plain values and defaults to malformed input, repeated occurrences, offset pointers, deep
    // nesting and damaged bytes. A successful load gives a block that the test must free with
    // FreeMessage, while a refused load leaves the caller's pointer as it was.
    zvRSF::Result Load(const std::string& bytes, const zvRSF::Descriptor* desc, void** message, uint32_t options = 0)
    {
        uint32_t size;
        return zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), desc, message, options, &size);
    }

    // The dump of the message the bytes load to, or the result's name.
    std::string LoadDump(const std::string& bytes, const zvRSF::Descriptor* desc)
    {
        void* message = 0;
        zvRSF::Result r = Load(bytes, desc, &message);
        if (r != zvRSF::RESULT_OK)
            return zvRSF::ResultToString(r);
        // The dump is a separate string, so the message can be freed before it is returned.
        std::string dump = Dump(desc, message);
        zvRSF::FreeMessage(message);
        return dump;
    }

    // A length-delimited field: tag, length, bytes (short values only).
    std::string Delimited(uint8_t tag, const std::string& payload)
    {
        // The tag is one byte, which covers field numbers 1 to 15: 0x12 is 2 * 8 + 2, field 2 as
        // length-delimited.
        std::string out(1, (char)tag);
        uint32_t n = (uint32_t)payload.size();
        // Writes the length as a varint, seven bits at a time from the low end, with the high bit
        // set while more follow. A length of 300 gives 0xac (the low bits 0x2c plus 0x80) and then
        // 300 >> 7 = 2.
        while (n >= 0x80)
        {
            out += (char)(n | 0x80);
            n >>= 7;
        }
        out += (char)n;
        return out + payload;
    }
}

TEST(RsfLoad, ScalarValues)
{
    zvRsfTest::Scalars* s = 0;
    std::string bytes = Fixture("scalars_values");
    // This form takes no descriptor: it follows from the type of the struct pointer.
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &s));
    // The block starts on a 16-byte boundary, which the vector math types in other messages rely
    // on.
    EXPECT_EQ(0u, (uintptr_t)s % 16);
    EXPECT_EQ(-1234.5678, s->m_D);
    EXPECT_EQ(3.25f, s->m_F);
    EXPECT_EQ(INT64_MIN, s->m_I64);
    EXPECT_EQ(UINT64_MAX, s->m_U64);
    EXPECT_EQ(INT32_MIN, s->m_I32);
    EXPECT_TRUE(s->m_B);
    EXPECT_STREQ("h\xc3\xa9llo \"world\"\n", s->m_S);
    ASSERT_EQ(8u, s->m_Data.m_Count);
    // Compared with memcmp and a count because the first byte is zero and would end a string
    // comparison at once. The octal \377 stops after three digits, whereas a hex escape would
    // swallow the following b.
    EXPECT_EQ(0, memcmp("\0\1\377bytes", s->m_Data.m_Data, 8));
    EXPECT_EQ(0u, (uintptr_t)s->m_Data.m_Data % 16);
    EXPECT_EQ(UINT32_MAX, s->m_U32);
    EXPECT_EQ(zvRsfTest::COLOUR_PAINT, s->m_Colour);
    zvRSF::FreeMessage(s);
}

TEST(RsfLoad, NegativeValuesInTenByteVarints)
{
    // protoc writes int32 -1 and enum -1 sign-extended to ten bytes; both read as -1.
    zvRsfTest::Scalars* s = 0;
    std::string bytes = Fixture("scalars_negative_enum");
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &s));
    // Only the low 32 of the 64 decoded bits count for an int32: 0xffffffffffffffff becomes
    // 0xffffffff, which is -1.
    EXPECT_EQ(-1, s->m_I32);
    EXPECT_EQ(-1, s->m_I64);
    EXPECT_EQ(zvRsfTest::COLOUR_DARK, s->m_Colour);
    zvRSF::FreeMessage(s);

    // The five-byte form of int32 -1 reads the same.
    EXPECT_EQ(LoadDump(RAW("\x28\xff\xff\xff\xff\x0f"), &zvRsfTest_Scalars_DESCRIPTOR),
              LoadDump(RAW("\x28\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"), &zvRsfTest_Scalars_DESCRIPTOR));
}

TEST(RsfLoad, MathsMapOntoVectorMathTypes)
{
    zvRsfTest::Maths* m = 0;
    std::string bytes = Fixture("maths_values");
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &m));
    EXPECT_EQ(1.0f, m->m_Point.getX());
    EXPECT_EQ(2.0f, m->m_Point.getY());
    EXPECT_EQ(3.0f, m->m_Point.getZ());
    EXPECT_EQ(-2.0f, m->m_Vector3.getY());
    EXPECT_EQ(3.5f, m->m_Vector4.getW());
    EXPECT_EQ(0.70710677f, m->m_Quat.getY());
    EXPECT_EQ(0.70710677f, m->m_Quat.getW());
    // m<c><r> is the element of column c, row r: the fixture numbers the floats in memory order.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ((float)(4 * c + r), m->m_Matrix.getElem(c, r)) << c << "," << r;
    ASSERT_EQ(2u, m->m_Quats.m_Count);
    // Elements of an array of quats need the same 16-byte alignment as a quat in the struct, so
    // the loader has to align the array's start inside the block.
    EXPECT_EQ(0u, (uintptr_t)m->m_Quats.m_Data % 16);
    EXPECT_EQ(1.0f, m->m_Quats.m_Data[0].getX());
    EXPECT_EQ(1.0f, m->m_Quats.m_Data[1].getW());
    EXPECT_EQ(42.0f, m->m_After);
    zvRSF::FreeMessage(m);
}

TEST(RsfLoad, AbsentFieldsReadTheirDefaults)
{
    // Set up before the load so that the check at the end can show that filling in defaults logs
    // nothing.
    LogCapture log;
    zvRsfTest::AllTypes* a = 0;
    std::string bytes = Fixture("all_types_min");
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &a));
    EXPECT_EQ(5, a->m_Id);

    const zvRsfTest::Defaults& d = a->m_Defaults;
    EXPECT_EQ(-2.5, d.m_D);
    EXPECT_EQ(1.25f, d.m_F);
    EXPECT_EQ(-9000000000LL, d.m_I64);
    EXPECT_EQ(UINT64_MAX, d.m_U64);
    EXPECT_EQ(-7, d.m_I32);
    EXPECT_TRUE(d.m_B);
    EXPECT_STREQ("de\"fault\n", d.m_S);
    // String defaults are copies inside the block, not the schema's own text.
    EXPECT_NE(zvRsfTest_Defaults_DESCRIPTOR.m_Fields[6].m_DefaultValue, d.m_S);
    EXPECT_GE(d.m_S, (const char*)a);
    // 4096 is a loose upper bound for "near the struct", not the size of the block, which this
    // call does not ask for.
    EXPECT_LT(d.m_S, (const char*)a + 4096);
    EXPECT_EQ(4000000000u, d.m_U32);
    EXPECT_EQ(zvRsfTest::COLOUR_BLUE, d.m_Colour);
    // A declared empty default gives a pointer to an empty string, unlike a string without a
    // default, which is null below.
    EXPECT_STREQ("", d.m_Empty);

    // No default: zero, false, null, empty.
    EXPECT_EQ(0.0, a->m_Scalars.m_D);
    EXPECT_EQ(nullptr, a->m_Scalars.m_S);
    EXPECT_EQ(0u, a->m_Scalars.m_Data.m_Count);
    EXPECT_FALSE(a->m_Scalars.m_B);

    // The defaults of absent sub-messages, at every depth; their repeated fields stay empty.
    EXPECT_EQ(7, a->m_Nested.m_Inner.m_Value);
    EXPECT_STREQ("inner", a->m_Nested.m_Inner.m_Name);
    EXPECT_STREQ("leaf", a->m_Nested.m_Inner.m_Leaf.m_Label);
    EXPECT_EQ(0u, a->m_Nested.m_Inner.m_Ids.m_Count);
    EXPECT_EQ(0u, a->m_Nested.m_Inners.m_Count);
    EXPECT_EQ(0u, a->m_Repeated.m_Scalars.m_Count);

    // Absent maths: a quat reads (0, 0, 0, 1), a matrix the identity, a point zeros.
    const zvRsfTest::Maths& m = a->m_Maths;
    EXPECT_EQ(0.0f, m.m_Quat.getX());
    EXPECT_EQ(0.0f, m.m_Quat.getZ());
    EXPECT_EQ(1.0f, m.m_Quat.getW());
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(c == r ? 1.0f : 0.0f, m.m_Matrix.getElem(c, r));
    EXPECT_EQ(0.0f, m.m_Point.getX());
    EXPECT_EQ(0.0f, m.m_Point.getZ());
    zvRSF::FreeMessage(a);
    EXPECT_TRUE(log.m_Lines.empty());
}

TEST(RsfLoad, EmptyInput)
{
    LogCapture log;
    // An odd marker value that is not dereferenced; it shows whether a failing load wrote to the
    // pointer. The 99 in size does the same job, except that a failing load is expected to set the
    // size to 0.
    void* message = (void*)1;
    uint32_t size = 99;
    // The buffer's address matters, not its bytes.
    const char none = 0;

    // A required field: one warning naming message and field, and *out_message untouched.
    EXPECT_EQ(zvRSF::RESULT_MISSING_REQUIRED,
              zvRSF::LoadMessage(&none, 0, &zvRsfTest_AllTypes_DESCRIPTOR, &message, 0, &size));
    EXPECT_EQ((void*)1, message);
    EXPECT_EQ(0u, size);
    ASSERT_EQ(1u, log.m_Lines.size());
    EXPECT_EQ("WARNING:RSF: Missing required field all_types.id\n", log.m_Lines[0]);

    // All optional: the defaults, and the block's exact size.
    log.m_Lines.clear();
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(&none, 0, &zvRsfTest_Defaults_DESCRIPTOR, &message, 0, &size));
    zvRsfTest::Defaults* d = (zvRsfTest::Defaults*)message;
    EXPECT_STREQ("de\"fault\n", d->m_S);
    // The block is the struct followed by its two default strings with their terminators: 10 bytes
    // for the nine characters of the first and 1 for the empty one.
    EXPECT_EQ(sizeof(zvRsfTest::Defaults) + sizeof("de\"fault\n") + sizeof(""), size);
    // The first string starts directly behind the struct, without padding, since characters need
    // no alignment.
    EXPECT_EQ((const char*)d + sizeof(zvRsfTest::Defaults), d->m_S);
    zvRSF::FreeMessage(message);

    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(&none, 0, &zvRsfTest_Empty_DESCRIPTOR, &message, 0, &size));
    // A struct without fields still has a size of at least 1 in C++, so even this message gets a
    // real block to free.
    EXPECT_EQ(sizeof(zvRsfTest::Empty), size);
    zvRSF::FreeMessage(message);
    EXPECT_TRUE(log.m_Lines.empty());
}

TEST(RsfLoad, WarningsOfUnsupportedDefaults)
{
    LogCapture log;
    const char none = 0;
    void* message = 0;

    // The required field sits in an optional sub-message that is absent, so the load succeeds with
    // a warning and the field reads zero. A required field missing from the root message is an
    // error instead.
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(&none, 0, &zvRsfTest_HasRequiredInner_DESCRIPTOR, &message));
    zvRsfTest::HasRequiredInner* h = (zvRsfTest::HasRequiredInner*)message;
    EXPECT_EQ(0, h->m_Inner.m_Must);
    EXPECT_EQ(3, h->m_Inner.m_May);
    zvRSF::FreeMessage(message);
    ASSERT_EQ(1u, log.m_Lines.size());
    EXPECT_EQ("WARNING:RSF: Invalid message type. Required field (must) in an optional message.\n", log.m_Lines[0]);

    log.m_Lines.clear();
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(&none, 0, &zvRsfTest_BytesDefault_DESCRIPTOR, &message));
    // The schema's default for a bytes field is not applied: the field stays empty and a warning
    // says so.
    EXPECT_EQ(0u, ((zvRsfTest::BytesDefault*)message)->m_Data.m_Count);
    zvRSF::FreeMessage(message);
    ASSERT_EQ(1u, log.m_Lines.size());
    EXPECT_EQ("WARNING:RSF: Default values for 'bytes' is not supported\n", log.m_Lines[0]);
}

// Inputs the loader must refuse, and near misses it must take. Raw bytes where protoc cannot write the
// fault; the other faults come from text through protoc.
TEST(RsfLoad, WireFormatChecks)
{
    // One input with the descriptor to read it by and the result it must give; what names the case
    // when a check fails.
    struct Case { const char* what; std::string bytes; const zvRSF::Descriptor* desc; zvRSF::Result expect; };
    const zvRSF::Descriptor* all = &zvRsfTest_AllTypes_DESCRIPTOR;
    const zvRSF::Descriptor* scalars = &zvRsfTest_Scalars_DESCRIPTOR;
    const zvRSF::Result OK = zvRSF::RESULT_OK, WIRE = zvRSF::RESULT_WIRE_FORMAT_ERROR;
    // The all_types inputs by hand mostly start with 08 01, which sets the required id, so that a
    // refusal comes from the part under test. The tag a0 06 decodes to 0x20 + 6 * 128 = 800, field
    // 100 with wire type 0, and a1 to a7 step through the other wire types. Some literals are
    // split because a hex escape would take in the digits or letters behind it.
    const Case cases[] = {
        { "unknown varint", RAW("\x08\x01\xa0\x06\x05"), all, OK },
        { "unknown fixed64", RAW("\x08\x01\xa1\x06" "12345678"), all, OK },
        { "unknown delimited", RAW("\x08\x01\xa2\x06\x02xy"), all, OK },
        { "unknown fixed32", RAW("\x08\x01\xa5\x06" "1234"), all, OK },
        { "unknown fields by protoc", Fixture("unknown_fields"), all, OK },
        { "unknown start group", RAW("\x08\x01\xa3\x06"), all, WIRE },
        { "unknown end group", RAW("\x08\x01\xa4\x06"), all, WIRE },
        { "unknown wire type 6", RAW("\x08\x01\xa6\x06"), all, WIRE },
        { "unknown wire type 7", RAW("\x08\x01\xa7\x06"), all, WIRE },
        { "group by protoc", Fixture("group_in_all_types"), all, WIRE },
        { "known field as end group", RAW("\x0c"), all, WIRE },
        { "field number 0", RAW("\x00\x01"), scalars, WIRE },
        { "field number 0, delimited", RAW("\x02\x00"), scalars, WIRE },
        { "11-byte varint value", RAW("\x28\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"), scalars, WIRE },
        { "11-byte varint tag", RAW("\xa8\x80\x80\x80\x80\x80\x80\x80\x80\x80\x00"), scalars, WIRE },
        { "10-byte varint tag", RAW("\xa8\x80\x80\x80\x80\x80\x80\x80\x80\x00\x01"), scalars, OK },
        { "truncated tag", RAW("\x80"), scalars, WIRE },
        { "truncated varint", RAW("\x28\xff"), scalars, WIRE },
        { "truncated fixed32", RAW("\x15\x00\x00"), scalars, WIRE },
        { "truncated fixed64", RAW("\x09\x00\x00\x00\x00\x00\x00\x00"), scalars, WIRE },
        { "length past the end", RAW("\x3a\x05" "ab"), scalars, WIRE },
        { "huge length", RAW("\x3a\xff\xff\xff\xff\x0f" "ab"), scalars, WIRE },
        { "string as varint", RAW("\x38\x01"), scalars, WIRE },
        { "float as varint", RAW("\x10\x01"), scalars, WIRE },
        { "double as fixed32", RAW("\x0d" "1234"), scalars, WIRE },
        { "int32 as fixed32", RAW("\x2d" "1234"), scalars, WIRE },
        { "message as varint", RAW("\x08\x01\x10\x00"), all, WIRE },
        // nested { inner (length 5) } in a nested message of length 2: past the sub-message's end.
        { "sub-message past its parent", RAW("\x08\x01\x22\x02\x0a\x05\x08\x01\x08\x01\x08"), all, WIRE },
        { "packed repeated by protoc", Fixture("packed_i32"), &zvRsfTest_Repeated_DESCRIPTOR, WIRE },
        { "missing required by protoc", Fixture("all_types_missing_id"), all, zvRSF::RESULT_MISSING_REQUIRED },
    };
    // Catches the loader's warnings, which are expected here and would otherwise clutter the test
    // output.
    LogCapture log;
    for (const Case& c : cases)
    {
        void* message = (void*)1;
        zvRSF::Result r = Load(c.bytes, c.desc, &message);
        EXPECT_EQ(c.expect, r) << c.what;
        // A successful load has replaced the marker with a real block; after a refusal the marker
        // must still be there.
        if (r == zvRSF::RESULT_OK)
            zvRSF::FreeMessage(message);
        else
            EXPECT_EQ((void*)1, message) << c.what;
    }
}

TEST(RsfLoad, VersionMismatch)
{
    // The version is changed in a copy, as the generated descriptor is shared with the other
    // tests.
    zvRSF::Descriptor v2 = zvRsfTest_AllTypes_DESCRIPTOR;
    v2.m_MajorVersion = 2;
    std::string bytes = Fixture("all_types_full");
    void* message = (void*)1;
    uint32_t size = 1;
    EXPECT_EQ(zvRSF::RESULT_VERSION_MISMATCH, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &v2, &message, 0, &size));
    EXPECT_EQ((void*)1, message);
    EXPECT_EQ(0u, size);
    const char none = 0;
    // Empty input lacks the required id, so this would be RESULT_MISSING_REQUIRED if the version
    // were not checked first.
    EXPECT_EQ(zvRSF::RESULT_VERSION_MISMATCH, zvRSF::LoadMessage(&none, 0, &v2, &message));
}

TEST(RsfLoad, OccurrenceOrder)
{
    const zvRSF::Descriptor* repeated = &zvRsfTest_Repeated_DESCRIPTOR;
    // Elements interleaved with other fields end up in one array in input order.
    std::string interleaved = RAW("\x28\x01\x48\x05\x28\x02\x3a\x01x\x28\x03\x48\x06");
    // The input holds i32 1, u32 5, i32 2, the string x, i32 3 and u32 6. The dump prints x as its
    // hex code 78.
    EXPECT_EQ("{d=[],f=[],i64=[],u64=[],i32=[1,2,3],b=[],s=[\"78\"],u32=[5,6],colour=[],scalars=[]}",
              LoadDump(interleaved, repeated));

    // A singular scalar, string or bytes value given twice keeps the last.
    zvRsfTest::Scalars* s = 0;
    std::string twice = RAW("\x28\x01\x3a\x01" "a\x42\x02" "bb\x28\x02\x3a\x02" "cc\x42\x01" "d");
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(twice.data(), (uint32_t)twice.size(), &s));
    EXPECT_EQ(2, s->m_I32);
    EXPECT_STREQ("cc", s->m_S);
    // The count is that of the second value alone: bytes given again replace the earlier ones and
    // are not appended to them.
    ASSERT_EQ(1u, s->m_Data.m_Count);
    EXPECT_EQ('d', s->m_Data.m_Data[0]);
    zvRSF::FreeMessage(s);

    // A singular sub-message given twice is loaded twice into the same struct: what the second lacks
    // gets its default again, its repeated fields the second's arrays.
    std::string first = Delimited(0x0a, RAW("\x08\x05\x12\x01x\x18\x01\x18\x02"));
    std::string second = Delimited(0x0a, RAW("\x18\x03"));
    zvRsfTest::Nested* n = 0;
    std::string both = first + second;
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(both.data(), (uint32_t)both.size(), &n));
    // The first occurrence set value 5, name x and ids 1 and 2; the second has just id 3.
    // Protobuf's usual merging would keep 5 and x and give the ids 1, 2, 3, so this pins down a
    // deliberate difference in behaviour.
    EXPECT_EQ(7, n->m_Inner.m_Value);
    EXPECT_STREQ("inner", n->m_Inner.m_Name);
    ASSERT_EQ(1u, n->m_Inner.m_Ids.m_Count);
    EXPECT_EQ(3u, n->m_Inner.m_Ids.m_Data[0]);
    zvRSF::FreeMessage(n);
}

TEST(RsfLoad, OffsetPointersSurviveACopy)
{
    // Fixtures and descriptors are matched by index, so both lists must stay in the same order and
    // the loop's count of 5 must follow their length.
    const char* fixtures[] = { "all_types_full", "repeated_values", "nested_values", "tree", "scalars_zero" };
    const zvRSF::Descriptor* descs[] = { &zvRsfTest_AllTypes_DESCRIPTOR, &zvRsfTest_Repeated_DESCRIPTOR,
                                         &zvRsfTest_Nested_DESCRIPTOR, &zvRsfTest_Tree_DESCRIPTOR,
                                         &zvRsfTest_Scalars_DESCRIPTOR };
    for (int i = 0; i < 5; ++i)
    {
        std::string bytes = Fixture(fixtures[i]);
        void* plain = 0;
        void* offsets = 0;
        uint32_t size = 0;
        ASSERT_EQ(zvRSF::RESULT_OK, Load(bytes, descs[i], &plain));
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), descs[i], &offsets,
                                                       zvRSF::OPTION_OFFSET_POINTERS, &size));
        void* copy = 0;
        // The copy gets the 16-byte alignment of the original block, so that aligned members and
        // arrays stay aligned at the new address. It comes from AlignedMalloc and goes back
        // through AlignedFree.
        ASSERT_EQ(zvMemory::RESULT_OK, zvMemory::AlignedMalloc(&copy, 16, size));
        memcpy(copy, offsets, size);
        zvRSF::FreeMessage(offsets); // the copy must not need the original, arrays included
        // Turns the offsets into addresses relative to the copy. This has to come before Dump,
        // which follows strings and arrays as pointers.
        zvRSF::ResolvePointers(descs[i], copy);
        EXPECT_EQ(Dump(descs[i], plain), Dump(descs[i], copy)) << fixtures[i];
        zvMemory::AlignedFree(copy);
        zvRSF::FreeMessage(plain);
    }

    // Absent strings without a default read null after resolving; those with one read it.
    const char none = 0;
    void* message = 0;
    uint32_t size = 0;
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(&none, 0, &zvRsfTest_Nested_DESCRIPTOR, &message,
                                                   zvRSF::OPTION_OFFSET_POINTERS, &size));
    zvRsfTest::Nested* n = (zvRsfTest::Nested*)message;
    // Before resolving, a string holds an offset at least the root's size.
    EXPECT_GE((uintptr_t)n->m_Inner.m_Name, sizeof(zvRsfTest::Nested));
    // Zero can stand for null in offset form because offset 0 is the root struct itself, where no
    // string can start.
    EXPECT_EQ(nullptr, n->m_UrlHash);
    zvRSF::ResolvePointers(&zvRsfTest_Nested_DESCRIPTOR, message);
    EXPECT_EQ(nullptr, n->m_UrlHash);
    EXPECT_STREQ("inner", n->m_Inner.m_Name);
    EXPECT_STREQ("leaf", n->m_Inner.m_Leaf.m_Label);
    zvRSF::FreeMessage(message);
}

TEST(RsfLoad, NestingDepth)
{
    // A tree of `depth` levels, built from the leaf up.
    auto tree = [](int depth) {
        // The leaf is three bytes: field 1, length 1 and the name x. The explicit length 3 matches
        // them.
        std::string t("\x0a\x01x", 3);
        // Runs depth - 1 times, so a depth of 1 is the leaf alone. A level adds two bytes at
        // first; after 63 of them the tree is 3 + 63 * 2 = 129 bytes long and the next length
        // takes two bytes.
        for (int i = 1; i < depth; ++i)
            t = Delimited(0x12, t);
        return t;
    };
    void* message = 0;
    EXPECT_EQ(zvRSF::RESULT_OK, Load(tree(100), &zvRsfTest_Tree_DESCRIPTOR, &message));
    const zvRsfTest::Tree* t = (const zvRsfTest::Tree*)message;
    int depth = 1;
    // Follows the single child down; the leaf has no children and ends the loop. Counting the
    // levels shows that none was lost.
    while (t->m_Children.m_Count == 1)
    {
        t = &t->m_Children.m_Data[0];
        ++depth;
    }
    EXPECT_EQ(100, depth);
    EXPECT_STREQ("x", t->m_Name);
    zvRSF::FreeMessage(message);
    // Deeper input is refused rather than walked down the stack without end.
    EXPECT_EQ(zvRSF::RESULT_WIRE_FORMAT_ERROR, Load(tree(102), &zvRsfTest_Tree_DESCRIPTOR, &message));
    // With 100 accepted and 102 refused above, this far deeper input checks that the refusal also
    // holds well beyond the limit.
    EXPECT_EQ(zvRSF::RESULT_WIRE_FORMAT_ERROR, Load(tree(2000), &zvRsfTest_Tree_DESCRIPTOR, &message));
}

TEST(RsfLoad, ManyRepeatedOccurrences)
{
    // 3000 children with a grandchild each: more counted occurrences than the count table starts with.
    std::string grandchild = Delimited(0x12, RAW("\x0a\x01g"));
    std::string root;
    // A child holds a one-letter name and two grandchildren, which makes 3000 + 6000 elements in
    // 3001 separate child arrays. The letter cycles through the alphabet, so child 27 is named b.
    for (int i = 0; i < 3000; ++i)
        root += Delimited(0x12, RAW("\x0a\x01") + (char)('a' + i % 26) + grandchild + grandchild);
    void* message = 0;
    ASSERT_EQ(zvRSF::RESULT_OK, Load(root, &zvRsfTest_Tree_DESCRIPTOR, &message));
    const zvRsfTest::Tree* t = (const zvRsfTest::Tree*)message;
    ASSERT_EQ(3000u, t->m_Children.m_Count);
    for (uint32_t i = 0; i < 3000; ++i)
    {
        // Checked for the children one by one: the counts gathered for the many arrays must end up
        // with the right parent, not just add up.
        ASSERT_EQ(2u, t->m_Children.m_Data[i].m_Children.m_Count);
        EXPECT_EQ((char)('a' + i % 26), t->m_Children.m_Data[i].m_Name[0]);
        EXPECT_STREQ("g", t->m_Children.m_Data[i].m_Children.m_Data[1].m_Name);
    }
    zvRSF::FreeMessage(message);
}

TEST(RsfLoad, FromFile)
{
    void* message = 0;
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessageFromFile(zvRsfTestUtil::FixturePath("all_types_min").c_str(),
                                                           &zvRsfTest_AllTypes_DESCRIPTOR, &message));
    EXPECT_EQ(5, ((zvRsfTest::AllTypes*)message)->m_Id);
    zvRSF::FreeMessage(message);
    // A missing file is an I/O error, which keeps it apart from an empty one, a valid message
    // further down.
    EXPECT_EQ(zvRSF::RESULT_IO_ERROR, zvRSF::LoadMessageFromFile(ZV_TEST_BINARY_DIR "/fixtures/no_such_file.bin",
                                                                 &zvRsfTest_AllTypes_DESCRIPTOR, &message));
    // On Linux a directory can be opened for reading and fails on the read itself, so this is a
    // different failure from that of a missing file.
    EXPECT_EQ(zvRSF::RESULT_IO_ERROR,
              zvRSF::LoadMessageFromFile(ZV_TEST_BINARY_DIR "/fixtures", &zvRsfTest_AllTypes_DESCRIPTOR, &message));
    // An empty file is an empty message.
    std::string empty_path = std::string(ZV_TEST_BINARY_DIR) + "/rsf_empty_message.bin";
    ASSERT_TRUE(zvRsfTestUtil::WriteFile(empty_path, ""));
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessageFromFile(empty_path.c_str(), &zvRsfTest_Defaults_DESCRIPTOR, &message));
    // The value -7 is the schema's default, which shows that the empty file went through the
    // normal load and was not just accepted.
    EXPECT_EQ(-7, ((zvRsfTest::Defaults*)message)->m_I32);
    zvRSF::FreeMessage(message);
}

// Every prefix and many single-byte changes of real messages: each loads or is refused, and nothing is
// read outside the input (the sanitizers watch).
TEST(RsfLoad, DamagedInputNeverReadsOutside)
{
    const char* fixtures[] = { "all_types_full", "repeated_values", "maths_values", "tree" };
    const zvRSF::Descriptor* descs[] = { &zvRsfTest_AllTypes_DESCRIPTOR, &zvRsfTest_Repeated_DESCRIPTOR,
                                         &zvRsfTest_Maths_DESCRIPTOR, &zvRsfTest_Tree_DESCRIPTOR };
    // Many of these loads are refused or log warnings, and the capture keeps those lines out of
    // the test output.
    LogCapture log;
    for (int f = 0; f < 4; ++f)
    {
        std::string bytes = Fixture(fixtures[f]);
        // Starts with the empty prefix and ends with the complete message, hence <= and not <.
        for (size_t n = 0; n <= bytes.size(); ++n)
        {
            // A copy of exactly n bytes, so that a read past it is an overflow of its own block.
            std::vector<char> prefix(bytes.begin(), bytes.begin() + n);
            void* message = 0;
            // The data pointer of an empty vector may be null, so the empty prefix is passed as a
            // literal to give the loader a valid address.
            zvRSF::Result r = zvRSF::LoadMessage(n ? prefix.data() : "", (uint32_t)n, descs[f], &message);
            if (r == zvRSF::RESULT_OK)
                zvRSF::FreeMessage(message);
        }
        // Chosen to hit the decoder's branches: 0x7f is the largest one-byte varint, 0x80 and 0xff
        // announce a further byte, 0x0a and 0x12 are length-delimited tags of fields 1 and 2, and
        // 0x0b and 0x0c are the start and end group tags of field 1.
        const uint8_t values[] = { 0x00, 0x01, 0x7f, 0x80, 0xff, 0x0a, 0x12, 0x0b, 0x0c };
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            for (uint8_t v : values)
            {
                // A fresh copy for each change, so that exactly one position is overwritten and
                // earlier changes do not add up.
                std::vector<char> damaged(bytes.begin(), bytes.end());
                damaged[i] = (char)v;
                void* message = 0;
                // The same damaged bytes are loaded with the options 0 and 1. A block is freed as
                // soon as its load succeeds, so reusing the message pointer loses nothing.
                for (uint32_t options = 0; options < 2; ++options)
                {
                    if (zvRSF::LoadMessage(damaged.data(), (uint32_t)damaged.size(), descs[f], &message, options, 0) ==
                        zvRSF::RESULT_OK)
                        zvRSF::FreeMessage(message);
                }
            }
        }
    }
}
