// The live update worker thread: stores are served one at a time and delivered one per frame on the
// main thread, in the order they were queued; a loader holding the factory's load mutex delays
// delivery; Finalize drops what is queued without callbacks.
#include <atomic>
#include <thread>

#include "liveupdate_test_util.h"

using lu_test::Engine;
using lu_test::ReadFile;

class WorkerTest : public ::testing::Test
{
protected:
    static const int COUNT = 40; // more than the queues' first room of 32

    static void SetUpTestSuite()
    {
        lu_test::SetEngineVersion(lu_test::ENGINE_VERSION);
        s_Project = new lu_test::Project();
        lu_test::Project& p = *s_Project;
        lu_test::Contents contents = {{"/main.collectionc", "main"}};
        for (int i = 0; i < COUNT; ++i)
            contents["/lu/r" + std::to_string(100 + i) + ".scriptc"] = "resource number " + std::to_string(i);
        p.WriteInput("in", contents);
        p.Bundle("in", "b", p.Key("key"), {"--exclude", "/lu/*"}, "d");
    }

    static void TearDownTestSuite()
    {
        delete s_Project;
        s_Project = 0;
    }

    static std::string Url(int i) { return "/lu/r" + std::to_string(100 + i) + ".scriptc"; }

    void SetUp() override
    {
        m_Engine.reset(new Engine(s_Project->Path("b/game.zvmanifest")));
        ASSERT_TRUE(m_Engine->Factory());
        for (int i = 0; i < COUNT; ++i)
        {
            m_Digests.push_back(lu_test::DigestOf(s_Project->Path("b/game.zvmanifest"), Url(i)));
            m_Downloads.push_back(ReadFile(s_Project->Path("d/" + m_Digests.back())));
            m_Resources.push_back(lu_test::Wrap(m_Downloads.back()));
        }
    }

    void TearDown() override { m_Engine.reset(); }

    void Queue(int i, lu_test::Callbacks& callbacks)
    {
        ASSERT_EQ(zvLiveUpdate::RESULT_OK,
                  zvLiveUpdate::StoreResourceAsync(zvLiveUpdate::GetCurrentManifest(), m_Digests[i].c_str(),
                                                   (uint32_t)m_Digests[i].size(), &m_Resources[i],
                                                   lu_test::Callbacks::Callback, callbacks.Tag(i)));
    }

    lu_test::ScratchHome                                m_Home;
    std::unique_ptr<Engine>                             m_Engine;
    std::vector<std::string>                            m_Digests;
    std::vector<std::string>                            m_Downloads;
    std::vector<zvResourceArchive::LiveUpdateResource> m_Resources;
    static lu_test::Project*                            s_Project;
};

lu_test::Project* WorkerTest::s_Project;

TEST_F(WorkerTest, OneDeliveryPerFrameInHandOverOrder)
{
    lu_test::Callbacks callbacks;
    // Handed over in separate frames: served in that order.
    Queue(0, callbacks);
    zvLiveUpdate::Update();
    Queue(1, callbacks);
    ASSERT_TRUE(lu_test::Pump(callbacks, 2));
    EXPECT_EQ((std::vector<int>{0, 1}), callbacks.m_Order);

    // Handed over together: still in order, each in its own frame.
    Queue(2, callbacks);
    Queue(3, callbacks);
    size_t before = 0;
    for (int frame = 0; frame < 20000 && callbacks.m_Order.size() < 4; ++frame)
    {
        before = callbacks.m_Order.size();
        zvLiveUpdate::Update();
        EXPECT_LE(callbacks.m_Order.size(), before + 1) << "two deliveries in one frame";
        zvTime::Sleep(200);
    }
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), callbacks.m_Order);

    // Many at once, beyond the first room of the queues: every one stored, each on the index before.
    for (int i = 4; i < COUNT; ++i)
        Queue(i, callbacks);
    ASSERT_TRUE(lu_test::Pump(callbacks, COUNT));
    for (int i = 0; i < COUNT; ++i)
        EXPECT_EQ(i, callbacks.m_Order[i]);
    for (int i = 0; i < COUNT; ++i)
    {
        EXPECT_TRUE(callbacks.m_Results[i]) << i;
        std::string have;
        ASSERT_TRUE(m_Engine->Load(Url(i), &have)) << i;
        EXPECT_EQ("resource number " + std::to_string(i), have);
    }
    // A second store of a digest already stored is refused.
    Queue(0, callbacks);
    ASSERT_TRUE(lu_test::Pump(callbacks, COUNT + 1));
    EXPECT_FALSE(callbacks.m_Results[0]);
}

TEST_F(WorkerTest, DeliveryWaitsForTheLoadMutex)
{
    zvMutex::HMutex load_mutex = zvResource::GetLoadMutex(m_Engine->Factory());
    std::atomic<bool> held(false);
    std::atomic<bool> release(false);
    std::thread loader([&] {
        zvMutex::Lock(load_mutex);
        held = true;
        while (!release)
            zvTime::Sleep(100);
        zvMutex::Unlock(load_mutex);
    });
    while (!held)
        zvTime::Sleep(100);

    lu_test::Callbacks callbacks;
    Queue(0, callbacks);
    // The worker stores without delivering for as long as the loader holds the mutex.
    for (int frame = 0; frame < 200; ++frame)
    {
        zvLiveUpdate::Update();
        zvTime::Sleep(500);
    }
    EXPECT_TRUE(callbacks.m_Order.empty());
    release = true;
    loader.join();
    ASSERT_TRUE(lu_test::Pump(callbacks, 1));
    EXPECT_TRUE(callbacks.m_Results[0]);
    std::string have;
    EXPECT_TRUE(m_Engine->Load(Url(0), &have));
}

TEST_F(WorkerTest, FinalizeDropsQueuedStoresWithoutCallbacks)
{
    lu_test::Callbacks callbacks;
    for (int i = 0; i < 8; ++i)
        Queue(i, callbacks);
    zvLiveUpdate::Update(); // handed over; the worker is on the first
    m_Engine.reset();
    EXPECT_TRUE(callbacks.m_Order.empty());
    // Not running: refused at once, and no callback ever.
    EXPECT_NE(zvLiveUpdate::RESULT_OK,
              zvLiveUpdate::StoreResourceAsync(zvLiveUpdate::GetCurrentManifest(), m_Digests[0].c_str(), 40,
                                               &m_Resources[0], lu_test::Callbacks::Callback, callbacks.Tag(0)));
    zvLiveUpdate::Update();
    EXPECT_TRUE(callbacks.m_Order.empty());
}
