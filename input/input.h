// The input layer: turns the device state of the HID layer (hid/hid.h) into named actions.
//
// An input binding holds triggers, each a device input (a key, a mouse button or the wheel, a gamepad
// input, the touch device, typed or marked text) and the name of an action, read from an input binding
// resource ("input_binding"). Every frame UpdateBinding reads the HID packets of the devices the binding
// has triggers for, gives each action the strongest value any of its triggers produced, and derives the
// pressed, released and repeated flags with the repeat timing of the context; ForEachActive then hands
// every active action to a callback. Action id 0 is the pointer action: it carries pointer movement and
// acceleration even when no trigger fired.
//
// Gamepads go through gamepad maps ("gamepad_maps", registered once with RegisterGamepads): a map,
// chosen by the device name the joystick driver reports, says which raw axis, button or hat is which
// gamepad input. A binding keeps one gamepad binding per connected gamepad that has a map.
//
// Lifecycle, in call order (main thread only):
//   NewContext (after the HID context) -> RegisterGamepads
//   NewBinding -> SetBinding (again at every reload of the resource)
//   per frame: zvHID::Update, then UpdateBinding and ForEachActive
//   DeleteBinding -> DeleteContext
// The HID layer's gamepad connectivity callback should be GamepadConnectivityCallback: it reaches the
// binding created last.
//
// Descriptions come from files: SetBinding and RegisterGamepads refuse triggers and map entries that
// name inputs or raw numbers outside their tables, and bindings with more actions than a binding holds,
// with an error log and a result code.
#ifndef INPUT_INPUT_H
#define INPUT_INPUT_H

#include <stdint.h>

#include "hid/hid.h"
#include "input/proto/gamepads_rsf.h"
#include "input/proto/input_binding_rsf.h"
#include "zvsdk/zvlib/hash.h"

namespace zvInput
{
    // Actions of one binding (and of one gamepad binding), action 0 included.
    static const uint32_t MAX_ACTION_COUNT = 256;
    static const uint32_t MAX_TEXT_SIZE = 256;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_TOO_MANY_ACTIONS = -1,     // more distinct actions than a binding holds
        RESULT_INVALID_INPUT = -2,        // a trigger names an input outside its table, or no action
        RESULT_INVALID_GAMEPAD_MAP = -3,  // a map entry lies outside the gamepad inputs or the packet
    };
    const char* ResultToString(Result result);

    typedef struct Context*        HContext;
    typedef struct Binding*        HBinding;
    typedef struct GamepadBinding* HGamepadBinding;

    struct NewContextParams
    {
        NewContextParams(); // the project's defaults: a repeat delay of 0.5 s and an interval of 0.2 s

        zvHID::HContext m_HidContext;
        float           m_RepeatDelay;    // seconds from the press to the first repeat
        float           m_RepeatInterval; // seconds between later repeats
    };

    // One action of a binding; zeroed when the binding is set.
    struct Action
    {
        float        m_Value;       // 0 to 1 for keys, buttons, wheel and touch; axes may be negative
        float        m_PrevValue;
        float        m_RepeatTimer; // seconds left until the next repeat
        int32_t      m_X, m_Y;      // pointer position (the mouse, or the first touch)
        int32_t      m_DX, m_DY;    // pointer movement since the last frame
        float        m_AccX, m_AccY, m_AccZ;
        zvHID::Touch m_Touch[zvHID::MAX_TOUCH_COUNT];
        int32_t      m_TouchCount;
        char         m_Text[MAX_TEXT_SIZE]; // the first m_TextCount bytes; not terminated
        uint32_t     m_TextCount;
        uint32_t     m_HasText;
        uint32_t     m_GamepadIndex;
        uint32_t     m_IsGamepad : 1;
        uint32_t     m_GamepadDisconnected : 1;
        uint32_t     m_GamepadConnected : 1;
        uint32_t     m_Pressed : 1;
        uint32_t     m_Released : 1;
        uint32_t     m_Repeated : 1;
        uint32_t     m_PositionSet : 1;
        uint32_t     m_AccelerationSet : 1;
        uint32_t     m_Dirty : 1; // a gamepad axis changed the value
    };

    typedef void (*ActionCallback)(zvhash_t action_id, Action* action, void* user_data);

    struct CallbackData
    {
        ActionCallback m_Callback;
        void*          m_UserData;
    };

    HContext NewContext(const NewContextParams& params);
    void     DeleteContext(HContext context);
    void     SetRepeat(HContext context, float delay, float interval);

    // Registers the "linux" maps; the first map of a device wins. A map with an entry outside the
    // gamepad inputs or the packet's 32 axes, 64 buttons and 4 hats is refused (error log) and the call
    // returns RESULT_INVALID_GAMEPAD_MAP; the other maps are registered all the same. The maps are
    // copied: the caller may free them afterwards.
    Result RegisterGamepads(HContext context, const zvInputRSF::GamepadMaps* maps);

    HBinding NewBinding(HContext context);
    // Replaces the triggers. A refused description (see Result) leaves the binding as it was.
    Result   SetBinding(HBinding binding, const zvInputRSF::InputBinding* description);
    void     DeleteBinding(HBinding binding);
    void     UpdateBinding(HBinding binding, float dt);

    Action* GetAction(HBinding binding, zvhash_t action_id);
    float   GetValue(HBinding binding, zvhash_t action_id);
    bool    Pressed(HBinding binding, zvhash_t action_id);
    bool    Released(HBinding binding, zvhash_t action_id);
    bool    Repeated(HBinding binding, zvhash_t action_id);

    // The gamepad binding of a gamepad slot, or null.
    HGamepadBinding GetGamepadBinding(HBinding binding, uint32_t gamepad_index);
    Action* GetAction(HGamepadBinding binding, zvhash_t action_id);
    float   GetValue(HGamepadBinding binding, zvhash_t action_id);
    bool    Pressed(HGamepadBinding binding, zvhash_t action_id);
    bool    Released(HGamepadBinding binding, zvhash_t action_id);
    bool    Repeated(HGamepadBinding binding, zvhash_t action_id);

    // Every active action: the binding's own first, then each gamepad binding's, in table order.
    void ForEachActive(HBinding binding, ActionCallback callback, void* user_data);

    // The HID layer's gamepad connectivity callback; user_data is the binding created last.
    void GamepadConnectivityCallback(uint32_t gamepad_index, bool connected, void* user_data);
}

#endif
