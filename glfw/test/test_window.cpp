// Opening windows on Xvfb with Mesa's llvmpipe: the context that the graphics adapter asks for, the
// window-manager properties, sizes, parameters, refused requests, close requests and the auxiliary
// context on a second thread.
#include <string.h>

#include <thread>

#include "glfw/test/glfw_test_util.h"

#include <GL/gl.h>

using glfwTest::PollUntil;

class GlfwWindow : public glfwTest::WindowTest
{
};

TEST_F(GlfwWindow, ForwardCompatibleContextAndWindowProperties)
{
    glfwOpenWindowHint(GLFW_WINDOW_NO_RESIZE, 1);
    ASSERT_TRUE(OpenGLWindow(800, 600));

    int major = 0, minor = 0, rev = -1;
    glfwGetGLVersion(&major, &minor, &rev);
    EXPECT_TRUE(major > 3 || (major == 3 && minor >= 1)) << major << "." << minor;
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_OPENGL_FORWARD_COMPAT));
    EXPECT_EQ(GLFW_OPENGL_CORE_PROFILE, glfwGetWindowParam(GLFW_OPENGL_PROFILE));
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_OPENED));
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_ACCELERATED));
    EXPECT_EQ(8, glfwGetWindowParam(GLFW_RED_BITS));
    EXPECT_EQ(24, glfwGetWindowParam(GLFW_DEPTH_BITS));
    EXPECT_EQ(8, glfwGetWindowParam(GLFW_STENCIL_BITS));
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_WINDOW_NO_RESIZE));
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_WINDOW_HIGH_DPI));
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENGL_DEBUG_CONTEXT));
    EXPECT_EQ(0, glfwGetWindowParam(0x7FFF));
    EXPECT_EQ(0, glfwGetWindowRefreshRate());
    EXPECT_EQ(0, glfwGetDefaultFramebuffer());
    EXPECT_TRUE(glXGetCurrentContext() == (GLXContext)glfwGetX11GLXContext());
    EXPECT_STREQ("llvmpipe", strstr((const char*)glGetString(GL_RENDERER), "llvmpipe") ? "llvmpipe" : "other");

    // The window's own size, not the screen's: no window manager ever reports it.
    int width = 0, height = 0;
    glfwGetWindowSize(&width, &height);
    EXPECT_EQ(800, width);
    EXPECT_EQ(600, height);

    std::string props = Xprop();
    EXPECT_NE(std::string::npos, props.find("WM_CLASS(STRING) = \"glfw_test_window\", \"glfw_test_window\"")) << props;
    EXPECT_NE(std::string::npos, props.find("WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW")) << props;
    EXPECT_NE(std::string::npos, props.find("program specified minimum size: 800 by 600")) << props;
    EXPECT_NE(std::string::npos, props.find("program specified maximum size: 800 by 600")) << props;

    glfwSetWindowTitle("Ombrik");
    XSync((Display*)glfwGetX11Display(), False);
    props = Xprop("WM_NAME WM_ICON_NAME");
    EXPECT_NE(std::string::npos, props.find("WM_NAME(STRING) = \"Ombrik\"")) << props;
    EXPECT_NE(std::string::npos, props.find("WM_ICON_NAME(STRING) = \"Ombrik\"")) << props;

    // Resizing a window that may not be resized moves its size hints along.
    glfwSetWindowSize(640, 400);
    XSync((Display*)glfwGetX11Display(), False);
    props = Xprop("WM_NORMAL_HINTS");
    EXPECT_NE(std::string::npos, props.find("program specified maximum size: 640 by 400")) << props;
    XWindowAttributes attributes;
    XGetWindowAttributes(m_Peer, (Window)glfwGetX11Window(), &attributes);
    EXPECT_EQ(640, attributes.width);
    EXPECT_EQ(400, attributes.height);
    // The configure event that the resize causes records the size.
    EXPECT_TRUE(PollUntil([] { int w, h; glfwGetWindowSize(&w, &h); return w == 640 && h == 400; }));
}

TEST_F(GlfwWindow, ResizableWindowHasNoSizeHints)
{
    ASSERT_TRUE(OpenGLWindow(320, 200));
    std::string props = Xprop("WM_NORMAL_HINTS");
    EXPECT_EQ(std::string::npos, props.find("minimum size")) << props;
    EXPECT_EQ(std::string::npos, props.find("maximum size")) << props;
}

TEST_F(GlfwWindow, DefaultSizes)
{
    struct Case { int width, height, expect_width, expect_height; };
    const Case cases[] = { { 0, 0, 640, 480 }, { 800, 0, 800, 600 }, { 0, 300, 400, 300 }, { -5, -5, 640, 480 } };
    for (const Case& c : cases)
    {
        glfwOpenWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        ASSERT_EQ(1, glfwOpenWindow(c.width, c.height, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
        int width = 0, height = 0;
        glfwGetWindowSize(&width, &height);
        EXPECT_EQ(c.expect_width, width) << c.width << "x" << c.height;
        EXPECT_EQ(c.expect_height, height) << c.width << "x" << c.height;
        XWindowAttributes attributes;
        XGetWindowAttributes(m_Peer, (Window)glfwGetX11Window(), &attributes);
        EXPECT_EQ(c.expect_width, attributes.width);
        // No client API: no context at all.
        EXPECT_TRUE(glfwGetX11GLXContext() == 0);
        EXPECT_EQ(0, glfwQueryAuxContext());
        EXPECT_TRUE(glfwAcquireAuxContext() == 0);
        glfwCloseWindow();
        EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
    }
}

TEST_F(GlfwWindow, RefusedRequests)
{
    struct Case { int major, minor, forward, profile; bool refused_early; };
    const Case cases[] = {
        { 1, 6, 0, 0, true },
        { 2, 2, 0, 0, true },
        { 3, 4, 0, 0, true },
        { 3, 1, 0, GLFW_OPENGL_CORE_PROFILE, true }, // a profile needs 3.2
        { 2, 1, 1, 0, true },                        // forward compatibility needs 3.0
        { 9, 0, 0, 0, false },                       // passes the check, fails on the real context
    };
    for (const Case& c : cases)
    {
        glfwOpenWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwOpenWindowHint(GLFW_OPENGL_VERSION_MAJOR, c.major);
        glfwOpenWindowHint(GLFW_OPENGL_VERSION_MINOR, c.minor);
        glfwOpenWindowHint(GLFW_OPENGL_FORWARD_COMPAT, c.forward);
        glfwOpenWindowHint(GLFW_OPENGL_PROFILE, c.profile);
        EXPECT_EQ(0, glfwOpenWindow(100, 100, 8, 8, 8, 0, 0, 0, GLFW_WINDOW)) << c.major << "." << c.minor;
        EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
        EXPECT_EQ(0u, glfwGetX11Window());
        // An early refusal keeps the hints for another try; a later failure has cleared them.
        EXPECT_EQ(c.refused_early ? c.major : 1, _glfwLibrary.hints.glMajor);
        EXPECT_EQ(c.refused_early ? GLFW_OPENGL_API : 0, _glfwLibrary.hints.clientAPI);
        glfwOpenWindowHint(GLFW_CLIENT_API, 0);
        glfwOpenWindowHint(GLFW_OPENGL_VERSION_MAJOR, 1);
        glfwOpenWindowHint(GLFW_OPENGL_VERSION_MINOR, 0);
        glfwOpenWindowHint(GLFW_OPENGL_FORWARD_COMPAT, 0);
        glfwOpenWindowHint(GLFW_OPENGL_PROFILE, 0);
    }
    // A bad mode is refused after the hints are cleared.
    glfwOpenWindowHint(GLFW_STEREO, 1);
    EXPECT_EQ(0, glfwOpenWindow(100, 100, 8, 8, 8, 0, 0, 0, 12345));
    EXPECT_EQ(0, _glfwLibrary.hints.stereo);
}

TEST_F(GlfwWindow, SecondOpenAndWrongStateCalls)
{
    ASSERT_TRUE(OpenGLWindow(200, 100));
    EXPECT_EQ(0, glfwOpenWindow(200, 100, 8, 8, 8, 8, 0, 0, GLFW_WINDOW));
    glfwCloseWindow();
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_OPENED));
    EXPECT_EQ(0, glfwGetKey('A'));
    EXPECT_EQ(0, glfwSetKeyCallback(0));
    EXPECT_TRUE(glfwGetProcAddress("glGetString") == 0);
    EXPECT_EQ(0, glfwExtensionSupported("GLX_ARB_create_context"));
    glfwTerminate();
    EXPECT_EQ(0, glfwOpenWindow(200, 100, 8, 8, 8, 8, 0, 0, GLFW_WINDOW));
    EXPECT_EQ(1, glfwInit());
    EXPECT_EQ(1, glfwInit());
}

TEST_F(GlfwWindow, ExtensionLookup)
{
    ASSERT_TRUE(OpenGLWindow(64, 64));
    EXPECT_TRUE(_glfwWin.GetStringi != 0);
    EXPECT_EQ(1, glfwExtensionSupported("GL_ARB_texture_non_power_of_two")); // context, indexed list
    EXPECT_EQ(1, glfwExtensionSupported("GLX_ARB_create_context"));          // the screen's GLX string
    EXPECT_EQ(0, glfwExtensionSupported("GL_ARB_texture"));                  // a prefix is no match
    EXPECT_EQ(0, glfwExtensionSupported(""));
    EXPECT_EQ(0, glfwExtensionSupported("GL_ARB_texture_non_power_of_two GL_ARB_vertex_buffer_object"));
    EXPECT_EQ(1, _glfwWin.has_GL_ARB_texture_non_power_of_two);
    EXPECT_TRUE(glfwGetProcAddress("glGenFramebuffers") != 0);
}

namespace
{
    int g_CloseAnswer;
    int g_CloseCalls;
    int CloseCallback()
    {
        ++g_CloseCalls;
        return g_CloseAnswer;
    }
}

TEST_F(GlfwWindow, CloseRequestAsksTheCallback)
{
    ASSERT_TRUE(OpenGLWindow(200, 200));
    glfwSetWindowCloseCallback(CloseCallback);
    g_CloseCalls = 0;

    // What a window manager sends when the user closes the window.
    Window window = (Window)glfwGetX11Window();
    auto requestClose = [&] {
        XEvent event;
        memset(&event, 0, sizeof(event));
        event.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_Peer, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)XInternAtom(m_Peer, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_Peer, window, False, NoEventMask, &event);
        XSync(m_Peer, False);
    };

    g_CloseAnswer = 0;
    requestClose();
    EXPECT_TRUE(PollUntil([] { return g_CloseCalls == 1; }));
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_OPENED));

    g_CloseAnswer = 1;
    requestClose();
    EXPECT_TRUE(PollUntil([] { return glfwGetWindowParam(GLFW_OPENED) == 0; }));
    EXPECT_EQ(2, g_CloseCalls);
    EXPECT_EQ(0u, glfwGetX11Window());
}

// A window that another client destroyed is known to be gone before its DestroyNotify is read, so the
// graphics layer can tell GL errors on the dead drawable from its own faults; the event then closes it.
TEST_F(GlfwWindow, WindowDestroyedByAnotherClientIsGoneAtOnce)
{
    ASSERT_TRUE(OpenGLWindow(200, 200));
    EXPECT_EQ(0, glfwIsWindowGone());
    Window window = (Window)glfwGetX11Window();
    XDestroyWindow(m_Peer, window);
    XSync(m_Peer, False);
    EXPECT_EQ(1, glfwIsWindowGone());
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_OPENED)) << "closed only by the event";
    EXPECT_TRUE(PollUntil([] { return glfwGetWindowParam(GLFW_OPENED) == 0; }));
    EXPECT_EQ(0, glfwIsWindowGone());
}

// Whether the peer connection still finds the window.
static bool WindowExists(Display* peer, Window window)
{
    XSync(peer, False);
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes;
    Status found = XGetWindowAttributes(peer, window, &attributes);
    XSync(peer, False);
    XSetErrorHandler(previous);
    return found != 0;
}

TEST_F(GlfwWindow, EndingProcessLeavesWindowAndContextsToTheServer)
{
    // An ordinary close destroys the window at once, and so does the close of a window opened after
    // the process said it was ending.
    glfwSetProcessEnding(1);
    ASSERT_TRUE(OpenGLWindow(200, 200));
    Window window = (Window)glfwGetX11Window();
    glfwCloseWindow();
    EXPECT_FALSE(WindowExists(m_Peer, window));

    ASSERT_TRUE(OpenGLWindow(200, 200));
    window = (Window)glfwGetX11Window();
    Display* display = (Display*)glfwGetX11Display();
    GLXContext context = (GLXContext)glfwGetX11GLXContext();
    GLXContext aux_context = _glfwWin.aux_context;
    ASSERT_TRUE(aux_context != 0);
    glfwSetProcessEnding(1);
    glfwCloseWindow();
    glfwTerminate();
    // Window, contexts and connection are still there: the server frees the window with the connection.
    EXPECT_TRUE(WindowExists(m_Peer, window));
    EXPECT_TRUE(glXGetCurrentContext() == context);
    glXMakeCurrent(display, None, 0);
    glXDestroyContext(display, aux_context);
    glXDestroyContext(display, context);
    XCloseDisplay(display);
    EXPECT_FALSE(WindowExists(m_Peer, window));
    EXPECT_EQ(1, glfwInit()) << "a new start is an ordinary one";
    EXPECT_EQ(0, _glfwLibrary.processEnding);
}

// The configuration chosen from the server's short list is the one a read of every configuration of
// the screen chooses, for hints with and without each buffer.
TEST_F(GlfwWindow, FrameBufferChoiceFromTheShortListIsTheFullWalks)
{
    ASSERT_TRUE(OpenGLWindow(64, 64));
    struct Case
    {
        const char*   m_Name;
        _GLFWfbconfig m_Desired; // rgba, depth, stencil, accum rgba, aux, stereo, samples
        bool          m_Found;
    };
    const Case cases[] = {
        { "engine", { 8, 8, 8, 8, 32, 8, 0, 0, 0, 0, 0, 0, 0, 0 }, true },
        { "depth 24", { 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0, 0, 0, 0 }, true },
        { "nothing", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, true },
        { "565 depth 16", { 5, 6, 5, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, true },
        { "no alpha", { 8, 8, 8, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, true },
        { "10-bit", { 10, 10, 10, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, true },
        { "accumulation", { 8, 8, 8, 8, 24, 8, 16, 16, 16, 16, 0, 0, 0, 0 }, true },
        { "aux buffers", { 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 2, 0, 0, 0 }, true },
        { "samples", { 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0, 0, 4, 0 }, true },
        { "stereo", { 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0, 1, 0, 0 }, false },
    };
    for (const Case& c : cases)
    {
        int full = _glfwX11ChooseFBConfigID(&c.m_Desired, 1);
        EXPECT_EQ(full, _glfwX11ChooseFBConfigID(&c.m_Desired, 0)) << c.m_Name;
        EXPECT_EQ(c.m_Found, full != 0) << c.m_Name;
    }
}

// Opening a window reads the attributes of the server's short list of configurations, a small part
// of what a read of every configuration of the screen costs.
TEST_F(GlfwWindow, OpeningReadsTheAttributesOfFewConfigurations)
{
    unsigned long before = _glfwX11FBConfigAttribReads();
    ASSERT_TRUE(OpenGLWindow(64, 64));
    unsigned long opening = _glfwX11FBConfigAttribReads() - before;
    const _GLFWfbconfig desired = { 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0, 0, 0, 0 };
    before = _glfwX11FBConfigAttribReads();
    ASSERT_NE(0, _glfwX11ChooseFBConfigID(&desired, 1));
    unsigned long full = _glfwX11FBConfigAttribReads() - before;
    EXPECT_GT(opening, 0u);
    EXPECT_LT(opening * 4, full) << opening << " attribute reads to open, " << full << " for every configuration";
}

TEST_F(GlfwWindow, AuxContextUploadsOnSecondThread)
{
    ASSERT_TRUE(OpenGLWindow(64, 64));
    ASSERT_EQ(1, glfwQueryAuxContext());

    const unsigned char pixels[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40 };
    GLuint texture = 0;
    bool acquired = false;
    std::thread worker([&] {
        void* context = glfwAcquireAuxContext();
        acquired = context != 0 && glXGetCurrentContext() == (GLXContext)context;
        if (!context)
            return;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
        glfwUnacquireAuxContext(context);
        acquired = acquired && glXGetCurrentContext() == 0;
    });
    worker.join();
    ASSERT_TRUE(acquired);
    ASSERT_NE(0u, texture);

    // The main context sees the worker's texture.
    EXPECT_TRUE(glXGetCurrentContext() == (GLXContext)glfwGetX11GLXContext());
    unsigned char readBack[16] = { 0 };
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, readBack);
    EXPECT_EQ(0, memcmp(pixels, readBack, sizeof(pixels)));
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
    glDeleteTextures(1, &texture);
}

TEST_F(GlfwWindow, SwapAndWaitEvents)
{
    ASSERT_TRUE(OpenGLWindow(64, 64));
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapInterval(1);
    glfwSwapBuffers();
    // The front buffer now shows green.
    XImage* image = XGetImage(m_Peer, (Window)glfwGetX11Window(), 10, 10, 1, 1, AllPlanes, ZPixmap);
    ASSERT_TRUE(image != 0);
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    EXPECT_EQ(0x00FF00ul, pixel & 0xFFFFFF);

    // Wait returns once an event arrives.
    XEvent event;
    memset(&event, 0, sizeof(event));
    event.type = Expose;
    event.xexpose.window = (Window)glfwGetX11Window();
    XSendEvent(m_Peer, event.xexpose.window, False, ExposureMask, &event);
    XSync(m_Peer, False);
    glfwWaitEvents();
}
