// The retired emitter component: registered so that old game objects still load; it does nothing.
#include "gamesys/gamesys_private.h"

namespace zvGameSystem
{
    // Reports success without allocating a world or touching the params, so the delete callback
    // has nothing to release.
    zvGameObject::CreateResult CompEmitterNewWorld(const zvGameObject::ComponentNewWorldParams&)
    {
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompEmitterDeleteWorld(const zvGameObject::ComponentDeleteWorldParams&)
    {
        return zvGameObject::CREATE_RESULT_OK;
    }

    // Sets up no instance state; anything allocated here would need a matching release in
    // CompEmitterDestroy.
    zvGameObject::CreateResult CompEmitterCreate(const zvGameObject::ComponentCreateParams&)
    {
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompEmitterDestroy(const zvGameObject::ComponentDestroyParams&)
    {
        return zvGameObject::CREATE_RESULT_OK;
    }

    // Drops every message unread, whatever its content, and still reports OK rather than an error.
    zvGameObject::UpdateResult CompEmitterOnMessage(const zvGameObject::ComponentOnMessageParams&)
    {
        return zvGameObject::UPDATE_RESULT_OK;
    }
}
