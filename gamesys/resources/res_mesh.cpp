// Mesh descriptions ("meshc"): the material, the vertices buffer and the textures they name, and the
// vertex declaration and GPU copy of that buffer. A reload of the buffer (its version changed) rebuilds
// the GPU data of every mesh that draws it.
#include <stdlib.h>
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/proto/buffer_desc_rsf.h"
#include "gamesys/proto/mesh_desc_rsf.h"
#include "gamesys/resources/res_mesh.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Holds the context given to the latest ResMeshCreate and is 0 before the first one. While it
    // is 0, BuildVertexDeclaration fails and AcquireResources and MeshReloaded skip the GPU work,
    // so a mesh can load without a graphics device.
    static zvGraphics::HContext g_GraphicsContext = 0;

    // What one vertex attribute can hold (the graphics device's limits).
    static const uint32_t MAX_VERTEX_STREAMS = 8;
    static const uint32_t MAX_ATTRIBUTE_COMPONENTS = 4;

    zvGraphics::HContext GetMeshGraphicsContext()
    {
        return g_GraphicsContext;
    }

    // Maps the value type in a buffer description to the type of a vertex attribute. A value
    // without a case here, such as a 64-bit one, gives false and leaves *out unwritten, so the
    // caller must not read it then.
    static bool ToAttributeType(int32_t value_type, zvGraphics::Type* out)
    {
        switch (value_type)
        {
        case zvBufferRSF::VALUE_TYPE_UINT8: *out = zvGraphics::TYPE_UNSIGNED_BYTE; return true;
        case zvBufferRSF::VALUE_TYPE_UINT16: *out = zvGraphics::TYPE_UNSIGNED_SHORT; return true;
        case zvBufferRSF::VALUE_TYPE_UINT32: *out = zvGraphics::TYPE_UNSIGNED_INT; return true;
        case zvBufferRSF::VALUE_TYPE_INT8: *out = zvGraphics::TYPE_BYTE; return true;
        case zvBufferRSF::VALUE_TYPE_INT16: *out = zvGraphics::TYPE_SHORT; return true;
        case zvBufferRSF::VALUE_TYPE_INT32: *out = zvGraphics::TYPE_INT; return true;
        case zvBufferRSF::VALUE_TYPE_FLOAT32: *out = zvGraphics::TYPE_FLOAT; return true;
        default: return false;
        }
    }

    // Checks the description and the live buffer against each other, builds one attribute per
    // stream, then places each attribute at the offset the buffer reports. The element count and
    // vertex size are written only on success; on failure *out_declaration is 0 and the other two
    // outputs keep what they held.
    bool BuildVertexDeclaration(BufferResource* buffer_resource, zvGraphics::HVertexDeclaration* out_declaration,
                                uint32_t* out_element_count, uint32_t* out_vert_size)
    {
        *out_declaration = 0;
        const zvBufferRSF::BufferDesc* desc = buffer_resource->m_BufferRSF;
        zvBuffer::HBuffer buffer = buffer_resource->m_Buffer;
        if (!desc || !buffer || !g_GraphicsContext)
            return false;
        uint32_t count = desc->m_Streams.m_Count;
        uint32_t buffer_streams = 0;
        // The description and the buffer agree unless the buffer was swapped under the description.
        if (zvBuffer::GetNumStreams(buffer, &buffer_streams) != zvBuffer::RESULT_OK || buffer_streams != count)
        {
            ZV_LOG_ERROR("The buffer has %u streams where its description has %u.", buffer_streams, count);
            return false;
        }
        // This must come before the loop that fills elements: the array has room for
        // MAX_VERTEX_STREAMS entries, and a ninth stream would be written past its end.
        if (count == 0 || count > MAX_VERTEX_STREAMS)
        {
            ZV_LOG_ERROR("A mesh buffer needs 1 to %u streams to be drawn, it has %u.", MAX_VERTEX_STREAMS, count);
            return false;
        }
        zvGraphics::VertexElement elements[MAX_VERTEX_STREAMS];
        for (uint32_t i = 0; i < count; ++i)
        {
            const zvBufferRSF::StreamDesc& s = desc->m_Streams.m_Data[i];
            zvGraphics::Type type;
            if (!ToAttributeType(s.m_ValueType, &type))
            {
                ZV_LOG_ERROR("Value type for stream %s is not supported.", s.m_Name);
                return false;
            }
            if (s.m_ValueCount == 0 || s.m_ValueCount > MAX_ATTRIBUTE_COMPONENTS)
            {
                ZV_LOG_ERROR("Stream %s has %u components; a vertex attribute holds 1 to %u.", s.m_Name,
                             s.m_ValueCount, MAX_ATTRIBUTE_COMPONENTS);
                return false;
            }
            // The name pointer is stored, not the text, so it points into the buffer resource's
            // description.
            elements[i].m_Name = s.m_Name;
            elements[i].m_Stream = i;
            elements[i].m_Size = s.m_ValueCount;
            elements[i].m_Type = type;
            // Integer values reach the shader at their own size instead of being scaled to the
            // range 0 to 1: a byte of 255 reads as 255.0, not 1.0.
            elements[i].m_Normalize = false;
        }
        uint32_t stride = zvBuffer::GetStructSize(buffer);
        uint32_t element_count = 0;
        if (stride == 0 || zvBuffer::GetCount(buffer, &element_count) != zvBuffer::RESULT_OK)
            return false;
        // The product is taken in 64 bits because it can exceed 32: 70,000,000 vertices of 64
        // bytes are 4,480,000,000 bytes, which would wrap to 185,032,704 and pass. BuildVertices
        // multiplies the same two numbers in 32 bits and depends on this check.
        if ((uint64_t)stride * element_count > UINT32_MAX)
        {
            ZV_LOG_ERROR("The buffer's %u vertices of %u bytes do not fit one vertex buffer.", element_count, stride);
            return false;
        }
        zvGraphics::HVertexDeclaration declaration =
            zvGraphics::NewVertexDeclaration(g_GraphicsContext, elements, count, stride);
        if (!declaration)
            return false;
        // The elements carry sizes but no offsets, so the offsets are taken from the buffer.
        // Adding up the element sizes would give wrong positions wherever the buffer leaves
        // padding between two streams. An offset at or past the stride would lie in the next
        // vertex and is refused.
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t offset = 0;
            if (zvBuffer::GetStreamOffset(buffer, i, &offset) != zvBuffer::RESULT_OK || offset >= stride)
            {
                // The declaration has not been handed to the caller yet, so it has to be deleted
                // here or it would leak.
                zvGraphics::DeleteVertexDeclaration(declaration);
                return false;
            }
            zvGraphics::SetStreamOffset(declaration, i, (uint16_t)offset);
        }
        *out_declaration = declaration;
        *out_element_count = element_count;
        *out_vert_size = stride;
        return true;
    }

    // Keeps a CPU copy of the last upload beside the GPU buffer and compares new bytes with it.
    // With 36 bytes uploaded, a second call with the same 36 bytes ends at the memcmp; one changed
    // byte copies and uploads all 36 again, and 48 bytes also replace the copy's allocation.
    bool UploadVertexData(MeshVertexData* data, const void* bytes, uint32_t size)
    {
        // A newly made GPU buffer is empty, so this branch goes on to the upload without
        // comparing. The size test stands before memcmp in the other branch, because memcmp reads
        // size bytes from both sides and the copy holds m_UploadedSize.
        if (!data->m_VertexBuffer)
        {
            data->m_VertexBuffer = zvGraphics::NewVertexBuffer(g_GraphicsContext, 0, 0,
                                                               zvGraphics::BUFFER_USAGE_DYNAMIC_DRAW);
            if (!data->m_VertexBuffer)
                return false;
        }
        else if (data->m_Uploaded && size == data->m_UploadedSize && memcmp(data->m_Uploaded, bytes, size) == 0)
            return false;
        if (size != data->m_UploadedSize || !data->m_Uploaded)
        {
            free(data->m_Uploaded);
            // For a size of 0 one byte is allocated, since malloc(0) may return null and that
            // would look like a failed allocation. An empty buffer thus counts as uploaded, and
            // the next empty call returns early.
            data->m_Uploaded = (uint8_t*)malloc(size ? size : 1);
            // Cleared before the null test so that a failed allocation leaves no size that
            // describes a missing copy. The next call then finds m_Uploaded null, skips the
            // comparison and tries again.
            data->m_UploadedSize = 0;
            if (!data->m_Uploaded)
                return false;
        }
        memcpy(data->m_Uploaded, bytes, size);
        data->m_UploadedSize = size;
        zvGraphics::SetVertexBufferData(data->m_VertexBuffer, size, bytes, zvGraphics::BUFFER_USAGE_DYNAMIC_DRAW);
        return true;
    }

    // Zeroing the record lets it be used again: UploadVertexData makes a new buffer on its next
    // call, and a second FreeVertexData finds nothing to delete. BuildVertices and
    // ReleaseResources both rely on this.
    void FreeVertexData(MeshVertexData* data)
    {
        if (data->m_VertexBuffer)
            zvGraphics::DeleteVertexBuffer(data->m_VertexBuffer);
        free(data->m_Uploaded);
        memset(data, 0, sizeof(*data));
    }

    static bool ToPrimitiveType(int32_t type, zvGraphics::PrimitiveType* out)
    {
        switch (type)
        {
        case zvMeshRSF::MeshDesc::PRIMITIVE_LINES: *out = zvGraphics::PRIMITIVE_LINES; return true;
        case zvMeshRSF::MeshDesc::PRIMITIVE_TRIANGLES: *out = zvGraphics::PRIMITIVE_TRIANGLES; return true;
        case zvMeshRSF::MeshDesc::PRIMITIVE_TRIANGLE_STRIP: *out = zvGraphics::PRIMITIVE_TRIANGLE_STRIP; return true;
        default: return false;
        }
    }

    // Deletes the GPU data and rebuilds it from the buffer resource; false (logged) when the buffer's
    // streams cannot be vertices, which leaves the mesh without GPU data (it is then not drawn).
    static bool BuildVertices(MeshResource* resource)
    {
        // The old GPU data goes first and the fields are zeroed, so a failure further down cannot
        // leave a new declaration paired with old vertices or an old count. The caller must have a
        // buffer resource in place, since it is read without a test.
        if (resource->m_VertexDeclaration)
            zvGraphics::DeleteVertexDeclaration(resource->m_VertexDeclaration);
        resource->m_VertexDeclaration = 0;
        FreeVertexData(&resource->m_VertexData);
        resource->m_ElementCount = 0;
        resource->m_VertSize = 0;
        if (!BuildVertexDeclaration(resource->m_BufferResource, &resource->m_VertexDeclaration,
                                    &resource->m_ElementCount, &resource->m_VertSize))
        {
            ZV_LOG_ERROR("Could not create vertex declaration from buffer resource.");
            return false;
        }
        void* bytes = 0;
        uint32_t size = 0;
        // The byte block may be larger than the vertices need, but not smaller, because the upload
        // below reads vertex size times element count bytes. With 100 vertices of 24 bytes, at
        // least 2400 bytes are required and exactly 2400 are uploaded.
        if (zvBuffer::GetBytes(resource->m_BufferResource->m_Buffer, &bytes, &size) != zvBuffer::RESULT_OK ||
            size < resource->m_VertSize * resource->m_ElementCount)
        {
            ZV_LOG_ERROR("Could not get bytes from buffer.");
            zvGraphics::DeleteVertexDeclaration(resource->m_VertexDeclaration);
            resource->m_VertexDeclaration = 0;
            return false;
        }
        UploadVertexData(&resource->m_VertexData, bytes, resource->m_VertSize * resource->m_ElementCount);
        return true;
    }

    // Each pointer is tested and then cleared, so this also works on a record that
    // AcquireResources filled in part, and a second call releases nothing twice. The mesh
    // description is not freed here; that is left to the callers that own it.
    static void ReleaseResources(zvResource::HFactory factory, MeshResource* resource)
    {
        if (resource->m_Material)
            zvResource::Release(factory, resource->m_Material);
        if (resource->m_BufferResource)
            zvResource::Release(factory, resource->m_BufferResource);
        for (uint32_t i = 0; i < MAX_MESH_TEXTURE_COUNT; ++i)
            if (resource->m_Textures[i])
                zvResource::Release(factory, resource->m_Textures[i]);
        resource->m_Material = 0;
        resource->m_BufferResource = 0;
        memset(resource->m_Textures, 0, sizeof(resource->m_Textures));
        memset(resource->m_TexturePaths, 0, sizeof(resource->m_TexturePaths));
        if (resource->m_VertexDeclaration)
            zvGraphics::DeleteVertexDeclaration(resource->m_VertexDeclaration);
        resource->m_VertexDeclaration = 0;
        FreeVertexData(&resource->m_VertexData);
    }

    static const char* OrEmpty(const char* text)
    {
        return text ? text : "";
    }

    // zvResource::Get that also insists on the resource type: a path of another type would otherwise be
    // read as the wrong record.
    static zvResource::Result GetOfType(zvResource::HFactory factory, const char* mesh, const char* path,
                                        const char* extension, void** out)
    {
        *out = 0;
        void* resource = 0;
        zvResource::Result r = zvResource::Get(factory, path, &resource);
        if (r != zvResource::RESULT_OK)
            return r;
        zvResource::ResourceType type = 0, expected = 0;
        if (zvResource::GetType(factory, resource, &type) != zvResource::RESULT_OK ||
            zvResource::GetTypeFromExtension(factory, extension, &expected) != zvResource::RESULT_OK || type != expected)
        {
            ZV_LOG_ERROR("Mesh %s names %s where a \"%s\" resource belongs.", OrEmpty(mesh), path, extension);
            // Get took a reference on the resource although its type is wrong. It is given back
            // here, and *out stays 0, so a caller that later runs ReleaseResources does not
            // release it again.
            zvResource::Release(factory, resource);
            return zvResource::RESULT_INVALID_DATA;
        }
        *out = resource;
        return zvResource::RESULT_OK;
    }

    // Fills the record from resource->m_MeshRSF, which must be set beforehand, while the resource
    // pointers must be zero since they are overwritten without a release. On failure it has
    // already given back what it took, so callers have just the description left to deal with.
    static zvResource::Result AcquireResources(zvResource::HFactory factory, MeshResource* resource,
                                               const char* filename)
    {
        const zvMeshRSF::MeshDesc* desc = resource->m_MeshRSF;
        if (!ToPrimitiveType(desc->m_PrimitiveType, &resource->m_PrimitiveType))
        {
            ZV_LOG_ERROR("Mesh %s has the unknown primitive type %d.", OrEmpty(filename), (int)desc->m_PrimitiveType);
            return zvResource::RESULT_INVALID_DATA;
        }
        zvResource::Result r = GetOfType(factory, filename, desc->m_Material, "materialc", (void**)&resource->m_Material);
        // Nothing has to be undone here: GetOfType left m_Material at 0 and no other reference has
        // been taken yet.
        if (r != zvResource::RESULT_OK)
            return r;
        r = GetOfType(factory, filename, desc->m_Vertices, "bufferc", (void**)&resource->m_BufferResource);
        if (r != zvResource::RESULT_OK)
        {
            ReleaseResources(factory, resource);
            return r;
        }
        // Textures are gathered in a local array and reach the record once all of them are loaded.
        // Until then ReleaseResources cannot see them, which is why the failure path below
        // releases them itself.
        zvGraphics::HTexture textures[MAX_MESH_TEXTURE_COUNT] = {};
        uint32_t texture_count = desc->m_Textures.m_Count < MAX_MESH_TEXTURE_COUNT ? desc->m_Textures.m_Count
                                                                                   : MAX_MESH_TEXTURE_COUNT;
        r = zvResource::RESULT_OK;
        for (uint32_t i = 0; i < texture_count; ++i)
        {
            const char* path = desc->m_Textures.m_Data[i];
            // An empty entry keeps its slot, so later textures do not move: with the paths "a", ""
            // and "b", the third texture is still at index 2 and slot 1 stays 0.
            if (!path || !path[0])
                continue;
            zvResource::Result tr = GetOfType(factory, filename, path, "texturec", (void**)&textures[i]);
            if (tr == zvResource::RESULT_OK)
                tr = zvResource::GetPath(factory, textures[i], &resource->m_TexturePaths[i]);
            // The first error is the one returned, but the loop goes on, so each bad texture of
            // the mesh is tried in one load. A texture whose path lookup failed is still in
            // textures and is released with the others.
            if (tr != zvResource::RESULT_OK && r == zvResource::RESULT_OK)
                r = tr;
        }
        if (r != zvResource::RESULT_OK)
        {
            for (uint32_t i = 0; i < MAX_MESH_TEXTURE_COUNT; ++i)
                if (textures[i])
                    zvResource::Release(factory, textures[i]);
            ReleaseResources(factory, resource);
            return r;
        }
        memcpy(resource->m_Textures, textures, sizeof(textures));
        // The result is not tested on purpose of loading: a mesh whose streams cannot be vertices
        // is still created, without GPU data, and MeshReloaded can build it when the buffer's
        // version changes.
        if (resource->m_BufferResource->m_Buffer && g_GraphicsContext)
            BuildVertices(resource);
        resource->m_PositionStreamId = zvHashString64(OrEmpty(desc->m_PositionStream));
        resource->m_NormalStreamId = zvHashString64(OrEmpty(desc->m_NormalStream));
        // These are the values left when no stream has the wanted name. They are set on each call
        // because ResMeshRecreate runs this on a record that still holds the types of the previous
        // description.
        resource->m_PositionStreamType = zvBuffer::VALUE_TYPE_UINT8;
        resource->m_NormalStreamType = zvBuffer::VALUE_TYPE_UINT8;
        const zvBufferRSF::BufferDesc* buffer_desc = resource->m_BufferResource->m_BufferRSF;
        // The two tests are separate, so one stream may serve as both position and normal. The
        // cast copies the number unchanged and therefore needs zvBufferRSF and zvBuffer to number
        // their value types alike.
        for (uint32_t i = 0; buffer_desc && i < buffer_desc->m_Streams.m_Count; ++i)
        {
            const zvBufferRSF::StreamDesc& s = buffer_desc->m_Streams.m_Data[i];
            zvhash_t id = zvHashString64(s.m_Name);
            if (id == resource->m_PositionStreamId)
                resource->m_PositionStreamType = (zvBuffer::ValueType)s.m_ValueType;
            if (id == resource->m_NormalStreamId)
                resource->m_NormalStreamType = (zvBuffer::ValueType)s.m_ValueType;
        }
        return zvResource::RESULT_OK;
    }

    // After any reload: a buffer rebuilt since the GPU data was made is uploaded again.
    static void MeshReloaded(const zvResource::ResourceReloadedParams& params)
    {
        MeshResource* resource = (MeshResource*)params.m_UserData;
        // The callback runs for reloads of other resources too, and the version tells whether this
        // mesh's buffer was affected: with 3 stored and 4 in the buffer it rebuilds, with 4 in
        // both it returns. The null test covers a mesh whose ResMeshRecreate failed and which
        // holds no buffer.
        if (!resource->m_BufferResource || resource->m_BufferResource->m_Version == resource->m_BufferVersion ||
            !g_GraphicsContext)
            return;
        if (!BuildVertices(resource))
            ZV_LOG_WARNING("Reloading the mesh failed, there might be rendering errors.");
        // Stored after a failed build as well, so a buffer that cannot be drawn is not rebuilt and
        // logged again on each later reload until its version changes once more.
        resource->m_BufferVersion = resource->m_BufferResource->m_Version;
    }

    static zvMeshRSF::MeshDesc* LoadDesc(const char* path, const void* bytes, uint32_t size)
    {
        zvMeshRSF::MeshDesc* desc = 0;
        zvRSF::Result r = zvRSF::LoadMessage(bytes, size, &desc);
        if (r != zvRSF::RESULT_OK)
        {
            ZV_LOG_ERROR("Mesh description %s could not be loaded (%d)", OrEmpty(path), (int)r);
            return 0;
        }
        return desc;
    }

    // Parses the description and hints the resources it names, then hands the parsed message to
    // ResMeshCreate through m_PreloadData. The texture hints follow the same rules as
    // AcquireResources: at most MAX_MESH_TEXTURE_COUNT entries, with empty ones skipped.
    zvResource::Result ResMeshPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvMeshRSF::MeshDesc* desc = LoadDesc(params.m_Filename, params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return zvResource::RESULT_RSF_ERROR;
        if (params.m_HintInfo)
        {
            zvResource::PreloadHint(params.m_HintInfo, desc->m_Material);
            zvResource::PreloadHint(params.m_HintInfo, desc->m_Vertices);
            for (uint32_t i = 0; i < desc->m_Textures.m_Count && i < MAX_MESH_TEXTURE_COUNT; ++i)
                if (desc->m_Textures.m_Data[i] && desc->m_Textures.m_Data[i][0])
                    zvResource::PreloadHint(params.m_HintInfo, desc->m_Textures.m_Data[i]);
        }
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResMeshCreate(const zvResource::ResourceCreateParams& params)
    {
        g_GraphicsContext = (zvGraphics::HContext)params.m_Context;
        zvMeshRSF::MeshDesc* desc = (zvMeshRSF::MeshDesc*)params.m_PreloadData;
        // Without a preloaded message the description is parsed here. Either way this function
        // owns it from now on and frees it if the resources cannot be acquired.
        if (!desc)
        {
            desc = LoadDesc(params.m_Filename, params.m_Buffer, params.m_BufferSize);
            if (!desc)
                return zvResource::RESULT_RSF_ERROR;
        }
        MeshResource* resource = new MeshResource;
        // AcquireResources, ReleaseResources and BuildVertices act on any pointer that is not
        // zero, so the record has to start out zeroed.
        memset((void*)resource, 0, sizeof(*resource));
        resource->m_MeshRSF = desc;
        zvResource::Result r = AcquireResources(params.m_Factory, resource, params.m_Filename);
        if (r != zvResource::RESULT_OK)
        {
            zvRSF::FreeMessage(desc);
            delete resource;
            return r;
        }
        resource->m_BufferVersion = resource->m_BufferResource->m_Version;
        params.m_Resource->m_Resource = resource;
        // The second part counts the CPU copy of the vertex bytes, so a mesh with 2400 bytes
        // uploaded reports its record size plus 2400.
        params.m_Resource->m_ResourceSize = (uint32_t)sizeof(*resource) + resource->m_VertexData.m_UploadedSize;
        // Registered last, when nothing can fail any more: the callback keeps the raw pointer, and
        // a failed create deletes the record.
        zvResource::RegisterResourceReloadedCallback(params.m_Factory, MeshReloaded, resource);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResMeshDestroy(const zvResource::ResourceDestroyParams& params)
    {
        MeshResource* resource = (MeshResource*)params.m_Resource->m_Resource;
        // Unregistered before anything is released, so that MeshReloaded cannot be called with a
        // record that is half torn down or deleted.
        zvResource::UnregisterResourceReloadedCallback(params.m_Factory, MeshReloaded, resource);
        ReleaseResources(params.m_Factory, resource);
        zvRSF::FreeMessage(resource->m_MeshRSF);
        delete resource;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResMeshRecreate(const zvResource::ResourceRecreateParams& params)
    {
        if (params.m_Message || !params.m_Buffer)
            return zvResource::RESULT_NOT_SUPPORTED;
        // The new description is parsed before the old data is touched, so a file that does not
        // parse leaves the mesh as it was.
        zvMeshRSF::MeshDesc* desc = LoadDesc(params.m_Filename, params.m_Buffer, params.m_BufferSize);
        if (!desc)
            return zvResource::RESULT_RSF_ERROR;
        MeshResource* resource = (MeshResource*)params.m_Resource->m_Resource;
        // The record is emptied and refilled in place. Its address stays the same, which the
        // reload callback registered in ResMeshCreate depends on. The new description has to be
        // stored before AcquireResources, which reads it from the record.
        ReleaseResources(params.m_Factory, resource);
        zvRSF::FreeMessage(resource->m_MeshRSF);
        resource->m_MeshRSF = desc;
        zvResource::Result r = AcquireResources(params.m_Factory, resource, params.m_Filename);
        if (r == zvResource::RESULT_OK)
        {
            resource->m_BufferVersion = resource->m_BufferResource->m_Version;
            params.m_Resource->m_ResourceSize = (uint32_t)sizeof(*resource) + resource->m_VertexData.m_UploadedSize;
        }
        return r;
    }
}
