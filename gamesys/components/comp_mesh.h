// The mesh component's callbacks, registered by the game system registration, and the world-space
// stream transform its batches use.
#ifndef GAMESYS_COMPONENTS_COMP_MESH_H
#define GAMESYS_COMPONENTS_COMP_MESH_H

#include <stdint.h>

#include "gamesys/resources/res_mesh.h"
#include "zvsdk/gameobject/gameobject.h"
#include "zvsdk/zvlib/vectormath.h"

namespace zvGameSystem
{
    zvGameObject::CreateResult   CompMeshNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    zvGameObject::CreateResult   CompMeshDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    zvGameObject::CreateResult   CompMeshCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult   CompMeshDestroy(const zvGameObject::ComponentDestroyParams& params);
    zvGameObject::CreateResult   CompMeshAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params);
    zvGameObject::UpdateResult   CompMeshUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                                zvGameObject::ComponentsUpdateResult& result);
    zvGameObject::UpdateResult   CompMeshRender(const zvGameObject::ComponentsRenderParams& params);
    zvGameObject::UpdateResult   CompMeshOnMessage(const zvGameObject::ComponentOnMessageParams& params);
    zvGameObject::PropertyResult CompMeshGetProperty(const zvGameObject::ComponentGetPropertyParams& params,
                                                     zvGameObject::PropertyDesc& out_value);
    zvGameObject::PropertyResult CompMeshSetProperty(const zvGameObject::ComponentSetPropertyParams& params);

    // Transforms the stream `stream_id` of `buffer` inside `vertices`, a copy of the buffer's bytes
    // (`size` of them): as points (w = 1) or as vectors (w = 0), 2-component streams with z = 0 and only
    // x and y written back, integer values truncated toward zero and clamped to their type. False
    // (logged) when the stream is missing, has another component count than 2 or 3, a 64-bit type,
    // or lies outside `size`; the vertices are then left as they were.
    bool TransformStream(zvBuffer::HBuffer buffer, zvhash_t stream_id, uint8_t* vertices, uint32_t size,
                         const zvVectormath::Matrix4& matrix, bool as_points);
}

#endif
