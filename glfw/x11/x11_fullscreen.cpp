// Full screen on X11 and the video-mode descriptions. Video modes are never switched: full screen is
// a window the size of the screen, made full screen by an EWMH window manager or, without one, an
// override-redirect window that covers the screen itself.
#include <stdlib.h>
#include <string.h>

#include "glfw/x11/x11_platform.h"

// Enters and leaves full screen on an X11 window and reports the available modes, whose only
// resolution is the current screen size. Entering saves and disables the screen saver, sets the
// stored window size to the screen's, then asks the window manager for full screen or places the
// window itself. Leaving puts the saver back and withdraws the request. State lives in _glfwWin,
// where Saver.changed pairs the saving with the restoring. Mode listing is separate: it turns
// visual depths into channel sizes.
int _glfwGetClosestVideoMode(int screen, int* width, int* height, int* rate)
{
    *width = DisplayWidth(_glfwLibrary.display, screen);
    *height = DisplayHeight(_glfwLibrary.display, screen);
    return 0;
}

void _glfwSetVideoModeMODE(int screen, int mode, int rate)
{
}

void _glfwSetVideoMode(int screen, int* width, int* height, int* rate)
{
    // Width and height are overwritten with the screen's size, so whatever the caller asked for is
    // lost.
    int mode = _glfwGetClosestVideoMode(screen, width, height, rate);
    _glfwSetVideoModeMODE(screen, mode, *rate);
}

void _glfwRestoreVideoMode()
{
    // No mode was switched, so clearing the flag is all there is to restore.
    _glfwWin.FS.modeChanged = 0;
}

// A client message about our window to the root window, where the window manager listens.
static void SendToRoot(Atom type, long l0, long l1, long l2, long l3)
{
    XEvent event;
    // Zeroing also clears data.l[4], which no parameter fills.
    memset(&event, 0, sizeof(event));
    event.type = ClientMessage;
    event.xclient.window = _glfwWin.window;
    event.xclient.format = 32;
    event.xclient.message_type = type;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    // Window managers select the substructure masks on the root window, so the event reaches them
    // rather than our own window.
    XSendEvent(_glfwLibrary.display, _glfwWin.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
}

static int HasEWMHFullscreen()
{
    // Both atoms are needed to build the state message; if either is None, the override-redirect
    // path is considered instead.
    return _glfwWin.hasEWMH && _glfwWin.wmState != None && _glfwWin.wmStateFullscreen != None;
}

void _glfwEnterFullscreen()
{
    Display* display = _glfwLibrary.display;
    // Saving only once matters: a second entry without leaving would otherwise store the disabled
    // settings as the user's own.
    if (!_glfwWin.Saver.changed)
    {
        XGetScreenSaver(display, &_glfwWin.Saver.timeout, &_glfwWin.Saver.interval, &_glfwWin.Saver.blanking,
                        &_glfwWin.Saver.exposure);
        // A timeout of 0 turns the screen saver off.
        XSetScreenSaver(display, 0, 0, DontPreferBlanking, DefaultExposures);
        _glfwWin.Saver.changed = 1;
    }

    // This must come before the resize and the pointer warp below, which both use the width and
    // height it stores.
    _glfwSetVideoMode(_glfwWin.screen, &_glfwWin.width, &_glfwWin.height, &_glfwWin.refreshRate);

    if (HasEWMHFullscreen())
    {
        if (_glfwWin.wmActiveWindow != None)
            SendToRoot(_glfwWin.wmActiveWindow, 1, 0, 0, 0); // from an application, current time
        SendToRoot(_glfwWin.wmState, 1, (long)_glfwWin.wmStateFullscreen, 0, 1); // add
    }
    else if (_glfwWin.overrideRedirect)
    {
        // The window manager ignores an override-redirect window, so stacking, focus, position and
        // size are all set here. X requires the window to be viewable when it is given the focus.
        XRaiseWindow(display, _glfwWin.window);
        XSetInputFocus(display, _glfwWin.window, RevertToParent, CurrentTime);
        XMoveWindow(display, _glfwWin.window, 0, 0);
        XResizeWindow(display, _glfwWin.window, (unsigned int)_glfwWin.width, (unsigned int)_glfwWin.height);
    }

    if (_glfwWin.mouseLock)
        _glfwPlatformHideMouseCursor();

    XWarpPointer(display, None, _glfwWin.window, 0, 0, 0, 0, 0, 0);
    // The last warp decides where the pointer ends up: on a 1920 by 1080 screen, at 960, 540
    // within the window.
    XWarpPointer(display, None, _glfwWin.window, 0, 0, 0, 0, _glfwWin.width / 2, _glfwWin.height / 2);
}

void _glfwLeaveFullscreen()
{
    Display* display = _glfwLibrary.display;
    _glfwRestoreVideoMode();
    // Leaving without a matching entry must not write saver values that were never saved.
    if (_glfwWin.Saver.changed)
    {
        XSetScreenSaver(display, _glfwWin.Saver.timeout, _glfwWin.Saver.interval, _glfwWin.Saver.blanking,
                        _glfwWin.Saver.exposure);
        _glfwWin.Saver.changed = 0;
    }
    if (HasEWMHFullscreen())
        SendToRoot(_glfwWin.wmState, 0, (long)_glfwWin.wmStateFullscreen, 0, 1); // remove
    if (_glfwWin.mouseLock)
        _glfwPlatformShowMouseCursor();
}

// Splits a colour depth into channel sizes, giving spare bits to green first and then red. Depth
// 16 gives 5 each with 1 left over, so 5-6-5; depth 8 gives 2 each with 2 left over, so 3-3-2.
void _glfwBPP2RGB(int bpp, int* red, int* green, int* blue)
{
    // The top 8 of 32 bits are not colour, so 32 counts as 24 and gives 8-8-8.
    if (bpp == 32)
        bpp = 24;
    int delta = bpp / 3;
    *red = *green = *blue = delta;
    int rest = bpp - 3 * delta;
    if (rest >= 1)
        ++*green;
    if (rest == 2)
        ++*red;
}

int _glfwPlatformGetVideoModes(GLFWvidmode* list, int maxcount)
{
    Display* display = _glfwLibrary.display;
    int screen = DefaultScreen(display);
    XVisualInfo templ;
    memset(&templ, 0, sizeof(templ));
    int visualCount = 0;
    // With a mask of 0 the template is not compared, so every visual is returned.
    XVisualInfo* visuals = XGetVisualInfo(display, 0, &templ, &visualCount);
    if (!visuals)
        return 0;

    // Distinct channel sizes, in the order first met; the only resolution is the screen's.
    int* rgbs = (int*)malloc(sizeof(int) * (size_t)(visualCount > 0 ? visualCount : 1));
    int rgbCount = 0;
    // If the allocation failed, the loop is skipped and the function ends with 0 modes.
    for (int i = 0; rgbs && i < visualCount; ++i)
    {
        int gl = 0, rgba = 0;
        glXGetConfig(display, &visuals[i], GLX_USE_GL, &gl);
        glXGetConfig(display, &visuals[i], GLX_RGBA, &rgba);
        if (!gl || !rgba)
            continue;
        int r, g, b;
        _glfwBPP2RGB(visuals[i].depth, &r, &g, &b);
        // One byte per channel makes a set of sizes comparable as a single int: 5-6-5 becomes
        // 0x050605.
        int rgb = (r << 16) | (g << 8) | b;
        int j = 0;
        while (j < rgbCount && rgbs[j] != rgb)
            ++j;
        if (j == rgbCount)
            rgbs[rgbCount++] = rgb;
    }
    XFree(visuals);

    int written = 0;
    // At most maxcount entries are written; further channel sizes are dropped without notice.
    for (int i = 0; i < rgbCount && written < maxcount; ++i)
    {
        GLFWvidmode* mode = list + written++;
        mode->Width = DisplayWidth(display, screen);
        mode->Height = DisplayHeight(display, screen);
        mode->RedBits = (rgbs[i] >> 16) & 0xFF;
        mode->GreenBits = (rgbs[i] >> 8) & 0xFF;
        mode->BlueBits = rgbs[i] & 0xFF;
    }
    free(rgbs);
    return written;
}

void _glfwPlatformGetDesktopMode(GLFWvidmode* mode)
{
    Display* display = _glfwLibrary.display;
    int screen = DefaultScreen(display);
    mode->Width = DisplayWidth(display, screen);
    mode->Height = DisplayHeight(display, screen);
    _glfwBPP2RGB(DefaultDepth(display, screen), &mode->RedBits, &mode->GreenBits, &mode->BlueBits);
}
