// Round trips through protobuf itself: text -> protoc --encode (at build time) -> load -> save ->
// protoc --decode gives the text back; where every singular field is present, the fields are declared
// in number order and no enum is negative, the saved bytes are protoc's own.
#include <string>

#include <gtest/gtest.h>

#include "rsf/test/proto/rsf_test_rsf.h"
#include "rsf/test/rsf_test_util.h"

namespace
{
    const char* TEST_PROTO = "rsf/test/proto/rsf_test.proto";

    // The fixture's text without its first line (the schema and message it names).
    std::string FixtureText(const char* name)
    {
        std::string text;
        zvRsfTestUtil::ReadFile(std::string(ZV_TEST_SOURCE_DIR) + "/fixtures/" + name + ".txt", &text);
        size_t eol = text.find('\n');
        return eol == std::string::npos ? std::string() : text.substr(eol + 1);
    }
}

TEST(RsfRoundTrip, ThroughProtoc)
{
    struct Case { const char* fixture; const char* type; const zvRSF::Descriptor* desc; bool same_bytes; };
    const Case cases[] = {
        { "scalars_values", "zvRsfTest.Scalars", &zvRsfTest_Scalars_DESCRIPTOR, true },
        { "scalars_zero", "zvRsfTest.Scalars", &zvRsfTest_Scalars_DESCRIPTOR, true },
        // An enum of -1 is five bytes here, ten in protoc's encoding: the same value.
        { "scalars_negative_enum", "zvRsfTest.Scalars", &zvRsfTest_Scalars_DESCRIPTOR, false },
        { "repeated_values", "zvRsfTest.Repeated", &zvRsfTest_Repeated_DESCRIPTOR, true },
        { "repeated_empty_lists", "zvRsfTest.Repeated", &zvRsfTest_Repeated_DESCRIPTOR, true },
        { "nested_values", "zvRsfTest.Nested", &zvRsfTest_Nested_DESCRIPTOR, true },
        { "maths_values", "zvRsfTest.Maths", &zvRsfTest_Maths_DESCRIPTOR, true },
        { "all_types_full", "zvRsfTest.AllTypes", &zvRsfTest_AllTypes_DESCRIPTOR, true },
        { "tree", "zvRsfTest.Tree", &zvRsfTest_Tree_DESCRIPTOR, true },
        // Saved in declaration order, which is not number order.
        { "decl_order", "zvRsfTest.DeclOrder", &zvRsfTest_DeclOrder_DESCRIPTOR, false },
    };
    for (const Case& c : cases)
    {
        std::string encoded = zvRsfTestUtil::Fixture(c.fixture);
        void* message = 0;
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(encoded.data(), (uint32_t)encoded.size(), c.desc, &message)) << c.fixture;
        zvArray<uint8_t> array;
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::SaveMessageToArray(message, c.desc, array)) << c.fixture;
        zvRSF::FreeMessage(message);
        std::string saved((const char*)array.Begin(), array.Size());

        if (c.same_bytes)
            EXPECT_EQ(zvRsfTestUtil::Hex(encoded.data(), (uint32_t)encoded.size()),
                      zvRsfTestUtil::Hex(saved.data(), (uint32_t)saved.size()))
                << c.fixture;
        else
            EXPECT_NE(encoded, saved) << c.fixture;

        std::string decoded = zvRsfTestUtil::ProtocDecode(TEST_PROTO, c.type, saved);
        EXPECT_EQ(FixtureText(c.fixture), decoded) << c.fixture;
        EXPECT_EQ(zvRsfTestUtil::ProtocDecode(TEST_PROTO, c.type, encoded), decoded) << c.fixture;
    }
}
