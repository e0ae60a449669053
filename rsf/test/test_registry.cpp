// The descriptor registry and the generated tables: names, hashes, layout, registration order.
#include <stddef.h>
#include <string.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "rsf/proto/math_rsf.h"
#include "rsf/rsf_private.h"
#include "rsf/test/proto/rsf_test_rsf.h"

// Checks what the descriptor registry returns against the generated descriptors, whose addresses
// serve as the expected values. Lookups by name or hash use the table that RegisterAllTypes fills,
// while the list from g_FirstDescriptor is walked directly; other tests read sizes, offsets,
// defaults and enums straight from the descriptors. The registry is shared by the whole process,
// so this first test must run before a RegisterAllTypes call in the same process, or its lookups
// would succeed. The later tests that look names up register first, and so also run on their own.
TEST(RsfRegistry, LookupsBeforeRegistrationFindNothing)
{
    EXPECT_EQ(nullptr, zvRSF::GetDescriptor("point3"));
    EXPECT_EQ(nullptr, zvRSF::GetDescriptorFromHash(zvHashString64("all_types")));
}

TEST(RsfRegistry, FindsByLowerSnakeCaseName)
{
    zvRSF::RegisterAllTypes();
    EXPECT_EQ(&zvMath_Point3_DESCRIPTOR, zvRSF::GetDescriptor("point3"));
    // The stored hash is that of the registry name, so the hash lookup below takes the same key as
    // the name lookup.
    EXPECT_EQ(zvHashString64("point3"), zvMath_Point3_DESCRIPTOR.m_NameHash);
    EXPECT_EQ(&zvMath_Point3_DESCRIPTOR, zvRSF::GetDescriptorFromHash(zvHashString64("point3")));
    // The full schema name and the type's capitalised spelling are not keys: the argument is
    // matched as it is, with no conversion.
    EXPECT_EQ(nullptr, zvRSF::GetDescriptor("zvMath.Point3"));
    EXPECT_EQ(nullptr, zvRSF::GetDescriptor("Point3"));

    struct Case { const char* name; const zvRSF::Descriptor* desc; };
    const Case cases[] = {
        { "vector3", &zvMath_Vector3_DESCRIPTOR },
        { "vector4", &zvMath_Vector4_DESCRIPTOR },
        { "quat", &zvMath_Quat_DESCRIPTOR },
        { "matrix4", &zvMath_Matrix4_DESCRIPTOR },
        { "all_types", &zvRsfTest_AllTypes_DESCRIPTOR },
        { "decl_order", &zvRsfTest_DeclOrder_DESCRIPTOR },
        { "has_required_inner", &zvRsfTest_HasRequiredInner_DESCRIPTOR },
        { "inner", &zvRsfTest_Nested_Inner_DESCRIPTOR }, // a nested message by its own name alone
        { "empty", &zvRsfTest_Empty_DESCRIPTOR },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.desc, zvRSF::GetDescriptor(c.name)) << c.name;
        EXPECT_STREQ(c.name, c.desc->m_Name);
    }
}

TEST(RsfRegistry, RegisteringTwiceGivesTheSameTable)
{
    zvRSF::RegisterAllTypes();
    uint32_t size = zvRSF::g_Descriptors.Size();
    // Two descriptors share this name, so it would show a second pass that settled the clash the
    // other way round.
    const zvRSF::Descriptor* twin = zvRSF::GetDescriptor("twin");
    zvRSF::RegisterAllTypes();
    EXPECT_EQ(size, zvRSF::g_Descriptors.Size());
    EXPECT_EQ(twin, zvRSF::GetDescriptor("twin"));
    EXPECT_EQ(&zvMath_Quat_DESCRIPTOR, zvRSF::GetDescriptor("quat"));
}

// Registration objects of a registry are one translation unit in declaration order, so Holder.Twin
// (declared after the top-level Twin) is registered later and wins the shared name on every build.
TEST(RsfRegistry, LaterRegistrationWinsASharedName)
{
    zvRSF::RegisterAllTypes();
    EXPECT_STREQ("twin", zvRsfTest_Twin_DESCRIPTOR.m_Name);
    EXPECT_STREQ("twin", zvRsfTest_Holder_Twin_DESCRIPTOR.m_Name);
    EXPECT_EQ(&zvRsfTest_Holder_Twin_DESCRIPTOR, zvRSF::GetDescriptor("twin"));
    // The other stays reachable through its symbol and the fields that use it.
    EXPECT_EQ(&zvRsfTest_Holder_Twin_DESCRIPTOR, zvRsfTest_Holder_DESCRIPTOR.m_Fields[0].m_MessageDescriptor);

    // The list runs from the last registered back: within the test schema, Holder.Twin comes before Twin.
    int holder_twin = -1, twin = -1, index = 0;
    for (zvRSF::Descriptor* d = zvRSF::g_FirstDescriptor; d; d = (zvRSF::Descriptor*)d->m_NextDescriptor, ++index)
    {
        if (d == &zvRsfTest_Holder_Twin_DESCRIPTOR)
            holder_twin = index;
        if (d == &zvRsfTest_Twin_DESCRIPTOR)
            twin = index;
    }
    // Both must have been met first: a holder_twin still at -1 would pass the comparison below
    // without being in the list.
    ASSERT_GE(holder_twin, 0);
    ASSERT_GE(twin, 0);
    EXPECT_LT(holder_twin, twin);
}

TEST(RsfRegistry, EveryDescriptorIsConsistent)
{
    std::set<const zvRSF::Descriptor*> seen;
    for (zvRSF::Descriptor* d = zvRSF::g_FirstDescriptor; d; d = (zvRSF::Descriptor*)d->m_NextDescriptor)
    {
        EXPECT_TRUE(seen.insert(d).second) << d->m_Name << " registered twice";
        EXPECT_EQ(1, d->m_MajorVersion);
        EXPECT_EQ(0, d->m_MinorVersion);
        EXPECT_EQ(zvHashString64(d->m_Name), d->m_NameHash) << d->m_Name;
        EXPECT_LE(d->m_FieldCount, zvRSF::RSF_MAX_FIELDS);
        for (uint32_t i = 0; i < d->m_FieldCount; ++i)
        {
            const zvRSF::FieldDescriptor& f = d->m_Fields[i];
            EXPECT_LE(f.m_Offset, d->m_Size) << d->m_Name << "." << f.m_Name;
            // Holds in both directions: a message field needs a descriptor for its contents, and a
            // field of another type must have none.
            EXPECT_EQ(f.m_Type == zvRSF::TYPE_MESSAGE, f.m_MessageDescriptor != nullptr) << f.m_Name;
        }
    }
    // Other modules' messages are registered too; the maths and test messages must all be there.
    const zvRSF::Descriptor* expected[] = { &zvMath_Point3_DESCRIPTOR, &zvMath_Vector3_DESCRIPTOR, &zvMath_Vector4_DESCRIPTOR,
                                            &zvMath_Quat_DESCRIPTOR, &zvMath_Matrix4_DESCRIPTOR, &zvRsfTest_AllTypes_DESCRIPTOR,
                                            &zvRsfTest_Nested_Leaf_DESCRIPTOR, &zvRsfTest_Holder_Twin_DESCRIPTOR };
    for (const zvRSF::Descriptor* d : expected)
        EXPECT_EQ(1u, seen.count(d)) << d->m_Name;
}

TEST(RsfRegistry, StructLayoutFollowsTheTables)
{
    EXPECT_EQ(sizeof(zvRsfTest::Scalars), zvRsfTest_Scalars_DESCRIPTOR.m_Size);
    EXPECT_EQ(sizeof(zvRsfTest::AllTypes), zvRsfTest_AllTypes_DESCRIPTOR.m_Size);
    EXPECT_EQ(sizeof(zvRsfTest::Nested::Inner), zvRsfTest_Nested_Inner_DESCRIPTOR.m_Size);
    EXPECT_EQ(&zvRsfTest_Scalars_DESCRIPTOR, zvRsfTest::Scalars::m_RSFDescriptor);
    EXPECT_EQ(&zvRsfTest_Nested_Inner_DESCRIPTOR, zvRsfTest::Nested::Inner::m_RSFDescriptor);

    // Indexed by declaration order from 0, so f[2] is the third field; its number, 3, is a
    // separate value in the table.
    const zvRSF::FieldDescriptor* f = zvRsfTest_Nested_DESCRIPTOR.m_Fields;
    EXPECT_STREQ("url_hash", f[2].m_Name);
    EXPECT_EQ(offsetof(zvRsfTest::Nested, m_UrlHash), f[2].m_Offset);
    EXPECT_EQ(3u, f[2].m_Number);
    EXPECT_EQ(zvRSF::TYPE_STRING, (int)f[2].m_Type);
    EXPECT_EQ(zvRSF::LABEL_OPTIONAL, (int)f[2].m_Label);
    EXPECT_EQ(zvRSF::LABEL_REPEATED, (int)f[1].m_Label);
    EXPECT_EQ(sizeof(zvRSF::RepeatedField), sizeof(zvRsfTest::Nested().m_Inners));
    EXPECT_EQ(sizeof(zvRSF::RepeatedField), sizeof(zvRsfTest::Scalars().m_Data));

    // The bit fields share one word: number in bits 0-21, type in 22-27, label in 28-31.
    uint32_t word;
    // Bit fields have no address and offsetof cannot name them, so the word is read from just
    // behind the m_Name pointer.
    memcpy(&word, (const char*)&f[2] + offsetof(zvRSF::FieldDescriptor, m_Name) + sizeof(const char*), 4);
    // Number 3, type 9 (string) and label 1 (optional) give 0x3 + 0x2400000 + 0x10000000 =
    // 0x12400003.
    EXPECT_EQ(3u | (9u << 22) | (1u << 28), word);

    // A struct holding a Vector Math member is 16-aligned and a multiple of 16 in size.
    EXPECT_EQ(16u, alignof(zvRsfTest::Maths));
    EXPECT_EQ(0u, sizeof(zvRsfTest::Maths) % 16);
    EXPECT_EQ(offsetof(zvRsfTest::Maths, m_Matrix), zvRsfTest_Maths_DESCRIPTOR.m_Fields[4].m_Offset);
    EXPECT_EQ(64u, zvMath_Matrix4_DESCRIPTOR.m_Size);
    EXPECT_EQ(16u, zvMath_Quat_DESCRIPTOR.m_Size);
    // Sixteen packed four-byte elements: element 15 starts at 60 and ends at 64, the size checked
    // above.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(4 * i, zvMath_Matrix4_DESCRIPTOR.m_Fields[i].m_Offset);
}

TEST(RsfRegistry, DefaultValueBlocks)
{
    float w;
    // A default is a block of raw bytes with no promise of alignment, so it is copied out, not
    // read through a float pointer.
    memcpy(&w, zvMath_Quat_DESCRIPTOR.m_Fields[3].m_DefaultValue, 4);
    EXPECT_EQ(1.0f, w);
    EXPECT_EQ(0, zvMath_Quat_DESCRIPTOR.m_Fields[3].m_DefaultValue[4]);

    const zvRSF::FieldDescriptor* d = zvRsfTest_Defaults_DESCRIPTOR.m_Fields;
    EXPECT_STREQ("de\"fault\n", d[6].m_DefaultValue);
    int64_t i64;
    memcpy(&i64, d[2].m_DefaultValue, 8);
    EXPECT_EQ(-9000000000LL, i64);
    EXPECT_EQ(1, d[5].m_DefaultValue[0]);
    int32_t colour;
    memcpy(&colour, d[8].m_DefaultValue, 4);
    EXPECT_EQ(zvRsfTest::COLOUR_BLUE, colour);
    // A field may have no block: the pointer is then null, and a reader must test it first.
    EXPECT_EQ(nullptr, zvRsfTest_Scalars_DESCRIPTOR.m_Fields[0].m_DefaultValue);
}

TEST(RsfRegistry, TypeIdentitiesDiffer)
{
    // The two Twins share a registry name and so a name hash; the type identity is what tells them
    // apart.
    std::set<uint64_t> ids = { zvRsfTest::Scalars::m_RSFHash, zvRsfTest::AllTypes::m_RSFHash, zvRsfTest::Twin::m_RSFHash,
                               zvRsfTest::Holder::Twin::m_RSFHash, zvRsfTest::Nested::Inner::m_RSFHash };
    EXPECT_EQ(5u, ids.size());
    // The identity hashes the full type name, never the registry name.
    EXPECT_EQ(zvHashString64("zvRsfTest.Holder.Twin"), zvRsfTest::Holder::Twin::m_RSFHash);
    EXPECT_NE(zvRsfTest_Twin_DESCRIPTOR.m_NameHash, zvRsfTest::Twin::m_RSFHash);
}

TEST(RsfRegistry, Enums)
{
    const zvRSF::EnumDescriptor* e = &zvRsfTest_Colour_DESCRIPTOR;
    EXPECT_STREQ("colour", e->m_Name);
    EXPECT_EQ(5, e->m_EnumValueCount);
    EXPECT_EQ(-1, zvRSF::GetEnumValue(e, "COLOUR_DARK"));
    EXPECT_EQ(0x7fffffff, zvRSF::GetEnumValue(e, "COLOUR_PAINT"));
    EXPECT_STREQ("COLOUR_BLUE", zvRSF::GetEnumName(e, 2));
    // A value without an enumerator gives null, whereas an unknown name given to GetEnumValue is
    // an assertion.
    EXPECT_EQ(nullptr, zvRSF::GetEnumName(e, 3));
    EXPECT_EQ(4, sizeof(zvRsfTest::Colour));

    // Of two enumerators with one value the first in table order is named.
    zvRSF::EnumValueDescriptor values[] = { { "FIRST", 1 }, { "ALIAS", 1 } };
    zvRSF::EnumDescriptor aliased = { 1, 0, "aliased", values, 2 };
    EXPECT_STREQ("FIRST", zvRSF::GetEnumName(&aliased, 1));
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, so this runs before the
// lookups that expect an empty registry. It uses the generated enum descriptor directly and must
// not register types in the parent process.
TEST(RsfRegistryDeathTest, UnknownEnumeratorIsAnAssertion)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    // The call runs in a child process, whose error output must match the text; the test's own
    // process goes on.
    EXPECT_DEATH(zvRSF::GetEnumValue(&zvRsfTest_Colour_DESCRIPTOR, "COLOUR_NONE"), "Enum value not found");
#endif
}
