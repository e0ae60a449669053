// The instance's own properties (its local transform, addressed with component id 0) and the routing
// of every other property read and write to the component's type.
#include "gameobject/gameobject_private.h"
#include "zvlib/vmath.h"

namespace zvGameObject
{
    // Turns hashed property names into reads and writes, either on an instance's own transform or
    // on one of its components. GetProperty and SetProperty branch on the component id: 0 goes
    // through FindTransformProperty, which yields a pointer to the floats behind the name, and
    // other ids go to the get or set callback of the component's type. The quaternion is the
    // stored rotation and the Euler angles are a second form of it, so an Euler read first
    // refreshes them from the quaternion and an Euler write is followed by the conversion back.
    const zvhash_t PROP_POSITION = zvHashString64("position");
    const zvhash_t PROP_POSITION_X = zvHashString64("position.x");
    const zvhash_t PROP_POSITION_Y = zvHashString64("position.y");
    const zvhash_t PROP_POSITION_Z = zvHashString64("position.z");
    const zvhash_t PROP_ROTATION = zvHashString64("rotation");
    const zvhash_t PROP_ROTATION_X = zvHashString64("rotation.x");
    const zvhash_t PROP_ROTATION_Y = zvHashString64("rotation.y");
    const zvhash_t PROP_ROTATION_Z = zvHashString64("rotation.z");
    const zvhash_t PROP_ROTATION_W = zvHashString64("rotation.w");
    const zvhash_t PROP_EULER = zvHashString64("euler");
    const zvhash_t PROP_EULER_X = zvHashString64("euler.x");
    const zvhash_t PROP_EULER_Y = zvHashString64("euler.y");
    const zvhash_t PROP_EULER_Z = zvHashString64("euler.z");
    const zvhash_t PROP_SCALE = zvHashString64("scale");
    const zvhash_t PROP_SCALE_X = zvHashString64("scale.x");
    const zvhash_t PROP_SCALE_Y = zvHashString64("scale.y");
    const zvhash_t PROP_SCALE_Z = zvHashString64("scale.z");

    // The quaternion wins: Euler angles written but not yet converted are overwritten here. The
    // previous value is set to match, so a later difference between the two means that the angles
    // were changed without a conversion.
    void UpdateRotationToEuler(HInstance instance)
    {
        Quat q = instance->m_Transform.GetRotation();
        instance->m_EulerRotation = zvVMath::QuatToEuler(q.getX(), q.getY(), q.getZ(), q.getW());
        instance->m_PrevEulerRotation = instance->m_EulerRotation;
    }

    // The opposite direction, where the Euler angles win and the quaternion is replaced. The
    // previous value is brought level here too, which marks the angles as converted.
    void UpdateEulerToRotation(HInstance instance)
    {
        instance->m_PrevEulerRotation = instance->m_EulerRotation;
        instance->m_Transform.SetRotation(zvVMath::EulerToQuat(instance->m_EulerRotation));
    }

    // The instance's transform properties: which float run a property names, how many floats a whole
    // value has (1 for an element), and whether it is the Euler form.
    struct TransformProperty
    {
        // Points into the instance itself, so a write through it changes the transform at once,
        // and it must not be used after the instance is gone.
        float*   m_Values;
        // The count also tells the value's kind: 1 is a number, 3 a vector, and 4 occurs just for
        // the whole rotation.
        uint32_t m_Count;
        bool     m_Euler;
    };

    // The table is built on every call because its pointers belong to this one instance. As an
    // example, position.y gives the position pointer plus 1 with a count of 1, while position
    // gives the same run from its start with a count of 3. An unknown id returns false and leaves
    // out unset.
    static bool FindTransformProperty(Instance* instance, zvhash_t id, TransformProperty* out)
    {
        float* position = instance->m_Transform.GetPositionPtr();
        float* rotation = instance->m_Transform.GetRotationPtr();
        float* scale = instance->m_Transform.GetScalePtr();
        // The y and z angles are reached as euler + 1 and euler + 2, so x, y and z must stay
        // adjacent floats in that order.
        float* euler = &instance->m_EulerRotation.x;
        struct Entry { zvhash_t m_Id; float* m_Values; uint32_t m_Count; bool m_Euler; };
        const Entry entries[] = {
            { PROP_POSITION, position, 3, false },   { PROP_POSITION_X, position, 1, false },
            { PROP_POSITION_Y, position + 1, 1, false }, { PROP_POSITION_Z, position + 2, 1, false },
            { PROP_ROTATION, rotation, 4, false },   { PROP_ROTATION_X, rotation, 1, false },
            { PROP_ROTATION_Y, rotation + 1, 1, false }, { PROP_ROTATION_Z, rotation + 2, 1, false },
            { PROP_ROTATION_W, rotation + 3, 1, false }, { PROP_EULER, euler, 3, true },
            { PROP_EULER_X, euler, 1, true },        { PROP_EULER_Y, euler + 1, 1, true },
            { PROP_EULER_Z, euler + 2, 1, true },    { PROP_SCALE, scale, 3, false },
            { PROP_SCALE_X, scale, 1, false },       { PROP_SCALE_Y, scale + 1, 1, false },
            { PROP_SCALE_Z, scale + 2, 1, false },
        };
        for (const Entry& e : entries)
        {
            if (e.m_Id == id)
            {
                out->m_Values = e.m_Values;
                out->m_Count = e.m_Count;
                out->m_Euler = e.m_Euler;
                return true;
            }
        }
        return false;
    }

    // Fills in the ids of the elements of a whole value, in the order of its floats. A fourth id
    // is written for the rotation alone; for the others out[3] keeps what it had, and an id that
    // is not a whole value writes nothing.
    static void ElementIds(zvhash_t id, zvhash_t out[4])
    {
        if (id == PROP_POSITION)
        {
            out[0] = PROP_POSITION_X; out[1] = PROP_POSITION_Y; out[2] = PROP_POSITION_Z;
        }
        else if (id == PROP_ROTATION)
        {
            out[0] = PROP_ROTATION_X; out[1] = PROP_ROTATION_Y; out[2] = PROP_ROTATION_Z; out[3] = PROP_ROTATION_W;
        }
        else if (id == PROP_EULER)
        {
            out[0] = PROP_EULER_X; out[1] = PROP_EULER_Y; out[2] = PROP_EULER_Z;
        }
        else if (id == PROP_SCALE)
        {
            out[0] = PROP_SCALE_X; out[1] = PROP_SCALE_Y; out[2] = PROP_SCALE_Z;
        }
    }

    // Finds the component, its type and user data word for a component id; a result other than OK
    // when there is none or its type lacks the callback.
    static PropertyResult FindPropertyComponent(Instance* instance, zvhash_t component_id, bool write,
                                                Prototype::Component** component_out, uintptr_t** user_data)
    {
        uint16_t index;
        if (GetComponentIndex(instance, component_id, &index) != RESULT_OK)
            return PROPERTY_RESULT_COMP_NOT_FOUND;
        Prototype::Component* component = &instance->m_Prototype->m_Components[index];
        // The callback is checked for the direction asked for, so a type with a getter and no
        // setter can be read, while a write to it ends as not found. The outputs are set after
        // this test, so callers may use them only when the result is OK.
        if (write ? !component->m_Type->m_SetPropertyFunction : !component->m_Type->m_GetPropertyFunction)
            return PROPERTY_RESULT_NOT_FOUND;
        *component_out = component;
        *user_data = ComponentUserData(instance, index);
        return PROPERTY_RESULT_OK;
    }

    // On a failed component read out_value is left alone. On the instance's own properties its
    // pointer is cleared before the lookup, so an unknown name leaves a null pointer there.
    PropertyResult GetProperty(HInstance instance, zvhash_t component_id, zvhash_t property_id, PropertyDesc& out_value)
    {
        if (!instance)
            return PROPERTY_RESULT_INVALID_INSTANCE;
        if (component_id != 0)
        {
            Prototype::Component* component;
            uintptr_t* user_data;
            PropertyResult r = FindPropertyComponent(instance, component_id, false, &component, &user_data);
            if (r != PROPERTY_RESULT_OK)
                return r;
            ComponentGetPropertyParams params;
            params.m_Context = component->m_Type->m_Context;
            // A collection keeps its component worlds by type index, so the index must be that of
            // this component's type and not its position in the prototype.
            params.m_World = instance->m_Collection->m_ComponentWorlds[component->m_TypeIndex];
            params.m_Instance = instance;
            params.m_PropertyId = property_id;
            params.m_UserData = user_data;
            // The callback fills a local description, so whatever a failing getter has written
            // into it does not reach the caller.
            PropertyDesc desc;
            r = component->m_Type->m_GetPropertyFunction(params, desc);
            if (r == PROPERTY_RESULT_OK)
                out_value = desc;
            return r;
        }

        out_value.m_ValuePtr = 0;
        TransformProperty p;
        if (!FindTransformProperty(instance, property_id, &p))
            return PROPERTY_RESULT_NOT_FOUND;
        // The pointer in p was taken before this call and is still right, because the refresh
        // writes the angles in place. Without it, a rotation set as a quaternion would be read
        // back as old angles.
        if (p.m_Euler)
            UpdateRotationToEuler(instance);
        const float* v = p.m_Values;
        // The float count picks the variant: scale.x has 1 and becomes a number, euler has 3 and
        // becomes a vector, rotation has 4 and becomes a quaternion.
        if (p.m_Count == 1)
            out_value.m_Variant = PropertyVar((double)v[0]);
        else if (p.m_Count == 3)
            out_value.m_Variant = PropertyVar(Vector3(v[0], v[1], v[2]));
        else
            out_value.m_Variant = PropertyVar(Quat(v[0], v[1], v[2], v[3]));
        // A single element has no parts of its own, so its element ids are not filled in.
        if (p.m_Count > 1)
            ElementIds(property_id, out_value.m_ElementIds);
        out_value.m_ValuePtr = p.m_Values;
        return PROPERTY_RESULT_OK;
    }

    // For the instance's own properties the type of the value is tested before the first float is
    // stored, so a mismatch leaves the transform as it was. Component properties are passed on
    // unchecked, and the type's callback decides the result.
    PropertyResult SetProperty(HInstance instance, zvhash_t component_id, zvhash_t property_id, const PropertyVar& value)
    {
        if (!instance)
            return PROPERTY_RESULT_INVALID_INSTANCE;
        if (component_id != 0)
        {
            Prototype::Component* component;
            uintptr_t* user_data;
            PropertyResult r = FindPropertyComponent(instance, component_id, true, &component, &user_data);
            if (r != PROPERTY_RESULT_OK)
                return r;
            ComponentSetPropertyParams params;
            params.m_Context = component->m_Type->m_Context;
            params.m_World = instance->m_Collection->m_ComponentWorlds[component->m_TypeIndex];
            params.m_Instance = instance;
            params.m_PropertyId = property_id;
            params.m_UserData = user_data;
            params.m_Value = value;
            return component->m_Type->m_SetPropertyFunction(params);
        }

        TransformProperty p;
        if (!FindTransformProperty(instance, property_id, &p))
            return PROPERTY_RESULT_NOT_FOUND;
        float* v = p.m_Values;
        if (p.m_Count == 1)
        {
            if (value.m_Type != PROPERTY_TYPE_NUMBER)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            v[0] = (float)value.m_Number;
        }
        else if (p.m_Count == 4)
        {
            if (value.m_Type != PROPERTY_TYPE_QUAT)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            v[0] = value.m_V4[0]; v[1] = value.m_V4[1]; v[2] = value.m_V4[2]; v[3] = value.m_V4[3];
        }
        else if (property_id == PROP_SCALE && value.m_Type == PROPERTY_TYPE_NUMBER)
        {
            // A single number scales evenly, so 2 becomes (2, 2, 2). This holds for scale alone; a
            // number given to position or euler falls to the next branch and is a type mismatch.
            v[0] = v[1] = v[2] = (float)value.m_Number;
        }
        else
        {
            if (value.m_Type != PROPERTY_TYPE_VECTOR3)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            v[0] = value.m_V4[0]; v[1] = value.m_V4[1]; v[2] = value.m_V4[2];
        }
        // The floats just written were the Euler angles, so the quaternion has to follow. Without
        // this the transform would not turn, and the next read of euler would rebuild the angles
        // from the old rotation and lose the write.
        if (p.m_Euler)
            UpdateEulerToRotation(instance);
        return PROPERTY_RESULT_OK;
    }
}
