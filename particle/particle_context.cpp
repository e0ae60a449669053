// Contexts, instances and the emitter controls: creation with versioned handles, destruction, reload,
// start, stop, retire, reset and fast-forward, the instance transform and the statistics.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "zvsdk/zvlib/time.h"
#include "zvlib/math.h"

#include "particle/particle_private.h"

namespace zvParticle
{
    using namespace zvParticleRSF;

    // All null means no owner is attached: SetEmitterState takes a null m_UserData as the sign to
    // skip both the callback and the awake count.
    EmitterStateChangedData::EmitterStateChangedData()
    : m_StateChangedCallback(0), m_DestroyCallback(0), m_UserData(0)
    {
    }

    // Zeroes m_StructSize too, unlike Stats and InstanceStats, whose constructors fill it in. Here
    // the size has to come from the fetch callback, so a callback that leaves it out can be told
    // apart from one that filled the record.
    AnimationData::AnimationData()
    {
        memset((void*)this, 0, sizeof(*this));
    }

    // The size stored here is what GetStats compares before it writes, so a caller built with
    // another layout of the record is stopped there.
    Stats::Stats() : m_Particles(0), m_MaxParticles(0), m_StructSize(sizeof(Stats)) {}

    InstanceStats::InstanceStats() : m_Time(0.0f), m_StructSize(sizeof(InstanceStats)) {}

    // The clock used until SetContextClock replaces it. Its argument is ignored, and
    // CreateEmitters keeps the low 32 bits of the result as the base of its seeds.
    static uint64_t WallClock(void*)
    {
        return zvTime::GetTime();
    }

    HParticleContext CreateContext(uint32_t max_instance_count, uint32_t max_particle_count)
    {
        // Handles carry the slot in 16 bits.
        if (max_instance_count > 0xffff)
        {
            ZV_LOG_WARNING("%u particle effect instances asked for, %u are used.", max_instance_count, 0xffffu);
            max_instance_count = 0xffff;
        }
        Context* context = new Context();
        // The table has one pointer per slot, null while the slot is free. At least one entry is
        // allocated, because calloc of zero elements may return null. m_InstanceCount is the size
        // of this table, not the number of live instances.
        context->m_Instances = (Instance**)calloc(max_instance_count > 0 ? max_instance_count : 1, sizeof(Instance*));
        context->m_InstanceCount = max_instance_count;
        context->m_InstanceIndexPool.SetCapacity((uint16_t)max_instance_count);
        context->m_MaxParticleCount = max_particle_count;
        // Versions start at 1, so the first handle made in slot 0 is 0x00010000 and not
        // INVALID_INSTANCE.
        context->m_NextVersionNumber = 1;
        context->m_InstanceSeeding = 0;
        context->m_Stats = Stats();
        context->m_Clock = WallClock;
        return context;
    }

    // Emitters live in a block from calloc or realloc that is released with free, so no destructor
    // runs for them. Their arrays must be emptied here before the block is freed or cut short, or
    // their storage is lost.
    static void ReleaseEmitter(Emitter* emitter)
    {
        emitter->m_Particles.SetCapacity(0);
        emitter->m_RenderConstants.SetCapacity(0);
    }

    // Gives the owner's user data back: its destroy callback first, so that whatever the data refers to
    // is released too, then the block itself. No state callbacks follow.
    static void ResetEmitterStateChangedData(Instance* instance)
    {
        EmitterStateChangedData& data = instance->m_EmitterStateChangedData;
        if (data.m_UserData)
        {
            if (data.m_DestroyCallback)
                data.m_DestroyCallback(data.m_UserData);
            free(data.m_UserData);
        }
        // Clearing the record makes a second call harmless and silences SetEmitterState from here
        // on. The emitters keep their states; just the count of awake ones returns to zero.
        data = EmitterStateChangedData();
        instance->m_NumAwakeEmitters = 0;
    }

    // The slot must be the one that holds this instance. The owner's destroy callback runs first,
    // while the handle still resolves; then the slot goes back to the pool and its table entry
    // becomes null, so that GetInstance refuses the old handle.
    static void FreeInstance(Context* context, Instance* instance, uint32_t slot)
    {
        ResetEmitterStateChangedData(instance);
        context->m_InstanceIndexPool.Push((uint16_t)slot);
        context->m_Instances[slot] = 0;
        for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
            ReleaseEmitter(&instance->m_Emitters[i]);
        free(instance->m_Emitters);
        delete instance;
    }

    // Instances still alive are freed like any other, their owners' destroy callbacks included,
    // and then counted in one warning. The instances go first because FreeInstance still needs the
    // slot pool and the table.
    void DestroyContext(HParticleContext context)
    {
        uint32_t live = 0;
        for (uint32_t slot = 0; slot < context->m_InstanceCount; ++slot)
        {
            if (context->m_Instances[slot])
            {
                FreeInstance(context, context->m_Instances[slot], slot);
                ++live;
            }
        }
        if (live > 0)
            ZV_LOG_WARNING("Destroyed %d instances (this might indicate leakage).", (int)live);
        free(context->m_Instances);
        free(context->m_SortKeys);
        free(context->m_SortScratch);
        delete context;
    }

    uint32_t GetContextMaxParticleCount(HParticleContext context)
    {
        return context->m_MaxParticleCount;
    }

    // Just the number changes here: particles already alive stay, and GetStats reports the new
    // limit from the next call.
    void SetContextMaxParticleCount(HParticleContext context, uint32_t max_particle_count)
    {
        context->m_MaxParticleCount = max_particle_count;
    }

    // Affects emitters created from now on; existing ones keep their seeds. Seeds also depend on
    // the context's running m_InstanceSeeding counter, so an exact replay needs the instances
    // created in the same order as well as the same clock values. With a null clock the
    // user_context is dropped too.
    void SetContextClock(HParticleContext context, ClockFunction clock, void* user_context)
    {
        context->m_Clock = clock ? clock : WallClock;
        context->m_ClockContext = clock ? user_context : 0;
    }

    Instance* GetInstance(HParticleContext context, HInstance instance)
    {
        // The zero handle gives null without a log line, whereas a stale handle is logged.
        if (instance == INVALID_INSTANCE)
            return 0;
        // The low 16 bits are the slot and the high 16 the version: 0x00030005 is version 3 in
        // slot 5. The slot is checked against the table size before the lookup, and the version
        // must match the instance now in the slot, so a handle kept after its slot was reused is
        // refused.
        uint32_t slot = instance & 0xffff;
        uint16_t version = (uint16_t)(instance >> 16);
        Instance* result = slot < context->m_InstanceCount ? context->m_Instances[slot] : 0;
        if (!result || result->m_VersionNumber != version)
        {
            ZV_LOG_ERROR("Stale instance handle");
            return 0;
        }
        return result;
    }

    // Null for a bad handle and also for an index past the instance's emitters; the latter is not
    // logged.
    Emitter* GetEmitter(HParticleContext context, HInstance instance, uint32_t emitter_index)
    {
        Instance* i = GetInstance(context, instance);
        if (!i || emitter_index >= i->m_EmitterCount)
            return 0;
        return &i->m_Emitters[emitter_index];
    }

    // Points into the prototype's message, so the result must not be kept across a reload of the
    // prototype. The index is not checked and has to be below the prototype's emitter count, which
    // may differ from the instance's until ReloadInstance has run.
    static const zvParticleRSF::Emitter* Desc(const Instance* instance, uint32_t index)
    {
        return &instance->m_Prototype->m_RSF->m_Emitters.m_Data[index];
    }

    // Grows the context's sorting scratch to hold the largest emitter of the instance. Done when instances
    // are made or reloaded, never during the update.
    static void ReserveSortScratch(Context* context, const Instance* instance)
    {
        uint32_t needed = 0;
        for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
            needed = zvMath::Max(needed, Desc(instance, i)->m_MaxParticleCount);
        // The scratch is shared by the instances of the context and stays at the largest size
        // asked for so far; it does not shrink when an instance goes away.
        if (needed <= context->m_SortCapacity)
            return;
        // The old contents are thrown away rather than copied, so this must not run while a sort
        // is using them. Each particle gets three key slots: 1000 particles take 12,000 bytes of
        // keys.
        free(context->m_SortKeys);
        free(context->m_SortScratch);
        context->m_SortKeys = (uint32_t*)malloc(sizeof(uint32_t) * 3 * needed);
        context->m_SortScratch = (Particle*)aligned_alloc(16, sizeof(Particle) * needed);
        context->m_SortCapacity = needed;
    }

    // Used for new emitters and for kept ones after a reload. It takes id, capacity and timing
    // from the descriptor and leaves state, timer and m_Seed alone, so a kept emitter goes on
    // playing.
    static void InitEmitter(Emitter* emitter, const zvParticleRSF::Emitter* desc, uint32_t seed)
    {
        emitter->m_Id = zvHashString64(desc->m_Id);
        uint32_t capacity = desc->m_MaxParticleCount;
        // An unchanged capacity skips the reallocation and leaves the particles where they are. A
        // smaller one keeps the first particles: 100 live ones cut to a capacity of 40 leave the
        // first 40.
        if (emitter->m_Particles.Capacity() != capacity)
        {
            if (emitter->m_Particles.Size() > capacity)
                emitter->m_Particles.SetSize(capacity);
            emitter->m_Particles.SetCapacity(capacity);
        }
        emitter->m_OriginalSeed = seed;
        // The particles' rotations may come from another prototype: the next pass makes them all anew.
        emitter->m_RotationKept = 0;
        // The draws use a local copy, so m_Seed does not advance. Their order matters: the same
        // seed gives the same duration, delay and spread while the three lines stay in this order.
        // A duration of 4 with a spread of 1 and a draw of 0.5 becomes 4.5.
        uint32_t s = seed;
        emitter->m_Duration = desc->m_Duration + zvMath::Rand11(&s) * desc->m_DurationSpread;
        emitter->m_StartDelay = desc->m_StartDelay + zvMath::Rand11(&s) * desc->m_StartDelaySpread;
        float spread = desc->m_Properties.m_Count > 0 ? desc->m_Properties.m_Data[0].m_Spread : 0.0f;
        emitter->m_SpawnRateSpread = zvMath::Rand11(&s) * spread;
    }

    // Zero-fills and seeds emitters [from, to) of the instance.
    static void CreateEmitters(Context* context, Instance* instance, uint32_t from, uint32_t to)
    {
        // The clock is read once per call, so all emitters made together share one base.
        uint32_t seed_base = (uint32_t)context->m_Clock(context->m_ClockContext);
        for (uint32_t i = from; i < to; ++i)
        {
            Emitter* emitter = &instance->m_Emitters[i];
            // When the array was grown by realloc the new slots hold arbitrary bytes. They must be
            // zero before InitEmitter looks at the particle array, whose zero state is the valid
            // empty array.
            memset((void*)emitter, 0, sizeof(*emitter));
            // Both the index and the running counter go in, so seeds within one instance step by
            // two: base 1000 with the counter at 0 gives 1000, 1002, 1004. The counter then stands
            // at 3, so emitter 0 of the next instance gets 1003 even if the clock has not moved.
            uint32_t seed = seed_base + i + context->m_InstanceSeeding;
            ++context->m_InstanceSeeding;
            InitEmitter(emitter, Desc(instance, i), seed);
            emitter->m_Seed = seed;
        }
    }

    HInstance CreateInstance(HParticleContext context, HPrototype prototype, EmitterStateChangedData* data)
    {
        // On this early return the owner's user data has not been taken over; it still belongs to
        // the caller.
        if (context->m_InstanceIndexPool.Remaining() == 0)
        {
            ZV_LOG_ERROR("Instance could not be created since the buffer is full (%d). Tweak \"%s\" in the config file.",
                         (int)context->m_InstanceCount, MAX_INSTANCE_COUNT_KEY);
            return INVALID_INSTANCE;
        }
        Instance* instance = new Instance();
        instance->m_WorldTransform.SetIdentity();
        uint16_t slot = context->m_InstanceIndexPool.Pop();
        // Version 0 is skipped when the counter wraps, since version 0 in slot 0 would make the
        // handle 0.
        if (context->m_NextVersionNumber == 0)
            context->m_NextVersionNumber = 1;
        instance->m_VersionNumber = context->m_NextVersionNumber++;
        context->m_Instances[slot] = instance;
        instance->m_Prototype = prototype;

        // Without user data the whole record is ignored, its state callback included, so a caller
        // that wants callbacks must supply a block even if it has nothing to store in it.
        if (data && data->m_UserData)
            instance->m_EmitterStateChangedData = *data;

        uint32_t count = prototype->m_EmitterCount;
        instance->m_Emitters = (Emitter*)calloc(count > 0 ? count : 1, sizeof(Emitter));
        instance->m_EmitterCount = count;
        CreateEmitters(context, instance, 0, count);
        ReserveSortScratch(context, instance);

        // Version 3 in slot 5 gives 0x00030005, which GetInstance takes apart again.
        HInstance handle = ((uint32_t)instance->m_VersionNumber << 16) | slot;
        for (uint32_t i = 0; i < count; ++i)
        {
            // The render record and its batching key are filled in here, so they exist before the
            // first Update.
            UpdateEmitterRenderData(handle, i, instance, &instance->m_Emitters[i], Desc(instance, i));
            ReHashEmitter(&instance->m_Emitters[i]);
        }
        return handle;
    }

    void DestroyInstance(HParticleContext context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        FreeInstance(context, instance, handle & 0xffff);
    }

    // The new state is stored before the callback runs, so the callback already sees it. Entering
    // PRESPAWN raises the awake count and SLEEPING lowers it, while the two states between leave
    // it alone. Starting three sleeping emitters without offsets reports 1, 2 and 3. Callers such
    // as StartInstance go on looping over the emitters afterwards, so the instance must still
    // exist when the callback returns.
    void SetEmitterState(Instance* instance, Emitter* emitter, EmitterState state)
    {
        if (emitter->m_State == state)
            return;
        emitter->m_State = state;
        EmitterStateChangedData& data = instance->m_EmitterStateChangedData;
        if (!data.m_UserData)
            return;
        if (state == EMITTER_STATE_PRESPAWN)
            ++instance->m_NumAwakeEmitters;
        else if (state == EMITTER_STATE_SLEEPING && instance->m_NumAwakeEmitters > 0)
            --instance->m_NumAwakeEmitters;
        if (data.m_StateChangedCallback)
            data.m_StateChangedCallback(instance->m_NumAwakeEmitters, emitter->m_Id, state, data.m_UserData);
    }

    static void StartEmitter(Instance* instance, Emitter* emitter)
    {
        SetEmitterState(instance, emitter, EMITTER_STATE_PRESPAWN);
        emitter->m_Retiring = 0;
    }

    // A sleeping emitter stays asleep, so stopping does not wake it into POSTSPAWN. A retirement
    // asked for earlier is cancelled, because the emitter is already on its way out.
    void StopEmitter(Instance* instance, Emitter* emitter)
    {
        if (emitter->m_State != EMITTER_STATE_SLEEPING)
            SetEmitterState(instance, emitter, EMITTER_STATE_POSTSPAWN);
        emitter->m_Retiring = 0;
    }

    // Runs whole 1/60 s steps while the time they cover, summed in single precision, is short of `time`:
    // 0.5 s takes 30 steps, 2 s 121 (the float sum of 120 steps falls just short of 2). A float sum stops
    // growing once it is large (past 2^18 s), so the time is capped first and the loop always ends.
    static void FastForwardEmitter(Context* context, Instance* instance, Emitter* emitter, uint32_t emitter_index,
                                   float time)
    {
        // Started before the time is looked at, so the emitter is awake even when there is nothing
        // to fast-forward. The negated test below also turns away NaN.
        StartEmitter(instance, emitter);
        if (!(time > 0.0f))
            return;
        if (time > MAX_FAST_FORWARD_TIME)
        {
            ZV_LOG_WARNING("The fast-forward of %.3f s of emitter '%s' is cut to %.0f s.", time,
                           zvHashReverseSafe64(emitter->m_Id), MAX_FAST_FORWARD_TIME);
            // At 1/60 s a step, the cap keeps the loop below to about 3600 updates per emitter.
            time = MAX_FAST_FORWARD_TIME;
        }
        for (float covered = 0.0f; time > covered; covered += FAST_FORWARD_DT)
            UpdateEmitter(context, instance, emitter, emitter_index, FAST_FORWARD_DT);
    }

    void StartInstance(HParticleContext context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
        {
            Emitter* emitter = &instance->m_Emitters[i];
            float offset = Desc(instance, i)->m_StartOffset;
            // Written as a negated comparison so that NaN, like negative and tiny offsets, takes
            // the plain start.
            if (!(offset >= 0.0001f))
            {
                StartEmitter(instance, emitter);
                continue;
            }
            // The offset is limited to the emitter's longest particle life: an offset of 10 s with
            // a life of 2 s runs 2 s ahead. The outer Max keeps the time from going below zero.
            float life = instance->m_Prototype->m_Emitters[i].m_MaxParticleLifeTime;
            FastForwardEmitter(context, instance, emitter, i, zvMath::Max(0.0f, zvMath::Min(offset, life)));
        }
    }

    void StopInstance(HParticleContext context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
            StopEmitter(instance, &instance->m_Emitters[i]);
    }

    // Raises a flag and changes no state, so no callback comes from this call. StartInstance and
    // StopInstance both clear the flag again.
    void RetireInstance(HParticleContext context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
            instance->m_Emitters[i].m_Retiring = 1;
    }

    // Back to a new emitter's state, keeping its identity, random draws and particle storage.
    static void ResetEmitter(Emitter* emitter)
    {
        zvhash_t id = emitter->m_Id;
        uint32_t original_seed = emitter->m_OriginalSeed;
        float duration = emitter->m_Duration;
        float start_delay = emitter->m_StartDelay;
        float spawn_rate_spread = emitter->m_SpawnRateSpread;
        // The storage is swapped out so that the memset below does not wipe the pointer to it, and
        // swapped back afterwards. The local array then holds the zeroed members, and its
        // destructor frees nothing.
        ParticleArray<Particle> particles;
        particles.Swap(emitter->m_Particles);
        particles.SetSize(0);
        // Render constants are not kept. Their storage has to be released before the memset
        // overwrites the pointer.
        emitter->m_RenderConstants.SetCapacity(0);

        // Zero is also EMITTER_STATE_SLEEPING, so the emitter falls asleep here without a state
        // callback.
        memset((void*)emitter, 0, sizeof(*emitter));
        emitter->m_Particles.Swap(particles);
        emitter->m_Id = id;
        emitter->m_OriginalSeed = original_seed;
        // Set back to the original seed, as CreateEmitters leaves it, so that a restarted emitter
        // repeats the random draws of its first run.
        emitter->m_Seed = original_seed;
        emitter->m_Duration = duration;
        emitter->m_StartDelay = start_delay;
        emitter->m_SpawnRateSpread = spawn_rate_spread;
    }

    // The instance is left asleep at play time zero and needs StartInstance to play again. Its
    // transform and its owner's callback data are kept.
    void ResetInstance(HParticleContext context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        instance->m_PlayTime = 0.0f;
        for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
            ResetEmitter(&instance->m_Emitters[i]);
    }

    // How far into its play an emitter is after `play_time`, folded so that a long-running looping emitter
    // is replayed only as far as its live particles reach back.
    static float ReplayTime(const Emitter* emitter, float life, float play_time)
    {
        float d = emitter->m_Duration;
        float s = emitter->m_StartDelay;
        if (play_time <= d + life + s)
            return play_time;
        if (!(d > 0.0f))
            return 0.0f; // nothing spawns over a pass of no length
        // Drops whole passes but keeps the phase. With d = 2, s = 1, life = 3 and play_time = 100,
        // c is 49.5, f is 0.5 and n is 2, so the result is 1 + 2 * 2.5 = 6. That is the same
        // half-way point of a pass, and the 5 s after the delay reach back further than the life
        // of 3 s.
        float c = (play_time - s) / d;
        float f = c - floorf(c);
        float n = floorf(life / d) + 1.0f;
        return s + d * (n + f);
    }

    void ReloadInstance(HParticleContext context, HInstance handle, bool replay)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return;
        // Done before anything else, so the state changes of the replay below reach no callback.
        ResetEmitterStateChangedData(instance);

        // The prototype was rebuilt in place, while the instance still has the number of emitters
        // it was made or last reloaded with.
        uint32_t old_count = instance->m_EmitterCount;
        uint32_t new_count = instance->m_Prototype->m_EmitterCount;
        uint32_t kept = zvMath::Min(old_count, new_count);
        if (old_count != new_count)
        {
            // The surplus emitters give up their storage while the array still has them; the
            // realloc cuts them off.
            for (uint32_t i = new_count; i < old_count; ++i)
                ReleaseEmitter(&instance->m_Emitters[i]);
            Emitter* emitters = (Emitter*)realloc((void*)instance->m_Emitters, sizeof(Emitter) * (new_count > 0 ? new_count : 1));
            instance->m_Emitters = emitters;
            instance->m_EmitterCount = new_count;
            // Added emitters are seeded from the clock as it stands now and stay asleep unless the
            // replay below starts them.
            if (new_count > old_count)
                CreateEmitters(context, instance, old_count, new_count);
        }
        for (uint32_t i = 0; i < kept; ++i)
        {
            Emitter* emitter = &instance->m_Emitters[i];
            // The original seed is used again, so a kept emitter gets the same draws applied to
            // the new descriptor's values.
            InitEmitter(emitter, Desc(instance, i), emitter->m_OriginalSeed);
        }
        ReserveSortScratch(context, instance);

        if (replay)
        {
            // One time serves the whole instance: the longest that any emitter asks for. It also
            // becomes the play time, so a long-running instance continues from the folded value.
            float time = 0.0f;
            for (uint32_t i = 0; i < new_count; ++i)
            {
                float life = instance->m_Prototype->m_Emitters[i].m_MaxParticleLifeTime;
                time = zvMath::Max(time, ReplayTime(&instance->m_Emitters[i], life, instance->m_PlayTime));
            }
            instance->m_PlayTime = time;
            for (uint32_t i = 0; i < new_count; ++i)
            {
                ResetEmitter(&instance->m_Emitters[i]);
                // This starts each emitter even when the time is zero, so an instance that was
                // asleep is awake after a replay.
                FastForwardEmitter(context, instance, &instance->m_Emitters[i], i, time);
            }
        }
        // Recomputed last, once the emitters have their final descriptors and constants.
        ReHash(context, handle);
    }

    void SetPosition(HParticleContext context, HInstance handle, const Point3& position)
    {
        if (Instance* instance = GetInstance(context, handle))
            instance->m_WorldTransform.SetTranslation(Vector3(position));
    }

    void SetRotation(HParticleContext context, HInstance handle, const Quat& rotation)
    {
        if (Instance* instance = GetInstance(context, handle))
            instance->m_WorldTransform.SetRotation(rotation);
    }

    void SetScale(HParticleContext context, HInstance handle, float scale)
    {
        if (Instance* instance = GetInstance(context, handle))
            instance->m_WorldTransform.SetScale(scale);
    }

    void SetScaleAlongZ(HParticleContext context, HInstance handle, bool scale_along_z)
    {
        if (Instance* instance = GetInstance(context, handle))
            instance->m_ScaleAlongZ = scale_along_z ? 1 : 0;
    }

    // A bad handle gives the origin, which looks the same as an instance that really is there.
    Point3 GetPosition(HParticleContext context, HInstance handle)
    {
        if (Instance* instance = GetInstance(context, handle))
            return Point3(instance->m_WorldTransform.GetTranslation());
        return Point3(0.0f);
    }

    // True for a bad handle as well, and for an instance without emitters, so a caller waiting for
    // the effect to end does not wait forever.
    bool IsSleeping(HParticleContext context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        if (!instance)
            return true;
        for (uint32_t i = 0; i < instance->m_EmitterCount; ++i)
        {
            if (instance->m_Emitters[i].m_State != EMITTER_STATE_SLEEPING)
                return false;
        }
        return true;
    }

    uint32_t GetInstanceEmitterCount(HParticleContext context, HInstance handle)
    {
        Instance* instance = GetInstance(context, handle);
        return instance ? instance->m_EmitterCount : 0;
    }

    void GetStats(HParticleContext context, Stats* stats)
    {
        assert(stats->m_StructSize == sizeof(Stats) && "Stats::m_StructSize has an invalid size");
        // The assert disappears in builds with NDEBUG; this check still stops a record of the
        // wrong size before it is written to.
        if (stats->m_StructSize != sizeof(Stats))
            abort();
        stats->m_Particles = context->m_Stats.m_Particles;
        stats->m_MaxParticles = context->m_MaxParticleCount;
    }

    void GetInstanceStats(HParticleContext context, HInstance handle, InstanceStats* stats)
    {
        assert(stats->m_StructSize == sizeof(InstanceStats) && "InstanceStats::m_StructSize has an invalid size");
        if (stats->m_StructSize != sizeof(InstanceStats))
            abort();
        Instance* instance = GetInstance(context, handle);
        // With a bad handle the record is left as the caller passed it.
        if (!instance)
            return;
        stats->m_Time = instance->m_PlayTime;
    }

    zvTransform::TransformS1 GetEmitterWorldTransform(const Instance* instance, const zvParticleRSF::Emitter* desc)
    {
        // The descriptor's position and rotation come with a scale of 1, so the scale in the
        // result is the instance's alone. The local transform is the right-hand factor and applies
        // first. The instance's flag, set by SetScaleAlongZ, chooses between the two products.
        zvTransform::TransformS1 local(Vector3(desc->m_Position), desc->m_Rotation, 1.0f);
        if (instance->m_ScaleAlongZ)
            return zvTransform::Mul(instance->m_WorldTransform, local);
        return zvTransform::MulNoScaleZ(instance->m_WorldTransform, local);
    }
}
