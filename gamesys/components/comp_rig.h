// What the model and spine model components share: one game object per skeleton bone, parented like
// the skeleton below the component's game object; the component's own URL; and the Lua lookup of a
// bone's game object.
#ifndef GAMESYS_COMPONENTS_COMP_RIG_H
#define GAMESYS_COMPONENTS_COMP_RIG_H

#include <stdint.h>

#include "gamesys/resources/res_rig.h"
#include "zvlib/transform.h"
#include "zvsdk/gameobject/gameobject.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/message.h"

struct lua_State;

namespace zvGameSystem
{
    // Builds the bone game objects of the scene's skeleton into `bones` (bone order), each with a
    // generated id and flagged as a bone; bone 0 sits at component_transform times its bind transform
    // below `owner`. Nothing to do without a skeleton. On failure the objects made are deleted again,
    // `bones` is empty and false is returned.
    bool CreateBoneInstances(zvGameObject::HInstance owner, const RigSceneResource* scene,
                             const zvTransform::Transform& component_transform, zvArray<zvGameObject::HInstance>& bones,
                             zvArray<zvGameObject::HInstance>& scratch);
    // Marks the owner's bone game objects for deletion and forgets them.
    void DeleteBoneInstances(zvGameObject::HInstance owner, zvArray<zvGameObject::HInstance>& bones);

    // The component's own URL: the collection's socket, the game object's id and the component's id.
    bool GetComponentURL(zvGameObject::HInstance instance, uint16_t component_index, zvMessage::URL* out);

    // Pushes the id of the bone's game object; raises "the bone '%s' could not be found", "no game object
    // found for the bone '%s'" or "game object contains no identifier for the bone '%s'" with bone_text.
    int PushBoneGameObject(lua_State* L, const RigSceneResource* scene, const zvArray<zvGameObject::HInstance>& bones,
                           zvhash_t bone_id, const char* bone_text);

    // The component's world matrix: its game object's times its local transform, without scaling Z where
    // the collection does not.
    zvVectormath::Matrix4 ComponentWorldMatrix(zvGameObject::HInstance instance, const zvTransform::Transform& local);
}

#endif
