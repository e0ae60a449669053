// The message bus: the socket table, each socket's queue and its message pages.
//
// A socket record is reached through the table under its spin lock and kept alive by a reference
// count (1 for its existence plus 1 per operation using it), so DeleteSocket can drop the name at once
// while a running Post or Dispatch finishes on the record. A socket's mutex guards its queue and pages.
//
// Posting is the hot path and the table's spin lock is shared by every poster of every socket, so a
// post first tries a lock-free cache of recently posted-to records and then only takes the socket's
// mutex. That is safe because records are never freed while the process runs: a disposed record goes
// to a free list with its mutex intact and may be reused for a new socket, so a stale cache entry
// always points at a lockable record. Under the mutex the poster checks that the record is still the
// named socket it wants (m_Alive and m_NameHash, both changed only under that mutex); otherwise it takes
// the table path. DeleteSocket clears m_Alive under the mutex while it still holds a reference, so no
// cached post reaches a socket after DeleteSocket has returned.
//
// The socket's mutex and condition are futex words of this file's own (SocketMutex, SocketCondition)
// rather than the pthread ones: a post then locks and unlocks with one atomic instruction each, inline,
// and only a contended lock or a blocked dispatcher makes a system call.
#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvsdk/zvlib/message.h"

#include <assert.h>
#include <atomic>
#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "zvlib/hashtable.h"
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

    // A non-recursive lock in one word: 0 free, 1 held, 2 held with a thread (maybe) asleep on it. The
    // uncontended lock and unlock are one atomic instruction each; a contending thread spins briefly,
    // as posts hold the lock for a few dozen nanoseconds, before it sleeps on the word. The word has a
    // cache line of its own, so that spinning threads do not take the queue's line from the holder.
    struct alignas(64) SocketMutex
    {
        std::atomic<uint32_t> m_State{ 0 };
    };

    // Spins before a contending thread sleeps on the lock (some tens of microseconds): with several
    // posting threads a sleeper costs a wake system call on every later unlock, which is dearer.
    static const int LOCK_SPIN = 1024;

    static void LockContended(SocketMutex* mutex)
    {
        for (int spin = 0; spin < LOCK_SPIN; ++spin)
        {
            uint32_t expected = 0;
            if (mutex->m_State.load(std::memory_order_relaxed) == 0 &&
                mutex->m_State.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            __builtin_ia32_pause();
        }
        // From here on the word says 2 while this thread may sleep, so the unlock knows to wake it.
        while (mutex->m_State.exchange(2, std::memory_order_acquire) != 0)
            FutexWait(&mutex->m_State, 2);
    }

    static inline __attribute__((always_inline)) void Lock(SocketMutex* mutex)
    {
        uint32_t expected = 0;
        if (__builtin_expect(!mutex->m_State.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                                      std::memory_order_relaxed), 0))
            LockContended(mutex);
    }

    static inline __attribute__((always_inline)) void Unlock(SocketMutex* mutex)
    {
        if (__builtin_expect(mutex->m_State.exchange(0, std::memory_order_release) == 2, 0))
            FutexWake(&mutex->m_State);
    }

    struct ScopedSocketLock
    {
        explicit ScopedSocketLock(SocketMutex* mutex) : m_Mutex(mutex) { Lock(m_Mutex); }
        ~ScopedSocketLock() { Unlock(m_Mutex); }
        ScopedSocketLock(const ScopedSocketLock&) = delete;
        ScopedSocketLock& operator=(const ScopedSocketLock&) = delete;
        SocketMutex* m_Mutex;
    };

    // What a blocked dispatcher sleeps on: a post into an empty queue moves m_Sequence on and wakes it.
    // m_Waiters (under the socket's mutex) spares posts the system call while nobody waits. A line of
    // its own, like the mutex: neither is read by a waiting thread next to what the posts write.
    struct alignas(64) SocketCondition
    {
        std::atomic<uint32_t> m_Sequence{ 0 };
        uint32_t              m_Waiters = 0;
    };

    // Called with the mutex held; returns with it held again, after a post or a spurious wake-up. The
    // sequence is read under the mutex, so a post after the unlock changes it and the wait returns.
    static void Wait(SocketCondition* condition, SocketMutex* mutex)
    {
        uint32_t sequence = condition->m_Sequence.load(std::memory_order_relaxed);
        ++condition->m_Waiters;
        Unlock(mutex);
        FutexWait(&condition->m_Sequence, sequence);
        Lock(mutex);
        --condition->m_Waiters;
    }

    // Called with the mutex held: true when a waiter is to be woken (with Wake, after the unlock).
    static inline bool Signal(SocketCondition* condition)
    {
        if (condition->m_Waiters == 0)
            return false;
        condition->m_Sequence.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    static void Wake(SocketCondition* condition)
    {
        FutexWake(&condition->m_Sequence);
    }

    struct MemoryPage
    {
        alignas(16) uint8_t m_Memory[ZV_MESSAGE_PAGE_SIZE];
        uint32_t    m_Current;      // bytes used from the start of m_Memory
        MemoryPage* m_NextPage;     // link in the free or full list
    };

    struct MemoryAllocator
    {
        MemoryPage* m_CurrentPage = 0;
        MemoryPage* m_FreePages = 0;
        MemoryPage* m_FullPages = 0;    // pages that ran out of room; their messages are queued or in dispatch
        // Pages a finished dispatch gives back without taking the mutex (pushed with one atomic
        // exchange of the head); posts take the whole list when m_FreePages runs dry, newest first.
        std::atomic<MemoryPage*> m_ReturnedPages{ 0 };
    };

    struct MessageSocket
    {
        uint32_t        m_RefCount = 0;         // guarded by the table's spin lock
        zvhash_t        m_NameHash = 0;
        Message*        m_Header = 0;
        Message*        m_Tail = 0;
        char*           m_Name = 0;
        SocketMutex     m_Mutex;
        SocketCondition m_Condition;
        MemoryAllocator m_Allocator;
        bool            m_Alive = false;        // named in the table; guarded by m_Mutex (see the top of the file)
        MessageSocket*  m_NextFree = 0;         // free-list link; guarded by the table's spin lock
    };

    struct MessageContext
    {
        zvHashTable64<MessageSocket*> m_Sockets;
        zvSpinlock::lock_t            m_Spinlock;
        MessageSocket*                m_FreeSockets;  // disposed records kept for reuse; under m_Spinlock
        std::atomic<MessageSocket*>   m_PostCache[POST_CACHE_SIZE];
    };

    MessageContext* g_MessageContext = 0;
    static pthread_once_t g_CreateOnce = PTHREAD_ONCE_INIT;

    static void Create()
    {
        MessageContext* ctx = new MessageContext;
        ctx->m_Sockets.SetCapacity(SOCKET_TABLE_BUCKETS, MAX_SOCKETS);
        ctx->m_FreeSockets = 0;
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

    // Frees what is left of a socket once nobody references it. Queued messages get their destroy
    // callbacks but are not dispatched.
    // The record itself, with its mutex and condition, goes to the free list: a stale post
    // cache entry may still lock it (see the top of the file).
    static void DisposeSocket(MessageSocket* s)
    {
        for (Message* m = s->m_Header; m != 0;)
        {
            Message* next = m->m_Next;
            if (m->m_DestroyCallback)
                m->m_DestroyCallback(m);
            m = next;
        }
        free(s->m_Name);
        MemoryPage* lists[] = { s->m_Allocator.m_FreePages, s->m_Allocator.m_FullPages,
                                s->m_Allocator.m_ReturnedPages.exchange(0, std::memory_order_acquire) };
        for (MemoryPage* page : lists)
        {
            while (page)
            {
                MemoryPage* next = page->m_NextPage;
                delete page;
                page = next;
            }
        }
        delete s->m_Allocator.m_CurrentPage;
        s->m_Name = 0;
        s->m_Header = 0;
        s->m_Tail = 0;
        s->m_Allocator.m_CurrentPage = 0;
        s->m_Allocator.m_FreePages = 0;
        s->m_Allocator.m_FullPages = 0;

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
            ScopedSocketLock lock(&s->m_Mutex);
            s->m_NameHash = name_hash;
            s->m_Alive = true;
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
            ScopedSocketLock lock(&s->m_Mutex);
            s->m_Alive = false;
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

    bool HasMessages(HSocket socket)
    {
        if (socket == 0)
            return false;
        MessageSocket* s = AcquireSocket(socket);
        if (!s)
            return false;
        bool has_messages;
        {
            ScopedSocketLock lock(&s->m_Mutex);
            has_messages = s->m_Header != 0;
        }
        ReleaseSocket(s);
        return has_messages;
    }

    // Pages are only ever taken from the free lists or the heap here; they return to the returned list
    // after the dispatch that detached them, and to the system when the socket is disposed.
    static void AllocateNewPage(MemoryAllocator* allocator)
    {
        if (allocator->m_CurrentPage)
        {
            allocator->m_CurrentPage->m_NextPage = allocator->m_FullPages;
            allocator->m_FullPages = allocator->m_CurrentPage;
        }
        MemoryPage* page = allocator->m_FreePages;
        if (!page)
            page = allocator->m_ReturnedPages.exchange(0, std::memory_order_acquire);
        if (page)
            allocator->m_FreePages = page->m_NextPage;
        else
            page = new MemoryPage;
        page->m_Current = 0;
        page->m_NextPage = 0;
        allocator->m_CurrentPage = page;
    }

    // Called with the socket's mutex held.
    static Message* AllocateMessage(MemoryAllocator* allocator, uint32_t size)
    {
        size = (size + 15) & ~15u;
        assert(size <= ZV_MESSAGE_PAGE_SIZE);
        MemoryPage* page = allocator->m_CurrentPage;
        if (!page || ZV_MESSAGE_PAGE_SIZE - page->m_Current < size)
        {
            AllocateNewPage(allocator);
            page = allocator->m_CurrentPage;
        }
        Message* message = (Message*)(page->m_Memory + page->m_Current);
        page->m_Current += size;
        // The next message's header goes here: fetched for writing now, its stores do not wait for the
        // lines while the mutex is held (a prefetch past the page's end is harmless).
        __builtin_prefetch(page->m_Memory + page->m_Current, 1);
        __builtin_prefetch(page->m_Memory + page->m_Current + 64, 1);
        __builtin_prefetch(page->m_Memory + page->m_Current + 111, 1);
        return message;
    }

    // Queues one message; called with the socket's mutex held. True when a blocked dispatcher is to be
    // woken once the mutex is released.
    static inline __attribute__((always_inline)) bool AppendMessage(MessageSocket* s, const URL* sender,
        const URL* receiver, zvhash_t message_id, uintptr_t user_data, uintptr_t descriptor,
        const void* message_data, uint32_t message_data_size, MessageDestroyCallback destroy_callback)
    {
        Message* m = AllocateMessage(&s->m_Allocator, message_data_size + sizeof(Message));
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
        if (message_data_size > 0)
            memcpy(m->m_Data, message_data, message_data_size);

        if (s->m_Tail)
        {
            s->m_Tail->m_Next = m;
            s->m_Tail = m;
            return false;
        }
        s->m_Header = m;
        s->m_Tail = m;
        return Signal(&s->m_Condition);
    }

    Result Post(const URL* sender, const URL* receiver, zvhash_t message_id, uintptr_t user_data,
                uintptr_t descriptor, const void* message_data, uint32_t message_data_size,
                MessageDestroyCallback destroy_callback)
    {
        ZV_PROFILE("Message", "Post");
        ZV_COUNTER("Messages", 1);

        if (!receiver)
            return RESULT_SOCKET_NOT_FOUND;
        MessageContext* ctx = GetContext();
        if (!ctx)
            return RESULT_SOCKET_NOT_FOUND;
        // Checked before the size is rounded: a size near 2^32 must not wrap into a small allocation.
        assert(message_data_size <= MAX_MESSAGE_DATA_SIZE && "size <= ZV_MESSAGE_PAGE_SIZE");

        HSocket handle = receiver->m_Socket;
        std::atomic<MessageSocket*>* cached = &ctx->m_PostCache[handle % POST_CACHE_SIZE];
        MessageSocket* s = cached->load(std::memory_order_acquire);
        if (s)
        {
            Lock(&s->m_Mutex);
            bool hit = s->m_Alive && s->m_NameHash == handle;
            bool wake = false;
            if (hit)
                wake = AppendMessage(s, sender, receiver, message_id, user_data, descriptor, message_data,
                                     message_data_size, destroy_callback);
            Unlock(&s->m_Mutex);
            // The record outlives the process's use of it (see the top of the file), so the wake may
            // follow the unlock.
            if (__builtin_expect(wake, 0))
                Wake(&s->m_Condition);
            if (hit)
                return RESULT_OK;
        }

        s = AcquireSocket(handle);
        if (!s)
            return RESULT_SOCKET_NOT_FOUND;
        bool wake;
        {
            ScopedSocketLock lock(&s->m_Mutex);
            wake = AppendMessage(s, sender, receiver, message_id, user_data, descriptor, message_data,
                                 message_data_size, destroy_callback);
        }
        if (wake)
            Wake(&s->m_Condition);
        cached->store(s, std::memory_order_release);
        ReleaseSocket(s);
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

        Lock(&s->m_Mutex);
        if (!s->m_Header)
        {
            if (!blocking)
            {
                Unlock(&s->m_Mutex);
                ReleaseSocket(s);
                return 0;
            }
            Wait(&s->m_Condition, &s->m_Mutex);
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

        Message* message = s->m_Header;
        MemoryPage* full_pages = s->m_Allocator.m_FullPages;
        s->m_Header = 0;
        s->m_Tail = 0;
        s->m_Allocator.m_FullPages = 0;
        Unlock(&s->m_Mutex);

        uint32_t count = 0;
        while (message)
        {
            dispatch_callback(message, user_ptr);
            if (message->m_DestroyCallback)
                message->m_DestroyCallback(message);
            // The detached chain no longer changes: posts made meanwhile start a new queue.
            message = message->m_Next;
            ++count;
        }

        if (full_pages)
        {
            MemoryPage* last = full_pages;
            while (last->m_NextPage)
                last = last->m_NextPage;
            // Only a dispatch pushes, and posts only ever take the whole list: a head read here can
            // only turn null meanwhile (the exchange then fails and links to null instead).
            std::atomic<MemoryPage*>* returned = &s->m_Allocator.m_ReturnedPages;
            MemoryPage* head = returned->load(std::memory_order_relaxed);
            do
                last->m_NextPage = head;
            while (!returned->compare_exchange_weak(head, full_pages, std::memory_order_release, std::memory_order_relaxed));
        }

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
