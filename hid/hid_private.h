// The records behind the HID layer's handles, shared by its portable half (hid.cpp) and its window-layer
// half (hid_glfw.cpp).
#ifndef HID_HID_PRIVATE_H
#define HID_HID_PRIVATE_H

#include "hid/hid.h"

// Defined ahead of the log header so that the domain is already in place when that header is read.
#define ZV_LOG_DOMAIN "HID"
#include "zvsdk/zvlib/log.h"

namespace zvHID
{
    // The three counts tell how many leading entries of the packet's arrays the last poll covered.
    // They keep their values after a disconnection, because polling returns early then.
    struct Gamepad
    {
        GamepadPacket m_Packet;
        // Shares one 32-bit word with the connected flag, here and in the other device records.
        uint32_t      m_Index : 31;
        uint32_t      m_Connected : 1;
        uint32_t      m_AxisCount;
        uint32_t      m_ButtonCount;
        uint8_t       m_HatCount;
    };

    struct Keyboard
    {
        KeyboardPacket m_Packet;
        uint32_t       m_Index : 31;
        uint32_t       m_Connected : 1;
    };

    struct Mouse
    {
        MousePacket m_Packet;
        uint32_t    m_Index : 31;
        uint32_t    m_Connected : 1;
    };

    struct TouchDevice
    {
        TouchDevicePacket m_Packet;
        uint32_t          m_Index : 31;
        uint32_t          m_Connected : 1;
    };

    // Devices are held by value, so a device handle points into this record and is valid only as
    // long as the context is.
    struct Context
    {
        Gamepad            m_Gamepads[MAX_GAMEPAD_COUNT];
        Keyboard           m_Keyboards[MAX_KEYBOARD_COUNT];
        Mouse              m_Mice[MAX_MOUSE_COUNT];
        TouchDevice        m_TouchDevices[MAX_TOUCH_DEVICE_COUNT];
        TextPacket         m_TextPacket;
        MarkedTextPacket   m_MarkedTextPacket;
        AccelerationPacket m_AccelerationPacket;
        // May be null, in which case connection reports only update the slot.
        ZVHIDGamepadFunc   m_GamepadConnectivityCallback;
        void*              m_GamepadConnectivityUserdata;
        uint32_t           m_AccelerometerConnected : 1;
        // Update tests the ignore flags every frame; an ignored device's slot is not polled.
        uint32_t           m_IgnoreMouse : 1;
        uint32_t           m_IgnoreKeyboard : 1;
        uint32_t           m_IgnoreGamepads : 1;
        uint32_t           m_IgnoreTouchDevice : 1;
        uint32_t           m_IgnoreAcceleration : 1;
        uint32_t           m_FlipScrollDirection : 1;
    };

    // The initialised context: the target of the window layer's callbacks, null when there is none.
    extern HContext g_Context;
}

#endif
