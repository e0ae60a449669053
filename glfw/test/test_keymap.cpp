// The window layer's pure parts: the key table, the keysym-to-Unicode table checked against the
// installed X11 keysym definitions, the frame-buffer choice, the extension word search, the bits per
// pixel split and the sleep deadline.
#include <stdio.h>

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "glfw/glfw_private.h"

#include <X11/keysym.h>

TEST(GlfwKeymap, KeySymsToKeyCodes)
{
    struct Case { KeySym level0, level1; int code; };
    const Case cases[] = {
        { XK_KP_Up, XK_KP_8, GLFW_KEY_KP_0 + 8 },        // level 1 decides for keypad digits
        { XK_KP_Insert, XK_KP_0, GLFW_KEY_KP_0 },
        { XK_KP_Delete, XK_KP_Decimal, GLFW_KEY_KP_DECIMAL },
        { XK_KP_Delete, XK_KP_Separator, GLFW_KEY_KP_DECIMAL },
        { XK_KP_Equal, NoSymbol, GLFW_KEY_KP_EQUAL },
        { XK_KP_Up, NoSymbol, GLFW_KEY_UP },              // without a digit the navigation key
        { XK_Up, NoSymbol, GLFW_KEY_UP },
        { XK_F1, NoSymbol, GLFW_KEY_F1 },
        { XK_F25, NoSymbol, GLFW_KEY_F25 },
        { XK_Meta_L, NoSymbol, GLFW_KEY_LALT },
        { XK_ISO_Level3_Shift, NoSymbol, GLFW_KEY_RALT },
        { XK_Mode_switch, NoSymbol, GLFW_KEY_RALT },
        { XK_Super_R, NoSymbol, GLFW_KEY_RSUPER },
        { XK_Menu, NoSymbol, GLFW_KEY_MENU },
        { XK_Pause, NoSymbol, GLFW_KEY_PAUSE },
        { XK_a, XK_A, 'A' },
        { XK_adiaeresis, XK_Adiaeresis, 0xC4 },
        { XK_division, NoSymbol, 0xF7 },                  // no letter: no case
        { XK_ssharp, NoSymbol, 0xDF },
        { XK_nobreakspace, NoSymbol, 0xA0 },
        { XK_Cyrillic_a, XK_Cyrillic_A, -1 },             // no Latin-1 code
        { NoSymbol, NoSymbol, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.code, _glfwTranslateKeySym(c.level0, c.level1)) << std::hex << c.level0;
}

TEST(GlfwKeymap, KeySymsToUnicode)
{
    struct Case { KeySym keysym; long ucs; };
    const Case cases[] = {
        { XK_A, 'A' }, { XK_asciitilde, '~' }, { XK_ydiaeresis, 0xFF }, { 0x1F, -1 }, { 0x7F, -1 },
        { 0x01A1, 0x0104 }, { 0x01A2, 0x02D8 }, { XK_Cyrillic_ZHE, 0x0416 }, { 0x01000416, 0x0416 },
        { XK_KP_Equal, '=' }, { XK_KP_Space, ' ' }, { XK_KP_7, '7' }, { XK_KP_Divide, '/' },
        { 0x13A4, 0x20AC }, { XK_EuroSign, 0x20AC }, { XK_Greek_OMEGA, 0x03A9 }, { XK_hebrew_aleph, 0x05D0 },
        { XK_Return, -1 }, { XK_F1, -1 }, { 0x0100, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ucs, _glfwKeySym2Unicode(c.keysym)) << std::hex << c.keysym;
}

// Every row agrees with the keysym definitions, and every definition of the covered groups is a row.
TEST(GlfwKeymap, TableMatchesKeysymDefinitions)
{
    FILE* f = fopen(GLFW_KEYSYMDEF_PATH, "r");
    ASSERT_TRUE(f != 0);
    std::map<unsigned, unsigned> defined; // first definition of each keysym
    char line[512];
    while (fgets(line, sizeof(line), f))
    {
        char name[128];
        unsigned keysym, ucs;
        char open[4];
        if (sscanf(line, "#define XK_%127s 0x%x /* U+%x", name, &keysym, &ucs) == 3 ||
            (sscanf(line, "#define XK_%127s 0x%x /*%1[(]U+%x", name, &keysym, open, &ucs) == 4))
            defined.insert({ keysym, ucs });
    }
    fclose(f);
    ASSERT_GT(defined.size(), 1000u);

    const std::map<unsigned, unsigned> extra = {
        { 0x13A4, 0x20AC }, { 0xFF80, ' ' }, { 0xFFAA, '*' }, { 0xFFAB, '+' }, { 0xFFAC, ',' }, { 0xFFAD, '-' },
        { 0xFFAE, '.' }, { 0xFFAF, '/' }, { 0xFFBD, '=' } };
    unsigned covered = 0;
    for (const auto& d : defined)
    {
        unsigned group = d.first >> 8;
        if ((group >= 0x01 && group <= 0x0E) || group == 0x13 || d.first == 0x20AC)
        {
            ++covered;
            EXPECT_EQ((long)d.second, _glfwKeySym2Unicode(d.first)) << std::hex << d.first;
        }
    }
    for (unsigned i = 1; i < _glfwKeySymTabSize; ++i)
        ASSERT_LT(_glfwKeySymTab[i - 1][0], _glfwKeySymTab[i][0]) << i;
    for (unsigned i = 0; i < _glfwKeySymTabSize; ++i)
    {
        unsigned keysym = _glfwKeySymTab[i][0];
        auto d = defined.find(keysym);
        auto e = extra.find(keysym);
        bool digit = keysym >= 0xFFB0 && keysym <= 0xFFB9;
        ASSERT_TRUE(d != defined.end() || e != extra.end() || digit) << std::hex << keysym;
        unsigned expect = digit ? '0' + (keysym - 0xFFB0) : (d != defined.end() ? d->second : e->second);
        EXPECT_EQ(expect, _glfwKeySymTab[i][1]) << std::hex << keysym;
    }
    EXPECT_EQ(covered + 10 + extra.size(), _glfwKeySymTabSize); // plus the 10 keypad digits
}

TEST(GlfwChooseFBConfig, Closest)
{
    auto config = [](int r, int g, int b, int a, int depth, int stencil, int samples = 0, int stereo = 0) {
        _GLFWfbconfig c = {};
        c.redBits = r; c.greenBits = g; c.blueBits = b; c.alphaBits = a;
        c.depthBits = depth; c.stencilBits = stencil; c.samples = samples; c.stereo = stereo;
        return c;
    };
    struct Case { _GLFWfbconfig desired; std::vector<_GLFWfbconfig> available; int expect; };
    const Case cases[] = {
        // A 32-bit depth wish takes the 24-bit buffer; no depth buffer at all counts as missing.
        { config(8, 8, 8, 0, 32, 0), { config(8, 8, 8, 0, 0, 0), config(8, 8, 8, 0, 24, 0) }, 1 },
        // Missing alpha outweighs any colour difference.
        { config(8, 8, 8, 8, 0, 0), { config(8, 8, 8, 0, 0, 0), config(5, 6, 5, 1, 0, 0) }, 1 },
        // Colour first, then the extras.
        { config(8, 8, 8, 0, 24, 8), { config(5, 6, 5, 0, 24, 8), config(8, 8, 8, 0, 16, 8), config(8, 8, 8, 0, 24, 8) }, 2 },
        // Full tie: the first stays.
        { config(8, 8, 8, 8, 24, 8), { config(8, 8, 8, 8, 24, 8), config(8, 8, 8, 8, 24, 8) }, 0 },
        // Channels not asked for do not count.
        { config(0, 0, 0, 0, 0, 0), { config(8, 8, 8, 8, 24, 8), config(5, 6, 5, 0, 0, 0) }, 0 },
        // Stereo is a must.
        { config(8, 8, 8, 0, 0, 0, 0, 1), { config(8, 8, 8, 0, 0, 0), config(4, 4, 4, 0, 0, 0, 0, 1) }, 1 },
        { config(8, 8, 8, 0, 0, 0, 0, 1), { config(8, 8, 8, 0, 0, 0) }, -1 },
        { config(8, 8, 8, 0, 0, 0, 4), { config(8, 8, 8, 0, 0, 0, 0), config(8, 8, 8, 0, 0, 0, 8) }, 1 },
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const Case& c = cases[i];
        EXPECT_EQ(c.expect, _glfwChooseFBConfig(&c.desired, c.available.data(), (unsigned)c.available.size())) << i;
    }
}

TEST(GlfwExtensions, WholeWordSearch)
{
    struct Case { const char* name; const char* list; int found; };
    const Case cases[] = {
        { "GL_A", "GL_A GL_B", 1 }, { "GL_B", "GL_A GL_B", 1 }, { "GL_A", "GL_AB GL_A", 1 },
        { "GL_A", "GL_AB GL_BA", 0 }, { "GL_A", "XGL_A", 0 }, { "GL_A", "", 0 }, { "GL_A", 0, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, _glfwStringInExtensionString(c.name, (const GLubyte*)c.list)) << c.name << " in " << (c.list ? c.list : "null");
}

TEST(GlfwVideoModes, BitsPerPixelToChannels)
{
    struct Case { int bpp, r, g, b; };
    const Case cases[] = { { 32, 8, 8, 8 }, { 24, 8, 8, 8 }, { 16, 5, 6, 5 }, { 15, 5, 5, 5 }, { 8, 3, 3, 2 } };
    for (const Case& c : cases)
    {
        int r, g, b;
        _glfwBPP2RGB(c.bpp, &r, &g, &b);
        EXPECT_EQ(c.r, r) << c.bpp;
        EXPECT_EQ(c.g, g) << c.bpp;
        EXPECT_EQ(c.b, b) << c.bpp;
    }
}

TEST(GlfwTime, SleepDeadlineCarriesIntoSeconds)
{
    struct Case { long sec, usec; double time; long expect_sec, expect_nsec; };
    const Case cases[] = {
        { 100, 750000, 0.25, 101, 0 },
        { 100, 0, 1.5, 101, 500000000 },
        { 100, 999999, 0.000001, 101, 0 },
        { 100, 10, 2.0, 102, 10000 },
    };
    for (const Case& c : cases)
    {
        struct timeval now = { c.sec, c.usec };
        struct timespec deadline = _glfwSleepDeadline(now, c.time);
        EXPECT_EQ(c.expect_sec, deadline.tv_sec) << c.time;
        EXPECT_EQ(c.expect_nsec, deadline.tv_nsec) << c.time;
    }
}

// Touch slots advance on every read: began becomes stationary, ended and cancelled free the slot, and
// a touch that began and ended between two reads is reported as began, then ended, then gone.
TEST(GlfwTouch, PhasesAdvanceOnRead)
{
    _glfwClearInput();
    int dummy;
    struct Slot { int slot, phase; };
    const Slot active[] = { { 1, GLFW_PHASE_BEGAN }, { 3, GLFW_PHASE_TAPPED }, { 4, GLFW_PHASE_MOVED },
                            { 7, GLFW_PHASE_CANCELLED } };
    for (const Slot& s : active)
    {
        _glfwInput.Touch[s.slot].Reference = &dummy;
        _glfwInput.Touch[s.slot].Phase = s.phase;
        _glfwInput.Touch[s.slot].X = s.slot * 10;
    }

    struct Read { int capacity, expect_count; std::vector<int> ids, phases; };
    const Read reads[] = {
        { 3, 3, { 1, 3, 4 }, { GLFW_PHASE_BEGAN, GLFW_PHASE_BEGAN, GLFW_PHASE_MOVED } }, // slot 7 advanced unseen
        { 11, 3, { 1, 3, 4 }, { GLFW_PHASE_STATIONARY, GLFW_PHASE_ENDED, GLFW_PHASE_MOVED } },
        { 11, 2, { 1, 4 }, { GLFW_PHASE_STATIONARY, GLFW_PHASE_MOVED } },
    };
    for (const Read& r : reads)
    {
        GLFWTouch out[GLFW_MAX_TOUCH];
        int count = -1;
        EXPECT_EQ(1, glfwGetTouch(out, r.capacity, &count));
        ASSERT_EQ(r.expect_count, count);
        for (int i = 0; i < count; ++i)
        {
            EXPECT_EQ(r.ids[i], out[i].Id) << i;
            EXPECT_EQ(r.phases[i], out[i].Phase) << i;
            EXPECT_EQ(r.ids[i] * 10, out[i].X) << i;
        }
    }
    EXPECT_TRUE(_glfwInput.Touch[7].Reference == 0);
    EXPECT_EQ(GLFW_PHASE_IDLE, _glfwInput.Touch[3].Phase);

    _glfwClearInput();
    int count = -1;
    EXPECT_EQ(1, glfwGetTouch(0, 0, &count));
    EXPECT_EQ(0, count);
}

// Mouse-button states: a release of a pressed button waits as a click (3) until read; with sticky
// buttons a release of a button not held waits as 2; nothing changes a click not read yet.
TEST(GlfwMouseButtons, ClickAndStickyStates)
{
    _glfwClearInput();
    struct Step { int button, action, sticky, expect_state; };
    const Step steps[] = {
        { 0, GLFW_PRESS, 0, 1 }, { 0, GLFW_RELEASE, 0, 3 }, { 0, GLFW_PRESS, 0, 3 },   // the click is kept
        { 1, GLFW_RELEASE, 0, 0 }, { 1, GLFW_RELEASE, 1, 2 },                         // sticky release
        { 9, GLFW_PRESS, 0, -1 }, { -1, GLFW_PRESS, 0, -1 },                          // out of range
    };
    for (const Step& s : steps)
    {
        _glfwInput.StickyMouseButtons = s.sticky;
        _glfwInputMouseClick(s.button, s.action);
        if (s.expect_state >= 0)
        {
            EXPECT_EQ(s.expect_state, _glfwInput.MouseButton[s.button]) << s.button << " " << s.action;
        }
    }
    // Turning sticky buttons off forgets the sticky release but keeps the click.
    _glfwInitialized = 1;
    glfwDisable(GLFW_STICKY_MOUSE_BUTTONS);
    _glfwInitialized = 0;
    EXPECT_EQ(3, _glfwInput.MouseButton[0]);
    EXPECT_EQ(0, _glfwInput.MouseButton[1]);
}
