// The load queue and its loader thread over a directory of files: the ring's 16 slots, freeing out of
// order, the 4 MiB back-pressure, failed reads and preloads, and shutdown with requests waiting.
#include <atomic>
#include <string>
#include <vector>

#include "resource/async/load_queue.h"
#include "rsf/test/proto/rsf_test_rsf.h"
#include "resource_test_util.h"

using namespace zvResourceTest;

namespace
{
    struct LoadQueue : ::testing::Test
    {
        void SetUp() override
        {
            zvResource::NewFactoryParams params;
            m_Factory = zvResource::NewFactory(&params, m_Dir.Path().c_str());
            ASSERT_TRUE(m_Factory);
            m_Queue = zvLoadQueue::CreateQueue(m_Factory);
            // 32 files are twice the ring's 16 slots, so tests have names left to ask for when it
            // is full.
            for (int i = 0; i < 32; ++i)
            {
                // Growing the vector can move the strings and their characters, so all names are
                // added before the first request. A test must not add more while the queue holds
                // pointers into them.
                m_Names.push_back("/f" + std::to_string(i) + ".text");
                m_Dir.Write(m_Names.back().substr(1), "content " + std::to_string(i));
            }
        }

        void TearDown() override
        {
            // The queue goes before the factory that its loader thread reads through. It is null
            // here if the test has deleted it itself.
            if (m_Queue)
                zvLoadQueue::DeleteQueue(m_Queue);
            zvResource::DeleteFactory(m_Factory);
        }

        // The queue keeps the name, not a copy: literals or m_Names only.
        zvLoadQueue::HRequest Begin(const char* name, zvLoadQueue::PreloadInfo* info = 0)
        {
            zvLoadQueue::PreloadInfo none = {};
            return zvLoadQueue::BeginLoad(m_Queue, name, name, info ? info : &none);
        }
        // Passing a std::string is a compile error, because a temporary's characters would be gone
        // while the queue still points at them.
        zvLoadQueue::HRequest Begin(const std::string& name, zvLoadQueue::PreloadInfo* info = 0) = delete;
        zvLoadQueue::HRequest BeginFile(uint32_t index, zvLoadQueue::PreloadInfo* info = 0)
        {
            return Begin(m_Names[index].c_str(), info);
        }

        // Polls until the request is finished (bounded).
        zvLoadQueue::LoadResult Wait(zvLoadQueue::HRequest request, std::string* bytes = 0)
        {
            void* buffer = 0;
            uint32_t size = 0;
            zvLoadQueue::LoadResult result = {};
            for (int i = 0; i < 5000; ++i)
            {
                if (zvLoadQueue::EndLoad(m_Queue, request, &buffer, &size, &result) == zvLoadQueue::RESULT_OK)
                {
                    if (bytes)
                        bytes->assign((const char*)buffer, size);
                    return result;
                }
                usleep(1000);
            }
            ADD_FAILURE() << "load did not finish";
            return result;
        }

        // A single poll without waiting, for checks that a request is still held back. It does not
        // free the request either.
        bool Finished(zvLoadQueue::HRequest request)
        {
            void* buffer;
            uint32_t size;
            zvLoadQueue::LoadResult result;
            return zvLoadQueue::EndLoad(m_Queue, request, &buffer, &size, &result) == zvLoadQueue::RESULT_OK;
        }

        DebugLog                 m_Log;
        TempDir                  m_Dir;
        zvResource::HFactory     m_Factory = 0;
        zvLoadQueue::HQueue      m_Queue = 0;
        std::vector<std::string> m_Names;
    };
}

TEST_F(LoadQueue, SixteenSlots)
{
    std::vector<zvLoadQueue::HRequest> requests;
    for (uint32_t i = 0; i < zvLoadQueue::QUEUE_SLOTS; ++i)
    {
        requests.push_back(BeginFile(i));
        ASSERT_TRUE(requests.back()) << i;
    }
    // Waiting for a load does not make room; only FreeLoad() does, so this holds however fast the
    // loader thread is.
    EXPECT_EQ(0, BeginFile(16)) << "the seventeenth finds no slot";
    for (uint32_t i = 0; i < requests.size(); ++i)
    {
        std::string bytes;
        zvLoadQueue::LoadResult result = Wait(requests[i], &bytes);
        EXPECT_EQ(zvResource::RESULT_OK, result.m_LoadResult);
        EXPECT_EQ(zvResource::RESULT_OK, result.m_PreloadResult) << "no preload function";
        EXPECT_EQ("content " + std::to_string(i), bytes);
    }
    zvLoadQueue::FreeLoad(m_Queue, requests[0]);
    zvLoadQueue::HRequest again = BeginFile(16);
    ASSERT_TRUE(again);
    // Request 0 was the oldest, so freeing it opens exactly one slot. The new request takes it and
    // the ring is full at once.
    EXPECT_EQ(requests[0], again) << "the freed oldest slot is the one reused";
    EXPECT_EQ(0, BeginFile(17));
    Wait(again);
    zvLoadQueue::FreeLoad(m_Queue, again);
    // Starts at 1 because the slot of request 0 was already freed through again.
    for (uint32_t i = 1; i < requests.size(); ++i)
        zvLoadQueue::FreeLoad(m_Queue, requests[i]);
    // Each FreeLoad() has to give back the bytes of its own request, or the back-pressure would
    // slowly close the queue.
    EXPECT_EQ(0u, m_Queue->m_BytesWaiting);
}

TEST_F(LoadQueue, FreeingOutOfOrder)
{
    std::vector<zvLoadQueue::HRequest> requests;
    for (uint32_t i = 0; i < zvLoadQueue::QUEUE_SLOTS; ++i)
        requests.push_back(BeginFile(i));
    // All loads are finished first, so that what follows depends on the order of freeing alone.
    for (zvLoadQueue::HRequest request : requests)
        Wait(request);

    zvLoadQueue::FreeLoad(m_Queue, requests[5]);
    // Slots are given out again from the oldest end: with 5 free but 0 still held, m_Back cannot
    // move.
    EXPECT_EQ(0, BeginFile(20)) << "a newer freed slot waits for the older ones";
    zvLoadQueue::FreeLoad(m_Queue, requests[0]);
    EXPECT_EQ(1u, m_Queue->m_Back);
    zvLoadQueue::HRequest reused = BeginFile(20);
    EXPECT_EQ(requests[0], reused);
    EXPECT_EQ(0, BeginFile(21));
    for (int i = 1; i < 5; ++i)
        zvLoadQueue::FreeLoad(m_Queue, requests[i]);
    // Freeing 1 to 4 moves m_Back from 1 to 5, and slot 5, freed earlier, carries it on to 6.
    EXPECT_EQ(6u, m_Queue->m_Back) << "the slot freed early is passed at once";
    Wait(reused);
    zvLoadQueue::FreeLoad(m_Queue, reused);
    // Request 5 is already free, so the rest begins at 6.
    for (uint32_t i = 6; i < requests.size(); ++i)
        zvLoadQueue::FreeLoad(m_Queue, requests[i]);
}

TEST_F(LoadQueue, LargeFileHoldsTheThreadUntilFreed)
{
    // 5 MiB is 5242880 bytes, above the limit of 4194304, so this one file is enough to stop the
    // thread.
    std::string large(5 * 1024 * 1024, 'x');
    m_Dir.Write("large.text", large);
    zvLoadQueue::HRequest big = Begin("/large.text");
    std::string bytes;
    ASSERT_EQ(zvResource::RESULT_OK, Wait(big, &bytes).m_LoadResult);
    EXPECT_EQ(large.size(), bytes.size());
    // The bytes still count after Wait(): they are released by FreeLoad(), not by reading the
    // result.
    EXPECT_GE(m_Queue->m_BytesWaiting, (uint64_t)zvLoadQueue::MAX_PENDING_DATA);

    zvLoadQueue::HRequest small = BeginFile(0);
    // The thread takes nothing while 4 MiB wait to be claimed.
    for (int i = 0; i < 50; ++i)
    {
        ASSERT_FALSE(Finished(small));
        usleep(1000);
    }
    zvLoadQueue::FreeLoad(m_Queue, big); // wakes it
    EXPECT_EQ(zvResource::RESULT_OK, Wait(small).m_LoadResult);
    zvLoadQueue::FreeLoad(m_Queue, small);
    // Idle again: the large buffer goes back to the heap.
    for (int i = 0; i < 1000 && m_Queue->m_Request[0].m_Buffer.Capacity() > zvLoadQueue::DEFAULT_CAPACITY; ++i)
        usleep(1000);
    // The lock ends with the test body, before TearDown() deletes the queue.
    zvMutex::ScopedLock lock(m_Queue->m_Mutex);
    EXPECT_LE(m_Queue->m_Request[0].m_Buffer.Capacity(), zvLoadQueue::DEFAULT_CAPACITY);
}

// Filled by ProbePreload on the loader thread. The plain fields are read by the test after Wait()
// has reported the request finished. The probe must outlive every request that carries it as
// context.
struct PreloadProbe
{
    std::atomic<int> m_Calls{ 0 };
    zvResource::HPreloadHintInfo m_Hint = 0;
    std::string m_Bytes;
    zvResource::Result m_Result = zvResource::RESULT_OK;
    uint32_t m_SleepMs = 0;
};

static zvResource::Result ProbePreload(const zvResource::ResourcePreloadParams& params)
{
    PreloadProbe* probe = (PreloadProbe*)params.m_Context;
    ++probe->m_Calls;
    probe->m_Hint = params.m_HintInfo;
    probe->m_Bytes.assign((const char*)params.m_Buffer, params.m_BufferSize);
    *params.m_PreloadData = (void*)probe;
    // The sleep keeps the loader thread busy inside the callback, so that other requests are
    // certain to be waiting.
    if (probe->m_SleepMs)
        usleep(probe->m_SleepMs * 1000);
    return probe->m_Result;
}

TEST_F(LoadQueue, ReadAndPreloadResults)
{
    PreloadProbe probe;
    zvLoadQueue::PreloadInfo info = {};
    info.m_Function = ProbePreload;
    info.m_Context = &probe;
    info.m_HintInfo.m_Parent = 7;

    // A file that does not exist: the factory's result, no callback, an empty buffer.
    zvLoadQueue::HRequest missing = Begin("/missing.text", &info);
    // Starts non-empty so that the check below proves an empty result was really assigned.
    std::string bytes = "not empty";
    zvLoadQueue::LoadResult result = Wait(missing, &bytes);
    EXPECT_EQ(zvResource::RESULT_RESOURCE_NOT_FOUND, result.m_LoadResult);
    // PENDING tells a preload that never ran from one that succeeded. Without any function, as in
    // SixteenSlots, the result is OK instead.
    EXPECT_EQ(zvResource::RESULT_PENDING, result.m_PreloadResult);
    EXPECT_EQ(0, result.m_PreloadData);
    EXPECT_EQ("", bytes);
    EXPECT_EQ(0, probe.m_Calls.load());
    zvLoadQueue::FreeLoad(m_Queue, missing);

    // A read that succeeds: the callback sees the bytes and the hint info; its data comes back.
    zvLoadQueue::HRequest found = BeginFile(3, &info);
    result = Wait(found, &bytes);
    EXPECT_EQ(zvResource::RESULT_OK, result.m_LoadResult);
    EXPECT_EQ(zvResource::RESULT_OK, result.m_PreloadResult);
    EXPECT_EQ((void*)&probe, result.m_PreloadData);
    EXPECT_EQ("content 3", probe.m_Bytes);
    // The hint pointer is followed before FreeLoad() ends the request it came with.
    ASSERT_TRUE(probe.m_Hint);
    EXPECT_EQ(7, probe.m_Hint->m_Parent);
    zvLoadQueue::FreeLoad(m_Queue, found);

    // A failed preload: its result, and the bytes are still handed out.
    probe.m_Result = zvResource::RESULT_FORMAT_ERROR;
    // m_Result was changed while no request was outstanding, so the loader thread could not be
    // reading it.
    zvLoadQueue::HRequest failed = BeginFile(4, &info);
    result = Wait(failed, &bytes);
    EXPECT_EQ(zvResource::RESULT_OK, result.m_LoadResult);
    EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, result.m_PreloadResult);
    EXPECT_EQ("content 4", bytes);
    zvLoadQueue::FreeLoad(m_Queue, failed);
}

TEST_F(LoadQueue, DeleteWithRequestsWaiting)
{
    PreloadProbe probe;
    probe.m_SleepMs = 20;
    zvLoadQueue::PreloadInfo info = {};
    info.m_Function = ProbePreload;
    info.m_Context = &probe;
    // Sixteen callbacks of 20 ms would take at least 320 ms, so the queue is deleted long before
    // they could all run.
    for (uint32_t i = 0; i < zvLoadQueue::QUEUE_SLOTS; ++i)
        ASSERT_TRUE(BeginFile(i, &info));
    zvLoadQueue::DeleteQueue(m_Queue);
    // Keeps TearDown() from deleting the queue a second time.
    m_Queue = 0;
    // 0 is allowed as well, as the thread may not have taken up a load yet.
    EXPECT_LE(probe.m_Calls.load(), 1) << "only the load in hand is finished";
}

// Without the fixture, whose scratch directory a death test's child process would leave behind.
TEST(LoadQueueMisuse, IsAnAssertion)
{
    zvResource::NewFactoryParams params;
    // The directory need not exist: a factory is created for it all the same, and the cases give
    // no valid request.
    zvResource::HFactory factory = zvResource::NewFactory(&params, "/nonexistent");
    ASSERT_TRUE(factory);
    zvLoadQueue::HQueue queue = zvLoadQueue::CreateQueue(factory);
    // The queue already runs a thread, and forking then is unreliable. This style runs the test
    // binary anew for each death test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    zvLoadQueue::PreloadInfo info = {};
    // Each case breaks one argument and keeps the others valid, so the expected text names the one
    // assertion that has to fire.
    const zvMisuseCase cases[] = {
        { "null name", [&] { zvLoadQueue::BeginLoad(queue, 0, "/a", &info); }, "name != 0" },
        { "empty name", [&] { zvLoadQueue::BeginLoad(queue, "", "/a", &info); }, "name[0] != 0" },
        { "null path", [&] { zvLoadQueue::BeginLoad(queue, "/a", 0, &info); }, "canonical_path != 0" },
        { "empty path", [&] { zvLoadQueue::BeginLoad(queue, "/a", "", &info); }, "canonical_path[0] != 0" },
    };
    zvExpectMisuse(cases);
    zvLoadQueue::DeleteQueue(queue);
    zvResource::DeleteFactory(factory);
}

// A tree message nested to the deepest level the rsf loader accepts (100), as wire bytes: the leaf
// { name: "x" }, then each level a Tree holding the one below as its only child (field 2).
static std::string DeepestTree()
{
    // 0x0a is field 1 with a length, then length 1 and the character x: 3 bytes.
    std::string tree("\x0a\x01x", 3);
    // The leaf is level one, so 99 wraps make 100 levels.
    for (int level = 1; level < 100; ++level)
    {
        std::string length;
        // Writes the length as a varint: 7 bits per byte, lowest first, the high bit set while
        // more follow. A tree of 129 bytes gives 0x81 0x01; up to 127 one byte is enough.
        for (uint32_t n = (uint32_t)tree.size(); ; n >>= 7)
        {
            length += (char)((n & 0x7f) | (n >= 0x80 ? 0x80 : 0));
            if (n < 0x80)
                break;
        }
        tree = "\x12" + length + tree;
    }
    return tree;
}

// Parses on the loader thread and frees the message at once, since only the result matters.
// m_PreloadData is left untouched.
static zvResource::Result LoadTreePreload(const zvResource::ResourcePreloadParams& params)
{
    void* message = 0;
    zvRSF::Result result = zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &zvRsfTest_Tree_DESCRIPTOR, &message);
    if (result != zvRSF::RESULT_OK)
        return zvResource::RESULT_FORMAT_ERROR;
    zvRSF::FreeMessage(message);
    return zvResource::RESULT_OK;
}

// The loader thread's stack holds the deepest message the loader accepts, in every build.
TEST_F(LoadQueue, DeepestMessageLoadsOnTheLoaderThread)
{
    m_Dir.Write("deep.tree", DeepestTree());
    zvLoadQueue::PreloadInfo info = {};
    info.m_Function = LoadTreePreload;
    zvLoadQueue::HRequest request = Begin("/deep.tree", &info);
    zvLoadQueue::LoadResult result = Wait(request);
    EXPECT_EQ(zvResource::RESULT_OK, result.m_LoadResult);
    // This is the check that counts: m_LoadResult only says that the file was read, while this one
    // says that all 100 levels were parsed on that thread.
    EXPECT_EQ(zvResource::RESULT_OK, result.m_PreloadResult);
    zvLoadQueue::FreeLoad(m_Queue, request);
}
