/*
 * Sets threads against each other over the mutex, the spinlock and the condition variable, and
 * judges the outcome by plain counters, flags and sums. Worker functions get a pointer to a struct
 * on the test's own stack, so the threads must be joined before that struct goes out of scope. The
 * joins also order the workers' writes before the test's final reads, which therefore take no
 * lock. Mutexes and condition variables are deleted only after the last thread using them has been
 * joined.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>

#include "expect_assert.h"
#include "zvsdk/zvlib/atomic.h"
#include "zvsdk/zvlib/condition_variable.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvsdk/zvlib/spinlock.h"
#include "zvsdk/zvlib/thread.h"

static const int kThreads = 6;
// Six threads with 20000 rounds each must leave the counter at exactly 120000; an increment lost
// to a race leaves it lower.
static const int kRounds = 20000;

struct Shared
{
    zvMutex::HMutex    m_Mutex;
    zvSpinlock::lock_t m_Spin;
    int                m_Counter;   // plain on purpose: only the lock under test keeps it whole
};

static void MutexWorker(void* arg)
{
    Shared* s = (Shared*)arg;
    for (int i = 0; i < kRounds; ++i)
    {
        // Both guards end with the loop body, so the mutex is fully released once per round and
        // the other workers get their turn.
        zvMutex::ScopedLock lock(s->m_Mutex);
        zvMutex::ScopedLock again(s->m_Mutex);   // recursive: the holder may lock again
        ++s->m_Counter;
    }
}

static void SpinWorker(void* arg)
{
    Shared* s = (Shared*)arg;
    for (int i = 0; i < kRounds; ++i)
    {
        zvSpinlock::ScopedLock lock(s->m_Spin);
        ++s->m_Counter;
    }
}

// Returns the counter only after joining all workers; reading it earlier would race with their
// increments.
static int RunWorkers(zvThread::ThreadStart start, Shared* s)
{
    zvThread::Thread threads[kThreads];
    for (zvThread::Thread& t : threads)
        t = zvThread::New(start, 0x10000, s, "lock_worker");
    for (zvThread::Thread t : threads)
        zvThread::Join(t);
    return s->m_Counter;
}

TEST(Mutex, GuardsACounter)
{
    Shared s = {};
    s.m_Mutex = zvMutex::New();
    EXPECT_EQ(kThreads * kRounds, RunWorkers(MutexWorker, &s));
    zvMutex::Delete(s.m_Mutex);
}

TEST(Spinlock, GuardsACounter)
{
    // The mutex handle stays zero here, since SpinWorker touches only the spinlock and the
    // counter.
    Shared s = {};
    zvSpinlock::Init(&s.m_Spin);
    EXPECT_EQ(kThreads * kRounds, RunWorkers(SpinWorker, &s));
}

// The flags are atomic because the test thread polls them without holding the lock the contender
// is waiting for.
struct SpinContender
{
    zvSpinlock::lock_t* m_Lock;
    std::atomic<bool>   m_Started{ false };
    std::atomic<bool>   m_Holds{ false };
};

static void TakeSpinlock(void* arg)
{
    SpinContender* c = (SpinContender*)arg;
    // Set before the lock is tried, so it tells only that the thread is running, not that it is
    // already waiting.
    c->m_Started = true;
    zvSpinlock::Lock(c->m_Lock);
    c->m_Holds = true;
    zvSpinlock::Unlock(c->m_Lock);
}

// While this thread holds the lock (plainly, then through the guard) a second thread waits for it;
// the unlock lets that thread in, and its own unlock leaves the lock free for this one.
TEST(Spinlock, ExcludesASecondThreadUntilReleased)
{
    zvSpinlock::lock_t lock;
    zvSpinlock::Init(&lock);
    for (int guarded = 0; guarded < 2; ++guarded)
    {
        SpinContender contender;
        contender.m_Lock = &lock;
        // Declared outside the inner block because the join has to come after the guard is gone.
        zvThread::Thread thread;
        {
            // The pointer lets one block serve both rounds: it stays empty in the plain round, and
            // in the guarded round its destructor unlocks at the closing brace. Joining inside the
            // block would hang in the guarded round, as the contender could never get the lock.
            std::unique_ptr<zvSpinlock::ScopedLock> guard;
            if (guarded)
                guard.reset(new zvSpinlock::ScopedLock(lock));
            else
                zvSpinlock::Lock(&lock);
            thread = zvThread::New(TakeSpinlock, 0x10000, &contender, "spin_contender");
            while (!contender.m_Started)
                usleep(100);
            // Gives the contender time to get from its flag to the lock. On a slow machine it may
            // not have arrived yet, which can't fail the check below.
            usleep(50 * 1000);
            EXPECT_FALSE(contender.m_Holds) << "the second thread got in while the lock was held";
            if (!guarded)
                zvSpinlock::Unlock(&lock);
        }
        zvThread::Join(thread);
        EXPECT_TRUE(contender.m_Holds);
        zvSpinlock::Lock(&lock);   // free again: this would spin for good otherwise
        zvSpinlock::Unlock(&lock);
    }
}

struct TryState
{
    zvMutex::HMutex m_Mutex;
    bool            m_Taken;
};

// The attempt needs a thread of its own, because the mutex is recursive and would let its holder
// in again. A successful attempt is undone at once by the same thread, so the probe leaves the
// mutex as it found it.
static void TryFromOtherThread(void* arg)
{
    TryState* t = (TryState*)arg;
    t->m_Taken = zvMutex::TryLock(t->m_Mutex);
    if (t->m_Taken)
        zvMutex::Unlock(t->m_Mutex);
}

static bool OtherThreadCanTake(zvMutex::HMutex mutex)
{
    TryState t = { mutex, false };
    zvThread::Join(zvThread::New(TryFromOtherThread, 0x10000, &t, "try_lock"));
    return t.m_Taken;
}

TEST(Mutex, RecursiveAndTryLock)
{
    zvMutex::HMutex mutex = zvMutex::New();
    zvMutex::Lock(mutex);
    EXPECT_TRUE(zvMutex::TryLock(mutex));    // the holder takes it again without blocking
    zvMutex::Lock(mutex);
    EXPECT_FALSE(OtherThreadCanTake(mutex)); // held three times
    // These two unlocks bring the hold count from three down to one, which must still keep others
    // out.
    zvMutex::Unlock(mutex);
    zvMutex::Unlock(mutex);
    EXPECT_FALSE(OtherThreadCanTake(mutex)); // still held once
    zvMutex::Unlock(mutex);
    EXPECT_TRUE(OtherThreadCanTake(mutex));
    zvMutex::Delete(mutex);
}

// A bounded queue of one slot: producers wait while it is full, consumers while it is empty.
struct Channel
{
    zvMutex::HMutex                         m_Mutex;
    // Producers and consumers wait on this one variable, so changes are broadcast: a single signal
    // could wake a thread that still can't go on, while the one that could sleeps on.
    zvConditionVariable::HConditionVariable m_Changed;
    bool                                    m_Full;
    int                                     m_Value;
    int64_t                                 m_Sum;
    int                                     m_Received;
};

static const int kItems = 2000;

static void Producer(void* arg)
{
    Channel* c = (Channel*)arg;
    for (int i = 1; i <= kItems; ++i)
    {
        zvMutex::ScopedLock lock(c->m_Mutex);
        // The condition is tested again after each wake, because the other producer may have
        // filled the slot before this one got the mutex back.
        while (c->m_Full)
            zvConditionVariable::Wait(c->m_Changed, c->m_Mutex);
        c->m_Value = i;
        c->m_Full = true;
        zvConditionVariable::Broadcast(c->m_Changed);
    }
}

static void Consumer(void* arg)
{
    Channel* c = (Channel*)arg;
    for (;;)
    {
        zvMutex::ScopedLock lock(c->m_Mutex);
        // The count is part of the condition because no more broadcasts come once all 4000 items
        // are taken; a consumer waiting only for a full slot would then never return.
        while (!c->m_Full && c->m_Received < 2 * kItems)
            zvConditionVariable::Wait(c->m_Changed, c->m_Mutex);
        // Reached with the slot empty, after the other consumer took the last item; going on would
        // add the old value a second time.
        if (c->m_Received == 2 * kItems)
            return;
        c->m_Sum += c->m_Value;
        c->m_Full = false;
        if (++c->m_Received == 2 * kItems)
        {
            zvConditionVariable::Broadcast(c->m_Changed);   // let the other consumer see the end
            return;
        }
        zvConditionVariable::Broadcast(c->m_Changed);
    }
}

TEST(ConditionVariable, HandsItemsOver)
{
    Channel c = {};
    c.m_Mutex = zvMutex::New();
    c.m_Changed = zvConditionVariable::New();
    zvThread::Thread threads[4] = {
        zvThread::New(Producer, 0x10000, &c, "producer"),
        zvThread::New(Producer, 0x10000, &c, "producer"),
        zvThread::New(Consumer, 0x10000, &c, "consumer"),
        zvThread::New(Consumer, 0x10000, &c, "consumer"),
    };
    for (zvThread::Thread t : threads)
        zvThread::Join(t);
    EXPECT_EQ(2 * kItems, c.m_Received);
    // Each producer sends 1 to 2000, which sums to 2001000, so both give 4002000. An item lost or
    // taken twice would change the count or the sum.
    EXPECT_EQ(2 * (int64_t)kItems * (kItems + 1) / 2, c.m_Sum);
    zvConditionVariable::Delete(c.m_Changed);
    zvMutex::Delete(c.m_Mutex);
}

struct Waiter
{
    Channel* m_Channel;
    int32_t* m_Woken;
};

static void WaitForFull(void* arg)
{
    Waiter* w = (Waiter*)arg;
    zvMutex::ScopedLock lock(w->m_Channel->m_Mutex);
    // The waiters leave the flag set, so one change lets all of them through, unlike the consumers
    // above, which empty the slot.
    while (!w->m_Channel->m_Full)
        zvConditionVariable::Wait(w->m_Channel->m_Changed, w->m_Channel->m_Mutex);
    zvAtomicIncrement32(w->m_Woken);
}

TEST(ConditionVariable, BroadcastWakesEveryWaiterAndSignalOne)
{
    Channel c = {};
    c.m_Mutex = zvMutex::New();
    c.m_Changed = zvConditionVariable::New();
    int32_t woken = 0;
    Waiter w = { &c, &woken };
    zvThread::Thread threads[3];
    for (zvThread::Thread& t : threads)
        t = zvThread::New(WaitForFull, 0x10000, &w, "waiter");
    {
        // Changing the flag under the mutex means no wake-up is lost: a waiter is either already
        // waiting and gets the broadcast, or locks later and finds the flag set.
        zvMutex::ScopedLock lock(c.m_Mutex);
        c.m_Full = true;
        zvConditionVariable::Broadcast(c.m_Changed);
    }
    for (zvThread::Thread t : threads)
        zvThread::Join(t);
    EXPECT_EQ(3, woken);

    // Signal: the state is set before the waiter starts or while it waits; either way it ends.
    zvThread::Thread t = zvThread::New(WaitForFull, 0x10000, &w, "waiter");
    {
        zvMutex::ScopedLock lock(c.m_Mutex);
        zvConditionVariable::Signal(c.m_Changed);
    }
    zvThread::Join(t);
    EXPECT_EQ(4, woken);

    zvConditionVariable::Delete(c.m_Changed);
    zvMutex::Delete(c.m_Mutex);
}

TEST(MutexDeathTest, NullHandles)
{
    // The threadsafe style runs the death test in a freshly started copy of the test program
    // instead of going on from a bare fork, which matters in a process that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZV_EXPECT_ASSERT(zvMutex::Lock(0), "mutex");
    ZV_EXPECT_ASSERT(zvMutex::TryLock(0), "mutex");
    ZV_EXPECT_ASSERT(zvConditionVariable::Signal(0), "condition");
}
