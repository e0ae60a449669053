// Hot reload: "reload" messages on the "@resource" socket, reloading by path, new content from memory,
// and the listeners told of every change. A reload keeps the object's identity, table entry and
// reference count; only its content changes.
#define ZV_LOG_DOMAIN "RESOURCE"

#include "resource/resource_private.h"

#include <assert.h>
#include <string.h>

#include "resource/proto/resource_rsf.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/log.h"

namespace zvResource
{
    // Replaces the content of resources that are already loaded, either by reading their file
    // again or from bytes or a message handed in. UpdateFactory drains the socket into Dispatch,
    // which passes a reload message to DispatchReload, and each path in it goes through
    // ReloadResource. Both the file route and the SetResource route end in Recreate, which runs
    // the type's callback and keeps the object table in step, and then in CallReloadedListeners.
    // Reloads and SetResource calls hold m_LoadMutex throughout, so the callbacks and listeners
    // run with it locked.
    static const uint32_t RELOAD_CALLBACKS_GROWTH = 128;
    static const char* const SOCKET_NAME = "@resource";

    // Callers come here only after a successful recreate, so the descriptor already holds the new
    // object. The name is null when the content came from SetResource; a listener that must work
    // for both routes goes by the hash.
    static void CallReloadedListeners(HFactory factory, SResourceDescriptor* descriptor, const char* name,
                                      uint64_t hash)
    {
        if (!factory->m_ResourceReloadedCallbacks)
            return;
        zvArray<ResourceReloadedCallbackPair>& listeners = *factory->m_ResourceReloadedCallbacks;
        for (uint32_t i = 0; i < listeners.Size(); ++i)
        {
            ResourceReloadedParams params;
            params.m_UserData = listeners[i].m_UserData;
            params.m_Resource = descriptor;
            params.m_Name = name;
            params.m_NameHash = hash;
            listeners[i].m_Callback(params);
        }
    }

    // A recreate that could not keep the object's address put a new object in the descriptor: the
    // table from objects to path hashes follows it, or the new object could never be released.
    static void FollowNewObject(HFactory factory, const SResourceDescriptor* descriptor, void* old_object)
    {
        if (descriptor->m_Resource == old_object)
            return;
        // The path hash stays the same; only the object address used as key changes, so the new
        // object leads back to the same descriptor.
        factory->m_ResourceToHash->Erase((uintptr_t)old_object);
        factory->m_ResourceToHash->Put((uintptr_t)descriptor->m_Resource, descriptor->m_NameHash);
    }

    // New content through the type's recreate callback: file bytes (name set) or memory.
    static Result Recreate(HFactory factory, SResourceType* type, uint64_t hash, const char* name, const void* buffer,
                           uint32_t size, const void* message, SResourceDescriptor* descriptor)
    {
        // Remembered before the callback runs, because the callback may overwrite m_Resource and
        // the old address is the key to erase.
        void* object = descriptor->m_Resource;
        ResourceRecreateParams params;
        params.m_Factory = factory;
        params.m_Context = type->m_Context;
        params.m_NameHash = hash;
        params.m_Filename = name;
        params.m_Buffer = buffer;
        params.m_BufferSize = size;
        params.m_Message = message;
        params.m_Resource = descriptor;
        Result result = type->m_RecreateFunction(params);
        // Done before the result is looked at, so the table matches the descriptor even when a
        // callback swaps the object and then reports an error.
        FollowNewObject(factory, descriptor, object);
        return result;
    }

    // Does the work of ReloadResource, which holds the lock and does the logging. Being a separate
    // function lets it return early at each step while the caller still restores its state in one
    // place.
    static Result DoReloadResource(HFactory factory, const char* name, SResourceDescriptor** out_descriptor)
    {
        char canonical_path[RESOURCE_PATH_MAX];
        uint64_t hash = CanonicalPathHash(name, canonical_path);
        SResourceDescriptor* descriptor = factory->m_Resources->Get(hash);
        // Set ahead of the checks, so the caller has the descriptor for its log line when a later
        // step fails. It is null only when the path is not in the table.
        if (out_descriptor)
            *out_descriptor = descriptor;
        if (!descriptor)
            return RESULT_RESOURCE_NOT_FOUND;
        SResourceType* type = (SResourceType*)descriptor->m_ResourceType;
        // Checked before loading, so no file is read for a type that cannot take new content.
        if (!type->m_RecreateFunction)
            return RESULT_NOT_SUPPORTED;

        void* buffer = 0;
        uint32_t size = 0;
        // Stays in scope until the function returns, so it outlives the recreate callback that
        // reads the buffer.
        ScopedLoad load(factory);
        Result result = load.Load(canonical_path, name, &buffer, &size);
        if (result != RESULT_OK)
            return result;

        // Cleared first, so that a non-null value after the callback can only have been put there
        // by this recreate: the old object, left for this function to destroy.
        descriptor->m_PrevResource = 0;
        result = Recreate(factory, type, hash, name, buffer, size, 0, descriptor);
        if (result != RESULT_OK)
            return result;
        descriptor->m_ResourceSizeOnDisc = size;
        CallReloadedListeners(factory, descriptor, name, hash);

        if (!descriptor->m_PrevResource)
            return RESULT_OK;
        // The destroy function works on a descriptor, so the old object is put in a copy while the
        // live descriptor keeps the new one. This comes after the listeners, which can therefore
        // let go of the old object while it still exists. A failed destroy becomes the result of
        // the reload, although the new content is in place.
        SResourceDescriptor previous = *descriptor;
        previous.m_Resource = descriptor->m_PrevResource;
        descriptor->m_PrevResource = 0;
        return DestroyResource(factory, type, &previous);
    }

    Result ReloadResource(HFactory factory, const char* name, SResourceDescriptor** out_descriptor)
    {
        zvMutex::ScopedLock lock(factory->m_LoadMutex);
        // Switched on before any loading and off again after the switch below, still under the
        // lock. The cases therefore break instead of returning.
        SetHttpCacheVerify(factory, true);
        // A local, since out_descriptor may be null and the log line for an unsupported type needs
        // the descriptor.
        SResourceDescriptor* descriptor = 0;
        Result result = DoReloadResource(factory, name, &descriptor);
        if (out_descriptor)
            *out_descriptor = descriptor;

        switch (result)
        {
            case RESULT_OK:
                ZV_LOG_INFO("%s was successfully reloaded.", name);
                break;
            case RESULT_NOT_SUPPORTED:
                // The descriptor is not null here: a null one leaves DoReloadResource as
                // RESULT_RESOURCE_NOT_FOUND.
                ZV_LOG_WARNING("Reloading of resource type %s not supported.",
                               ((SResourceType*)descriptor->m_ResourceType)->m_Extension);
                break;
            case RESULT_CONSTANT_ERROR:
            case RESULT_FORMAT_ERROR:
                ZV_LOG_ERROR("%s has invalid format and could not be reloaded.", name);
                break;
            case RESULT_OUT_OF_MEMORY:
                ZV_LOG_ERROR("Not enough memory to reload %s.", name);
                break;
            case RESULT_RESOURCE_NOT_FOUND:
                ZV_LOG_ERROR("%s could not be reloaded since it was never loaded before.", name);
                break;
            default:
                ZV_LOG_WARNING("%s could not be reloaded, unknown error: %d.", name, result);
                break;
        }

        SetHttpCacheVerify(factory, false);
        return result;
    }

    // Recreates from memory: bytes (data, datasize) or a loaded message.
    static Result SetResourceContent(HFactory factory, uint64_t hash, const void* data, uint32_t datasize,
                                     const void* message)
    {
        SResourceDescriptor* descriptor = factory->m_Resources->Get(hash);
        if (!descriptor)
            return RESULT_RESOURCE_NOT_FOUND;
        SResourceType* type = (SResourceType*)descriptor->m_ResourceType;
        if (!type->m_RecreateFunction)
            return RESULT_NOT_SUPPORTED;

        // The null name tells the callback that there is no file behind this content. Either data
        // or message is null as well, which shows it which of the two to read.
        Result result = Recreate(factory, type, hash, 0, data, datasize, message, descriptor);
        if (result != RESULT_OK)
            return result;
        CallReloadedListeners(factory, descriptor, 0, hash);
        return RESULT_OK;
    }

    Result SetResource(HFactory factory, uint64_t canonical_path_hash, void* data, uint32_t datasize)
    {
        ZV_PROFILE("Resource", "Set");
        zvMutex::ScopedLock lock(factory->m_LoadMutex);
        assert(data);
        // Looked up before the size is asserted, so an unknown hash with size 0 gives
        // RESULT_RESOURCE_NOT_FOUND, while null data asserts in either case.
        if (!factory->m_Resources->Get(canonical_path_hash))
            return RESULT_RESOURCE_NOT_FOUND;
        assert(datasize > 0);
        return SetResourceContent(factory, canonical_path_hash, data, datasize, 0);
    }

    Result SetResource(HFactory factory, uint64_t canonical_path_hash, void* message)
    {
        ZV_PROFILE("Resource", "SetResource");
        zvMutex::ScopedLock lock(factory->m_LoadMutex);
        assert(message);
        // Null data with size 0 marks this as the message form; the callback receives the pointer
        // as m_Message.
        return SetResourceContent(factory, canonical_path_hash, 0, 0, message);
    }

    // Does nothing when the factory has no listener list. Duplicates are not filtered: a pair
    // registered twice is called twice for each change.
    void RegisterResourceReloadedCallback(HFactory factory, ResourceReloadedCallback callback, void* user_data)
    {
        zvArray<ResourceReloadedCallbackPair>* listeners = factory->m_ResourceReloadedCallbacks;
        if (!listeners)
            return;
        if (listeners->Full())
            listeners->OffsetCapacity(RELOAD_CALLBACKS_GROWTH);
        ResourceReloadedCallbackPair pair;
        pair.m_Callback = callback;
        pair.m_UserData = user_data;
        listeners->Push(pair);
    }

    // Removes every entry in which both the callback and the user data match, so one function can
    // stay registered for other user data.
    void UnregisterResourceReloadedCallback(HFactory factory, ResourceReloadedCallback callback, void* user_data)
    {
        zvArray<ResourceReloadedCallbackPair>* listeners = factory->m_ResourceReloadedCallbacks;
        if (!listeners)
            return;
        uint32_t i = 0;
        while (i < listeners->Size())
        {
            const ResourceReloadedCallbackPair& pair = (*listeners)[i];
            // EraseSwap moves the last entry into slot i, so i stays put and that entry is tested
            // next. With [A, B, A] and A to remove, slot 0 matches and leaves [A, B], matches
            // again and leaves [B], and then B is kept. The order of the remaining listeners may
            // change.
            if (pair.m_Callback == callback && pair.m_UserData == user_data)
                listeners->EraseSwap(i);
            else
                ++i;
        }
    }

    // The path at `offset` of a payload of `size` bytes, or null when it does not lie wholly inside.
    static const char* PayloadString(const uint8_t* payload, uint32_t size, uint64_t offset)
    {
        // Compared in 64 bits, which makes the narrowing below lossless. An offset equal to size
        // is refused too, as not even a terminator fits there.
        if (offset >= size)
            return 0;
        const char* text = (const char*)payload + offset;
        return memchr(text, 0, size - (uint32_t)offset) ? text : 0;
    }

    // A "reload" payload: the Reload message with offsets for pointers, as its poster loaded it. Every
    // offset comes from the poster and is checked against the payload before it is followed.
    static void DispatchReload(HFactory factory, const zvMessage::Message* message)
    {
        const uint8_t* payload = message->m_Data;
        uint32_t size = message->m_DataSize;
        // Guarantees that the fixed part can be copied out whole.
        if (size < sizeof(zvResourceRSF::Reload))
        {
            ZV_LOG_ERROR("Malformed '%s' message sent to socket '%s'.", "reload", SOCKET_NAME);
            return;
        }
        zvResourceRSF::Reload reload;
        memcpy(&reload, payload, sizeof(reload));
        uint64_t array_offset = (uint64_t)(uintptr_t)reload.m_Resources.m_Data;
        uint64_t count = reload.m_Resources.m_Count;
        // The first test keeps the subtraction from wrapping, and dividing avoids an overflow in
        // count * 8. With size 40 and array offset 16, (40 - 16) / 8 = 3, so a count of 3 passes
        // and 4 is refused.
        if (array_offset > size || count > (size - array_offset) / sizeof(uint64_t))
        {
            ZV_LOG_ERROR("Malformed '%s' message sent to socket '%s'.", "reload", SOCKET_NAME);
            return;
        }
        for (uint64_t i = 0; i < count; ++i)
        {
            uint64_t string_offset;
            // Copied with memcpy because the array offset need not be aligned for a uint64_t.
            memcpy(&string_offset, payload + array_offset + i * sizeof(uint64_t), sizeof(string_offset));
            const char* path = PayloadString(payload, size, string_offset);
            if (!path)
            {
                ZV_LOG_ERROR("Malformed '%s' message sent to socket '%s'.", "reload", SOCKET_NAME);
                // Paths ahead of the bad one have already been reloaded; the rest of the message
                // is dropped.
                return;
            }
            SResourceDescriptor* descriptor = 0;
            // The result is not needed: ReloadResource logs it, and one failed path does not stop
            // the next.
            ReloadResource(factory, path, &descriptor);
        }
    }

    static void Dispatch(zvMessage::Message* message, void* user_ptr)
    {
        HFactory factory = (HFactory)user_ptr;
        if (message->m_Descriptor == 0)
        {
            ZV_LOG_ERROR("Only system messages can be sent to the '%s' socket.\n", SOCKET_NAME);
            return;
        }
        const zvRSF::Descriptor* descriptor = (const zvRSF::Descriptor*)message->m_Descriptor;
        // Compared by descriptor address, not by name, before the payload is read as a Reload.
        if (descriptor != zvResourceRSF::Reload::m_RSFDescriptor)
        {
            ZV_LOG_ERROR("Unknown message '%s' sent to socket '%s'.\n", descriptor->m_Name, SOCKET_NAME);
            return;
        }
        DispatchReload(factory, message);
    }

    void UpdateFactory(HFactory factory)
    {
        // The factory travels as the user pointer, which Dispatch casts back to HFactory.
        zvMessage::Dispatch(factory->m_Socket, Dispatch, factory);
    }
}
