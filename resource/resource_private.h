// What the factory's own sources share: the factory record and the steps of a load that are split
// across files (the core, the loading sources, the HTTP source, the bundle seam, hot reload).
#ifndef RESOURCE_RESOURCE_PRIVATE_H
#define RESOURCE_RESOURCE_PRIVATE_H

#include <stdint.h>

#include "resource/resource.h"
#include "zvlib/hashtable.h"
#include "zvlib/uri.h"
#include "zvsdk/zvlib/message.h"

namespace zvHttpClient
{
    typedef struct Client* HClient;
}

namespace zvHttpCache
{
    typedef struct Cache* HCache;
}

namespace zvResource
{
    // A bundle or built-in manifest with its archive chain; defined by the bundle code.
    struct Manifest;

    // Which request of which preloader is running a preload callback (the hint target).
    struct PreloadHintInfo
    {
        HPreloader m_Preloader;
        int32_t    m_Parent;
    };

    struct SResourceFactory
    {
        zvHashTable64<SResourceDescriptor>*    m_Resources;              // by canonical path hash
        zvHashTable64<uint64_t>*               m_ResourceToHash;         // object address -> path hash
        zvHashTable64<const char*>*            m_ResourceHashToFilename; // path hash -> heap copy; reload only
        zvArray<ResourceReloadedCallbackPair>* m_ResourceReloadedCallbacks; // reload only
        SResourceType                          m_ResourceTypes[MAX_RESOURCE_TYPES];
        uint32_t                               m_ResourceTypesCount;
        zvMutex::HMutex                        m_LoadMutex;
        uint32_t                               m_RecursionDepth;
        zvArray<const char*>                   m_GetResourceStack; // paths of the Gets in progress
        zvMessage::HSocket                     m_Socket;           // "@resource"
        zvURI::Parts                           m_UriParts;

        // The HTTP source; the fields below the client are valid only under the load mutex.
        zvHttpClient::HClient m_HttpClient;
        zvHttpCache::HCache   m_HttpCache;
        LoadBufferType*       m_HttpBuffer;
        int32_t               m_HttpContentLength;
        uint32_t              m_HttpTotalBytesStreamed;
        int                   m_HttpStatus;
        Result                m_HttpFactoryResult;

        LoadBufferType m_Buffer;           // the shared load buffer of Get, GetRaw and reloads
        bool           m_BufferLent;       // a ScopedLoad holds m_Buffer
        Manifest*      m_BuiltinsManifest;
        Manifest*      m_Manifest;
        void*          m_ArchiveMountInfo;
        uint32_t       m_UseLiveUpdate : 1;
    };

    // The HTTP source (resource_http.cpp). SetupHttpSource logs its own failures; false: no factory.
    bool   SetupHttpSource(HFactory factory, uint32_t flags, const char* uri);
    void   DeleteHttpSource(HFactory factory);
    Result LoadFromHttp(HFactory factory, const char* full_path, uint32_t* resource_size, LoadBufferType* buffer);
    // Around a reload: ask the host again instead of trusting the disc cache.
    void   SetHttpCacheVerify(HFactory factory, bool verify);

    // The path's hash after canonicalisation.
    uint64_t CanonicalPathHash(const char* name, char* canonical_path);
    // Calls the type's destroy callback on the descriptor's object.
    Result DestroyResource(HFactory factory, SResourceType* type, SResourceDescriptor* descriptor);
}

#endif
