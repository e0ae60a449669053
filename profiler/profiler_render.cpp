#include "profiler/profiler_render.h"

#include "profiler/profile_draw.h"
#include "profiler/profiler.h"
#include "zvsdk/zvlib/hash.h"

using zvVectormath::Matrix4;
using zvVectormath::Vector3;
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

    // Every text of the panel: the default text parameters with this face colour and TITLE_SHADOW_COLOR,
    // placed by the translation of its world transform, under the batch key of the whole draw and with
    // the font map's own material, so that all texts of a frame merge into as few draws as the font
    // renderer can make. The text renderer copies the text, so stack buffers may be passed.
    static void DrawProfilerText(void* context, float x, float y, const Vector4& face_color, const char* text)
    {
        RenderTarget* target = (RenderTarget*)context;
        if (!target->m_FontMap || !text || !text[0])
            return;
        zvRender::DrawTextParams params;
        params.m_FaceColor = face_color;
        params.m_ShadowColor = TITLE_SHADOW_COLOR;
        params.m_WorldTransform.setTranslation(Vector3(x, y, 0.0f));
        params.m_Text = text;
        zvRender::DrawText(target->m_RenderContext, target->m_FontMap, 0, target->m_TextBatchKey, params);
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

        uint32_t window_width = zvGraphics::GetWindowWidth(graphics_context);
        uint32_t window_height = zvGraphics::GetWindowHeight(graphics_context);
        float    width = (float)window_width;
        float    height = (float)window_height;
        // The game's render script leaves whatever state it last set: the panel is translucent and on top.
        zvGraphics::SetViewport(graphics_context, 0, 0, window_width, window_height);
        zvGraphics::DisableState(graphics_context, zvGraphics::STATE_DEPTH_TEST);
        zvGraphics::EnableState(graphics_context, zvGraphics::STATE_BLEND);
        zvGraphics::SetBlendFunc(graphics_context, zvGraphics::BLEND_FACTOR_SRC_ALPHA,
                                 zvGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
        zvRender::SetViewMatrix(render_context, Matrix4::identity());
        zvRender::SetProjectionMatrix(render_context, Matrix4::orthographic(0.0f, width, 0.0f, height, 1.0f, -1.0f));
        zvRender::DrawRenderList(render_context, 0, 0);
        zvRender::ClearRenderObjects(render_context);
        zvProfile::Pause(false);
    }
}
