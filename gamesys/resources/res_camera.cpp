// "camerac": the camera description, kept as loaded. A reload replaces the message in the same record.
#include "gamesys/gamesys_private.h"
#include "gamesys/proto/camera_desc_rsf.h"
#include "rsf/rsf.h"

namespace zvGameSystem
{
    // Parses a camera description into a message owned by a small heap record, which create
    // allocates and destroy frees together with the message. Recreate keeps the record's address
    // but changes its message pointer, so users should reach the message through the record.
    zvResource::Result ResCameraCreate(const zvResource::ResourceCreateParams& params)
    {
        zvGamesysRSF::CameraDesc* desc = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        CameraResource* resource = new CameraResource;
        resource->m_RSF = desc;
        params.m_Resource->m_Resource = resource;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResCameraDestroy(const zvResource::ResourceDestroyParams& params)
    {
        CameraResource* resource = (CameraResource*)params.m_Resource->m_Resource;
        zvRSF::FreeMessage(resource->m_RSF);
        delete resource;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResCameraRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvGamesysRSF::CameraDesc* desc = 0;
        // Loaded before the old message is touched, so a file that fails to parse leaves the
        // camera as it was.
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        CameraResource* resource = (CameraResource*)params.m_Resource->m_Resource;
        // Pointers into the old message dangle from here on.
        zvRSF::FreeMessage(resource->m_RSF);
        resource->m_RSF = desc;
        return zvResource::RESULT_OK;
    }
}
