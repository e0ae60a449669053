// The HID layer over the real window layer: keys, buttons, pointer and wheel from XTest input on Xvfb,
// typed characters, and gamepads through fake joystick devices (capped counts, connection edges, the
// connectivity callback on hot-plug).
#include <vector>

#include "hid/test/hid_test_util.h"

#include <X11/keysym.h>

using glfwTest::AxisEvent;
using glfwTest::ButtonEvent;

namespace
{
    struct Plug
    {
        uint32_t index;
        bool     connected;
        bool     edge_raised; // the slot's edge flag was already up when the callback ran
    };
    std::vector<Plug> g_Plugs;

    void OnGamepad(uint32_t index, bool connected, void* user_data)
    {
        zvHID::HContext context = (zvHID::HContext)user_data;
        zvHID::GamepadPacket packet;
        // A read here would consume the edge: peek through a copy of the slot instead.
        zvHID::HGamepad gamepad = zvHID::GetGamepad(context, (uint8_t)index);
        packet = *(zvHID::GamepadPacket*)gamepad; // the packet leads the record
        g_Plugs.push_back({ index, connected, connected ? packet.m_GamepadConnected : packet.m_GamepadDisconnected });
    }
}

class HidDevices : public hidTest::HidTest
{
protected:
    void BeforeInit() override
    {
        g_Plugs.clear();
        glfwTest::FakeDevice& pad = AddDevice("js0", "Big Pad");
        pad.axes = 40;
        pad.buttons = 40;
        pad.events = { AxisEvent(0, 32767, glfwTest::kJsEventInit), AxisEvent(31, -32767, glfwTest::kJsEventInit),
                       AxisEvent(35, 32767, glfwTest::kJsEventInit), ButtonEvent(31, 1, glfwTest::kJsEventInit),
                       ButtonEvent(35, 1, glfwTest::kJsEventInit) };
        m_HidParams.m_GamepadConnectivityCallback = OnGamepad;
        m_HidParams.m_FlipScrollDirection = 1;
    }
};

TEST_F(HidDevices, KeysButtonsPointerAndFlippedWheel)
{
    zvHID::SetGamepadFuncUserdata(m_Hid, m_Hid);
    MoveTo(40, 50); // into the window, which lies at the screen's origin
    Key(XK_a, true);
    Button(3, true); // the right button
    Button(4, true);
    Button(4, false);
    Button(4, true);
    Button(4, false);
    zvHID::MousePacket mouse;
    zvHID::KeyboardPacket keys;
    ASSERT_TRUE(glfwTest::PollUntil([&] {
        zvHID::Update(m_Hid);
        return zvHID::GetKeyboardPacket(zvHID::GetKeyboard(m_Hid, 0), &keys) &&
               zvHID::GetMousePacket(zvHID::GetMouse(m_Hid, 0), &mouse) && zvHID::GetKey(&keys, zvHID::KEY_A) &&
               mouse.m_Wheel == -2 && mouse.m_PositionX == 40;
    }));
    EXPECT_FALSE(zvHID::GetKey(&keys, zvHID::KEY_B));
    EXPECT_TRUE(zvHID::GetMouseButton(&mouse, zvHID::MOUSE_BUTTON_RIGHT));
    EXPECT_FALSE(zvHID::GetMouseButton(&mouse, zvHID::MOUSE_BUTTON_LEFT));
    EXPECT_EQ(50, mouse.m_PositionY);

    Key(XK_a, false);
    Button(3, false);
    ASSERT_TRUE(glfwTest::PollUntil([&] {
        zvHID::Update(m_Hid);
        zvHID::GetKeyboardPacket(zvHID::GetKeyboard(m_Hid, 0), &keys);
        zvHID::GetMousePacket(zvHID::GetMouse(m_Hid, 0), &mouse);
        return !zvHID::GetKey(&keys, zvHID::KEY_A) && !zvHID::GetMouseButton(&mouse, zvHID::MOUSE_BUTTON_RIGHT);
    }));

    // Typed characters accumulate until read: the "a" is still there.
    Tap(XK_h);
    Tap(XK_i);
    zvHID::TextPacket text;
    std::string typed;
    ASSERT_TRUE(glfwTest::PollUntil([&] {
        zvHID::Update(m_Hid);
        if (zvHID::GetTextPacket(m_Hid, &text))
            typed += std::string(text.m_Text, text.m_Size);
        return typed.size() >= 3;
    }));
    EXPECT_EQ("ahi", typed);
    // The window layer has no touches and no accelerometer here; the touch device is still there.
    zvHID::TouchDevicePacket touches;
    ASSERT_TRUE(zvHID::GetTouchDevicePacket(zvHID::GetTouchDevice(m_Hid, 0), &touches));
    EXPECT_EQ(0u, touches.m_TouchCount);
    EXPECT_FALSE(zvHID::IsAccelerometerConnected(m_Hid));
}

TEST_F(HidDevices, GamepadCountsAreCappedAndTheConnectionEdgeIsReadOnce)
{
    zvHID::Update(m_Hid);
    zvHID::HGamepad pad = zvHID::GetGamepad(m_Hid, 0);
    ASSERT_TRUE(zvHID::IsGamepadConnected(pad));
    EXPECT_EQ(32u, zvHID::GetGamepadAxisCount(pad));
    EXPECT_EQ(32u, zvHID::GetGamepadButtonCount(pad));
    EXPECT_EQ(0u, zvHID::GetGamepadHatCount(pad));
    const char* name = 0;
    zvHID::GetGamepadDeviceName(pad, &name);
    EXPECT_STREQ("Big Pad", name);
    name = 0;
    zvHID::GetGamepadDeviceName(zvHID::GetGamepad(m_Hid, 1), &name);
    EXPECT_EQ(nullptr, name);

    zvHID::GamepadPacket packet;
    ASSERT_TRUE(zvHID::GetGamepadPacket(pad, &packet));
    EXPECT_TRUE(packet.m_GamepadConnected);
    EXPECT_FALSE(packet.m_GamepadDisconnected);
    EXPECT_EQ(1.0f, packet.m_Axis[0]);
    EXPECT_EQ(1.0f, packet.m_Axis[31]); // odd axes point up
    EXPECT_TRUE(zvHID::GetGamepadButton(&packet, 31));
    EXPECT_FALSE(zvHID::GetGamepadButton(&packet, 35)); // beyond the 32 buttons read
    ASSERT_TRUE(zvHID::GetGamepadPacket(pad, &packet));
    EXPECT_FALSE(packet.m_GamepadConnected);
    zvHID::Update(m_Hid);
    ASSERT_TRUE(zvHID::GetGamepadPacket(pad, &packet));
    EXPECT_FALSE(packet.m_GamepadConnected);
    EXPECT_TRUE(g_Plugs.empty()); // present at start-up: no callback
}

TEST_F(HidDevices, HotPlugCallsTheCallbackBeforeTheEdgeRises)
{
    zvHID::SetGamepadFuncUserdata(m_Hid, m_Hid);
    zvHID::Update(m_Hid);
    AddDevice("js7", "Late Pad").events = { AxisEvent(2, -32767, glfwTest::kJsEventInit) };
    ASSERT_TRUE(glfwTest::PollUntil([&] {
        zvHID::Update(m_Hid);
        return !g_Plugs.empty();
    }));
    ASSERT_EQ(1u, g_Plugs.size());
    EXPECT_EQ(1u, g_Plugs[0].index); // the lowest free slot
    EXPECT_TRUE(g_Plugs[0].connected);
    EXPECT_FALSE(g_Plugs[0].edge_raised);
    zvHID::HGamepad late = zvHID::GetGamepad(m_Hid, 1);
    EXPECT_TRUE(zvHID::IsGamepadConnected(late));
    zvHID::GamepadPacket packet;
    ASSERT_TRUE(zvHID::GetGamepadPacket(late, &packet));
    EXPECT_TRUE(packet.m_GamepadConnected);
    EXPECT_EQ(-1.0f, packet.m_Axis[2]);

    RemoveDevice("js7");
    ASSERT_TRUE(glfwTest::PollUntil([&] {
        zvHID::Update(m_Hid);
        return g_Plugs.size() == 2;
    }));
    EXPECT_FALSE(g_Plugs[1].connected);
    EXPECT_FALSE(zvHID::IsGamepadConnected(late));
    ASSERT_TRUE(zvHID::GetGamepadPacket(late, &packet));
    EXPECT_TRUE(packet.m_GamepadDisconnected);
    EXPECT_FALSE(packet.m_GamepadConnected);
    EXPECT_EQ(-1.0f, packet.m_Axis[2]); // the last state stays
}
