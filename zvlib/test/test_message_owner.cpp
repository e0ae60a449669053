// A socket's owner thread posts without atomic instructions until another thread takes the socket's
// lock. These tests run without the profiler, so that posts take the common path the owner uses.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "message_stamps.h"
#include "zvlib/message_private.h"
#include "zvsdk/zvlib/message.h"

using namespace zvMessage;

// A new socket owned by the calling thread, or 0 (and the test skipped by the caller) where the
// system has no process-wide memory barrier and sockets have no owner.
static HSocket MakeOwnedSocket(const char* name)
{
    HSocket socket = 0;
    EXPECT_EQ(RESULT_OK, NewSocket(name, &socket));
    if (!HasOwner(socket))
    {
        DeleteSocket(socket);
        return 0;
    }
    return socket;
}

#define ZV_SKIP_WITHOUT_OWNER(socket)                                                           \
    if (!(socket))                                                                              \
    GTEST_SKIP() << "no process-wide memory barrier on this system: sockets have no owner"

// Stamped messages as received: producer * 100000 + sequence each, and how many were not whole.
struct Received
{
    std::vector<uint32_t> m_Stamps;
    uint32_t              m_Broken = 0;
};

static void Receive(Message* message, void* user_ptr)
{
    Received* received = (Received*)user_ptr;
    uint32_t producer, sequence;
    if (!ReadStamped(message, &producer, &sequence))
        received->m_Broken++;
    else
        received->m_Stamps.push_back(producer * 100000 + sequence);
}

static void AppendStamps(std::vector<uint32_t>* stamps, uint32_t producer, uint32_t first, uint32_t end)
{
    for (uint32_t s = first; s < end; ++s)
        stamps->push_back(producer * 100000 + s);
}

static void PostRange(HSocket socket, uint32_t producer, uint32_t first, uint32_t end)
{
    for (uint32_t s = first; s < end; ++s)
        ASSERT_EQ(RESULT_OK, PostStamped(socket, producer, s));
}

// Whatever another thread does under the socket's lock ends the ownership, and the owner's posts
// before and after it arrive in order, with the other thread's.
TEST(MessageOwner, AnotherThreadsLockEndsIt)
{
    struct Case
    {
        const char*                  m_What;
        std::function<void(HSocket)> m_Other;
        bool                         m_Posts;        // one message of producer 1 after the owner's 300
        bool                         m_Consumes;     // the owner's posts 200-299 are taken by the other thread
    };
    const Case cases[] = {
        { "post", [](HSocket socket) { PostRange(socket, 1, 0, 1); }, true, false },
        { "consume", [](HSocket socket) { Consume(socket); }, false, true },
        { "has messages", [](HSocket socket) { EXPECT_TRUE(HasMessages(socket)); }, false, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        HSocket socket = MakeOwnedSocket("owned");
        ZV_SKIP_WITHOUT_OWNER(socket);
        // Posts across page ends and a dispatch by the owner leave it the owner.
        Received received;
        PostRange(socket, 0, 0, 200);
        EXPECT_EQ(200u, Dispatch(socket, Receive, &received));
        EXPECT_TRUE(HasOwner(socket));

        PostRange(socket, 0, 200, 300);
        std::thread other([&] { c.m_Other(socket); });
        other.join();
        EXPECT_FALSE(HasOwner(socket));
        PostRange(socket, 0, 300, 400);
        Dispatch(socket, Receive, &received);

        std::vector<uint32_t> expected;
        AppendStamps(&expected, 0, 0, c.m_Consumes ? 200 : 300);
        if (c.m_Posts)
            AppendStamps(&expected, 1, 0, 1);
        AppendStamps(&expected, 0, 300, 400);
        EXPECT_EQ(0u, received.m_Broken);
        EXPECT_EQ(expected, received.m_Stamps);
        DeleteSocket(socket);
    }
}

// The owner keeps posting and dispatching while three threads start posting at a point that varies
// from round to round, the first of them ending the ownership in the middle of the owner's posts:
// every message arrives once, whole, and in its producer's order.
TEST(MessageOwner, OthersJoinWhileTheOwnerPosts)
{
    const uint32_t owner_posts = 3000, other_posts = 800, others = 3, rounds = 60;
    srand(17);
    for (uint32_t round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE(round);
        HSocket socket = MakeOwnedSocket("joined");
        ZV_SKIP_WITHOUT_OWNER(socket);
        std::atomic<bool> go{ false };
        std::vector<std::thread> threads;
        for (uint32_t p = 1; p <= others; ++p)
        {
            threads.emplace_back([&, p] {
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                PostRange(socket, p, 0, other_posts);
            });
        }
        const uint32_t join_at = (uint32_t)rand() % owner_posts;
        Received received;
        for (uint32_t s = 0; s < owner_posts; ++s)
        {
            if (s == join_at)
                go.store(true, std::memory_order_release);
            ASSERT_EQ(RESULT_OK, PostStamped(socket, 0, s));
            if (s % 64 == 63)
                Dispatch(socket, Receive, &received);
        }
        for (std::thread& t : threads)
            t.join();
        Dispatch(socket, Receive, &received);
        EXPECT_FALSE(HasOwner(socket));

        EXPECT_EQ(0u, received.m_Broken);
        EXPECT_EQ(owner_posts + others * other_posts, received.m_Stamps.size());
        std::vector<uint32_t> next(others + 1, 0);
        uint32_t out_of_order = 0;
        for (uint32_t stamp : received.m_Stamps)
        {
            uint32_t producer = stamp / 100000, sequence = stamp % 100000;
            if (producer > others || sequence != next[producer])
                out_of_order++;
            else
                next[producer]++;
        }
        EXPECT_EQ(0u, out_of_order);
        DeleteSocket(socket);
    }
}

// A socket whose owner thread has ended serves the others; a record made a socket again by another
// thread belongs to that thread, and the first owner's cached way to the record ends that ownership
// instead of posting past it.
TEST(MessageOwner, OwnerGoneAndRecordReused)
{
    HSocket socket = 0;
    std::thread maker([&] {
        socket = MakeOwnedSocket("orphan");
        if (socket)
            PostRange(socket, 0, 0, 100);
    });
    maker.join();
    ZV_SKIP_WITHOUT_OWNER(socket);
    EXPECT_TRUE(HasOwner(socket));
    Received received;
    PostRange(socket, 1, 0, 100);
    EXPECT_FALSE(HasOwner(socket));
    EXPECT_EQ(200u, Dispatch(socket, Receive, &received));
    std::vector<uint32_t> expected;
    AppendStamps(&expected, 0, 0, 100);
    AppendStamps(&expected, 1, 0, 100);
    EXPECT_EQ(expected, received.m_Stamps);
    DeleteSocket(socket);

    // This thread makes, uses and deletes "reused"; another thread makes it again (from the same
    // record, the newest free one) and owns it; this thread's next posts end that ownership.
    HSocket first = MakeOwnedSocket("reused");
    ZV_SKIP_WITHOUT_OWNER(first);
    PostRange(first, 0, 0, 10);
    DeleteSocket(first);
    HSocket second = 0;
    std::atomic<bool> made{ false }, posted{ false };
    std::thread other([&] {
        second = MakeOwnedSocket("reused");
        if (second)
            PostRange(second, 2, 0, 50);
        made = true;
        while (!posted)
            std::this_thread::yield();
        if (second)
            PostRange(second, 2, 50, 100);
    });
    while (!made)
        std::this_thread::yield();
    ASSERT_NE(0u, second);
    EXPECT_EQ(first, second);   // the same name hashes alike
    EXPECT_TRUE(HasOwner(second));
    PostRange(second, 3, 0, 100);
    EXPECT_FALSE(HasOwner(second));
    posted = true;
    other.join();
    Received again;
    EXPECT_EQ(200u, Dispatch(second, Receive, &again));
    std::vector<uint32_t> expected_again;
    AppendStamps(&expected_again, 2, 0, 50);
    AppendStamps(&expected_again, 3, 0, 100);
    AppendStamps(&expected_again, 2, 50, 100);
    EXPECT_EQ(0u, again.m_Broken);
    EXPECT_EQ(expected_again, again.m_Stamps);
    DeleteSocket(second);
}
