// The spine model record ("spinemodelc"): the description with its rig scene and material.
#ifndef GAMESYS_RESOURCES_RES_SPINE_MODEL_H
#define GAMESYS_RESOURCES_RES_SPINE_MODEL_H

#include "gamesys/proto/spine_rsf.h"
#include "gamesys/resources/res_rig.h"
#include "render/render.h"

namespace zvGameSystem
{
    struct SpineModelResource
    {
        zvGameSystemRSF::SpineModelDesc* m_Model;    // owned
        RigSceneResource*                m_RigScene; // one reference
        zvRender::HMaterial              m_Material; // one reference
    };

    zvResource::Result ResSpineModelPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResSpineModelCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResSpineModelDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResSpineModelRecreate(const zvResource::ResourceRecreateParams& params);
}

#endif
