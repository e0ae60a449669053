// Shared by the window layer's tests: a fixture with a private Xvfb and an initialised layer, polling
// until a condition holds, and a second X connection that plays the user (XTest input) or another
// client (client messages, properties).
#ifndef GLFW_TEST_GLFW_TEST_UTIL_H
#define GLFW_TEST_GLFW_TEST_UTIL_H

#include <functional>
#include <memory>
#include <string>

// GoogleTest before Xlib: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "glfw/glfw_private.h"
#include "zvlib/test/test_util.h"
#include "zvlib/test/xvfb.h"

namespace glfwTest
{
    // Polls the layer's events until `done` holds or the time is up; returns `done()`.
    inline bool PollUntil(const std::function<bool()>& done, int timeout_ms = 5000)
    {
        int64_t deadline = zvTest::MonotonicMs() + timeout_ms;
        while (!done())
        {
            if (zvTest::MonotonicMs() > deadline)
                return false;
            glfwPollEvents();
            usleep(1000);
        }
        return true;
    }

    // Polls for a fixed time, for checks that nothing (more) arrives.
    inline void PollFor(int ms)
    {
        int64_t deadline = zvTest::MonotonicMs() + ms;
        while (zvTest::MonotonicMs() < deadline)
        {
            glfwPollEvents();
            usleep(1000);
        }
    }

    class WindowTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_Xvfb.Ok()) << m_Xvfb.Error();
            m_DisplayEnv.reset(new zvTest::ScopedEnv("DISPLAY", m_Xvfb.Display().c_str()));
            ASSERT_EQ(1, glfwInit());
            m_Peer = XOpenDisplay(m_Xvfb.Display().c_str());
            ASSERT_TRUE(m_Peer != 0);
        }

        void TearDown() override
        {
            // Every connection closes before the server goes.
            if (m_Peer)
                XCloseDisplay(m_Peer);
            m_Peer = 0;
            glfwTerminate();
            m_Xvfb.Stop();
        }

        // Opens a 3.1 forward-compatible window (what the graphics adapter asks for).
        bool OpenGLWindow(int width, int height, int mode = GLFW_WINDOW)
        {
            glfwOpenWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
            glfwOpenWindowHint(GLFW_OPENGL_VERSION_MAJOR, 3);
            glfwOpenWindowHint(GLFW_OPENGL_VERSION_MINOR, 1);
            glfwOpenWindowHint(GLFW_OPENGL_FORWARD_COMPAT, 1);
            return glfwOpenWindow(width, height, 8, 8, 8, 8, 24, 8, mode) == 1;
        }

        // Gives the keyboard focus to the layer's window and waits until the layer has heard it.
        void Focus()
        {
            XSetInputFocus(m_Peer, (Window)glfwGetX11Window(), RevertToParent, CurrentTime);
            XSync(m_Peer, False);
            glfwPollEvents();
        }

        KeyCode Code(KeySym keysym) { return XKeysymToKeycode(m_Peer, keysym); }

        void Key(KeySym keysym, bool press)
        {
            XTestFakeKeyEvent(m_Peer, Code(keysym), press ? True : False, CurrentTime);
            XSync(m_Peer, False);
        }

        void Tap(KeySym keysym)
        {
            Key(keysym, true);
            Key(keysym, false);
        }

        void Button(unsigned int button, bool press)
        {
            XTestFakeButtonEvent(m_Peer, button, press ? True : False, CurrentTime);
            XSync(m_Peer, False);
        }

        void MoveTo(int x, int y)
        {
            XTestFakeMotionEvent(m_Peer, DefaultScreen(m_Peer), x, y, CurrentTime);
            XSync(m_Peer, False);
        }

        // An xprop listing of the layer's window.
        std::string Xprop(const std::string& property = "")
        {
            std::string out;
            zvTest::RunCommand("xprop -display " + m_Xvfb.Display() + " -id " +
                               std::to_string(glfwGetX11Window()) + " " + property + " 2>&1", &out);
            return out;
        }

        zvTest::Xvfb m_Xvfb;
        std::unique_ptr<zvTest::ScopedEnv> m_DisplayEnv;
        Display* m_Peer = 0;
    };
}

#endif
