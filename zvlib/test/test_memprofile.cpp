#include "zvlib/memprofile.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "zvsdk/zvlib/log.h"

static void ExpectStats(int32_t total_allocated, int32_t total_active, int32_t count)
{
    zvMemProfile::Stats stats;
    zvMemProfile::GetStats(&stats);
    EXPECT_EQ(total_allocated, stats.m_TotalAllocated);
    EXPECT_EQ(total_active, stats.m_TotalActive);
    EXPECT_EQ(count, stats.m_AllocationCount);
}

// One test, since the library, once in the process, stays there.
TEST(MemProfile, FindsOnlyALibraryAlreadyInTheProcess)
{
    bool debug_mode = zvLib::IsDebugMode();
    zvLib::SetDebugMode(true);

    // Without the library: the normal case.
    zvMemProfile::Initialize();
    EXPECT_FALSE(zvMemProfile::IsEnabled());
    ExpectStats(0, 0, 0);

    void* library = dlopen(ZV_TEST_MEMPROFILE_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(nullptr, library) << dlerror();
    typedef int (*CallsFunction)();
    CallsFunction calls = (CallsFunction)dlsym(library, "zvTestMemProfileCalls");
    ASSERT_NE(nullptr, calls);

    // Outside debug mode the library is not looked for.
    zvLib::SetDebugMode(false);
    zvMemProfile::Initialize();
    EXPECT_EQ(0, calls());
    EXPECT_FALSE(zvMemProfile::IsEnabled());

    zvLib::SetDebugMode(true);
    zvMemProfile::Initialize();
    EXPECT_EQ(1, calls());
    EXPECT_TRUE(zvMemProfile::IsEnabled());
    ExpectStats(4096, 1024, 3);
    zvMemProfile::Finalize();
    EXPECT_EQ(1, calls()); // the library is not told

    zvLib::SetDebugMode(debug_mode);
}
