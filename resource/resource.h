// The resource factory: turns absolute resource paths into live, reference-counted objects.
//
// Subsystems that own data register one resource type per compiled file extension ("goc", "texturec")
// with callbacks that preload, create, post-create, destroy and recreate objects of that type. Everyone
// else calls Get with a path and receives the object with one more reference, and matches every Get
// with a Release; the last Release destroys the object. Objects are kept by the 64-bit hash of their
// canonical path (runs of '/' collapsed), so "/a/b.texturec" and "//a//b.texturec" are one resource.
//
// Bytes come from the built-in archive first, then from the one source the factory's base URI names:
// a directory of files ("file:" or a plain path), a development host ("http:", "https:", optionally
// through a disc cache) or a bundle ("zvmanif:"). Paths never leave the mount: a path whose ".."
// components climb above the root of the base is refused.
//
// Lifecycle (main thread): NewFactory -> RegisterType for every type -> Get / Release / IncRef ... and
// UpdateFactory once a frame (it dispatches the "@resource" socket, where "reload" messages arrive) ->
// DeleteFactory once every owner has released its resources.
//
// Preloaders load a resource and everything its types hint at without stalling the frame: the bytes
// are read and the preload callbacks run on a loader thread ("AsyncLoad"), objects are created on the
// main thread within a time budget per UpdatePreloader call, children before parents.
//
// Locking: the load mutex (recursive) is held by Get, GetRaw, ReloadResource, SetResource,
// IterateResources and by every read of the loader threads. Release, IncRef, InsertResource,
// RegisterType and the lookups take no lock and belong to the main thread.
#ifndef RESOURCE_RESOURCE_H
#define RESOURCE_RESOURCE_H

#include <stdint.h>

#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/mutex.h"

namespace zvResource
{
    static const uint32_t MAX_RESOURCE_TYPES = 128;
    // Bytes of a path buffer, terminator included.
    static const uint32_t RESOURCE_PATH_MAX = 1024;
    // Capacity of the shared load buffer between loads.
    static const uint32_t DEFAULT_BUFFER_SIZE = 1024 * 1024;
    // Project-file key of NewFactoryParams::m_MaxResources, named when the table is full.
    extern const char* const MAX_RESOURCES_KEY;

    enum FactoryFlags
    {
        FACTORY_FLAG_RELOAD = 1,      // keep paths and reload listeners, for hot reload
        FACTORY_FLAG_HTTP_CACHE = 4,  // a disc cache for an http base URI
        FACTORY_FLAG_LIVE_UPDATE = 8,
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_INVALID_DATA = -1,
        RESULT_RSF_ERROR = -2,
        RESULT_RESOURCE_NOT_FOUND = -3,
        RESULT_MISSING_FILE_EXTENSION = -4,
        RESULT_ALREADY_REGISTERED = -5,
        RESULT_INVAL = -6,
        RESULT_UNKNOWN_RESOURCE_TYPE = -7,
        RESULT_OUT_OF_MEMORY = -8,
        RESULT_IO_ERROR = -9,
        RESULT_NOT_LOADED = -10,
        RESULT_OUT_OF_RESOURCES = -11,
        RESULT_STREAMBUFFER_TOO_SMALL = -12,
        RESULT_FORMAT_ERROR = -13,
        RESULT_CONSTANT_ERROR = -14,
        RESULT_NOT_SUPPORTED = -15,
        RESULT_RESOURCE_LOOP_ERROR = -16,
        RESULT_PENDING = -17,
        RESULT_INVALID_FILE_EXTENSION = -18,
        RESULT_VERSION_MISMATCH = -19,
        RESULT_SIGNATURE_MISMATCH = -20,
        RESULT_UNKNOWN_ERROR = -21,
    };

    enum Kind
    {
        KIND_RSF_DATA = 0,
        KIND_POINTER = 1,
    };

    typedef struct SResourceFactory* HFactory;
    typedef struct ResourcePreloader* HPreloader;
    typedef struct PreloadHintInfo* HPreloadHintInfo;
    // The address of a registered type's SResourceType record.
    typedef uintptr_t ResourceType;
    // File bytes of a load; grown as a file needs.
    typedef zvArray<char> LoadBufferType;

    // One loaded resource, as kept in the factory's table.
    struct SResourceDescriptor
    {
        uint64_t m_NameHash;           // canonical path hash
        void*    m_Resource;           // the object the create callback made
        void*    m_PrevResource;       // during a recreate: where the callback may park the old object
        uint32_t m_ResourceSize;       // bytes the object uses, as the type tells (0: not told)
        uint32_t m_ResourceSizeOnDisc; // bytes of the file it was made from
        void*    m_ResourceType;       // the SResourceType record
        uint32_t m_ReferenceCount;     // at least 1 while in the table
        Kind     m_ResourceKind;       // left 0 by the factory
    };

    struct ResourcePreloadParams
    {
        HFactory         m_Factory;
        void*            m_Context;     // the type's context
        const char*      m_Filename;    // the path as requested
        const void*      m_Buffer;      // the file bytes
        uint32_t         m_BufferSize;
        HPreloadHintInfo m_HintInfo;    // null outside a preloader
        void**           m_PreloadData; // the callback may store a pointer here for the later callbacks
    };

    // m_Buffer stays valid for the whole callback, also across nested Gets (see ScopedLoad).
    struct ResourceCreateParams
    {
        HFactory             m_Factory;
        void*                m_Context;
        const char*          m_Filename;
        const void*          m_Buffer;
        uint32_t             m_BufferSize;
        void*                m_PreloadData;
        SResourceDescriptor* m_Resource;  // the callback sets m_Resource and may set m_ResourceSize
    };

    struct ResourcePostCreateParams
    {
        HFactory             m_Factory;
        void*                m_Context;
        void*                m_PreloadData;
        SResourceDescriptor* m_Resource;
    };

    struct ResourceDestroyParams
    {
        HFactory             m_Factory;
        void*                m_Context;
        SResourceDescriptor* m_Resource;
    };

    // New content for a loaded object: either file bytes (m_Buffer) or a loaded message (m_Message).
    // The callback rebuilds the object at m_Resource->m_Resource in place, keeping its address, or puts
    // a new object there and leaves the old one in m_PrevResource.
    struct ResourceRecreateParams
    {
        HFactory             m_Factory;
        void*                m_Context;
        uint64_t             m_NameHash;   // canonical path hash
        const char*          m_Filename;   // the path as requested; null for content from memory
        const void*          m_Buffer;
        uint32_t             m_BufferSize;
        const void*          m_Message;
        SResourceDescriptor* m_Resource;
    };

    typedef Result (*FResourcePreload)(const ResourcePreloadParams& params);
    typedef Result (*FResourceCreate)(const ResourceCreateParams& params);
    typedef Result (*FResourcePostCreate)(const ResourcePostCreateParams& params);
    typedef Result (*FResourceDestroy)(const ResourceDestroyParams& params);
    typedef Result (*FResourceRecreate)(const ResourceRecreateParams& params);

    // One registered type; all zero when unused.
    struct SResourceType
    {
        zvhash_t            m_ExtensionHash;      // zvHashString64(m_Extension)
        const char*         m_Extension;          // without the dot; the caller's text, not copied
        void*               m_Context;
        FResourcePreload    m_PreloadFunction;    // or null
        FResourceCreate     m_CreateFunction;     // never null
        FResourcePostCreate m_PostCreateFunction; // or null
        FResourceDestroy    m_DestroyFunction;    // never null
        FResourceRecreate   m_RecreateFunction;   // null: the type cannot be reloaded
    };

    struct EmbeddedResource
    {
        const void* m_Data;
        uint32_t    m_Size;
    };

    struct NewFactoryParams
    {
        NewFactoryParams();
        uint32_t         m_MaxResources;    // 1024; the tables never grow past it
        uint32_t         m_Flags;           // FactoryFlags, 0
        EmbeddedResource m_ArchiveIndex;    // the built-in archive: index, data and manifest blocks
        EmbeddedResource m_ArchiveData;
        EmbeddedResource m_ArchiveManifest;
        uint32_t         m_Reserved[5];
    };

    struct IteratorResource
    {
        uint64_t m_Id;         // canonical path hash
        uint32_t m_SizeOnDisc;
        uint32_t m_Size;       // m_ResourceSize, or the size on disc when that is 0
        uint32_t m_RefCount;
    };

    // Return false to stop the walk.
    typedef bool (*FResourceIterator)(const IteratorResource& resource, void* context);

    struct ResourceReloadedParams
    {
        void*                m_UserData;
        SResourceDescriptor* m_Resource;
        const char*          m_Name;     // the path as requested; null for content from memory
        uint64_t             m_NameHash; // canonical path hash
    };

    typedef void (*ResourceReloadedCallback)(const ResourceReloadedParams& params);

    struct ResourceReloadedCallbackPair
    {
        ResourceReloadedCallback m_Callback;
        void*                    m_UserData;
    };

    void SetDefaultNewFactoryParams(NewFactoryParams* params);

    // Null when the "@resource" socket, the source of the base URI or its set-up fails.
    HFactory NewFactory(NewFactoryParams* params, const char* uri);
    // Resources still loaded are not destroyed: their owners release them first.
    void DeleteFactory(HFactory factory);

    // RESULT_OUT_OF_RESOURCES with 128 types, RESULT_INVAL for an extension with a '.' or a missing
    // create or destroy callback, RESULT_ALREADY_REGISTERED for a known extension.
    Result RegisterType(HFactory factory, const char* extension, void* context, FResourcePreload preload_function,
                        FResourceCreate create_function, FResourcePostCreate post_create_function,
                        FResourceDestroy destroy_function, FResourceRecreate recreate_function);
    SResourceType* FindResourceType(HFactory factory, const char* extension);
    Result GetTypeFromExtension(HFactory factory, const char* extension, ResourceType* type);
    Result GetExtensionFromType(HFactory factory, ResourceType type, const char** extension);
    // RESULT_NOT_LOADED for an address the factory does not know.
    Result GetType(HFactory factory, void* resource, ResourceType* type);

    // The object for an absolute path, with one more reference; *resource is null on failure.
    Result Get(HFactory factory, const char* name, void** resource);
    // The bytes of any file the factory can see, in a malloc block the caller frees; no type needed.
    Result GetRaw(HFactory factory, const char* name, void** resource, uint32_t* resource_size);
    void IncRef(HFactory factory, void* resource);
    void Release(HFactory factory, void* resource);
    // 0 for an unknown object or hash.
    uint32_t GetRefCount(HFactory factory, void* resource);
    uint32_t GetRefCount(HFactory factory, uint64_t canonical_path_hash);

    Result GetDescriptor(HFactory factory, const char* name, SResourceDescriptor* descriptor);
    // With ext_count above 0 the resource's type must have one of the extension hashes.
    Result GetDescriptorWithExt(HFactory factory, uint64_t canonical_path_hash, const uint64_t* exts,
                                uint32_t ext_count, SResourceDescriptor* descriptor);
    // The descriptor inside the table, or null.
    SResourceDescriptor* FindByHash(HFactory factory, uint64_t canonical_path_hash);
    // Enters a created resource (reference count 1) under its canonical path hash.
    Result InsertResource(HFactory factory, const char* path, uint64_t canonical_path_hash,
                          SResourceDescriptor* descriptor);
    // The canonical path hash of a loaded object, or 0 and RESULT_RESOURCE_NOT_FOUND.
    Result GetPath(HFactory factory, const void* resource, uint64_t* hash);
    void IterateResources(HFactory factory, FResourceIterator callback, void* context);
    zvMutex::HMutex GetLoadMutex(HFactory factory);

    // buf holds RESOURCE_PATH_MAX bytes; the result is the canonical text's length.
    uint32_t GetCanonicalPath(const char* relative_resource_path, char* buf);
    uint32_t GetCanonicalPathFromBase(const char* base_dir, const char* relative_resource_path, char* buf);
    // RESULT_RESOURCE_NOT_FOUND (and a log line) for an empty or relative path.
    Result CheckSuppliedResourcePath(const char* name);
    const char* ResultToString(Result result);

    // Loading sources; path is the canonical path, original_name the path as requested.
    //
    // ScopedLoad is one load by a caller that holds the load mutex. It loads into the factory's shared
    // buffer when no other load has that lent out, and into a buffer of its own when one has (a create
    // or recreate callback that calls Get), so the bytes an outer callback received stay valid for its
    // whole call. The bytes live until the ScopedLoad ends; the shared buffer then goes back to its
    // standing capacity. DoLoadResource takes the load mutex and loads into the caller's buffer.
    class ScopedLoad
    {
    public:
        explicit ScopedLoad(HFactory factory);
        ~ScopedLoad();
        ScopedLoad(const ScopedLoad&) = delete;
        ScopedLoad& operator=(const ScopedLoad&) = delete;
        // *buffer is the start of the bytes, null on failure.
        Result Load(const char* path, const char* original_name, void** buffer, uint32_t* resource_size);

    private:
        HFactory        m_Factory;
        LoadBufferType* m_Buffer;       // the shared buffer, or m_Own
        LoadBufferType  m_Own;
    };

    Result DoLoadResource(HFactory factory, const char* path, const char* original_name, uint32_t* resource_size,
                          LoadBufferType* buffer);

    // Hot reload and content from memory.
    void UpdateFactory(HFactory factory);
    Result ReloadResource(HFactory factory, const char* name, SResourceDescriptor** out_descriptor);
    Result SetResource(HFactory factory, uint64_t canonical_path_hash, void* data, uint32_t datasize);
    Result SetResource(HFactory factory, uint64_t canonical_path_hash, void* message);
    // Without FACTORY_FLAG_RELOAD there is no listener list and both are ignored.
    void RegisterResourceReloadedCallback(HFactory factory, ResourceReloadedCallback callback, void* user_data);
    void UnregisterResourceReloadedCallback(HFactory factory, ResourceReloadedCallback callback, void* user_data);

    // Preloading.
    struct PreloaderCompleteCallbackParams
    {
        HFactory m_Factory;
        void*    m_UserData;
    };
    // Return false to fail the preload with RESULT_NOT_LOADED.
    typedef bool (*FPreloaderCompleteCallback)(const PreloaderCompleteCallbackParams* params);

    // The first name is the root; the others are loaded with it and stay referenced until
    // DeletePreloader.
    HPreloader NewPreloader(HFactory factory, const zvArray<const char*>& names);
    HPreloader NewPreloader(HFactory factory, const char* name);
    // Works for about soft_time_limit microseconds; RESULT_PENDING until the root is finished, then the
    // root's result. The completion callback runs once, when the whole tree is created.
    Result UpdatePreloader(HPreloader preloader, FPreloaderCompleteCallback complete_callback,
                           PreloaderCompleteCallbackParams* complete_callback_params, uint32_t soft_time_limit);
    // Finishes the work, releases every resource the preloader holds and frees it.
    void DeletePreloader(HPreloader preloader);
    // For preload callbacks (loader thread): queues name as a dependency of the resource being preloaded.
    bool PreloadHint(HPreloadHintInfo info, const char* name);
}

#endif
