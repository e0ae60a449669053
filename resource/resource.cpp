// The factory core: creation and deletion, the type register, the resource table with its reference
// counts, and Get with its stack of gets in progress that refuses loops.
#define ZV_LOG_DOMAIN "RESOURCE"

#include "resource/resource_private.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "resource/resource_bundle.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/time.h"

namespace zvResource
{
    // Used here only in LogTableFull's message; the limit itself arrives through
    // NewFactoryParams::m_MaxResources.
    const char* const MAX_RESOURCES_KEY = "resource.max_resources";

    // Room reserved for reload listeners when the tables are created.
    static const uint32_t RELOAD_CALLBACKS_CAPACITY = 256;
    // Slots added to the stack of gets in progress whenever nesting fills it.
    static const uint32_t GET_STACK_GROWTH = 16;
    // Characters of an extension looked up by Get, terminator excluded.
    static const uint32_t MAX_EXTENSION_LENGTH = 62;

    NewFactoryParams::NewFactoryParams()
    {
        SetDefaultNewFactoryParams(this);
    }

    void SetDefaultNewFactoryParams(NewFactoryParams* params)
    {
        params->m_MaxResources = 1024;
        params->m_Flags = 0;
        // Empty embedded resources stand for a factory that was given no built-in archive.
        params->m_ArchiveIndex = EmbeddedResource();
        params->m_ArchiveData = EmbeddedResource();
        params->m_ArchiveManifest = EmbeddedResource();
        memset(params->m_Reserved, 0, sizeof(params->m_Reserved));
    }

    // Returns the length without the terminator. buf needs RESOURCE_PATH_MAX bytes, since the
    // result can be as long as the joined text but no longer. Only repeated slashes are folded;
    // "." and ".." stay as they are.
    uint32_t GetCanonicalPathFromBase(const char* base_dir, const char* relative_resource_path, char* buf)
    {
        // Joined first and cut at the buffer size, then every run of '/' becomes one.
        char joined[RESOURCE_PATH_MAX];
        zvSnPrintf(joined, sizeof(joined), "%s/%s", base_dir, relative_resource_path);
        uint32_t length = 0;
        char last = 0;
        for (const char* p = joined; *p; ++p)
        {
            // Comparing with the last character kept folds a run of any length: base "" and
            // "/a//b.x" join to "//a//b.x" and come out as "/a/b.x", length 6.
            if (*p == '/' && last == '/')
                continue;
            buf[length++] = *p;
            last = *p;
        }
        buf[length] = 0;
        return length;
    }

    uint32_t GetCanonicalPath(const char* relative_resource_path, char* buf)
    {
        // The empty base puts a '/' in front, so "a.x" and "/a.x" both give "/a.x".
        return GetCanonicalPathFromBase("", relative_resource_path, buf);
    }

    // This hash is the key of the resource table. Because it is taken over the canonical text,
    // "/a//b.x" and "/a/b.x" name the same resource. The canonical path is left in the caller's
    // buffer, which needs RESOURCE_PATH_MAX bytes.
    uint64_t CanonicalPathHash(const char* name, char* canonical_path)
    {
        uint32_t length = GetCanonicalPath(name, canonical_path);
        return zvHashBuffer64(canonical_path, length);
    }

    Result CheckSuppliedResourcePath(const char* name)
    {
        if (name[0] == 0)
        {
            ZV_LOG_ERROR("Empty resource path");
            return RESULT_RESOURCE_NOT_FOUND;
        }
        // Canonicalising would add the missing slash silently, so a relative name has to be caught
        // here, before the path is hashed.
        if (name[0] != '/')
        {
            ZV_LOG_ERROR("Resource path is not absolute (%s)", name);
            return RESULT_RESOURCE_NOT_FOUND;
        }
        return RESULT_OK;
    }

    const char* ResultToString(Result result)
    {
        switch (result)
        {
            case RESULT_OK: return "OK";
            case RESULT_INVALID_DATA: return "INVALID_DATA";
            case RESULT_RSF_ERROR: return "RSF_ERROR";
            case RESULT_RESOURCE_NOT_FOUND: return "RESOURCE_NOT_FOUND";
            case RESULT_MISSING_FILE_EXTENSION: return "MISSING_FILE_EXTENSION";
            case RESULT_ALREADY_REGISTERED: return "ALREADY_REGISTERED";
            case RESULT_INVAL: return "INVAL";
            case RESULT_UNKNOWN_RESOURCE_TYPE: return "UNKNOWN_RESOURCE_TYPE";
            case RESULT_OUT_OF_MEMORY: return "OUT_OF_MEMORY";
            case RESULT_IO_ERROR: return "IO_ERROR";
            case RESULT_NOT_LOADED: return "NOT_LOADED";
            case RESULT_OUT_OF_RESOURCES: return "OUT_OF_RESOURCES";
            case RESULT_STREAMBUFFER_TOO_SMALL: return "STREAMBUFFER_TOO_SMALL";
            case RESULT_FORMAT_ERROR: return "FORMAT_ERROR";
            case RESULT_CONSTANT_ERROR: return "CONSTANT_ERROR";
            case RESULT_NOT_SUPPORTED: return "NOT_SUPPORTED";
            case RESULT_RESOURCE_LOOP_ERROR: return "RESOURCE_LOOP_ERROR";
            case RESULT_PENDING: return "PENDING";
            case RESULT_INVALID_FILE_EXTENSION: return "INVALID_FILE_EXTENSION";
            case RESULT_VERSION_MISMATCH: return "VERSION_MISMATCH";
            case RESULT_SIGNATURE_MISMATCH: return "SIGNATURE_MISMATCH";
            case RESULT_UNKNOWN_ERROR: return "UNKNOWN_ERROR";
        }
        // Reached only by a value that has no case above.
        return "RESULT_UNDEFINED";
    }

    // Sets up the source the base URI names. False: the failure is logged and there is no factory.
    static bool SetupSource(HFactory factory, const NewFactoryParams* params, const char* uri)
    {
        const char* scheme = factory->m_UriParts.m_Scheme;
        if (strcmp(scheme, "http") == 0 || strcmp(scheme, "https") == 0)
            return SetupHttpSource(factory, params->m_Flags, uri);
        // Plain files need nothing prepared in advance.
        if (strcmp(scheme, "file") == 0)
            return true;
        // The path part of the URI is what gets mounted; a bundle that does not mount means no
        // factory.
        if (strcmp(scheme, "zvmanif") == 0)
            return MountBundle(factory, factory->m_UriParts.m_Path) == RESULT_OK;
        ZV_LOG_ERROR("Invalid URI: %s", uri);
        return false;
    }

    static void CreateTables(HFactory factory, const NewFactoryParams* params)
    {
        uint32_t capacity = params->m_MaxResources;
        // The table size is three quarters of the capacity: the default 1024 resources give 768. A
        // capacity of 1 rounds down to 0, which the next test raises to 1.
        uint32_t table_size = capacity * 3 / 4;
        if (table_size < 1)
            table_size = 1;
        factory->m_Resources = new zvHashTable64<SResourceDescriptor>();
        factory->m_Resources->SetCapacity(table_size, capacity);
        factory->m_ResourceToHash = new zvHashTable64<uint64_t>();
        factory->m_ResourceToHash->SetCapacity(table_size, capacity);
        // File names are kept only for reloading. Elsewhere a null m_ResourceHashToFilename means
        // the factory runs without them, so each use tests the pointer first.
        if (params->m_Flags & FACTORY_FLAG_RELOAD)
        {
            factory->m_ResourceHashToFilename = new zvHashTable64<const char*>();
            factory->m_ResourceHashToFilename->SetCapacity(table_size, capacity);
        }
        // Listeners are kept without reload support too: SetResource (live update, resource.set) replaces
        // content in every build, and holders of data inside a replaced resource (rig instances over a
        // skeleton, render objects over a material) must hear of it before they read freed memory.
        factory->m_ResourceReloadedCallbacks = new zvArray<ResourceReloadedCallbackPair>();
        factory->m_ResourceReloadedCallbacks->SetCapacity(RELOAD_CALLBACKS_CAPACITY);
    }

    // Releases the strdup copy that InsertResource stored for a resource still in the table at
    // shutdown.
    static void FreeFilename(void* context, const uint64_t* key, const char** value)
    {
        (void)context;
        (void)key;
        free((void*)*value);
    }

    // Frees the tables and the stored names but runs no destroy callback, so resources should be
    // released before the factory goes.
    static void DeleteTables(HFactory factory)
    {
        delete factory->m_Resources;
        delete factory->m_ResourceToHash;
        if (factory->m_ResourceHashToFilename)
        {
            // The table holds bare pointers, so the strings have to be freed before the table that
            // leads to them.
            factory->m_ResourceHashToFilename->Iterate<void>(FreeFilename, 0);
            delete factory->m_ResourceHashToFilename;
        }
        delete factory->m_ResourceReloadedCallbacks;
    }

    // Returns null on failure. The steps that can fail come first, so their early returns have
    // only the socket and the record to undo; tables, buffer, built-ins and mutex follow once the
    // source is set up.
    HFactory NewFactory(NewFactoryParams* params, const char* uri)
    {
        zvMessage::HSocket socket = 0;
        zvMessage::Result socket_result = zvMessage::NewSocket("@resource", &socket);
        if (socket_result != zvMessage::RESULT_OK)
        {
            ZV_LOG_FATAL("Unable to create resource socket: %s (%d)", "@resource", socket_result);
            return 0;
        }

        // Value-initialised: every field starts zeroed.
        SResourceFactory* factory = new SResourceFactory();
        factory->m_Socket = socket;
        factory->m_UseLiveUpdate = (params->m_Flags & FACTORY_FLAG_LIVE_UPDATE) ? 1 : 0;
        if (zvURI::Parse(uri, &factory->m_UriParts) != zvURI::RESULT_OK)
        {
            ZV_LOG_ERROR("Unable to parse uri: %s", uri);
            zvMessage::DeleteSocket(socket);
            delete factory;
            return 0;
        }
        if (!SetupSource(factory, params, uri))
        {
            zvMessage::DeleteSocket(socket);
            delete factory;
            return 0;
        }

        CreateTables(factory, params);
        factory->m_Buffer.SetCapacity(DEFAULT_BUFFER_SIZE);
        factory->m_BufferLent = false;
        MountBuiltins(factory, params);
        // Get and IterateResources lock this mutex, so neither may be called before this point.
        factory->m_LoadMutex = zvMutex::New();
        return factory;
    }

    // No other thread may still be using the factory, since the load mutex goes while the sources
    // and tables still exist. The tables are deleted after the sources, and the record that points
    // to everything goes last.
    void DeleteFactory(HFactory factory)
    {
        zvMessage::DeleteSocket(factory->m_Socket);
        DeleteHttpSource(factory);
        zvMutex::Delete(factory->m_LoadMutex);
        UnmountBundle(factory);
        UnmountBuiltins(factory);
        DeleteTables(factory);
        delete factory;
    }

    // Types are only ever appended here, and a type's position in the array serves as its
    // identity. Preload and post-create functions may be null, as CreateFromBuffer tests for them.
    Result RegisterType(HFactory factory, const char* extension, void* context, FResourcePreload preload_function,
                        FResourceCreate create_function, FResourcePostCreate post_create_function,
                        FResourceDestroy destroy_function, FResourceRecreate recreate_function)
    {
        if (factory->m_ResourceTypesCount == MAX_RESOURCE_TYPES)
            return RESULT_OUT_OF_RESOURCES;
        // DoGet looks up the text after the last dot, so an extension with a dot in it could never
        // match. The create and destroy functions are called without a null test and must
        // therefore be present.
        if (strchr(extension, '.') != 0 || create_function == 0 || destroy_function == 0)
            return RESULT_INVAL;
        if (FindResourceType(factory, extension) != 0)
            return RESULT_ALREADY_REGISTERED;

        // The address of this slot becomes the ResourceType handle and is stored in descriptors,
        // so a registered slot must not move.
        SResourceType* type = &factory->m_ResourceTypes[factory->m_ResourceTypesCount++];
        type->m_ExtensionHash = zvHashString64(extension);
        // The pointer is kept, not the text, so the string must live as long as the factory.
        // String literals do.
        type->m_Extension = extension;
        type->m_Context = context;
        type->m_PreloadFunction = preload_function;
        type->m_CreateFunction = create_function;
        type->m_PostCreateFunction = post_create_function;
        type->m_DestroyFunction = destroy_function;
        type->m_RecreateFunction = recreate_function;
        return RESULT_OK;
    }

    // A linear search by exact, case-sensitive text; null when the extension is not registered.
    SResourceType* FindResourceType(HFactory factory, const char* extension)
    {
        for (uint32_t i = 0; i < factory->m_ResourceTypesCount; ++i)
        {
            if (strcmp(extension, factory->m_ResourceTypes[i].m_Extension) == 0)
                return &factory->m_ResourceTypes[i];
        }
        return 0;
    }

    // The handle is the address of the type's slot in this factory, so it has no meaning in
    // another one.
    Result GetTypeFromExtension(HFactory factory, const char* extension, ResourceType* type)
    {
        assert(type);
        SResourceType* resource_type = FindResourceType(factory, extension);
        if (!resource_type)
            return RESULT_UNKNOWN_RESOURCE_TYPE;
        *type = (ResourceType)resource_type;
        return RESULT_OK;
    }

    Result GetExtensionFromType(HFactory factory, ResourceType type, const char** extension)
    {
        for (uint32_t i = 0; i < factory->m_ResourceTypesCount; ++i)
        {
            // The handle is only compared with slot addresses and never followed, so a stale or
            // foreign value ends in RESULT_UNKNOWN_RESOURCE_TYPE.
            if ((ResourceType)&factory->m_ResourceTypes[i] == type)
            {
                *extension = factory->m_ResourceTypes[i].m_Extension;
                return RESULT_OK;
            }
        }
        *extension = 0;
        return RESULT_UNKNOWN_RESOURCE_TYPE;
    }

    // Runs the type's callback and leaves the tables alone. Release erases the entries itself,
    // while failed gets use this for objects that never entered a table.
    Result DestroyResource(HFactory factory, SResourceType* type, SResourceDescriptor* descriptor)
    {
        ResourceDestroyParams params;
        params.m_Factory = factory;
        params.m_Context = type->m_Context;
        params.m_Resource = descriptor;
        return type->m_DestroyFunction(params);
    }

    // The descriptor of a loaded object; an unknown address is a programming error.
    static SResourceDescriptor* LoadedDescriptor(HFactory factory, const void* resource)
    {
        // Two lookups: the object's address gives the path hash, and the hash gives the
        // descriptor. The pointer returned leads into the table, so callers change the stored
        // reference count through it.
        uint64_t* hash = factory->m_ResourceToHash->Get((uintptr_t)resource);
        assert(hash);
        SResourceDescriptor* descriptor = factory->m_Resources->Get(*hash);
        assert(descriptor);
        assert(descriptor->m_ReferenceCount > 0);
        return descriptor;
    }

    Result GetType(HFactory factory, void* resource, ResourceType* type)
    {
        assert(type);
        // Tested first because LoadedDescriptor asserts on an unknown address, while here that is
        // an ordinary answer.
        if (!factory->m_ResourceToHash->Get((uintptr_t)resource))
            return RESULT_NOT_LOADED;
        *type = (ResourceType)LoadedDescriptor(factory, resource)->m_ResourceType;
        return RESULT_OK;
    }

    SResourceDescriptor* FindByHash(HFactory factory, uint64_t canonical_path_hash)
    {
        return factory->m_Resources->Get(canonical_path_hash);
    }

    // A resource that is not loaded counts as 0 references.
    uint32_t GetRefCount(HFactory factory, uint64_t canonical_path_hash)
    {
        SResourceDescriptor* descriptor = FindByHash(factory, canonical_path_hash);
        return descriptor ? descriptor->m_ReferenceCount : 0;
    }

    uint32_t GetRefCount(HFactory factory, void* resource)
    {
        uint64_t* hash = factory->m_ResourceToHash->Get((uintptr_t)resource);
        return hash ? GetRefCount(factory, *hash) : 0;
    }

    // Passes no extensions, so a resource of any type is accepted.
    Result GetDescriptor(HFactory factory, const char* name, SResourceDescriptor* descriptor)
    {
        char canonical_path[RESOURCE_PATH_MAX];
        return GetDescriptorWithExt(factory, CanonicalPathHash(name, canonical_path), 0, 0, descriptor);
    }

    // Copies the descriptor without adding a reference, so the object in the copy is valid only
    // while somebody else holds one.
    Result GetDescriptorWithExt(HFactory factory, uint64_t canonical_path_hash, const uint64_t* exts,
                                uint32_t ext_count, SResourceDescriptor* descriptor)
    {
        SResourceDescriptor* found = FindByHash(factory, canonical_path_hash);
        if (!found)
            return RESULT_NOT_LOADED;
        if (ext_count > 0)
        {
            // The hash was made by zvHashString64 at registration, so exts must hold hashes of
            // extensions without the dot, made the same way.
            zvhash_t extension_hash = ((SResourceType*)found->m_ResourceType)->m_ExtensionHash;
            uint32_t i = 0;
            while (i < ext_count && exts[i] != extension_hash)
                ++i;
            // The search ran off the end: the resource is loaded, but its type is none of those
            // asked for.
            if (i == ext_count)
                return RESULT_INVALID_FILE_EXTENSION;
        }
        *descriptor = *found;
        return RESULT_OK;
    }

    static void LogTableFull(HFactory factory)
    {
        ZV_LOG_ERROR("The max number of resources (%d) has been passed, tweak \"%s\" in the config file.",
                     (int)factory->m_Resources->Capacity(), MAX_RESOURCES_KEY);
    }

    // Enters a finished object in the tables with the one reference its getter will own. On
    // failure nothing has been stored, and the caller still has to destroy the object.
    Result InsertResource(HFactory factory, const char* path, uint64_t canonical_path_hash,
                          SResourceDescriptor* descriptor)
    {
        // Tested again although DoGet did so before loading, because creating a resource may load
        // others. With capacity 1024 and 1023 loaded, a parent passes the first test, its child
        // takes the last slot, and the parent is refused here. Both main tables were given the
        // same capacity, so one test serves for both.
        if (factory->m_Resources->Full())
        {
            LogTableFull(factory);
            return RESULT_OUT_OF_RESOURCES;
        }
        // A create function that reports success must have set the object, since its address is
        // the key of the reverse table.
        assert(descriptor->m_Resource);
        assert(descriptor->m_ReferenceCount == 1);
        // A second object under a path hash would silently replace the first. Another spelling of a
        // path already being created (one the loop check cannot see) can lead here.
        if (factory->m_Resources->Get(canonical_path_hash))
        {
            ZV_LOG_ERROR("Resource already loaded: %s", path);
            return RESULT_ALREADY_REGISTERED;
        }

        factory->m_Resources->Put(canonical_path_hash, *descriptor);
        factory->m_ResourceToHash->Put((uintptr_t)descriptor->m_Resource, canonical_path_hash);
        if (factory->m_ResourceHashToFilename)
        {
            char canonical_path[RESOURCE_PATH_MAX];
            GetCanonicalPath(path, canonical_path);
            // The table owns this copy; Release or DeleteTables frees it.
            factory->m_ResourceHashToFilename->Put(canonical_path_hash, strdup(canonical_path));
        }
        return RESULT_OK;
    }

    // Gives the hash of the canonical path, not its text, and sets it to 0 for an unknown object.
    Result GetPath(HFactory factory, const void* resource, uint64_t* hash)
    {
        uint64_t* found = factory->m_ResourceToHash->Get((uintptr_t)resource);
        if (!found)
        {
            *hash = 0;
            return RESULT_RESOURCE_NOT_FOUND;
        }
        *hash = *found;
        return RESULT_OK;
    }

    // The mutex that Get holds for its whole run, callbacks included. A thread that holds it keeps
    // gets on other threads waiting.
    zvMutex::HMutex GetLoadMutex(HFactory factory)
    {
        return factory->m_LoadMutex;
    }

    // The object must already be loaded. Each call needs a Release of its own to balance it.
    void IncRef(HFactory factory, void* resource)
    {
        ++LoadedDescriptor(factory, resource)->m_ReferenceCount;
    }

    // Drops one reference; the last one destroys the object and removes it from the tables. An
    // address that is not loaded fails an assert.
    void Release(HFactory factory, void* resource)
    {
        ZV_PROFILE("Resource", "Release");
        SResourceDescriptor* descriptor = LoadedDescriptor(factory, resource);
        if (--descriptor->m_ReferenceCount > 0)
            return;

        // Copied before the destroy callback runs: the callback receives the descriptor, and by
        // releasing other resources it may change the tables the descriptor lies in.
        const uint64_t hash = descriptor->m_NameHash;
        SResourceType* type = (SResourceType*)descriptor->m_ResourceType;
        {
            static const zvProfile::Site site = zvProfile::MakeSite("ResourceRelease", "ResourceRelease");
            // Without a valid profiler scope the name hash would go unused, so it is not computed.
            // Otherwise the scope is named after the extension, which splits release times by
            // type.
            uint32_t name_hash = site.m_ScopeIndex == zvProfile::INVALID_INDEX
                                     ? 0
                                     : zvProfile::GetNameHash(type->m_Extension, (uint32_t)strlen(type->m_Extension));
            zvProfile::ProfileScope scope(site.m_ScopeIndex, type->m_Extension, name_hash);
            DestroyResource(factory, type, descriptor);
        }

        // Erased only after the callback, so GetPath still answers for the object while it is
        // being destroyed. GetType would not, as the count is already 0 and its assert would fail.
        factory->m_ResourceToHash->Erase((uintptr_t)resource);
        factory->m_Resources->Erase(hash);
        // The name goes together with the other two entries; its string is freed before the slot
        // that points to it is erased.
        if (factory->m_ResourceHashToFilename)
        {
            const char** filename = factory->m_ResourceHashToFilename->Get(hash);
            assert(filename);
            free((void*)*filename);
            factory->m_ResourceHashToFilename->Erase(hash);
        }
    }

    // Carries the caller's callback through the table's iteration, together with the flag that
    // ends the reporting.
    struct IterateContext
    {
        FResourceIterator m_Callback;
        void*             m_Context;
        bool              m_Stopped;
    };

    static void IterateOne(IterateContext* context, const uint64_t* key, SResourceDescriptor* descriptor)
    {
        // Once the callback has returned false, the remaining entries are passed over without
        // calling it.
        if (context->m_Stopped)
            return;
        IteratorResource resource;
        resource.m_Id = *key;
        resource.m_SizeOnDisc = descriptor->m_ResourceSizeOnDisc;
        // A type that reported no size in memory is listed with its size on disc: 0 and 500 give
        // 500, while 2000 and 500 give 2000.
        resource.m_Size = descriptor->m_ResourceSize ? descriptor->m_ResourceSize : descriptor->m_ResourceSizeOnDisc;
        resource.m_RefCount = descriptor->m_ReferenceCount;
        context->m_Stopped = !context->m_Callback(resource, context->m_Context);
    }

    void IterateResources(HFactory factory, FResourceIterator callback, void* context)
    {
        // Held for the whole walk, so no get on another thread can add entries meanwhile. The
        // callback runs under this lock as well.
        zvMutex::ScopedLock lock(factory->m_LoadMutex);
        IterateContext iterate = { callback, context, false };
        factory->m_Resources->Iterate(IterateOne, &iterate);
    }

    // Runs the type's callbacks over the loaded bytes; on success the descriptor holds the object.
    static Result CreateFromBuffer(HFactory factory, SResourceType* type, const char* name, const void* buffer,
                                   uint32_t size, SResourceDescriptor* descriptor)
    {
        // Stays null for a type without a preload function; whatever the preload stores here is
        // handed to the create and post-create functions.
        void* preload_data = 0;
        Result result = RESULT_OK;
        if (type->m_PreloadFunction)
        {
            ResourcePreloadParams params;
            params.m_Factory = factory;
            params.m_Context = type->m_Context;
            params.m_Filename = name;
            params.m_Buffer = buffer;
            params.m_BufferSize = size;
            params.m_HintInfo = 0;
            params.m_PreloadData = &preload_data;
            result = type->m_PreloadFunction(params);
        }
        // Nothing has been created yet, so a failed preload leaves no object to destroy.
        if (result != RESULT_OK)
            return result;

        // Both sizes are set before the create function runs, which gets the descriptor and can
        // replace the 0 with a size in memory. Setting them afterwards would overwrite its figure.
        descriptor->m_ResourceSizeOnDisc = size;
        descriptor->m_ResourceSize = 0;
        ResourceCreateParams params;
        params.m_Factory = factory;
        params.m_Context = type->m_Context;
        params.m_Filename = name;
        params.m_Buffer = buffer;
        params.m_BufferSize = size;
        params.m_PreloadData = preload_data;
        params.m_Resource = descriptor;
        result = type->m_CreateFunction(params);
        // A failed create is returned without calling the destroy function, so a create function
        // has to clean up after itself when it fails.
        if (result != RESULT_OK || !type->m_PostCreateFunction)
            return result;

        ResourcePostCreateParams post_params;
        post_params.m_Factory = factory;
        post_params.m_Context = type->m_Context;
        post_params.m_PreloadData = preload_data;
        post_params.m_Resource = descriptor;
        // A pending post-create is polled until it settles, which blocks this thread with the load
        // mutex held. It must therefore be able to finish without a get on another thread.
        while ((result = type->m_PostCreateFunction(post_params)) == RESULT_PENDING)
            zvTime::Sleep(1000);
        if (result != RESULT_OK)
        {
            // The object exists but will never enter the table: nobody else could destroy it.
            DestroyResource(factory, type, descriptor);
        }
        return result;
    }

    // Does the work of Get, which holds the lock and keeps the stack. A loaded resource gains a
    // reference; otherwise the steps are type lookup, load, create and insert, and *resource is
    // written only on success.
    static Result DoGet(HFactory factory, const char* name, void** resource)
    {
        ZV_PROFILE("Resource", "Get");
        char canonical_path[RESOURCE_PATH_MAX];
        uint64_t hash = CanonicalPathHash(name, canonical_path);

        // A hit needs neither the type nor the file, so it comes before every other check and
        // succeeds even when the table is full.
        SResourceDescriptor* loaded = factory->m_Resources->Get(hash);
        if (loaded)
        {
            assert(factory->m_ResourceToHash->Get((uintptr_t)loaded->m_Resource));
            ++loaded->m_ReferenceCount;
            *resource = loaded->m_Resource;
            return RESULT_OK;
        }

        // Refusing here saves loading and creating an object that could not be stored.
        if (factory->m_Resources->Full())
        {
            LogTableFull(factory);
            return RESULT_OUT_OF_RESOURCES;
        }

        // The last dot counts: "/main/x.c.d" has the extension "d". The type is settled before the
        // load, so a name with no usable type costs no file access.
        const char* dot = strrchr(canonical_path, '.');
        if (!dot)
        {
            ZV_LOG_WARNING("Unable to load resource: '%s'. Missing file extension.", name);
            return RESULT_MISSING_FILE_EXTENSION;
        }
        char extension[MAX_EXTENSION_LENGTH + 1];
        zvStrlCpy(extension, dot + 1, sizeof(extension));
        SResourceType* type = FindResourceType(factory, extension);
        if (!type)
        {
            ZV_LOG_ERROR("Unknown resource type: %s", extension);
            return RESULT_UNKNOWN_RESOURCE_TYPE;
        }

        void* buffer = 0;
        uint32_t size = 0;
        // Declared at function level so that it outlives CreateFromBuffer, whose callbacks read
        // the loaded buffer.
        ScopedLoad load(factory);
        Result result = load.Load(canonical_path, name, &buffer, &size);
        if (result != RESULT_OK)
        {
            if (result == RESULT_RESOURCE_NOT_FOUND)
                ZV_LOG_WARNING("Resource not found: %s", name);
            return result;
        }

        SResourceDescriptor descriptor;
        // Zeroed so that m_Resource stays null until the create function sets it, which
        // InsertResource asserts.
        memset(&descriptor, 0, sizeof(descriptor));
        descriptor.m_NameHash = hash;
        descriptor.m_ReferenceCount = 1;
        descriptor.m_ResourceType = type;
        result = CreateFromBuffer(factory, type, name, buffer, size, &descriptor);
        if (result != RESULT_OK)
        {
            ZV_LOG_WARNING("Unable to create resource: %s: %s", canonical_path, ResultToString(result));
            return result;
        }

        // The tables store a copy of the descriptor, so the local one may go out of scope
        // afterwards.
        result = InsertResource(factory, name, hash, &descriptor);
        if (result != RESULT_OK)
        {
            // The object was created but not stored, so no Release could ever reach it.
            DestroyResource(factory, type, &descriptor);
            return result;
        }
        *resource = descriptor.m_Resource;
        return RESULT_OK;
    }

    // Wraps DoGet with the path check, the lock and the loop check. Callbacks that get further
    // resources come back through here on the same thread, so the load mutex has to allow one
    // thread to lock it again. On every failure *resource is null.
    Result Get(HFactory factory, const char* name, void** resource)
    {
        assert(name);
        assert(resource);
        *resource = 0;
        Result result = CheckSuppliedResourcePath(name);
        if (result != RESULT_OK)
            return result;

        // Taken before the depth and the stack are touched, as both belong to the factory and are
        // shared by all threads.
        zvMutex::ScopedLock lock(factory->m_LoadMutex);
        // Depth 0 means an outermost get, which must start with an empty chain.
        if (factory->m_RecursionDepth == 0)
            factory->m_GetResourceStack.SetSize(0);
        ++factory->m_RecursionDepth;

        zvArray<const char*>& stack = factory->m_GetResourceStack;
        for (uint32_t i = 0; i < stack.Size(); ++i)
        {
            // The stack holds names as they were given, so this compares spellings, not canonical
            // paths. A name found here is still being created further up, and loading it again
            // would never end.
            if (strcmp(stack[i], name) != 0)
                continue;
            ZV_LOG_ERROR("Self referring resource detected");
            ZV_LOG_ERROR("Reference chain:");
            for (uint32_t j = 0; j < stack.Size(); ++j)
                ZV_LOG_ERROR("%d: %s", (int)j, stack[j]);
            // The repeated name closes the printed chain: if /a.x needs /b.x, which needs /a.x,
            // the lines read 0: /a.x, 1: /b.x, 2: /a.x.
            ZV_LOG_ERROR("%d: %s", (int)stack.Size(), name);
            // This exit skips the decrement at the end, so it undoes its own increment. Otherwise
            // the depth would never return to 0 and the stack would no longer be reset.
            --factory->m_RecursionDepth;
            return RESULT_RESOURCE_LOOP_ERROR;
        }

        if (stack.Full())
            stack.OffsetCapacity(GET_STACK_GROWTH);
        // Only the pointer is pushed. The caller's string has to stay valid until the Pop, which
        // it does as long as nobody changes it during this call.
        stack.Push(name);
        result = DoGet(factory, name, resource);
        // Runs whether DoGet succeeded or not, so a name that failed can be tried again within the
        // same outer get.
        stack.Pop();
        --factory->m_RecursionDepth;
        return result;
    }
}
