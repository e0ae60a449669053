// "emitterc": a retired resource kind. Old content that names one still loads; it holds nothing.
#include "gamesys/gamesys_private.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Any non-null address will do: the factory finds resources by their object.
    static char g_EmitterPlaceholder;

    zvResource::Result ResEmitterCreate(const zvResource::ResourceCreateParams& params)
    {
        ZV_LOG_WARNING("%s will not be loaded since emitter files are deprecated", params.m_Filename);
        params.m_Resource->m_Resource = &g_EmitterPlaceholder;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResEmitterDestroy(const zvResource::ResourceDestroyParams&)
    {
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResEmitterRecreate(const zvResource::ResourceRecreateParams&)
    {
        return zvResource::RESULT_OK;
    }
}
