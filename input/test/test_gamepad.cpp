// Gamepad maps and gamepad bindings through fake joystick devices of the window layer: map
// registration and refused entries, modifiers as a table of raw to mapped values, the radial dead zone,
// and connection edges with the device name.
#include "input/test/input_test_util.h"
#include "zvlib/test/log_capture.h"

using glfwTest::AxisEvent;
using glfwTest::ButtonEvent;

namespace
{
    const float kDT = 1.0f / 60.0f;
    const std::vector<std::string> kNames = { "left", "right", "up", "down", "brake", "gas", "start",
                                              "connected", "disconnected" };

    size_t CountLines(LogCapture& log, const std::string& text)
    {
        size_t n = 0;
        for (const std::string& line : log.Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }
}

class InputGamepad : public inputTest::InputTest
{
protected:
    void BeforeInit() override
    {
        AddDevice("js0", "Fake Pad");
    }

    void SetUp() override
    {
        inputTest::InputTest::SetUp();
        if (HasFatalFailure())
            return;
        inputTest::Loaded<zvInputRSF::GamepadMaps> maps;
        ASSERT_TRUE(inputTest::LoadFixture("pads.gamepadsc", &maps));
        m_RegisterResult = zvInput::RegisterGamepads(m_Input, maps.m_Message);
        m_RegisterLog = m_Log.Lines();
        m_Log.Clear();
        SetBinding("pad");
    }

    // Queues raw events on the device of slot 0 and runs a frame that reads them.
    void Send(std::initializer_list<glfwTest::JsEvent> events)
    {
        glfwTest::FakeDevice& pad = glfwTest::g_FakeDevices[m_Dir / "js0"];
        pad.events.insert(pad.events.end(), events);
        Frame(kDT);
    }

    float Value(uint32_t slot, const char* action)
    {
        zvInput::HGamepadBinding pad = zvInput::GetGamepadBinding(m_Binding, slot);
        return pad ? zvInput::GetValue(pad, Id(action)) : -99.0f;
    }

    LogCapture m_Log;
    std::vector<std::string> m_RegisterLog;
    zvInput::Result m_RegisterResult = zvInput::RESULT_OK;
};

TEST_F(InputGamepad, MapsOutsideThePacketOrTheInputsAreRefused)
{
    EXPECT_EQ(zvInput::RESULT_INVALID_GAMEPAD_MAP, m_RegisterResult);
    std::string all;
    for (const std::string& line : m_RegisterLog)
        all += line;
    const char* refused[] = { "'Bad Axis Pad' refused: entry 1 (input 16, type 0, index 32)",
                              "'Bad Button Pad' refused: entry 0 (input 22, type 1, index 64)",
                              "'Bad Hat Pad' refused: entry 0 (input 23, type 2, index 4)",
                              "'Bad Input Pad' refused: entry 0 (input 27, type 1, index 0)" };
    for (const char* text : refused)
        EXPECT_NE(std::string::npos, all.find(text)) << text << "\n" << all;
    EXPECT_NE(std::string::npos, all.find("Gamepad map for device 'Fake Pad' already registered."));
    EXPECT_EQ(std::string::npos, all.find("Other Pad"));
    EXPECT_EQ(std::string::npos, all.find("Edge Pad"));
    EXPECT_EQ(5u, m_RegisterLog.size()) << all;

    // A refused map is no map: its device is not used.
    AddDevice("js1", "Bad Axis Pad");
    ASSERT_TRUE(FramesUntil(kDT, [&] { return zvHID::IsGamepadConnected(zvHID::GetGamepad(m_Hid, 1)); }));
    EXPECT_TRUE(m_Log.Contains("No gamepad map found for gamepad 1 (Bad Axis Pad), it will not be used."));
    EXPECT_TRUE(zvInput::GetGamepadBinding(m_Binding, 1) == 0);

    // The largest raw numbers are read from inside the packet.
    glfwTest::FakeDevice& edge = AddDevice("js2", "Edge Pad");
    edge.axes = 32;
    edge.events = { AxisEvent(31, -16384, glfwTest::kJsEventInit) };
    ASSERT_TRUE(FramesUntil(kDT, [&] { return zvInput::GetGamepadBinding(m_Binding, 2) != 0; }));
    Frame(kDT);
    EXPECT_NEAR(16384.0f / 32767.0f, Value(2, "gas"), 1e-6); // odd axes point up
    EXPECT_EQ(0.0f, Value(2, "start"));
}

TEST_F(InputGamepad, ModifiersTurnRawAxesIntoValues)
{
    // The first frame connects the pad present at start-up.
    Frame(kDT);
    ASSERT_TRUE(zvInput::GetGamepadBinding(m_Binding, 0) != 0);
    struct Case { int axis; int raw; const char* action; float expect; };
    const Case cases[] = {
        // brake: negate, scale, clamp
        { 2, 32767, "brake", 0.0f }, { 2, -32767, "brake", 1.0f }, { 2, 0, "brake", 0.5f },
        { 2, 16384, "brake", 0.249992371f }, { 2, -32768, "brake", 1.0f },
        // gas: scale only, so the raw value just below -1 gives a value just below 0
        { 4, 32767, "gas", 1.0f }, { 4, 0, "gas", 0.5f }, { 4, -32768, "gas", -1.52590219e-05f },
        // right: clamp only; left: negate and clamp (outside the dead zone)
        { 0, 16384, "right", 0.500015259f }, { 0, 16384, "left", 0.0f },
        { 0, -32767, "right", 0.0f }, { 0, -32767, "left", 1.0f },
    };
    for (const Case& c : cases)
    {
        Send({ AxisEvent(c.axis, c.raw) });
        EXPECT_NEAR(c.expect, Value(0, c.action), 1e-7) << c.action << " raw " << c.raw;
    }
    // brake takes the larger of its trigger axis and its shoulder button.
    Send({ AxisEvent(2, 32767), ButtonEvent(5, 1) });
    EXPECT_EQ(1.0f, Value(0, "brake"));
    Send({ AxisEvent(2, -32767), ButtonEvent(5, 0), ButtonEvent(3, 1) });
    EXPECT_EQ(1.0f, Value(0, "brake"));
    EXPECT_EQ(1.0f, Value(0, "start"));
    EXPECT_TRUE(zvInput::Pressed(zvInput::GetGamepadBinding(m_Binding, 0), Id("start")));
}

TEST_F(InputGamepad, RadialDeadZoneZeroesBothStickAxes)
{
    Frame(kDT);
    struct Case { int x, y; float left, right, up, down; };
    const float r4 = 13107.0f / 32767.0f, r5 = 5000.0f / 32767.0f, r6 = 6555.0f / 32767.0f;
    const Case cases[] = {
        { 3277, 3277, 0, 0, 0, 0 },     // (0.1, 0.1) inside a radius of 0.2
        { 6554, 0, 0, 0, 0, 0 },        // on the edge: still inside
        { 6555, 0, 0, r6, 0, 0 },       // just outside
        { 4000, 4000, 0, 0, 0, 0 },     // 0.17 from the centre
        { 5000, 5000, 0, r5, 0, r5 },   // 0.22: both axes pass (the vertical one points up)
        { -13107, 0, r4, 0, 0, 0 },
        { 0, -13107, 0, 0, r4, 0 },
    };
    for (const Case& c : cases)
    {
        Send({ AxisEvent(0, c.x), AxisEvent(1, c.y) });
        const std::string where = std::to_string(c.x) + "," + std::to_string(c.y);
        EXPECT_NEAR(c.left, Value(0, "left"), 1e-7) << where;
        EXPECT_NEAR(c.right, Value(0, "right"), 1e-7) << where;
        EXPECT_NEAR(c.up, Value(0, "up"), 1e-7) << where;
        EXPECT_NEAR(c.down, Value(0, "down"), 1e-7) << where;
    }
    // The trigger axes lie outside every stick: small values pass.
    Send({ AxisEvent(4, -32000) });
    EXPECT_NEAR((1.0f - 32000.0f / 32767.0f) * 0.5f, Value(0, "gas"), 1e-7);
}

TEST_F(InputGamepad, ConnectionsGiveTheConnectedActionWithTheDeviceName)
{
    // The pad present at start-up connects on the first frame. Its resting triggers read 0.5: never
    // pressed, but a positive value repeats, at once and then every interval.
    Frame(kDT);
    std::map<std::string, std::string> expect = { { "pad0/connected", "0 connected=Fake Pad" },
                                                  { "pad0/gas", "0.5 repeated" }, { "pad0/brake", "0.5 repeated" } };
    EXPECT_EQ(expect, Active(kNames));
    Frame(kDT);
    expect = { { "pad0/gas", "0.5" }, { "pad0/brake", "0.5" } };
    EXPECT_EQ(expect, Active(kNames));

    // A second pad plugged in later gets its own binding on the next frames.
    glfwTest::FakeDevice& late = AddDevice("js4", "Fake Pad");
    late.events = { AxisEvent(2, -32767, glfwTest::kJsEventInit) };
    std::map<std::string, std::string> seen;
    ASSERT_TRUE(FramesUntil(kDT, [&] {
        seen = Active(kNames);
        return seen.count("pad1/connected") != 0;
    }));
    EXPECT_EQ("0 connected=Fake Pad", seen["pad1/connected"]);
    EXPECT_EQ("1 pressed repeated", seen["pad1/brake"]);
    const zvInput::Action* connected = zvInput::GetAction(zvInput::GetGamepadBinding(m_Binding, 1), Id("connected"));
    EXPECT_EQ(1u, connected->m_IsGamepad);
    EXPECT_EQ(1u, connected->m_GamepadIndex);
    Frame(kDT);
    EXPECT_EQ(0u, Active(kNames).count("pad1/connected"));

    // Unplugged: one frame with the disconnected action, then nothing of that pad.
    RemoveDevice("js4");
    ASSERT_TRUE(FramesUntil(kDT, [&] {
        seen = Active(kNames);
        return seen.count("pad1/disconnected") != 0;
    }));
    EXPECT_EQ("0 disconnected", seen["pad1/disconnected"]);
    Frame(kDT);
    seen = Active(kNames);
    EXPECT_EQ(0u, seen.count("pad1/disconnected"));
    EXPECT_EQ(0u, seen.count("pad1/gas"));

    // Plugged in again: the same binding restarts and connects anew.
    AddDevice("js4", "Fake Pad");
    ASSERT_TRUE(FramesUntil(kDT, [&] { return Active(kNames).count("pad1/connected") != 0; }));

    // A pad without a map is not used.
    AddDevice("js6", "Mystery Pad");
    ASSERT_TRUE(FramesUntil(kDT, [&] { return zvHID::IsGamepadConnected(zvHID::GetGamepad(m_Hid, 2)); }));
    EXPECT_TRUE(m_Log.Contains("No gamepad map found for gamepad 2 (Mystery Pad), it will not be used."));
    EXPECT_TRUE(zvInput::GetGamepadBinding(m_Binding, 2) == 0);
}

// The engine's built-in map on a pad of its device name: the driver reports a stick pushed up as a
// negative axis 1, and the game must read it as up.
class InputShippedGamepadMap : public inputTest::InputTest
{
protected:
    void BeforeInit() override { AddDevice("js0", "Generic X-Box pad"); }

    void SetUp() override
    {
        inputTest::InputTest::SetUp();
        if (HasFatalFailure())
            return;
        inputTest::Loaded<zvInputRSF::GamepadMaps> maps;
        ASSERT_TRUE(inputTest::LoadFixture("default.gamepadsc", &maps));
        ASSERT_EQ(zvInput::RESULT_OK, zvInput::RegisterGamepads(m_Input, maps.m_Message));
        SetBinding("pad");
    }
};

TEST_F(InputShippedGamepadMap, StickDirectionsReadAsPushed)
{
    Frame(kDT);
    zvInput::HGamepadBinding pad = zvInput::GetGamepadBinding(m_Binding, 0);
    ASSERT_TRUE(pad != 0);
    struct Case { const char* where; int x, y; float left, right, up, down; };
    const Case cases[] = {
        { "up", 0, -32767, 0, 0, 1, 0 },
        { "down", 0, 32767, 0, 0, 0, 1 },
        { "left", -32767, 0, 1, 0, 0, 0 },
        { "right", 32767, 0, 0, 1, 0, 0 },
    };
    glfwTest::FakeDevice& device = glfwTest::g_FakeDevices[m_Dir / "js0"];
    for (const Case& c : cases)
    {
        device.events.push_back(AxisEvent(0, c.x));
        device.events.push_back(AxisEvent(1, c.y));
        Frame(kDT);
        EXPECT_EQ(c.left, zvInput::GetValue(pad, Id("left"))) << c.where;
        EXPECT_EQ(c.right, zvInput::GetValue(pad, Id("right"))) << c.where;
        EXPECT_EQ(c.up, zvInput::GetValue(pad, Id("up"))) << c.where;
        EXPECT_EQ(c.down, zvInput::GetValue(pad, Id("down"))) << c.where;
    }
}
