// The model component's record as the model Lua module reads it.
#ifndef GAMESYS_COMPONENTS_COMP_MODEL_H
#define GAMESYS_COMPONENTS_COMP_MODEL_H

#include "gamesys/components/comp_private.h"
#include "gamesys/resources/res_model.h"
#include "zvlib/transform.h"
#include "zvsdk/gameobject/gameobject.h"

namespace zvGameSystem
{
    struct ModelComponent
    {
        zvGameObject::HInstance          m_Instance;
        zvTransform::Transform           m_Transform; // in the game object, scale 1
        zvVectormath::Matrix4            m_World;
        ModelResource*                   m_Resource;
        zvRig::HRigInstance              m_RigInstance; // null while a failed rebuild left the model broken
        uint32_t                         m_MixedHash;
        zvMessage::URL                   m_Listener;
        CompRenderConstants              m_RenderConstants;
        zvGraphics::HTexture             m_Textures[MODEL_MAX_TEXTURE_COUNT]; // overrides, one reference each
        zvRender::HMaterial              m_Material;                          // override, one reference
        zvArray<zvGameObject::HInstance> m_NodeInstances;                     // bone game objects
        uint16_t                         m_ComponentIndex;
        uint8_t                          m_Enabled : 1;
        uint8_t                          m_DoRender : 1;
        uint8_t                          m_AddedToUpdate : 1;
        uint8_t                          m_ReHash : 1;
    };

    // The component of a "modelc" user-data word in its world.
    ModelComponent* GetModelComponent(void* world, uintptr_t user_data);
}

#endif
