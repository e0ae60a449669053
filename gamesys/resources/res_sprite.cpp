// Sprite descriptions ("spritec"): the description, its texture set and its material. Blend modes the
// component cannot draw and default animations the set lacks refuse the resource.
#include "gamesys/components/comp_private.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_sprite.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Checks that need only the description come first, so an unknown blend mode is refused before
    // any resource is fetched. Later failures return with the texture set, and perhaps the
    // material, still in the record for ReleaseResources to give back.
    static zvResource::Result AcquireResources(zvResource::HFactory factory, SpriteResource* resource,
                                               const char* filename)
    {
        zvGameSystemRSF::SpriteDesc* desc = resource->m_RSF;
        // The mode is rewritten in the loaded message itself, so code reading the description
        // later meets only alpha, add and mult.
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
        r = GetWorldMaterial(factory, desc->m_Material, SPRITE_MATERIAL_DEFAULT, "Sprite", &resource->m_Material);
        if (r != zvResource::RESULT_OK)
            return r;
        // The hash is stored before the lookup because it is also the key: animations are found in
        // the texture set by hashed name. The lookup needs the texture set fetched above, so it
        // cannot move before that Get.
        resource->m_DefaultAnimation = zvHashString64(desc->m_DefaultAnimation);
        if (resource->m_TextureSet->m_AnimationIds.Get(resource->m_DefaultAnimation))
            return zvResource::RESULT_OK;
        // Both cases refuse the sprite; the name only decides which message is logged. A name the
        // set lacks is quoted, while an empty one is reported as not specified.
        if (desc->m_DefaultAnimation[0])
            ZV_LOG_ERROR("Default animation '%s' not found", desc->m_DefaultAnimation);
        else
            ZV_LOG_ERROR("No default animation specified");
        return zvResource::RESULT_FORMAT_ERROR;
    }

    // Accepts a record that was only partly filled, skipping null fields, and leaves all three
    // null so that nothing is released twice.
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

    // The shared create, destroy and recreate templates all get this one pair, so whatever
    // AcquireResources adds to the record, ReleaseResources must give back.
    static const DescResourceFunctions<SpriteResource> FUNCTIONS = {AcquireResources, ReleaseResources};

    zvResource::Result ResSpritePreload(const zvResource::ResourcePreloadParams& params)
    {
        zvGameSystemRSF::SpriteDesc* desc = LoadDescription<zvGameSystemRSF::SpriteDesc>(params.m_Buffer, params.m_BufferSize);
        // A null description is the only sign of failure here, and it must be caught before the
        // hints below read its paths.
        if (!desc)
            return zvResource::RESULT_FORMAT_ERROR;
        if (params.m_HintInfo)
        {
            zvResource::PreloadHint(params.m_HintInfo, desc->m_TileSet);
            // Uses the same default material as AcquireResources; change both together so that the
            // hint matches what is fetched.
            zvResource::PreloadHint(params.m_HintInfo, MaterialPath(desc->m_Material, SPRITE_MATERIAL_DEFAULT));
        }
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResSpriteCreate(const zvResource::ResourceCreateParams& params)
    {
        return CreateDescResource<SpriteResource, zvGameSystemRSF::SpriteDesc>(params, FUNCTIONS);
    }

    zvResource::Result ResSpriteDestroy(const zvResource::ResourceDestroyParams& params)
    {
        return DestroyDescResource(params, FUNCTIONS);
    }

    // Sprites hold the record, not its texture set or material: they see the new ones at once.
    zvResource::Result ResSpriteRecreate(const zvResource::ResourceRecreateParams& params)
    {
        return RecreateDescResource<SpriteResource, zvGameSystemRSF::SpriteDesc>(params, FUNCTIONS);
    }
}
