// The frame update: per emitter its velocity, then the emitter step (ageing, state and spawning, draw
// order, simulation), the animation fetch and the render record.
#include <math.h>
#include <string.h>

#include <algorithm>

#include <emmintrin.h>

#include "zvlib/math.h"
#include "zvlib/profile.h"
#include "zvlib/vmath.h"

#include "particle/particle_private.h"

namespace zvParticle
{
    using namespace zvParticleRSF;

    static const float TWO_PI = 6.2831855f;
    static const float DEG_TO_RAD = 0.017453292f;

    static inline const zvParticleRSF::Emitter* Desc(const Instance* instance, uint32_t index)
    {
        return &instance->m_Prototype->m_RSF->m_Emitters.m_Data[index];
    }

    bool IsEmitterLooping(const Emitter* emitter, const zvParticleRSF::Emitter* desc)
    {
        return desc->m_Mode == PLAY_MODE_LOOP && !emitter->m_Retiring;
    }

    void UpdateEmitterVelocity(Instance* instance, Emitter* emitter, const zvParticleRSF::Emitter* desc, float dt)
    {
        Point3 position = zvTransform::Apply(instance->m_WorldTransform, desc->m_Position);
        if (!emitter->m_LastPositionSet)
            emitter->m_LastPositionSet = 1;
        else if (dt > 0.0f)
            emitter->m_Velocity = (position - emitter->m_LastPosition) * (1.0f / dt);
        emitter->m_LastPosition = position;
    }

    // The life part: (1 - time left / longest life) 65535, clamped into [0, 65535] so that a NaN (a zero
    // longest life) lands at 0 (maxps gives its second operand when either is a NaN), then truncated as the
    // conversion to an integer does. Four particles a call; one particle takes lane 0.
    static inline __m128i LifeKeys(__m128 time_left, __m128 inv_life)
    {
        __m128 through = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(time_left, inv_life));
        __m128 life = _mm_mul_ps(through, _mm_set1_ps(65535.0f));
        __m128 clamped = _mm_min_ps(_mm_max_ps(life, _mm_setzero_ps()), _mm_set1_ps(65535.0f));
        return _mm_slli_epi32(_mm_cvttps_epi32(clamped), 16);
    }

    static inline uint32_t SortKeyOf(const Particle& particle, uint32_t index, __m128 inv_life)
    {
        uint32_t life_key = (uint32_t)_mm_cvtsi128_si32(LifeKeys(_mm_set_ss(particle.m_TimeLeft), inv_life));
        return life_key | (index & 0xffff);
    }

    // The draw-order sort's split of the keys, gathered in place order as the keys are made (see
    // SortParticles): the run of keys that already ascend grows from the front of the key scratch, the keys
    // out of order grow backwards from its `capacity`-th entry. A key below the run's last but above the
    // one before takes the last's place (the last goes to the rest): as many keys out of order, and a lower
    // run to continue.
    struct KeySplit
    {
        uint32_t* m_Keys;
        uint32_t  m_Capacity;
        uint32_t  m_RunSize;
        uint32_t  m_RestSize;
        uint32_t  m_Last;       // the run's last key
        uint32_t  m_BeforeLast; // the one before, 0 while there is none
    };

    static inline void BeginSplit(KeySplit* split, uint32_t* keys, uint32_t capacity)
    {
        split->m_Keys = keys;
        split->m_Capacity = capacity;
        split->m_RunSize = split->m_RestSize = 0;
        split->m_Last = split->m_BeforeLast = 0;
    }

    static inline uint32_t SplitCount(const KeySplit& split)
    {
        return split.m_RunSize + split.m_RestSize;
    }

    // Keys arrive in place order; the first key starts the run, and every later key is above 0 (its place
    // part is not 0), so 0 stands for no key before the last.
    static inline void SplitKey(KeySplit* split, uint32_t key)
    {
        if (key > split->m_Last || split->m_RunSize == 0)
        {
            split->m_Keys[split->m_RunSize++] = key;
            split->m_BeforeLast = split->m_Last;
            split->m_Last = key;
        }
        else if (key > split->m_BeforeLast)
        {
            split->m_Keys[split->m_Capacity - ++split->m_RestSize] = split->m_Last;
            split->m_Keys[split->m_RunSize - 1] = key;
            split->m_Last = key;
        }
        else
        {
            split->m_Keys[split->m_Capacity - ++split->m_RestSize] = key;
        }
    }

    // The ageing loop for baseline x86-64 and for processors with AVX2 (particle_ageing.inc); LoopsUseAvx2
    // picks one, as for the other loops.
#define PARTICLE_LOOPS "particle/particle_ageing.inc"
#include "particle/particle_builds.inc"

    static void UpdateParticles(ParticleArray<Particle>* array, float dt, float max_life_time, KeySplit* split)
    {
        ZV_PROFILE("Particle", "UpdateParticles");
#ifdef PARTICLE_AVX2
        if (LoopsUseAvx2())
        {
            Avx2::AgeParticles(array, dt, max_life_time, split);
            return;
        }
#endif
        Baseline::AgeParticles(array, dt, max_life_time, split);
    }

    // The shortest rotation from +y to the unit vector n; the half turn about z for n = -y, where the
    // shortest rotation has no defined axis, and no rotation for a zero n.
    static Quat RotationFromY(const Vector3& n)
    {
        if (zvVectormath::lengthSqr(n) == 0.0f)
            return Quat::identity();
        if (fabsf(1.0f + n.y) <= 0.0001f)
            return Quat(0.0f, 0.0f, 1.0f, 0.0f);
        return Quat::rotation(Vector3::yAxis(), n);
    }

    static Vector3 NormalizeOrUp(const Vector3& v)
    {
        float length_sqr = zvVectormath::lengthSqr(v);
        return length_sqr > 0.0f ? v * (1.0f / sqrtf(length_sqr)) : Vector3::yAxis();
    }

    static void SpawnParticle(ParticleArray<Particle>& particles, uint32_t* seed, const zvParticleRSF::Emitter* desc,
                              const zvTransform::TransformS1& emitter_transform, const Vector3& inherited_velocity,
                              const float* v, float dt, const Quat* kept_fixed)
    {
        ZV_PROFILE("Particle", "Spawn");
        particles.SetSize(particles.Size() + 1);
        Particle* particle = &particles.Back();
        // Ten 16-byte stores (records are 16-aligned, the storage 64-aligned): the plain memset of 160 bytes
        // becomes a string store here, whose start-up costs more than the stores.
        const __m128 zero = _mm_setzero_ps();
        for (uint32_t b = 0; b < sizeof(Particle) / 16; ++b)
            _mm_store_ps((float*)particle + 4 * b, zero);

        particle->m_MaxLifeTime = v[EMITTER_KEY_PARTICLE_LIFE_TIME];
        particle->m_ooMaxLifeTime = 1.0f / particle->m_MaxLifeTime;
        particle->m_TimeLeft = particle->m_MaxLifeTime - dt;
        particle->m_SpreadFactor = zvMath::Rand11(seed);
        particle->m_SourceSize = v[EMITTER_KEY_PARTICLE_SIZE] * emitter_transform.GetScale();
        particle->m_SourceColor = Vector4(v[EMITTER_KEY_PARTICLE_RED], v[EMITTER_KEY_PARTICLE_GREEN],
                                          v[EMITTER_KEY_PARTICLE_BLUE], v[EMITTER_KEY_PARTICLE_ALPHA]);

        float sx = v[EMITTER_KEY_SIZE_X];
        float sy = v[EMITTER_KEY_SIZE_Y];
        float sz = v[EMITTER_KEY_SIZE_Z];
        Vector3 translation(0.0f);
        Vector3 direction(0.0f);
        switch ((int)desc->m_Type)
        {
        case EMITTER_TYPE_CIRCLE:
        {
            float angle = TWO_PI * zvMath::RandOpen01(seed);
            direction = Vector3(cosf(angle), sinf(angle), 0.0f);
            translation = direction * (0.5f * sx * sqrtf(zvMath::RandOpen01(seed)));
            break;
        }
        case EMITTER_TYPE_2DCONE:
        {
            float u = zvMath::Rand01(seed);
            float w = zvMath::Rand01(seed);
            float x = -0.5f * sx * u + 0.5f * sx * w;
            float y = sy * u + sy * w;
            if (y > sy)
                y = 2.0f * sy - y;
            translation = Vector3(x, y, 0.0f);
            direction = NormalizeOrUp(translation);
            break;
        }
        case EMITTER_TYPE_BOX:
        {
            Vector3 p(0.0f);
            // A point exactly at the centre has no direction to leave by; draw again. Bounded, so that a
            // seed stream can never hold the update here (a zero triple is all but impossible).
            for (uint32_t attempt = 0; attempt < 64 && p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; ++attempt)
            {
                p.x = zvMath::Rand11(seed);
                p.y = zvMath::Rand11(seed);
                p.z = zvMath::Rand11(seed);
            }
            translation = zvVectormath::mulPerElem(p, Vector3(0.5f * sx, 0.5f * sy, 0.5f * sz));
            direction = Vector3::yAxis();
            break;
        }
        case EMITTER_TYPE_SPHERE:
        {
            float z = zvMath::Rand11(seed);
            float angle = TWO_PI * zvMath::RandOpen01(seed);
            float r = sqrtf(1.0f - z * z);
            direction = Vector3(r * cosf(angle), r * sinf(angle), z);
            translation = direction * (0.5f * sx * sqrtf(zvMath::RandOpen01(seed)));
            break;
        }
        case EMITTER_TYPE_CONE:
        {
            float angle = TWO_PI * zvMath::RandOpen01(seed);
            float w = zvMath::Rand01(seed) + zvMath::Rand01(seed);
            if (w >= 1.0f)
                w = 2.0f - w;
            float h = sqrtf(zvMath::Rand01(seed));
            translation = Vector3(h * w * 0.5f * sx * cosf(angle), h * sy, h * w * 0.5f * sx * sinf(angle));
            direction = NormalizeOrUp(translation);
            break;
        }
        default:
            ZV_LOG_WARNING("Unknown emitter type (%d), particle is spawned at emitter.", (int)desc->m_Type);
            break;
        }

        Vector3 speed = direction * v[EMITTER_KEY_PARTICLE_SPEED];
        Quat spawn_rotation = Quat::identity();
        if (desc->m_ParticleOrientation == PARTICLE_ORIENTATION_INITIAL_DIRECTION)
            spawn_rotation = RotationFromY(direction);

        zvTransform::TransformS1 spawn =
            zvTransform::Mul(emitter_transform, zvTransform::TransformS1(translation, spawn_rotation, 1.0f));
        particle->m_Position = Point3(spawn.GetTranslation());

        Quat rotation = zvVMath::QuatFromAngle(2, v[EMITTER_KEY_PARTICLE_ROTATION] * DEG_TO_RAD);
        if (desc->m_ParticleOrientation == PARTICLE_ORIENTATION_MOVEMENT_DIRECTION)
            particle->m_SourceRotation = rotation;
        else
            particle->m_SourceRotation = spawn.GetRotation() * rotation;
        particle->m_Rotation =
            kept_fixed ? FixedRotation(particle->m_SourceRotation, *kept_fixed) : particle->m_SourceRotation;

        particle->m_Velocity = zvTransform::Apply(emitter_transform, speed) + inherited_velocity;
        particle->m_SourceStretchFactorX = particle->m_StretchFactorX = v[EMITTER_KEY_PARTICLE_STRETCH_FACTOR_X];
        particle->m_SourceStretchFactorY = particle->m_StretchFactorY = v[EMITTER_KEY_PARTICLE_STRETCH_FACTOR_Y];
        particle->m_SourceAngularVelocity = v[EMITTER_KEY_PARTICLE_ANGULAR_VELOCITY];
    }

    // Returns the index of the first particle spawned here (the array's size when none was): the particles
    // before it kept their places from the ageing, unless a state callback emptied the array.
    static uint32_t UpdateEmitterState(Instance* instance, Emitter* emitter, EmitterPrototype* prototype,
                                       const zvParticleRSF::Emitter* desc, float dt)
    {
        ZV_PROFILE("Particle", "UpdateEmitterState");
        uint32_t first_spawned = emitter->m_Particles.Size();
        if (emitter->m_State == EMITTER_STATE_PRESPAWN && emitter->m_Timer >= emitter->m_StartDelay)
        {
            SetEmitterState(instance, emitter, EMITTER_STATE_SPAWNING);
            emitter->m_Timer -= emitter->m_StartDelay;
        }
        emitter->m_Timer += dt;
        if (emitter->m_State != EMITTER_STATE_PRESPAWN)
            emitter->m_Timer = zvMath::Min(emitter->m_Timer, emitter->m_Duration);

        if (emitter->m_State == EMITTER_STATE_SPAWNING)
        {
            bool looping = IsEmitterLooping(emitter, desc);
            if (looping && emitter->m_Timer >= emitter->m_Duration)
                emitter->m_Timer -= emitter->m_Duration;

            float x = emitter->m_Duration > 0.0f ? emitter->m_Timer / emitter->m_Duration : 0.0f;
            float values[EMITTER_KEY_COUNT];
            for (uint32_t k = 0; k < EMITTER_KEY_COUNT; ++k)
                values[k] = EvaluateProperty(prototype->m_Properties[k], x);

            float rate = zvMath::Max(values[EMITTER_KEY_SPAWN_RATE] + emitter->m_SpawnRateSpread, 0.0f);
            emitter->m_ParticlesToSpawn += rate * dt;
            float whole = floorf(emitter->m_ParticlesToSpawn);
            emitter->m_ParticlesToSpawn -= whole;
            // An endless rate leaves no sensible backlog.
            if (!(emitter->m_ParticlesToSpawn >= 0.0f && emitter->m_ParticlesToSpawn < 1.0f))
                emitter->m_ParticlesToSpawn = 0.0f;
            ParticleArray<Particle>& particles = emitter->m_Particles;
            uint32_t free_slots = particles.Remaining();
            uint32_t count = !(whole > 0.0f) ? 0 : (whole >= (float)free_slots ? free_slots : (uint32_t)whole);

            zvTransform::TransformS1 transform(Vector3(desc->m_Position), desc->m_Rotation, 1.0f);
            Vector3 inherited(0.0f);
            if (desc->m_Space != EMISSION_SPACE_EMITTER)
            {
                transform = GetEmitterWorldTransform(instance, desc);
                inherited = emitter->m_Velocity * desc->m_InheritVelocity;
            }

            first_spawned = particles.Size();
            const Quat* kept_fixed = count > 0 ? KeptFixedRotation(emitter, prototype) : 0;
            for (uint32_t i = 0; i < count; ++i)
            {
                float v[EMITTER_KEY_COUNT];
                for (uint32_t k = 0; k < EMITTER_KEY_COUNT; ++k)
                    v[k] = values[k] + zvMath::Rand11(&emitter->m_Seed) * prototype->m_Properties[k].m_Spread;
                SpawnParticle(particles, &emitter->m_Seed, desc, transform, inherited, v, dt, kept_fixed);
            }

            if (!looping && emitter->m_Timer >= emitter->m_Duration)
                StopEmitter(instance, emitter);
        }

        if (emitter->m_State == EMITTER_STATE_POSTSPAWN && emitter->m_Particles.Empty())
            SetEmitterState(instance, emitter, EMITTER_STATE_SLEEPING);
        return zvMath::Min(first_spawned, emitter->m_Particles.Size());
    }

    // The sort keys of the particles from index `first` on (those before got theirs while ageing), to the
    // split too.
    static void GenerateKeys(Emitter* emitter, float max_life_time, uint32_t first, KeySplit* out_split)
    {
        KeySplit split = *out_split;
        const __m128 inv_life = _mm_set1_ps(1.0f / max_life_time);
        Particle* particles = emitter->m_Particles.Begin();
        uint32_t size = emitter->m_Particles.Size();
        for (uint32_t i = first; i < size; ++i)
        {
            uint32_t key = SortKeyOf(particles[i], i, inv_life);
            particles[i].m_SortKey.m_Key = key;
            SplitKey(&split, key);
        }
        *out_split = split;
    }

    // The first of run[from..size) at or above key. The keys out of order mostly land near the one before
    // (new particles among the young at the front, ties next to their places), so the search gallops from
    // `from`: steps of 1, 2, 4 ... until it passes the key, then halves the last step.
    static inline uint32_t LowerBoundFrom(const uint32_t* run, uint32_t from, uint32_t size, uint32_t key)
    {
        uint32_t lo = from, hi = from;
        for (uint32_t step = 1; hi < size && run[hi] < key; step *= 2)
        {
            lo = hi + 1;
            hi += step;
        }
        return (uint32_t)(std::lower_bound(run + lo, run + zvMath::Min(hi, size), key) - run);
    }

    // Keys are unique through their index part, so sorting the keys alone gives the whole order.
    //
    // The particles arrive nearly in order: they stay in last frame's order while they age (all lose the same
    // time, and the oldest, at the end, are the ones removed), the new ones were appended, and particles of
    // equal life part (ordered by place, not by time left) come out of order as they leave it. So the keys
    // that already ascend are kept as one run, only the others are sorted, and the particles out of order
    // are lifted into the scratch. A merge of the two key lists then gives each particle its place in the
    // sorted order (its rank), and cuts the run into blocks: particles side by side in place and in rank.
    //
    // The sorted particles need not begin where the unsorted ones did: the array has room in front. They
    // begin p places earlier, p the displacement (rank - place) that most particles of the run share, so
    // that those stay where they are; the new particles that sort before them take the room in front. The
    // other blocks move in two sweeps: those whose target lies behind their source from the back, those
    // whose target lies before it from the front. Sources and targets of the run both ascend, so neither
    // sweep writes over a source not yet read. Last the lifted particles go into their places. When the
    // room in front runs out, the particles begin at the end of the room again, which moves them all once.
    static void SortSplit(ParticleArray<Particle>* array, const KeySplit& split, Particle* scratch)
    {
        ZV_PROFILE("Particle", "Sort");
        Particle* particles = array->Begin();
        assert(SplitCount(split) == array->Size());
        uint32_t* keys = split.m_Keys;
        uint32_t* run = keys;
        uint32_t run_size = split.m_RunSize;
        uint32_t rest_size = split.m_RestSize;
        uint32_t* rest = keys + split.m_Capacity;
        if (rest_size == 0)
            return;
        rest -= rest_size;
        std::sort(rest, rest + rest_size);
        for (uint32_t j = 0; j < rest_size; ++j)
            scratch[j] = particles[rest[j] & 0xffff];

        // The merge: keys out of order become rank << 16 | place; the blocks of the run, as the first
        // particle's rank << 16 | place and the length, follow the keys. The run keys between two keys out
        // of order take consecutive ranks; among them place - index grows by one where a particle out of
        // order lay between, so the blocks are the stretches of equal place - index, found by halving.
        uint32_t* blocks = keys + split.m_Capacity;
        uint32_t block_count = 0;
        uint32_t r = 0;
        for (uint32_t j = 0; j <= rest_size; ++j)
        {
            uint32_t end = j == rest_size ? run_size : LowerBoundFrom(run, r, run_size, rest[j]);
            while (r < end)
            {
                uint32_t gap = (run[r] & 0xffff) - r;
                uint32_t stop = end;
                if ((run[end - 1] & 0xffff) - (end - 1) != gap)
                {
                    // run[lo] has the gap, run[hi] a larger one.
                    uint32_t lo = r, hi = end - 1;
                    while (hi - lo > 1)
                    {
                        uint32_t mid = lo + (hi - lo) / 2;
                        if ((run[mid] & 0xffff) - mid == gap)
                            lo = mid;
                        else
                            hi = mid;
                    }
                    stop = hi;
                }
                blocks[2 * block_count] = ((r + j) << 16) | (run[r] & 0xffff);
                blocks[2 * block_count + 1] = stop - r;
                ++block_count;
                r = stop;
            }
            if (j < rest_size)
                rest[j] = ((r + j) << 16) | (rest[j] & 0xffff);
        }

        // The displacement most particles of the run share (within +-MAX_SHIFT), and with it the new offset,
        // offset - p, which must stay within [0, slack].
        const int32_t MAX_SHIFT = 128;
        uint32_t histogram[2 * MAX_SHIFT + 1] = {};
        uint32_t low = 2 * MAX_SHIFT, high = 0; // the bins in use
        for (uint32_t b = 0; b < block_count; ++b)
        {
            uint32_t bin = (uint32_t)((int32_t)(blocks[2 * b] >> 16) - (int32_t)(blocks[2 * b] & 0xffff) + MAX_SHIFT);
            if (bin <= (uint32_t)(2 * MAX_SHIFT))
            {
                histogram[bin] += blocks[2 * b + 1];
                low = zvMath::Min(low, bin);
                high = zvMath::Max(high, bin);
            }
        }
        // The first of the fullest bins (bin 0 when none is used).
        uint32_t best = 0;
        for (uint32_t bin = low; bin <= high; ++bin)
            best = histogram[bin] > histogram[best] ? bin : best;
        int32_t offset = (int32_t)array->Offset();
        int32_t slack = (int32_t)array->Slack();
        int32_t p = (int32_t)best - MAX_SHIFT;
        if (p > offset || p < offset - slack)
            p = offset - slack;
        Particle* out = particles - p;

        for (uint32_t b = block_count; b-- > 0;)
        {
            Particle* to = out + (blocks[2 * b] >> 16);
            const Particle* from = particles + (blocks[2 * b] & 0xffff);
            if (to > from)
                memmove((void*)to, (const void*)from, (size_t)blocks[2 * b + 1] * sizeof(Particle));
        }
        for (uint32_t b = 0; b < block_count; ++b)
        {
            Particle* to = out + (blocks[2 * b] >> 16);
            const Particle* from = particles + (blocks[2 * b] & 0xffff);
            if (to < from)
                memmove((void*)to, (const void*)from, (size_t)blocks[2 * b + 1] * sizeof(Particle));
        }
        for (uint32_t j = 0; j < rest_size; ++j)
            out[rest[j] >> 16] = scratch[j];
        array->SetOffset((uint32_t)(offset - p));
    }

    void SortParticles(ParticleArray<Particle>* array, uint32_t* keys, Particle* scratch)
    {
        KeySplit split;
        BeginSplit(&split, keys, array->Capacity());
        const Particle* particles = array->Begin();
        for (uint32_t i = 0; i < array->Size(); ++i)
            SplitKey(&split, particles[i].m_SortKey.m_Key);
        SortSplit(array, split, scratch);
    }

    void AgeAndSortParticles(ParticleArray<Particle>* array, float dt, float max_life_time, uint32_t* keys,
                             Particle* scratch)
    {
        KeySplit split;
        BeginSplit(&split, keys, array->Capacity());
        UpdateParticles(array, dt, max_life_time, &split);
        SortSplit(array, split, scratch);
    }

    void UpdateEmitter(Context* context, Instance* instance, Emitter* emitter, uint32_t emitter_index, float dt,
                       const Emitter* next)
    {
        if (emitter->m_State == EMITTER_STATE_SLEEPING || !(dt > 0.0f))
            return;
        EmitterPrototype* prototype = &instance->m_Prototype->m_Emitters[emitter_index];
        const zvParticleRSF::Emitter* desc = Desc(instance, emitter_index);
        KeySplit split;
        BeginSplit(&split, context->m_SortKeys, emitter->m_Particles.Capacity());
        UpdateParticles(&emitter->m_Particles, dt, prototype->m_MaxParticleLifeTime, &split);
        uint32_t first_spawned = UpdateEmitterState(instance, emitter, prototype, desc, dt);
        // A state callback may have emptied the array, or changed its capacity or the scratch: the split
        // then starts again from the keys the particles hold.
        if (SplitCount(split) > first_spawned || split.m_Keys != context->m_SortKeys ||
            split.m_Capacity != emitter->m_Particles.Capacity())
        {
            BeginSplit(&split, context->m_SortKeys, emitter->m_Particles.Capacity());
            for (uint32_t i = 0; i < first_spawned; ++i)
                SplitKey(&split, emitter->m_Particles[i].m_SortKey.m_Key);
        }
        GenerateKeys(emitter, prototype->m_MaxParticleLifeTime, first_spawned, &split);
        assert(emitter->m_Particles.Size() <= context->m_SortCapacity);
        SortSplit(&emitter->m_Particles, split, context->m_SortScratch);
        const void* next_particles = 0;
        size_t next_size = 0;
        if (next && next->m_State != EMITTER_STATE_SLEEPING)
        {
            next_particles = next->m_Particles.Begin();
            next_size = (size_t)next->m_Particles.Size() * sizeof(Particle);
        }
        SimulateAndPrefetch(instance, emitter, prototype, desc, dt, next_particles, next_size);
    }

    static void FetchAnimation(Emitter* emitter, EmitterPrototype* prototype, FetchAnimationCallback callback)
    {
        ZV_PROFILE("Particle", "FetchAnimation");
        emitter->m_AnimationData = AnimationData();
        if (!callback || !prototype->m_TileSource)
            return;
        FetchAnimationResult result = callback(prototype->m_TileSource, prototype->m_Animation, &emitter->m_AnimationData);
        if (result != FETCH_ANIMATION_OK)
        {
            if (!emitter->m_FetchAnimWarning)
            {
                ZV_LOG_WARNING("The animation '%s' could not be found", zvHashReverseSafe64(prototype->m_Animation));
                emitter->m_FetchAnimWarning = 1;
            }
            emitter->m_AnimationData = AnimationData();
            return;
        }
        assert(emitter->m_AnimationData.m_StructSize == sizeof(AnimationData) &&
               "AnimationData::m_StructSize has an invalid size");
        if (emitter->m_AnimationData.m_StructSize != sizeof(AnimationData))
            abort();
        emitter->m_FetchAnimWarning = 0;
    }

    void Update(HParticleContext context, float dt, FetchAnimationCallback fetch_animation)
    {
        ZV_PROFILE("Particle", "Update");
        uint32_t total = 0;
        // The instance after the current one, whose first emitter's particles are asked for while the
        // current instance's last emitter simulates.
        uint32_t next_slot = 0;
        for (uint32_t slot = 0; slot < context->m_InstanceCount; ++slot)
        {
            Instance* instance = context->m_Instances[slot];
            if (!instance)
                continue;
            if (next_slot <= slot)
            {
                next_slot = slot + 1;
                while (next_slot < context->m_InstanceCount && !context->m_Instances[next_slot])
                    ++next_slot;
            }
            Instance* next_instance = next_slot < context->m_InstanceCount ? context->m_Instances[next_slot] : 0;
            bool sleeping = true;
            for (uint32_t i = 0; i < instance->m_EmitterCount && sleeping; ++i)
                sleeping = instance->m_Emitters[i].m_State == EMITTER_STATE_SLEEPING;
            if (sleeping)
            {
                for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
                {
                    instance->m_Emitters[i].m_VertexCount = 0;
                    UpdateEmitterVelocity(instance, &instance->m_Emitters[i], Desc(instance, i), dt);
                }
                continue;
            }
            HInstance handle = ((uint32_t)instance->m_VersionNumber << 16) | slot;
            instance->m_PlayTime += dt;
            for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
            {
                Emitter* emitter = &instance->m_Emitters[i];
                const zvParticleRSF::Emitter* desc = Desc(instance, i);
                UpdateEmitterVelocity(instance, emitter, desc, dt);
                const Emitter* next = i + 1 < instance->m_EmitterCount ? &instance->m_Emitters[i + 1]
                                      : next_instance && next_instance->m_EmitterCount ? &next_instance->m_Emitters[0]
                                                                                       : 0;
                UpdateEmitter(context, instance, emitter, i, dt, next);
                total += emitter->m_Particles.Size();
                FetchAnimation(emitter, &instance->m_Prototype->m_Emitters[i], fetch_animation);
                UpdateEmitterRenderData(handle, i, instance, emitter, desc);
                if (emitter->m_ReHash)
                    ReHashEmitter(emitter);
            }
        }
        ZV_COUNTER("Particles alive", total);
    }
}
