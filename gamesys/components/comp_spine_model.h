// The spine model component's record and the operations the spine Lua module calls directly.
#ifndef GAMESYS_COMPONENTS_COMP_SPINE_MODEL_H
#define GAMESYS_COMPONENTS_COMP_SPINE_MODEL_H

#include "gamesys/components/comp_private.h"
#include "gamesys/resources/res_spine_model.h"
#include "zvlib/transform.h"
#include "zvsdk/gameobject/gameobject.h"

namespace zvGameSystem
{
    struct SpineModelComponent
    {
        zvGameObject::HInstance          m_Instance;
        zvTransform::Transform           m_Transform;
        zvVectormath::Matrix4            m_World;
        SpineModelResource*              m_Resource;
        zvRig::HRigInstance              m_RigInstance; // null while a failed rebuild left the model broken
        uint32_t                         m_MixedHash;
        zvMessage::URL                   m_Listener;
        CompRenderConstants              m_RenderConstants;
        zvRender::HMaterial              m_Material;
        zvArray<zvGameObject::HInstance> m_NodeInstances;
        uint16_t                         m_ComponentIndex;
        uint8_t                          m_Enabled : 1;
        uint8_t                          m_DoRender : 1;
        uint8_t                          m_AddedToUpdate : 1;
        uint8_t                          m_ReHash : 1;
    };

    SpineModelComponent* GetSpineModelComponent(void* world, uintptr_t user_data);
    bool CompSpineModelSetSkin(SpineModelComponent* component, zvhash_t skin_id);
    bool CompSpineModelSetSkinSlot(SpineModelComponent* component, zvhash_t skin_id, zvhash_t slot_id);
    bool CompSpineModelSetIKTargetInstance(SpineModelComponent* component, zvhash_t constraint_id, float mix,
                                           zvhash_t instance_id);
    bool CompSpineModelSetIKTargetPosition(SpineModelComponent* component, zvhash_t constraint_id,
                                           const zvVectormath::Vector3& position, float mix);
    bool CompSpineModelResetIKTarget(SpineModelComponent* component, zvhash_t constraint_id);
}

#endif
