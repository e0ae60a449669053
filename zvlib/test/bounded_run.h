// Runs a call that might never return (a lock taken twice, a lost wake-up) on a thread of its own and
// waits for it a bounded time. A stuck thread cannot be stopped, so a call that has not returned by then
// ends the test program with a message.
#ifndef ZVLIB_TEST_BOUNDED_RUN_H
#define ZVLIB_TEST_BOUNDED_RUN_H

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <thread>

template <typename F>
void zvTestRunBounded(const char* what, F call, int milliseconds = 5000)
{
    std::atomic<bool> done{ false };
    std::thread runner([&] {
        call();
        done = true;
    });
    for (int i = 0; i < milliseconds && !done; ++i)
        usleep(1000);
    if (!done)
    {
        fprintf(stderr, "%s is stuck\n", what);
        _exit(1);
    }
    runner.join();
}

#endif
