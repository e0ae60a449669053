// Shared by the graphics tests: a fixture with a private Xvfb, the OpenGL adapter selected and a
// context with an open window (Mesa's llvmpipe), GLSL 1.40 programs from source text, and drawing a
// texture over a whole frame buffer so that its texels can be read back.
#ifndef GRAPHICS_TEST_GRAPHICS_TEST_UTIL_H
#define GRAPHICS_TEST_GRAPHICS_TEST_UTIL_H

#include <string.h>

#include <memory>
#include <string>
#include <vector>

// GoogleTest before Xlib.
#include <gtest/gtest.h>

#include "graphics/opengl/graphics_opengl_private.h"
#include "glfw/glfw.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"
#include "zvlib/test/xvfb.h"

#if defined(__SANITIZE_THREAD__)
// Mesa's software driver synchronises its own threads with futexes that ThreadSanitizer does not see,
// so its internal accesses look racy; races with a frame of our own code in both stacks still count.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\n";
}
#endif

namespace zvGraphicsTest
{
    using namespace zvGraphics;

    // The adapter is registered and selected once per process.
    inline void SelectOpenGL()
    {
        static bool registered = false;
        if (!registered)
        {
            GraphicsAdapterOpenGL();
            registered = true;
        }
    }

    struct ShaderSource
    {
        explicit ShaderSource(const char* text)
        {
            m_Text = text;
            memset(&m_Shader, 0, sizeof(m_Shader));
            m_Shader.m_Language = ShaderDesc::LANGUAGE_GLSL_SM140;
            m_Shader.m_Source.m_Data = (uint8_t*)m_Text.data();
            m_Shader.m_Source.m_Count = (uint32_t)m_Text.size();
        }
        std::string        m_Text;
        ShaderDesc::Shader m_Shader;
    };

    static const char* const COLOR_VS =
        "#version 140\n"
        "in vec2 position;\n"
        "in vec4 color;\n"
        "out vec4 v_color;\n"
        "void main() { v_color = color; gl_Position = vec4(position, 0.0, 1.0); }\n";
    static const char* const COLOR_FS =
        "#version 140\n"
        "in vec4 v_color;\n"
        "out vec4 out_color;\n"
        "void main() { out_color = v_color; }\n";
    // uv 0..1 over the frame buffer, texel row 0 at the bottom: read-back rows come out in the
    // texture's own row order.
    static const char* const TEXTURE_VS =
        "#version 140\n"
        "in vec2 position;\n"
        "out vec2 v_uv;\n"
        "void main() { v_uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }\n";
    static const char* const TEXTURE_FS =
        "#version 140\n"
        "uniform sampler2D tex;\n"
        "in vec2 v_uv;\n"
        "out vec4 out_color;\n"
        "void main() { out_color = texture(tex, v_uv); }\n";

    struct ColorVertex
    {
        float   m_X, m_Y;
        uint8_t m_Color[4];
    };

    class GraphicsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            zvLib::SetDebugMode(true);
            zvLogSetlevel(ZV_LOG_SEVERITY_DEBUG);
            ASSERT_TRUE(m_Xvfb.Ok()) << m_Xvfb.Error();
            m_DisplayEnv.reset(new zvTest::ScopedEnv("DISPLAY", m_Xvfb.Display().c_str()));
            SelectOpenGL();
            ASSERT_TRUE(Initialize());
            ContextParams params;
            params.m_VerifyGraphicsCalls = 1;
            m_Context = NewContext(params);
            ASSERT_TRUE(m_Context != 0);
            if (OpenOnSetUp())
            {
                WindowParams window_params;
                window_params.m_Width = 64;
                window_params.m_Height = 48;
                ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &window_params));
            }
        }

        void TearDown() override
        {
            for (HProgram program : m_Programs)
                DeleteProgram(m_Context, program);
            m_Programs.clear();
            if (m_Context)
            {
                CloseWindow(m_Context);
                DeleteContext(m_Context);
            }
            m_Context = 0;
            // Every X connection closes before the server goes.
            Finalize();
            m_Xvfb.Stop();
        }

        virtual bool OpenOnSetUp() { return true; }

        HProgram Program(const char* vs, const char* fs)
        {
            ShaderSource vs_source(vs), fs_source(fs);
            HVertexProgram vp = NewVertexProgram(m_Context, &vs_source.m_Shader);
            HFragmentProgram fp = NewFragmentProgram(m_Context, &fs_source.m_Shader);
            EXPECT_NE(0u, vp);
            EXPECT_NE(0u, fp);
            HProgram program = NewProgram(m_Context, vp, fp);
            EXPECT_NE(0u, program);
            // Attached shaders live on with the program.
            DeleteVertexProgram(vp);
            DeleteFragmentProgram(fp);
            m_Programs.push_back(program);
            return program;
        }

        // Draws the vertices as a triangle strip (or triangles) with the colour program.
        void DrawColored(HProgram program, const std::vector<ColorVertex>& vertices, PrimitiveType type)
        {
            VertexElement elements[] = { { "position", 0, 2, TYPE_FLOAT, false },
                                         { "color", 0, 4, TYPE_UNSIGNED_BYTE, true } };
            HVertexDeclaration vd = NewVertexDeclaration(m_Context, elements, 2);
            HVertexBuffer vb = NewVertexBuffer(m_Context, (uint32_t)(vertices.size() * sizeof(ColorVertex)),
                                               vertices.data(), BUFFER_USAGE_STREAM_DRAW);
            EnableProgram(m_Context, program);
            EnableVertexDeclaration(m_Context, vd, vb, program);
            Draw(m_Context, type, 0, (uint32_t)vertices.size());
            DisableVertexDeclaration(m_Context, vd);
            DisableProgram(m_Context);
            DeleteVertexBuffer(vb);
            DeleteVertexDeclaration(vd);
        }

        // Covers the bound frame buffer (viewport w x h) with the texture, sampled at texel centres.
        void DrawTexture(HTexture texture, uint32_t w, uint32_t h)
        {
            if (!m_TextureProgram)
                m_TextureProgram = Program(TEXTURE_VS, TEXTURE_FS);
            static const float quad[] = { -1, -1, 1, -1, -1, 1, 1, 1 };
            VertexElement elements[] = { { "position", 0, 2, TYPE_FLOAT, false } };
            HVertexDeclaration vd = NewVertexDeclaration(m_Context, elements, 1);
            HVertexBuffer vb = NewVertexBuffer(m_Context, sizeof(quad), quad, BUFFER_USAGE_STATIC_DRAW);
            SetViewport(m_Context, 0, 0, (int32_t)w, (int32_t)h);
            EnableProgram(m_Context, m_TextureProgram);
            SetSampler(m_Context, GetUniformLocation(m_TextureProgram, "tex"), 0);
            EnableTexture(m_Context, 0, texture);
            EnableVertexDeclaration(m_Context, vd, vb, m_TextureProgram);
            Draw(m_Context, PRIMITIVE_TRIANGLE_STRIP, 0, 4);
            DisableVertexDeclaration(m_Context, vd);
            DisableTexture(m_Context, 0, texture);
            DisableProgram(m_Context);
            DeleteVertexBuffer(vb);
            DeleteVertexDeclaration(vd);
        }

        // RGBA bytes of the bound frame buffer, bottom row first.
        std::vector<uint8_t> Read(uint32_t w, uint32_t h)
        {
            std::vector<uint8_t> pixels(w * h * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            return pixels;
        }

        // A render target with a colour texture of w x h (RGBA, nearest sampling) and optional depth.
        HRenderTarget MakeRenderTarget(uint32_t w, uint32_t h, uint32_t flags = BUFFER_TYPE_COLOR_BIT)
        {
            TextureCreationParams creation[MAX_BUFFER_TYPE_COUNT];
            TextureParams params[MAX_BUFFER_TYPE_COUNT];
            for (uint32_t i = 0; i < MAX_BUFFER_TYPE_COUNT; ++i)
            {
                creation[i].m_Width = (uint16_t)w;
                creation[i].m_Height = (uint16_t)h;
                params[i].m_Width = (uint16_t)w;
                params[i].m_Height = (uint16_t)h;
                params[i].m_MinFilter = TEXTURE_FILTER_NEAREST;
                params[i].m_MagFilter = TEXTURE_FILTER_NEAREST;
            }
            return NewRenderTarget(m_Context, flags, creation, params);
        }

        HTexture MakeTexture(uint32_t w, uint32_t h, TextureFormat format, const void* data, uint32_t size)
        {
            TextureCreationParams creation;
            creation.m_Width = (uint16_t)w;
            creation.m_Height = (uint16_t)h;
            HTexture texture = NewTexture(m_Context, creation);
            TextureParams params;
            params.m_Format = format;
            params.m_Width = (uint16_t)w;
            params.m_Height = (uint16_t)h;
            params.m_Data = data;
            params.m_DataSize = size;
            params.m_MinFilter = TEXTURE_FILTER_NEAREST;
            params.m_MagFilter = TEXTURE_FILTER_NEAREST;
            SetTexture(texture, params);
            return texture;
        }

        zvTest::Xvfb                       m_Xvfb;
        std::unique_ptr<zvTest::ScopedEnv> m_DisplayEnv;
        HContext                           m_Context = 0;
        HProgram                           m_TextureProgram = 0;
        std::vector<HProgram>              m_Programs;
    };
}

#endif
