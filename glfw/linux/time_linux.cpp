// The window layer's timer (microseconds of the wall clock) and its sleep.
#include <pthread.h>
#include <sched.h>
#include <sys/time.h>

#include "glfw/glfw_private.h"

// Measures time as wall-clock microseconds since a movable start point, t0, and sleeps by waiting
// for an absolute deadline on the same clock. _glfwInitTimer must run first, since reading and
// setting the time both use the resolution it stores.
static int64_t NowMicroseconds()
{
    struct timeval tv;
    gettimeofday(&tv, 0);
    return (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
}

void _glfwInitTimer()
{
    _glfwLibrary.Timer.resolution = 1e-6;
    _glfwLibrary.Timer.t0 = NowMicroseconds();
}

double _glfwPlatformGetTime()
{
    return (double)(NowMicroseconds() - _glfwLibrary.Timer.t0) * _glfwLibrary.Timer.resolution;
}

void _glfwPlatformSetTime(double t)
{
    // Moves the start, not the clock: setting 2.5 puts t0 2500000 microseconds before now.
    _glfwLibrary.Timer.t0 = NowMicroseconds() - (int64_t)(t / _glfwLibrary.Timer.resolution);
}

struct timespec _glfwSleepDeadline(const struct timeval& now, double time)
{
    long seconds = (long)time;
    long microseconds = (long)((time - (double)seconds) * 1000000.0);
    struct timespec deadline;
    deadline.tv_sec = now.tv_sec + seconds;
    deadline.tv_nsec = (now.tv_usec + microseconds) * 1000L;
    // The wait rejects nanoseconds of a full second or more. From 10.7 s, sleeping 1.5 gives 11 s
    // and 1200000000 ns, carried to 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_nsec -= 1000000000L;
        deadline.tv_sec += 1;
    }
    return deadline;
}

void _glfwPlatformSleep(double time)
{
    // Zero only yields the processor.
    if (time == 0.0)
    {
        sched_yield();
        return;
    }
    struct timeval now;
    gettimeofday(&now, 0);
    struct timespec deadline = _glfwSleepDeadline(now, time);

    // Nobody signals this condition: the wait ends at its deadline (spurious wake-ups wait again).
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    pthread_mutex_init(&mutex, 0);
    pthread_cond_init(&cond, 0);
    pthread_mutex_lock(&mutex);
    while (pthread_cond_timedwait(&cond, &mutex, &deadline) == 0)
        ;
    pthread_mutex_unlock(&mutex);
    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
}
