// The frame passes: callback order across types and priorities, dispatch after each type, deferred
// additions and deletions with their bounds, and the register's deletion of collections.
#include "gameobject/test/gameobject_test_util.h"
#include "zvlib/test/log_capture.h"

using namespace zvGameObjectTest;

typedef std::vector<std::string> Lines;

class FrameTest : public GameObjectTest
{
};

TEST_F(FrameTest, CallbackOrderFollowsPriorityAndOverride)
{
    RegisterTypes(20, 10);
    HCollection collection = NewTestCollection();
    EXPECT_EQ((Lines{ "typea:new_world", "typeb:new_world" }), m_Log);
    Prototype* proto = MakePrototype({ { "a", 0 }, { "b", 1 } });

    m_Log.clear();
    HInstance go = MakeInstance(collection, proto, "/go");
    ASSERT_NE(nullptr, go);
    ASSERT_TRUE(Init(collection));
    EXPECT_EQ((Lines{ "typea:create", "typeb:create", "typea:init:/go", "typeb:init:/go", "typea:add_to_update:/go",
                      "typeb:add_to_update:/go" }),
              m_Log);

    UpdateContext context = { 1.0f / 60.0f };
    struct Step { uint16_t prio_a; bool sort; Lines expect; };
    const Step steps[] = {
        // Registration order until sorted; then ascending priority; then the override of A to 0.
        { 20, false, { "typea:update", "typeb:update", "typea:render", "typeb:render", "typea:post_update", "typeb:post_update" } },
        { 20, true, { "typeb:update", "typea:update", "typeb:render", "typea:render", "typeb:post_update", "typea:post_update" } },
        { 0, true, { "typea:update", "typeb:update", "typea:render", "typeb:render", "typea:post_update", "typeb:post_update" } },
    };
    for (const Step& step : steps)
    {
        ASSERT_EQ(RESULT_OK, SetUpdateOrderPrio(m_Register, 1, step.prio_a));
        if (step.sort)
            SortComponentTypes(m_Register);
        m_Log.clear();
        EXPECT_TRUE(Update(collection, &context));
        EXPECT_TRUE(Render(collection));
        EXPECT_TRUE(PostUpdate(collection));
        EXPECT_EQ(step.expect, m_Log);
    }
    EXPECT_EQ(RESULT_RESOURCE_TYPE_NOT_FOUND, SetUpdateOrderPrio(m_Register, 99, 0));

    // Deletion: post-updates first, then finals of every listed instance, then destroys.
    m_Log.clear();
    Delete(collection, go, false);
    EXPECT_EQ(1u, GetRemoveFromUpdateCount(collection));
    EXPECT_TRUE(PostUpdate(collection));
    EXPECT_EQ((Lines{ "typea:post_update", "typeb:post_update", "typea:final:/go", "typeb:final:/go", "typea:destroy:/go",
                      "typeb:destroy:/go" }),
              m_Log);
    EXPECT_EQ(nullptr, GetInstanceFromIdentifier(collection, zvHashString64("/go")));

    m_Log.clear();
    DeleteCollection(collection);
    EXPECT_TRUE(m_Log.empty()); // deferred to the register's post-update
    EXPECT_TRUE(PostUpdate(m_Register));
    EXPECT_EQ((Lines{ "typea:delete_world", "typeb:delete_world" }), m_Log);
}

TEST_F(FrameTest, MessagesOfOneTypeArriveBeforeTheNextTypeUpdates)
{
    RegisterTypes(0, 1);
    SortComponentTypes(m_Register);
    HCollection collection = NewTestCollection();
    Prototype* proto = MakePrototype({ { "a", 0 }, { "b", 1 } });
    ASSERT_NE(nullptr, MakeInstance(collection, proto, "/go"));
    ASSERT_TRUE(Init(collection));

    m_A.m_User = this;
    m_A.m_OnUpdate = [](RecordingType* self, HCollection c) {
        ((FrameTest*)self->m_User)->PostTo(c, "/go", "b", "ping");
    };
    m_Log.clear();
    UpdateContext context = { 0.0f };
    EXPECT_TRUE(Update(collection, &context));
    EXPECT_EQ((Lines{ "typea:update", "typeb:message:ping:/go", "typeb:update" }), m_Log);
}

TEST_F(FrameTest, AdditionsWaitForTheNextUpdateAndAreRefusedDuringIt)
{
    RegisterTypes(0, 1);
    HCollection collection = NewTestCollection();
    Prototype* proto = MakePrototype({ { "a", 0 } });
    HInstance go = MakeInstance(collection, proto, "/go");
    ASSERT_TRUE(InitInstance(collection->m_Collection, go));
    AddToUpdate(collection->m_Collection, go);
    EXPECT_EQ(1u, GetAddToUpdateCount(collection));

    LogCapture log;
    m_A.m_OnUpdate = [](RecordingType*, HCollection c) { EXPECT_FALSE(DoAddToUpdate(c->m_Collection)); };
    m_Log.clear();
    UpdateContext context = { 0.0f };
    EXPECT_TRUE(Update(collection, &context));
    EXPECT_EQ((Lines{ "typea:add_to_update:/go", "typea:update", "typeb:update" }), m_Log);
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: Instances can not be added to update during the update."));
    EXPECT_EQ(0u, GetAddToUpdateCount(collection));
}

// Each final callback makes a new instance and marks it: an endless cycle that the passes must cut.
TEST_F(FrameTest, DeletionPassesStopAfterTenWithAWarning)
{
    RegisterTypes(0, 1);
    HCollection collection = NewTestCollection();
    Prototype* proto = MakePrototype({ { "a", 0 } });
    HInstance go = MakeInstance(collection, proto, "/go");
    ASSERT_TRUE(Init(collection));

    m_A.m_User = collection;
    m_A.m_OnFinal = [](RecordingType* self, HInstance instance) {
        HCollection c = (HCollection)self->m_User;
        HInstance next = MakeInstance(c, instance->m_Prototype, 0);
        ASSERT_NE(nullptr, next);
        ASSERT_TRUE(InitInstance(c->m_Collection, next));
        Delete(c, next, false);
    };
    Delete(collection, go, false);
    LogCapture log;
    m_Log.clear();
    EXPECT_TRUE(PostUpdate(collection));
    uint32_t finals = 0;
    for (const std::string& line : m_Log)
        finals += line.rfind("typea:final", 0) == 0;
    EXPECT_EQ(10u, finals);
    EXPECT_TRUE(log.Contains(
        "WARNING:GAMEOBJECT: Creation/deletion cycles encountered, postponing to next frame to avoid infinite hang."));
    EXPECT_EQ(1u, GetRemoveFromUpdateCount(collection)); // waits for the next frame

    // A final that marks one other instance: deleted in the second pass of the same post-update.
    m_A.m_OnFinal = 0;
    EXPECT_TRUE(PostUpdate(collection));
    EXPECT_EQ(0u, GetRemoveFromUpdateCount(collection));
}

// A deletion leaves a hole: the instance above it must still be initialised and added to the update.
TEST_F(FrameTest, InitVisitsEverySlotPastAHole)
{
    RegisterTypes(0, 1);
    HCollection collection = NewTestCollection();
    Prototype* proto = MakePrototype({ { "a", 0 } });
    HInstance first = MakeInstance(collection, proto, "/first");
    MakeInstance(collection, proto, "/second");
    MakeInstance(collection, proto, "/third");
    Delete(collection, first, false);
    ASSERT_TRUE(PostUpdate(collection));

    m_Log.clear();
    ASSERT_TRUE(Init(collection));
    EXPECT_EQ((Lines{ "typea:init:/second", "typea:init:/third", "typea:add_to_update:/second",
                      "typea:add_to_update:/third" }),
              m_Log);
}

TEST_F(FrameTest, RegisterPostUpdateDeletesAdjacentMarkedCollections)
{
    RegisterTypes(0, 1);
    HCollection a = NewTestCollection("a");
    HCollection b = NewTestCollection("b");
    HCollection c = NewTestCollection("c");
    ASSERT_TRUE(a && b && c);
    DeleteCollection(a);
    DeleteCollection(b);
    zvMessage::HSocket socket_c = GetMessageSocket(c);
    EXPECT_TRUE(PostUpdate(m_Register));
    ASSERT_EQ(1u, m_Register->m_Collections.Size());
    EXPECT_EQ(socket_c, m_Register->m_Collections[0]->m_ComponentSocket);
    // The names are free again.
    HCollection again = NewTestCollection("a");
    EXPECT_NE(nullptr, again);
}

// A collection marked for deletion can be deleted at once by its name, so that a successor of that name
// can be made in the same frame; never from inside its own update, and never one that is not marked.
// What its deletion marks (as a proxy's world marks the collection it held) goes with it; what was
// marked before waits for the register's post-update.
TEST_F(FrameTest, AMarkedCollectionIsDeletedAtOnceByName)
{
    RegisterTypes(0, 1);
    HCollection a = NewTestCollection("a");
    HCollection b = NewTestCollection("b");
    HCollection held = NewTestCollection("held");
    HCollection other = NewTestCollection("other");
    ASSERT_TRUE(a && b && held && other);
    Prototype* proto = MakePrototype({ { "a", 0 } });
    ASSERT_NE(nullptr, MakeInstance(a, proto, "/go"));
    ASSERT_TRUE(Init(a));
    DeleteCollection(other);
    DeleteCollection(a);

    static bool s_InUpdate;
    s_InUpdate = true;
    m_A.m_User = m_Register;
    m_A.m_OnUpdate = [](RecordingType* self, HCollection) {
        s_InUpdate = DeleteMarkedCollection((HRegister)self->m_User, zvHashString64("a"));
    };
    UpdateContext context = { 1.0f / 60.0f };
    Update(a, &context);
    EXPECT_FALSE(s_InUpdate);
    m_A.m_OnUpdate = nullptr;

    EXPECT_FALSE(DeleteMarkedCollection(m_Register, zvHashString64("b")));
    EXPECT_FALSE(DeleteMarkedCollection(m_Register, zvHashString64("nobody")));
    ASSERT_EQ(4u, m_Register->m_Collections.Size());
    m_A.m_User = held;
    m_A.m_OnFinal = [](RecordingType* self, HInstance) { DeleteCollection((HCollection)self->m_User); };
    m_Log.clear();
    EXPECT_TRUE(DeleteMarkedCollection(m_Register, zvHashString64("a")));
    EXPECT_EQ((Lines{ "typea:final:/go", "typea:destroy:/go", "typea:delete_world", "typeb:delete_world",
                      "typea:delete_world", "typeb:delete_world" }),
              m_Log);
    ASSERT_EQ(2u, m_Register->m_Collections.Size()); // b, and other still waiting
    EXPECT_FALSE(DeleteMarkedCollection(m_Register, zvHashString64("a")));
    EXPECT_NE(nullptr, NewTestCollection("a"));
    EXPECT_NE(nullptr, NewTestCollection("held"));
    EXPECT_TRUE(PostUpdate(m_Register));
    EXPECT_EQ(3u, m_Register->m_Collections.Size());
}

// A component that answers each message with another to itself keeps the socket busy for good.
TEST_F(FrameTest, DispatchStopsAfterTenIterations)
{
    RegisterTypes(0, 1);
    HCollection collection = NewTestCollection();
    Prototype* proto = MakePrototype({ { "a", 0 } });
    ASSERT_NE(nullptr, MakeInstance(collection, proto, "/go"));
    ComponentType echo = m_A.MakeType(3, 0);
    echo.m_Name = "echo";
    echo.m_OnMessageFunction = [](const ComponentOnMessageParams& p) {
        ++*(uint32_t*)((RecordingType*)p.m_Context)->m_User;
        zvMessage::Post(0, &p.m_Message->m_Receiver, p.m_Message->m_Id, 0, 0, 0, 0, 0);
        return UPDATE_RESULT_OK;
    };
    uint32_t count = 0;
    m_A.m_User = &count;
    ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, echo));
    HCollection echoes = NewTestCollection("echoes");
    Prototype* echo_proto = MakePrototype({ { "e", 2 } });
    ASSERT_NE(nullptr, MakeInstance(echoes, echo_proto, "/go"));

    PostTo(echoes, "/go", "e", "again");
    EXPECT_TRUE(DispatchAllSockets(echoes->m_Collection));
    EXPECT_EQ(10u, count);
    EXPECT_TRUE(zvMessage::HasMessages(GetMessageSocket(echoes)));
    EXPECT_TRUE(DispatchAllSockets(echoes->m_Collection));
    EXPECT_EQ(20u, count);
}
