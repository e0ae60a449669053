// Fatal-signal handling, guarded steps and back traces on Linux.
#include "crash/crash_private.h"

#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unwind.h>

namespace zvCrash
{
    static const int SIGNALS[] = { SIGSEGV, SIGBUS, SIGTRAP, SIGILL, SIGABRT };
    // What a guarded step may raise: a bad read, or the unwinder giving up with abort().
    static const int GUARDED_SIGNALS[] = { SIGSEGV, SIGBUS, SIGTRAP, SIGILL, SIGABRT, SIGFPE };
    static const uint32_t GUARDED_COUNT = sizeof(GUARDED_SIGNALS) / sizeof(GUARDED_SIGNALS[0]);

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
        // The previous action comes back first, so that a fault the guarded steps do not cover ends the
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

    // ---- Guarded steps ----------------------------------------------------------------------------------

    static sigjmp_buf            s_GuardJump;
    static volatile sig_atomic_t s_GuardThread = 0;

    static void GuardHandler(int signum)
    {
        if (s_GuardThread != 0 && (pid_t)s_GuardThread == (pid_t)syscall(SYS_gettid))
            siglongjmp(s_GuardJump, 1);
        // Another thread faulted while a step runs: it ends the process as it would have without us.
        signal(signum, SIG_DFL);
        raise(signum);
    }

    bool RunGuarded(void (*step)(void* context), void* context)
    {
        struct sigaction saved[GUARDED_COUNT];
        struct sigaction guard;
        memset(&guard, 0, sizeof(guard));
        guard.sa_handler = GuardHandler;
        sigemptyset(&guard.sa_mask);
        sigset_t unblock, old_mask;
        sigemptyset(&unblock);
        for (uint32_t i = 0; i < GUARDED_COUNT; ++i)
        {
            sigaction(GUARDED_SIGNALS[i], &guard, &saved[i]);
            sigaddset(&unblock, GUARDED_SIGNALS[i]);
        }
        // Inside the handler its own signal is blocked, and a fault under a blocked signal would end
        // the process at once.
        sigprocmask(SIG_UNBLOCK, &unblock, &old_mask);
        bool completed = false;
        s_GuardThread = (sig_atomic_t)syscall(SYS_gettid);
        if (sigsetjmp(s_GuardJump, 1) == 0)
        {
            step(context);
            completed = true;
        }
        s_GuardThread = 0;
        sigprocmask(SIG_SETMASK, &old_mask, 0);
        for (uint32_t i = 0; i < GUARDED_COUNT; ++i)
            sigaction(GUARDED_SIGNALS[i], &saved[i], 0);
        return completed;
    }

    // ---- Back trace -------------------------------------------------------------------------------------

    struct UnwindState
    {
        uint64_t* m_Addresses;
        uint32_t  m_Max;
        // Counted as each frame is stored, so that the frames found before a fault inside the unwinder
        // are kept.
        volatile uint32_t* m_Count;
    };

    static _Unwind_Reason_Code UnwindFrame(struct _Unwind_Context* context, void* user)
    {
        UnwindState* state = (UnwindState*)user;
        if (*state->m_Count >= state->m_Max)
            return _URC_END_OF_STACK;
        uint64_t ip = (uint64_t)_Unwind_GetIP(context);
        if (ip == 0)
            return _URC_END_OF_STACK;
        state->m_Addresses[*state->m_Count] = ip;
        *state->m_Count = *state->m_Count + 1;
        return _URC_NO_REASON;
    }

    void PrepareBacktrace()
    {
        // The unwinder registers its frame tables on first use, which allocates.
        uint64_t          prime[4];
        volatile uint32_t count = 0;
        UnwindState       state = { prime, 4, &count };
        _Unwind_Backtrace(UnwindFrame, &state);
    }

    uint32_t CaptureBacktrace(uint64_t* addresses, uint32_t max, volatile uint32_t* count)
    {
        *count = 0;
        if (max > AppState::PTRS_MAX)
            max = AppState::PTRS_MAX;
        UnwindState state = { addresses, max, count };
        // Frames without unwind tables (machine code a JIT compiled) end the walk, or make the unwinder
        // fault or abort: the caller runs this guarded.
        _Unwind_Backtrace(UnwindFrame, &state);
        return *count;
    }
}
