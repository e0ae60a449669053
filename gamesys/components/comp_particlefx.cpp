// The particle effect component: every "play_particle_fx" makes a new particle instance of the
// component's effect that follows its game object, so one component may have several alive; instances
// of a destroyed component stop spawning and die out by themselves. The collection's instances are
// updated once a frame and drawn through the render list in batches of equal material, texture, blend
// mode and render constants.
#include <stdlib.h>
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "gamesys/resources/res_textureset.h"
#include "graphics/graphics.h"
#include "render/render.h"
#include "resource/resource.h"
#include "zvlib/index_pool.h"
#include "zvlib/memory.h"
#include "zvlib/profile.h"
#include "zvlib/transform.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using zvVectormath::Matrix4;
    using zvVectormath::Point3;
    using zvVectormath::Quat;
    using zvVectormath::Vector3;
    using zvVectormath::Vector4;

    // Keeps two tables per world: prototypes, addressed by the index in a component's user data,
    // and a record per playing instance. A play message adds a record; CompParticleFXUpdate
    // places, starts and simulates the instances and removes those that have gone to sleep;
    // CompParticleFXRender submits an entry per emitter, which RenderListDispatch turns into draws
    // over one staging array. A record holds its own reference on the effect, so it can outlive
    // its component. m_EmitterCount has to equal the sum over the records, because it sizes the
    // render list allocation.
    struct ParticleFXWorld;

    // One per component: its placement in the game object and its effect.
    struct ParticleFXComponentPrototype
    {
        Vector3                m_Translation;
        Quat                   m_Rotation;
        // Borrowed from the component's resource with no reference taken; CreateComponent takes
        // one for each instance it makes.
        zvParticle::HPrototype m_ParticlePrototype;
        // Says whether the component may run. New instances copy it, and CompParticleFXUpdate
        // starts older ones once it is set.
        uint8_t                m_AddedToUpdate : 1;
    };

    // One per played instance.
    struct ParticleFXComponent
    {
        zvGameObject::HInstance m_Instance; // null once the component was destroyed
        // The receiver fragment of the play message; a stop message finds its instances by
        // comparing its own fragment with this.
        zvhash_t                m_ComponentId;
        zvParticle::HInstance   m_ParticleInstance;
        zvParticle::HPrototype  m_ParticlePrototype; // one resource reference held
        ParticleFXWorld*        m_World;
        // Valid only while m_Instance is set: CompParticleFXDestroy gives the index back at once,
        // and another component may then take it over while this record is still dying out.
        uint32_t                m_PrototypeIndex;
        uint8_t                 m_AddedToUpdate : 1; // started
    };

    // The component and render object arrays are given their capacity once and tested with Full()
    // before they grow. Records in m_Components change position when one is erased, so no index
    // into that array may be kept across an update.
    struct ParticleFXWorld
    {
        zvArray<ParticleFXComponent>          m_Components;
        zvArray<zvRender::RenderObject>       m_RenderObjects;
        // Has its full size from the start, so a slot never moves; m_PrototypeIndices tracks which
        // slots are in use.
        zvArray<ParticleFXComponentPrototype> m_Prototypes;
        zvIndexPool<uint32_t>                 m_PrototypeIndices;
        ParticleFXContext*                    m_Context;
        zvParticle::HParticleContext          m_ParticleContext;
        zvGraphics::HVertexBuffer             m_VertexBuffer;
        // Wraps memory from LargeBufferMalloc, not the array's own allocation, so it must not be
        // grown and is freed by hand in CompParticleFXDeleteWorld.
        zvArray<zvParticle::Vertex>           m_VertexBufferData;
        zvGraphics::HVertexDeclaration        m_VertexDeclaration;
        // Emitters over the records in m_Components, started or not. It is raised in
        // CreateComponent, lowered when an instance is removed and counted afresh on reload.
        uint32_t                              m_EmitterCount;
        // The step of the last update, kept because RenderBatch needs it for vertex generation and
        // the render parameters are not passed that far.
        float                                 m_DT;
        // Limits the full-buffer warning to one until the next reload clears it.
        uint8_t                               m_WarnOutOfROs : 1;
    };

    // Allocates everything for the configured maximum up front. Trouble with the drawing buffers
    // does not fail the call: the world is still returned and simulates its effects.
    zvGameObject::CreateResult CompParticleFXNewWorld(const zvGameObject::ComponentNewWorldParams& params)
    {
        ParticleFXContext* context = (ParticleFXContext*)params.m_Context;
        assert(context && "the particle effect component type needs its context");
        ParticleFXWorld* world = new ParticleFXWorld;
        world->m_Context = context;
        uint32_t max_count = context->m_MaxParticleFXCount;
        world->m_Components.SetCapacity(max_count);
        world->m_RenderObjects.SetCapacity(max_count);
        world->m_Prototypes.SetCapacity(max_count);
        // The array is used as a slot table, so it needs its full size now; CompParticleFXCreate
        // writes a slot's fields when it hands out the index.
        world->m_Prototypes.SetSize(max_count);
        world->m_PrototypeIndices.SetCapacity(max_count);
        world->m_ParticleContext = zvParticle::CreateContext(max_count, context->m_MaxParticleCount);
        world->m_VertexBuffer = 0;
        world->m_VertexDeclaration = 0;
        // Without a render context (a headless collection) effects play but are not drawn.
        zvGraphics::HContext graphics =
            context->m_RenderContext ? zvRender::GetGraphicsContext(context->m_RenderContext) : 0;
        // The device buffer and the staging block are sized in 32 bits: a count whose buffer does not fit
        // them is refused here, once, rather than wrapping to a tiny buffer that every frame overflows.
        uint64_t size = zvParticle::GetVertexBufferSize(context->m_MaxParticleCount, zvParticle::PARTICLE_GO);
        if (graphics && size > UINT32_MAX)
        {
            ZV_LOG_ERROR("\"%s\" is %u: a vertex buffer of %llu bytes for that many particles cannot be allocated "
                         "(at most %u particles); particle effects will not be drawn.",
                         zvParticle::MAX_PARTICLE_COUNT_KEY, context->m_MaxParticleCount, (unsigned long long)size,
                         (unsigned)(UINT32_MAX / zvParticle::GetVertexBufferSize(1, zvParticle::PARTICLE_GO)));
            // From here on the world is treated like a headless one: m_VertexBuffer stays null,
            // and CompParticleFXRender returns on that.
            graphics = 0;
        }
        if (graphics)
        {
            world->m_VertexBuffer =
                zvGraphics::NewVertexBuffer(graphics, (uint32_t)size, 0, zvGraphics::BUFFER_USAGE_STREAM_DRAW);
            // Position, colour and texture coordinates make nine floats, 36 bytes per vertex. The
            // order has to match zvParticle::Vertex, whose array is uploaded as it is.
            zvGraphics::VertexElement elements[] = {
                {"position", 0, 3, zvGraphics::TYPE_FLOAT, false},
                {"color", 1, 4, zvGraphics::TYPE_FLOAT, true},
                {"texcoord0", 2, 2, zvGraphics::TYPE_FLOAT, true},
            };
            world->m_VertexDeclaration = zvGraphics::NewVertexDeclaration(graphics, elements, 3);
            // Every frame writes this staging block whole (13.8 MB at 64,000 particles): huge pages
            // spare the page walks of that.
            uint32_t capacity = zvParticle::VERTICES_PER_PARTICLE * context->m_MaxParticleCount;
            void* staging = 0;
            // A maximum of zero particles gives a zero capacity, and then no block is requested.
            if (capacity > 0)
            {
                if (zvMemory::LargeBufferMalloc(&staging, capacity * (uint32_t)sizeof(zvParticle::Vertex)) == zvMemory::RESULT_OK)
                {
                    // Size 0 with the full capacity: the batches append from the start. The swap
                    // hands the block to the world and leaves the temporary with the world's
                    // former, empty array.
                    zvArray<zvParticle::Vertex> wrapped((zvParticle::Vertex*)staging, 0, capacity);
                    world->m_VertexBufferData.Swap(wrapped);
                }
                else
                {
                    // Effects still play; none is drawn.
                    ZV_LOG_ERROR("Could not allocate the particle vertex buffer of %u vertices; lower \"%s\".",
                                 capacity, zvParticle::MAX_PARTICLE_COUNT_KEY);
                }
            }
        }
        world->m_EmitterCount = 0;
        world->m_DT = 0.0f;
        world->m_WarnOutOfROs = 0;
        *params.m_World = world;
        return zvGameObject::CREATE_RESULT_OK;
    }

    // Gives back the reference taken in CreateComponent and ends the instance. The record and
    // m_EmitterCount are left to the caller, as CompParticleFXDeleteWorld needs neither while
    // CompParticleFXUpdate has to correct both.
    static void DestroyParticleInstance(ParticleFXWorld* world, ParticleFXComponent& component)
    {
        zvResource::Release(world->m_Context->m_Factory, component.m_ParticlePrototype);
        zvParticle::DestroyInstance(world->m_ParticleContext, component.m_ParticleInstance);
    }

    zvGameObject::CreateResult CompParticleFXDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        // The instances live in the particle context, so they go before it. This includes those of
        // destroyed components that were still dying out.
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
            DestroyParticleInstance(world, world->m_Components[i]);
        zvParticle::DestroyContext(world->m_ParticleContext);
        DeleteDeviceBuffers(world->m_VertexDeclaration, world->m_VertexBuffer, 0);
        // The block came from LargeBufferMalloc, so it is released here and not by the array.
        zvMemory::AlignedFree(world->m_VertexBufferData.Begin());
        delete world;
        return zvGameObject::CREATE_RESULT_OK;
    }

    // Only fills a prototype slot; nothing plays until a play message arrives. The limit therefore
    // counts components, while CreateComponent checks the number of instances separately.
    zvGameObject::CreateResult CompParticleFXCreate(const zvGameObject::ComponentCreateParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        if (world->m_PrototypeIndices.Remaining() == 0)
        {
            ZV_LOG_ERROR("ParticleFX could not be created since the buffer is full (%d).",
                         world->m_PrototypeIndices.Capacity());
            return zvGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        uint32_t index = world->m_PrototypeIndices.Pop();
        ParticleFXComponentPrototype& prototype = world->m_Prototypes[index];
        prototype.m_Translation = Vector3(params.m_Position);
        prototype.m_Rotation = params.m_Rotation;
        prototype.m_ParticlePrototype = (zvParticle::HPrototype)params.m_Resource;
        // Slots are reused, so the flag of the previous owner has to be cleared. A stale 1 would
        // start effects before CompParticleFXAddToUpdate.
        prototype.m_AddedToUpdate = 0;
        *params.m_UserData = index;
        return zvGameObject::CREATE_RESULT_OK;
    }

    // Detaches the playing instances and does not remove them: their records stay in m_Components
    // until CompParticleFXUpdate finds them asleep.
    zvGameObject::CreateResult CompParticleFXDestroy(const zvGameObject::ComponentDestroyParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        uint32_t index = (uint32_t)*params.m_UserData;
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            ParticleFXComponent& component = world->m_Components[i];
            // Both tests are needed. One game object may have several effect components, and the
            // index alone may still be carried by a detached record of an earlier owner.
            if (component.m_Instance == params.m_Instance && component.m_PrototypeIndex == index)
            {
                // A null instance keeps the record from being placed again and from matching later
                // messages, so the game object and the prototype slot are no longer used through
                // it.
                component.m_Instance = 0;
                zvParticle::RetireInstance(world->m_ParticleContext, component.m_ParticleInstance);
            }
        }
        // The slot can be reused immediately, even with detached records still carrying its index,
        // because the per-frame code tests m_Instance before it looks up the prototype.
        world->m_PrototypeIndices.Push(index);
        return zvGameObject::CREATE_RESULT_OK;
    }

    // Sets the prototype's flag only. Instances played before this call are started by the next
    // CompParticleFXUpdate.
    zvGameObject::CreateResult CompParticleFXAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        world->m_Prototypes[(uint32_t)*params.m_UserData].m_AddedToUpdate = 1;
        return zvGameObject::CREATE_RESULT_OK;
    }

    // World placement: the game object's transform times the component's, scale 1.
    static void PlaceInstance(ParticleFXWorld* world, const ParticleFXComponent& component)
    {
        // The caller has to make sure that m_Instance is set, since both the prototype slot and
        // the game object are read here.
        const ParticleFXComponentPrototype& prototype = world->m_Prototypes[component.m_PrototypeIndex];
        zvTransform::Transform local(prototype.m_Translation, prototype.m_Rotation, 1.0f);
        // The order matters: the local placement is turned and scaled by the game object. With the
        // object at (10, 0, 0), turned 90 degrees about z and scaled by 2, a component at (1, 0,
        // 0) ends up at (10, 2, 0) with scale 2.
        zvTransform::Transform transform = zvTransform::Mul(zvGameObject::GetWorldTransform(component.m_Instance), local);
        zvParticle::HParticleContext context = world->m_ParticleContext;
        zvParticle::SetPosition(context, component.m_ParticleInstance, Point3(transform.m_Translation));
        zvParticle::SetRotation(context, component.m_ParticleInstance, transform.m_Rotation);
        zvParticle::SetScale(context, component.m_ParticleInstance, transform.GetUniformScale());
        zvParticle::SetScaleAlongZ(context, component.m_ParticleInstance,
                                   zvGameObject::ScaleAlongZ(component.m_Instance));
    }

    // Makes one playing instance and its record. Until CreateInstance succeeds, the copied script
    // data belongs to this function, so both failure paths have to release it; afterwards it
    // belongs to the particle library.
    static void CreateComponent(ParticleFXWorld* world, zvGameObject::HInstance instance, uint32_t prototype_index,
                                zvhash_t component_id, const EmitterStateChangedScriptData* script_data)
    {
        zvParticle::EmitterStateChangedData state_data;
        if (script_data)
        {
            // The caller's struct is on its stack, while the state callbacks run in later frames,
            // so they need a copy on the heap.
            EmitterStateChangedScriptData* copy = (EmitterStateChangedScriptData*)malloc(sizeof(*copy));
            *copy = *script_data;
            state_data.m_StateChangedCallback = ParticleFXEmitterStateChanged;
            state_data.m_DestroyCallback = ParticleFXEmitterStateDestroy;
            state_data.m_UserData = copy;
        }
        // Tested before the particle instance is made, so there is nothing to undo except the
        // script data.
        if (world->m_Components.Full())
        {
            ZV_LOG_ERROR("Particle FX component buffer is full (%d), component disregarded.",
                         world->m_Components.Capacity());
            if (script_data)
            {
                // Two steps: the first releases what the data refers to, the second frees the
                // block itself.
                ParticleFXEmitterStateDestroy(state_data.m_UserData);
                free(state_data.m_UserData);
            }
            return;
        }
        ParticleFXComponentPrototype& prototype = world->m_Prototypes[prototype_index];
        zvParticle::HInstance particle_instance =
            zvParticle::CreateInstance(world->m_ParticleContext, prototype.m_ParticlePrototype, &state_data);
        if (!particle_instance)
        {
            // The particle library logged the full instance table and did not take the user data.
            if (script_data)
            {
                ParticleFXEmitterStateDestroy(state_data.m_UserData);
                free(state_data.m_UserData);
            }
            return;
        }
        // Keeps the effect loaded for this instance even after its component is gone.
        // DestroyParticleInstance releases it.
        zvResource::IncRef(world->m_Context->m_Factory, prototype.m_ParticlePrototype);
        ParticleFXComponent component;
        component.m_Instance = instance;
        component.m_ComponentId = component_id;
        component.m_ParticleInstance = particle_instance;
        component.m_ParticlePrototype = prototype.m_ParticlePrototype;
        component.m_World = world;
        component.m_PrototypeIndex = prototype_index;
        // Copies the flag so that CompParticleFXUpdate knows whether a start is still due; the
        // start below follows the same flag.
        component.m_AddedToUpdate = prototype.m_AddedToUpdate;
        world->m_Components.Push(component);
        // Has to use the same prototype as the subtraction in CompParticleFXUpdate, or the render
        // list would be sized wrongly.
        world->m_EmitterCount += zvParticle::GetEmitterCount(prototype.m_ParticlePrototype);
        // Placed before the start, so the effect begins at the game object and not at a default
        // position.
        PlaceInstance(world, component);
        if (prototype.m_AddedToUpdate)
            zvParticle::StartInstance(world->m_ParticleContext, particle_instance);
    }

    // Tells message types apart by the hash of their name. Play makes a new instance, while the
    // other messages act on records that exist already.
    zvGameObject::UpdateResult CompParticleFXOnMessage(const zvGameObject::ComponentOnMessageParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        zvMessage::Message* message = params.m_Message;
        uint32_t index = (uint32_t)*params.m_UserData;
        zvParticle::HParticleContext context = world->m_ParticleContext;
        if (message->m_Id == zvGameSystemRSF::PlayParticleFX::m_RSFDescriptor->m_NameHash)
        {
            // A play from particlefx.play with a state function carries the number it keeps it under.
            EmitterStateChangedScriptData script_data;
            bool has_callback = false;
            // The payload is recognised by its exact size; a play of another size simply has no
            // state function.
            if (message->m_DataSize == sizeof(PlayParticleFXPayload))
            {
                PlayParticleFXPayload payload;
                memcpy(&payload, message->m_Data, sizeof(payload));
                // The take uses up the number, so an id works for one play. If it fails, the error
                // is logged and the effect plays without a callback.
                has_callback = TakeParticleFXCallback(payload.m_CallbackId, &script_data);
                if (!has_callback)
                    LogMessageError(message, "The emitter state function of the play is unknown or was taken.");
            }
            CreateComponent(world, params.m_Instance, index, message->m_Receiver.m_Fragment,
                            has_callback ? &script_data : 0);
        }
        else if (message->m_Id == zvGameSystemRSF::StopParticleFX::m_RSFDescriptor->m_NameHash)
        {
            // Goes through all records because one component may have several instances alive.
            // They are only told to stop; the update removes them once they sleep.
            for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
            {
                ParticleFXComponent& component = world->m_Components[i];
                if (component.m_Instance == params.m_Instance &&
                    component.m_ComponentId == message->m_Receiver.m_Fragment)
                    zvParticle::StopInstance(context, component.m_ParticleInstance);
            }
        }
        else if (message->m_Id == zvGameSystemRSF::SetConstantParticleFX::m_RSFDescriptor->m_NameHash)
        {
            // The copy below reads the whole struct, so the length has to be checked first.
            if (message->m_DataSize < sizeof(zvGameSystemRSF::SetConstantParticleFX))
            {
                LogMessageError(message, "The message is too short (%u bytes).", message->m_DataSize);
                return zvGameObject::UPDATE_RESULT_OK;
            }
            zvGameSystemRSF::SetConstantParticleFX m;
            memcpy(&m, message->m_Data, sizeof(m));
            bool found = false;
            for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
            {
                ParticleFXComponent& component = world->m_Components[i];
                if (component.m_Instance == params.m_Instance)
                {
                    zvParticle::SetRenderConstant(context, component.m_ParticleInstance, m.m_EmitterId, m.m_NameHash,
                                                  m.m_Value);
                    found = true;
                }
            }
            // Constants are applied to instances that exist now and are not remembered for later
            // plays, so setting one before the first play has no effect.
            if (!found)
                ZV_LOG_WARNING("Particle FX to set constant for could not be found. You need to start playing it "
                               "before setting constants.");
        }
        else if (message->m_Id == zvGameSystemRSF::ResetConstantParticleFX::m_RSFDescriptor->m_NameHash)
        {
            // As with setting a constant, a short message is refused before the copy reads past
            // its end.
            if (message->m_DataSize < sizeof(zvGameSystemRSF::ResetConstantParticleFX))
            {
                LogMessageError(message, "The message is too short (%u bytes).", message->m_DataSize);
                return zvGameObject::UPDATE_RESULT_OK;
            }
            zvGameSystemRSF::ResetConstantParticleFX m;
            memcpy(&m, message->m_Data, sizeof(m));
            bool found = false;
            for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
            {
                ParticleFXComponent& component = world->m_Components[i];
                if (component.m_Instance == params.m_Instance)
                {
                    zvParticle::ResetRenderConstant(context, component.m_ParticleInstance, m.m_EmitterId, m.m_NameHash);
                    found = true;
                }
            }
            if (!found)
                ZV_LOG_WARNING("Particle FX to reset constant for could not be found.");
        }
        return zvGameObject::UPDATE_RESULT_OK;
    }

    // Looks up an animation in a texture set for the particle library. A null tile source and an
    // unknown animation give the same result, not found.
    zvParticle::FetchAnimationResult ParticleFXFetchAnimationCallback(void* tile_source, zvhash_t animation,
                                                                      zvParticle::AnimationData* out_data)
    {
        TextureSetResource* texture_set = (TextureSetResource*)tile_source;
        uint32_t* index = texture_set ? texture_set->m_AnimationIds.Get(animation) : 0;
        if (!index)
            return zvParticle::FETCH_ANIMATION_NOT_FOUND;
        const zvGameSystemRSF::TextureSet* set = texture_set->m_TextureSet;
        if (set->m_TexCoords.m_Count == 0)
            return zvParticle::FETCH_ANIMATION_UNKNOWN_ERROR;
        // The map yields the animation's position in the set's table, so the ids and the table
        // have to come from the same load of the resource.
        const zvGameSystemRSF::TextureSetAnimation& a = set->m_Animations.m_Data[*index];
        out_data->m_Texture = texture_set->m_Texture;
        // These point into the texture set's own data, not into a copy, so they are good only as
        // long as that data stays loaded.
        out_data->m_TexCoords = (const float*)set->m_TexCoords.m_Data;
        // Dimensions are optional: a set without them passes null, whereas missing texture
        // coordinates were refused above.
        out_data->m_TexDims = set->m_TexDims.m_Count ? (const float*)set->m_TexDims.m_Data : 0;
        out_data->m_FPS = a.m_Fps;
        out_data->m_TileWidth = a.m_Width;
        out_data->m_TileHeight = a.m_Height;
        out_data->m_StartTile = a.m_Start;
        out_data->m_EndTile = a.m_End;
        out_data->m_HFlip = a.m_FlipHorizontal;
        out_data->m_VFlip = a.m_FlipVertical;
        // A plain cast, so the values of the two playback enumerations have to stay in step.
        out_data->m_Playback = (zvParticle::AnimPlayback)a.m_Playback;
        out_data->m_StructSize = sizeof(zvParticle::AnimationData);
        return zvParticle::FETCH_ANIMATION_OK;
    }

    // The order is place, start, simulate, then remove. Emitters thus spawn from this frame's
    // transforms, and an instance that falls asleep in the simulation is gone before rendering.
    zvGameObject::UpdateResult CompParticleFXUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                                    zvGameObject::ComponentsUpdateResult&)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        if (world->m_Components.Empty())
            return zvGameObject::UPDATE_RESULT_OK;
        float dt = params.m_UpdateContext->m_DT;
        world->m_DT = dt;
        zvParticle::HParticleContext context = world->m_ParticleContext;
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            ParticleFXComponent& component = world->m_Components[i];
            // A detached instance keeps its last placement: it has no game object to follow, and
            // its prototype slot may belong to another component.
            if (!component.m_Instance)
                continue;
            PlaceInstance(world, component);
            // Catches instances that were played before their component was added to the update.
            // The record's own flag makes sure that the start happens once.
            if (world->m_Prototypes[component.m_PrototypeIndex].m_AddedToUpdate && !component.m_AddedToUpdate)
            {
                zvParticle::StartInstance(context, component.m_ParticleInstance);
                component.m_AddedToUpdate = 1;
            }
        }
        zvParticle::Update(context, dt, ParticleFXFetchAnimationCallback);

        // Instances that were started (or lost their game object) and now sleep are done.
        uint32_t i = 0;
        // The index stands still after a removal, because EraseSwap puts the last record in the
        // gap. With A, B, C and A asleep, C moves to position 0 and has to be tested next.
        while (i < world->m_Components.Size())
        {
            ParticleFXComponent& component = world->m_Components[i];
            // An instance that is still waiting for its start must not be taken for a finished
            // one, unless its component is gone and no start will come.
            if ((component.m_AddedToUpdate || !component.m_Instance) &&
                zvParticle::IsSleeping(context, component.m_ParticleInstance))
            {
                // Subtracted before the destroy, which releases the reference that keeps the
                // prototype usable for this count.
                world->m_EmitterCount -= zvParticle::GetEmitterCount(component.m_ParticlePrototype);
                DestroyParticleInstance(world, component);
                world->m_Components.EraseSwap(i);
                continue;
            }
            ++i;
        }
        return zvGameObject::UPDATE_RESULT_OK;
    }

    // The unsigned comparison rejects negative values as well as those past the last mode. An
    // unknown mode leaves the render object's blend fields as Init set them.
    static void SetBlendFactors(zvRender::RenderObject* ro, zvParticleRSF::BlendMode blend_mode)
    {
        // The emitter's modes are the drawing components' alpha, add, add-alpha and multiply.
        if ((uint32_t)blend_mode > (uint32_t)zvParticleRSF::BLEND_MODE_MULT)
        {
            ZV_LOG_ERROR("Unknown blend mode: %d\n", (int)blend_mode);
            return;
        }
        GetBlendFactors((uint32_t)blend_mode, &ro->m_SourceBlendFactor, &ro->m_DestinationBlendFactor);
        ro->m_SetBlendFactors = 1;
    }

    // Appends the vertices of a batch of emitters to the staging array and describes them with one
    // render object. Without a free render object it returns before any vertices are generated.
    static void RenderBatch(ParticleFXWorld* world, zvRender::HRenderContext render_context,
                            zvRender::RenderListEntry* buf, uint32_t* begin, uint32_t* end)
    {
        if (world->m_RenderObjects.Full())
        {
            if (!world->m_WarnOutOfROs)
            {
                ZV_LOG_WARNING("Particle FX could not be drawn since the render object buffer is full (%d).",
                               world->m_RenderObjects.Capacity());
                world->m_WarnOutOfROs = 1;
            }
            return;
        }
        zvParticle::Vertex* vertices = world->m_VertexBufferData.Begin();
        uint32_t capacity_bytes = world->m_VertexBufferData.Capacity() * sizeof(zvParticle::Vertex);
        // Counts bytes from the start of the whole array, not of the batch; GenerateVertexData
        // appends at this offset and moves it on, with capacity_bytes as the limit.
        uint32_t vertex_bytes = world->m_VertexBufferData.Size() * sizeof(zvParticle::Vertex);
        uint32_t first_vertex = world->m_VertexBufferData.Size();
        for (uint32_t* i = begin; i != end; ++i)
        {
            zvParticle::EmitterRenderData* data = (zvParticle::EmitterRenderData*)buf[*i].m_UserData;
            zvParticle::GenerateVertexData(world->m_ParticleContext, world->m_DT, data->m_Instance,
                                           data->m_EmitterIndex, Vector4(1, 1, 1, 1), vertices, capacity_bytes,
                                           &vertex_bytes, zvParticle::PARTICLE_GO);
        }
        // With 600 vertices present and 120 added, the total becomes 720, and the draw gets start
        // 600 and count 120. Storing the total lets the next batch begin at 720.
        uint32_t vertex_count = vertex_bytes / sizeof(zvParticle::Vertex);
        world->m_VertexBufferData.SetSize(vertex_count);

        // The first emitter stands for the batch: entries are grouped by m_MixedHash, so its
        // material, texture, blend mode and constants serve them all.
        zvParticle::EmitterRenderData* first = (zvParticle::EmitterRenderData*)buf[*begin].m_UserData;
        world->m_RenderObjects.SetSize(world->m_RenderObjects.Size() + 1);
        zvRender::RenderObject& ro = world->m_RenderObjects.Back();
        ro.Init();
        ro.m_Material = (zvRender::HMaterial)first->m_Material;
        ro.m_Textures[0] = (zvGraphics::HTexture)first->m_Texture;
        ro.m_VertexStart = first_vertex;
        ro.m_VertexCount = vertex_count - first_vertex;
        ro.m_VertexBuffer = world->m_VertexBuffer;
        ro.m_VertexDeclaration = world->m_VertexDeclaration;
        ro.m_PrimitiveType = zvGraphics::PRIMITIVE_TRIANGLES;
        SetBlendFactors(&ro, first->m_BlendMode);
        for (uint32_t c = 0; c < first->m_RenderConstantsSize; ++c)
            zvRender::EnableRenderObjectConstant(&ro, first->m_RenderConstants[c].m_NameHash,
                                                 first->m_RenderConstants[c].m_Value);
        zvRender::AddToRender(render_context, &ro);
    }

    // BEGIN empties the arrays, each BATCH appends to them, and END uploads the result. The draws
    // share one vertex buffer and differ in their vertex range.
    static void RenderListDispatch(zvRender::RenderListDispatchParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_UserData;
        switch (params.m_Operation)
        {
            case zvRender::RENDER_LIST_OPERATION_BEGIN:
                // Drops the previous contents of the device buffer before new data comes in END,
                // so the driver need not keep them for draws still in flight.
                zvGraphics::SetVertexBufferData(world->m_VertexBuffer, 0, 0, zvGraphics::BUFFER_USAGE_STREAM_DRAW);
                world->m_VertexBufferData.SetSize(0);
                world->m_RenderObjects.SetSize(0);
                break;
            case zvRender::RENDER_LIST_OPERATION_BATCH:
                RenderBatch(world, params.m_Context, params.m_Buf, params.m_Begin, params.m_End);
                break;
            case zvRender::RENDER_LIST_OPERATION_END:
            {
                // A single upload covers all batches of the dispatch; only the filled part of the
                // staging array is sent.
                uint32_t bytes = world->m_VertexBufferData.Size() * sizeof(zvParticle::Vertex);
                zvGraphics::SetVertexBufferData(world->m_VertexBuffer, bytes, world->m_VertexBufferData.Begin(),
                                                zvGraphics::BUFFER_USAGE_STREAM_DRAW);
                ZV_COUNTER("ParticleFXVertexBuffer", bytes);
                break;
            }
        }
    }

    // Adapts the particle library's line callback to the renderer. The user pointer is the render
    // context that CompParticleFXRender passes to DebugRender.
    static void RenderLine(void* user_context, const Point3& start, const Point3& end, const Vector4& color)
    {
        zvRender::Line3D((zvRender::HRenderContext)user_context, start, end, color, color);
    }

    // Submits an entry per drawable emitter, so emitters of different instances can share a draw.
    // The debug drawing comes before the emitter test and does not depend on it.
    zvGameObject::UpdateResult CompParticleFXRender(const zvGameObject::ComponentsRenderParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        zvRender::HRenderContext render_context = world->m_Context->m_RenderContext;
        if (!render_context || !world->m_VertexBuffer)
            return zvGameObject::UPDATE_RESULT_OK;
        if (world->m_Context->m_Debug)
            zvParticle::DebugRender(world->m_ParticleContext, render_context, RenderLine);
        // With no emitters there is nothing to list, so no entries are allocated.
        if (world->m_EmitterCount == 0)
            return zvGameObject::UPDATE_RESULT_OK;

        // An upper bound, as the count includes instances that are skipped below. Two instances
        // with 3 and 2 emitters reserve 5 entries; if one emitter has no material, 4 are
        // submitted.
        zvRender::RenderListEntry* entries = zvRender::RenderListAlloc(render_context, world->m_EmitterCount);
        zvRender::HRenderListDispatch dispatch = zvRender::RenderListMakeDispatch(render_context, RenderListDispatch, world);
        zvRender::RenderListEntry* out = entries;
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            ParticleFXComponent& component = world->m_Components[i];
            // Instances that were not started are counted in m_EmitterCount but have nothing to
            // show yet.
            if (!component.m_AddedToUpdate)
                continue;
            uint32_t emitter_count = zvParticle::GetEmitterCount(component.m_ParticlePrototype);
            for (uint32_t e = 0; e < emitter_count; ++e)
            {
                zvParticle::EmitterRenderData* data = 0;
                zvParticle::GetEmitterRenderData(world->m_ParticleContext, component.m_ParticleInstance, e, &data);
                if (!data || !data->m_Material)
                    continue;
                out->m_WorldPosition = Point3(data->m_Transform.getTranslation());
                // RenderBatch reads this pointer when the list is dispatched, so the render data
                // has to stay valid until then.
                out->m_UserData = (uint64_t)(uintptr_t)data;
                out->m_BatchKey = data->m_MixedHash;
                out->m_TagListKey = zvRender::GetMaterialTagListKey((zvRender::HMaterial)data->m_Material);
                out->m_Dispatch = dispatch;
                // Stays constant because there is one vertex buffer, so the minor order has no
                // buffer to select.
                out->m_MinorOrder = 0;
                out->m_MajorOrder = zvRender::RENDER_ORDER_WORLD;
                ++out;
            }
        }
        zvRender::RenderListSubmit(render_context, entries, out);
        return zvGameObject::UPDATE_RESULT_OK;
    }

    // Restarts the instances of the reloaded effect in place and makes the emitter count right
    // again.
    void CompParticleFXOnReload(const zvGameObject::ComponentOnReloadParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        world->m_WarnOutOfROs = 0;
        // A reloaded effect can have a different number of emitters, so the old total cannot be
        // corrected by a difference. It is summed again over the records, including those whose
        // effect did not change.
        world->m_EmitterCount = 0;
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            ParticleFXComponent& component = world->m_Components[i];
            if (component.m_ParticlePrototype == (zvParticle::HPrototype)params.m_Resource)
                zvParticle::ReloadInstance(world->m_ParticleContext, component.m_ParticleInstance, true);
            // Read after the reload and outside the test above, so the total covers each record
            // once with its current number of emitters.
            world->m_EmitterCount += zvParticle::GetEmitterCount(component.m_ParticlePrototype);
        }
    }
}
