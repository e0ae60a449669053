// Vertex output, the emitters' render records with their batching hashes and render constants, drawing
// through a callback, and the debug drawing of emitter shapes.
#include <math.h>
#include <stdlib.h>
#include <stddef.h>
#include <string.h>
#include <emmintrin.h>

#include "zvlib/math.h"
#include "zvlib/profile.h"

#include "particle/particle_private.h"

namespace zvParticle
{
    using namespace zvParticleRSF;

    // The UV pairs (0,1), (0,0), (1,0) and (1,1), one per corner of a quad, used when the
    // animation has no texture coordinates.
    static const float UNIT_TEX_COORDS[8] = { 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f };
    // Which of the tile's four UV pairs each of the six vertices takes: none, h, v, both flipped.
    static const uint8_t TEX_COORD_ORDER[4][6] = {
        { 0, 1, 2, 2, 3, 0 },
        { 3, 2, 1, 1, 0, 3 },
        { 1, 0, 3, 3, 2, 1 },
        { 2, 3, 0, 0, 1, 2 },
    };

    // Emitter indices are shared: the same index selects the runtime emitter, its prototype and
    // its descriptor. The pointer is into the prototype's message and does not outlive it.
    static inline const zvParticleRSF::Emitter* Desc(const Instance* instance, uint32_t index)
    {
        return &instance->m_Prototype->m_RSF->m_Emitters.m_Data[index];
    }

    // What the loop over an emitter's particles takes from the emitter, its animation and the call.
    struct QuadPass
    {
        // The pointers are borrowed from the emitter, the instance and static tables, so a pass is
        // valid only during the call that fills it.
        const AnimationData*            m_Anim;
        const float*                    m_TexCoords;
        const uint8_t*                  m_Order;
        const zvTransform::TransformS1* m_Space;
        uint32_t                        m_Start;
        // Steps in one full playback. For ping-pong this includes the way back, so it can exceed
        // m_TileCount.
        uint32_t                        m_Frames;
        uint32_t                        m_TileCount; // n
        bool                            m_Once;
        bool                            m_Backward;
        // Playbacks per second, the frame rate divided by m_Frames.
        float                           m_Rate;
        float                           m_Dt;
        // Half the quad's width and height factors, with the tile's aspect ratio applied unless
        // the size is automatic.
        float                           m_Wf, m_Hf;
        __m128                          m_Tint;
    };

    // How far ahead of the quad being written its loop asks for the output's cache lines (32 quads). A
    // plain store reads its line first; without the request the stores of a few quads fill the store
    // queue while they wait for those reads, and the loop stalls. Requests past an emitter's quads reach
    // the next emitter's, which the next call writes (and a request past the buffer is harmless).
    static const uint32_t OUTPUT_AHEAD = 32 * VERTICES_PER_PARTICLE * VERTEX_SIZE;

    // The loops for baseline x86-64 and for processors with AVX2 (see particle_quads.inc); LoopsUseAvx2
    // picks one.
#define PARTICLE_LOOPS "particle/particle_quads.inc"
#include "particle/particle_builds.inc"

    static bool IsOnce(AnimPlayback playback)
    {
        return playback == ANIM_PLAYBACK_ONCE_FORWARD || playback == ANIM_PLAYBACK_ONCE_BACKWARD ||
               playback == ANIM_PLAYBACK_ONCE_PINGPONG;
    }

    // Writes the emitter's quads from vertex `first_vertex` on, as many as fit; returns their vertex count.
    static uint32_t WriteEmitter(Context* context, Instance* instance, Emitter* emitter, const zvParticleRSF::Emitter* desc,
                                 float dt, const Vector4& tint, uint8_t* buffer, uint32_t buffer_size,
                                 uint32_t first_vertex, ParticleVertexFormat format)
    {
        ZV_PROFILE("Particle", "UpdateRenderData");
        // The range is reset before anything is written, so an emitter that gets no quads is
        // skipped by RenderEmitter.
        emitter->m_VertexIndex = first_vertex;
        emitter->m_VertexCount = 0;

        const AnimationData& anim = emitter->m_AnimationData;
        uint32_t start = anim.m_StartTile;
        // The end tile is exclusive. The comparison keeps the unsigned subtraction from wrapping
        // when the end lies before the start: 3 - 5 would be 4294967294.
        uint32_t n = anim.m_EndTile > anim.m_StartTile ? anim.m_EndTile - anim.m_StartTile : 0;
        AnimPlayback playback = anim.m_Playback;
        // A single tile counts as a still image, whatever its playback mode.
        bool playing = playback != ANIM_PLAYBACK_NONE && n > 1;
        bool once = IsOnce(playback);
        bool backward = playback == ANIM_PLAYBACK_ONCE_BACKWARD || playback == ANIM_PLAYBACK_LOOP_BACKWARD;
        bool ping_pong = playback == ANIM_PLAYBACK_ONCE_PINGPONG || playback == ANIM_PLAYBACK_LOOP_PINGPONG;
        // Ping-pong shows the two end tiles once per round: four tiles play as 0 1 2 3 2 1, which
        // is 2 * 4 - 2 = 6 frames. For one tile the formula gives 0, and Max raises it to 1.
        uint32_t frames = ping_pong ? zvMath::Max(1u, 2 * n - 2) : n;
        const float* tex_coords = anim.m_TexCoords;
        // Without coordinates the whole texture serves as the only tile, so the start and frame
        // count must match the four pairs of the unit table.
        if (!tex_coords)
        {
            tex_coords = UNIT_TEX_COORDS;
            start = 0;
            frames = 1;
            playing = false;
        }
        // At 30 frames per second, 10 frames give a rate of 3 rounds per second. An animation
        // without frames gets 0 instead of a division by zero.
        float rate = frames > 0 ? (float)anim.m_FPS / (float)frames : 0.0f;
        // Automatic size needs the texture dimensions and a running animation; without either, the
        // quad falls back to the tile's aspect ratio below.
        bool auto_size = desc->m_SizeMode == SIZE_MODE_AUTO && anim.m_TexDims && playing;

        // Particles of world-space emitters are in world space already; the others are in the instance's.
        bool in_instance_space = desc->m_Space == EMISSION_SPACE_EMITTER;
        const zvTransform::TransformS1& space = instance->m_WorldTransform;

        // The longer side keeps the factor 1 and the shorter one is scaled down: a 64 by 32 tile
        // gives wf = 1 and hf = 0.5. A tile of 0 by 0 reaches neither division and stays square.
        float wf = 1.0f, hf = 1.0f;
        if (!auto_size)
        {
            if (anim.m_TileHeight < anim.m_TileWidth)
                hf = (float)anim.m_TileHeight / (float)anim.m_TileWidth;
            else if (anim.m_TileHeight != 0)
                wf = (float)anim.m_TileWidth / (float)anim.m_TileHeight;
        }
        // Halved once the ratio is known, so the 64 by 32 tile ends with 0.5 and 0.25.
        wf *= 0.5f;
        hf *= 0.5f;

        // Horizontal flip is bit 0 and vertical flip bit 1, which matches the row order of
        // TEX_COORD_ORDER; both together select row 3.
        uint32_t flip_row = (anim.m_HFlip ? 1 : 0) + (anim.m_VFlip ? 2 : 0);
        const uint8_t* order = TEX_COORD_ORDER[flip_row];
        uint32_t capacity = buffer_size / VERTEX_SIZE;
        // Rounded down to whole quads, so no particle is ever written in part. With room for 100
        // vertices and 90 in use, the remaining 10 hold one quad of 6. The comparison guards the
        // unsigned subtraction when the buffer is already full.
        uint32_t room = capacity > first_vertex ? (capacity - first_vertex) / VERTICES_PER_PARTICLE : 0;
        const Particle* particles = emitter->m_Particles.Begin();
        uint32_t count = emitter->m_Particles.Size();
        uint32_t written = zvMath::Min(count, room);
        // Widened before the multiplication, so that on 64-bit targets the byte offset is not
        // limited to 32 bits.
        uint8_t* out = buffer + (size_t)first_vertex * VERTEX_SIZE;
        // Everything that stays constant over the particles is gathered here once, so both builds
        // of the loop take the same input.
        QuadPass pass;
        pass.m_Anim = &anim;
        pass.m_TexCoords = tex_coords;
        pass.m_Order = order;
        pass.m_Space = &space;
        pass.m_Start = start;
        pass.m_Frames = frames;
        pass.m_TileCount = n;
        pass.m_Once = once;
        pass.m_Backward = backward;
        pass.m_Rate = rate;
        pass.m_Dt = dt;
        pass.m_Wf = wf;
        pass.m_Hf = hf;
        pass.m_Tint = _mm_setr_ps(tint.x, tint.y, tint.z, tint.w);
#ifdef PARTICLE_AVX2
        // With PARTICLE_AVX2 defined, the Baseline call after the #endif is the else branch of
        // this test; without it, that call stands alone and always runs. Both calls must keep the
        // same arguments.
        if (LoopsUseAvx2())
            Avx2::WriteQuads(pass, format, playing, auto_size, in_instance_space, particles, written, out);
        else
#endif
            Baseline::WriteQuads(pass, format, playing, auto_size, in_instance_space, particles, written, out);
        uint32_t vertex = first_vertex + written * VERTICES_PER_PARTICLE;

        // Logged once per emitter: the flag is set here and keeps the message from repeating on
        // later frames. The particles that did not fit stay alive and are only left out of the
        // vertex data.
        if (written < count && !emitter->m_RenderWarning)
        {
            ZV_LOG_WARNING("Maximum number of particles (%d) exceeded, particles will not be rendered. Change \"%s\" in the config file.",
                           (int)context->m_MaxParticleCount,
                           format == PARTICLE_GUI ? "gui.max_particle_count" : MAX_PARTICLE_COUNT_KEY);
            emitter->m_RenderWarning = 1;
        }
        emitter->m_VertexCount = vertex - first_vertex;
        return emitter->m_VertexCount;
    }

    // Appends one emitter's quads to a shared buffer. *out_vertex_buffer_size is both input and
    // output: it holds the bytes already used and returns with the new total, so the caller sets
    // it to 0 before the first emitter. With 432 bytes in use, writing starts at vertex 12, and
    // three particles bring it to 30 vertices, 1080 bytes.
    void GenerateVertexData(HParticleContext context, float dt, HInstance handle, uint32_t emitter_index,
                            const Vector4& color, void* vertex_buffer, uint32_t vertex_buffer_size,
                            uint32_t* out_vertex_buffer_size, ParticleVertexFormat format)
    {
        ZV_PROFILE("Particle", "GenerateVertexData");
        Instance* instance = GetInstance(context, handle);
        // An unknown instance or emitter leaves the running size as it was.
        if (!instance || emitter_index >= instance->m_EmitterCount)
            return;
        Emitter* emitter = &instance->m_Emitters[emitter_index];
        // Nothing is generated only if all emitters of the instance sleep; one that is awake is
        // enough to continue, even if it is not the one asked for.
        bool sleeping = true;
        for (uint32_t i = 0; i < instance->m_EmitterCount && sleeping; ++i)
            sleeping = instance->m_Emitters[i].m_State == EMITTER_STATE_SLEEPING;
        if (sleeping)
            return;
        uint32_t vertex = *out_vertex_buffer_size / VERTEX_SIZE;
        // Without a buffer nothing is written and no vertices are added.
        if (vertex_buffer && vertex_buffer_size > 0)
            vertex += WriteEmitter(context, instance, emitter, Desc(instance, emitter_index), dt, color,
                                   (uint8_t*)vertex_buffer, vertex_buffer_size, vertex, format);
        *out_vertex_buffer_size = vertex * VERTEX_SIZE;
        // Taken from the running total, so it counts the particles of all emitters in the buffer
        // so far, and the last call of a frame leaves the final number.
        context->m_Stats.m_Particles = vertex / VERTICES_PER_PARTICLE;
    }

    // Counts the live particles, not the written ones, so it can exceed the emitter's
    // m_VertexCount when the buffer was too small. An unknown emitter gives 0.
    uint32_t GetEmitterVertexCount(HParticleContext context, HInstance handle, uint32_t emitter_index)
    {
        Emitter* emitter = GetEmitter(context, handle, emitter_index);
        return emitter ? emitter->m_Particles.Size() * VERTICES_PER_PARTICLE : 0;
    }

    uint64_t GetVertexBufferSize(uint32_t particle_count, ParticleVertexFormat format)
    {
        (void)format; // both layouts are 36 bytes a vertex
        // The cast comes first so that the whole product is computed in 64 bits. At 6 vertices of
        // 36 bytes a particle takes 216 bytes, and 20 million particles would already pass the
        // 32-bit range.
        return (uint64_t)particle_count * VERTICES_PER_PARTICLE * VERTEX_SIZE;
    }

    uint64_t GetMaxVertexBufferSize(HParticleContext context, ParticleVertexFormat format)
    {
        return GetVertexBufferSize(context->m_MaxParticleCount, format);
    }

    // Hands out a pointer to the record inside the emitter, not a copy, or null if the emitter
    // does not exist.
    void GetEmitterRenderData(HParticleContext context, HInstance handle, uint32_t emitter_index,
                              EmitterRenderData** data)
    {
        Emitter* emitter = GetEmitter(context, handle, emitter_index);
        *data = emitter ? &emitter->m_RenderData : 0;
    }

    // Copies the current transform, material, blend mode, texture and constants into the record.
    // The hashes are left alone; ReHashEmitter computes them from these fields, so it has to run
    // after this when one of them has changed.
    void UpdateEmitterRenderData(HInstance handle, uint32_t emitter_index, Instance* instance, Emitter* emitter,
                                 const zvParticleRSF::Emitter* desc)
    {
        EmitterPrototype* prototype = &instance->m_Prototype->m_Emitters[emitter_index];
        EmitterRenderData& data = emitter->m_RenderData;
        data.m_Transform = zvTransform::ToMatrix4(GetEmitterWorldTransform(instance, desc));
        data.m_Material = prototype->m_Material;
        data.m_BlendMode = prototype->m_BlendMode;
        data.m_Texture = emitter->m_AnimationData.m_Texture;
        // Points into the emitter's own array and goes stale when that array is reallocated;
        // SyncConstants renews it.
        data.m_RenderConstants = emitter->m_RenderConstants.Begin();
        data.m_RenderConstantsSize = emitter->m_RenderConstants.Size();
        data.m_Instance = handle;
        data.m_EmitterIndex = emitter_index;
    }

    // Computes two hashes over the state that decides whether emitters can be drawn together: one
    // without the material and one with it. The transform is left out, so emitters at different
    // places can still match.
    void ReHashEmitter(Emitter* emitter)
    {
        EmitterRenderData& data = emitter->m_RenderData;
        // Without a material or texture the old hashes stay, and the flag keeps the request
        // pending for a later attempt.
        if (!data.m_Material || !data.m_Texture)
        {
            emitter->m_ReHash = 1;
            return;
        }
        HashState32 state;
        zvHashInit32(&state, false);
        // Pointers are hashed as identities, so the values are comparable only within one run of
        // the process.
        uint64_t texture = (uint64_t)(uintptr_t)data.m_Texture;
        int32_t blend_mode = (int32_t)data.m_BlendMode;
        zvHashUpdateBuffer32(&state, &texture, sizeof(texture));
        zvHashUpdateBuffer32(&state, &blend_mode, sizeof(blend_mode));
        // The constants enter in array order, so emitters with equal constants stored in a
        // different order get different hashes.
        for (uint32_t i = 0; i < data.m_RenderConstantsSize; ++i)
        {
            const RenderConstant& constant = data.m_RenderConstants[i];
            // A plain array of four floats, so that exactly the components are hashed, whatever
            // the layout of Vector4.
            float value[4] = { constant.m_Value.x, constant.m_Value.y, constant.m_Value.z, constant.m_Value.w };
            zvHashUpdateBuffer32(&state, &constant.m_NameHash, sizeof(constant.m_NameHash));
            zvHashUpdateBuffer32(&state, value, sizeof(value));
        }
        // Finalizing ends a hash state, so the first result is taken from a clone. The original
        // then continues with the material, and the common part is hashed just once.
        HashState32 no_material;
        zvHashClone32(&no_material, &state, false);
        data.m_MixedHashNoMaterial = zvHashFinal32(&no_material);
        uint64_t material = (uint64_t)(uintptr_t)data.m_Material;
        zvHashUpdateBuffer32(&state, &material, sizeof(material));
        data.m_MixedHash = zvHashFinal32(&state);
        emitter->m_ReHash = 0;
    }

    // Rehashes each emitter of the instance without looking at its m_ReHash flag.
    void ReHash(HParticleContext context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
            ReHashEmitter(&instance->m_Emitters[i]);
    }

    // Must follow every change to the constants: adding may move the array and removing changes
    // its size, while the render record keeps its own pointer and count.
    static void SyncConstants(Emitter* emitter)
    {
        emitter->m_RenderData.m_RenderConstants = emitter->m_RenderConstants.Begin();
        emitter->m_RenderData.m_RenderConstantsSize = emitter->m_RenderConstants.Size();
    }

    // Sets the constant on every emitter of the instance with this id, overwriting the value if
    // the name is present and adding it otherwise. An id that matches no emitter has no effect.
    void SetRenderConstant(HParticleContext context, HInstance handle, zvhash_t emitter_id, zvhash_t name_hash,
                           const Vector4& value)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
        {
            Emitter* emitter = &instance->m_Emitters[i];
            if (emitter->m_Id != emitter_id)
                continue;
            zvArray<RenderConstant>& constants = emitter->m_RenderConstants;
            RenderConstant* constant = 0;
            // The second condition ends the search at the first match, with constant pointing at
            // it.
            for (uint32_t c = 0; c < constants.Size() && !constant; ++c)
            {
                if (constants[c].m_NameHash == name_hash)
                    constant = &constants[c];
            }
            if (!constant)
            {
                // SetSize needs the capacity to be there already. The array grows four places at a
                // time, and the element's address is taken only afterwards, because growing can
                // move the storage.
                if (constants.Full())
                    constants.OffsetCapacity(4);
                constants.SetSize(constants.Size() + 1);
                constant = &constants.Back();
                constant->m_NameHash = name_hash;
            }
            constant->m_Value = value;
            // Values are part of the hash, so overwriting an existing constant calls for a new
            // hash as much as adding one.
            emitter->m_ReHash = 1;
            SyncConstants(emitter);
        }
    }

    // Removes the constant from every emitter with this id. A name that is not set leaves the
    // array and the rehash flag unchanged.
    void ResetRenderConstant(HParticleContext context, HInstance handle, zvhash_t emitter_id, zvhash_t name_hash)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
        {
            Emitter* emitter = &instance->m_Emitters[i];
            if (emitter->m_Id != emitter_id)
                continue;
            zvArray<RenderConstant>& constants = emitter->m_RenderConstants;
            for (uint32_t c = 0; c < constants.Size(); ++c)
            {
                if (constants[c].m_NameHash == name_hash)
                {
                    // The last element takes the place of the erased one, so the order can change,
                    // and with it the hash. Stopping here is enough because SetRenderConstant
                    // stores a name only once per emitter.
                    constants.EraseSwap(c);
                    emitter->m_ReHash = 1;
                    break;
                }
            }
            SyncConstants(emitter);
        }
    }

    // Passes on the vertex range recorded by the last WriteEmitter, so GenerateVertexData has to
    // fill the buffer first. The callback is invoked at most once and must not keep the constants
    // pointer, which belongs to the emitter.
    void RenderEmitter(HParticleContext context, HInstance handle, uint32_t emitter_index, void* user_context,
                       RenderEmitterCallback callback)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
        {
            ZV_LOG_ERROR("The particlefx instance could not be found when rendering.");
            return;
        }
        if (emitter_index >= instance->m_EmitterCount)
        {
            ZV_LOG_ERROR("The particlefx emitter could not be found when rendering.");
            return;
        }
        Emitter* emitter = &instance->m_Emitters[emitter_index];
        if (emitter->m_VertexCount == 0)
            return;
        EmitterPrototype* prototype = &instance->m_Prototype->m_Emitters[emitter_index];
        // Transform, material and texture are read from their sources and not from m_RenderData,
        // so drawing this way does not depend on UpdateRenderData.
        Matrix4 transform = zvTransform::ToMatrix4(GetEmitterWorldTransform(instance, Desc(instance, emitter_index)));
        callback(user_context, prototype->m_Material, emitter->m_AnimationData.m_Texture, transform,
                 prototype->m_BlendMode, emitter->m_VertexIndex, emitter->m_VertexCount,
                 emitter->m_RenderConstants.Begin(), emitter->m_RenderConstants.Size());
    }

    // Brings the render records up to date after changes to the transform, material or texture. It
    // does not recompute hashes; ReHash does that from the refreshed records.
    void UpdateRenderData(HParticleContext context, HInstance handle, uint32_t emitter_index)
    {
        (void)emitter_index; // every emitter of the instance is refreshed
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
            UpdateEmitterRenderData(handle, i, instance, &instance->m_Emitters[i], Desc(instance, i));
    }

    // ---- debug drawing ----

    static const uint32_t CIRCLE_SEGMENTS = 16;

    static void DrawLine(const zvTransform::TransformS1& t, const Vector3& a, const Vector3& b, const Vector4& color,
                         void* user_context, RenderLineCallback callback)
    {
        // The ends are converted to points so that the translation applies to them as well as
        // rotation and scale.
        callback(user_context, zvTransform::Apply(t, Point3(a)), zvTransform::Apply(t, Point3(b)), color);
    }

    // A circle of radius r about `centre`, in the plane of the unit axes u and v.
    static void DrawCircle(const zvTransform::TransformS1& t, const Vector3& centre, const Vector3& u, const Vector3& v,
                           float r, const Vector4& color, void* user_context, RenderLineCallback callback)
    {
        // A full turn divided by 16 segments, 22.5 degrees each. The last segment ends at the full
        // turn and so closes the circle.
        const float step = 6.2831855f / (float)CIRCLE_SEGMENTS;
        for (uint32_t i = 0; i < CIRCLE_SEGMENTS; ++i)
        {
            float a0 = step * (float)i;
            float a1 = step * (float)(i + 1);
            Vector3 p0 = centre + (u * cosf(a0) + v * sinf(a0)) * r;
            Vector3 p1 = centre + (u * cosf(a1) + v * sinf(a1)) * r;
            DrawLine(t, p0, p1, color, user_context, callback);
        }
    }

    // The first value of the description's n-th curve entry (1, 2, 3: the sizes after the spawn rate).
    static float FirstValue(const zvParticleRSF::Emitter* desc, uint32_t n)
    {
        // n is a position in the descriptor's list, not a property key. A missing entry or one
        // without points counts as size 0.
        if (n >= desc->m_Properties.m_Count || desc->m_Properties.m_Data[n].m_Points.m_Count == 0)
            return 0.0f;
        return desc->m_Properties.m_Data[n].m_Points.m_Data[0].m_Y;
    }

    // Draws the outline of every emitter in every instance. Blue marks a sleeping emitter and
    // green a looping one; one that plays once fades from green to blue as its time runs.
    void DebugRender(HParticleContext context, void* user_context, RenderLineCallback callback)
    {
        for (uint32_t slot = 0; slot < context->m_InstanceCount; ++slot)
        {
            Instance* instance = context->m_Instances[slot];
            // Free slots in the instance table are null.
            if (!instance)
                continue;
            for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
            {
                Emitter* emitter = &instance->m_Emitters[i];
                const zvParticleRSF::Emitter* desc = Desc(instance, i);
                Vector4 color;
                if (emitter->m_State == EMITTER_STATE_SLEEPING)
                    color = Vector4(0.0f, 0.0f, 1.0f, 1.0f);
                else if (IsEmitterLooping(emitter, desc))
                    color = Vector4(0.0f, 1.0f, 0.0f, 1.0f);
                else
                {
                    // The share of the duration that has passed: 3 of 4 seconds gives t = 0.75,
                    // hence 0.25 green and 0.75 blue. A duration of 0 stays at t = 0 and avoids
                    // the division.
                    float t = desc->m_Duration > 0.0f ? emitter->m_Timer / desc->m_Duration : 0.0f;
                    color = Vector4(0.0f, 1.0f - t, t, 1.0f);
                }
                zvTransform::TransformS1 w = GetEmitterWorldTransform(instance, desc);
                float s0 = FirstValue(desc, 1), s1 = FirstValue(desc, 2), s2 = FirstValue(desc, 3);
                switch ((int)desc->m_Type)
                {
                case EMITTER_TYPE_BOX:
                {
                    // Half extents, as the box is centred on the emitter's origin.
                    Vector3 e(0.5f * s0, 0.5f * s1, 0.5f * s2);
                    // The 12 edges: from each corner with a negative component to the corner across it.
                    for (uint32_t c = 0; c < 8; ++c)
                    {
                        // The three bits of c choose the sign on each axis: c = 5 is +x, -y, +z.
                        Vector3 from((c & 1) ? e.x : -e.x, (c & 2) ? e.y : -e.y, (c & 4) ? e.z : -e.z);
                        for (uint32_t axis = 0; axis < 3; ++axis)
                        {
                            // Each edge joins two corners that differ in one bit. Skipping the end
                            // where that bit is set leaves 12 of the 24 corner and axis pairs, so
                            // no edge is drawn twice.
                            if (c & (1u << axis))
                                continue;
                            Vector3 to = from;
                            to[axis] = -from[axis];
                            DrawLine(w, from, to, color, user_context, callback);
                        }
                    }
                    break;
                }
                case EMITTER_TYPE_SPHERE:
                {
                    // The first size is the diameter. Three circles in the coordinate planes stand
                    // for the sphere.
                    float r = 0.5f * s0;
                    Vector3 o(0.0f);
                    DrawCircle(w, o, Vector3::xAxis(), Vector3::yAxis(), r, color, user_context, callback);
                    DrawCircle(w, o, Vector3::yAxis(), Vector3::zAxis(), r, color, user_context, callback);
                    DrawCircle(w, o, Vector3::xAxis(), Vector3::zAxis(), r, color, user_context, callback);
                    break;
                }
                case EMITTER_TYPE_CONE:
                {
                    // The tip is at the origin and the cone opens along +z: the first size is the
                    // diameter of the far circle, the second its distance. Four lines join the tip
                    // to that circle.
                    float r = 0.5f * s0;
                    float h = s1;
                    Vector3 o(0.0f);
                    DrawLine(w, o, Vector3(r, 0.0f, h), color, user_context, callback);
                    DrawLine(w, o, Vector3(-r, 0.0f, h), color, user_context, callback);
                    DrawLine(w, o, Vector3(0.0f, r, h), color, user_context, callback);
                    DrawLine(w, o, Vector3(0.0f, -r, h), color, user_context, callback);
                    DrawCircle(w, Vector3(0.0f, 0.0f, h), Vector3::xAxis(), Vector3::yAxis(), r, color, user_context,
                               callback);
                    break;
                }
                // Other emitter types have no outline.
                default:
                    break;
                }
            }
        }
    }
}
