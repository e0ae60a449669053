// Keyboard and mouse input through XTest on Xvfb: key codes of the key table, characters with the
// keyboard state applied, auto-repeat, sticky keys, focus loss, buttons, wheel and pointer motion.
#include <string.h>

#include <vector>

#include "glfw/test/glfw_test_util.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

using glfwTest::PollFor;
using glfwTest::PollUntil;

namespace
{
    struct Event
    {
        int a, b;
        bool operator==(const Event& o) const { return a == o.a && b == o.b; }
    };
    std::vector<Event> g_Keys, g_Chars, g_Buttons, g_Positions, g_Wheel, g_Focus;

    void OnKey(int key, int action) { g_Keys.push_back({ key, action }); }
    void OnChar(int character, int action) { g_Chars.push_back({ character, action }); }
    void OnButton(int button, int action) { g_Buttons.push_back({ button, action }); }
    void OnPos(int x, int y) { g_Positions.push_back({ x, y }); }
    void OnWheel(int pos) { g_Wheel.push_back({ pos, 0 }); }
    void OnFocus(int focused) { g_Focus.push_back({ focused, 0 }); }
}

class GlfwInput : public glfwTest::WindowTest
{
protected:
    void SetUp() override
    {
        glfwTest::WindowTest::SetUp();
        ASSERT_TRUE(OpenGLWindow(400, 300));
        Focus();
        g_Keys.clear();
        g_Chars.clear();
        g_Buttons.clear();
        g_Positions.clear();
        g_Wheel.clear();
        g_Focus.clear();
        ASSERT_EQ(1, glfwSetKeyCallback(OnKey));
        ASSERT_EQ(1, glfwSetCharCallback(OnChar));
        ASSERT_EQ(1, glfwSetMouseButtonCallback(OnButton));
    }
};

TEST_F(GlfwInput, KeysGiveTheTableCodes)
{
    struct Case { KeySym keysym; int code; };
    const Case cases[] = {
        { XK_KP_8, GLFW_KEY_KP_0 + 8 }, { XK_Up, GLFW_KEY_UP }, { XK_Escape, GLFW_KEY_ESC },
        { XK_F12, GLFW_KEY_F1 + 11 }, { XK_Return, GLFW_KEY_ENTER }, { XK_KP_Enter, GLFW_KEY_KP_ENTER },
        { XK_Control_L, GLFW_KEY_LCTRL }, { XK_space, GLFW_KEY_SPACE }, { XK_q, 'Q' }, { XK_7, '7' },
        { XK_minus, '-' }, { XK_Tab, GLFW_KEY_TAB }, { XK_BackSpace, GLFW_KEY_BACKSPACE },
    };
    for (const Case& c : cases)
    {
        g_Keys.clear();
        Key(c.keysym, true);
        ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 1; })) << std::hex << c.keysym;
        EXPECT_EQ(c.code, g_Keys[0].a) << std::hex << c.keysym;
        EXPECT_EQ(GLFW_PRESS, g_Keys[0].b);
        EXPECT_EQ(1, glfwGetKey(c.code));
        Key(c.keysym, false);
        ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 2; }));
        EXPECT_EQ((Event{ c.code, GLFW_RELEASE }), g_Keys[1]);
        EXPECT_EQ(0, glfwGetKey(c.code));
    }
}

TEST_F(GlfwInput, NumLockDoesNotChangeKeypadDigits)
{
    Tap(XK_Num_Lock);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 2; }));
    EXPECT_EQ(GLFW_KEY_KP_NUM_LOCK, g_Keys[0].a);
    g_Keys.clear();
    Tap(XK_KP_8);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 2; }));
    EXPECT_EQ(GLFW_KEY_KP_0 + 8, g_Keys[0].a);
    // With Num Lock on the keypad types its digit.
    ASSERT_TRUE(PollUntil([] { return !g_Chars.empty(); }));
    EXPECT_EQ((Event{ '8', GLFW_PRESS }), g_Chars[0]);
}

TEST_F(GlfwInput, ShiftedLetterGivesKeyAndUpperCaseCharacter)
{
    Key(XK_Shift_L, true);
    Tap(XK_a);
    Key(XK_Shift_L, false);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 4; }));
    const std::vector<Event> keys = {
        { GLFW_KEY_LSHIFT, GLFW_PRESS }, { 'A', GLFW_PRESS }, { 'A', GLFW_RELEASE }, { GLFW_KEY_LSHIFT, GLFW_RELEASE } };
    EXPECT_EQ(keys, g_Keys);
    // Characters reach the callback on presses only.
    ASSERT_EQ(1u, g_Chars.size());
    EXPECT_EQ((Event{ 'A', GLFW_PRESS }), g_Chars[0]);

    Tap(XK_a);
    ASSERT_TRUE(PollUntil([] { return g_Chars.size() == 2; }));
    EXPECT_EQ('a', g_Chars[1].a);
}

TEST_F(GlfwInput, NonLatinCharacterArrivesAsItsCodePoint)
{
    // Put Cyrillic zhe on a key that has no symbol, as a Russian layout would.
    int minCode, maxCode;
    XDisplayKeycodes(m_Peer, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(m_Peer, (KeyCode)minCode, maxCode - minCode + 1, &perCode);
    int spare = 0;
    for (int code = maxCode; code >= minCode && !spare; --code)
    {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && map[(code - minCode) * perCode + i] == NoSymbol;
        if (empty)
            spare = code;
    }
    XFree(map);
    ASSERT_NE(0, spare);
    KeySym syms[2] = { XK_Cyrillic_zhe, XK_Cyrillic_ZHE };
    XChangeKeyboardMapping(m_Peer, spare, 2, syms, 1);
    XSync(m_Peer, False);
    PollFor(50); // the layer hears of the new mapping

    XTestFakeKeyEvent(m_Peer, (unsigned int)spare, True, CurrentTime);
    XTestFakeKeyEvent(m_Peer, (unsigned int)spare, False, CurrentTime);
    XSync(m_Peer, False);
    ASSERT_TRUE(PollUntil([] { return !g_Chars.empty(); }));
    EXPECT_EQ(0x0436, g_Chars[0].a);
    // No Latin-1 key code for it.
    for (const Event& e : g_Keys)
        EXPECT_TRUE(e.a < 0x0436);
}

TEST_F(GlfwInput, AutoRepeatKeepsTheKeyPressed)
{
    // Xvfb repeats a held key after its delay: releases and presses in pairs.
    XKeyboardControl control;
    control.auto_repeat_mode = AutoRepeatModeOn;
    XChangeKeyboardControl(m_Peer, KBAutoRepeatMode, &control);
    XkbSetAutoRepeatRate(m_Peer, XkbUseCoreKbd, 100, 20);

    glfwEnable(GLFW_KEY_REPEAT);
    Key(XK_b, true);
    // A loaded machine repeats less often: hold until a few repeats came.
    EXPECT_TRUE(PollUntil([] { return g_Keys.size() >= 4; }, 3000));
    Key(XK_b, false);
    ASSERT_TRUE(PollUntil([] { return !g_Keys.empty() && g_Keys.back().b == GLFW_RELEASE; }));
    // The repeats arrive as presses only; the one release is the real one.
    std::string seen;
    for (const Event& e : g_Keys)
        seen += std::to_string(e.a) + (e.b ? "+ " : "- ");
    ASSERT_GT(g_Keys.size(), 3u) << seen;
    for (size_t i = 0; i + 1 < g_Keys.size(); ++i)
        EXPECT_EQ((Event{ 'B', GLFW_PRESS }), g_Keys[i]);
    EXPECT_GT(g_Chars.size(), 2u);

    // Without key repeat a held key gives one press and one character.
    glfwDisable(GLFW_KEY_REPEAT);
    g_Keys.clear();
    g_Chars.clear();
    Key(XK_c, true);
    PollFor(400);
    EXPECT_EQ(1, glfwGetKey('C'));
    Key(XK_c, false);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 2; }));
    PollFor(30);
    const std::vector<Event> keys = { { 'C', GLFW_PRESS }, { 'C', GLFW_RELEASE } };
    EXPECT_EQ(keys, g_Keys);
    EXPECT_EQ(1u, g_Chars.size());
}

// A server that sends plain auto-repeat gives a release and a press of the same key within a moment:
// the release is dropped, so the key stays held; a release on its own is a real one.
TEST_F(GlfwInput, RepeatPairsOfReleaseAndPressKeepTheKeyHeld)
{
    glfwEnable(GLFW_KEY_REPEAT);
    Key(XK_d, true);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 1; }));
    XEvent event;
    memset(&event, 0, sizeof(event));
    event.xkey.display = m_Peer;
    event.xkey.window = (Window)glfwGetX11Window();
    event.xkey.root = DefaultRootWindow(m_Peer);
    event.xkey.keycode = Code(XK_d);
    event.xkey.same_screen = True;
    event.xkey.time = 1000;
    // Both go out in one flush, as the server sends a repeat pair.
    event.type = KeyRelease;
    XSendEvent(m_Peer, event.xkey.window, False, KeyReleaseMask, &event);
    event.type = KeyPress;
    event.xkey.time = 1001;
    XSendEvent(m_Peer, event.xkey.window, False, KeyPressMask, &event);
    XSync(m_Peer, False);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 2; }));
    PollFor(30);
    EXPECT_EQ(1, glfwGetKey('D'));
    Key(XK_d, false);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 3; }));
    const std::vector<Event> keys = { { 'D', GLFW_PRESS }, { 'D', GLFW_PRESS }, { 'D', GLFW_RELEASE } };
    EXPECT_EQ(keys, g_Keys);
    EXPECT_EQ(0, glfwGetKey('D'));
}

TEST_F(GlfwInput, StickyKeysHoldAReleaseUntilRead)
{
    glfwEnable(GLFW_STICKY_KEYS);
    Tap(XK_d);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 2; }));
    EXPECT_EQ(1, glfwGetKey('D'));
    EXPECT_EQ(0, glfwGetKey('D'));

    Tap(XK_e);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 4; }));
    glfwDisable(GLFW_STICKY_KEYS);
    EXPECT_EQ(0, glfwGetKey('E'));
    EXPECT_EQ(0, glfwGetKey(-1));
    EXPECT_EQ(0, glfwGetKey(GLFW_KEY_LAST + 1));
}

// Sticky keys stay off (the engine's default), yet a key pressed and released between two reads is
// read as pressed once and then released; a key read while held is released at once.
TEST_F(GlfwInput, ATapBetweenTwoReadsReadsPressedOnce)
{
    Tap(XK_g);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 2; }));
    EXPECT_EQ(1, glfwGetKey('G'));
    EXPECT_EQ(0, glfwGetKey('G'));

    Key(XK_h, true);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 3; }));
    EXPECT_EQ(1, glfwGetKey('H'));
    Key(XK_h, false);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 4; }));
    EXPECT_EQ(0, glfwGetKey('H'));
}

TEST_F(GlfwInput, FocusLossReleasesKeysAndButtons)
{
    glfwSetWindowFocusCallback(OnFocus);
    MoveTo(50, 50);
    Key(XK_f, true);
    Button(1, true);
    ASSERT_TRUE(PollUntil([] { return g_Keys.size() == 1 && g_Buttons.size() == 1; }));

    XSetInputFocus(m_Peer, None, RevertToNone, CurrentTime);
    XSync(m_Peer, False);
    ASSERT_TRUE(PollUntil([] { return !g_Focus.empty(); }));
    EXPECT_EQ(0, g_Focus.back().a);
    EXPECT_EQ(0, glfwGetWindowParam(GLFW_ACTIVE));
    ASSERT_EQ(2u, g_Keys.size());
    EXPECT_EQ((Event{ 'F', GLFW_RELEASE }), g_Keys[1]);
    EXPECT_EQ(0, glfwGetKey('F'));
    // The held button reads pressed once more.
    EXPECT_EQ(1, glfwGetMouseButton(GLFW_MOUSE_BUTTON_LEFT));
    EXPECT_EQ(0, glfwGetMouseButton(GLFW_MOUSE_BUTTON_LEFT));
    Key(XK_f, false);
    Button(1, false);

    Focus();
    ASSERT_TRUE(PollUntil([] { return g_Focus.back().a == 1; }));
    EXPECT_EQ(1, glfwGetWindowParam(GLFW_ACTIVE));
}

TEST_F(GlfwInput, ClickReadsPressedOnceThenReleased)
{
    MoveTo(100, 120);
    Button(1, true);
    Button(1, false);
    Button(3, true);
    ASSERT_TRUE(PollUntil([] { return g_Buttons.size() == 3; }));
    const std::vector<Event> buttons = {
        { GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS }, { GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE },
        { GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS } };
    EXPECT_EQ(buttons, g_Buttons);
    EXPECT_EQ(1, glfwGetMouseButton(GLFW_MOUSE_BUTTON_LEFT));
    EXPECT_EQ(0, glfwGetMouseButton(GLFW_MOUSE_BUTTON_LEFT));
    EXPECT_EQ(1, glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT));
    EXPECT_EQ(1, glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT));
    Button(3, false);
    ASSERT_TRUE(PollUntil([] { return g_Buttons.size() == 4; }));
    // Released before it was read again: one more read of pressed.
    EXPECT_EQ(1, glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT));
    EXPECT_EQ(0, glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT));

    Button(2, true);
    Button(2, false);
    ASSERT_TRUE(PollUntil([] { return g_Buttons.size() == 6; }));
    EXPECT_EQ(GLFW_MOUSE_BUTTON_MIDDLE, g_Buttons[4].a);
    EXPECT_EQ(0, glfwGetMouseButton(8));
}

TEST_F(GlfwInput, WheelMovesOnePerStep)
{
    MoveTo(10, 10);
    ASSERT_EQ(1, glfwSetMouseWheelCallback(OnWheel));
    ASSERT_EQ(1u, g_Wheel.size()); // called at once with the current position
    EXPECT_EQ(0, g_Wheel[0].a);
    for (int i = 0; i < 3; ++i)
    {
        Button(4, true);
        Button(4, false);
    }
    Button(5, true);
    Button(5, false);
    ASSERT_TRUE(PollUntil([] { return g_Wheel.size() == 5; }));
    EXPECT_EQ((std::vector<Event>{ { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 2, 0 } }), g_Wheel);
    EXPECT_EQ(2, glfwGetMouseWheel());
    EXPECT_TRUE(g_Buttons.empty()); // the wheel is no button
    glfwSetMouseWheel(-7);
    EXPECT_EQ(-7, glfwGetMouseWheel());
}

TEST_F(GlfwInput, PointerPositionAndWarp)
{
    MoveTo(5, 6);
    ASSERT_TRUE(PollUntil([] { int x, y; glfwGetMousePos(&x, &y); return x == 5 && y == 6; }));
    ASSERT_EQ(1, glfwSetMousePosCallback(OnPos));
    ASSERT_EQ(1u, g_Positions.size());
    EXPECT_EQ((Event{ 5, 6 }), g_Positions[0]);

    MoveTo(100, 120);
    ASSERT_TRUE(PollUntil([] { return g_Positions.back() == Event{ 100, 120 }; }));

    // A warp by the layer moves the real pointer but reports nothing back.
    g_Positions.clear();
    glfwSetMousePos(30, 40);
    XSync((Display*)glfwGetX11Display(), False);
    Window root, child;
    int rootX, rootY, x, y;
    unsigned int mask;
    XQueryPointer(m_Peer, (Window)glfwGetX11Window(), &root, &child, &rootX, &rootY, &x, &y, &mask);
    EXPECT_EQ(30, x);
    EXPECT_EQ(40, y);
    PollFor(50);
    EXPECT_TRUE(g_Positions.empty());
    glfwGetMousePos(&x, &y);
    EXPECT_EQ(30, x);
    EXPECT_EQ(40, y);
}

TEST_F(GlfwInput, MotionToAPositionOfAnEarlierWindowIsReported)
{
    MoveTo(7, 8);
    ASSERT_TRUE(PollUntil([] { int x, y; glfwGetMousePos(&x, &y); return x == 7 && y == 8; }));
    glfwCloseWindow();
    MoveTo(200, 210);
    ASSERT_TRUE(OpenGLWindow(400, 300));
    int x, y;
    glfwGetMousePos(&x, &y);
    EXPECT_EQ(200, x);
    EXPECT_EQ(210, y);
    MoveTo(7, 8);
    EXPECT_TRUE(PollUntil([] { int x, y; glfwGetMousePos(&x, &y); return x == 7 && y == 8; }));
}

TEST_F(GlfwInput, LockedCursorMovesRelativelyAndRecentres)
{
    MoveTo(10, 10);
    ASSERT_TRUE(PollUntil([] { int x, y; glfwGetMousePos(&x, &y); return x == 10; }));
    glfwDisable(GLFW_MOUSE_CURSOR);
    // The layer's warp to the centre reaches the server before the test's own motion.
    XSync((Display*)glfwGetX11Display(), False);
    EXPECT_EQ(1, _glfwWin.mouseLock);
    EXPECT_EQ(1, _glfwWin.pointerHidden);
    EXPECT_EQ(1, _glfwWin.pointerGrabbed);
    int x0, y0;
    glfwGetMousePos(&x0, &y0);

    // The pointer sits at the centre (200, 150); moving it by (+7, -4) moves the position as much.
    MoveTo(207, 146);
    ASSERT_TRUE(PollUntil([&] { int x, y; glfwGetMousePos(&x, &y); return x == x0 + 7 && y == y0 - 4; }));
    Window root, child;
    int rootX, rootY, x, y;
    unsigned int mask;
    XSync((Display*)glfwGetX11Display(), False);
    XQueryPointer(m_Peer, (Window)glfwGetX11Window(), &root, &child, &rootX, &rootY, &x, &y, &mask);
    EXPECT_EQ(200, x);
    EXPECT_EQ(150, y);

    ASSERT_EQ(1, glfwSetMousePosCallback(OnPos));
    g_Positions.clear();
    glfwEnable(GLFW_MOUSE_CURSOR);
    EXPECT_EQ(0, _glfwWin.mouseLock);
    EXPECT_EQ(0, _glfwWin.pointerGrabbed);
    ASSERT_EQ(1u, g_Positions.size());
    EXPECT_EQ((Event{ 200, 150 }), g_Positions[0]);
    // Enabling an unlocked cursor does nothing.
    g_Positions.clear();
    glfwEnable(GLFW_MOUSE_CURSOR);
    EXPECT_TRUE(g_Positions.empty());
}

TEST_F(GlfwInput, SystemKeysGrabTheKeyboard)
{
    glfwDisable(GLFW_SYSTEM_KEYS);
    EXPECT_EQ(1, _glfwWin.sysKeysDisabled);
    EXPECT_EQ(1, _glfwWin.keyboardGrabbed);
    // While grabbed, another client cannot take the keyboard.
    EXPECT_EQ(AlreadyGrabbed, XGrabKeyboard(m_Peer, DefaultRootWindow(m_Peer), True, GrabModeAsync, GrabModeAsync, CurrentTime));
    glfwEnable(GLFW_SYSTEM_KEYS);
    EXPECT_EQ(0, _glfwWin.keyboardGrabbed);
    XSync((Display*)glfwGetX11Display(), False);
    EXPECT_EQ(GrabSuccess, XGrabKeyboard(m_Peer, DefaultRootWindow(m_Peer), True, GrabModeAsync, GrabModeAsync, CurrentTime));
    XUngrabKeyboard(m_Peer, CurrentTime);
}

TEST_F(GlfwInput, TouchReportsNothingOnThisPlatform)
{
    GLFWTouch touches[GLFW_MAX_TOUCH];
    int count = -1;
    EXPECT_EQ(1, glfwGetTouch(touches, GLFW_MAX_TOUCH, &count));
    EXPECT_EQ(0, count);
    float x = 5, y = 5, z = 5;
    EXPECT_EQ(0, glfwGetAcceleration(&x, &y, &z));
    EXPECT_EQ(5.0f, x);
}
