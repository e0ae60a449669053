// The sprite description record ("spritec"): the loaded description with its texture set and material.
#ifndef GAMESYS_RESOURCES_RES_SPRITE_H
#define GAMESYS_RESOURCES_RES_SPRITE_H

#include "gamesys/proto/sprite_rsf.h"
#include "gamesys/resources/res_textureset.h"
#include "render/render.h"

namespace zvGameSystem
{
    struct SpriteResource
    {
        zvhash_t                     m_DefaultAnimation;
        TextureSetResource*          m_TextureSet;
        zvGameSystemRSF::SpriteDesc* m_RSF;
        zvRender::HMaterial          m_Material;
    };
}

#endif
