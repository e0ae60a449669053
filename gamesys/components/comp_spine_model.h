// The spine model component's record and the operations the spine Lua module calls directly.
#ifndef GAMESYS_COMPONENTS_COMP_SPINE_MODEL_H
#define GAMESYS_COMPONENTS_COMP_SPINE_MODEL_H

#include "gamesys/components/comp_rig.h"
#include "gamesys/resources/res_spine_model.h"
#include "zvlib/transform.h"
#include "zvsdk/gameobject/gameobject.h"

namespace zvGameSystem
{
    // Adds just the model resource to the rig state it inherits, so code written for a
    // RigComponent can take a spine model as well.
    struct SpineModelComponent : RigComponent
    {
        SpineModelResource* m_Resource;
    };

    SpineModelComponent* GetSpineModelComponent(void* world, uintptr_t user_data);
    bool CompSpineModelSetSkin(SpineModelComponent* component, zvhash_t skin_id);
    bool CompSpineModelSetSkinSlot(SpineModelComponent* component, zvhash_t skin_id, zvhash_t slot_id);
    // The target is a game object given by its id. The mix comes before the target here but after
    // it in the position variant below, so watch the order when switching between them.
    bool CompSpineModelSetIKTargetInstance(SpineModelComponent* component, zvhash_t constraint_id, float mix,
                                           zvhash_t instance_id);
    bool CompSpineModelSetIKTargetPosition(SpineModelComponent* component, zvhash_t constraint_id,
                                           const zvVectormath::Vector3& position, float mix);
    // Names the constraint by the same id as the two setters above.
    bool CompSpineModelResetIKTarget(SpineModelComponent* component, zvhash_t constraint_id);
}

#endif
