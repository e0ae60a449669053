// A private Xvfb (it picks its own display through -displayfd) with a GLX window and a legacy GL
// context, for tests that draw vertex data and read the pixels back. Stopped by its pid.
#ifndef PARTICLE_TEST_XVFB_GL_H
#define PARTICLE_TEST_XVFB_GL_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

// Starts a headless X server as a child process and makes a GL context current on it, so tests can
// render without a desktop. The constructor forks the server, reads the display number it reports
// through a pipe, connects, then makes a window and a context. A failing step returns early and
// leaves the later members at zero, so Ready() stays false and the destructor undoes just what was
// made.
class XvfbGl
{
public:
    XvfbGl(int width, int height) : m_Pid(-1), m_Display(0), m_Window(0), m_Context(0)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_Pid = fork();
        if (m_Pid == 0)
        {
            close(fds[0]);
            char fd[16];
            snprintf(fd, sizeof(fd), "%d", fds[1]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset", (char*)0);
            // Reached only when execlp fails. _exit skips the exit handlers and stdio buffers
            // copied from the parent.
            _exit(127);
        }
        // With the parent's write end closed, a server that dies early gives end of file at once,
        // not a 20 s wait.
        close(fds[1]);
        char number[32] = { 0 };
        size_t got = 0;
        // A server that never says its display ends the wait after 20 s rather than the test's.
        while (got < sizeof(number) - 1)
        {
            pollfd waiting = { fds[0], POLLIN, 0 };
            if (poll(&waiting, 1, 20000) <= 0)
                break;
            ssize_t n = read(fds[0], number + got, sizeof(number) - 1 - got);
            if (n <= 0)
                break;
            got += (size_t)n;
            // The number may come in pieces, and the newline marks it complete: 99 and a newline
            // give display :99.
            if (strchr(number, '\n'))
                break;
        }
        close(fds[0]);
        if (got == 0)
            return;
        m_DisplayName = std::string(":") + std::string(number, strcspn(number, "\n"));
        m_Display = XOpenDisplay(m_DisplayName.c_str());
        if (!m_Display)
            return;
        int attributes[] = { GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None };
        XVisualInfo* visual = glXChooseVisual(m_Display, DefaultScreen(m_Display), attributes);
        if (!visual)
            return;
        Window root = RootWindow(m_Display, visual->screen);
        XSetWindowAttributes swa;
        memset(&swa, 0, sizeof(swa));
        swa.colormap = XCreateColormap(m_Display, root, visual->visual, AllocNone);
        m_Window = XCreateWindow(m_Display, root, 0, 0, width, height, 0, visual->depth, InputOutput, visual->visual,
                                 CWColormap, &swa);
        XMapWindow(m_Display, m_Window);
        m_Context = glXCreateContext(m_Display, visual, 0, True);
        XFree(visual);
        if (m_Context)
            glXMakeCurrent(m_Display, m_Window, m_Context);
    }

    ~XvfbGl()
    {
        if (m_Display)
        {
            if (m_Context)
            {
                // The context is released before it is destroyed, and the connection closes before
                // the server is stopped, because Xlib by default ends the process when it finds
                // its server gone.
                glXMakeCurrent(m_Display, None, 0);
                glXDestroyContext(m_Display, m_Context);
            }
            if (m_Window)
                XDestroyWindow(m_Display, m_Window);
            XCloseDisplay(m_Display);
        }
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            // Reaps the child, which would otherwise stay a zombie until the test process ends.
            waitpid(m_Pid, 0, 0);
        }
    }

    bool Ready() const { return m_Context != 0; }

private:
    pid_t       m_Pid;
    std::string m_DisplayName;
    Display*    m_Display;
    Window      m_Window;
    GLXContext  m_Context;
};

#endif
