// X11 keysyms to the window layer's key codes, and keysyms to Unicode characters.
#include <X11/keysym.h>

#include "glfw/glfw_private.h"

// The keypad keys that share their key with a navigation key: their level-1 keysym decides, so the
// digits read the same whether Num Lock is on or not.
static int TranslateKeypadKeySym(KeySym keysym)
{
    // The digit results rely on the keypad codes being consecutive from GLFW_KEY_KP_0. Anything
    // not listed gives -1, which lets the caller go on to the level-0 keysym.
    switch (keysym)
    {
    case XK_KP_0:         return GLFW_KEY_KP_0;
    case XK_KP_1:         return GLFW_KEY_KP_0 + 1;
    case XK_KP_2:         return GLFW_KEY_KP_0 + 2;
    case XK_KP_3:         return GLFW_KEY_KP_0 + 3;
    case XK_KP_4:         return GLFW_KEY_KP_0 + 4;
    case XK_KP_5:         return GLFW_KEY_KP_0 + 5;
    case XK_KP_6:         return GLFW_KEY_KP_0 + 6;
    case XK_KP_7:         return GLFW_KEY_KP_0 + 7;
    case XK_KP_8:         return GLFW_KEY_KP_0 + 8;
    case XK_KP_9:         return GLFW_KEY_KP_9;
    case XK_KP_Separator:
    case XK_KP_Decimal:   return GLFW_KEY_KP_DECIMAL;
    case XK_KP_Equal:     return GLFW_KEY_KP_EQUAL;
    case XK_KP_Enter:     return GLFW_KEY_KP_ENTER;
    default:              return -1;
    }
}

// Maps keys that have no printable character, plus the keypad operators. Left and right modifiers
// stay distinct, and -1 means the keysym is not one of these.
static int TranslateSpecialKeySym(KeySym keysym)
{
    // Function keys are consecutive on both sides, so the offset carries over: XK_F5 is 4 past
    // XK_F1 and gives GLFW_KEY_F1 + 4.
    if (keysym >= XK_F1 && keysym <= XK_F25)
        return GLFW_KEY_F1 + (int)(keysym - XK_F1);
    switch (keysym)
    {
    case XK_Escape:           return GLFW_KEY_ESC;
    case XK_Tab:              return GLFW_KEY_TAB;
    case XK_Shift_L:          return GLFW_KEY_LSHIFT;
    case XK_Shift_R:          return GLFW_KEY_RSHIFT;
    case XK_Control_L:        return GLFW_KEY_LCTRL;
    case XK_Control_R:        return GLFW_KEY_RCTRL;
    case XK_Meta_L:
    case XK_Alt_L:            return GLFW_KEY_LALT;
    // The keysyms used for AltGr on many layouts report as the right Alt key.
    case XK_Mode_switch:
    case XK_ISO_Level3_Shift:
    case XK_Meta_R:
    case XK_Alt_R:            return GLFW_KEY_RALT;
    case XK_Super_L:          return GLFW_KEY_LSUPER;
    case XK_Super_R:          return GLFW_KEY_RSUPER;
    case XK_Menu:             return GLFW_KEY_MENU;
    case XK_Num_Lock:         return GLFW_KEY_KP_NUM_LOCK;
    case XK_Caps_Lock:        return GLFW_KEY_CAPS_LOCK;
    case XK_Scroll_Lock:      return GLFW_KEY_SCROLL_LOCK;
    case XK_Pause:            return GLFW_KEY_PAUSE;
    // Keypad navigation keysyms get here only if level 1 was not a keypad digit or decimal; they
    // then count as the ordinary navigation keys.
    case XK_KP_Delete:
    case XK_Delete:           return GLFW_KEY_DEL;
    case XK_BackSpace:        return GLFW_KEY_BACKSPACE;
    case XK_Return:           return GLFW_KEY_ENTER;
    case XK_KP_Home:
    case XK_Home:             return GLFW_KEY_HOME;
    case XK_KP_End:
    case XK_End:              return GLFW_KEY_END;
    case XK_KP_Prior:
    case XK_Prior:            return GLFW_KEY_PAGEUP;
    case XK_KP_Next:
    case XK_Next:             return GLFW_KEY_PAGEDOWN;
    case XK_KP_Insert:
    case XK_Insert:           return GLFW_KEY_INSERT;
    case XK_KP_Left:
    case XK_Left:             return GLFW_KEY_LEFT;
    case XK_KP_Right:
    case XK_Right:            return GLFW_KEY_RIGHT;
    case XK_KP_Down:
    case XK_Down:             return GLFW_KEY_DOWN;
    case XK_KP_Up:
    case XK_Up:               return GLFW_KEY_UP;
    case XK_KP_Divide:        return GLFW_KEY_KP_DIVIDE;
    case XK_KP_Multiply:      return GLFW_KEY_KP_MULTIPLY;
    case XK_KP_Subtract:      return GLFW_KEY_KP_SUBTRACT;
    case XK_KP_Add:           return GLFW_KEY_KP_ADD;
    case XK_KP_Equal:         return GLFW_KEY_KP_EQUAL;
    case XK_KP_Enter:         return GLFW_KEY_KP_ENTER;
    default:                  return -1;
    }
}

// Upper case of a Latin-1 keysym (the key code of a printable key).
static KeySym UpperLatin1(KeySym keysym)
{
    // The two cases lie 0x20 apart, so 'q' (0x71) becomes 'Q' (0x51).
    if (keysym >= XK_a && keysym <= XK_z)
        return keysym - (XK_a - XK_A);
    // Latin-1 lower-case letters 0xE0 to 0xFE, except the division sign 0xF7.
    if (keysym >= XK_agrave && keysym <= XK_thorn && keysym != XK_division)
        return keysym - (XK_agrave - XK_Agrave);
    // Digits, punctuation and 0xFF, which has no capital within Latin-1, pass through unchanged.
    return keysym;
}

// Finds the key code in three steps: keypad by level 1, special keys by level 0, then the
// upper-case Latin-1 character itself. The order matters: a keypad key with KP_Home at level 0 and
// KP_7 at level 1 must give the digit 7, not Home.
int _glfwTranslateKeySym(KeySym level0, KeySym level1)
{
    int code = TranslateKeypadKeySym(level1);
    if (code >= 0)
        return code;
    code = TranslateSpecialKeySym(level0);
    if (code >= 0)
        return code;
    KeySym upper = UpperLatin1(level0);
    // Control ranges are left out, so 0 to 31 and 127 to 159 never come back as printable keys.
    if ((upper >= 32 && upper <= 126) || (upper >= 160 && upper <= 255))
        return (int)upper;
    return -1;
}

// Returns the code point for a keysym, or -1 if it has none here. Latin-1 keysyms equal their code
// points, directly coded ones need only the prefix removed (0x010020AC gives 0x20AC), and the rest
// are looked up in a table.
long _glfwKeySym2Unicode(KeySym keysym)
{
    if ((keysym >= 0x0020 && keysym <= 0x007E) || (keysym >= 0x00A0 && keysym <= 0x00FF))
        return (long)keysym;
    // Keysyms 0x01000000 + code point name any character directly.
    if ((keysym & 0xFF000000) == 0x01000000)
        return (long)(keysym & 0x00FFFFFF);

    // The binary search needs _glfwKeySymTab sorted in ascending order by its first column; an
    // entry out of order could be missed. With an empty table max starts at -1 and the loop does
    // not run.
    int min = 0;
    int max = (int)_glfwKeySymTabSize - 1;
    while (max >= min)
    {
        int mid = (min + max) / 2;
        if (_glfwKeySymTab[mid][0] < keysym)
            min = mid + 1;
        else if (_glfwKeySymTab[mid][0] > keysym)
            max = mid - 1;
        else
            return _glfwKeySymTab[mid][1];
    }
    // Keys such as Shift or the arrows have no character, so callers must expect -1.
    return -1;
}
