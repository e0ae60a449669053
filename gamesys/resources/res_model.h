// The model record ("modelc"): the loaded description with its rig scene, material and up to eight
// textures, and, for a material in local vertex space, the static GPU buffers of the mesh.
#ifndef GAMESYS_RESOURCES_RES_MODEL_H
#define GAMESYS_RESOURCES_RES_MODEL_H

#include "gamesys/proto/model_rsf.h"
#include "gamesys/resources/res_rig.h"
#include "graphics/graphics.h"
#include "render/render.h"

namespace zvGameSystem
{
    static const uint32_t MODEL_MAX_TEXTURE_COUNT = 8;

    struct ModelResource
    {
        zvModelRSF::Model*        m_Model;        // owned
        RigSceneResource*         m_RigScene;     // one reference
        zvRender::HMaterial       m_Material;     // one reference
        zvGraphics::HVertexBuffer m_VertexBuffer; // local vertex space only
        zvGraphics::HIndexBuffer  m_IndexBuffer;  // local vertex space with indices only
        zvGraphics::HTexture      m_Textures[MODEL_MAX_TEXTURE_COUNT];     // one reference each, null where unset
        zvhash_t                  m_TexturePaths[MODEL_MAX_TEXTURE_COUNT]; // 0 where unset
        zvGraphics::Type          m_IndexBufferElementType;
        uint32_t                  m_ElementCount; // indices, or vertices of an expanded mesh
    };

    // resources/res_model.cpp (context: the graphics context)
    zvResource::Result ResModelPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResModelCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResModelDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResModelRecreate(const zvResource::ResourceRecreateParams& params);
}

#endif
