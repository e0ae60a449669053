// "meshc": a buffer resource's streams drawn as vertices with a material and up to eight textures.
// The resource holds one reference on each, a vertex declaration built from the buffer's streams and
// a GPU vertex buffer with the buffer's bytes. The mesh component draws it (components/comp_mesh.cpp).
//
// GPU copies of a buffer (`MeshVertexData`) are refreshed only when the buffer's bytes differ from the
// bytes uploaded last, so a mesh whose buffer is left alone costs a comparison per frame, not an upload,
// while any write to the buffer (script streams, `resource.set_buffer`, a native extension, a reload)
// shows in the next frame.
#ifndef GAMESYS_RESOURCES_RES_MESH_H
#define GAMESYS_RESOURCES_RES_MESH_H

#include <stdint.h>

#include "gamesys/resources/res_buffer.h"
#include "graphics/graphics.h"
#include "render/render.h"
#include "resource/resource.h"

namespace zvMeshRSF { struct MeshDesc; }

namespace zvGameSystem
{
    static const uint32_t MAX_MESH_TEXTURE_COUNT = 8;

    // A GPU vertex buffer and a copy of the bytes it was last given.
    struct MeshVertexData
    {
        zvGraphics::HVertexBuffer m_VertexBuffer;
        uint8_t*                  m_Uploaded;     // malloc'd copy, or null
        uint32_t                  m_UploadedSize;
    };

    struct MeshResource
    {
        zvMeshRSF::MeshDesc*           m_MeshRSF;
        BufferResource*                m_BufferResource;
        zvRender::HMaterial            m_Material;
        zvGraphics::HTexture           m_Textures[MAX_MESH_TEXTURE_COUNT];
        zvhash_t                       m_TexturePaths[MAX_MESH_TEXTURE_COUNT];
        zvGraphics::HVertexDeclaration m_VertexDeclaration;
        MeshVertexData                 m_VertexData;
        uint32_t                       m_ElementCount;
        uint32_t                       m_VertSize;
        zvGraphics::PrimitiveType      m_PrimitiveType;
        zvhash_t                       m_PositionStreamId;
        zvBuffer::ValueType            m_PositionStreamType;
        zvhash_t                       m_NormalStreamId;
        zvBuffer::ValueType            m_NormalStreamType;
        uint32_t                       m_BufferVersion;
    };

    // The graphics context the mesh resources were made with (0 before the first create).
    zvGraphics::HContext GetMeshGraphicsContext();

    // A declaration of every stream of the buffer resource, or false (logged) for streams no vertex
    // attribute can hold: 64-bit values, more than 8 streams, more than 4 components. The declaration
    // reads its attribute names from the resource's description, so it must not outlive that.
    bool BuildVertexDeclaration(BufferResource* buffer_resource, zvGraphics::HVertexDeclaration* out_declaration,
                                uint32_t* out_element_count, uint32_t* out_vert_size);

    // Uploads `bytes` into data->m_VertexBuffer (made on first use) unless they equal the last upload;
    // true when it uploaded. False also when the buffer could not be made or the copy not kept.
    bool UploadVertexData(MeshVertexData* data, const void* bytes, uint32_t size);
    void FreeVertexData(MeshVertexData* data);

    zvResource::Result ResMeshPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResMeshCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResMeshDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResMeshRecreate(const zvResource::ResourceRecreateParams& params);
}

#endif
