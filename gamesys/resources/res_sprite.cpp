// Sprite descriptions ("spritec"): the description, its texture set and its material. Blend modes the
// component cannot draw and default animations the set lacks refuse the resource.
#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_sprite.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    static zvResource::Result AcquireResources(zvResource::HFactory factory, SpriteResource* resource,
                                               const char* filename)
    {
        zvGameSystemRSF::SpriteDesc* desc = resource->m_RSF;
        if (desc->m_BlendMode == zvGameSystemRSF::SpriteDesc::BLEND_MODE_ADD_ALPHA)
            desc->m_BlendMode = zvGameSystemRSF::SpriteDesc::BLEND_MODE_ADD;
        if (desc->m_BlendMode != zvGameSystemRSF::SpriteDesc::BLEND_MODE_ALPHA &&
            desc->m_BlendMode != zvGameSystemRSF::SpriteDesc::BLEND_MODE_ADD &&
            desc->m_BlendMode != zvGameSystemRSF::SpriteDesc::BLEND_MODE_MULT)
        {
            ZV_LOG_ERROR("Unknown blend mode: %d in '%s'", (int)desc->m_BlendMode, filename);
            return zvResource::RESULT_INVALID_DATA;
        }
        zvResource::Result r = zvResource::Get(factory, desc->m_TileSet, (void**)&resource->m_TextureSet);
        if (r != zvResource::RESULT_OK)
            return r;
        r = zvResource::Get(factory, desc->m_Material, (void**)&resource->m_Material);
        if (r != zvResource::RESULT_OK)
            return r;
        if (zvRender::GetMaterialVertexSpace(resource->m_Material) != 0)
        {
            ZV_LOG_ERROR("Failed to create Sprite component. This component only supports materials with the "
                         "Vertex Space property set to 'vertex-space-world'");
            return zvResource::RESULT_NOT_SUPPORTED;
        }
        resource->m_DefaultAnimation = zvHashString64(desc->m_DefaultAnimation);
        if (resource->m_TextureSet->m_AnimationIds.Get(resource->m_DefaultAnimation))
            return zvResource::RESULT_OK;
        if (desc->m_DefaultAnimation[0])
            ZV_LOG_ERROR("Default animation '%s' not found", desc->m_DefaultAnimation);
        else
            ZV_LOG_ERROR("No default animation specified");
        return zvResource::RESULT_FORMAT_ERROR;
    }

    static void ReleaseResources(zvResource::HFactory factory, SpriteResource* resource)
    {
        if (resource->m_TextureSet)
            zvResource::Release(factory, resource->m_TextureSet);
        if (resource->m_Material)
            zvResource::Release(factory, resource->m_Material);
        if (resource->m_RSF)
            zvRSF::FreeMessage(resource->m_RSF);
        resource->m_TextureSet = 0;
        resource->m_Material = 0;
        resource->m_RSF = 0;
    }

    static zvGameSystemRSF::SpriteDesc* LoadDescription(const void* buffer, uint32_t size)
    {
        zvGameSystemRSF::SpriteDesc* desc = 0;
        if (zvRSF::LoadMessage(buffer, size, &desc) != zvRSF::RESULT_OK)
            return 0;
        return desc;
    }

    zvResource::Result ResSpritePreload(const zvResource::ResourcePreloadParams& params)
    {
        zvGameSystemRSF::SpriteDesc* desc = LoadDescription(params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return zvResource::RESULT_FORMAT_ERROR;
        if (params.m_HintInfo)
        {
            zvResource::PreloadHint(params.m_HintInfo, desc->m_TileSet);
            zvResource::PreloadHint(params.m_HintInfo, desc->m_Material);
        }
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResSpriteCreate(const zvResource::ResourceCreateParams& params)
    {
        SpriteResource* resource = new SpriteResource();
        resource->m_RSF = (zvGameSystemRSF::SpriteDesc*)params.m_PreloadData;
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

    zvResource::Result ResSpriteDestroy(const zvResource::ResourceDestroyParams& params)
    {
        SpriteResource* resource = (SpriteResource*)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, resource);
        delete resource;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResSpriteRecreate(const zvResource::ResourceRecreateParams& params)
    {
        SpriteResource tmp = SpriteResource();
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
        SpriteResource* live = (SpriteResource*)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, live);
        *live = tmp;
        return zvResource::RESULT_OK;
    }
}
