// "collectionfactoryc": a factory of a whole collection description. The description is read from the
// collection file it names and kept; unless it loads dynamically, the prototypes of its objects are held
// from creation to destruction.
#include <stdlib.h>

#include "gamesys/components/comp_spawn.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Turns a factory file into a record that owns a parsed collection description and, unless it
    // loads dynamically, one hold on the prototype of each instance that names one. Preload parses
    // and hints the prototypes, create takes the holds on that same record, and destroy gives back
    // the holds, then the message and the record. Recreate assembles a complete second record
    // first and then moves its contents into the live one. This function is the common way to drop
    // holds; emptying the list makes a repeated call release nothing.
    void ReleaseCollectionPrototypes(zvResource::HFactory factory, CollectionFactoryResource* resource)
    {
        for (uint32_t i = 0; i < resource->m_CollectionResources.Size(); ++i)
            zvResource::Release(factory, resource->m_CollectionResources[i]);
        resource->m_CollectionResources.SetSize(0);
    }

    // Takes all the holds or none. Holds from an earlier call are dropped first, so calling it
    // again does not accumulate them.
    zvResource::Result HoldCollectionPrototypes(zvResource::HFactory factory, CollectionFactoryResource* resource)
    {
        ReleaseCollectionPrototypes(factory, resource);
        const zvGameObjectRSF::CollectionDesc* desc = resource->m_CollectionDesc;
        // Room for every instance is an upper bound, since those without a prototype are skipped.
        if (resource->m_CollectionResources.Capacity() < desc->m_Instances.m_Count)
            resource->m_CollectionResources.SetCapacity(desc->m_Instances.m_Count);
        for (uint32_t i = 0; i < desc->m_Instances.m_Count; ++i)
        {
            const char* prototype = desc->m_Instances.m_Data[i].m_Prototype;
            if (!prototype || !*prototype)
                continue;
            void* held = 0;
            // Two instances that share a prototype take two holds, and the release loop gives back
            // two.
            zvResource::Result r = zvResource::Get(factory, prototype, &held);
            if (r != zvResource::RESULT_OK)
            {
                // Gives back the holds already taken: if the third prototype fails, the first two
                // are released.
                ReleaseCollectionPrototypes(factory, resource);
                return r;
            }
            resource->m_CollectionResources.Push(held);
        }
        return zvResource::RESULT_OK;
    }

    // Reads the factory file and the description it names; the new resource or null with a log line.
    static zvResource::Result ParseCollectionFactory(zvResource::HFactory factory, const void* buffer, uint32_t size,
                                                     CollectionFactoryResource** out)
    {
        zvGameSystemRSF::CollectionFactoryDesc* desc = 0;
        if (zvRSF::LoadMessage(buffer, size, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        void* raw = 0;
        uint32_t raw_size = 0;
        zvResource::Result result = zvResource::RESULT_OK;
        zvGameObjectRSF::CollectionDesc* collection = 0;
        // The collection is fetched as raw bytes and parsed here, so the record owns its own copy
        // of the description and not a hold on a collection resource.
        if (zvResource::GetRaw(factory, desc->m_Prototype, &raw, &raw_size) != zvResource::RESULT_OK)
        {
            ZV_LOG_ERROR("failed to load collection prototype [%s]", desc->m_Prototype);
            result = zvResource::RESULT_RSF_ERROR;
        }
        else if (zvRSF::LoadMessage(raw, raw_size, &collection) != zvRSF::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to parse collection prototype [%s]", desc->m_Prototype);
            result = zvResource::RESULT_RSF_ERROR;
        }
        if (result == zvResource::RESULT_OK)
        {
            // The prototype list starts empty; parsing takes no holds, which is left to
            // HoldCollectionPrototypes.
            CollectionFactoryResource* resource = new CollectionFactoryResource;
            resource->m_CollectionDesc = collection;
            resource->m_LoadDynamically = desc->m_LoadDynamically;
            *out = resource;
        }
        // Runs on success and failure alike. The raw pointer is still null if nothing was fetched,
        // which free accepts, and the factory message is no longer needed once its flag is copied.
        free(raw);
        zvRSF::FreeMessage(desc);
        return result;
    }

    // Holds go first because the list of them lives in the record.
    static void FreeCollectionFactory(zvResource::HFactory factory, CollectionFactoryResource* resource)
    {
        ReleaseCollectionPrototypes(factory, resource);
        zvRSF::FreeMessage(resource->m_CollectionDesc);
        delete resource;
    }

    // Depends on the number of holds, so call it after they are taken: a 100 byte factory file
    // with 3 holds gives 100 + 24 + 48 = 172. The size of the collection file is not included.
    static uint32_t ResourceSize(uint32_t file_size, CollectionFactoryResource* resource)
    {
        return file_size + 8 * resource->m_CollectionResources.Size() + 48;
    }

    zvResource::Result ResCollectionFactoryPreload(const zvResource::ResourcePreloadParams& params)
    {
        CollectionFactoryResource* resource = 0;
        zvResource::Result r = ParseCollectionFactory(params.m_Factory, params.m_Buffer, params.m_BufferSize, &resource);
        if (r != zvResource::RESULT_OK)
            return r;
        if (!resource->m_LoadDynamically && params.m_HintInfo)
        {
            // Hints only and takes no holds. It skips the same empty prototypes as
            // HoldCollectionPrototypes, so both passes cover the same set.
            for (uint32_t i = 0; i < resource->m_CollectionDesc->m_Instances.m_Count; ++i)
            {
                const char* prototype = resource->m_CollectionDesc->m_Instances.m_Data[i].m_Prototype;
                if (prototype && *prototype)
                    zvResource::PreloadHint(params.m_HintInfo, prototype);
            }
        }
        *params.m_PreloadData = resource;
        return zvResource::RESULT_OK;
    }

    // Needs the record from the preload pass, as it does not parse the file itself. It takes
    // ownership, and frees the record if a prototype cannot be held.
    zvResource::Result ResCollectionFactoryCreate(const zvResource::ResourceCreateParams& params)
    {
        CollectionFactoryResource* resource = (CollectionFactoryResource*)params.m_PreloadData;
        if (!resource->m_LoadDynamically)
        {
            zvResource::Result r = HoldCollectionPrototypes(params.m_Factory, resource);
            if (r != zvResource::RESULT_OK)
            {
                FreeCollectionFactory(params.m_Factory, resource);
                return r;
            }
        }
        params.m_Resource->m_Resource = resource;
        params.m_Resource->m_ResourceSize = ResourceSize(params.m_BufferSize, resource);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResCollectionFactoryDestroy(const zvResource::ResourceDestroyParams& params)
    {
        FreeCollectionFactory(params.m_Factory, (CollectionFactoryResource*)params.m_Resource->m_Resource);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResCollectionFactoryRecreate(const zvResource::ResourceRecreateParams& params)
    {
        CollectionFactoryResource* temp = 0;
        zvResource::Result r = ParseCollectionFactory(params.m_Factory, params.m_Buffer, params.m_BufferSize, &temp);
        // Every parse failure is reported as one code here, whereas preload passes the specific
        // one on.
        if (r != zvResource::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        if (!temp->m_LoadDynamically)
        {
            // The new holds are taken while the old ones are still in place, so a prototype used
            // by both versions stays held throughout the reload.
            r = HoldCollectionPrototypes(params.m_Factory, temp);
            if (r != zvResource::RESULT_OK)
            {
                FreeCollectionFactory(params.m_Factory, temp);
                return r;
            }
        }
        CollectionFactoryResource* resource = (CollectionFactoryResource*)params.m_Resource->m_Resource;
        ReleaseCollectionPrototypes(params.m_Factory, resource);
        zvRSF::FreeMessage(resource->m_CollectionDesc);
        resource->m_CollectionDesc = temp->m_CollectionDesc;
        resource->m_LoadDynamically = temp->m_LoadDynamically;
        // The live list was emptied above, so temp receives a list without holds. If the new file
        // loads dynamically, both lists are empty and the resource ends up holding nothing.
        resource->m_CollectionResources.Swap(temp->m_CollectionResources);
        // A plain delete, because the message now belongs to the live record;
        // FreeCollectionFactory would free it there too.
        delete temp;
        params.m_Resource->m_ResourceSize = ResourceSize(params.m_BufferSize, resource);
        return zvResource::RESULT_OK;
    }
}
