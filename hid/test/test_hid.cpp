// The HID layer's own records without a window: slots, text limits (whole characters only), marked
// text, packet queries and names.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "hid/hid.h"
#include "zvlib/test/log_capture.h"

namespace
{
    // An uninitialised context whose keyboard counts as connected: Update marks it so, and without the
    // window layer every query reads nothing.
    zvHID::HContext NewPolledContext()
    {
        // The caller owns the result and ends with DeleteContext alone: Init never ran here, so
        // there is no Final to pair with it.
        zvHID::HContext context = zvHID::NewContext(zvHID::NewContextParams());
        zvHID::Update(context);
        return context;
    }

    // Walks the string one character at a time: the lead byte gives the length, then the bytes
    // after it must carry the continuation mark. It looks for cut or misaligned characters;
    // overlong forms and surrogates pass.
    bool ValidUtf8(const std::string& s)
    {
        size_t i = 0;
        while (i < s.size())
        {
            uint8_t c = (uint8_t)s[i];
            // The top bits of the lead byte give the length. 0xE2 is 1110 0010, so c >> 4 is 14
            // and n is 3. A continuation byte such as 0x82 matches no pattern, gets 0 and is
            // refused.
            size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            // The length test has to come before the inner loop, which would otherwise read past
            // the end when the last character is cut.
            if (n == 0 || i + n > s.size())
                return false;
            for (size_t k = 1; k < n; ++k)
            {
                if (((uint8_t)s[i + k] & 0xC0) != 0x80)
                    return false;
            }
            i += n;
        }
        return true;
    }
}

TEST(Hid, SlotsOutsideTheDevicesAreNull)
{
    zvHID::HContext context = zvHID::NewContext(zvHID::NewContextParams());
    EXPECT_TRUE(zvHID::GetGamepad(context, 15) != 0);
    EXPECT_TRUE(zvHID::GetGamepad(context, 16) == 0);
    EXPECT_TRUE(zvHID::GetKeyboard(context, 1) == 0);
    EXPECT_TRUE(zvHID::GetMouse(context, 1) == 0);
    EXPECT_TRUE(zvHID::GetTouchDevice(context, 1) == 0);
    EXPECT_FALSE(zvHID::IsGamepadConnected(0));
    // Nothing polled yet: no device is connected and reads leave the caller's packet alone.
    zvHID::KeyboardPacket packet;
    // A recognisable filler: four bytes of 0x5A read back as 0x5A5A5A5A, so an untouched m_Keys[0]
    // shows that the refused read wrote nothing there.
    memset(&packet, 0x5A, sizeof(packet));
    EXPECT_FALSE(zvHID::GetKeyboardPacket(zvHID::GetKeyboard(context, 0), &packet));
    EXPECT_EQ(0x5A5A5A5Au, packet.m_Keys[0]);
    zvHID::DeleteContext(context);
    // A null context has to be accepted.
    zvHID::DeleteContext(0);
}

TEST(Hid, TypedTextKeepsWholeCharactersUpToItsLimit)
{
    // Characters that do not fit whole are dropped; smaller ones after them may still fit.
    struct Case
    {
        uint32_t    ascii;      // ASCII characters typed first
        std::string chars;      // then these code points, as UTF-8 for reading
        std::string expect_end; // the stored text after the ASCII run
    };
    // Two bytes and three bytes long, so a case can miss the limit of 255 bytes by one byte.
    const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC";
    const Case cases[] = {
        { 253, e_acute, e_acute },             // 255 bytes exactly
        { 254, e_acute, "" },                  // one byte left: the whole character goes
        { 253, euro + "x", "x" },              // three bytes in two: dropped, the next one fits
        { 252, euro + euro, euro },            // the second euro does not fit
        { 300, "", "" },                       // 300 bytes typed: 255 stored
    };
    for (const Case& c : cases)
    {
        zvHID::HContext context = NewPolledContext();
        // The letters run from a to z and start again, one byte each, so c.ascii is also the
        // number of bytes typed.
        for (uint32_t i = 0; i < c.ascii; ++i)
            zvHID::AddKeyboardChar(context, 'a' + (int)(i % 26));
        const char* p = c.chars.c_str();
        while (*p)
        {
            // Decode one character for the layer, which takes code points.
            uint8_t b = (uint8_t)*p;
            int code;
            // Lengths up to three bytes are enough for the characters in the table; a four-byte
            // character would be decoded wrongly here.
            int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
            // For the euro, 0xE2 & 0x0F is 2. The loop below then appends six bits per byte: 2 and
            // 0x02 give 0x82, and 0x82 with 0x2C gives 0x20AC.
            code = n == 1 ? b : n == 2 ? (b & 0x1F) : (b & 0x0F);
            for (int k = 1; k < n; ++k)
                code = (code << 6) | ((uint8_t)p[k] & 0x3F);
            zvHID::AddKeyboardChar(context, code);
            p += n;
        }
        zvHID::TextPacket text;
        ASSERT_TRUE(zvHID::GetTextPacket(context, &text));
        std::string stored(text.m_Text);
        // With 300 typed letters the run is 255, and substr(255) of a 255-byte string is empty, as
        // the case expects. A stored text shorter than the run would make substr throw.
        uint32_t run = c.ascii < 255 ? c.ascii : 255;
        EXPECT_EQ(run + c.expect_end.size(), text.m_Size) << c.ascii;
        // The length up to the terminator must equal m_Size, so the text is terminated even when
        // all 255 bytes are in use.
        EXPECT_EQ(strlen(text.m_Text), text.m_Size);
        EXPECT_EQ(c.expect_end, stored.substr(run)) << c.ascii;
        EXPECT_TRUE(ValidUtf8(stored)) << c.ascii;
        // Reading empties the text.
        ASSERT_TRUE(zvHID::GetTextPacket(context, &text));
        // The second read still succeeds; emptiness shows in the size and the first byte, not in
        // the return value.
        EXPECT_EQ(0u, text.m_Size);
        EXPECT_EQ(0, text.m_Text[0]);
        zvHID::DeleteContext(context);
    }
}

// Two characters are added, yet both text queries must return false when m_IgnoreKeyboard is set.
TEST(Hid, TextAccumulatesWhileTheKeyboardIsIgnored)
{
    zvHID::NewContextParams params;
    params.m_IgnoreKeyboard = 1;
    zvHID::HContext context = zvHID::NewContext(params);
    zvHID::Update(context);
    zvHID::AddKeyboardChar(context, 'h');
    zvHID::AddKeyboardChar(context, 'i');
    zvHID::TextPacket text;
    // An arbitrary mark that must survive: a refused read may not touch the caller's size.
    text.m_Size = 77;
    EXPECT_FALSE(zvHID::GetTextPacket(context, &text));
    EXPECT_EQ(77u, text.m_Size);
    zvHID::MarkedTextPacket marked;
    EXPECT_FALSE(zvHID::GetMarkedTextPacket(context, &marked));
    zvHID::DeleteContext(context);
}

TEST(Hid, MarkedTextIsCutBeforeASplitCharacter)
{
    struct Case { std::string text; uint32_t expect_size; };
    const Case cases[] = {
        { "", 0 },
        { "kana", 4 },
        { std::string(255, 'm'), 255 },
        { std::string(254, 'm') + "\xE3\x81\x8B", 254 },  // the character would end at byte 257
        { std::string(252, 'm') + "\xE3\x81\x8B" "z", 255 }, // ends at 255 exactly
    };
    for (const Case& c : cases)
    {
        zvHID::HContext context = NewPolledContext();
        // The call takes the address of a writable first character, so the constant case text is
        // copied. For an empty string that address is its terminator.
        std::string copy = c.text;
        zvHID::SetMarkedText(context, &copy[0]);
        zvHID::MarkedTextPacket marked;
        ASSERT_TRUE(zvHID::GetMarkedTextPacket(context, &marked));
        // Holds for the empty case as well: setting an empty marked text counts as having one,
        // with size 0. UpdateText in the input layer relies on this difference.
        EXPECT_EQ(1u, marked.m_HasText);
        EXPECT_EQ(c.expect_size, marked.m_Size) << c.text.size();
        EXPECT_EQ(c.text.substr(0, c.expect_size), std::string(marked.m_Text));
        // The first read consumed the marked text, so the second succeeds but reports neither text
        // nor size.
        ASSERT_TRUE(zvHID::GetMarkedTextPacket(context, &marked));
        EXPECT_EQ(0u, marked.m_HasText);
        EXPECT_EQ(0u, marked.m_Size);
        zvHID::DeleteContext(context);
    }
}

TEST(Hid, PacketQueries)
{
    zvHID::TouchDevicePacket touches;
    memset(&touches, 0, sizeof(touches));
    touches.m_TouchCount = 2;
    // The fourth and third values are y and x, and the last one is the id. A touch that began
    // reads as pressed, a cancelled one as released.
    touches.m_Touches[0] = { 1, zvHID::PHASE_BEGAN, 10, 20, 0, 0, 0, 0, 0, 0, 5 };
    touches.m_Touches[1] = { 1, zvHID::PHASE_CANCELLED, 30, 40, 0, 0, 0, 0, 0, 0, 6 };
    int32_t x, y;
    uint32_t id;
    bool pressed, released;
    ASSERT_TRUE(zvHID::GetTouch(&touches, 0, &x, &y, &id, &pressed, &released));
    EXPECT_EQ(10, x);
    EXPECT_EQ(5u, id);
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(released);
    ASSERT_TRUE(zvHID::GetTouch(&touches, 1, &x, &y, &id, &pressed, &released));
    EXPECT_FALSE(pressed);
    EXPECT_TRUE(released);
    // Index 2 equals m_TouchCount, so it is the first one out of range.
    EXPECT_FALSE(zvHID::GetTouch(&touches, 2, &x, &y, &id));
    // A null output pointer makes the query fail, even for a touch that exists.
    EXPECT_FALSE(zvHID::GetTouch(&touches, 0, 0, &y, &id));

    zvHID::GamepadPacket pad;
    memset(&pad, 0, sizeof(pad));
    // Buttons are packed 32 to a word: 35 is 32 + 3, hence bit 3 of word 1. Button 3 is the same
    // bit of word 0 and must stay up.
    pad.m_Buttons[1] = 1u << 3; // button 35
    pad.m_Hat[2] = 9;
    EXPECT_TRUE(zvHID::GetGamepadButton(&pad, 35));
    EXPECT_FALSE(zvHID::GetGamepadButton(&pad, 3));
    EXPECT_FALSE(zvHID::GetGamepadButton(&pad, 64));
    uint8_t hat = 0;
    EXPECT_TRUE(zvHID::GetGamepadHat(&pad, 2, hat));
    EXPECT_EQ(9, hat);
    EXPECT_FALSE(zvHID::GetGamepadHat(&pad, 4, hat));
    // A null packet reads as nothing pressed.
    EXPECT_FALSE(zvHID::GetKey(0, zvHID::KEY_A));
    EXPECT_FALSE(zvHID::GetMouseButton(0, zvHID::MOUSE_BUTTON_LEFT));
}

TEST(Hid, Names)
{
    EXPECT_STREQ("KEY_A", zvHID::GetKeyName(zvHID::KEY_A));
    EXPECT_STREQ("KEY_SPACE", zvHID::GetKeyName(zvHID::KEY_SPACE));
    EXPECT_STREQ("KEY_KP_ENTER", zvHID::GetKeyName(zvHID::KEY_KP_ENTER));
    EXPECT_STREQ("KEY_F12", zvHID::GetKeyName(zvHID::KEY_F12));
    // Keys without a name give null, not a placeholder string, so callers have to test for it.
    EXPECT_EQ(nullptr, zvHID::GetKeyName(zvHID::KEY_BACK));
    EXPECT_EQ(nullptr, zvHID::GetKeyName(zvHID::KEY_KP_NUM_LOCK));
    EXPECT_EQ(nullptr, zvHID::GetKeyName((zvHID::Key)37));
    int named = 0;
    for (int k = 0; k < zvHID::MAX_KEY_COUNT; ++k)
        named += zvHID::GetKeyName((zvHID::Key)k) != 0;
    // Counts the codes with a name over the whole range, so a name gained or lost anywhere changes
    // the total.
    EXPECT_EQ(117, named);
    EXPECT_STREQ("MOUSE_BUTTON_RIGHT", zvHID::GetMouseButtonName(zvHID::MOUSE_BUTTON_RIGHT));
    EXPECT_EQ(nullptr, zvHID::GetMouseButtonName(zvHID::MOUSE_BUTTON_4));
}

TEST(Hid, UnknownKeyboardTypeWarns)
{
    zvHID::HContext context = zvHID::NewContext(zvHID::NewContextParams());
    // The capture has to exist before the call whose warning it should see.
    LogCapture log;
    zvHID::ShowKeyboard(context, (zvHID::KeyboardType)7, false);
    EXPECT_TRUE(log.Contains("Unknown keyboard type 7"));
    zvHID::DeleteContext(context);
}
