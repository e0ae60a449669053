// Shaders, programs, uniforms, vertex declarations, render state and draws on llvmpipe, and GL-call
// verification stopping the program on a GL error.
#include <map>

#include "graphics/opengl/async/job_queue.h"
#include "graphics/test/graphics_test_util.h"

using namespace zvGraphicsTest;

// Checks the OpenGL adapter by its effects: tests draw into a corner of the window and compare
// pixels read back, or query GL state and the adapter's own records after a call. Tests on this
// fixture get a context with verification on, so an unexpected GL error ends the run. Uniforms are
// set while their program is enabled and keep their values for the later draw in FillWith, until
// the program is linked again. Programs put in m_Programs are deleted by TearDown, while buffers
// and declarations are deleted by each test. The last two tests do without the fixture and do
// their own setup.
class GraphicsProgram : public GraphicsTest
{
protected:
    // Fills the 8x8 viewport of the window with the program's colour and returns pixel (4, 4).
    std::vector<uint8_t> FillWith(HProgram program)
    {
        SetViewport(m_Context, 0, 0, 8, 8);
        // Opaque black first, so a draw that produces nothing cannot pass for the expected colour.
        Clear(m_Context, BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
        // The four corners cover the whole viewport as a strip. Their colour (1, 2, 3) equals none
        // of the colours the tests expect, so a result that came from the vertices instead of the
        // program's uniforms or constants would show.
        std::vector<ColorVertex> quad = { { -1, -1, { 1, 2, 3, 255 } }, { 1, -1, { 1, 2, 3, 255 } },
                                          { -1, 1, { 1, 2, 3, 255 } }, { 1, 1, { 1, 2, 3, 255 } } };
        DrawColored(program, quad, PRIMITIVE_TRIANGLE_STRIP);
        std::vector<uint8_t> pixels = Read(8, 8);
        // Rows are 8 pixels of 4 bytes, so pixel (4, 4) starts at byte (4 * 8 + 4) * 4 = 144 and
        // the copy takes bytes 144 to 147.
        return std::vector<uint8_t>(pixels.begin() + (4 * 8 + 4) * 4, pixels.begin() + (4 * 8 + 4) * 4 + 4);
    }
};

static const char* const SOLID_FS =
    "#version 140\n"
    "uniform vec4 tint;\n"
    "in vec4 v_color;\n"
    "out vec4 out_color;\n"
    "void main() { out_color = tint; }\n";
// Needs no uniform, so green after a reload can only come from this source and not from a tint set
// earlier.
static const char* const GREEN_FS =
    "#version 140\n"
    "in vec4 v_color;\n"
    "out vec4 out_color;\n"
    "void main() { out_color = vec4(0.0, 1.0, 0.0, 1.0); }\n";
// The undeclared name makes compilation fail and is also the text looked for in the captured log.
static const char* const BROKEN_FS =
    "#version 140\n"
    "out vec4 out_color;\n"
    "void main() { out_color = undefined_name; }\n";

TEST_F(GraphicsProgram, FailedReloadKeepsTheOldProgram)
{
    ShaderSource vs(COLOR_VS), fs(SOLID_FS);
    HVertexProgram vp = NewVertexProgram(m_Context, &vs.m_Shader);
    HFragmentProgram fp = NewFragmentProgram(m_Context, &fs.m_Shader);
    HProgram program = NewProgram(m_Context, vp, fp);
    ASSERT_NE(0u, program);
    // The program is built by hand because the test needs vp and fp for the reloads, and Program()
    // deletes both; adding it here still leaves its deletion to TearDown.
    m_Programs.push_back(program);
    EnableProgram(m_Context, program);
    zvVectormath::Vector4 tint(1.0f, 0.0f, 0.0f, 1.0f);
    // The call takes a location but no program, as GL writes uniforms to the program in use; hence
    // the enable before it.
    SetConstantV4(m_Context, &tint, GetUniformLocation(program, "tint"));
    DisableProgram(m_Context);
    EXPECT_EQ((std::vector<uint8_t>{ 255, 0, 0, 255 }), FillWith(program));

    // Capturing starts after the first good draw, so the messages found below come from the
    // reload.
    LogCapture log;
    ShaderSource broken(BROKEN_FS);
    EXPECT_FALSE(ReloadFragmentProgram(fp, &broken.m_Shader));
    EXPECT_TRUE(log.Contains("ERROR:GRAPHICS: ")) << "the compiler's text at error level";
    EXPECT_TRUE(log.Contains("undefined_name"));
    // The old source still links and draws.
    EXPECT_TRUE(ReloadProgram(m_Context, program, vp, fp));
    // Linking resets uniforms to zero and may move them, so the tint is set again with a freshly
    // looked-up location; without this the fill would not be red.
    EnableProgram(m_Context, program);
    SetConstantV4(m_Context, &tint, GetUniformLocation(program, "tint"));
    DisableProgram(m_Context);
    EXPECT_EQ((std::vector<uint8_t>{ 255, 0, 0, 255 }), FillWith(program));

    // A good reload replaces the source in place, under the same names.
    ShaderSource green(GREEN_FS);
    EXPECT_TRUE(ReloadFragmentProgram(fp, &green.m_Shader));
    // A new shader source has no effect on a linked program until it is linked again, so both
    // reloads are needed before the fill turns green.
    EXPECT_TRUE(ReloadProgram(m_Context, program, vp, fp));
    EXPECT_EQ((std::vector<uint8_t>{ 0, 255, 0, 255 }), FillWith(program));

    // A new shader that does not compile: WARNING and 0.
    log.Clear();
    // Creation has no earlier source to fall back on, so it yields no handle, whereas the failed
    // reload above left fp usable.
    EXPECT_EQ(0u, NewFragmentProgram(m_Context, &broken.m_Shader));
    EXPECT_TRUE(log.Contains("WARNING:GRAPHICS: "));
    DeleteVertexProgram(vp);
    DeleteFragmentProgram(fp);
}

TEST_F(GraphicsProgram, UniformsAndConstants)
{
    static const char* const fs_text =
        "#version 140\n"
        "uniform vec4 tint;\n"
        "uniform vec3 unused_type; // zero: unset\n"
        "uniform mat4 transform;\n"
        "uniform sampler2D tex;\n"
        "uniform vec4 optimised_away;\n"
        "out vec4 out_color;\n"
        "void main() { out_color = transform * tint + vec4(unused_type, 0.0) + texture(tex, vec2(0.5)); }\n";
    HProgram program = Program(COLOR_VS, fs_text);
    uint32_t count = GetUniformCount(program);
    // Five uniforms are declared, but the shader does not read optimised_away, so the linker drops
    // it and four remain active.
    EXPECT_EQ(4u, count);
    std::map<std::string, uint32_t> types;
    for (uint32_t i = 0; i < count; ++i)
    {
        char name[64];
        Type type;
        uint32_t length = GetUniformName(program, i, name, sizeof(name), &type);
        EXPECT_EQ(strlen(name), length);
        // Keyed by name because GL does not promise that active uniforms are listed in the order
        // of declaration.
        types[name] = (uint32_t)type;
    }
    EXPECT_EQ((uint32_t)TYPE_FLOAT_VEC4, types["tint"]);
    EXPECT_EQ(~0u, types["unused_type"]); // a vec3 has no Type
    EXPECT_EQ((uint32_t)TYPE_FLOAT_MAT4, types["transform"]);
    EXPECT_EQ((uint32_t)TYPE_SAMPLER_2D, types["tex"]);
    EXPECT_EQ(-1, GetUniformLocation(program, "optimised_away")); // no verification failure

    // A truncated name keeps its terminator.
    char small[4];
    Type type;
    GetUniformName(program, 0, small, sizeof(small), &type);
    // Four bytes hold three characters and the terminator. Any uniform may come first, but even
    // the shortest name, tex, has three characters, so the length is 3 in each case.
    EXPECT_EQ(3u, strlen(small));

    // Column-major matrix: swap red and blue through the matrix.
    EnableProgram(m_Context, program);
    zvVectormath::Vector4 tint(0.2f, 0.6f, 1.0f, 1.0f);
    // The product is 0.2 * column 0 + 0.6 * column 1 + 1.0 * column 2 = (1.0, 0.6, 0.2), which
    // reads back as 255, 153 and 51. unused_type is still zero, and with no texture bound by the
    // test the sampler term adds no colour.
    zvVectormath::Vector4 columns[4] = { zvVectormath::Vector4(0, 0, 1, 0), zvVectormath::Vector4(0, 1, 0, 0),
                                         zvVectormath::Vector4(1, 0, 0, 0), zvVectormath::Vector4(0, 0, 0, 1) };
    SetConstantV4(m_Context, &tint, GetUniformLocation(program, "tint"));
    SetConstantM4(m_Context, columns, GetUniformLocation(program, "transform"));
    DisableProgram(m_Context);
    std::vector<uint8_t> pixel = FillWith(program);
    EXPECT_EQ(255, pixel[0]);
    // One step of tolerance for rounding: 0.6 * 255 is 153 and 0.2 * 255 is 51, but neither
    // fraction is exact in binary.
    EXPECT_NEAR(153, pixel[1], 1);
    EXPECT_NEAR(51, pixel[2], 1);
}

TEST_F(GraphicsProgram, VertexDeclarationLayoutAndProgramBinding)
{
    VertexElement elements[] = { { "position", 0, 3, TYPE_FLOAT, false },
                                 { "color", 0, 4, TYPE_UNSIGNED_BYTE, true },
                                 { "uv", 0, 2, TYPE_FLOAT, false } };
    HVertexDeclaration vd = NewVertexDeclaration(m_Context, elements, 3);
    EXPECT_EQ(0u, vd->m_Streams[0].m_Offset);
    // Streams are packed in the order given: three floats take 12 bytes and four colour bytes end
    // at 16, where uv adds 8 for a stride of 24.
    EXPECT_EQ(12u, vd->m_Streams[1].m_Offset);
    EXPECT_EQ(16u, vd->m_Streams[2].m_Offset);
    EXPECT_EQ(24u, vd->m_Stride);
    // An explicit stride only spaces the vertices wider; the offsets inside a vertex stay packed.
    HVertexDeclaration strided = NewVertexDeclaration(m_Context, elements, 3, 32);
    EXPECT_EQ(16u, strided->m_Streams[2].m_Offset);
    EXPECT_EQ(32u, strided->m_Stride);
    // Valid stream indices are 0 to 2, so 3 is refused. Moving stream 2 to byte 20 is accepted and
    // leaves the stride alone: its 8 bytes end at 28, within 32.
    EXPECT_FALSE(SetStreamOffset(strided, 3, 4));
    EXPECT_TRUE(SetStreamOffset(strided, 2, 20));
    EXPECT_EQ(20u, strided->m_Streams[2].m_Offset);
    EXPECT_EQ(32u, strided->m_Stride);

    // The hash covers names and layout, not the stride.
    auto hash = [](HVertexDeclaration d) {
        HashState32 state;
        zvHashInit32(&state, false);
        HashVertexDeclaration(&state, d);
        return zvHashFinal32(&state);
    };
    // Differs from vd in the stride alone, 40 against 24, so equal hashes show that the stride is
    // left out.
    HVertexDeclaration same = NewVertexDeclaration(m_Context, elements, 3, 40);
    EXPECT_EQ(hash(vd), hash(same));
    EXPECT_NE(hash(vd), hash(strided)); // offset changed

    // The colour program has no "uv": that stream is neither enabled nor pointed.
    HProgram a = Program(COLOR_VS, COLOR_FS);
    // Null data just reserves room for three vertices of 24 bytes; the contents do not matter, as
    // nothing is drawn from this buffer.
    HVertexBuffer vb = NewVertexBuffer(m_Context, 24 * 3, 0, BUFFER_USAGE_DYNAMIC_DRAW);
    EnableVertexDeclaration(m_Context, vd, vb, a);
    EXPECT_EQ(-1, vd->m_Streams[2].m_PhysicalIndex);
    GLint enabled = 0;
    for (uint32_t i = 0; i < 2; ++i)
    {
        ASSERT_NE(-1, vd->m_Streams[i].m_PhysicalIndex);
        // GL is asked by the location found in the program, not by the stream's position, since
        // the linker may number attributes in another order.
        glGetVertexAttribiv((GLuint)vd->m_Streams[i].m_PhysicalIndex, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(1, enabled);
    }
    // The version records which state of the programs the cached locations belong to, so comparing
    // it shows whether a lookup took place.
    uint32_t version = vd->m_ModificationVersion;
    EnableVertexDeclaration(m_Context, vd, vb, a);
    EXPECT_EQ(version, vd->m_ModificationVersion); // same program: no new lookup
    HProgram b = Program(COLOR_VS, COLOR_FS);       // any link makes the next use look again
    // Program a itself has not changed, yet its locations are looked up again because linking b
    // has made the cached version stale.
    EnableVertexDeclaration(m_Context, vd, vb, a);
    EXPECT_NE(version, vd->m_ModificationVersion);
    EnableVertexDeclaration(m_Context, vd, vb, b);
    EXPECT_EQ(b, vd->m_BoundForProgram);
    DisableVertexDeclaration(m_Context, vd);
    for (GLuint i = 0; i < 3; ++i)
    {
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(0, enabled);
    }
    // Without a program the locations are the stream positions.
    EnableVertexDeclaration(m_Context, vd, vb);
    // Location 2 is the uv stream, which was left off while program a was given.
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(1, enabled);
    DisableVertexDeclaration(m_Context, vd);
    DeleteVertexBuffer(vb);
    DeleteVertexDeclaration(vd);
    DeleteVertexDeclaration(strided);
    DeleteVertexDeclaration(same);
    // A null declaration must be accepted and ignored.
    DeleteVertexDeclaration(0);
}

TEST_F(GraphicsProgram, DisableClearsTheProgramsLocations)
{
    // A one-stream declaration whose attribute the program keeps at location 5: disabling must clear
    // that location, or the next draw without that attribute reads this buffer.
    static const char* const VS =
        "#version 140\n"
        "#extension GL_ARB_explicit_attrib_location : require\n"
        "layout(location = 5) in vec2 position;\n"
        "layout(location = 0) in vec4 color;\n"
        "out vec4 v_color;\n"
        "void main() { v_color = color; gl_Position = vec4(position, 0.0, 1.0); }\n";
    HProgram program = Program(VS, COLOR_FS);
    VertexElement elements[] = { { "position", 0, 2, TYPE_FLOAT, false } };
    HVertexDeclaration vd = NewVertexDeclaration(m_Context, elements, 1);
    HVertexBuffer vb = NewVertexBuffer(m_Context, 8 * 3, 0, BUFFER_USAGE_STATIC_DRAW);
    EnableVertexDeclaration(m_Context, vd, vb, program);
    // An assertion, since the checks below mean nothing unless the attribute really sits at 5.
    ASSERT_EQ(5, vd->m_Streams[0].m_PhysicalIndex);
    GLint enabled = 0;
    glGetVertexAttribiv(5, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(1, enabled);
    // The declaration's only stream has position 0, so disabling by stream position would turn off
    // location 0 and leave 5 enabled.
    DisableVertexDeclaration(m_Context, vd);
    glGetVertexAttribiv(5, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(0, enabled);
    DeleteVertexBuffer(vb);
    DeleteVertexDeclaration(vd);
}

TEST_F(GraphicsProgram, DrawElementsStartsAtAByteOffset)
{
    HProgram program = Program(COLOR_VS, COLOR_FS);
    // Two triangles: the left one red, the right one green.
    std::vector<ColorVertex> vertices = {
        { -1, -1, { 255, 0, 0, 255 } }, { -0.1f, -1, { 255, 0, 0, 255 } }, { -1, 1, { 255, 0, 0, 255 } },
        { 0.1f, -1, { 0, 255, 0, 255 } }, { 1, -1, { 0, 255, 0, 255 } },  { 1, 1, { 0, 255, 0, 255 } } };
    static const uint16_t indices[] = { 0, 1, 2, 3, 4, 5 };
    VertexElement elements[] = { { "position", 0, 2, TYPE_FLOAT, false },
                                 { "color", 0, 4, TYPE_UNSIGNED_BYTE, true } };
    HVertexDeclaration vd = NewVertexDeclaration(m_Context, elements, 2);
    HVertexBuffer vb = NewVertexBuffer(m_Context, (uint32_t)(vertices.size() * sizeof(ColorVertex)), vertices.data(),
                                       BUFFER_USAGE_STATIC_DRAW);
    HIndexBuffer ib = NewIndexBuffer(m_Context, sizeof(indices), indices, BUFFER_USAGE_STATIC_DRAW);
    // A zero-size update keeps the vertices.
    SetVertexBufferData(vb, 0, 0, BUFFER_USAGE_STATIC_DRAW);
    SetViewport(m_Context, 0, 0, 16, 16);
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
    EnableProgram(m_Context, program);
    EnableVertexDeclaration(m_Context, vd, vb, program);
    // The 6 is in bytes: at two bytes an index it skips 0, 1 and 2, and the count of 3 draws
    // indices 3, 4 and 5.
    DrawElements(m_Context, PRIMITIVE_TRIANGLES, 6, 3, TYPE_UNSIGNED_SHORT, ib); // from the fourth index
    std::vector<uint8_t> pixels = Read(16, 16);
    // Pixel (2, 2) lies inside the left triangle, so it would be red if the offset were ignored;
    // black is the clear colour.
    EXPECT_EQ(0, memcmp("\x00\x00\x00\xff", &pixels[(2 * 16 + 2) * 4], 4)) << "the first triangle is skipped";
    // Pixel (14, 2) has its centre at about (0.81, -0.69) in clip space, inside the right
    // triangle.
    EXPECT_EQ(0, memcmp("\x00\xff\x00\xff", &pixels[(2 * 16 + 14) * 4], 4));
    DisableVertexDeclaration(m_Context, vd);
    DisableProgram(m_Context);
    DeleteIndexBuffer(ib);
    DeleteVertexBuffer(vb);
    DeleteVertexDeclaration(vd);
    // The adapter offers no mapping: null and false, without a crash.
    EXPECT_EQ(0, MapVertexBuffer(vb, BUFFER_ACCESS_WRITE_ONLY));
    EXPECT_FALSE(UnmapVertexBuffer(vb));
    EXPECT_EQ(0, MapIndexBuffer(ib, BUFFER_ACCESS_READ_ONLY));
    EXPECT_FALSE(UnmapIndexBuffer(ib));
}

TEST_F(GraphicsProgram, StateReachesGLAndAlphaTestWarnsOnce)
{
    struct Case
    {
        State  m_State;
        GLenum m_Cap;
    };
    static const Case cases[] = { { STATE_DEPTH_TEST, GL_DEPTH_TEST }, { STATE_SCISSOR_TEST, GL_SCISSOR_TEST },
                                  { STATE_STENCIL_TEST, GL_STENCIL_TEST }, { STATE_BLEND, GL_BLEND },
                                  { STATE_CULL_FACE, GL_CULL_FACE }, { STATE_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_FILL } };
    for (const Case& c : cases)
    {
        // Each state is switched on and off again, which checks both directions and leaves none of
        // the listed capabilities enabled for what follows.
        EnableState(m_Context, c.m_State);
        EXPECT_TRUE(glIsEnabled(c.m_Cap)) << c.m_State;
        DisableState(m_Context, c.m_State);
        EXPECT_FALSE(glIsEnabled(c.m_Cap)) << c.m_State;
    }
    SetBlendFunc(m_Context, BLEND_FACTOR_SRC_ALPHA, BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA);
    GLint value = 0;
    glGetIntegerv(GL_BLEND_DST_RGB, &value);
    EXPECT_EQ(GL_ONE_MINUS_CONSTANT_ALPHA, value);
    // The three operations are for stencil fail, depth fail and depth pass. Reading back the last
    // one catches a mix-up in their order, as all three differ.
    SetStencilOp(m_Context, STENCIL_OP_KEEP, STENCIL_OP_INCR_WRAP, STENCIL_OP_INVERT);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    EXPECT_EQ(GL_INVERT, value);
    SetDepthFunc(m_Context, COMPARE_FUNC_GEQUAL);
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(GL_GEQUAL, value);
    SetCullFace(m_Context, FACE_TYPE_FRONT_AND_BACK);
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(GL_FRONT_AND_BACK, value);

    // Created only now, so that the exact line count below covers just the alpha-test calls.
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        EnableState(m_Context, STATE_ALPHA_TEST);
    DisableState(m_Context, STATE_ALPHA_TEST);
    DisableState(m_Context, STATE_ALPHA_TEST);
    std::vector<std::string> lines = log.Lines();
    // Three enables and two disables leave one line each: the two directions warn separately, and
    // repeats stay silent.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("WARNING:GRAPHICS: Enabling the render.STATE_ALPHA_TEST state is not supported in this OpenGL version.\n", lines[0]);
    EXPECT_EQ("WARNING:GRAPHICS: Disabling the render.STATE_ALPHA_TEST state is not supported in this OpenGL version.\n", lines[1]);
    // The unsupported state ends in a warning and leaves no GL error behind, which verification
    // would have turned into a stop.
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());

    // With verification off a GL error is neither read nor reported. (The switch is flipped only
    // while the worker is idle: it reads it.)
    JobQueueWaitIdle();
    m_Context->m_VerifyGraphicsCalls = 0;
    EnableState(m_Context, STATE_ALPHA_TEST_SUPPORTED);
    // Still the two alpha-test lines: the rejected enable has added nothing to the log.
    EXPECT_EQ(2u, log.Lines().size());
    // Reading the error also clears it. This has to come before verification is switched back on,
    // or the next verified call would find it and stop the program.
    EXPECT_EQ((GLenum)GL_INVALID_ENUM, glGetError());
    m_Context->m_VerifyGraphicsCalls = 1;
}

TEST(GraphicsVerificationDeathTest, GLErrorIsLoggedAndStopsTheProgram)
{
    // The threadsafe style starts the test binary afresh for the child instead of going on from a
    // fork, which suits code that starts threads, such as the worker.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Everything is built inside the lambda because only the child may open the display and die;
    // the parent just judges its exit and its output.
    auto run = [] {
        zvLib::SetDebugMode(true);
        zvTest::Xvfb xvfb;
        // DISPLAY has to name the private server before the adapter is initialised and the window
        // opened.
        zvTest::ScopedEnv display("DISPLAY", xvfb.Display().c_str());
        SelectOpenGL();
        Initialize();
        ContextParams params;
        params.m_VerifyGraphicsCalls = 1;
        HContext context = NewContext(params);
        WindowParams window_params;
        window_params.m_Width = 32;
        window_params.m_Height = 32;
        OpenWindow(context, &window_params);
        // 1 is no capability: GL_INVALID_ENUM.
        EnableState(context, STATE_ALPHA_TEST_SUPPORTED);
        fprintf(stderr, "not stopped\n");
        // Reached only if verification did not stop the program; a normal exit with 0 makes
        // EXPECT_DEATH fail.
        exit(0);
    };
    // Matched against the child's stderr. 1280 is 0x0500, GL_INVALID_ENUM, and the pattern accepts
    // any number in the parentheses after the function name.
    EXPECT_DEATH(run(), "ERROR:GRAPHICS: OpenGLEnableState\\([0-9]+\\): gl error 1280: invalid enumerant");
}

TEST(GraphicsShaderVariants, FirstVariantOfTheContextLanguage)
{
    // No window is needed to pick a variant, only the adapter's language answer; the front end asks
    // the context, so these run against a context record of the adapter's own.
    static Context context;
    // All zero means m_IsShaderLanguageGles is 0, so the first lookups ask for desktop GLSL.
    memset(&context, 0, sizeof(context));
    SelectOpenGL();
    // GetShaderProgram goes through the selected adapter, so selection and initialisation come
    // first even though no context is created.
    Initialize();
    ShaderDesc::Shader shaders[3];
    memset(shaders, 0, sizeof(shaders));
    shaders[0].m_Language = ShaderDesc::LANGUAGE_GLES_SM100;
    shaders[1].m_Language = ShaderDesc::LANGUAGE_GLSL_SM140;
    // A second variant of the same language, so that the lookup below must return the earlier one,
    // index 1, and not the last match.
    shaders[2].m_Language = ShaderDesc::LANGUAGE_GLSL_SM140;
    ShaderDesc desc;
    desc.m_Shaders.m_Data = shaders;
    desc.m_Shaders.m_Count = 3;
    EXPECT_EQ(&shaders[1], GetShaderProgram(&context, &desc));
    // The count bounds the search: with 1 only the GLES variant is seen, which does not match, so
    // the answer is null. A count of zero gives null as well.
    desc.m_Shaders.m_Count = 1;
    EXPECT_EQ(0, GetShaderProgram(&context, &desc));
    desc.m_Shaders.m_Count = 0;
    EXPECT_EQ(0, GetShaderProgram(&context, &desc));
    // Only the language flag changes, and the same three variants now give index 0.
    context.m_IsShaderLanguageGles = 1;
    desc.m_Shaders.m_Count = 3;
    EXPECT_EQ(&shaders[0], GetShaderProgram(&context, &desc));
    Finalize();
}
