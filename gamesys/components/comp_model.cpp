// The model component ("modelc"): a mesh over a rig scene, posed by a rig instance whose bones are game
// objects of their own. In world vertex space the rig skins every model on the CPU into one of 16
// shared dynamic vertex buffers and models of equal material, textures and constants draw together; in
// local vertex space each model draws the resource's static buffers with its world matrix.
//
// A rebuild after a reload that cannot make the new rig instance leaves the component broken but in
// place (no rig instance, no bones): it draws nothing and ignores rig messages and properties until it
// is destroyed or a later reload rebuilds it.
#include <string.h>

#include "gamesys/components/comp_model.h"
#include "gamesys/components/comp_rig.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "gamesys/proto/model_rsf.h"
#include "zvlib/object_pool.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using namespace zvVectormath;
    using namespace zvGameObject;

    // Turns the pooled models of a world into render objects once a frame. CompModelUpdate steps
    // the rigs and hands ReHash to PrepareRigDraws; CompModelRender then computes world matrices
    // and submits a list entry per drawable model. The render list calls back into
    // RenderListDispatch, which clears the arrays in ModelWorld at BEGIN, fills them per BATCH and
    // uploads the vertices at END. Creating a model or overriding a texture sets m_ReHash so that
    // m_MixedHash, the batch key, is computed again. This constant is both the number of vertex
    // buffers and the bound for an entry's m_MinorOrder.
    static const uint32_t MAX_BATCH_INDEX_COUNT = 16;

    // A component's user-data word is its index in m_Components, so a slot has to keep its index
    // for as long as the component lives. The frame loops walk m_Components.m_Objects instead and
    // need no index.
    struct ModelWorld
    {
        zvObjectPool<ModelComponent*>     m_Components;
        // Capacity is set once, to m_MaxModelCount. The batch functions test Full() before adding
        // an element and then pass the element's address to AddToRender.
        zvArray<zvRender::RenderObject>   m_RenderObjects;
        zvGraphics::HVertexDeclaration    m_VertexDeclaration;
        zvGraphics::HVertexBuffer         m_VertexBuffers[MAX_BATCH_INDEX_COUNT];
        // CPU side of m_VertexBuffers, matched index by index. BEGIN sets the size to zero, and
        // RenderBatchWorld grows the capacity when a batch needs more.
        zvArray<zvRig::RigModelVertex>    m_VertexBufferData[MAX_BATCH_INDEX_COUNT];
        // Working array lent to BuildRig and RebuildRigsOver, kept here so that it can be reused
        // between calls.
        zvArray<HInstance>                m_ScratchInstances;
        zvRig::HRigContext                m_RigContext;
        uint32_t                          m_MaxElementsVertices;
        ModelContext*                     m_Context;
    };

    // Takes the pool index that CompModelCreate stored, so it may be called only between a
    // successful create and the destroy.
    ModelComponent* GetModelComponent(void* world, uintptr_t user_data)
    {
        return ((ModelWorld*)world)->m_Components.Get((uint32_t)user_data);
    }

    // The override wins over the resource's material. Hashing, drawing and the constant functions
    // go through here so that they agree on which material is in effect.
    static zvRender::HMaterial GetMaterial(const ModelComponent* c)
    {
        return c->m_Material ? c->m_Material : c->m_Resource->m_Material;
    }

    static zvGraphics::HTexture GetTexture(const ModelComponent* c, uint32_t unit)
    {
        return c->m_Textures[unit] ? c->m_Textures[unit] : c->m_Resource->m_Textures[unit];
    }

    static void ResourceReloadedCallback(const zvResource::ResourceReloadedParams& params);

    // The rig context is made first because it is the one step that can fail here; at that point
    // nothing but the world itself has to be undone.
    zvGameObject::CreateResult CompModelNewWorld(const ComponentNewWorldParams& params)
    {
        ModelContext* context = (ModelContext*)params.m_Context;
        assert(context && "the model component type needs its context");
        ModelWorld* world = new ModelWorld();
        world->m_Context = context;
        uint32_t max = context->m_MaxModelCount;
        if (!NewRigContext(max, "model", &world->m_RigContext))
        {
            delete world;
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        world->m_Components.SetCapacity(max);
        world->m_RenderObjects.SetCapacity(max);
        // These values are what a headless world keeps: null handles tell CompModelDeleteWorld
        // that there is nothing to delete, and the largest 32-bit count stands for no practical
        // vertex limit.
        world->m_VertexDeclaration = 0;
        memset(world->m_VertexBuffers, 0, sizeof(world->m_VertexBuffers));
        world->m_MaxElementsVertices = 0xFFFFFFFF;
        // Without a render context (a headless engine) models animate and send but are not drawn.
        if (context->m_RenderContext)
        {
            zvGraphics::HContext graphics = zvRender::GetGraphicsContext(context->m_RenderContext);
            // Eight floats per vertex. The order has to match zvRig::RigModelVertex and also the
            // resource's static buffers, since both batch functions use this one declaration.
            zvGraphics::VertexElement elements[] = {
                {"position", 0, 3, zvGraphics::TYPE_FLOAT, false},
                {"texcoord0", 1, 2, zvGraphics::TYPE_FLOAT, false},
                {"normal", 2, 3, zvGraphics::TYPE_FLOAT, false},
            };
            world->m_VertexDeclaration = zvGraphics::NewVertexDeclaration(graphics, elements, 3);
            world->m_MaxElementsVertices = zvGraphics::GetMaxElementsVertices(graphics);
            // The buffers start with no storage; the END step of the dispatch gives them their
            // size and contents.
            for (uint32_t i = 0; i < MAX_BATCH_INDEX_COUNT; ++i)
                world->m_VertexBuffers[i] =
                    zvGraphics::NewVertexBuffer(graphics, 0, 0, zvGraphics::BUFFER_USAGE_DYNAMIC_DRAW);
        }
        // CompModelDeleteWorld repeats this test and passes the same function and world, so
        // registration and removal stay paired.
        if (context->m_Factory)
            zvResource::RegisterResourceReloadedCallback(context->m_Factory, ResourceReloadedCallback, world);
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    // The pool holds plain pointers and none is deleted here, so the components have to be
    // destroyed before their world.
    zvGameObject::CreateResult CompModelDeleteWorld(const ComponentDeleteWorldParams& params)
    {
        ModelWorld* world = (ModelWorld*)params.m_World;
        if (world->m_VertexDeclaration)
            zvGraphics::DeleteVertexDeclaration(world->m_VertexDeclaration);
        // Headless worlds have null entries here, hence the test for each buffer.
        for (uint32_t i = 0; i < MAX_BATCH_INDEX_COUNT; ++i)
        {
            if (world->m_VertexBuffers[i])
                zvGraphics::DeleteVertexBuffer(world->m_VertexBuffers[i]);
        }
        // Has to happen before the world is deleted, because the registered callback carries the
        // world pointer and uses its pool and rig context.
        if (world->m_Context->m_Factory)
            zvResource::UnregisterResourceReloadedCallback(world->m_Context->m_Factory, ResourceReloadedCallback, world);
        zvRig::DeleteContext(world->m_RigContext);
        delete world;
        return CREATE_RESULT_OK;
    }

    // Gets the component back from the first user pointer and lets PostAnimationDone send the
    // model's own done message. Other event types are logged and dropped, so event_data is cast
    // only after the type is known.
    static void CompModelEventCallback(zvRig::RigEventType event_type, void* event_data, void* user_data1, void*)
    {
        if (event_type != zvRig::RIG_EVENT_TYPE_COMPLETED)
        {
            ZV_LOG_ERROR("Unknown rig event received (%d).", (int)event_type);
            return;
        }
        PostAnimationDone<zvModelRSF::ModelAnimationDone>((ModelComponent*)user_data1,
                                                          (const zvRig::RigCompletedEventData*)event_data);
    }

    // The rig instance over the component's resource plays the default animation.
    static RigInstanceDesc GetRigInstanceDesc(const ModelComponent* c)
    {
        RigInstanceDesc desc;
        desc.m_MeshType = zvRig::RIG_MODEL;
        desc.m_MeshId = 0;
        // The name is read from the resource at each call, so a rebuild after a reload picks up a
        // changed default animation. A null name is replaced before hashing.
        const char* animation = c->m_Resource->m_Model->m_DefaultAnimation;
        desc.m_DefaultAnimation = zvHashString64(animation ? animation : "");
        desc.m_EventCallback = CompModelEventCallback;
        desc.m_TypeName = "model";
        desc.m_MaxCountKey = "model.max_count";
        return desc;
    }

    // Adds the model's resource, description and scratch array to the shared rig builder. False
    // makes CompModelCreate give up the component.
    static bool BuildRig(ModelWorld* world, ModelComponent* c)
    {
        return BuildRig(world->m_RigContext, c, c->m_Resource->m_RigScene, GetRigInstanceDesc(c),
                        world->m_ScratchInstances);
    }

    // Also runs after a failed BuildRig, so it has to cope with a component that has no finished
    // rig. The factory is looked up through m_Instance and the overrides and rig are released
    // through c, which is why the delete comes after them and the slot is given back last.
    static void FreeComponent(ModelWorld* world, ModelComponent* c, uint32_t index)
    {
        zvResource::HFactory factory = zvGameObject::GetFactory(c->m_Instance);
        ReleaseOverride(factory, c->m_Material);
        for (uint32_t i = 0; i < MODEL_MAX_TEXTURE_COUNT; ++i)
            ReleaseOverride(factory, c->m_Textures[i]);
        ReleaseRig(world->m_RigContext, c);
        delete c;
        world->m_Components.Free(index, true);
    }

    // Takes a pool slot, builds the rig and publishes the index. The user data is written only on
    // success; a failure after the slot was taken returns it through FreeComponent.
    zvGameObject::CreateResult CompModelCreate(const ComponentCreateParams& params)
    {
        ModelWorld* world = (ModelWorld*)params.m_World;
        uint32_t index = 0;
        ModelComponent* c = NewRigComponent(world->m_Components, "Model", params, &index);
        if (!c)
            return CREATE_RESULT_UNKNOWN_ERROR;
        if (!BuildRig(world, c))
        {
            FreeComponent(world, c, index);
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        // No batch key exists yet, so the model is marked for ReHash before its first draw.
        c->m_ReHash = 1;
        *params.m_UserData = index;
        return CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompModelDestroy(const ComponentDestroyParams& params)
    {
        ModelWorld* world = (ModelWorld*)params.m_World;
        uint32_t index = (uint32_t)*params.m_UserData;
        FreeComponent(world, world->m_Components.Get(index), index);
        return CREATE_RESULT_OK;
    }

    // CompModelRender leaves the world matrix alone until this flag is set.
    zvGameObject::CreateResult CompModelAddToUpdate(const ComponentAddToUpdateParams& params)
    {
        GetModelComponent(params.m_World, *params.m_UserData)->m_AddedToUpdate = 1;
        return CREATE_RESULT_OK;
    }

    // A batch key over what one draw shares: the material, the eight textures and the constants.
    static void ReHash(ModelComponent* c)
    {
        HashState32 state;
        zvHashInit32(&state, false);
        // The effective handle is hashed, not where it came from: a model that overrides its
        // material with M gets the same contribution as one whose resource already uses M.
        zvRender::HMaterial material = GetMaterial(c);
        zvHashUpdateBuffer32(&state, &material, sizeof(material));
        for (uint32_t i = 0; i < MODEL_MAX_TEXTURE_COUNT; ++i)
        {
            // Handles are hashed in unit order, so the same two textures in swapped units give
            // different input to the key.
            zvGraphics::HTexture texture = GetTexture(c, i);
            zvHashUpdateBuffer32(&state, &texture, sizeof(texture));
        }
        ReHashRenderConstants(&c->m_RenderConstants, &state);
        c->m_MixedHash = zvHashFinal32(&state);
        // Cleared after the key is stored; the next change of a shared input has to set it again.
        c->m_ReHash = 0;
    }

    // Rigs are stepped before the draws are prepared, so preparation sees this frame's poses. The
    // transform flag is raised only when a pose changed: the bones are game objects, and their new
    // local transforms have to reach the world transforms.
    zvGameObject::UpdateResult CompModelUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult& result)
    {
        ModelWorld* world = (ModelWorld*)params.m_World;
        zvRig::Result r = zvRig::Update(world->m_RigContext, params.m_UpdateContext->m_DT);
        PrepareRigDraws(world->m_Components.m_Objects, ReHash);
        if (r == zvRig::RESULT_UPDATED_POSE)
            result.m_TransformsUpdated = true;
        return UPDATE_RESULT_OK;
    }

    // Emits one render object per model, because each has its own world matrix; the shared batch
    // key saves no draws here. Models beyond the capacity of m_RenderObjects are skipped.
    static void RenderBatchLocal(ModelWorld* world, zvRender::HRenderContext render_context,
                                 zvRender::RenderListEntry* buf, uint32_t* begin, uint32_t* end)
    {
        ZV_PROFILE("Model", "RenderBatchLocal");
        for (uint32_t* i = begin; i != end; ++i)
        {
            ModelComponent* c = (ModelComponent*)buf[*i].m_UserData;
            const ModelResource* resource = c->m_Resource;
            // A local-space mesh set without an attachment has nothing to draw.
            if (!resource->m_VertexBuffer || world->m_RenderObjects.Full())
                continue;
            world->m_RenderObjects.SetSize(world->m_RenderObjects.Size() + 1);
            zvRender::RenderObject& ro = world->m_RenderObjects.Back();
            // The slot can still hold an object from an earlier dispatch, as BEGIN only resets the
            // size. Init clears fields that are set conditionally below, such as the index buffer.
            ro.Init();
            ro.m_VertexDeclaration = world->m_VertexDeclaration;
            ro.m_VertexBuffer = resource->m_VertexBuffer;
            ro.m_Material = GetMaterial(c);
            ro.m_PrimitiveType = zvGraphics::PRIMITIVE_TRIANGLES;
            ro.m_VertexStart = 0;
            // The same element count serves both cases; the index buffer set below decides whether
            // the draw is indexed.
            ro.m_VertexCount = resource->m_ElementCount;
            ro.m_WorldTransform = c->m_World;
            if (resource->m_IndexBuffer)
            {
                ro.m_IndexBuffer = resource->m_IndexBuffer;
                ro.m_IndexType = resource->m_IndexBufferElementType;
            }
            for (uint32_t t = 0; t < MODEL_MAX_TEXTURE_COUNT; ++t)
                ro.m_Textures[t] = GetTexture(c, t);
            EnableRenderConstants(c->m_RenderConstants, &ro);
            zvRender::AddToRender(render_context, &ro);
        }
    }

    // Merges a batch into one draw in two passes: the first sums the vertices so that space is
    // reserved once, the second skins each model straight into the array, one behind the other.
    static void RenderBatchWorld(ModelWorld* world, zvRender::HRenderContext render_context,
                                 zvRender::RenderListEntry* buf, uint32_t* begin, uint32_t* end)
    {
        ZV_PROFILE("Model", "RenderBatchWorld");
        uint32_t vertex_count = 0;
        for (uint32_t* i = begin; i != end; ++i)
            vertex_count += zvRig::GetVertexCount(((ModelComponent*)buf[*i].m_UserData)->m_RigInstance);
        // Leaving here adds neither vertices nor a render object, so an empty batch costs no slot.
        if (vertex_count == 0 || world->m_RenderObjects.Full())
            return;
        // The first entry names the buffer for the whole batch. CompModelRender keeps the value
        // below MAX_BATCH_INDEX_COUNT, which makes it a valid index.
        uint32_t batch = buf[*begin].m_MinorOrder;
        zvArray<zvRig::RigModelVertex>& vertices = world->m_VertexBufferData[batch];
        // Several batches may append to one buffer. With 300 vertices already there and a batch of
        // 120, the draw gets start 300 and count 120, and the array ends at 420.
        uint32_t first_vertex = vertices.Size();
        // Reserving has to come before End() is taken, since growth can move the storage. With
        // capacity 500 and size 450, 50 remain; a batch of 120 grows the capacity by 70 to 570.
        if (vertices.Remaining() < vertex_count)
            vertices.OffsetCapacity((int32_t)(vertex_count - vertices.Remaining()));
        zvRig::RigModelVertex* write = vertices.End();
        for (uint32_t* i = begin; i != end; ++i)
        {
            ModelComponent* c = (ModelComponent*)buf[*i].m_UserData;
            // The inverse transpose keeps normals perpendicular to their surface when the model is
            // scaled unevenly.
            Matrix4 normal = transpose(inverse(c->m_World));
            write = (zvRig::RigModelVertex*)zvRig::GenerateVertexData(world->m_RigContext, c->m_RigInstance, c->m_World,
                                                                        normal, Vector4(1.0f), zvRig::RIG_VERTEX_FORMAT_MODEL,
                                                                        write);
        }
        // The vertices were written through a raw pointer, so the array learns its new size here.
        // The next batch's start and the upload size both depend on it.
        vertices.SetSize((uint32_t)(write - vertices.Begin()));

        // The first model stands for the batch in material, textures and constants, the inputs of
        // the key its entries were grouped by. The world transform stays as Init left it, because
        // the vertices are already in world space.
        ModelComponent* first = (ModelComponent*)buf[*begin].m_UserData;
        world->m_RenderObjects.SetSize(world->m_RenderObjects.Size() + 1);
        zvRender::RenderObject& ro = world->m_RenderObjects.Back();
        ro.Init();
        ro.m_VertexDeclaration = world->m_VertexDeclaration;
        ro.m_VertexBuffer = world->m_VertexBuffers[batch];
        ro.m_Material = GetMaterial(first);
        ro.m_PrimitiveType = zvGraphics::PRIMITIVE_TRIANGLES;
        ro.m_VertexStart = first_vertex;
        ro.m_VertexCount = vertices.Size() - first_vertex;
        for (uint32_t t = 0; t < MODEL_MAX_TEXTURE_COUNT; ++t)
            ro.m_Textures[t] = GetTexture(first, t);
        EnableRenderConstants(first->m_RenderConstants, &ro);
        zvRender::AddToRender(render_context, &ro);
    }

    static void RenderListDispatch(zvRender::RenderListDispatchParams& params)
    {
        ModelWorld* world = (ModelWorld*)params.m_UserData;
        switch (params.m_Operation)
        {
        case zvRender::RENDER_LIST_OPERATION_BEGIN:
            // Sizes go to zero but the storage stays, so later dispatches can fill the arrays
            // without allocating again.
            world->m_RenderObjects.SetSize(0);
            for (uint32_t i = 0; i < MAX_BATCH_INDEX_COUNT; ++i)
                world->m_VertexBufferData[i].SetSize(0);
            break;
        case zvRender::RENDER_LIST_OPERATION_BATCH:
        {
            ZV_PROFILE("Model", "RenderBatch");
            ModelComponent* first = (ModelComponent*)params.m_Buf[*params.m_Begin].m_UserData;
            if (zvRender::GetMaterialVertexSpace(first->m_Resource->m_Material) ==
                zvRenderRSF::MaterialDesc::VERTEX_SPACE_LOCAL)
                RenderBatchLocal(world, params.m_Context, params.m_Buf, params.m_Begin, params.m_End);
            else
                RenderBatchWorld(world, params.m_Context, params.m_Buf, params.m_Begin, params.m_End);
            break;
        }
        case zvRender::RENDER_LIST_OPERATION_END:
        {
            // The render objects added so far only name a device buffer and a vertex range; the
            // contents arrive here, in one upload per used buffer after the last batch has
            // appended.
            uint32_t total = 0;
            for (uint32_t i = 0; i < MAX_BATCH_INDEX_COUNT; ++i)
            {
                zvArray<zvRig::RigModelVertex>& vertices = world->m_VertexBufferData[i];
                // No draw of this dispatch refers to an unused buffer, so its old contents can
                // stay.
                if (vertices.Empty())
                    continue;
                uint32_t bytes = vertices.Size() * sizeof(zvRig::RigModelVertex);
                zvGraphics::SetVertexBufferData(world->m_VertexBuffers[i], bytes, vertices.Begin(),
                                                zvGraphics::BUFFER_USAGE_DYNAMIC_DRAW);
                total += bytes;
            }
            ZV_COUNTER("ModelVertexBuffer", total);
            break;
        }
        }
    }

    zvGameObject::UpdateResult CompModelRender(const ComponentsRenderParams& params)
    {
        ModelWorld* world = (ModelWorld*)params.m_World;
        zvRender::HRenderContext render_context = world->m_Context->m_RenderContext;
        zvArray<ModelComponent*>& components = world->m_Components.m_Objects;
        {
            ZV_PROFILE("Model", "UpdateTransforms");
            // Runs before the early return below, so m_World is current in a headless engine too.
            // A disabled, not yet added or rigless model keeps its last matrix.
            for (uint32_t i = 0; i < components.Size(); ++i)
            {
                ModelComponent* c = components[i];
                if (c->m_Enabled && c->m_AddedToUpdate && c->m_RigInstance && zvRig::IsValid(c->m_RigInstance))
                    c->m_World = ComponentWorldMatrix(c->m_Instance, c->m_Transform);
            }
        }
        if (!render_context || components.Empty())
            return UPDATE_RESULT_OK;

        // Reserves an entry for each pooled model; the submit passes the real end, so skipped
        // models leave no gaps.
        zvRender::RenderListEntry* entries = zvRender::RenderListAlloc(render_context, components.Size());
        zvRender::HRenderListDispatch dispatch = zvRender::RenderListMakeDispatch(render_context, RenderListDispatch, world);
        zvRender::RenderListEntry* write = entries;
        uint32_t batch = 0;
        uint32_t batch_vertices = 0;
        for (uint32_t i = 0; i < components.Size(); ++i)
        {
            ModelComponent* c = components[i];
            // The rig instance is used below without a null test, so m_DoRender may be set only on
            // a component that has one.
            if (!c->m_DoRender)
                continue;
            // A batch index holds at most the device's recommended vertex count per draw; past the last
            // index everything shares it.
            uint32_t count = zvRig::GetVertexCount(c->m_RigInstance);
            // With a limit of 65536, models of 30000, 30000 and 10000 vertices get index 0, 0 and
            // 1: the third would reach 70000, so the count restarts and becomes 10000. A sum equal
            // to the limit also moves on. The 64-bit addition cannot wrap when the limit is
            // 0xFFFFFFFF.
            if ((uint64_t)batch_vertices + count >= world->m_MaxElementsVertices)
            {
                batch = batch + 1 < MAX_BATCH_INDEX_COUNT ? batch + 1 : MAX_BATCH_INDEX_COUNT - 1;
                batch_vertices = 0;
            }
            batch_vertices += count;
            FillWorldRenderListEntry(write, c->m_World, c, c->m_MixedHash, GetMaterial(c), dispatch);
            // Set after the helper, which is not told the batch index.
            write->m_MinorOrder = batch;
            ++write;
        }
        zvRender::RenderListSubmit(render_context, entries, write);
        return UPDATE_RESULT_OK;
    }

    // Enable and disable go to the shared rig code first; anything else needs a descriptor, which
    // identifies the type by pointer. Messages that are not recognised are ignored and still
    // return OK.
    zvGameObject::UpdateResult CompModelOnMessage(const ComponentOnMessageParams& params)
    {
        ModelComponent* c = GetModelComponent(params.m_World, *params.m_UserData);
        zvMessage::Message* m = params.m_Message;
        if (OnRigEnableMessage(c, m) || !m->m_Descriptor)
            return UPDATE_RESULT_OK;
        const zvRSF::Descriptor* desc = (const zvRSF::Descriptor*)m->m_Descriptor;
        // The data is cast to the described struct below, so a shorter message has to be turned
        // away first.
        if (m->m_DataSize < desc->m_Size)
        {
            LogMessageError(m, "The message is too short (%u bytes).", m->m_DataSize);
            return UPDATE_RESULT_OK;
        }
        if (desc == zvModelRSF::ModelPlayAnimation::m_RSFDescriptor)
        {
            PlayRigAnimation(c, m, *(const zvModelRSF::ModelPlayAnimation*)m->m_Data);
        }
        else if (desc == zvModelRSF::ModelCancelAnimation::m_RSFDescriptor)
        {
            CancelRigAnimation(c);
        }
        else if (desc == zvGameSystemRSF::SetConstant::m_RSFDescriptor)
        {
            const zvGameSystemRSF::SetConstant* msg = (const zvGameSystemRSF::SetConstant*)m->m_Data;
            SetRigConstantMessage(c, GetMaterial(c), m, msg->m_NameHash, msg->m_Value);
        }
        else if (desc == zvGameSystemRSF::ResetConstant::m_RSFDescriptor ||
                 desc == zvModelRSF::ResetConstant::m_RSFDescriptor)
        {
            // Both reset messages are read through one struct, which relies on m_NameHash having
            // the same place in each.
            ResetRigConstant(c, ((const zvGameSystemRSF::ResetConstant*)m->m_Data)->m_NameHash);
        }
        return UPDATE_RESULT_OK;
    }

    // Tries the shared rig properties, then the texture units, then the material's constants.
    // NOT_FOUND from the first step means "not mine"; any other result, errors included, ends the
    // search.
    zvGameObject::PropertyResult CompModelGetProperty(const ComponentGetPropertyParams& params, PropertyDesc& out)
    {
        ModelComponent* c = GetModelComponent(params.m_World, *params.m_UserData);
        zvhash_t id = params.m_PropertyId;
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        PropertyResult r = GetRigProperty(c, factory, GetMaterial(c), id, out);
        if (r != PROPERTY_RESULT_NOT_FOUND)
            return r;
        for (uint32_t i = 0; i < MODEL_MAX_TEXTURE_COUNT; ++i)
        {
            if (id == PROP_TEXTURE[i])
                return GetResourceProperty(factory, GetTexture(c, i), out);
        }
        return GetRigConstant(c, GetMaterial(c), id, out);
    }

    // Follows the same order as CompModelGetProperty, so an id resolves to the same thing for
    // reading and writing.
    zvGameObject::PropertyResult CompModelSetProperty(const ComponentSetPropertyParams& params)
    {
        ModelComponent* c = GetModelComponent(params.m_World, *params.m_UserData);
        zvhash_t id = params.m_PropertyId;
        const PropertyVar& value = params.m_Value;
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        PropertyResult r = SetRigProperty(c, factory, id, value, "model");
        if (r != PROPERTY_RESULT_NOT_FOUND)
            return r;
        for (uint32_t i = 0; i < MODEL_MAX_TEXTURE_COUNT; ++i)
        {
            if (id == PROP_TEXTURE[i])
            {
                r = SetResourceProperty(factory, value, TEXTURE_EXT_HASH, (void**)&c->m_Textures[i]);
                // The texture is part of the batch key. After a failed set the key is left as it
                // was.
                if (r == PROPERTY_RESULT_OK)
                    c->m_ReHash = 1;
                return r;
            }
        }
        return SetRigConstant(c, GetMaterial(c), id, value);
    }

    // Rebuilds every component over the reloaded resource (a failure leaves it broken, see the top of the
    // file).
    static void ResourceReloadedCallback(const zvResource::ResourceReloadedParams& params)
    {
        // GetRigInstanceDesc is passed as a function because the description depends on each
        // component's own resource.
        ModelWorld* world = (ModelWorld*)params.m_UserData;
        RebuildRigsOver(world->m_Components.m_Objects, params.m_Resource->m_Resource, world->m_RigContext,
                        world->m_ScratchInstances, GetRigInstanceDesc);
    }
}
