// The input focus stack of a collection and the dispatch of input actions down that stack.
#include <string.h>

#include "gameobject/gameobject_private.h"
#include "zvsdk/zvlib/log.h"

// Keeps a stack of instances per collection, the latest to acquire focus on top, and offers input
// actions to them from the top down until one consumes the action. Acquiring removes an earlier
// entry before pushing, so an instance stands in the stack at most once. Dispatch writes back into
// the caller's array: a consumed action is cleared and marked, which is how the caller learns of
// it.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    // Later entries shift down one place, so the order of the others is kept: removing B from A,
    // B, C leaves A, C. Returns false when the instance was not in the stack.
    bool RemoveFromInputFocus(Collection* collection, Instance* instance)
    {
        zvArray<Instance*>& stack = collection->m_InputFocusStack;
        for (uint32_t i = 0; i < stack.Size(); ++i)
        {
            if (stack[i] == instance)
            {
                for (uint32_t j = i + 1; j < stack.Size(); ++j)
                    stack[j - 1] = stack[j];
                stack.Pop();
                return true;
            }
        }
        return false;
    }

    void AcquireInputFocus(Collection* collection, HInstance instance)
    {
        // Removing first moves an instance that already has focus to the top and frees its own
        // place, so it cannot fail on a full stack.
        RemoveFromInputFocus(collection, instance);
        zvArray<Instance*>& stack = collection->m_InputFocusStack;
        if (stack.Full())
        {
            ZV_LOG_WARNING("Input focus could not be acquired since the buffer is full (%d).", stack.Size());
            return;
        }
        stack.Push(instance);
    }

    void ReleaseInputFocus(Collection* collection, HInstance instance)
    {
        RemoveFromInputFocus(collection, instance);
    }

    void AcquireInputFocus(HCollection hcollection, HInstance instance)
    {
        AcquireInputFocus(hcollection->m_Collection, instance);
    }

    void ReleaseInputFocus(HCollection hcollection, HInstance instance)
    {
        ReleaseInputFocus(hcollection->m_Collection, instance);
    }

    UpdateResult DispatchInput(Collection* collection, InputAction* actions, uint32_t count)
    {
        ZV_PROFILE("GameObject", "DispatchInput");
        zvArray<Instance*>& stack = collection->m_InputFocusStack;
        for (uint32_t a = 0; a < count; ++a)
        {
            InputAction* action = &actions[a];
            // Without id, position or acceleration there is nothing to deliver. An action consumed
            // in an earlier dispatch looks the same.
            if (action->m_ActionId == 0 && !action->m_PositionSet && !action->m_AccelerationSet)
                continue;
            // With A, B, C stacked, C is asked first; if B consumes the action, A never gets it.
            for (uint32_t n = stack.Size(); n > 0; --n)
            {
                Instance* instance = stack[n - 1];
                bool consumed = false;
                ComponentWalk walk(instance);
                ComponentType* type;
                uint32_t type_index;
                uintptr_t* user_data;
                // Every component of the instance gets the action, even after one has consumed it.
                while (walk.Next(&type, &type_index, &user_data))
                {
                    if (!type->m_OnInputFunction)
                        continue;
                    ComponentOnInputParams params;
                    params.m_Instance = instance;
                    params.m_InputAction = action;
                    params.m_Context = type->m_Context;
                    params.m_UserData = user_data;
                    // An unknown error ends the whole dispatch, so neither the remaining instances
                    // nor the later actions are served.
                    InputResult r = type->m_OnInputFunction(params);
                    if (r == INPUT_RESULT_CONSUMED)
                        consumed = true;
                    else if (r == INPUT_RESULT_UNKNOWN_ERROR)
                        return UPDATE_RESULT_UNKNOWN_ERROR;
                }
                if (consumed)
                {
                    // Clearing comes before setting the mark, or the mark would be wiped too.
                    memset((void*)action, 0, sizeof(*action));
                    action->m_Consumed = 1;
                    break;
                }
            }
        }
        return UPDATE_RESULT_OK;
    }

    UpdateResult DispatchInput(HCollection hcollection, InputAction* actions, uint32_t count)
    {
        return DispatchInput(hcollection->m_Collection, actions, count);
    }
}
