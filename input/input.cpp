// Input contexts and bindings: triggers from binding descriptions, the per-frame action update with
// pressed, released and repeated flags, and the walk over the active actions.
#include <stdlib.h>
#include <string.h>

#include "input/input_private.h"
#include "zvlib/profile.h"

namespace zvInput
{
    // HID key code and button of every key and mouse input of the binding format.
    static uint16_t KEY_MAP[zvInputRSF::MAX_KEY_COUNT];
    // Indexed by the mouse inputs of the binding format. UpdateMouse handles the two wheel inputs
    // before it comes to this table, so it looks up buttons here and nothing else.
    static uint8_t  MOUSE_BUTTON_MAP[zvInputRSF::MAX_KEY_COUNT];

    // Fills both tables on the first call and returns at once on later ones. NewContext calls it,
    // so the tables are ready before a binding can be made.
    static void FillMaps()
    {
        static bool filled = false;
        if (filled)
            return;
        // Runs of consecutive key codes, in the order of the binding format's keys.
        struct Run { uint32_t m_First, m_Last; uint16_t m_HidFirst; };
        // Both ends of a run are inclusive, and together the runs cover 0 to 124 without a gap.
        // Input 66 falls in the third run and becomes KEY_LBRACE + 2. Inside a run both enums must
        // keep the same order: a key inserted in one of them shifts the rest of the run.
        static const Run runs[] = {
            { 0, 4, zvHID::KEY_SPACE }, { 5, 63, zvHID::KEY_AMPERSAND }, { 64, 67, zvHID::KEY_LBRACE },
            { 68, 80, zvHID::KEY_ESC }, { 81, 124, zvHID::KEY_UP },
        };
        for (const Run& run : runs)
        {
            for (uint32_t k = run.m_First; k <= run.m_Last; ++k)
                KEY_MAP[k] = (uint16_t)(run.m_HidFirst + (k - run.m_First));
        }
        MOUSE_BUTTON_MAP[zvInputRSF::MOUSE_BUTTON_LEFT] = zvHID::MOUSE_BUTTON_LEFT;
        MOUSE_BUTTON_MAP[zvInputRSF::MOUSE_BUTTON_MIDDLE] = zvHID::MOUSE_BUTTON_MIDDLE;
        MOUSE_BUTTON_MAP[zvInputRSF::MOUSE_BUTTON_RIGHT] = zvHID::MOUSE_BUTTON_RIGHT;
        // Relies on the eight numbered buttons being consecutive in both enums.
        for (uint32_t b = 0; b < 8; ++b)
            MOUSE_BUTTON_MAP[zvInputRSF::MOUSE_BUTTON_1 + b] = (uint8_t)(zvHID::MOUSE_BUTTON_1 + b);
        filled = true;
    }

    // Returns string literals, so the caller must not free them. A value outside the four cases
    // gives RESULT_UNKNOWN.
    const char* ResultToString(Result result)
    {
        switch (result)
        {
        case RESULT_OK: return "RESULT_OK";
        case RESULT_TOO_MANY_ACTIONS: return "RESULT_TOO_MANY_ACTIONS";
        case RESULT_INVALID_INPUT: return "RESULT_INVALID_INPUT";
        case RESULT_INVALID_GAMEPAD_MAP: return "RESULT_INVALID_GAMEPAD_MAP";
        }
        return "RESULT_UNKNOWN";
    }

    // With these defaults a held action repeats 0.5 after the press and then every 0.2, in the
    // unit of the dt passed to UpdateBinding.
    NewContextParams::NewContextParams()
    : m_HidContext(0)
    , m_RepeatDelay(0.5f)
    , m_RepeatInterval(0.2f)
    {
    }

    HContext NewContext(const NewContextParams& params)
    {
        FillMaps();
        Context* context = new Context;
        context->m_HidContext = params.m_HidContext;
        context->m_RepeatDelay = params.m_RepeatDelay;
        context->m_RepeatInterval = params.m_RepeatInterval;
        // The value at which an action counts as pressed. A key gives 0 or 1 and crosses it at
        // once; an analog value of 0.5 is reported as a value but not as a press.
        context->m_PressedThreshold = 0.9f;
        context->m_GamepadFuncBinding = 0;
        return context;
    }

    // Bindings keep a pointer to their context and DeleteBinding reads it, so delete the bindings
    // first.
    void DeleteContext(HContext context)
    {
        delete context;
    }

    // Timers already running keep their remaining time: a new delay counts from the next press, a
    // new interval from the next repeat.
    void SetRepeat(HContext context, float delay, float interval)
    {
        context->m_RepeatDelay = delay;
        context->m_RepeatInterval = interval;
    }

    // The newest binding of a context takes over the HID layer's gamepad callback data from the
    // one before it. The binding stays without triggers until SetBinding succeeds.
    HBinding NewBinding(HContext context)
    {
        Binding* binding = new Binding;
        binding->m_Context = context;
        // A null device binding means that the device has no triggers, and UpdateBinding skips it.
        binding->m_KeyboardBinding = 0;
        binding->m_MouseBinding = 0;
        binding->m_TouchDeviceBinding = 0;
        binding->m_AccelerationBinding = 0;
        binding->m_TextBinding = 0;
        binding->m_RSFGamepadTriggersData = 0;
        binding->m_RSFGamepadTriggersCount = 0;
        // The table is sized once and not grown later, which is why CheckDescription refuses a
        // description with too many actions.
        binding->m_Actions.SetCapacity(ACTION_BUCKETS, MAX_ACTION_COUNT);
        binding->m_GamepadBindings.SetCapacity(MAX_GAMEPAD_BINDINGS);
        if (context->m_HidContext)
            zvHID::SetGamepadFuncUserdata(context->m_HidContext, binding);
        context->m_GamepadFuncBinding = binding;
        return binding;
    }

    // The names come from strdup and go back with free, the array comes from new[] and goes with
    // delete[]. Resetting pointer and count makes a second call harmless.
    static void FreeRSFGamepadTriggers(Binding* binding)
    {
        for (uint32_t i = 0; i < binding->m_RSFGamepadTriggersCount; ++i)
            free(binding->m_RSFGamepadTriggersData[i].m_Action);
        delete[] binding->m_RSFGamepadTriggersData;
        binding->m_RSFGamepadTriggersData = 0;
        binding->m_RSFGamepadTriggersCount = 0;
    }

    void DeleteBinding(HBinding binding)
    {
        if (!binding)
            return;
        Context* context = binding->m_Context;
        // The HID callback must not reach a binding that is gone.
        if (context->m_GamepadFuncBinding == binding)
        {
            // Reached only by the binding that is registered. Deleting an older one leaves the
            // callback data of the newer one in place.
            if (context->m_HidContext)
                zvHID::SetGamepadFuncUserdata(context->m_HidContext, 0);
            context->m_GamepadFuncBinding = 0;
        }
        // Devices that were never bound are null here, and delete accepts null.
        delete binding->m_KeyboardBinding;
        delete binding->m_MouseBinding;
        delete binding->m_TouchDeviceBinding;
        delete binding->m_AccelerationBinding;
        delete binding->m_TextBinding;
        DeleteGamepadBindings(binding);
        FreeRSFGamepadTriggers(binding);
        delete binding;
    }

    // Stores the action under its id, replacing what was there. Triggers that name the same action
    // therefore share one entry.
    void InsertZeroedAction(ActionTable& actions, zvhash_t id, const Action& action)
    {
        // A present id is overwritten in place: Put asserts on a full table even for a present key.
        Action* existing = actions.Get(id);
        if (existing)
            *existing = action;
        else
            actions.Put(id, action);
    }

    // The checks of a description that comes from a file, before anything changes.
    struct TriggerList
    {
        // Used in the error message.
        const char* m_Kind;
        uint32_t    m_Count;
        uint32_t    m_InputCount; // valid inputs are 0 to m_InputCount - 1
        const void* m_Triggers;   // every trigger struct is { enum input; const char* action; }
        // Size of one trigger in bytes, so that a single loop can walk arrays of different trigger
        // types.
        uint32_t    m_Stride;
    };

    // Finds trigger i by byte offset. The index is widened to size_t before the multiplication so
    // that the offset can't wrap at 32 bits. There is no range check: callers keep i below
    // m_Count.
    template <typename T>
    static const T& TriggerAt(const TriggerList& list, uint32_t i)
    {
        return *(const T*)((const uint8_t*)list.m_Triggers + (size_t)i * list.m_Stride);
    }

    // Counts an id once however many triggers name it. Id 0 is left out because the caller adds
    // its place separately.
    static void CountAction(zvHashTable64<bool>& ids, zvhash_t id)
    {
        if (id != 0 && !ids.Get(id))
            ids.Put(id, true);
    }

    // Validates the triggers first and counts distinct actions afterwards, and only when the count
    // could matter. It changes nothing in a binding, so SetBinding can refuse a description and
    // leave the old binding working.
    static Result CheckDescription(const zvInputRSF::InputBinding* d)
    {
        const TriggerList lists[] = {
            { "key", d->m_KeyTrigger.m_Count, zvInputRSF::MAX_KEY_COUNT, d->m_KeyTrigger.m_Data,
              sizeof(*d->m_KeyTrigger.m_Data) },
            { "mouse", d->m_MouseTrigger.m_Count, zvInputRSF::MAX_MOUSE_COUNT, d->m_MouseTrigger.m_Data,
              sizeof(*d->m_MouseTrigger.m_Data) },
            { "gamepad", d->m_GamepadTrigger.m_Count, zvInputRSF::MAX_GAMEPAD_COUNT, d->m_GamepadTrigger.m_Data,
              sizeof(*d->m_GamepadTrigger.m_Data) },
            { "touch", d->m_TouchTrigger.m_Count, zvInputRSF::MAX_TOUCH_COUNT, d->m_TouchTrigger.m_Data,
              sizeof(*d->m_TouchTrigger.m_Data) },
            { "text", d->m_TextTrigger.m_Count, zvInputRSF::MAX_TEXT_COUNT, d->m_TextTrigger.m_Data,
              sizeof(*d->m_TextTrigger.m_Data) },
        };
        uint32_t total = 0;
        for (const TriggerList& list : lists)
        {
            for (uint32_t i = 0; i < list.m_Count; ++i)
            {
                // Every trigger message has the layout of a key trigger.
                const zvInputRSF::KeyTrigger& t = TriggerAt<zvInputRSF::KeyTrigger>(list, i);
                // The cast also catches negative inputs: -1 becomes 4294967295 and fails the range
                // test. Later steps index KEY_MAP and MOUSE_BUTTON_MAP with the input and hash the
                // action name, so neither may get past this point unchecked.
                if ((uint32_t)t.m_Input >= list.m_InputCount || !t.m_Action)
                {
                    // A null name is printed as an empty string, since %s needs a valid pointer.
                    ZV_LOG_ERROR("Input binding refused: %s trigger %u (action '%s') has the unknown input %d.",
                                 list.m_Kind, i, t.m_Action ? t.m_Action : "", (int)t.m_Input);
                    return RESULT_INVALID_INPUT;
                }
            }
            // The number of triggers is an upper bound for the number of distinct actions, so a
            // small description passes below without hashing a name.
            total += list.m_Count;
        }
        // Action 0 takes one place of the table.
        if (total + 1 <= MAX_ACTION_COUNT)
            return RESULT_OK;
        // Too many triggers need not mean too many actions. With MAX_ACTION_COUNT triggers the
        // description still fits if two of them share an action, because one place goes to action
        // 0.
        zvHashTable64<bool> ids;
        // A trigger adds at most one id, so this capacity can't be exceeded.
        ids.SetCapacity(ACTION_BUCKETS, total);
        for (const TriggerList& list : lists)
        {
            // The names can be hashed without a test because the first loop has refused null ones.
            for (uint32_t i = 0; i < list.m_Count; ++i)
                CountAction(ids, zvHashString64(TriggerAt<zvInputRSF::KeyTrigger>(list, i).m_Action));
        }
        if (ids.Size() + 1 > MAX_ACTION_COUNT)
        {
            ZV_LOG_ERROR("Input binding refused: it names %u distinct actions, a binding holds at most %u.",
                         ids.Size(), MAX_ACTION_COUNT - 1);
            return RESULT_TOO_MANY_ACTIONS;
        }
        return RESULT_OK;
    }

    // Makes the device binding when absent or empties its triggers, then adds {input, action id} per
    // trigger with a zeroed action; deletes the device binding when the description has no triggers.
    template <typename DEVICE_BINDING, typename TRIGGER, typename RSF_TRIGGER>
    static DEVICE_BINDING* SetTriggers(DEVICE_BINDING* device_binding, const RSF_TRIGGER* triggers,
                                       uint32_t count, ActionTable& actions)
    {
        // The caller must store the returned pointer over its own, since the old object may have
        // been deleted here.
        if (count == 0)
        {
            delete device_binding;
            return 0;
        }
        if (!device_binding)
        {
            device_binding = new DEVICE_BINDING(); // zeroed, with an empty trigger array
        }
        // Without this, binding again would keep the old triggers next to the new ones.
        device_binding->m_Triggers.SetSize(0);
        device_binding->m_Triggers.SetCapacity(count);
        Action zero;
        memset(&zero, 0, sizeof(zero));
        for (uint32_t i = 0; i < count; ++i)
        {
            TRIGGER trigger;
            trigger.m_Input = triggers[i].m_Input;
            // Only the hash is kept, so the description's strings need not outlive the call. A key
            // and a mouse trigger that both name "jump" get the same id and feed the same action.
            trigger.m_ActionId = zvHashString64(triggers[i].m_Action);
            device_binding->m_Triggers.Push(trigger);
            InsertZeroedAction(actions, trigger.m_ActionId, zero);
        }
        return device_binding;
    }

    // Replaces the binding's keyboard, mouse, touch and text triggers with those of the
    // description. The order matters: check first, then clear the table, then let the devices add
    // their actions. A refused description returns before anything has changed.
    Result SetBinding(HBinding binding, const zvInputRSF::InputBinding* d)
    {
        Result result = CheckDescription(d);
        if (result != RESULT_OK)
            return result;

        Action zero;
        memset(&zero, 0, sizeof(zero));
        // Drops the values and timers of the old actions too, so a pointer obtained from GetAction
        // must not be used after this.
        binding->m_Actions.Clear();
        // Action 0 belongs to no named trigger. It carries pointer movement and acceleration, and
        // ForEachActiveCallback reports it for those.
        binding->m_Actions.Put(0, zero);

        binding->m_KeyboardBinding = SetTriggers<KeyboardBinding, KeyTrigger>(
            binding->m_KeyboardBinding, d->m_KeyTrigger.m_Data, d->m_KeyTrigger.m_Count, binding->m_Actions);
        // Null when the description has no key triggers.
        if (binding->m_KeyboardBinding)
            binding->m_KeyboardBinding->m_Keyboard = zvHID::GetKeyboard(binding->m_Context->m_HidContext, 0);

        binding->m_MouseBinding = SetTriggers<MouseBinding, MouseTrigger>(
            binding->m_MouseBinding, d->m_MouseTrigger.m_Data, d->m_MouseTrigger.m_Count, binding->m_Actions);
        if (binding->m_MouseBinding)
        {
            binding->m_MouseBinding->m_Mouse = zvHID::GetMouse(binding->m_Context->m_HidContext, 0);
            // Action 0 is already in the table, so it is zeroed in place and takes no further
            // slot.
            InsertZeroedAction(binding->m_Actions, 0, zero);
        }

        if (d->m_GamepadTrigger.m_Count)
        {
            // The old copy has to go before its pointer and count are overwritten, or it would
            // leak.
            FreeRSFGamepadTriggers(binding);
            binding->m_RSFGamepadTriggersCount = d->m_GamepadTrigger.m_Count;
            binding->m_RSFGamepadTriggersData = new RSFGamepadTrigger[d->m_GamepadTrigger.m_Count];
            for (uint32_t i = 0; i < d->m_GamepadTrigger.m_Count; ++i)
            {
                binding->m_RSFGamepadTriggersData[i].m_Input = d->m_GamepadTrigger.m_Data[i].m_Input;
                // The copy outlives the description, so it needs its own string, released with
                // free in FreeRSFGamepadTriggers.
                binding->m_RSFGamepadTriggersData[i].m_Action = strdup(d->m_GamepadTrigger.m_Data[i].m_Action);
            }
            // Gets nothing but the binding, so the copied triggers must be complete before the
            // call.
            SetupGamepadBindings(binding);
        }
        else
        {
            // The gamepad bindings stay as they are; only the copy of the old triggers goes.
            FreeRSFGamepadTriggers(binding);
        }

        binding->m_TouchDeviceBinding = SetTriggers<TouchDeviceBinding, TouchTrigger>(
            binding->m_TouchDeviceBinding, d->m_TouchTrigger.m_Data, d->m_TouchTrigger.m_Count, binding->m_Actions);
        if (binding->m_TouchDeviceBinding)
        {
            binding->m_TouchDeviceBinding->m_TouchDevice = zvHID::GetTouchDevice(binding->m_Context->m_HidContext, 0);
            InsertZeroedAction(binding->m_Actions, 0, zero);
        }

        binding->m_TextBinding = SetTriggers<TextBinding, TextTrigger>(
            binding->m_TextBinding, d->m_TextTrigger.m_Data, d->m_TextTrigger.m_Count, binding->m_Actions);
        if (binding->m_TextBinding)
            InsertZeroedAction(binding->m_Actions, 0, zero);

        // Acceleration has no triggers to list, so a binding gets this object at its first
        // successful SetBinding and keeps it through later ones.
        if (!binding->m_AccelerationBinding)
        {
            binding->m_AccelerationBinding = new AccelerationBinding();
        }
        return RESULT_OK;
    }

    // Starts a new frame for one action. The pressed, released and repeated flags keep their old
    // state until UpdateAction computes them again, and the repeat timer has to survive because it
    // spans frames.
    static void ClearAction(void*, const zvhash_t*, Action* action)
    {
        // The value must be saved before it is zeroed: UpdateAction finds presses and releases by
        // comparing the two.
        action->m_PrevValue = action->m_Value;
        action->m_Value = 0.0f;
        action->m_PositionSet = 0;
        action->m_AccelerationSet = 0;
        action->m_GamepadDisconnected = 0;
        action->m_GamepadConnected = 0;
        action->m_TouchCount = 0;
        action->m_TextCount = 0;
        action->m_HasText = 0;
    }

    void ClearActions(ActionTable& actions)
    {
        actions.Iterate<void>(ClearAction, 0);
    }

    // Derives the flags from the previous and the current value, then fills in shared position and
    // acceleration. It has to run after the devices have written their values.
    static void UpdateAction(UpdateContext* context, const zvhash_t*, Action* action)
    {
        const float t = context->m_Context->m_PressedThreshold;
        // With a threshold of 0.9, going from 0.5 to 0.95 is a press and going back is a release;
        // staying at 0.95 is neither. The two can't both be true in one update.
        bool pressed = action->m_PrevValue < t && t <= action->m_Value;
        action->m_Pressed = pressed;
        action->m_Released = t <= action->m_PrevValue && action->m_Value < t;
        action->m_Repeated = 0;
        if (action->m_Value > 0.0f)
        {
            if (pressed)
            {
                // The press itself counts as the first repeat, so a caller that only asks for
                // Repeated doesn't miss it.
                action->m_Repeated = 1;
                action->m_RepeatTimer = context->m_Context->m_RepeatDelay;
            }
            else
            {
                // With delay 0.5, interval 0.2 and a dt of 0.3, the timer goes from 0.5 to 0.2 and
                // then to -0.1. That fires a repeat and leaves 0.1 on the timer. One update gives
                // at most one repeat, however large dt is.
                action->m_RepeatTimer -= context->m_DT;
                if (action->m_RepeatTimer <= 0.0f)
                {
                    action->m_Repeated = 1;
                    // The overshoot carries over, so repeats keep their pace whatever the frame time.
                    action->m_RepeatTimer += context->m_Context->m_RepeatInterval;
                }
            }
        }
        // An action that got its own position, as from a touch, keeps it; the others take the
        // mouse's. If no mouse was read, the zeroed context supplies zeros and a flag of 0.
        if (!action->m_PositionSet)
        {
            action->m_X = context->m_X;
            action->m_Y = context->m_Y;
            action->m_DX = context->m_DX;
            action->m_DY = context->m_DY;
            action->m_PositionSet = context->m_PositionSet;
        }
        // Works like the position: without an accelerometer the action gets zeros and a cleared
        // flag.
        if (!action->m_AccelerationSet)
        {
            action->m_AccX = context->m_AccX;
            action->m_AccY = context->m_AccY;
            action->m_AccZ = context->m_AccZ;
            action->m_AccelerationSet = context->m_AccelerationSet;
        }
    }

    void UpdateActions(UpdateContext& context, ActionTable& actions)
    {
        actions.Iterate(UpdateAction, &context);
    }

    // Lets several triggers drive one action. A key that is up gives 0 and must not wipe out the 1
    // of another trigger; on a tie the earlier value stays. An id that is not in the table arrives
    // as null and is ignored.
    static void TakeStronger(Action* action, float v)
    {
        if (action && Magnitude(v) > Magnitude(action->m_Value))
            action->m_Value = v;
    }

    static void UpdateKeyboard(Binding* binding)
    {
        KeyboardBinding* kb = binding->m_KeyboardBinding;
        // When the read fails, the key triggers add nothing. An action held by a key alone then
        // stays at the 0 from ClearActions and is reported as released.
        if (!zvHID::GetKeyboardPacket(kb->m_Keyboard, &kb->m_Packet))
            return;
        for (uint32_t i = 0; i < kb->m_Triggers.Size(); ++i)
        {
            const KeyTrigger& trigger = kb->m_Triggers[i];
            // CheckDescription has limited m_Input to the size of KEY_MAP.
            float v = zvHID::GetKey(&kb->m_Packet, (zvHID::Key)KEY_MAP[trigger.m_Input]) ? 1.0f : 0.0f;
            TakeStronger(binding->m_Actions.Get(trigger.m_ActionId), v);
        }
        kb->m_PreviousPacket = kb->m_Packet;
    }

    // Copies at most MAX_TEXT_SIZE bytes and adds no terminator, so readers must go by
    // m_TextCount. The flag is separate from the size because marked text can be present and
    // empty.
    static void CopyText(Action* action, const char* text, uint32_t size, bool has_text)
    {
        uint32_t n = size < MAX_TEXT_SIZE ? size : MAX_TEXT_SIZE;
        memcpy(action->m_Text, text, n);
        action->m_TextCount = n;
        action->m_HasText = has_text;
    }

    static void UpdateText(Binding* binding)
    {
        TextBinding* tb = binding->m_TextBinding;
        zvHID::HContext hid = binding->m_Context->m_HidContext;
        // The read also empties the HID layer's text, so typed characters reach the actions in a
        // single update and are gone in the next.
        if (zvHID::GetTextPacket(hid, &tb->m_TextPacket))
        {
            for (uint32_t i = 0; i < tb->m_Triggers.Size(); ++i)
            {
                Action* action = binding->m_Actions.Get(tb->m_Triggers[i].m_ActionId);
                if (tb->m_Triggers[i].m_Input == zvInputRSF::TEXT && action)
                    CopyText(action, tb->m_TextPacket.m_Text, tb->m_TextPacket.m_Size, tb->m_TextPacket.m_Size != 0);
            }
        }
        if (zvHID::GetMarkedTextPacket(hid, &tb->m_MarkedTextPacket))
        {
            const zvHID::MarkedTextPacket& marked = tb->m_MarkedTextPacket;
            for (uint32_t i = 0; i < tb->m_Triggers.Size(); ++i)
            {
                Action* action = binding->m_Actions.Get(tb->m_Triggers[i].m_ActionId);
                // Setting an empty marked text gives m_HasText 1 with size 0. The action still
                // becomes active, so the listener learns that the marked text is now empty.
                if (tb->m_Triggers[i].m_Input == zvInputRSF::MARKED_TEXT && action)
                    CopyText(action, marked.m_Text, marked.m_Size, marked.m_HasText || marked.m_Size != 0);
            }
        }
    }

    static void UpdateMouse(Binding* binding, UpdateContext& context)
    {
        MouseBinding* mb = binding->m_MouseBinding;
        // Returning here leaves m_PositionSet at 0 in the context, so actions don't take a mouse
        // position for this frame.
        if (!zvHID::GetMousePacket(mb->m_Mouse, &mb->m_Packet))
            return;
        const zvHID::MousePacket& now = mb->m_Packet;
        const zvHID::MousePacket& before = mb->m_PreviousPacket;
        context.m_X = now.m_PositionX;
        context.m_Y = now.m_PositionY;
        // Movement since the last successful read: from x 40 to x 50 gives 10.
        context.m_DX = now.m_PositionX - before.m_PositionX;
        context.m_DY = now.m_PositionY - before.m_PositionY;
        context.m_PositionSet = 1;
        for (uint32_t i = 0; i < mb->m_Triggers.Size(); ++i)
        {
            const MouseTrigger& trigger = mb->m_Triggers[i];
            float v;
            // The wheel position is a running total, so a turn is the difference between two
            // reads. It lasts one update: without further turning the next difference is 0 and the
            // action is released.
            if (trigger.m_Input == zvInputRSF::MOUSE_WHEEL_UP)
                v = (float)(now.m_Wheel - before.m_Wheel);
            else if (trigger.m_Input == zvInputRSF::MOUSE_WHEEL_DOWN)
                v = (float)(before.m_Wheel - now.m_Wheel);
            else
                v = zvHID::GetMouseButton(&mb->m_Packet, (zvHID::MouseButton)MOUSE_BUTTON_MAP[trigger.m_Input])
                        ? 1.0f : 0.0f;
            // Going from 3 to 5 gives 2 for wheel up and -2 for wheel down, which become 1 and 0.
            // The number of notches is therefore not visible in the value.
            v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            TakeStronger(binding->m_Actions.Get(trigger.m_ActionId), v);
        }
        // Must stay after the loop, because before refers to this packet and the wheel differences
        // read it.
        mb->m_PreviousPacket = mb->m_Packet;
    }

    static void UpdateTouch(Binding* binding)
    {
        TouchDeviceBinding* tb = binding->m_TouchDeviceBinding;
        if (!zvHID::GetTouchDevicePacket(tb->m_TouchDevice, &tb->m_Packet))
            return;
        // The count is capped because it bounds the index into the touch arrays below.
        uint32_t n = tb->m_Packet.m_TouchCount;
        if (n > zvHID::MAX_TOUCH_COUNT)
            n = zvHID::MAX_TOUCH_COUNT;
        // The touch device is always there on desktops: without touches the trigger leaves the action
        // alone, else it would cancel every key and mouse trigger of the same action each frame.
        if (n > 0)
        {
            for (uint32_t i = 0; i < tb->m_Triggers.Size(); ++i)
            {
                Action* action = binding->m_Actions.Get(tb->m_Triggers[i].m_ActionId);
                if (!action)
                    continue;
                // Replaces the value instead of taking the stronger one: while there are touches,
                // they decide this action, whatever keys, mouse or gamepad gave it earlier in the
                // update.
                action->m_Value = 0.0f;
                for (uint32_t j = 0; j < n; ++j)
                {
                    const zvHID::Touch& touch = tb->m_Packet.m_Touches[j];
                    action->m_Touch[j] = touch;
                    // The first touch supplies the position. Setting m_PositionSet stops
                    // UpdateAction from putting the mouse position over it.
                    if (j == 0)
                    {
                        action->m_X = touch.m_X;
                        action->m_Y = touch.m_Y;
                        action->m_DX = touch.m_DX;
                        action->m_DY = touch.m_DY;
                        action->m_PositionSet = 1;
                    }
                    // One touch still down is enough: with one ended and one moved the value is 1.
                    // If the remaining touches have all ended or been cancelled it stays 0, which
                    // gives the release.
                    if (touch.m_Phase == zvHID::PHASE_BEGAN || touch.m_Phase == zvHID::PHASE_MOVED ||
                        touch.m_Phase == zvHID::PHASE_STATIONARY)
                        action->m_Value = 1.0f;
                }
                action->m_TouchCount = (int32_t)n;
            }
        }
        tb->m_PreviousPacket = tb->m_Packet;
    }

    static void UpdateAcceleration(Binding* binding, UpdateContext& context)
    {
        AccelerationBinding* ab = binding->m_AccelerationBinding;
        context.m_AccelerationSet = 0;
        zvHID::HContext hid = binding->m_Context->m_HidContext;
        // The acceleration binding is null until the first successful SetBinding, and
        // UpdateBinding calls this without testing for it.
        if (!ab || !hid || !zvHID::IsAccelerometerConnected(hid))
            return;
        zvHID::GetAccelerationPacket(hid, &ab->m_Packet);
        context.m_AccX = ab->m_Packet.m_X;
        context.m_AccY = ab->m_Packet.m_Y;
        context.m_AccZ = ab->m_Packet.m_Z;
        context.m_AccelerationSet = 1;
        ab->m_PreviousPacket = ab->m_Packet;
    }

    // Meant to run once per frame, before the queries. It clears the actions, lets the devices
    // write values, then derives the flags from them.
    void UpdateBinding(HBinding binding, float dt)
    {
        ZV_PROFILE("Input", "UpdateBinding");
        ClearActions(binding->m_Actions);
        UpdateContext context;
        // Zeroed so that a device that is missing or can't be read leaves its set flag at 0.
        memset(&context, 0, sizeof(context));

        if (binding->m_KeyboardBinding)
            UpdateKeyboard(binding);
        if (binding->m_TextBinding)
            UpdateText(binding);
        if (binding->m_MouseBinding)
            UpdateMouse(binding, context);
        for (uint32_t i = 0; i < binding->m_GamepadBindings.Size(); ++i)
            UpdateGamepadBinding(binding, binding->m_GamepadBindings[i]);
        // Comes after keyboard, mouse and gamepads because touches overwrite the value of an
        // action that those may have set.
        if (binding->m_TouchDeviceBinding)
            UpdateTouch(binding);
        UpdateAcceleration(binding, context);

        context.m_DT = dt;
        context.m_Context = binding->m_Context;
        // Runs last, since the flags depend on the final values and on the position and
        // acceleration gathered above.
        UpdateActions(context, binding->m_Actions);
        // Gamepad actions live in a table per gamepad and go through the same step with the same
        // context.
        for (uint32_t i = 0; i < binding->m_GamepadBindings.Size(); ++i)
            UpdateActions(context, binding->m_GamepadBindings[i]->m_Actions);
    }

    // Looks in the binding's own table, not in those of the gamepads, and returns null for an
    // unknown id. The pointer is good until the next successful SetBinding or DeleteBinding.
    Action* GetAction(HBinding binding, zvhash_t action_id)
    {
        return binding->m_Actions.Get(action_id);
    }

    // An unknown action and an idle one both give 0.
    float GetValue(HBinding binding, zvhash_t action_id)
    {
        Action* action = binding->m_Actions.Get(action_id);
        return action ? action->m_Value : 0.0f;
    }

    // True only for the update in which the value reached the threshold; while the action is held
    // it is false again.
    bool Pressed(HBinding binding, zvhash_t action_id)
    {
        Action* action = binding->m_Actions.Get(action_id);
        return action && action->m_Pressed;
    }

    bool Released(HBinding binding, zvhash_t action_id)
    {
        Action* action = binding->m_Actions.Get(action_id);
        return action && action->m_Released;
    }

    // True in the update of the press as well as at the later repeats.
    bool Repeated(HBinding binding, zvhash_t action_id)
    {
        Action* action = binding->m_Actions.Get(action_id);
        return action && action->m_Repeated;
    }

    static void ForEachActiveCallback(const CallbackData* data, const zvhash_t* id, Action* action)
    {
        // A released action has fallen below the threshold, often to 0, so the flag is tested
        // separately or the listener would miss the release.
        bool active = action->m_Value != 0.0f || action->m_Pressed || action->m_Released ||
                      action->m_TouchCount > 0 || action->m_HasText || action->m_GamepadConnected ||
                      action->m_GamepadDisconnected;
        if (!active)
            active = action->m_Dirty;
        // UpdateAction copies mouse movement and acceleration into idle actions as well. Testing
        // them for action 0 alone keeps a moving mouse from reporting the whole table.
        if (!active && *id == 0)
            active = action->m_DX != 0 || action->m_DY != 0 || action->m_AccelerationSet;
        if (active)
            data->m_Callback(*id, action, data->m_UserData);
    }

    void ForEachActiveAction(ActionTable& actions, const CallbackData& data)
    {
        actions.Iterate(ForEachActiveCallback, &data);
    }

    // Visits the binding's own actions first and then those of each gamepad, so an id can be
    // reported once per table. The callback must not call SetBinding or DeleteBinding on this
    // binding, since they clear or free the table being walked.
    void ForEachActive(HBinding binding, ActionCallback callback, void* user_data)
    {
        CallbackData data;
        data.m_Callback = callback;
        data.m_UserData = user_data;
        ForEachActiveAction(binding->m_Actions, data);
        for (uint32_t i = 0; i < binding->m_GamepadBindings.Size(); ++i)
            ForEachActiveAction(binding->m_GamepadBindings[i]->m_Actions, data);
    }
}
