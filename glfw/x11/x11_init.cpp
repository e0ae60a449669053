// Connecting the window layer to the X server and GLX, and tearing it down again.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <X11/XKBlib.h>

#include "glfw/x11/x11_platform.h"

_GLFWthrd _glfwThrd;

static void TerminateAtExit()
{
    glfwTerminate();
}

int _glfwPlatformInit()
{
    // The texture worker makes its own context current on this connection.
    XInitThreads();

    // A server too busy to take the connection at once (its queue of pending connections full, EAGAIN)
    // is asked again for a short while before start-up gives up.
    int error = 0;
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        errno = 0;
        _glfwLibrary.display = XOpenDisplay(0);
        error = errno;
        if (_glfwLibrary.display || error != EAGAIN)
            break;
        usleep(50 * 1000);
    }
    if (!_glfwLibrary.display)
    {
        fprintf(stderr, "Failed to open X display\n");
        // Which display, and the last system error of the attempt (0 when the server refused it).
        const char* name = getenv("DISPLAY");
        fprintf(stderr, "(DISPLAY %s; errno %d: %s)\n", name ? name : "unset", error, strerror(error));
        return 0;
    }
    _glfwLibrary.XF86VidMode.available = 0;
    _glfwLibrary.XRandR.available = 0;

    int errorBase, eventBase;
    if (!glXQueryExtension(_glfwLibrary.display, &errorBase, &eventBase))
    {
        fprintf(stderr, "GLX not supported\n");
        XCloseDisplay(_glfwLibrary.display);
        _glfwLibrary.display = 0;
        return 0;
    }
    if (!glXQueryVersion(_glfwLibrary.display, &_glfwLibrary.glxMajor, &_glfwLibrary.glxMinor))
    {
        fprintf(stderr, "Unable to query GLX version\n");
        XCloseDisplay(_glfwLibrary.display);
        _glfwLibrary.display = 0;
        return 0;
    }

    // Held keys repeat as presses alone where the server can do so: the release-press pairs of plain
    // auto-repeat are told apart only when both have arrived, which a loaded machine does not promise.
    // Servers without it keep sending pairs, and the key release handler drops those.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(_glfwLibrary.display, True, &detectable);

    pthread_mutex_init(&_glfwThrd.CriticalSection, 0);
    _glfwThrd.First.Previous = 0;
    _glfwThrd.First.Next = 0;
    _glfwThrd.First.ID = 0;
    _glfwThrd.First.Function = 0;
    _glfwThrd.First.PosixID = pthread_self();
    _glfwThrd.NextID = 1;

    // Once per process: a layer initialised again after glfwTerminate needs no second hook.
    static bool s_AtExitRegistered = false;
    if (!s_AtExitRegistered)
    {
        atexit(TerminateAtExit);
        s_AtExitRegistered = true;
    }

    _glfwInitJoysticks();
    _glfwInitTimer();
    return 1;
}

int _glfwPlatformTerminate()
{
    if (!pthread_equal(pthread_self(), _glfwThrd.First.PosixID))
        return 0;
    glfwCloseWindow();
    pthread_mutex_destroy(&_glfwThrd.CriticalSection);
    // A process that is ending keeps its connection (and what the GL library hangs on it) to the end.
    if (_glfwLibrary.display && !_glfwLibrary.processEnding)
    {
        XCloseDisplay(_glfwLibrary.display);
        _glfwLibrary.display = 0;
    }
    _glfwTerminateJoysticks();
    return 1;
}
