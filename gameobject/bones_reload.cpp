// Bone instances, which skeletal components keep under their game object and pose every frame, and
// the reload of instances: when the factory reloads a prototype its instances are re-created in place
// (same slot, identifier, hierarchy, transform and focus), and components whose own resource was
// reloaded are told through their type's reload callback.
#include <string.h>

#include "gameobject/script_private.h"
#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    void SetBone(HInstance instance, bool bone)
    {
        instance->m_Bone = bone ? 1 : 0;
    }

    bool IsBone(HInstance instance)
    {
        return instance->m_Bone;
    }

    static uint32_t DoSetBoneTransforms(Collection* collection, zvTransform::Transform* component_transform,
                                        uint16_t index, zvTransform::Transform* transforms, uint32_t count)
    {
        if (count == 0)
            return 0;
        uint32_t written = 0;
        while (index != INVALID_INSTANCE_INDEX)
        {
            Instance* instance = collection->m_Instances[index];
            index = instance->m_SiblingIndex;
            if (!instance->m_Bone)
                continue;
            instance->m_Transform = transforms[written];
            if (component_transform && written == 0)
                instance->m_Transform = zvTransform::Mul(*component_transform, instance->m_Transform);
            ++written;
            if (written < count)
                written += DoSetBoneTransforms(collection, 0, instance->m_FirstChildIndex, &transforms[written],
                                               count - written);
            if (written == count)
                break;
        }
        return written;
    }

    uint32_t SetBoneTransforms(HInstance first, zvTransform::Transform& component_transform,
                               zvTransform::Transform* transforms, uint32_t count)
    {
        return DoSetBoneTransforms(first->m_Collection, &component_transform, first->m_Index, transforms, count);
    }

    static void DoDeleteBones(Collection* collection, Instance* parent)
    {
        uint16_t index = parent->m_FirstChildIndex;
        while (index != INVALID_INSTANCE_INDEX)
        {
            Instance* child = collection->m_Instances[index];
            index = child->m_SiblingIndex;
            if (child->m_Bone && !child->m_ToBeDeleted)
            {
                DoDeleteBones(collection, child);
                Delete(collection, child, false);
            }
        }
    }

    void DeleteBones(HInstance parent)
    {
        DoDeleteBones(parent->m_Collection, parent);
    }

    void RecreateInstance(Collection* collection, uint16_t index, Prototype* old_proto, Prototype* new_proto,
                          const char* new_proto_name)
    {
        Instance* old = collection->m_Instances[index];
        Instance* fresh = AllocInstance(new_proto, new_proto_name);
        if (!fresh)
            return;
        fresh->m_Collection = old->m_Collection;
        fresh->m_Index = old->m_Index;
        fresh->m_LevelIndex = old->m_LevelIndex;
        fresh->m_Depth = old->m_Depth;
        fresh->m_Bone = old->m_Bone;
        fresh->m_Parent = old->m_Parent;
        fresh->m_FirstChildIndex = old->m_FirstChildIndex;
        fresh->m_SiblingIndex = old->m_SiblingIndex;
        fresh->m_Transform = old->m_Transform;
        fresh->m_EulerRotation = old->m_EulerRotation;
        fresh->m_PrevEulerRotation = old->m_PrevEulerRotation;
        fresh->m_ScaleAlongZ = old->m_ScaleAlongZ;
        fresh->m_Identifier = old->m_Identifier;
        fresh->m_IdentifierIndex = old->m_IdentifierIndex;
        fresh->m_Generated = old->m_Generated;
        // The add-to-update and deletion lists link slots by index, so an instance waiting in either
        // keeps its place by carrying its flag and link over.
        fresh->m_ToBeAdded = old->m_ToBeAdded;
        fresh->m_NextToAdd = old->m_NextToAdd;
        fresh->m_ToBeDeleted = old->m_ToBeDeleted;
        fresh->m_NextToDelete = old->m_NextToDelete;
        if (old->m_PathHashStateSet)
        {
            zvHashClone64(&fresh->m_CollectionPathHashState, &old->m_CollectionPathHashState, true);
            fresh->m_PathHashStateSet = 1;
        }

        // Component creation reads the slot (world matrices, the instance of an index), so the new
        // record stands in it while its components are made.
        collection->m_Instances[index] = fresh;
        if (!CreateComponents(collection, fresh))
        {
            collection->m_Instances[index] = old;
            if (fresh->m_PathHashStateSet)
                zvHashRelease64(&fresh->m_CollectionPathHashState);
            FreeInstance(fresh);
            return;
        }
        // The scripts start from the values the old ones were given (spawn or collection overrides).
        MoveScriptProperties(old, fresh);
        bool initialized = old->m_Initialized;
        if (initialized)
        {
            InitComponents(collection, fresh);
            fresh->m_Initialized = 1;
        }

        collection->m_Instances[index] = old;
        old->m_Prototype = old_proto;
        // Animation callbacks go to the new script instances before the old ones are deleted, which
        // would drop them.
        MoveScriptAnimationCallbacks(collection, old, fresh);
        if (initialized)
            FinalComponents(collection, old);
        DestroyComponents(collection, old);
        if (old->m_PathHashStateSet)
        {
            zvHashRelease64(&old->m_CollectionPathHashState);
            old->m_PathHashStateSet = 0;
        }

        collection->m_Instances[index] = fresh;
        // In place: a full map refuses a Put even for a key it holds.
        Instance** mapped = collection->m_IDToInstance.Get(old->m_Identifier);
        if (old->m_Identifier != UNNAMED_IDENTIFIER && mapped && *mapped == old)
            *mapped = fresh;
        for (uint32_t i = 0; i < collection->m_InputFocusStack.Size(); ++i)
        {
            if (collection->m_InputFocusStack[i] == old)
                collection->m_InputFocusStack[i] = fresh;
        }
        // The animation world keys its chains by the record and points into it: both go to the new one.
        RetargetAnimations(collection, old, fresh);
        FreeInstance(old);
        // Instances waiting in the add-to-update list join with it; uninitialised ones join when their
        // collection is initialised.
        if (initialized && !fresh->m_ToBeAdded && !fresh->m_ToBeDeleted)
            DoAddToUpdate(collection, fresh);
    }

    void ResourceReloadedCallback(const zvResource::ResourceReloadedParams& params)
    {
        Collection* collection = (Collection*)params.m_UserData;
        zvResource::SResourceDescriptor* descriptor = params.m_Resource;
        for (uint32_t level = 0; level < MAX_HIERARCHICAL_DEPTH; ++level)
        {
            zvArray<uint16_t>& indices = collection->m_LevelIndices[level];
            for (uint32_t i = 0; i < indices.Size(); ++i)
            {
                Instance* instance = collection->m_Instances[indices[i]];
                if (instance->m_Prototype == descriptor->m_Resource)
                {
                    // Only a prototype reload leaves the old components in a record of their own.
                    if (descriptor->m_PrevResource)
                        RecreateInstance(collection, instance->m_Index, (Prototype*)descriptor->m_PrevResource,
                                         (Prototype*)descriptor->m_Resource, params.m_Name);
                    continue;
                }
                ComponentWalk walk(instance);
                ComponentType* type;
                uint32_t type_index;
                uintptr_t* user_data;
                while (walk.Next(&type, &type_index, &user_data))
                {
                    const Prototype::Component& component = instance->m_Prototype->m_Components[walk.m_Index - 1];
                    if (component.m_ResourceId != descriptor->m_NameHash || !type->m_OnReloadFunction)
                        continue;
                    ComponentOnReloadParams reload;
                    reload.m_Instance = instance;
                    reload.m_Resource = descriptor->m_Resource;
                    reload.m_World = collection->m_ComponentWorlds[type_index];
                    reload.m_Context = type->m_Context;
                    reload.m_UserData = user_data;
                    type->m_OnReloadFunction(reload);
                }
            }
        }
    }
}
