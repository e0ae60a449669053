// The message bus: the socket table, each socket's queue and its message pages.
//
// A socket record is reached through the table under its spin lock and kept alive by a reference
// count (1 for its existence plus 1 per operation using it), so DeleteSocket can drop the name at once
// while a running Post or Dispatch finishes on the record. A socket's lock guards its queue and pages.
//
// Posting is the hot path and the table's spin lock is shared by every poster of every socket, so a
// post first tries a lock-free cache of recently posted-to records and then only takes the socket's
// lock. That is safe because records are never freed while the process runs: a disposed record goes
// to a free list with its lock intact and may be reused for a new socket, so a stale cache entry
// always points at a lockable record. Under the lock the poster checks that the record is still the
// named socket it wants (m_Alive and m_NameHash, both changed only under that lock); otherwise it takes
// the table path. DeleteSocket clears m_Alive under the lock while it still holds a reference, so no
// cached post reaches a socket after DeleteSocket has returned.
//
// The queue is the run of messages in the socket's pages in the order their room was reserved. Under
// the lock a post only reserves the message's bytes: the next room of the current page (or of a fresh
// page), so queue order is reservation order and, within a page, address order. It writes the message
// after the unlock and then sets the message's ready mark (one byte per place in the page, beside the
// page's memory). Everything a post changes under the lock sits in one cache line (SocketQueue), so
// posts from several threads hand each other that line and nothing else. A dispatch takes the
// reserved run under the lock (first message, count, the page that was current) and walks it page
// after page, waiting for each ready mark (a poster between its unlock and its mark is only writing
// its message); it clears each mark after the message's callbacks. A page counts its messages not yet
// dispatched, with a large bias while it is current: the post that closes it (a message did not fit)
// takes the bias off under the lock, and whoever brings the count to 0, the closing post or a
// dispatch, returns the page for reuse. A page that a dispatch still has to walk holds undispatched
// messages of that dispatch, so it cannot come back for reuse beneath it, also with two dispatches on
// one socket at once. Disposal walks what is still queued the same way, so a cached post that
// reserved room before DeleteSocket has written its message before the pages go.
//
// The socket's lock and condition are words of this file's own rather than the pthread ones: a post
// then locks with one atomic instruction and unlocks with a plain store, inline; only a blocked
// dispatcher (a futex wait on the condition) or a long-contended lock makes a system call.
//
// A socket is owned by the thread that made it (where the kernel offers process-wide memory barriers)
// until any other thread takes its lock. The owner's common post takes no atomic instruction at all:
// it marks itself busy with a plain store, then looks at the lock word and the owner again, and
// leaves through the busy mark. An atomic instruction waits for every store before it, those of the
// message written after the previous post among them, which may have to come back from the second
// cache; on this path nothing waits for them. Every other thread takes the lock as before and, if the
// socket still has an owner, removes the ownership under the lock for good: it makes every thread of
// the process pass a full memory barrier (membarrier), waits while the owner's busy mark is set and
// clears the owner. The barrier stands in for the one the owner leaves out between its busy store and
// its look at the lock word: either the owner's busy store was seen before the barrier, and the
// remover waits for the owner to leave, or the owner's look comes after it and finds the lock held,
// or (once the remover has let go) no owner, and takes the lock like any other thread. The owner
// changes only under the lock and only from a thread to none (removal, disposal) or from none to the
// thread making a socket of the record, so at most one barrier is paid per socket. Under
// ThreadSanitizer, which cannot see the process-wide barrier, sockets have no owner.
#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvsdk/zvlib/message.h"

#include <assert.h>
#include <atomic>
#include <errno.h>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "zvlib/hashtable.h"
#include "zvlib/message_private.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/spinlock.h"

#define ZV_MESSAGE_PAGE_SIZE 4096

namespace zvMessage
{
    static_assert(sizeof(Message) == 112, "the payload starts 112 bytes into a message, 16-byte aligned");
    static_assert(MAX_MESSAGE_DATA_SIZE + sizeof(Message) == ZV_MESSAGE_PAGE_SIZE, "one message fills a page");

    static const uint32_t MAX_SOCKETS = 256;
    static const uint32_t SOCKET_TABLE_BUCKETS = 256;
    // Longest socket part of a URL text.
    static const uint32_t MAX_URL_SOCKET_LENGTH = 63;
    // Entries of the post cache, indexed by the low bits of the socket handle.
    static const uint32_t POST_CACHE_SIZE = 512;
    // A message without payload and destroy callback is queued in a short record, without the header
    // fields that are zero or known to the dispatch (the receiver's socket is the socket's own); the
    // sender's URL follows it when there is a sender. A dispatch writes the whole header from it into a
    // header of its own before the callbacks. A short record takes 48 bytes (80 with the sender)
    // instead of 112, so a run of such messages takes less than half the memory to write and read.
    // Its fields are the header's bytes from the receiver's function reference to the descriptor, in
    // the header's order, so that the record is one copy of them each way.
    struct ShortRecord
    {
        int32_t   m_FunctionRef;    // the receiver's URL but its socket
        int32_t   m_Padding;
        zvhash_t  m_Path;
        zvhash_t  m_Fragment;
        zvhash_t  m_Id;
        uintptr_t m_UserData;
        uintptr_t m_Descriptor;
    };
    static_assert(sizeof(ShortRecord) == 48 && sizeof(URL) == 32, "short records keep 16-byte alignment");
    static const size_t SHORT_RECORD_START = offsetof(Message, m_Receiver) + offsetof(URL, m_FunctionRef);
    static_assert(offsetof(Message, m_Descriptor) + sizeof(uintptr_t) - SHORT_RECORD_START == sizeof(ShortRecord) &&
                  offsetof(Message, m_Receiver) + offsetof(URL, m_Fragment) - SHORT_RECORD_START ==
                      offsetof(ShortRecord, m_Fragment) &&
                  offsetof(Message, m_Id) - SHORT_RECORD_START == offsetof(ShortRecord, m_Id) &&
                  offsetof(Message, m_UserData) - SHORT_RECORD_START == offsetof(ShortRecord, m_UserData),
                  "a short record is the header's bytes from the receiver's function reference on");

    // A message's ready mark: 0 while its poster writes it, then the form of its record.
    enum RecordForm
    {
        FORM_WRITING = 0,
        FORM_FULL = 1,              // the Message header and the payload
        FORM_SHORT = 2,             // a ShortRecord
        FORM_SHORT_SENDER = 3,      // a ShortRecord and the sender's URL
    };

    // Most messages one page holds (short records without sender, 48 bytes each).
    static const uint32_t MAX_PAGE_MESSAGES = ZV_MESSAGE_PAGE_SIZE / sizeof(ShortRecord);
    // Added to the undispatched count of the current page, whose final number of messages is not known.
    static const uint32_t PAGE_OPEN_BIAS = 1u << 20;

    // Futex calls on a 32-bit word; EAGAIN (the word changed) and EINTR are ordinary returns of a wait.
    static inline void FutexWait(std::atomic<uint32_t>* word, uint32_t expected)
    {
        long ret = syscall(SYS_futex, (uint32_t*)word, FUTEX_WAIT_PRIVATE, expected, (void*)0, (void*)0, 0);
        assert(ret == 0 || errno == EAGAIN || errno == EINTR);
        (void)ret;
    }

    static inline void FutexWake(std::atomic<uint32_t>* word)
    {
        long ret = syscall(SYS_futex, (uint32_t*)word, FUTEX_WAKE_PRIVATE, 1, (void*)0, (void*)0, 0);
        assert(ret >= 0);
        (void)ret;
    }

    // A non-recursive lock in one word: 0 free, 1 held. The lock is one atomic instruction and the
    // unlock a plain store: the holder never has a sleeper to wake, as nobody sleeps on the word. A
    // post holds the lock for a few instructions, so a contending thread spins, then yields, and only
    // a thread that has yielded many times (the holder was preempted) naps between its tries. Saving
    // the unlock's atomic instruction matters: every locked instruction waits for the stores before it,
    // and those of the message written after the previous post's unlock often miss the cache.
    typedef std::atomic<uint32_t> LockWord;

    // Pauses a contending thread spins before it yields.
    static const int LOCK_SPIN = 1024;
    // Yields between two naps, and the length of a nap.
    static const uint32_t LOCK_YIELDS = 64;
    static const long LOCK_NAP_NS = 50000;

    static inline bool TryLock(LockWord* lock)
    {
        uint32_t expected = 0;
        return lock->load(std::memory_order_relaxed) == 0 &&
               lock->compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }

    static __attribute__((noinline)) void LockContended(LockWord* lock)
    {
        // The pauses between two looks at the word double up to 64: a spinner reading the word takes the
        // line from the holder, whose next stores to the queue (the same line) then wait for it.
        uint32_t pauses = 1;
        for (int spin = 0; spin < LOCK_SPIN; spin += pauses)
        {
            if (TryLock(lock))
                return;
            for (uint32_t i = 0; i < pauses; ++i)
                __builtin_ia32_pause();
            if (pauses < 64)
                pauses *= 2;
        }
        for (uint32_t yields = 1; !TryLock(lock); ++yields)
        {
            if (yields % LOCK_YIELDS != 0)
            {
                sched_yield();
                continue;
            }
            struct timespec nap = { 0, LOCK_NAP_NS };
            nanosleep(&nap, 0);
        }
    }

    static inline __attribute__((always_inline)) void Lock(LockWord* lock)
    {
        uint32_t expected = 0;
        if (__builtin_expect(!lock->compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                              std::memory_order_relaxed), 0))
            LockContended(lock);
    }

    static inline __attribute__((always_inline)) void Unlock(LockWord* lock)
    {
        lock->store(0, std::memory_order_release);
    }

    struct MemoryPage
    {
        MemoryPage()
        {
            for (std::atomic<uint8_t>& ready : m_Ready)
                ready.store(0, std::memory_order_relaxed);
        }

        alignas(64) uint8_t m_Memory[ZV_MESSAGE_PAGE_SIZE];
        // One mark per message, by its place in the page: its RecordForm once its poster has written
        // it, 0 again after its dispatch. Lines of their own, written by the posters outside the lock.
        alignas(64) std::atomic<uint8_t> m_Ready[MAX_PAGE_MESSAGES];
        // How many messages the page holds; written under the socket's lock when the page is closed,
        // and read only by dispatches whose run goes on past the page.
        alignas(64) uint32_t m_Messages;
        // Messages not yet dispatched, plus PAGE_OPEN_BIAS while the page is current.
        std::atomic<uint32_t> m_Undispatched;
        // Once closed, the page after it in the queue (written under the lock when it was closed); in
        // a free list, the next free page.
        MemoryPage* m_NextPage;
    };

    // Everything a post reads and changes under the socket's lock, the lock word included, in one
    // cache line.
    struct alignas(64) SocketQueue
    {
        LockWord    m_Lock{ 0 };
        uint32_t    m_Waiters = 0;          // dispatchers blocked in Wait
        MemoryPage* m_Page = 0;             // the page being filled, or null
        // Bytes used in m_Page; a full page without one, so that a room check alone sends the post
        // that finds no page to OpenNewPage.
        uint32_t    m_Cursor = ZV_MESSAGE_PAGE_SIZE;
        uint32_t    m_Count = 0;            // messages in m_Page
        MemoryPage* m_HeadPage = 0;         // the first queued message: its page, offset and place,
        uint32_t    m_HeadOffset = 0;       // meaningful while m_Pending is not 0
        uint32_t    m_HeadIndex = 0;
        uint32_t    m_Pending = 0;          // messages queued and not yet taken by a dispatch
        bool        m_Alive = false;        // named in the table (see the top of the file)
        // Set by the owner alone, from its busy store to its leaving the post.
        std::atomic<uint8_t>  m_OwnerBusy{ 0 };
        zvhash_t    m_NameHash = 0;
        // The token of the thread whose posts take no atomic instruction (see the top of the file), or
        // 0; written under the lock, read by the owner outside it.
        std::atomic<uint64_t> m_Owner{ 0 };
    };
    static_assert(sizeof(SocketQueue) == 64, "a post changes one cache line under the lock");

    // What a blocked dispatcher sleeps on, and the pages dispatches give back without the lock. A post
    // into an empty queue moves m_Sequence on and wakes the dispatcher when SocketQueue::m_Waiters
    // says one waits.
    struct alignas(64) SocketCondition
    {
        std::atomic<uint32_t> m_Sequence{ 0 };
        // Pushed by dispatches with one atomic exchange of the head; a post that runs out of free pages
        // takes the whole list under the lock.
        std::atomic<MemoryPage*> m_ReturnedPages{ 0 };
        // Pages ready for reuse, newest first; under the socket's lock.
        MemoryPage* m_FreePages = 0;
    };

    struct MessageSocket
    {
        SocketQueue     m_Queue;
        SocketCondition m_Condition;
        uint32_t        m_RefCount = 0;         // guarded by the table's spin lock
        char*           m_Name = 0;
        MessageSocket*  m_NextFree = 0;         // free-list link; guarded by the table's spin lock
    };

    // Tokens of threads, from 1 on; a thread gets its token when it first makes a socket or takes a
    // socket's lock. A 64-bit count is never used up, so no two threads ever share one.
    static std::atomic<uint64_t> g_NextThreadToken{ 1 };
    static thread_local uint64_t t_ThreadToken = 0;

    static uint64_t ThreadToken()
    {
        if (!t_ThreadToken)
            t_ThreadToken = g_NextThreadToken.fetch_add(1, std::memory_order_relaxed);
        return t_ThreadToken;
    }

    // Whether sockets get owners: the process-wide barrier can be had (registered once, when the table
    // is made).
    static bool RegisterBarrier()
    {
#if defined(__SANITIZE_THREAD__)
        return false;
#else
        long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) || !(commands & MEMBARRIER_CMD_GLOBAL))
            return false;
        return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
#endif
    }

    // Every thread of the process passes a full memory barrier before this returns.
    static void ProcessWideBarrier()
    {
        if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0)
            return;
        // The registration is the process's (a child of fork keeps it), so this is not expected; the
        // global form gives the same guarantee, at more cost.
        if (syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0) == 0)
            return;
        ZV_LOG_FATAL("No memory barrier across the process's threads (%d): a socket's owner cannot be removed",
                     errno);
        abort();
    }

    // Called with the lock held by a thread other than the socket's owner: ends the ownership (see the
    // top of the file).
    static __attribute__((noinline)) void RemoveOwner(SocketQueue* q)
    {
        ProcessWideBarrier();
        // The owner is between its busy store and its leaving, or will find the lock held.
        for (uint32_t spin = 0; q->m_OwnerBusy.load(std::memory_order_acquire) != 0; ++spin)
        {
            if (spin < 256)
                __builtin_ia32_pause();
            else
                sched_yield();
        }
        q->m_Owner.store(0, std::memory_order_relaxed);
    }

    // The socket's lock, for any thread: one that does not own the socket removes its owner first.
    static inline __attribute__((always_inline)) void LockQueue(SocketQueue* q)
    {
        Lock(&q->m_Lock);
        uint64_t owner = q->m_Owner.load(std::memory_order_relaxed);
        if (__builtin_expect(owner != 0, 0) && owner != ThreadToken())
            RemoveOwner(q);
    }

    struct ScopedSocketLock
    {
        explicit ScopedSocketLock(SocketQueue* q) : m_Queue(q) { LockQueue(m_Queue); }
        ~ScopedSocketLock() { Unlock(&m_Queue->m_Lock); }
        ScopedSocketLock(const ScopedSocketLock&) = delete;
        ScopedSocketLock& operator=(const ScopedSocketLock&) = delete;
        SocketQueue* m_Queue;
    };

    // Called with the lock held; returns with it held again, after a post or a spurious wake-up. The
    // sequence is read under the lock, so a post after the unlock changes it and the wait returns.
    static void Wait(MessageSocket* s)
    {
        SocketQueue* q = &s->m_Queue;
        uint32_t sequence = s->m_Condition.m_Sequence.load(std::memory_order_relaxed);
        ++q->m_Waiters;
        Unlock(&q->m_Lock);
        FutexWait(&s->m_Condition.m_Sequence, sequence);
        LockQueue(q);
        --q->m_Waiters;
    }

    // Called with the lock held: true when a waiter is to be woken (with Wake, after the unlock).
    static inline bool Signal(MessageSocket* s)
    {
        if (s->m_Queue.m_Waiters == 0)
            return false;
        s->m_Condition.m_Sequence.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    static void Wake(MessageSocket* s)
    {
        FutexWake(&s->m_Condition.m_Sequence);
    }

    struct MessageContext
    {
        zvHashTable64<MessageSocket*> m_Sockets;
        zvSpinlock::lock_t            m_Spinlock;
        MessageSocket*                m_FreeSockets;  // disposed records kept for reuse; under m_Spinlock
        std::atomic<MessageSocket*>   m_PostCache[POST_CACHE_SIZE];
        bool                          m_Owners;       // sockets get owners (see the top of the file)
    };

    MessageContext* g_MessageContext = 0;
    static pthread_once_t g_CreateOnce = PTHREAD_ONCE_INIT;

    static void Create()
    {
        MessageContext* ctx = new MessageContext;
        ctx->m_Sockets.SetCapacity(SOCKET_TABLE_BUCKETS, MAX_SOCKETS);
        ctx->m_FreeSockets = 0;
        ctx->m_Owners = RegisterBarrier();
        for (uint32_t i = 0; i < POST_CACHE_SIZE; ++i)
            ctx->m_PostCache[i].store(0, std::memory_order_relaxed);
        zvSpinlock::Init(&ctx->m_Spinlock);
        __atomic_store_n(&g_MessageContext, ctx, __ATOMIC_RELEASE);
    }

    // The table once made; posts call this every time, so the made table is seen without pthread_once.
    static MessageContext* GetContext()
    {
        static std::atomic<bool> created{ false };
        if (!created.load(std::memory_order_acquire))
        {
            pthread_once(&g_CreateOnce, Create);
            created.store(true, std::memory_order_release);
        }
        return __atomic_load_n(&g_MessageContext, __ATOMIC_ACQUIRE);
    }

    // Deletes the table at process exit. Sockets still alive then are not disposed. Every entry point
    // checks for the missing table afterwards: static owners may still create, find or delete their
    // sockets while the process ends.
    struct ContextDestroyer
    {
        ~ContextDestroyer()
        {
            MessageContext* ctx = g_MessageContext;
            __atomic_store_n(&g_MessageContext, (MessageContext*)0, __ATOMIC_RELEASE);
            if (!ctx)
                return;
            for (MessageSocket* s = ctx->m_FreeSockets; s;)
            {
                MessageSocket* next = s->m_NextFree;
                delete s;
                s = next;
            }
            delete ctx;
        }
    };
    static ContextDestroyer g_ContextDestroyer;

    URL::URL()
    {
        ResetURL(this);
    }

    StringURL::StringURL()
    : m_Socket(0), m_SocketSize(0), m_Path(0), m_PathSize(0), m_Fragment(0), m_FragmentSize(0)
    {
    }

    void ResetURL(URL* url)
    {
        url->m_Socket = 0;
        url->m_FunctionRef = 0;
        url->_padding = 0;
        url->m_Path = 0;
        url->m_Fragment = 0;
    }

    static bool IsValidName(const char* name)
    {
        return name && name[0] != 0 && strchr(name, ':') == 0 && strchr(name, '#') == 0;
    }

    // The bytes a full record takes in a page.
    static inline uint32_t MessageSize(uint32_t data_size)
    {
        return (data_size + (uint32_t)sizeof(Message) + 15) & ~15u;
    }

    static inline bool IsShort(uint32_t data_size, MessageDestroyCallback destroy_callback)
    {
        return data_size == 0 && destroy_callback == 0;
    }

    // The bytes a message's record takes in a page.
    static inline uint32_t RecordSize(const URL* sender, uint32_t data_size, MessageDestroyCallback destroy_callback)
    {
        if (IsShort(data_size, destroy_callback))
            return sender ? (uint32_t)(sizeof(ShortRecord) + sizeof(URL)) : (uint32_t)sizeof(ShortRecord);
        return MessageSize(data_size);
    }

    // A page whose messages have all been dispatched goes back for reuse; called by the dispatch (or
    // disposal) that brought its count to 0, without the lock. Only posts under the lock take the
    // list, and they take it whole, so a head read here can only have turned null meanwhile.
    static void ReturnPage(MessageSocket* s, MemoryPage* page)
    {
        std::atomic<MemoryPage*>* returned = &s->m_Condition.m_ReturnedPages;
        MemoryPage* head = returned->load(std::memory_order_relaxed);
        do
            page->m_NextPage = head;
        while (!returned->compare_exchange_weak(head, page, std::memory_order_release, std::memory_order_relaxed));
    }

    // Called with the lock held when the current page has no room for the next message (or there is
    // none yet): closes the current page and makes a free one current. Pages are only ever taken from
    // the free lists or the heap here, and go back to the system when the socket is disposed.
    static __attribute__((noinline)) MemoryPage* OpenNewPage(MessageSocket* s)
    {
        SocketQueue* q = &s->m_Queue;
        MemoryPage* page = s->m_Condition.m_FreePages;
        if (!page)
            page = s->m_Condition.m_ReturnedPages.exchange(0, std::memory_order_acquire);
        if (page)
            s->m_Condition.m_FreePages = page->m_NextPage;
        else
            page = new MemoryPage;
        page->m_Undispatched.store(PAGE_OPEN_BIAS, std::memory_order_relaxed);
        page->m_NextPage = 0;

        MemoryPage* old = q->m_Page;
        if (old)
        {
            // Read by the dispatches whose runs go on into the new page: they take their runs under
            // the lock, after this.
            old->m_Messages = q->m_Count;
            old->m_NextPage = page;
            uint32_t bias = PAGE_OPEN_BIAS - q->m_Count;
            if (old->m_Undispatched.fetch_sub(bias, std::memory_order_acq_rel) == bias)
            {
                // Every message of it was dispatched already, and no run can reach it any more.
                old->m_NextPage = s->m_Condition.m_FreePages;
                s->m_Condition.m_FreePages = old;
            }
        }
        q->m_Page = page;
        q->m_Cursor = 0;
        q->m_Count = 0;
        return page;
    }

    // The room of one message, reserved under the lock.
    struct Reservation
    {
        MemoryPage* m_Page;
        uint32_t    m_Offset;
        uint32_t    m_Index;    // the message's place in the page
    };

    // Called with the lock held: reserves size bytes (a multiple of 16, at most a page) at the end of
    // the queue. True when a blocked dispatcher is to be woken once the lock is released.
    static inline __attribute__((always_inline)) bool Reserve(MessageSocket* s, uint32_t size, Reservation* r)
    {
        SocketQueue* q = &s->m_Queue;
        MemoryPage* page = q->m_Page;
        uint32_t offset = q->m_Cursor;
        if (__builtin_expect(ZV_MESSAGE_PAGE_SIZE - offset < size, 0))
        {
            page = OpenNewPage(s);
            offset = 0;
        }
        uint32_t index = q->m_Count;
        q->m_Cursor = offset + size;
        q->m_Count = index + 1;
        r->m_Page = page;
        r->m_Offset = offset;
        r->m_Index = index;
        if (q->m_Pending++ != 0)
            return false;
        q->m_HeadPage = page;
        q->m_HeadOffset = offset;
        q->m_HeadIndex = index;
        return Signal(s);
    }

    // Writes a message's record at its room, but for the payload, and returns its form; the caller
    // copies the payload and then sets the ready mark to the form.
    static inline __attribute__((always_inline)) RecordForm WriteRecord(uint8_t* at, const URL* sender,
        const URL* receiver, zvhash_t message_id, uintptr_t user_data, uintptr_t descriptor,
        uint32_t message_data_size, MessageDestroyCallback destroy_callback)
    {
        if (IsShort(message_data_size, destroy_callback))
        {
            ShortRecord* r = (ShortRecord*)at;
            memcpy(r, &receiver->m_FunctionRef, sizeof(URL) - offsetof(URL, m_FunctionRef));
            r->m_Id = message_id;
            r->m_UserData = user_data;
            r->m_Descriptor = descriptor;
            if (!sender)
                return FORM_SHORT;
            *(URL*)(r + 1) = *sender;
            return FORM_SHORT_SENDER;
        }
        Message* m = (Message*)at;
        if (sender)
            m->m_Sender = *sender;
        else
            ResetURL(&m->m_Sender);
        m->m_Receiver = *receiver;
        m->m_Id = message_id;
        m->m_UserData = user_data;
        m->m_Descriptor = descriptor;
        m->m_DataSize = message_data_size;
        m->m_Next = 0;
        m->m_DestroyCallback = destroy_callback;
        return FORM_FULL;
    }

    // Writes a reserved message, outside the lock, and marks it ready.
    static inline __attribute__((always_inline)) void WriteMessage(const Reservation& r, const URL* sender,
        const URL* receiver, zvhash_t message_id, uintptr_t user_data, uintptr_t descriptor,
        const void* message_data, uint32_t message_data_size, MessageDestroyCallback destroy_callback)
    {
        uint8_t* at = r.m_Page->m_Memory + r.m_Offset;
        RecordForm form = WriteRecord(at, sender, receiver, message_id, user_data, descriptor, message_data_size,
                                      destroy_callback);
        if (message_data_size > 0)
            memcpy(((Message*)at)->m_Data, message_data, message_data_size);
        r.m_Page->m_Ready[r.m_Index].store((uint8_t)form, std::memory_order_release);
    }

    // The whole header of a message queued in a short record, for the callbacks.
    static inline __attribute__((always_inline)) void ExpandShortRecord(const uint8_t* at, uint32_t form,
        HSocket socket, Message* m)
    {
        const ShortRecord* r = (const ShortRecord*)at;
        if (form == FORM_SHORT_SENDER)
            m->m_Sender = *(const URL*)(r + 1);
        else
            ResetURL(&m->m_Sender);
        m->m_Receiver.m_Socket = socket;
        memcpy((uint8_t*)m + SHORT_RECORD_START, r, sizeof(ShortRecord));
        m->m_DataSize = 0;
        m->m_Next = 0;
        m->m_DestroyCallback = 0;
    }

    // A run of queued messages taken by one dispatch: where it starts, how many, and the page that was
    // current when it was taken (the run ends in it; every page before it is closed).
    struct Run
    {
        MemoryPage* m_Page;
        uint32_t    m_Offset;
        uint32_t    m_Index;
        uint32_t    m_Count;
        MemoryPage* m_Last;
        HSocket     m_Socket;   // the receiver socket of every message of the run
    };

    // Called with the lock held: takes every queued message.
    static inline Run TakeRun(SocketQueue* q)
    {
        Run run = { q->m_HeadPage, q->m_HeadOffset, q->m_HeadIndex, q->m_Pending, q->m_Page, q->m_NameHash };
        q->m_Pending = 0;
        return run;
    }

    // Spins, then yields, while the message's poster is still writing it; returns the record's form.
    static __attribute__((noinline)) uint32_t WaitUntilReady(std::atomic<uint8_t>* ready)
    {
        uint32_t form;
        for (uint32_t spin = 0; (form = ready->load(std::memory_order_acquire)) == FORM_WRITING; ++spin)
        {
            if (spin < 256)
                __builtin_ia32_pause();
            else
                sched_yield();
        }
        return form;
    }

    // Walks a taken run in queue order, handing each message to handle once it is ready, and gives
    // back every page it empties. Returns the count. The run is walked a page at a time: the messages
    // of the run in a page are known before its first one (all that is left in the last page, up to the
    // page's count in a closed one), so the loop over them checks nothing else.
    template <typename Handle>
    static inline uint32_t WalkRun(MessageSocket* s, const Run& run, Handle handle)
    {
        MemoryPage* page = run.m_Page;
        uint32_t offset = run.m_Offset;
        uint32_t index = run.m_Index;
        uint32_t left = run.m_Count;
        // The header handed to the callbacks for a message in a short record, written anew for each.
        Message header;
        while (left > 0)
        {
            uint32_t in_page = page == run.m_Last ? left : page->m_Messages - index;
            left -= in_page;
            // Read before the count: at 0 the page may be reused at once. Only a closed page's link is
            // read: the last page's is written by the post that closes it, maybe meanwhile.
            MemoryPage* next = left > 0 ? page->m_NextPage : 0;
            std::atomic<uint8_t>* ready = &page->m_Ready[index];
            std::atomic<uint8_t>* end = ready + in_page;
            uint8_t* memory = page->m_Memory;
            for (; ready != end; ++ready)
            {
                uint32_t form = ready->load(std::memory_order_acquire);
                if (__builtin_expect(form == FORM_WRITING, 0))
                    form = WaitUntilReady(ready);
                uint8_t* at = memory + offset;
                Message* message;
                if (form == FORM_FULL)
                {
                    message = (Message*)at;
                    // Read before the callbacks, which get the message to change as they please.
                    offset += MessageSize(message->m_DataSize);
                }
                else
                {
                    ExpandShortRecord(at, form, run.m_Socket, &header);
                    message = &header;
                    offset += form == FORM_SHORT ? (uint32_t)sizeof(ShortRecord)
                                                 : (uint32_t)(sizeof(ShortRecord) + sizeof(URL));
                }
                handle(message);
                ready->store(FORM_WRITING, std::memory_order_relaxed);
            }
            if (page->m_Undispatched.fetch_sub(in_page, std::memory_order_acq_rel) == in_page)
                ReturnPage(s, page);
            page = next;
            offset = 0;
            index = 0;
        }
        return run.m_Count;
    }

    static void FreePages(MemoryPage* page)
    {
        while (page)
        {
            MemoryPage* next = page->m_NextPage;
            delete page;
            page = next;
        }
    }

    // Frees what is left of a socket once nobody references it. Queued messages get their destroy
    // callbacks but are not dispatched; a cached post may still be writing the last of them, and the
    // walk waits for it. The record itself, with its lock and condition, goes to the free list: a
    // stale post cache entry may still lock it (see the top of the file).
    static void DisposeSocket(MessageSocket* s)
    {
        SocketQueue* q = &s->m_Queue;
        Run run;
        {
            ScopedSocketLock lock(q);
            run = TakeRun(q);
        }
        WalkRun(s, run, [](Message* m) {
            if (m->m_DestroyCallback)
                m->m_DestroyCallback(m);
        });
        free(s->m_Name);
        s->m_Name = 0;
        {
            ScopedSocketLock lock(q);
            FreePages(s->m_Condition.m_FreePages);
            FreePages(s->m_Condition.m_ReturnedPages.exchange(0, std::memory_order_acquire));
            delete q->m_Page;
            q->m_Page = 0;
            q->m_Cursor = ZV_MESSAGE_PAGE_SIZE;
            q->m_Count = 0;
            q->m_HeadPage = 0;
            s->m_Condition.m_FreePages = 0;
            // Whoever holds the lock here is the owner or removed the owner: a record that is made a
            // socket again starts without one.
            q->m_Owner.store(0, std::memory_order_relaxed);
        }

        MessageContext* ctx = GetContext();
        if (!ctx)
        {
            // The process is ending and the free list is gone with the table.
            delete s;
            return;
        }
        zvSpinlock::ScopedLock lock(ctx->m_Spinlock);
        s->m_NextFree = ctx->m_FreeSockets;
        ctx->m_FreeSockets = s;
    }

    // A record for a new socket, reused from the free list when one is there; not yet alive.
    static MessageSocket* NewRecord(MessageContext* ctx)
    {
        MessageSocket* s;
        {
            zvSpinlock::ScopedLock lock(ctx->m_Spinlock);
            s = ctx->m_FreeSockets;
            if (s)
                ctx->m_FreeSockets = s->m_NextFree;
        }
        if (!s)
            s = new MessageSocket;
        s->m_NextFree = 0;
        return s;
    }

    // The socket with this handle with one more reference, or null. Null also once the table is gone
    // at process exit, so that a late post finds no socket instead of freed memory.
    static MessageSocket* AcquireSocket(HSocket socket)
    {
        MessageContext* ctx = GetContext();
        if (!ctx)
            return 0;
        zvSpinlock::ScopedLock lock(ctx->m_Spinlock);
        MessageSocket** sp = ctx->m_Sockets.Get(socket);
        if (!sp)
            return 0;
        MessageSocket* s = *sp;
        assert(s->m_RefCount >= 1);
        s->m_RefCount++;
        return s;
    }

    static void ReleaseSocket(MessageSocket* s)
    {
        MessageContext* ctx = GetContext();
        if (!ctx)
            return;
        bool dispose;
        {
            zvSpinlock::ScopedLock lock(ctx->m_Spinlock);
            assert(s->m_RefCount >= 1);
            dispose = --s->m_RefCount == 0;
        }
        if (dispose)
            DisposeSocket(s);
    }

    Result NewSocket(const char* name, HSocket* socket)
    {
        if (!IsValidName(name))
            return RESULT_INVALID_SOCKET_NAME;
        zvhash_t name_hash = zvHashString64(name);
        MessageContext* ctx = GetContext();
        if (!ctx)
            return RESULT_SOCKET_OUT_OF_RESOURCES;     // the table is gone: the process is ending

        // Made outside the table lock; thrown away when the name turns out to be taken.
        MessageSocket* s = NewRecord(ctx);
        s->m_RefCount = 1;
        s->m_Name = strdup(name);

        Result result = RESULT_OK;
        {
            zvSpinlock::ScopedLock lock(ctx->m_Spinlock);
            if (ctx->m_Sockets.Get(name_hash))
                result = RESULT_SOCKET_EXISTS;
            else if (ctx->m_Sockets.Full())
                result = RESULT_SOCKET_OUT_OF_RESOURCES;
            else
                ctx->m_Sockets.Put(name_hash, s);
        }
        if (result != RESULT_OK)
        {
            if (result == RESULT_SOCKET_OUT_OF_RESOURCES)
                ZV_LOG_ERROR("Unable to create socket '%s': all %u sockets are in use", name, MAX_SOCKETS);
            DisposeSocket(s);
            return result;
        }
        {
            ScopedSocketLock lock(&s->m_Queue);
            s->m_Queue.m_NameHash = name_hash;
            s->m_Queue.m_Alive = true;
            if (ctx->m_Owners)
                s->m_Queue.m_Owner.store(ThreadToken(), std::memory_order_relaxed);
        }
        *socket = name_hash;
        return RESULT_OK;
    }

    Result GetSocket(const char* name, HSocket* out_socket)
    {
        if (!IsValidName(name))
            return RESULT_INVALID_SOCKET_NAME;
        zvhash_t name_hash = zvHashString64(name);
        *out_socket = name_hash;
        MessageContext* ctx = GetContext();
        if (!ctx)
            return RESULT_NAME_OK_SOCKET_NOT_FOUND;
        zvSpinlock::ScopedLock lock(ctx->m_Spinlock);
        return ctx->m_Sockets.Get(name_hash) ? RESULT_OK : RESULT_NAME_OK_SOCKET_NOT_FOUND;
    }

    Result DeleteSocket(HSocket socket)
    {
        MessageContext* ctx = GetContext();
        if (!ctx)
            return RESULT_SOCKET_NOT_FOUND;
        MessageSocket* s;
        {
            zvSpinlock::ScopedLock lock(ctx->m_Spinlock);
            MessageSocket** sp = ctx->m_Sockets.Get(socket);
            if (!sp)
                return RESULT_SOCKET_NOT_FOUND;
            s = *sp;
            ctx->m_Sockets.Erase(socket);
            assert(s->m_RefCount >= 1);
        }
        // Still under the socket's own reference, so the record cannot be reused meanwhile.
        {
            ScopedSocketLock lock(&s->m_Queue);
            s->m_Queue.m_Alive = false;
        }
        ReleaseSocket(s);
        return RESULT_OK;
    }

    const char* GetSocketName(HSocket socket)
    {
        MessageContext* ctx = GetContext();
        if (!ctx)
            return 0;
        zvSpinlock::ScopedLock lock(ctx->m_Spinlock);
        MessageSocket** sp = ctx->m_Sockets.Get(socket);
        return sp ? (*sp)->m_Name : 0;
    }

    bool IsSocketValid(HSocket socket)
    {
        if (socket == 0)
            return false;
        MessageContext* ctx = GetContext();
        if (!ctx)
            return false;
        zvSpinlock::ScopedLock lock(ctx->m_Spinlock);
        return ctx->m_Sockets.Get(socket) != 0;
    }

    bool HasOwner(HSocket socket)
    {
        MessageSocket* s = AcquireSocket(socket);
        if (!s)
            return false;
        bool owned = s->m_Queue.m_Owner.load(std::memory_order_relaxed) != 0;
        ReleaseSocket(s);
        return owned;
    }

    bool HasMessages(HSocket socket)
    {
        if (socket == 0)
            return false;
        MessageSocket* s = AcquireSocket(socket);
        if (!s)
            return false;
        bool has_messages;
        {
            ScopedSocketLock lock(&s->m_Queue);
            has_messages = s->m_Queue.m_Pending != 0;
        }
        ReleaseSocket(s);
        return has_messages;
    }


    // Queues one message on a socket the caller holds (a reference, or the cache's check under the
    // lock): reserves its room under the lock and writes it after the unlock.
    static inline __attribute__((always_inline)) void PostReserved(MessageSocket* s, const Reservation& r,
        bool wake, const URL* sender, const URL* receiver, zvhash_t message_id, uintptr_t user_data,
        uintptr_t descriptor, const void* message_data, uint32_t message_data_size,
        MessageDestroyCallback destroy_callback)
    {
        WriteMessage(r, sender, receiver, message_id, user_data, descriptor, message_data, message_data_size,
                     destroy_callback);
        // The record outlives the process's use of it (see the top of the file), so the wake may come
        // after the unlock and the mark.
        if (__builtin_expect(wake, 0))
            Wake(s);
    }

    static inline __attribute__((always_inline)) Result PostMessage(MessageContext* ctx, const URL* sender,
        const URL* receiver, zvhash_t message_id, uintptr_t user_data, uintptr_t descriptor,
        const void* message_data, uint32_t message_data_size, MessageDestroyCallback destroy_callback)
    {
        // Checked before the size is rounded: a size near 2^32 must not wrap into a small allocation.
        assert(message_data_size <= MAX_MESSAGE_DATA_SIZE && "size <= ZV_MESSAGE_PAGE_SIZE");
        uint32_t size = RecordSize(sender, message_data_size, destroy_callback);

        HSocket handle = receiver->m_Socket;
        std::atomic<MessageSocket*>* cached = &ctx->m_PostCache[handle % POST_CACHE_SIZE];
        MessageSocket* s = cached->load(std::memory_order_acquire);
        Reservation r;
        if (s)
        {
            SocketQueue* q = &s->m_Queue;
            LockQueue(q);
            if (__builtin_expect(q->m_Alive && q->m_NameHash == handle, 1))
            {
                bool wake = Reserve(s, size, &r);
                Unlock(&q->m_Lock);
                PostReserved(s, r, wake, sender, receiver, message_id, user_data, descriptor, message_data,
                             message_data_size, destroy_callback);
                return RESULT_OK;
            }
            Unlock(&q->m_Lock);
        }

        s = AcquireSocket(handle);
        if (!s)
            return RESULT_SOCKET_NOT_FOUND;
        bool wake;
        {
            ScopedSocketLock lock(&s->m_Queue);
            wake = Reserve(s, size, &r);
        }
        PostReserved(s, r, wake, sender, receiver, message_id, user_data, descriptor, message_data,
                     message_data_size, destroy_callback);
        cached->store(s, std::memory_order_release);
        ReleaseSocket(s);
        return RESULT_OK;
    }

    // Post while the profiler runs: the call is a sample and counts one message, also when it fails.
    static __attribute__((noinline)) Result PostProfiled(MessageContext* ctx, const URL* sender,
        const URL* receiver, zvhash_t message_id, uintptr_t user_data, uintptr_t descriptor,
        const void* message_data, uint32_t message_data_size, MessageDestroyCallback destroy_callback)
    {
        ZV_PROFILE("Message", "Post");
        ZV_COUNTER("Messages", 1);
        if (!receiver || !ctx)
            return RESULT_SOCKET_NOT_FOUND;
        return PostMessage(ctx, sender, receiver, message_id, user_data, descriptor, message_data,
                           message_data_size, destroy_callback);
    }

    // Every post the common path below does not take: before the table is made and after it is gone,
    // while the profiler runs, a socket not in the post cache, a contended lock, a full page and a post
    // into an empty queue (which may have to wake a dispatcher).
    static __attribute__((noinline)) Result PostSlow(const URL* sender, const URL* receiver, zvhash_t message_id,
        uintptr_t user_data, uintptr_t descriptor, const void* message_data, uint32_t message_data_size,
        MessageDestroyCallback destroy_callback)
    {
        // The made table is seen with one load; before it is made (and after it is gone at exit) the
        // slower GetContext answers.
        MessageContext* ctx = __atomic_load_n(&g_MessageContext, __ATOMIC_ACQUIRE);
        if (__builtin_expect(!ctx, 0))
            ctx = GetContext();
        if (__builtin_expect(zvProfile::g_IsInitialized, 0))
            return PostProfiled(ctx, sender, receiver, message_id, user_data, descriptor, message_data,
                                message_data_size, destroy_callback);
        if (!receiver || !ctx)
            return RESULT_SOCKET_NOT_FOUND;
        return PostMessage(ctx, sender, receiver, message_id, user_data, descriptor, message_data,
                           message_data_size, destroy_callback);
    }

    // The end of a common post with a payload: copies the payload and marks the message ready.
    static __attribute__((noinline)) Result FinishPost(Message* m, const void* message_data,
        uint32_t message_data_size, std::atomic<uint8_t>* ready)
    {
        memcpy(m->m_Data, message_data, message_data_size);
        ready->store(FORM_FULL, std::memory_order_release);
        return RESULT_OK;
    }

    // The end of the common post's time under the lock, or under the owner's busy mark.
    static inline __attribute__((always_inline)) void LeaveCommonPost(SocketQueue* q, bool owned)
    {
        if (owned)
            q->m_OwnerBusy.store(0, std::memory_order_release);
        else
            Unlock(&q->m_Lock);
    }

    // The common post, written to need no stack frame: the socket found in the post cache, owned by this
    // thread or without owner and its lock free at the first try, room left in the current page and
    // messages already queued (no dispatcher waits for this one). Whatever else may come is left to
    // calls in tail position, the payload copy included, so that none of the caller's registers has to
    // be saved on the way.
    Result Post(const URL* sender, const URL* receiver, zvhash_t message_id, uintptr_t user_data,
                uintptr_t descriptor, const void* message_data, uint32_t message_data_size,
                MessageDestroyCallback destroy_callback)
    {
        MessageContext* ctx = __atomic_load_n(&g_MessageContext, __ATOMIC_ACQUIRE);
        if (__builtin_expect(!ctx || !receiver || zvProfile::g_IsInitialized, 0))
            return PostSlow(sender, receiver, message_id, user_data, descriptor, message_data, message_data_size,
                            destroy_callback);
        // Checked before the size is rounded: a size near 2^32 must not wrap into a small allocation.
        assert(message_data_size <= MAX_MESSAGE_DATA_SIZE && "size <= ZV_MESSAGE_PAGE_SIZE");
        HSocket handle = receiver->m_Socket;
        MessageSocket* s = ctx->m_PostCache[handle % POST_CACHE_SIZE].load(std::memory_order_acquire);
        if (__builtin_expect(!s, 0))
            return PostSlow(sender, receiver, message_id, user_data, descriptor, message_data, message_data_size,
                            destroy_callback);
        SocketQueue* q = &s->m_Queue;
        const uint64_t owner = q->m_Owner.load(std::memory_order_relaxed);
        // A thread without token never owns: tokens start at 1.
        const bool owned = owner != 0 && owner == t_ThreadToken;
        if (owned)
        {
            q->m_OwnerBusy.store(1, std::memory_order_relaxed);
            // Only the compiler is kept from moving the look below above the store: a remover's
            // process-wide barrier orders the two for the processor.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (__builtin_expect(q->m_Lock.load(std::memory_order_acquire) != 0 ||
                                 q->m_Owner.load(std::memory_order_relaxed) != owner, 0))
            {
                q->m_OwnerBusy.store(0, std::memory_order_release);
                return PostSlow(sender, receiver, message_id, user_data, descriptor, message_data,
                                message_data_size, destroy_callback);
            }
        }
        else
        {
            if (__builtin_expect(!TryLock(&q->m_Lock), 0))
                return PostSlow(sender, receiver, message_id, user_data, descriptor, message_data,
                                message_data_size, destroy_callback);
            // Read again under the lock, before anything else: another thread's socket (its owner may
            // be inside a post now) needs its owner removed, which the slow path does.
            if (__builtin_expect(q->m_Owner.load(std::memory_order_relaxed) != 0, 0))
            {
                Unlock(&q->m_Lock);
                return PostSlow(sender, receiver, message_id, user_data, descriptor, message_data,
                                message_data_size, destroy_callback);
            }
        }
        uint32_t size = RecordSize(sender, message_data_size, destroy_callback);
        uint32_t offset = q->m_Cursor;
        if (__builtin_expect(!q->m_Alive || q->m_NameHash != handle || ZV_MESSAGE_PAGE_SIZE - offset < size ||
                             q->m_Pending == 0, 0))
        {
            LeaveCommonPost(q, owned);
            return PostSlow(sender, receiver, message_id, user_data, descriptor, message_data, message_data_size,
                            destroy_callback);
        }
        MemoryPage* page = q->m_Page;
        uint32_t index = q->m_Count;
        q->m_Cursor = offset + size;
        q->m_Count = index + 1;
        q->m_Pending++;
        LeaveCommonPost(q, owned);

        uint8_t* at = page->m_Memory + offset;
        RecordForm form = WriteRecord(at, sender, receiver, message_id, user_data, descriptor, message_data_size,
                                      destroy_callback);
        std::atomic<uint8_t>* ready = &page->m_Ready[index];
        if (message_data_size > 0)
            return FinishPost((Message*)at, message_data, message_data_size, ready);
        ready->store((uint8_t)form, std::memory_order_release);
        return RESULT_OK;
    }

    // The interned sample name "Dispatch <socket name>" of a socket's dispatch.
    static const char* GetProfilerString(const char* socket_name, uint32_t* out_hash)
    {
        char buffer[128];
        zvSnPrintf(buffer, sizeof(buffer), "Dispatch %s", socket_name);
        uint32_t length = (uint32_t)strlen(buffer);
        uint32_t hash = zvProfile::GetNameHash(buffer, length);
        *out_hash = hash;
        return zvProfile::Internalize(buffer, length, hash);
    }


    static uint32_t InternalDispatch(HSocket socket, DispatchCallback dispatch_callback, void* user_ptr,
                                     bool blocking)
    {
        MessageSocket* s = AcquireSocket(socket);
        if (!s)
            return 0;

        SocketQueue* q = &s->m_Queue;
        LockQueue(q);
        if (q->m_Pending == 0)
        {
            if (!blocking)
            {
                Unlock(&q->m_Lock);
                ReleaseSocket(s);
                return 0;
            }
            Wait(s);
        }

        static const uint32_t scope_index =
            zvProfile::g_IsInitialized ? zvProfile::AllocateScope("Message") : zvProfile::INVALID_INDEX;
        zvProfile::ProfileScope profile_scope(zvProfile::INVALID_INDEX, 0, 0);
        if (scope_index != zvProfile::INVALID_INDEX && zvProfile::g_IsInitialized)
        {
            uint32_t sample_hash;
            const char* sample_name = GetProfilerString(s->m_Name, &sample_hash);
            profile_scope.StartScope(scope_index, sample_name, sample_hash);
        }

        Run run = TakeRun(q);
        Unlock(&q->m_Lock);

        uint32_t count = WalkRun(s, run, [dispatch_callback, user_ptr](Message* message) {
            dispatch_callback(message, user_ptr);
            if (message->m_DestroyCallback)
                message->m_DestroyCallback(message);
        });

        ReleaseSocket(s);
        return count;
    }

    uint32_t Dispatch(HSocket socket, DispatchCallback dispatch_callback, void* user_ptr)
    {
        return InternalDispatch(socket, dispatch_callback, user_ptr, false);
    }

    uint32_t DispatchBlocking(HSocket socket, DispatchCallback dispatch_callback, void* user_ptr)
    {
        return InternalDispatch(socket, dispatch_callback, user_ptr, true);
    }

    static void ConsumeCallback(Message*, void*)
    {
    }

    void Consume(HSocket socket)
    {
        InternalDispatch(socket, ConsumeCallback, 0, false);
    }

    Result ParseURL(const char* uri, StringURL* out_url)
    {
        if (!uri)
        {
            *out_url = StringURL();
            return RESULT_OK;
        }

        const char* colon = 0;
        const char* hash = 0;
        const char* end = uri;
        for (; *end; ++end)
        {
            if (*end == '#')
            {
                if (hash)
                    return RESULT_MALFORMED_URL;
                hash = end;
            }
            else if (*end == ':')
            {
                if (colon || hash)
                    return RESULT_MALFORMED_URL;
                colon = end;
            }
        }

        StringURL url;
        const char* path = uri;
        if (colon)
        {
            if ((uint32_t)(colon - uri) > MAX_URL_SOCKET_LENGTH)
                return RESULT_MALFORMED_URL;
            url.m_Socket = uri;
            url.m_SocketSize = (uint32_t)(colon - uri);
            path = colon + 1;
        }
        const char* path_end = end;
        if (hash)
        {
            url.m_Fragment = hash + 1;
            url.m_FragmentSize = (uint32_t)(end - (hash + 1));
            path_end = hash;
        }
        url.m_Path = path;
        url.m_PathSize = (uint32_t)(path_end - path);
        *out_url = url;
        return RESULT_OK;
    }
}
