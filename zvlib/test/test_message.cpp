#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "alloc_count.h"
#include "bounded_run.h"
#include "expect_assert.h"
#include "log_capture.h"
#include "message_stamps.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/message.h"

using namespace zvMessage;

// The profiler runs for the whole binary, as in a debug engine, so that every post and dispatch also
// goes through its profiling sites.
struct ProfilerEnvironment : ::testing::Environment
{
    void SetUp() override { zvProfile::Initialize(256, 16384, 128); }
};
static ::testing::Environment* const g_ProfilerEnvironment =
    ::testing::AddGlobalTestEnvironment(new ProfilerEnvironment);

static HSocket MakeSocket(const char* name)
{
    HSocket socket = 0;
    EXPECT_EQ(RESULT_OK, NewSocket(name, &socket));
    return socket;
}

static URL UrlOf(HSocket socket)
{
    URL url;
    url.m_Socket = socket;
    return url;
}

static Result PostId(HSocket socket, zvhash_t id, const void* data = 0, uint32_t size = 0,
                     MessageDestroyCallback destroy = 0, uintptr_t user_data = 0)
{
    URL receiver = UrlOf(socket);
    return Post(0, &receiver, id, user_data, 0, data, size, destroy);
}

// What the callbacks saw, in call order: "d<id>" for a dispatch, "x<id>" for a destroy.
static std::vector<std::string> g_Events;

static void RecordDispatch(Message* message, void*)
{
    g_Events.push_back("d" + std::to_string(message->m_Id));
}

static void RecordDestroy(Message* message)
{
    g_Events.push_back("x" + std::to_string(message->m_Id));
}

TEST(MessageSocket, LookupBeforeAnySocket)
{
    HSocket socket = 0;
    EXPECT_EQ(RESULT_NAME_OK_SOCKET_NOT_FOUND, GetSocket("not_yet", &socket));
    EXPECT_EQ(zvHashString64("not_yet"), socket);
    EXPECT_FALSE(IsSocketValid(socket));
}

TEST(MessageSocket, InvalidNames)
{
    const char* names[] = { 0, "", "a:b", "a#b", ":", "#" };
    for (const char* name : names)
    {
        HSocket socket = 1234;
        EXPECT_EQ(RESULT_INVALID_SOCKET_NAME, NewSocket(name, &socket)) << (name ? name : "(null)");
        EXPECT_EQ(RESULT_INVALID_SOCKET_NAME, GetSocket(name, &socket)) << (name ? name : "(null)");
        EXPECT_EQ(1234u, socket);
    }
}

TEST(MessageSocket, Lifecycle)
{
    HSocket socket = MakeSocket("lifecycle");
    EXPECT_EQ(zvHashString64("lifecycle"), socket);
    EXPECT_TRUE(IsSocketValid(socket));
    EXPECT_STREQ("lifecycle", GetSocketName(socket));
    EXPECT_FALSE(HasMessages(socket));

    HSocket again = 0;
    EXPECT_EQ(RESULT_SOCKET_EXISTS, NewSocket("lifecycle", &again));
    EXPECT_EQ(0u, again);
    EXPECT_EQ(RESULT_OK, GetSocket("lifecycle", &again));
    EXPECT_EQ(socket, again);

    EXPECT_EQ(RESULT_OK, PostId(socket, 1));
    EXPECT_TRUE(HasMessages(socket));

    EXPECT_EQ(RESULT_OK, DeleteSocket(socket));
    EXPECT_FALSE(IsSocketValid(socket));
    EXPECT_EQ(0, GetSocketName(socket));
    EXPECT_FALSE(HasMessages(socket));
    EXPECT_EQ(RESULT_SOCKET_NOT_FOUND, DeleteSocket(socket));
    EXPECT_EQ(RESULT_SOCKET_NOT_FOUND, PostId(socket, 1));
    EXPECT_EQ(0u, Dispatch(socket, RecordDispatch, 0));

    EXPECT_FALSE(IsSocketValid(0));
    EXPECT_FALSE(HasMessages(0));
    EXPECT_EQ(RESULT_SOCKET_NOT_FOUND, Post(0, 0, 1, 0, 0, 0, 0, 0));
}

// A static owner destroyed after the socket table (constructed before it, so destroyed later) that
// still uses the bus from its destructor. It ends the process itself with the verdict.
struct LateSocketOwner
{
    HSocket m_Socket = 0;
    bool    m_Armed = false;
    ~LateSocketOwner()
    {
        if (!m_Armed)
            return;
        HSocket found = 0;
        HSocket made = 0;
        bool ok = DeleteSocket(m_Socket) == RESULT_SOCKET_NOT_FOUND;
        ok = ok && GetSocket("late_owner", &found) == RESULT_NAME_OK_SOCKET_NOT_FOUND && found == m_Socket;
        ok = ok && GetSocketName(m_Socket) == 0;
        ok = ok && !IsSocketValid(m_Socket);
        ok = ok && NewSocket("late_owner_2", &made) == RESULT_SOCKET_OUT_OF_RESOURCES && made == 0;
        _exit(ok ? 0 : 3);
    }
};
__attribute__((init_priority(101))) static LateSocketOwner g_LateSocketOwner;

TEST(MessageSocket, UsableFromStaticOwnerAtExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_LateSocketOwner.m_Socket = MakeSocket("late_owner");
            g_LateSocketOwner.m_Armed = true;
            exit(7);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MessageSocket, TableFull)
{
    LogCapture log;
    std::vector<HSocket> sockets;
    for (int i = 0; i < 256; ++i)
    {
        std::string name = "full_" + std::to_string(i);
        sockets.push_back(MakeSocket(name.c_str()));
    }
    HSocket extra = 0;
    EXPECT_EQ(RESULT_SOCKET_OUT_OF_RESOURCES, NewSocket("full_extra", &extra));
    EXPECT_EQ(0u, extra);
    EXPECT_TRUE(log.Contains("full_extra"));

    // A deleted socket frees its place at once.
    EXPECT_EQ(RESULT_OK, DeleteSocket(sockets.back()));
    sockets.back() = MakeSocket("full_extra");
    for (HSocket socket : sockets)
        EXPECT_EQ(RESULT_OK, DeleteSocket(socket));
}

TEST(MessageDispatch, EmptyQueue)
{
    HSocket socket = MakeSocket("empty");
    g_Events.clear();
    EXPECT_EQ(0u, Dispatch(socket, RecordDispatch, 0));
    EXPECT_TRUE(g_Events.empty());
    DeleteSocket(socket);
}

static void CheckFields(Message* message, void* user_ptr)
{
    std::vector<Message>* seen = (std::vector<Message>*)user_ptr;
    EXPECT_EQ(0u, (uintptr_t)message->m_Data % 16);
    for (uint32_t i = 0; i < message->m_DataSize; ++i)
        ASSERT_EQ((uint8_t)(message->m_Id + i), message->m_Data[i]);
    seen->push_back(*message);
}

TEST(MessageDispatch, FieldsAndOrder)
{
    HSocket socket = MakeSocket("fields");
    URL sender = UrlOf(zvHashString64("somewhere"));
    sender.m_Path = 11;
    sender.m_Fragment = 12;
    sender.m_FunctionRef = 13;
    URL receiver = UrlOf(socket);
    receiver.m_Path = 21;
    receiver.m_Fragment = 22;

    const uint32_t sizes[] = { 0, 1, 64, 1000, MAX_MESSAGE_DATA_SIZE };
    uint8_t data[MAX_MESSAGE_DATA_SIZE];
    for (uint32_t i = 0; i < 5; ++i)
    {
        for (uint32_t j = 0; j < sizeof(data); ++j)
            data[j] = (uint8_t)(100 + i + j);
        const URL* from = i % 2 ? &sender : 0;
        ASSERT_EQ(RESULT_OK, Post(from, &receiver, 100 + i, 200 + i, 300 + i, i == 0 ? 0 : data, sizes[i], RecordDestroy));
    }

    std::vector<Message> seen;
    g_Events.clear();
    EXPECT_EQ(5u, Dispatch(socket, CheckFields, &seen));
    ASSERT_EQ(5u, seen.size());
    for (uint32_t i = 0; i < 5; ++i)
    {
        const Message& m = seen[i];
        EXPECT_EQ(100 + i, m.m_Id);
        EXPECT_EQ(200 + i, m.m_UserData);
        EXPECT_EQ(300 + i, m.m_Descriptor);
        EXPECT_EQ(sizes[i], m.m_DataSize);
        EXPECT_EQ(socket, m.m_Receiver.m_Socket);
        EXPECT_EQ(21u, m.m_Receiver.m_Path);
        EXPECT_EQ(22u, m.m_Receiver.m_Fragment);
        if (i % 2)
        {
            EXPECT_EQ(sender.m_Socket, m.m_Sender.m_Socket);
            EXPECT_EQ(11u, m.m_Sender.m_Path);
            EXPECT_EQ(12u, m.m_Sender.m_Fragment);
            EXPECT_EQ(13, m.m_Sender.m_FunctionRef);
        }
        else
        {
            EXPECT_EQ(0u, m.m_Sender.m_Socket);
            EXPECT_EQ(0u, m.m_Sender.m_Path);
            EXPECT_EQ(0u, m.m_Sender.m_Fragment);
            EXPECT_EQ(0, m.m_Sender.m_FunctionRef);
        }
    }
    EXPECT_EQ((std::vector<std::string>{ "x100", "x101", "x102", "x103", "x104" }), g_Events);
    EXPECT_FALSE(HasMessages(socket));
    DeleteSocket(socket);
}

// Checks every header field of the messages posted by ShortAndFullRecordsAlike, then overwrites the
// header, as a callback may: the next message's header must not show it.
static void CheckAndScribble(Message* message, void* user_ptr)
{
    std::vector<Message>* seen = (std::vector<Message>*)user_ptr;
    EXPECT_EQ(0u, (uintptr_t)message->m_Data % 16);
    EXPECT_EQ(nullptr, message->m_Next);
    for (uint32_t i = 0; i < message->m_DataSize; ++i)
        ASSERT_EQ((uint8_t)(message->m_Id + i), message->m_Data[i]);
    seen->push_back(*message);
    // All but the destroy callback, which the dispatch calls next.
    MessageDestroyCallback destroy = message->m_DestroyCallback;
    memset((void*)message, 0xa5, sizeof(Message));
    message->m_DestroyCallback = destroy;
}

// Messages without payload and destroy callback are queued in a shorter form than the others; the
// callbacks see the same header either way, in queue order, whatever the mix of forms in a page.
TEST(MessageDispatch, ShortAndFullRecordsAlike)
{
    HSocket socket = MakeSocket("forms");
    URL sender = UrlOf(zvHashString64("elsewhere"));
    sender.m_Path = 31;
    sender.m_Fragment = 32;
    sender.m_FunctionRef = -33;
    sender._padding = 34;
    URL receiver = UrlOf(socket);
    receiver.m_Path = 41;
    receiver.m_Fragment = 42;
    receiver.m_FunctionRef = 43;
    receiver._padding = 44;

    struct Case { bool sender; uint32_t size; MessageDestroyCallback destroy; };
    const Case cases[] = {
        { false, 0, 0 }, { true, 0, 0 }, { false, 0, RecordDestroy }, { true, 24, 0 },
        { true, 0, RecordDestroy }, { false, 0, 0 }, { false, 1, RecordDestroy }, { true, 0, 0 },
    };
    const uint32_t CASES = sizeof(cases) / sizeof(cases[0]);
    // Enough messages that every form meets a page end in several places.
    const uint32_t COUNT = 400;
    uint8_t data[64];
    g_Events.clear();
    std::vector<std::string> destroyed;     // in posting order
    for (uint32_t i = 0; i < COUNT; ++i)
    {
        const Case& c = cases[i % CASES];
        for (uint32_t j = 0; j < sizeof(data); ++j)
            data[j] = (uint8_t)(i + j);
        ASSERT_EQ(RESULT_OK, Post(c.sender ? &sender : 0, &receiver, i, 1000 + i, 2000 + i, c.size ? data : 0,
                                  c.size, c.destroy));
        if (c.destroy)
            destroyed.push_back("x" + std::to_string(i));
    }

    std::vector<Message> seen;
    EXPECT_EQ(COUNT, Dispatch(socket, CheckAndScribble, &seen));
    ASSERT_EQ(COUNT, seen.size());
    for (uint32_t i = 0; i < COUNT; ++i)
    {
        SCOPED_TRACE(i);
        const Case& c = cases[i % CASES];
        const Message& m = seen[i];
        EXPECT_EQ(i, m.m_Id);
        EXPECT_EQ(1000u + i, m.m_UserData);
        EXPECT_EQ(2000u + i, m.m_Descriptor);
        EXPECT_EQ(c.size, m.m_DataSize);
        EXPECT_EQ(c.destroy, m.m_DestroyCallback);
        const URL expected_sender = c.sender ? sender : URL();
        EXPECT_EQ(0, memcmp(&expected_sender, &m.m_Sender, sizeof(URL)));
        EXPECT_EQ(0, memcmp(&receiver, &m.m_Receiver, sizeof(URL)));
    }
    // The destroy callbacks get the message as the dispatch callback left it, so only their number
    // is checked.
    EXPECT_EQ(destroyed.size(), g_Events.size());
    DeleteSocket(socket);
}

TEST(MessageDispatch, CallbackThenDestroyPerMessage)
{
    HSocket socket = MakeSocket("five");
    for (int i = 1; i <= 5; ++i)
        PostId(socket, i, 0, 0, RecordDestroy);
    g_Events.clear();
    EXPECT_EQ(5u, Dispatch(socket, RecordDispatch, 0));
    EXPECT_EQ((std::vector<std::string>{ "d1", "x1", "d2", "x2", "d3", "x3", "d4", "x4", "d5", "x5" }), g_Events);
    DeleteSocket(socket);
}

static void RepostToOwnSocket(Message* message, void*)
{
    g_Events.push_back("d" + std::to_string(message->m_Id));
    if (message->m_Id < 10)
        PostId(message->m_Receiver.m_Socket, message->m_Id + 10);
}

TEST(MessageDispatch, PostFromCallbackWaitsForNextDispatch)
{
    HSocket socket = MakeSocket("repost");
    PostId(socket, 1);
    PostId(socket, 2);
    g_Events.clear();
    EXPECT_EQ(2u, Dispatch(socket, RepostToOwnSocket, 0));
    EXPECT_EQ((std::vector<std::string>{ "d1", "d2" }), g_Events);
    EXPECT_TRUE(HasMessages(socket));
    EXPECT_EQ(2u, Dispatch(socket, RepostToOwnSocket, 0));
    EXPECT_EQ((std::vector<std::string>{ "d1", "d2", "d11", "d12" }), g_Events);
    DeleteSocket(socket);
}

TEST(MessageDispatch, DeleteRunsDestroyCallbacksOnly)
{
    HSocket socket = MakeSocket("doomed");
    for (int i = 1; i <= 3; ++i)
        PostId(socket, i, 0, 0, RecordDestroy);
    g_Events.clear();
    EXPECT_EQ(RESULT_OK, DeleteSocket(socket));
    EXPECT_EQ((std::vector<std::string>{ "x1", "x2", "x3" }), g_Events);
}

TEST(MessageDispatch, ConsumeRunsDestroyCallbacks)
{
    HSocket socket = MakeSocket("consumed");
    PostId(socket, 1, 0, 0, RecordDestroy);
    PostId(socket, 2);
    g_Events.clear();
    Consume(socket);
    EXPECT_EQ((std::vector<std::string>{ "x1" }), g_Events);
    EXPECT_FALSE(HasMessages(socket));
    DeleteSocket(socket);
}

struct Gate
{
    std::atomic<bool> m_Entered{ false };
    std::atomic<bool> m_Open{ false };
};

static void WaitAtGate(Message* message, void* user_ptr)
{
    Gate* gate = (Gate*)user_ptr;
    gate->m_Entered = true;
    for (int i = 0; i < 10000 && !gate->m_Open; ++i)
        usleep(1000);
}

static std::atomic<int> g_LeftoverDestroyed{ 0 };
static void CountLeftover(Message*)
{
    g_LeftoverDestroyed++;
}
static void FailDispatch(Message* message, void*)
{
    ADD_FAILURE() << "message " << message->m_Id << " was dispatched";
}

TEST(MessageDispatch, DeleteDuringDispatch)
{
    HSocket socket = MakeSocket("busy");
    PostId(socket, 1);
    Gate gate;
    uint32_t dispatched = 0;
    std::thread dispatcher([&] { dispatched = Dispatch(socket, WaitAtGate, &gate); });
    for (int i = 0; i < 10000 && !gate.m_Entered; ++i)
        usleep(1000);
    ASSERT_TRUE(gate.m_Entered);

    // Queued on the old socket after the dispatch detached its queue: only destroyed.
    g_LeftoverDestroyed = 0;
    EXPECT_EQ(RESULT_OK, PostId(socket, 2, 0, 0, CountLeftover));
    EXPECT_EQ(RESULT_OK, DeleteSocket(socket));
    EXPECT_FALSE(IsSocketValid(socket));
    HSocket reborn = MakeSocket("busy");
    EXPECT_EQ(socket, reborn);
    EXPECT_FALSE(HasMessages(reborn));
    EXPECT_EQ(0, g_LeftoverDestroyed.load());

    gate.m_Open = true;
    dispatcher.join();
    EXPECT_EQ(1u, dispatched);
    EXPECT_EQ(1, g_LeftoverDestroyed.load());
    EXPECT_EQ(0u, Dispatch(reborn, FailDispatch, 0));
    DeleteSocket(reborn);
}

static void CountDispatch(Message* message, void* user_ptr)
{
    (*(uint32_t*)user_ptr)++;
}

// Posts find recently used sockets without the table; a deleted socket, and a record reused for
// another socket, must still refuse them.
TEST(MessageDispatch, PostAfterDeleteAndReuse)
{
    HSocket first = MakeSocket("reused_a");
    EXPECT_EQ(RESULT_OK, PostId(first, 1));
    EXPECT_EQ(RESULT_OK, DeleteSocket(first));
    EXPECT_EQ(RESULT_SOCKET_NOT_FOUND, PostId(first, 2));

    HSocket other = MakeSocket("reused_b");
    EXPECT_EQ(RESULT_SOCKET_NOT_FOUND, PostId(first, 3));
    EXPECT_EQ(RESULT_OK, PostId(other, 4));
    uint32_t count = 0;
    EXPECT_EQ(1u, Dispatch(other, CountDispatch, &count));

    HSocket again = MakeSocket("reused_a");
    EXPECT_EQ(first, again);
    EXPECT_EQ(RESULT_OK, PostId(again, 5));
    g_Events.clear();
    EXPECT_EQ(1u, Dispatch(again, RecordDispatch, 0));
    EXPECT_EQ(std::vector<std::string>({ "d5" }), g_Events);
    DeleteSocket(again);
    DeleteSocket(other);
}

// A poster racing with deletion and re-creation: every accepted post is either dispatched or
// destroyed exactly once, and none is lost.
TEST(MessageThreads, PostWhileSocketsComeAndGo)
{
    static std::atomic<uint32_t> destroyed{ 0 };
    destroyed = 0;
    std::atomic<bool> stop{ false };
    std::atomic<uint32_t> accepted{ 0 };
    HSocket handle = 0;
    ASSERT_EQ(RESULT_NAME_OK_SOCKET_NOT_FOUND, GetSocket("churn", &handle));
    std::thread poster([&] {
        while (!stop)
        {
            if (PostId(handle, 7, 0, 0, [](Message*) { destroyed++; }) == RESULT_OK)
                accepted++;
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        HSocket socket = MakeSocket("churn");
        HSocket unrelated = MakeSocket("churn_other");
        Consume(socket);
        DeleteSocket(socket);
        DeleteSocket(unrelated);
    }
    stop = true;
    poster.join();
    EXPECT_EQ(accepted.load(), destroyed.load());
}

TEST(MessageDispatch, BlockingWaitsForPost)
{
    HSocket socket = MakeSocket("blocking");
    uint32_t received = 0;
    std::atomic<bool> waiting{ false };
    std::thread dispatcher([&] {
        waiting = true;
        // Spurious wake-ups return 0; a bounded number of rounds keeps a broken wake-up from hanging.
        for (int round = 0; round < 1000 && received == 0; ++round)
            DispatchBlocking(socket, CountDispatch, &received);
    });
    while (!waiting)
        usleep(100);
    usleep(20000);
    EXPECT_EQ(RESULT_OK, PostId(socket, 7));
    dispatcher.join();
    EXPECT_EQ(1u, received);
    DeleteSocket(socket);
}

// Four producers post numbered messages of varying size into three sockets while one consumer per
// socket dispatches them: every producer's messages must reach each socket in posting order.
struct OrderPayload
{
    uint32_t m_Producer;
    uint32_t m_Sequence;
};

struct Consumer
{
    HSocket  m_Socket;
    uint32_t m_Received;
    uint32_t m_NextSequence[4];
    uint32_t m_OutOfOrder;
};

static void CheckOrder(Message* message, void* user_ptr)
{
    Consumer* consumer = (Consumer*)user_ptr;
    OrderPayload payload;
    memcpy(&payload, message->m_Data, sizeof(payload));
    if (payload.m_Producer >= 4 || payload.m_Sequence != consumer->m_NextSequence[payload.m_Producer])
        consumer->m_OutOfOrder++;
    else
        consumer->m_NextSequence[payload.m_Producer]++;
    consumer->m_Received++;
}

// Every producer posts PER_SOCKET numbered messages to each socket, round robin; a payload size of 0
// in the case varies the sizes up to about 1000 bytes, so that pages fill at different points.
struct OrderCase
{
    uint32_t    m_Producers;
    uint32_t    m_Sockets;
    uint32_t    m_PerSocket;
    bool        m_SmallPayloads;   // only the order fields: many posts contend for one lock
};

static void RunOrderCase(const OrderCase& c)
{
    std::vector<Consumer> consumers(c.m_Sockets);
    memset(consumers.data(), 0, sizeof(Consumer) * c.m_Sockets);
    for (uint32_t s = 0; s < c.m_Sockets; ++s)
    {
        char name[32];
        snprintf(name, sizeof(name), "order_%u", s);
        consumers[s].m_Socket = MakeSocket(name);
    }

    std::vector<std::thread> threads;
    for (uint32_t s = 0; s < c.m_Sockets; ++s)
    {
        threads.emplace_back([&consumers, &c, s] {
            Consumer* consumer = &consumers[s];
            while (consumer->m_Received < c.m_Producers * c.m_PerSocket)
                DispatchBlocking(consumer->m_Socket, CheckOrder, consumer);
        });
    }
    for (uint32_t p = 0; p < c.m_Producers; ++p)
    {
        threads.emplace_back([&consumers, &c, p] {
            uint8_t data[1024] = { 0 };
            for (uint32_t i = 0; i < c.m_PerSocket * c.m_Sockets; ++i)
            {
                OrderPayload payload = { p, i / c.m_Sockets };
                memcpy(data, &payload, sizeof(payload));
                uint32_t size = sizeof(payload) + (c.m_SmallPayloads ? 0 : (i * 37 + p * 101) % 1000);
                URL receiver = UrlOf(consumers[i % c.m_Sockets].m_Socket);
                ASSERT_EQ(RESULT_OK, Post(0, &receiver, 1, 0, 0, data, size, 0));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();

    for (uint32_t s = 0; s < c.m_Sockets; ++s)
    {
        EXPECT_EQ(c.m_Producers * c.m_PerSocket, consumers[s].m_Received);
        EXPECT_EQ(0u, consumers[s].m_OutOfOrder);
        for (uint32_t p = 0; p < c.m_Producers; ++p)
            EXPECT_EQ(c.m_PerSocket, consumers[s].m_NextSequence[p]);
        DeleteSocket(consumers[s].m_Socket);
    }
}

TEST(MessageThreads, OrderFromManyProducers)
{
    const OrderCase cases[] = {
        { 4, 3, 4000, false },    // three sockets, pages filling at varying points
        { 4, 1, 20000, true },    // one socket: the posts and the dispatcher contend for its lock
    };
    for (const OrderCase& c : cases)
    {
        SCOPED_TRACE(c.m_Sockets);
        RunOrderCase(c);
    }
}

static void Ignore(Message*, void*)
{
}

// Four producers post stamped messages of every size into one socket while one or two threads
// dispatch it at once: every message arrives once, whole, and in its producer's order.
TEST(MessageThreads, StampedMessagesFromFourProducers)
{
    const uint32_t dispatcher_counts[] = { 1, 2 };
    const uint32_t per_producer = 3000;
    for (uint32_t dispatchers : dispatcher_counts)
    {
        SCOPED_TRACE(dispatchers);
        HSocket socket = MakeSocket("stamped");
        std::vector<std::atomic<uint8_t>> seen(STAMP_PRODUCERS * per_producer);
        for (std::atomic<uint8_t>& s : seen)
            s = 0;
        std::vector<StampReceiver> receivers(dispatchers);
        std::atomic<uint32_t> received{ 0 };
        std::vector<std::thread> threads;
        for (uint32_t d = 0; d < dispatchers; ++d)
        {
            receivers[d].m_Seen = seen.data();
            receivers[d].m_PerProducer = per_producer;
            threads.emplace_back([&, d] {
                // Non-blocking: a blocking dispatcher could sleep on a queue the other one emptied.
                while (received.load() < STAMP_PRODUCERS * per_producer)
                {
                    uint32_t n = Dispatch(socket, ReceiveStamped, &receivers[d]);
                    received += n;
                    if (n == 0)
                        std::this_thread::yield();
                }
            });
        }
        for (uint32_t p = 0; p < STAMP_PRODUCERS; ++p)
        {
            threads.emplace_back([&, p] {
                for (uint32_t s = 0; s < per_producer; ++s)
                    ASSERT_EQ(RESULT_OK, PostStamped(socket, p, s));
            });
        }
        for (std::thread& t : threads)
            t.join();

        uint32_t total = 0;
        for (const StampReceiver& r : receivers)
        {
            EXPECT_EQ(0u, r.m_Broken);
            total += r.m_Received;
        }
        EXPECT_EQ(STAMP_PRODUCERS * per_producer, total);
        uint32_t twice = 0;
        for (std::atomic<uint8_t>& s : seen)
            twice += s.load() != 1;
        EXPECT_EQ(0u, twice);
        EXPECT_FALSE(HasMessages(socket));
        DeleteSocket(socket);
    }
}

// Producers keep posting (through the post cache) while the socket is deleted under them: each
// accepted message is dispatched or destroyed exactly once and whole, and nothing is written into
// pages after they are gone (ASan).
static std::atomic<uint32_t> g_StampsDestroyed{ 0 };
static std::atomic<uint32_t> g_StampsBroken{ 0 };
static void DestroyStamped(Message* message)
{
    uint32_t p, s;
    if (!ReadStamped(message, &p, &s))
        g_StampsBroken++;
    g_StampsDestroyed++;
}

TEST(MessageThreads, DeleteWhilePosting)
{
    for (int round = 0; round < 20; ++round)
    {
        g_StampsDestroyed = 0;
        g_StampsBroken = 0;
        HSocket socket = MakeSocket("deleted_while_posting");
        std::atomic<uint32_t> accepted{ 0 };
        std::atomic<uint32_t> started{ 0 };
        std::vector<std::thread> producers;
        for (uint32_t p = 0; p < STAMP_PRODUCERS; ++p)
        {
            producers.emplace_back([&, p] {
                started++;
                for (uint32_t s = 0; PostStamped(socket, p, s, DestroyStamped) == RESULT_OK; ++s)
                    accepted++;
            });
        }
        while (started.load() < STAMP_PRODUCERS || accepted.load() < 200)
            std::this_thread::yield();
        // Part of the queue is dispatched (destroy callbacks run after each dispatch), the rest is
        // left to the deletion.
        Dispatch(socket, Ignore, 0);
        EXPECT_EQ(RESULT_OK, DeleteSocket(socket));
        for (std::thread& t : producers)
            t.join();
        EXPECT_EQ(accepted.load(), g_StampsDestroyed.load());
        EXPECT_EQ(0u, g_StampsBroken.load());
    }
}

// The pages of a socket that several threads post to stop growing once they reached the peak that
// one round of posts needs.
TEST(MessagePages, NoAllocationAfterWarmUpWithProducerThreads)
{
    const uint32_t sizes[] = { 0, 1000 };
    for (uint32_t size : sizes)
    {
        SCOPED_TRACE(size);
        HSocket socket = MakeSocket("steady_threads");
        // Each round every producer posts PER_ROUND messages, then the main thread dispatches them:
        // all producers together post a multiple of the messages per page (85 of 0 bytes, 3 of 1000),
        // so every round needs as many pages.
        const uint32_t PER_ROUND = 255;
        const int ROUNDS = 30;
        std::atomic<int> go{ 0 };
        std::atomic<uint32_t> done{ 0 };
        std::vector<std::thread> producers;
        for (uint32_t p = 0; p < STAMP_PRODUCERS; ++p)
        {
            producers.emplace_back([&] {
                static const uint8_t data[1000] = { 0 };
                for (int round = 1; round <= ROUNDS; ++round)
                {
                    while (go.load() < round)
                        std::this_thread::yield();
                    for (uint32_t i = 0; i < PER_ROUND; ++i)
                        PostId(socket, i, data, size);
                    done++;
                }
            });
        }
        uint64_t before = 0;
        for (int round = 1; round <= ROUNDS; ++round)
        {
            if (round == 4)
                before = zvTestAllocations();
            go = round;
            while (done.load() < round * STAMP_PRODUCERS)
                std::this_thread::yield();
            ASSERT_EQ(STAMP_PRODUCERS * PER_ROUND, Dispatch(socket, Ignore, 0));
        }
        EXPECT_EQ(before, zvTestAllocations());
        for (std::thread& t : producers)
            t.join();
        DeleteSocket(socket);
    }
}

TEST(MessagePages, NoAllocationAfterWarmUp)
{
    HSocket socket = MakeSocket("steady");
    uint8_t data[1000] = { 0 };
    const uint32_t sizes[] = { 0, 64, 1000 };
    auto round = [&] {
        for (uint32_t i = 0; i < 300; ++i)
            ASSERT_EQ(RESULT_OK, PostId(socket, i, data, sizes[i % 3]));
        ASSERT_EQ(300u, Dispatch(socket, Ignore, 0));
    };
    // The first rounds grow the pages to the peak. A round starts where the last one ended in its
    // page, so the pages a round needs repeat only after a few rounds (here the fourth needs one
    // more than the first three).
    for (int i = 0; i < 10; ++i)
        round();

    uint64_t before = zvTestAllocations();
    for (int i = 0; i < 20; ++i)
        round();
    EXPECT_EQ(before, zvTestAllocations());
    DeleteSocket(socket);
}

static void NoDestroy(Message*)
{
}

// Page use seen through the allocation count: a new page is one allocation.
TEST(MessagePages, PageArithmetic)
{
    struct Case { uint32_t size; bool sender; MessageDestroyCallback destroy; uint32_t per_page; };
    const Case cases[] = {
        { 0, false, 0, 85 },                    // short records, 48 bytes each: 85 × 48 = 4080
        { 0, true, 0, 51 },                     // short records and the sender, 80 bytes: 51 × 80 = 4080
        { 0, false, NoDestroy, 36 },            // a destroy callback needs the whole header: 36 × 112 = 4032
        { 1000, false, 0, 3 },                  // 1120 bytes each
        { MAX_MESSAGE_DATA_SIZE, true, 0, 1 },  // one message fills a page
    };
    static uint8_t data[MAX_MESSAGE_DATA_SIZE];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << (c.sender ? " with sender" : "") << (c.destroy ? " destroy" : ""));
        HSocket socket = MakeSocket("pages");
        URL sender = UrlOf(socket);
        URL receiver = UrlOf(socket);
        auto post = [&](uint32_t id) {
            ASSERT_EQ(RESULT_OK, Post(c.sender ? &sender : 0, &receiver, id, 0, 0, data, c.size, c.destroy));
        };
        post(0);    // the first page, and the profiler's first use of the site
        uint64_t before = zvTestAllocations();
        for (uint32_t i = 1; i < c.per_page; ++i)
            post(i);
        EXPECT_EQ(before, zvTestAllocations());
        post(c.per_page);
        EXPECT_EQ(before + 1, zvTestAllocations());
        EXPECT_EQ(c.per_page + 1, Dispatch(socket, Ignore, 0));
        DeleteSocket(socket);
    }
}

TEST(MessagePages, PayloadLimit)
{
    HSocket socket = MakeSocket("limit");
    static uint8_t data[MAX_MESSAGE_DATA_SIZE + 1];
    EXPECT_EQ(3984u, MAX_MESSAGE_DATA_SIZE);
    EXPECT_EQ(RESULT_OK, PostId(socket, 1, data, MAX_MESSAGE_DATA_SIZE));
    ZV_EXPECT_ASSERT(PostId(socket, 2, data, MAX_MESSAGE_DATA_SIZE + 1), "size <= ZV_MESSAGE_PAGE_SIZE");
    ZV_EXPECT_ASSERT(PostId(socket, 3, data, 0xfffffff8u), "size <= ZV_MESSAGE_PAGE_SIZE");
    DeleteSocket(socket);
}

TEST(MessageURL, Parse)
{
    struct Case
    {
        const char* uri;
        Result      result;
        const char* socket;     // null: no socket part
        const char* path;
        const char* fragment;   // null: no fragment part
    };
    const std::string socket63(63, 's');
    const std::string socket64(64, 's');
    const std::string uri63 = socket63 + ":/go";
    const std::string uri64 = socket64 + ":/go";
    const Case cases[] = {
        { "main:/go#sprite", RESULT_OK, "main", "/go", "sprite" },
        { "/go", RESULT_OK, 0, "/go", 0 },
        { ":/go", RESULT_OK, "", "/go", 0 },
        { "#sprite", RESULT_OK, 0, "", "sprite" },
        { "main:", RESULT_OK, "main", "", 0 },
        { "go#", RESULT_OK, 0, "go", "" },
        { "", RESULT_OK, 0, "", 0 },
        { "a:b:c", RESULT_MALFORMED_URL, 0, 0, 0 },
        { "a#b#c", RESULT_MALFORMED_URL, 0, 0, 0 },
        { "a#b:c", RESULT_MALFORMED_URL, 0, 0, 0 },
        { uri63.c_str(), RESULT_OK, socket63.c_str(), "/go", 0 },
        { uri64.c_str(), RESULT_MALFORMED_URL, 0, 0, 0 },
    };
    for (const Case& c : cases)
    {
        StringURL url;
        url.m_PathSize = 777;   // left unchanged on failure
        ASSERT_EQ(c.result, ParseURL(c.uri, &url)) << c.uri;
        if (c.result != RESULT_OK)
        {
            EXPECT_EQ(777u, url.m_PathSize) << c.uri;
            continue;
        }
        if (c.socket)
        {
            EXPECT_EQ(c.uri, url.m_Socket) << c.uri;
            EXPECT_EQ(std::string(c.socket), std::string(url.m_Socket, url.m_SocketSize)) << c.uri;
        }
        else
        {
            EXPECT_EQ(0, url.m_Socket) << c.uri;
            EXPECT_EQ(0u, url.m_SocketSize) << c.uri;
        }
        EXPECT_EQ(std::string(c.path), std::string(url.m_Path, url.m_PathSize)) << c.uri;
        if (c.fragment)
        {
            ASSERT_NE((const char*)0, url.m_Fragment) << c.uri;
            EXPECT_EQ(std::string(c.fragment), std::string(url.m_Fragment, url.m_FragmentSize)) << c.uri;
        }
        else
        {
            EXPECT_EQ(0, url.m_Fragment) << c.uri;
            EXPECT_EQ(0u, url.m_FragmentSize) << c.uri;
        }
    }

    StringURL url;
    url.m_PathSize = 5;
    EXPECT_EQ(RESULT_OK, ParseURL(0, &url));
    EXPECT_EQ(0, url.m_Socket);
    EXPECT_EQ(0, url.m_Path);
    EXPECT_EQ(0u, url.m_PathSize);
    EXPECT_EQ(0, url.m_Fragment);

    URL u;
    u.m_Socket = u.m_Path = u.m_Fragment = 9;
    u.m_FunctionRef = 9;
    ResetURL(&u);
    EXPECT_EQ(0u, u.m_Socket);
    EXPECT_EQ(0u, u.m_Path);
    EXPECT_EQ(0u, u.m_Fragment);
    EXPECT_EQ(0, u.m_FunctionRef);
}

struct ProfileFind
{
    uint32_t    m_PostSamples;
    uint32_t    m_DispatchSamples;
    const char* m_DispatchName;
    int32_t     m_Messages;
};

static void FindSample(void* context, const zvProfile::Sample* sample)
{
    ProfileFind* find = (ProfileFind*)context;
    if (strcmp(sample->m_Scope->m_Name, "Message") != 0)
        return;
    if (strcmp(sample->m_Name, "Post") == 0)
        find->m_PostSamples++;
    else if (strcmp(sample->m_Name, find->m_DispatchName) == 0)
        find->m_DispatchSamples++;
}

static void FindCounter(void* context, const zvProfile::CounterData* data)
{
    if (strcmp(data->m_Counter->m_Name, "Messages") == 0)
        ((ProfileFind*)context)->m_Messages = data->m_Value;
}

TEST(MessageProfile, PostAndDispatchAreProfiled)
{
    HSocket socket = MakeSocket("profiled");
    zvProfile::Release(zvProfile::Begin());     // a fresh frame
    for (int i = 0; i < 5; ++i)
        PostId(socket, i);
    PostId(zvHashString64("no_such_socket"), 1);    // counted too
    Dispatch(socket, Ignore, 0);

    zvProfile::HProfile profile = zvProfile::Begin();
    ProfileFind find = { 0, 0, "Dispatch profiled", 0 };
    zvProfile::IterateSamples(profile, &find, false, FindSample);
    zvProfile::IterateCounterData(profile, &find, FindCounter);
    zvProfile::Release(profile);
    EXPECT_EQ(6u, find.m_PostSamples);
    EXPECT_EQ(1u, find.m_DispatchSamples);
    EXPECT_EQ(6, find.m_Messages);
    DeleteSocket(socket);
}

// A log line that reaches a callback posting to "@log" (as the log server does) while the profiler
// closes a frame: the profiler must not hold its lock while it logs, or the post's sample spins on it.
static HSocket g_LogSocket = 0;
static std::atomic<int> g_LogLines{ 0 };
static void PostLogLine(void*, const char* line)
{
    g_LogLines++;
    PostId(g_LogSocket, 1, line, (uint32_t)strlen(line));
}

TEST(MessageProfile, BeginWarningReachesLogSocket)
{
    g_LogSocket = MakeSocket("@log");
    // More distinct sample names than the profiler's name table holds.
    static const uint32_t scope = zvProfile::AllocateScope("Names");
    ASSERT_NE(zvProfile::INVALID_INDEX, scope);
    zvProfile::Release(zvProfile::Begin());
    for (uint32_t i = 0; i < 1600; ++i)
    {
        char name[32];
        int length = snprintf(name, sizeof(name), "name_%u", i);
        uint32_t hash = zvProfile::GetNameHash(name, (uint32_t)length);
        zvProfile::ProfileScope sample(scope, zvProfile::Internalize(name, (uint32_t)length, hash), hash);
    }

    g_LogLines = 0;
    zvSetCustomLogCallback(PostLogLine, 0);
    zvTestRunBounded("zvProfile::Begin", [] { zvProfile::Release(zvProfile::Begin()); });
    zvSetCustomLogCallback(0, 0);

    EXPECT_EQ(1, g_LogLines.load());
    struct Line { static void Check(Message* m, void*) {
        EXPECT_EQ("WARNING:ZVLIB: String table full in profiler\n", std::string((const char*)m->m_Data, m->m_DataSize));
    } };
    EXPECT_EQ(1u, Dispatch(g_LogSocket, Line::Check, 0));
    DeleteSocket(g_LogSocket);
}
