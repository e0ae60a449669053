// The graphics worker and asynchronous texture uploads: job order and growth of the queue, dropped
// jobs, the inline fallback, pending bits, copied pixels, deferred deletion, and a stress run of
// uploads and deletions between the main thread and the worker (run it under TSan too).
#include <atomic>
#include <thread>

#include "graphics/opengl/async/job_queue.h"
#include "graphics/test/graphics_test_util.h"

using namespace zvGraphicsTest;

class GraphicsAsync : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        ASSERT_TRUE(JobQueueIsAsync());
    }

    void TearDown() override
    {
        Release();
        GraphicsTest::TearDown();
    }

    // Occupies the worker until Release (once the work of the window's opening is done).
    void Block()
    {
        JobQueueWaitIdle();
        m_Blocked = true;
        m_Running = false;
        JobDesc job = { this, [](void* self) {
                           GraphicsAsync* test = (GraphicsAsync*)self;
                           test->m_Running = true;
                           while (test->m_Blocked)
                               std::this_thread::yield();
                       }, 0 };
        JobQueuePush(job);
        while (!m_Running)
            std::this_thread::yield();
    }

    void Release() { m_Blocked = false; }

    void WaitForUpload(HTexture texture)
    {
        while (GetTextureStatusFlags(texture) != TEXTURE_STATUS_OK)
            usleep(100);
    }

    HTexture NewRGBA(uint32_t w, uint32_t h)
    {
        TextureCreationParams creation;
        creation.m_Width = (uint16_t)w;
        creation.m_Height = (uint16_t)h;
        return NewTexture(m_Context, creation);
    }

    std::atomic<bool> m_Blocked{ false };
    std::atomic<bool> m_Running{ false };
};

struct Order
{
    std::mutex       m_Mutex;
    std::vector<int> m_Ran;
    int              m_Values[3] = { 1, 2, 3 };
};

// What the window's opening gave the worker to do (the shader compiler's warm-up) leaves its context
// without a pending GL error, so the checks of later jobs see only their own calls.
TEST_F(GraphicsAsync, OpeningWorkLeavesNoErrorOnTheWorker)
{
    JobQueueWaitIdle();
    std::atomic<int> error{ -1 };
    JobDesc job = { &error, [](void* out) { ((std::atomic<int>*)out)->store((int)glGetError()); }, 0 };
    JobQueuePush(job);
    JobQueueWaitIdle();
    EXPECT_EQ((int)GL_NO_ERROR, error.load());
}

TEST_F(GraphicsAsync, JobsRunNewestFirstAndTheQueueGrowsBy32)
{
    static Order order;
    order.m_Ran.clear();
    Block();
    for (int i = 0; i < 3; ++i)
    {
        JobDesc job = { &order.m_Values[i], [](void* value) {
                           std::lock_guard<std::mutex> lock(order.m_Mutex);
                           order.m_Ran.push_back(*(int*)value);
                       }, 0 };
        JobQueuePush(job);
    }
    EXPECT_EQ(32u, JobQueueCapacity());
    static int count = 0;
    for (int i = 0; i < 30; ++i)
        JobQueuePush({ 0, [](void*) { ++count; }, 0 });
    EXPECT_EQ(64u, JobQueueCapacity()); // the 33rd element
    Release();
    JobQueueWaitIdle();
    EXPECT_EQ(30, count);
    EXPECT_EQ((std::vector<int>{ 3, 2, 1 }), order.m_Ran);
}

TEST_F(GraphicsAsync, FinalizeDropsQueuedJobsThenPushesRunInline)
{
    static std::atomic<int> ran{ 0 };
    ran = 0;
    Block();
    JobQueuePush({ 0, [](void*) { ran++; }, 0 });
    JobQueuePush({ 0, [](void*) { ran++; }, 0 });
    std::thread release([this] {
        usleep(20000);
        Release();
    });
    JobQueueFinalize(); // waits for the busy job, drops the two
    release.join();
    EXPECT_FALSE(JobQueueIsAsync());
    EXPECT_EQ(0, ran.load());

    // Without a worker the job and its completion run before the push returns.
    JobQueuePush({ 0, [](void*) { ran += 1; }, [](void*) { ran += 10; } });
    EXPECT_EQ(11, ran.load());
    JobQueueFinalize(); // nothing to stop

    // Inline uploads are done on return.
    HTexture texture = NewRGBA(2, 2);
    uint8_t pixels[16] = { 1, 2, 3, 4 };
    TextureParams params;
    params.m_Data = pixels;
    params.m_DataSize = sizeof(pixels);
    params.m_Width = params.m_Height = 2;
    SetTextureAsync(texture, params);
    EXPECT_EQ((uint32_t)TEXTURE_STATUS_OK, GetTextureStatusFlags(texture));
    EXPECT_EQ(2u, GetTextureWidth(texture));
    DeleteTexture(texture);
}

TEST_F(GraphicsAsync, PendingUntilEveryLevelIsDoneAndThePixelsAreCopied)
{
    HTexture texture = NewRGBA(8, 8);
    Block();
    for (uint16_t level = 0; level < 4; ++level)
    {
        uint32_t side = 8u >> level;
        // The caller's memory is gone right after the call.
        uint8_t* pixels = (uint8_t*)malloc(side * side * 4);
        memset(pixels, 40 + level, side * side * 4);
        TextureParams params;
        params.m_MipMap = level;
        params.m_Data = pixels;
        params.m_DataSize = side * side * 4;
        params.m_Width = params.m_Height = (uint16_t)side;
        params.m_MinFilter = TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST;
        params.m_MagFilter = TEXTURE_FILTER_NEAREST;
        SetTextureAsync(texture, params);
        memset(pixels, 0xEE, side * side * 4);
        free(pixels);
    }
    EXPECT_EQ(0xFu, (uint32_t)__atomic_load_n(&texture->m_DataState, __ATOMIC_ACQUIRE));
    EXPECT_EQ((uint32_t)TEXTURE_STATUS_DATA_PENDING, GetTextureStatusFlags(texture));
    Release();
    WaitForUpload(texture);
    EXPECT_EQ(8u, GetTextureWidth(texture));
    EXPECT_EQ(4u, (uint32_t)texture->m_MipMapCount);

    // Level 0 holds what the caller passed, not what its memory held afterwards.
    HRenderTarget rt = MakeRenderTarget(8, 8);
    SetRenderTarget(m_Context, rt, 0);
    DrawTexture(texture, 8, 8);
    std::vector<uint8_t> pixels = Read(8, 8);
    SetRenderTarget(m_Context, 0, 0);
    DeleteRenderTarget(rt);
    for (uint32_t i = 0; i < 64 * 4; ++i)
        ASSERT_EQ(40, pixels[i]) << i;
    DeleteTexture(texture);
}

TEST_F(GraphicsAsync, SlotsGrowBy64)
{
    Block();
    uint32_t before = GetAsyncUploadSlotCount();
    EXPECT_EQ(64u, before); // the check upload at window open made the first 64
    std::vector<HTexture> textures;
    uint8_t pixels[4] = { 9, 9, 9, 9 };
    for (int i = 0; i < 65; ++i)
    {
        textures.push_back(NewRGBA(1, 1));
        TextureParams params;
        params.m_Data = pixels;
        params.m_DataSize = 4;
        params.m_Width = params.m_Height = 1;
        SetTextureAsync(textures.back(), params);
    }
    EXPECT_EQ(128u, GetAsyncUploadSlotCount());
    Release();
    for (HTexture texture : textures)
    {
        WaitForUpload(texture);
        DeleteTexture(texture);
    }
}

TEST_F(GraphicsAsync, DeletionWaitsForPendingUploads)
{
    HTexture texture = NewRGBA(4, 4);
    Block();
    std::vector<uint8_t> pixels(64, 7);
    TextureParams params;
    params.m_Data = pixels.data();
    params.m_DataSize = 64;
    params.m_Width = params.m_Height = 4;
    SetTextureAsync(texture, params);
    DeleteTexture(texture); // safe while queued: deferred
    EXPECT_EQ(1u, GetDeferredTextureCount());
    Flip(m_Context);
    EXPECT_EQ(1u, GetDeferredTextureCount());
    Release();
    JobQueueWaitIdle();
    Flip(m_Context); // queues the deletion
    EXPECT_EQ(0u, GetDeferredTextureCount());

    // A pass moves the last entry into a finished texture's place: [A, B, C] with only A done leaves [C, B].
    HTexture a = NewRGBA(1, 1), b = NewRGBA(1, 1), c = NewRGBA(1, 1);
    __atomic_fetch_or(&a->m_DataState, 1, __ATOMIC_SEQ_CST);
    __atomic_fetch_or(&b->m_DataState, 1, __ATOMIC_SEQ_CST);
    __atomic_fetch_or(&c->m_DataState, 1, __ATOMIC_SEQ_CST);
    DeleteTexture(a);
    DeleteTexture(b);
    DeleteTexture(c);
    ASSERT_EQ(3u, GetDeferredTextureCount());
    __atomic_fetch_and(&a->m_DataState, 0, __ATOMIC_SEQ_CST);
    Flip(m_Context);
    ASSERT_EQ(2u, GetDeferredTextureCount());
    EXPECT_EQ(c, GetDeferredTexture(0));
    EXPECT_EQ(b, GetDeferredTexture(1));

    // Closing the window frees what is still deferred, pending or not.
    CloseWindow(m_Context);
    EXPECT_EQ(0u, GetDeferredTextureCount());
}

// The main thread streams uploads of several levels into textures and deletes them at random, often
// while their uploads are still queued; the worker uploads and deletes. Every texture that lives to
// the end must hold its last pixels.
TEST_F(GraphicsAsync, StressUploadsAndDeletionsAcrossThreads)
{
    const uint32_t side = 16;
    std::vector<HTexture> live;
    uint32_t seed = 12345;
    auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 16; };
    for (int frame = 0; frame < 60; ++frame)
    {
        for (int i = 0; i < 8; ++i)
        {
            HTexture texture = NewRGBA(side, side);
            for (uint16_t level = 0; level < 3; ++level)
            {
                uint32_t s = side >> level;
                std::vector<uint8_t> pixels(s * s * 4, (uint8_t)(frame + level));
                TextureParams params;
                params.m_MipMap = level;
                params.m_Data = pixels.data();
                params.m_DataSize = (uint32_t)pixels.size();
                params.m_Width = params.m_Height = (uint16_t)s;
                params.m_MinFilter = TEXTURE_FILTER_NEAREST;
                params.m_MagFilter = TEXTURE_FILTER_NEAREST;
                SetTextureAsync(texture, params);
            }
            live.push_back(texture);
        }
        // Delete about half of what lives, pending or not.
        for (size_t i = 0; i < live.size();)
        {
            if (next() % 2)
            {
                DeleteTexture(live[i]);
                live[i] = live.back();
                live.pop_back();
            }
            else
            {
                ++i;
            }
        }
        Flip(m_Context);
    }
    JobQueueWaitIdle();
    Flip(m_Context);
    EXPECT_EQ(0u, GetDeferredTextureCount());
    for (HTexture texture : live)
    {
        ASSERT_EQ((uint32_t)TEXTURE_STATUS_OK, GetTextureStatusFlags(texture));
        EXPECT_EQ(side, GetTextureWidth(texture));
        EXPECT_EQ(3u, (uint32_t)texture->m_MipMapCount);
    }
    ASSERT_FALSE(live.empty());
    HRenderTarget rt = MakeRenderTarget(side, side);
    SetRenderTarget(m_Context, rt, 0);
    DrawTexture(live.back(), side, side);
    std::vector<uint8_t> pixels = Read(side, side);
    SetRenderTarget(m_Context, 0, 0);
    DeleteRenderTarget(rt);
    EXPECT_EQ(pixels[0], pixels[side * side * 4 - 4]);
    for (HTexture texture : live)
        DeleteTexture(texture);
}
