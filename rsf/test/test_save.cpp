// Saving: the writers' encodings, what a struct turns into, and the three outputs.
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "rsf/rsf_private.h"
#include "rsf/test/proto/rsf_test_rsf.h"
#include "rsf/test/rsf_test_util.h"

// Feeds structs to the savers and compares the exact bytes that come out. Record serves as the
// write function and keeps what it gets in a Recorder, which can also be told to fail; Save goes
// through SaveMessageToArray for tests that need just the bytes. The size and file outputs are
// held against a loaded fixture. Expected bytes are built with RAW, which takes the length from
// sizeof, as a string made from a plain char pointer would end at the first zero byte.
#define RAW(literal) std::string(literal, sizeof(literal) - 1)

using zvRsfTestUtil::Dump;
using zvRsfTestUtil::Fixture;

namespace
{
    struct Recorder
    {
        std::string m_Bytes;
        int m_Calls = 0;
        int m_FailOnCall = 0; // 0: never
    };

    bool Record(void* context, const void* buffer, uint32_t buffer_size)
    {
        Recorder* r = (Recorder*)context;
        // Counting comes before the comparison, so calls are numbered from 1 and an m_FailOnCall
        // of 0 matches none. The failing call adds no bytes.
        if (++r->m_Calls == r->m_FailOnCall)
            return false;
        r->m_Bytes.append((const char*)buffer, buffer_size);
        return true;
    }

    std::string Save(const void* message, const zvRSF::Descriptor* desc)
    {
        zvArray<uint8_t> array;
        // An expectation, not an assertion: a failing ASSERT_EQ returns without a value, which a
        // function returning a string does not allow.
        EXPECT_EQ(zvRSF::RESULT_OK, zvRSF::SaveMessageToArray(message, desc, array));
        return std::string((const char*)array.Begin(), array.Size());
    }
}

TEST(RsfSave, Writers)
{
    struct Case { const char* what; bool (*write)(zvRSF::OutputStream*); std::string expect; };
    // Varints carry seven bits a byte, lowest first, with the top bit set on each byte but the
    // last: 300 is 0x2c with 2 above it, hence ac 02. Tag 100 with wire type 5 is 100 * 8 + 5 =
    // 805, or 0x25 with 6 above it, hence a5 06. WriteInt32 stops at 32 bits, five bytes for -1,
    // while the sign-extending writer spreads -1 over 64 bits and ten bytes.
    const Case cases[] = {
        { "varint32 0", [](zvRSF::OutputStream* s) { return s->WriteVarInt32(0); }, RAW("\x00") },
        { "varint32 300", [](zvRSF::OutputStream* s) { return s->WriteVarInt32(300); }, RAW("\xac\x02") },
        { "varint32 max", [](zvRSF::OutputStream* s) { return s->WriteVarInt32(0xffffffff); }, RAW("\xff\xff\xff\xff\x0f") },
        { "varint64 max", [](zvRSF::OutputStream* s) { return s->WriteVarInt64(UINT64_MAX); },
          RAW("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01") },
        { "sign-extended -1", [](zvRSF::OutputStream* s) { return s->WriteVarInt32SignExtended(-1); },
          RAW("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01") },
        { "sign-extended 5", [](zvRSF::OutputStream* s) { return s->WriteVarInt32SignExtended(5); }, RAW("\x05") },
        { "int32 -1", [](zvRSF::OutputStream* s) { return s->WriteInt32(-1); }, RAW("\xff\xff\xff\xff\x0f") },
        { "int64 -2", [](zvRSF::OutputStream* s) { return s->WriteInt64(-2); },
          RAW("\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01") },
        { "fixed32", [](zvRSF::OutputStream* s) { return s->WriteFixed32(0x01020304); }, RAW("\x04\x03\x02\x01") },
        { "fixed64", [](zvRSF::OutputStream* s) { return s->WriteFixed64(0x0102030405060708ULL); },
          RAW("\x08\x07\x06\x05\x04\x03\x02\x01") },
        { "float 1", [](zvRSF::OutputStream* s) { return s->WriteFloat(1.0f); }, RAW("\x00\x00\x80\x3f") },
        { "double -2", [](zvRSF::OutputStream* s) { return s->WriteDouble(-2.0); }, RAW("\x00\x00\x00\x00\x00\x00\x00\xc0") },
        { "bool", [](zvRSF::OutputStream* s) { return s->WriteBool(true); }, RAW("\x01") },
        { "tag", [](zvRSF::OutputStream* s) { return s->WriteTag(100, zvRSF::WIRETYPE_FIXED32); }, RAW("\xa5\x06") },
        { "string", [](zvRSF::OutputStream* s) { return s->WriteString("abc"); }, RAW("\x03" "abc") },
        { "empty string", [](zvRSF::OutputStream* s) { return s->WriteString(""); }, RAW("\x00") },
        { "null string", [](zvRSF::OutputStream* s) { return s->WriteString(0); }, RAW("\x00") },
    };
    for (const Case& c : cases)
    {
        Recorder r;
        zvRSF::OutputStream stream = { Record, &r };
        EXPECT_TRUE(c.write(&stream)) << c.what;
        EXPECT_EQ(zvRsfTestUtil::Hex(c.expect.data(), (uint32_t)c.expect.size()),
                  zvRsfTestUtil::Hex(r.m_Bytes.data(), (uint32_t)r.m_Bytes.size()))
            << c.what;
    }
}

TEST(RsfSave, EverySingularFieldIsWritten)
{
    // A zeroed struct: zeros, false, empty strings and bytes, the enum's zero, all in declaration order.
    zvRsfTest::Scalars s;
    memset(&s, 0, sizeof(s));
    // A tag is number * 8 + wire type: 09 is field 1 with eight bytes, 15 field 2 with four, 3a
    // and 42 are fields 7 and 8 with a length, the others varints.
    EXPECT_EQ(RAW("\x09\0\0\0\0\0\0\0\0\x15\0\0\0\0\x18\0\x20\0\x28\0\x30\0\x3a\0\x42\0\x48\0\x50\0"),
              Save(&s, &zvRsfTest_Scalars_DESCRIPTOR));

    // A sub-message is always written, its required fields unchecked.
    zvRsfTest::HasRequiredInner h;
    memset(&h, 0, sizeof(h));
    // 0a is field 1 with a length; its 4 bytes are fields 1 and 2 of the inner message, both zero.
    EXPECT_EQ(RAW("\x0a\x04\x08\x00\x10\x00"), Save(&h, &zvRsfTest_HasRequiredInner_DESCRIPTOR));

    zvRsfTest::Empty e;
    EXPECT_EQ("", Save(&e, &zvRsfTest_Empty_DESCRIPTOR));

    // Declaration order, not number order.
    zvRsfTest::DeclOrder d = { 2, 1 };
    // The member declared first has number 2, so 10 02 comes ahead of 08 01.
    EXPECT_EQ(RAW("\x10\x02\x08\x01"), Save(&d, &zvRsfTest_DeclOrder_DESCRIPTOR));
}

TEST(RsfSave, ValueEncodings)
{
    zvRsfTest::Scalars s;
    memset(&s, 0, sizeof(s));
    s.m_I32 = -1;
    s.m_Colour = zvRsfTest::COLOUR_DARK;
    std::string bytes = Save(&s, &zvRsfTest_Scalars_DESCRIPTOR);
    // int32 -1 takes ten bytes after its tag, an enum of -1 five.
    EXPECT_NE(std::string::npos, bytes.find(RAW("\x28\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x30")));
    // The enum is the last field, so its tag and five value bytes end the message.
    EXPECT_EQ(RAW("\x50\xff\xff\xff\xff\x0f"), bytes.substr(bytes.size() - 6));

    // Only the lowest bit of a bool's byte counts.
    uint8_t raw = 2;
    // A bool cannot be assigned 2, so the byte is planted with memcpy. 2 is binary 10 and saves as
    // false, 3 is binary 11 and saves as true; the next field's tag, 3a, closes the match.
    memcpy(&s.m_B, &raw, 1);
    EXPECT_NE(std::string::npos, Save(&s, &zvRsfTest_Scalars_DESCRIPTOR).find(RAW("\x30\x00\x3a")));
    raw = 3;
    memcpy(&s.m_B, &raw, 1);
    EXPECT_NE(std::string::npos, Save(&s, &zvRsfTest_Scalars_DESCRIPTOR).find(RAW("\x30\x01\x3a")));

    // Empty repeated fields write nothing.
    zvRsfTest::Repeated r;
    memset(&r, 0, sizeof(r));
    EXPECT_EQ("", Save(&r, &zvRsfTest_Repeated_DESCRIPTOR));
    uint32_t values[] = { 1, 300 };
    // The message borrows this stack array, which the save only reads, and is not passed to
    // FreeMessage.
    r.m_U32.m_Data = values;
    r.m_U32.m_Count = 2;
    // Each element has its own tag 48 (field 9, varint): 1, then 300 as ac 02.
    EXPECT_EQ(RAW("\x48\x01\x48\xac\x02"), Save(&r, &zvRsfTest_Repeated_DESCRIPTOR));
}

TEST(RsfSave, SavedMessagesLoadBack)
{
    const char* fixtures[] = { "all_types_full", "all_types_min", "repeated_values", "maths_values", "tree", "scalars_values" };
    const zvRSF::Descriptor* descs[] = { &zvRsfTest_AllTypes_DESCRIPTOR, &zvRsfTest_AllTypes_DESCRIPTOR,
                                         &zvRsfTest_Repeated_DESCRIPTOR, &zvRsfTest_Maths_DESCRIPTOR,
                                         &zvRsfTest_Tree_DESCRIPTOR, &zvRsfTest_Scalars_DESCRIPTOR };
    for (int i = 0; i < 6; ++i)
    {
        std::string bytes = Fixture(fixtures[i]);
        void* message = 0;
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), descs[i], &message));
        std::string saved = Save(message, descs[i]);
        uint32_t size = 1;
        EXPECT_EQ(zvRSF::RESULT_OK, zvRSF::SaveMessageSize(message, descs[i], &size));
        EXPECT_EQ(saved.size(), size) << fixtures[i];

        void* again = 0;
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(saved.data(), (uint32_t)saved.size(), descs[i], &again));
        // A null string comes back as "", everything else as it was.
        EXPECT_EQ(Dump(descs[i], message, true), Dump(descs[i], again)) << fixtures[i];
        zvRSF::FreeMessage(again);
        zvRSF::FreeMessage(message);
    }
}

TEST(RsfSave, FailingWrites)
{
    std::string bytes = Fixture("all_types_full");
    void* message = 0;
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &zvRsfTest_AllTypes_DESCRIPTOR, &message));

    // A function that fails on its third call: two writes went through, then the save stops.
    Recorder r;
    r.m_FailOnCall = 3;
    EXPECT_EQ(zvRSF::RESULT_IO_ERROR, zvRSF::SaveMessage(message, &zvRsfTest_AllTypes_DESCRIPTOR, &r, Record));
    EXPECT_EQ(3, r.m_Calls);
    // The first call carried the tag 08 and the second the ten bytes of -3, so a tag and its value
    // are separate writes.
    EXPECT_EQ(RAW("\x08\xfd\xff\xff\xff\xff\xff\xff\xff\xff\x01"), r.m_Bytes);

    uint32_t size = 1;
    EXPECT_EQ(zvRSF::RESULT_OK, zvRSF::SaveMessageSize(message, &zvRsfTest_AllTypes_DESCRIPTOR, &size));
    EXPECT_EQ(bytes.size(), size);

    // Files: the bytes round-trip; an unopenable file and one whose bytes never reach the disc fail.
    std::string path = std::string(ZV_TEST_BINARY_DIR) + "/rsf_saved_all_types.bin";
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::SaveMessageToFile(message, &zvRsfTest_AllTypes_DESCRIPTOR, path.c_str()));
    std::string written;
    ASSERT_TRUE(zvRsfTestUtil::ReadFile(path, &written));
    EXPECT_EQ(bytes, written);
    unlink(path.c_str());
    EXPECT_EQ(zvRSF::RESULT_IO_ERROR, zvRSF::SaveMessageToFile(message, &zvRsfTest_AllTypes_DESCRIPTOR, ZV_TEST_BINARY_DIR));
    // The device exists on Linux but not on other platforms in general, and refuses data with a
    // no-space error. A buffered write may seem to succeed, so the error can appear as late as the
    // flush or close.
    if (access("/dev/full", W_OK) == 0)
    {
        EXPECT_EQ(zvRSF::RESULT_IO_ERROR, zvRSF::SaveMessageToFile(message, &zvRsfTest_AllTypes_DESCRIPTOR, "/dev/full"));
    }
    zvRSF::FreeMessage(message);
}

TEST(RsfSave, ArrayIsEmptiedFirst)
{
    zvRsfTest::DeclOrder d = { 2, 1 };
    zvArray<uint8_t> array;
    // Room for two bytes and one stale byte in it: the stale one has to go, and the four bytes of
    // output make the array grow.
    array.SetCapacity(2);
    array.Push(0xee);
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::SaveMessageToArray(&d, &zvRsfTest_DeclOrder_DESCRIPTOR, array));
    EXPECT_EQ(RAW("\x10\x02\x08\x01"), std::string((const char*)array.Begin(), array.Size()));
}
