// Fatal-signal handling and back traces on Linux.
#include "crash/crash_private.h"

#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace zvCrash
{
    static const int SIGNALS[] = { SIGSEGV, SIGBUS, SIGTRAP, SIGILL, SIGABRT };

    // The actions replaced by the handler, by signal number.
    struct sigaction sigdfl[64];

    static volatile sig_atomic_t s_Installed = 0;
    static volatile sig_atomic_t s_Crashing = 0;

    static void Handler(int signum, siginfo_t* info, void* context)
    {
        (void)info;
        (void)context;
        if (signum < 0 || signum >= 64)
            return;
        // The previous action comes back first, so that a fault inside the crash routine ends the
        // process instead of coming here again.
        sigaction(signum, &sigdfl[signum], 0);
        if (__sync_lock_test_and_set(&s_Crashing, 1) == 0)
            OnCrash(signum, true);
        else
            signal(signum, SIG_DFL); // a second fault on another thread while the dump is written
        // Delivered to the restored action once the handler returns: a signal sent with kill() would
        // otherwise be swallowed and the process would go on after its crash.
        raise(signum);
    }

    void InstallHandlers()
    {
        // Once per process: a second installation would save this handler as the previous action.
        if (s_Installed)
            return;
        s_Installed = 1;
        for (int signum : SIGNALS)
        {
            struct sigaction action;
            memset(&action, 0, sizeof(action));
            action.sa_sigaction = Handler;
            action.sa_flags = SA_SIGINFO;
            sigemptyset(&action.sa_mask);
            sigaction(signum, &action, &sigdfl[signum]);
        }
    }

    void PrepareBacktrace()
    {
        // backtrace() loads its unwinder on first use, which allocates.
        void* prime[4];
        backtrace(prime, 4);
    }

    uint32_t CaptureBacktrace(uint64_t* addresses, uint32_t max)
    {
        void* frames[AppState::PTRS_MAX];
        if (max > AppState::PTRS_MAX)
            max = AppState::PTRS_MAX;
        int count = backtrace(frames, (int)max);
        if (count < 0)
            count = 0;
        for (int i = 0; i < count; ++i)
            addresses[i] = (uint64_t)(uintptr_t)frames[i];
        return (uint32_t)count;
    }

    void PrintBacktraceSymbols(const uint64_t* addresses, uint32_t count, int fd)
    {
        void* frames[AppState::PTRS_MAX];
        if (count > AppState::PTRS_MAX)
            count = AppState::PTRS_MAX;
        for (uint32_t i = 0; i < count; ++i)
            frames[i] = (void*)(uintptr_t)addresses[i];
        backtrace_symbols_fd(frames, (int)count, fd);
    }
}
