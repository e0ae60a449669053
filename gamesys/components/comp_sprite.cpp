// The sprite component ("spritec"): one frame of a texture set animation drawn as a quad placed with
// its game object, or as the frame's trimmed outline when the texture set carries sprite geometries;
// flipbook playback, flips and scale, shader constant overrides, and sprites that share material,
// texture set, blend mode and overrides merged into one draw through the render list.
//
// A world draws quads from a fixed index pattern until a sprite of a texture set that asks for its
// geometries joins it; from then on (it never goes back) every sprite writes its own indices each frame:
// its geometry's triangles, or its quad when its texture set has no geometries. A sprite's share of the
// buffers is at least 8 vertices and 18 indices and grows to the largest geometry of every texture set
// its sprites use (a bigger one joining, or met after a reload, grows it for the next frame), unless the
// buffers for all its sprites would pass a fixed size: such geometries draw as their quads.
#include <math.h>
#include <string.h>

#include "gamesys/components/comp_private.h"
#include "gamesys/components/comp_sprite.h"
#include "gamesys/components/sprite_animation.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "gamesys/proto/sprite_rsf.h"
#include "zvlib/object_pool.h"
#include "zvlib/profile.h"
#include "zvlib/transform.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using namespace zvVectormath;
    using namespace zvGameObject;

    // The layout has to match the vertex declaration built in CompSpriteNewWorld: three floats of
    // position, then two of texture coordinates, 20 bytes in a row. A field added here needs an
    // element there, and it lowers the share that GrowGeometryShare can grant.
    struct SpriteVertex
    {
        float x, y, z;
        float u, v;
    };

    // One sprite's state, kept in the world's pool. Update advances m_Anim and m_Size, render
    // turns them into m_World and m_MixedHash, and the dispatch callback reads those when it
    // writes vertices.
    struct SpriteComponent
    {
        HInstance           m_Instance;
        Vector3             m_Position;
        Quat                m_Rotation;
        Vector3             m_Scale;
        // Size of the frame shown, before m_Scale. It is refreshed when an animation starts or the
        // frame changes, and it stays zero if the default animation could not be played.
        Vector3             m_Size;
        Matrix4             m_World;
        // Digest of the state a draw call depends on. It is only valid while m_ReHash is 0 and the
        // render constants are unchanged.
        uint32_t            m_MixedHash;
        // Who gets animation_done. It is set by a successful play message and cleared once used; a
        // zero fragment means nobody is waiting.
        zvMessage::URL      m_Listener;
        SpriteResource*     m_Resource;
        CompRenderConstants m_RenderConstants;
        // Override set through the image property; null means the resource's own set is used. Read
        // it through GetTextureSet, and release it when the sprite is destroyed.
        TextureSetResource* m_TextureSet;
        // Material override, under the same rule as the texture set above: null falls back to the
        // resource, and GetMaterial makes the choice.
        zvRender::HMaterial m_Material;
        SpriteAnimState     m_Anim;
        uint16_t            m_ComponentIndex;
        uint8_t             m_Enabled : 1;
        uint8_t             m_FlipHorizontal : 1;
        uint8_t             m_FlipVertical : 1;
        // Until this is set the sprite is animated with a time step of zero and is left out of the
        // render list.
        uint8_t             m_AddedToUpdate : 1;
        uint8_t             m_ReHash : 1;
    };

    // Everything the sprites of one world share. CompSpriteRender sizes the buffers and submits
    // entries; RenderListDispatch then resets the write positions, appends one batch after another
    // and uploads the result. The CPU arrays, the device buffers and the shares must therefore
    // change together, which ReAllocateBuffers takes care of.
    struct SpriteWorld
    {
        zvObjectPool<SpriteComponent>     m_Components;
        // Reserved to full capacity up front, because the render context is handed pointers to
        // these elements and a growing array would move them.
        zvArray<zvRender::RenderObject>   m_RenderObjects;
        zvGraphics::HVertexDeclaration    m_VertexDeclaration;
        zvGraphics::HVertexBuffer         m_VertexBuffer;
        zvArray<SpriteVertex>             m_VertexBufferData;
        // Counts vertices, not bytes. It is the next free slot and also the base added to a
        // sprite's own indices.
        uint32_t                          m_VertexWrite;
        zvGraphics::HIndexBuffer          m_IndexBuffer;
        zvArray<uint8_t>                  m_IndexBufferData;
        uint32_t                          m_IndexWrite; // in indices
        // A sprite's share in geometry mode: what the buffers hold now, and what the next frame's hold.
        uint32_t                          m_GeometryVertices;
        uint32_t                          m_GeometryIndices;
        // May run ahead of m_GeometryVertices during a frame; the two meet again at the next
        // reallocation.
        uint32_t                          m_WantVertices;
        uint32_t                          m_WantIndices;
        uint32_t                          m_Is16BitIndex : 1;
        uint32_t                          m_UseGeometries : 1;
        // Starts at 1, so the first render with a sprite in the world creates the buffers.
        uint32_t                          m_ReallocBuffers : 1;
        uint32_t                          m_WarnedLargeGeometry : 1;
    };

    // A sprite's share of the world's buffers: a quad, or in geometry mode a trimmed outline.
    static const uint32_t QUAD_VERTICES = 4, QUAD_INDICES = 6;
    // The smallest share in geometry mode. The wanted sizes start here and are only ever raised.
    static const uint32_t GEOMETRY_VERTICES = 8, GEOMETRY_INDICES = 18;
    // The most bytes a world's vertex data, and its index data at 4 bytes an index, may take.
    static const uint64_t MAX_GEOMETRY_BUFFER_BYTES = 16u << 20;

    static const zvhash_t PROP_SCALE_HASH = zvHashString64("scale");
    static const PropVector3 PROP_SCALE = {PROP_SCALE_HASH, zvHashString64("scale.x"), zvHashString64("scale.y"),
                                           zvHashString64("scale.z"), false};
    // The last field marks it read-only: the size follows from the frame shown and cannot be set.
    static const PropVector3 PROP_SIZE = {zvHashString64("size"), zvHashString64("size.x"), zvHashString64("size.y"),
                                          zvHashString64("size.z"), true};
    static const zvhash_t PROP_CURSOR = zvHashString64("cursor");
    static const zvhash_t PROP_PLAYBACK_RATE = zvHashString64("playback_rate");

    // Picks the override before the resource's own set. Animation, size, hash, drawing and
    // property reads go through here, so they agree on which set is in use.
    static TextureSetResource* GetTextureSet(const SpriteComponent* c)
    {
        return c->m_TextureSet ? c->m_TextureSet : c->m_Resource->m_TextureSet;
    }

    static zvRender::HMaterial GetMaterial(const SpriteComponent* c)
    {
        return c->m_Material ? c->m_Material : c->m_Resource->m_Material;
    }

    // Asks for a share of at least `vertices` and `indices` from the next frame on; false when the
    // buffers for every sprite of the world would pass their most bytes.
    static bool GrowGeometryShare(SpriteWorld* world, uint32_t vertices, uint32_t indices)
    {
        // Both wanted sizes already cover the request, so no reallocation is asked for.
        if (vertices <= world->m_WantVertices && indices <= world->m_WantIndices)
            return true;
        // Each size grows on its own and neither shrinks. With 8 vertices and 18 indices wanted, a
        // request for 6 and 24 gives 8 and 24.
        uint32_t v = vertices > world->m_WantVertices ? vertices : world->m_WantVertices;
        uint32_t i = indices > world->m_WantIndices ? indices : world->m_WantIndices;
        uint64_t sprites = world->m_Components.Capacity();
        // The products are computed in 64 bits so they cannot wrap before the comparison. For a
        // capacity of 1024 sprites the limit of 16777216 bytes allows 819 vertices of 20 bytes, or
        // 4096 indices of 4 bytes, per sprite. On refusal nothing has been changed yet.
        if (sprites * v * sizeof(SpriteVertex) > MAX_GEOMETRY_BUFFER_BYTES || sprites * i * 4 > MAX_GEOMETRY_BUFFER_BYTES)
            return false;
        world->m_WantVertices = v;
        world->m_WantIndices = i;
        world->m_ReallocBuffers = 1;
        return true;
    }

    // A world meets a texture set: one that asks for its geometries makes it draw from geometries from
    // now on, with room for the set's largest.
    static void UpdateGeometryMode(SpriteWorld* world, const TextureSetResource* set)
    {
        if (!set->m_TextureSet->m_UseGeometries)
            return;
        // The switch alone forces a reallocation, even when the share need not grow, since the
        // quad buffers hold just 4 vertices and 6 indices per sprite.
        if (!world->m_UseGeometries)
        {
            world->m_UseGeometries = 1;
            world->m_ReallocBuffers = 1;
        }
        // Refused sizes are told about when a sprite draws such a geometry.
        GrowGeometryShare(world, set->m_GeometryVertexMax, set->m_GeometryIndexMax);
    }

    // Starts an animation on the sprite's current set and takes over the size of its first shown
    // frame. If it cannot be played the old size stays. The play message does not use this, as it
    // must know the outcome to decide about the listener.
    static void Play(SpriteComponent* c, zvhash_t id, float offset, float rate)
    {
        TextureSetResource* set = GetTextureSet(c);
        if (PlayAnimation(c->m_Anim, set, id, offset, rate))
            c->m_Size = GetFrameSize(c->m_Anim, set);
    }

    // Sets up the pool and the bookkeeping. The device buffers are left for the first render, when
    // it is known whether quads or geometries are drawn.
    zvGameObject::CreateResult CompSpriteNewWorld(const ComponentNewWorldParams& params)
    {
        SpriteContext* context = (SpriteContext*)params.m_Context;
        SpriteWorld* world = new SpriteWorld;
        uint32_t max = context->m_MaxSpriteCount;
        world->m_Components.SetCapacity(max);
        // Room for the worst case, in which no two sprites can be merged and each one makes its
        // own batch.
        world->m_RenderObjects.SetCapacity(max);
        // Without a render context (a headless engine) the world animates and sends but draws nothing.
        world->m_VertexDeclaration = 0;
        if (context->m_RenderContext)
        {
            zvGraphics::HContext gc = zvRender::GetGraphicsContext(context->m_RenderContext);
            zvGraphics::VertexElement ve[] = {{"position", 0, 3, zvGraphics::TYPE_FLOAT, false},
                                              {"texcoord0", 1, 2, zvGraphics::TYPE_FLOAT, false}};
            world->m_VertexDeclaration = zvGraphics::NewVertexDeclaration(gc, ve, 2);
        }
        world->m_VertexBuffer = 0;
        world->m_IndexBuffer = 0;
        world->m_VertexWrite = 0;
        world->m_IndexWrite = 0;
        world->m_GeometryVertices = 0;
        world->m_GeometryIndices = 0;
        world->m_WantVertices = GEOMETRY_VERTICES;
        world->m_WantIndices = GEOMETRY_INDICES;
        world->m_Is16BitIndex = 1;
        world->m_UseGeometries = 0;
        world->m_ReallocBuffers = 1;
        world->m_WarnedLargeGeometry = 0;
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    // The handles can still be 0 here, when there was no render context or no sprite was ever
    // rendered.
    zvGameObject::CreateResult CompSpriteDeleteWorld(const ComponentDeleteWorldParams& params)
    {
        SpriteWorld* world = (SpriteWorld*)params.m_World;
        DeleteDeviceBuffers(world->m_VertexDeclaration, world->m_VertexBuffer, world->m_IndexBuffer);
        delete world;
        return CREATE_RESULT_OK;
    }

    // The resource has to be stored before Play and UpdateGeometryMode, because without an
    // override both reach the texture set through it.
    zvGameObject::CreateResult CompSpriteCreate(const ComponentCreateParams& params)
    {
        SpriteWorld* world = (SpriteWorld*)params.m_World;
        uint32_t index;
        SpriteComponent* c = AllocComponent(world->m_Components, "Sprite", "sprite", &index);
        if (!c)
            return CREATE_RESULT_UNKNOWN_ERROR;
        c->m_Instance = params.m_Instance;
        c->m_Position = Vector3(params.m_Position);
        c->m_Rotation = params.m_Rotation;
        c->m_Resource = (SpriteResource*)params.m_Resource;
        c->m_Listener = zvMessage::URL();
        c->m_ComponentIndex = params.m_ComponentIndex;
        c->m_Enabled = 1;
        c->m_Scale = Vector3(1.0f, 1.0f, 1.0f);
        c->m_ReHash = 1;
        // Play leaves the size alone when the default animation cannot be played, so it needs a
        // defined value first.
        c->m_Size = Vector3(0.0f, 0.0f, 0.0f);
        Play(c, c->m_Resource->m_DefaultAnimation, 0.0f, 1.0f);
        UpdateGeometryMode(world, GetTextureSet(c));
        *params.m_UserData = index;
        // The user data is the sprite's index in the pool and not a pointer; GetComponent turns it
        // back into one for each callback.
        return CREATE_RESULT_OK;
    }

    static SpriteComponent* GetComponent(void* world, uintptr_t* user_data)
    {
        return GetPooledComponent(((SpriteWorld*)world)->m_Components, user_data);
    }

    zvGameObject::CreateResult CompSpriteDestroy(const ComponentDestroyParams& params)
    {
        SpriteWorld* world = (SpriteWorld*)params.m_World;
        SpriteComponent* c = GetComponent(world, params.m_UserData);
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        // Only the overrides are released here, as they were acquired by property writes on this
        // sprite. This must come before Free, after which the component may no longer be read.
        ReleaseOverride(factory, c->m_Material);
        ReleaseOverride(factory, c->m_TextureSet);
        world->m_Components.Free((uint32_t)*params.m_UserData, true);
        return CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompSpriteAddToUpdate(const ComponentAddToUpdateParams& params)
    {
        GetComponent(params.m_World, params.m_UserData)->m_AddedToUpdate = 1;
        return CREATE_RESULT_OK;
    }

    // Builds the sprite's own address: collection socket, instance identifier and component id.
    // The output is written only when every part was found, so the caller never sees half an
    // address.
    static bool GetSender(SpriteComponent* c, zvMessage::URL* out)
    {
        zvMessage::URL sender;
        sender.m_Socket = zvGameObject::GetMessageSocket(zvGameObject::GetCollection(c->m_Instance));
        if (!sender.m_Socket)
            return false;
        sender.m_Path = zvGameObject::GetIdentifier(c->m_Instance);
        if (zvGameObject::GetComponentId(c->m_Instance, c->m_ComponentIndex, &sender.m_Fragment) !=
            zvGameObject::RESULT_OK)
            return false;
        *out = sender;
        return true;
    }

    // Stops one-shot animations that have run out and tells their listeners. It runs after the
    // animation pass, so an animation that ends in this update is reported in the same update.
    static void PostMessages(SpriteWorld* world)
    {
        ZV_PROFILE("Sprite", "PostMessages");
        zvArray<SpriteComponent>& components = world->m_Components.m_Objects;
        for (uint32_t i = 0; i < components.Size(); ++i)
        {
            SpriteComponent* c = &components[i];
            if (!c->m_Enabled || !IsOneShotDone(c->m_Anim, GetTextureSet(c)))
                continue;
            // Cleared before the listener is looked at, so the animation stops even when nobody is
            // waiting for it.
            c->m_Anim.m_Playing = 0;
            if (c->m_Listener.m_Fragment == 0)
                continue;
            zvMessage::URL sender;
            if (!GetSender(c, &sender))
            {
                ZV_LOG_ERROR("Could not send animation_done to listener.");
                return;
            }
            zvGameSystemRSF::AnimationDone message;
            // Frames are counted from 0 inside and tiles from 1 in the message: frame 3 is
            // reported as tile 4.
            message.m_CurrentTile = c->m_Anim.m_CurrentAnimationFrame + 1;
            message.m_Id = c->m_Anim.m_CurrentAnimation;
            HCollection collection = zvGameObject::GetCollection(c->m_Instance);
            if (!zvGameObject::GetInstanceFromIdentifier(collection, c->m_Listener.m_Path))
            {
                ZV_LOG_ERROR("Could not send animation_done to instance: %s#%s",
                             zvHashReverseSafe64(c->m_Listener.m_Path), zvHashReverseSafe64(c->m_Listener.m_Fragment));
                return;
            }
            zvMessage::URL receiver = c->m_Listener;
            // The listener is copied and then cleared before posting, so one play request gives at
            // most one animation_done.
            c->m_Listener = zvMessage::URL();
            // A socket may have gone away since the play message came in. The message is then
            // dropped without an error.
            if (!zvMessage::IsSocketValid(receiver.m_Socket) || !zvMessage::IsSocketValid(sender.m_Socket))
                continue;
            const zvRSF::Descriptor* desc = zvGameSystemRSF::AnimationDone::m_RSFDescriptor;
            if (zvMessage::Post(&sender, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, &message, sizeof(message),
                                0) != zvMessage::RESULT_OK)
                ZV_LOG_ERROR("Could not send animation_done to listener.");
        }
    }

    zvGameObject::UpdateResult CompSpriteUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult&)
    {
        SpriteWorld* world = (SpriteWorld*)params.m_World;
        float dt = params.m_UpdateContext->m_DT;
        {
            ZV_PROFILE("Sprite", "Animate");
            zvArray<SpriteComponent>& components = world->m_Components.m_Objects;
            for (uint32_t i = 0; i < components.Size(); ++i)
            {
                SpriteComponent* c = &components[i];
                if (!c->m_Enabled)
                    continue;
                TextureSetResource* set = GetTextureSet(c);
                uint32_t frame = c->m_Anim.m_CurrentAnimationFrame;
                // A sprite not yet added to update still passes through here, but with a zero step
                // its time does not advance.
                Animate(c->m_Anim, set, c->m_AddedToUpdate ? dt : 0.0f);
                // Frames of one animation can differ in size, so a new frame needs its size looked
                // up; an unchanged frame skips that work.
                if (frame != c->m_Anim.m_CurrentAnimationFrame)
                    c->m_Size = GetFrameSize(c->m_Anim, set);
            }
        }
        PostMessages(world);
        return UPDATE_RESULT_OK;
    }

    // Rebuilds the world matrix of every sprite in the pool, enabled or not. The frame size is
    // folded into the matrix, so vertices can be written from points in a unit square around the
    // origin.
    static void UpdateTransforms(SpriteWorld* world, bool sub_pixels)
    {
        ZV_PROFILE("Sprite", "UpdateTransforms");
        zvArray<SpriteComponent>& components = world->m_Components.m_Objects;
        if (components.Empty())
            return;
        // Read once from the first sprite's collection and applied to the whole world. The check
        // for an empty pool above is what makes element 0 valid.
        bool scale_z = zvGameObject::ScaleAlongZ(zvGameObject::GetCollection(components[0].m_Instance));
        for (uint32_t i = 0; i < components.Size(); ++i)
        {
            SpriteComponent* c = &components[i];
            Matrix4 local = Matrix4::rotation(c->m_Rotation);
            local.setTranslation(c->m_Position);
            const Matrix4& go = zvGameObject::GetWorldMatrix(c->m_Instance);
            Matrix4 w = scale_z ? go * local : zvTransform::MulNoScaleZ(go, local);
            // A 64 by 32 frame with scale (2, 1) maps the quad's corner (-0.5, -0.5) to (-64, -16)
            // in the sprite's own space. The z scale is fixed at 1, so m_Scale's z has no effect
            // here.
            w = appendScale(w, Vector3(c->m_Size.getX() * c->m_Scale.getX(), c->m_Size.getY() * c->m_Scale.getY(), 1.0f));
            // Has to come last, so that it acts on the final position, with the object's and the
            // sprite's own offsets already combined.
            if (!sub_pixels)
                TruncateTranslation(w);
            c->m_World = w;
        }
    }

    // Hashes the material and texture set in effect, the blend mode and the constants. RenderBatch
    // takes its draw state from the first sprite of a batch alone, so whatever changes that state
    // must go into this hash and must set m_ReHash when it is written.
    static void ReHash(SpriteComponent* c)
    {
        HashState32 state;
        zvHashInit32(&state, false);
        ReHashDrawState(&state, GetMaterial(c), GetTextureSet(c), (uint32_t)c->m_Resource->m_RSF->m_BlendMode);
        ReHashRenderConstants(&c->m_RenderConstants, &state);
        c->m_MixedHash = zvHashFinal32(&state);
        c->m_ReHash = 0;
    }

    // Replaces the device buffers and resizes the CPU arrays for `max` sprites at the given share.
    // Old contents are not carried over: vertices are written again by each dispatch, and so are
    // the indices in geometry mode.
    static void ReAllocateBuffers(SpriteWorld* world, zvRender::HRenderContext render_context, uint32_t max,
                                  uint32_t vertices, uint32_t indices)
    {
        zvGraphics::HContext gc = zvRender::GetGraphicsContext(render_context);
        if (world->m_VertexBuffer)
            zvGraphics::DeleteVertexBuffer(world->m_VertexBuffer);
        // Created empty; the dispatch's end step gives it its size and contents.
        world->m_VertexBuffer = zvGraphics::NewVertexBuffer(gc, 0, 0, zvGraphics::BUFFER_USAGE_STREAM_DRAW);
        // Shares were checked against the most bytes the buffers may take, so these products fit.
        world->m_VertexBufferData.SetCapacity(vertices * max);
        world->m_VertexBufferData.SetSize(vertices * max);
        // Indices run from 0, so 65536 vertices need 65535 at most, which still fits 16 bits. At 8
        // vertices per sprite that is enough for 8192 sprites; one more switches to 32-bit
        // indices.
        world->m_Is16BitIndex = (uint64_t)vertices * max <= 65536;
        uint32_t index_size = world->m_Is16BitIndex ? 2 : 4;
        world->m_IndexBufferData.SetCapacity(indices * max * index_size);
        world->m_IndexBufferData.SetSize(indices * max * index_size);
        if (!world->m_UseGeometries)
        {
            // Quads only: the index pattern is written once here and never uploaded again.
            static const uint32_t pattern[6] = {0, 1, 2, 2, 3, 0};
            for (uint32_t q = 0; q < max; ++q)
            {
                for (uint32_t k = 0; k < 6; ++k)
                {
                    // Quad q owns vertices 4q to 4q + 3, so quad 2 gets 8, 9, 10, 10, 11, 8.
                    uint32_t v = 4 * q + pattern[k];
                    if (world->m_Is16BitIndex)
                        ((uint16_t*)world->m_IndexBufferData.Begin())[6 * q + k] = (uint16_t)v;
                    else
                        ((uint32_t*)world->m_IndexBufferData.Begin())[6 * q + k] = v;
                }
            }
        }
        // The new index buffer is made after the pattern is in place, because quad mode relies on
        // the data passed at creation.
        if (world->m_IndexBuffer)
            zvGraphics::DeleteIndexBuffer(world->m_IndexBuffer);
        world->m_IndexBuffer = zvGraphics::NewIndexBuffer(gc, world->m_IndexBufferData.Size(),
                                                          world->m_IndexBufferData.Begin(),
                                                          zvGraphics::BUFFER_USAGE_STATIC_DRAW);
        if (world->m_UseGeometries)
        {
            // Records what the buffers really hold. GetGeometry checks against these and not the
            // wanted sizes, which can be raised in the middle of a frame.
            world->m_GeometryVertices = vertices;
            world->m_GeometryIndices = indices;
        }
        world->m_ReallocBuffers = 0;
    }

    // Appends one index in the width chosen by ReAllocateBuffers. There is no bounds check: room
    // is certain because each sprite stays within its share of the buffer.
    static void WriteIndex(SpriteWorld* world, uint32_t value)
    {
        if (world->m_Is16BitIndex)
            ((uint16_t*)world->m_IndexBufferData.Begin())[world->m_IndexWrite++] = (uint16_t)value;
        else
            ((uint32_t*)world->m_IndexBufferData.Begin())[world->m_IndexWrite++] = value;
    }

    // The geometry of the frame shown, or null when the sprite draws its quad. Frame slots and their
    // geometry indices were checked against the set when it was loaded.
    static const zvGameSystemRSF::SpriteGeometry* GetGeometry(SpriteWorld* world, const TextureSetResource* set,
                                                              const zvGameSystemRSF::TextureSetAnimation* a,
                                                              uint32_t frame)
    {
        const zvGameSystemRSF::TextureSet* desc = set->m_TextureSet;
        // A set without geometries can sit in a world that draws them; its sprites, and those with
        // no valid animation, fall back to quads.
        if (!world->m_UseGeometries || !a || desc->m_Geometries.m_Count == 0)
            return 0;
        // Two steps: the animation's start plus the frame gives a slot, and the slot's entry names
        // the geometry. With start 10 and frame 3, entry 13 of m_FrameIndices is used, so several
        // frames can share one geometry.
        const zvGameSystemRSF::SpriteGeometry* g = &desc->m_Geometries.m_Data[desc->m_FrameIndices.m_Data[a->m_Start + frame]];
        // Vertices are stored as x, y pairs: 12 numbers make 6 vertices.
        uint32_t vertices = g->m_Vertices.m_Count / 2, indices = g->m_Indices.m_Count;
        if (vertices > world->m_GeometryVertices || indices > world->m_GeometryIndices)
        {
            // Larger than the buffers of this frame (its set was reloaded): the quad until they grow.
            if (!GrowGeometryShare(world, vertices, indices) && !world->m_WarnedLargeGeometry)
            {
                ZV_LOG_WARNING("A sprite geometry of %u vertices and %u indices is too large for the buffers of %u "
                               "sprites: drawn as a quad", vertices, indices, world->m_Components.Capacity());
                // One warning per world; otherwise it would repeat for each such sprite in each
                // frame.
                world->m_WarnedLargeGeometry = 1;
            }
            return 0;
        }
        return g;
    }

    // The trimmed outline: its points in frame space mirrored by the flips, with their own uvs. A
    // mirror on one axis turns every triangle over, so each triangle's last two indices swap to keep
    // the winding of the unflipped sprite.
    static void CreateGeometryVertexData(SpriteWorld* world, SpriteComponent* c, const zvGameSystemRSF::SpriteGeometry* g,
                                         bool flip_x, bool flip_y)
    {
        SpriteVertex* v = world->m_VertexBufferData.Begin() + world->m_VertexWrite;
        // The points lie around the frame's centre, so changing a sign mirrors them in place. The
        // uvs stay with their points, which mirrors the image too.
        float sx = flip_x ? -1.0f : 1.0f;
        float sy = flip_y ? -1.0f : 1.0f;
        uint32_t count = g->m_Vertices.m_Count / 2;
        for (uint32_t i = 0; i < count; ++i)
        {
            Vector4 p = c->m_World * Point3(g->m_Vertices.m_Data[2 * i] * sx, g->m_Vertices.m_Data[2 * i + 1] * sy, 0.0f);
            v[i].x = p.getX();
            v[i].y = p.getY();
            v[i].z = p.getZ();
            v[i].u = g->m_Uvs.m_Data[2 * i];
            v[i].v = g->m_Uvs.m_Data[2 * i + 1];
        }
        // Two mirrors together are a half turn and keep the winding, so only a single flip needs
        // the swap: triangle 0, 1, 2 is then written as 0, 2, 1.
        bool turn = flip_x != flip_y;
        // Whole triangles only: one or two indices left over at the end are not written.
        for (uint32_t i = 0; i + 2 < g->m_Indices.m_Count; i += 3)
        {
            const uint32_t* t = g->m_Indices.m_Data + i;
            // The geometry counts its vertices from 0, so the base of this sprite is added. That
            // is why m_VertexWrite moves on only after the loop.
            WriteIndex(world, world->m_VertexWrite + t[0]);
            WriteIndex(world, world->m_VertexWrite + t[turn ? 2 : 1]);
            WriteIndex(world, world->m_VertexWrite + t[turn ? 1 : 2]);
        }
        world->m_VertexWrite += count;
    }

    // Appends one sprite at the world's write positions, as an outline when GetGeometry returns
    // one and as a quad otherwise. Both paths advance the vertex and index positions by what they
    // used, which is how the next sprite and the batch's index count stay right.
    static void CreateVertexData(SpriteWorld* world, SpriteComponent* c)
    {
        TextureSetResource* set = GetTextureSet(c);
        const zvGameSystemRSF::TextureSetAnimation* a = GetAnimation(c->m_Anim, set);
        // A reloaded set may have shortened the animation under a frame that was shown: nothing of it is read.
        if (a && a->m_Start + c->m_Anim.m_CurrentAnimationFrame >= a->m_End)
            a = 0;
        SpriteVertex* v = world->m_VertexBufferData.Begin() + world->m_VertexWrite;
        // Without a valid animation the zeros remain and all four corners sample the same point of
        // the texture.
        float uvs[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        uint32_t flip = 0;
        if (a)
        {
            // Slots were checked against tex_coords when the set was loaded.
            uint32_t k = a->m_Start + c->m_Anim.m_CurrentAnimationFrame;
            // The coordinates are a byte array with 8 floats, or 32 bytes, per slot: slot 13
            // begins at byte 416.
            memcpy(uvs, set->m_TextureSet->m_TexCoords.m_Data + k * sizeof(uvs), sizeof(uvs));
            // The animation's flip and the sprite's own cancel out when both are set. Bit 0 is
            // horizontal and bit 1 vertical, so the value is 0 to 3 and picks a row of
            // TEX_COORD_ORDER below.
            flip = ((a->m_FlipHorizontal != 0) != (c->m_FlipHorizontal != 0) ? 1 : 0) +
                   ((a->m_FlipVertical != 0) != (c->m_FlipVertical != 0) ? 2 : 0);
        }
        // Comes after the range check above, since GetGeometry uses the same slot without checking
        // it again.
        if (const zvGameSystemRSF::SpriteGeometry* g = GetGeometry(world, set, a, c->m_Anim.m_CurrentAnimationFrame))
        {
            CreateGeometryVertexData(world, c, g, (flip & 1) != 0, (flip & 2) != 0);
            return;
        }
        const uint8_t* order = TEX_COORD_ORDER[flip];
        static const float points[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
        // In the index pattern 0, 1, 2, 2, 3, 0 the four corners first appear at places 0, 1, 2
        // and 4, so those are the places read from the order table.
        static const uint32_t entries[4] = {0, 1, 2, 4};
        for (uint32_t i = 0; i < 4; ++i)
        {
            // The positions are the same for every flip; for a quad only the choice of uv corner
            // changes, so its winding needs no correction.
            Vector4 p = c->m_World * Point3(points[i][0], points[i][1], 0.0f);
            uint32_t corner = order[entries[i]];
            v[i].x = p.getX();
            v[i].y = p.getY();
            v[i].z = p.getZ();
            v[i].u = uvs[corner * 2];
            v[i].v = uvs[corner * 2 + 1];
        }
        // Shares of different sizes are packed one after another here, so the fixed pattern cannot
        // be relied on and the quad writes its own indices.
        if (world->m_UseGeometries)
        {
            static const uint32_t pattern[6] = {0, 1, 2, 2, 3, 0};
            for (uint32_t k = 0; k < 6; ++k)
                WriteIndex(world, world->m_VertexWrite + pattern[k]);
        }
        else
            world->m_IndexWrite += 6; // the quad pattern is already there
        world->m_VertexWrite += 4;
    }

    // Turns a run of sprites with matching state into one draw call. It writes their vertices
    // first, then describes the index range they took up.
    static void RenderBatch(SpriteWorld* world, zvRender::HRenderContext render_context, zvRender::RenderListEntry* buf,
                            uint32_t* begin, uint32_t* end)
    {
        ZV_PROFILE("Sprite", "RenderBatch");
        SpriteComponent* first = (SpriteComponent*)buf[*begin].m_UserData;
        TextureSetResource* set = GetTextureSet(first);
        uint32_t index_size = world->m_Is16BitIndex ? 2 : 4;
        // Taken before the sprites are written; the distance m_IndexWrite moves from here is the
        // batch's index count.
        uint32_t index_start = world->m_IndexWrite;
        {
            ZV_PROFILE("Sprite", "CreateVertexData");
            for (uint32_t* i = begin; i != end; ++i)
                CreateVertexData(world, (SpriteComponent*)buf[*i].m_UserData);
        }
        // Stays within the capacity reserved in CompSpriteNewWorld, so render objects already
        // passed on keep their address.
        world->m_RenderObjects.SetSize(world->m_RenderObjects.Size() + 1);
        zvRender::RenderObject& ro = world->m_RenderObjects.Back();
        ro.Init();
        ro.m_VertexDeclaration = world->m_VertexDeclaration;
        ro.m_VertexBuffer = world->m_VertexBuffer;
        ro.m_IndexBuffer = world->m_IndexBuffer;
        ro.m_PrimitiveType = zvGraphics::PRIMITIVE_TRIANGLES;
        ro.m_IndexType = world->m_Is16BitIndex ? zvGraphics::TYPE_UNSIGNED_SHORT : zvGraphics::TYPE_UNSIGNED_INT;
        // For an indexed draw the start is a byte offset into the index buffer, while the count
        // below is in indices. A batch starting at index 12 with 16-bit indices starts at byte 24.
        ro.m_VertexStart = index_start * index_size;
        ro.m_VertexCount = world->m_IndexWrite - index_start;
        // Blend modes were checked when the sprite resource was made.
        SetBatchDrawState(&ro, GetMaterial(first), set->m_Texture, first->m_RenderConstants,
                          (uint32_t)first->m_Resource->m_RSF->m_BlendMode);
        zvRender::AddToRender(render_context, &ro);
    }

    // Called back by the render list: begin resets the write positions, each batch appends to the
    // CPU arrays, and end uploads them. The render objects made on the way refer to the buffers by
    // handle, so the upload can wait until the end.
    static void RenderListDispatch(zvRender::RenderListDispatchParams& params)
    {
        SpriteWorld* world = (SpriteWorld*)params.m_UserData;
        switch (params.m_Operation)
        {
        case zvRender::RENDER_LIST_OPERATION_BEGIN:
            world->m_VertexWrite = 0;
            world->m_IndexWrite = 0;
            world->m_RenderObjects.SetSize(0);
            break;
        case zvRender::RENDER_LIST_OPERATION_BATCH:
            RenderBatch(world, params.m_Context, params.m_Buf, params.m_Begin, params.m_End);
            break;
        case zvRender::RENDER_LIST_OPERATION_END:
        {
            // Only the part written in this pass is uploaded, not the whole reserved array.
            uint32_t bytes = world->m_VertexWrite * sizeof(SpriteVertex);
            zvGraphics::SetVertexBufferData(world->m_VertexBuffer, bytes, world->m_VertexBufferData.Begin(),
                                            zvGraphics::BUFFER_USAGE_STATIC_DRAW);
            uint32_t index_bytes = world->m_IndexWrite * (world->m_Is16BitIndex ? 2 : 4);
            // In quad mode the pattern from ReAllocateBuffers is still in the buffer, so there is
            // nothing to send.
            if (world->m_UseGeometries)
                zvGraphics::SetIndexBufferData(world->m_IndexBuffer, index_bytes, world->m_IndexBufferData.Begin(),
                                               zvGraphics::BUFFER_USAGE_STATIC_DRAW);
            ZV_COUNTER("SpriteVertexBuffer", bytes);
            ZV_COUNTER("SpriteIndexBuffer", index_bytes);
            break;
        }
        }
    }

    // Prepares the frame: matrices, buffers if a reallocation is due, then one list entry per
    // visible sprite. Vertices are written later, in RenderListDispatch.
    zvGameObject::UpdateResult CompSpriteRender(const ComponentsRenderParams& params)
    {
        SpriteContext* context = (SpriteContext*)params.m_Context;
        SpriteWorld* world = (SpriteWorld*)params.m_World;
        zvRender::HRenderContext rc = context->m_RenderContext;
        // Done before the check for a render context, so the matrices are up to date in a headless
        // engine too.
        UpdateTransforms(world, context->m_Subpixels);
        zvArray<SpriteComponent>& components = world->m_Components.m_Objects;
        if (components.Empty() || !rc)
            return UPDATE_RESULT_OK;
        // Must happen before the entries are submitted, since the dispatch writes into these
        // buffers without checking their size.
        if (world->m_ReallocBuffers)
        {
            bool geometries = world->m_UseGeometries;
            ReAllocateBuffers(world, rc, world->m_Components.Capacity(), geometries ? world->m_WantVertices : QUAD_VERTICES,
                              geometries ? world->m_WantIndices : QUAD_INDICES);
        }
        // Reserved for the whole pool; skipped sprites leave no gaps because `write` moves only
        // for entries that are filled, and submit gets just that range.
        zvRender::RenderListEntry* entries = zvRender::RenderListAlloc(rc, components.Size());
        zvRender::HRenderListDispatch dispatch = zvRender::RenderListMakeDispatch(rc, RenderListDispatch, world);
        zvRender::RenderListEntry* write = entries;
        for (uint32_t i = 0; i < components.Size(); ++i)
        {
            SpriteComponent* c = &components[i];
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            // Hashing waits until here, so several changes in one frame cost one hash. The
            // constants are asked as well, because their values can change without m_ReHash being
            // set.
            if (c->m_ReHash || AreRenderConstantsUpdated(&c->m_RenderConstants))
                ReHash(c);
            // The entry keeps a pointer to the component, which RenderBatch reads back, so the
            // pool must not change between this point and the dispatch.
            FillWorldRenderListEntry(write++, c->m_World, c, c->m_MixedHash, GetMaterial(c), dispatch);
        }
        zvRender::RenderListSubmit(rc, entries, write);
        return UPDATE_RESULT_OK;
    }

    zvGameObject::UpdateResult CompSpriteOnMessage(const ComponentOnMessageParams& params)
    {
        SpriteComponent* c = GetComponent(params.m_World, params.m_UserData);
        zvMessage::Message* m = params.m_Message;
        bool enable;
        if (ReadEnableMessage(m, &enable))
            c->m_Enabled = enable;
        // The branches below compare descriptors, so a message without one ends here. Enabling and
        // disabling was dealt with first and does not depend on it.
        if (!m->m_Descriptor)
            return UPDATE_RESULT_OK;
        const zvRSF::Descriptor* desc = (const zvRSF::Descriptor*)m->m_Descriptor;
        if (desc == zvGameSystemRSF::PlayAnimation::m_RSFDescriptor)
        {
            const zvGameSystemRSF::PlayAnimation* msg = (const zvGameSystemRSF::PlayAnimation*)m->m_Data;
            TextureSetResource* set = GetTextureSet(c);
            // The sender becomes the listener only if the animation started. A failed request
            // leaves the previous listener and size as they were; a successful one replaces a
            // listener still waiting, which is then not told.
            if (PlayAnimation(c->m_Anim, set, msg->m_Id, msg->m_Offset, msg->m_PlaybackRate))
            {
                c->m_Size = GetFrameSize(c->m_Anim, set);
                c->m_Listener = m->m_Sender;
            }
        }
        else if (desc == zvGameSystemRSF::SetFlipHorizontal::m_RSFDescriptor)
            c->m_FlipHorizontal = ((const zvGameSystemRSF::SetFlipHorizontal*)m->m_Data)->m_Flip != 0;
        else if (desc == zvGameSystemRSF::SetFlipVertical::m_RSFDescriptor)
            c->m_FlipVertical = ((const zvGameSystemRSF::SetFlipVertical*)m->m_Data)->m_Flip != 0;
        else if (desc == zvGameSystemRSF::SetConstant::m_RSFDescriptor)
        {
            const zvGameSystemRSF::SetConstant* msg = (const zvGameSystemRSF::SetConstant*)m->m_Data;
            // The hash is marked stale only when the constant was accepted; a refused one leaves
            // the draw state as it was.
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
        else if (desc == zvGameSystemRSF::SetScale::m_RSFDescriptor)
            c->m_Scale = ((const zvGameSystemRSF::SetScale*)m->m_Data)->m_Scale;
        return UPDATE_RESULT_OK;
    }

    // Starts the current animation again from its present time and at its rate, so that size and
    // frame follow the reloaded set. A stopped sprite is left alone, and CreateVertexData checks
    // that its frame still exists.
    void CompSpriteOnReload(const ComponentOnReloadParams& params)
    {
        SpriteComponent* c = GetComponent(params.m_World, params.m_UserData);
        if (c->m_Anim.m_Playing)
            Play(c, c->m_Anim.m_CurrentAnimation, c->m_Anim.m_AnimTimer, c->m_Anim.m_PlaybackRate);
    }

    // Tries the sprite's own properties first and then treats the id as a shader constant of the
    // material in effect.
    zvGameObject::PropertyResult CompSpriteGetProperty(const ComponentGetPropertyParams& params, PropertyDesc& out)
    {
        SpriteComponent* c = GetComponent(params.m_World, params.m_UserData);
        zvhash_t id = params.m_PropertyId;
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        if (GetProperty(out, id, c->m_Scale, PROP_SCALE) == PROPERTY_RESULT_OK)
            return PROPERTY_RESULT_OK;
        if (GetProperty(out, id, c->m_Size, PROP_SIZE) == PROPERTY_RESULT_OK)
            return PROPERTY_RESULT_OK;
        if (id == PROP_CURSOR)
        {
            out.m_Variant = PropertyVar(GetCursor(c->m_Anim));
            return PROPERTY_RESULT_OK;
        }
        if (id == PROP_PLAYBACK_RATE)
        {
            out.m_Variant = PropertyVar(c->m_Anim.m_PlaybackRate);
            return PROPERTY_RESULT_OK;
        }
        // This and the two below report the resource in use, whether it is an override or comes
        // from the sprite resource.
        if (id == PROP_MATERIAL)
            return GetResourceProperty(factory, GetMaterial(c), out);
        if (id == PROP_IMAGE)
            return GetResourceProperty(factory, GetTextureSet(c), out);
        if (id == PROP_TEXTURE[0])
            return GetResourceProperty(factory, GetTextureSet(c)->m_Texture, out);
        return GetComponentConstant(&c->m_RenderConstants, GetMaterial(c), id, out, false);
    }

    // Each name is handled by the first group that knows it; anything left over is tried as a
    // shader constant. Writes that alter draw state also mark the hash as stale.
    zvGameObject::PropertyResult CompSpriteSetProperty(const ComponentSetPropertyParams& params)
    {
        SpriteComponent* c = GetComponent(params.m_World, params.m_UserData);
        zvhash_t id = params.m_PropertyId;
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        PropertyResult r = SetProperty(id, params.m_Value, c->m_Scale, PROP_SCALE);
        // Only "not found" lets the search go on. Another result, a type mismatch for instance,
        // means the name was scale's and is the final answer.
        if (r != PROPERTY_RESULT_NOT_FOUND)
            return r;
        // A read-only vector refuses every write: ask it only about its own names.
        if (id == PROP_SIZE.m_Vector || id == PROP_SIZE.m_X || id == PROP_SIZE.m_Y || id == PROP_SIZE.m_Z)
            return SetProperty(id, params.m_Value, c->m_Size, PROP_SIZE);
        if (id == PROP_CURSOR || id == PROP_PLAYBACK_RATE)
        {
            if (params.m_Value.m_Type != PROPERTY_TYPE_NUMBER)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            if (id == PROP_CURSOR)
                SetCursor(c->m_Anim, (float)params.m_Value.m_Number);
            else // a negative rate stops the timer rather than running it backwards past the first frame
                SetPlaybackRate(c->m_Anim, (float)params.m_Value.m_Number);
            return PROPERTY_RESULT_OK;
        }
        if (id == PROP_MATERIAL)
        {
            r = SetResourceProperty(factory, params.m_Value, MATERIAL_EXT_HASH, (void**)&c->m_Material);
            // The material is part of the batch hash, so without this the sprite could be merged
            // with sprites still using the old one.
            if (r == PROPERTY_RESULT_OK)
                c->m_ReHash = 1;
            return r;
        }
        if (id == PROP_IMAGE)
        {
            r = SetResourceProperty(factory, params.m_Value, TEXTURE_SET_EXT_HASH, (void**)&c->m_TextureSet);
            if (r == PROPERTY_RESULT_OK)
            {
                c->m_ReHash = 1;
                // Looks up the same animation id in the new set and goes on from the current
                // cursor. This must follow the write to m_TextureSet, since Play reads the set in
                // effect.
                Play(c, c->m_Anim.m_CurrentAnimation, GetCursor(c->m_Anim), c->m_Anim.m_PlaybackRate);
                // The new set may ask for geometries, or bring larger ones than the world has room
                // for, just as when a sprite is created.
                UpdateGeometryMode((SpriteWorld*)params.m_World, GetTextureSet(c));
            }
            return r;
        }
        // Checked against the material in effect, so which constants can be set may change after
        // the material is overridden.
        r = SetComponentConstant(&c->m_RenderConstants, GetMaterial(c), id, params.m_Value);
        if (r == PROPERTY_RESULT_OK)
            c->m_ReHash = 1;
        return r;
    }
}
