// X11 keyboard and pointer events of the window layer: key codes and characters, the auto-repeat
// filter, buttons and wheel, pointer motion with the locked cursor, and the pointer and keyboard grabs.
#include <X11/XKBlib.h>

#include "glfw/x11/x11_platform.h"

// Turns X keyboard and pointer events into calls to the layer's input functions and the user's
// callbacks. _glfwX11ProcessInputEvent dispatches by event type and returns 1 for the types it
// handles. Pointer motion keeps two positions in _glfwInput: CursorPos, where the pointer is in
// the window, and MousePos, what the program is told, which differ once the mouse is locked.
// Hiding, showing and grabbing record their state in _glfwWin flags, so repeated calls do not
// repeat work already done.
static int TranslateKey(unsigned int keycode)
{
    Display* display = _glfwLibrary.display;
    // Group and levels are fixed, so the key code does not depend on the modifiers held; Shift+A
    // and A give the same key.
    KeySym level1 = XkbKeycodeToKeysym(display, (KeyCode)keycode, 0, 1);
    KeySym level0 = XkbKeycodeToKeysym(display, (KeyCode)keycode, 0, 0);
    return _glfwTranslateKeySym(level0, level1);
}

static int TranslateChar(XKeyEvent* event)
{
    KeySym keysym = NoSymbol;
    // Unlike TranslateKey, this applies the modifiers in the event, so Shift+A yields 65 and plain
    // A 97. No text buffer is passed because only the keysym is used.
    XLookupString(event, 0, 0, &keysym, 0);
    return (int)_glfwKeySym2Unicode(keysym);
}

// X11 auto-repeat sends a release and a press with the same time stamp; the release is dropped when
// its press is already waiting.
static int IsRepeatRelease(XEvent* release)
{
    Display* display = _glfwLibrary.display;
    // XPeekEvent blocks on an empty queue, so the queue is checked first; this check reads what
    // has arrived without waiting.
    if (!XEventsQueued(display, QueuedAfterReading))
        return 0;
    XEvent next;
    // Peeking leaves the press in the queue, so it is still delivered as a repeated press.
    XPeekEvent(display, &next);
    return next.type == KeyPress && next.xkey.window == release->xkey.window &&
           next.xkey.keycode == release->xkey.keycode && next.xkey.time - release->xkey.time < 20;
}

static void PointerMoved(int x, int y)
{
    // The motion the layer's own warps cause reports the position it warped to.
    if (x == _glfwInput.CursorPosX && y == _glfwInput.CursorPosY)
        return;
    if (!_glfwWin.mouseLock)
    {
        _glfwInput.MousePosX = x;
        _glfwInput.MousePosY = y;
    }
    else if (_glfwWin.pointerHidden)
    {
        // Locked, the position adds up movement and is not bound to the window: with the cursor
        // going from 320 to 325, a MousePos of 1000 becomes 1005.
        _glfwInput.MousePosX += x - _glfwInput.CursorPosX;
        _glfwInput.MousePosY += y - _glfwInput.CursorPosY;
    }
    // Updated only after the difference is taken, or the movement would come out as 0.
    _glfwInput.CursorPosX = x;
    _glfwInput.CursorPosY = y;
    _glfwInput.MouseMoved = 1;
    if (_glfwWin.mousePosCallback)
        _glfwWin.mousePosCallback(_glfwInput.MousePosX, _glfwInput.MousePosY);
}

static void ButtonEvent(unsigned int button, int action)
{
    switch (button)
    {
    case Button1:
        _glfwInputMouseClick(GLFW_MOUSE_BUTTON_LEFT, action);
        break;
    case Button2:
        _glfwInputMouseClick(GLFW_MOUSE_BUTTON_MIDDLE, action);
        break;
    case Button3:
        _glfwInputMouseClick(GLFW_MOUSE_BUTTON_RIGHT, action);
        break;
    case Button4:
    case Button5:
        // The wheel: one step per press; its releases carry nothing.
        if (action == GLFW_PRESS)
        {
            // The callback receives the running total, not the step: three steps up from 0 report
            // 1, 2, 3.
            _glfwInput.WheelPos += button == Button4 ? 1 : -1;
            if (_glfwWin.mouseWheelCallback)
                _glfwWin.mouseWheelCallback(_glfwInput.WheelPos);
        }
        break;
    default:
        break;
    }
}

int _glfwX11ProcessInputEvent(XEvent* event)
{
    switch (event->type)
    {
    case KeyPress:
        _glfwInputKey(TranslateKey(event->xkey.keycode), GLFW_PRESS);
        if (_glfwWin.charCallback)
            _glfwInputChar(TranslateChar(&event->xkey), GLFW_PRESS);
        return 1;
    case KeyRelease:
        // A dropped release still counts as handled.
        if (IsRepeatRelease(event))
            return 1;
        _glfwInputKey(TranslateKey(event->xkey.keycode), GLFW_RELEASE);
        if (_glfwWin.charCallback)
            _glfwInputChar(TranslateChar(&event->xkey), GLFW_RELEASE);
        return 1;
    case ButtonPress:
        ButtonEvent(event->xbutton.button, GLFW_PRESS);
        return 1;
    case ButtonRelease:
        ButtonEvent(event->xbutton.button, GLFW_RELEASE);
        return 1;
    case MotionNotify:
        PointerMoved(event->xmotion.x, event->xmotion.y);
        return 1;
    default:
        return 0;
    }
}

// Leaves x and y untouched if the window is destroyed or the pointer is on another screen, so
// callers should set them beforehand.
void _glfwX11QueryPointer(int* x, int* y)
{
    Window root, child;
    int rootX, rootY, windowX, windowY;
    unsigned int mask;
    if (_glfwWin.destroyed)
        return;
    if (XQueryPointer(_glfwLibrary.display, _glfwWin.window, &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
    {
        *x = windowX;
        *y = windowY;
    }
}

void _glfwPlatformSetMouseCursorPos(int x, int y)
{
    // Recorded before the warp so that PointerMoved recognises the resulting motion and ignores
    // it; otherwise a locked mouse would count the warp as movement by the user.
    _glfwInput.CursorPosX = x;
    _glfwInput.CursorPosY = y;
    XWarpPointer(_glfwLibrary.display, None, _glfwWin.window, 0, 0, 0, 0, x, y);
}

void _glfwPlatformHideMouseCursor()
{
    Display* display = _glfwLibrary.display;
    if (!_glfwWin.pointerHidden)
    {
        XDefineCursor(display, _glfwWin.window, _glfwWin.cursor);
        _glfwWin.pointerHidden = 1;
    }
    // Tracked apart from hiding: if a grab fails, the pointer stays hidden and the next call tries
    // only the grab again.
    if (!_glfwWin.pointerGrabbed)
    {
        // Naming the window as the confining window keeps the pointer inside it while grabbed.
        int result = XGrabPointer(display, _glfwWin.window, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                  GrabModeAsync, GrabModeAsync, _glfwWin.window, None, CurrentTime);
        if (result == GrabSuccess)
            _glfwWin.pointerGrabbed = 1;
    }
}

void _glfwPlatformShowMouseCursor()
{
    Display* display = _glfwLibrary.display;
    if (_glfwWin.pointerGrabbed)
    {
        XUngrabPointer(display, CurrentTime);
        _glfwWin.pointerGrabbed = 0;
    }
    if (_glfwWin.pointerHidden)
    {
        XUndefineCursor(display, _glfwWin.window);
        _glfwWin.pointerHidden = 0;
    }
}

void _glfwPlatformDisableSystemKeys()
{
    if (!_glfwWin.window)
        return;
    // While the grab holds, key combinations the window manager would normally take come to this
    // window. The flag is set only on success, so the matching release acts only on a grab that
    // was obtained.
    if (XGrabKeyboard(_glfwLibrary.display, _glfwWin.window, True, GrabModeAsync, GrabModeAsync, CurrentTime) ==
        GrabSuccess)
        _glfwWin.keyboardGrabbed = 1;
}

void _glfwPlatformEnableSystemKeys()
{
    if (_glfwWin.keyboardGrabbed)
    {
        XUngrabKeyboard(_glfwLibrary.display, CurrentTime);
        _glfwWin.keyboardGrabbed = 0;
    }
}
