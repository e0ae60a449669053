// Label descriptions ("labelc"): the description, its material and its font. Blend modes the label
// cannot draw refuse the resource.
#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_label.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    static zvResource::Result AcquireResources(zvResource::HFactory factory, LabelResource* resource,
                                               const char* filename)
    {
        zvGameSystemRSF::LabelDesc* desc = resource->m_RSF;
        if (desc->m_BlendMode != zvGameSystemRSF::LabelDesc::BLEND_MODE_ALPHA &&
            desc->m_BlendMode != zvGameSystemRSF::LabelDesc::BLEND_MODE_ADD &&
            desc->m_BlendMode != zvGameSystemRSF::LabelDesc::BLEND_MODE_MULT)
        {
            ZV_LOG_ERROR("Label: Unknown blend mode: %d in '%s'", (int)desc->m_BlendMode, filename);
            return zvResource::RESULT_INVALID_DATA;
        }
        zvResource::Result r = zvResource::Get(factory, desc->m_Material, (void**)&resource->m_Material);
        if (r != zvResource::RESULT_OK)
            return r;
        if (zvRender::GetMaterialVertexSpace(resource->m_Material) != 0)
        {
            ZV_LOG_ERROR("Failed to create Label component. This component only supports materials with the "
                         "Vertex Space property set to 'vertex-space-world'");
            return zvResource::RESULT_NOT_SUPPORTED;
        }
        return zvResource::Get(factory, desc->m_Font, (void**)&resource->m_FontMap);
    }

    static void ReleaseResources(zvResource::HFactory factory, LabelResource* resource)
    {
        if (resource->m_Material)
            zvResource::Release(factory, resource->m_Material);
        if (resource->m_FontMap)
            zvResource::Release(factory, resource->m_FontMap);
        if (resource->m_RSF)
            zvRSF::FreeMessage(resource->m_RSF);
        resource->m_Material = 0;
        resource->m_FontMap = 0;
        resource->m_RSF = 0;
    }

    static zvGameSystemRSF::LabelDesc* LoadDescription(const void* buffer, uint32_t size)
    {
        zvGameSystemRSF::LabelDesc* desc = 0;
        if (zvRSF::LoadMessage(buffer, size, &desc) != zvRSF::RESULT_OK)
            return 0;
        return desc;
    }

    zvResource::Result ResLabelPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvGameSystemRSF::LabelDesc* desc = LoadDescription(params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return zvResource::RESULT_FORMAT_ERROR;
        if (params.m_HintInfo)
        {
            zvResource::PreloadHint(params.m_HintInfo, desc->m_Material);
            zvResource::PreloadHint(params.m_HintInfo, desc->m_Font);
        }
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResLabelCreate(const zvResource::ResourceCreateParams& params)
    {
        LabelResource* resource = new LabelResource();
        resource->m_RSF = (zvGameSystemRSF::LabelDesc*)params.m_PreloadData;
        if (!resource->m_RSF)
            resource->m_RSF = LoadDescription(params.m_Buffer, params.m_BufferSize);
        if (!resource->m_RSF)
        {
            delete resource;
            return zvResource::RESULT_FORMAT_ERROR;
        }
        zvResource::Result r = AcquireResources(params.m_Factory, resource, params.m_Filename);
        if (r != zvResource::RESULT_OK)
        {
            ReleaseResources(params.m_Factory, resource);
            delete resource;
            return r;
        }
        params.m_Resource->m_Resource = resource;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResLabelDestroy(const zvResource::ResourceDestroyParams& params)
    {
        LabelResource* resource = (LabelResource*)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, resource);
        delete resource;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResLabelRecreate(const zvResource::ResourceRecreateParams& params)
    {
        LabelResource tmp = LabelResource();
        tmp.m_RSF = LoadDescription(params.m_Buffer, params.m_BufferSize);
        if (!tmp.m_RSF)
            return zvResource::RESULT_FORMAT_ERROR;
        zvResource::Result r =
            AcquireResources(params.m_Factory, &tmp, params.m_Filename ? params.m_Filename : "<memory>");
        if (r != zvResource::RESULT_OK)
        {
            ReleaseResources(params.m_Factory, &tmp);
            return r;
        }
        // Labels keep their own copy of the text, so none points into the description released here.
        LabelResource* live = (LabelResource*)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, live);
        *live = tmp;
        return zvResource::RESULT_OK;
    }
}
