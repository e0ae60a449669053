// What the game system tests that draw on a real device share: a 64x48 OpenGL window under a private
// Xvfb (Mesa's llvmpipe) and a render context over it. A fixture holds one, opens it from its SetUp
// (returning when that failed) and closes it last in its TearDown. Including this header also keeps
// the leak checker quiet about what Mesa keeps until the process ends.
#ifndef GAMESYS_TEST_RENDER_WINDOW_H
#define GAMESYS_TEST_RENDER_WINDOW_H

#include <memory>

#include <gtest/gtest.h>

#include "graphics/graphics.h"
#include "render/render.h"
#include "zvlib/test/test_util.h"
#include "zvlib/test/xvfb.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libLLVM\nleak:libgallium\n";
}

namespace zvGameSystemTest
{
    struct RenderWindow
    {
        // Fails the test (fatally) when the server, the window or the render context cannot be had.
        void Open(uint32_t max_instances)
        {
            ASSERT_TRUE(m_Xvfb.Ok()) << m_Xvfb.Error();
            m_Display.reset(new zvTest::ScopedEnv("DISPLAY", m_Xvfb.Display().c_str()));
            // The adapter is registered once per process.
            static bool registered = false;
            if (!registered)
                GraphicsAdapterOpenGL();
            registered = true;
            ASSERT_TRUE(zvGraphics::Initialize());
            zvGraphics::ContextParams graphics_params;
            m_Graphics = zvGraphics::NewContext(graphics_params);
            zvGraphics::WindowParams window;
            window.m_Width = 64;
            window.m_Height = 48;
            ASSERT_EQ(zvGraphics::WINDOW_RESULT_OK, zvGraphics::OpenWindow(m_Graphics, &window));
            zvRender::RenderContextParams render_params;
            render_params.m_MaxInstances = max_instances;
            render_params.m_MaxCharacters = 256;
            render_params.m_CommandBufferSize = 16;
            m_Render = zvRender::NewRenderContext(m_Graphics, render_params);
            ASSERT_TRUE(m_Render);
        }

        // Every X connection closes before the server stops: Xlib ends the process otherwise.
        void Close()
        {
            if (m_Render)
                zvRender::DeleteRenderContext(m_Render, 0);
            m_Render = 0;
            if (m_Graphics)
            {
                zvGraphics::CloseWindow(m_Graphics);
                zvGraphics::DeleteContext(m_Graphics);
            }
            m_Graphics = 0;
            zvGraphics::Finalize();
            m_Xvfb.Stop();
        }

        zvTest::Xvfb                       m_Xvfb;
        std::unique_ptr<zvTest::ScopedEnv> m_Display;
        zvGraphics::HContext               m_Graphics = 0;
        zvRender::HRenderContext           m_Render = 0;
    };
}

#endif
