// The sprite component's callbacks, registered by the game system registration.
#ifndef GAMESYS_COMPONENTS_COMP_SPRITE_H
#define GAMESYS_COMPONENTS_COMP_SPRITE_H

#include "gamesys/resources/res_sprite.h"
#include "zvsdk/gameobject/gameobject.h"

namespace zvGameSystem
{
    // These are free functions, and each gets its input through one params object. Creating,
    // deleting and adding to the update answer with a CreateResult, while updating, rendering and
    // messages answer with an UpdateResult, so a caller must check each group against its own set
    // of codes.
    zvGameObject::CreateResult   CompSpriteNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    zvGameObject::CreateResult   CompSpriteDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    zvGameObject::CreateResult   CompSpriteCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult   CompSpriteDestroy(const zvGameObject::ComponentDestroyParams& params);
    zvGameObject::CreateResult   CompSpriteAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params);
    // Besides the returned code, the update reports through result, a non-const reference that the
    // caller must supply.
    zvGameObject::UpdateResult   CompSpriteUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                                  zvGameObject::ComponentsUpdateResult& result);
    zvGameObject::UpdateResult   CompSpriteRender(const zvGameObject::ComponentsRenderParams& params);
    zvGameObject::UpdateResult   CompSpriteOnMessage(const zvGameObject::ComponentOnMessageParams& params);
    // Returns nothing, so a failed reload cannot be signalled to the caller by a result code.
    void                         CompSpriteOnReload(const zvGameObject::ComponentOnReloadParams& params);
    // The value travels through out_value; the returned code carries only the outcome.
    zvGameObject::PropertyResult CompSpriteGetProperty(const zvGameObject::ComponentGetPropertyParams& params,
                                                       zvGameObject::PropertyDesc& out_value);
    zvGameObject::PropertyResult CompSpriteSetProperty(const zvGameObject::ComponentSetPropertyParams& params);
}

#endif
