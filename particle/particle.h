// Particle effects: prototypes built from the particle descriptor (zvParticleRSF::ParticleFX), and
// contexts of playing instances whose emitters spawn, move and draw particles.
//
// A prototype (NewPrototype) owns its descriptor message and, per emitter, every property curve of it
// sampled once into 64 linear segments, so that per-frame evaluation is one lookup and one multiply-add.
// The prototype's owner stores each emitter's material and tile source in it (SetMaterial,
// SetTileSource); the prototype never frees them, and it must outlive the instances made from it.
//
// A context (CreateContext) holds the instances of one world, addressed by versioned handles
// (HInstance: version << 16 | slot; 0 is never a handle). Lifecycle in call order:
//   CreateInstance -> SetPosition/SetRotation/SetScale -> StartInstance ->
//   per frame: Update (age, state, spawn, sort, simulate, fetch animations, render records) then
//   GenerateVertexData per emitter into the caller's vertex buffer, and GetEmitterRenderData or
//   RenderEmitter to build draw calls -> StopInstance (or RetireInstance) -> IsSleeping -> DestroyInstance.
// After ReloadPrototype every instance of the prototype must be reloaded (ReloadInstance) before the next
// Update. Emitter state changes reach the owner through the EmitterStateChanged callback, synchronously,
// inside the call that makes them.
//
// Random draws come from each emitter's own seed (zvMath::Rand), seeded from the context's clock when the
// instance is made; SetContextClock injects that clock so that a run can be replayed exactly.
//
// Nothing here locks: a context and its instances belong to the thread that runs their world.
#ifndef PARTICLE_PARTICLE_H
#define PARTICLE_PARTICLE_H

#include <stdint.h>

#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/vectormath.h"

#include "particle/proto/particle_rsf.h"

namespace zvParticle
{
    using zvVectormath::Matrix4;
    using zvVectormath::Point3;
    using zvVectormath::Quat;
    using zvVectormath::Vector3;
    using zvVectormath::Vector4;

    typedef struct Context*   HParticleContext;
    typedef struct Prototype* HPrototype;
    typedef uint32_t          HInstance;

    static const HInstance INVALID_INSTANCE = 0;

    // Project keys that size the vertex buffer and the instance table; named in the log when full.
    extern const char* const MAX_INSTANCE_COUNT_KEY; // "particle_fx.max_count"
    extern const char* const MAX_PARTICLE_COUNT_KEY; // "particle_fx.max_particle_count"

    // Longest start offset (and replay time) that is fast-forwarded; longer ones are cut with a warning,
    // since the fast-forward runs inside the call that starts the instance.
    static const float MAX_FAST_FORWARD_TIME = 60.0f;

    // Emitters per descriptor at most, and particles per emitter at most (draw-order keys carry the
    // particle index in 16 bits). Descriptors beyond either are refused.
    static const uint32_t MAX_EMITTER_COUNT = 1024;
    static const uint32_t MAX_EMITTER_PARTICLE_COUNT = 65536;

    enum EmitterState
    {
        EMITTER_STATE_SLEEPING = 0,
        EMITTER_STATE_PRESPAWN = 1,
        EMITTER_STATE_SPAWNING = 2,
        EMITTER_STATE_POSTSPAWN = 3,
    };

    typedef void (*EmitterStateChanged)(uint32_t num_awake_emitters, zvhash_t emitter_id, EmitterState state,
                                        void* user_data);
    // Releases what the owner's user data refers to; called once, just before the instance frees it.
    typedef void (*EmitterStateChangedDestroy)(void* user_data);

    // The owner allocates m_UserData with malloc; once handed to CreateInstance the instance owns it and
    // frees it when the instance is destroyed or reloaded, after calling m_DestroyCallback when set.
    struct EmitterStateChangedData
    {
        EmitterStateChangedData();
        EmitterStateChanged        m_StateChangedCallback;
        EmitterStateChangedDestroy m_DestroyCallback;
        void*                      m_UserData;
    };

    enum AnimPlayback
    {
        ANIM_PLAYBACK_NONE = 0,
        ANIM_PLAYBACK_ONCE_FORWARD = 1,
        ANIM_PLAYBACK_ONCE_BACKWARD = 2,
        ANIM_PLAYBACK_LOOP_FORWARD = 3,
        ANIM_PLAYBACK_LOOP_BACKWARD = 4,
        ANIM_PLAYBACK_LOOP_PINGPONG = 5,
        ANIM_PLAYBACK_ONCE_PINGPONG = 6,
    };

    enum FetchAnimationResult
    {
        FETCH_ANIMATION_OK = 0,
        FETCH_ANIMATION_NOT_FOUND = -1,
        FETCH_ANIMATION_UNKNOWN_ERROR = -1000,
    };

    // A flipbook animation as the tile source describes it; filled by the FetchAnimationCallback, which
    // must set m_StructSize to sizeof(AnimationData). The arrays belong to the tile source.
    struct AnimationData
    {
        AnimationData();
        void*        m_Texture;
        const float* m_TexCoords; // 8 per tile: the UV pairs of its four corners
        const float* m_TexDims;   // 2 per tile: width and height in pixels
        AnimPlayback m_Playback;
        uint32_t     m_TileWidth;
        uint32_t     m_TileHeight;
        uint32_t     m_StartTile;
        uint32_t     m_EndTile;
        uint32_t     m_FPS;
        uint32_t     m_HFlip;
        uint32_t     m_VFlip;
        uint32_t     m_StructSize;
    };

    typedef FetchAnimationResult (*FetchAnimationCallback)(void* tile_source, zvhash_t animation,
                                                           AnimationData* out_data);

    enum ParticleVertexFormat
    {
        PARTICLE_GO = 0,
        PARTICLE_GUI = 1,
    };

    // Both layouts are nine packed floats; a particle takes six vertices (two triangles).
    struct Vertex
    {
        float m_X, m_Y, m_Z;
        float m_Red, m_Green, m_Blue, m_Alpha;
        float m_U, m_V;
    };

    struct ParticleGuiVertex
    {
        float m_Position[3];
        float m_UV[2];
        float m_Color[4];
    };

    static const uint32_t VERTEX_SIZE = 36;
    static const uint32_t VERTICES_PER_PARTICLE = 6;

    struct RenderConstant
    {
        zvhash_t m_NameHash;
        Vector4  m_Value;
    };

    // What the renderer needs to draw one emitter; kept up to date by Update and the render-constant calls.
    struct EmitterRenderData
    {
        Matrix4                  m_Transform; // emitter to world
        void*                    m_Material;
        zvParticleRSF::BlendMode m_BlendMode;
        void*                    m_Texture;
        RenderConstant*          m_RenderConstants;
        uint32_t                 m_RenderConstantsSize;
        HInstance                m_Instance;
        uint32_t                 m_EmitterIndex;
        uint32_t                 m_MixedHash;           // batching key, material included
        uint32_t                 m_MixedHashNoMaterial; // the same key without the material
    };

    typedef void (*RenderEmitterCallback)(void* user_context, void* material, void* texture,
                                          const Matrix4& world_transform, zvParticleRSF::BlendMode blend_mode,
                                          uint32_t vertex_index, uint32_t vertex_count, RenderConstant* constants,
                                          uint32_t constant_count);
    typedef void (*RenderLineCallback)(void* user_context, const Point3& start, const Point3& end,
                                       const Vector4& color);

    struct Stats
    {
        Stats();
        uint32_t m_Particles;
        uint32_t m_MaxParticles;
        uint32_t m_StructSize;
    };

    struct InstanceStats
    {
        InstanceStats();
        float    m_Time;
        uint32_t m_StructSize;
    };

    // Microseconds of some clock; seeds new emitters.
    typedef uint64_t (*ClockFunction)(void* user_context);

    // ---- prototypes ----

    // Null, logging "Failed to load particle data", when the bytes are not a usable ParticleFX message.
    HPrototype NewPrototype(const void* buffer, uint32_t buffer_size);
    // Takes ownership of a loaded message (freed at once when the descriptor is refused, null returned).
    HPrototype NewPrototypeFromRSF(zvParticleRSF::ParticleFX* message);
    // False, with the prototype untouched, when the bytes do not load; else rebuilt in place.
    bool       ReloadPrototype(HPrototype prototype, const void* buffer, uint32_t buffer_size);
    void       DeletePrototype(HPrototype prototype);
    uint32_t   GetEmitterCount(HPrototype prototype);
    const char* GetMaterialPath(HPrototype prototype, uint32_t emitter_index);
    const char* GetTileSourcePath(HPrototype prototype, uint32_t emitter_index);
    void*      GetMaterial(HPrototype prototype, uint32_t emitter_index);
    void*      GetTileSource(HPrototype prototype, uint32_t emitter_index);
    void       SetMaterial(HPrototype prototype, uint32_t emitter_index, void* material);
    void       SetTileSource(HPrototype prototype, uint32_t emitter_index, void* tile_source);

    // ---- contexts and instances ----

    HParticleContext CreateContext(uint32_t max_instance_count, uint32_t max_particle_count);
    void             DestroyContext(HParticleContext context);
    uint32_t         GetContextMaxParticleCount(HParticleContext context);
    void             SetContextMaxParticleCount(HParticleContext context, uint32_t max_particle_count);
    // Null restores the wall clock (zvTime::GetTime).
    void             SetContextClock(HParticleContext context, ClockFunction clock, void* user_context);

    // 0 when every slot is in use. state_change_data may be null.
    HInstance CreateInstance(HParticleContext context, HPrototype prototype,
                             EmitterStateChangedData* state_change_data);
    void      DestroyInstance(HParticleContext context, HInstance instance);
    void      ReloadInstance(HParticleContext context, HInstance instance, bool replay);
    void      StartInstance(HParticleContext context, HInstance instance);
    void      StopInstance(HParticleContext context, HInstance instance);
    void      RetireInstance(HParticleContext context, HInstance instance);
    void      ResetInstance(HParticleContext context, HInstance instance);
    void      SetPosition(HParticleContext context, HInstance instance, const Point3& position);
    void      SetRotation(HParticleContext context, HInstance instance, const Quat& rotation);
    void      SetScale(HParticleContext context, HInstance instance, float scale);
    void      SetScaleAlongZ(HParticleContext context, HInstance instance, bool scale_along_z);
    Point3    GetPosition(HParticleContext context, HInstance instance);
    bool      IsSleeping(HParticleContext context, HInstance instance);
    uint32_t  GetInstanceEmitterCount(HParticleContext context, HInstance instance);
    // m_StructSize must be sizeof the record.
    void      GetStats(HParticleContext context, Stats* stats);
    void      GetInstanceStats(HParticleContext context, HInstance instance, InstanceStats* stats);

    // ---- the frame ----

    void Update(HParticleContext context, float dt, FetchAnimationCallback fetch_animation);

    // ---- vertices and render data ----

    // Appends the emitter's quads after *out_vertex_buffer_size bytes and advances it.
    void     GenerateVertexData(HParticleContext context, float dt, HInstance instance, uint32_t emitter_index,
                                const Vector4& color, void* vertex_buffer, uint32_t vertex_buffer_size,
                                uint32_t* out_vertex_buffer_size, ParticleVertexFormat format);
    uint32_t GetEmitterVertexCount(HParticleContext context, HInstance instance, uint32_t emitter_index);
    // Bytes, in 64 bits: 216 x count passes 4 GB from 19,884,108 particles on.
    uint64_t GetVertexBufferSize(uint32_t particle_count, ParticleVertexFormat format);
    uint64_t GetMaxVertexBufferSize(HParticleContext context, ParticleVertexFormat format);
    void     GetEmitterRenderData(HParticleContext context, HInstance instance, uint32_t emitter_index,
                                  EmitterRenderData** data);
    void     SetRenderConstant(HParticleContext context, HInstance instance, zvhash_t emitter_id,
                               zvhash_t name_hash, const Vector4& value);
    void     ResetRenderConstant(HParticleContext context, HInstance instance, zvhash_t emitter_id,
                                 zvhash_t name_hash);
    void     RenderEmitter(HParticleContext context, HInstance instance, uint32_t emitter_index,
                           void* user_context, RenderEmitterCallback callback);
    void     UpdateRenderData(HParticleContext context, HInstance instance, uint32_t emitter_index);
    void     DebugRender(HParticleContext context, void* user_context, RenderLineCallback callback);
}

// Plain symbols over the operations above, for outside bindings; each forwards its arguments unchanged.
extern "C"
{
    zvParticle::HParticleContext Particle_CreateContext(uint32_t max_instance_count, uint32_t max_particle_count);
    void      Particle_DestroyContext(zvParticle::HParticleContext context);
    uint32_t  Particle_GetContextMaxParticleCount(zvParticle::HParticleContext context);
    void      Particle_SetContextMaxParticleCount(zvParticle::HParticleContext context, uint32_t max_particle_count);
    zvParticle::HInstance Particle_CreateInstance(zvParticle::HParticleContext context,
                                                  zvParticle::HPrototype prototype,
                                                  zvParticle::EmitterStateChangedData* data);
    void      Particle_DestroyInstance(zvParticle::HParticleContext context, zvParticle::HInstance instance);
    void      Particle_ReloadInstance(zvParticle::HParticleContext context, zvParticle::HInstance instance,
                                      bool replay);
    void      Particle_StartInstance(zvParticle::HParticleContext context, zvParticle::HInstance instance);
    void      Particle_StopInstance(zvParticle::HParticleContext context, zvParticle::HInstance instance);
    void      Particle_ResetInstance(zvParticle::HParticleContext context, zvParticle::HInstance instance);
    void      Particle_SetPosition(zvParticle::HParticleContext context, zvParticle::HInstance instance,
                                   const zvVectormath::Point3& position);
    void      Particle_SetRotation(zvParticle::HParticleContext context, zvParticle::HInstance instance,
                                   const zvVectormath::Quat& rotation);
    void      Particle_SetScale(zvParticle::HParticleContext context, zvParticle::HInstance instance, float scale);
    void      Particle_SetScaleAlongZ(zvParticle::HParticleContext context, zvParticle::HInstance instance,
                                      bool scale_along_z);
    bool      Particle_IsSleeping(zvParticle::HParticleContext context, zvParticle::HInstance instance);
    void      Particle_Update(zvParticle::HParticleContext context, float dt,
                              zvParticle::FetchAnimationCallback fetch_animation);
    void      Particle_GenerateVertexData(zvParticle::HParticleContext context, float dt,
                                          zvParticle::HInstance instance, uint32_t emitter_index,
                                          const zvVectormath::Vector4& color, void* vertex_buffer,
                                          uint32_t vertex_buffer_size, uint32_t* out_vertex_buffer_size,
                                          zvParticle::ParticleVertexFormat format);
    zvParticle::HPrototype Particle_NewPrototype(const void* buffer, uint32_t buffer_size);
    zvParticle::HPrototype Particle_NewPrototypeFromRSF(zvParticleRSF::ParticleFX* message);
    void      Particle_DeletePrototype(zvParticle::HPrototype prototype);
    bool      Particle_ReloadPrototype(zvParticle::HPrototype prototype, const void* buffer, uint32_t buffer_size);
    uint32_t  Particle_GetEmitterCount(zvParticle::HPrototype prototype);
    void      Particle_RenderEmitter(zvParticle::HParticleContext context, zvParticle::HInstance instance,
                                     uint32_t emitter_index, void* user_context,
                                     zvParticle::RenderEmitterCallback callback);
    const char* Particle_GetMaterialPath(zvParticle::HPrototype prototype, uint32_t emitter_index);
    const char* Particle_GetTileSourcePath(zvParticle::HPrototype prototype, uint32_t emitter_index);
    void*     Particle_GetMaterial(zvParticle::HPrototype prototype, uint32_t emitter_index);
    void*     Particle_GetTileSource(zvParticle::HPrototype prototype, uint32_t emitter_index);
    void      Particle_SetMaterial(zvParticle::HPrototype prototype, uint32_t emitter_index, void* material);
    void      Particle_SetTileSource(zvParticle::HPrototype prototype, uint32_t emitter_index, void* tile_source);
    void      Particle_SetRenderConstant(zvParticle::HParticleContext context, zvParticle::HInstance instance,
                                         zvhash_t emitter_id, zvhash_t name_hash, const zvVectormath::Vector4& value);
    void      Particle_ResetRenderConstant(zvParticle::HParticleContext context, zvParticle::HInstance instance,
                                           zvhash_t emitter_id, zvhash_t name_hash);
    void      Particle_GetStats(zvParticle::HParticleContext context, zvParticle::Stats* stats);
    void      Particle_GetInstanceStats(zvParticle::HParticleContext context, zvParticle::HInstance instance,
                                        zvParticle::InstanceStats* stats);
    uint64_t  Particle_GetVertexBufferSize(uint32_t particle_count, zvParticle::ParticleVertexFormat format);
    zvhash_t  Particle_Hash(const char* value);
}

#endif
