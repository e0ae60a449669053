// Instances: slots and records, the per-depth level index, components, initialisation, identifiers and
// deletion.
#include <assert.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gameobject/gameobject_private.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

// Creates, initialises, names and deletes the instances of a collection. New takes a slot index,
// builds the record, enters it in the level index of depth 0 and creates its components, undoing
// the work on failure. Delete only marks an instance and appends it to a queue; DoDeleteInstance
// tears it down and hands its children to its parent. Links between instances are 16-bit slot
// indexes into m_Instances, with INVALID_INSTANCE_INDEX as the end mark, so slots, links, level
// index and identifier map have to change together.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    const char* ID_SEPARATOR = "/";
    const zvhash_t UNNAMED_IDENTIFIER = zvHashString64("__unnamed__");
    // Shared by the instances made without a prototype name. It does not come from the resource
    // factory, so ReleasePrototype leaves it alone and GetResource reports it as null.
    Prototype EMPTY_PROTOTYPE;

    // Starts as an unlinked root at depth 0 that no collection knows yet. NewInstance fills in the
    // collection and slot index afterwards, and AllocInstance the user data count.
    Instance::Instance(Prototype* prototype)
    {
        m_Transform.SetIdentity();
        m_EulerRotation = Vector3(0.0f);
        m_PrevEulerRotation = Vector3(0.0f);
        m_Collection = 0;
        m_Prototype = prototype;
        m_IdentifierIndex = INVALID_INSTANCE_POOL_INDEX;
        m_Identifier = UNNAMED_IDENTIFIER;
        memset((void*)&m_CollectionPathHashState, 0, sizeof(m_CollectionPathHashState));
        m_Depth = 0;
        m_Initialized = 0;
        m_ScaleAlongZ = 0;
        m_Bone = 0;
        m_Generated = 0;
        m_PathHashStateSet = 0;
        m_Parent = INVALID_INSTANCE_INDEX;
        m_Index = INVALID_INSTANCE_INDEX;
        m_ToBeDeleted = 0;
        m_LevelIndex = INVALID_INSTANCE_INDEX;
        m_Pad0 = 0;
        m_NextToDelete = INVALID_INSTANCE_INDEX;
        m_NextToAdd = INVALID_INSTANCE_INDEX;
        m_SiblingIndex = INVALID_INSTANCE_INDEX;
        m_ToBeAdded = 0;
        m_FirstChildIndex = INVALID_INSTANCE_INDEX;
        m_Pad1 = 0;
        m_ComponentInstanceUserDataCount = 0;
    }

    // Appends the slot index to the list for the instance's depth and remembers the position, so
    // that erasing needs no search. m_Index and m_Depth must be set before the call.
    void InsertInstanceInLevelIndex(Collection* collection, Instance* instance)
    {
        zvArray<uint16_t>& level = collection->m_LevelIndices[instance->m_Depth];
        if (level.Full())
        {
            // Grows by half, at least by 10, but never past m_MaxInstances in total. With a
            // maximum of 32, a level goes from 0 to 10, 20, 30 and then 32.
            uint32_t grow = level.Size() / 2;
            if (grow < 10)
                grow = 10;
            uint32_t room = collection->m_MaxInstances - level.Capacity();
            level.OffsetCapacity((int32_t)(grow < room ? grow : room));
        }
        instance->m_LevelIndex = (uint16_t)level.Size();
        level.Push(instance->m_Index);
    }

    // Must run while m_Depth still names the level the instance is listed in.
    void EraseInstanceFromLevelIndex(Collection* collection, Instance* instance)
    {
        zvArray<uint16_t>& level = collection->m_LevelIndices[instance->m_Depth];
        uint32_t position = instance->m_LevelIndex;
        assert(position < level.Size() && level[position] == instance->m_Index);
        // The last entry moves into the gap, so its instance has to learn the new position:
        // erasing position 1 of 4 entries puts the entry from position 3 there. When the last
        // entry itself is erased, position equals the new size and nothing has moved.
        level.EraseSwap(position);
        if (position < level.Size())
            collection->m_Instances[level[position]]->m_LevelIndex = (uint16_t)position;
        instance->m_LevelIndex = INVALID_INSTANCE_INDEX;
    }

    // Allocates the record and its user data words as one block, with one word for each component
    // whose type asks for it: three components, two of them with user data, give two words.
    // Returns null when the allocation fails; a component without a type is fatal.
    Instance* AllocInstance(Prototype* proto, const char* prototype_name)
    {
        uint32_t words = 0;
        for (uint32_t i = 0; i < proto->m_ComponentCount; ++i)
        {
            const ComponentType* type = proto->m_Components[i].m_Type;
            if (!type)
            {
                ZV_LOG_FATAL("Internal error. Component type #%d for '%s' not found.", i,
                             prototype_name ? prototype_name : "");
                abort();
            }
            if (type->m_InstanceHasUserData)
                ++words;
        }
        void* memory = 0;
        size_t size = sizeof(Instance) + words * sizeof(uintptr_t);
        if (posix_memalign(&memory, 16, size) != 0)
            return 0;
        Instance* instance = new (memory) Instance(proto);
        instance->m_ComponentInstanceUserDataCount = words;
        memset(instance->m_ComponentInstanceUserData, 0, words * sizeof(uintptr_t));
        return instance;
    }

    HInstance NewInstance(Collection* collection, Prototype* proto, const char* prototype_name)
    {
        if (collection->m_InstanceIndices.Remaining() == 0)
        {
            ZV_LOG_ERROR("The game object instance could not be created since the buffer is full (%d).",
                         collection->m_InstanceIndices.Capacity());
            return 0;
        }
        Instance* instance = AllocInstance(proto, prototype_name);
        if (!instance)
            return 0;
        instance->m_Collection = collection;
        instance->m_ScaleAlongZ = collection->m_ScaleAlongZ;
        uint16_t index = collection->m_InstanceIndices.Pop();
        instance->m_Index = index;
        assert(collection->m_Instances[index] == 0);
        collection->m_Instances[index] = instance;
        InsertInstanceInLevelIndex(collection, instance);
        return instance;
    }

    // The memory comes from posix_memalign and placement new, so the destructor is called by hand
    // and the block goes to free, not delete.
    void FreeInstance(Instance* instance)
    {
        instance->~Instance();
        free(instance);
    }

    void ReleasePrototype(Collection* collection, Prototype* proto)
    {
        if (proto != &EMPTY_PROTOTYPE && collection->m_Factory)
            zvResource::Release(collection->m_Factory, proto);
    }

    // Takes back what NewInstance and the prototype lookup set up. Components must be gone and the
    // identifier released by then, as New does, or m_IDToInstance would keep a pointer to freed
    // memory.
    void UndoNewInstance(Collection* collection, HInstance instance)
    {
        ReleasePrototype(collection, instance->m_Prototype);
        EraseInstanceFromLevelIndex(collection, instance);
        if (instance->m_Parent != INVALID_INSTANCE_INDEX)
            Unlink(collection, instance);
        if (instance->m_PathHashStateSet)
            zvHashRelease64(&instance->m_CollectionPathHashState);
        uint16_t index = instance->m_Index;
        FreeInstance(instance);
        collection->m_Instances[index] = 0;
        collection->m_InstanceIndices.Push(index);
    }

    // Creates the components in prototype order. On failure it destroys the ones already created,
    // so the caller finds either all of them or none.
    bool CreateComponents(Collection* collection, HInstance instance)
    {
        ZV_PROFILE("GameObject", "CreateComponents");
        Prototype* proto = instance->m_Prototype;
        // Component indexes are passed on as 16-bit values, so larger prototypes are refused
        // before anything is created.
        if (proto->m_ComponentCount >= 65536)
        {
            ZV_LOG_WARNING("Too many components in game object: %u (max is 65536)", proto->m_ComponentCount);
            return false;
        }
        HRegister reg = collection->m_Register;
        uint32_t created = 0;
        bool ok = true;
        ComponentWalk walk(instance);
        ComponentType* type;
        uint32_t type_index;
        uintptr_t* user_data;
        while (walk.Next(&type, &type_index, &user_data))
        {
            // Next has already advanced m_Index past the component it returned, so the first pass
            // gives k = 0.
            uint32_t k = walk.m_Index - 1;
            Prototype::Component& component = proto->m_Components[k];
            if (user_data)
                *user_data = 0;
            ZV_GO_TYPE_PROFILE("GameObjectCreateComponents", reg, type_index);
            ComponentCreateParams params;
            params.m_Instance = instance;
            params.m_Position = component.m_Position;
            params.m_Rotation = component.m_Rotation;
            params.m_PropertySet = component.m_PropertySet;
            params.m_Resource = component.m_Resource;
            params.m_World = collection->m_ComponentWorlds[type_index];
            params.m_Context = type->m_Context;
            params.m_UserData = user_data;
            params.m_ComponentIndex = (uint16_t)k;
            if (type->m_CreateFunction(params) != CREATE_RESULT_OK)
            {
                ok = false;
                break;
            }
            ++collection->m_ComponentInstanceCount[type_index];
            ++created;
        }
        if (ok)
            return true;

        // A fresh walk covers just the components that were created. If the third one fails,
        // created is 2 and components 0 and 1 are destroyed; the failed one gets no destroy call.
        ComponentWalk undo(instance);
        for (uint32_t i = 0; i < created && undo.Next(&type, &type_index, &user_data); ++i)
        {
            --collection->m_ComponentInstanceCount[type_index];
            ComponentDestroyParams params;
            params.m_Collection = collection->m_HCollection;
            params.m_Instance = instance;
            params.m_World = collection->m_ComponentWorlds[type_index];
            params.m_Context = type->m_Context;
            params.m_UserData = user_data;
            type->m_DestroyFunction(params);
        }
        return false;
    }

    // Lowers the same per-type counts that CreateComponents raised, so it expects every component
    // of the instance to have been created.
    void DestroyComponents(Collection* collection, HInstance instance)
    {
        ZV_PROFILE("GameObject", "DestroyComponents");
        HRegister reg = collection->m_Register;
        ComponentWalk walk(instance);
        ComponentType* type;
        uint32_t type_index;
        uintptr_t* user_data;
        while (walk.Next(&type, &type_index, &user_data))
        {
            ZV_GO_TYPE_PROFILE("GameObjectDestroyComponents", reg, type_index);
            --collection->m_ComponentInstanceCount[type_index];
            ComponentDestroyParams params;
            params.m_Collection = collection->m_HCollection;
            params.m_Instance = instance;
            params.m_World = collection->m_ComponentWorlds[type_index];
            params.m_Context = type->m_Context;
            params.m_UserData = user_data;
            type->m_DestroyFunction(params);
        }
    }

    // A null name gives an instance with EMPTY_PROTOTYPE and no lookup; a name needs a factory.
    // Returns null on failure, after giving back the slot and the prototype reference.
    HInstance New(HCollection hcollection, const char* prototype_name)
    {
        Collection* collection = hcollection->m_Collection;
        Prototype* proto = &EMPTY_PROTOTYPE;
        if (prototype_name)
        {
            if (!collection->m_Factory)
                return 0;
            void* resource = 0;
            if (zvResource::Get(collection->m_Factory, prototype_name, &resource) != zvResource::RESULT_OK)
                return 0;
            proto = (Prototype*)resource;
        }
        HInstance instance = NewInstance(collection, proto, prototype_name);
        if (!instance)
        {
            // NewInstance does not release the prototype on failure, so the reference from Get is
            // dropped here; further down UndoNewInstance does it.
            ReleasePrototype(collection, proto);
            return 0;
        }
        if (!CreateComponents(collection, instance))
        {
            ReleaseIdentifier(collection, instance);
            UndoNewInstance(collection, instance);
            return 0;
        }
        return instance;
    }

    // Calls one of the per-component callbacks of the shared parameter shape for each component in
    // order; stops at the first failure.
    template <typename PARAMS, typename FUNCTION>
    static bool CallComponents(Collection* collection, Instance* instance, FUNCTION ComponentType::*member)
    {
        // The member pointer picks which callback of the type to call, and types that leave it
        // null are skipped. Components called before a failing one are not rolled back.
        ComponentWalk walk(instance);
        ComponentType* type;
        uint32_t type_index;
        uintptr_t* user_data;
        while (walk.Next(&type, &type_index, &user_data))
        {
            FUNCTION function = type->*member;
            if (!function)
                continue;
            PARAMS params;
            params.m_Collection = collection->m_HCollection;
            params.m_Instance = instance;
            params.m_World = collection->m_ComponentWorlds[type_index];
            params.m_Context = type->m_Context;
            params.m_UserData = user_data;
            if (function(params) != CREATE_RESULT_OK)
                return false;
        }
        return true;
    }

    bool InitComponents(Collection* collection, HInstance instance)
    {
        return CallComponents<ComponentInitParams>(collection, instance, &ComponentType::m_InitFunction);
    }

    bool FinalComponents(Collection* collection, HInstance instance)
    {
        return CallComponents<ComponentFinalParams>(collection, instance, &ComponentType::m_FinalFunction);
    }

    bool CallAddToUpdate(Collection* collection, HInstance instance)
    {
        return CallComponents<ComponentAddToUpdateParams>(collection, instance, &ComponentType::m_AddToUpdateFunction);
    }

    // Places the instance in the world and then runs the init callbacks, so these can read a
    // current world transform. A null instance counts as success. A second call logs a warning but
    // still runs the callbacks again.
    bool InitInstance(Collection* collection, HInstance instance)
    {
        if (!instance)
            return true;
        if (instance->m_Initialized)
            ZV_LOG_WARNING("Instance is initialized twice, this may lead to undefined behaviour.");
        else
            instance->m_Initialized = 1;

        Matrix4 local = zvTransform::ToMatrix4(instance->m_Transform);
        Matrix4& world = collection->m_WorldTransforms[instance->m_Index];
        // The parent's world matrix is used as it stands, so a parent has to be initialised before
        // its children.
        if (instance->m_Parent == INVALID_INSTANCE_INDEX)
            world = local;
        else
            world = CombineWithParent(collection->m_WorldTransforms[instance->m_Parent], local, instance->m_ScaleAlongZ);
        return InitComponents(collection, instance);
    }

    bool FinalInstance(Collection* collection, HInstance instance)
    {
        if (!instance)
            return true;
        if (instance->m_Initialized)
            instance->m_Initialized = 0;
        else
            ZV_LOG_WARNING("\t%s", "Instance is finalized without being initialized, this may lead to undefined behaviour.");
        return FinalComponents(collection, instance);
    }

    // ---- deletion ----

    void Delete(Collection* collection, HInstance instance, bool recursive)
    {
        assert(collection->m_Instances[instance->m_Index] == instance);
        assert(instance->m_Collection == collection);
        // An instance already queued must not be appended twice, as that would break the list
        // through m_NextToDelete. When the whole collection is to be deleted, nothing is queued.
        if (instance->m_ToBeDeleted || collection->m_ToBeDeleted)
            return;
        // Children are queued ahead of their parent: P with children A and B gives A, B, P.
        // Without recursion the children stay, and DoDeleteInstance moves them up to the
        // grandparent.
        if (recursive)
        {
            uint16_t child = instance->m_FirstChildIndex;
            while (child != INVALID_INSTANCE_INDEX)
            {
                Instance* c = collection->m_Instances[child];
                child = c->m_SiblingIndex;
                Delete(collection, c, true);
            }
        }
        instance->m_ToBeDeleted = 1;
        uint16_t index = instance->m_Index;
        instance->m_NextToDelete = INVALID_INSTANCE_INDEX;
        if (collection->m_InstancesToDeleteTail == INVALID_INSTANCE_INDEX)
            collection->m_InstancesToDeleteHead = index;
        else
            collection->m_Instances[collection->m_InstancesToDeleteTail]->m_NextToDelete = index;
        collection->m_InstancesToDeleteTail = index;
    }

    void Delete(HCollection hcollection, HInstance instance, bool recursive)
    {
        Delete(hcollection->m_Collection, instance, recursive);
    }

    // Every occupied slot is visited, so recursion is not needed to reach the children.
    void DeleteAll(HCollection hcollection)
    {
        Collection* collection = hcollection->m_Collection;
        for (uint32_t i = 0; i < collection->m_MaxInstances; ++i)
        {
            if (collection->m_Instances[i])
                Delete(collection, collection->m_Instances[i], false);
        }
    }

    // Tears down at once, so a caller that walks the deletion queue has to read m_NextToDelete
    // before the call. The steps depend on their order: components go while the record is still
    // whole, and the record is freed last.
    void DoDeleteInstance(Collection* collection, HInstance instance)
    {
        ZV_PROFILE("GameObject", "DoDeleteInstance");
        CancelAnimations(collection->m_HCollection, instance);
        // The list of instances to add is linked by slot index, so a freed slot must not stay in
        // it.
        if (instance->m_ToBeAdded)
            RemoveFromAddToUpdate(collection, instance);
        DestroyComponents(collection, instance);

        if (instance->m_PathHashStateSet)
        {
            zvHashRelease64(&instance->m_CollectionPathHashState);
            instance->m_PathHashStateSet = 0;
        }
        // Must come before ReleaseIdentifier, which resets m_Identifier to the unnamed hash.
        if (instance->m_Generated)
            zvHashReverseErase64(instance->m_Identifier);
        if (instance->m_IdentifierIndex < collection->m_MaxInstances)
            ReleaseInstanceIndex(instance->m_IdentifierIndex, collection->m_HCollection);
        ReleaseIdentifier(collection, instance);

        // The children go to the grandparent (or become roots), appended after the parent's last child.
        uint16_t first_child = instance->m_FirstChildIndex;
        for (uint16_t child = first_child; child != INVALID_INSTANCE_INDEX;)
        {
            Instance* c = collection->m_Instances[child];
            c->m_Parent = instance->m_Parent;
            child = c->m_SiblingIndex;
        }
        if (instance->m_Parent != INVALID_INSTANCE_INDEX && first_child != INVALID_INSTANCE_INDEX)
        {
            // The parent's list still holds at least the instance itself, so there is a first
            // child to start from; after Unlink it could be empty. If the instance is the last
            // child, its own sibling link takes the chain until Unlink removes it.
            Instance* parent = collection->m_Instances[instance->m_Parent];
            Instance* last = collection->m_Instances[parent->m_FirstChildIndex];
            while (last->m_SiblingIndex != INVALID_INSTANCE_INDEX)
                last = collection->m_Instances[last->m_SiblingIndex];
            last->m_SiblingIndex = first_child;
        }
        bool root = instance->m_Parent == INVALID_INSTANCE_INDEX;
        instance->m_FirstChildIndex = INVALID_INSTANCE_INDEX;
        if (!root)
            Unlink(collection, instance);
        EraseInstanceFromLevelIndex(collection, instance);

        // The former children now stand where the instance stood: everything below moves one level up.
        for (uint16_t child = first_child; child != INVALID_INSTANCE_INDEX;)
        {
            // The chain from first_child ends with the last former child, because they were
            // appended at the end. The sibling link is read first, since a root's is cut below.
            Instance* c = collection->m_Instances[child];
            child = c->m_SiblingIndex;
            MoveAllUp(collection, c);
            MoveUp(collection, c);
            if (root)
                c->m_SiblingIndex = INVALID_INSTANCE_INDEX; // roots are not linked as siblings
        }

        ReleasePrototype(collection, instance->m_Prototype);
        uint16_t index = instance->m_Index;
        collection->m_InstanceIndices.Push(index);
        collection->m_Instances[index] = 0;
        // Focus is dropped before the record is freed, or the stack would keep a dangling pointer.
        RemoveFromInputFocus(collection, instance);
        FreeInstance(instance);
    }

    // ---- identifiers ----

    Result SetIdentifier(Collection* collection, HInstance instance, zvhash_t identifier)
    {
        // A name can be given once, until ReleaseIdentifier resets it. The map is asked first, so
        // setting the same identifier twice on one instance gives RESULT_IDENTIFIER_IN_USE, not
        // RESULT_IDENTIFIER_ALREADY_SET.
        if (collection->m_IDToInstance.Get(identifier))
            return RESULT_IDENTIFIER_IN_USE;
        if (instance->m_Identifier != UNNAMED_IDENTIFIER)
            return RESULT_IDENTIFIER_ALREADY_SET;
        instance->m_Identifier = identifier;
        collection->m_IDToInstance.Put(identifier, instance);
        return RESULT_OK;
    }

    Result SetIdentifier(Collection* collection, HInstance instance, const char* identifier)
    {
        return SetIdentifier(collection, instance, zvHashString64(identifier));
    }

    Result SetIdentifier(HCollection hcollection, HInstance instance, zvhash_t identifier)
    {
        return SetIdentifier(hcollection->m_Collection, instance, identifier);
    }

    Result SetIdentifier(HCollection hcollection, HInstance instance, const char* identifier)
    {
        return SetIdentifier(hcollection->m_Collection, instance, identifier);
    }

    void ReleaseIdentifier(Collection* collection, HInstance instance)
    {
        if (instance->m_Identifier == UNNAMED_IDENTIFIER)
            return;
        if (collection->m_IDToInstance.Get(instance->m_Identifier))
            collection->m_IDToInstance.Erase(instance->m_Identifier);
        instance->m_Identifier = UNNAMED_IDENTIFIER;
    }

    zvhash_t GetIdentifier(HInstance instance)
    {
        return instance->m_Identifier;
    }

    // An id that begins with the separator is hashed as it is; other ids continue the stored path
    // hash. If that state has taken in "/level/", the id "a" gives the hash of "/level/a".
    zvhash_t GetAbsoluteIdentifier(HInstance instance, const char* id, uint32_t id_size)
    {
        if (id_size > 0 && id[0] == ID_SEPARATOR[0])
            return zvHashBuffer64(id, id_size);
        HashState64 state;
        // Working on a clone keeps the stored state open for later calls, since finishing a hash
        // ends the state it is given.
        if (instance->m_PathHashStateSet)
            zvHashClone64(&state, &instance->m_CollectionPathHashState, false);
        else
            zvHashInit64(&state, false);
        zvHashUpdateBuffer64(&state, id, id_size);
        return zvHashFinal64(&state);
    }

    HInstance GetInstanceFromIdentifier(Collection* collection, zvhash_t identifier)
    {
        Instance** instance = collection->m_IDToInstance.Get(identifier);
        return instance ? *instance : 0;
    }

    HInstance GetInstanceFromIdentifier(HCollection hcollection, zvhash_t identifier)
    {
        return GetInstanceFromIdentifier(hcollection->m_Collection, identifier);
    }

    // Gives the position of the first component with this id, in prototype order. index_out may be
    // null when the caller only asks whether the component exists.
    Result GetComponentIndex(HInstance instance, zvhash_t component_id, uint16_t* index_out)
    {
        Prototype* proto = instance->m_Prototype;
        for (uint32_t i = 0; i < proto->m_ComponentCount; ++i)
        {
            if (proto->m_Components[i].m_Id == component_id)
            {
                if (index_out)
                    *index_out = (uint16_t)i;
                return RESULT_OK;
            }
        }
        return RESULT_COMPONENT_NOT_FOUND;
    }

    // The reverse of GetComponentIndex. Here id_out must not be null; it is left untouched when
    // the index is out of range.
    Result GetComponentId(HInstance instance, uint16_t index, zvhash_t* id_out)
    {
        Prototype* proto = instance->m_Prototype;
        if (index >= proto->m_ComponentCount)
            return RESULT_COMPONENT_NOT_FOUND;
        *id_out = proto->m_Components[index].m_Id;
        return RESULT_OK;
    }

    // Takes a number from the pool for generated instance names, or returns
    // INVALID_INSTANCE_POOL_INDEX when the pool is empty. The mutex guards the pool here and in
    // ReleaseInstanceIndex.
    uint32_t AcquireInstanceIndex(HCollection hcollection)
    {
        Collection* collection = hcollection->m_Collection;
        zvMutex::ScopedLock lock(collection->m_Mutex);
        if (collection->m_InstanceIdPool.Remaining() == 0)
            return INVALID_INSTANCE_POOL_INDEX;
        return collection->m_InstanceIdPool.Pop();
    }

    // Index 7 gives the hash of "/instance7". The buffer has room for the nine characters before
    // the number, six digits and the terminator.
    zvhash_t ConstructInstanceId(uint32_t index)
    {
        char id[16];
        zvSnPrintf(id, sizeof(id), "%sinstance%d", ID_SEPARATOR, (int)index);
        return zvHashString64(id);
    }

    // Ties the number to the instance, and DoDeleteInstance gives it back. With a null instance
    // nothing is stored and the number stays the caller's to release.
    void AssignInstanceIndex(uint32_t index, HInstance instance)
    {
        if (instance)
            instance->m_IdentifierIndex = index;
    }

    // A number may be returned only once per acquire, or two instances could get the same one.
    void ReleaseInstanceIndex(uint32_t index, HCollection hcollection)
    {
        Collection* collection = hcollection->m_Collection;
        zvMutex::ScopedLock lock(collection->m_Mutex);
        collection->m_InstanceIdPool.Push(index);
    }

    Prototype* GetResource(HInstance instance)
    {
        return instance->m_Prototype == &EMPTY_PROTOTYPE ? 0 : instance->m_Prototype;
    }

    uint32_t GetAddToUpdateCount(HCollection hcollection)
    {
        Collection* collection = hcollection->m_Collection;
        uint32_t count = 0;
        for (uint16_t i = collection->m_InstancesToAddHead; i != INVALID_INSTANCE_INDEX;
             i = collection->m_Instances[i]->m_NextToAdd)
            ++count;
        return count;
    }

    uint32_t GetRemoveFromUpdateCount(HCollection hcollection)
    {
        Collection* collection = hcollection->m_Collection;
        uint32_t count = 0;
        for (uint16_t i = collection->m_InstancesToDeleteHead; i != INVALID_INSTANCE_INDEX;
             i = collection->m_Instances[i]->m_NextToDelete)
            ++count;
        return count;
    }
}
