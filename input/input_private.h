// The records behind the input layer's handles, shared by the bindings (input.cpp) and the gamepad maps
// and gamepad bindings (input_gamepad.cpp).
#ifndef INPUT_INPUT_PRIVATE_H
#define INPUT_INPUT_PRIVATE_H

#include "input/input.h"
#include "zvlib/hashtable.h"
#include "zvsdk/zvlib/array.h"

#define ZV_LOG_DOMAIN "INPUT"
#include "zvsdk/zvlib/log.h"

namespace zvInput
{
    static const uint32_t ACTION_BUCKETS = 64;
    static const uint32_t MAX_GAMEPAD_BINDINGS = zvHID::MAX_GAMEPAD_COUNT;
    static const uint16_t UNMAPPED_INDEX = 0xFFFF;
    // Raw numbers a map may name: what the HID gamepad packet holds.
    static const uint32_t MAX_RAW_AXES = 32;
    static const uint32_t MAX_RAW_BUTTONS = 64;
    static const uint32_t MAX_RAW_HATS = 4;

    typedef zvHashTable64<Action> ActionTable;

    struct KeyTrigger
    {
        zvInputRSF::Key m_Input;
        zvhash_t        m_ActionId;
    };

    struct MouseTrigger
    {
        zvInputRSF::Mouse m_Input;
        zvhash_t          m_ActionId;
    };

    struct TouchTrigger
    {
        zvInputRSF::Touch m_Input;
        zvhash_t          m_ActionId;
    };

    struct TextTrigger
    {
        zvInputRSF::Text m_Input;
        zvhash_t         m_ActionId;
    };

    struct GamepadTrigger
    {
        zvInputRSF::Gamepad m_Input;
        zvhash_t            m_ActionId;
    };

    // The binding's own copy of a gamepad trigger of its description.
    struct RSFGamepadTrigger
    {
        zvInputRSF::Gamepad m_Input;
        char*               m_Action;
    };

    struct KeyboardBinding
    {
        zvHID::HKeyboard      m_Keyboard;
        zvHID::KeyboardPacket m_PreviousPacket;
        zvHID::KeyboardPacket m_Packet;
        zvArray<KeyTrigger>   m_Triggers;
    };

    struct MouseBinding
    {
        zvHID::HMouse         m_Mouse;
        zvHID::MousePacket    m_PreviousPacket;
        zvHID::MousePacket    m_Packet;
        zvArray<MouseTrigger> m_Triggers;
    };

    struct TouchDeviceBinding
    {
        zvHID::HTouchDevice      m_TouchDevice;
        zvHID::TouchDevicePacket m_PreviousPacket;
        zvHID::TouchDevicePacket m_Packet;
        zvArray<TouchTrigger>    m_Triggers;
    };

    struct TextBinding
    {
        zvHID::TextPacket       m_TextPacket;
        zvHID::MarkedTextPacket m_MarkedTextPacket;
        zvArray<TextTrigger>    m_Triggers;
    };

    struct AccelerationBinding
    {
        zvHID::AccelerationPacket m_PreviousPacket;
        zvHID::AccelerationPacket m_Packet;
    };

    // One mapped input of a gamepad map.
    struct GamepadInput
    {
        uint16_t m_Index; // raw axis, button or hat number; UNMAPPED_INDEX when not mapped
        uint16_t m_HatMask;
        uint16_t m_Type : 2;
        uint16_t m_Negate : 1;
        uint16_t m_Scale : 1;
        uint16_t m_Clamp : 1;
    };

    struct GamepadConfig
    {
        float        m_DeadZone;
        GamepadInput m_Inputs[zvInputRSF::MAX_GAMEPAD_COUNT];
    };

    struct GamepadBinding
    {
        zvHID::HGamepad         m_Gamepad;
        zvHID::GamepadPacket    m_PreviousPacket;
        zvHID::GamepadPacket    m_Packet;
        zvArray<GamepadTrigger> m_Triggers;
        ActionTable             m_Actions;
        uint32_t                m_DeviceId; // 32-bit hash of the device name
        uint8_t                 m_Index;    // the gamepad slot
        uint8_t                 m_Connected : 1;
        uint8_t                 m_NoMapWarning : 1;
    };

    struct Context
    {
        zvHashTable32<GamepadConfig> m_GamepadMaps;
        zvHID::HContext              m_HidContext;
        float                        m_RepeatDelay;
        float                        m_RepeatInterval;
        float                        m_PressedThreshold;
        // The binding the HID gamepad callback reaches, so that deleting it detaches the callback.
        Binding*                     m_GamepadFuncBinding;
    };

    struct Binding
    {
        Context*                 m_Context;
        KeyboardBinding*         m_KeyboardBinding;
        MouseBinding*            m_MouseBinding;
        zvArray<GamepadBinding*> m_GamepadBindings;
        TouchDeviceBinding*      m_TouchDeviceBinding;
        AccelerationBinding*     m_AccelerationBinding;
        TextBinding*             m_TextBinding;
        ActionTable              m_Actions;
        RSFGamepadTrigger*       m_RSFGamepadTriggersData;
        uint32_t                 m_RSFGamepadTriggersCount;
    };

    struct UpdateContext
    {
        float    m_DT;
        Context* m_Context;
        int32_t  m_X, m_Y;
        int32_t  m_DX, m_DY;
        float    m_AccX, m_AccY, m_AccZ;
        uint32_t m_PositionSet : 1;
        uint32_t m_AccelerationSet : 1;
    };

    inline float Magnitude(float v) { return v < 0.0f ? -v : v; }

    // Shared by the bindings and the gamepad bindings.
    void InsertZeroedAction(ActionTable& actions, zvhash_t id, const Action& action);
    void ClearActions(ActionTable& actions);
    void UpdateActions(UpdateContext& context, ActionTable& actions);
    void ForEachActiveAction(ActionTable& actions, const CallbackData& data);

    // Gamepad bindings of a binding (input_gamepad.cpp).
    void SetupGamepadBindings(Binding* binding);
    void UpdateGamepadBinding(Binding* binding, GamepadBinding* gamepad_binding);
    void DeleteGamepadBindings(Binding* binding);
}

#endif
