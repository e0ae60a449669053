// Collections: creation, attachment to the register and its sockets, initialisation and finalisation
// of every instance, and deletion.
#include <assert.h>
#include <stdio.h>
#include <string.h>

#include "gameobject/gameobject_private.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

// Builds a collection with its instance slots and component worlds, makes it reachable through a
// handle, the register and two message sockets, and later takes it apart again. NewCollection
// allocates first and attaches second, so a refused socket name is undone by deallocating alone.
// InitCollection and FinalCollection then bring instances into and out of play without freeing
// them. Teardown finalises and deletes the instances, detaches the collection and destroys the
// component worlds last. Callers hold the handle, whose pointer is cleared on detach, and the
// register's lists are changed here only under its mutex.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    // Leaves the collection unattached: the mutex, handle and sockets are null until
    // AllocCollection and AttachCollection fill them in. The list heads and tails start at
    // INVALID_INSTANCE_INDEX because 0 is a valid slot, and transforms start dirty since none have
    // been computed yet.
    Collection::Collection(zvResource::HFactory factory, HRegister reg, uint32_t max_instances, uint32_t max_input_stack)
    : m_Factory(factory), m_Register(reg), m_HCollection(0), m_MaxInstances(max_instances), m_NameHash(0),
      m_ComponentSocket(0), m_FrameSocket(0), m_Mutex(0), m_GenCollectionInstanceCounter(0),
      m_InstancesToDeleteHead(INVALID_INSTANCE_INDEX), m_InstancesToDeleteTail(INVALID_INSTANCE_INDEX),
      m_InstancesToAddHead(INVALID_INSTANCE_INDEX), m_InstancesToAddTail(INVALID_INSTANCE_INDEX), m_InUpdate(0),
      m_ToBeDeleted(0), m_ScaleAlongZ(0), m_DirtyTransforms(1), m_Initialized(0)
    {
        // A type without a new-world function keeps this null world, and DeallocCollection passes
        // that null on if the type has a delete function.
        memset(m_ComponentWorlds, 0, sizeof(m_ComponentWorlds));
        memset(m_ComponentInstanceCount, 0, sizeof(m_ComponentInstanceCount));
        m_Instances.SetCapacity(max_instances);
        // The array is at full size from the start because instances are addressed by slot index;
        // a null entry marks a free slot, which is why the memory has to be cleared.
        m_Instances.SetSize(max_instances);
        if (max_instances > 0)
            memset(m_Instances.Begin(), 0, sizeof(Instance*) * max_instances);
        // The cast keeps the value intact only for counts that fit 16 bits; NewCollection checks
        // the limit before it allocates, while AllocCollection does not check it.
        m_InstanceIndices.SetCapacity((uint16_t)max_instances);
        m_WorldTransforms.SetCapacity(max_instances);
        m_WorldTransforms.SetSize(max_instances);
        // About three identifiers share a bucket when the collection is full: 1024 instances give
        // 341 buckets. With fewer than 3 instances the division yields 0, so one bucket is forced.
        uint32_t buckets = max_instances / 3;
        m_IDToInstance.SetCapacity(buckets > 0 ? buckets : 1, max_instances);
        m_InputFocusStack.SetCapacity(max_input_stack);
        m_InstanceIdPool.SetCapacity(max_instances);
    }

    // Makes the parts that need no name or factory: the record, its mutex and one world per
    // component type that wants one. The result belongs to the caller, who either attaches it or
    // hands it to DeallocCollection.
    Collection* AllocCollection(const char* name, HRegister reg, uint32_t max_instances)
    {
        (void)name;
        Collection* collection = new Collection(0, reg, max_instances, reg->m_DefaultInputStackCapacity);
        collection->m_Mutex = zvMutex::New();
        for (uint32_t i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            const ComponentType& type = reg->m_ComponentTypes[i];
            if (!type.m_NewWorldFunction)
                continue;
            ComponentNewWorldParams params;
            params.m_Context = type.m_Context;
            params.m_ComponentIndex = (uint8_t)i;
            params.m_MaxInstances = max_instances;
            // The type writes its world straight into the collection's slot, at the same index as
            // the type has in the register; later calls look it up by that index.
            params.m_World = &collection->m_ComponentWorlds[i];
            // A type whose world could not be made still gets its calls with what it left in the slot.
            type.m_NewWorldFunction(params);
        }
        return collection;
    }

    // Returns a handle that owns the attached collection, or 0 if there are too many instances or
    // a socket cannot be made.
    HCollection NewCollection(const char* name, zvResource::HFactory factory, HRegister reg, uint32_t max_instances)
    {
        if (max_instances > MAX_INSTANCES)
        {
            ZV_LOG_ERROR("max_instances must be less or equal to %d", MAX_INSTANCES);
            return 0;
        }
        if (!name)
            name = "";
        Collection* collection = AllocCollection(name, reg, max_instances);
        // Has to be set before attaching, since AttachCollection files the collection in the
        // register under this hash and DetachCollection erases it by the same one.
        collection->m_NameHash = zvHashString64(name);
        CollectionHandle* handle = new CollectionHandle();
        handle->m_Collection = 0;
        if (AttachCollection(collection, name, factory, reg, handle) != RESULT_OK)
        {
            // A failed attach has left no sockets and no register entry behind, so freeing the
            // record and the handle is enough.
            DeallocCollection(collection);
            delete handle;
            return 0;
        }
        return handle;
    }

    // On failure the output is set to 0, which DetachCollection reads as "no socket". Results
    // other than a duplicate or an invalid name fail without a log line.
    static bool MakeSocket(const char* socket_name, zvMessage::HSocket* socket)
    {
        zvMessage::Result r = zvMessage::NewSocket(socket_name, socket);
        if (r == zvMessage::RESULT_OK)
            return true;
        *socket = 0;
        if (r == zvMessage::RESULT_SOCKET_EXISTS)
            ZV_LOG_ERROR("The collection '%s' could not be created since there is already a socket with the same name.",
                         socket_name);
        else if (r == zvMessage::RESULT_INVALID_SOCKET_NAME)
            ZV_LOG_ERROR("The collection '%s' could not be created since the name is invalid for sockets.", socket_name);
        return false;
    }

    // Both sockets are made before the register is touched, so a failure needs no rollback there.
    // The handle and collection already point at each other by then, and the caller has to discard
    // both.
    Result AttachCollection(Collection* collection, const char* name, zvResource::HFactory factory, HRegister reg,
                            HCollection handle)
    {
        collection->m_HCollection = handle;
        handle->m_Collection = collection;
        collection->m_Register = reg;
        collection->m_Factory = factory;

        // A collection named "main" gets the sockets "main" and "main_frame". The buffer limits
        // the second name to 127 characters.
        char frame_name[128];
        zvSnPrintf(frame_name, sizeof(frame_name), "%s_frame", name);
        frame_name[sizeof(frame_name) - 1] = 0;

        if (!MakeSocket(name, &collection->m_ComponentSocket))
            return RESULT_UNKNOWN_ERROR;
        if (!MakeSocket(frame_name, &collection->m_FrameSocket))
        {
            // The component socket made above would otherwise block the name for good.
            zvMessage::DeleteSocket(collection->m_ComponentSocket);
            collection->m_ComponentSocket = 0;
            return RESULT_UNKNOWN_ERROR;
        }

        zvMutex::ScopedLock lock(reg->m_Mutex);
        if (reg->m_Collections.Full())
            reg->m_Collections.OffsetCapacity(4);
        reg->m_Collections.Push(collection);
        if (reg->m_SocketToCollection.Full())
        {
            // Sized from the list of collections, which has already grown for this one: a capacity
            // of 4 gives 3 buckets and 8 entries.
            uint32_t c = reg->m_Collections.Capacity();
            reg->m_SocketToCollection.SetCapacity(c - 1, 2 * c);
        }
        reg->m_SocketToCollection.Put(collection->m_NameHash, collection);
        // The callback receives the collection as its user data, so DetachCollection must
        // unregister with the same pair before the record is freed.
        if (factory)
            zvResource::RegisterResourceReloadedCallback(factory, ResourceReloadedCallback, collection);
        return RESULT_OK;
    }

    // Undoes AttachCollection but frees neither the collection nor the handle.
    void DetachCollection(Collection* collection)
    {
        HRegister reg = collection->m_Register;
        if (collection->m_Factory)
            zvResource::UnregisterResourceReloadedCallback(collection->m_Factory, ResourceReloadedCallback, collection);
        {
            zvMutex::ScopedLock lock(reg->m_Mutex);
            for (uint32_t i = 0; i < reg->m_Collections.Size(); ++i)
            {
                if (reg->m_Collections[i] == collection)
                {
                    // Keeps the attach order of the others.
                    for (uint32_t j = i + 1; j < reg->m_Collections.Size(); ++j)
                        reg->m_Collections[j - 1] = reg->m_Collections[j];
                    reg->m_Collections.Pop();
                    break;
                }
            }
            if (collection->m_ComponentSocket)
            {
                // Messages still waiting are discarded before the socket goes.
                zvMessage::Consume(collection->m_ComponentSocket);
                zvMessage::DeleteSocket(collection->m_ComponentSocket);
                collection->m_ComponentSocket = 0;
                if (reg->m_SocketToCollection.Get(collection->m_NameHash))
                    reg->m_SocketToCollection.Erase(collection->m_NameHash);
            }
            if (collection->m_FrameSocket)
            {
                zvMessage::Consume(collection->m_FrameSocket);
                zvMessage::DeleteSocket(collection->m_FrameSocket);
                collection->m_FrameSocket = 0;
            }
        }
        // Whoever still holds the handle now sees an empty one, and the getters that check for
        // this return 0.
        if (collection->m_HCollection)
            collection->m_HCollection->m_Collection = 0;
        collection->m_HCollection = 0;
    }

    // Expects the collection to be detached, or never successfully attached, because it removes
    // nothing from the register or the factory.
    void DeallocCollection(Collection* collection)
    {
        ZV_PROFILE("GameObject", "DeallocCollection");
        HRegister reg = collection->m_Register;
        for (uint32_t i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            const ComponentType& type = reg->m_ComponentTypes[i];
            if (!type.m_DeleteWorldFunction)
                continue;
            ZV_GO_TYPE_PROFILE("GameObjectDeleteWorld", reg, i);
            ComponentDeleteWorldParams params;
            params.m_Context = type.m_Context;
            params.m_World = collection->m_ComponentWorlds[i];
            type.m_DeleteWorldFunction(params);
        }
        zvMutex::Delete(collection->m_Mutex);
        delete collection;
    }

    // Tears the collection down at once and frees it along with its handle; the overload taking a
    // handle only marks it.
    void DeleteCollection(Collection* collection)
    {
        ZV_PROFILE("GameObject", "DeleteCollection");
        collection->m_ToBeDeleted = 1;
        FinalCollection(collection);
        DoDeleteAll(collection);
        // Fetched now because DetachCollection clears the field, and the handle would otherwise
        // leak.
        CollectionHandle* handle = collection->m_HCollection;
        DetachCollection(collection);
        DeallocCollection(collection);
        delete handle;
    }

    // Only requests deletion, so the collection stays usable for the code that is running. A null
    // or already emptied handle is ignored.
    void DeleteCollection(HCollection hcollection)
    {
        if (hcollection && hcollection->m_Collection)
            hcollection->m_Collection->m_ToBeDeleted = 1;
    }

    void DoDeleteAll(Collection* collection)
    {
        for (uint32_t i = 0; i < collection->m_MaxInstances; ++i)
        {
            // Read afresh on each turn, so a slot emptied by an earlier deletion is skipped.
            Instance* instance = collection->m_Instances[i];
            if (instance)
                DoDeleteInstance(collection, instance);
        }
    }

    // Goes on past an instance that fails and reports the failure at the end. The instances keep
    // their slots; DoDeleteAll removes them.
    bool FinalCollection(Collection* collection)
    {
        ZV_PROFILE("GameObject", "Final");
        assert(!collection->m_InUpdate && "Finalising a collection inside its update");
        bool result = true;
        for (uint32_t i = 0; i < collection->m_MaxInstances; ++i)
        {
            Instance* instance = collection->m_Instances[i];
            if (instance && instance->m_Initialized && !FinalInstance(collection, instance))
                result = false;
        }
        collection->m_Initialized = 0;
        return result;
    }

    // Works in phases: transforms, initialisation, joining the update, then messages. A failure in
    // one does not stop the rest, it only turns the result false.
    bool InitCollection(Collection* collection)
    {
        ZV_PROFILE("GameObject", "Init");
        assert(!collection->m_InUpdate && "Initialising a collection inside its update");
        // Comes first so that initialisation code can read up-to-date world transforms.
        UpdateTransforms(collection);

        // The instances present now, from every slot (a deletion leaves holes below the highest one in use).
        // Objects that their scripts spawn while these initialise are initialised and queued for the next
        // update by the spawn itself, so they must not be visited here a second time.
        zvArray<Instance*> present;
        // Nothing grows this array while it is filled, so the index pool's size must cover the
        // occupied slots. The extra one keeps the capacity above zero for an empty collection.
        present.SetCapacity(collection->m_InstanceIndices.Size() + 1);
        for (uint32_t i = 0; i < collection->m_MaxInstances; ++i)
        {
            if (collection->m_Instances[i])
                present.Push(collection->m_Instances[i]);
        }
        bool result = true;
        for (uint32_t i = 0; i < present.Size(); ++i)
        {
            if (!InitInstance(collection, present[i]))
                result = false;
        }
        // A separate loop, so that no instance found above is queued for updates here before the
        // others have had their initialisation.
        for (uint32_t i = 0; i < present.Size(); ++i)
        {
            if (!DoAddToUpdate(collection, present[i]))
                result = false;
        }
        // Delivers what was posted during initialisation, once the instances have been through
        // both loops.
        if (!DispatchAllSockets(collection))
            result = false;
        // Set even when something failed, so this flag tells that initialisation ran, not that it
        // succeeded; the return value tells that.
        collection->m_Initialized = 1;
        return result;
    }

    // The handle must be non-null and still attached, as it is followed unchecked; Final and
    // ScaleAlongZ expect the same.
    bool Init(HCollection hcollection)
    {
        return InitCollection(hcollection->m_Collection);
    }

    bool Final(HCollection hcollection)
    {
        return FinalCollection(hcollection->m_Collection);
    }

    bool IsCollectionInitialized(Collection* collection)
    {
        return collection->m_Initialized;
    }

    zvResource::HFactory GetFactory(HCollection hcollection)
    {
        return hcollection && hcollection->m_Collection ? hcollection->m_Collection->m_Factory : 0;
    }

    HRegister GetRegister(HCollection hcollection)
    {
        return hcollection && hcollection->m_Collection ? hcollection->m_Collection->m_Register : 0;
    }

    zvMessage::HSocket GetMessageSocket(HCollection hcollection)
    {
        return hcollection && hcollection->m_Collection ? hcollection->m_Collection->m_ComponentSocket : 0;
    }

    zvMessage::HSocket GetFrameMessageSocket(HCollection hcollection)
    {
        return hcollection && hcollection->m_Collection ? hcollection->m_Collection->m_FrameSocket : 0;
    }

    zvResource::HFactory GetFactory(HInstance instance)
    {
        return instance->m_Collection->m_Factory;
    }

    // Gives the handle rather than the record, so it is null once the collection has been
    // detached.
    HCollection GetCollection(HInstance instance)
    {
        return instance->m_Collection->m_HCollection;
    }

    bool ScaleAlongZ(HCollection hcollection)
    {
        return hcollection->m_Collection->m_ScaleAlongZ;
    }
}
