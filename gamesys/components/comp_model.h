// The model component's record as the model Lua module reads it.
#ifndef GAMESYS_COMPONENTS_COMP_MODEL_H
#define GAMESYS_COMPONENTS_COMP_MODEL_H

#include "gamesys/components/comp_rig.h"
#include "gamesys/resources/res_model.h"
#include "zvlib/transform.h"
#include "zvsdk/gameobject/gameobject.h"

namespace zvGameSystem
{
    struct ModelComponent : RigComponent
    {
        ModelResource*       m_Resource;
        zvGraphics::HTexture m_Textures[MODEL_MAX_TEXTURE_COUNT]; // overrides, one reference each
    };

    // The component of a "modelc" user-data word in its world.
    ModelComponent* GetModelComponent(void* world, uintptr_t user_data);
}

#endif
