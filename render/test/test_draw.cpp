// Real drawing on Xvfb with Mesa's llvmpipe: a frame of render commands draws two tag sets through
// predicates, per-object constants, and the debug renderer's 3D line and 2D square; every pixel read
// back is compared with the image the scene should give. With debug shaders that do not compile the
// debug renderer stays off and the rest of the frame still draws.
#include "graphics/test/graphics_test_util.h"
#include "render/render_private.h"
#include "zvlib/test/test_util.h"

using namespace zvRender;
using namespace zvVectormath;

namespace
{
    // The viewport and the orthographic projection in Frame both use this size, so one scene unit
    // is one pixel and the rectangles below can be read as pixel coordinates.
    const uint32_t WIDTH = 64, HEIGHT = 48;

    const char* const QUAD_VS =
        "#version 140\n"
        "uniform mat4 view_proj;\n"
        "uniform mat4 world;\n"
        "in vec2 position;\n"
        "void main() { gl_Position = view_proj * world * vec4(position, 0.0, 1.0); }\n";
    const char* const QUAD_FS =
        "#version 140\n"
        "uniform vec4 tint;\n"
        "out vec4 out_color;\n"
        "void main() { out_color = tint; }\n";

    // Half-open: the lower edges belong to the rectangle, the upper ones do not.
    struct Rect
    {
        float m_X0, m_Y0, m_X1, m_Y1;
    };

    // Members follow the byte order of the pixels read back. Comparison is exact, without
    // tolerance, which works because the drawn colours use only 0 and full intensity.
    struct Rgba
    {
        uint8_t r, g, b, a;
        bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    };

    const Rgba BACKGROUND = { 0x40, 0x40, 0x40, 0xff };

    // Hands the objects of its entries to the context.
    void ObjectDispatch(RenderListDispatchParams& params)
    {
        // Only batch calls carry entries to draw; other operations are ignored.
        if (params.m_Operation != RENDER_LIST_OPERATION_BATCH)
            return;
        // The range holds indices into m_Buf, not entries. Each entry's user data is the
        // RenderObject address that Frame stored there.
        for (uint32_t* i = params.m_Begin; i != params.m_End; ++i)
            AddToRender(params.m_Context, (RenderObject*)(uintptr_t)params.m_Buf[*i].m_UserData);
    }

    std::string Fixture(const char* name)
    {
        return zvTest::ReadFile(std::string(ZV_RENDER_FIXTURES) + "/" + name + ".bin");
    }
}

static bool Inside(const Rect& r, uint32_t x, uint32_t y)
{
    // Agrees with rasterisation at pixel centres. For a quad from 4 to 20, the centres 4.5 to 19.5
    // are covered, which are pixels 4 to 19, or 16 per side.
    return x >= r.m_X0 && x < r.m_X1 && y >= r.m_Y0 && y < r.m_Y1;
}

// No two rectangles overlap, so draw order cannot change the image. HIDDEN_QUAD has an area to
// itself, where a wrongly selected object would show against the background.
static const Rect RED_QUAD = { 4, 4, 20, 20 }, YELLOW_QUAD = { 4, 28, 20, 44 }, GREEN_QUAD = { 24, 4, 40, 20 },
                  HIDDEN_QUAD = { 44, 4, 60, 20 }, DEBUG_SQUARE = { 48, 28, 60, 44 };
// Lies in the gap between the lower quads, which end at row 19, and the upper shapes, which start
// at row 28.
static const uint32_t LINE_ROW = 24;

class RenderDraw : public zvGraphicsTest::GraphicsTest
{
protected:
    void TearDown() override
    {
        // Null when the test ended before a render context was made. Everything here must go
        // before the base fixture's TearDown, because it was made with the base's m_Context.
        if (m_Render)
        {
            for (HMaterial material : m_Materials)
                DeleteMaterial(m_Render, material);
            // Zero unless MakeObjects ran.
            if (m_VertexBuffer)
                zvGraphics::DeleteVertexBuffer(m_VertexBuffer);
            if (m_Declaration)
                zvGraphics::DeleteVertexDeclaration(m_Declaration);
            EXPECT_EQ(RESULT_OK, DeleteRenderContext(m_Render, 0));
        }
        GraphicsTest::TearDown();
    }

    void NewContext(const char* fragment_fixture)
    {
        m_DebugVp = Fixture("debug_vp");
        m_DebugFp = Fixture(fragment_fixture);
        // An ASSERT in a helper only returns from that helper. An unreadable fixture therefore
        // leaves m_Render at 0, which TearDown checks for.
        ASSERT_FALSE(m_DebugVp.empty());
        ASSERT_FALSE(m_DebugFp.empty());
        RenderContextParams params;
        params.m_MaxInstances = 32;
        params.m_MaxDebugVertexCount = 64;
        params.m_VertexShaderDesc = m_DebugVp.data();
        params.m_VertexShaderDescSize = (uint32_t)m_DebugVp.size();
        params.m_FragmentShaderDesc = m_DebugFp.data();
        params.m_FragmentShaderDescSize = (uint32_t)m_DebugFp.size();
        // The parameters point into m_DebugVp and m_DebugFp. Those are members, so the bytes stay
        // valid for as long as the context exists.
        m_Render = NewRenderContext(m_Context, params);
        ASSERT_TRUE(m_Render != 0);
    }

    // Each call compiles and links its own program. The material is recorded in m_Materials, and
    // TearDown deletes it.
    HMaterial QuadMaterial(std::vector<const char*> tags, const Vector4& tint)
    {
        zvGraphicsTest::ShaderSource vs(QUAD_VS), fs(QUAD_FS);
        zvGraphics::HVertexProgram vp = zvGraphics::NewVertexProgram(m_Context, &vs.m_Shader);
        zvGraphics::HFragmentProgram fp = zvGraphics::NewFragmentProgram(m_Context, &fs.m_Shader);
        HMaterial material = NewMaterial(m_Render, vp, fp);
        // Attached shaders live on with the linked program.
        zvGraphics::DeleteVertexProgram(vp);
        zvGraphics::DeleteFragmentProgram(fp);
        // With these two types the renderer supplies the matrices: the view-projection from the
        // frame's commands, the world matrix from each object. Only "tint" gets a fixed value
        // here, and an object constant can replace it.
        SetMaterialProgramConstantType(material, zvHashString64("view_proj"), zvRenderRSF::MaterialDesc::CONSTANT_TYPE_VIEWPROJ);
        SetMaterialProgramConstantType(material, zvHashString64("world"), zvRenderRSF::MaterialDesc::CONSTANT_TYPE_WORLD);
        SetMaterialProgramConstant(material, zvHashString64("tint"), tint);
        std::vector<zvhash_t> hashes;
        for (const char* tag : tags)
            hashes.push_back(zvHashString64(tag));
        // Ordered by hash value, so the order in which the caller names the tags does not matter.
        std::sort(hashes.begin(), hashes.end());
        SetMaterialTags(material, (uint32_t)hashes.size(), hashes.data());
        m_Materials.push_back(material);
        return material;
    }

    // One object per rectangle, two triangles each, in one shared buffer.
    void MakeObjects(const std::vector<std::pair<Rect, HMaterial>>& quads)
    {
        std::vector<float> vertices;
        for (const auto& quad : quads)
        {
            const Rect& r = quad.first;
            // Six x,y pairs forming two triangles that share the diagonal from the lower right to
            // the upper left corner.
            float v[12] = { r.m_X0, r.m_Y0, r.m_X1, r.m_Y0, r.m_X0, r.m_Y1, r.m_X1, r.m_Y0, r.m_X1, r.m_Y1, r.m_X0, r.m_Y1 };
            vertices.insert(vertices.end(), v, v + 12);
        }
        m_VertexBuffer = zvGraphics::NewVertexBuffer(m_Context, (uint32_t)(vertices.size() * sizeof(float)),
                                                     vertices.data(), zvGraphics::BUFFER_USAGE_STATIC_DRAW);
        zvGraphics::VertexElement elements[] = { { "position", 0, 2, zvGraphics::TYPE_FLOAT, false } };
        m_Declaration = zvGraphics::NewVertexDeclaration(m_Context, elements, 1);
        // Sized once before any object is filled in, because the addresses of these elements are
        // handed out later.
        m_Objects.resize(quads.size());
        for (size_t i = 0; i < quads.size(); ++i)
        {
            RenderObject& ro = m_Objects[i];
            ro.Init();
            ro.m_Material = quads[i].second;
            ro.m_VertexBuffer = m_VertexBuffer;
            ro.m_VertexDeclaration = m_Declaration;
            ro.m_PrimitiveType = zvGraphics::PRIMITIVE_TRIANGLES;
            // Counted in vertices, not floats or bytes: the third quad starts at vertex 12.
            ro.m_VertexStart = (uint32_t)(i * 6);
            ro.m_VertexCount = 6;
        }
    }

    // "tile" quads (red, and one with a yellow object constant), a "gui" quad (green), a quad whose
    // material neither pass selects, a 3D debug line along one row and a 2D debug square.
    void Build()
    {
        // Has two tags, while the predicate in Frame asks only for "tile", so the draw also shows
        // that extra tags do not prevent a match.
        HMaterial tile = QuadMaterial({ "tile", "world" }, Vector4(1, 0, 0, 1));
        HMaterial gui = QuadMaterial({ "gui" }, Vector4(0, 1, 0, 1));
        HMaterial other = QuadMaterial({ "other" }, Vector4(0, 0, 1, 1));
        MakeObjects({ { RED_QUAD, tile }, { YELLOW_QUAD, tile }, { GREEN_QUAD, gui }, { HIDDEN_QUAD, other } });
        // Must follow MakeObjects, which fills m_Objects. Both tile quads share one material, so a
        // yellow second quad beside a red first one shows that the constant applies to its object
        // only.
        EnableRenderObjectConstant(&m_Objects[1], zvHashString64("tint"), Vector4(1, 1, 0, 1));
        // The y of 24.5 runs through the pixel centres of row 24. The ends at -1 and 65 lie
        // outside the image, so the rules for a line's end points cannot drop a pixel at either
        // border.
        Line3D(m_Render, Point3(-1.0f, LINE_ROW + 0.5f, 0.0f), Point3(WIDTH + 1.0f, LINE_ROW + 0.5f, 0.0f),
               Vector4(1, 1, 1, 1), Vector4(1, 1, 1, 1));
        Square2d(m_Render, DEBUG_SQUARE.m_X0, DEBUG_SQUARE.m_Y0, DEBUG_SQUARE.m_X1, DEBUG_SQUARE.m_Y1, Vector4(1, 0, 1, 1));
    }

    // One frame as the engine runs it: the list is filled, then the render script's commands run.
    std::vector<uint8_t> Frame()
    {
        zvGraphics::BeginFrame(m_Context);
        RenderListBegin(m_Render);
        HRenderListDispatch dispatch = RenderListMakeDispatch(m_Render, ObjectDispatch, 0);
        RenderListEntry* entries = RenderListAlloc(m_Render, (uint32_t)m_Objects.size());
        for (size_t i = 0; i < m_Objects.size(); ++i)
        {
            RenderListEntry& e = entries[i];
            // Entries come from the render list's own storage, so fields not set below are given a
            // defined value of zero.
            memset((void*)&e, 0, sizeof(e));
            e.m_MajorOrder = RENDER_ORDER_AFTER_WORLD;
            // All entries share one major order, so the index puts them in the order of m_Objects.
            e.m_Order = (uint32_t)i;
            e.m_BatchKey = (uint32_t)i;
            // Connects the entry to its material's tags, which the predicates of the draw commands
            // are matched against.
            e.m_TagListKey = GetMaterialTagListKey(m_Objects[i].m_Material);
            // ObjectDispatch casts this back, so m_Objects must not be resized before the commands
            // have run.
            e.m_UserData = (uint64_t)(uintptr_t)&m_Objects[i];
            e.m_Dispatch = dispatch;
        }
        // The end pointer is one past the last entry written. Submitting and ending the list come
        // before the commands, whose draws read from it.
        RenderListSubmit(m_Render, entries, entries + m_Objects.size());
        RenderListEnd(m_Render);

        HPredicate tile = NewPredicate(), gui = NewPredicate();
        AddPredicateTag(tile, zvHashString64("tile"));
        AddPredicateTag(gui, zvHashString64("gui"));
        // Depth testing is off, so later draws simply cover earlier ones. The clear colour is
        // raised slightly so that its bytes come out right whether they are rounded or truncated:
        // 0x40 is 64, and 64/255 + 0.001 scales back to about 64.26, which gives 64 either way. No
        // command draws the "other" tag.
        Command commands[] = {
            Command(COMMAND_TYPE_SET_VIEWPORT, 0, 0, WIDTH, HEIGHT),
            Command(COMMAND_TYPE_CLEAR, zvGraphics::BUFFER_TYPE_COLOR_BIT | zvGraphics::BUFFER_TYPE_DEPTH_BIT,
                    zvGraphics::PackRGBA(Vector4(BACKGROUND.r / 255.0f + 0.001f, BACKGROUND.g / 255.0f + 0.001f,
                                                 BACKGROUND.b / 255.0f + 0.001f, 1.0f)),
                    CommandFloat(1.0f), 0),
            Command(COMMAND_TYPE_DISABLE_STATE, zvGraphics::STATE_DEPTH_TEST),
            Command(COMMAND_TYPE_SET_VIEW, (uintptr_t) new Matrix4(Matrix4::identity())),
            Command(COMMAND_TYPE_SET_PROJECTION,
                    (uintptr_t) new Matrix4(Matrix4::orthographic(0.0f, (float)WIDTH, 0.0f, (float)HEIGHT, -1.0f, 1.0f))),
            Command(COMMAND_TYPE_DRAW, (uintptr_t)tile, 0),
            Command(COMMAND_TYPE_DRAW, (uintptr_t)gui, 0),
            Command(COMMAND_TYPE_DRAW_DEBUG3D),
            Command(COMMAND_TYPE_DRAW_DEBUG2D),
        };
        ParseCommands(m_Render, commands, sizeof(commands) / sizeof(commands[0]));
        // Read before anything is cleared, while the finished frame is still there.
        std::vector<uint8_t> pixels = Read(WIDTH, HEIGHT);
        // This also empties the debug vertex streams, so shapes last for one frame only.
        ClearRenderObjects(m_Render);
        // Deleted only now because the draw commands carry the predicates as raw pointers.
        DeletePredicate(tile);
        DeletePredicate(gui);
        return pixels;
    }

    // Compares the read-back pixels (bottom row first) with `expected(x, y)`; reports the first misses.
    template <typename F>
    void ExpectImage(const std::vector<uint8_t>& pixels, F expected)
    {
        // 64 x 48 x 4 = 12288 bytes. A different size returns here, before the loop could index
        // outside the vector.
        ASSERT_EQ(WIDTH * HEIGHT * 4, pixels.size());
        int misses = 0;
        for (uint32_t y = 0; y < HEIGHT; ++y)
        {
            for (uint32_t x = 0; x < WIDTH; ++x)
            {
                // Rows are tightly packed with four bytes per pixel: pixel 4,4 starts at (4 * 64 +
                // 4) * 4 = 1040.
                const uint8_t* p = &pixels[(y * WIDTH + x) * 4];
                Rgba got = { p[0], p[1], p[2], p[3] };
                Rgba want = expected(x, y);
                // The counter rises only on a mismatch, because && skips it otherwise. All misses
                // are counted, but only the first five are described.
                if (!(got == want) && ++misses <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": got " << (int)got.r << " " << (int)got.g << " "
                                  << (int)got.b << " " << (int)got.a << ", want " << (int)want.r << " " << (int)want.g
                                  << " " << (int)want.b << " " << (int)want.a;
            }
        }
        EXPECT_EQ(0, misses);
    }

    HRenderContext             m_Render = 0;
    std::vector<HMaterial>     m_Materials;
    // Render list entries hold raw addresses of these elements.
    std::vector<RenderObject>  m_Objects;
    zvGraphics::HVertexBuffer  m_VertexBuffer = 0;
    zvGraphics::HVertexDeclaration m_Declaration = 0;
    std::string                m_DebugVp, m_DebugFp;
};

// The quads Build draws, without debug shapes.
static Rgba SceneQuads(uint32_t x, uint32_t y)
{
    if (Inside(RED_QUAD, x, y))
        return { 0xff, 0, 0, 0xff };
    if (Inside(YELLOW_QUAD, x, y))
        return { 0xff, 0xff, 0, 0xff };
    if (Inside(GREEN_QUAD, x, y))
        return { 0, 0xff, 0, 0xff };
    // Also the expected colour inside HIDDEN_QUAD, since its object is submitted but must not be
    // drawn.
    return BACKGROUND;
}

// The frame Build gives, debug shapes included.
static Rgba SceneWithDebugShapes(uint32_t x, uint32_t y)
{
    // Holds for every x, as the line spans the whole width.
    if (y == LINE_ROW)
        return { 0xff, 0xff, 0xff, 0xff };
    if (Inside(RED_QUAD, x, y))
        return { 0xff, 0, 0, 0xff };
    if (Inside(YELLOW_QUAD, x, y))
        return { 0xff, 0xff, 0, 0xff };
    if (Inside(GREEN_QUAD, x, y))
        return { 0, 0xff, 0, 0xff };
    if (Inside(DEBUG_SQUARE, x, y))
        return { 0xff, 0, 0xff, 0xff };
    return BACKGROUND;
}

TEST_F(RenderDraw, PredicatesAndDebugShapes)
{
    NewContext("debug_fp");
    ASSERT_TRUE(IsDebugRendererEnabled(m_Render));
    Build();
    std::vector<uint8_t> pixels = Frame();
    ExpectImage(pixels, SceneWithDebugShapes);

    // The next frame starts without debug shapes: only the quads remain.
    pixels = Frame();
    // Build is not called again, so the same objects are drawn from a newly filled list, and any
    // trace of the line or square would be a shape left over from the first frame.
    ExpectImage(pixels, SceneQuads);
}

// The debug programs are compiled by the first frame that has shapes, and that frame shows them.
TEST_F(RenderDraw, DebugShapesOfTheFirstFrameDraw)
{
    NewContext("debug_fp");
    Build();
    ExpectImage(Frame(), SceneWithDebugShapes);
    // Checked after the frame, when the programs have actually been compiled and used.
    EXPECT_TRUE(IsDebugRendererEnabled(m_Render));
}

TEST_F(RenderDraw, BrokenDebugShadersLeaveTheFrameDrawing)
{
    LogCapture log;
    NewContext("broken_fp");
    EXPECT_FALSE(IsDebugRendererEnabled(m_Render));
    EXPECT_TRUE(log.Contains("ERROR:RENDER: The debug renderer has no fragment program; debug drawing is off."));
    Build();
    std::vector<uint8_t> pixels = Frame();
    // Build queues the line and the square here too, so their absence from the image, with all
    // three quads present, shows that only debug drawing was lost.
    ExpectImage(pixels, SceneQuads);
}
