#include "zvsdk/zvlib/thread.h"

#include <assert.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include "zvlib/linux/pthread_check.h"

namespace zvThread
{
    // Start record of a new thread: made by New, freed by the new thread once its start function returns.
    struct ThreadData
    {
        ThreadStart m_Start;
        const char* m_Name;
        void*       m_Arg;
    };

    static void* ThreadStartProxy(void* arg)
    {
        ThreadData* data = (ThreadData*)arg;
        // The system keeps at most 15 characters and refuses a longer name: that is the caller's mistake.
        ZV_PTHREAD_CHECK(pthread_setname_np(pthread_self(), data->m_Name));
        data->m_Start(data->m_Arg);
        delete data;
        return 0;
    }

    // The stack size set on a new thread: at least 16 KiB, rounded down to pages plus one more page.
    static uint32_t ThreadStackSize(uint32_t stack_size)
    {
        long page = sysconf(_SC_PAGESIZE);
        uint32_t page_size = page > 0 ? (uint32_t)page : 4096;
        if (stack_size < 16384)
            stack_size = 16384;
        return page_size * (stack_size / page_size + 1);
    }

    Thread New(ThreadStart thread_start, uint32_t stack_size, void* arg, const char* name)
    {
        pthread_attr_t attr;
        ZV_PTHREAD_CHECK(pthread_attr_init(&attr));
        ZV_PTHREAD_CHECK(pthread_attr_setstacksize(&attr, ThreadStackSize(stack_size)));

        ThreadData* data = new ThreadData;
        data->m_Start = thread_start;
        data->m_Name = name;
        data->m_Arg = arg;

        pthread_t thread;
        ZV_PTHREAD_CHECK(pthread_create(&thread, &attr, ThreadStartProxy, data));
        ZV_PTHREAD_CHECK(pthread_attr_destroy(&attr));
        return (Thread)thread;
    }

    void Join(Thread thread)
    {
        ZV_PTHREAD_CHECK(pthread_join((pthread_t)thread, 0));
    }

    Thread GetCurrentThread()
    {
        return (Thread)pthread_self();
    }

    void SetThreadName(Thread thread, const char* name)
    {
        (void)pthread_setname_np((pthread_t)thread, name);
    }

    TlsKey AllocTls()
    {
        pthread_key_t key;
        ZV_PTHREAD_CHECK(pthread_key_create(&key, 0));
        return (TlsKey)key;
    }

    void FreeTls(TlsKey key)
    {
        ZV_PTHREAD_CHECK(pthread_key_delete((pthread_key_t)key));
    }

    void SetTlsValue(TlsKey key, void* value)
    {
        ZV_PTHREAD_CHECK(pthread_setspecific((pthread_key_t)key, value));
    }

    void* GetTlsValue(TlsKey key)
    {
        return pthread_getspecific((pthread_key_t)key);
    }
}
