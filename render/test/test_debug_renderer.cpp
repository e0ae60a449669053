// The debug renderer on the recording device: stream limits, flushes with batch versions, the 3D and
// 2D passes, the end of a frame, and debug shaders that fail to load or compile.
#include "render/test/render_test_util.h"

using namespace zvRenderTest;

class DebugRendererTest : public RenderTest
{
protected:
    void ConfigureContext(RenderContextParams& params) override
    {
        m_Vp = Fixture(VertexFixture());
        m_Fp = Fixture("debug_fp");
        params.m_VertexShaderDesc = m_Vp.data();
        params.m_VertexShaderDescSize = (uint32_t)m_Vp.size();
        params.m_FragmentShaderDesc = m_Fp.data();
        params.m_FragmentShaderDescSize = (uint32_t)m_Fp.size();
        params.m_MaxDebugVertexCount = 10;
    }

    virtual const char* VertexFixture() { return "debug_vp"; }

    uint32_t Count(DebugRenderType type) { return m_Context->m_DebugRenderer.m_TypeData[type].m_RenderObject.m_VertexCount; }

    // (primitive, first, count) of each Draw the device saw.
    std::vector<std::vector<uint64_t>> Draws()
    {
        std::vector<std::vector<uint64_t>> out;
        for (const Call& call : Device().Calls("Draw"))
            out.push_back({ call.U(1), call.U(2), call.U(3) });
        return out;
    }

    std::string m_Vp, m_Fp;
};

static const Vector4 RED(1.0f, 0.0f, 0.0f, 1.0f);

TEST_F(DebugRendererTest, StreamsHoldOneVertexLessThanTheMaximum)
{
    ASSERT_TRUE(IsDebugRendererEnabled(m_Context));
    LogCapture log;
    Square2d(m_Context, 0, 0, 1, 1, RED);
    EXPECT_EQ(6u, Count(DEBUG_RENDER_TYPE_FACE_2D));
    Square2d(m_Context, 0, 0, 1, 1, RED);
    EXPECT_EQ(6u, Count(DEBUG_RENDER_TYPE_FACE_2D));
    EXPECT_TRUE(log.Contains("WARNING:RENDER: Out of debug vertex data (10). Increase graphics.max_debug_vertices to "
                             "avoid this warning."));
    Line3D(m_Context, Point3(0.0f), Point3(1.0f), RED, RED);
    EXPECT_EQ(2u, Count(DEBUG_RENDER_TYPE_LINE_3D));
    // 2 + 2 + 2 + 2 = 8, then 10 would reach the maximum.
    for (int i = 0; i < 4; ++i)
        Line3D(m_Context, Point3(0.0f), Point3(1.0f), RED, RED);
    EXPECT_EQ(8u, Count(DEBUG_RENDER_TYPE_LINE_3D));
    size_t warnings = 0;
    for (const std::string& line : log.Lines())
        warnings += line.find("Out of debug vertex data") != std::string::npos;
    EXPECT_EQ(1u, warnings) << "the warning is logged once per process";

    // The shapes' vertices, as the device receives them.
    const DebugVertex* face = m_Context->m_DebugRenderer.m_TypeData[DEBUG_RENDER_TYPE_FACE_2D].m_ClientBuffer;
    const float expected[6][2] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(expected[i][0], face[i].m_Position.x);
        EXPECT_EQ(expected[i][1], face[i].m_Position.y);
        EXPECT_EQ(0.0f, face[i].m_Position.w);
    }
}

// The vertex buffer gets its storage from the first pass with shapes (each pass sizes it afresh):
// made with the render context, it holds none.
TEST_F(DebugRendererTest, VertexBufferIsMadeWithoutStorage)
{
    std::vector<Call> made = Device().Calls("NewVertexBuffer");
    ASSERT_FALSE(made.empty());
    for (const Call& call : made)
        EXPECT_EQ(0u, call.U(1));
    Line3D(m_Context, Point3(0.0f), Point3(1.0f), RED, RED);
    RenderListBegin(m_Context);
    Device().Clear();
    ASSERT_EQ(RESULT_OK, DrawDebug3d(m_Context));
    std::vector<Call> data = Device().Calls("SetVertexBufferData");
    ASSERT_EQ(2u, data.size());
    EXPECT_EQ(2u * 32u, data[1].U(1));
    EXPECT_EQ((std::vector<std::vector<uint64_t>>{ { zvGraphics::PRIMITIVE_LINES, 0, 2 } }), Draws());
}

TEST_F(DebugRendererTest, PassesDrawTheirStreamsOnce)
{
    Point3 points[3] = { Point3(0.0f), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f) };
    Triangle3d(m_Context, points, RED);
    Line2D(m_Context, 0, 0, 1, 1, RED, RED);
    RenderListBegin(m_Context);
    Device().Clear();
    ASSERT_EQ(RESULT_OK, DrawDebug3d(m_Context));
    EXPECT_EQ((std::vector<std::vector<uint64_t>>{ { zvGraphics::PRIMITIVE_TRIANGLES, 0, 3 } }), Draws());
    // The buffer is orphaned, sized for both streams and filled with one upload per stream.
    std::vector<Call> data = Device().Calls("SetVertexBufferData");
    ASSERT_EQ(2u, data.size());
    EXPECT_EQ(0u, data[0].U(1));
    EXPECT_EQ(5u * 32u, data[1].U(1));
    std::vector<Call> uploads = Device().Calls("SetVertexBufferSubData");
    ASSERT_EQ(2u, uploads.size());
    EXPECT_EQ((std::vector<uint64_t>{ 0, 96, 96, 64 }),
              (std::vector<uint64_t>{ uploads[0].U(1), uploads[0].U(2), uploads[1].U(1), uploads[1].U(2) }));

    // A line added after the first pass is drawn by the next 3D pass of the frame, with the triangle;
    // the entries of the older flush are not drawn again.
    Line3D(m_Context, Point3(0.0f), Point3(1.0f), RED, RED);
    Device().Clear();
    ASSERT_EQ(RESULT_OK, DrawDebug3d(m_Context));
    EXPECT_EQ((std::vector<std::vector<uint64_t>>{ { zvGraphics::PRIMITIVE_TRIANGLES, 0, 3 },
                                                   { zvGraphics::PRIMITIVE_LINES, 3, 2 } }),
              Draws());
    EXPECT_EQ(2u, m_Context->m_DebugRenderer.m_RenderBatchVersion);

    Device().Clear();
    ASSERT_EQ(RESULT_OK, DrawDebug2d(m_Context));
    EXPECT_EQ((std::vector<std::vector<uint64_t>>{ { zvGraphics::PRIMITIVE_LINES, 5, 2 } }), Draws());
    // Both materials draw with the same program pair and feed "view_proj" the view-projection.
    std::vector<Call> matrices = Device().Calls("SetConstantM4");
    ASSERT_EQ(1u, matrices.size());
    EXPECT_EQ(1.0f, matrices[0].m_Data[0]);

    // Three passes, three dispatch slots.
    EXPECT_EQ(3u, m_Context->m_RenderListDispatch.Size());

    ClearRenderObjects(m_Context);
    for (uint32_t type = 0; type < MAX_DEBUG_RENDER_TYPE_COUNT; ++type)
        EXPECT_EQ(0u, Count((DebugRenderType)type));
    EXPECT_EQ(0u, m_Context->m_DebugRenderer.m_RenderBatchVersion);
    RenderListBegin(m_Context);
    Device().Clear();
    ASSERT_EQ(RESULT_OK, DrawDebug3d(m_Context));
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(1u, m_Context->m_RenderListDispatch.Size()) << "an empty flush still makes its dispatch";
}

TEST_F(DebugRendererTest, ShapesStayOutOfOtherPasses)
{
    Line3D(m_Context, Point3(0.0f), Point3(1.0f), RED, RED);
    HMaterial tile = Material({ "tile" });
    RenderListBegin(m_Context);
    Device().Clear();
    ASSERT_EQ(RESULT_OK, DrawRenderList(m_Context, MakePredicate({ "tile" }), 0));
    EXPECT_TRUE(Draws().empty());
    (void)tile;
}

// Compiling the programs waits for the first shapes: a render context that never draws one compiles
// nothing, and the first pass with shapes compiles them once and draws the shapes.
TEST_F(DebugRendererTest, ProgramsAreCompiledForTheFirstShapes)
{
    const char* const compiles[] = { "NewVertexProgram", "NewFragmentProgram", "NewProgram" };
    auto compiled = [&]() {
        size_t n = 0;
        for (const char* name : compiles)
            n += Device().Count(name);
        return n;
    };
    EXPECT_EQ(0u, compiled()) << "nothing is compiled with the render context";
    RenderListBegin(m_Context);
    ASSERT_EQ(RESULT_OK, DrawDebug3d(m_Context));
    EXPECT_EQ(0u, compiled()) << "a pass without shapes compiles nothing";

    Line3D(m_Context, Point3(0.0f), Point3(1.0f), RED, RED);
    RenderListBegin(m_Context);
    ASSERT_EQ(RESULT_OK, DrawDebug3d(m_Context));
    EXPECT_EQ(1u, Device().Count("NewVertexProgram"));
    EXPECT_EQ(1u, Device().Count("NewFragmentProgram"));
    EXPECT_EQ((std::vector<std::vector<uint64_t>>{ { zvGraphics::PRIMITIVE_LINES, 0, 2 } }), Draws());
    size_t after_first = compiled();
    ClearRenderObjects(m_Context);
    Line3D(m_Context, Point3(0.0f), Point3(1.0f), RED, RED);
    RenderListBegin(m_Context);
    ASSERT_EQ(RESULT_OK, DrawDebug3d(m_Context));
    EXPECT_EQ(after_first, compiled()) << "compiled once";
    EXPECT_TRUE(IsDebugRendererEnabled(m_Context));
}

struct FailureCase
{
    const char* m_What;
    const char* m_VertexFixture; // 0: bytes that are no message
    bool        m_FailVertex;
    bool        m_FailFragment;
    bool        m_FailLink;
    const char* m_Log;
};

// Without both programs the debug renderer is off: no material is linked from a missing program,
// shapes are ignored, the passes answer RESULT_INVALID_CONTEXT and the rest of the frame draws.
TEST(DebugRendererFailure, LeavesTheRendererOffAndTheFrameDrawing)
{
    const FailureCase cases[] = {
        { "vertex shader does not compile", "debug_vp", true, false, false,
          "ERROR:RENDER: The debug renderer has no vertex program; debug drawing is off." },
        { "fragment shader does not compile", "debug_vp", false, true, false,
          "ERROR:RENDER: The debug renderer has no fragment program; debug drawing is off." },
        { "vertex shader data is no message", 0, false, false, false,
          "WARNING:RENDER: Failed to create DebugRenderer vertex shader" },
        { "no variant for this device", "spirv_only_vp", false, false, false,
          "ERROR:RENDER: The debug renderer has no vertex program; debug drawing is off." },
        { "programs do not link", "debug_vp", false, false, true,
          "ERROR:RENDER: The debug renderer's programs do not link; debug drawing is off." },
    };
    RecordingDevice::Select();
    ASSERT_TRUE(zvGraphics::Initialize());
    zvGraphics::ContextParams graphics_params;
    zvGraphics::HContext graphics = zvGraphics::NewContext(graphics_params);
    RecordingDevice& device = RecordingDevice::Get();
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        device.Reset();
        device.m_FailVertexPrograms = c.m_FailVertex;
        device.m_FailFragmentPrograms = c.m_FailFragment;
        device.m_FailLink = c.m_FailLink;
        std::string vp = c.m_VertexFixture ? Fixture(c.m_VertexFixture) : std::string("\xff\xff\xff\xff\x0f", 5);
        std::string fp = Fixture("debug_fp");
        RenderContextParams params;
        params.m_MaxInstances = 8;
        params.m_MaxDebugVertexCount = 100;
        params.m_VertexShaderDesc = vp.data();
        params.m_VertexShaderDescSize = (uint32_t)vp.size();
        params.m_FragmentShaderDesc = fp.data();
        params.m_FragmentShaderDescSize = (uint32_t)fp.size();
        LogCapture log;
        HRenderContext context = NewRenderContext(graphics, params);
        // Programs that fail to compile or link are found by the first pass with shapes.
        Line3D(context, Point3(0.0f), Point3(1.0f), RED, RED);
        RenderListBegin(context);
        DrawDebug3d(context);
        EXPECT_EQ(0u, device.Count("Draw"));
        EXPECT_TRUE(log.Contains(c.m_Log));
        EXPECT_FALSE(IsDebugRendererEnabled(context));
        for (const Call& call : device.Calls("NewProgram"))
            EXPECT_TRUE(call.U(1) != 0 && call.U(2) != 0) << "a program was linked from a missing shader";
        Line3D(context, Point3(0.0f), Point3(1.0f), RED, RED);
        EXPECT_EQ(0u, context->m_DebugRenderer.m_TypeData[DEBUG_RENDER_TYPE_LINE_3D].m_RenderObject.m_VertexCount);
        EXPECT_EQ(RESULT_INVALID_CONTEXT, DrawDebug3d(context));
        EXPECT_EQ(RESULT_INVALID_CONTEXT, DrawDebug2d(context));

        // A normal object still draws.
        device.m_FailVertexPrograms = device.m_FailFragmentPrograms = device.m_FailLink = false;
        FakeShader shader({});
        HMaterial material = NewMaterial(context, zvGraphics::NewVertexProgram(graphics, &shader.m_Shader),
                                         zvGraphics::NewFragmentProgram(graphics, &shader.m_Shader));
        RenderObject ro;
        ro.m_Material = material;
        ro.m_VertexCount = 3;
        device.Clear();
        ASSERT_EQ(RESULT_OK, AddToRender(context, &ro));
        ASSERT_EQ(RESULT_OK, Draw(context, 0, 0));
        EXPECT_EQ(1u, device.Count("Draw"));
        DeleteMaterial(context, material);
        EXPECT_EQ(RESULT_OK, DeleteRenderContext(context, 0));
    }
    zvGraphics::DeleteContext(graphics);
}
