// The window-layer half of the HID layer: starting the window layer's input, its callbacks, and the
// per-frame poll of keyboard, mouse, joysticks, touches and the accelerometer.
#include <assert.h>
#include <string.h>

#include "glfw/glfw.h"
#include "hid/hid_private.h"

namespace zvHID
{
    // Slot i polls window-layer joystick i; the gamepad callback reports the same numbers.
    static const int GLFW_JOYSTICKS[MAX_GAMEPAD_COUNT] = {
        GLFW_JOYSTICK_1 + 0, GLFW_JOYSTICK_1 + 1, GLFW_JOYSTICK_1 + 2, GLFW_JOYSTICK_1 + 3,
        GLFW_JOYSTICK_1 + 4, GLFW_JOYSTICK_1 + 5, GLFW_JOYSTICK_1 + 6, GLFW_JOYSTICK_1 + 7,
        GLFW_JOYSTICK_1 + 8, GLFW_JOYSTICK_1 + 9, GLFW_JOYSTICK_1 + 10, GLFW_JOYSTICK_1 + 11,
        GLFW_JOYSTICK_1 + 12, GLFW_JOYSTICK_1 + 13, GLFW_JOYSTICK_1 + 14, GLFW_JOYSTICK_1 + 15,
    };

    // Runs inside glfwPollEvents, so typed characters reach the attached context at the start of
    // Update. The second argument is not used.
    static void CharacterCallback(int chr, int)
    {
        AddKeyboardChar(g_Context, chr);
    }

    static void MarkedTextCallback(char* text)
    {
        SetMarkedText(g_Context, text);
    }

    static void GamepadCallback(int gamepad, int connected)
    {
        // Final clears g_Context but leaves this callback registered, so a report can still arrive
        // when no context is attached.
        if (!g_Context)
            return;
        if (g_Context->m_GamepadConnectivityCallback)
            g_Context->m_GamepadConnectivityCallback((uint32_t)gamepad, connected != 0,
                                                     g_Context->m_GamepadConnectivityUserdata);
        // Runs after the user's function, so that function still sees the slot as it was before
        // this report.
        SetGamepadConnectivity(g_Context, gamepad, connected != 0);
    }

    bool Init(HContext context)
    {
        if (!context)
            return false;
        // A failure here returns before g_Context is set or any callback is registered, so the
        // context stays unattached.
        if (glfwInit() != 1)
        {
            ZV_LOG_FATAL("glfw could not be initialized.");
            return false;
        }
        // Trips when a second context is initialised before Final has run for the first.
        assert(g_Context == 0);
        // Set before the callbacks are registered, so that a call arriving from then on finds its
        // context.
        g_Context = context;
        // A registration that fails is logged but does not turn the result into false. The same
        // goes for the two below.
        if (glfwSetCharCallback(CharacterCallback) == 0)
            ZV_LOG_FATAL("could not set glfw char callback.");
        if (glfwSetMarkedTextCallback(MarkedTextCallback) == 0)
            ZV_LOG_FATAL("could not set glfw marked text callback.");
        if (glfwSetGamepadCallback(GamepadCallback) == 0)
            ZV_LOG_FATAL("could not set glfw gamepad callback.");
        for (uint32_t i = 0; i < MAX_GAMEPAD_COUNT; ++i)
        {
            Gamepad& gamepad = context->m_Gamepads[i];
            // The index must equal the slot number: GetGamepadDeviceName uses it to look up the
            // joystick in GLFW_JOYSTICKS.
            gamepad.m_Index = i;
            // Starting as disconnected makes the first Update that finds a joystick here raise the
            // connection edge.
            gamepad.m_Connected = 0;
            gamepad.m_AxisCount = 0;
            gamepad.m_ButtonCount = 0;
            gamepad.m_HatCount = 0;
            memset(&gamepad.m_Packet, 0, sizeof(gamepad.m_Packet));
        }
        return true;
    }

    // The argument is ignored: whichever context is attached gets detached. The window layer
    // itself keeps running.
    void Final(HContext)
    {
        g_Context = 0;
    }

    // Clamps a signed count from the window layer to 0..limit. With limit 4, -1 gives 0, 3 gives 3
    // and 6 gives 4. The sign is tested first because -1 cast to unsigned would be huge and come
    // out as the limit.
    static uint32_t AtMost(int value, uint32_t limit)
    {
        if (value <= 0)
            return 0;
        return (uint32_t)value < limit ? (uint32_t)value : limit;
    }

    static void UpdateGamepad(Gamepad& gamepad, int id)
    {
        // Read before the next line overwrites the flag; the pair detects the change from absent
        // to present.
        bool was_connected = gamepad.m_Connected;
        gamepad.m_Connected = glfwGetJoystickParam(id, GLFW_PRESENT) == 1;
        if (!gamepad.m_Connected)
            return; // the packet keeps its last state; the disconnection edge comes from the callback
        GamepadPacket& packet = gamepad.m_Packet;
        // Raised only on the frame the joystick appears and not lowered here, so it waits in the
        // packet until a reader consumes it.
        if (!was_connected)
            packet.m_GamepadConnected = true;

        // The count is clamped before it is passed on as the capacity, so 40 reported axes become
        // 32 and the call stays within m_Axis. Entries past the count keep their older values.
        gamepad.m_AxisCount = AtMost(glfwGetJoystickParam(id, GLFW_AXES), MAX_GAMEPAD_AXIS_COUNT);
        glfwGetJoystickPos(id, packet.m_Axis, (int)gamepad.m_AxisCount);

        gamepad.m_HatCount = (uint8_t)AtMost(glfwGetJoystickParam(id, GLFW_HATS), MAX_GAMEPAD_HAT_COUNT);
        glfwGetJoystickHats(id, packet.m_Hat, gamepad.m_HatCount);

        gamepad.m_ButtonCount = AtMost(glfwGetJoystickParam(id, GLFW_BUTTONS), MAX_GAMEPAD_BUTTON_COUNT);
        unsigned char buttons[MAX_GAMEPAD_BUTTON_COUNT];
        // The call may fill fewer entries than asked, and the array is not initialised. Testing b
        // against read first keeps unfilled entries from being used: with a count of 10 and 8
        // read, buttons 8 and 9 are stored as released.
        int read = glfwGetJoystickButtons(id, buttons, (int)gamepad.m_ButtonCount);
        for (uint32_t b = 0; b < gamepad.m_ButtonCount; ++b)
            SetGamepadButton(&gamepad, b, (int)b < read && buttons[b] == 1);
    }

    void Update(HContext context)
    {
        // Events are pumped first, so the callbacks have run and the polls below see this frame's
        // state. The context must not be null.
        glfwPollEvents();

        if (!context->m_IgnoreKeyboard)
        {
            Keyboard& keyboard = context->m_Keyboards[0];
            keyboard.m_Connected = 1;
            // Writes releases as well as presses, making the packet a full snapshot. The last
            // code, 326, lands in bit 6 of word 10, the final word of m_Keys.
            for (uint32_t key = 0; key < MAX_KEY_COUNT; ++key)
                SetKey(&keyboard, (Key)key, glfwGetKey((int)key) == GLFW_PRESS);
        }

        if (!context->m_IgnoreMouse)
        {
            Mouse& mouse = context->m_Mice[0];
            mouse.m_Connected = 1;
            for (uint32_t b = 0; b < MAX_MOUSE_BUTTON_COUNT; ++b)
                SetMouseButton(&mouse, (MouseButton)b, glfwGetMouseButton((int)b) == GLFW_PRESS);
            int wheel = glfwGetMouseWheel();
            mouse.m_Packet.m_Wheel = context->m_FlipScrollDirection ? -wheel : wheel;
            int x = 0, y = 0;
            glfwGetMousePos(&x, &y);
            mouse.m_Packet.m_PositionX = x;
            mouse.m_Packet.m_PositionY = y;
        }

        if (!context->m_IgnoreGamepads)
        {
            for (uint32_t i = 0; i < MAX_GAMEPAD_COUNT; ++i)
                UpdateGamepad(context->m_Gamepads[i], GLFW_JOYSTICKS[i]);
        }

        if (!context->m_IgnoreTouchDevice)
        {
            GLFWTouch touches[MAX_TOUCH_COUNT];
            int count = 0;
            // When the call reports failure, the touch packet keeps its previous contents. Success
            // with a count of 0 empties it.
            if (glfwGetTouch(touches, (int)MAX_TOUCH_COUNT, &count))
            {
                TouchDevice& device = context->m_TouchDevices[0];
                device.m_Connected = 1;
                uint32_t n = AtMost(count, MAX_TOUCH_COUNT);
                device.m_Packet.m_TouchCount = n;
                for (uint32_t j = 0; j < n; ++j)
                {
                    Touch& t = device.m_Packet.m_Touches[j];
                    t.m_TapCount = touches[j].TapCount;
                    // The cast relies on the window layer numbering its phases as Phase does.
                    t.m_Phase = (Phase)touches[j].Phase;
                    t.m_X = touches[j].X;
                    t.m_Y = touches[j].Y;
                    t.m_DX = touches[j].DX;
                    t.m_DY = touches[j].DY;
                    t.m_Id = touches[j].Id;
                }
            }
        }

        if (!context->m_IgnoreAcceleration)
        {
            // Rebuilt every frame: a failed read leaves the flag at 0 while the packet keeps its
            // last reading. x, y and z are used only after success.
            context->m_AccelerometerConnected = 0;
            float x, y, z;
            if (glfwGetAcceleration(&x, &y, &z))
            {
                context->m_AccelerometerConnected = 1;
                context->m_AccelerationPacket.m_X = x;
                context->m_AccelerationPacket.m_Y = y;
                context->m_AccelerationPacket.m_Z = z;
            }
        }
    }

    void GetGamepadDeviceName(HGamepad gamepad, const char** out)
    {
        char* name = 0;
        // The window layer's own pointer is handed out, not a copy of the name.
        if (gamepad && glfwGetJoystickDeviceId(GLFW_JOYSTICKS[gamepad->m_Index], &name) == 1 && name)
            *out = name;
    }

    void ShowKeyboard(HContext, KeyboardType type, bool autoclose)
    {
        int glfw_type = (int)type;
        // The unsigned comparison also catches negative values: -1 becomes 4294967295, which is
        // above 3, and falls back to the default type.
        if ((uint32_t)type > KEYBOARD_TYPE_PASSWORD)
        {
            ZV_LOG_WARNING("Unknown keyboard type %d\n", (int)type);
            glfw_type = KEYBOARD_TYPE_DEFAULT;
        }
        glfwShowKeyboard(1, glfw_type, autoclose ? 1 : 0);
    }

    void HideKeyboard(HContext)
    {
        glfwShowKeyboard(0, 0, 0);
    }

    void ResetKeyboard(HContext)
    {
        glfwResetKeyboard();
    }

    void EnableAccelerometer()
    {
        glfwAccelerometerEnable();
    }
}
