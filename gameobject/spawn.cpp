// Spawning: one instance from a prototype, or a whole collection description under a new
// "/collectionN" prefix. Spawned instances are created, initialised and queued for the next update in
// one call; a failure before components exist undoes everything, one after marks it for deletion.
#include <stdio.h>
#include <string.h>

#include "gameobject/gameobject_private.h"
#include "gameobject/proto/gameobject_desc_rsf.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

// Builds instances while a collection runs, either one from a prototype or the whole set of a
// collection description. Both paths keep the same order: record and transform, identifier,
// components, property values, init, then the update queue, so an init finds its own instance
// placed, named and filled with properties. The collection path works in separate passes over its
// set, because parents look up children by identifiers that must be registered first. Both paths
// share m_SpawnDepth of the register, which is raised only around the init calls and checked on
// entry to bound spawns that recurse through init.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    // Hashed once so that the walks below compare type names as integers.
    static const zvhash_t SCRIPT_TYPE_NAME_HASH = zvHashString64("scriptc");

    // A type may have no name, and the null test keeps such a type away from the hash function.
    static bool IsScriptType(const ComponentType* type)
    {
        return type->m_Name && zvHashString64(type->m_Name) == SCRIPT_TYPE_NAME_HASH;
    }

    // Gives each script component of the instance its own container, built from the same buffer.
    // Returns true without reading the buffer when no script component takes properties. On false,
    // components earlier in the walk may already hold their values, so the caller has to take the
    // instance down, as DoSpawn does.
    bool SetScriptPropertiesFromBuffer(HInstance instance, const char* prototype_name, uint8_t* property_buffer,
                                       uint32_t property_buffer_size)
    {
        ComponentWalk walk(instance);
        ComponentType* type;
        uint32_t type_index;
        uintptr_t* user_data;
        while (walk.Next(&type, &type_index, &user_data))
        {
            if (!IsScriptType(type) || !type->m_SetPropertiesFunction)
                continue;
            // Built inside the loop rather than once ahead of it, because a container that was
            // accepted is not freed here and so cannot be shared between two components.
            HPropertyContainer container =
                CreatePropertyContainerFromLua(type->m_Context, property_buffer, property_buffer_size);
            if (!container)
            {
                ZV_LOG_ERROR("Could not load properties parameters when spawning '%s'.", prototype_name);
                return false;
            }
            ComponentSetPropertiesParams params;
            params.m_Instance = instance;
            params.m_PropertySet = ContainerPropertySet(container);
            params.m_UserData = user_data;
            // The container is destroyed here only when the component refuses it. After
            // PROPERTY_RESULT_OK this function lets go of it, so freeing it after the loop would
            // pull the values from under the component.
            if (type->m_SetPropertiesFunction(params) != PROPERTY_RESULT_OK)
            {
                ZV_LOG_ERROR("Could not load properties when spawning '%s'.", prototype_name);
                DestroyPropertyContainer(container);
                return false;
            }
        }
        return true;
    }

    // Spawns made from an init nest on the native stack: refused past the limit.
    static bool CheckSpawnDepth(Collection* collection)
    {
        // The depth counts the init calls in progress, not the instances made. A spawn from
        // ordinary code sees 0; one made inside that instance's init sees 1, and so on until the
        // count reaches MAX_SPAWN_DEPTH and the next spawn is refused. The counter sits in the
        // register, so spawns into different collections of one register add up.
        if (collection->m_Register->m_SpawnDepth < MAX_SPAWN_DEPTH)
            return true;
        ZV_LOG_ERROR("Spawn depth exceeded: spawns made from init nest at most %u deep.", MAX_SPAWN_DEPTH);
        return false;
    }

    // The number of spawn init phases now on the stack for the register of this collection; 0
    // outside them.
    uint32_t GetSpawnDepth(HCollection hcollection)
    {
        return hcollection->m_Collection->m_Register->m_SpawnDepth;
    }

    // Does the work of Spawn and returns null on failure with the cause logged where it is
    // detected here. Every exit before InitInstance undoes exactly the steps taken so far, in
    // reverse order, so a new step added to the sequence needs its undo in each later exit.
    static HInstance DoSpawn(Collection* collection, Prototype* proto, const char* name, zvhash_t id,
                             uint8_t* buffer, uint32_t size, const Point3& position, const Quat& rotation,
                             const Vector3& scale)
    {
        // Checked before a record is taken, so a refusal here leaves nothing to undo.
        if (collection->m_ToBeDeleted)
        {
            ZV_LOG_WARNING("Spawning is not allowed when the collection is being deleted.");
            return 0;
        }
        if (!CheckSpawnDepth(collection))
            return 0;
        HInstance instance = NewInstance(collection, proto, name);
        if (!instance)
            return 0;
        // The instance holds its own reference to the prototype, apart from the caller's. It is
        // taken only once NewInstance has succeeded, so the return above has nothing to release.
        // The shared empty prototype is not a factory resource and is left uncounted.
        if (collection->m_Factory && proto != &EMPTY_PROTOTYPE)
            zvResource::IncRef(collection->m_Factory, proto);
        instance->m_Transform = zvTransform::Transform(Vector3(position), rotation, scale);
        // The world matrix is written at once, since an init may ask for it before an update has
        // computed it. The new instance has no parent here, so its local transform is also its
        // world transform.
        collection->m_WorldTransforms[instance->m_Index] = zvTransform::ToMatrix4(instance->m_Transform);
        // The path state is the hash of the separator alone, which puts a single spawned instance
        // at the root: a relative id "b" resolved from it hashes as "/b".
        zvHashInit64(&instance->m_CollectionPathHashState, true);
        zvHashUpdateBuffer64(&instance->m_CollectionPathHashState, ID_SEPARATOR, 1);
        instance->m_PathHashStateSet = 1;

        // Done ahead of CreateComponents, so components are created on an instance that already
        // has its id, and a clash is found before component work starts.
        if (SetIdentifier(collection, instance, id) == RESULT_IDENTIFIER_IN_USE)
        {
            ZV_LOG_ERROR("The identifier '%s' is already in use.", zvHashReverseSafe64(id));
            UndoNewInstance(collection, instance);
            return 0;
        }
        if (!CreateComponents(collection, instance))
        {
            ReleaseIdentifier(collection, instance);
            UndoNewInstance(collection, instance);
            return 0;
        }
        // Nothing has run yet: a refused property buffer undoes the instance at once, so that its
        // identifier is free for the next spawn of the same frame.
        if (!SetScriptPropertiesFromBuffer(instance, name, buffer, size))
        {
            DestroyComponents(collection, instance);
            ReleaseIdentifier(collection, instance);
            UndoNewInstance(collection, instance);
            return 0;
        }
        Register* reg = collection->m_Register;
        // Raised only for the duration of init, because that is where script code can spawn again.
        // It must be lowered on both outcomes, hence the result is kept in ok and tested
        // afterwards.
        ++reg->m_SpawnDepth;
        bool ok = InitInstance(collection, instance);
        --reg->m_SpawnDepth;
        if (ok)
        {
            // Queued only after a successful init, so an instance whose init failed does not enter
            // the update.
            AddToUpdate(collection, instance);
            return instance;
        }
        ZV_LOG_ERROR("Could not initialize when spawning %s.", name);
        // Its init ran, so it is finalised with the deletions of the post-update; its identifier goes
        // now, since the caller may hand the same one to its next spawn.
        Delete(collection, instance, false);
        // Must follow Delete here and happen at once: the record stays until the deletions are
        // carried out, and its id would otherwise remain taken for that time.
        ReleaseIdentifier(collection, instance);
        return 0;
    }

    // Checks the prototype and adds a closing error line that names it, after whatever DoSpawn
    // logged about the cause.
    HInstance Spawn(HCollection hcollection, Prototype* proto, const char* prototype_name, zvhash_t id,
                    uint8_t* property_buffer, uint32_t property_buffer_size, const Point3& position,
                    const Quat& rotation, const Vector3& scale)
    {
        if (!proto)
        {
            ZV_LOG_ERROR("No prototype to spawn from.");
            return 0;
        }
        HInstance instance = DoSpawn(hcollection->m_Collection, proto, prototype_name, id, property_buffer,
                                     property_buffer_size, position, rotation, scale);
        if (!instance)
            ZV_LOG_ERROR("Could not spawn an instance of prototype %s.", prototype_name);
        return instance;
    }

    // Properties of the components of one spawned instance: the description's values merged with the
    // script overrides of the caller, the overrides winning. False fails the spawn.
    static bool SetSpawnedProperties(Instance* instance, const zvGameObjectRSF::InstanceDesc& idesc,
                                     InstancePropertyBuffers* buffers, const char* collection_name)
    {
        ComponentWalk walk(instance);
        ComponentType* type;
        uint32_t type_index;
        uintptr_t* user_data;
        // Property buffers are keyed by the id as written in the description, not by the prefixed
        // id the spawned instance carries, so the hash is taken from the description text.
        zvhash_t desc_id = zvHashString64(idesc.m_Id);
        while (walk.Next(&type, &type_index, &user_data))
        {
            if (!type->m_SetPropertiesFunction)
                continue;
            // Next has already stepped past the component it returned, hence the minus one: for
            // the first component m_Index is 1 and its entry is 0.
            zvhash_t component_id = instance->m_Prototype->m_Components[walk.m_Index - 1].m_Id;
            const char* component_name = zvHashReverseSafe64(component_id);
            // Refuses a type that takes properties but has no user data word, even when the
            // description and the caller supply no values for it.
            if (!type->m_InstanceHasUserData)
            {
                ZV_LOG_ERROR("Unable to set properties for the component '%s' in game object '%s' in collection '%s' since it has no ability to store them.",
                             component_name, idesc.m_Id, collection_name);
                return false;
            }
            bool ok = true;
            HPropertyContainer properties = 0;
            // No declarations for this component is a normal case and leaves properties null; only
            // declarations that cannot be read fail the spawn.
            const zvPropertiesRSF::PropertyDeclarations* decls = FindComponentPropertyDecls(idesc, component_id);
            if (decls)
            {
                properties = CreatePropertyContainerFromRSF(decls);
                if (!properties)
                {
                    ZV_LOG_ERROR("Could not read properties parameters for the component '%s' in game object '%s' in collection '%s'.",
                                 component_name, idesc.m_Id, collection_name);
                    ok = false;
                }
            }
            HPropertyContainer overrides = 0;
            // The buffer belongs to the instance, not to one component, so two scripts on the same
            // instance both receive it. Components of other types get only the description's
            // values.
            InstancePropertyBuffer* buffer = buffers ? buffers->Get(desc_id) : 0;
            if (ok && buffer && IsScriptType(type))
            {
                overrides = CreatePropertyContainerFromLua(type->m_Context, buffer->property_buffer,
                                                           buffer->property_buffer_size);
                if (!overrides)
                {
                    ZV_LOG_ERROR("Could not read script properties parameters for the component '%s' in game object '%s' in collection '%s'",
                                 component_name, idesc.m_Id, collection_name);
                    ok = false;
                }
            }
            if (!ok)
            {
                DestroyPropertyContainer(properties);
                DestroyPropertyContainer(overrides);
                return false;
            }
            // With a single source its container is passed on directly, and with none the
            // container stays null while the set function is still called. Only when both exist is
            // a third one merged.
            HPropertyContainer container = properties ? properties : overrides;
            if (properties && overrides)
            {
                container = MergePropertyContainers(properties, overrides);
                // The merged container replaces its two sources, which are freed before the result
                // is checked so that a failed merge does not leak them.
                DestroyPropertyContainer(properties);
                DestroyPropertyContainer(overrides);
                if (!container)
                {
                    ZV_LOG_ERROR("Could not merge properties parameters for the component '%s' in game object '%s' in collection '%s'",
                                 component_name, idesc.m_Id, collection_name);
                    return false;
                }
            }
            ComponentSetPropertiesParams params;
            params.m_Instance = instance;
            params.m_PropertySet = ContainerPropertySet(container);
            params.m_UserData = user_data;
            if (type->m_SetPropertiesFunction(params) != PROPERTY_RESULT_OK)
            {
                ZV_LOG_ERROR("Could not load properties for component '%s' when spawning '%s' in collection '%s'.",
                             component_name, idesc.m_Id, collection_name);
                // After a refusal the container is still ours to free; after success it is left
                // alone, as in SetScriptPropertiesFromBuffer.
                DestroyPropertyContainer(container);
                return false;
            }
        }
        return true;
    }

    // Returns true only when the whole set is running. On false id_mapping is emptied, except when
    // the depth check refuses the call, which returns before touching it. After success it maps
    // each spawned description id to its new id, so the caller can find the instances.
    bool SpawnFromCollection(HCollection hcollection, zvGameObjectRSF::CollectionDesc* desc,
                             InstancePropertyBuffers* property_buffers, const Point3& position, const Quat& rotation,
                             const Vector3& scale, InstanceIdMap* id_mapping)
    {
        Collection* collection = hcollection->m_Collection;
        if (!CheckSpawnDepth(collection))
            return false;
        zvResource::HFactory factory = collection->m_Factory;
        zvTransform::Transform root(Vector3(position), rotation, scale);
        const char* collection_name = desc->m_Name ? desc->m_Name : "";

        char prefix[32];
        {
            // The counter is shared by the collection, so reading and raising it happen under the
            // mutex; two spawns drawing the same number would produce clashing identifiers.
            zvMutex::ScopedLock lock(collection->m_Mutex);
            zvSnPrintf(prefix, sizeof(prefix), "%scollection%d", ID_SEPARATOR,
                       (int)collection->m_GenCollectionInstanceCounter++);
        }
        // Hashed once and cloned per instance. With counter 3 the prefix is "/collection3", and an
        // instance "/a/b" gets the id hash of "/collection3/a/b".
        HashState64 prefix_state;
        zvHashInit64(&prefix_state, true);
        zvHashUpdateBuffer64(&prefix_state, prefix, (uint32_t)strlen(prefix));

        uint32_t count = desc->m_Instances.m_Count;
        // A count of 0 still asks for a capacity of 1, and Clear drops entries left by an earlier
        // use of the caller's map.
        id_mapping->SetCapacity(32, count > 0 ? count : 1);
        id_mapping->Clear();
        // The instance of each description by position; null for a description without prototype, which
        // the later passes skip.
        zvArray<Instance*> made;
        made.SetCapacity(count > 0 ? count : 1);
        made.SetSize(count);
        for (uint32_t i = 0; i < count; ++i)
            made[i] = 0;

        bool success = true;
        for (uint32_t i = 0; i < count; ++i)
        {
            const zvGameObjectRSF::InstanceDesc& idesc = desc->m_Instances.m_Data[i];
            void* proto = 0;
            // A description without a loadable prototype is skipped, not treated as a failure.
            // Without a factory nothing can be loaded, so the call succeeds with no instances
            // made.
            if (!factory || !idesc.m_Prototype || !idesc.m_Prototype[0] ||
                zvResource::Get(factory, idesc.m_Prototype, &proto) != zvResource::RESULT_OK)
                continue;
            Instance* instance = NewInstance(collection, (Prototype*)proto, idesc.m_Prototype);
            if (!instance)
            {
                // No instance took over the reference from Get, so it is given back here. The
                // break goes to the common undo pass, which handles the instances made earlier.
                zvResource::Release(factory, proto);
                success = false;
                break;
            }
            made[i] = instance;
            instance->m_ScaleAlongZ = desc->m_ScaleAlongZ != 0;
            instance->m_Generated = 1;
            instance->m_Transform = zvTransform::Transform(Vector3(idesc.m_Position), idesc.m_Rotation,
                                                           DescriptionScale(idesc.m_Scale, idesc.m_Scale3));
            const char* last = strrchr(idesc.m_Id, ID_SEPARATOR[0]);
            if (last)
            {
                zvHashClone64(&instance->m_CollectionPathHashState, &prefix_state, true);
                // Hashes up to and including the last separator, so "/a/b" leaves the state at
                // "/collection3/a/" and relative ids of this instance resolve to its siblings.
                zvHashUpdateBuffer64(&instance->m_CollectionPathHashState, idesc.m_Id,
                                     (uint32_t)(last - idesc.m_Id + 1));
                instance->m_PathHashStateSet = 1;
            }
            else
            {
                ZV_LOG_ERROR("The id of %s has an incorrect format, missing path specifier.", idesc.m_Id);
                // The loop goes on after this, so one attempt reports the errors of the later
                // descriptions too; the undo waits until the pass is over.
                success = false;
            }
            HashState64 id_state;
            zvHashClone64(&id_state, &prefix_state, true);
            zvHashUpdateBuffer64(&id_state, idesc.m_Id, (uint32_t)strlen(idesc.m_Id));
            zvhash_t new_id = zvHashFinal64(&id_state);
            id_mapping->Put(zvHashString64(idesc.m_Id), new_id);
            if (SetIdentifier(collection, instance, new_id) != RESULT_OK)
            {
                ZV_LOG_ERROR("Unable to set identifier for %s%s. Name clash?", prefix, idesc.m_Id);
                success = false;
            }
        }
        // The prefix state was only cloned, not finalised, so it is released explicitly. The break
        // above also lands here.
        zvHashRelease64(&prefix_state);

        if (success)
        {
            // A separate pass, because a parent may be listed ahead of its children and they are
            // looked up by identifiers set in the first one.
            for (uint32_t i = 0; i < count; ++i)
            {
                Instance* parent = made[i];
                if (!parent)
                    continue;
                const zvGameObjectRSF::InstanceDesc& idesc = desc->m_Instances.m_Data[i];
                for (uint32_t j = 0; j < idesc.m_Children.m_Count; ++j)
                {
                    const char* child_path = idesc.m_Children.m_Data[j];
                    zvhash_t child_id = GetAbsoluteIdentifier(parent, child_path, (uint32_t)strlen(child_path));
                    unsigned long* mapped = id_mapping->Get(child_id);
                    // A hash found in the map is an id as the description writes it and is swapped
                    // for the spawned id. One that is not found is used as it stands.
                    if (mapped)
                        child_id = *mapped;
                    Instance* child = GetInstanceFromIdentifier(collection, child_id);
                    if (!child)
                    {
                        ZV_LOG_ERROR("Child not found: %s", child_path);
                        success = false;
                        continue;
                    }
                    Result r = SetParent(child, parent);
                    if (r != RESULT_OK)
                    {
                        ZV_LOG_ERROR("Unable to set %s as parent to %s (%d)", idesc.m_Id, child_path, r);
                        success = false;
                    }
                }
            }
        }

        if (success)
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                Instance* instance = made[i];
                if (!instance)
                    continue;
                // The spawn transform goes only to instances without a parent; children receive it
                // through their parent, and applying it to them as well would count it twice. This
                // pass therefore has to follow the parenting.
                if (instance->m_Parent == INVALID_INSTANCE_INDEX)
                    instance->m_Transform = zvTransform::Mul(root, instance->m_Transform);
                collection->m_WorldTransforms[instance->m_Index] = zvTransform::ToMatrix4(instance->m_Transform);
            }
        }

        // No components exist yet, so releasing the id and undoing the record is enough and the
        // ids are free again on return.
        if (!success)
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                if (!made[i])
                    continue;
                ReleaseIdentifier(collection, made[i]);
                UndoNewInstance(collection, made[i]);
            }
            id_mapping->Clear();
            return false;
        }

        zvArray<Instance*> created;
        created.SetCapacity(count > 0 ? count : 1);
        for (uint32_t i = 0; i < count; ++i)
        {
            Instance* instance = made[i];
            if (!instance)
                continue;
            if (!CreateComponents(collection, instance))
            {
                // This instance is undone on the spot and not pushed to created, which holds only
                // instances whose components exist. The loop continues with the others, and the
                // failure is settled at the end.
                ReleaseIdentifier(collection, instance);
                UndoNewInstance(collection, instance);
                success = false;
                continue;
            }
            created.Push(instance);
            if (!SetSpawnedProperties(instance, desc->m_Instances.m_Data[i], property_buffers, collection_name))
                success = false;
        }

        ++collection->m_Register->m_SpawnDepth;
        // Starts only when components and properties are in place for the whole set, so an init
        // can reach any instance spawned with it. The first failure ends the loop; earlier
        // failures keep it from starting.
        for (uint32_t i = 0; i < created.Size() && success; ++i)
        {
            if (!InitInstance(collection, created[i]))
                success = false;
        }
        --collection->m_Register->m_SpawnDepth;
        if (success)
        {
            // Queued after the last init has succeeded, so either the whole set enters the update
            // or none of it does.
            for (uint32_t i = 0; i < created.Size(); ++i)
                AddToUpdate(collection, created[i]);
            return true;
        }
        // Covers instances whose init ran, failed or was not reached; all of them have components,
        // so they go through deletion rather than UndoNewInstance.
        for (uint32_t i = 0; i < created.Size(); ++i)
            Delete(collection, created[i], false);
        id_mapping->Clear();
        return false;
    }
}
