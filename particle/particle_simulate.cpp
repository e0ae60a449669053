// The last stage of the emitter step: particle curves over each particle's life, the emitter's modifiers
// (acceleration, drag, radial, vortex), then motion and stretch.
#include <math.h>
#include <stddef.h>
#include <string.h>
#include <emmintrin.h>

#include "zvlib/math.h"
#include "zvlib/profile.h"
#include "zvlib/vmath.h"

#include "particle/particle_private.h"

namespace zvParticle
{
    using namespace zvParticleRSF;

    static const float DEG_TO_RAD = 0.017453292f;
    static const Vector3 PARTICLE_LOCAL_BASE_DIR(0.0f, 1.0f, 0.0f);
    static const Vector3 ACCELERATION_LOCAL_DIR(0.0f, 1.0f, 0.0f);
    static const Vector3 DRAG_LOCAL_DIR(1.0f, 0.0f, 0.0f);
    static const Vector3 VORTEX_LOCAL_AXIS(0.0f, 0.0f, 1.0f);
    static const Vector3 VORTEX_LOCAL_START_DIR(-1.0f, 0.0f, 0.0f);

    static inline Quat RotationZ(float degrees)
    {
        return zvVMath::QuatFromAngle(2, degrees * DEG_TO_RAD);
    }

    static inline QuatRight PrepareQuatRight(const Quat& r)
    {
        __m128 b = _mm_loadu_ps(&r.x);
        QuatRight right;
        right.m_Lanes[0] = b;
        right.m_Lanes[1] = _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 3, 3, 3));
        right.m_Lanes[2] = _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 1, 0, 2));
        right.m_Lanes[3] = _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 0, 2, 1));
        return right;
    }

    // q * r (r applied first) as Quat's operator*, with the same products and sums in the same order per
    // component, four lanes at a time; the real part's terms are all subtracted, hence the sign flips.
    static inline Quat QuatMul(const Quat& q, const QuatRight& r)
    {
        __m128 a = _mm_loadu_ps(&q.x);
        const __m128 negate_w = _mm_setr_ps(0.0f, 0.0f, 0.0f, -0.0f);
        __m128 t1 = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3)), r.m_Lanes[0]);
        __m128 t2 = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 2, 1, 0)), r.m_Lanes[1]);
        __m128 t3 = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 2, 1)), r.m_Lanes[2]);
        __m128 t4 = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 1, 0, 2)), r.m_Lanes[3]);
        __m128 sum = _mm_add_ps(t1, _mm_xor_ps(t2, negate_w));
        sum = _mm_sub_ps(_mm_add_ps(sum, _mm_xor_ps(t3, negate_w)), t4);
        Quat out;
        _mm_storeu_ps(&out.x, sum);
        return out;
    }

    static inline Quat QuatMul(const Quat& q, const Quat& r)
    {
        return QuatMul(q, PrepareQuatRight(r));
    }

    // True when the curve holds one value over the whole life, so that what is made from it can be made
    // once per pass instead of per particle.
    static bool IsConstant(const Property& property)
    {
        const LinearSegment* segments = property.m_Segments;
        for (uint32_t i = 0; i < PROPERTY_SAMPLE_COUNT; ++i)
            if (segments[i].m_K != 0.0f || segments[i].m_Y != segments[0].m_Y)
                return false;
        return true;
    }

    // The shortest rotation from +y to the direction of a moving particle; slow particles get none.
    static inline Quat MovementRotation(const Vector3& velocity)
    {
        float speed_sqr = zvVectormath::lengthSqr(velocity);
        if (!(speed_sqr > 0.0001f))
            return Quat::identity();
        Vector3 n = velocity * (1.0f / sqrtf(speed_sqr));
        // Straight down the shortest rotation has no axis: take the half turn about z.
        return fabsf(1.0f + zvVectormath::dot(Vector3::yAxis(), n)) > 0.0001f ? Quat::rotation(Vector3::yAxis(), n)
                                                                              : Quat(0.0f, 0.0f, 1.0f, 0.0f);
    }

    static void PackColorCurves(const Property* curves, ColorCurves* packed)
    {
        const Property& r = curves[PARTICLE_KEY_RED];
        const Property& g = curves[PARTICLE_KEY_GREEN];
        const Property& b = curves[PARTICLE_KEY_BLUE];
        const Property& a = curves[PARTICLE_KEY_ALPHA];
        for (uint32_t i = 0; i < PROPERTY_SAMPLE_COUNT; ++i)
        {
            packed->m_X[i] = _mm_setr_ps(r.m_Segments[i].m_X, g.m_Segments[i].m_X, b.m_Segments[i].m_X, a.m_Segments[i].m_X);
            packed->m_Y[i] = _mm_setr_ps(r.m_Segments[i].m_Y, g.m_Segments[i].m_Y, b.m_Segments[i].m_Y, a.m_Segments[i].m_Y);
            packed->m_K[i] = _mm_setr_ps(r.m_Segments[i].m_K, g.m_Segments[i].m_K, b.m_Segments[i].m_K, a.m_Segments[i].m_K);
        }
    }

    // A flat curve's y + (x - x0) k is y + (x - x0) 0: y itself for any finite x (y + -0 and y + +0 are y,
    // except for y = -0), a NaN for x infinite or NaN, as x 0 gives. So y + x 0 stands for it, where y is
    // not -0.
    static bool IsConstantNotNegativeZero(const Property& property)
    {
        float y = property.m_Segments[0].m_Y;
        return IsConstant(property) && !(y == 0.0f && signbit(y));
    }

    // Whether the rotation of a pass comes from a flat rotation curve, and its quaternion (the identity
    // otherwise).
    static bool FlatRotation(const Property& rotation_curve, int orientation, Quat* fixed)
    {
        bool constant = orientation != PARTICLE_ORIENTATION_ANGULAR_VELOCITY && IsConstant(rotation_curve);
        *fixed = constant ? RotationZ(rotation_curve.m_Segments[0].m_Y) : Quat::identity();
        return constant;
    }

    void PrepareCurvePass(EmitterPrototype* prototype, const zvParticleRSF::Emitter* desc)
    {
        CurvePass* pass = &prototype->m_CurvePass;
        const Property* curves = prototype->m_ParticleProperties;
        pass->m_Curves = curves;
        PackColorCurves(curves, &pass->m_Color);
        pass->m_Orientation = (int)desc->m_ParticleOrientation;
        pass->m_ConstantRotation = FlatRotation(curves[PARTICLE_KEY_ROTATION], pass->m_Orientation, &pass->m_Fixed);
        pass->m_FixedRotation = PrepareQuatRight(pass->m_Fixed);
        const Property& stretch_x = curves[PARTICLE_KEY_STRETCH_FACTOR_X];
        const Property& stretch_y = curves[PARTICLE_KEY_STRETCH_FACTOR_Y];
        pass->m_ConstantStretch = IsConstantNotNegativeZero(stretch_x) && IsConstantNotNegativeZero(stretch_y);
        pass->m_Stretch = _mm_setr_ps(stretch_x.m_Segments[0].m_Y, stretch_y.m_Segments[0].m_Y, 0.0f, 0.0f);
        pass->m_StretchHere = !desc->m_StretchWithVelocity;
    }

    // How the rotation of a pass is made: the loop over the particles is made once for each.
    enum RotationKind
    {
        ROTATION_ANGULAR_VELOCITY,    // accumulates from frame to frame; the rotation curve is not used
        ROTATION_CURVE,               // source rotation after the rotation curve's angle
        ROTATION_FIXED,               // source rotation after the constant angle of a flat curve
        ROTATION_CURVE_MOVEMENT,      // the same, then the movement direction
        ROTATION_FIXED_MOVEMENT,
        ROTATION_FIXED_KEPT,          // ROTATION_FIXED where every particle holds its rotation already
    };

    static RotationKind GetRotationKind(int orientation, bool constant_rotation)
    {
        if (orientation == PARTICLE_ORIENTATION_ANGULAR_VELOCITY)
            return ROTATION_ANGULAR_VELOCITY;
        bool movement = orientation == PARTICLE_ORIENTATION_MOVEMENT_DIRECTION;
        if (constant_rotation)
            return movement ? ROTATION_FIXED_MOVEMENT : ROTATION_FIXED;
        return movement ? ROTATION_CURVE_MOVEMENT : ROTATION_CURVE;
    }

    static bool g_PassShortcuts = true;

    void SetPassShortcuts(bool shortcuts) { g_PassShortcuts = shortcuts; }

    static bool UsePassShortcuts() { return g_PassShortcuts; }

    static bool SameBits(const Quat& a, const Quat& b) { return memcmp(&a, &b, sizeof(Quat)) == 0; }

    const Quat* KeptFixedRotation(const Emitter* emitter, const EmitterPrototype* prototype)
    {
        const CurvePass& pass = prototype->m_CurvePass;
        if (!emitter->m_RotationKept || GetRotationKind(pass.m_Orientation, pass.m_ConstantRotation) != ROTATION_FIXED ||
            !SameBits(pass.m_Fixed, emitter->m_KeptFixed))
            return 0;
        return &pass.m_Fixed;
    }

    Quat FixedRotation(const Quat& source, const Quat& fixed) { return QuatMul(source, fixed); }

    // The segment index as SegmentIndex gives it, without branches: maxss gives its second operand (0)
    // for a NaN, then the clamp to 63 and the truncation.
    static inline uint32_t SegmentIndexClamped(float x)
    {
        __m128 fx = _mm_mul_ss(_mm_set_ss(x), _mm_set_ss((float)PROPERTY_SAMPLE_COUNT));
        fx = _mm_min_ss(_mm_max_ss(fx, _mm_setzero_ps()), _mm_set_ss((float)(PROPERTY_SAMPLE_COUNT - 1)));
        return (uint32_t)_mm_cvttss_si32(fx);
    }

    static inline float Evaluate(const LinearSegment* segments, uint32_t index, float x)
    {
        const LinearSegment& segment = segments[index];
        return segment.m_Y + (x - segment.m_X) * segment.m_K;
    }

    // The frame values of one modifier, made once per step: Q, C, M, sigma and D, and what follows from them.
    struct ModifierFrame
    {
        int     m_Type;
        bool    m_UseDirection;
        Vector3 m_Direction;   // acceleration: Q y, times dt s; drag: Q x; vortex: the axis Q z
        Vector3 m_Start;       // vortex: Q (-x), where the tangent has no length
        Point3  m_Position;    // C
        float   m_Magnitude;   // M
        float   m_Spread;      // sigma
        float   m_MaxDistanceSqr;
        float   m_Scale;       // s
    };

    static Quat CalculateModifierRotation(const zvParticleRSF::Emitter* desc, const Modifier* modifier)
    {
        return desc->m_Rotation * modifier->m_Rotation;
    }

    static Point3 CalculateModifierPosition(const Instance* instance, const zvParticleRSF::Emitter* desc,
                                            const Modifier* modifier)
    {
        Point3 position = desc->m_Position + zvVectormath::rotate(desc->m_Rotation, Vector3(modifier->m_Position));
        if (desc->m_Space != EMISSION_SPACE_EMITTER)
        {
            if (instance->m_ScaleAlongZ)
                position = zvTransform::Apply(instance->m_WorldTransform, position);
            else
                position = zvTransform::ApplyNoScaleZ(instance->m_WorldTransform, position);
        }
        return position;
    }

    static void InitModifierFrame(const Instance* instance, const zvParticleRSF::Emitter* desc, const Modifier* modifier,
                                  const ModifierPrototype& modifier_prototype, float t, float scale, float dt,
                                  ModifierFrame* f)
    {
        const Property& magnitude = modifier_prototype.m_Properties[MODIFIER_KEY_MAGNITUDE];
        Quat rotation = CalculateModifierRotation(desc, modifier);
        float max_distance = modifier_prototype.m_Properties[MODIFIER_KEY_MAX_DISTANCE].m_Segments[0].m_Y * scale;
        f->m_Type = (int)modifier->m_Type;
        f->m_UseDirection = modifier->m_UseDirection != 0;
        f->m_Direction = Vector3(0.0f);
        f->m_Start = Vector3(0.0f);
        f->m_Position = CalculateModifierPosition(instance, desc, modifier);
        f->m_Magnitude = EvaluateProperty(magnitude, t);
        f->m_Spread = magnitude.m_Spread;
        f->m_MaxDistanceSqr = max_distance * max_distance;
        f->m_Scale = scale;
        switch (f->m_Type)
        {
        case MODIFIER_TYPE_ACCELERATION:
            f->m_Direction = zvVectormath::rotate(rotation, ACCELERATION_LOCAL_DIR) * (dt * scale);
            break;
        case MODIFIER_TYPE_DRAG:
            f->m_Direction = zvVectormath::rotate(rotation, DRAG_LOCAL_DIR);
            break;
        case MODIFIER_TYPE_VORTEX:
            f->m_Direction = zvVectormath::rotate(rotation, VORTEX_LOCAL_AXIS);
            f->m_Start = zvVectormath::rotate(rotation, VORTEX_LOCAL_START_DIR);
            break;
        default:
            break;
        }
    }

    // Vector3 and Point3 as one register: x, y and z, and the padding lane kept at zero. Each lane takes
    // the same products and sums as the scalar operators.
    static inline __m128 Load(const Vector3& v) { return _mm_load_ps(&v.x); }
    static inline __m128 Load(const Point3& v) { return _mm_load_ps(&v.x); }
    static inline __m128 KeepXYZ(__m128 v)
    {
        const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
        return _mm_and_ps(v, xyz);
    }
    static inline void Store(Vector3* out, __m128 v) { _mm_store_ps(&out->x, KeepXYZ(v)); }
    static inline void Store(Point3* out, __m128 v) { _mm_store_ps(&out->x, KeepXYZ(v)); }

    // The modifiers that change only the velocity, which a fused loop takes together with the motion.
    enum VelocityStage
    {
        STAGE_NONE,
        STAGE_ACCELERATION,
        STAGE_DRAG,
        STAGE_DRAG_DIRECTION,
    };

    static VelocityStage GetVelocityStage(const ModifierFrame& f)
    {
        if (f.m_Type == MODIFIER_TYPE_ACCELERATION)
            return STAGE_ACCELERATION;
        if (f.m_Type == MODIFIER_TYPE_DRAG)
            return f.m_UseDirection ? STAGE_DRAG_DIRECTION : STAGE_DRAG;
        return STAGE_NONE;
    }

    // What the last stage does on a pass.
    enum MoveKind
    {
        MOVE_NONE,    // a pass before the last
        MOVE_PLAIN,   // motion only
        MOVE_STRETCH, // motion, then the stretch by the velocity
    };

    // Modifier frames kept on the stack for one pass; an emitter with more modifiers takes more passes.
    static const uint32_t MODIFIERS_PER_PASS = 8;
    // Particles per block: a block (10 KB) stays in the first-level cache through all its stages.
    static const uint32_t BLOCK_SIZE = 64;

    // The loops over the particles for baseline x86-64, and for processors with AVX2 (see
    // particle_simulate.inc); LoopsUseAvx2 picks one.
#define PARTICLE_LOOPS "particle/particle_simulate.inc"
#include "particle/particle_builds.inc"

    static bool g_BaselineLoops = false;

    void SetBaselineLoops(bool baseline) { g_BaselineLoops = baseline; }

    bool LoopsUseAvx2()
    {
#ifdef PARTICLE_AVX2
        static const bool supported = __builtin_cpu_supports("avx2");
        return supported && !g_BaselineLoops;
#else
        return false;
#endif
    }

    // The stages run block by block: a block of particles goes through its curves, every modifier in order
    // and its motion before the next block starts. A particle's stages read and write only that particle,
    // so this is the order of whole passes per stage, with the particle array brought in from memory once.
    void Simulate(Instance* instance, Emitter* emitter, EmitterPrototype* prototype, const zvParticleRSF::Emitter* desc,
                  float dt)
    {
        SimulateAndPrefetch(instance, emitter, prototype, desc, dt, 0, 0);
    }

    void SimulateAndPrefetch(Instance* instance, Emitter* emitter, EmitterPrototype* prototype,
                             const zvParticleRSF::Emitter* desc, float dt, const void* next, size_t next_size)
    {
        ZV_PROFILE("Particle", "Simulate");
        const CurvePass& curves = prototype->m_CurvePass;
        RotationKind kind = GetRotationKind(curves.m_Orientation, curves.m_ConstantRotation);
        // Every particle holds its rotation already when the last pass made the rotations with the same
        // quaternion (new particles got theirs as they spawned, from KeptFixedRotation).
        bool fixed = kind == ROTATION_FIXED;
        if (fixed && emitter->m_RotationKept && SameBits(curves.m_Fixed, emitter->m_KeptFixed))
            kind = ROTATION_FIXED_KEPT;
        emitter->m_RotationKept = fixed && UsePassShortcuts();
        emitter->m_KeptFixed = curves.m_Fixed;

        float t = desc->m_Duration > 0.0f ? emitter->m_Timer / desc->m_Duration : 0.0f;
        float scale = desc->m_Space != EMISSION_SPACE_EMITTER ? instance->m_WorldTransform.GetScale() : 1.0f;
        bool stretch_with_velocity = desc->m_StretchWithVelocity;
        Particle* particles = emitter->m_Particles.Begin();
        uint32_t count = emitter->m_Particles.Size();

        uint32_t modifier_count = zvMath::Min(prototype->m_ModifierCount, desc->m_Modifiers.m_Count);
        // With each particle of the first pass, the cache is asked for a particle's worth of `next` (three
        // addresses less than a cache line apart cover every line of a stretch of records).
        const char* prefetch = (const char*)next;
        size_t prefetch_count = next_size / sizeof(Particle);
        uint32_t first = 0;
        do
        {
            ModifierFrame frames[MODIFIERS_PER_PASS];
            uint32_t frame_count = zvMath::Min(modifier_count - first, MODIFIERS_PER_PASS);
            for (uint32_t m = 0; m < frame_count; ++m)
                InitModifierFrame(instance, desc, &desc->m_Modifiers.m_Data[first + m], prototype->m_Modifiers[first + m],
                                  t, scale, dt, &frames[m]);
            MoveKind move = first + frame_count < modifier_count ? MOVE_NONE
                            : stretch_with_velocity                   ? MOVE_STRETCH
                                                                      : MOVE_PLAIN;
            const CurvePass* pass_curves = first == 0 ? &curves : 0;
#ifdef PARTICLE_AVX2
            if (LoopsUseAvx2())
                Avx2::RunStages(particles, count, pass_curves, kind, frames, frame_count, move, dt, prefetch,
                                prefetch_count);
            else
#endif
                Baseline::RunStages(particles, count, pass_curves, kind, frames, frame_count, move, dt, prefetch,
                                    prefetch_count);
            first += frame_count;
        } while (first < modifier_count);
    }
}
