// The portable half of input: key, character and mouse-button state with its sticky and repeat rules,
// pointer and wheel, touch slots, the input callbacks and the joystick entry points.
#include <string.h>

#include "glfw/glfw_private.h"

// Keeps the window layer's input state in _glfwInput and serves it in two ways: as callbacks fired
// when an event comes in, and as values that getters read later. A release may be stored as 2 or 3
// rather than as released; the getter then reports one press and clears it. glfwGetKey,
// glfwGetMouseButton and glfwGetTouch therefore change the state they read. The key, mouse and
// callback calls need an open window, while the joystick calls need only an initialised layer.
void _glfwClearInput()
{
    memset(_glfwInput.Key, 0, sizeof(_glfwInput.Key));
    memset(_glfwInput.KeyPressUnread, 0, sizeof(_glfwInput.KeyPressUnread));
    memset(_glfwInput.MouseButton, 0, sizeof(_glfwInput.MouseButton));
    _glfwInput.LastChar = 0;
    _glfwInput.MousePosX = 0;
    _glfwInput.MousePosY = 0;
    _glfwInput.WheelPos = 0;
    _glfwInput.StickyKeys = 0;
    _glfwInput.StickyMouseButtons = 0;
    _glfwInput.KeyRepeat = 0;
    for (int i = 0; i < GLFW_MAX_TOUCH; ++i)
    {
        memset(&_glfwInput.Touch[i], 0, sizeof(GLFWTouch));
        // Zeroing alone would give all slots Id 0; the Id is the slot's own index.
        _glfwInput.Touch[i].Id = i;
        _glfwInput.Touch[i].Reference = 0;
        _glfwInput.Touch[i].Phase = GLFW_PHASE_IDLE;
    }
}

void _glfwInputKey(int key, int action)
{
    if (key < 0 || key > GLFW_KEY_LAST)
        return;
    // A release counts only for a key that is down. This also protects a stored 2 or 3: a second
    // release can neither wipe the press still to be read nor reach the callback.
    if (action == GLFW_RELEASE && _glfwInput.Key[key] != GLFW_PRESS)
        return;

    int repeated = 0;
    if (action == GLFW_RELEASE && _glfwInput.StickyKeys)
    {
        // With sticky keys the release is held back as 2 whether or not the press was read, so
        // glfwGetKey returns one more press before the key reads as released.
        _glfwInput.Key[key] = 2;
        _glfwInput.KeyPressUnread[key] = 0;
    }
    else if (action == GLFW_RELEASE && _glfwInput.KeyPressUnread[key])
    {
        // A tap between two reads: read as pressed once, then released, as a click is.
        _glfwInput.Key[key] = 3;
        _glfwInput.KeyPressUnread[key] = 0;
    }
    else
    {
        // A press on a key already down is a repeat. It does not set KeyPressUnread again, so a
        // key that was read once and then auto-repeats still goes straight to released. A press
        // over a stored 2 or 3 counts as new.
        repeated = _glfwInput.Key[key] == GLFW_PRESS && action == GLFW_PRESS;
        if (action == GLFW_PRESS && !repeated)
            _glfwInput.KeyPressUnread[key] = 1;
        _glfwInput.Key[key] = (char)action;
    }

    // Releases leave repeated at 0, so KeyRepeat filters only presses: press, press, release gives
    // two callbacks with it off and three with it on.
    if (_glfwWin.keyCallback && (_glfwInput.KeyRepeat || !repeated))
        _glfwWin.keyCallback(key, action);
}

void _glfwInputChar(int character, int action)
{
    // Control codes, 0 to 31 and 127 to 159, are not text and are dropped before they touch
    // LastChar.
    if (!((character >= 32 && character <= 126) || character >= 160))
        return;

    int repeated = 0;
    if (action == GLFW_PRESS)
    {
        // Only the same character twice in a row is a repeat: a, a, b, a without releases calls
        // back for a, b and a when KeyRepeat is off. LastChar 0 means none, and the range check
        // above keeps 0 from matching.
        repeated = _glfwInput.LastChar == character;
        _glfwInput.LastChar = character;
    }
    else
        _glfwInput.LastChar = 0;

    // A release only ends the repeat run; the callback hears presses alone.
    if (action != GLFW_PRESS)
        return;
    if (_glfwWin.charCallback && (_glfwInput.KeyRepeat || !repeated))
        _glfwWin.charCallback(character, action);
}

void _glfwInputMouseClick(int button, int action)
{
    if (button < 0 || button > GLFW_MOUSE_BUTTON_LAST)
        return;
    // A click not read yet swallows everything until it is read.
    if (_glfwInput.MouseButton[button] == 3)
        return;

    // Unlike a key, a held button turns into 3 on release even if its press was already read, so
    // the next glfwGetMouseButton still returns a press.
    if (action == GLFW_RELEASE && _glfwInput.MouseButton[button] == GLFW_PRESS)
        _glfwInput.MouseButton[button] = 3;
    else if (action == GLFW_RELEASE && _glfwInput.StickyMouseButtons)
        _glfwInput.MouseButton[button] = 2;
    else
        _glfwInput.MouseButton[button] = (char)action;

    if (_glfwWin.mouseButtonCallback)
        _glfwWin.mouseButtonCallback(button, action);
}

// Focus loss: nothing stays held in a window that no longer hears the releases.
void _glfwInputDeactivation()
{
    for (int i = 0; i <= GLFW_KEY_LAST; ++i)
    {
        // Let go because the focus went, not tapped: released at once.
        _glfwInput.KeyPressUnread[i] = 0;
        // Going through _glfwInputKey lets the callback hear the release. Keys at 2 or 3 are
        // already up and keep their pending press.
        if (_glfwInput.Key[i] == GLFW_PRESS)
            _glfwInputKey(i, GLFW_RELEASE);
    }
    for (int i = 0; i <= GLFW_MOUSE_BUTTON_LAST; ++i)
    {
        // The button becomes 3 here, so it still reads as pressed once after the focus has gone.
        if (_glfwInput.MouseButton[i] == GLFW_PRESS)
            _glfwInputMouseClick(i, GLFW_RELEASE);
    }
}

extern "C" int glfwGetKey(int key)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return 0;
    if (key < 0 || key > GLFW_KEY_LAST)
        return 0;
    // Press and release between two reads leaves 3: the first read returns GLFW_PRESS, the second
    // GLFW_RELEASE.
    if (_glfwInput.Key[key] == 2 || _glfwInput.Key[key] == 3)
    {
        _glfwInput.Key[key] = GLFW_RELEASE;
        return GLFW_PRESS;
    }
    // The press has now been seen, so without sticky keys the coming release is stored as a plain
    // release.
    if (_glfwInput.Key[key] == GLFW_PRESS)
        _glfwInput.KeyPressUnread[key] = 0;
    return _glfwInput.Key[key];
}

extern "C" int glfwGetMouseButton(int button)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return 0;
    if (button < 0 || button > GLFW_MOUSE_BUTTON_LAST)
        return 0;
    if (_glfwInput.MouseButton[button] == 2 || _glfwInput.MouseButton[button] == 3)
    {
        _glfwInput.MouseButton[button] = GLFW_RELEASE;
        return GLFW_PRESS;
    }
    return _glfwInput.MouseButton[button];
}

extern "C" void glfwGetMousePos(int* xpos, int* ypos)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return;
    if (xpos)
        *xpos = _glfwInput.MousePosX;
    if (ypos)
        *ypos = _glfwInput.MousePosY;
}

extern "C" void glfwSetMousePos(int xpos, int ypos)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return;
    // An unchanged position returns early, without a platform call.
    if (xpos == _glfwInput.MousePosX && ypos == _glfwInput.MousePosY)
        return;
    _glfwInput.MousePosX = xpos;
    _glfwInput.MousePosY = ypos;
    // A locked cursor stays at the centre; only the reported position moves.
    if (!_glfwWin.mouseLock)
        _glfwPlatformSetMouseCursorPos(xpos, ypos);
}

extern "C" int glfwGetMouseWheel(void)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return 0;
    return _glfwInput.WheelPos;
}

extern "C" void glfwSetMouseWheel(int pos)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return;
    _glfwInput.WheelPos = pos;
}

// Defines one setter per callback. It returns 0 and stores nothing without an open window, so
// callbacks must be registered after the window is opened.
#define GLFW_SET_INPUT_CALLBACK(function, type, field)  \
    extern "C" int function(type cbfun)                 \
    {                                                   \
        if (!_glfwInitialized || !_glfwWin.opened)      \
            return 0;                                   \
        _glfwWin.field = cbfun;                         \
        return 1;                                       \
    }

GLFW_SET_INPUT_CALLBACK(glfwSetKeyCallback, GLFWkeyfun, keyCallback)
GLFW_SET_INPUT_CALLBACK(glfwSetCharCallback, GLFWcharfun, charCallback)
GLFW_SET_INPUT_CALLBACK(glfwSetMarkedTextCallback, GLFWmarkedtextfun, markedTextCallback)
GLFW_SET_INPUT_CALLBACK(glfwSetMouseButtonCallback, GLFWmousebuttonfun, mouseButtonCallback)
GLFW_SET_INPUT_CALLBACK(glfwSetGamepadCallback, GLFWgamepadfun, gamepadCallback)

extern "C" int glfwSetMousePosCallback(GLFWmouseposfun cbfun)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return 0;
    _glfwWin.mousePosCallback = cbfun;
    // The new listener is told the current position at once, without waiting for the mouse to
    // move. The callback thus runs inside this call.
    if (cbfun)
        cbfun(_glfwInput.MousePosX, _glfwInput.MousePosY);
    return 1;
}

extern "C" int glfwSetMouseWheelCallback(GLFWmousewheelfun cbfun)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return 0;
    _glfwWin.mouseWheelCallback = cbfun;
    if (cbfun)
        cbfun(_glfwInput.WheelPos);
    return 1;
}

// Copies the active touches and moves each one's phase on, so a read consumes what it reports. A
// tap takes two reads: the first gives BEGAN and leaves ENDED in the slot, the second gives ENDED
// and frees it.
extern "C" int glfwGetTouch(GLFWTouch* touch, int count, int* out_count)
{
    int written = 0;
    int active = 0;
    for (int i = 0; i < GLFW_MAX_TOUCH; ++i)
    {
        GLFWTouch* slot = &_glfwInput.Touch[i];
        // Reference 0 marks a free slot. Active touches are packed into the output, so an index in
        // touch need not equal the slot; use Id to follow a finger.
        if (!slot->Reference)
            continue;
        ++active;
        if (written < count && touch)
        {
            touch[written] = *slot;
            // Began and ended between two reads: report the beginning now, the end next time.
            if (slot->Phase == GLFW_PHASE_TAPPED)
                touch[written].Phase = GLFW_PHASE_BEGAN;
            ++written;
        }
        switch (slot->Phase)
        {
        case GLFW_PHASE_ENDED:
        case GLFW_PHASE_CANCELLED:
            slot->Reference = 0;
            slot->Phase = GLFW_PHASE_IDLE;
            break;
        // BEGAN is reported once; later reads give STATIONARY until the phase is changed again.
        case GLFW_PHASE_BEGAN:
            slot->Phase = GLFW_PHASE_STATIONARY;
            break;
        case GLFW_PHASE_TAPPED:
            slot->Phase = GLFW_PHASE_ENDED;
            break;
        default:
            break;
        }
    }
    if (out_count)
        *out_count = count < active ? count : active;
    return 1;
}

extern "C" void glfwShowKeyboard(int show, int type, int auto_close)
{
}

extern "C" void glfwResetKeyboard(void)
{
}

extern "C" int glfwGetAcceleration(float* x, float* y, float* z)
{
    return 0;
}

extern "C" void glfwAccelerometerEnable(void)
{
}

// ---------------------------------------------------------------------------------------------------
// Joysticks

extern "C" int glfwGetJoystickParam(int joy, int param)
{
    if (!_glfwInitialized)
        return 0;
    return _glfwPlatformGetJoystickParam(joy, param);
}

extern "C" int glfwGetJoystickPos(int joy, float* pos, int numaxes)
{
    if (!_glfwInitialized || !pos || numaxes <= 0)
        return 0;
    // Clears the whole array first, so entries the platform does not fill read as centred. With 8
    // requested and 6 axes present, pos[6] and pos[7] are 0 and the result is 6.
    for (int i = 0; i < numaxes; ++i)
        pos[i] = 0.0f;
    return _glfwPlatformGetJoystickPos(joy, pos, numaxes);
}

extern "C" int glfwGetJoystickButtons(int joy, unsigned char* buttons, int numbuttons)
{
    if (!_glfwInitialized || !buttons || numbuttons <= 0)
        return 0;
    memset(buttons, 0, (size_t)numbuttons);
    return _glfwPlatformGetJoystickButtons(joy, buttons, numbuttons);
}

// Hats are not asked of the platform: the array is cleared and the count is 0.
extern "C" int glfwGetJoystickHats(int joy, unsigned char* hats, int numhats)
{
    if (!_glfwInitialized || !hats || numhats <= 0)
        return 0;
    memset(hats, 0, (size_t)numhats);
    return 0;
}

extern "C" int glfwGetJoystickDeviceId(int joy, char** device_id)
{
    if (!_glfwInitialized || !device_id)
        return 0;
    return _glfwPlatformGetJoystickDeviceId(joy, device_id);
}
