// Threads: named, joinable threads with an explicit stack size, and thread-local storage keys.
// A thread runs from New until its start function returns; its creator joins it exactly once with Join.
// Threads are never detached or cancelled. Every failing system call is an assertion failure.
#ifndef ZVSDK_ZVLIB_THREAD_H
#define ZVSDK_ZVLIB_THREAD_H

#include <stdint.h>

namespace zvThread
{
    typedef uint64_t Thread;            // the system thread id
    typedef uint32_t TlsKey;            // a system thread-local key
    typedef void (*ThreadStart)(void* arg);

    // Starts a joinable thread running thread_start(arg). The stack is at least 16 KiB and always one
    // page more than the request rounded down to whole pages. name (at most 15 characters) is read by
    // the new thread when it starts, so it must stay valid until then; string literals are the rule.
    Thread New(ThreadStart thread_start, uint32_t stack_size, void* arg, const char* name);
    void   Join(Thread thread);
    Thread GetCurrentThread();
    // Names a thread as the system shows it; a name the system refuses is ignored.
    void   SetThreadName(Thread thread, const char* name);

    TlsKey AllocTls();                  // a new key, with no destructor
    void   FreeTls(TlsKey key);
    void   SetTlsValue(TlsKey key, void* value);
    void*  GetTlsValue(TlsKey key);     // null when never set in the calling thread
}

#endif
