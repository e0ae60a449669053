// Label descriptions ("labelc"): the description, its material and its font. Blend modes the label
// cannot draw refuse the resource.
#include "gamesys/components/comp_private.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_label.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Expects m_RSF to be set already and fills in the other two members. On failure it releases
    // nothing itself; what was got stays in the record for ReleaseResources.
    static zvResource::Result AcquireResources(zvResource::HFactory factory, LabelResource* resource,
                                               const char* filename)
    {
        zvGameSystemRSF::LabelDesc* desc = resource->m_RSF;
        // The blend mode is checked before anything is acquired, so a refused description costs no
        // loading. Alpha, add and mult are accepted, and any other value gives
        // RESULT_INVALID_DATA.
        if (desc->m_BlendMode != zvGameSystemRSF::LabelDesc::BLEND_MODE_ALPHA &&
            desc->m_BlendMode != zvGameSystemRSF::LabelDesc::BLEND_MODE_ADD &&
            desc->m_BlendMode != zvGameSystemRSF::LabelDesc::BLEND_MODE_MULT)
        {
            ZV_LOG_ERROR("Label: Unknown blend mode: %d in '%s'", (int)desc->m_BlendMode, filename);
            return zvResource::RESULT_INVALID_DATA;
        }
        // No default path is passed for the material, unlike for GUI scenes.
        zvResource::Result r = GetWorldMaterial(factory, desc->m_Material, 0, "Label", &resource->m_Material);
        if (r != zvResource::RESULT_OK)
            return r;
        // The font comes last and its result is the result of the whole function. If it fails, the
        // material is already in the record.
        return zvResource::Get(factory, desc->m_Font, (void**)&resource->m_FontMap);
    }

    // Accepts a partly filled record, as each member is tested first. Clearing the members
    // afterwards makes a repeated call do nothing.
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

    // The shared create, destroy and recreate templates get the label's own steps through this
    // pair, so both functions must agree on what the record owns.
    static const DescResourceFunctions<LabelResource> FUNCTIONS = {AcquireResources, ReleaseResources};

    // Parses the description and hints at its two dependencies. The message is passed on through
    // m_PreloadData and is not freed here.
    zvResource::Result ResLabelPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvGameSystemRSF::LabelDesc* desc = LoadDescription<zvGameSystemRSF::LabelDesc>(params.m_Buffer, params.m_BufferSize);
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

    // The functions below only choose the types and pass FUNCTIONS on; what is specific to labels
    // sits in the pair above.
    zvResource::Result ResLabelCreate(const zvResource::ResourceCreateParams& params)
    {
        return CreateDescResource<LabelResource, zvGameSystemRSF::LabelDesc>(params, FUNCTIONS);
    }

    zvResource::Result ResLabelDestroy(const zvResource::ResourceDestroyParams& params)
    {
        return DestroyDescResource(params, FUNCTIONS);
    }

    // Labels keep their own copy of the text, so none points into the description released here.
    zvResource::Result ResLabelRecreate(const zvResource::ResourceRecreateParams& params)
    {
        return RecreateDescResource<LabelResource, zvGameSystemRSF::LabelDesc>(params, FUNCTIONS);
    }
}
