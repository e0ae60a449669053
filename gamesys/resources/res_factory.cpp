// "factoryc": a factory of one game object prototype. Unless it loads dynamically the prototype is
// held from creation to destruction; every component of the same file shares it.
#include "gamesys/components/comp_spawn.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Carries a factory description from preload through creation to destruction, together with a
    // reference to its prototype when that is loaded up front. Preload parses the message and
    // hands it to create by way of the preload data; create then either stores it in the resource
    // or frees it. BuildFactory fills the record for both create and recreate but frees nothing on
    // failure, so its caller must free the description.
    static zvResource::Result BuildFactory(zvResource::HFactory factory, zvGameSystemRSF::FactoryDesc* desc,
                                           FactoryResource* out)
    {
        out->m_FactoryDesc = desc;
        out->m_Prototype = 0;
        if (desc->m_LoadDynamically)
            return zvResource::RESULT_OK;
        return zvResource::Get(factory, desc->m_Prototype, (void**)&out->m_Prototype);
    }

    zvResource::Result ResFactoryPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvGameSystemRSF::FactoryDesc* desc = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        // Names the prototype ahead of the Get in BuildFactory; a dynamic factory skips both.
        if (!desc->m_LoadDynamically && params.m_HintInfo)
            zvResource::PreloadHint(params.m_HintInfo, desc->m_Prototype);
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResFactoryCreate(const zvResource::ResourceCreateParams& params)
    {
        zvGameSystemRSF::FactoryDesc* desc = (zvGameSystemRSF::FactoryDesc*)params.m_PreloadData;
        FactoryResource* resource = new FactoryResource;
        zvResource::Result r = BuildFactory(params.m_Factory, desc, resource);
        if (r != zvResource::RESULT_OK)
        {
            zvRSF::FreeMessage(desc);
            delete resource;
            return r;
        }
        params.m_Resource->m_Resource = resource;
        return zvResource::RESULT_OK;
    }

    static void FreeFactory(zvResource::HFactory factory, FactoryResource* resource)
    {
        // Null for a dynamic factory, which took no reference.
        if (resource->m_Prototype)
            zvResource::Release(factory, resource->m_Prototype);
        zvRSF::FreeMessage(resource->m_FactoryDesc);
    }

    zvResource::Result ResFactoryDestroy(const zvResource::ResourceDestroyParams& params)
    {
        FactoryResource* resource = (FactoryResource*)params.m_Resource->m_Resource;
        FreeFactory(params.m_Factory, resource);
        delete resource;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResFactoryRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvGameSystemRSF::FactoryDesc* desc = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        FactoryResource temp;
        // The new prototype is taken before the old one is released, so a reload naming the same
        // prototype keeps it loaded, and a failure leaves the live resource as it was.
        zvResource::Result r = BuildFactory(params.m_Factory, desc, &temp);
        if (r != zvResource::RESULT_OK)
        {
            zvRSF::FreeMessage(desc);
            return r;
        }
        FactoryResource* resource = (FactoryResource*)params.m_Resource->m_Resource;
        // The copy that follows reuses the same record, so pointers to it stay valid, and it takes
        // over the description and reference held by temp.
        FreeFactory(params.m_Factory, resource);
        *resource = temp;
        return zvResource::RESULT_OK;
    }
}
