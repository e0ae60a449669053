// The last stage of the emitter step: particle curves over each particle's life, the emitter's modifiers
// (acceleration, drag, radial, vortex), then motion and stretch.
#include <math.h>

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

    // One pass: every curve of a particle is read at its life fraction through the same segment index.
    static void EvaluateParticleProperties(Emitter* emitter, const Property* curves, const zvParticleRSF::Emitter* desc,
                                           float dt)
    {
        Particle* particles = emitter->m_Particles.Begin();
        uint32_t count = emitter->m_Particles.Size();
        int orientation = (int)desc->m_ParticleOrientation;
        const Property& rotation_curve = curves[PARTICLE_KEY_ROTATION];
        // The table sine and cosine are the dearest part of the pass; most effects leave the rotation flat.
        bool constant_rotation = orientation != PARTICLE_ORIENTATION_ANGULAR_VELOCITY && IsConstant(rotation_curve);
        Quat fixed_rotation = constant_rotation ? RotationZ(rotation_curve.m_Segments[0].m_Y) : Quat::identity();
        for (uint32_t i = 0; i < count; ++i)
        {
            Particle& p = particles[i];
            float x = p.m_MaxLifeTime > 0.0f ? 1.0f - p.m_TimeLeft * p.m_ooMaxLifeTime : 0.0f;
            uint32_t segment = SegmentIndex(x);
            float scale = EvaluateSegment(curves[PARTICLE_KEY_SCALE], segment, x);
            p.m_Scale = Vector3(scale);
            p.m_Color = Vector4(
                zvMath::Clamp(p.m_SourceColor.x * EvaluateSegment(curves[PARTICLE_KEY_RED], segment, x), 0.0f, 1.0f),
                zvMath::Clamp(p.m_SourceColor.y * EvaluateSegment(curves[PARTICLE_KEY_GREEN], segment, x), 0.0f, 1.0f),
                zvMath::Clamp(p.m_SourceColor.z * EvaluateSegment(curves[PARTICLE_KEY_BLUE], segment, x), 0.0f, 1.0f),
                zvMath::Clamp(p.m_SourceColor.w * EvaluateSegment(curves[PARTICLE_KEY_ALPHA], segment, x), 0.0f, 1.0f));
            p.m_StretchFactorX = p.m_SourceStretchFactorX + EvaluateSegment(curves[PARTICLE_KEY_STRETCH_FACTOR_X], segment, x);
            p.m_StretchFactorY = p.m_SourceStretchFactorY + EvaluateSegment(curves[PARTICLE_KEY_STRETCH_FACTOR_Y], segment, x);

            if (orientation == PARTICLE_ORIENTATION_ANGULAR_VELOCITY)
            {
                // Accumulates from frame to frame; the rotation curve is not used.
                float angle = p.m_SourceAngularVelocity *
                              EvaluateSegment(curves[PARTICLE_KEY_ANGULAR_VELOCITY], segment, x) * dt;
                p.m_Rotation = p.m_Rotation * RotationZ(angle);
                continue;
            }
            Quat rotation = constant_rotation ? fixed_rotation : RotationZ(EvaluateSegment(rotation_curve, segment, x));
            p.m_Rotation = p.m_SourceRotation * rotation;
            if (orientation == PARTICLE_ORIENTATION_MOVEMENT_DIRECTION)
                p.m_Rotation = p.m_Rotation * MovementRotation(p.m_Velocity);
        }
    }

    // The frame values of one modifier pass.
    struct ModifierFrame
    {
        Quat    m_Rotation;    // Q
        Point3  m_Position;    // C
        float   m_Magnitude;   // M
        float   m_Spread;      // sigma
        float   m_MaxDistance; // D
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

    static void ApplyAcceleration(zvArray<Particle>& particles, const ModifierFrame& f, float dt)
    {
        Vector3 a = zvVectormath::rotate(f.m_Rotation, ACCELERATION_LOCAL_DIR) * (dt * f.m_Scale);
        for (uint32_t i = 0; i < particles.Size(); ++i)
        {
            Particle& p = particles[i];
            p.m_Velocity += a * (f.m_Magnitude + f.m_Spread * p.m_SpreadFactor);
        }
    }

    static void ApplyDrag(zvArray<Particle>& particles, const ModifierFrame& f, bool use_direction, float dt)
    {
        Vector3 d = zvVectormath::rotate(f.m_Rotation, DRAG_LOCAL_DIR);
        for (uint32_t i = 0; i < particles.Size(); ++i)
        {
            Particle& p = particles[i];
            Vector3 w = use_direction ? d * zvVectormath::dot(p.m_Velocity, d) : p.m_Velocity;
            float factor = zvMath::Min((f.m_Magnitude + f.m_Spread * p.m_SpreadFactor) * dt, 1.0f);
            p.m_Velocity -= w * factor;
        }
    }

    // The particle's own up direction.
    static Vector3 GetParticleDir(const Particle& p)
    {
        return zvVectormath::rotate(p.m_Rotation, PARTICLE_LOCAL_BASE_DIR);
    }

    static void ApplyRadial(zvArray<Particle>& particles, const ModifierFrame& f, float dt)
    {
        float max_sqr = f.m_MaxDistance * f.m_MaxDistance;
        for (uint32_t i = 0; i < particles.Size(); ++i)
        {
            Particle& p = particles[i];
            Vector3 r = p.m_Position - f.m_Position;
            float q = zvVectormath::lengthSqr(r);
            float a = q <= max_sqr ? f.m_Magnitude + f.m_Spread * p.m_SpreadFactor : 0.0f;
            Vector3 u = q > 0.0f ? r * (1.0f / sqrtf(q)) : zvVectormath::normalize(GetParticleDir(p));
            p.m_Velocity += u * (a * dt * f.m_Scale);
        }
    }

    // Per component: the fallback where v has no length.
    static Vector3 NonZeroVector3(const Vector3& v, const Vector3& fallback)
    {
        return zvVectormath::lengthSqr(v) > 0.0f ? v : fallback;
    }

    static void ApplyVortex(zvArray<Particle>& particles, const ModifierFrame& f, float dt)
    {
        Vector3 axis = zvVectormath::rotate(f.m_Rotation, VORTEX_LOCAL_AXIS);
        Vector3 start = zvVectormath::rotate(f.m_Rotation, VORTEX_LOCAL_START_DIR);
        float max_sqr = f.m_MaxDistance * f.m_MaxDistance;
        for (uint32_t i = 0; i < particles.Size(); ++i)
        {
            Particle& p = particles[i];
            Vector3 r = p.m_Position - f.m_Position;
            Vector3 perpendicular = r - axis * zvVectormath::dot(r, axis);
            Vector3 tangent = zvVectormath::normalize(NonZeroVector3(zvVectormath::cross(axis, perpendicular), start));
            float a = zvVectormath::lengthSqr(perpendicular) <= max_sqr ? f.m_Magnitude + f.m_Spread * p.m_SpreadFactor
                                                                       : 0.0f;
            p.m_Velocity += tangent * (a * dt * f.m_Scale);
        }
    }

    void Simulate(Instance* instance, Emitter* emitter, EmitterPrototype* prototype, const zvParticleRSF::Emitter* desc,
                  float dt)
    {
        ZV_PROFILE("Particle", "Simulate");
        EvaluateParticleProperties(emitter, prototype->m_ParticleProperties, desc, dt);

        float t = desc->m_Duration > 0.0f ? emitter->m_Timer / desc->m_Duration : 0.0f;
        float scale = desc->m_Space != EMISSION_SPACE_EMITTER ? instance->m_WorldTransform.GetScale() : 1.0f;
        zvArray<Particle>& particles = emitter->m_Particles;

        uint32_t modifier_count = zvMath::Min(prototype->m_ModifierCount, desc->m_Modifiers.m_Count);
        for (uint32_t m = 0; m < modifier_count; ++m)
        {
            const Modifier* modifier = &desc->m_Modifiers.m_Data[m];
            const ModifierPrototype& modifier_prototype = prototype->m_Modifiers[m];
            const Property& magnitude = modifier_prototype.m_Properties[MODIFIER_KEY_MAGNITUDE];
            ModifierFrame f;
            f.m_Rotation = CalculateModifierRotation(desc, modifier);
            f.m_Position = CalculateModifierPosition(instance, desc, modifier);
            f.m_Magnitude = EvaluateProperty(magnitude, t);
            f.m_Spread = magnitude.m_Spread;
            f.m_MaxDistance = modifier_prototype.m_Properties[MODIFIER_KEY_MAX_DISTANCE].m_Segments[0].m_Y * scale;
            f.m_Scale = scale;
            switch ((int)modifier->m_Type)
            {
            case MODIFIER_TYPE_ACCELERATION:
                ApplyAcceleration(particles, f, dt);
                break;
            case MODIFIER_TYPE_DRAG:
                ApplyDrag(particles, f, modifier->m_UseDirection != 0, dt);
                break;
            case MODIFIER_TYPE_RADIAL:
                ApplyRadial(particles, f, dt);
                break;
            case MODIFIER_TYPE_VORTEX:
                ApplyVortex(particles, f, dt);
                break;
            default:
                break;
            }
        }

        bool stretch_with_velocity = desc->m_StretchWithVelocity;
        for (uint32_t i = 0; i < particles.Size(); ++i)
        {
            Particle& p = particles[i];
            p.m_Position += p.m_Velocity * dt;
            float k = stretch_with_velocity ? zvVectormath::length(p.m_Velocity) * 0.008333334f : 1.0f;
            p.m_Scale.x += p.m_Scale.x * p.m_StretchFactorX;
            p.m_Scale.y += p.m_Scale.y * p.m_StretchFactorY * k;
        }
    }
}
