// "spinemodelc": a rig scene with skeleton, animation set and texture set, drawn with a world-space
// material in one of three blend modes. Scenes missing a part and unknown blend modes refuse the
// resource, so the component never meets them.
#include "gamesys/components/comp_private.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_spine_model.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Fills the record in steps and returns at the first failure without undoing the earlier ones.
    // Both callers then pass the record to ReleaseResources, which needs every field not yet
    // reached to be null.
    static zvResource::Result AcquireResources(zvResource::HFactory factory, SpineModelResource* resource,
                                               const char* filename)
    {
        const zvGameSystemRSF::SpineModelDesc* desc = resource->m_Model;
        zvResource::Result r = zvResource::Get(factory, desc->m_SpineScene, (void**)&resource->m_RigScene);
        if (r != zvResource::RESULT_OK)
            return r;
        r = GetWorldMaterial(factory, desc->m_Material, SPINE_MATERIAL_DEFAULT, "Spine Model", &resource->m_Material);
        if (r != zvResource::RESULT_OK)
            return r;
        const RigSceneResource* scene = resource->m_RigScene;
        // A rig scene loads without these three parts because their paths are optional there, so a
        // spine model has to test for them itself. The mesh set needs no test: the scene always
        // asks for it and fails to load when that request fails.
        if (!scene->m_SkeletonRes || !scene->m_AnimationSetRes || !scene->m_TextureSet)
        {
            ZV_LOG_ERROR("The spine scene of '%s' needs a skeleton, an animation set and a texture set.", filename);
            return zvResource::RESULT_INVALID_DATA;
        }
        // Compared as a plain int, so that a number outside the three known modes is caught here
        // and can be logged.
        int blend = (int)desc->m_BlendMode;
        if (blend != zvGameSystemRSF::SpineModelDesc::BLEND_MODE_ALPHA &&
            blend != zvGameSystemRSF::SpineModelDesc::BLEND_MODE_ADD &&
            blend != zvGameSystemRSF::SpineModelDesc::BLEND_MODE_MULT)
        {
            ZV_LOG_ERROR("Unknown blend mode: %d in '%s'", blend, filename);
            return zvResource::RESULT_INVALID_DATA;
        }
        return zvResource::RESULT_OK;
    }

    // Each field is tested, so a half-filled record can be released too. The fields are nulled
    // afterwards, so a second call on the same record does nothing.
    static void ReleaseResources(zvResource::HFactory factory, SpineModelResource* resource)
    {
        if (resource->m_Model)
            zvRSF::FreeMessage(resource->m_Model);
        if (resource->m_RigScene)
            zvResource::Release(factory, resource->m_RigScene);
        if (resource->m_Material)
            zvResource::Release(factory, resource->m_Material);
        resource->m_Model = 0;
        resource->m_RigScene = 0;
        resource->m_Material = 0;
    }

    zvResource::Result ResSpineModelPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvGameSystemRSF::SpineModelDesc* desc = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        if (params.m_HintInfo)
        {
            zvResource::PreloadHint(params.m_HintInfo, desc->m_SpineScene);
            // The default passed here must stay the one AcquireResources passes to
            // GetWorldMaterial, or the hint would name a different material from the one fetched
            // on create.
            zvResource::PreloadHint(params.m_HintInfo, MaterialPath(desc->m_Material, SPINE_MATERIAL_DEFAULT));
        }
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResSpineModelCreate(const zvResource::ResourceCreateParams& params)
    {
        // The empty parentheses zero the three pointers, which the failure path below relies on.
        SpineModelResource* resource = new SpineModelResource();
        // The record owns the description before anything is acquired, so ReleaseResources frees
        // it if a later step fails.
        resource->m_Model = (zvGameSystemRSF::SpineModelDesc*)params.m_PreloadData;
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

    zvResource::Result ResSpineModelDestroy(const zvResource::ResourceDestroyParams& params)
    {
        SpineModelResource* resource = (SpineModelResource*)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, resource);
        delete resource;
        return zvResource::RESULT_OK;
    }

    // Built aside; a reload that fails keeps the spine model as it was.
    zvResource::Result ResSpineModelRecreate(const zvResource::ResourceRecreateParams& params)
    {
        // Zeroed for the same reason as in ResSpineModelCreate: a failed acquire releases whatever
        // this record holds.
        SpineModelResource fresh = SpineModelResource();
        if (!params.m_Buffer ||
            zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &fresh.m_Model) != zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        // The name only goes into the error logs, so a reload from memory without a file name gets
        // a placeholder.
        zvResource::Result r =
            AcquireResources(params.m_Factory, &fresh, params.m_Filename ? params.m_Filename : "<memory>");
        if (r != zvResource::RESULT_OK)
        {
            ReleaseResources(params.m_Factory, &fresh);
            return r;
        }
        SpineModelResource* live = (SpineModelResource*)params.m_Resource->m_Resource;
        // The old references go only after the new ones are taken. A rig scene used by both
        // descriptions and held only here goes from one reference to two and back to one, never to
        // zero, so it is not unloaded in between. The copy below then hands over the three
        // pointers, and the local record frees nothing when it goes out of scope.
        ReleaseResources(params.m_Factory, live);
        *live = fresh;
        return zvResource::RESULT_OK;
    }
}
