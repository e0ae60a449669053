// "modelc": a rig scene drawn with a material and up to eight textures. For a material in local vertex
// space the mesh is unskinned and its first attachment becomes static GPU buffers here, once per load.
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_model.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // The vertex that entry `v` of the mesh names, or false when one of its indices lies outside the
    // position, texture coordinate or normal arrays.
    static bool MakeVertex(const zvRigRSF::Mesh& mesh, const zvRigRSF::MeshVertexIndices& v, zvRig::RigModelVertex* out)
    {
        // Tests that the last component read exists: position 4 uses floats 12 to 14 and needs a
        // count of at least 15. The sums are done in 64 bits because index 1,431,655,765 times 3
        // plus 3 would wrap to 2 in 32 bits and pass. Once the test holds, the 32-bit products
        // below cannot wrap.
        if ((uint64_t)v.m_Position * 3 + 3 > mesh.m_Positions.m_Count ||
            (uint64_t)v.m_Texcoord0 * 2 + 2 > mesh.m_Texcoord0.m_Count ||
            (uint64_t)v.m_Normal * 3 + 3 > mesh.m_Normals.m_Count)
            return false;
        const float* p = mesh.m_Positions.m_Data + v.m_Position * 3;
        const float* t = mesh.m_Texcoord0.m_Data + v.m_Texcoord0 * 2;
        const float* n = mesh.m_Normals.m_Data + v.m_Normal * 3;
        *out = { p[0], p[1], p[2], t[0], t[1], n[0], n[1], n[2] };
        return true;
    }

    // The indices are stored as plain bytes, so i is scaled by the index width: index 5 is at
    // bytes 10 and 11 when narrow and at bytes 20 to 23 when wide. memcpy is used because the byte
    // array need not be aligned for a 16-bit or 32-bit read. There is no range check; i must be
    // below the index count.
    static uint32_t GetIndex(const zvRigRSF::Mesh& mesh, bool wide, uint32_t i)
    {
        if (wide)
        {
            uint32_t index;
            memcpy(&index, mesh.m_Indices.m_Data + i * 4, 4);
            return index;
        }
        uint16_t index;
        memcpy(&index, mesh.m_Indices.m_Data + i * 2, 2);
        return index;
    }

    // Static buffers of one attachment. Every index must name an entry of `vertices` and every entry
    // must lie inside the mesh's arrays: the device would otherwise read past the buffers it draws.
    static zvResource::Result CreateGPUBuffers(zvGraphics::HContext graphics, ModelResource* resource,
                                               const zvRigRSF::Mesh& mesh, const char* filename)
    {
        bool wide = mesh.m_IndicesFormat == zvRigRSF::INDEXBUFFER_FORMAT_32;
        uint32_t index_size = wide ? 4 : 2;
        uint32_t index_count = mesh.m_Indices.m_Count / index_size;
        uint32_t vertex_count = mesh.m_Vertices.m_Count;
        // The division above rounds down, so 7 bytes of 16-bit indices would count as 3 and the
        // odd byte would go unnoticed without this test.
        if (mesh.m_Indices.m_Count % index_size != 0)
        {
            ZV_LOG_ERROR("The index data of '%s' is not a whole number of indices (%u bytes).", filename,
                         mesh.m_Indices.m_Count);
            return zvResource::RESULT_INVALID_DATA;
        }
        for (uint32_t i = 0; i < index_count; ++i)
        {
            // With no vertices at all, the first index already fails here, since no index is below
            // 0. Passing this loop is what allows vertices[GetIndex(...)] further down to go
            // unchecked.
            if (GetIndex(mesh, wide, i) >= vertex_count)
            {
                ZV_LOG_ERROR("Index %u of '%s' names vertex %u of %u.", i, filename, GetIndex(mesh, wide, i),
                             vertex_count);
                return zvResource::RESULT_INVALID_DATA;
            }
        }
        zvArray<zvRig::RigModelVertex> vertices;
        vertices.SetCapacity(vertex_count);
        vertices.SetSize(vertex_count);
        for (uint32_t i = 0; i < vertex_count; ++i)
        {
            if (!MakeVertex(mesh, mesh.m_Vertices.m_Data[i], &vertices[i]))
            {
                ZV_LOG_ERROR("Vertex %u of '%s' names data outside the mesh.", i, filename);
                return zvResource::RESULT_INVALID_DATA;
            }
        }
        // Placed after the checks, so bad mesh data is refused even when there is no graphics
        // device. In that case the model loads with no buffers and an element count of 0.
        if (!graphics)
            return zvResource::RESULT_OK;

        // Reached with 32-bit indices on a device that cannot draw them. A quad of 4 vertices and
        // 6 indices becomes 6 full vertices in index order; m_IndexBuffer stays 0 and
        // m_ElementCount is 6, now counting vertices. 16-bit indices skip this.
        if (wide && !zvGraphics::IsIndexBufferFormatSupported(graphics, zvGraphics::INDEXBUFFER_FORMAT_32))
        {
            // One vertex per index, drawn unindexed.
            zvArray<zvRig::RigModelVertex> expanded;
            expanded.SetCapacity(index_count);
            for (uint32_t i = 0; i < index_count; ++i)
                expanded.Push(vertices[GetIndex(mesh, wide, i)]);
            resource->m_VertexBuffer = zvGraphics::NewVertexBuffer(
                graphics, index_count * sizeof(zvRig::RigModelVertex), expanded.Begin(), zvGraphics::BUFFER_USAGE_STATIC_DRAW);
            resource->m_ElementCount = index_count;
            return zvResource::RESULT_OK;
        }
        // The index bytes are passed on as they are stored, so the element type set below has to
        // match the width they were checked with. The size is in bytes, while m_ElementCount is
        // the number of indices.
        resource->m_IndexBuffer =
            zvGraphics::NewIndexBuffer(graphics, mesh.m_Indices.m_Count, mesh.m_Indices.m_Data, zvGraphics::BUFFER_USAGE_STATIC_DRAW);
        resource->m_IndexBufferElementType = wide ? zvGraphics::TYPE_UNSIGNED_INT : zvGraphics::TYPE_UNSIGNED_SHORT;
        resource->m_ElementCount = index_count;
        resource->m_VertexBuffer = zvGraphics::NewVertexBuffer(
            graphics, vertex_count * sizeof(zvRig::RigModelVertex), vertices.Begin(), zvGraphics::BUFFER_USAGE_STATIC_DRAW);
        return zvResource::RESULT_OK;
    }

    // Takes the references that resource->m_Model names and, for local vertex space, builds the
    // static buffers. On failure the references already stored in the record stay there, so the
    // caller must run ReleaseResources on it. The pointers in the record must be zero on entry.
    static zvResource::Result AcquireResources(zvGraphics::HContext graphics, zvResource::HFactory factory,
                                               ModelResource* resource, const char* filename)
    {
        const zvModelRSF::Model* model = resource->m_Model;
        zvResource::Result r = zvResource::Get(factory, model->m_RigScene, (void**)&resource->m_RigScene);
        if (r != zvResource::RESULT_OK)
            return r;
        r = zvResource::Get(factory, model->m_Material, (void**)&resource->m_Material);
        if (r != zvResource::RESULT_OK)
            return r;

        zvGraphics::HTexture textures[MODEL_MAX_TEXTURE_COUNT] = {};
        uint32_t texture_count = model->m_Textures.m_Count < MODEL_MAX_TEXTURE_COUNT ? model->m_Textures.m_Count
                                                                                      : MODEL_MAX_TEXTURE_COUNT;
        zvResource::Result result = zvResource::RESULT_OK;
        for (uint32_t i = 0; i < texture_count; ++i)
        {
            const char* path = model->m_Textures.m_Data[i];
            if (!path || !path[0])
                continue;
            zvResource::Result tr = zvResource::Get(factory, path, (void**)&textures[i]);
            if (tr != zvResource::RESULT_OK)
            {
                if (result == zvResource::RESULT_OK)
                    result = tr;
                // The loop carries on after an error so that the remaining textures are tried too;
                // whatever was loaded is released together below.
                continue;
            }
            tr = zvResource::GetPath(factory, textures[i], &resource->m_TexturePaths[i]);
            if (tr != zvResource::RESULT_OK)
                result = tr;
        }
        if (result != zvResource::RESULT_OK)
        {
            for (uint32_t i = 0; i < MODEL_MAX_TEXTURE_COUNT; ++i)
            {
                // These references are known only to the local array, as m_Textures is not filled
                // until all textures are loaded. The caller's ReleaseResources therefore does not
                // release them a second time.
                if (textures[i])
                    zvResource::Release(factory, textures[i]);
                resource->m_TexturePaths[i] = 0;
            }
            return result;
        }
        memcpy(resource->m_Textures, textures, sizeof(textures));

        if (zvRender::GetMaterialVertexSpace(resource->m_Material) == zvRenderRSF::MaterialDesc::VERTEX_SPACE_LOCAL)
        {
            // Local space vertices are uploaded once and not changed per frame, so a skeleton or
            // an animation set could not move them. Such a model is refused instead of being drawn
            // in a fixed pose.
            if (resource->m_RigScene->m_SkeletonRes || resource->m_RigScene->m_AnimationSetRes)
            {
                ZV_LOG_ERROR("Failed to create Model component. Material vertex space option VERTEX_SPACE_LOCAL does "
                             "not support skinning.");
                return zvResource::RESULT_NOT_SUPPORTED;
            }
            const zvRigRSF::MeshSet* mesh_set = GetMeshSet(resource->m_RigScene);
            // A mesh set without entries or attachments is not an error: the model loads with no
            // buffers and an element count of 0. Models in another vertex space also leave this
            // function without static buffers.
            if (mesh_set->m_MeshEntries.m_Count > 0 && mesh_set->m_MeshAttachments.m_Count > 0)
                return CreateGPUBuffers(graphics, resource, mesh_set->m_MeshAttachments.m_Data[0], filename);
        }
        return zvResource::RESULT_OK;
    }

    // Also frees the model description, so callers must not free it themselves. Each field is
    // cleared after its release, which makes the function fit for a partly filled record and
    // leaves the live record of ResModelRecreate empty before it is overwritten.
    static void ReleaseResources(zvResource::HFactory factory, ModelResource* resource)
    {
        if (resource->m_VertexBuffer)
            zvGraphics::DeleteVertexBuffer(resource->m_VertexBuffer);
        if (resource->m_IndexBuffer)
            zvGraphics::DeleteIndexBuffer(resource->m_IndexBuffer);
        resource->m_VertexBuffer = 0;
        resource->m_IndexBuffer = 0;
        resource->m_ElementCount = 0;
        if (resource->m_Model)
            zvRSF::FreeMessage(resource->m_Model);
        resource->m_Model = 0;
        if (resource->m_RigScene)
            zvResource::Release(factory, resource->m_RigScene);
        resource->m_RigScene = 0;
        if (resource->m_Material)
            zvResource::Release(factory, resource->m_Material);
        resource->m_Material = 0;
        for (uint32_t i = 0; i < MODEL_MAX_TEXTURE_COUNT; ++i)
        {
            if (resource->m_Textures[i])
                zvResource::Release(factory, resource->m_Textures[i]);
            resource->m_Textures[i] = 0;
            resource->m_TexturePaths[i] = 0;
        }
    }

    // The parsed model is passed to ResModelCreate through m_PreloadData, and ownership goes with
    // it. Texture hints stop at MODEL_MAX_TEXTURE_COUNT and skip empty paths, as the loading loop
    // in AcquireResources does.
    zvResource::Result ResModelPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvModelRSF::Model* model = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &model) != zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        if (params.m_HintInfo)
        {
            zvResource::PreloadHint(params.m_HintInfo, model->m_Material);
            for (uint32_t i = 0; i < model->m_Textures.m_Count && i < MODEL_MAX_TEXTURE_COUNT; ++i)
            {
                if (model->m_Textures.m_Data[i] && model->m_Textures.m_Data[i][0])
                    zvResource::PreloadHint(params.m_HintInfo, model->m_Textures.m_Data[i]);
            }
            zvResource::PreloadHint(params.m_HintInfo, model->m_RigScene);
        }
        *params.m_PreloadData = model;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResModelCreate(const zvResource::ResourceCreateParams& params)
    {
        // The parentheses value-initialize the record. If AcquireResources stops early,
        // ReleaseResources looks at all the pointers, and those not reached yet have to be null.
        ModelResource* resource = new ModelResource();
        // The record owns the message from here on, so the failure path below frees it through
        // ReleaseResources. The model is not parsed again here, so ResModelPreload must have run
        // and succeeded.
        resource->m_Model = (zvModelRSF::Model*)params.m_PreloadData;
        zvResource::Result r = AcquireResources((zvGraphics::HContext)params.m_Context, params.m_Factory, resource,
                                                params.m_Filename);
        if (r != zvResource::RESULT_OK)
        {
            ReleaseResources(params.m_Factory, resource);
            delete resource;
            return r;
        }
        params.m_Resource->m_Resource = resource;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResModelDestroy(const zvResource::ResourceDestroyParams& params)
    {
        ModelResource* resource = (ModelResource*)params.m_Resource->m_Resource;
        ReleaseResources(params.m_Factory, resource);
        delete resource;
        return zvResource::RESULT_OK;
    }

    // Built aside and moved into the live record only when complete: a reload that fails keeps the model
    // as it was, with all its references.
    zvResource::Result ResModelRecreate(const zvResource::ResourceRecreateParams& params)
    {
        ModelResource fresh = ModelResource();
        if (!params.m_Buffer ||
            zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &fresh.m_Model) != zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        // The name is used in log messages with %s, and a reload from memory may come without one,
        // so a placeholder text is passed instead of null.
        zvResource::Result r = AcquireResources((zvGraphics::HContext)params.m_Context, params.m_Factory, &fresh,
                                                params.m_Filename ? params.m_Filename : "<memory>");
        if (r != zvResource::RESULT_OK)
        {
            ReleaseResources(params.m_Factory, &fresh);
            return r;
        }
        ModelResource* live = (ModelResource*)params.m_Resource->m_Resource;
        // The old references are dropped after the new ones were taken, so a material or texture
        // that both versions use is held throughout. The copy that follows moves ownership into
        // the live record, so fresh must not be released afterwards. The address of the live
        // record does not change, and pointers to it stay usable.
        ReleaseResources(params.m_Factory, live);
        *live = fresh;
        return zvResource::RESULT_OK;
    }
}
