// The sound component: every "play_sound" takes one of the collection's 32 play slots and makes a sound
// instance of the component's sound; the update counts delays down, starts the instances, carries out
// stop and pause requests and releases plays that have ended, answering "sound_done" to plays that
// asked for it.
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "zvlib/index_pool.h"
#include "zvlib/object_pool.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Size of the slot array in every world. The slot index pool gets the same capacity, and each
    // pass over the plays walks this many slots whether they are in use or not.
    static const uint32_t MAX_PLAY_ENTRIES = 32;
    // Play id of a play that wants no "sound_done". A play id of -1 in the message turns into this
    // value when it is stored unsigned.
    static const uint32_t NO_PLAY_ID = 0xffffffff;

    // Property ids that ParameterOf translates into sound parameters, so that getting and setting
    // properties share one mapping.
    static const zvhash_t SOUND_PROP_GAIN = zvHashString64("gain");
    static const zvhash_t SOUND_PROP_PAN = zvHashString64("pan");
    static const zvhash_t SOUND_PROP_SPEED = zvHashString64("speed");

    // Per-component state, held by value in the world's pool. The three numbers start as copies of
    // the resource's and change through the set messages or properties, leaving the shared
    // resource untouched.
    struct SoundComponent
    {
        Sound* m_Resource;
        float  m_Pan;
        float  m_Gain;
        float  m_Speed;
    };

    // One play in progress. A slot is in use exactly while m_SoundInstance is non-null, and every
    // loop over the slots tests that first. An entry does not know its component: plays are
    // matched by sound and game object together.
    struct PlayEntry
    {
        // Kept in the entry so that the sound can still be released after the game object is gone
        // and m_Instance has been cleared.
        zvResource::HFactory    m_Factory;
        // Holds one reference, taken in PlaySound and given back in ReleaseEntry, so the resource
        // outlives a destroyed component for as long as the play lasts.
        Sound*                  m_Sound;
        zvSound::HSoundInstance m_SoundInstance;
        // Sender of the play message, which gets the "sound_done". It stays reset until the play
        // has been set up completely.
        zvMessage::URL          m_Listener;
        // The address the play message was sent to, used as the sender of "sound_done".
        zvMessage::URL          m_Receiver;
        // Null once the component has been destroyed. No message or property change matches the
        // play from then on, but the update still runs it to its end.
        zvGameObject::HInstance m_Instance;
        // Seconds left before the start, and also the state of the play: zero or more means still
        // waiting, negative means already started. It goes on falling after the start, so the sign
        // does not flip back.
        float                   m_Delay;
        uint32_t                m_PlayId;
        // Set by a stop message and cleared only when the slot is released or taken again, so a
        // pause that arrives later cannot undo a stop.
        uint32_t                m_StopRequested : 1;
        // A one-shot request that the update clears when it passes m_Paused on to the sound
        // instance.
        uint32_t                m_PauseRequested : 1;
        // The wanted pause state. It outlasts the request, because the update needs it to tell a
        // paused play from one that has ended.
        uint32_t                m_Paused : 1;
    };

    struct SoundWorld
    {
        PlayEntry                    m_Entries[MAX_PLAY_ENTRIES];
        zvObjectPool<SoundComponent> m_Components;
        // Indices of the free slots. An index popped by PlaySound must come back through
        // ReleaseEntry, or the slot is lost for the life of the world.
        zvIndexPool<uint32_t>        m_EntryIndices;
    };

    // Gives back the sound reference and frees the slot. It does not delete the sound instance, so
    // callers must do that first, or have none. Factory and sound are read before the memset,
    // which wipes them and, by nulling m_SoundInstance, marks the slot as free.
    static void ReleaseEntry(SoundWorld* world, uint32_t index)
    {
        PlayEntry& entry = world->m_Entries[index];
        zvResource::Release(entry.m_Factory, entry.m_Sound);
        memset((void*)&entry, 0, sizeof(entry));
        world->m_EntryIndices.Push(index);
    }

    zvGameObject::CreateResult CompSoundNewWorld(const zvGameObject::ComponentNewWorldParams& params)
    {
        SoundContext* context = (SoundContext*)params.m_Context;
        SoundWorld* world = new SoundWorld;
        // Plain new may leave the slots with indeterminate contents. Zeroing them makes each one
        // read as free, which the update and the message handlers rely on from the first frame.
        memset((void*)world->m_Entries, 0, sizeof(world->m_Entries));
        world->m_Components.SetCapacity(context->m_MaxComponentCount);
        world->m_EntryIndices.SetCapacity(MAX_PLAY_ENTRIES);
        *params.m_World = world;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompSoundDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params)
    {
        SoundWorld* world = (SoundWorld*)params.m_World;
        // Ends the plays that are left, including those whose component is already gone. Each
        // gives back its sound reference here, and no "sound_done" is sent.
        for (uint32_t i = 0; i < MAX_PLAY_ENTRIES; ++i)
        {
            PlayEntry& entry = world->m_Entries[i];
            if (!entry.m_SoundInstance)
                continue;
            zvSound::Stop(entry.m_SoundInstance);
            zvSound::DeleteSoundInstance(entry.m_SoundInstance);
            ReleaseEntry(world, i);
        }
        delete world;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompSoundCreate(const zvGameObject::ComponentCreateParams& params)
    {
        SoundWorld* world = (SoundWorld*)params.m_World;
        // Tested before anything is allocated, so a refused create leaves nothing to undo.
        if (world->m_Components.Full())
        {
            ZV_LOG_ERROR("Sound component could not be created since the sound buffer is full (%d). Setting "
                         "'sound.max_component_count' in game.project.", world->m_Components.Capacity());
            return zvGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        Sound* sound = (Sound*)params.m_Resource;
        // The pool index goes into the user data, from which every later callback for this
        // component finds its record again.
        uint32_t index = world->m_Components.Alloc();
        SoundComponent component;
        component.m_Resource = sound;
        component.m_Gain = sound->m_Gain;
        component.m_Pan = sound->m_Pan;
        component.m_Speed = sound->m_Speed;
        world->m_Components.Set(index, component);
        *params.m_UserData = index;
        return zvGameObject::CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompSoundDestroy(const zvGameObject::ComponentDestroyParams& params)
    {
        SoundWorld* world = (SoundWorld*)params.m_World;
        uint32_t index = (uint32_t)*params.m_UserData;
        // Read before the pool slot is freed below, because the loop needs the sound to recognise
        // this component's plays.
        Sound* sound = world->m_Components.Get(index).m_Resource;
        // The component's plays go on and end as their sounds end (one that loops without end plays
        // until the collection goes), but no message can reach them any more: the game object is
        // forgotten, so that a later object at the same address does not take these plays over.
        for (uint32_t i = 0; i < MAX_PLAY_ENTRIES; ++i)
        {
            PlayEntry& entry = world->m_Entries[i];
            if (entry.m_SoundInstance && entry.m_Sound == sound && entry.m_Instance == params.m_Instance)
                entry.m_Instance = 0;
        }
        world->m_Components.Free(index, true);
        return zvGameObject::CREATE_RESULT_OK;
    }

    // Nothing to register: the update walks the play slots and not the components, so a sound can
    // play without this step.
    zvGameObject::CreateResult CompSoundAddToUpdate(const zvGameObject::ComponentAddToUpdateParams&)
    {
        return zvGameObject::CREATE_RESULT_OK;
    }

    // Releases a play that has ended (or was stopped before it started) and answers "sound_done" to the
    // play that asked for it.
    static zvGameObject::UpdateResult EndPlay(SoundWorld* world, uint32_t index)
    {
        PlayEntry& entry = world->m_Entries[index];
        zvSound::Result r = zvSound::DeleteSoundInstance(entry.m_SoundInstance);
        // Copied out because ReleaseEntry zeroes the entry, and the message is posted only after
        // that. The slot is freed even when deleting the instance failed, but then no "sound_done"
        // goes out.
        uint32_t play_id = entry.m_PlayId;
        zvMessage::URL listener = entry.m_Listener;
        zvMessage::URL receiver = entry.m_Receiver;
        ReleaseEntry(world, index);
        if (r != zvSound::RESULT_OK)
        {
            ZV_LOG_ERROR("Error deleting sound: (%d)", r);
            return zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        // An answer needs a play id, a listener that is a component (a non-zero fragment) and
        // sockets that still exist on both sides. The sockets are checked now because a collection
        // may have gone away while the sound was playing.
        if (play_id != NO_PLAY_ID && listener.m_Fragment != 0 && zvMessage::IsSocketValid(listener.m_Socket) &&
            zvMessage::IsSocketValid(receiver.m_Socket))
        {
            zvGameSystemRSF::SoundDone done;
            done.m_PlayId = (int32_t)play_id;
            const zvRSF::Descriptor* desc = zvGameSystemRSF::SoundDone::m_RSFDescriptor;
            if (zvMessage::Post(&receiver, &listener, desc->m_NameHash, 0, (uintptr_t)desc, &done, sizeof(done), 0) !=
                zvMessage::RESULT_OK)
                ZV_LOG_ERROR("Could not send sound_done to listener.");
        }
        return zvGameObject::UPDATE_RESULT_OK;
    }

    zvGameObject::UpdateResult CompSoundUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                               zvGameObject::ComponentsUpdateResult&)
    {
        SoundWorld* world = (SoundWorld*)params.m_World;
        // An error in one slot is remembered and the loop goes on, so a failing play does not hold
        // up the others.
        zvGameObject::UpdateResult result = zvGameObject::UPDATE_RESULT_OK;
        float dt = params.m_UpdateContext->m_DT;
        for (uint32_t i = 0; i < MAX_PLAY_ENTRIES; ++i)
        {
            PlayEntry& entry = world->m_Entries[i];
            if (!entry.m_SoundInstance)
                continue;
            // A stop that arrives while the play still waits for its delay cancels it: it never starts
            // (not even for the frame until the stop would reach a started instance) and ends at once,
            // as a stopped play does.
            if (entry.m_StopRequested && entry.m_Delay >= 0.0f)
            {
                if (EndPlay(world, i) != zvGameObject::UPDATE_RESULT_OK)
                    result = zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
                // The entry has just been zeroed. Its delay of 0 would look like a play due to
                // start, and the code below would call Play on a null instance.
                continue;
            }
            // The old and new delay together pick out the one update in which the play starts.
            // With a delay of 0.05 and a step of 0.02 the values run 0.03, 0.01, -0.01, so it
            // starts in the third update. A delay of 0 starts in the first update with a positive
            // step.
            float prev_delay = entry.m_Delay;
            entry.m_Delay -= dt;
            if (entry.m_Delay >= 0.0f)
                continue;
            // Only the step from waiting to negative gets here, so Play is called once per entry.
            // If it fails the slot is kept, and the next update decides by IsPlaying and the pause
            // flags whether to end it. A pause requested during the delay does not hold the
            // countdown; it is applied in the update after the start.
            if (prev_delay >= 0.0f)
            {
                zvSound::Result r = zvSound::Play(entry.m_SoundInstance);
                if (r != zvSound::RESULT_OK)
                {
                    ZV_LOG_ERROR("Error playing sound: (%d)", r);
                    result = zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
                }
            }
            else if (zvSound::IsPlaying(entry.m_SoundInstance) || entry.m_PauseRequested || entry.m_Paused)
            {
                // The pause flags in the condition above keep a paused play in its slot even if
                // its instance does not count as playing. Stop is tested before pause, so it wins
                // when both were requested.
                if (entry.m_StopRequested)
                {
                    zvSound::Result r = zvSound::Stop(entry.m_SoundInstance);
                    if (r != zvSound::RESULT_OK)
                    {
                        ZV_LOG_ERROR("Error deleting sound: (%d)", r);
                        result = zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
                    }
                    // Both flags must go, or a paused play that was stopped would keep entering
                    // this branch and never reach EndPlay. The slot is released in a later update,
                    // once IsPlaying turns false.
                    entry.m_PauseRequested = 0;
                    entry.m_Paused = 0;
                }
                else if (entry.m_PauseRequested)
                {
                    // Several pause messages between two updates collapse into one call with the
                    // last state: pause followed by resume ends up as a single Pause with false.
                    entry.m_PauseRequested = 0;
                    zvSound::Result r = zvSound::Pause(entry.m_SoundInstance, entry.m_Paused != 0);
                    if (r != zvSound::RESULT_OK)
                    {
                        ZV_LOG_ERROR("Error pausing sound: (%d)", r);
                        result = zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
                    }
                }
            }
            else if (EndPlay(world, i) != zvGameObject::UPDATE_RESULT_OK)
            {
                result = zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
            }
        }
        // Called once after the loop, when the starts, stops and pauses of this pass have all been
        // handed to the sound instances.
        zvSound::Update();
        return result;
    }

    // Sets one parameter on the component and on its running plays of the same game object.
    static zvGameObject::PropertyResult SoundSetParameter(SoundWorld* world, zvGameObject::HInstance instance,
                                                          SoundComponent* component, zvSound::Parameter parameter,
                                                          float value)
    {
        Sound* sound = component->m_Resource;
        float applied;
        switch (parameter)
        {
        case zvSound::PARAMETER_GAIN: component->m_Gain = value; applied = sound->m_Gain * value; break;
        case zvSound::PARAMETER_PAN: component->m_Pan = value; applied = sound->m_Pan + value; break;
        case zvSound::PARAMETER_SPEED: component->m_Speed = value; applied = sound->m_Speed * value; break;
        default: return zvGameObject::PROPERTY_RESULT_NOT_FOUND;
        }
        // The sound system takes parameters as four floats; gain, pan and speed use only the
        // first.
        float v[4] = { applied, 0, 0, 0 };
        for (uint32_t i = 0; i < MAX_PLAY_ENTRIES; ++i)
        {
            PlayEntry& entry = world->m_Entries[i];
            // Plays still waiting for their delay have an instance too, so they are changed as
            // well. Plays of a destroyed component have a null game object and are passed over.
            if (!entry.m_SoundInstance || entry.m_Sound != sound || entry.m_Instance != instance)
                continue;
            // The first refusal ends the loop. The component's own value has been stored by then,
            // and the slots after this one keep their old setting.
            if (zvSound::SetParameter(entry.m_SoundInstance, parameter, v) != zvSound::RESULT_OK)
                return zvGameObject::PROPERTY_RESULT_UNSUPPORTED_VALUE;
        }
        return zvGameObject::PROPERTY_RESULT_OK;
    }

    // Takes a slot, fills it and creates the sound instance, but does not start it: the update
    // does that once the delay has run out. After a successful Pop, each early return has to go
    // through ReleaseEntry.
    static void PlaySound(SoundWorld* world, zvGameObject::HInstance instance, SoundComponent* component,
                          zvMessage::Message* message, const zvGameSystemRSF::PlaySound* play)
    {
        if (world->m_EntryIndices.Remaining() == 0)
        {
            LogMessageError(message, "A sound could not be played since the sound buffer is full (%d).",
                            MAX_PLAY_ENTRIES);
            return;
        }
        Sound* sound = component->m_Resource;
        uint32_t index = world->m_EntryIndices.Pop();
        PlayEntry& entry = world->m_Entries[index];
        entry.m_Factory = zvGameObject::GetFactory(instance);
        // The play's own reference, taken before anything can fail, because ReleaseEntry on the
        // error path gives one back.
        zvResource::IncRef(entry.m_Factory, sound);
        entry.m_Sound = sound;
        entry.m_StopRequested = 0;
        entry.m_PauseRequested = 0;
        entry.m_Paused = 0;
        entry.m_Instance = instance;
        entry.m_Receiver = message->m_Receiver;
        // A negative delay marks a play that has started: one from the message (or NaN) is no delay.
        entry.m_Delay = play->m_Delay > 0.0f ? play->m_Delay : 0.0f;
        entry.m_PlayId = play->m_PlayId;
        zvMessage::ResetURL(&entry.m_Listener);

        zvSound::HSoundData data = sound->m_SoundData->m_SoundData;
        // A sound without data is reported like an instance that could not be made, through the
        // same error path.
        zvSound::Result r = data ? zvSound::NewSoundInstance(data, &entry.m_SoundInstance) : zvSound::RESULT_INIT_ERROR;
        if (r != zvSound::RESULT_OK)
        {
            entry.m_SoundInstance = 0;
            ReleaseEntry(world, index);
            LogMessageError(message, "A sound could not be played, error: %d.", r);
            return;
        }
        r = zvSound::SetInstanceGroup(entry.m_SoundInstance, sound->m_GroupHash);
        // A failed group assignment is only logged, and the play carries on.
        if (r != zvSound::RESULT_OK)
            ZV_LOG_ERROR("Failed to set sound group (%d)", r);
        // Gain and speed of the message multiply the component's values, while pan is added. A
        // message gain of 0.5 on a component gain of 0.8 gives 0.4; a message pan of 0.25 on a
        // component pan of -0.5 gives -0.25.
        float gain[4] = { play->m_Gain * component->m_Gain, 0, 0, 0 };
        float pan[4] = { play->m_Pan + component->m_Pan, 0, 0, 0 };
        float speed[4] = { play->m_Speed * component->m_Speed, 0, 0, 0 };
        zvSound::SetParameter(entry.m_SoundInstance, zvSound::PARAMETER_GAIN, gain);
        zvSound::SetParameter(entry.m_SoundInstance, zvSound::PARAMETER_PAN, pan);
        zvSound::SetParameter(entry.m_SoundInstance, zvSound::PARAMETER_SPEED, speed);
        // A looping sound with a count of 0 is passed on as -1, the count for looping without end,
        // while a count of 3 stays 3.
        int8_t loopcount = (int8_t)sound->m_Loopcount;
        if (sound->m_Looping && loopcount == 0)
            loopcount = -1;
        zvSound::SetLooping(entry.m_SoundInstance, sound->m_Looping != 0, loopcount);
        // Set last, so an entry has a listener only once its play has been set up.
        entry.m_Listener = message->m_Sender;
    }

    // The payload as a message of the expected type, or null when it is too short to be one.
    template <typename T> static const T* Payload(zvMessage::Message* message)
    {
        // Only the length is checked, so a longer payload passes. The result points into the
        // message and must not be kept after it has been handled.
        return message->m_DataSize >= sizeof(T) ? (const T*)message->m_Data : 0;
    }

    // Picks the handler by message id. Stop and pause only leave flags for the next update, while
    // gain, pan and speed take effect at once. An unknown id changes nothing and returns OK,
    // because pr starts as OK.
    zvGameObject::UpdateResult CompSoundOnMessage(const zvGameObject::ComponentOnMessageParams& params)
    {
        SoundWorld* world = (SoundWorld*)params.m_World;
        SoundComponent* component = &world->m_Components.Get((uint32_t)*params.m_UserData);
        zvMessage::Message* message = params.m_Message;
        zvhash_t id = message->m_Id;
        zvGameObject::PropertyResult pr = zvGameObject::PROPERTY_RESULT_OK;
        if (id == zvGameSystemRSF::PlaySound::m_RSFDescriptor->m_NameHash)
        {
            const zvGameSystemRSF::PlaySound* play = Payload<zvGameSystemRSF::PlaySound>(message);
            if (!play)
                LogMessageError(message, "The message is too short (%u bytes).", message->m_DataSize);
            else
                PlaySound(world, params.m_Instance, component, message, play);
        }
        else if (id == zvGameSystemRSF::StopSound::m_RSFDescriptor->m_NameHash ||
                 id == zvGameSystemRSF::PauseSound::m_RSFDescriptor->m_NameHash)
        {
            bool stop = id == zvGameSystemRSF::StopSound::m_RSFDescriptor->m_NameHash;
            // Stop needs nothing from its payload, so only a pause message is checked for length.
            const zvGameSystemRSF::PauseSound* pause = stop ? 0 : Payload<zvGameSystemRSF::PauseSound>(message);
            if (!stop && !pause)
            {
                LogMessageError(message, "The message is too short (%u bytes).", message->m_DataSize);
                return zvGameObject::UPDATE_RESULT_OK;
            }
            for (uint32_t i = 0; i < MAX_PLAY_ENTRIES; ++i)
            {
                PlayEntry& entry = world->m_Entries[i];
                // Matches by sound and game object, so one message reaches all plays of this sound
                // on this object, including those still waiting for their delay.
                if (!entry.m_SoundInstance || entry.m_Sound != component->m_Resource ||
                    entry.m_Instance != params.m_Instance)
                    continue;
                if (stop)
                {
                    entry.m_StopRequested = 1;
                }
                else
                {
                    entry.m_PauseRequested = 1;
                    entry.m_Paused = pause->m_Pause ? 1 : 0;
                }
            }
        }
        else if (id == zvGameSystemRSF::SetGain::m_RSFDescriptor->m_NameHash)
        {
            const zvGameSystemRSF::SetGain* m = Payload<zvGameSystemRSF::SetGain>(message);
            // Unlike play and pause, which log a payload that is too short and return OK, the
            // three set messages turn it into a type mismatch and so into an update error.
            pr = m ? SoundSetParameter(world, params.m_Instance, component, zvSound::PARAMETER_GAIN, m->m_Gain)
                   : zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
        }
        else if (id == zvGameSystemRSF::SetPan::m_RSFDescriptor->m_NameHash)
        {
            const zvGameSystemRSF::SetPan* m = Payload<zvGameSystemRSF::SetPan>(message);
            pr = m ? SoundSetParameter(world, params.m_Instance, component, zvSound::PARAMETER_PAN, m->m_Pan)
                   : zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
        }
        else if (id == zvGameSystemRSF::SetSpeed::m_RSFDescriptor->m_NameHash)
        {
            // Handled as gain and pan are: the component's speed and its running plays change.
            const zvGameSystemRSF::SetSpeed* m = Payload<zvGameSystemRSF::SetSpeed>(message);
            pr = m ? SoundSetParameter(world, params.m_Instance, component, zvSound::PARAMETER_SPEED, m->m_Speed)
                   : zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
        }
        return pr == zvGameObject::PROPERTY_RESULT_OK ? zvGameObject::UPDATE_RESULT_OK
                                                       : zvGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
    }

    // Maps a property id to its sound parameter. On false the output is left unwritten, so callers
    // must return without reading it.
    static bool ParameterOf(zvhash_t property_id, zvSound::Parameter* parameter)
    {
        if (property_id == SOUND_PROP_GAIN)
            *parameter = zvSound::PARAMETER_GAIN;
        else if (property_id == SOUND_PROP_PAN)
            *parameter = zvSound::PARAMETER_PAN;
        else if (property_id == SOUND_PROP_SPEED)
            *parameter = zvSound::PARAMETER_SPEED;
        else
            return false;
        return true;
    }

    zvGameObject::PropertyResult CompSoundGetProperty(const zvGameObject::ComponentGetPropertyParams& params,
                                                      zvGameObject::PropertyDesc& out_value)
    {
        SoundWorld* world = (SoundWorld*)params.m_World;
        SoundComponent* component = &world->m_Components.Get((uint32_t)*params.m_UserData);
        zvSound::Parameter parameter;
        if (!ParameterOf(params.m_PropertyId, &parameter))
            return zvGameObject::PROPERTY_RESULT_NOT_FOUND;
        // Reads the component's stored value, not that of a running play, whose gain, pan and
        // speed also include what its play message asked for.
        float value = parameter == zvSound::PARAMETER_GAIN ? component->m_Gain
                    : parameter == zvSound::PARAMETER_PAN  ? component->m_Pan
                                                           : component->m_Speed;
        out_value.m_Variant = zvGameObject::PropertyVar(value);
        return zvGameObject::PROPERTY_RESULT_OK;
    }

    zvGameObject::PropertyResult CompSoundSetProperty(const zvGameObject::ComponentSetPropertyParams& params)
    {
        SoundWorld* world = (SoundWorld*)params.m_World;
        SoundComponent* component = &world->m_Components.Get((uint32_t)*params.m_UserData);
        zvSound::Parameter parameter;
        if (!ParameterOf(params.m_PropertyId, &parameter))
            return zvGameObject::PROPERTY_RESULT_NOT_FOUND;
        // Tested after the id, so an unknown property gives "not found" whatever the type of its
        // value.
        if (params.m_Value.m_Type != zvGameObject::PROPERTY_TYPE_NUMBER)
            return zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
        // The same path as the set messages, so setting a property also changes the plays already
        // running on this game object.
        return SoundSetParameter(world, params.m_Instance, component, parameter, (float)params.m_Value.m_Number);
    }
}
