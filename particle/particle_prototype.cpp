// Prototypes: the loaded descriptor with every curve of every emitter sampled into linear segments.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "rsf/rsf.h"

#include "particle/particle_private.h"

namespace zvParticle
{
    using namespace zvParticleRSF;
    // Unqualified Emitter in this namespace is the runtime struct; names from the using directive
    // are looked up further out, so the descriptor's type needs a name of its own.
    typedef zvParticleRSF::Emitter EmitterDesc;

    const char* const MAX_INSTANCE_COUNT_KEY = "particle_fx.max_count";
    // Also named in the warning that WriteEmitter logs when a buffer in a format other than the
    // GUI one runs out of room.
    const char* const MAX_PARTICLE_COUNT_KEY = "particle_fx.max_particle_count";

    // Cubic Hermite blend: t = 0 gives x0 and t = 1 gives x1. The tangents t0 and t1 are per unit
    // of t, so a caller with slopes per unit of x has to scale them by the segment's width first.
    // At t = 0.5 the four weights are 0.5 for x0, 0.125 for t0, 0.5 for x1 and -0.125 for t1.
    float Hermite(float x0, float x1, float t0, float t1, float t)
    {
        float t2 = t * t;
        float t3 = t2 * t;
        return (2.0f * t3 - 3.0f * t2 + 1.0f) * x0 + (t3 - 2.0f * t2 + t) * t0 + (-2.0f * t3 + 3.0f * t2) * x1 +
               (t3 - t2) * t1;
    }

    // The cubic between points[s] and points[s + 1] at t (not clamped, so it extrapolates outside 0..1).
    static float GetValue(const SplinePoint* points, uint32_t s, float t)
    {
        const SplinePoint& left = points[s];
        const SplinePoint& right = points[s + 1];
        float dx = right.m_X - left.m_X;
        // A point's tangent is a direction (m_TX, m_TY), so m_TY / m_TX is its slope and m_TX must
        // not be zero. Multiplying by dx turns the slope into a change per unit of t: a direction
        // of (1, 2) over a segment 0.5 wide gives 1.
        float left_tangent = dx * left.m_TY / left.m_TX;
        float right_tangent = dx * right.m_TY / right.m_TX;
        return Hermite(left.m_Y, right.m_Y, left_tangent, right_tangent, t);
    }

    // Evaluates the spline at x. No points give 0, a single point gives the straight line through
    // it along its tangent, and two or more give the cubic of the segment that holds x. The points
    // are expected in ascending m_X.
    float GetY(const SplinePoint* points, uint32_t count, float x)
    {
        if (count == 0)
            return 0.0f;
        if (count == 1)
            return points[0].m_Y + (x - points[0].m_X) * points[0].m_TY / points[0].m_TX;
        // The last segment is the default because the half-open intervals below leave out the
        // final point. With points at 0 and 1, x = 1 matches none of them, stays on this segment
        // and gives t = 1, the last point's value.
        uint32_t segment = count - 2;
        for (uint32_t s = 0; s + 1 < count; ++s)
        {
            if (points[s].m_X <= x && x < points[s + 1].m_X)
            {
                segment = s;
                break;
            }
        }
        const SplinePoint& left = points[segment];
        const SplinePoint& right = points[segment + 1];
        // A segment chosen by the loop has a positive width, since x lies between its ends. The
        // default one relies on its two points having different m_X.
        float t = (x - left.m_X) / (right.m_X - left.m_X);
        return GetValue(points, segment, t);
    }

    // Replaces the spline over 0..1 by PROPERTY_SAMPLE_COUNT straight pieces of equal width, so
    // the output must have that many elements. Within a piece the value is m_Y + (x - m_X) * m_K.
    void SampleProperty(const SplinePoint* points, uint32_t count, LinearSegment* segments)
    {
        const float step = 1.0f / (float)PROPERTY_SAMPLE_COUNT;
        float x = 0.0f;
        float y = GetY(points, count, x);
        for (uint32_t j = 0; j < PROPERTY_SAMPLE_COUNT; ++j)
        {
            // The end value of one piece is reused as the start of the next, which keeps the
            // pieces joined and costs one evaluation per piece.
            float next = GetY(points, count, x + step);
            segments[j].m_X = x;
            segments[j].m_Y = y;
            // The slope is per unit of x: the rise over one piece divided by its width, 1 /
            // PROPERTY_SAMPLE_COUNT.
            segments[j].m_K = (next - y) * (float)PROPERTY_SAMPLE_COUNT;
            x += step; // accumulated, as the segment starts are defined
            y = next;
        }
    }

    // Fills a curve that is 0 everywhere, with the same accumulated segment starts as
    // SampleProperty, so a curve absent from the descriptor can be evaluated like any other.
    static void SetConstantZero(Property* property)
    {
        const float step = 1.0f / (float)PROPERTY_SAMPLE_COUNT;
        float x = 0.0f;
        for (uint32_t j = 0; j < PROPERTY_SAMPLE_COUNT; ++j)
        {
            property->m_Segments[j].m_X = x;
            property->m_Segments[j].m_Y = 0.0f;
            property->m_Segments[j].m_K = 0.0f;
            x += step;
        }
        property->m_Spread = 0.0f;
    }

    // Frees each emitter's modifier array before the array that holds the pointers to them. The
    // null pointer and zero count left behind allow a refill, and a freshly zeroed prototype
    // passes through without effect.
    static void ReleaseEmitters(Prototype* prototype)
    {
        for (uint32_t i = 0; i < prototype->m_EmitterCount; ++i)
            free(prototype->m_Emitters[i].m_Modifiers);
        free(prototype->m_Emitters);
        prototype->m_Emitters = 0;
        prototype->m_EmitterCount = 0;
    }

    // The sizes that the rest of the subsystem allocates from; the curve keys and enum values that it
    // indexes with are checked where they are used.
    static bool CheckDescriptor(const ParticleFX* message)
    {
        if (message->m_Emitters.m_Count > MAX_EMITTER_COUNT)
        {
            ZV_LOG_ERROR("The particle effect has %u emitters, more than %u.", message->m_Emitters.m_Count,
                         MAX_EMITTER_COUNT);
            return false;
        }
        for (uint32_t i = 0; i < message->m_Emitters.m_Count; ++i)
        {
            const EmitterDesc& emitter = message->m_Emitters.m_Data[i];
            // A count equal to the limit passes; a single emitter above it rejects the whole
            // descriptor.
            if (emitter.m_MaxParticleCount > MAX_EMITTER_PARTICLE_COUNT)
            {
                ZV_LOG_ERROR("The emitter '%s' allows %u particles, more than %u.", emitter.m_Id,
                             emitter.m_MaxParticleCount, MAX_EMITTER_PARTICLE_COUNT);
                return false;
            }
        }
        return true;
    }

    // Takes ownership of the message and rebuilds all emitter prototypes from it, for a first load
    // as well as a reload. Pointers into the previous message or emitter array are dead
    // afterwards, and the new emitters start with null materials and tile sources, so these must
    // be set again.
    static void LoadResources(Prototype* prototype, ParticleFX* message)
    {
        // Null on a first load, because the prototype comes zeroed from calloc.
        if (prototype->m_RSF)
            zvRSF::FreeMessage(prototype->m_RSF);
        prototype->m_RSF = message;

        ReleaseEmitters(prototype);
        uint32_t count = message->m_Emitters.m_Count;
        // At least one element is requested, so an effect without emitters does not depend on what
        // calloc returns for a size of zero. The zero fill matters too: it leaves m_Material,
        // m_TileSource and m_Modifiers null.
        prototype->m_Emitters = (EmitterPrototype*)calloc(count > 0 ? count : 1, sizeof(EmitterPrototype));
        prototype->m_EmitterCount = count;

        for (uint32_t i = 0; i < count; ++i)
        {
            EmitterDesc* desc = &message->m_Emitters.m_Data[i];
            EmitterPrototype* emitter = &prototype->m_Emitters[i];
            // The two additive modes are treated as one. The change is written back into the
            // message, so descriptor and prototype agree.
            if (desc->m_BlendMode == BLEND_MODE_ADD_ALPHA)
                desc->m_BlendMode = BLEND_MODE_ADD;
            emitter->m_BlendMode = desc->m_BlendMode;
            emitter->m_Animation = zvHashString64(desc->m_Animation);

            // The descriptor may list only some of the keys, so all curves get a defined value
            // before the listed ones overwrite theirs.
            for (uint32_t k = 0; k < EMITTER_KEY_COUNT; ++k)
                SetConstantZero(&emitter->m_Properties[k]);
            for (uint32_t k = 0; k < PARTICLE_KEY_COUNT; ++k)
                SetConstantZero(&emitter->m_ParticleProperties[k]);

            for (uint32_t p = 0; p < desc->m_Properties.m_Count; ++p)
            {
                const EmitterDesc::Property& property = desc->m_Properties.m_Data[p];
                // The unsigned conversion lets one comparison catch negative keys as well: -1
                // becomes 4294967295. A bad key skips its property, not the whole load.
                uint32_t key = (uint32_t)property.m_Key;
                if (key >= EMITTER_KEY_COUNT)
                {
                    ZV_LOG_WARNING("The key %d is not a valid emitter key.", (int)property.m_Key);
                    continue;
                }
                // If a key is listed twice, the later entry replaces the earlier one.
                SampleProperty(property.m_Points.m_Data, property.m_Points.m_Count,
                               emitter->m_Properties[key].m_Segments);
                emitter->m_Properties[key].m_Spread = property.m_Spread;
            }

            // Needs the emitter curves sampled above. A missing life time curve is constant zero
            // and gives a maximum of 0.
            float max_life = 0.0f;
            const LinearSegment* life = emitter->m_Properties[EMITTER_KEY_PARTICLE_LIFE_TIME].m_Segments;
            for (uint32_t j = 0; j < PROPERTY_SAMPLE_COUNT; ++j)
            {
                float value = life[j].m_K >= 0.0f ? life[j].m_Y + life[j].m_K : life[j].m_Y;
                if (value > max_life)
                    max_life = value;
            }
            emitter->m_MaxParticleLifeTime = max_life;

            for (uint32_t p = 0; p < desc->m_ParticleProperties.m_Count; ++p)
            {
                const EmitterDesc::ParticleProperty& property = desc->m_ParticleProperties.m_Data[p];
                uint32_t key = (uint32_t)property.m_Key;
                if (key >= PARTICLE_KEY_COUNT)
                {
                    ZV_LOG_WARNING("The key %d is not a valid particle key.", (int)property.m_Key);
                    continue;
                }
                // Only the segments are filled for particle curves; their m_Spread stays at the
                // zero set above.
                SampleProperty(property.m_Points.m_Data, property.m_Points.m_Count,
                               emitter->m_ParticleProperties[key].m_Segments);
            }

            // Called after both sets of curves are complete and while m_Modifiers is still null,
            // so it can rely on the former but not on the latter.
            PrepareCurvePass(emitter, desc);

            uint32_t modifier_count = desc->m_Modifiers.m_Count;
            emitter->m_ModifierCount = modifier_count;
            // Stays null without modifiers, which free accepts in ReleaseEmitters.
            emitter->m_Modifiers =
                modifier_count > 0 ? (ModifierPrototype*)calloc(modifier_count, sizeof(ModifierPrototype)) : 0;
            for (uint32_t m = 0; m < modifier_count; ++m)
            {
                const Modifier& modifier = desc->m_Modifiers.m_Data[m];
                ModifierPrototype* modifier_prototype = &emitter->m_Modifiers[m];
                // Same scheme as for the emitter's curves: zero for every key, then the listed
                // ones on top.
                for (uint32_t k = 0; k < MODIFIER_KEY_COUNT; ++k)
                    SetConstantZero(&modifier_prototype->m_Properties[k]);
                for (uint32_t p = 0; p < modifier.m_Properties.m_Count; ++p)
                {
                    const Modifier::Property& property = modifier.m_Properties.m_Data[p];
                    uint32_t key = (uint32_t)property.m_Key;
                    if (key >= MODIFIER_KEY_COUNT)
                    {
                        ZV_LOG_WARNING("The key %d is not a valid modifier key.", (int)property.m_Key);
                        continue;
                    }
                    SampleProperty(property.m_Points.m_Data, property.m_Points.m_Count,
                                   modifier_prototype->m_Properties[key].m_Segments);
                    modifier_prototype->m_Properties[key].m_Spread = property.m_Spread;
                }
            }
        }
    }

    // Returns a message that the caller owns, or null if the buffer is missing, does not parse or
    // exceeds the size limits. A message that parsed but failed the check is freed here.
    static ParticleFX* LoadDescriptor(const void* buffer, uint32_t buffer_size)
    {
        ParticleFX* message = 0;
        if (!buffer || zvRSF::LoadMessage(buffer, buffer_size, &message) != zvRSF::RESULT_OK || !message)
            return 0;
        if (!CheckDescriptor(message))
        {
            zvRSF::FreeMessage(message);
            return 0;
        }
        return message;
    }

    // Returns null on failure; otherwise the caller releases the result with DeletePrototype. The
    // buffer is only read during the call by the code here.
    HPrototype NewPrototype(const void* buffer, uint32_t buffer_size)
    {
        ParticleFX* message = LoadDescriptor(buffer, buffer_size);
        if (!message)
        {
            ZV_LOG_ERROR("Failed to load particle data");
            return 0;
        }
        // Must be zeroed memory: LoadResources reads m_RSF, m_Emitters and m_EmitterCount to
        // release earlier contents.
        Prototype* prototype = (Prototype*)calloc(1, sizeof(Prototype));
        LoadResources(prototype, message);
        return prototype;
    }

    // Takes ownership of the message whether it succeeds or not, so the caller must not free or
    // use it afterwards.
    HPrototype NewPrototypeFromRSF(ParticleFX* message)
    {
        if (!message || !CheckDescriptor(message))
        {
            if (message)
                zvRSF::FreeMessage(message);
            ZV_LOG_ERROR("Failed to load particle data");
            return 0;
        }
        Prototype* prototype = (Prototype*)calloc(1, sizeof(Prototype));
        LoadResources(prototype, message);
        return prototype;
    }

    // The new descriptor is loaded and checked before the old one is touched, so on failure the
    // prototype keeps its contents. On success the handle stays the same, but materials and tile
    // sources are reset to null.
    bool ReloadPrototype(HPrototype prototype, const void* buffer, uint32_t buffer_size)
    {
        ParticleFX* message = LoadDescriptor(buffer, buffer_size);
        if (!message)
            return false;
        LoadResources(prototype, message);
        return true;
    }

    // Accepts null. The material and tile source pointers are not released here; they remain the
    // caller's.
    void DeletePrototype(HPrototype prototype)
    {
        if (!prototype)
            return;
        ReleaseEmitters(prototype);
        if (prototype->m_RSF)
            zvRSF::FreeMessage(prototype->m_RSF);
        free(prototype);
    }

    uint32_t GetEmitterCount(HPrototype prototype)
    {
        return prototype->m_EmitterCount;
    }

    // The range check is an assert, so it disappears in builds that define NDEBUG and callers must
    // pass a valid index.
    static EmitterPrototype* GetEmitterPrototype(HPrototype prototype, uint32_t emitter_index)
    {
        assert(emitter_index < prototype->m_EmitterCount && "emitter index out of range");
        return &prototype->m_Emitters[emitter_index];
    }

    const char* GetMaterialPath(HPrototype prototype, uint32_t emitter_index)
    {
        // Called for its range check alone. The path returned below belongs to the descriptor and
        // lasts until the prototype is reloaded or deleted.
        GetEmitterPrototype(prototype, emitter_index);
        return prototype->m_RSF->m_Emitters.m_Data[emitter_index].m_Material;
    }

    const char* GetTileSourcePath(HPrototype prototype, uint32_t emitter_index)
    {
        GetEmitterPrototype(prototype, emitter_index);
        return prototype->m_RSF->m_Emitters.m_Data[emitter_index].m_TileSource;
    }

    // Null until SetMaterial has been called for this emitter since the last load.
    void* GetMaterial(HPrototype prototype, uint32_t emitter_index)
    {
        return GetEmitterPrototype(prototype, emitter_index)->m_Material;
    }

    void* GetTileSource(HPrototype prototype, uint32_t emitter_index)
    {
        return GetEmitterPrototype(prototype, emitter_index)->m_TileSource;
    }

    // Stores the pointer without taking ownership. RenderEmitter reads it directly, while an
    // emitter's render record takes it over at the next UpdateEmitterRenderData.
    void SetMaterial(HPrototype prototype, uint32_t emitter_index, void* material)
    {
        GetEmitterPrototype(prototype, emitter_index)->m_Material = material;
    }

    void SetTileSource(HPrototype prototype, uint32_t emitter_index, void* tile_source)
    {
        GetEmitterPrototype(prototype, emitter_index)->m_TileSource = tile_source;
    }
}
