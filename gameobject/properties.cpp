// Property values: the layered lookup of script components, immutable property containers with their
// builder and merge, containers from compiled declarations, and the resources property values name.
#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "gameobject/gameobject_private.h"
#include "gameobject/proto/properties_rsf.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/zvlib/log.h"

// Answers property lookups by id. GetProperty asks the layers of a Properties object in order,
// each through its own callback; a PropertyContainer is one such source, passed as the user data
// of PropertyContainerGetPropertyCallback. Containers are built in two passes: the sizes of the
// areas are counted first and one block is allocated, then a builder pushes the same entries into
// it. Merging and loading from declarations both follow this path, so their counting and pushing
// have to agree.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    // Indexed by PropertyType, so the order has to follow that enumeration.
    const char* TYPE_NAMES[PROPERTY_TYPE_COUNT] = {
        "number", "hash", "msg.url", "vmath.vector3", "vmath.vector4", "vmath.quat", "boolean",
    };

    const char* GetPropertyTypeName(PropertyType type)
    {
        if ((uint32_t)type < PROPERTY_TYPE_COUNT)
            return TYPE_NAMES[type];
        return "unknown";
    }

    // ---- layered lookup ----

    struct Properties
    {
        // A lower index is asked first and so hides the same id in later layers.
        PropertySet         m_Set[MAX_PROPERTY_LAYER_COUNT];
        ResolvePathCallback m_ResolvePathCallback;
        // ResolveURLText reads this value as the lua_State of the asking script.
        uintptr_t           m_ResolvePathUserData;
        GetURLCallback      m_GetURLCallback;
    };

    HProperties NewProperties(const NewPropertiesParams& params)
    {
        Properties* properties = new Properties();
        properties->m_ResolvePathCallback = params.m_ResolvePathCallback;
        properties->m_ResolvePathUserData = params.m_ResolvePathUserData;
        properties->m_GetURLCallback = params.m_GetURLCallback;
        return properties;
    }

    // Also frees the user data of the layers through their own callbacks, so the object owns
    // whatever SetPropertySet has stored. Null is accepted.
    void DeleteProperties(HProperties properties)
    {
        if (!properties)
            return;
        for (uint32_t i = 0; i < MAX_PROPERTY_LAYER_COUNT; ++i)
        {
            const PropertySet& set = properties->m_Set[i];
            if (set.m_FreeUserDataCallback)
                set.m_FreeUserDataCallback(set.m_UserData);
        }
        delete properties;
    }

    // Overwrites the layer without freeing what was there; call TakePropertySet first when the old
    // user data has to be released.
    void SetPropertySet(HProperties properties, PropertyLayer layer, const PropertySet& set)
    {
        assert((uint32_t)layer < MAX_PROPERTY_LAYER_COUNT);
        properties->m_Set[layer] = set;
    }

    // Empties the layer and passes the duty to free the user data to the caller, as
    // DeleteProperties will no longer see it.
    PropertySet TakePropertySet(HProperties properties, PropertyLayer layer)
    {
        assert((uint32_t)layer < MAX_PROPERTY_LAYER_COUNT);
        PropertySet set = properties->m_Set[layer];
        properties->m_Set[layer] = PropertySet();
        return set;
    }

    // Layers without a lookup callback are skipped, so an object with no layer set ends in the
    // logged not-found case.
    PropertyResult GetProperty(HProperties properties, zvhash_t id, PropertyVar& out_var)
    {
        for (uint32_t i = 0; i < MAX_PROPERTY_LAYER_COUNT; ++i)
        {
            const PropertySet& set = properties->m_Set[i];
            if (!set.m_GetPropertyCallback)
                continue;
            PropertyResult result = set.m_GetPropertyCallback(properties, set.m_UserData, id, out_var);
            // A layer that knows the id answers for it, failures included.
            if (result != PROPERTY_RESULT_NOT_FOUND)
                return result;
        }
        ZV_LOG_ERROR("The property with id '%s' could not be found.", zvHashReverseSafe64(id));
        return PROPERTY_RESULT_NOT_FOUND;
    }

    // ---- containers ----

    static size_t Align8(size_t size)
    {
        // Rounds up to a multiple of 8: 13 + 7 = 20 becomes 16, and 16 stays 16.
        return (size + 7) & ~(size_t)7;
    }

    // One block: the record, ids, indexes, types, hashes, floats, padding to 8, URLs, string bytes.
    static PropertyContainer* AllocatePropertyContainer(const PropertyContainerParameters& p)
    {
        uint32_t count = p.m_NumberCount + p.m_HashCount + p.m_URLStringCount + p.m_URLCount + p.m_Vector3Count +
                         p.m_Vector4Count + p.m_QuatCount + p.m_BoolCount;
        // Two numbers, one vector3 and one quat need 2 + 3 + 4 = 9 floats.
        uint32_t floats = p.m_NumberCount + 3 * p.m_Vector3Count + 4 * p.m_Vector4Count + 4 * p.m_QuatCount;
        size_t ids_offset = Align8(sizeof(PropertyContainer));
        size_t indexes_offset = ids_offset + sizeof(zvhash_t) * count;
        size_t types_offset = indexes_offset + sizeof(uint32_t) * count;
        // The types end at whatever offset the entry count gives, so the hashes need aligning
        // again; the floats that follow the 64-bit hashes do not.
        size_t hashes_offset = Align8(types_offset + sizeof(PropertyContainerType) * count);
        size_t floats_offset = hashes_offset + sizeof(zvhash_t) * p.m_HashCount;
        size_t urls_offset = Align8(floats_offset + sizeof(float) * floats);
        size_t strings_offset = urls_offset + sizeof(zvMessage::URL) * p.m_URLCount;
        // Booleans take one byte each in the string area, where alignment does not matter.
        size_t size = strings_offset + p.m_URLStringSize + p.m_BoolCount;

        void* memory = 0;
        if (posix_memalign(&memory, 8, size) != 0)
            return 0;
        uint8_t* base = (uint8_t*)memory;
        PropertyContainer* container = (PropertyContainer*)base;
        // The pointers set here lead into the block itself, so the container cannot be copied or
        // moved bytewise, and no area is freed on its own.
        container->m_Count = count;
        container->m_Ids = (zvhash_t*)(base + ids_offset);
        container->m_Indexes = (uint32_t*)(base + indexes_offset);
        container->m_Types = (PropertyContainerType*)(base + types_offset);
        container->m_HashData = (zvhash_t*)(base + hashes_offset);
        container->m_FloatData = (float*)(base + floats_offset);
        container->m_URLData = (char*)(base + urls_offset);
        container->m_StringData = (char*)(base + strings_offset);
        return container;
    }

    // The counts given here fix the size of each area, so the pushes that follow must match them
    // type by type. The string size includes the terminators. Returns null when the block cannot
    // be allocated.
    HPropertyContainerBuilder CreatePropertyContainerBuilder(const PropertyContainerParameters& params)
    {
        PropertyContainer* container = AllocatePropertyContainer(params);
        if (!container)
            return 0;
        PropertyContainerBuilder* builder = new PropertyContainerBuilder();
        builder->m_PropertyContainer = container;
        builder->m_EntryOffset = 0;
        builder->m_FloatOffset = 0;
        builder->m_HashOffset = 0;
        builder->m_StringOffset = 0;
        builder->m_URLOffset = 0;
        return builder;
    }

    // The next entry, with its index in the area of its type.
    static void PushEntry(HPropertyContainerBuilder builder, zvhash_t id, PropertyContainerType type, uint32_t index)
    {
        assert(builder->m_EntryOffset < builder->m_PropertyContainer->m_Count);
        PropertyContainer* container = builder->m_PropertyContainer;
        uint32_t entry = builder->m_EntryOffset++;
        container->m_Ids[entry] = id;
        container->m_Types[entry] = type;
        container->m_Indexes[entry] = index;
    }

    // Zero marks a type that is not stored as floats, which PushFloatType asserts on.
    static uint32_t FloatCount(PropertyType type)
    {
        switch (type)
        {
        case PROPERTY_TYPE_NUMBER: return 1;
        case PROPERTY_TYPE_VECTOR3: return 3;
        case PROPERTY_TYPE_VECTOR4:
        case PROPERTY_TYPE_QUAT: return 4;
        default: return 0;
        }
    }

    // The entry stores the offset before it advances: a number followed by a vector3 gets the
    // indexes 0 and 1, and the next value starts at 4. The cast needs the float types to have
    // equal values in both enumerations.
    void PushFloatType(HPropertyContainerBuilder builder, zvhash_t id, PropertyType type, const float* values)
    {
        uint32_t count = FloatCount(type);
        assert(count > 0 && "not a float property type");
        PushEntry(builder, id, (PropertyContainerType)type, builder->m_FloatOffset);
        memcpy(&builder->m_PropertyContainer->m_FloatData[builder->m_FloatOffset], values, count * sizeof(float));
        builder->m_FloatOffset += count;
    }

    // Shares the string area and its offset with PushURLString, so booleans and texts may lie
    // between each other.
    void PushBool(HPropertyContainerBuilder builder, zvhash_t id, bool value)
    {
        PushEntry(builder, id, PROPERTY_CONTAINER_TYPE_BOOLEAN, builder->m_StringOffset);
        builder->m_PropertyContainer->m_StringData[builder->m_StringOffset] = value ? 1 : 0;
        builder->m_StringOffset += 1;
    }

    void PushHash(HPropertyContainerBuilder builder, zvhash_t id, zvhash_t value)
    {
        PushEntry(builder, id, PROPERTY_CONTAINER_TYPE_HASH, builder->m_HashOffset);
        builder->m_PropertyContainer->m_HashData[builder->m_HashOffset] = value;
        builder->m_HashOffset += 1;
    }

    void PushURLString(HPropertyContainerBuilder builder, zvhash_t id, const char* text)
    {
        PushEntry(builder, id, PROPERTY_CONTAINER_TYPE_URL_STRING, builder->m_StringOffset);
        // The terminator is copied too, since readers take the text as a C string from its index.
        uint32_t size = (uint32_t)strlen(text) + 1;
        memcpy(&builder->m_PropertyContainer->m_StringData[builder->m_StringOffset], text, size);
        builder->m_StringOffset += size;
    }

    // Takes the raw bytes of a zvMessage::URL, not text, so the pointer must lead to a whole one.
    void PushURL(HPropertyContainerBuilder builder, zvhash_t id, const char* url)
    {
        PushEntry(builder, id, PROPERTY_CONTAINER_TYPE_URL, builder->m_URLOffset);
        memcpy(&builder->m_PropertyContainer->m_URLData[builder->m_URLOffset], url, sizeof(zvMessage::URL));
        builder->m_URLOffset += sizeof(zvMessage::URL);
    }

    // Ends the building: the builder is deleted, its handle is no longer valid, and the caller
    // owns the container. All counted entries must have been pushed, as the block was not cleared
    // when allocated.
    HPropertyContainer CreatePropertyContainer(HPropertyContainerBuilder builder)
    {
        PropertyContainer* container = builder->m_PropertyContainer;
        delete builder;
        return container;
    }

    // One free is enough, because all areas lie in the same block; null is accepted by free.
    void DestroyPropertyContainer(HPropertyContainer container)
    {
        free(container);
    }

    uint32_t GetPropertyContainerCount(HPropertyContainer container)
    {
        return container->m_Count;
    }

    // A linear search, and the first entry wins if an id occurs twice.
    static uint32_t FindId(const PropertyContainer* container, zvhash_t id)
    {
        for (uint32_t i = 0; i < container->m_Count; ++i)
        {
            if (container->m_Ids[i] == id)
                return i;
        }
        return INVALID_ENTRY_INDEX;
    }

    // Serves a container as a property layer. A missing container or id gives
    // PROPERTY_RESULT_NOT_FOUND, which lets GetProperty go on to the next layer.
    PropertyResult PropertyContainerGetPropertyCallback(HProperties properties, uintptr_t user_data, zvhash_t id,
                                                        PropertyVar& out_var)
    {
        const PropertyContainer* container = (const PropertyContainer*)user_data;
        if (!container)
            return PROPERTY_RESULT_NOT_FOUND;
        uint32_t entry = FindId(container, id);
        if (entry == INVALID_ENTRY_INDEX)
            return PROPERTY_RESULT_NOT_FOUND;
        // What the index counts depends on the type: floats, hashes, or bytes in the URL and
        // string areas.
        uint32_t index = container->m_Indexes[entry];
        PropertyContainerType type = container->m_Types[entry];
        const float* f = &container->m_FloatData[index];
        switch (type)
        {
        case PROPERTY_CONTAINER_TYPE_NUMBER:
            out_var = PropertyVar((double)f[0]);
            return PROPERTY_RESULT_OK;
        case PROPERTY_CONTAINER_TYPE_HASH:
            out_var = PropertyVar(container->m_HashData[index]);
            return PROPERTY_RESULT_OK;
        case PROPERTY_CONTAINER_TYPE_URL:
        {
            zvMessage::URL url;
            memcpy(&url, &container->m_URLData[index], sizeof(url));
            out_var = PropertyVar(url);
            return PROPERTY_RESULT_OK;
        }
        case PROPERTY_CONTAINER_TYPE_VECTOR3:
            out_var = PropertyVar(Vector3(f[0], f[1], f[2]));
            return PROPERTY_RESULT_OK;
        case PROPERTY_CONTAINER_TYPE_VECTOR4:
            out_var = PropertyVar(zvVectormath::Vector4(f[0], f[1], f[2], f[3]));
            return PROPERTY_RESULT_OK;
        case PROPERTY_CONTAINER_TYPE_QUAT:
            out_var = PropertyVar(Quat(f[0], f[1], f[2], f[3]));
            return PROPERTY_RESULT_OK;
        case PROPERTY_CONTAINER_TYPE_BOOLEAN:
            out_var = PropertyVar(container->m_StringData[index] != 0);
            return PROPERTY_RESULT_OK;
        case PROPERTY_CONTAINER_TYPE_URL_STRING:
            // Text is stored unresolved, so the same container can give different URLs to
            // different scripts.
            return ResolveURLText(properties, &container->m_StringData[index], out_var);
        default:
            assert(false && "unknown property container type");
            return PROPERTY_RESULT_UNSUPPORTED_TYPE;
        }
    }

    // Without a Lua state there is nothing to resolve with, so null properties end in
    // PROPERTY_RESULT_INVALID_FORMAT, as does text that ResolveURL refuses.
    PropertyResult ResolveURLText(HProperties properties, const char* text, PropertyVar& out_var)
    {
        // Resolved now, against the URL of the script instance that asks.
        lua_State* L = properties ? (lua_State*)properties->m_ResolvePathUserData : 0;
        zvMessage::URL default_url;
        if (properties && properties->m_GetURLCallback)
            properties->m_GetURLCallback(L, &default_url);
        zvMessage::URL url;
        if (!L || zvScript::ResolveURL(L, text, &url, &default_url) != zvMessage::RESULT_OK)
            return PROPERTY_RESULT_INVALID_FORMAT;
        out_var = PropertyVar(url);
        return PROPERTY_RESULT_OK;
    }

    // Fits m_FreeUserDataCallback, so a layer backed by a container can be freed together with its
    // Properties object.
    void DestroyPropertyContainerCallback(uintptr_t user_data)
    {
        if (user_data)
            DestroyPropertyContainer((HPropertyContainer)user_data);
    }

    // Adds one entry to the sizes, in step with CopyEntry: a type handled in one and not the other
    // would make the new block the wrong size.
    static void CountEntry(PropertyContainerParameters& p, const PropertyContainer* container, uint32_t entry)
    {
        switch (container->m_Types[entry])
        {
        case PROPERTY_CONTAINER_TYPE_NUMBER: ++p.m_NumberCount; break;
        case PROPERTY_CONTAINER_TYPE_HASH: ++p.m_HashCount; break;
        case PROPERTY_CONTAINER_TYPE_URL: ++p.m_URLCount; break;
        case PROPERTY_CONTAINER_TYPE_VECTOR3: ++p.m_Vector3Count; break;
        case PROPERTY_CONTAINER_TYPE_VECTOR4: ++p.m_Vector4Count; break;
        case PROPERTY_CONTAINER_TYPE_QUAT: ++p.m_QuatCount; break;
        case PROPERTY_CONTAINER_TYPE_BOOLEAN: ++p.m_BoolCount; break;
        case PROPERTY_CONTAINER_TYPE_URL_STRING:
            ++p.m_URLStringCount;
            // Texts differ in length, so their bytes are summed with the terminator: "a" adds 2.
            p.m_URLStringSize += (uint32_t)strlen(&container->m_StringData[container->m_Indexes[entry]]) + 1;
            break;
        default: assert(false && "unknown property container type");
        }
    }

    // Pushes through the builder instead of copying the index, because the value gets a new place
    // in the new block.
    static void CopyEntry(HPropertyContainerBuilder builder, const PropertyContainer* container, uint32_t entry)
    {
        zvhash_t id = container->m_Ids[entry];
        uint32_t index = container->m_Indexes[entry];
        PropertyContainerType type = container->m_Types[entry];
        switch (type)
        {
        case PROPERTY_CONTAINER_TYPE_NUMBER:
        case PROPERTY_CONTAINER_TYPE_VECTOR3:
        case PROPERTY_CONTAINER_TYPE_VECTOR4:
        case PROPERTY_CONTAINER_TYPE_QUAT:
            PushFloatType(builder, id, (PropertyType)type, &container->m_FloatData[index]);
            break;
        case PROPERTY_CONTAINER_TYPE_HASH: PushHash(builder, id, container->m_HashData[index]); break;
        case PROPERTY_CONTAINER_TYPE_URL: PushURL(builder, id, &container->m_URLData[index]); break;
        case PROPERTY_CONTAINER_TYPE_BOOLEAN: PushBool(builder, id, container->m_StringData[index] != 0); break;
        case PROPERTY_CONTAINER_TYPE_URL_STRING: PushURLString(builder, id, &container->m_StringData[index]); break;
        default: assert(false && "unknown property container type");
        }
    }

    // Builds a new container and leaves both inputs as they are, still owned by the caller. With a
    // and b in container and b and c in overrides, the result holds b and c from overrides and
    // then a. Only ids are compared, so an override may also change the type. Returns null when
    // allocation fails.
    HPropertyContainer MergePropertyContainers(HPropertyContainer container, HPropertyContainer overrides)
    {
        PropertyContainerParameters params;
        for (uint32_t i = 0; i < overrides->m_Count; ++i)
            CountEntry(params, overrides, i);
        for (uint32_t i = 0; i < container->m_Count; ++i)
        {
            // The same test has to select the entries here and in the copy loop below, or the
            // counts would not match the pushes.
            if (FindId(overrides, container->m_Ids[i]) == INVALID_ENTRY_INDEX)
                CountEntry(params, container, i);
        }
        HPropertyContainerBuilder builder = CreatePropertyContainerBuilder(params);
        if (!builder)
            return 0;
        for (uint32_t i = 0; i < overrides->m_Count; ++i)
            CopyEntry(builder, overrides, i);
        for (uint32_t i = 0; i < container->m_Count; ++i)
        {
            if (FindId(overrides, container->m_Ids[i]) == INVALID_ENTRY_INDEX)
                CopyEntry(builder, container, i);
        }
        return CreatePropertyContainer(builder);
    }

    // ---- from compiled declarations ----

    typedef zvPropertiesRSF::PropertyDeclarationEntry DeclEntry;

    // Every entry's values must lie inside their list: the declarations come from files, a host or a
    // bundle and are not trusted.
    static bool CheckEntries(const DeclEntry* entries, uint32_t count, uint32_t elements, uint32_t list_size,
                             const char* kind)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            // Added in 64 bits, as index 4294967295 plus 1 would wrap to 0 in 32 bits and pass.
            // For a vector3 and 7 values, index 4 ends at 7 and passes, index 5 ends at 8 and
            // fails.
            uint64_t end = (uint64_t)entries[i].m_Index + elements;
            if (end > list_size)
            {
                ZV_LOG_ERROR("The %s property '%s' has the value index %u, past the %u values declared.", kind,
                             entries[i].m_Key ? entries[i].m_Key : "", entries[i].m_Index, list_size);
                return false;
            }
        }
        return true;
    }

    // Booleans are checked against the float list, where their values are kept. URL entries index
    // whole strings, so they need one element each. The first bad entry stops the checks.
    bool CheckPropertyDeclarations(const zvPropertiesRSF::PropertyDeclarations* decls)
    {
        uint32_t floats = decls->m_FloatValues.m_Count;
        return CheckEntries(decls->m_NumberEntries.m_Data, decls->m_NumberEntries.m_Count, 1, floats, "number") &&
               CheckEntries(decls->m_Vector3Entries.m_Data, decls->m_Vector3Entries.m_Count, 3, floats, "vector3") &&
               CheckEntries(decls->m_Vector4Entries.m_Data, decls->m_Vector4Entries.m_Count, 4, floats, "vector4") &&
               CheckEntries(decls->m_QuatEntries.m_Data, decls->m_QuatEntries.m_Count, 4, floats, "quat") &&
               CheckEntries(decls->m_BoolEntries.m_Data, decls->m_BoolEntries.m_Count, 1, floats, "boolean") &&
               CheckEntries(decls->m_HashEntries.m_Data, decls->m_HashEntries.m_Count, 1,
                            decls->m_HashValues.m_Count, "hash") &&
               CheckEntries(decls->m_UrlEntries.m_Data, decls->m_UrlEntries.m_Count, 1,
                            decls->m_StringValues.m_Count, "url");
    }

    // Returns null when an index is out of range or the allocation fails. The result holds copies
    // of the values, so it does not depend on the declarations afterwards.
    HPropertyContainer CreatePropertyContainerFromRSF(const zvPropertiesRSF::PropertyDeclarations* decls)
    {
        // Has to come first, as the code below uses the declared indexes without looking again.
        if (!CheckPropertyDeclarations(decls))
            return 0;
        PropertyContainerParameters params;
        params.m_NumberCount = decls->m_NumberEntries.m_Count;
        params.m_HashCount = decls->m_HashEntries.m_Count;
        // URLs are declared as text and stay so in the container, which is why m_URLCount is not
        // set here.
        params.m_URLStringCount = decls->m_UrlEntries.m_Count;
        params.m_Vector3Count = decls->m_Vector3Entries.m_Count;
        params.m_Vector4Count = decls->m_Vector4Entries.m_Count;
        params.m_QuatCount = decls->m_QuatEntries.m_Count;
        params.m_BoolCount = decls->m_BoolEntries.m_Count;
        const char* const* strings = decls->m_StringValues.m_Data;
        for (uint32_t i = 0; i < decls->m_UrlEntries.m_Count; ++i)
            params.m_URLStringSize += (uint32_t)strlen(strings[decls->m_UrlEntries.m_Data[i].m_Index]) + 1;

        HPropertyContainerBuilder builder = CreatePropertyContainerBuilder(params);
        if (!builder)
            return 0;
        const float* floats = decls->m_FloatValues.m_Data;
        struct FloatList { const DeclEntry* m_Entries; uint32_t m_Count; PropertyType m_Type; };
        // The float types differ only in their width, which PushFloatType works out from the type.
        const FloatList lists[] = {
            { decls->m_NumberEntries.m_Data, decls->m_NumberEntries.m_Count, PROPERTY_TYPE_NUMBER },
            { decls->m_Vector3Entries.m_Data, decls->m_Vector3Entries.m_Count, PROPERTY_TYPE_VECTOR3 },
            { decls->m_Vector4Entries.m_Data, decls->m_Vector4Entries.m_Count, PROPERTY_TYPE_VECTOR4 },
            { decls->m_QuatEntries.m_Data, decls->m_QuatEntries.m_Count, PROPERTY_TYPE_QUAT },
        };
        for (const FloatList& list : lists)
        {
            for (uint32_t i = 0; i < list.m_Count; ++i)
                PushFloatType(builder, list.m_Entries[i].m_Id, list.m_Type, &floats[list.m_Entries[i].m_Index]);
        }
        for (uint32_t i = 0; i < decls->m_BoolEntries.m_Count; ++i)
        {
            const DeclEntry& e = decls->m_BoolEntries.m_Data[i];
            // A declared boolean is a float, and any value other than zero means true.
            PushBool(builder, e.m_Id, floats[e.m_Index] != 0.0f);
        }
        for (uint32_t i = 0; i < decls->m_HashEntries.m_Count; ++i)
        {
            const DeclEntry& e = decls->m_HashEntries.m_Data[i];
            PushHash(builder, e.m_Id, decls->m_HashValues.m_Data[e.m_Index]);
        }
        for (uint32_t i = 0; i < decls->m_UrlEntries.m_Count; ++i)
        {
            const DeclEntry& e = decls->m_UrlEntries.m_Data[i];
            PushURLString(builder, e.m_Id, strings[e.m_Index]);
        }
        return CreatePropertyContainer(builder);
    }

    // ---- resources named by property values ----

    zvResource::Result LoadPropertyResources(zvResource::HFactory factory, const char** paths, uint32_t count,
                                             zvArray<void*>& out_resources)
    {
        // The array must come in empty, since a failure releases everything in it. Its capacity is
        // set once up front to hold a resource for each path.
        assert(out_resources.Size() == 0);
        out_resources.SetCapacity(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            void* resource = 0;
            zvResource::Result result = zvResource::Get(factory, paths[i], &resource);
            if (result != zvResource::RESULT_OK)
            {
                ZV_LOG_ERROR("Could not load property resource '%s' (%d)", paths[i], result);
                // All or nothing: if the third path fails, the first two resources are released
                // and the array is left empty. The failed one was never pushed.
                UnloadPropertyResources(factory, out_resources);
                return result;
            }
            out_resources.Push(resource);
        }
        return zvResource::RESULT_OK;
    }

    // Releases one reference per entry, then gives up the array's storage as well.
    void UnloadPropertyResources(zvResource::HFactory factory, zvArray<void*>& resources)
    {
        for (uint32_t i = 0; i < resources.Size(); ++i)
            zvResource::Release(factory, resources[i]);
        resources.SetSize(0);
        resources.SetCapacity(0);
    }
}
