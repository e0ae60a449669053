// Joysticks through the real joystick code with fake devices: a function table stands in for open,
// ioctl, read and close of the device files and answers the joystick driver's queries, while the
// hot-plug watch runs with inotify on a temporary directory.
#include "glfw/test/fake_joystick.h"
#include "glfw/test/glfw_test_util.h"

using glfwTest::FakeDevice;
using glfwTest::JsEvent;

namespace
{
    auto& g_Devices = glfwTest::g_FakeDevices;
    auto& g_Open = glfwTest::g_FakeOpen;
    const GLFWjoystickio& kFakeIO = glfwTest::kFakeJoystickIO;

    JsEvent Axis(int number, int value, int flags = 0) { return glfwTest::AxisEvent(number, value, flags); }
    JsEvent Button(int number, int value, int flags = 0) { return glfwTest::ButtonEvent(number, value, flags); }

    struct Plug
    {
        int joystick, connected;
        bool operator==(const Plug& o) const { return joystick == o.joystick && connected == o.connected; }
    };
    std::vector<Plug> g_Plugs;
    void OnGamepad(int joystick, int connected) { g_Plugs.push_back({ joystick, connected }); }
}

class GlfwJoystick : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Xvfb.Ok()) << m_Xvfb.Error();
        m_DisplayEnv.reset(new zvTest::ScopedEnv("DISPLAY", m_Xvfb.Display().c_str()));
        g_Devices.clear();
        g_Plugs.clear();
        glfwSetJoystickDevices(m_Dir.Path().c_str(), (m_Dir / "legacy-js").c_str(), &kFakeIO);
    }

    void TearDown() override
    {
        glfwTerminate();
        EXPECT_TRUE(g_Open.empty()) << "every device file is closed";
        m_Xvfb.Stop();
    }

    // A device file in the watched directory (made now: after glfwInit a hot-plug), with its fake device.
    FakeDevice& AddDevice(const std::string& name)
    {
        FakeDevice& d = g_Devices[m_Dir / name];
        m_Dir.Write(name, "");
        return d;
    }

    void InitWithWindow()
    {
        ASSERT_EQ(1, glfwInit());
        glfwOpenWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        ASSERT_EQ(1, glfwOpenWindow(64, 64, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
        ASSERT_EQ(1, glfwSetGamepadCallback(OnGamepad));
    }

    // Hot-plug events are read when slot 0 is asked whether it is present.
    bool WaitForPlugs(size_t count)
    {
        int64_t deadline = zvTest::MonotonicMs() + 3000;
        while (g_Plugs.size() < count && zvTest::MonotonicMs() < deadline)
        {
            glfwGetJoystickParam(0, GLFW_PRESENT);
            usleep(1000);
        }
        return g_Plugs.size() == count;
    }

    zvTest::Xvfb m_Xvfb;
    std::unique_ptr<zvTest::ScopedEnv> m_DisplayEnv;
    zvTest::TempDir m_Dir{ "glfw_joystick" };
};

TEST_F(GlfwJoystick, ScanTakesDevicesInOrder)
{
    AddDevice("js0").name = std::string(80, 'N'); // longer than the device id holds
    AddDevice("js1").version = 0x000800;          // too old a driver
    AddDevice("js3").axes = 2;
    AddDevice("js4").version = -1;                // a failed query repeats the last answer (accepted)
    FakeDevice& legacy = g_Devices[m_Dir / "legacy-js0"];
    legacy.buttons = 3;
    AddDevice("js2").axes = 200;                  // more than 127 axes: unusable
    ASSERT_EQ(1, glfwInit());

    EXPECT_EQ(1, g_Devices[m_Dir / "js1"].closed);
    EXPECT_EQ(1, g_Devices[m_Dir / "js2"].closed);
    struct Slot { int present, axes, buttons, input_id; };
    const Slot slots[] = { { 1, 6, 12, 0 }, { 1, 2, 12, 3 }, { 1, 6, 12, 4 }, { 1, 6, 3, -1 }, { 0, 0, 0, -1 } };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(slots[i].present, glfwGetJoystickParam(i, GLFW_PRESENT)) << i;
        EXPECT_EQ(slots[i].axes, glfwGetJoystickParam(i, GLFW_AXES)) << i;
        EXPECT_EQ(slots[i].buttons, glfwGetJoystickParam(i, GLFW_BUTTONS)) << i;
        EXPECT_EQ(slots[i].input_id, _glfwJoy[i].InputId) << i;
        EXPECT_EQ(0, glfwGetJoystickParam(i, GLFW_HATS)) << i;
    }
    EXPECT_EQ(0, glfwGetJoystickParam(-1, GLFW_PRESENT));
    EXPECT_EQ(0, glfwGetJoystickParam(16, GLFW_PRESENT));

    char* id = 0;
    ASSERT_EQ(1, glfwGetJoystickDeviceId(0, &id));
    EXPECT_EQ(std::string(63, 'N'), id);
    ASSERT_EQ(1, glfwGetJoystickDeviceId(1, &id));
    EXPECT_STREQ("Fake Pad", id);
    EXPECT_EQ(0, glfwGetJoystickDeviceId(4, &id));
}

TEST_F(GlfwJoystick, AxesButtonsAndHats)
{
    FakeDevice& pad = AddDevice("js0");
    pad.events = { Axis(0, 0, glfwTest::kJsEventInit), Button(2, 1, glfwTest::kJsEventInit), Axis(0, 32767), Axis(1, 32767),
                   Axis(2, -32768), Axis(3, -16384), Axis(9, 100), Button(5, 1), Button(5, 0), Button(7, 3),
                   Button(40, 1), JsEvent{ 0, 1, 4, 0 } };
    ASSERT_EQ(1, glfwInit());

    float pos[8];
    for (float& p : pos)
        p = 9.0f;
    ASSERT_EQ(6, glfwGetJoystickPos(0, pos, 8));
    EXPECT_EQ(1.0f, pos[0]);
    EXPECT_EQ(-1.0f, pos[1]);        // vertical axes point up
    EXPECT_LT(pos[2], -1.0f);        // -32768 / 32767
    EXPECT_FLOAT_EQ(16384.0f / 32767.0f, pos[3]);
    EXPECT_EQ(0.0f, pos[4]);
    EXPECT_EQ(0.0f, pos[6]);         // beyond the device's axes: zeroed
    EXPECT_EQ(0.0f, pos[7]);

    unsigned char buttons[16];
    memset(buttons, 9, sizeof(buttons));
    ASSERT_EQ(12, glfwGetJoystickButtons(0, buttons, 16));
    const unsigned char expect[16] = { 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(0, memcmp(expect, buttons, 16));
    ASSERT_EQ(2, glfwGetJoystickPos(0, pos, 2));

    unsigned char hats[4] = { 7, 7, 7, 7 };
    EXPECT_EQ(0, glfwGetJoystickHats(0, hats, 4));
    EXPECT_EQ(0, hats[0] | hats[1] | hats[2] | hats[3]);

    // An absent slot reads nothing and zeroes the caller's buffers.
    pos[0] = 5.0f;
    buttons[0] = 5;
    EXPECT_EQ(0, glfwGetJoystickPos(3, pos, 1));
    EXPECT_EQ(0.0f, pos[0]);
    EXPECT_EQ(0, glfwGetJoystickButtons(3, buttons, 1));
    EXPECT_EQ(0, buttons[0]);
}

TEST_F(GlfwJoystick, HotPlugReportsSlotIndices)
{
    AddDevice("js0");
    InitWithWindow();

    // js5 arrives while slot 0 is taken: it takes slot 1, and the callback names slot 1.
    AddDevice("js5").axes = 4;
    m_Dir.Write("event3", ""); // not a joystick device
    // Only slot 0's presence check reads hot-plug events.
    glfwTest::PollFor(50);
    EXPECT_EQ(0, glfwGetJoystickParam(1, GLFW_PRESENT));
    ASSERT_TRUE(WaitForPlugs(1));
    EXPECT_EQ((Plug{ 1, 1 }), g_Plugs[0]);
    EXPECT_EQ(1, glfwGetJoystickParam(1, GLFW_PRESENT));
    EXPECT_EQ(4, glfwGetJoystickParam(1, GLFW_AXES));
    EXPECT_EQ(5, _glfwJoy[1].InputId);
    // An attribute change of a device already held takes nothing new.
    chmod((m_Dir / "js5").c_str(), 0600);
    glfwGetJoystickParam(0, GLFW_PRESENT);
    EXPECT_EQ(1, g_Devices[m_Dir / "js5"].opened);

    m_Dir.Remove("js5");
    ASSERT_TRUE(WaitForPlugs(2));
    EXPECT_EQ((Plug{ 1, 0 }), g_Plugs[1]);
    EXPECT_EQ(0, glfwGetJoystickParam(1, GLFW_PRESENT));
    EXPECT_EQ(1, g_Devices[m_Dir / "js5"].closed);

    // A later device takes the lowest free slot again.
    AddDevice("js9");
    ASSERT_TRUE(WaitForPlugs(3));
    EXPECT_EQ((Plug{ 1, 1 }), g_Plugs[2]);
}

TEST_F(GlfwJoystick, NoSlotLeftForASeventeenthDevice)
{
    for (int i = 0; i < 16; ++i)
        AddDevice("js" + std::to_string(i));
    InitWithWindow();
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(1, glfwGetJoystickParam(i, GLFW_PRESENT)) << i;

    AddDevice("js16");
    AddDevice("js0x"); // no number
    m_Dir.Remove("js3");
    ASSERT_TRUE(WaitForPlugs(1)); // the removal only
    EXPECT_EQ((Plug{ 3, 0 }), g_Plugs[0]);
    EXPECT_EQ(0, g_Devices[m_Dir / "js16"].opened);
    EXPECT_EQ(0, g_Devices[m_Dir / "js0x"].opened);
}
