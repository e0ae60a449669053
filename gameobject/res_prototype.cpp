// The "goc" resource type: a prototype is the list of components an instance of it gets, each with the
// resource that defines it and its property values. A reload swaps the component lists in place, so
// instances keep pointing at the same prototype record and are re-created by the reload callback.
#include <string.h>

#include "gameobject/gameobject_private.h"
#include "gameobject/proto/gameobject_desc_rsf.h"
#include "gameobject/proto/properties_rsf.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

// Builds a prototype by loading the resource behind each component, matching it to a component
// type and storing it with its own property container. AcquireResources may stop halfway, and its
// callers then hand the partial record to ReleaseResources, which copes because m_ComponentCount
// counts finished entries only. Preload decodes the description, create consumes it, and a reload
// builds a second record before it touches the live one.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    typedef zvGameObjectRSF::PrototypeDesc PrototypeDesc;

    // Gives back what the entries hold, not the array itself. The container is destroyed here
    // directly, since the property sets of a prototype are given no free callback.
    static void ReleaseComponents(zvResource::HFactory factory, Prototype::Component* components, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            zvResource::Release(factory, components[i].m_Resource);
            DestroyPropertyContainer((HPropertyContainer)components[i].m_PropertySet.m_UserData);
        }
    }

    // Serves finished and half-built prototypes alike: just the first m_ComponentCount entries are
    // released, however long the array is. The fields are reset so that the record no longer
    // points at freed memory.
    void ReleaseResources(zvResource::HFactory factory, Prototype* proto)
    {
        ReleaseComponents(factory, proto->m_Components, proto->m_ComponentCount);
        delete[] proto->m_Components;
        proto->m_Components = 0;
        proto->m_ComponentCount = 0;
        UnloadPropertyResources(factory, proto->m_PropertyResources);
    }

    // On failure the finished part stays in proto and the caller must call ReleaseResources. If
    // the third of three components has a clashing id, the array has 3 entries, m_ComponentCount
    // is 2, and those 2 are released by the caller.
    static zvResource::Result AcquireResources(zvResource::HFactory factory, HRegister reg, PrototypeDesc* desc,
                                               Prototype* proto, const char* filename)
    {
        zvResource::Result result = LoadPropertyResources(factory, desc->m_PropertyResources.m_Data,
                                                          desc->m_PropertyResources.m_Count, proto->m_PropertyResources);
        if (result != zvResource::RESULT_OK)
            return result;

        uint32_t count = desc->m_Components.m_Count;
        if (count > 0)
            proto->m_Components = new Prototype::Component[count];
        for (uint32_t i = 0; i < count; ++i)
        {
            const zvGameObjectRSF::ComponentDesc& cd = desc->m_Components.m_Data[i];
            void* resource = 0;
            // Until the entry is filled in below, this reference is known to this loop alone, so
            // each later failure exit releases it by hand.
            result = zvResource::Get(factory, cd.m_Component, &resource);
            if (result != zvResource::RESULT_OK)
                return result;

            zvhash_t id = zvHashString64(cd.m_Id);
            // Ids are compared by hash against the components finished so far. They must be
            // unique, because properties and messages find a component by its id.
            for (uint32_t j = 0; j < proto->m_ComponentCount; ++j)
            {
                if (proto->m_Components[j].m_Id == id)
                {
                    ZV_LOG_ERROR("The id '%s' has already been used in the prototype %s.", cd.m_Id, filename);
                    zvResource::Release(factory, resource);
                    return zvResource::RESULT_FORMAT_ERROR;
                }
            }

            zvResource::ResourceType resource_type = 0;
            uint32_t type_index = 0;
            ComponentType* type = 0;
            // The component type follows from the type of the loaded resource, not from anything
            // the description states. If either look-up fails, type stays 0 and the prototype is
            // refused.
            if (zvResource::GetType(factory, resource, &resource_type) == zvResource::RESULT_OK)
                type = FindComponentType(reg, resource_type, &type_index);
            // Stays 0 if the path cannot be found; that alone does not fail the load.
            uint64_t resource_id = 0;
            zvResource::GetPath(factory, resource, &resource_id);
            if (!type)
            {
                // Instances could not make this component: refuse the prototype instead.
                ZV_LOG_ERROR("Unable to find component type for the resource '%s' of the component '%s' in the prototype %s.",
                             cd.m_Component, cd.m_Id, filename);
                zvResource::Release(factory, resource);
                return zvResource::RESULT_FORMAT_ERROR;
            }

            // Without declarations the component gets an empty container, so every component owns one.
            HPropertyContainer container = CreatePropertyContainerFromRSF(&cd.m_PropertyDecls);
            if (!container)
            {
                zvResource::Release(factory, resource);
                return zvResource::RESULT_FORMAT_ERROR;
            }

            // The count goes up only now that nothing can fail any more. From here on the resource
            // and the container belong to the prototype and are released with it.
            Prototype::Component& c = proto->m_Components[proto->m_ComponentCount++];
            c.m_Id = id;
            c.m_ResourceId = resource_id;
            c.m_Type = type;
            c.m_TypeIndex = type_index;
            c.m_Resource = resource;
            c.m_ResourceType = (uint32_t)resource_type;
            c.m_Position = cd.m_Position;
            c.m_Rotation = cd.m_Rotation;
            // Starts from a default set and gives it no free callback: the container belongs to
            // the prototype, which its instances share, so no single user of the set may destroy
            // it.
            c.m_PropertySet = PropertySet();
            c.m_PropertySet.m_GetPropertyCallback = PropertyContainerGetPropertyCallback;
            c.m_PropertySet.m_UserData = (uintptr_t)container;
        }
        return zvResource::RESULT_OK;
    }

    // On success the caller owns the message and must free it; on failure out is 0.
    static zvResource::Result DecodePrototype(const void* buffer, uint32_t size, PrototypeDesc** out)
    {
        *out = 0;
        void* message = 0;
        if (zvRSF::LoadMessage(buffer, size, PrototypeDesc::m_RSFDescriptor, &message) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        *out = (PrototypeDesc*)message;
        return zvResource::RESULT_OK;
    }

    static zvResource::Result ResPrototypePreload(const zvResource::ResourcePreloadParams& params)
    {
        PrototypeDesc* desc = 0;
        zvResource::Result result = DecodePrototype(params.m_Buffer, params.m_BufferSize, &desc);
        if (result != zvResource::RESULT_OK)
            return result;
        // Hints let the factory start on the components and property resources before create asks
        // for them. The decoded description is kept for create, so the buffer is not decoded
        // twice.
        if (params.m_HintInfo)
        {
            for (uint32_t i = 0; i < desc->m_Components.m_Count; ++i)
                zvResource::PreloadHint(params.m_HintInfo, desc->m_Components.m_Data[i].m_Component);
            for (uint32_t i = 0; i < desc->m_PropertyResources.m_Count; ++i)
                zvResource::PreloadHint(params.m_HintInfo, desc->m_PropertyResources.m_Data[i]);
        }
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    // The new record is published only when complete; otherwise the partial one is released and
    // deleted here. The description is freed in both cases.
    static zvResource::Result ResPrototypeCreate(const zvResource::ResourceCreateParams& params)
    {
        HRegister reg = (HRegister)params.m_Context;
        PrototypeDesc* desc = (PrototypeDesc*)params.m_PreloadData;
        Prototype* proto = new Prototype();
        zvResource::Result result = AcquireResources(params.m_Factory, reg, desc, proto, params.m_Filename);
        if (result == zvResource::RESULT_OK)
        {
            params.m_Resource->m_Resource = proto;
        }
        else
        {
            ReleaseResources(params.m_Factory, proto);
            delete proto;
        }
        zvRSF::FreeMessage(desc);
        return result;
    }

    static zvResource::Result ResPrototypeDestroy(const zvResource::ResourceDestroyParams& params)
    {
        Prototype* proto = (Prototype*)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, proto);
        delete proto;
        return zvResource::RESULT_OK;
    }

    // The new record is completed before the live one is touched, so a failed decode or load
    // leaves the live prototype and its instances as they were.
    static zvResource::Result ResPrototypeRecreate(const zvResource::ResourceRecreateParams& params)
    {
        HRegister reg = (HRegister)params.m_Context;
        PrototypeDesc* desc = 0;
        zvResource::Result result = DecodePrototype(params.m_Buffer, params.m_BufferSize, &desc);
        if (result != zvResource::RESULT_OK)
            return result;
        Prototype* fresh = new Prototype();
        result = AcquireResources(params.m_Factory, reg, desc, fresh, params.m_Filename ? params.m_Filename : "");
        zvRSF::FreeMessage(desc);
        if (result != zvResource::RESULT_OK)
        {
            ReleaseResources(params.m_Factory, fresh);
            delete fresh;
            return result;
        }
        Prototype* live = (Prototype*)params.m_Resource->m_Resource;
        // Only contents change places; the address of live stays the same. If live had 2
        // components and the new description has 3, live ends with 3 and fresh with the old 2.
        Prototype::Component* components = live->m_Components;
        uint32_t count = live->m_ComponentCount;
        live->m_Components = fresh->m_Components;
        live->m_ComponentCount = fresh->m_ComponentCount;
        fresh->m_Components = components;
        fresh->m_ComponentCount = count;
        // The property resources go with the components whose values name them: kept by the old
        // components they would be released with the old record while the new values still name them.
        live->m_PropertyResources.Swap(fresh->m_PropertyResources);
        // The fresh record now holds the old components; the factory destroys it after the reload
        // callbacks re-created the instances.
        params.m_Resource->m_PrevResource = fresh;
        return zvResource::RESULT_OK;
    }

    // The register passed here comes back as m_Context, where create and recreate use it to find
    // component types.
    zvResource::Result RegisterPrototypeType(zvResource::HFactory factory, HRegister reg)
    {
        return zvResource::RegisterType(factory, "goc", reg, ResPrototypePreload, ResPrototypeCreate, 0,
                                        ResPrototypeDestroy, ResPrototypeRecreate);
    }
}
