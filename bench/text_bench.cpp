// One frame of text: 500 labels of one font (8192 glyphs, lower-case letters and digits that stay in
// the glyph cache) are queued with DrawText, flushed by RenderListEnd and drawn by one DrawRenderList,
// whose font dispatch lays each label out and writes its glyph vertices. The recording graphics device
// stands in for the GPU with recording off, so the figure is the CPU cost of batching and vertex
// generation; the driver's copy of the one vertex upload per frame is not in it. Goal: under 50 ns a
// glyph and one draw call per batch (all labels share font, material and order: one batch).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "render/font_map.h"
#include "render/render_private.h"
#include "render/test/recording_device.h"
#include "rsf/rsf.h"
#include "zvlib/test/test_util.h"

using namespace zvRender;
using namespace zvVectormath;
using zvRenderTest::RecordingDevice;

static const uint32_t LABELS = 500;
static const uint32_t GLYPHS = 8192;

static void BM_TextFrame(benchmark::State& state)
{
    RecordingDevice::Select();
    zvGraphics::Initialize();
    zvGraphics::ContextParams graphics_params;
    zvGraphics::HContext graphics = zvGraphics::NewContext(graphics_params);
    RecordingDevice& device = RecordingDevice::Get();
    device.Reset();
    device.m_MaxTextureSize = 4096;

    RenderContextParams params;
    params.m_MaxInstances = 1024;
    // Room for the glyphs and each label's terminating zero.
    params.m_MaxCharacters = 2 * GLYPHS;
    HRenderContext context = NewRenderContext(graphics, params);

    std::string bytes;
    zvRenderRSF::FontMap* desc = 0;
    if (!zvTest::ReadFile(ZV_TEXT_BENCH_FONT, &bytes) ||
        zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &desc) != zvRSF::RESULT_OK)
    {
        state.SkipWithError("no benchmark font");
        return;
    }
    FontMapParams font_params;
    FontMapParamsFromRSF(*desc, font_params);
    font_params.m_Alpha = font_params.m_OutlineAlpha = font_params.m_ShadowAlpha = 1.0f;
    zvRSF::FreeMessage(desc);
    HFontMap font = NewFontMap(graphics, font_params);

    zvRenderTest::ShaderDesc::Shader shader;
    memset(&shader, 0, sizeof(shader));
    HMaterial material = NewMaterial(context, zvGraphics::NewVertexProgram(graphics, &shader),
                                     zvGraphics::NewFragmentProgram(graphics, &shader));
    zvhash_t tag = zvHashString64("text");
    SetMaterialTags(material, 1, &tag);
    SetFontMapMaterial(font, material);
    HPredicate predicate = NewPredicate();
    AddPredicateTag(predicate, tag);

    // 192 labels of 17 glyphs and 308 of 16: 8192 glyphs.
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<std::string> texts(LABELS);
    uint32_t glyphs = 0;
    for (uint32_t i = 0; i < LABELS; ++i)
    {
        uint32_t length = i < 192 ? 17 : 16;
        for (uint32_t c = 0; c < length; ++c)
            texts[i].push_back(ALPHABET[(i * 7 + c * 3) % 36]);
        glyphs += length;
    }
    std::vector<DrawTextParams> labels(LABELS);
    for (uint32_t i = 0; i < LABELS; ++i)
    {
        labels[i].m_Text = texts[i].c_str();
        labels[i].m_WorldTransform = Matrix4::translation(Vector3((float)(i % 20) * 60.0f, (float)(i / 20) * 28.0f, 0.0f));
        labels[i].m_FaceColor = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    }

    auto frame = [&]() {
        RenderListBegin(context);
        for (const DrawTextParams& label : labels)
            DrawText(context, font, 0, 0, label);
        RenderListEnd(context);
        DrawRenderList(context, predicate, 0);
        ClearRenderObjects(context);
    };
    // The warm-up fills the glyph cache; one recorded frame counts the draw calls.
    frame();
    device.Clear();
    frame();
    size_t draw_calls = device.Count("Draw");
    device.m_Recording = false;
    for (auto _ : state)
        frame();
    device.m_Recording = true;

    state.counters["glyphs"] = (double)glyphs;
    state.counters["draw_calls"] = (double)draw_calls;
    state.counters["batches"] = (double)context->m_TextContext->m_RenderObjectIndex;
    state.counters["vertices"] = (double)context->m_TextContext->m_VertexIndex;
    state.counters["ns_per_glyph"] = benchmark::Counter((double)glyphs * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed((int64_t)state.iterations() * glyphs);

    DeletePredicate(predicate);
    DeleteMaterial(context, material);
    DeleteFontMap(font);
    DeleteRenderContext(context, 0);
    zvGraphics::DeleteContext(graphics);
}
BENCHMARK(BM_TextFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
