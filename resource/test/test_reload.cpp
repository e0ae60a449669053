// Hot reload: "reload" messages (encoded by protoc from text) posted to "@resource", reloads by path,
// content from memory, listeners, and what is refused on the socket.
#include <vector>

#include "resource/proto/resource_rsf.h"
#include "resource/resource_private.h"
#include "resource_test_util.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/message.h"

using namespace zvResourceTest;

namespace
{
    // The path starts at the test build directory, so a fixture has to be generated by the build
    // before these tests run.
    std::string ReadFixture(const char* name)
    {
        return zvTest::ReadFile(std::string(ZV_TEST_BINARY_DIR) + "/fixtures/" + name);
    }

    // One record per listener call. The name is copied into a std::string, so a test can read it
    // after the reload has finished, without relying on the callback's pointer.
    struct Heard
    {
        std::string m_Name; // "(null)" for content from memory
        uint64_t    m_Hash;
        // The object itself, unwrapped from the descriptor, so it compares directly with the
        // pointer returned by Load.
        void*       m_Resource;
        void*       m_UserData;
    };

    // The user data is the vector to append to, so tests tell listeners apart by the vector they
    // register. Records keep the order of the calls. The vector must stay alive while a reload can
    // still reach this registration.
    void Listener(const zvResource::ResourceReloadedParams& params)
    {
        std::vector<Heard>* heard = (std::vector<Heard>*)params.m_UserData;
        heard->push_back({ params.m_Name ? params.m_Name : "(null)", params.m_NameHash, params.m_Resource->m_Resource,
                           params.m_UserData });
    }

    // Each test gets a fresh factory on its own directory. The name hides the message type inside
    // the tests, which is why they spell out zvResourceRSF::Reload.
    struct Reload : ::testing::Test
    {
        // A fatal failure in Open during SetUp makes gtest skip the test body, but TearDown still
        // runs, so Close has to cope with a null factory.
        void SetUp() override { Open(zvResource::FACTORY_FLAG_RELOAD); }
        void TearDown() override { Close(); }

        void Open(uint32_t flags)
        {
            zvResource::NewFactoryParams params;
            params.m_Flags = flags;
            m_Factory = zvResource::NewFactory(&params, m_Dir.Path().c_str());
            ASSERT_TRUE(m_Factory);
            ASSERT_EQ(zvResource::RESULT_OK, RegisterText(m_Factory, "texturec", &m_Text));
            ASSERT_EQ(zvResource::RESULT_OK, RegisterText(m_Factory, "fixed", &m_Fixed, false, false));
        }

        // Gives back the one reference taken by each Load, then deletes the factory. Clearing the
        // list and the handle lets a test call Close and Open again in its body without TearDown
        // releasing anything twice.
        void Close()
        {
            for (void* resource : m_Loaded)
                zvResource::Release(m_Factory, resource);
            m_Loaded.clear();
            if (m_Factory)
                zvResource::DeleteFactory(m_Factory);
            m_Factory = 0;
        }

        // Writes the file first, then gets it. Resource paths start with a slash and directory
        // paths do not, so "/tex/a.texturec" is written as "tex/a.texturec". The reference belongs
        // to m_Loaded and is dropped in Close; callers must not release it. EXPECT is used because
        // gtest's fatal assertions need a function returning void.
        void* Load(const std::string& path, const std::string& content)
        {
            m_Dir.Write(path.substr(1), content);
            void* resource = 0;
            EXPECT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, path.c_str(), &resource)) << path;
            m_Loaded.push_back(resource);
            return resource;
        }

        // Posts raw payload bytes to "@resource" and dispatches the socket.
        void PostAndUpdate(uintptr_t descriptor, const void* payload, uint32_t size)
        {
            zvMessage::URL receiver;
            ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::GetSocket("@resource", &receiver.m_Socket));
            // The message id is "reload" for every caller; only the descriptor and the payload
            // vary. Tests of foreign messages depend on this.
            ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(0, &receiver, zvHashString64("reload"), 0, descriptor,
                                                            payload, size, 0));
            // The message is handled inside this call, so callers can check contents, logs and
            // listeners as soon as it returns.
            zvResource::UpdateFactory(m_Factory);
        }

        // The fixture loaded as the poster does: one block with offsets for pointers.
        std::vector<uint8_t> ReloadPayload(const char* fixture)
        {
            std::string wire = ReadFixture(fixture);
            EXPECT_FALSE(wire.empty()) << fixture;
            void* message = 0;
            uint32_t size = 0;
            // With this option the pointer fields hold offsets from the start of the block, so the
            // bytes stay valid when copied to another address. The returned size covers the whole
            // block, strings included, not just the struct.
            EXPECT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(wire.data(), (uint32_t)wire.size(),
                                                           zvResourceRSF::Reload::m_RSFDescriptor, &message,
                                                           zvRSF::OPTION_OFFSET_POINTERS, &size));
            std::vector<uint8_t> payload((uint8_t*)message, (uint8_t*)message + size);
            zvRSF::FreeMessage(message);
            return payload;
        }

        DebugLog             m_Log;
        TempDir              m_Dir;
        // The factory's types use these two objects through their addresses. TearDown deletes the
        // factory before the members are destroyed, so they outlive it.
        TextType             m_Text;
        TextType             m_Fixed; // no recreate callback
        zvResource::HFactory m_Factory = 0;
        // One entry per Load, in call order; tests may index it.
        std::vector<void*>   m_Loaded;
    };
}

TEST_F(Reload, MessageReloadsTwoResourcesAndListenersHear)
{
    void* a = Load("/tex/a.texturec", "a1");
    void* b = Load("/tex/b.texturec", "b1");
    std::vector<Heard> heard;
    zvResource::RegisterResourceReloadedCallback(m_Factory, Listener, &heard);

    // The files change only after loading, so new content can come from nowhere but a reload.
    m_Dir.Write("tex/a.texturec", "a2 longer");
    m_Dir.Write("tex/b.texturec", "b2");
    std::vector<uint8_t> payload = ReloadPayload("reload_two.bin");
    PostAndUpdate((uintptr_t)zvResourceRSF::Reload::m_RSFDescriptor, payload.data(), (uint32_t)payload.size());

    // Same objects, new content.
    EXPECT_EQ("a2 longer", Text(a));
    EXPECT_EQ("b2", Text(b));
    EXPECT_EQ(2, m_Text.m_Recreates.load());
    EXPECT_TRUE(m_Log.Contains("INFO:RESOURCE: /tex/a.texturec was successfully reloaded."));
    EXPECT_TRUE(m_Log.Contains("INFO:RESOURCE: /tex/b.texturec was successfully reloaded."));
    // One call per resource, in the order of the paths in the message.
    ASSERT_EQ(2u, heard.size());
    EXPECT_EQ("/tex/a.texturec", heard[0].m_Name);
    EXPECT_EQ(zvHashString64("/tex/a.texturec"), heard[0].m_Hash);
    EXPECT_EQ(a, heard[0].m_Resource);
    EXPECT_EQ("/tex/b.texturec", heard[1].m_Name);
    EXPECT_EQ(b, heard[1].m_Resource);

    // Identity, count and size on disc follow.
    zvResource::SResourceDescriptor descriptor;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::GetDescriptor(m_Factory, "/tex/a.texturec", &descriptor));
    EXPECT_EQ(1u, descriptor.m_ReferenceCount);
    // "a2 longer" has 9 characters; the 2 of the first load has been replaced.
    EXPECT_EQ(9u, descriptor.m_ResourceSizeOnDisc);
    // The vector is a local, while the factory lives until TearDown.
    zvResource::UnregisterResourceReloadedCallback(m_Factory, Listener, &heard);
}

TEST_F(Reload, PathsFarIntoThePayload)
{
    // Must equal the path in the fixture exactly: 5 + 60 characters, four times 61, then 11 for
    // the file name, 320 in all.
    std::string far_a = "/far/" + std::string(60, 'd');
    for (int i = 0; i < 4; ++i)
        far_a += "/" + std::string(60, 'd');
    far_a += "/a.texturec";
    void* a = Load(far_a, "old");
    void* b = Load("/far/b.texturec", "old");
    m_Dir.Write(far_a.substr(1), "new a");
    m_Dir.Write("far/b.texturec", "new b");
    std::vector<uint8_t> payload = ReloadPayload("reload_far.bin");
    // Checks that the fixture is big enough for the test to mean something: beyond 256 bytes an
    // offset no longer fits in one byte.
    ASSERT_GT(payload.size(), 256u + 16u);
    PostAndUpdate((uintptr_t)zvResourceRSF::Reload::m_RSFDescriptor, payload.data(), (uint32_t)payload.size());
    EXPECT_EQ("new a", Text(a));
    EXPECT_EQ("new b", Text(b));
}

TEST_F(Reload, MalformedPayloadsAreRefused)
{
    void* a = Load("/tex/a.texturec", "a1");
    m_Dir.Write("tex/a.texturec", "a2");
    std::vector<uint8_t> good = ReloadPayload("reload_two.bin");
    zvResourceRSF::Reload header;
    // Copied out rather than cast, since the byte vector is not a Reload object. Its data pointer
    // is really an offset, here the position of the first path entry in the payload.
    memcpy(&header, good.data(), sizeof(header));
    uint64_t array_offset = (uint64_t)(uintptr_t)header.m_Resources.m_Data;

    struct Case { const char* what; std::function<void(std::vector<uint8_t>&)> corrupt; };
    const Case cases[] = {
        { "array beyond the payload", [&](std::vector<uint8_t>& p) {
              uint64_t far = p.size() + 8; memcpy(p.data() + offsetof(zvResourceRSF::Reload, m_Resources), &far, 8); } },
        { "count beyond the payload", [&](std::vector<uint8_t>& p) {
              // The count follows the 8-byte data pointer. With 8-byte entries, 1 << 30 of them
              // take 2^33 bytes, a product that would wrap to 0 in 32 bits and seem to fit.
              uint32_t count = 1u << 30;
              memcpy(p.data() + offsetof(zvResourceRSF::Reload, m_Resources) + 8, &count, 4); } },
        { "string beyond the payload", [&](std::vector<uint8_t>& p) {
              // Overwrites the first entry of the array, so the very first path points outside the
              // payload.
              uint64_t far = 1ull << 40; memcpy(p.data() + array_offset, &far, 8); } },
        { "string without its terminator", [&](std::vector<uint8_t>& p) { p.resize(p.size() - 1); } },
        { "shorter than the message", [&](std::vector<uint8_t>& p) { p.resize(4); } },
    };
    for (const Case& c : cases)
    {
        // A new copy each time, so one case's damage does not carry over. The log is cleared for
        // the same reason: the error must come from this case.
        std::vector<uint8_t> payload = good;
        c.corrupt(payload);
        m_Log.Clear();
        PostAndUpdate((uintptr_t)zvResourceRSF::Reload::m_RSFDescriptor, payload.data(), (uint32_t)payload.size());
        EXPECT_TRUE(m_Log.Contains("ERROR:RESOURCE: Malformed 'reload' message sent to socket '@resource'.")) << c.what;
    }
    // Only the cut-off terminator damaged the last path alone: the first one was reloaded before it.
    EXPECT_EQ("a2", Text(a));
    // The total over all five cases: the other four are refused before any path is reloaded.
    EXPECT_EQ(1, m_Text.m_Recreates.load());
}

TEST_F(Reload, OtherMessagesAreLoggedAndDropped)
{
    uint8_t bytes[4] = { 1, 2, 3, 4 };
    PostAndUpdate(0, bytes, sizeof(bytes));
    EXPECT_TRUE(m_Log.Contains("ERROR:RESOURCE: Only system messages can be sent to the '@resource' socket.\n"));

    // The id posted is still "reload", yet the log names play_sound: the handler goes by the
    // descriptor, not by the message id.
    zvRSF::Descriptor play_sound = { 1, 0, "play_sound", zvHashString64("play_sound"), 4, 0, 0, 0 };
    PostAndUpdate((uintptr_t)&play_sound, bytes, sizeof(bytes));
    EXPECT_TRUE(m_Log.Contains("ERROR:RESOURCE: Unknown message 'play_sound' sent to socket '@resource'.\n"));
}

TEST_F(Reload, ReloadByPathOutcomes)
{
    // The order matters: the checks at the end find the "gone" resource as m_Loaded[1].
    Load("/tex/a.texturec", "a");
    Load("/tex/gone.texturec", "gone");
    Load("/f/x.fixed", "x");
    // Only the file disappears; the resource stays loaded. Its reload gives the same result and
    // log line as a path never loaded, and only the returned descriptor differs.
    m_Dir.Remove("tex/gone.texturec");
    struct Case { const char* path; zvResource::Result expect; const char* line; };
    static const Case cases[] = {
        { "/tex/a.texturec", zvResource::RESULT_OK, "INFO:RESOURCE: /tex/a.texturec was successfully reloaded." },
        { "//tex//a.texturec", zvResource::RESULT_OK, "INFO:RESOURCE: //tex//a.texturec was successfully reloaded." },
        { "/tex/never.texturec", zvResource::RESULT_RESOURCE_NOT_FOUND,
          "ERROR:RESOURCE: /tex/never.texturec could not be reloaded since it was never loaded before." },
        { "/tex/gone.texturec", zvResource::RESULT_RESOURCE_NOT_FOUND,
          "ERROR:RESOURCE: /tex/gone.texturec could not be reloaded since it was never loaded before." },
        { "/f/x.fixed", zvResource::RESULT_NOT_SUPPORTED, "WARNING:RESOURCE: Reloading of resource type fixed not supported." },
    };
    for (const Case& c : cases)
    {
        m_Log.Clear();
        // Starts as a non-null dummy, so a null afterwards proves that ReloadResource wrote it.
        // That is expected only for the path that was never loaded.
        zvResource::SResourceDescriptor* descriptor = (zvResource::SResourceDescriptor*)1;
        EXPECT_EQ(c.expect, zvResource::ReloadResource(m_Factory, c.path, &descriptor)) << c.path;
        EXPECT_TRUE(m_Log.Contains(c.line)) << c.line;
        EXPECT_EQ(strstr(c.path, "never") == 0, descriptor != 0) << c.path;
    }
    EXPECT_EQ("gone", Text(m_Loaded[1])) << "a failed reload leaves the content";
    // Reloading, even when it fails, leaves the reference count as it was.
    EXPECT_EQ(1u, zvResource::GetRefCount(m_Factory, m_Loaded[1]));
}

TEST_F(Reload, ListenersRegisteredTwiceAndUnregistered)
{
    Load("/tex/a.texturec", "a");
    std::vector<Heard> heard;
    zvResource::RegisterResourceReloadedCallback(m_Factory, Listener, &heard);
    // Equal pairs are not merged: the reload below calls this one twice, giving 2 records in heard
    // and 1 in other.
    zvResource::RegisterResourceReloadedCallback(m_Factory, Listener, &heard);
    std::vector<Heard> other;
    zvResource::RegisterResourceReloadedCallback(m_Factory, Listener, &other);
    // The descriptor output is optional; null is passed when it is not wanted.
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/tex/a.texturec", 0));
    EXPECT_EQ(2u, heard.size());
    EXPECT_EQ(1u, other.size());

    zvResource::UnregisterResourceReloadedCallback(m_Factory, Listener, &heard);
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/tex/a.texturec", 0));
    EXPECT_EQ(2u, heard.size()) << "one unregister removes every equal pair";
    EXPECT_EQ(2u, other.size());

    // More listeners than the list first holds.
    std::vector<std::vector<Heard>> many(300);
    // The vector has its full size already, so the element addresses registered here do not move.
    for (auto& h : many)
        zvResource::RegisterResourceReloadedCallback(m_Factory, Listener, &h);
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/tex/a.texturec", 0));
    for (auto& h : many)
        EXPECT_EQ(1u, h.size());
}

TEST_F(Reload, SetResourceFromMemory)
{
    void* a = Load("/tex/a.texturec", "a");
    std::vector<Heard> heard;
    zvResource::RegisterResourceReloadedCallback(m_Factory, Listener, &heard);
    uint64_t hash = zvHashString64("/tex/a.texturec");

    char bytes[] = "from bytes";
    // 10 is the length of "from bytes" without the terminator.
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::SetResource(m_Factory, hash, bytes, 10));
    EXPECT_EQ("from bytes", Text(a));
    char message[] = "from a message";
    // This overload takes no size, so the type has to know what the pointer refers to; here it is
    // a terminated string.
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::SetResource(m_Factory, hash, (void*)message));
    EXPECT_EQ("from a message", Text(a));
    ASSERT_EQ(2u, heard.size());
    // Content from memory is addressed by hash, so there is no path to report and listeners must
    // identify the resource by its hash.
    EXPECT_EQ("(null)", heard[0].m_Name);
    EXPECT_EQ(hash, heard[0].m_Hash);

    EXPECT_EQ(zvResource::RESULT_RESOURCE_NOT_FOUND, zvResource::SetResource(m_Factory, hash + 1, bytes, 10));
    EXPECT_EQ(zvResource::RESULT_RESOURCE_NOT_FOUND, zvResource::SetResource(m_Factory, hash + 1, (void*)message));
    EXPECT_EQ(2u, heard.size()) << "no listener for a hash that is not loaded";
    void* fixed = Load("/f/x.fixed", "x");
    (void)fixed;
    EXPECT_EQ(zvResource::RESULT_NOT_SUPPORTED, zvResource::SetResource(m_Factory, zvHashString64("/f/x.fixed"), bytes, 10));
    // The size on disc is a file's, not memory's.
    zvResource::SResourceDescriptor descriptor;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::GetDescriptor(m_Factory, "/tex/a.texturec", &descriptor));
    // Still 1, for the "a" in the file, although the content is now 14 characters long.
    EXPECT_EQ(1u, descriptor.m_ResourceSizeOnDisc);
}

// A type whose recreate makes a new object and parks the old one for the factory to destroy.
static int g_SwapDestroys = 0;
static zvResource::Result SwapRecreate(const zvResource::ResourceRecreateParams& params)
{
    TextResource* fresh = new TextResource();
    fresh->m_Text.assign((const char*)params.m_Buffer, params.m_BufferSize);
    fresh->m_Version = 1;
    // The old object must be parked before m_Resource is overwritten, or its only pointer here
    // would be lost.
    params.m_Resource->m_PrevResource = params.m_Resource->m_Resource;
    params.m_Resource->m_Resource = fresh;
    return zvResource::RESULT_OK;
}
static zvResource::Result SwapDestroy(const zvResource::ResourceDestroyParams& params)
{
    ++g_SwapDestroys;
    // Deletes whatever m_Resource holds, so for a parked object the factory has to present the old
    // pointer there and keep the new one intact.
    delete (TextResource*)params.m_Resource->m_Resource;
    return zvResource::RESULT_OK;
}

TEST_F(Reload, RecreateThatCannotKeepTheAddress)
{
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::RegisterType(m_Factory, "swap", &m_Text, 0, TextCreate, 0,
                                                              SwapDestroy, SwapRecreate));
    m_Dir.Write("s.swap", "one");
    void* resource = 0;
    // Load is not used here: the address changes on reload, and Close would then release the stale
    // pointer kept in m_Loaded.
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/s.swap", &resource));
    m_Dir.Write("s.swap", "two");
    // The counter is a global, so it is reset just before the reload being measured.
    g_SwapDestroys = 0;
    zvResource::SResourceDescriptor* descriptor = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/s.swap", &descriptor));
    EXPECT_EQ(1, g_SwapDestroys) << "the parked object is destroyed";
    EXPECT_EQ(0, descriptor->m_PrevResource);
    EXPECT_EQ("two", Text(descriptor->m_Resource));
    uint64_t hash = 0;
    // Looking up by address works with the new object, so the factory's address lookup followed
    // the swap.
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::GetPath(m_Factory, descriptor->m_Resource, &hash));
    EXPECT_EQ(zvHashString64("/s.swap"), hash);
    // Released through the new address, as resource now points to a deleted object. This was the
    // last reference, so the second destroy follows.
    zvResource::Release(m_Factory, descriptor->m_Resource);
    EXPECT_EQ(2, g_SwapDestroys);
}

// Without reload support there is no path table for reloads from disc, but replaced content is still
// announced: holders of data inside a resource would otherwise read what the replacement freed.
TEST_F(Reload, WithoutReloadSupportReplacementsStillReachListeners)
{
    // SetUp has already opened a factory with reload support; it is replaced by one without the
    // flag.
    Close();
    Open(0);
    void* a = Load("/tex/a.texturec", "a");
    std::vector<Heard> heard;
    zvResource::RegisterResourceReloadedCallback(m_Factory, Listener, &heard);
    uint64_t hash = zvHashString64("/tex/a.texturec");
    char bytes[] = "from bytes";
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::SetResource(m_Factory, hash, bytes, 10));
    EXPECT_EQ("from bytes", Text(a));
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(hash, heard[0].m_Hash);
    EXPECT_EQ(a, heard[0].m_Resource);
    zvResource::UnregisterResourceReloadedCallback(m_Factory, Listener, &heard);
    // The replacement still succeeds after unregistering; only the notification stops.
    EXPECT_EQ(zvResource::RESULT_OK, zvResource::SetResource(m_Factory, hash, bytes, 10));
    EXPECT_EQ(1u, heard.size());
    EXPECT_EQ(0, m_Factory->m_ResourceHashToFilename);
}
