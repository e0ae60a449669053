// "lightc": the light description behind one more pointer, so that a reload replaces the message under
// every light that holds the resource.
#include "gamesys/gamesys_private.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "rsf/rsf.h"

namespace zvGameSystem
{
    // The resource is a pointer to a pointer: holders keep the outer one and must read the
    // description through it each time. A stored inner pointer is dangling after a reload.
    zvResource::Result ResLightCreate(const zvResource::ResourceCreateParams& params)
    {
        zvGameSystemRSF::LightDesc* desc = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        // The holder is allocated only once the message has parsed, so the error path has nothing
        // to free.
        zvGameSystemRSF::LightDesc** holder = new zvGameSystemRSF::LightDesc*;
        *holder = desc;
        params.m_Resource->m_Resource = holder;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResLightDestroy(const zvResource::ResourceDestroyParams& params)
    {
        zvGameSystemRSF::LightDesc** holder = (zvGameSystemRSF::LightDesc**)params.m_Resource->m_Resource;
        // The message is reached through the holder, so it has to go before the holder does.
        zvRSF::FreeMessage(*holder);
        delete holder;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResLightRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvGameSystemRSF::LightDesc* desc = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        zvGameSystemRSF::LightDesc** holder = (zvGameSystemRSF::LightDesc**)params.m_Resource->m_Resource;
        // The old message is freed only after the new one has parsed, so a broken file leaves the
        // lights with their old description.
        zvRSF::FreeMessage(*holder);
        *holder = desc;
        return zvResource::RESULT_OK;
    }
}
