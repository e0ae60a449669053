// The portable half of the HID layer: contexts, device slots, packet copies and queries, writes of
// device state, the typed and marked text, and the key and button names.
#include <assert.h>
#include <string.h>

#include "hid/hid_private.h"
#include "zvlib/utf8.h"

namespace zvHID
{
    HContext g_Context = 0;

    // Indexed by Key value. Static storage starts as null, so a key without an entry in the list
    // below keeps a null name.
    static const char* KEY_NAMES[MAX_KEY_COUNT];
    // Positional: the three names must stay in the order of the MouseButton values. Entries after
    // them are null.
    static const char* MOUSE_BUTTON_NAMES[MAX_MOUSE_BUTTON_COUNT] = {
        "MOUSE_BUTTON_LEFT", "MOUSE_BUTTON_RIGHT", "MOUSE_BUTTON_MIDDLE",
    };

    // The enumerator names of every key from KEY_SPACE to KEY_KP_ENTER; the keys after it have none.
    struct KeyName
    {
        // The key is the index into KEY_NAMES at which m_Name is stored.
        Key         m_Key;
        const char* m_Name;
    };
// The # operator turns the enumerator itself into the string, so a name cannot differ from its
// key.
#define ZV_HID_KEY(name) { name, #name }
    // The order of entries is free, because each carries its own key. A key added to the enum
    // needs a line here, or GetKeyName returns null for it.
    static const KeyName KEY_NAME_LIST[] = {
        ZV_HID_KEY(KEY_SPACE), ZV_HID_KEY(KEY_EXCLAIM), ZV_HID_KEY(KEY_QUOTEDBL), ZV_HID_KEY(KEY_HASH),
        ZV_HID_KEY(KEY_DOLLAR), ZV_HID_KEY(KEY_AMPERSAND), ZV_HID_KEY(KEY_QUOTE), ZV_HID_KEY(KEY_LPAREN),
        ZV_HID_KEY(KEY_RPAREN), ZV_HID_KEY(KEY_ASTERISK), ZV_HID_KEY(KEY_PLUS), ZV_HID_KEY(KEY_COMMA),
        ZV_HID_KEY(KEY_MINUS), ZV_HID_KEY(KEY_PERIOD), ZV_HID_KEY(KEY_SLASH),
        ZV_HID_KEY(KEY_0), ZV_HID_KEY(KEY_1), ZV_HID_KEY(KEY_2), ZV_HID_KEY(KEY_3), ZV_HID_KEY(KEY_4),
        ZV_HID_KEY(KEY_5), ZV_HID_KEY(KEY_6), ZV_HID_KEY(KEY_7), ZV_HID_KEY(KEY_8), ZV_HID_KEY(KEY_9),
        ZV_HID_KEY(KEY_COLON), ZV_HID_KEY(KEY_SEMICOLON), ZV_HID_KEY(KEY_LESS), ZV_HID_KEY(KEY_EQUALS),
        ZV_HID_KEY(KEY_GREATER), ZV_HID_KEY(KEY_QUESTION), ZV_HID_KEY(KEY_AT),
        ZV_HID_KEY(KEY_A), ZV_HID_KEY(KEY_B), ZV_HID_KEY(KEY_C), ZV_HID_KEY(KEY_D), ZV_HID_KEY(KEY_E),
        ZV_HID_KEY(KEY_F), ZV_HID_KEY(KEY_G), ZV_HID_KEY(KEY_H), ZV_HID_KEY(KEY_I), ZV_HID_KEY(KEY_J),
        ZV_HID_KEY(KEY_K), ZV_HID_KEY(KEY_L), ZV_HID_KEY(KEY_M), ZV_HID_KEY(KEY_N), ZV_HID_KEY(KEY_O),
        ZV_HID_KEY(KEY_P), ZV_HID_KEY(KEY_Q), ZV_HID_KEY(KEY_R), ZV_HID_KEY(KEY_S), ZV_HID_KEY(KEY_T),
        ZV_HID_KEY(KEY_U), ZV_HID_KEY(KEY_V), ZV_HID_KEY(KEY_W), ZV_HID_KEY(KEY_X), ZV_HID_KEY(KEY_Y),
        ZV_HID_KEY(KEY_Z),
        ZV_HID_KEY(KEY_LBRACKET), ZV_HID_KEY(KEY_BACKSLASH), ZV_HID_KEY(KEY_RBRACKET), ZV_HID_KEY(KEY_CARET),
        ZV_HID_KEY(KEY_UNDERSCORE), ZV_HID_KEY(KEY_BACKQUOTE), ZV_HID_KEY(KEY_LBRACE), ZV_HID_KEY(KEY_PIPE),
        ZV_HID_KEY(KEY_RBRACE), ZV_HID_KEY(KEY_TILDE), ZV_HID_KEY(KEY_ESC),
        ZV_HID_KEY(KEY_F1), ZV_HID_KEY(KEY_F2), ZV_HID_KEY(KEY_F3), ZV_HID_KEY(KEY_F4), ZV_HID_KEY(KEY_F5),
        ZV_HID_KEY(KEY_F6), ZV_HID_KEY(KEY_F7), ZV_HID_KEY(KEY_F8), ZV_HID_KEY(KEY_F9), ZV_HID_KEY(KEY_F10),
        ZV_HID_KEY(KEY_F11), ZV_HID_KEY(KEY_F12),
        ZV_HID_KEY(KEY_UP), ZV_HID_KEY(KEY_DOWN), ZV_HID_KEY(KEY_LEFT), ZV_HID_KEY(KEY_RIGHT),
        ZV_HID_KEY(KEY_LSHIFT), ZV_HID_KEY(KEY_RSHIFT), ZV_HID_KEY(KEY_LCTRL), ZV_HID_KEY(KEY_RCTRL),
        ZV_HID_KEY(KEY_LALT), ZV_HID_KEY(KEY_RALT), ZV_HID_KEY(KEY_TAB), ZV_HID_KEY(KEY_ENTER),
        ZV_HID_KEY(KEY_BACKSPACE), ZV_HID_KEY(KEY_INSERT), ZV_HID_KEY(KEY_DEL), ZV_HID_KEY(KEY_PAGEUP),
        ZV_HID_KEY(KEY_PAGEDOWN), ZV_HID_KEY(KEY_HOME), ZV_HID_KEY(KEY_END),
        ZV_HID_KEY(KEY_KP_0), ZV_HID_KEY(KEY_KP_1), ZV_HID_KEY(KEY_KP_2), ZV_HID_KEY(KEY_KP_3),
        ZV_HID_KEY(KEY_KP_4), ZV_HID_KEY(KEY_KP_5), ZV_HID_KEY(KEY_KP_6), ZV_HID_KEY(KEY_KP_7),
        ZV_HID_KEY(KEY_KP_8), ZV_HID_KEY(KEY_KP_9),
        ZV_HID_KEY(KEY_KP_DIVIDE), ZV_HID_KEY(KEY_KP_MULTIPLY), ZV_HID_KEY(KEY_KP_SUBTRACT),
        ZV_HID_KEY(KEY_KP_ADD), ZV_HID_KEY(KEY_KP_DECIMAL), ZV_HID_KEY(KEY_KP_EQUAL), ZV_HID_KEY(KEY_KP_ENTER),
    };
#undef ZV_HID_KEY

    // Filled on first use; the list is constant, so a second fill writes the same values.
    static void FillKeyNames()
    {
        static bool filled = false;
        if (filled)
            return;
        // Every listed key has to be below MAX_KEY_COUNT, as nothing checks the index here.
        for (const KeyName& k : KEY_NAME_LIST)
            KEY_NAMES[k.m_Key] = k.m_Name;
        // Set after the loop, so that the early return above implies a complete table.
        filled = true;
    }

    NewContextParams::NewContextParams()
    {
        // All zero means that no device is ignored, the scroll direction is not flipped and there
        // is no connectivity callback. Clearing by memset requires that the members stay plain
        // data.
        memset(this, 0, sizeof(*this));
    }

    HContext NewContext(const NewContextParams& params)
    {
        Context* context = new Context;
        // Every device starts disconnected with empty packets, zero counts and no user data.
        // Context must stay plain data for this, and the parameters have to be copied after it.
        memset(context, 0, sizeof(*context));
        context->m_IgnoreMouse = params.m_IgnoreMouse;
        context->m_IgnoreKeyboard = params.m_IgnoreKeyboard;
        context->m_IgnoreGamepads = params.m_IgnoreGamepads;
        context->m_IgnoreTouchDevice = params.m_IgnoreTouchDevice;
        context->m_IgnoreAcceleration = params.m_IgnoreAcceleration;
        context->m_FlipScrollDirection = params.m_FlipScrollDirection;
        // Its user data is not part of the parameters; it stays null until SetGamepadFuncUserdata
        // is called.
        context->m_GamepadConnectivityCallback = params.m_GamepadConnectivityCallback;
        return context;
    }

    void DeleteContext(HContext context)
    {
        // The gamepad, keyboard, mouse and touch handles point into the context, so they all
        // become invalid here. A null context is accepted, since delete ignores it.
        delete context;
    }

    void SetGamepadFuncUserdata(HContext context, void* user_data)
    {
        if (context)
            context->m_GamepadConnectivityUserdata = user_data;
    }

    // Returns a pointer to a slot inside the context, whether or not a device is connected there,
    // and null for an index out of range. The caller does not own it. The three getters below work
    // the same way.
    HGamepad GetGamepad(HContext context, uint8_t index)
    {
        return index < MAX_GAMEPAD_COUNT ? &context->m_Gamepads[index] : 0;
    }

    HKeyboard GetKeyboard(HContext context, uint8_t index)
    {
        return index < MAX_KEYBOARD_COUNT ? &context->m_Keyboards[index] : 0;
    }

    HMouse GetMouse(HContext context, uint8_t index)
    {
        return index < MAX_MOUSE_COUNT ? &context->m_Mice[index] : 0;
    }

    HTouchDevice GetTouchDevice(HContext context, uint8_t index)
    {
        return index < MAX_TOUCH_DEVICE_COUNT ? &context->m_TouchDevices[index] : 0;
    }

    // These counts, and the connection queries for keyboard, mouse and touch device, read straight
    // through the handle, so a null from the getters above must be checked first.
    // IsGamepadConnected is the one that accepts null.
    uint32_t GetGamepadAxisCount(HGamepad gamepad) { return gamepad->m_AxisCount; }
    uint32_t GetGamepadButtonCount(HGamepad gamepad) { return gamepad->m_ButtonCount; }
    uint32_t GetGamepadHatCount(HGamepad gamepad) { return gamepad->m_HatCount; }

    bool IsKeyboardConnected(HKeyboard keyboard) { return keyboard->m_Connected; }
    bool IsMouseConnected(HMouse mouse) { return mouse->m_Connected; }
    bool IsTouchDeviceConnected(HTouchDevice device) { return device->m_Connected; }
    bool IsGamepadConnected(HGamepad gamepad) { return gamepad != 0 && gamepad->m_Connected; }
    bool IsAccelerometerConnected(HContext context) { return context->m_AccelerometerConnected; }

    // Copies the current state and leaves it in place, so repeated reads see the same keys until
    // SetKey changes them. When it returns false, *out is untouched.
    bool GetKeyboardPacket(HKeyboard keyboard, KeyboardPacket* out)
    {
        if (!keyboard || !out || !keyboard->m_Connected)
            return false;
        *out = keyboard->m_Packet;
        return true;
    }

    bool GetMousePacket(HMouse mouse, MousePacket* out)
    {
        if (!mouse || !out || !mouse->m_Connected)
            return false;
        *out = mouse->m_Packet;
        return true;
    }

    // The touches are not consumed by reading. They stay in the packet until ClearTouches, so that
    // call has to come before the touches of a new frame are added.
    bool GetTouchDevicePacket(HTouchDevice device, TouchDevicePacket* out)
    {
        if (!device || !out || !device->m_Connected)
            return false;
        *out = device->m_Packet;
        return true;
    }

    bool GetGamepadPacket(HGamepad gamepad, GamepadPacket* out)
    {
        // Unlike the other devices, a disconnected gamepad still gives its packet; otherwise the
        // flag telling of the disconnection could not reach the caller.
        if (!gamepad || !out)
            return false;
        *out = gamepad->m_Packet;
        // The two connectivity flags are events: they are cleared after the copy, so one read
        // reports each change and the next does not. Buttons, axes and hats stay.
        gamepad->m_Packet.m_GamepadDisconnected = false;
        gamepad->m_Packet.m_GamepadConnected = false;
        return true;
    }

    bool GetAccelerationPacket(HContext context, AccelerationPacket* out)
    {
        // There is no connection test here; callers ask IsAccelerometerConnected for that.
        if (!out)
            return false;
        *out = context->m_AccelerationPacket;
        return true;
    }

    bool GetTextPacket(HContext context, TextPacket* out)
    {
        // Text belongs to the context and not to a keyboard, but it is handed out only while
        // keyboard 0 is connected. Until then it remains in the packet.
        if (!out || !context->m_Keyboards[0].m_Connected)
            return false;
        *out = context->m_TextPacket;
        // Reading takes the text: the next AddKeyboardChar starts again at offset 0, so a second
        // reader in the same frame gets an empty packet.
        context->m_TextPacket.m_Size = 0;
        context->m_TextPacket.m_Text[0] = 0;
        return true;
    }

    bool GetMarkedTextPacket(HContext context, MarkedTextPacket* out)
    {
        if (!out || !context->m_Keyboards[0].m_Connected)
            return false;
        *out = context->m_MarkedTextPacket;
        context->m_MarkedTextPacket.m_Size = 0;
        // Cleared apart from the size, because marked text can be present and empty: SetMarkedText
        // with a null string sets m_HasText to 1 and m_Size to 0.
        context->m_MarkedTextPacket.m_HasText = 0;
        context->m_MarkedTextPacket.m_Text[0] = 0;
        return true;
    }

    // Flags are packed 32 to a word. Bit 37 is in word 1 (37 / 32) at position 5 (37 % 32).
    // Callers check the range first.
    static bool GetBit(const uint32_t* words, uint32_t bit)
    {
        return (words[bit / 32] & (1u << (bit % 32))) != 0;
    }

    static void SetBit(uint32_t* words, uint32_t bit, bool value)
    {
        if (value)
            words[bit / 32] |= 1u << (bit % 32);
        else
            words[bit / 32] &= ~(1u << (bit % 32));
    }

    // The cast to unsigned turns a negative key into a huge number, so one comparison rejects both
    // ends of the range. A null packet reads as not pressed.
    bool GetKey(KeyboardPacket* packet, Key key)
    {
        return packet && (uint32_t)key < MAX_KEY_COUNT && GetBit(packet->m_Keys, key);
    }

    bool GetMouseButton(MousePacket* packet, MouseButton button)
    {
        return packet && (uint32_t)button < MAX_MOUSE_BUTTON_COUNT && GetBit(packet->m_Buttons, button);
    }

    bool GetGamepadButton(GamepadPacket* packet, uint32_t button)
    {
        // The 64 buttons take two 32-bit words. The limit is this capacity and not the gamepad's
        // m_ButtonCount, so a button that the device lacks simply reads as its stored bit.
        return packet && button < 64 && GetBit(packet->m_Buttons, button);
    }

    bool GetGamepadHat(GamepadPacket* packet, uint32_t hat, uint8_t& out)
    {
        // Checked against the size of the array and not the device's hat count. On false, out
        // keeps its old value.
        if (!packet || hat >= MAX_GAMEPAD_HAT_COUNT)
            return false;
        out = packet->m_Hat[hat];
        return true;
    }

    bool GetTouch(TouchDevicePacket* packet, uint32_t index, int32_t* x, int32_t* y, uint32_t* id,
                  bool* pressed, bool* released)
    {
        // Position and id are required, pressed and released may be null. The count is checked
        // together with the array size, so a packet with too large a count cannot cause a read
        // past the array.
        if (!packet || !x || !y || !id || index >= packet->m_TouchCount || index >= MAX_TOUCH_COUNT)
            return false;
        const Touch& t = packet->m_Touches[index];
        *x = t.m_X;
        *y = t.m_Y;
        *id = (uint32_t)t.m_Id;
        // Both flags are false for a touch in any phase other than the three named here, such as
        // one that is being held.
        if (pressed)
            *pressed = t.m_Phase == PHASE_BEGAN;
        if (released)
            *released = t.m_Phase == PHASE_ENDED || t.m_Phase == PHASE_CANCELLED;
        return true;
    }

    // The setters from here to SetGamepadAxis ignore a null handle, and those taking an index drop
    // one that is out of range. They write even when the device is not connected; the value then
    // shows once it is.
    void SetKey(HKeyboard keyboard, Key key, bool value)
    {
        if (keyboard && (uint32_t)key < MAX_KEY_COUNT)
            SetBit(keyboard->m_Packet.m_Keys, key, value);
    }

    void SetMouseButton(HMouse mouse, MouseButton button, bool value)
    {
        if (mouse && (uint32_t)button < MAX_MOUSE_BUTTON_COUNT)
            SetBit(mouse->m_Packet.m_Buttons, button, value);
    }

    void SetMousePosition(HMouse mouse, int32_t x, int32_t y)
    {
        if (!mouse)
            return;
        mouse->m_Packet.m_PositionX = x;
        mouse->m_Packet.m_PositionY = y;
    }

    void SetMouseWheel(HMouse mouse, int32_t value)
    {
        // Stores the value as given; it is not added to the previous one.
        if (mouse)
            mouse->m_Packet.m_Wheel = value;
    }

    void SetGamepadButton(HGamepad gamepad, uint32_t button, bool value)
    {
        if (gamepad && button < 64)
            SetBit(gamepad->m_Packet.m_Buttons, button, value);
    }

    void SetGamepadAxis(HGamepad gamepad, uint32_t axis, float value)
    {
        if (gamepad && axis < MAX_GAMEPAD_AXIS_COUNT)
            gamepad->m_Packet.m_Axis[axis] = value;
    }

    void AddTouch(HTouchDevice device, int32_t x, int32_t y, uint32_t id, Phase phase)
    {
        // Once the array is full, further touches are dropped and the earlier ones kept.
        if (!device || !device->m_Connected || device->m_Packet.m_TouchCount >= MAX_TOUCH_COUNT)
            return;
        // The count is both the next free index and the number of valid entries. Ids are not
        // compared, so adding the same id twice gives two entries.
        Touch& t = device->m_Packet.m_Touches[device->m_Packet.m_TouchCount++];
        t.m_X = x;
        t.m_Y = y;
        // Stored as signed and cast back in GetTouch, so 0xFFFFFFFF is held as -1 and returned
        // unchanged.
        t.m_Id = (int32_t)id;
        t.m_Phase = phase;
    }

    void ClearTouches(HTouchDevice device)
    {
        // Resetting the count is enough: GetTouch refuses any index at or above it, so the old
        // entries are not reachable through it.
        if (device && device->m_Connected)
            device->m_Packet.m_TouchCount = 0;
    }

    void SetGamepadConnectivity(HContext context, int gamepad, bool connected)
    {
        assert(context);
        if (gamepad < 0 || (uint32_t)gamepad >= MAX_GAMEPAD_COUNT)
            return;
        // Only the event flags in the packet change here, not the gamepad's m_Connected. The flags
        // are opposites, so when two changes come before one GetGamepadPacket, the later one is
        // reported.
        GamepadPacket& packet = context->m_Gamepads[gamepad].m_Packet;
        packet.m_GamepadDisconnected = !connected;
        packet.m_GamepadConnected = connected;
    }

    void AddKeyboardChar(HContext context, int chr)
    {
        if (!context)
            return;
        // Only the low 16 bits are kept, and the zero test comes after the cast, so a value such
        // as 0x10000 is dropped as well.
        uint16_t code = (uint16_t)chr;
        if (code == 0)
            return; // a zero byte would end the text before m_Size
        // A 16-bit code takes at most three bytes in UTF-8, so four are enough. For example 0x41
        // takes one and 0xE9 takes two.
        char buffer[4];
        uint32_t n = zvUtf8::ToUtf8(code, buffer);
        TextPacket& text = context->m_TextPacket;
        // A character goes in whole or not at all: its first bytes alone would end the text with a
        // broken sequence.
        if (text.m_Size + n > MAX_TEXT_SIZE)
            return;
        memcpy(text.m_Text + text.m_Size, buffer, n);
        text.m_Size += n;
        // When the text is full this writes at index MAX_TEXT_SIZE, so m_Text needs one byte more
        // than that limit.
        text.m_Text[text.m_Size] = 0;
    }

    void SetMarkedText(HContext context, char* text)
    {
        if (!context)
            return;
        MarkedTextPacket& marked = context->m_MarkedTextPacket;
        marked.m_HasText = 1;
        // Looking one byte past the limit tells a text that fits exactly from one that is too
        // long, without scanning the rest of it. A null text counts as empty.
        uint32_t size = text ? (uint32_t)strnlen(text, MAX_TEXT_SIZE + 1) : 0;
        if (size > MAX_TEXT_SIZE)
        {
            // Cut before the character that the limit would split.
            size = MAX_TEXT_SIZE;
            // text[size] is the first byte left out. If it is a continuation byte (10xxxxxx), the
            // cut is inside a character. With a three-byte character starting at MAX_TEXT_SIZE -
            // 1, the loop steps back once to its lead byte, and MAX_TEXT_SIZE - 1 bytes are kept.
            while (size > 0 && ((uint8_t)text[size] & 0xC0) == 0x80)
                --size;
        }
        // With size 0 the text may be null, which memcpy does not allow even for zero bytes.
        if (size)
            memcpy(marked.m_Text, text, size);
        marked.m_Text[size] = 0;
        // The new text replaces the previous one as a whole, in contrast to AddKeyboardChar, which
        // appends.
        marked.m_Size = size;
    }

    const char* GetKeyName(Key key)
    {
        // The table has to be filled before the lookup, or the first call would return null for
        // every key.
        FillKeyNames();
        return (uint32_t)key < MAX_KEY_COUNT ? KEY_NAMES[key] : 0;
    }

    // Null is returned both for a button out of range and for one without a name, so callers must
    // check before printing.
    const char* GetMouseButtonName(MouseButton button)
    {
        return (uint32_t)button < MAX_MOUSE_BUTTON_COUNT ? MOUSE_BUTTON_NAMES[button] : 0;
    }
}
