// The spine model component ("spinemodelc"): a 2D skeletal animation drawn from the attachments of a
// rig scene with its texture set. Bones are game objects as for models; skins, per-slot skin changes,
// inverse-kinematics targets that follow a game object or a position, and keyframe events delivered as
// "spine_event" messages. All spine models of a collection share one vertex buffer.
//
// A rebuild after a reload that the rig refuses leaves the component in place without rig instance or
// bones: it draws nothing and ignores rig messages until destroyed or rebuilt by a later reload.
#include <string.h>

#include "gamesys/components/comp_rig.h"
#include "gamesys/components/comp_spine_model.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/resources/res_textureset.h"
#include "zvlib/object_pool.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using namespace zvVectormath;
    using namespace zvGameObject;

    // The per-collection state behind every function here. A component is reached by its pool
    // index, which the engine hands back as user data. The render objects and vertex array are
    // emptied at the start of a render list dispatch, gain one entry and one run of vertices per
    // batch, and are uploaded or read from there, so neither holds anything meaningful between
    // component updates.
    struct SpineModelWorld
    {
        // The pool stores pointers, so freeing a slot does not delete the record; FreeComponent
        // does both. Update and render walk the pool's m_Objects array directly.
        zvObjectPool<SpineModelComponent*>  m_Components;
        // Sized once for the maximum count and not grown, because the address of each element is
        // passed to the renderer.
        zvArray<zvRender::RenderObject>     m_RenderObjects;
        zvGraphics::HVertexDeclaration      m_VertexDeclaration;
        zvGraphics::HVertexBuffer           m_VertexBuffer;
        // CPU-side copy of the shared vertex buffer. Unlike the render objects it may grow while
        // batches are built.
        zvArray<zvRig::RigSpineModelVertex> m_VertexBufferData;
        zvArray<HInstance>                  m_ScratchInstances;
        zvRig::HRigContext                  m_RigContext;
        SpineModelContext*                  m_Context;
    };

    SpineModelComponent* GetSpineModelComponent(void* world, uintptr_t user_data)
    {
        return ((SpineModelWorld*)world)->m_Components.Get((uint32_t)user_data);
    }

    // A material set on the component takes precedence over the one in its resource. Hashing,
    // drawing and the constant functions must all ask here, or a component could be batched under
    // one material and drawn with another.
    static zvRender::HMaterial GetMaterial(const SpineModelComponent* c)
    {
        return c->m_Material ? c->m_Material : c->m_Resource->m_Material;
    }

    static void ResourceReloadedCallback(const zvResource::ResourceReloadedParams& params);

    zvGameObject::CreateResult CompSpineModelNewWorld(const ComponentNewWorldParams& params)
    {
        SpineModelContext* context = (SpineModelContext*)params.m_Context;
        assert(context && "the spine model component type needs its context");
        SpineModelWorld* world = new SpineModelWorld();
        world->m_Context = context;
        uint32_t max = context->m_MaxSpineModelCount;
        // Created before anything else that needs releasing, so on failure deleting the world is
        // enough.
        if (!NewRigContext(max, "spine", &world->m_RigContext))
        {
            delete world;
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        world->m_Components.SetCapacity(max);
        world->m_RenderObjects.SetCapacity(max);
        // These stay zero when there is no render context, and CompSpineModelDeleteWorld passes
        // them on as they are.
        world->m_VertexDeclaration = 0;
        world->m_VertexBuffer = 0;
        // A starting guess of four vertices per component, so a maximum of 128 gives room for 512.
        // RenderBatch enlarges it when real meshes need more.
        world->m_VertexBufferData.SetCapacity(4 * max);
        // Without a render context the world still animates rigs and sends events; only the
        // graphics objects are left out, and CompSpineModelRender returns before it builds a
        // render list.
        if (context->m_RenderContext)
        {
            zvGraphics::HContext graphics = zvRender::GetGraphicsContext(context->m_RenderContext);
            // Describes the bytes of one RigSpineModelVertex as they are uploaded: 3 + 2 + 4
            // floats, 36 bytes in all. Order and types must stay in step with that struct and with
            // the vertex format given to GenerateVertexData.
            zvGraphics::VertexElement elements[] = {
                {"position", 0, 3, zvGraphics::TYPE_FLOAT, false},
                {"texcoord0", 1, 2, zvGraphics::TYPE_FLOAT, true},
                {"color", 2, 4, zvGraphics::TYPE_FLOAT, true},
            };
            world->m_VertexDeclaration = zvGraphics::NewVertexDeclaration(graphics, elements, 3);
            // Starts with no storage; each dispatch supplies the size and data when it ends.
            world->m_VertexBuffer = zvGraphics::NewVertexBuffer(graphics, 0, 0, zvGraphics::BUFFER_USAGE_DYNAMIC_DRAW);
        }
        if (context->m_Factory)
            zvResource::RegisterResourceReloadedCallback(context->m_Factory, ResourceReloadedCallback, world);
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    // Tears down what CompSpineModelNewWorld made. Components are not freed here: each goes
    // through CompSpineModelDestroy, which needs the rig context still alive.
    zvGameObject::CreateResult CompSpineModelDeleteWorld(const ComponentDeleteWorldParams& params)
    {
        SpineModelWorld* world = (SpineModelWorld*)params.m_World;
        DeleteDeviceBuffers(world->m_VertexDeclaration, world->m_VertexBuffer, 0);
        // Must name the same function and world pointer as the registration, and must come before
        // the delete, or a later reload would call back with a freed world.
        if (world->m_Context->m_Factory)
            zvResource::UnregisterResourceReloadedCallback(world->m_Context->m_Factory, ResourceReloadedCallback, world);
        zvRig::DeleteContext(world->m_RigContext);
        delete world;
        return CREATE_RESULT_OK;
    }

    // Receives the rig's events for one component, which the rig passes back as the first user
    // pointer. A completed animation goes through the shared PostAnimationDone; a keyframe is
    // copied field by field into a SpineEvent message.
    static void CompSpineModelEventCallback(zvRig::RigEventType event_type, void* event_data, void* user_data1, void*)
    {
        SpineModelComponent* c = (SpineModelComponent*)user_data1;
        if (event_type == zvRig::RIG_EVENT_TYPE_COMPLETED)
        {
            PostAnimationDone<zvGameSystemRSF::SpineAnimationDone>(c, (const zvRig::RigCompletedEventData*)event_data);
        }
        else if (event_type == zvRig::RIG_EVENT_TYPE_KEYFRAME)
        {
            zvMessage::URL sender;
            // Without a URL for the component there is no sender and no fallback receiver, so the
            // event is dropped.
            if (!GetComponentURL(c->m_Instance, c->m_ComponentIndex, &sender))
                return;
            // Events go to the listener (not to its completion function) while one is set, else to the
            // spine model's own game object.
            zvMessage::URL receiver = c->m_Listener;
            receiver.m_FunctionRef = 0;
            if (!zvMessage::IsSocketValid(receiver.m_Socket))
            {
                // The sender URL names this component. Clearing the fragment widens the address to
                // the whole game object.
                receiver = sender;
                receiver.m_Fragment = 0;
            }
            const zvRig::RigKeyframeEventData* keyframe = (const zvRig::RigKeyframeEventData*)event_data;
            zvGameSystemRSF::SpineEvent message;
            // The struct is posted as raw bytes, so padding and any field not assigned below are
            // zeroed first.
            memset(&message, 0, sizeof(message));
            message.m_EventId = keyframe->m_EventId;
            message.m_AnimationId = keyframe->m_AnimationId;
            message.m_T = keyframe->m_T;
            message.m_BlendWeight = keyframe->m_BlendWeight;
            message.m_Integer = keyframe->m_Integer;
            message.m_Float = keyframe->m_Float;
            message.m_String = keyframe->m_String;
            const zvRSF::Descriptor* desc = zvGameSystemRSF::SpineEvent::m_RSFDescriptor;
            // The descriptor travels with the message so that the receiver can decode the data. A
            // failed post is logged and the event is lost; animation carries on.
            if (zvMessage::Post(&sender, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, &message, sizeof(message),
                                0) != zvMessage::RESULT_OK)
                ZV_LOG_ERROR("Could not send spine_event to listener.");
        }
        else
        {
            ZV_LOG_ERROR("Unknown rig event received (%d).", (int)event_type);
        }
    }

    // Built afresh from the current resource on each call, so a rebuild after a reload picks up a
    // changed skin or default animation. Skin and animation names are hashed because the rig looks
    // them up by hash.
    static RigInstanceDesc GetRigInstanceDesc(const SpineModelComponent* c)
    {
        RigInstanceDesc desc;
        desc.m_MeshType = zvRig::RIG_SPINE;
        desc.m_MeshId = zvHashString64(c->m_Resource->m_Model->m_Skin);
        desc.m_DefaultAnimation = zvHashString64(c->m_Resource->m_Model->m_DefaultAnimation);
        desc.m_EventCallback = CompSpineModelEventCallback;
        desc.m_TypeName = "spine model";
        desc.m_MaxCountKey = "spine.max_count";
        return desc;
    }

    // Passes this component type's scene and description to the shared five-argument BuildRig. On
    // false the caller still owns the component and must free it.
    static bool BuildRig(SpineModelWorld* world, SpineModelComponent* c)
    {
        return BuildRig(world->m_RigContext, c, c->m_Resource->m_RigScene, GetRigInstanceDesc(c),
                        world->m_ScratchInstances);
    }

    // Releases a component in dependency order: the material override needs the instance to find
    // the factory, the rig must go while the record it points back to still exists, and the slot
    // is given up last. It also serves CompSpineModelCreate after a failed BuildRig, so it has to
    // accept a component without a rig instance. The index must be the slot that holds c.
    static void FreeComponent(SpineModelWorld* world, SpineModelComponent* c, uint32_t index)
    {
        ReleaseOverride(zvGameObject::GetFactory(c->m_Instance), c->m_Material);
        ReleaseRig(world->m_RigContext, c);
        delete c;
        world->m_Components.Free(index, true);
    }

    zvGameObject::CreateResult CompSpineModelCreate(const ComponentCreateParams& params)
    {
        SpineModelWorld* world = (SpineModelWorld*)params.m_World;
        uint32_t index = 0;
        // On null no slot is held, so there is nothing to undo, unlike the failure below.
        SpineModelComponent* c = NewRigComponent(world->m_Components, "Spine Model", params, &index);
        if (!c)
            return CREATE_RESULT_UNKNOWN_ERROR;
        if (!BuildRig(world, c))
        {
            FreeComponent(world, c, index);
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        // Requests the first batch hash instead of computing it here; ReHash clears the flag once
        // m_MixedHash is set.
        c->m_ReHash = 1;
        *params.m_UserData = index;
        return CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompSpineModelDestroy(const ComponentDestroyParams& params)
    {
        SpineModelWorld* world = (SpineModelWorld*)params.m_World;
        uint32_t index = (uint32_t)*params.m_UserData;
        FreeComponent(world, world->m_Components.Get(index), index);
        return CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompSpineModelAddToUpdate(const ComponentAddToUpdateParams& params)
    {
        GetSpineModelComponent(params.m_World, *params.m_UserData)->m_AddedToUpdate = 1;
        return CREATE_RESULT_OK;
    }

    // Computes the batch key from everything RenderBatch later takes from the first component
    // only: material, texture set, blend mode and render constants. Any new draw state must be
    // added here too, or components that differ in it would be drawn alike. For example, two
    // models of one scene get different keys when one overrides its material, and so end up in
    // separate draw calls.
    static void ReHash(SpineModelComponent* c)
    {
        HashState32 state;
        zvHashInit32(&state, false);
        ReHashDrawState(&state, GetMaterial(c), c->m_Resource->m_RigScene->m_TextureSet,
                        (uint32_t)c->m_Resource->m_Model->m_BlendMode);
        ReHashRenderConstants(&c->m_RenderConstants, &state);
        c->m_MixedHash = zvHashFinal32(&state);
        c->m_ReHash = 0;
    }

    zvGameObject::UpdateResult CompSpineModelUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult& result)
    {
        SpineModelWorld* world = (SpineModelWorld*)params.m_World;
        // Advances all rigs of the world together, before the draw preparation that depends on
        // their state.
        zvRig::Result r = zvRig::Update(world->m_RigContext, params.m_UpdateContext->m_DT);
        PrepareRigDraws(world->m_Components.m_Objects, ReHash);
        // Bones are game objects, so a new pose has moved instances; the flag tells the engine
        // that transforms changed during this update.
        if (r == zvRig::RESULT_UPDATED_POSE)
            result.m_TransformsUpdated = true;
        return UPDATE_RESULT_OK;
    }

    // Turns one run of equal-key entries into one render object, that is, one draw call. The range
    // holds indices into buf, whose user data is the component set in CompSpineModelRender. It
    // must not be empty, since the first entry supplies the draw state.
    static void RenderBatch(SpineModelWorld* world, zvRender::HRenderContext render_context,
                            zvRender::RenderListEntry* buf, uint32_t* begin, uint32_t* end)
    {
        ZV_PROFILE("SpineModel", "RenderBatch");
        // Growing the array could move render objects whose addresses were already handed out, so
        // a batch beyond the capacity is not drawn.
        if (world->m_RenderObjects.Full())
            return;
        // Counting first lets the array grow at most once, before any pointer into it is taken.
        uint32_t vertex_count = 0;
        for (uint32_t* i = begin; i != end; ++i)
            vertex_count += zvRig::GetVertexCount(((SpineModelComponent*)buf[*i].m_UserData)->m_RigInstance);
        zvArray<zvRig::RigSpineModelVertex>& vertices = world->m_VertexBufferData;
        uint32_t first_vertex = vertices.Size();
        // Grows by just the shortfall: with room for 10 vertices and 34 needed, the capacity rises
        // by 24.
        if (vertices.Remaining() < vertex_count)
            vertices.OffsetCapacity((int32_t)(vertex_count - vertices.Remaining()));
        // Taken after the growth, which may have moved the storage. Vertices are written into
        // spare capacity, past the current size.
        zvRig::RigSpineModelVertex* write = vertices.End();
        for (uint32_t* i = begin; i != end; ++i)
        {
            SpineModelComponent* c = (SpineModelComponent*)buf[*i].m_UserData;
            // Each component's own world matrix is applied to its vertices here, which is what
            // lets models at different places share a draw call. The colour passed in is plain
            // white. The returned pointer is where the next component continues.
            write = (zvRig::RigSpineModelVertex*)zvRig::GenerateVertexData(
                world->m_RigContext, c->m_RigInstance, c->m_World, Matrix4::identity(), Vector4(1.0f),
                zvRig::RIG_VERTEX_FORMAT_SPINE, write);
        }
        // Makes the vertices written above part of the array. Starting at 40 and writing 60 gives
        // a size of 100, and the render object below then covers 60 vertices from vertex 40.
        vertices.SetSize((uint32_t)(write - vertices.Begin()));

        SpineModelComponent* first = (SpineModelComponent*)buf[*begin].m_UserData;
        world->m_RenderObjects.SetSize(world->m_RenderObjects.Size() + 1);
        zvRender::RenderObject& ro = world->m_RenderObjects.Back();
        // The slot may still hold values from an earlier dispatch, as setting the size does not
        // reset the element.
        ro.Init();
        ro.m_VertexDeclaration = world->m_VertexDeclaration;
        ro.m_VertexBuffer = world->m_VertexBuffer;
        ro.m_PrimitiveType = zvGraphics::PRIMITIVE_TRIANGLES;
        // Counted in vertices, not bytes, because all batches share one buffer. The buffer gets
        // its contents only when the dispatch ends.
        ro.m_VertexStart = first_vertex;
        ro.m_VertexCount = vertices.Size() - first_vertex;
        // Blend modes (alpha, add, multiply) were checked when the resource was made.
        SetBatchDrawState(&ro, GetMaterial(first), first->m_Resource->m_RigScene->m_TextureSet->m_Texture,
                          first->m_RenderConstants, (uint32_t)first->m_Resource->m_Model->m_BlendMode);
        zvRender::AddToRender(render_context, &ro);
    }

    // Called by the render list with begin, then once per batch, then end. Batches only append to
    // the CPU array; the upload waits for the end, so one transfer serves them all.
    static void RenderListDispatch(zvRender::RenderListDispatchParams& params)
    {
        SpineModelWorld* world = (SpineModelWorld*)params.m_UserData;
        switch (params.m_Operation)
        {
        case zvRender::RENDER_LIST_OPERATION_BEGIN:
            // Drops the previous contents so that the driver need not keep them for the coming
            // upload.
            zvGraphics::SetVertexBufferData(world->m_VertexBuffer, 0, 0, zvGraphics::BUFFER_USAGE_STATIC_DRAW);
            // Setting the sizes to zero keeps the capacity, so a steady scene does not allocate
            // again.
            world->m_RenderObjects.SetSize(0);
            world->m_VertexBufferData.SetSize(0);
            break;
        case zvRender::RENDER_LIST_OPERATION_BATCH:
            RenderBatch(world, params.m_Context, params.m_Buf, params.m_Begin, params.m_End);
            break;
        case zvRender::RENDER_LIST_OPERATION_END:
        {
            uint32_t bytes = world->m_VertexBufferData.Size() * sizeof(zvRig::RigSpineModelVertex);
            zvGraphics::SetVertexBufferData(world->m_VertexBuffer, bytes, world->m_VertexBufferData.Begin(),
                                            zvGraphics::BUFFER_USAGE_STATIC_DRAW);
            ZV_COUNTER("SpineVertexBuffer", bytes);
            break;
        }
        }
    }

    zvGameObject::UpdateResult CompSpineModelRender(const ComponentsRenderParams& params)
    {
        SpineModelWorld* world = (SpineModelWorld*)params.m_World;
        zvRender::HRenderContext render_context = world->m_Context->m_RenderContext;
        zvArray<SpineModelComponent*>& components = world->m_Components.m_Objects;
        {
            ZV_PROFILE("SpineModel", "UpdateTransforms");
            // World matrices must be current before the entries are filled, since both the entries
            // and GenerateVertexData read m_World. Components that are disabled, not yet added to
            // update or without a rig keep their old matrix.
            for (uint32_t i = 0; i < components.Size(); ++i)
            {
                SpineModelComponent* c = components[i];
                if (c->m_Enabled && c->m_AddedToUpdate && c->m_RigInstance)
                    c->m_World = ComponentWorldMatrix(c->m_Instance, c->m_Transform);
            }
        }
        // With no components there is also no need to allocate or submit an empty list.
        if (!render_context || components.Empty())
            return UPDATE_RESULT_OK;
        // Reserves room for every component. Skipped ones leave the tail unused, and write marks
        // the real end: of 10 components with 3 skipped, 7 entries are submitted.
        zvRender::RenderListEntry* entries = zvRender::RenderListAlloc(render_context, components.Size());
        zvRender::HRenderListDispatch dispatch = zvRender::RenderListMakeDispatch(render_context, RenderListDispatch, world);
        zvRender::RenderListEntry* write = entries;
        for (uint32_t i = 0; i < components.Size(); ++i)
        {
            SpineModelComponent* c = components[i];
            if (!c->m_DoRender || !c->m_Enabled)
                continue;
            // The component pointer comes back in RenderBatch as user data, and m_MixedHash
            // decides which neighbours may be batched together.
            FillWorldRenderListEntry(write++, c->m_World, c, c->m_MixedHash, GetMaterial(c), dispatch);
        }
        zvRender::RenderListSubmit(render_context, entries, write);
        return UPDATE_RESULT_OK;
    }

    // Handles enable and disable first, then messages that carry a descriptor; others are ignored.
    // A bad message is logged and still answered with OK, so one faulty sender does not fail the
    // update of the collection.
    zvGameObject::UpdateResult CompSpineModelOnMessage(const ComponentOnMessageParams& params)
    {
        SpineModelComponent* c = GetSpineModelComponent(params.m_World, *params.m_UserData);
        zvMessage::Message* m = params.m_Message;
        if (OnRigEnableMessage(c, m) || !m->m_Descriptor)
            return UPDATE_RESULT_OK;
        const zvRSF::Descriptor* desc = (const zvRSF::Descriptor*)m->m_Descriptor;
        // Checked once, ahead of all the casts below: the data must hold at least the fixed part
        // of the message struct. A longer message is accepted.
        if (m->m_DataSize < desc->m_Size)
        {
            LogMessageError(m, "The message is too short (%u bytes).", m->m_DataSize);
            return UPDATE_RESULT_OK;
        }
        // Types are told apart by the address of their descriptor, not by name.
        if (desc == zvGameSystemRSF::SpinePlayAnimation::m_RSFDescriptor)
        {
            const zvGameSystemRSF::SpinePlayAnimation* msg = (const zvGameSystemRSF::SpinePlayAnimation*)m->m_Data;
            // The playback indexes the rig's seven modes: anything else is refused here.
            if (msg->m_Playback >= zvRig::PLAYBACK_COUNT)
            {
                LogMessageError(m, "Unknown playback %u.", msg->m_Playback);
                return UPDATE_RESULT_OK;
            }
            PlayRigAnimation(c, m, *msg);
        }
        else if (desc == zvGameSystemRSF::SpineCancelAnimation::m_RSFDescriptor)
        {
            CancelRigAnimation(c);
        }
        else if (desc == zvGameSystemRSF::SetConstantSpineModel::m_RSFDescriptor)
        {
            const zvGameSystemRSF::SetConstantSpineModel* msg = (const zvGameSystemRSF::SetConstantSpineModel*)m->m_Data;
            // The constant is resolved against the material in effect, so with an override set it
            // must exist in the override.
            SetRigConstantMessage(c, GetMaterial(c), m, msg->m_NameHash, msg->m_Value);
        }
        else if (desc == zvGameSystemRSF::ResetConstantSpineModel::m_RSFDescriptor)
        {
            ResetRigConstant(c, ((const zvGameSystemRSF::ResetConstantSpineModel*)m->m_Data)->m_NameHash);
        }
        return UPDATE_RESULT_OK;
    }

    void CompSpineModelOnReload(const ComponentOnReloadParams& params)
    {
        SpineModelWorld* world = (SpineModelWorld*)params.m_World;
        SpineModelComponent* c = GetSpineModelComponent(world, *params.m_UserData);
        // Has to come first: the scene and the description passed to RebuildRig are both read
        // through m_Resource.
        c->m_Resource = (SpineModelResource*)params.m_Resource;
        RebuildRig(world->m_RigContext, c, c->m_Resource->m_RigScene, GetRigInstanceDesc(c), world->m_ScratchInstances);
    }

    // Looks among the shared rig properties first and then among the material's constants. Only
    // "not found" moves on to the second step; any other result, errors included, is final. A
    // constant with the same name as a rig property is therefore hidden by it.
    zvGameObject::PropertyResult CompSpineModelGetProperty(const ComponentGetPropertyParams& params, PropertyDesc& out)
    {
        SpineModelComponent* c = GetSpineModelComponent(params.m_World, *params.m_UserData);
        PropertyResult r =
            GetRigProperty(c, zvGameObject::GetFactory(params.m_Instance), GetMaterial(c), params.m_PropertyId, out);
        if (r != PROPERTY_RESULT_NOT_FOUND)
            return r;
        return GetRigConstant(c, GetMaterial(c), params.m_PropertyId, out);
    }

    // Searches in the same order as CompSpineModelGetProperty, so a name refers to the same thing
    // when read and when written.
    zvGameObject::PropertyResult CompSpineModelSetProperty(const ComponentSetPropertyParams& params)
    {
        SpineModelComponent* c = GetSpineModelComponent(params.m_World, *params.m_UserData);
        PropertyResult r =
            SetRigProperty(c, zvGameObject::GetFactory(params.m_Instance), params.m_PropertyId, params.m_Value, "spine model");
        if (r != PROPERTY_RESULT_NOT_FOUND)
            return r;
        return SetRigConstant(c, GetMaterial(c), params.m_PropertyId, params.m_Value);
    }

    // False when the component has no rig instance or the rig does not accept the skin.
    bool CompSpineModelSetSkin(SpineModelComponent* c, zvhash_t skin_id)
    {
        return c->m_RigInstance && zvRig::SetMesh(c->m_RigInstance, skin_id) == zvRig::RESULT_OK;
    }

    // Like CompSpineModelSetSkin, but takes the attachment of a single slot from the given skin
    // and leaves the other slots alone.
    bool CompSpineModelSetSkinSlot(SpineModelComponent* c, zvhash_t skin_id, zvhash_t slot_id)
    {
        return c->m_RigInstance && zvRig::SetMeshSlot(c->m_RigInstance, skin_id, slot_id) == zvRig::RESULT_OK;
    }

    // The inverse of the spine model's world placement (its game object's times its own), which takes
    // world positions into the model's space.
    static Matrix4 ModelFromWorld(const SpineModelComponent* c)
    {
        // Computed on demand because m_World is refreshed only in CompSpineModelRender and can lag
        // behind the object. For an unrotated, unscaled model at (10, 0, 0), the world point (13,
        // 2, 0) becomes (3, 2, 0).
        return inverse(ComponentWorldMatrix(c->m_Instance, c->m_Transform));
    }

    // Gives the rig the followed object's position in model space. The object is looked up by
    // identifier on each call, because it may have been deleted since the target was set and a
    // stored handle would then be stale.
    static Vector3 UpdateIKInstanceCallback(zvRig::IKTarget* target)
    {
        SpineModelComponent* c = (SpineModelComponent*)target->m_UserPtr;
        HInstance followed = zvGameObject::GetInstanceFromIdentifier(zvGameObject::GetCollection(c->m_Instance),
                                                                     target->m_UserHash);
        if (!followed)
        {
            ZV_LOG_ERROR("Could not get IK position for target %s, removed?", zvHashReverseSafe64(target->m_UserHash));
            // Removing the callback stops the error from repeating on later calls, and a mix of
            // zero takes away the target's influence. Following resumes only when a target is set
            // again.
            target->m_Callback = 0;
            target->m_Mix = 0.0f;
            return Vector3(0.0f);
        }
        return (ModelFromWorld(c) * zvGameObject::GetWorldPosition(followed)).getXYZ();
    }

    static Vector3 UpdateIKPositionCallback(zvRig::IKTarget* target)
    {
        SpineModelComponent* c = (SpineModelComponent*)target->m_UserPtr;
        // The stored position is a vector; as a Point3 it also receives the translation of the
        // matrix, which a plain vector would not.
        return (ModelFromWorld(c) * Point3(target->m_Position)).getXYZ();
    }

    // Only the constraint is checked here. An identifier without a game object still returns true
    // and comes to light in UpdateIKInstanceCallback.
    bool CompSpineModelSetIKTargetInstance(SpineModelComponent* c, zvhash_t constraint_id, float mix,
                                           zvhash_t instance_id)
    {
        // Null both when the component has no rig instance and when the rig has no such
        // constraint.
        zvRig::IKTarget* target = c->m_RigInstance ? zvRig::GetIKTarget(c->m_RigInstance, constraint_id) : 0;
        if (!target)
            return false;
        target->m_Mix = mix;
        target->m_Callback = UpdateIKInstanceCallback;
        // A raw pointer held by the rig instance, valid because FreeComponent releases the rig
        // before it deletes the component.
        target->m_UserPtr = c;
        target->m_UserHash = instance_id;
        return true;
    }

    // Takes a world position and stores it unconverted. UpdateIKPositionCallback converts it on
    // each call, so the target stays put in the world while the model moves.
    bool CompSpineModelSetIKTargetPosition(SpineModelComponent* c, zvhash_t constraint_id, const Vector3& position,
                                           float mix)
    {
        zvRig::IKTarget* target = c->m_RigInstance ? zvRig::GetIKTarget(c->m_RigInstance, constraint_id) : 0;
        if (!target)
            return false;
        target->m_Mix = mix;
        target->m_Position = position;
        target->m_Callback = UpdateIKPositionCallback;
        target->m_UserPtr = c;
        // This callback does not use the identifier; clearing it drops one left by an earlier
        // followed object.
        target->m_UserHash = 0;
        return true;
    }

    bool CompSpineModelResetIKTarget(SpineModelComponent* c, zvhash_t constraint_id)
    {
        return c->m_RigInstance && zvRig::ResetIKTarget(c->m_RigInstance, constraint_id);
    }

    // Complements CompSpineModelOnReload, which deals with the component's own resource. Here the
    // factory reports any reloaded resource, and RebuildRigsOver selects the components concerned
    // by comparing against it. GetRigInstanceDesc is passed as a function because each component
    // needs its own description.
    static void ResourceReloadedCallback(const zvResource::ResourceReloadedParams& params)
    {
        SpineModelWorld* world = (SpineModelWorld*)params.m_UserData;
        RebuildRigsOver(world->m_Components.m_Objects, params.m_Resource->m_Resource, world->m_RigContext,
                        world->m_ScratchInstances, GetRigInstanceDesc);
    }
}
