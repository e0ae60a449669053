// The frame passes of a collection: committing instances to the update, the update in type order with
// a dispatch after each type, render, post-update with deferred deletion in bounded passes, deletion of
// whole collections by the register, and the message dispatch loop they share.
#include <assert.h>

#include "gameobject/gameobject_private.h"
#include "zvsdk/zvlib/log.h"

// A frame runs Update, Render and PostUpdate on a collection, in that order, and then PostUpdate
// on the register. Update first commits the instances queued by AddToUpdate, then runs the
// component types and dispatches the component socket after each; Render only calls the types'
// render functions; PostUpdate empties both sockets and carries out deletions. The passes share
// m_DirtyTransforms, which is set when something may have moved and makes the next reader refresh
// the world transforms, and m_InUpdate, which blocks commits and collection deletion while types
// are running. The queues of instances to add and to delete are singly linked lists threaded
// through the instances by index, with INVALID_INSTANCE_INDEX as their end. Errors are collected
// in the return value and do not cut a pass short.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    // Bounds both the dispatch loop and the deletion passes, so that cycles cannot hang a frame.
    static const uint32_t MAX_PASSES = 10;

    bool CallAddToUpdate(Collection* collection, HInstance instance);

    // Appends to the tail, so instances are committed in the order they were queued. Queuing index
    // 4 and then 7 on an empty list gives head 4, a link from 4 to 7, and tail 7. An instance
    // already marked for deletion is ignored.
    void AddToUpdate(Collection* collection, HInstance instance)
    {
        // Queuing an instance twice would reset its m_NextToAdd and cut off the entries behind it.
        assert(!instance->m_ToBeAdded);
        if (instance->m_ToBeDeleted)
            return;
        instance->m_ToBeAdded = 1;
        instance->m_NextToAdd = INVALID_INSTANCE_INDEX;
        uint16_t index = instance->m_Index;
        if (collection->m_InstancesToAddTail == INVALID_INSTANCE_INDEX)
            collection->m_InstancesToAddHead = index;
        else
            collection->m_Instances[collection->m_InstancesToAddTail]->m_NextToAdd = index;
        collection->m_InstancesToAddTail = index;
    }

    // Commits one instance. Null and instances marked for deletion count as success, since there
    // is nothing to do for them. The list links are not touched here; the overload for the whole
    // collection takes care of them.
    bool DoAddToUpdate(Collection* collection, HInstance instance)
    {
        if (!instance)
            return true;
        instance->m_ToBeAdded = 0;
        if (instance->m_ToBeDeleted)
            return true;
        return CallAddToUpdate(collection, instance);
    }

    // Commits the whole queue and empties it. One failing instance makes the result false, but the
    // rest are still processed.
    bool DoAddToUpdate(Collection* collection)
    {
        if (collection->m_InUpdate)
        {
            ZV_LOG_ERROR("Instances can not be added to update during the update.");
            return false;
        }
        bool result = true;
        uint16_t index = collection->m_InstancesToAddHead;
        while (index != INVALID_INSTANCE_INDEX)
        {
            Instance* instance = collection->m_Instances[index];
            if (!DoAddToUpdate(collection, instance))
                result = false;
            // The link is read after the commit, so an instance that gets appended behind this one
            // during the call is still reached by this walk.
            index = instance->m_NextToAdd;
            instance->m_NextToAdd = INVALID_INSTANCE_INDEX;
        }
        collection->m_InstancesToAddHead = INVALID_INSTANCE_INDEX;
        collection->m_InstancesToAddTail = INVALID_INSTANCE_INDEX;
        return result;
    }

    // Unlinks an instance from the middle or either end of the queue by a linear search. An
    // instance that is not in the list leaves the list unchanged; its link and flag are reset in
    // either case.
    void RemoveFromAddToUpdate(Collection* collection, HInstance instance)
    {
        uint16_t index = instance->m_Index;
        uint16_t prev = INVALID_INSTANCE_INDEX;
        for (uint16_t i = collection->m_InstancesToAddHead; i != INVALID_INSTANCE_INDEX;)
        {
            Instance* entry = collection->m_Instances[i];
            if (i == index)
            {
                if (prev == INVALID_INSTANCE_INDEX)
                    collection->m_InstancesToAddHead = entry->m_NextToAdd;
                else
                    collection->m_Instances[prev]->m_NextToAdd = entry->m_NextToAdd;
                // Removing the last entry moves the tail back to its predecessor. If it was the
                // only entry, prev is still INVALID_INSTANCE_INDEX, so head and tail both end up
                // marking an empty list.
                if (collection->m_InstancesToAddTail == index)
                    collection->m_InstancesToAddTail = prev;
                break;
            }
            prev = i;
            i = entry->m_NextToAdd;
        }
        instance->m_NextToAdd = INVALID_INSTANCE_INDEX;
        instance->m_ToBeAdded = 0;
    }

    // Goes round the sockets until a full round delivers nothing, so that messages posted by
    // handlers are delivered in the same call. Returns false if any delivery failed. A pair of
    // components that keep answering each other is stopped after ten rounds.
    bool DispatchMessages(Collection* collection, const zvMessage::HSocket* sockets, uint32_t count)
    {
        ZV_PROFILE("GameObject", "DispatchMessages");
        DispatchMessagesContext context;
        context.m_Collection = collection;
        context.m_Success = true;
        bool delivered = true;
        // Messages posted during the last allowed iteration wait for the socket's next dispatch.
        for (uint32_t iteration = 0; iteration < MAX_PASSES && delivered; ++iteration)
        {
            delivered = false;
            for (uint32_t i = 0; i < count; ++i)
            {
                // Testing for messages first spares empty sockets the transform refresh below.
                if (!sockets[i] || !zvMessage::HasMessages(sockets[i]))
                    continue;
                if (collection->m_DirtyTransforms)
                    UpdateTransforms(collection);
                if (zvMessage::Dispatch(sockets[i], DispatchMessagesFunction, &context) > 0)
                {
                    // Handlers may have moved any instance and do not report it, so a delivery is
                    // always treated as a change.
                    collection->m_DirtyTransforms = 1;
                    delivered = true;
                }
            }
        }
        return context.m_Success;
    }

    // Also drains the frame socket, which Update leaves alone: what is posted there waits until
    // PostUpdate.
    bool DispatchAllSockets(Collection* collection)
    {
        zvMessage::HSocket sockets[] = { collection->m_ComponentSocket, collection->m_FrameSocket };
        return DispatchMessages(collection, sockets, 2);
    }

    bool Update(HCollection hcollection, const UpdateContext* update_context)
    {
        ZV_PROFILE("GameObject", "Update");
        Collection* collection = hcollection->m_Collection;
        HRegister reg = collection->m_Register;
        ZV_COUNTER("Instances", collection->m_InstanceIndices.Size());

        // Has to come before m_InUpdate is set, since commits are refused while the flag is up.
        DoAddToUpdate(collection);
        collection->m_InUpdate = 1;
        bool result = true;
        for (uint32_t i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            // The order array maps a position in the update to a type index: if its first entry is
            // 3, type 3 runs first. Worlds, counters and types are all looked up by the type
            // index, not by the position.
            uint16_t type_index = reg->m_ComponentTypesOrder[i];
            const ComponentType& type = reg->m_ComponentTypes[type_index];
            zvProfile::AddCounterIndex(reg->m_ComponentProfileCounterIndex[type_index],
                                       collection->m_ComponentInstanceCount[type_index]);
            // Only types that declare that they read transforms cause a refresh here; for others
            // the flag stays set until someone needs it.
            if (type.m_ReadsTransforms && collection->m_DirtyTransforms)
                UpdateTransforms(collection);
            if (type.m_UpdateFunction)
            {
                ZV_GO_TYPE_PROFILE("GameObjectUpdate", reg, type_index);
                ComponentsUpdateParams params;
                params.m_Collection = hcollection;
                params.m_UpdateContext = update_context;
                params.m_World = collection->m_ComponentWorlds[type_index];
                params.m_Context = type.m_Context;
                ComponentsUpdateResult update_result;
                // Preset so that a function that does not touch the result counts as having moved
                // nothing.
                update_result.m_TransformsUpdated = false;
                if (type.m_UpdateFunction(params, update_result) != UPDATE_RESULT_OK)
                    result = false;
                // Only sets the flag, never clears it: changes by an earlier type may still be
                // waiting for their refresh.
                if (update_result.m_TransformsUpdated)
                    collection->m_DirtyTransforms = 1;
            }
            // Runs for types without an update function too. Messages posted by one type are
            // handled before the next type updates.
            if (!DispatchMessages(collection, &collection->m_ComponentSocket, 1))
                result = false;
        }
        collection->m_InUpdate = 0;
        // The dispatch after the last type may have set the flag again. Render does no refresh of
        // its own, so it relies on this one.
        if (collection->m_DirtyTransforms)
            UpdateTransforms(collection);
        return result;
    }

    bool Render(HCollection hcollection)
    {
        ZV_PROFILE("GameObject", "Render");
        Collection* collection = hcollection->m_Collection;
        HRegister reg = collection->m_Register;
        bool result = true;
        for (uint32_t i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            uint16_t type_index = reg->m_ComponentTypesOrder[i];
            const ComponentType& type = reg->m_ComponentTypes[type_index];
            if (!type.m_RenderFunction)
                continue;
            ZV_GO_TYPE_PROFILE("GameObjectRender", reg, type_index);
            ComponentsRenderParams params;
            params.m_Collection = hcollection;
            params.m_World = collection->m_ComponentWorlds[type_index];
            params.m_Context = type.m_Context;
            if (type.m_RenderFunction(params) != UPDATE_RESULT_OK)
                result = false;
        }
        return result;
    }

    // Runs the types' post-update functions first, then deletes the marked instances in passes.
    // Each pass finalizes its whole list, dispatches messages, and only then deletes that list.
    bool PostUpdate(HCollection hcollection)
    {
        ZV_PROFILE("GameObject", "PostUpdate");
        Collection* collection = hcollection->m_Collection;
        HRegister reg = collection->m_Register;
        bool result = true;
        for (uint32_t i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            uint16_t type_index = reg->m_ComponentTypesOrder[i];
            const ComponentType& type = reg->m_ComponentTypes[type_index];
            if (!type.m_PostUpdateFunction)
                continue;
            ZV_GO_TYPE_PROFILE("GameObjectPostUpdate", reg, type_index);
            ComponentsPostUpdateParams params;
            params.m_Collection = hcollection;
            params.m_World = collection->m_ComponentWorlds[type_index];
            params.m_Context = type.m_Context;
            if (type.m_PostUpdateFunction(params) != UPDATE_RESULT_OK)
                result = false;
        }

        // With nothing to delete, one dispatch is enough. Instances that its handlers mark for
        // deletion wait for the next PostUpdate.
        if (collection->m_InstancesToDeleteHead == INVALID_INSTANCE_INDEX)
        {
            if (!DispatchAllSockets(collection))
                result = false;
            return result;
        }

        uint32_t passes = 0;
        uint32_t deleted = 0;
        // If finalizing A marks B, B goes in the second pass. Should every pass mark another
        // instance, ten are deleted this way and the eleventh stays listed for the next frame.
        while (collection->m_InstancesToDeleteHead != INVALID_INSTANCE_INDEX && passes < MAX_PASSES)
        {
            ++passes;
            // Instances marked during this pass start a new list for the next one.
            uint16_t head = collection->m_InstancesToDeleteHead;
            // Detaching the list keeps it fixed for both walks below. An instance marked meanwhile
            // is not appended to it, and so cannot be deleted without having been finalized.
            collection->m_InstancesToDeleteHead = INVALID_INSTANCE_INDEX;
            collection->m_InstancesToDeleteTail = INVALID_INSTANCE_INDEX;

            for (uint16_t index = head; index != INVALID_INSTANCE_INDEX;)
            {
                Instance* instance = collection->m_Instances[index];
                assert(instance && instance->m_Index == index && instance->m_ToBeDeleted);
                // An instance that was never initialized gets no final call but is still deleted
                // below.
                if (instance->m_Initialized && !FinalInstance(collection, instance))
                    result = false;
                index = instance->m_NextToDelete;
            }
            // Messages the final callbacks posted arrive while every listed instance still exists.
            if (!DispatchAllSockets(collection))
                result = false;
            for (uint16_t index = head; index != INVALID_INSTANCE_INDEX;)
            {
                Instance* instance = collection->m_Instances[index];
                // The link must be read before the deletion, after which the instance can no
                // longer be used.
                index = instance->m_NextToDelete;
                DoDeleteInstance(collection, instance);
                ++deleted;
            }
        }
        if (passes == MAX_PASSES)
            ZV_LOG_WARNING("Creation/deletion cycles encountered, postponing to next frame to avoid infinite hang.");
        ZV_COUNTER("InstancesDeleted", deleted);
        return result;
    }

    // Relies on DeleteCollection taking the collection out of m_Collections; otherwise the loop
    // would not advance. A collection that gets marked at a position already passed waits for the
    // next call.
    bool PostUpdate(HRegister reg)
    {
        ZV_PROFILE("GameObject", "PostUpdateRegister");
        uint32_t i = 0;
        while (i < reg->m_Collections.Size())
        {
            Collection* collection = reg->m_Collections[i];
            // Deletion removes the collection from the list: the same position is looked at again.
            if (collection->m_ToBeDeleted)
                DeleteCollection(collection);
            else
                ++i;
        }
        return true;
    }

    // Deletes one marked collection by name without waiting for the register's post-update.
    // Returns false, with nothing deleted, if the name is unknown, the collection is not marked,
    // or it is being updated. Example: A and B are marked and deleting A marks C; a call for A
    // deletes A and C and leaves B.
    bool DeleteMarkedCollection(HRegister reg, zvhash_t name_hash)
    {
        Collection* collection = 0;
        {
            // The lock covers only the lookup. The entry is copied out while it is held, because
            // found points into the table.
            zvMutex::ScopedLock lock(reg->m_Mutex);
            Collection** found = reg->m_SocketToCollection.Get(name_hash);
            if (found)
                collection = *found;
        }
        // A collection in the middle of Update must stay alive, as the loop there goes on using
        // it.
        if (!collection || !collection->m_ToBeDeleted || collection->m_InUpdate)
            return false;
        // Collections marked already wait for the register's post-update as before; those the deletion
        // marks (the collections its proxies held, which are never on the stack when it is not) go with
        // it, so that their names are free for its successor too.
        zvArray<Collection*> waiting;
        // Sized for the case that all registered collections are waiting, so the pushes below
        // always fit.
        waiting.SetCapacity(reg->m_Collections.Size());
        for (uint32_t i = 0; i < reg->m_Collections.Size(); ++i)
        {
            if (reg->m_Collections[i]->m_ToBeDeleted && reg->m_Collections[i] != collection)
                waiting.Push(reg->m_Collections[i]);
        }
        DeleteCollection(collection);
        uint32_t i = 0;
        while (i < reg->m_Collections.Size())
        {
            Collection* marked = reg->m_Collections[i];
            bool was_waiting = false;
            // Compares addresses only; the entries in waiting are not dereferenced.
            for (uint32_t j = 0; j < waiting.Size() && !was_waiting; ++j)
                was_waiting = waiting[j] == marked;
            if (!marked->m_ToBeDeleted || marked->m_InUpdate || was_waiting)
            {
                ++i;
                continue;
            }
            // Each restart of the scan follows a removal, so it ends once only unmarked, updating
            // or previously waiting collections are left.
            DeleteCollection(marked);
            i = 0; // its own deletion may have marked collections listed before it
        }
        return true;
    }
}
