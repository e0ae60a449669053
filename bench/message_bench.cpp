// Message bus throughput: 1M messages posted and dispatched per iteration, with payloads of 0, 64 and
// 1000 bytes, from the dispatching thread itself (1 producer) or from 4 producer threads while the
// benchmark thread dispatches. The yardstick is a std::mutex + std::deque queue doing the same work.
// The "allocs" counter is the number of heap allocations per iteration after warm-up.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "zvsdk/zvlib/message.h"

// Counting replacements of the global allocation functions. GCC sees malloc and free through them once
// inlined and reports a new/free mismatch that is none.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<uint64_t> g_Allocations{ 0 };

void* operator new(size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }

static const uint32_t MESSAGES = 1000000;
static const uint32_t BATCH = 1000;             // posts between two dispatches on one thread
static const uint32_t PRODUCERS = 4;
static const int64_t MAX_BACKLOG = 16384;      // producers wait when this many messages are queued

static uint8_t g_Payload[1000];

struct Received
{
    uint64_t m_Count;
    uint64_t m_Sum;
};

static void Receive(zvMessage::Message* message, void* user_ptr)
{
    Received* received = (Received*)user_ptr;
    received->m_Count++;
    received->m_Sum += message->m_Id + (message->m_DataSize ? message->m_Data[message->m_DataSize - 1] : 0);
}

// Producers are throttled by the consumer's progress so that the queue, and the memory behind it, stays
// bounded whichever side is faster.
struct Flow
{
    std::atomic<uint64_t> m_Posted{ 0 };
    std::atomic<uint64_t> m_Consumed{ 0 };

    void Throttle()
    {
        // Signed: a message may be consumed before its producer counted it.
        while ((int64_t)(m_Posted.load(std::memory_order_relaxed) - m_Consumed.load(std::memory_order_relaxed)) > MAX_BACKLOG)
            std::this_thread::yield();
    }
};

// The message bus behind the interface the driver below uses.
struct BusQueue
{
    static const bool GROWS_TO_PEAK = true;
    zvMessage::HSocket m_Socket;
    zvMessage::URL     m_Receiver;

    bool Create()
    {
        if (zvMessage::NewSocket("bench", &m_Socket) != zvMessage::RESULT_OK)
            return false;
        m_Receiver.m_Socket = m_Socket;
        return true;
    }
    ~BusQueue() { zvMessage::DeleteSocket(m_Socket); }

    void Post(uint64_t id, const uint8_t* data, uint32_t size)
    {
        zvMessage::Post(0, &m_Receiver, id, 0, 0, data, size, 0);
    }

    void Dispatch(Received* received, bool blocking)
    {
        if (blocking)
            zvMessage::DispatchBlocking(m_Socket, Receive, received);
        else
            zvMessage::Dispatch(m_Socket, Receive, received);
    }
};

struct BaselineMessage
{
    uint64_t             m_Id;
    uintptr_t            m_UserData;
    std::vector<uint8_t> m_Data;
};

struct BaselineQueue
{
    static const bool GROWS_TO_PEAK = false;
    std::mutex                  m_Mutex;
    std::condition_variable     m_Condition;
    std::deque<BaselineMessage> m_Queue;

    bool Create() { return true; }

    void Post(uint64_t id, const uint8_t* data, uint32_t size)
    {
        BaselineMessage message{ id, 0, std::vector<uint8_t>(data, data + size) };
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Queue.push_back(std::move(message));
        if (m_Queue.size() == 1)
            m_Condition.notify_one();
    }

    // Takes the whole queue, as the bus does, and handles it outside the lock; blocking waits once.
    void Dispatch(Received* received, bool blocking)
    {
        std::deque<BaselineMessage> taken;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (blocking && m_Queue.empty())
                m_Condition.wait(lock);
            taken.swap(m_Queue);
        }
        for (const BaselineMessage& message : taken)
        {
            received->m_Count++;
            received->m_Sum += message.m_Id + (message.m_Data.empty() ? 0 : message.m_Data.back());
        }
    }
};

// One round of MESSAGES: posted in batches by the dispatching thread itself, or by producer threads
// while this thread dispatches.
template <typename Queue>
static Received RunRound(Queue& queue, uint32_t payload, uint32_t producers)
{
    Received received = { 0, 0 };
    if (producers == 1)
    {
        for (uint32_t done = 0; done < MESSAGES; done += BATCH)
        {
            for (uint32_t i = 0; i < BATCH; ++i)
                queue.Post(done + i, g_Payload, payload);
            queue.Dispatch(&received, false);
        }
        return received;
    }
    Flow flow;
    std::vector<std::thread> threads;
    threads.reserve(producers);
    for (uint32_t p = 0; p < producers; ++p)
    {
        threads.emplace_back([&, p] {
            for (uint32_t i = 0; i < MESSAGES / producers; ++i)
            {
                if ((i & 1023) == 0)
                    flow.Throttle();
                queue.Post(p, g_Payload, payload);
                flow.m_Posted.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    while (received.m_Count < MESSAGES)
    {
        queue.Dispatch(&received, true);
        flow.m_Consumed.store(received.m_Count, std::memory_order_relaxed);
    }
    for (std::thread& t : threads)
        t.join();
    return received;
}

template <typename Queue>
static void PostDispatch(benchmark::State& state)
{
    const uint32_t payload = (uint32_t)state.range(0);
    const uint32_t producers = (uint32_t)state.range(1);
    Queue queue;
    if (!queue.Create())
    {
        state.SkipWithError("queue creation failed");
        return;
    }
    // Warm-up: the bus's pages grow to their peak, which with several producers depends on timing, so
    // its warm-up goes on (within bounds) until a round needs no new page. A round with producer
    // threads allocates their start-up (one each and one for the thread list) in any case.
    const uint64_t start_up = producers > 1 ? producers + 1 : 0;
    for (int i = 0; i < 12; ++i)
    {
        uint64_t before = g_Allocations.load();
        RunRound(queue, payload, producers);
        if (i >= 2 && (!Queue::GROWS_TO_PEAK || g_Allocations.load() - before <= start_up))
            break;
    }

    uint64_t allocations = 0;
    for (auto _ : state)
    {
        uint64_t before = g_Allocations.load();
        Received received = RunRound(queue, payload, producers);
        allocations += g_Allocations.load() - before;
        benchmark::DoNotOptimize(received.m_Sum);
    }
    // With producer threads the count includes their start-up (one allocation each, and one for the
    // thread list); the 1-producer figure is the queue alone.
    state.counters["allocs"] = benchmark::Counter((double)allocations, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * MESSAGES);
    state.SetBytesProcessed(state.iterations() * (int64_t)MESSAGES * payload);
}

static void BusPostDispatch(benchmark::State& state)
{
    PostDispatch<BusQueue>(state);
}

static void BaselinePostDispatch(benchmark::State& state)
{
    PostDispatch<BaselineQueue>(state);
}

// Each row's bus and baseline run one after the other, so that the two figures of a row come from
// the same few seconds of the machine: on a shared host a slow spell would otherwise fall on one side.
static void RegisterRows()
{
    struct Side
    {
        const char* m_Name;
        void (*m_Function)(benchmark::State&);
    };
    const Side sides[] = { { "BusPostDispatch", BusPostDispatch }, { "BaselinePostDispatch", BaselinePostDispatch } };
    for (int64_t producers : { 1, 4 })
    {
        for (int64_t payload : { 0, 64, 1000 })
        {
            for (const Side& side : sides)
            {
                benchmark::RegisterBenchmark(side.m_Name, side.m_Function)
                    ->ArgNames({ "payload", "producers" })
                    ->Args({ payload, producers })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
}

int main(int argc, char** argv)
{
    RegisterRows();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
