// "collectionproxyc": the path of the collection a proxy loads, and the hash of the proxy file's own
// path under which live update lists what that collection still misses.
#include "gamesys/components/comp_spawn.h"
#include "rsf/rsf.h"

namespace zvGameSystem
{
    zvResource::Result ResCollectionProxyCreate(const zvResource::ResourceCreateParams& params)
    {
        zvGameSystemRSF::CollectionProxyDesc* desc = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        CollectionProxyResource* resource = new CollectionProxyResource;
        resource->m_RSF = desc;
        resource->m_UrlHash = zvHashString64(params.m_Filename);
        params.m_Resource->m_Resource = resource;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResCollectionProxyDestroy(const zvResource::ResourceDestroyParams& params)
    {
        CollectionProxyResource* resource = (CollectionProxyResource*)params.m_Resource->m_Resource;
        zvRSF::FreeMessage(resource->m_RSF);
        delete resource;
        return zvResource::RESULT_OK;
    }

    // Loaded proxies keep their collection; the new path is read at the next load.
    zvResource::Result ResCollectionProxyRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvGameSystemRSF::CollectionProxyDesc* desc = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        CollectionProxyResource* resource = (CollectionProxyResource*)params.m_Resource->m_Resource;
        zvRSF::FreeMessage(resource->m_RSF);
        resource->m_RSF = desc;
        return zvResource::RESULT_OK;
    }
}
