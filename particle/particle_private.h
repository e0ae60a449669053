// What the particle sources share: the sampled curves, the prototype, the particle record, the emitter's
// run-time state, the instance and the context.
#ifndef PARTICLE_PARTICLE_PRIVATE_H
#define PARTICLE_PARTICLE_PRIVATE_H

#include <emmintrin.h>
#include <stdint.h>

#include "zvsdk/zvlib/array.h"
#include "zvlib/index_pool.h"
#include "zvlib/transform.h"

#include "particle/particle.h"
#include "particle/particle_array.h"

#define ZV_LOG_DOMAIN "PARTICLE"
#include "zvsdk/zvlib/log.h"

namespace zvParticle
{
    using zvParticleRSF::EMITTER_KEY_COUNT;
    using zvParticleRSF::MODIFIER_KEY_COUNT;
    using zvParticleRSF::PARTICLE_KEY_COUNT;

    static const uint32_t PROPERTY_SAMPLE_COUNT = 64;
    // 1/60 s, the step of fast-forwards.
    static const float FAST_FORWARD_DT = 0.016666668f;

    struct LinearSegment
    {
        float m_X; // start of the segment on the 0..1 axis
        float m_Y; // value at m_X
        float m_K; // slope per unit of x
    };

    struct Property
    {
        LinearSegment m_Segments[PROPERTY_SAMPLE_COUNT];
        float         m_Spread;
    };

    struct ModifierPrototype
    {
        Property m_Properties[MODIFIER_KEY_COUNT];
    };

    // The right operand r of a quaternion product in the four lane orders that the product takes, made
    // once where r is the same for many products.
    struct QuatRight
    {
        __m128 m_Lanes[4];
    };

    // The four colour curves side by side, one lane each, so that a particle's colour is read from all four
    // through its segment index at once.
    struct ColorCurves
    {
        __m128 m_X[PROPERTY_SAMPLE_COUNT];
        __m128 m_Y[PROPERTY_SAMPLE_COUNT];
        __m128 m_K[PROPERTY_SAMPLE_COUNT];
    };

    // What the particle curves need for a pass over an emitter: made from the prototype and its descriptor
    // when the prototype is loaded (PrepareCurvePass), the same for every pass.
    struct CurvePass
    {
        const Property* m_Curves;
        ColorCurves     m_Color;
        int             m_Orientation;
        // The table sine and cosine are the dearest part of the pass; most effects leave the rotation flat.
        bool            m_ConstantRotation;
        Quat            m_Fixed;
        QuatRight       m_FixedRotation;
        // Both stretch curves flat, with their values (x, y, 0, 0).
        bool            m_ConstantStretch;
        __m128          m_Stretch;
        // The stretch of the motion (k = 1) applied here already: without the velocity it depends only on
        // what this pass makes, and no modifier touches it.
        bool            m_StretchHere;
    };

    struct EmitterPrototype
    {
        Property                 m_Properties[EMITTER_KEY_COUNT];
        Property                 m_ParticleProperties[PARTICLE_KEY_COUNT];
        ModifierPrototype*       m_Modifiers;
        uint32_t                 m_ModifierCount;
        zvhash_t                 m_Animation;
        void*                    m_TileSource;
        void*                    m_Material;
        zvParticleRSF::BlendMode m_BlendMode;
        float                    m_MaxParticleLifeTime;
        CurvePass                m_CurvePass;
    };

    struct Prototype
    {
        EmitterPrototype*          m_Emitters;
        uint32_t                   m_EmitterCount;
        zvParticleRSF::ParticleFX* m_RSF;
    };

    // The 64-segment lookup: segment floor(64 x), clamped into 0..63 (a NaN takes segment 0), then one
    // multiply-add. Beyond x = 1 the last segment extrapolates. Curves evaluated at the same x share the
    // segment index, so loops that read several curves find it once.
    static inline uint32_t SegmentIndex(float x)
    {
        float fx = x * (float)PROPERTY_SAMPLE_COUNT;
        return fx >= (float)(PROPERTY_SAMPLE_COUNT - 1) ? PROPERTY_SAMPLE_COUNT - 1 : (fx > 0.0f ? (uint32_t)fx : 0);
    }

    static inline float EvaluateSegment(const Property& property, uint32_t index, float x)
    {
        const LinearSegment& segment = property.m_Segments[index];
        return segment.m_Y + (x - segment.m_X) * segment.m_K;
    }

    static inline float EvaluateProperty(const Property& property, float x)
    {
        return EvaluateSegment(property, SegmentIndex(x), x);
    }

    // Curve helpers, exposed for the tests.
    float Hermite(float x0, float x1, float t0, float t1, float t);
    float GetY(const zvParticleRSF::SplinePoint* points, uint32_t count, float x);
    void  SampleProperty(const zvParticleRSF::SplinePoint* points, uint32_t count, LinearSegment* segments);

    // The particle's x and y axes scaled to the quad's half width and height: the first two columns of the
    // rotation matrix of q = (x, y, z, w), in the form that keeps q's squared length as rotating a vector by
    // q does:
    //   x axis (ww + xx - yy - zz, 2 (xy + wz), 2 (xz - wy)) half_width
    //   y axis (2 (xy - wz), ww - xx + yy - zz, 2 (yz + wx)) half_height
    // Four lanes at a time, each lane with the products, sums and order of that scalar form: taking away +0,
    // adding -0 and multiplying by one change nothing, and a + (-b) is a - b. Lane 3 of both is junk.
    static inline void QuadAxes(__m128 q, float half_width, float half_height, __m128* x, __m128* y)
    {
        __m128 squares = _mm_mul_ps(q, q);                                                    // xx yy zz ww
        __m128 mixed = _mm_mul_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 1, 0, 0)),
                                  _mm_shuffle_ps(q, q, _MM_SHUFFLE(0, 2, 2, 1)));             // xy xz yz wx
        __m128 w_terms = _mm_mul_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3)), q);        // wx wy wz ww
        const __m128 zero = _mm_setzero_ps();
        const __m128 sign = _mm_setr_ps(0.0f, 0.0f, -0.0f, 0.0f);
        // x axis: (ww + xx - yy - zz, 2 (xy + wz), 2 (xz - wy)).
        __m128 a = _mm_shuffle_ps(_mm_unpacklo_ps(_mm_shuffle_ps(squares, squares, _MM_SHUFFLE(3, 3, 3, 3)), mixed),
                                  mixed, _MM_SHUFFLE(1, 1, 1, 0));                             // ww xy xz
        __m128 b = _mm_shuffle_ps(_mm_shuffle_ps(squares, w_terms, _MM_SHUFFLE(1, 2, 0, 0)),
                                  w_terms, _MM_SHUFFLE(1, 1, 2, 0));                           // xx wz wy
        b = _mm_xor_ps(b, sign);                                                               // xx wz -wy
        __m128 c = _mm_move_ss(zero, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1)));   // yy 0 0
        __m128 d = _mm_move_ss(zero, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2)));   // zz 0 0
        const __m128 doubling = _mm_setr_ps(1.0f, 2.0f, 2.0f, 0.0f);
        __m128 sum = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(a, b), c), d);
        *x = _mm_mul_ps(_mm_mul_ps(sum, doubling), _mm_set1_ps(half_width));
        // y axis: (2 (xy - wz), ww - xx + yy - zz, 2 (yz + wx)).
        __m128 e = _mm_shuffle_ps(_mm_unpacklo_ps(mixed, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(3, 3, 3, 3))),
                                  mixed, _MM_SHUFFLE(2, 2, 1, 0));                             // xy ww yz
        const __m128 sign_y = _mm_setr_ps(-0.0f, -0.0f, 0.0f, 0.0f);
        __m128 f = _mm_shuffle_ps(_mm_unpacklo_ps(_mm_shuffle_ps(w_terms, w_terms, _MM_SHUFFLE(2, 2, 2, 2)), squares),
                                  w_terms, _MM_SHUFFLE(0, 0, 1, 0));                           // wz xx wx
        f = _mm_xor_ps(f, sign_y);                                                             // -wz -xx wx
        // Added, so its empty lanes are -0: x + (-0) is x for either zero too.
        const __m128 negative_zero = _mm_set1_ps(-0.0f);
        __m128 g = _mm_shuffle_ps(_mm_unpacklo_ps(negative_zero, squares), negative_zero,
                                  _MM_SHUFFLE(0, 0, 3, 0));                                    // -0 yy -0
        __m128 h = _mm_shuffle_ps(_mm_unpacklo_ps(zero, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2))), zero,
                                  _MM_SHUFFLE(0, 0, 1, 0));                                    // 0 zz 0
        const __m128 doubling_y = _mm_setr_ps(2.0f, 1.0f, 2.0f, 0.0f);
        __m128 sum_y = _mm_sub_ps(_mm_add_ps(_mm_add_ps(e, f), g), h);
        *y = _mm_mul_ps(_mm_mul_ps(sum_y, doubling_y), _mm_set1_ps(half_height));
    }

    // Draw-order key: high 16 bits how far the particle is through the prototype's longest life, low 16
    // bits its index before sorting.
    union SortKey
    {
        struct
        {
            uint32_t m_Index : 16;
            uint32_t m_LifeTime : 16;
        };
        uint32_t m_Key;
    };

    struct Particle
    {
        Point3   m_Position;
        Quat     m_SourceRotation;
        Quat     m_Rotation;
        Vector3  m_Velocity;
        float    m_TimeLeft;
        float    m_MaxLifeTime;
        float    m_ooMaxLifeTime;
        float    m_SpreadFactor;
        float    m_SourceSize;
        float    m_SourceStretchFactorX;
        float    m_SourceStretchFactorY;
        Vector4  m_SourceColor;
        Vector4  m_Color;
        Vector3  m_Scale;
        SortKey  m_SortKey;
        float    m_StretchFactorX;
        float    m_StretchFactorY;
        float    m_SourceAngularVelocity;
    };

    struct Emitter
    {
        AnimationData            m_AnimationData;
        ParticleArray<Particle>  m_Particles;
        zvArray<RenderConstant>  m_RenderConstants;
        Vector3                  m_Velocity;
        Point3                   m_LastPosition;
        zvhash_t                 m_Id;
        EmitterRenderData        m_RenderData;
        uint32_t                 m_VertexIndex;
        uint32_t                 m_VertexCount;
        float                    m_Timer;
        float                    m_ParticlesToSpawn;
        uint32_t                 m_OriginalSeed;
        uint32_t                 m_Seed;
        EmitterState             m_State;
        float                    m_Duration;
        float                    m_StartDelay;
        float                    m_SpawnRateSpread;
        // While m_RotationKept is set, every particle's rotation is its source rotation after m_KeptFixed,
        // the quaternion of a flat rotation curve: made when the particle spawned or by the last pass,
        // which passes with the same quaternion then leave as it is.
        Quat                     m_KeptFixed;
        uint32_t                 m_RotationKept : 1;
        uint32_t                 m_RenderWarning : 1;
        uint32_t                 m_FetchAnimWarning : 1;
        uint32_t                 m_LastPositionSet : 1;
        uint32_t                 m_Retiring : 1;
        uint32_t                 m_ReHash : 1;
    };

    struct Instance
    {
        Emitter*                  m_Emitters;
        uint32_t                  m_EmitterCount;
        uint32_t                  m_NumAwakeEmitters;
        zvTransform::TransformS1  m_WorldTransform;
        Prototype*                m_Prototype;
        EmitterStateChangedData   m_EmitterStateChangedData;
        float                     m_PlayTime;
        uint16_t                  m_VersionNumber;
        uint16_t                  m_ScaleAlongZ : 1;
    };

    struct Context
    {
        Instance**    m_Instances;
        uint32_t      m_InstanceCount; // slots
        zvIndexPool16 m_InstanceIndexPool;
        uint32_t      m_MaxParticleCount;
        uint16_t      m_NextVersionNumber;
        uint16_t      m_InstanceSeeding;
        Stats         m_Stats;
        ClockFunction m_Clock;
        void*         m_ClockContext;
        // Sorting scratch, sized to the largest emitter capacity when instances are made, so that the
        // update never allocates.
        uint32_t*     m_SortKeys; // three a particle: the keys, then the blocks of the merge
        Particle*     m_SortScratch;
        uint32_t      m_SortCapacity;
    };

    // The instance of a handle; null for 0 (silently) and for stale handles (logged).
    Instance* GetInstance(HParticleContext context, HInstance instance);
    // The run-time state of one emitter; null for a bad handle or index. For the tests.
    Emitter*  GetEmitter(HParticleContext context, HInstance instance, uint32_t emitter_index);

    void SetEmitterState(Instance* instance, Emitter* emitter, EmitterState state);
    void StopEmitter(Instance* instance, Emitter* emitter);
    bool IsEmitterLooping(const Emitter* emitter, const zvParticleRSF::Emitter* desc);

    // The emitter's world transform: instance transform after (position, rotation, scale 1), with z scaled
    // only when the instance scales along z.
    zvTransform::TransformS1 GetEmitterWorldTransform(const Instance* instance, const zvParticleRSF::Emitter* desc);

    // One emitter step of dt (the frame update's per-emitter work, and what fast-forwards repeat).
    void UpdateEmitter(Context* context, Instance* instance, Emitter* emitter, uint32_t emitter_index, float dt,
                       const Emitter* next = 0);
    void UpdateEmitterVelocity(Instance* instance, Emitter* emitter, const zvParticleRSF::Emitter* desc, float dt);

    void Simulate(Instance* instance, Emitter* emitter, EmitterPrototype* prototype,
                  const zvParticleRSF::Emitter* desc, float dt);
    // Simulate, asking the cache meanwhile for the next_size bytes at next (the particles the update takes
    // up next, whose first touch would otherwise wait on memory); next may be null.
    void SimulateAndPrefetch(Instance* instance, Emitter* emitter, EmitterPrototype* prototype,
                             const zvParticleRSF::Emitter* desc, float dt, const void* next, size_t next_size);

    // The loops over the particles (the simulation stages and the vertex output) are built twice: for
    // baseline x86-64, and for processors with AVX2, chosen when the program runs. The two builds take the
    // same operations in the same order and give the same results to the bit. SetBaselineLoops(true) makes
    // every processor take the baseline build (for the tests and the benchmark).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define PARTICLE_AVX2 1
#endif
    void SetBaselineLoops(bool baseline);
    bool LoopsUseAvx2();

    // Where the rotation curve is flat (and the orientation neither follows the movement nor spins), the
    // rotation a particle gets from it is the same every frame: it is made when the particle spawns and
    // kept (see Emitter::m_RotationKept). Null when the emitter does not keep rotations at the moment,
    // else the quaternion the new particle's source rotation is to be multiplied by.
    const Quat* KeptFixedRotation(const Emitter* emitter, const EmitterPrototype* prototype);
    // Makes the prototype's m_CurvePass from its particle curves and its descriptor.
    void PrepareCurvePass(EmitterPrototype* prototype, const zvParticleRSF::Emitter* desc);
    // The rotation of a particle with that source rotation, to the bit as the pass makes it.
    Quat FixedRotation(const Quat& source, const Quat& fixed);
    // SetPassShortcuts(false) makes every pass take its plain form, for the tests that compare the two: every
    // rotation made anew, and each modifier and the motion in a loop of its own.
    void SetPassShortcuts(bool shortcuts);

    // Sorts the particles into ascending key order; keys holds 3 Capacity() entries, scratch Size() particles.
    // Where the sorted particles begin in the array's block may change. For the tests.
    void SortParticles(ParticleArray<Particle>* particles, uint32_t* keys, Particle* scratch);
    // What the update does to an emitter's particles before it spawns: ages them by dt, removes the dead,
    // gives the others their keys and sorts them (keys and scratch as for SortParticles). For the tests.
    void AgeAndSortParticles(ParticleArray<Particle>* particles, float dt, float max_life_time, uint32_t* keys,
                             Particle* scratch);

    void UpdateEmitterRenderData(HInstance handle, uint32_t emitter_index, Instance* instance, Emitter* emitter,
                                 const zvParticleRSF::Emitter* desc);
    void ReHashEmitter(Emitter* emitter);
    void ReHash(HParticleContext context, HInstance instance);
}

#endif
