// Delivery of messages: receivers by identifier and fragment, the instance-level messages (set_parent
// loaded from encoded bytes, request_transform, input focus) and the failures that must not stop a
// dispatch.
#include <math.h>

#include "gameobject/proto/gameobject_rsf.h"
#include "gameobject/test/gameobject_test_util.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

using namespace zvGameObjectTest;

// Fixture with one collection and a two-component prototype. Received messages are logged as type,
// "message", message name and instance path, which is what the tests compare.
class DispatchTest : public GameObjectTest
{
public:
    void SetUp() override
    {
        // The base setup has to run first, as the calls below build on what it creates.
        GameObjectTest::SetUp();
        RegisterTypes(0, 1);
        m_Collection = NewTestCollection();
        // Component "a" is of type 0 and "b" of type 1, so they log as "typea" and "typeb".
        m_Proto = MakePrototype({ { "a", 0 }, { "b", 1 } });
    }

    // Loads an encoded set_parent fixture and posts it to path, from the instance itself.
    void PostSetParent(const char* fixture, const char* path)
    {
        // The fixture is named without its extension: "set_parent_keep" reads
        // set_parent_keep.set_parentc.
        std::string bytes = zvTest::ReadFile(std::string(ZV_TEST_BINARY_DIR "/fixtures/") + fixture + ".set_parentc");
        // A failed assertion leaves only this helper, not the calling test. The file name in the
        // message shows which fixture was empty.
        ASSERT_FALSE(bytes.empty()) << fixture;
        zvGameObjectRSF::SetParent* message = 0;
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &message));
        zvMessage::URL receiver;
        receiver.m_Socket = GetMessageSocket(m_Collection);
        receiver.m_Path = zvHashString64(path);
        // The name hash serves as the message id, and the descriptor pointer travels along to tell
        // the receiver the payload's type.
        const zvRSF::Descriptor* descriptor = zvGameObjectRSF::SetParent::m_RSFDescriptor;
        ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(&receiver, &receiver, descriptor->m_NameHash, 0,
                                                        (uintptr_t)descriptor, message, sizeof(*message), 0));
        zvRSF::FreeMessage(message);
    }

    HCollection m_Collection;
    Prototype*  m_Proto;
};

// Mixes good and failing receivers in one dispatch. Of the five messages, to_b reaches one
// component, to_all reaches both, lost and no_component reach none, and after_failures still
// arrives, which makes four log entries.
TEST_F(DispatchTest, FragmentAndWholeInstanceReceivers)
{
    ASSERT_NE(nullptr, MakeInstance(m_Collection, m_Proto, "/go"));
    PostTo(m_Collection, "/go", "b", "to_b");
    PostTo(m_Collection, "/go", 0, "to_all");
    PostTo(m_Collection, "/nobody", 0, "lost");
    PostTo(m_Collection, "/go", "c", "no_component");
    PostTo(m_Collection, "/go", "a", "after_failures");
    LogCapture log;
    // Drops entries logged while the instance was made, so the comparison sees only message
    // deliveries.
    m_Log.clear();
    // False because two receivers were missing, even though the other three messages were
    // delivered.
    EXPECT_FALSE(DispatchAllSockets(m_Collection->m_Collection));
    EXPECT_EQ((std::vector<std::string>{ "typeb:message:to_b:/go", "typea:message:to_all:/go", "typeb:message:to_all:/go",
                                         "typea:message:after_failures:/go" }),
              m_Log);
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: Instance '/nobody' could not be found when dispatching message 'lost' sent from "));
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: Component '/go#c' could not be found when dispatching message 'no_component' sent from "));
    EXPECT_TRUE(GetInstanceFromIdentifier(m_Collection, zvHashString64("/go"))->m_Collection->m_DirtyTransforms);

    // A type without a message callback: a warning, and the dispatch still succeeds.
    ComponentType silent = m_A.MakeType(7, 0);
    // Registered third, so the prototype below refers to it as type index 2.
    silent.m_OnMessageFunction = 0;
    ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, silent));
    HCollection other = NewTestCollection("other");
    ASSERT_NE(nullptr, MakeInstance(other, MakePrototype({ { "s", 2 } }), "/quiet"));
    PostTo(other, "/quiet", "s", "hello");
    // The missing callback produces only the warning, unlike a missing instance or component,
    // which makes the dispatch return false.
    EXPECT_TRUE(DispatchAllSockets(other->m_Collection));
    EXPECT_TRUE(log.Contains("WARNING:GAMEOBJECT: Component type is missing OnMessage function"));
}

// A message that outlives its sender: the receiver is found by identifier, never through the
// sender's pointer in the user data.
TEST_F(DispatchTest, StaleSenderPointerIsNeverFollowed)
{
    HInstance sender = MakeInstance(m_Collection, m_Proto, "/self");
    zvMessage::URL url;
    url.m_Socket = GetMessageSocket(m_Collection);
    url.m_Path = zvHashString64("/self");
    // Puts the sender's address in the user data, the value that will be stale by the time the
    // message is dispatched.
    ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(&url, &url, zvHashString64("late"), (uintptr_t)sender, 0, 0, 0, 0));
    Delete(m_Collection, sender, false);
    Collection* c = m_Collection->m_Collection;
    // Delete the sender without dispatching the socket, as a message left past the iteration cap would.
    DoDeleteInstance(c, sender);
    // The instance is already gone, so the pending-delete list is emptied by hand. Otherwise a
    // later PostUpdate would walk to an instance that no longer exists.
    c->m_InstancesToDeleteHead = c->m_InstancesToDeleteTail = INVALID_INSTANCE_INDEX;
    // A new instance may take over the freed place. Its different identifier means that a delivery
    // to it could only come from following the old pointer or index.
    HInstance newcomer = MakeInstance(m_Collection, m_Proto, "/self2");
    (void)newcomer;
    LogCapture log;
    m_Log.clear();
    EXPECT_FALSE(DispatchAllSockets(c));
    // Nothing was delivered, not even to the newcomer, and the error below names the identifier
    // the message was addressed to.
    EXPECT_TRUE(m_Log.empty());
    EXPECT_TRUE(log.Contains("Instance '/self' could not be found"));
}

TEST_F(DispatchTest, SetParentFromEncodedMessage)
{
    // If the hash gave another number, the fixtures would name a parent that does not exist and
    // the cases below would fail for a confusing reason. This stops the test first.
    ASSERT_EQ(zvHashString64("/parent"), 4953391155610158542ull); // the number written in the fixtures
    // One row per fixture: whether the child ends up with a parent and whether its world position
    // must survive the change.
    struct Case
    {
        const char* fixture;
        bool        parented;
        bool        keep_world;
    };
    const Case cases[] = {
        { "set_parent_keep", true, true },
        { "set_parent_local", true, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        HCollection collection = m_Collection;
        HInstance parent = MakeInstance(collection, m_Proto, "/parent");
        HInstance child = MakeInstance(collection, m_Proto, "/child");
        // The parent sits at (10, 0), turned 90 degrees about Z and scaled by 2. The child starts
        // as a root at (1, 2), so its local and world positions agree at first.
        SetPosition(parent, Point3(10.0f, 0.0f, 0.0f));
        SetRotation(parent, Quat::rotation((float)M_PI / 2.0f, Vector3(0.0f, 0.0f, 1.0f)));
        SetScale(parent, 2.0f);
        SetPosition(child, Point3(1.0f, 2.0f, 0.0f));
        // Brings the world transforms up to date before the message arrives, because the
        // keep-world case starts from the child's current world position.
        UpdateTransforms(collection);

        PostSetParent(c.fixture, "/child");
        EXPECT_TRUE(DispatchAllSockets(collection->m_Collection));
        EXPECT_EQ(parent, GetParent(child));
        // Recomputes the child's world transform under its new parent before it is read.
        UpdateTransforms(collection);
        Point3 world = GetWorldPosition(child);
        if (c.keep_world)
        {
            // The offset from the parent is (1 - 10, 2 - 0) = (-9, 2). Turning it back by 90
            // degrees gives (2, 9), and halving that gives the local (1, 4.5). The local scale is
            // 1 / 2, which cancels the parent's.
            EXPECT_NEAR(1.0f, world.getX(), 1e-5f);
            EXPECT_NEAR(2.0f, world.getY(), 1e-5f);
            // Local: the inverse of the parent applied to the old world position.
            EXPECT_NEAR(1.0f, GetPosition(child).getX(), 1e-5f);  // (2 - 0) / 2
            EXPECT_NEAR(4.5f, GetPosition(child).getY(), 1e-5f);  // (10 - 1) / 2
            EXPECT_NEAR(0.5f, GetScale(child).getX(), 1e-5f);
        }
        else
        {
            // The local position stays (1, 2) and the parent now moves it: doubled it is (2, 4),
            // turned by 90 degrees (-4, 2), and shifted by 10 it lands at (6, 2).
            EXPECT_NEAR(1.0f, GetPosition(child).getX(), 1e-6f);
            EXPECT_NEAR(10.0f - 4.0f, world.getX(), 1e-5f);
            EXPECT_NEAR(2.0f, world.getY(), 1e-5f);
        }

        // Back to a root, keeping the world transform: the local transform becomes the world one.
        Point3 before = GetWorldPosition(child);
        // The child must land where it was in the world: at (1, 2) after the keep-world case and
        // at (6, 2) after the other.
        PostSetParent("set_parent_root", "/child");
        EXPECT_TRUE(DispatchAllSockets(collection->m_Collection));
        EXPECT_EQ(nullptr, GetParent(child));
        EXPECT_NEAR(before.getX(), GetPosition(child).getX(), 1e-5f);
        EXPECT_NEAR(before.getY(), GetPosition(child).getY(), 1e-5f);

        // Both instances go, and PostUpdate completes the deletion, so the next case can use the
        // same two identifiers again.
        Delete(collection, parent, false);
        Delete(collection, child, false);
        ASSERT_TRUE(PostUpdate(collection));
    }

    // A missing parent: a warning and the object becomes a root.
    HInstance parent = MakeInstance(m_Collection, m_Proto, "/parent");
    HInstance child = MakeInstance(m_Collection, m_Proto, "/child");
    // Starts with a real parent, so the null parent at the end shows that the message detached the
    // child.
    ASSERT_EQ(RESULT_OK, SetParent(child, parent));
    LogCapture log;
    PostSetParent("set_parent_missing", "/child");
    // An unknown parent is not a dispatch failure, so the result stays true.
    EXPECT_TRUE(DispatchAllSockets(m_Collection->m_Collection));
    EXPECT_TRUE(log.Contains("WARNING:GAMEOBJECT: Could not find parent instance with id '"));
    EXPECT_EQ(nullptr, GetParent(child));
}

// Posts one byte under the set_parent descriptor, far less than the struct needs. The message must
// be dropped before any field is read.
TEST_F(DispatchTest, SetParentTooSmallPayloadIsRefused)
{
    HInstance child = MakeInstance(m_Collection, m_Proto, "/child");
    zvMessage::URL receiver;
    receiver.m_Socket = GetMessageSocket(m_Collection);
    receiver.m_Path = zvHashString64("/child");
    const zvRSF::Descriptor* descriptor = zvGameObjectRSF::SetParent::m_RSFDescriptor;
    uint8_t byte = 1;
    ASSERT_EQ(zvMessage::RESULT_OK,
              zvMessage::Post(0, &receiver, descriptor->m_NameHash, 0, (uintptr_t)descriptor, &byte, 1, 0));
    LogCapture log;
    m_Log.clear();
    DispatchAllSockets(m_Collection->m_Collection);
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: The message 'set_parent' is too small (1 bytes)."));
    // The refused message is not handed on to the components either.
    EXPECT_TRUE(m_Log.empty());
    EXPECT_EQ(nullptr, GetParent(child));
}

// The request goes from /asker#a to /go, and the answer returns to exactly that sender, so only
// the "a" component of /asker logs anything.
TEST_F(DispatchTest, RequestTransformAnswersTheSender)
{
    HInstance go = MakeInstance(m_Collection, m_Proto, "/go");
    MakeInstance(m_Collection, m_Proto, "/asker");
    SetPosition(go, Point3(1.0f, 2.0f, 3.0f));
    SetScale(go, Vector3(1.0f, 2.0f, 3.0f));
    UpdateTransforms(m_Collection);

    zvMessage::URL sender, receiver;
    sender.m_Socket = receiver.m_Socket = GetMessageSocket(m_Collection);
    sender.m_Path = zvHashString64("/asker");
    sender.m_Fragment = zvHashString64("a");
    receiver.m_Path = zvHashString64("/go");
    receiver.m_Fragment = zvHashString64("b"); // ignored: handled at the instance level
    const zvRSF::Descriptor* request = zvGameObjectRSF::RequestTransform::m_RSFDescriptor;
    uint8_t empty = 0;
    // The 77 is user data chosen by the asker. It must come back unchanged in the response, so
    // that an answer can be matched to its request.
    ASSERT_EQ(zvMessage::RESULT_OK,
              zvMessage::Post(&sender, &receiver, request->m_NameHash, 77, (uintptr_t)request, &empty, 1, 0));
    m_Log.clear();
    EXPECT_TRUE(DispatchAllSockets(m_Collection->m_Collection));
    // An assertion rather than an expectation, because the code below takes the last stored
    // message and needs one to be there.
    ASSERT_EQ((std::vector<std::string>{ "typea:message:transform_response:/asker" }), m_Log);
    const zvMessage::Message& response = m_A.m_Messages.back();
    EXPECT_EQ(77u, response.m_UserData);
    // The response's sender is the instance that was asked, so the roles of the two addresses are
    // swapped.
    EXPECT_EQ(receiver.m_Path, response.m_Sender.m_Path);
    EXPECT_EQ((uintptr_t)zvGameObjectRSF::TransformResponse::m_RSFDescriptor, response.m_Descriptor);
    // These numbers pin the payload layout. From byte 64 each scale field starts 16 bytes after
    // the one before, single floats included, and the last slot ends at 112 + 16 = 128.
    EXPECT_EQ(128u, response.m_DataSize);
    EXPECT_EQ(128u, sizeof(zvGameObjectRSF::TransformResponse));
    EXPECT_EQ(64u, offsetof(zvGameObjectRSF::TransformResponse, m_Scale));
    EXPECT_EQ(80u, offsetof(zvGameObjectRSF::TransformResponse, m_Scale3));
    EXPECT_EQ(96u, offsetof(zvGameObjectRSF::TransformResponse, m_WorldScale));
    EXPECT_EQ(112u, offsetof(zvGameObjectRSF::TransformResponse, m_WorldScale3));
}

TEST_F(DispatchTest, InputFocusMessagesStayAtTheInstance)
{
    HInstance go = MakeInstance(m_Collection, m_Proto, "/go");
    zvMessage::URL receiver;
    receiver.m_Socket = GetMessageSocket(m_Collection);
    receiver.m_Path = zvHashString64("/go");
    // Addressed to a component on purpose: the empty log below shows that "a" never sees the
    // message.
    receiver.m_Fragment = zvHashString64("a");
    const zvRSF::Descriptor* acquire = zvGameObjectRSF::AcquireInputFocus::m_RSFDescriptor;
    uint8_t empty = 0;
    ASSERT_EQ(zvMessage::RESULT_OK,
              zvMessage::Post(0, &receiver, acquire->m_NameHash, 0, (uintptr_t)acquire, &empty, 1, 0));
    m_Log.clear();
    EXPECT_TRUE(DispatchAllSockets(m_Collection->m_Collection));
    EXPECT_TRUE(m_Log.empty());
    // Checked with an assertion before element 0 is read. The stack holds the instance itself, not
    // the component named by the fragment.
    ASSERT_EQ(1u, m_Collection->m_Collection->m_InputFocusStack.Size());
    EXPECT_EQ(go, m_Collection->m_Collection->m_InputFocusStack[0]);

    // Releasing through the same receiver takes the instance off again and leaves the stack empty.
    const zvRSF::Descriptor* release = zvGameObjectRSF::ReleaseInputFocus::m_RSFDescriptor;
    ASSERT_EQ(zvMessage::RESULT_OK,
              zvMessage::Post(0, &receiver, release->m_NameHash, 0, (uintptr_t)release, &empty, 1, 0));
    EXPECT_TRUE(DispatchAllSockets(m_Collection->m_Collection));
    EXPECT_EQ(0u, m_Collection->m_Collection->m_InputFocusStack.Size());
}
