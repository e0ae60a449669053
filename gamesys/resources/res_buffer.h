// "bufferc": a typed buffer built from a buffer description. Meshes draw from it, and the buffer and
// resource Lua modules hand it to scripts; m_Version tells holders when a reload rebuilt it.
#ifndef GAMESYS_RESOURCES_RES_BUFFER_H
#define GAMESYS_RESOURCES_RES_BUFFER_H

#include <stdint.h>

#include "resource/resource.h"
#include "zvsdk/zvlib/buffer.h"

namespace zvBufferRSF { struct BufferDesc; }

namespace zvGameSystem
{
    struct BufferResource
    {
        zvBufferRSF::BufferDesc* m_BufferRSF;    // owned
        zvBuffer::HBuffer        m_Buffer;       // 0 when none
        uint64_t                 m_ElementCount;
        uint32_t                 m_Version;      // +1 on every successful recreate
    };

    zvResource::Result ResBufferPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResBufferCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResBufferDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResBufferRecreate(const zvResource::ResourceRecreateParams& params);
}

#endif
