// Gamepad maps and gamepad bindings: registering the maps of this platform, one gamepad binding per
// connected, mapped gamepad of a binding, and turning a gamepad packet into actions through its map.
#include <stdlib.h>
#include <string.h>

#include "input/input_private.h"
#include "zvsdk/zvlib/dstrings.h"

namespace zvInput
{
    // Maps become GamepadConfig records in the context's table, keyed by the 32-bit hash of the
    // device name, and gamepads find their map again through the same hash. Gamepad bindings are
    // created only for slots whose device already has a map, so the maps have to be registered
    // before the bindings are set up. On an update, a gamepad binding fetches its packet, applies
    // the stick dead zones to its own copy and lets each trigger feed its action through the
    // config. Map entries are checked once, at registration, so the update indexes the packet
    // arrays without range checks.
    static const char* PLATFORM = "linux";

    // The reason an entry cannot be used, or null.
    static const char* CheckEntry(const zvInputRSF::GamepadMapEntry& entry)
    {
        // The cast turns a negative value into a huge one, so one comparison covers both ends.
        // BuildConfig uses this value directly as an index into m_Inputs.
        if ((uint32_t)entry.m_Input >= zvInputRSF::MAX_GAMEPAD_COUNT)
            return "an unknown gamepad input";
        // The index limit depends on the type: index 40 is fine for a button but refused for an
        // axis. Every accepted index is below 64, so none can collide with UNMAPPED_INDEX or be
        // cut when stored in 16 bits.
        switch (entry.m_Type)
        {
        case zvInputRSF::GAMEPAD_TYPE_AXIS:
            if (entry.m_Index >= MAX_RAW_AXES)
                return "an axis number outside the packet's 32 axes";
            break;
        case zvInputRSF::GAMEPAD_TYPE_BUTTON:
            if (entry.m_Index >= MAX_RAW_BUTTONS)
                return "a button number outside the packet's 64 buttons";
            break;
        case zvInputRSF::GAMEPAD_TYPE_HAT:
            if (entry.m_Index >= MAX_RAW_HATS)
                return "a hat number outside the packet's 4 hats";
            break;
        default:
            return "an unknown type";
        }
        for (uint32_t m = 0; m < entry.m_Mod.m_Count; ++m)
        {
            if ((uint32_t)entry.m_Mod.m_Data[m].m_Mod >= zvInputRSF::MAX_GAMEPAD_MODIFIER_COUNT)
                return "an unknown modifier";
        }
        return 0;
    }

    // A map without a platform name counts as foreign: it is skipped silently, neither checked nor
    // reported.
    static bool IsThisPlatform(const zvInputRSF::GamepadMap& map)
    {
        return map.m_Platform && strcmp(map.m_Platform, PLATFORM) == 0;
    }

    // Expects entries that have passed CheckEntry. When two entries name the same input, the later
    // one replaces index and type.
    static void BuildConfig(const zvInputRSF::GamepadMap& map, GamepadConfig* config)
    {
        memset(config, 0, sizeof(*config));
        config->m_DeadZone = map.m_DeadZone;
        // The zeroed index would be a real one, raw axis, button or hat 0, so each input is marked
        // unmapped before the entries fill in theirs.
        for (uint32_t i = 0; i < zvInputRSF::MAX_GAMEPAD_COUNT; ++i)
            config->m_Inputs[i].m_Index = UNMAPPED_INDEX;
        for (uint32_t e = 0; e < map.m_Map.m_Count; ++e)
        {
            const zvInputRSF::GamepadMapEntry& entry = map.m_Map.m_Data[e];
            GamepadInput& input = config->m_Inputs[entry.m_Input];
            input.m_Index = (uint16_t)entry.m_Index;
            input.m_Type = (uint16_t)entry.m_Type;
            if (entry.m_Type == zvInputRSF::GAMEPAD_TYPE_HAT)
                input.m_HatMask = (uint16_t)entry.m_HatMask;
            // A second entry for the same input adds its modifiers to those already set.
            for (uint32_t m = 0; m < entry.m_Mod.m_Count; ++m)
            {
                switch (entry.m_Mod.m_Data[m].m_Mod)
                {
                case zvInputRSF::GAMEPAD_MODIFIER_NEGATE: input.m_Negate = 1; break;
                case zvInputRSF::GAMEPAD_MODIFIER_SCALE: input.m_Scale = 1; break;
                case zvInputRSF::GAMEPAD_MODIFIER_CLAMP: input.m_Clamp = 1; break;
                default: break;
                }
            }
        }
    }

    Result RegisterGamepads(HContext context, const zvInputRSF::GamepadMaps* maps)
    {
        // Counts refused and duplicate maps too, so this is an upper bound on the entries the
        // table will gain.
        uint32_t count = 0;
        for (uint32_t i = 0; i < maps->m_Driver.m_Count; ++i)
            count += IsThisPlatform(maps->m_Driver.m_Data[i]) ? 1 : 0;
        if (count == 0)
            return RESULT_OK;

        zvHashTable32<GamepadConfig>& table = context->m_GamepadMaps;
        uint32_t capacity = table.Size() + count;
        // Grows the table once, before any insertion, to about three entries per bucket: 30 maps
        // get 10 buckets. With fewer than 3 the division gives 0, so the bucket count is raised to
        // 1.
        if (capacity > table.Capacity())
            table.SetCapacity(capacity / 3 > 0 ? capacity / 3 : 1, capacity);

        Result result = RESULT_OK;
        for (uint32_t i = 0; i < maps->m_Driver.m_Count; ++i)
        {
            const zvInputRSF::GamepadMap& map = maps->m_Driver.m_Data[i];
            if (!IsThisPlatform(map))
                continue;
            const char* device = map.m_Device ? map.m_Device : "";
            const char* problem = 0;
            uint32_t bad_entry = 0;
            // Stops at the first unusable entry, with bad_entry left on it for the log line.
            for (uint32_t e = 0; e < map.m_Map.m_Count && !problem; ++e)
            {
                problem = CheckEntry(map.m_Map.m_Data[e]);
                bad_entry = e;
            }
            if (problem)
            {
                const zvInputRSF::GamepadMapEntry& entry = map.m_Map.m_Data[bad_entry];
                ZV_LOG_ERROR("Gamepad map for device '%s' refused: entry %u (input %d, type %d, index %u) has %s.",
                             device, bad_entry, (int)entry.m_Input, (int)entry.m_Type, entry.m_Index, problem);
                // Stays set for the rest of the loop, so good maps that follow are registered but
                // do not hide the failure from the caller.
                result = RESULT_INVALID_GAMEPAD_MAP;
                continue;
            }
            uint32_t key = zvHashString32(device);
            // Comes after the entry check, so a refused map does not occupy its device name: a
            // later good map for the same device can still register.
            if (table.Get(key))
            {
                ZV_LOG_WARNING("Gamepad map for device '%s' already registered.", device);
                continue;
            }
            GamepadConfig config;
            BuildConfig(map, &config);
            table.Put(key, config);
        }
        return result;
    }

    // Only axes go through the modifiers; buttons and hats give exactly 0 or 1. The input must be
    // mapped, since UNMAPPED_INDEX would read far past the packet's arrays.
    static float ApplyGamepadModifiers(const zvHID::GamepadPacket& packet, const GamepadInput& input)
    {
        switch (input.m_Type)
        {
        case zvInputRSF::GAMEPAD_TYPE_AXIS:
        {
            float v = packet.m_Axis[input.m_Index];
            if (input.m_Negate)
                v = -v;
            // Moves the range -1 to 1 onto 0 to 1, after the sign change and before the clamp.
            // With negate and scale, a raw 0.5 becomes -0.5 and then 0.25; clamping before scaling
            // would lose the negative half.
            if (input.m_Scale)
                v = (1.0f + v) * 0.5f;
            if (input.m_Clamp)
                v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            return v;
        }
        case zvInputRSF::GAMEPAD_TYPE_BUTTON:
            // The buttons are packed 32 to a word: button 37 is bit 5 of word 1.
            return (packet.m_Buttons[input.m_Index / 32] & (1u << (input.m_Index % 32))) ? 1.0f : 0.0f;
        case zvInputRSF::GAMEPAD_TYPE_HAT:
            // One shared bit is enough, so a hat value of 3 activates both an input with mask 1
            // and one with mask 2.
            return (packet.m_Hat[input.m_Index] & input.m_HatMask) ? 1.0f : 0.0f;
        default:
            return 0.0f;
        }
    }

    // Rebuilds triggers and actions from the binding's own copy of the gamepad triggers,
    // discarding the old action state. The connection flag, device id and packets are left alone;
    // UpdateGamepadBinding looks after those.
    static void ResetGamepadBinding(Binding* binding, GamepadBinding* gamepad_binding, uint32_t slot)
    {
        gamepad_binding->m_Index = (uint8_t)slot;
        uint32_t count = binding->m_RSFGamepadTriggersCount;
        gamepad_binding->m_Triggers.SetSize(0);
        if (gamepad_binding->m_Triggers.Capacity() < count)
            gamepad_binding->m_Triggers.SetCapacity(count);
        gamepad_binding->m_Actions.Clear();
        if (gamepad_binding->m_Actions.Capacity() < MAX_ACTION_COUNT)
            gamepad_binding->m_Actions.SetCapacity(ACTION_BUCKETS, MAX_ACTION_COUNT);
        // Template for the inserted actions: all zero except for the gamepad mark and the slot,
        // which let a callback tell which gamepad an action came from.
        Action action;
        memset(&action, 0, sizeof(action));
        action.m_IsGamepad = 1;
        action.m_GamepadIndex = slot;
        for (uint32_t i = 0; i < count; ++i)
        {
            GamepadTrigger trigger;
            trigger.m_Input = binding->m_RSFGamepadTriggersData[i].m_Input;
            trigger.m_ActionId = zvHashString64(binding->m_RSFGamepadTriggersData[i].m_Action);
            gamepad_binding->m_Triggers.Push(trigger);
            InsertZeroedAction(gamepad_binding->m_Actions, trigger.m_ActionId, action);
        }
    }

    // A gamepad binding for the slot when a joystick with a registered map is there, else null.
    static GamepadBinding* NewGamepadBinding(Binding* binding, uint32_t slot)
    {
        Context* context = binding->m_Context;
        if (!context->m_HidContext)
            return 0;
        zvHID::HGamepad gamepad = zvHID::GetGamepad(context->m_HidContext, (uint8_t)slot);
        const char* name = 0;
        zvHID::GetGamepadDeviceName(gamepad, &name);
        if (!name)
            return 0;
        // Tested before anything is allocated. A gamepad whose map is registered later gets no
        // binding until the next setup or connect callback for its slot.
        if (!context->m_GamepadMaps.Get(zvHashString32(name)))
        {
            ZV_LOG_WARNING("No gamepad map found for gamepad %d (%s), it will not be used.", (int)slot, name);
            return 0;
        }
        // The parentheses zero the plain members, so m_Connected starts at 0 and the first update
        // that finds the gamepad connected fills in the device id.
        GamepadBinding* gamepad_binding = new GamepadBinding();
        gamepad_binding->m_Gamepad = gamepad;
        ResetGamepadBinding(binding, gamepad_binding, slot);
        return gamepad_binding;
    }

    // The handles returned by GetGamepadBinding point at these objects and dangle after this call.
    // The array itself stays usable for the next setup.
    void DeleteGamepadBindings(Binding* binding)
    {
        for (uint32_t i = 0; i < binding->m_GamepadBindings.Size(); ++i)
            delete binding->m_GamepadBindings[i];
        binding->m_GamepadBindings.SetSize(0);
    }

    // Starts from nothing, so every gamepad binding is a new object afterwards and handles taken
    // earlier must be fetched again. Slots without a usable gamepad leave no gap in the array.
    void SetupGamepadBindings(Binding* binding)
    {
        DeleteGamepadBindings(binding);
        for (uint32_t slot = 0; slot < zvHID::MAX_GAMEPAD_COUNT; ++slot)
        {
            GamepadBinding* gamepad_binding = NewGamepadBinding(binding, slot);
            if (gamepad_binding)
                binding->m_GamepadBindings.Push(gamepad_binding);
        }
    }

    void GamepadConnectivityCallback(uint32_t gamepad_index, bool connected, void* user_data)
    {
        Binding* binding = (Binding*)user_data;
        // Disconnects are ignored here: the gamepad binding has to survive so that its next update
        // can still report the disconnect to its actions.
        if (!binding || !connected || gamepad_index >= zvHID::MAX_GAMEPAD_COUNT)
            return;
        // A slot that already has a gamepad binding is reset in place, which keeps one per slot
        // and leaves existing handles valid.
        for (uint32_t i = 0; i < binding->m_GamepadBindings.Size(); ++i)
        {
            if (binding->m_GamepadBindings[i]->m_Index == gamepad_index)
            {
                ResetGamepadBinding(binding, binding->m_GamepadBindings[i], gamepad_index);
                return;
            }
        }
        GamepadBinding* gamepad_binding = NewGamepadBinding(binding, gamepad_index);
        if (gamepad_binding)
            binding->m_GamepadBindings.Push(gamepad_binding);
    }

    // Sets both raw axes of a stick to 0 inside the radial dead zone; a stick needs both axes mapped.
    static void ApplyDeadZone(zvHID::GamepadPacket& packet, const GamepadConfig& config,
                              zvInputRSF::Gamepad horizontal, zvInputRSF::Gamepad vertical)
    {
        const GamepadInput& h = config.m_Inputs[horizontal];
        const GamepadInput& v = config.m_Inputs[vertical];
        if (h.m_Index == UNMAPPED_INDEX || v.m_Index == UNMAPPED_INDEX)
            return;
        // Only axes lie in the axis array; a stick mapped to buttons has no dead zone.
        if (h.m_Type != zvInputRSF::GAMEPAD_TYPE_AXIS || v.m_Type != zvInputRSF::GAMEPAD_TYPE_AXIS)
            return;
        // These are raw values, before negate, scale or clamp, so the dead zone is measured around
        // the raw centre of the stick.
        float x = packet.m_Axis[h.m_Index];
        float y = packet.m_Axis[v.m_Index];
        // Compares squares, which avoids a square root. With a dead zone of 0.2, the position
        // (0.1, 0.15) gives 0.0325 against 0.04 and is zeroed, while (0.2, 0.1) gives 0.05 and
        // passes unchanged, without rescaling. Other inputs mapped to the same raw axes see the
        // zeros too.
        if (config.m_DeadZone * config.m_DeadZone >= x * x + y * y)
        {
            packet.m_Axis[h.m_Index] = 0.0f;
            packet.m_Axis[v.m_Index] = 0.0f;
        }
    }

    void UpdateGamepadBinding(Binding* binding, GamepadBinding* gb)
    {
        Context* context = binding->m_Context;
        // Comes before the early returns, so the actions of a disconnected or unmapped gamepad are
        // cleared as well.
        ClearActions(gb->m_Actions);

        bool connected = zvHID::IsGamepadConnected(gb->m_Gamepad);
        // On a new connection the name is hashed again, because a different device may now sit in
        // the slot. Resetting m_NoMapWarning allows one warning per connection instead of one per
        // frame.
        if (!gb->m_Connected && connected)
        {
            const char* name = 0;
            zvHID::GetGamepadDeviceName(gb->m_Gamepad, &name);
            gb->m_DeviceId = name ? zvHashString32(name) : 0;
            gb->m_Connected = 1;
            gb->m_NoMapWarning = 0;
        }
        bool was_connected = gb->m_Connected;
        gb->m_Connected = connected;
        // Returns only if the gamepad was gone last time as well. The first update after a
        // disconnect carries on, so the packet's disconnect flag reaches the triggers below.
        if (!was_connected && !connected)
            return;

        const GamepadConfig* config = context->m_GamepadMaps.Get(gb->m_DeviceId);
        if (!config)
        {
            if (!gb->m_NoMapWarning)
            {
                ZV_LOG_WARNING("No gamepad map registered for gamepad %d, not used.", (int)gb->m_Index);
                gb->m_NoMapWarning = 1;
            }
            return;
        }

        zvHID::GetGamepadPacket(gb->m_Gamepad, &gb->m_Packet);
        zvHID::GamepadPacket& packet = gb->m_Packet;
        // Has to precede the trigger loop, which reads the axes from this same packet. The left
        // and up inputs serve to find the two raw axes of each stick.
        ApplyDeadZone(packet, *config, zvInputRSF::GAMEPAD_LSTICK_LEFT, zvInputRSF::GAMEPAD_LSTICK_UP);
        ApplyDeadZone(packet, *config, zvInputRSF::GAMEPAD_RSTICK_LEFT, zvInputRSF::GAMEPAD_RSTICK_UP);

        for (uint32_t i = 0; i < gb->m_Triggers.Size(); ++i)
        {
            const GamepadTrigger& trigger = gb->m_Triggers[i];
            const GamepadInput& input = config->m_Inputs[trigger.m_Input];
            Action* action = gb->m_Actions.Get(trigger.m_ActionId);
            bool connect_edge = trigger.m_Input == zvInputRSF::GAMEPAD_CONNECTED && packet.m_GamepadConnected;
            bool disconnect_edge = trigger.m_Input == zvInputRSF::GAMEPAD_DISCONNECTED && packet.m_GamepadDisconnected;
            // These two inputs report events from the packet's flags and need no map entry. They
            // set flags on the action but leave its value untouched.
            if (connect_edge || disconnect_edge)
            {
                if (!action)
                    continue;
                action->m_GamepadDisconnected = packet.m_GamepadDisconnected;
                action->m_GamepadConnected = packet.m_GamepadConnected;
                if (packet.m_GamepadConnected)
                {
                    const char* name = 0;
                    zvHID::GetGamepadDeviceName(gb->m_Gamepad, &name);
                    uint32_t size = name ? (uint32_t)strnlen(name, MAX_TEXT_SIZE - 1) : 0;
                    // Copies at most 255 bytes without a terminator, so readers must go by
                    // m_TextCount. The empty literal stands in for a missing name because memcpy
                    // must not get a null pointer, even for zero bytes.
                    memcpy(action->m_Text, name ? name : "", size);
                    action->m_TextCount = size;
                }
            }
            else if (input.m_Index != UNMAPPED_INDEX)
            {
                float v = ApplyGamepadModifiers(packet, input);
                if (!action)
                    continue;
                // Several triggers can share an action, and the largest magnitude wins with its
                // sign kept: -0.8 replaces 0.5. On a tie the earlier trigger's value stays.
                if (Magnitude(v) > Magnitude(action->m_Value))
                    action->m_Value = v;
                action->m_Dirty = 0;
                if (input.m_Type == zvInputRSF::GAMEPAD_TYPE_AXIS && action->m_Value != action->m_PrevValue)
                    action->m_Dirty = 1;
            }
        }
        gb->m_PreviousPacket = gb->m_Packet;
    }

    HGamepadBinding GetGamepadBinding(HBinding binding, uint32_t gamepad_index)
    {
        // Searches by slot, because array positions differ from slots when some have no gamepad
        // binding: with gamepads in slots 0 and 2 only, slot 2 can be at position 1.
        for (uint32_t i = 0; i < binding->m_GamepadBindings.Size(); ++i)
        {
            if (binding->m_GamepadBindings[i]->m_Index == gamepad_index)
                return binding->m_GamepadBindings[i];
        }
        return 0;
    }

    // Null when no gamepad trigger of the binding names the action. The pointer leads into the
    // action table, so it must not be kept across a reset of the gamepad binding.
    Action* GetAction(HGamepadBinding binding, zvhash_t action_id)
    {
        return binding->m_Actions.Get(action_id);
    }

    // An unknown action reads as 0, the same as one at rest; GetAction can tell the two apart.
    float GetValue(HGamepadBinding binding, zvhash_t action_id)
    {
        Action* action = binding->m_Actions.Get(action_id);
        return action ? action->m_Value : 0.0f;
    }

    // As with Released and Repeated below, an unknown action gives false. UpdateGamepadBinding
    // sets only the values, not these three flags, so they must be derived after it has run.
    bool Pressed(HGamepadBinding binding, zvhash_t action_id)
    {
        Action* action = binding->m_Actions.Get(action_id);
        return action && action->m_Pressed;
    }

    bool Released(HGamepadBinding binding, zvhash_t action_id)
    {
        Action* action = binding->m_Actions.Get(action_id);
        return action && action->m_Released;
    }

    bool Repeated(HGamepadBinding binding, zvhash_t action_id)
    {
        Action* action = binding->m_Actions.Get(action_id);
        return action && action->m_Repeated;
    }
}
