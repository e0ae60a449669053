// Full screen with and without a window manager, the screen saver around it, video modes, and the
// timer and sleep.
#include <string.h>

#include "glfw/test/glfw_test_util.h"

using glfwTest::PollUntil;

// These tests drive the GLFW window layer against a private X server whose screen is 1280 by 720,
// and check the result twice: in the layer's own state and through m_Peer, a second connection
// that sees what the server sees. The fixture adds an optional window manager, because full screen
// takes one of two paths: override-redirect when none runs, a window manager request when one
// does. A test that wants the manager starts it before opening its window. Requests on two
// connections have no common order, so tests sync one side or poll before they compare.
class GlfwFullscreen : public glfwTest::WindowTest
{
protected:
    // openbox, with a home of its own for whatever it writes.
    void StartWindowManager(zvTest::ChildProcess* wm)
    {
        ASSERT_TRUE(wm->Start({ "openbox" }, { "DISPLAY=" + m_Xvfb.Display(), "HOME=" + m_Home.Path() }));
        ASSERT_TRUE(zvTest::WaitForWindowManager(m_Xvfb.Display()));
    }

    // Asks the server rather than the layer. Xlib also fills in blanking and exposure, which are
    // dropped here.
    void GetScreenSaver(int* timeout, int* interval)
    {
        int blanking, exposure;
        XGetScreenSaver(m_Peer, timeout, interval, &blanking, &exposure);
    }

    zvTest::TempDir m_Home{ "glfw_wm_home" };
};

TEST_F(GlfwFullscreen, OverrideRedirectCoversTheScreenWithoutWindowManager)
{
    // 600 and 30 are easy to recognise when they come back after the window closes. The sync makes
    // the server apply them before the layer's connection opens its window.
    XSetScreenSaver(m_Peer, 600, 30, PreferBlanking, AllowExposures);
    XSync(m_Peer, False);

    ASSERT_TRUE(OpenGLWindow(800, 600, GLFW_FULLSCREEN));
    int width = 0, height = 0;
    glfwGetWindowSize(&width, &height);
    EXPECT_EQ(1280, width);
    EXPECT_EQ(720, height);
    EXPECT_EQ(0, _glfwWin.hasEWMH);
    EXPECT_EQ(1, _glfwWin.overrideRedirect);
    EXPECT_EQ(1, _glfwWin.mouseLock); // full screen hides and locks the cursor

    // Pushes the layer's pending requests through the server, so that the peer's queries below see
    // their effect.
    XSync((Display*)glfwGetX11Display(), False);
    Window window = (Window)glfwGetX11Window();
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(m_Peer, window, &attributes));
    EXPECT_EQ(True, attributes.override_redirect);
    EXPECT_EQ(0, attributes.x);
    EXPECT_EQ(0, attributes.y);
    EXPECT_EQ(1280, attributes.width);
    EXPECT_EQ(720, attributes.height);
    Window focus;
    int revert;
    // With no window manager to hand out the focus, it has to be on this window already.
    XGetInputFocus(m_Peer, &focus, &revert);
    EXPECT_EQ(window, focus);

    int timeout, interval;
    GetScreenSaver(&timeout, &interval);
    // A timeout of 0 turns the X screen saver off.
    EXPECT_EQ(0, timeout);
    EXPECT_EQ(0, interval);

    // Iconify and restore leave an override-redirect window alone; a resize stays at the screen's size.
    glfwIconifyWindow();
    glfwSetWindowSize(320, 200);
    XSync((Display*)glfwGetX11Display(), False);
    XGetWindowAttributes(m_Peer, window, &attributes);
    EXPECT_EQ(IsViewable, attributes.map_state);
    EXPECT_EQ(1280, attributes.width);

    glfwCloseWindow();
    GetScreenSaver(&timeout, &interval);
    EXPECT_EQ(600, timeout);
    EXPECT_EQ(30, interval);
}

TEST_F(GlfwFullscreen, WindowManagerMakesItFullScreen)
{
    zvTest::ChildProcess wm;
    StartWindowManager(&wm);

    ASSERT_TRUE(OpenGLWindow(640, 480, GLFW_FULLSCREEN));
    EXPECT_EQ(1, _glfwWin.hasEWMH);
    EXPECT_EQ(0, _glfwWin.overrideRedirect);
    EXPECT_NE((Atom)None, _glfwWin.wmStateFullscreen);
    EXPECT_NE((Atom)None, _glfwWin.wmPing);
    EXPECT_NE(std::string::npos, Xprop("WM_PROTOCOLS").find("_NET_WM_PING"));

    std::string state;
    // The state changes asynchronously. It is captured by reference, so a timeout prints the last
    // value seen.
    EXPECT_TRUE(PollUntil([&] {
        state = Xprop("_NET_WM_STATE");
        return state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
    })) << state;
    // The window manager's configure event records the size it gave.
    EXPECT_TRUE(PollUntil([] { int w, h; glfwGetWindowSize(&w, &h); return w == 1280 && h == 720; }));

    // A ping goes back to the root window, where the window manager (and we) listen.
    Window root = DefaultRootWindow(m_Peer);
    // Selected before the ping is sent, or the answer could pass unseen.
    XSelectInput(m_Peer, root, SubstructureNotifyMask);
    XEvent ping;
    memset(&ping, 0, sizeof(ping));
    ping.type = ClientMessage;
    ping.xclient.window = (Window)glfwGetX11Window();
    ping.xclient.message_type = XInternAtom(m_Peer, "WM_PROTOCOLS", False);
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = (long)XInternAtom(m_Peer, "_NET_WM_PING", False);
    // A marker to recognise the answer by.
    ping.xclient.data.l[1] = 4242;
    ping.xclient.data.l[2] = (long)glfwGetX11Window();
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it selected.
    XSendEvent(m_Peer, ping.xclient.window, False, NoEventMask, &ping);
    XSync(m_Peer, False);
    bool answered = false;
    EXPECT_TRUE(PollUntil([&] {
        // The root selection also brings unrelated notifications, so the loop drops them until the
        // answer comes. XPending guards XNextEvent, which would block on an empty queue.
        while (!answered && XPending(m_Peer))
        {
            XEvent e;
            XNextEvent(m_Peer, &e);
            answered = e.type == ClientMessage && e.xclient.window == root && e.xclient.data.l[1] == 4242;
        }
        return answered;
    }));

    glfwCloseWindow();
    wm.Stop();
}

TEST_F(GlfwFullscreen, WindowManagerIconifiesAndRestores)
{
    zvTest::ChildProcess wm;
    StartWindowManager(&wm);
    ASSERT_TRUE(OpenGLWindow(300, 200));
    // Static because a lambda passed as a plain callback cannot capture; cleared because it
    // outlives one run of the test.
    static std::vector<int> s_Iconify;
    s_Iconify.clear();
    glfwSetWindowIconifyCallback([](int iconified) { s_Iconify.push_back(iconified); });

    glfwIconifyWindow();
    // Waiting for each change before asking for the next gives the exact sequence 1, 0 below.
    ASSERT_TRUE(PollUntil([] { return glfwGetWindowParam(GLFW_ICONIFIED) == 1; }));
    glfwRestoreWindow();
    ASSERT_TRUE(PollUntil([] { return glfwGetWindowParam(GLFW_ICONIFIED) == 0; }));
    EXPECT_EQ((std::vector<int>{ 1, 0 }), s_Iconify);
    glfwCloseWindow();
    wm.Stop();
}

TEST_F(GlfwFullscreen, VideoModes)
{
    GLFWvidmode modes[8];
    int count = glfwGetVideoModes(modes, 8);
    ASSERT_GE(count, 1);
    EXPECT_EQ(1280, modes[0].Width);
    EXPECT_EQ(720, modes[0].Height);
    // The capacity caps the count: room for one mode gives 1, room for none gives 0.
    EXPECT_EQ(1, glfwGetVideoModes(modes, 1));
    EXPECT_EQ(0, glfwGetVideoModes(modes, 0));
    GLFWvidmode desktop;
    glfwGetDesktopMode(&desktop);
    EXPECT_EQ(1280, desktop.Width);
    EXPECT_EQ(720, desktop.Height);
    EXPECT_EQ(8, desktop.RedBits);
    EXPECT_EQ(8, desktop.GreenBits);
    EXPECT_EQ(8, desktop.BlueBits);
}

TEST_F(GlfwFullscreen, TimerAndSleep)
{
    glfwSetTime(10.0);
    double t = glfwGetTime();
    EXPECT_GE(t, 10.0);
    EXPECT_LT(t, 10.5);
    // A clock independent of the layer's timer, so the sleep is measured by both.
    int64_t start = zvTest::MonotonicMs();
    glfwSleep(0.05);
    int64_t slept = zvTest::MonotonicMs() - start;
    // 5 ms under the 50 asked for, as slack for rounding to whole milliseconds.
    EXPECT_GE(slept, 45);
    EXPECT_GE(glfwGetTime() - t, 0.045);
    start = zvTest::MonotonicMs();
    glfwSleep(0.0);
    EXPECT_LT(zvTest::MonotonicMs() - start, 20);
}
