// The switchable features of glfwEnable and glfwDisable, and the timer entry points.
#include "glfw/glfw_private.h"

// Switches optional input and window behaviour on or off and passes the timer calls on to the
// platform half. glfwEnable and glfwDisable both go through SetFeature, which calls a helper or
// stores a flag depending on the token, and ignores unknown tokens. The resulting state lives in
// the shared _glfwWin and _glfwInput records. Before the layer is initialised the entry points do
// nothing.
static void EnableMouseCursor()
{
    if (!_glfwWin.opened || !_glfwWin.mouseLock)
        return;
    _glfwPlatformShowMouseCursor();
    int centerX = _glfwWin.width / 2;
    int centerY = _glfwWin.height / 2;
    if (centerX != _glfwInput.MousePosX || centerY != _glfwInput.MousePosY)
    {
        _glfwPlatformSetMouseCursorPos(centerX, centerY);
        // Stored before the callback runs, so code called from it already finds the centre here; a
        // 641 by 480 window gives 320, 240.
        _glfwInput.MousePosX = centerX;
        _glfwInput.MousePosY = centerY;
        if (_glfwWin.mousePosCallback)
            _glfwWin.mousePosCallback(centerX, centerY);
    }
    // Cleared last: the callback above still runs with the lock set.
    _glfwWin.mouseLock = 0;
}

static void DisableMouseCursor()
{
    // A repeated disable stops here, so a locked cursor is not centred again.
    if (!_glfwWin.opened || _glfwWin.mouseLock)
        return;
    _glfwPlatformHideMouseCursor();
    _glfwPlatformSetMouseCursorPos(_glfwWin.width / 2, _glfwWin.height / 2);
    _glfwWin.mouseLock = 1;
}

static void SetStickyKeys(int enable)
{
    _glfwInput.StickyKeys = enable;
    if (enable)
        return;
    for (int i = 0; i <= GLFW_KEY_LAST; ++i)
    {
        // A release still waiting to be read (2) becomes a plain release (0); held keys (1) and
        // unread taps (3) keep their values.
        if (_glfwInput.Key[i] == 2)
            _glfwInput.Key[i] = GLFW_RELEASE;
    }
}

static void SetStickyMouseButtons(int enable)
{
    _glfwInput.StickyMouseButtons = enable;
    if (enable)
        return;
    // A click not read yet (3) is kept: it was a real press.
    for (int i = 0; i <= GLFW_MOUSE_BUTTON_LAST; ++i)
    {
        if (_glfwInput.MouseButton[i] == 2)
            _glfwInput.MouseButton[i] = GLFW_RELEASE;
    }
}

static void SetSystemKeys(int enable)
{
    // The flag is the inverse of enable, so the platform is called only when the state changes and
    // a repeated request has no effect.
    if (enable && _glfwWin.sysKeysDisabled)
    {
        _glfwPlatformEnableSystemKeys();
        _glfwWin.sysKeysDisabled = 0;
    }
    else if (!enable && !_glfwWin.sysKeysDisabled)
    {
        _glfwPlatformDisableSystemKeys();
        _glfwWin.sysKeysDisabled = 1;
    }
}

static void SetFeature(int token, int enable)
{
    if (!_glfwInitialized)
        return;
    switch (token)
    {
    case GLFW_MOUSE_CURSOR:
        if (enable)
            EnableMouseCursor();
        else
            DisableMouseCursor();
        break;
    case GLFW_STICKY_KEYS:
        SetStickyKeys(enable);
        break;
    case GLFW_STICKY_MOUSE_BUTTONS:
        SetStickyMouseButtons(enable);
        break;
    case GLFW_SYSTEM_KEYS:
        SetSystemKeys(enable);
        break;
    case GLFW_KEY_REPEAT:
        _glfwInput.KeyRepeat = enable;
        break;
    case GLFW_AUTO_POLL_EVENTS:
        _glfwWin.autoPollEvents = enable;
        break;
    default:
        break;
    }
}

extern "C" void glfwEnable(int token)
{
    SetFeature(token, 1);
}

extern "C" void glfwDisable(int token)
{
    SetFeature(token, 0);
}

extern "C" double glfwGetTime(void)
{
    if (!_glfwInitialized)
        return 0.0;
    return _glfwPlatformGetTime();
}

extern "C" void glfwSetTime(double time)
{
    if (!_glfwInitialized)
        return;
    _glfwPlatformSetTime(time);
}

extern "C" void glfwSleep(double time)
{
    // A negative time returns at once; zero still reaches the platform sleep.
    if (!_glfwInitialized || time < 0.0)
        return;
    _glfwPlatformSleep(time);
}
