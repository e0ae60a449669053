// The HID layer: the latest state of every input device, in fixed slots. A context holds 16 gamepads,
// one keyboard, one mouse and one touch device, the text typed since it was last read, the current
// marked (composing) text and the accelerometer reading.
//
// All device state comes from the window layer (glfw): Update polls keys, buttons, the pointer, the
// wheel, joysticks and touches through its input calls, and the window layer calls back into this
// layer for typed characters, marked text and gamepad connection changes. Readers copy packets out
// (plain records) and query them with GetKey, GetMouseButton and the rest.
//
// Lifecycle, in call order (main thread only):
//   NewContext            a zeroed context with the parameters' flags; the window layer is not touched
//   Init                  starts the window layer's input (glfwInit) and installs the callbacks; only
//                         one context per process is initialised at a time
//   Update                once per frame; the callbacks run inside it
//   Get*Packet ...        the input bindings read the packets every frame
//   Final                 detaches the callbacks from the context
//   DeleteContext
#ifndef HID_HID_H
#define HID_HID_H

#include <stdint.h>

namespace zvHID
{
    static const uint32_t MAX_GAMEPAD_COUNT = 16;
    static const uint32_t MAX_KEYBOARD_COUNT = 1;
    static const uint32_t MAX_MOUSE_COUNT = 1;
    static const uint32_t MAX_TOUCH_DEVICE_COUNT = 1;
    static const uint32_t MAX_GAMEPAD_AXIS_COUNT = 32;
    static const uint32_t MAX_GAMEPAD_BUTTON_COUNT = 32;
    static const uint32_t MAX_GAMEPAD_HAT_COUNT = 4;
    static const uint32_t MAX_TOUCH_COUNT = 11;
    // Bytes of the typed and marked text, terminator excluded.
    static const uint32_t MAX_TEXT_SIZE = 255;

    // The window layer's key codes: printable keys carry their ASCII codes.
    enum Key
    {
        KEY_SPACE = 32,
        KEY_EXCLAIM = 33,
        KEY_QUOTEDBL = 34,
        KEY_HASH = 35,
        KEY_DOLLAR = 36,
        KEY_AMPERSAND = 38,
        KEY_QUOTE = 39,
        KEY_LPAREN = 40,
        KEY_RPAREN = 41,
        KEY_ASTERISK = 42,
        KEY_PLUS = 43,
        KEY_COMMA = 44,
        KEY_MINUS = 45,
        KEY_PERIOD = 46,
        KEY_SLASH = 47,
        KEY_0 = 48, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
        KEY_COLON = 58,
        KEY_SEMICOLON = 59,
        KEY_LESS = 60,
        KEY_EQUALS = 61,
        KEY_GREATER = 62,
        KEY_QUESTION = 63,
        KEY_AT = 64,
        KEY_A = 65, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
        KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
        KEY_LBRACKET = 91,
        KEY_BACKSLASH = 92,
        KEY_RBRACKET = 93,
        KEY_CARET = 94,
        KEY_UNDERSCORE = 95,
        KEY_BACKQUOTE = 96,
        KEY_LBRACE = 123,
        KEY_PIPE = 124,
        KEY_RBRACE = 125,
        KEY_TILDE = 126,
        KEY_ESC = 257,
        KEY_F1 = 258, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11,
        KEY_F12,
        KEY_UP = 283,
        KEY_DOWN,
        KEY_LEFT,
        KEY_RIGHT,
        KEY_LSHIFT,
        KEY_RSHIFT,
        KEY_LCTRL,
        KEY_RCTRL,
        KEY_LALT,
        KEY_RALT,
        KEY_TAB,
        KEY_ENTER,
        KEY_BACKSPACE,
        KEY_INSERT,
        KEY_DEL,
        KEY_PAGEUP,
        KEY_PAGEDOWN,
        KEY_HOME,
        KEY_END, // 301
        KEY_KP_0 = 302, KEY_KP_1, KEY_KP_2, KEY_KP_3, KEY_KP_4, KEY_KP_5, KEY_KP_6, KEY_KP_7, KEY_KP_8,
        KEY_KP_9,
        KEY_KP_DIVIDE = 312,
        KEY_KP_MULTIPLY = 313,
        KEY_KP_SUBTRACT = 314,
        KEY_KP_ADD = 315,
        KEY_KP_DECIMAL = 316,
        KEY_KP_EQUAL = 317,
        KEY_KP_ENTER = 318,
        KEY_KP_NUM_LOCK = 319,
        KEY_CAPS_LOCK = 320,
        KEY_SCROLL_LOCK = 321,
        KEY_PAUSE = 322,
        KEY_LSUPER = 323,
        KEY_RSUPER = 324,
        KEY_MENU = 325,
        KEY_BACK = 326,
        MAX_KEY_COUNT = 327,
    };

    enum MouseButton
    {
        MOUSE_BUTTON_LEFT = 0,
        MOUSE_BUTTON_RIGHT = 1,
        MOUSE_BUTTON_MIDDLE = 2,
        MOUSE_BUTTON_1 = 0,
        MOUSE_BUTTON_2 = 1,
        MOUSE_BUTTON_3 = 2,
        MOUSE_BUTTON_4 = 3,
        MOUSE_BUTTON_5 = 4,
        MOUSE_BUTTON_6 = 5,
        MOUSE_BUTTON_7 = 6,
        MOUSE_BUTTON_8 = 7,
        MAX_MOUSE_BUTTON_COUNT = 8,
    };

    enum Phase
    {
        PHASE_BEGAN = 0,
        PHASE_MOVED = 1,
        PHASE_STATIONARY = 2,
        PHASE_ENDED = 3,
        PHASE_CANCELLED = 4,
    };

    enum KeyboardType
    {
        KEYBOARD_TYPE_DEFAULT = 0,
        KEYBOARD_TYPE_NUMBER_PAD = 1,
        KEYBOARD_TYPE_EMAIL = 2,
        KEYBOARD_TYPE_PASSWORD = 3,
    };

    // Key code k is bit (k mod 32) of word (k / 32).
    struct KeyboardPacket
    {
        uint32_t m_Keys[11];
    };

    struct MousePacket
    {
        int32_t  m_PositionX;
        int32_t  m_PositionY;
        int32_t  m_Wheel;      // the window layer's accumulated wheel position, not a delta
        uint32_t m_Buttons[1]; // bit b is button b
    };

    struct GamepadPacket
    {
        float    m_Axis[MAX_GAMEPAD_AXIS_COUNT];
        uint32_t m_Buttons[2]; // button b is bit (b mod 32) of word (b / 32)
        uint8_t  m_Hat[MAX_GAMEPAD_HAT_COUNT];
        // Connection edges: raised by polling and by the window layer's gamepad callback, consumed by
        // GetGamepadPacket.
        bool     m_GamepadDisconnected;
        bool     m_GamepadConnected;
    };

    struct Touch
    {
        int32_t m_TapCount;
        Phase   m_Phase;
        int32_t m_X;
        int32_t m_Y;
        int32_t m_ScreenX;
        int32_t m_ScreenY;
        int32_t m_DX;
        int32_t m_DY;
        int32_t m_ScreenDX;
        int32_t m_ScreenDY;
        int32_t m_Id;
    };

    struct TouchDevicePacket
    {
        Touch    m_Touches[MAX_TOUCH_COUNT];
        uint32_t m_TouchCount;
    };

    // UTF-8, terminated; m_Size bytes before the terminator. Only whole characters are ever stored.
    struct TextPacket
    {
        char     m_Text[MAX_TEXT_SIZE + 1];
        uint32_t m_Size;
    };

    struct MarkedTextPacket
    {
        char     m_Text[MAX_TEXT_SIZE + 1];
        uint32_t m_Size;
        uint32_t m_HasText : 1;
    };

    struct AccelerationPacket
    {
        float m_X, m_Y, m_Z;
    };

    typedef struct Context*     HContext;
    typedef struct Gamepad*     HGamepad;
    typedef struct Keyboard*    HKeyboard;
    typedef struct Mouse*       HMouse;
    typedef struct TouchDevice* HTouchDevice;

    // Called when the window layer reports a gamepad (dis)connection, before the slot's edge flags rise.
    typedef void (*ZVHIDGamepadFunc)(uint32_t gamepad_index, bool connected, void* user_data);

    struct NewContextParams
    {
        NewContextParams(); // zeroes every field: every device polled, no callback

        uint32_t m_IgnoreMouse : 1;
        uint32_t m_IgnoreKeyboard : 1;
        uint32_t m_IgnoreGamepads : 1;
        uint32_t m_IgnoreTouchDevice : 1;
        uint32_t m_IgnoreAcceleration : 1;
        uint32_t m_FlipScrollDirection : 1; // the stored wheel position is the negated one
        ZVHIDGamepadFunc m_GamepadConnectivityCallback;
    };

    // Life cycle.
    HContext NewContext(const NewContextParams& params);
    bool     Init(HContext context);
    void     Final(HContext context);
    void     DeleteContext(HContext context);
    void     SetGamepadFuncUserdata(HContext context, void* user_data);
    void     Update(HContext context);

    // Devices: null for an index without a device.
    HGamepad     GetGamepad(HContext context, uint8_t index);
    HKeyboard    GetKeyboard(HContext context, uint8_t index);
    HMouse       GetMouse(HContext context, uint8_t index);
    HTouchDevice GetTouchDevice(HContext context, uint8_t index);

    uint32_t GetGamepadAxisCount(HGamepad gamepad);
    uint32_t GetGamepadButtonCount(HGamepad gamepad);
    uint32_t GetGamepadHatCount(HGamepad gamepad);

    bool IsKeyboardConnected(HKeyboard keyboard);
    bool IsMouseConnected(HMouse mouse);
    bool IsTouchDeviceConnected(HTouchDevice device);
    bool IsGamepadConnected(HGamepad gamepad);
    bool IsAccelerometerConnected(HContext context);
    // Leaves *out as the caller set it when no joystick is present in the slot.
    void GetGamepadDeviceName(HGamepad gamepad, const char** out);

    // Packets: copied into the caller's record; false (and the record untouched) when a pointer is null
    // or the device is not connected.
    bool GetKeyboardPacket(HKeyboard keyboard, KeyboardPacket* out);
    bool GetMousePacket(HMouse mouse, MousePacket* out);
    bool GetTouchDevicePacket(HTouchDevice device, TouchDevicePacket* out);
    // Copies also for a disconnected gamepad, and consumes the slot's connection edges.
    bool GetGamepadPacket(HGamepad gamepad, GamepadPacket* out);
    bool GetAccelerationPacket(HContext context, AccelerationPacket* out);
    // Both empty the context's text once copied.
    bool GetTextPacket(HContext context, TextPacket* out);
    bool GetMarkedTextPacket(HContext context, MarkedTextPacket* out);

    // Packet queries: false for a null packet (and for a number outside the packet).
    bool GetKey(KeyboardPacket* packet, Key key);
    bool GetMouseButton(MousePacket* packet, MouseButton button);
    bool GetGamepadButton(GamepadPacket* packet, uint32_t button);
    bool GetGamepadHat(GamepadPacket* packet, uint32_t hat, uint8_t& out);
    bool GetTouch(TouchDevicePacket* packet, uint32_t index, int32_t* x, int32_t* y, uint32_t* id,
                  bool* pressed = 0, bool* released = 0);

    // Writing device state (null devices are ignored).
    void SetKey(HKeyboard keyboard, Key key, bool value);
    void SetMouseButton(HMouse mouse, MouseButton button, bool value);
    void SetMousePosition(HMouse mouse, int32_t x, int32_t y);
    void SetMouseWheel(HMouse mouse, int32_t value);
    void SetGamepadButton(HGamepad gamepad, uint32_t button, bool value);
    void SetGamepadAxis(HGamepad gamepad, uint32_t axis, float value);
    void AddTouch(HTouchDevice device, int32_t x, int32_t y, uint32_t id, Phase phase);
    void ClearTouches(HTouchDevice device);
    void SetGamepadConnectivity(HContext context, int gamepad, bool connected);
    // Appends one character as UTF-8; a character that does not fit whole is dropped.
    void AddKeyboardChar(HContext context, int chr);
    // Replaces the marked text; cut at a character boundary to at most 255 bytes.
    void SetMarkedText(HContext context, char* text);

    // On-screen keyboard and accelerometer: requests to the window layer, no effect on this platform.
    void ShowKeyboard(HContext context, KeyboardType type, bool autoclose);
    void HideKeyboard(HContext context);
    void ResetKeyboard(HContext context);
    void EnableAccelerometer();

    // The enumerator names ("KEY_A", "MOUSE_BUTTON_RIGHT"), or null.
    const char* GetKeyName(Key key);
    const char* GetMouseButtonName(MouseButton button);
}

// The game object headers carry touches in their input actions; this is their one definition.
#define ZV_HID_TOUCH_DEFINED

#endif
