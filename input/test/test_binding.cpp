// Input bindings driven by real X input on Xvfb (xdotool) at a fixed frame time: key repeat timing,
// the wheel, typed text, the set of active actions after mixed input, and descriptions refused.
#include <math.h>

#include "input/test/input_test_util.h"
#include "zvlib/test/log_capture.h"

#include <X11/keysym.h>

namespace
{
    // No repeat time falls near a frame boundary with this step (the nearest is 0.05 frames away).
    const float kDT = 0.037f;
    const std::vector<std::string> kNames = { "jump", "fire", "zoom_in", "zoom_out", "click", "aim",
                                              "touch", "type", "compose" };
}

class InputBinding : public inputTest::InputTest
{
protected:
    void SetUp() override
    {
        inputTest::InputTest::SetUp();
        if (HasFatalFailure())
            return;
        // Held keys stay held: no server repeats between the frames.
        XAutoRepeatOff(m_Peer);
        XSync(m_Peer, False);
        SetBinding("desktop");
        // The pointer rests inside the window before the first frame.
        ASSERT_TRUE(Xdotool("mousemove 10 10"));
        ASSERT_TRUE(glfwTest::PollUntil([] {
            int x = 0, y = 0;
            glfwGetMousePos(&x, &y);
            return x == 10 && y == 10;
        }));
        Frame(kDT);
        Frame(kDT);
    }
};

TEST_F(InputBinding, HeldKeyRepeatsAfterTheDelayThenEveryInterval)
{
    ASSERT_TRUE(Xdotool("keydown a"));
    ASSERT_TRUE(FramesUntil(kDT, [&] { return zvInput::GetValue(m_Binding, Id("jump")) != 0.0f; }));
    // The first frame that sees the key.
    EXPECT_TRUE(zvInput::Pressed(m_Binding, Id("jump")));
    EXPECT_TRUE(zvInput::Repeated(m_Binding, Id("jump")));
    EXPECT_EQ(1.0f, zvInput::GetValue(m_Binding, Id("jump")));

    // Repeat n (from 0) is due at 0.5 + 0.2 n seconds after the press: it fires on the first frame at
    // or past that time.
    const int frames = 70;
    std::vector<int> expect;
    for (int n = 0;; ++n)
    {
        int frame = (int)ceil((0.5 + 0.2 * n) / (double)kDT);
        if (frame > frames)
            break;
        expect.push_back(frame);
    }
    std::vector<int> seen;
    for (int f = 1; f <= frames; ++f)
    {
        Frame(kDT);
        if (zvInput::Repeated(m_Binding, Id("jump")))
            seen.push_back(f);
        ASSERT_FALSE(zvInput::Pressed(m_Binding, Id("jump"))) << f;
        ASSERT_EQ(1.0f, zvInput::GetValue(m_Binding, Id("jump"))) << f;
    }
    EXPECT_EQ(expect, seen);
    EXPECT_EQ(14, expect[0]);

    // A second key of the same action changes nothing while the first is held.
    ASSERT_TRUE(Xdotool("keydown b"));
    ASSERT_TRUE(glfwTest::PollUntil([] { return glfwGetKey('B') == 1; }));
    Frame(kDT);
    EXPECT_FALSE(zvInput::Pressed(m_Binding, Id("jump")));
    ASSERT_TRUE(Xdotool("keyup a"));
    ASSERT_TRUE(glfwTest::PollUntil([] { return glfwGetKey('A') == 0; }));
    Frame(kDT);
    EXPECT_EQ(1.0f, zvInput::GetValue(m_Binding, Id("jump")));
    EXPECT_FALSE(zvInput::Released(m_Binding, Id("jump")));

    // Released on the frame the last key goes up, and only then.
    ASSERT_TRUE(Xdotool("keyup b"));
    ASSERT_TRUE(FramesUntil(kDT, [&] { return zvInput::GetValue(m_Binding, Id("jump")) == 0.0f; }));
    EXPECT_TRUE(zvInput::Released(m_Binding, Id("jump")));
    EXPECT_FALSE(zvInput::Repeated(m_Binding, Id("jump")));
    Frame(kDT);
    EXPECT_FALSE(zvInput::Released(m_Binding, Id("jump")));
    EXPECT_EQ(0u, Active(kNames).count("jump"));
}

TEST_F(InputBinding, ThreeWheelClicksInOneFrameGiveWheelUpOne)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Xdotool("click 4"));
    ASSERT_TRUE(glfwTest::PollUntil([] { return glfwGetMouseWheel() == 3; }));
    Frame(kDT);
    EXPECT_EQ(1.0f, zvInput::GetValue(m_Binding, Id("zoom_in")));
    EXPECT_TRUE(zvInput::Pressed(m_Binding, Id("zoom_in")));
    EXPECT_EQ(0.0f, zvInput::GetValue(m_Binding, Id("zoom_out")));
    Frame(kDT);
    EXPECT_EQ(0.0f, zvInput::GetValue(m_Binding, Id("zoom_in")));
    EXPECT_TRUE(zvInput::Released(m_Binding, Id("zoom_in")));

    ASSERT_TRUE(Xdotool("click 5"));
    ASSERT_TRUE(glfwTest::PollUntil([] { return glfwGetMouseWheel() == 2; }));
    Frame(kDT);
    EXPECT_EQ(0.0f, zvInput::GetValue(m_Binding, Id("zoom_in")));
    EXPECT_EQ(1.0f, zvInput::GetValue(m_Binding, Id("zoom_out")));
}

TEST_F(InputBinding, TypedNonAsciiTextReachesTheTextActionAsUtf8)
{
    // Characters off the keyboard go on keys that have no symbol, as another layout would place them
    // (xdotool's own remapping is undone before the layer reads the keys).
    const KeySym symbols[] = { XK_eacute, XK_Cyrillic_zhe, XK_EuroSign };
    const std::string typed = "a\xC3\xA9\xD0\xB6\xE2\x82\xAC"; // a, e acute, zhe, euro sign
    int min_code, max_code;
    XDisplayKeycodes(m_Peer, &min_code, &max_code);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(m_Peer, (KeyCode)min_code, max_code - min_code + 1, &per_code);
    std::vector<int> spare;
    for (int code = max_code; code >= min_code && spare.size() < 3; --code)
    {
        bool empty = true;
        for (int i = 0; i < per_code; ++i)
            empty = empty && map[(code - min_code) * per_code + i] == NoSymbol;
        if (empty)
            spare.push_back(code);
    }
    XFree(map);
    ASSERT_EQ(3u, spare.size());
    for (int i = 0; i < 3; ++i)
    {
        KeySym both[2] = { symbols[i], symbols[i] };
        XChangeKeyboardMapping(m_Peer, spare[i], 2, both, 1);
    }
    XSync(m_Peer, False);
    glfwTest::PollFor(50); // the layer hears of the new mapping

    Tap(XK_a);
    for (int code : spare)
    {
        XTestFakeKeyEvent(m_Peer, (unsigned int)code, True, CurrentTime);
        XTestFakeKeyEvent(m_Peer, (unsigned int)code, False, CurrentTime);
    }
    XSync(m_Peer, False);
    std::string text;
    ASSERT_TRUE(FramesUntil(kDT, [&] {
        zvInput::Action* action = zvInput::GetAction(m_Binding, Id("type"));
        if (action->m_HasText)
            text += std::string(action->m_Text, action->m_TextCount);
        return text.size() >= typed.size();
    }, 2000)) << text;
    EXPECT_EQ(typed, text);
    // The text reached the action once.
    Frame(kDT);
    EXPECT_EQ(0u, zvInput::GetAction(m_Binding, Id("type"))->m_HasText);
    EXPECT_EQ(0u, zvInput::GetAction(m_Binding, Id("type"))->m_TextCount);
    EXPECT_EQ(0u, zvInput::GetAction(m_Binding, Id("compose"))->m_HasText);
}

TEST_F(InputBinding, ActiveActionsAfterMixedInput)
{
    // Everything lands before one frame: a key, both buttons, a wheel click, a character and a move.
    ASSERT_TRUE(Xdotool("keydown a mousedown 1 mousedown 3 click 4 type x"));
    ASSERT_TRUE(Xdotool("mousemove 30 45"));
    ASSERT_TRUE(glfwTest::PollUntil([] {
        int x = 0, y = 0;
        glfwGetMousePos(&x, &y);
        return glfwGetKey('A') == 1 && glfwGetMouseButton(GLFW_MOUSE_BUTTON_LEFT) == 1 &&
               glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT) == 1 && glfwGetMouseWheel() == 1 && x == 30 && y == 45;
    }));
    Frame(kDT);
    // "aim" holds the right button: its touch trigger leaves it alone while there are no touches.
    const std::map<std::string, std::string> first = {
        { "0", "0" },
        { "jump", "1 pressed repeated" },
        { "click", "1 pressed repeated" },
        { "aim", "1 pressed repeated" },
        { "zoom_in", "1 pressed repeated" },
        { "type", "0 text=ax" }, // the held key typed its character too
    };
    EXPECT_EQ(first, Active(kNames));
    const zvInput::Action* pointer = zvInput::GetAction(m_Binding, 0);
    EXPECT_EQ(20, pointer->m_DX);
    EXPECT_EQ(35, pointer->m_DY);
    EXPECT_EQ(30, zvInput::GetAction(m_Binding, Id("jump"))->m_X);
    EXPECT_EQ(45, zvInput::GetAction(m_Binding, Id("jump"))->m_Y);

    // Next frame: held inputs stay, edges end, the pointer rests.
    Frame(kDT);
    const std::map<std::string, std::string> second = {
        { "jump", "1" },
        { "click", "1" },
        { "aim", "1" },
        { "zoom_in", "0 released" },
    };
    EXPECT_EQ(second, Active(kNames));
    ASSERT_TRUE(Xdotool("keyup a mouseup 1 mouseup 3"));
}

// Descriptions that name more actions than a binding holds or inputs outside their tables are refused
// with an error, and the binding keeps what it had.
TEST_F(InputBinding, RefusedDescriptionsLeaveTheBindingAsItWas)
{
    struct Case
    {
        const char*      what;
        uint32_t         distinct; // key triggers with this many distinct actions
        uint32_t         repeats;  // and this many more that repeat the first action
        const char*      fixture;  // or this description
        zvInput::Result  expect;
        const char*      log;
    };
    const Case cases[] = {
        { "255 actions fill the table", 255, 40, 0, zvInput::RESULT_OK, 0 },
        { "256 actions", 256, 0, 0, zvInput::RESULT_TOO_MANY_ACTIONS, "256 distinct actions" },
        { "unknown key", 0, 0, "unknown_key", zvInput::RESULT_INVALID_INPUT, "key trigger 1 (action 'beyond')" },
        { "unknown gamepad input", 0, 0, "unknown_gamepad_input", zvInput::RESULT_INVALID_INPUT,
          "gamepad trigger 1 (action 'beyond')" },
    };
    for (const Case& c : cases)
    {
        SetBinding("desktop");
        std::vector<std::string> names;
        std::vector<zvInputRSF::KeyTrigger> keys;
        for (uint32_t i = 0; i < c.distinct + c.repeats; ++i)
            names.push_back("action" + std::to_string(i < c.distinct ? i : 0));
        for (const std::string& n : names)
            keys.push_back({ zvInputRSF::KEY_Z, n.c_str() });
        zvInputRSF::InputBinding many = {};
        many.m_KeyTrigger.m_Data = keys.data();
        many.m_KeyTrigger.m_Count = (uint32_t)keys.size();
        // With mouse and text triggers action 0 is inserted again into a full table.
        zvInputRSF::MouseTrigger wheel = { zvInputRSF::MOUSE_WHEEL_UP, "action0" };
        zvInputRSF::TextTrigger text = { zvInputRSF::TEXT, "action1" };
        many.m_MouseTrigger.m_Data = &wheel;
        many.m_MouseTrigger.m_Count = 1;
        many.m_TextTrigger.m_Data = &text;
        many.m_TextTrigger.m_Count = 1;

        inputTest::Loaded<zvInputRSF::InputBinding> loaded;
        const zvInputRSF::InputBinding* description = &many;
        if (c.fixture)
        {
            ASSERT_TRUE(inputTest::LoadFixture(std::string(c.fixture) + ".input_bindingc", &loaded));
            description = loaded.m_Message;
        }
        LogCapture log;
        EXPECT_EQ(c.expect, zvInput::SetBinding(m_Binding, description)) << c.what;
        if (c.expect == zvInput::RESULT_OK)
        {
            EXPECT_TRUE(zvInput::GetAction(m_Binding, Id("action254")) != 0) << c.what;
            EXPECT_TRUE(zvInput::GetAction(m_Binding, 0) != 0) << c.what;
            EXPECT_TRUE(zvInput::GetAction(m_Binding, Id("jump")) == 0) << c.what;
            Frame(kDT);
            continue;
        }
        EXPECT_TRUE(log.Contains(c.log)) << c.what;
        EXPECT_TRUE(zvInput::GetAction(m_Binding, Id("jump")) != 0) << c.what;
        EXPECT_TRUE(zvInput::GetAction(m_Binding, Id("action3")) == 0) << c.what;
        Frame(kDT);
    }
}
