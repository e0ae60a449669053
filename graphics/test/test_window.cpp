// The graphics context and window on Xvfb with Mesa's llvmpipe: the logged device lines against
// glxinfo, the upload worker's start, window sizes and callbacks, and a GLSL 1.40 triangle read back
// with ReadPixels and, independently, from an xwd screenshot decoded by ImageMagick.
#include <functional>
#include <set>
#include <sstream>

#include "graphics/test/graphics_test_util.h"

using namespace zvGraphicsTest;

// Pumps window events until `done` holds or about five seconds have passed. The predicate runs at
// least twice, once in the loop test and once for the result, so it must be free of side effects
// that matter. The last call lets a condition that came true during the final poll still count.
static bool PollUntil(const std::function<bool()>& done)
{
    int64_t deadline = zvTest::MonotonicMs() + 5000;
    while (!done() && zvTest::MonotonicMs() < deadline)
    {
        glfwPollEvents();
        usleep(1000);
    }
    return done();
}

// Opens no window during set-up, so each test can look at the context before a window exists and
// choose its own WindowParams.
class GraphicsWindow : public GraphicsTest
{
protected:
    bool OpenOnSetUp() override { return false; }
};

// The text after `key` up to the end of its line.
static std::string LineAfter(const std::string& text, const std::string& key)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return "";
    // Moves from the start of the key to the first character after it. In "Renderer: llvm\n" the
    // key "Renderer: " ends at 10 and the newline is at 14, so four characters come back. With no
    // newline, `find` gives npos and substr cuts the oversized count at the end of the text.
    at += key.size();
    return text.substr(at, text.find('\n', at) - at);
}

// Splits on any character in `separators`. The result is a set, so order and duplicates are lost
// and two lists compare equal when they hold the same names.
static std::set<std::string> Words(const std::string& text, const char* separators)
{
    std::set<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(separators, at)) != std::string::npos)
    {
        size_t end = text.find_first_of(separators, at);
        words.insert(text.substr(at, end - at));
        // After the last word `end` is npos. Searching from npos finds nothing, which ends the
        // loop, so the last word needs no separator behind it.
        at = end;
    }
    return words;
}

TEST_F(GraphicsWindow, DeviceLinesEqualGlxinfoOfACoreContext)
{
    // The capture has to exist before OpenWindow, since the device lines examined below are logged
    // while the window opens.
    LogCapture log;
    WindowParams params;
    // Starts at false so that the check after OpenWindow can only pass if the call itself wrote
    // true into the caller's struct.
    params.m_PrintDeviceInfo = false;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
    EXPECT_TRUE(params.m_PrintDeviceInfo); // the adapter always logs the device

    std::string renderer, version, extensions;
    for (const std::string& line : log.Lines())
    {
        // Comparing with 0 demands the prefix at the very start of the line; the same text further
        // along does not count.
        if (line.find("INFO:GRAPHICS: Renderer: ") == 0)
            renderer = LineAfter(line, "Renderer: ");
        if (line.find("INFO:GRAPHICS: Version: ") == 0)
            version = LineAfter(line, "Version: ");
        // Appends where the other two assign, so a list spread over several log lines is gathered
        // whole. The pieces are joined with nothing put between them and split on spaces at the
        // end.
        if (line.find("INFO:GRAPHICS: Extensions: ") == 0)
            extensions += LineAfter(line, "Extensions: ");
    }
    EXPECT_TRUE(log.Contains("INFO:GRAPHICS: Device: OpenGL"));
    EXPECT_TRUE(log.Contains("DEBUG:GRAPHICS: AsyncInitialize: Auxillary context enabled"));
    EXPECT_FALSE(log.Contains("Fallback to single thread processing"));
    EXPECT_FALSE(log.Contains("ValidateAsyncJobProcessing"));

    std::string glxinfo;
    ASSERT_EQ(0, zvTest::RunCommand("glxinfo -display " + m_Xvfb.Display() + " 2>&1", &glxinfo)) << glxinfo;
    EXPECT_EQ(LineAfter(glxinfo, "OpenGL renderer string: "), renderer);
    EXPECT_EQ(LineAfter(glxinfo, "OpenGL core profile version string: "), version);
    size_t list = glxinfo.find("OpenGL core profile extensions:");
    ASSERT_NE(std::string::npos, list);
    // Steps to the newline that ends the heading, so the heading's own words stay out of the
    // expected set.
    list = glxinfo.find('\n', list);
    // The list runs up to the first blank line, which separates it from the next section of
    // glxinfo's output.
    std::string core_extensions = glxinfo.substr(list, glxinfo.find("\n\n", list) - list);
    std::set<std::string> expected = Words(core_extensions, ", \n");
    // Guards the comparison below: if both sides came out empty they would be equal and prove
    // nothing.
    EXPECT_GT(expected.size(), 50u);
    EXPECT_EQ(expected, Words(extensions, " "));
}

TEST_F(GraphicsWindow, ContextAndWindowLifecycle)
{
    // One context per process.
    ContextParams params;
    // The fixture's context already exists here, so a second one is refused with 0.
    EXPECT_EQ(0, NewContext(params));

    // What the resize callback has seen. The callback is a lambda without captures, as a plain
    // function pointer requires, so it reaches this struct through the user data pointer. The
    // struct must outlive any window that may still call back.
    struct Calls
    {
        int m_Resizes = 0;
        uint32_t m_Width = 0, m_Height = 0;
    } calls;
    WindowParams window_params;
    window_params.m_Width = 320;
    window_params.m_Height = 200;
    window_params.m_ResizeCallbackUserData = &calls;
    window_params.m_ResizeCallback = [](void* user_data, uint32_t w, uint32_t h) {
        Calls* c = (Calls*)user_data;
        c->m_Resizes++;
        c->m_Width = w;
        c->m_Height = h;
    };
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &window_params));
    // A second open while the window is up reports that state, and the checks that follow still
    // find the 320x200 window.
    EXPECT_EQ(WINDOW_RESULT_ALREADY_OPENED, OpenWindow(m_Context, &window_params));
    EXPECT_EQ(320u, GetWidth(m_Context));
    EXPECT_EQ(200u, GetHeight(m_Context));
    EXPECT_EQ(320u, GetWindowWidth(m_Context));
    EXPECT_EQ(1u, GetWindowState(m_Context, WINDOW_STATE_OPENED));
    EXPECT_EQ(24u, GetWindowState(m_Context, WINDOW_STATE_DEPTH_BITS));
    EXPECT_EQ(16384u, GetMaxTextureSize(m_Context));
    EXPECT_GE(GetMaxElementsVertices(m_Context), 65536u);
    EXPECT_TRUE(IsIndexBufferFormatSupported(m_Context, INDEXBUFFER_FORMAT_16));
    EXPECT_TRUE(IsIndexBufferFormatSupported(m_Context, INDEXBUFFER_FORMAT_32));
    EXPECT_EQ(ShaderDesc::LANGUAGE_GLSL_SM140, GetShaderProgramLanguage(m_Context));
    EXPECT_EQ(0u, GetDisplayDpi(m_Context));

    // ResizeWindow leaves the logical size; the window's own size arrives with the server's event.
    ResizeWindow(m_Context, 200, 100);
    // Checked before any event is polled and again after the server's event has arrived, so
    // neither step may move the logical width from 320.
    EXPECT_EQ(320u, GetWidth(m_Context));
    EXPECT_TRUE(PollUntil([&] { return GetWindowWidth(m_Context) == 200 && GetWindowHeight(m_Context) == 100; }));
    EXPECT_EQ(320u, GetWidth(m_Context));
    EXPECT_EQ(200u, calls.m_Width);
    // SetWindowSize sets the logical size and reports the size the window has at once.
    calls.m_Resizes = 0;
    SetWindowSize(m_Context, 256, 128);
    EXPECT_EQ(256u, GetWidth(m_Context));
    EXPECT_EQ(128u, GetHeight(m_Context));
    // No events are polled between SetWindowSize and this check, so the one callback counted must
    // have come from inside the call.
    EXPECT_EQ(1, calls.m_Resizes);
    // Compares with the current window size, not with 256x128, because the X server may not have
    // applied the request yet. The poll further down waits for the callback that carries the new
    // size.
    EXPECT_EQ(GetWindowWidth(m_Context), calls.m_Width);
    EXPECT_EQ(GetWindowHeight(m_Context), calls.m_Height);
    EXPECT_TRUE(PollUntil([&] { return calls.m_Width == 256 && calls.m_Height == 128; }));

    CloseWindow(m_Context);
    EXPECT_EQ(0u, GetWidth(m_Context));
    EXPECT_EQ(0u, GetHeight(m_Context));
    EXPECT_EQ(0u, GetWindowWidth(m_Context));
    EXPECT_EQ(0u, GetWindowHeight(m_Context));
    EXPECT_EQ(0u, GetWindowState(m_Context, WINDOW_STATE_OPENED));
    EXPECT_EQ(0u, GetWindowRefreshRate(m_Context));
    // Closing twice is harmless; a new window opens on the same context.
    CloseWindow(m_Context);
    // The second window is still open when the test body returns, and `calls` is gone by then.
    // Without a callback nothing can write to it through the old pointer.
    window_params.m_ResizeCallback = 0;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &window_params));
    // The new window takes its 320 from the params; the 256 set on the earlier window does not
    // carry over.
    EXPECT_EQ(320u, GetWidth(m_Context));
}

// A window beyond the GPU's largest side is refused with a line naming both sizes; the context stays
// usable for a window that fits.
TEST_F(GraphicsWindow, AWindowBeyondTheGpuLimitIsRefused)
{
    LogCapture log;
    WindowParams window_params;
    // Only the width is over the limit, so one side too large is enough for a refusal. The log
    // line must still name both sides.
    window_params.m_Width = 40000;
    window_params.m_Height = 200;
    EXPECT_EQ(WINDOW_RESULT_WINDOW_OPEN_ERROR, OpenWindow(m_Context, &window_params));
    EXPECT_TRUE(log.Contains("ERROR:GRAPHICS: The window size 40000x200 exceeds the largest size the GPU supports, 16384"));
    EXPECT_EQ(0u, GetWindowState(m_Context, WINDOW_STATE_OPENED));
    // The limit reads 0 again after the refusal, although the message has just named it: a failed
    // open leaves no GPU limits behind in the context.
    EXPECT_EQ(0u, GetMaxTextureSize(m_Context));
    window_params.m_Width = 320;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &window_params));
    EXPECT_EQ(320u, GetWidth(m_Context));
}

TEST_F(GraphicsWindow, CompressionChoiceBeforeAndAfterTheGpuIsKnown)
{
    // Before the window opens only the uncompressed formats are known.
    EXPECT_EQ(TEXTURE_FORMAT_RGBA_16BPP, GetSupportedCompressionFormat(m_Context, TEXTURE_FORMAT_RGBA_16BPP));
    // Without a GPU to ask, a compressed request falls back to the uncompressed format with the
    // same channels: RGBA_ETC2 gives RGBA, and the single channel of R_BC4 gives LUMINANCE.
    EXPECT_EQ(TEXTURE_FORMAT_RGBA, GetSupportedCompressionFormat(m_Context, TEXTURE_FORMAT_RGBA_ETC2));
    EXPECT_EQ(TEXTURE_FORMAT_LUMINANCE, GetSupportedCompressionFormat(m_Context, TEXTURE_FORMAT_R_BC4));

    WindowParams params;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
    struct Case
    {
        TextureFormat m_In;
        TextureFormat m_Out;
    };
    // Requested format and the choice expected once the GPU is known. Uncompressed requests are
    // moved to a block format too, RGBA to BC7 for instance, while RGB16F and DEPTH come back
    // unchanged.
    static const Case cases[] = {
        { TEXTURE_FORMAT_RGBA, TEXTURE_FORMAT_RGBA_BC7 },
        { TEXTURE_FORMAT_RGBA_ETC2, TEXTURE_FORMAT_RGBA_BC7 },
        { TEXTURE_FORMAT_RGB, TEXTURE_FORMAT_RGB_BC1 },
        { TEXTURE_FORMAT_RGB_ETC1, TEXTURE_FORMAT_RGB_BC1 },
        { TEXTURE_FORMAT_LUMINANCE_ALPHA, TEXTURE_FORMAT_RG_BC5 },
        { TEXTURE_FORMAT_LUMINANCE, TEXTURE_FORMAT_R_BC4 },
        { TEXTURE_FORMAT_RGB16F, TEXTURE_FORMAT_RGB16F },
        { TEXTURE_FORMAT_DEPTH, TEXTURE_FORMAT_DEPTH },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_Out, GetSupportedCompressionFormat(m_Context, c.m_In)) << c.m_In;

    // Support and choice are separate questions. RGBA_ETC2 is supported here, yet the table above
    // expects BC7 when it is requested.
    static const TextureFormat supported[] = { TEXTURE_FORMAT_RGB_BC1, TEXTURE_FORMAT_RGBA_BC3, TEXTURE_FORMAT_R_BC4,
                                               TEXTURE_FORMAT_RG_BC5, TEXTURE_FORMAT_RGBA_BC7, TEXTURE_FORMAT_RGBA_ETC2,
                                               TEXTURE_FORMAT_R_ETC2, TEXTURE_FORMAT_RG_ETC2, TEXTURE_FORMAT_RGBA_ASTC_4x4 };
    for (TextureFormat format : supported)
        EXPECT_TRUE(IsTextureFormatSupported(m_Context, format)) << format;
    static const TextureFormat unsupported[] = { TEXTURE_FORMAT_RGB_ETC1, TEXTURE_FORMAT_RGB_PVRTC_2BPPV1,
                                                 TEXTURE_FORMAT_RGB_PVRTC_4BPPV1, TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1,
                                                 TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1 };
    for (TextureFormat format : unsupported)
        EXPECT_FALSE(IsTextureFormatSupported(m_Context, format)) << format;
}

// Needs no context or window, since the extension list is passed in as a string.
TEST(GraphicsExtensions, WholeNamesOnly)
{
    const char* list = "GL_EXT_foo GL_EXT_foobar";
    // This name is also the beginning of the second entry, so a search must tell the whole word
    // from the longer one.
    EXPECT_TRUE(IsExtensionSupported("GL_EXT_foo", list));
    EXPECT_TRUE(IsExtensionSupported("GL_EXT_foobar", list));
    // A match has to end where a word ends, and in the next check it has to begin where one
    // begins: "foo" occurs in the list only inside longer names.
    EXPECT_FALSE(IsExtensionSupported("GL_EXT_fo", list));
    EXPECT_FALSE(IsExtensionSupported("foo", list));
    EXPECT_FALSE(IsExtensionSupported("", list));
    // This text equals the whole list, but a name with a space in it is not a single entry and
    // must be refused.
    EXPECT_FALSE(IsExtensionSupported("GL_EXT_foo GL_EXT_foobar", list));
}

// Leaves OpenOnSetUp as the base class has it; the test below draws straight away and never calls
// OpenWindow itself.
class GraphicsTriangle : public GraphicsTest
{
};

// A pixel "srgb(r,g,b)" or "srgba(r,g,b,a)" of ImageMagick's info output as r, g, b.
static bool ParsePixel(const std::string& text, int rgb[3])
{
    size_t open = text.find('(');
    // For "srgb(250,10,60)" the bracket is at 4 and reading starts at 5. Only three integers are
    // read, so an alpha value after them is ignored. Text without a bracket, such as a colour
    // name, returns false.
    return open != std::string::npos && sscanf(text.c_str() + open + 1, "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) == 3;
}

TEST_F(GraphicsTriangle, ExactPixelsInReadPixelsAndInAScreenshot)
{
    const uint32_t w = GetWidth(m_Context), h = GetHeight(m_Context);
    SetViewport(m_Context, 0, 0, (int32_t)w, (int32_t)h);
    Clear(m_Context, BUFFER_TYPE_COLOR_BIT | BUFFER_TYPE_DEPTH_BIT, 32, 64, 96, 255, 1.0f, 0);
    // The left half of the frame below its diagonal.
    HProgram program = Program(COLOR_VS, COLOR_FS);
    // All three corners share one colour, so interpolation cannot change it and covered pixels can
    // be compared byte for byte.
    std::vector<ColorVertex> triangle = { { -1, -1, { 250, 10, 60, 255 } },
                                          { 0, -1, { 250, 10, 60, 255 } },
                                          { -1, 1, { 250, 10, 60, 255 } } };
    DrawColored(program, triangle, PRIMITIVE_TRIANGLES);

    // ReadPixels gives the logical frame as BGRA, bottom row first.
    std::vector<uint8_t> bgra(w * h * 4);
    ReadPixels(m_Context, bgra.data(), (uint32_t)bgra.size());
    auto at = [&](uint32_t x, uint32_t y) { return &bgra[(y * w + x) * 4]; };
    // The colours above in BGRA order: 250,10,60 becomes 60,10,250, and the clear colour 32,64,96
    // becomes 96,64,32.
    const uint8_t inside[4] = { 60, 10, 250, 255 }, outside[4] = { 96, 64, 32, 255 };
    EXPECT_EQ(0, memcmp(inside, at(2, 2), 4));
    // A quarter of the way up, the triangle still reaches 3/8 of the width, so w/4 is inside it.
    EXPECT_EQ(0, memcmp(inside, at(w / 4, h / 4), 4));
    EXPECT_EQ(0, memcmp(outside, at(w - 2, 2), 4));
    // Left of the middle but near the top, where the triangle has narrowed to almost nothing. A
    // filled left half or an upside-down frame would fail here.
    EXPECT_EQ(0, memcmp(outside, at(w / 2 - 2, h - 2), 4));
    uint32_t covered = 0;
    for (uint32_t i = 0; i < w * h; ++i)
        covered += memcmp(inside, &bgra[i * 4], 4) == 0;
    // Half of the left half, give or take the diagonal's pixels.
    EXPECT_NEAR(w * h / 4.0, covered, h);

    // The screenshot is taken from the X server's window, so the frame has to be presented first.
    Flip(m_Context);
    zvTest::TempDir dir;
    std::string shot = dir.Path() + "/shot.png";
    std::string out;
    ASSERT_EQ(0, zvTest::RunCommand("xwd -silent -display " + m_Xvfb.Display() + " -id " +
                                        std::to_string(glfwGetX11Window()) + " | convert xwd:- " + shot + " 2>&1", &out))
        << out;
    struct Probe
    {
        uint32_t m_X, m_Y; // from the top left, as the screenshot counts
        const uint8_t* m_Expected;
    };
    // The same four points as above with the rows counted from the top, where row y becomes h - 1
    // - y: 2 becomes h - 3, and h - 2 becomes 1.
    const Probe probes[] = { { 2, h - 3, inside }, { w / 4, h - 1 - h / 4, inside }, { w - 2, h - 3, outside },
                             { w / 2 - 2, 1, outside } };
    for (const Probe& p : probes)
    {
        std::string pixel;
        ASSERT_EQ(0, zvTest::RunCommand("convert " + shot + " -format '%[pixel:p{" + std::to_string(p.m_X) + "," +
                                            std::to_string(p.m_Y) + "}]' info: 2>&1", &pixel));
        int rgb[3];
        ASSERT_TRUE(ParsePixel(pixel, rgb)) << pixel;
        // The expected bytes are BGRA and the parsed pixel is RGB, hence index 2 against 0 and 0
        // against 2.
        EXPECT_EQ(p.m_Expected[2], rgb[0]) << pixel << " at " << p.m_X << "," << p.m_Y;
        EXPECT_EQ(p.m_Expected[1], rgb[1]) << pixel;
        EXPECT_EQ(p.m_Expected[0], rgb[2]) << pixel;
    }
}

// The window's pixel at (x, y) from the top left, from an xwd screenshot.
static bool WindowPixel(const std::string& display, uint32_t x, uint32_t y, int rgb[3], std::string* out)
{
    // Every call takes a new screenshot, so the result shows the window at the time of the call
    // and not an earlier frame.
    zvTest::TempDir dir;
    std::string shot = dir.Path() + "/shot.png";
    if (zvTest::RunCommand("xwd -silent -display " + display + " -id " + std::to_string(glfwGetX11Window()) +
                               " | convert xwd:- " + shot + " 2>&1",
                           out) != 0)
        return false;
    if (zvTest::RunCommand("convert " + shot + " -format '%[pixel:p{" + std::to_string(x) + "," +
                               std::to_string(y) + "}]' info: 2>&1",
                           out) != 0)
        return false;
    return ParsePixel(*out, rgb);
}

// Under llvmpipe a window opened with m_PresentAtNextFrame shows each frame once the next one begins
// (or once a second Flip comes first), and ReadPixels after Flip still reads the frame just drawn.
TEST_F(GraphicsWindow, FramePresentedAtTheNextFrameUnderTheCpuRasteriser)
{
    WindowParams params;
    params.m_Width = 64;
    params.m_Height = 48;
    params.m_PresentAtNextFrame = true;
    ASSERT_EQ(WINDOW_RESULT_OK, OpenWindow(m_Context, &params));
    const uint32_t w = GetWidth(m_Context), h = GetHeight(m_Context);
    struct Frame
    {
        uint8_t m_Rgb[3];
        bool    m_BeginNext; // the next frame begins with BeginFrame, as the engine's frames do
    };
    // Neighbouring frames differ in colour, so a window still showing the previous frame fails.
    // The third frame is the one pushed out by a second Flip instead of BeginFrame.
    const Frame frames[] = { { { 200, 30, 40 }, true }, { { 20, 180, 60 }, true }, { { 10, 40, 220 }, false },
                             { { 90, 90, 0 }, true } };
    std::vector<uint8_t> bgra(w * h * 4);
    for (const Frame& f : frames)
    {
        // After a frame with m_BeginNext set this is the second BeginFrame in a row, with no Flip
        // between them.
        BeginFrame(m_Context);
        SetViewport(m_Context, 0, 0, (int32_t)w, (int32_t)h);
        Clear(m_Context, BUFFER_TYPE_COLOR_BIT, f.m_Rgb[0], f.m_Rgb[1], f.m_Rgb[2], 255, 1.0f, 0);
        Flip(m_Context);
        ReadPixels(m_Context, bgra.data(), (uint32_t)bgra.size());
        // The whole frame has one colour, so its first pixel is enough; byte 2 is red and byte 0
        // is blue.
        EXPECT_EQ(f.m_Rgb[0], bgra[2]);
        EXPECT_EQ(f.m_Rgb[2], bgra[0]);
        // One of these two calls must come before the screenshot, because until then the frame
        // need not be on the window.
        if (f.m_BeginNext)
            BeginFrame(m_Context);
        else
            Flip(m_Context);
        int rgb[3];
        std::string out;
        ASSERT_TRUE(WindowPixel(m_Xvfb.Display(), w / 2, h / 2, rgb, &out)) << out;
        EXPECT_EQ(f.m_Rgb[0], rgb[0]) << out;
        EXPECT_EQ(f.m_Rgb[1], rgb[1]) << out;
        EXPECT_EQ(f.m_Rgb[2], rgb[2]) << out;
    }
}
