// Instances: capacity, component creation and its undo, identifiers (checked against a python
// reference of the hash), generated identifiers, and the register's and collection's limits.
#include <map>
#include <sstream>

#include "gameobject/test/gameobject_test_util.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

using namespace zvGameObjectTest;

// Builds real collections and instances through the fixture's helpers and checks what each call
// returns, logs and leaves behind. The fixture class is empty, so the register, the recording
// component types m_A and m_B and the log of their calls come from GameObjectTest. Steps inside a
// test build on each other: numbers taken, types registered and instances made early decide which
// later call hits a limit. After a refused call the tests often look at counters, lookups or
// sockets too, since a refusal must leave no half-made state.
class InstanceTest : public GameObjectTest
{
};

// The hashes of the texts, from the python reference.
static std::map<std::string, zvhash_t> ReferenceHashes(const std::vector<std::string>& texts)
{
    // The texts become shell words in single quotes and the output is split at whitespace below,
    // so a text must hold neither a quote nor a blank.
    std::string command = "/usr/bin/python3 " ZV_TEST_SOURCE_DIR "/id_oracle.py";
    for (const std::string& t : texts)
        command += " '" + t + "'";
    std::string output;
    EXPECT_EQ(0, zvTest::RunCommand(command, &output));
    std::map<std::string, zvhash_t> hashes;
    std::istringstream lines(output);
    std::string text;
    unsigned long long hash;
    while (lines >> text >> hash)
        hashes[text] = hash;
    return hashes;
}

TEST_F(InstanceTest, IdentifiersMatchTheReferenceHash)
{
    std::map<std::string, zvhash_t> ref =
        ReferenceHashes({ "/instance0", "/instance1", "/instance12", "/level/hero", "/level/gun", "/a/b", "/x/y/z/w" });
    // operator[] on a map inserts a zero for a key it lacks, so a script that printed too little
    // has to stop the test here and not show up later as odd hash mismatches.
    ASSERT_EQ(7u, ref.size());
    EXPECT_EQ(ref["/instance0"], ConstructInstanceId(0));
    EXPECT_EQ(ref["/instance1"], ConstructInstanceId(1));
    EXPECT_EQ(ref["/instance12"], ConstructInstanceId(12));

    HCollection collection = NewTestCollection();
    HInstance hero = MakeInstance(collection, 0, "/level/hero");
    EXPECT_EQ(ref["/level/hero"], GetIdentifier(hero));
    // The path state of an instance of a loaded collection: its id up to the last "/".
    zvHashInit64(&hero->m_CollectionPathHashState, true);
    // 7 is the length of "/level/" without its terminating zero. Hashing goes on from this state,
    // so adding "gun" yields the hash of "/level/gun".
    zvHashUpdateBuffer64(&hero->m_CollectionPathHashState, "/level/", 7);
    hero->m_PathHashStateSet = 1;

    struct Case { const char* id; const char* expect; };
    const Case cases[] = {
        { "gun", "/level/gun" },    // relative: resolved against the path prefix
        { "/a/b", "/a/b" },         // absolute: the instance does not matter
        { "/x/y/z/w", "/x/y/z/w" },
    };
    for (int round = 0; round < 2; ++round) // the state is cloned, so it resolves the same every time
    {
        for (const Case& c : cases)
            EXPECT_EQ(ref[c.expect], GetAbsoluteIdentifier(hero, c.id, (uint32_t)strlen(c.id))) << c.id;
    }
    // The lookups above worked on hero's own path state, and hero must still be registered under
    // its unchanged identifier.
    EXPECT_EQ(hero, GetInstanceFromIdentifier(collection, ref["/level/hero"]));
}

TEST_F(InstanceTest, IdentifierClashes)
{
    HCollection collection = NewTestCollection();
    HInstance a = MakeInstance(collection, 0, "/a");
    HInstance b = MakeInstance(collection, 0, 0);
    // The refusal must leave b unnamed: were anything stored on it, the "/b" call below would fail
    // with RESULT_IDENTIFIER_ALREADY_SET.
    EXPECT_EQ(RESULT_IDENTIFIER_IN_USE, SetIdentifier(collection, b, "/a"));
    // "/other" is free, so it is a's existing name alone that causes this refusal.
    EXPECT_EQ(RESULT_IDENTIFIER_ALREADY_SET, SetIdentifier(collection, a, "/other"));
    EXPECT_EQ(RESULT_OK, SetIdentifier(collection, b, "/b"));
    ReleaseIdentifier(collection->m_Collection, a);
    // A released instance reads as the hash of "__unnamed__", not as zero, and its old name no
    // longer leads to it.
    EXPECT_EQ(UNNAMED_IDENTIFIER, GetIdentifier(a));
    EXPECT_EQ(nullptr, GetInstanceFromIdentifier(collection, zvHashString64("/a")));
    EXPECT_EQ(UNNAMED_IDENTIFIER, zvHashString64("__unnamed__"));
}

TEST_F(InstanceTest, GeneratedIdentifierNumbers)
{
    HCollection collection = NewTestCollection("small", 2);
    EXPECT_EQ(0u, AcquireInstanceIndex(collection));
    EXPECT_EQ(1u, AcquireInstanceIndex(collection));
    // The pool is as large as the collection: capacity 2 gives the numbers 0 and 1, and a third
    // request gets the invalid index.
    EXPECT_EQ(INVALID_INSTANCE_POOL_INDEX, AcquireInstanceIndex(collection));
    ReleaseInstanceIndex(0, collection);
    EXPECT_EQ(0u, AcquireInstanceIndex(collection));

    // Deleting an instance returns its number.
    HInstance instance = MakeInstance(collection, 0, 0);
    ASSERT_EQ(RESULT_OK, SetIdentifier(collection, instance, ConstructInstanceId(0)));
    // Number 0, acquired just above, is tied to the instance here; this link is what lets the
    // deletion give it back.
    AssignInstanceIndex(0, instance);
    AssignInstanceIndex(1, 0); // ignored
    Delete(collection, instance, false);
    ASSERT_TRUE(PostUpdate(collection));
    // Both numbers were in use before the deletion, so getting 0 here means that the instance
    // returned it.
    EXPECT_EQ(0u, AcquireInstanceIndex(collection));
}

TEST_F(InstanceTest, CapacityAndComponentUndo)
{
    RegisterTypes(0, 1);
    HCollection collection = NewTestCollection("cap", 3);
    Prototype* proto = MakePrototype({ { "a1", 0 }, { "b", 1 }, { "a2", 0 } });

    // The second component fails: the first is destroyed again, the third never made.
    m_B.m_FailCreateAt = 0;
    m_Log.clear();
    EXPECT_EQ(nullptr, MakeInstance(collection, proto, 0));
    // The extra parentheses are needed because the preprocessor would split the macro's arguments
    // at the commas inside the braces.
    EXPECT_EQ((std::vector<std::string>{ "typea:create", "typeb:create_failed", "typea:destroy" }), m_Log);
    // The undo also covers the bookkeeping: the counts of both types and the instance's own index
    // are back to none in use.
    EXPECT_EQ(0u, collection->m_Collection->m_ComponentInstanceCount[0]);
    EXPECT_EQ(0u, collection->m_Collection->m_ComponentInstanceCount[1]);
    EXPECT_EQ(0u, (uint32_t)collection->m_Collection->m_InstanceIndices.Size());

    // User data words: one per component whose type keeps one, numbered in component order.
    HInstance go = MakeInstance(collection, proto, "/go");
    ASSERT_NE(nullptr, go);
    EXPECT_EQ(3u, go->m_ComponentInstanceUserDataCount);
    EXPECT_EQ(0x1000u, go->m_ComponentInstanceUserData[0]);
    EXPECT_EQ(0x1001u, go->m_ComponentInstanceUserData[1]);
    EXPECT_EQ(0x1002u, go->m_ComponentInstanceUserData[2]);
    uint16_t index = 0;
    EXPECT_EQ(RESULT_OK, GetComponentIndex(go, zvHashString64("a2"), &index));
    // The index counts the prototype's components across types: a2 is the second of type 0 but the
    // third in the list, so it is 2.
    EXPECT_EQ(2u, index);
    EXPECT_EQ(RESULT_COMPONENT_NOT_FOUND, GetComponentIndex(go, zvHashString64("zz"), &index));
    zvhash_t id;
    // Valid indices are 0 to 2 here, so 3 is the first one past the end.
    EXPECT_EQ(RESULT_COMPONENT_NOT_FOUND, GetComponentId(go, 3, &id));
    EXPECT_EQ(RESULT_OK, GetComponentId(go, 1, &id));
    EXPECT_EQ(zvHashString64("b"), id);

    // Together with "/go" these two fill the capacity of 3, and the next request is the one
    // refused.
    MakeInstance(collection, 0, 0);
    MakeInstance(collection, 0, 0);
    LogCapture log;
    EXPECT_EQ(nullptr, MakeInstance(collection, 0, 0));
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: The game object instance could not be created since the buffer is full (3)."));
}

TEST_F(InstanceTest, RegisterLimits)
{
    LogCapture log;
    ComponentType type = m_A.MakeType(1, 0);
    // An update function without its AddToUpdate partner is refused; clearing both, as done
    // further down, makes the same type acceptable.
    type.m_AddToUpdateFunction = 0;
    EXPECT_EQ(RESULT_INVALID_OPERATION, RegisterComponentType(m_Register, type));
    EXPECT_TRUE(log.Contains("WARNING:GAMEOBJECT: Registering an Update function for 'typea' requires the registration "
                             "of an AddToUpdate function."));
    type.m_UpdateFunction = 0;
    EXPECT_EQ(RESULT_OK, RegisterComponentType(m_Register, type));
    EXPECT_EQ(RESULT_ALREADY_REGISTERED, RegisterComponentType(m_Register, type));
    // Starts at 1 because typea already holds slot 0, so the loop ends with the register exactly
    // full.
    for (uint32_t i = 1; i < MAX_COMPONENT_TYPES; ++i)
    {
        ComponentType more = m_B.MakeType(100 + i, 0, false);
        ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, more)) << i;
    }
    // 9999 has not been registered before, so the refusal can come from the full register and not
    // from a duplicate.
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, RegisterComponentType(m_Register, m_B.MakeType(9999, 0)));
    uint32_t index = 0;
    EXPECT_NE(nullptr, FindComponentType(m_Register, 105, &index));
    // Type number 105 is 100 + 5, registered in round 5 of the loop, behind typea in slot 0.
    EXPECT_EQ(5u, index);
    EXPECT_EQ(nullptr, FindComponentType(m_Register, 9999, 0));
    EXPECT_EQ(zvHashString64("typea"), m_Register->m_ComponentTypes[0].m_NameHash);

    HCollection collection = NewTestCollection();
    EXPECT_EQ(&m_A, GetWorld(collection, 0));
    EXPECT_EQ(nullptr, GetWorld(collection, 255));

    EXPECT_EQ(RESULT_OK, SetCollectionDefaultCapacity(m_Register, 32765));
    EXPECT_EQ(RESULT_INVALID_OPERATION, SetCollectionDefaultCapacity(m_Register, 32766));
    // The refused 32766 leaves the earlier value in place. This limit lies below that of
    // NewCollection, which accepts up to 32767.
    EXPECT_EQ(32765u, GetCollectionDefaultCapacity(m_Register));
    SetInputStackDefaultCapacity(m_Register, 3);
    EXPECT_EQ(3u, GetInputStackDefaultCapacity(m_Register));
}

TEST_F(InstanceTest, CollectionNamesAndCapacity)
{
    LogCapture log;
    EXPECT_EQ(nullptr, NewCollection("big", 0, m_Register, 32768));
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: max_instances must be less or equal to 32767"));
    HCollection biggest = NewCollection("biggest", 0, m_Register, 32767);
    ASSERT_NE(nullptr, biggest);

    HCollection level = NewTestCollection("level1");
    zvMessage::HSocket frame;
    // A collection owns two sockets, one under its own name and one with "_frame" appended, so
    // either name can clash.
    EXPECT_EQ(zvMessage::RESULT_OK, zvMessage::GetSocket("level1_frame", &frame));
    EXPECT_EQ(frame, GetFrameMessageSocket(level));
    EXPECT_EQ(zvHashString64("level1"), GetMessageSocket(level));

    struct Case { const char* name; const char* line; };
    const Case cases[] = {
        { "level1", "The collection 'level1' could not be created since there is already a socket with the same name." },
        { "a:b", "The collection 'a:b' could not be created since the name is invalid for sockets." },
        { "a#b", "The collection 'a#b' could not be created since the name is invalid for sockets." },
        { "", "The collection '' could not be created since the name is invalid for sockets." },
        // The frame socket's name is taken, not the collection's: the component socket is given back.
        { "taken", "The collection 'taken_frame' could not be created since there is already a socket with the same name." },
    };
    // With this name occupied, creating "taken" gets its first socket and fails at the second,
    // which exercises the undo of the first.
    zvMessage::HSocket taken_frame;
    ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::NewSocket("taken_frame", &taken_frame));
    for (const Case& c : cases)
    {
        // Cleared for each case so that a line logged by an earlier one cannot satisfy the check.
        log.Clear();
        EXPECT_EQ(nullptr, NewCollection(c.name, 0, m_Register, 4)) << c.name;
        EXPECT_TRUE(log.Contains(std::string("ERROR:GAMEOBJECT: ") + c.line)) << c.name;
    }
    zvMessage::HSocket taken;
    // This result means a well-formed name without a socket, which shows that the failed creation
    // left none behind.
    EXPECT_EQ(zvMessage::RESULT_NAME_OK_SOCKET_NOT_FOUND, zvMessage::GetSocket("taken", &taken));
    zvMessage::DeleteSocket(taken_frame);
    EXPECT_EQ(2u, m_Register->m_Collections.Size()); // biggest and level1, none of the failures
}
