// Spawning single instances and collection descriptions (made from text) into a loaded collection:
// fresh prefixes, the description's hierarchy under the root transform, merged property values, and
// refusals that leave nothing behind.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

#include "gameobject/test/resource_test_util.h"
#include "zvsdk/script/script_table.h"

using namespace zvGameObjectTest;

// Runs spawns against one loaded and initialised collection and checks both what appears and what
// a refusal leaves. SetUp loads the collection and parses a collection description into m_Desc;
// the single spawns take a prototype from the resource factory, and the collection spawns take the
// description. Property values travel as serialised Lua tables made by Table and are read back
// through the script component. Refused spawns are judged by their log text, the prototype's
// reference count or the number of live script components.
class SpawnTest : public ResourceTest
{
public:
    void SetUp() override
    {
        // The base fixture comes first because the collection and the script context used below
        // belong to it.
        ResourceTest::SetUp();
        m_Collection = LoadCollection("/two_level.collectionc");
        ASSERT_TRUE(m_Collection);
        ASSERT_TRUE(Init(m_Collection));
        std::string bytes = Fixture("collection", "spawnable.collectionc");
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(),
                                                       zvGameObjectRSF::CollectionDesc::m_RSFDescriptor, &m_Desc));
    }
    void TearDown() override
    {
        // The parsed description is the test's own allocation, released here before the base class
        // takes down the rest.
        zvRSF::FreeMessage(m_Desc);
        ResourceTest::TearDown();
    }

    // A serialised Lua table written by the script runtime itself.
    std::string Table(const char* lua)
    {
        // Using the fixture's own Lua state lets the text call hash(), as the override test does.
        lua_State* L = zvScript::GetLuaState(m_ScriptContext);
        EXPECT_EQ(0, luaL_dostring(L, (std::string("return ") + lua).c_str()));
        char buffer[512];
        uint32_t size = zvScript::CheckTable(L, buffer, sizeof(buffer), -1);
        lua_pop(L, 1);
        // The length is passed explicitly because the serialised form is binary and may hold zero
        // bytes, at which a plain C string would end.
        return std::string(buffer, size);
    }

    HCollection m_Collection = 0;
    void*       m_Desc = 0;
};

TEST_F(SpawnTest, SpawnsOneInstanceAndRefusesAClash)
{
    void* proto = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/hero.goc", &proto));
    m_Held.push_back(proto);
    // Index 0 gives the identifier '/instance0', as the clash message below shows.
    zvhash_t id = ConstructInstanceId(0);
    HInstance instance = Spawn(m_Collection, (Prototype*)proto, "/hero.goc", id, 0, 0, Point3(1, 2, 3),
                               Quat::identity(), Vector3(1.0f));
    ASSERT_TRUE(instance);
    // One reference comes from Get above and the second from the spawned instance.
    EXPECT_EQ(2u, zvResource::GetRefCount(m_Factory, proto));
    // No update has run since the spawn, so the spawn itself must have initialised the components.
    EXPECT_TRUE(m_Sprite.Of(instance)[0]->m_Initialized);
    EXPECT_EQ(1u, GetAddToUpdateCount(m_Collection));
    EXPECT_EQ(3.0f, GetWorldPosition(instance).getZ());

    LogCapture log;
    EXPECT_EQ(nullptr, Spawn(m_Collection, (Prototype*)proto, "/hero.goc", id, 0, 0, Point3(0, 0, 0),
                             Quat::identity(), Vector3(1.0f)));
    EXPECT_TRUE(log.Contains("The identifier '/instance0' is already in use."));
    EXPECT_TRUE(log.Contains("Could not spawn an instance of prototype /hero.goc."));
    // The count is still 2, so the refused spawn gave back whatever reference it took.
    EXPECT_EQ(2u, zvResource::GetRefCount(m_Factory, proto));
    EXPECT_EQ(nullptr, Spawn(m_Collection, 0, "/hero.goc", id, 0, 0, Point3(0, 0, 0), Quat::identity(),
                             Vector3(1.0f)));
    EXPECT_TRUE(log.Contains("No prototype to spawn from."));
}

TEST_F(SpawnTest, CollectionSpawnsGetFreshPrefixesAndTheSameStructure)
{
    zvGameObjectRSF::CollectionDesc* desc = (zvGameObjectRSF::CollectionDesc*)m_Desc;
    // Spawning the same description twice shows that the prefix moves on, from /collection0 to
    // /collection1, instead of clashing with the first set.
    for (int n = 0; n < 2; ++n)
    {
        SCOPED_TRACE(n);
        // The map is new in each pass, so an entry from the first spawn cannot satisfy the check
        // on the second.
        InstanceIdMap ids;
        ASSERT_TRUE(SpawnFromCollection(m_Collection, desc, 0, Point3(10, 0, 0), Quat::identity(), Vector3(1.0f), &ids));
        std::string prefix = "/collection" + std::to_string(n);
        HInstance b = Find(m_Collection, (prefix + "/a/b").c_str());
        HInstance c = Find(m_Collection, (prefix + "/a/c").c_str());
        ASSERT_TRUE(b && c);
        EXPECT_EQ(b, GetParent(c)); // the relative child path "c" resolved under the prefix
        // The map goes from the identifier in the description to the one in the collection, so in
        // the first pass /a/b leads to /collection0/a/b.
        EXPECT_EQ(zvHashString64((prefix + "/a/b").c_str()), *ids.Get(zvHashString64("/a/b")));
        // The root gets the root transform composed with its own; the child keeps its local one.
        EXPECT_EQ(11.0f, GetPosition(b).getX());
        // The child's x stays 0 although the root was moved by 10: the offset reaches it through
        // its parent and is not added to its local position as well.
        EXPECT_EQ(5.0f, GetPosition(c).getY());
        EXPECT_EQ(0.0f, GetPosition(c).getX());
        EXPECT_TRUE(m_Script.Of(b)[0]->m_Initialized);
    }
    // Two passes with two instances in each, b and c, give four.
    EXPECT_EQ(4u, GetAddToUpdateCount(m_Collection));
}

TEST_F(SpawnTest, ScriptBuffersOverrideDescriptionProperties)
{
    zvGameObjectRSF::CollectionDesc* desc = (zvGameObjectRSF::CollectionDesc*)m_Desc;
    // The three entries cover a number that replaces a described value, a hash, and a key that is
    // a number instead of a string.
    std::string table = Table("{ speed = 9, skin = hash('gold'), [1] = true }");
    InstancePropertyBuffers buffers;
    buffers.SetCapacity(4, 4);
    // The buffer points into the string table, so that string must stay alive and unchanged until
    // the spawn has returned. The key is the identifier from the description, without the spawn
    // prefix.
    buffers.Put(zvHashString64("/a/b"), InstancePropertyBuffer{ (uint8_t*)&table[0], (uint32_t)table.size() });
    InstanceIdMap ids;
    ASSERT_TRUE(SpawnFromCollection(m_Collection, desc, &buffers, Point3(0, 0, 0), Quat::identity(), Vector3(1.0f), &ids));
    HInstance b = Find(m_Collection, "/collection0/a/b");
    ASSERT_TRUE(b);
    Component* script = m_Script.Of(b)[0];
    PropertyVar v;
    ASSERT_EQ(PROPERTY_RESULT_OK, Property(script, "speed", v));
    EXPECT_EQ(9.0, v.m_Number); // the buffer wins over the description's 3
    ASSERT_EQ(PROPERTY_RESULT_OK, Property(script, "armour", v));
    // The buffer says nothing about armour, so the described value survives: the two sources are
    // merged key by key, and the buffer does not replace the whole set.
    EXPECT_EQ(4.0, v.m_Number);
    ASSERT_EQ(PROPERTY_RESULT_OK, Property(script, "skin", v));
    EXPECT_EQ(zvHashString64("gold"), v.m_Hash);
    ASSERT_EQ(PROPERTY_RESULT_OK, Property(script, "1", v)); // a number key is hashed by its text
    EXPECT_TRUE(v.m_Bool);
    // The sprite has no values of its own; /a/c has no buffer and only its description.
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, Property(m_Sprite.Of(b)[0], "speed", v));
    // A buffer reaches just the instance it is keyed to, so the speed given to /a/b must not show
    // up on its child.
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, Property(m_Script.Of(Find(m_Collection, "/collection0/a/c"))[0], "speed", v));
}

// One row of the bad buffer table: a label for the failure trace, the raw bytes handed to the
// spawn, and a piece of the log text that the refusal must produce.
struct BufferCase
{
    const char* name;
    std::string bytes;
    const char* log;
};

TEST_F(SpawnTest, BadBuffersFailTheSpawnAndLeaveNothing)
{
    zvGameObjectRSF::CollectionDesc* desc = (zvGameObjectRSF::CollectionDesc*)m_Desc;
    std::string strings = Table("{ speed = 'fast' }");
    std::string good = Table("{ speed = 9 }");
    const BufferCase cases[] = {
        { "string value", strings, "Properties can not be of type 'string'." },
        { "truncated", good.substr(0, good.size() - 3), "The property buffer could not be read" },
        { "noise", std::string(40, '\xff'), "The property buffer could not be read" },
    };
    // Script components alive before any attempt; each case has to come back to this number.
    size_t live = m_Script.m_Live.size();
    for (const BufferCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases are const, and the buffer type wants a writable pointer, so each pass works on
        // its own copy.
        std::string bytes = c.bytes;
        InstancePropertyBuffers buffers;
        buffers.SetCapacity(4, 4);
        buffers.Put(zvHashString64("/a/b"), InstancePropertyBuffer{ (uint8_t*)&bytes[0], (uint32_t)bytes.size() });
        InstanceIdMap ids;
        // A new capture for each case keeps a message logged by the previous one from passing the
        // check.
        LogCapture log;
        EXPECT_FALSE(SpawnFromCollection(m_Collection, desc, &buffers, Point3(0, 0, 0), Quat::identity(),
                                         Vector3(1.0f), &ids));
        EXPECT_TRUE(log.Contains(c.log));
        EXPECT_TRUE(log.Contains("Could not read script properties parameters for the component 'script'"));
        // A failed spawn reports no identifiers, so a caller can't pick up the id of an instance
        // that is gone.
        EXPECT_EQ(0u, ids.Size());
        // The live count is compared after PostUpdate, which leaves room for instances whose
        // deletion is put off until then.
        PostUpdate(m_Collection);
        EXPECT_EQ(live, m_Script.m_Live.size());

        // The single spawn refuses the same buffer the same way.
        void* proto = 0;
        ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/scripted.goc", &proto));
        EXPECT_EQ(nullptr, Spawn(m_Collection, (Prototype*)proto, "/scripted.goc", zvHashString64("/single"),
                                 (uint8_t*)&bytes[0], (uint32_t)bytes.size(), Point3(0, 0, 0), Quat::identity(),
                                 Vector3(1.0f)));
        EXPECT_TRUE(log.Contains("Could not load properties parameters when spawning '/scripted.goc'."));
        PostUpdate(m_Collection);
        // This pairs with the Get in the same pass, as the prototype isn't handed to m_Held here.
        zvResource::Release(m_Factory, proto);
        EXPECT_EQ(live, m_Script.m_Live.size());
    }
}

TEST_F(SpawnTest, RefusedWhileTheCollectionIsBeingDeleted)
{
    void* proto = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/hero.goc", &proto));
    m_Held.push_back(proto);
    // The flag is set directly on the inner collection, which gives the state of a pending
    // deletion without starting one.
    m_Collection->m_Collection->m_ToBeDeleted = 1;
    LogCapture log;
    EXPECT_EQ(nullptr, Spawn(m_Collection, (Prototype*)proto, "/hero.goc", zvHashString64("/x"), 0, 0,
                             Point3(0, 0, 0), Quat::identity(), Vector3(1.0f)));
    EXPECT_TRUE(log.Contains("Spawning is not allowed when the collection is being deleted."));
    // Only the reference from Get is left, so the refusal holds nothing.
    EXPECT_EQ(1u, zvResource::GetRefCount(m_Factory, proto));
    // Put back so that TearDown meets the collection in its ordinary state. The checks above are
    // EXPECTs, which don't return early, so this line is reached even when one fails.
    m_Collection->m_Collection->m_ToBeDeleted = 0;
}
