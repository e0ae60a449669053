// The mesh component ("meshc"): a buffer's vertices placed with their game object and drawn with the
// material's vertex space. In local space each mesh is one draw with its world transform, from a GPU
// copy of its buffer that is refreshed only when the buffer's bytes changed. In world space the meshes
// of one batch are transformed on the CPU (positions as points, normals by the inverse transpose) into
// one vertex array drawn with one call. Render constants, material, textures and the vertices buffer
// can be overridden per component.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "gamesys/components/comp_mesh.h"
#include "gamesys/components/comp_private.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "gamesys/proto/mesh_desc_rsf.h"
#include "render/proto/material_rsf.h"
#include "zvlib/object_pool.h"
#include "zvlib/profile.h"
#include "zvlib/transform.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using namespace zvVectormath;
    using namespace zvGameObject;

    struct MeshComponent
    {
        HInstance                      m_Instance;
        Matrix4                        m_Local;
        Matrix4                        m_World;
        uint32_t                       m_MixedHash;
        CompRenderConstants            m_RenderConstants;
        MeshResource*                  m_Resource;
        BufferResource*                m_BufferResource;   // vertices override, or null
        zvGraphics::HTexture           m_Textures[MAX_MESH_TEXTURE_COUNT];
        zvRender::HMaterial            m_Material;
        zvGraphics::HVertexDeclaration m_VertexDeclaration; // of the vertices override
        MeshVertexData                 m_VertexData;        // GPU copy of the vertices override
        uint32_t                       m_ElementCount;
        uint32_t                       m_VertSize;
        uint32_t                       m_BufferVersion;     // the override's version when declared
        uint16_t                       m_ComponentIndex;
        uint8_t                        m_Enabled : 1;
        uint8_t                        m_AddedToUpdate : 1;
        uint8_t                        m_ReHash : 1;
        uint8_t                        m_LayoutErrorLogged : 1;
    };

    struct MeshWorld
    {
        zvResource::HFactory                m_ResourceFactory;
        zvRender::HRenderContext            m_RenderContext;
        uint32_t                            m_CurrentVertexBuffer;
        zvArray<zvGraphics::HVertexBuffer>  m_VertexBuffers;
        uint8_t*                            m_WorldVertexData;
        uint32_t                            m_WorldVertexDataSize;
        uint32_t                            m_RenderedVertexSize;
        zvObjectPool<MeshComponent>         m_Components;
        zvArray<zvRender::RenderObject>     m_RenderObjects;
    };

    static const zvhash_t PROP_VERTICES = zvHashString64("vertices");

    static zvRender::HMaterial GetMaterial(const MeshComponent* c)
    {
        return c->m_Material ? c->m_Material : c->m_Resource->m_Material;
    }

    static zvGraphics::HTexture GetTexture(const MeshComponent* c, uint32_t unit)
    {
        return c->m_Textures[unit] ? c->m_Textures[unit] : c->m_Resource->m_Textures[unit];
    }

    static BufferResource* GetBufferResource(const MeshComponent* c)
    {
        return c->m_BufferResource ? c->m_BufferResource : c->m_Resource->m_BufferResource;
    }

    // The vertex layout a component draws with: its own for a vertices override, else its resource's.
    struct VertexLayout
    {
        zvGraphics::HVertexDeclaration m_Declaration;
        uint32_t                       m_VertSize;
        MeshVertexData*                m_Data;
    };

    static void DeleteOverrideDeclaration(MeshComponent* c)
    {
        if (c->m_VertexDeclaration)
            zvGraphics::DeleteVertexDeclaration(c->m_VertexDeclaration);
        c->m_VertexDeclaration = 0;
        c->m_ElementCount = 0;
        c->m_VertSize = 0;
    }

    static bool DeclareOverride(MeshComponent* c)
    {
        zvGraphics::HVertexDeclaration declaration = 0;
        uint32_t count = 0, size = 0;
        if (!BuildVertexDeclaration(c->m_BufferResource, &declaration, &count, &size))
            return false;
        DeleteOverrideDeclaration(c);
        c->m_VertexDeclaration = declaration;
        c->m_ElementCount = count;
        c->m_VertSize = size;
        c->m_BufferVersion = c->m_BufferResource->m_Version;
        return true;
    }

    static VertexLayout GetLayout(MeshComponent* c)
    {
        VertexLayout layout;
        if (c->m_BufferResource)
        {
            // A reload of the override may have changed its streams.
            if (c->m_BufferResource->m_Version != c->m_BufferVersion)
            {
                c->m_BufferVersion = c->m_BufferResource->m_Version;
                if (!DeclareOverride(c))
                    DeleteOverrideDeclaration(c);
                c->m_ReHash = 1;
            }
            layout.m_Declaration = c->m_VertexDeclaration;
            layout.m_VertSize = c->m_VertSize;
            layout.m_Data = &c->m_VertexData;
        }
        else
        {
            layout.m_Declaration = c->m_Resource->m_VertexDeclaration;
            layout.m_VertSize = c->m_Resource->m_VertSize;
            layout.m_Data = &c->m_Resource->m_VertexData;
        }
        return layout;
    }

    // The bytes and vertex count of the component's buffer when they still fit its layout. A buffer
    // whose elements no longer have the layout's size (its streams changed and could not be declared
    // again) is not drawn: reading it with the old stride would run past its end.
    static bool GetVertexBytes(MeshComponent* c, const VertexLayout& layout, uint8_t** out_bytes, uint32_t* out_count)
    {
        BufferResource* br = GetBufferResource(c);
        if (!layout.m_Declaration || !br || !br->m_Buffer || layout.m_VertSize == 0)
            return false;
        void* bytes = 0;
        uint32_t size = 0;
        zvBuffer::Result r = zvBuffer::GetBytes(br->m_Buffer, &bytes, &size);
        if (r != zvBuffer::RESULT_OK || zvBuffer::GetStructSize(br->m_Buffer) != layout.m_VertSize)
        {
            if (!c->m_LayoutErrorLogged)
                ZV_LOG_ERROR("The vertices of mesh '%s' no longer match its vertex layout (%s); it is not drawn.",
                             zvHashReverseSafe64(zvGameObject::GetIdentifier(c->m_Instance)),
                             r != zvBuffer::RESULT_OK ? zvBuffer::GetResultString(r) : "element size changed");
            c->m_LayoutErrorLogged = 1;
            return false;
        }
        c->m_LayoutErrorLogged = 0;
        *out_bytes = (uint8_t*)bytes;
        *out_count = size / layout.m_VertSize;
        return true;
    }

    static void WorldReloaded(const zvResource::ResourceReloadedParams& params)
    {
        MeshWorld* world = (MeshWorld*)params.m_UserData;
        void* resource = params.m_Resource->m_Resource;
        zvArray<MeshComponent>& components = world->m_Components.m_Objects;
        for (uint32_t i = 0; i < components.Size(); ++i)
        {
            MeshComponent* c = &components[i];
            bool uses = c->m_Resource == resource || (void*)GetMaterial(c) == resource || GetBufferResource(c) == resource;
            for (uint32_t u = 0; u < MAX_MESH_TEXTURE_COUNT && !uses; ++u)
                uses = (void*)GetTexture(c, u) == resource;
            if (uses)
                c->m_ReHash = 1;
        }
    }

    zvGameObject::CreateResult CompMeshNewWorld(const ComponentNewWorldParams& params)
    {
        MeshContext* context = (MeshContext*)params.m_Context;
        MeshWorld* world = new MeshWorld;
        world->m_ResourceFactory = context->m_Factory;
        world->m_RenderContext = context->m_RenderContext;
        world->m_CurrentVertexBuffer = 0;
        world->m_WorldVertexData = 0;
        world->m_WorldVertexDataSize = 0;
        world->m_RenderedVertexSize = 0;
        world->m_Components.SetCapacity(context->m_MaxMeshCount);
        world->m_RenderObjects.SetCapacity(context->m_MaxMeshCount);
        if (world->m_ResourceFactory)
            zvResource::RegisterResourceReloadedCallback(world->m_ResourceFactory, WorldReloaded, world);
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompMeshDeleteWorld(const ComponentDeleteWorldParams& params)
    {
        MeshWorld* world = (MeshWorld*)params.m_World;
        for (uint32_t i = 0; i < world->m_VertexBuffers.Size(); ++i)
            zvGraphics::DeleteVertexBuffer(world->m_VertexBuffers[i]);
        free(world->m_WorldVertexData);
        if (world->m_ResourceFactory)
            zvResource::UnregisterResourceReloadedCallback(world->m_ResourceFactory, WorldReloaded, world);
        delete world;
        return CREATE_RESULT_OK;
    }

    static Matrix4 WorldMatrix(MeshComponent* c, bool scale_z)
    {
        const Matrix4& go = zvGameObject::GetWorldMatrix(c->m_Instance);
        return scale_z ? go * c->m_Local : zvTransform::MulNoScaleZ(go, c->m_Local);
    }

    static void ReHash(MeshComponent* c)
    {
        HashState32 state;
        zvHashInit32(&state, false);
        uint32_t primitive = (uint32_t)c->m_Resource->m_PrimitiveType;
        zvRender::HMaterial material = GetMaterial(c);
        zvHashUpdateBuffer32(&state, &primitive, sizeof(primitive));
        zvHashUpdateBuffer32(&state, &material, sizeof(material));
        for (uint32_t i = 0; i < MAX_MESH_TEXTURE_COUNT; ++i)
        {
            zvGraphics::HTexture texture = GetTexture(c, i);
            zvHashUpdateBuffer32(&state, &texture, sizeof(texture));
        }
        zvGraphics::HVertexDeclaration declaration =
            c->m_BufferResource ? c->m_VertexDeclaration : c->m_Resource->m_VertexDeclaration;
        if (declaration)
            zvGraphics::HashVertexDeclaration(&state, declaration);
        ReHashRenderConstants(&c->m_RenderConstants, &state);
        c->m_MixedHash = zvHashFinal32(&state);
        c->m_ReHash = 0;
    }

    zvGameObject::CreateResult CompMeshCreate(const ComponentCreateParams& params)
    {
        MeshWorld* world = (MeshWorld*)params.m_World;
        if (world->m_Components.Full())
        {
            ZV_LOG_ERROR("Mesh could not be created since the buffer is full (%d).", world->m_Components.Capacity());
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        uint32_t index = world->m_Components.Alloc();
        MeshComponent* c = &world->m_Components.Get(index);
        memset((void*)c, 0, sizeof(*c));
        c->m_Instance = params.m_Instance;
        c->m_Local = Matrix4::rotation(params.m_Rotation);
        c->m_Local.setTranslation(Vector3(params.m_Position));
        c->m_Resource = (MeshResource*)params.m_Resource;
        c->m_ComponentIndex = params.m_ComponentIndex;
        c->m_Enabled = 1;
        c->m_World = WorldMatrix(c, zvGameObject::ScaleAlongZ(params.m_Instance));
        ReHash(c);
        *params.m_UserData = index;
        return CREATE_RESULT_OK;
    }

    static MeshComponent* GetComponent(void* world, uintptr_t* user_data)
    {
        return &((MeshWorld*)world)->m_Components.Get((uint32_t)*user_data);
    }

    zvGameObject::CreateResult CompMeshDestroy(const ComponentDestroyParams& params)
    {
        MeshWorld* world = (MeshWorld*)params.m_World;
        MeshComponent* c = GetComponent(world, params.m_UserData);
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        if (c->m_Material)
            zvResource::Release(factory, c->m_Material);
        for (uint32_t i = 0; i < MAX_MESH_TEXTURE_COUNT; ++i)
            if (c->m_Textures[i])
                zvResource::Release(factory, c->m_Textures[i]);
        if (c->m_BufferResource)
            zvResource::Release(factory, c->m_BufferResource);
        DeleteOverrideDeclaration(c);
        FreeVertexData(&c->m_VertexData);
        world->m_Components.Free((uint32_t)*params.m_UserData, true);
        return CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompMeshAddToUpdate(const ComponentAddToUpdateParams& params)
    {
        GetComponent(params.m_World, params.m_UserData)->m_AddedToUpdate = 1;
        return CREATE_RESULT_OK;
    }

    zvGameObject::UpdateResult CompMeshUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult&)
    {
        MeshWorld* world = (MeshWorld*)params.m_World;
        zvArray<MeshComponent>& components = world->m_Components.m_Objects;
        for (uint32_t i = 0; i < components.Size(); ++i)
        {
            MeshComponent* c = &components[i];
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            if (c->m_ReHash || AreRenderConstantsUpdated(&c->m_RenderConstants))
                ReHash(c);
        }
        return UPDATE_RESULT_OK;
    }

    // ---- world-space stream transform ----

    template <typename T> static float ReadValue(const uint8_t* p)
    {
        T v;
        memcpy(&v, p, sizeof(v));
        return (float)v;
    }

    // Truncation toward zero, clamped to the type (a C conversion of an out-of-range float is undefined).
    template <typename T> static void WriteInteger(uint8_t* p, float f, double lo, double hi)
    {
        double d = f != f ? 0.0 : trunc((double)f);
        d = d < lo ? lo : (d > hi ? hi : d);
        T v = (T)d;
        memcpy(p, &v, sizeof(v));
    }

    static float Read(zvBuffer::ValueType type, const uint8_t* p)
    {
        switch (type)
        {
        case zvBuffer::VALUE_TYPE_UINT8: return ReadValue<uint8_t>(p);
        case zvBuffer::VALUE_TYPE_UINT16: return ReadValue<uint16_t>(p);
        case zvBuffer::VALUE_TYPE_UINT32: return ReadValue<uint32_t>(p);
        case zvBuffer::VALUE_TYPE_INT8: return ReadValue<int8_t>(p);
        case zvBuffer::VALUE_TYPE_INT16: return ReadValue<int16_t>(p);
        case zvBuffer::VALUE_TYPE_INT32: return ReadValue<int32_t>(p);
        default: return ReadValue<float>(p);
        }
    }

    static void Write(zvBuffer::ValueType type, uint8_t* p, float f)
    {
        switch (type)
        {
        case zvBuffer::VALUE_TYPE_UINT8: WriteInteger<uint8_t>(p, f, 0.0, 255.0); break;
        case zvBuffer::VALUE_TYPE_UINT16: WriteInteger<uint16_t>(p, f, 0.0, 65535.0); break;
        case zvBuffer::VALUE_TYPE_UINT32: WriteInteger<uint32_t>(p, f, 0.0, 4294967295.0); break;
        case zvBuffer::VALUE_TYPE_INT8: WriteInteger<int8_t>(p, f, -128.0, 127.0); break;
        case zvBuffer::VALUE_TYPE_INT16: WriteInteger<int16_t>(p, f, -32768.0, 32767.0); break;
        case zvBuffer::VALUE_TYPE_INT32: WriteInteger<int32_t>(p, f, -2147483648.0, 2147483647.0); break;
        default: memcpy(p, &f, sizeof(f)); break;
        }
    }

    bool TransformStream(zvBuffer::HBuffer buffer, zvhash_t stream_id, uint8_t* vertices, uint32_t size,
                         const Matrix4& matrix, bool as_points)
    {
        void* data = 0;
        uint32_t count = 0, components = 0, stride = 0;
        zvBuffer::Result r = zvBuffer::GetStream(buffer, stream_id, &data, &count, &components, &stride);
        if (r != zvBuffer::RESULT_OK)
        {
            ZV_LOG_ERROR("Could not get stream %s from buffer when rendering mesh in world space (%d).",
                         zvHashReverseSafe64(stream_id), r);
            return false;
        }
        if (components != 2 && components != 3)
        {
            ZV_LOG_ERROR("Rendering mesh components in world space is only supported for streams with 3 or 2 "
                         "components, %s has %d components.", zvHashReverseSafe64(stream_id), components);
            return false;
        }
        zvBuffer::ValueType type;
        void* bytes = 0;
        uint32_t buffer_size = 0;
        uint32_t type_components = 0;
        if (zvBuffer::GetStreamType(buffer, stream_id, &type, &type_components) != zvBuffer::RESULT_OK ||
            zvBuffer::GetBytes(buffer, &bytes, &buffer_size) != zvBuffer::RESULT_OK)
            return false;
        if (type == zvBuffer::VALUE_TYPE_UINT64 || type == zvBuffer::VALUE_TYPE_INT64)
        {
            ZV_LOG_ERROR("Stream type (%d) for %s is not supported.", (int)type, zvHashReverseSafe64(stream_id));
            return false;
        }
        uint32_t value_size = zvBuffer::GetSizeForValueType(type);
        uint64_t offset = (uint64_t)((uint8_t*)data - (uint8_t*)bytes);
        uint64_t end = count ? offset + ((uint64_t)(count - 1) * stride + components) * value_size : 0;
        if (end > size || end > buffer_size)
        {
            ZV_LOG_ERROR("Stream %s reaches past the %u bytes of its mesh's vertices.", zvHashReverseSafe64(stream_id),
                         size);
            return false;
        }
        float w = as_points ? 1.0f : 0.0f;
        uint8_t* p = vertices + offset;
        for (uint32_t e = 0; e < count; ++e, p += (size_t)stride * value_size)
        {
            float x = Read(type, p);
            float y = Read(type, p + value_size);
            float z = components == 3 ? Read(type, p + 2 * value_size) : 0.0f;
            Vector4 v = matrix * Vector4(x, y, z, w);
            Write(type, p, v.getX());
            Write(type, p + value_size, v.getY());
            if (components == 3)
                Write(type, p + 2 * value_size, v.getZ());
        }
        return true;
    }

    // ---- drawing ----

    static zvGraphics::HVertexBuffer GetFreeVertexBuffer(MeshWorld* world)
    {
        if (world->m_CurrentVertexBuffer == world->m_VertexBuffers.Size())
        {
            zvGraphics::HContext gc = zvRender::GetGraphicsContext(world->m_RenderContext);
            world->m_VertexBuffers.OffsetCapacity(4);
            for (uint32_t i = 0; i < 4; ++i)
                world->m_VertexBuffers.Push(
                    zvGraphics::NewVertexBuffer(gc, 0, 0, zvGraphics::BUFFER_USAGE_DYNAMIC_DRAW));
        }
        return world->m_VertexBuffers[world->m_CurrentVertexBuffer++];
    }

    static zvRender::RenderObject* NewRenderObject(MeshWorld* world, MeshComponent* first, zvRender::HMaterial material,
                                                   zvGraphics::HVertexDeclaration declaration,
                                                   zvGraphics::HVertexBuffer vertex_buffer, uint32_t vertex_count)
    {
        // One object per component at most: the array never outgrows the capacity it was given.
        if (world->m_RenderObjects.Full())
            return 0;
        world->m_RenderObjects.SetSize(world->m_RenderObjects.Size() + 1);
        zvRender::RenderObject& ro = world->m_RenderObjects.Back();
        ro.Init();
        ro.m_VertexDeclaration = declaration;
        ro.m_VertexBuffer = vertex_buffer;
        ro.m_Material = material;
        ro.m_PrimitiveType = first->m_Resource->m_PrimitiveType;
        ro.m_VertexStart = 0;
        ro.m_VertexCount = vertex_count;
        for (uint32_t i = 0; i < MAX_MESH_TEXTURE_COUNT; ++i)
            ro.m_Textures[i] = GetTexture(first, i);
        EnableRenderConstants(first->m_RenderConstants, &ro);
        return &ro;
    }

    static void RenderBatchLocal(MeshWorld* world, zvRender::HRenderContext render_context,
                                 zvRender::RenderListEntry* buf, uint32_t* begin, uint32_t* end)
    {
        ZV_PROFILE("Mesh", "RenderBatchLocal");
        for (uint32_t* i = begin; i != end; ++i)
        {
            MeshComponent* c = (MeshComponent*)buf[*i].m_UserData;
            VertexLayout layout = GetLayout(c);
            uint8_t* bytes = 0;
            uint32_t count = 0;
            if (!GetVertexBytes(c, layout, &bytes, &count))
                continue;
            uint32_t size = layout.m_VertSize * count;
            if (UploadVertexData(layout.m_Data, bytes, size))
                world->m_RenderedVertexSize += size;
            if (!layout.m_Data->m_VertexBuffer)
                continue;
            zvRender::RenderObject* ro = NewRenderObject(world, c, GetMaterial(c), layout.m_Declaration,
                                                         layout.m_Data->m_VertexBuffer, count);
            if (!ro)
                return;
            ro->m_WorldTransform = c->m_World;
            zvRender::AddToRender(render_context, ro);
        }
    }

    static void RenderBatchWorld(MeshWorld* world, zvRender::HRenderContext render_context,
                                 zvRender::RenderListEntry* buf, uint32_t* begin, uint32_t* end)
    {
        ZV_PROFILE("Mesh", "RenderBatchWorld");
        MeshComponent* first = (MeshComponent*)buf[*begin].m_UserData;
        VertexLayout layout = GetLayout(first);
        if (!layout.m_Declaration || layout.m_VertSize == 0)
            return;
        // Every entry of the batch shares the first one's declaration (it is part of the batch key) but
        // its own buffer may have another element size: such an entry cannot join the batch's array.
        uint64_t total = 0;
        for (uint32_t* i = begin; i != end; ++i)
        {
            MeshComponent* c = (MeshComponent*)buf[*i].m_UserData;
            BufferResource* br = GetBufferResource(c);
            uint32_t count = 0;
            if (br && br->m_Buffer && zvBuffer::GetStructSize(br->m_Buffer) == layout.m_VertSize &&
                zvBuffer::GetCount(br->m_Buffer, &count) == zvBuffer::RESULT_OK)
                total += (uint64_t)count * layout.m_VertSize;
        }
        if (total == 0)
            return;
        if (total > UINT32_MAX)
        {
            ZV_LOG_ERROR("The meshes of one batch have more vertex data than one vertex buffer holds.");
            return;
        }
        if (world->m_WorldVertexDataSize < total)
        {
            uint8_t* grown = (uint8_t*)realloc(world->m_WorldVertexData, (size_t)total);
            if (!grown)
                return;
            world->m_WorldVertexData = grown;
            world->m_WorldVertexDataSize = (uint32_t)total;
        }
        uint32_t written = 0;
        for (uint32_t* i = begin; i != end; ++i)
        {
            MeshComponent* c = (MeshComponent*)buf[*i].m_UserData;
            BufferResource* br = GetBufferResource(c);
            if (!br || !br->m_Buffer || zvBuffer::GetStructSize(br->m_Buffer) != layout.m_VertSize)
            {
                if (br && br->m_Buffer && !c->m_LayoutErrorLogged)
                    ZV_LOG_ERROR("Mesh '%s' has another vertex size than its batch and is not drawn.",
                                 zvHashReverseSafe64(zvGameObject::GetIdentifier(c->m_Instance)));
                c->m_LayoutErrorLogged = br && br->m_Buffer;
                continue;
            }
            void* bytes = 0;
            uint32_t size = 0;
            zvBuffer::Result r = zvBuffer::GetBytes(br->m_Buffer, &bytes, &size);
            if (r != zvBuffer::RESULT_OK)
            {
                ZV_LOG_ERROR("Could not get bytes from buffer when rendering mesh in world space (%d).", r);
                continue;
            }
            if (size == 0 || size > world->m_WorldVertexDataSize - written)
                continue;
            uint8_t* out = world->m_WorldVertexData + written;
            memcpy(out, bytes, size);
            const MeshResource* res = c->m_Resource;
            if (res->m_PositionStreamId)
                TransformStream(br->m_Buffer, res->m_PositionStreamId, out, size, c->m_World, true);
            if (res->m_NormalStreamId)
                TransformStream(br->m_Buffer, res->m_NormalStreamId, out, size, transpose(affineInverse(c->m_World)),
                                false);
            written += size;
        }
        if (written == 0)
            return;
        zvGraphics::HVertexBuffer vertex_buffer = GetFreeVertexBuffer(world);
        zvRender::RenderObject* ro = NewRenderObject(world, first, GetMaterial(first), layout.m_Declaration,
                                                     vertex_buffer, written / layout.m_VertSize);
        if (!ro)
            return;
        zvGraphics::SetVertexBufferData(vertex_buffer, written, world->m_WorldVertexData,
                                        zvGraphics::BUFFER_USAGE_DYNAMIC_DRAW);
        world->m_RenderedVertexSize += written;
        zvRender::AddToRender(render_context, ro);
    }

    static void RenderListDispatch(zvRender::RenderListDispatchParams& params)
    {
        MeshWorld* world = (MeshWorld*)params.m_UserData;
        switch (params.m_Operation)
        {
        case zvRender::RENDER_LIST_OPERATION_BEGIN:
            world->m_RenderedVertexSize = 0;
            world->m_CurrentVertexBuffer = 0;
            world->m_RenderObjects.SetSize(0);
            break;
        case zvRender::RENDER_LIST_OPERATION_BATCH:
        {
            ZV_PROFILE("Mesh", "RenderBatch");
            MeshComponent* first = (MeshComponent*)params.m_Buf[*params.m_Begin].m_UserData;
            zvRender::HMaterial material = GetMaterial(first);
            if (!material)
                break;
            if (zvRender::GetMaterialVertexSpace(material) == zvRenderRSF::MaterialDesc::VERTEX_SPACE_LOCAL)
                RenderBatchLocal(world, params.m_Context, params.m_Buf, params.m_Begin, params.m_End);
            else
                RenderBatchWorld(world, params.m_Context, params.m_Buf, params.m_Begin, params.m_End);
            break;
        }
        case zvRender::RENDER_LIST_OPERATION_END:
            ZV_COUNTER("MeshVertexBuffer", world->m_RenderedVertexSize);
            break;
        }
    }

    zvGameObject::UpdateResult CompMeshRender(const ComponentsRenderParams& params)
    {
        MeshWorld* world = (MeshWorld*)params.m_World;
        zvRender::HRenderContext rc = world->m_RenderContext;
        zvArray<MeshComponent>& components = world->m_Components.m_Objects;
        if (components.Empty())
            return UPDATE_RESULT_OK;
        {
            ZV_PROFILE("Mesh", "UpdateTransforms");
            bool scale_z = zvGameObject::ScaleAlongZ(zvGameObject::GetCollection(components[0].m_Instance));
            for (uint32_t i = 0; i < components.Size(); ++i)
            {
                MeshComponent* c = &components[i];
                if (c->m_Enabled && c->m_AddedToUpdate)
                    c->m_World = WorldMatrix(c, scale_z);
            }
        }
        if (!rc)
            return UPDATE_RESULT_OK;
        zvRender::RenderListEntry* entries = zvRender::RenderListAlloc(rc, components.Size());
        zvRender::HRenderListDispatch dispatch = zvRender::RenderListMakeDispatch(rc, RenderListDispatch, world);
        zvRender::RenderListEntry* write = entries;
        for (uint32_t i = 0; i < components.Size(); ++i)
        {
            MeshComponent* c = &components[i];
            // A mesh whose reload failed holds no material or buffer until a good file arrives.
            if (!c->m_Enabled || !GetMaterial(c) || !GetBufferResource(c))
                continue;
            // A property set after the update (by a late script) still batches correctly this frame.
            if (c->m_ReHash)
                ReHash(c);
            FillWorldRenderListEntry(write++, c->m_World, c, c->m_MixedHash, GetMaterial(c), dispatch);
        }
        zvRender::RenderListSubmit(rc, entries, write);
        return UPDATE_RESULT_OK;
    }

    // ---- messages and properties ----

    zvGameObject::UpdateResult CompMeshOnMessage(const ComponentOnMessageParams& params)
    {
        MeshComponent* c = GetComponent(params.m_World, params.m_UserData);
        zvMessage::Message* m = params.m_Message;
        bool enable;
        if (ReadEnableMessage(m, &enable))
            c->m_Enabled = enable;
        if (!m->m_Descriptor)
            return UPDATE_RESULT_OK;
        const zvRSF::Descriptor* desc = (const zvRSF::Descriptor*)m->m_Descriptor;
        if (desc == zvGameSystemRSF::SetConstant::m_RSFDescriptor)
        {
            const zvGameSystemRSF::SetConstant* msg = (const zvGameSystemRSF::SetConstant*)m->m_Data;
            if (SetConstantFromMessage(m, &c->m_RenderConstants, GetMaterial(c), msg->m_NameHash, msg->m_Value) ==
                PROPERTY_RESULT_OK)
                c->m_ReHash = 1;
        }
        else if (desc == zvGameSystemRSF::ResetConstant::m_RSFDescriptor)
        {
            if (ClearRenderConstant(&c->m_RenderConstants,
                                    ((const zvGameSystemRSF::ResetConstant*)m->m_Data)->m_NameHash))
                c->m_ReHash = 1;
        }
        return UPDATE_RESULT_OK;
    }

    zvGameObject::PropertyResult CompMeshGetProperty(const ComponentGetPropertyParams& params, PropertyDesc& out)
    {
        MeshComponent* c = GetComponent(params.m_World, params.m_UserData);
        zvhash_t id = params.m_PropertyId;
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        if (id == PROP_VERTICES)
            return GetResourceProperty(factory, GetBufferResource(c), out);
        if (id == PROP_MATERIAL)
            return GetResourceProperty(factory, GetMaterial(c), out);
        for (uint32_t i = 0; i < MAX_MESH_TEXTURE_COUNT; ++i)
            if (id == PROP_TEXTURE[i])
                return GetResourceProperty(factory, GetTexture(c, i), out);
        return GetComponentConstant(&c->m_RenderConstants, GetMaterial(c), id, out, true);
    }

    static PropertyResult SetVertices(MeshComponent* c, zvResource::HFactory factory, const PropertyVar& value)
    {
        // The old override is kept alive until the new one proved drawable, so a refusal changes nothing.
        BufferResource* old = c->m_BufferResource;
        if (old)
            zvResource::IncRef(factory, old);
        PropertyResult r = SetResourceProperty(factory, value, BUFFER_EXT_HASH, (void**)&c->m_BufferResource);
        if (r == PROPERTY_RESULT_OK && c->m_BufferResource != old && !DeclareOverride(c))
        {
            ZV_LOG_ERROR("Error while building vertex declaration from new resource.");
            zvResource::Release(factory, c->m_BufferResource);
            c->m_BufferResource = old;
            return PROPERTY_RESULT_UNSUPPORTED_VALUE;
        }
        if (old)
            zvResource::Release(factory, old);
        if (r == PROPERTY_RESULT_OK)
            c->m_ReHash = 1;
        return r;
    }

    zvGameObject::PropertyResult CompMeshSetProperty(const ComponentSetPropertyParams& params)
    {
        MeshComponent* c = GetComponent(params.m_World, params.m_UserData);
        zvhash_t id = params.m_PropertyId;
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        if (id == PROP_VERTICES)
            return SetVertices(c, factory, params.m_Value);
        PropertyResult r = PROPERTY_RESULT_NOT_FOUND;
        if (id == PROP_MATERIAL)
            r = SetResourceProperty(factory, params.m_Value, MATERIAL_EXT_HASH, (void**)&c->m_Material);
        for (uint32_t i = 0; i < MAX_MESH_TEXTURE_COUNT && r == PROPERTY_RESULT_NOT_FOUND; ++i)
            if (id == PROP_TEXTURE[i])
                r = SetResourceProperty(factory, params.m_Value, TEXTURE_EXT_HASH, (void**)&c->m_Textures[i]);
        if (r == PROPERTY_RESULT_NOT_FOUND)
            r = SetComponentConstant(&c->m_RenderConstants, GetMaterial(c), id, params.m_Value);
        if (r == PROPERTY_RESULT_OK)
            c->m_ReHash = 1;
        return r;
    }
}
