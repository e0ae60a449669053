#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "expect_assert.h"
#include "zvsdk/zvlib/atomic.h"
#include "zvsdk/zvlib/thread.h"

static std::string ReadComm(const char* path)
{
    char buffer[64] = {0};
    FILE* f = fopen(path, "rb");
    if (f == 0)
        return std::string();
    size_t n = fread(buffer, 1, sizeof(buffer) - 1, f);
    fclose(f);
    buffer[n] = 0;
    if (n > 0 && buffer[n - 1] == '\n')
        buffer[n - 1] = 0;
    return buffer;
}

// Every thread name of the process, as the system shows them.
static std::vector<std::string> TaskNames()
{
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (dir == 0)
        return names;
    while (dirent* entry = readdir(dir))
    {
        if (entry->d_name[0] == '.')
            continue;
        std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        names.push_back(ReadComm(path.c_str()));
    }
    closedir(dir);
    return names;
}

static bool HasTaskNamed(const char* name)
{
    for (const std::string& n : TaskNames())
        if (n == name)
            return true;
    return false;
}

// A thread that reports its system id and stack size, then parks until released, so the test can look
// at it from the outside while it runs.
struct Parked
{
    int32_t  m_Started;
    int32_t  m_Release;
    pid_t    m_Tid;
    size_t   m_StackSize;
};

static void ParkedStart(void* arg)
{
    Parked* p = (Parked*)arg;
    p->m_Tid = gettid();
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0)
    {
        pthread_attr_getstacksize(&attr, &p->m_StackSize);
        pthread_attr_destroy(&attr);
    }
    zvAtomicStore32(&p->m_Started, 1);
    while (__atomic_load_n(&p->m_Release, __ATOMIC_SEQ_CST) == 0)
        usleep(100);
}

static void WaitStarted(Parked* p)
{
    while (__atomic_load_n(&p->m_Started, __ATOMIC_SEQ_CST) == 0)
        usleep(100);
}

static void Release(Parked* p)
{
    zvAtomicStore32(&p->m_Release, 1);
}

TEST(Thread, NameAsTheSystemShowsIt)
{
    // The name only has to live until the thread has named itself: overwrite it once the thread runs.
    char name[16];
    strcpy(name, "zv_worker_7");
    Parked p = {};
    zvThread::Thread t = zvThread::New(ParkedStart, 0x10000, &p, name);
    WaitStarted(&p);
    strcpy(name, "overwritten");

    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%d/comm", (int)p.m_Tid);
    EXPECT_EQ("zv_worker_7", ReadComm(path));
    EXPECT_TRUE(HasTaskNamed("zv_worker_7"));

    // Renaming from another thread; a name longer than 15 characters is refused and ignored.
    zvThread::SetThreadName(t, "renamed");
    EXPECT_EQ("renamed", ReadComm(path));
    zvThread::SetThreadName(t, "a_name_of_sixteen");
    EXPECT_EQ("renamed", ReadComm(path));

    Release(&p);
    zvThread::Join(t);
    // Join returns once the thread has ended, but the kernel may list its task a moment longer.
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i)
    {
        gone = !HasTaskNamed("renamed");
        if (!gone)
            usleep(1000);
    }
    EXPECT_TRUE(gone);
}

TEST(Thread, NamesTheCallingThread)
{
    std::string before = ReadComm("/proc/thread-self/comm");
    zvThread::SetThreadName(zvThread::GetCurrentThread(), "engine_main");
    EXPECT_EQ("engine_main", ReadComm("/proc/thread-self/comm"));
    EXPECT_TRUE(HasTaskNamed("engine_main"));
    zvThread::SetThreadName(zvThread::GetCurrentThread(), before.c_str());
}

// The C library keeps the stacks of ended threads and hands a bigger one to a later, smaller request, so
// the sizes are measured in a fresh child process, smallest request first.
static void MeasureStackSizes()
{
    const uint32_t page = (uint32_t)sysconf(_SC_PAGESIZE);
    struct Case { uint32_t request; uint32_t expect; };
    const Case cases[] = {
        { 0,                  16384 + page },   // raised to 16 KiB, then one page more
        { 1,                  16384 + page },
        { 16384,              16384 + page },   // a whole number of pages still gets one more
        { 16385,              16384 + page },   // rounded down to pages first
        { 0x80000,            0x80000 + page },
        { 0x80000 + page - 1, 0x80000 + page },
        { 0x80000 + page,     0x80000 + 2 * page },
    };
    int failures = 0;
    for (const Case& c : cases)
    {
        Parked p = {};
        zvThread::Thread t = zvThread::New(ParkedStart, c.request, &p, "stack_test");
        WaitStarted(&p);
        Release(&p);
        zvThread::Join(t);
        if (p.m_StackSize != c.expect)
        {
            fprintf(stderr, "request %u: stack %zu, expected %u\n", c.request, p.m_StackSize, c.expect);
            ++failures;
        }
    }
    exit(failures);
}

TEST(ThreadDeathTest, StackSize)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer raises every thread stack to a minimum of its own";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MeasureStackSizes(), testing::ExitedWithCode(0), "");
}

static void SetAndRead(void* arg)
{
    zvThread::TlsKey key = *(zvThread::TlsKey*)arg;
    // Another thread set this key: here it starts out null.
    EXPECT_EQ(nullptr, zvThread::GetTlsValue(key));
    int local = 0;
    zvThread::SetTlsValue(key, &local);
    EXPECT_EQ(&local, zvThread::GetTlsValue(key));
}

TEST(Thread, TlsValuesArePerThread)
{
    zvThread::TlsKey key = zvThread::AllocTls();
    EXPECT_EQ(nullptr, zvThread::GetTlsValue(key));
    int mine = 0;
    zvThread::SetTlsValue(key, &mine);

    zvThread::Thread t = zvThread::New(SetAndRead, 0x10000, &key, "tls_test");
    zvThread::Join(t);

    EXPECT_EQ(&mine, zvThread::GetTlsValue(key));
    zvThread::SetTlsValue(key, 0);
    EXPECT_EQ(nullptr, zvThread::GetTlsValue(key));
    zvThread::FreeTls(key);
}

static void CountUp(void* arg)
{
    for (int i = 0; i < 10000; ++i)
        zvAtomicIncrement32((int32_t*)arg);
}

TEST(Thread, JoinWaitsForTheStartFunction)
{
    int32_t counter = 0;
    zvThread::Thread threads[8];
    for (zvThread::Thread& t : threads)
        t = zvThread::New(CountUp, 0x10000, &counter, "count_up");
    for (zvThread::Thread t : threads)
        zvThread::Join(t);
    EXPECT_EQ(80000, counter);
}

TEST(Atomic, ReturnsThePreviousValue)
{
    int32_t word = 7;
    EXPECT_EQ(7, zvAtomicIncrement32(&word));
    EXPECT_EQ(8, word);
    EXPECT_EQ(8, zvAtomicStore32(&word, 5));
    EXPECT_EQ(5, word);
    word = 0x7fffffff;
    EXPECT_EQ(0x7fffffff, zvAtomicIncrement32(&word));   // wraps like the machine word
    EXPECT_EQ((int32_t)0x80000000u, word);
}

static void NoOp(void*) {}

static void StartWithLongName()
{
    zvThread::Join(zvThread::New(NoOp, 0x10000, 0, "a_name_of_sixteen"));
}

TEST(ThreadDeathTest, LongNameIsAnAssertion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZV_EXPECT_ASSERT(StartWithLongName(), "ret == 0");
}
