// Graphics device costs on Mesa's llvmpipe under a private Xvfb, with LP_NUM_THREADS fixed at 4.
//   BM_DrawElementsRaw / BM_DrawElements/verify:0|1: 10k draws of one triangle on a 1x1 viewport per
//     iteration (the program, declaration and buffers bound once), then glFinish; "ns_per_draw" is
//     the time per draw, so the device's overhead is the difference to the raw GL calls.
//   BM_SetTextureAsync: main-thread time of 256 SetTextureAsync calls of 256x256 RGBA pixels (the
//     worker uploads meanwhile; waiting for it is not timed); "us_per_call" per call.
#include <stdlib.h>

#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "graphics/opengl/async/job_queue.h"
#include "graphics/test/graphics_test_util.h"

using namespace zvGraphics;

namespace
{
    // One GL window shared by the whole process. Member order matters: the destructor body closes
    // the window first, then members are destroyed in reverse, so m_Display goes before m_Xvfb and
    // the X server outlives everything that uses it.
    struct Device
    {
        Device()
        {
            // The final 1 overwrites a value already in the environment. llvmpipe reads the
            // variable when it sets up its rasteriser threads, so this has to come before a
            // context or window exists.
            setenv("LP_NUM_THREADS", "4", 1);
            // DISPLAY must name the private server before Initialize and OpenWindow run, or the
            // window would go to whatever display the caller had.
            m_Display.reset(new zvTest::ScopedEnv("DISPLAY", m_Xvfb.Display().c_str()));
            zvGraphicsTest::SelectOpenGL();
            Initialize();
            ContextParams params;
            m_Context = NewContext(params);
            WindowParams window_params;
            window_params.m_Width = 64;
            window_params.m_Height = 64;
            // The && keeps OpenWindow from being called with a null context. A failure is only
            // recorded here; each benchmark tests m_Ok and skips itself.
            m_Ok = m_Context && OpenWindow(m_Context, &window_params) == WINDOW_RESULT_OK;
        }
        ~Device()
        {
            // Only the context teardown depends on the context. Finalize pairs with Initialize, so
            // it runs even when NewContext failed.
            if (m_Context)
            {
                CloseWindow(m_Context);
                DeleteContext(m_Context);
            }
            Finalize();
        }
        zvTest::Xvfb                       m_Xvfb;
        std::unique_ptr<zvTest::ScopedEnv> m_Display;
        HContext                           m_Context = 0;
        bool                               m_Ok = false;
    };

    Device& GetDevice()
    {
        // Built on the first call and destroyed at process exit, so all benchmarks share one
        // context. Each one therefore has to put back the state it changes before it returns.
        static Device device;
        return device;
    }

    // The scene both draw benchmarks use. The constructor leaves the program and vertex
    // declaration enabled, so the loops only supply the index buffer. Cleanup is an explicit
    // Delete because it needs the context, which is not stored here.
    struct Triangle
    {
        Triangle(HContext context)
        {
            zvGraphicsTest::ShaderSource vs(zvGraphicsTest::COLOR_VS), fs(zvGraphicsTest::COLOR_FS);
            m_VP = NewVertexProgram(context, &vs.m_Shader);
            m_FP = NewFragmentProgram(context, &fs.m_Shader);
            m_Program = NewProgram(context, m_VP, m_FP);
            static const zvGraphicsTest::ColorVertex vertices[] = {
                { -1, -1, { 255, 0, 0, 255 } }, { 1, -1, { 255, 0, 0, 255 } }, { -1, 1, { 255, 0, 0, 255 } } };
            static const uint16_t indices[] = { 0, 1, 2 };
            // Describes ColorVertex as initialised above: two floats of position, then four
            // unsigned bytes of colour. A change to that struct has to be repeated here.
            VertexElement elements[] = { { "position", 0, 2, TYPE_FLOAT, false },
                                         { "color", 0, 4, TYPE_UNSIGNED_BYTE, true } };
            m_Declaration = NewVertexDeclaration(context, elements, 2);
            m_VB = NewVertexBuffer(context, sizeof(vertices), vertices, BUFFER_USAGE_STATIC_DRAW);
            m_IB = NewIndexBuffer(context, sizeof(indices), indices, BUFFER_USAGE_STATIC_DRAW);
            // With one pixel to fill, rasterising stays negligible and the time measured is that
            // of issuing the draw.
            SetViewport(context, 0, 0, 1, 1);
            EnableProgram(context, m_Program);
            EnableVertexDeclaration(context, m_Declaration, m_VB, m_Program);
        }
        void Delete(HContext context)
        {
            // Unbinds first and deletes afterwards, so no object is deleted while the context
            // still has it enabled.
            DisableVertexDeclaration(context, m_Declaration);
            DisableProgram(context);
            DeleteIndexBuffer(m_IB);
            DeleteVertexBuffer(m_VB);
            DeleteVertexDeclaration(m_Declaration);
            DeleteProgram(context, m_Program);
            DeleteVertexProgram(m_VP);
            DeleteFragmentProgram(m_FP);
        }
        HVertexProgram     m_VP;
        HFragmentProgram   m_FP;
        HProgram           m_Program;
        HVertexDeclaration m_Declaration;
        HVertexBuffer      m_VB;
        HIndexBuffer       m_IB;
    };

    const int DRAWS = 10000;

    // Wall time per draw over the whole run, the final glFinish of each iteration included.
    double NsPerDraw(benchmark::State& state, std::chrono::steady_clock::time_point start)
    {
        // Call it right after the loop, since the clock is read here. For example, 20 iterations
        // in 100 ms give 1e8 / (20 * 10000) = 500 ns per draw.
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        return ns / ((double)state.iterations() * DRAWS);
    }
}

static void BM_DrawElementsRaw(benchmark::State& state)
{
    Device& device = GetDevice();
    if (!device.m_Ok)
        return state.SkipWithError("no GL window");
    // Set up before the clock starts, so shader compilation and buffer creation stay out of
    // ns_per_draw.
    Triangle triangle(device.m_Context);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        for (int i = 0; i < DRAWS; ++i)
        {
            // Bound again for every draw because DrawElements also takes the index buffer per
            // call. The cast relies on the handle's value being the GL buffer name.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, (GLuint)triangle.m_IB);
            // The last argument is a byte offset into the bound index buffer, not a pointer, so 0
            // means its first index.
            glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0);
        }
        // GL may still have draws queued when the loop ends. Waiting here charges their work to
        // this iteration instead of the next one.
        glFinish();
    }
    state.counters["ns_per_draw"] = NsPerDraw(state, start);
    triangle.Delete(device.m_Context);
}
BENCHMARK(BM_DrawElementsRaw)->Unit(benchmark::kMillisecond);

static void BM_DrawElements(benchmark::State& state)
{
    Device& device = GetDevice();
    if (!device.m_Ok)
        return state.SkipWithError("no GL window");
    JobQueueWaitIdle(); // the worker reads the switch
    device.m_Context->m_VerifyGraphicsCalls = state.range(0) != 0;
    Triangle triangle(device.m_Context);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        for (int i = 0; i < DRAWS; ++i)
            DrawElements(device.m_Context, PRIMITIVE_TRIANGLES, 0, 3, TYPE_UNSIGNED_SHORT, triangle.m_IB);
        glFinish();
    }
    state.counters["ns_per_draw"] = NsPerDraw(state, start);
    triangle.Delete(device.m_Context);
    // The context outlives this function, so the switch is reset for whichever benchmark runs
    // next.
    device.m_Context->m_VerifyGraphicsCalls = false;
}
BENCHMARK(BM_DrawElements)->ArgName("verify")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_SetTextureAsync(benchmark::State& state)
{
    Device& device = GetDevice();
    if (!device.m_Ok)
        return state.SkipWithError("no GL window");
    const int COUNT = 256;
    const uint16_t SIDE = 256;
    std::vector<uint8_t> pixels(SIDE * SIDE * 4, 0x5a);
    std::vector<HTexture> textures;
    TextureCreationParams creation;
    creation.m_Width = creation.m_Height = SIDE;
    for (int i = 0; i < COUNT; ++i)
        textures.push_back(NewTexture(device.m_Context, creation));
    TextureParams params;
    // All 256 calls point at this one pixel vector. It outlives the loop, and every iteration
    // waits for its textures before the next begins.
    params.m_Data = pixels.data();
    params.m_DataSize = (uint32_t)pixels.size();
    params.m_Width = params.m_Height = SIDE;
    params.m_MinFilter = TEXTURE_FILTER_LINEAR;
    double total = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (HTexture texture : textures)
            SetTextureAsync(texture, params);
        auto end = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(end - start).count();
        total += seconds;
        // UseManualTime makes the library take this value as the iteration's time, which is what
        // keeps the wait below out of the result.
        state.SetIterationTime(seconds);
        // Waits until each texture reports OK, so the next iteration does not start behind uploads
        // left over from this one.
        for (HTexture texture : textures)
        {
            while (GetTextureStatusFlags(texture) != TEXTURE_STATUS_OK)
                usleep(100);
        }
    }
    // For example, 0.0512 s over 2 iterations is 51200 us / (2 * 256) = 100 us per call.
    state.counters["us_per_call"] = total * 1e6 / ((double)state.iterations() * COUNT);
    // Reported beside the time because a call costs something different when the job queue is not
    // asynchronous.
    state.counters["async"] = JobQueueIsAsync() ? 1 : 0;
    for (HTexture texture : textures)
        DeleteTexture(texture);
    Flip(device.m_Context);
}
BENCHMARK(BM_SetTextureAsync)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
