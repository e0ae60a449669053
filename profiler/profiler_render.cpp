#include "profiler/profiler_render.h"

#include "profiler/profile_draw.h"
#include "profiler/profiler.h"
#include "zvsdk/zvlib/hash.h"

using zvVectormath::Matrix4;
using zvVectormath::Vector4;

namespace zvProfileRender
{
    struct RenderTarget
    {
        zvRender::HRenderContext m_RenderContext;
        zvRender::HFontMap       m_FontMap;
        uint32_t                 m_TextBatchKey;
    };

    static void DrawRectangle(void* context, float x0, float y0, float x1, float y1, const Vector4& color)
    {
        zvRender::Square2d(((RenderTarget*)context)->m_RenderContext, x0, y0, x1, y1, color);
    }

    // The one place where the profiler's texts meet the text renderer. Every text is meant to go to
    // zvRender::DrawText with the font map, no material, m_TextBatchKey, the default text parameters
    // with this face colour and TITLE_SHADOW_COLOR, and (x, y) as the translation of its world
    // transform. The render context has no text renderer yet, so texts are not drawn: the panel, its
    // bar graph and the sample bars are.
    static void DrawProfilerText(void* context, float x, float y, const Vector4& face_color, const char* text)
    {
        (void)context;
        (void)x;
        (void)y;
        (void)face_color;
        (void)text;
    }

    // The low 32 bits of the 64-bit hash over the font map handle and a 16-bit render order of 0.
    static uint32_t TextBatchKey(zvRender::HFontMap font_map)
    {
        HashState64 state;
        zvHashInit64(&state, false);
        zvHashUpdateBuffer64(&state, &font_map, sizeof(font_map));
        uint16_t render_order = 0;
        zvHashUpdateBuffer64(&state, &render_order, sizeof(render_order));
        return (uint32_t)zvHashFinal64(&state);
    }

    void Draw(HRenderProfile profile, zvRender::HRenderContext render_context, zvRender::HFontMap font_map)
    {
        zvGraphics::HContext graphics_context = zvRender::GetGraphicsContext(render_context);
        Size display_size = { (int)zvGraphics::GetWindowWidth(graphics_context),
                              (int)zvGraphics::GetWindowHeight(graphics_context) };
        RenderTarget render_target = { render_context, font_map, TextBatchKey(font_map) };
        DrawTarget   target = { &render_target, DrawRectangle, DrawProfilerText };
        Draw(profile, display_size, GetDisplayMode(profile, display_size), target);
    }
}

namespace zvProfiler
{
    void RenderProfiler(zvProfile::HProfile core_frame, zvGraphics::HContext graphics_context,
                        zvRender::HRenderContext render_context, zvRender::HFontMap system_font_map)
    {
        if (!gRenderProfile)
            return;
        ZV_PROFILE("Profile", "Draw");
        zvProfile::Pause(true);
        zvProfileRender::UpdateRenderProfile(gRenderProfile, core_frame);

        zvRender::RenderListBegin(render_context);
        zvProfileRender::Draw(gRenderProfile, render_context, system_font_map);
        zvRender::RenderListEnd(render_context);

        float width = (float)zvGraphics::GetWindowWidth(graphics_context);
        float height = (float)zvGraphics::GetWindowHeight(graphics_context);
        zvRender::SetViewMatrix(render_context, Matrix4::identity());
        zvRender::SetProjectionMatrix(render_context, Matrix4::orthographic(0.0f, width, 0.0f, height, 1.0f, -1.0f));
        zvRender::DrawRenderList(render_context, 0, 0);
        zvRender::ClearRenderObjects(render_context);
        zvProfile::Pause(false);
    }
}
