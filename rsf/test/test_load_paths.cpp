// The two loaders inside LoadMessage: the two-pass one it tries first must give exactly what the
// three-pass reference gives (result, block size, block bytes, values, log lines) on valid, damaged
// and hostile input alike, and must leave to the reference what it cannot match.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "rsf/rsf_private.h"
#include "rsf/test/proto/rsf_test_rsf.h"
#include "rsf/test/rsf_test_util.h"
#include "zvlib/test/log_capture.h"
#include "zvsdk/zvlib/hash.h"

// A byte string from a literal, embedded zeros included.
#define RAW(literal) std::string(literal, sizeof(literal) - 1)

namespace
{
    const zvRSF::Descriptor* const kDescriptors[] = {
        &zvRsfTest_AllTypes_DESCRIPTOR,    &zvRsfTest_Scalars_DESCRIPTOR,     &zvRsfTest_Defaults_DESCRIPTOR,
        &zvRsfTest_Repeated_DESCRIPTOR,    &zvRsfTest_Nested_DESCRIPTOR,      &zvRsfTest_Maths_DESCRIPTOR,
        &zvRsfTest_DeclOrder_DESCRIPTOR,   &zvRsfTest_RequiredInner_DESCRIPTOR, &zvRsfTest_HasRequiredInner_DESCRIPTOR,
        &zvRsfTest_BytesDefault_DESCRIPTOR, &zvRsfTest_Empty_DESCRIPTOR,      &zvRsfTest_Tree_DESCRIPTOR,
        &zvRsfTest_Twin_DESCRIPTOR,        &zvRsfTest_Holder_DESCRIPTOR,
    };

    struct Outcome
    {
        zvRSF::Result            m_Result;
        uint32_t                 m_Size;
        std::string              m_Out;   // "untouched", "null" or the block's bytes (offset form) / dump
        std::vector<std::string> m_Log;
    };

    Outcome Run(bool reference, const std::string& bytes, const zvRSF::Descriptor* desc, uint32_t options)
    {
        // The input in a block of its own exact size, so that a read past it is caught.
        std::vector<char> input(bytes.begin(), bytes.end());
        const void* data = input.empty() ? (const void*)"" : (const void*)input.data();
        Outcome out;
        LogCapture log;
        void* message = (void*)1;
        out.m_Size = 12345;
        out.m_Result = reference ? zvRSF::LoadMessageThreePass(data, (uint32_t)input.size(), desc, &message, options, &out.m_Size)
                                 : zvRSF::LoadMessage(data, (uint32_t)input.size(), desc, &message, options, &out.m_Size);
        out.m_Log = log.Lines();
        if (message == (void*)1)
        {
            out.m_Out = "untouched";
        }
        else if (message == 0)
        {
            out.m_Out = "null";
        }
        else
        {
            // With offsets the block does not depend on where it lies: it must match byte for byte.
            // Without, the values must.
            if (options & zvRSF::OPTION_OFFSET_POINTERS)
                out.m_Out = std::string((const char*)message, out.m_Size);
            else
                out.m_Out = zvRsfTestUtil::Dump(desc, message);
            zvRSF::FreeMessage(message);
        }
        return out;
    }

    // Both loaders on the input, with and without offsets; the number of loads the two-pass loader took.
    uint32_t ExpectSameAsReference(const std::string& bytes, const zvRSF::Descriptor* desc, const std::string& what)
    {
        uint32_t taken = 0;
        for (uint32_t options = 0; options < 2; ++options)
        {
            Outcome fast = Run(false, bytes, desc, options);
            Outcome slow = Run(true, bytes, desc, options);
            EXPECT_EQ(slow.m_Result, fast.m_Result) << what << " as " << desc->m_Name;
            EXPECT_EQ(slow.m_Size, fast.m_Size) << what << " as " << desc->m_Name;
            EXPECT_TRUE(slow.m_Out == fast.m_Out) << what << " as " << desc->m_Name;
            EXPECT_EQ(slow.m_Log, fast.m_Log) << what << " as " << desc->m_Name;

            std::vector<char> input(bytes.begin(), bytes.end());
            void* message = 0;
            uint32_t size = 0;
            if (zvRSF::LoadMessageTwoPass(input.empty() ? "" : input.data(), (uint32_t)input.size(), desc, &message, options, &size))
            {
                ++taken;
                EXPECT_EQ(zvRSF::RESULT_OK, slow.m_Result) << what << " as " << desc->m_Name;
                EXPECT_EQ(slow.m_Size, size) << what << " as " << desc->m_Name;
                zvRSF::FreeMessage(message);
            }
        }
        return taken;
    }

    std::string Varint(uint64_t v)
    {
        std::string out;
        while (v >= 0x80)
        {
            out += (char)(v | 0x80);
            v >>= 7;
        }
        return out + (char)v;
    }

    std::string Delimited(uint8_t tag, const std::string& payload)
    {
        return std::string(1, (char)tag) + Varint(payload.size()) + payload;
    }

    std::vector<std::string> RandomMessages()
    {
        std::string all;
        std::vector<std::string> messages;
        if (!zvRsfTestUtil::ReadFile(ZV_TEST_BINARY_DIR "/fixtures/random.bin", &all))
            return messages;
        size_t at = 0;
        while (at + 4 <= all.size())
        {
            uint32_t size;
            memcpy(&size, all.data() + at, 4);
            at += 4;
            if (at + size > all.size())
                break;
            messages.push_back(all.substr(at, size));
            at += size;
        }
        return messages;
    }

    // The reference's count key of a repeated field occurrence.
    uint32_t CountKey(uint32_t number, uint32_t start)
    {
        uint8_t key[8];
        for (int i = 0; i < 4; ++i)
        {
            key[i] = (uint8_t)(number >> (8 * i));
            key[4 + i] = (uint8_t)(start >> (8 * i));
        }
        return zvHashBufferNoReverse32(key, sizeof(key));
    }
}

TEST(RsfLoadPaths, ValidMessagesLoadInTwoPassesAsTheReferenceLoadsThem)
{
    std::vector<std::string> messages = RandomMessages();
    ASSERT_EQ(500u, messages.size());
    uint32_t taken = 0;
    for (size_t i = 0; i < messages.size(); ++i)
        taken += ExpectSameAsReference(messages[i], &zvRsfTest_AllTypes_DESCRIPTOR, "random message " + std::to_string(i));
    // Every one of them is the two-pass loader's (none warns, and their count keys are distinct).
    EXPECT_EQ(2 * messages.size(), taken);

    const char* fixtures[] = { "all_types_full", "all_types_min", "decl_order", "maths_values", "nested_values",
                               "repeated_empty_lists", "repeated_values", "scalars_negative_enum", "scalars_values",
                               "scalars_zero", "tree", "unknown_fields" };
    for (const char* name : fixtures)
    {
        std::string bytes = zvRsfTestUtil::Fixture(name);
        ASSERT_NE("<missing fixture>", bytes) << name;
        taken = 0;
        for (const zvRSF::Descriptor* desc : kDescriptors)
            taken += ExpectSameAsReference(bytes, desc, name);
        EXPECT_LT(0u, taken) << name;
    }
}

// Failures, warnings and odd forms: the two-pass loader hands each to the reference or matches it.
TEST(RsfLoadPaths, RefusedAndWarnedInputAsTheReference)
{
    const std::string inputs[] = {
        "",
        RAW("\x08\x01"),
        RAW("\x0a\x00"),                          // an empty sub-message
        RAW("\x0a\x02\x10\x05"),                  // HasRequiredInner without the required field
        RAW("\x0a\x02\x08\x05"),
        RAW("\x08\x01\x08\x02\x08\x03"),          // a singular field three times
        RAW("\x12\x00\x12\x00\x0a\x01x\x12\x00"), // repeated runs broken up
        RAW("\x00\x01"),                          // field number 0
        RAW("\x80"),
        RAW("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"), // ten-byte varint
        RAW("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"),
        RAW("\xa8\x80\x80\x80\x80\x80\x80\x80\x80\x00\x01"), // ten-byte tag
        RAW("\x0b\x0c"),                          // groups
        RAW("\x0a\x05" "ab"),                     // past the end
        RAW("\x0a\xff\xff\xff\xff\x1f" "ab"),     // a length whose varint exceeds 32 bits
        RAW("\x0a\x85\x80\x80\x80\x10" "abcde"),  // ... and is truncated to 5
        RAW("\x22\x02\x0a\x05\x08\x01"),          // a sub-message past its parent
        RAW("\x2a\x02\x0d\x00"),                  // packed-looking repeated field
        RAW("\xa0\x06\x05\xa1\x06" "12345678" "\xa2\x06\x01x\xa5\x06" "1234"), // unknown fields
        RAW("\x12\x03\x12\x01\x00"),
    };
    for (size_t i = 0; i < sizeof(inputs) / sizeof(inputs[0]); ++i)
    {
        for (const zvRSF::Descriptor* desc : kDescriptors)
            ExpectSameAsReference(inputs[i], desc, "input " + std::to_string(i));
    }

    // Nesting at and past the limit, through the repeated field of a schema that contains itself.
    for (int depth : { 99, 100, 101, 102 })
    {
        std::string tree;
        for (int i = 0; i < depth; ++i)
            tree = Delimited(0x12, tree);
        ExpectSameAsReference(tree, &zvRsfTest_Tree_DESCRIPTOR, "nesting " + std::to_string(depth));
    }
}

// Every prefix and many single-byte changes of real messages, through both loaders.
TEST(RsfLoadPaths, DamagedInputAsTheReference)
{
    const char* fixtures[] = { "all_types_full", "repeated_values", "maths_values", "tree", "nested_values" };
    const zvRSF::Descriptor* descs[] = { &zvRsfTest_AllTypes_DESCRIPTOR, &zvRsfTest_Repeated_DESCRIPTOR,
                                         &zvRsfTest_Maths_DESCRIPTOR, &zvRsfTest_Tree_DESCRIPTOR,
                                         &zvRsfTest_Nested_DESCRIPTOR };
    for (int f = 0; f < 5; ++f)
    {
        std::string bytes = zvRsfTestUtil::Fixture(fixtures[f]);
        for (size_t n = 0; n <= bytes.size(); ++n)
            ExpectSameAsReference(bytes.substr(0, n), descs[f], std::string(fixtures[f]) + " prefix " + std::to_string(n));
        const uint8_t values[] = { 0x00, 0x01, 0x7f, 0x80, 0xff, 0x0a, 0x12, 0x0b, 0x0c };
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            for (uint8_t v : values)
            {
                std::string damaged = bytes;
                damaged[i] = (char)v;
                ExpectSameAsReference(damaged, descs[f], std::string(fixtures[f]) + " byte " + std::to_string(i));
            }
        }
    }
}

// The reference keeps element counts by a 32-bit hash of (field number, start): two occurrences whose
// keys collide share one count, and both get the larger array. Such a load must stay the reference's.
TEST(RsfLoadPaths, CollidingCountKeysKeepTheReferenceLayout)
{
    // For one field number the key is a bijection of the start, so a collision needs two numbers: the
    // inners (2) of a Nested and the ids (3) of an Inner.
    std::vector<std::pair<uint32_t, uint32_t>> keys; // (key, start * 4 + number)
    for (uint32_t start = 64; start < (1u << 17); ++start)
    {
        keys.push_back(std::make_pair(CountKey(2, start), start * 4 + 2));
        keys.push_back(std::make_pair(CountKey(3, start), start * 4 + 3));
    }
    std::sort(keys.begin(), keys.end());
    uint32_t nested_start = 0, inner_start = 0;
    for (size_t i = 1; i < keys.size() && !nested_start; ++i)
    {
        if (keys[i].first != keys[i - 1].first || keys[i].second % 4 == keys[i - 1].second % 4)
            continue;
        uint32_t a = keys[i].second / 4, b = keys[i - 1].second / 4;
        if ((a > b ? a - b : b - a) < 16)
            continue;
        nested_start = keys[i].second % 4 == 2 ? a : b;
        inner_start = keys[i].second % 4 == 2 ? b : a;
    }
    ASSERT_NE(0u, nested_start);

    // An AllTypes with two occurrences of its nested message: one, starting at `nested_start`, with
    // one element of inners; another whose inner (with no ids) starts at `inner_start`, or one byte
    // later, where nothing collides. Unknown fields (number 15) pad.
    auto Build = [](uint32_t nested_start, uint32_t inner_start) {
        std::string root = RAW("\x08\x01");
        // Appends tag, length and content so that the content begins at `at`.
        // The pad's length is always three varint bytes (an encoding every reader takes), so that any
        // gap of four bytes or more can be filled exactly.
        auto Place = [&root](uint32_t at, uint8_t tag, const std::string& content) {
            if (root.size() + 2 != at)
            {
                if (at < root.size() + 2 + 4)
                    return false;
                uint32_t length = at - 2 - (uint32_t)root.size() - 4;
                root += RAW("\x7a");
                root += (char)(0x80 | (length & 0x7f));
                root += (char)(0x80 | ((length >> 7) & 0x7f));
                root += (char)(length >> 14);
                root += std::string(length, 'p');
            }
            root += Delimited(tag, content);
            return true;
        };
        bool placed;
        if (nested_start < inner_start)
            placed = Place(nested_start, 0x22, RAW("\x12\x00")) && Place(inner_start - 2, 0x22, RAW("\x0a\x00"));
        else
            placed = Place(inner_start - 2, 0x22, RAW("\x0a\x00")) && Place(nested_start, 0x22, RAW("\x12\x00"));
        return placed ? root : std::string();
    };
    std::string colliding = Build(nested_start, inner_start);
    std::string apart = Build(nested_start, inner_start + 1);
    ASSERT_FALSE(colliding.empty());
    ASSERT_FALSE(apart.empty());
    ASSERT_NE(CountKey(2, nested_start), CountKey(3, inner_start + 1));

    // The collision is real: the reference's block holds an array the message does not need.
    const zvRSF::Descriptor* desc = &zvRsfTest_AllTypes_DESCRIPTOR;
    void* message = 0;
    uint32_t colliding_size = 0, apart_size = 0;
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessageThreePass(colliding.data(), (uint32_t)colliding.size(), desc, &message,
                                                            0, &colliding_size));
    EXPECT_EQ(0u, ((zvRsfTest::AllTypes*)message)->m_Nested.m_Inner.m_Ids.m_Count);
    zvRSF::FreeMessage(message);
    ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessageThreePass(apart.data(), (uint32_t)apart.size(), desc, &message, 0,
                                                            &apart_size));
    zvRSF::FreeMessage(message);
    EXPECT_LT(apart_size, colliding_size);

    // The two-pass loader leaves the colliding load to the reference and takes the other.
    EXPECT_FALSE(zvRSF::LoadMessageTwoPass(colliding.data(), (uint32_t)colliding.size(), desc, &message, 0, 0));
    EXPECT_EQ(0u, ExpectSameAsReference(colliding, desc, "colliding"));
    EXPECT_EQ(2u, ExpectSameAsReference(apart, desc, "apart"));
}
