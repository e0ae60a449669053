// The per-frame render path of the on-screen profiler, called by the engine after the game's own
// rendering: it updates the render profile from the profiler core's frame and draws it on top, with
// its own view and projection, blending and viewport: the panel and the bars through the render
// context's debug renderer, the texts in the system font through its text renderer.
#ifndef PROFILER_PROFILER_RENDER_H
#define PROFILER_PROFILER_RENDER_H

#include "profiler/render_profile.h"
#include "render/render.h"

namespace zvProfileRender
{
    // Draws the profile into the render context's render list at the window size of its graphics
    // context (between RenderListBegin and RenderListEnd).
    void Draw(HRenderProfile profile, zvRender::HRenderContext render_context, zvRender::HFontMap font_map);
}

namespace zvProfiler
{
    // Nothing while the profiler is off. Not counted in the profile itself (the core is paused).
    void RenderProfiler(zvProfile::HProfile core_frame, zvGraphics::HContext graphics_context,
                        zvRender::HRenderContext render_context, zvRender::HFontMap system_font_map);
}

#endif
