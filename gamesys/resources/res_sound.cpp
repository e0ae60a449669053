// "soundc": a sound description over a "wavc" or "oggc" data resource, with its gain group, base gain,
// pan, speed and looping. The description is parsed on the loader thread (preload) and turned into the
// Sound record on create.
#include "gamesys/gamesys_private.h"
#include "gamesys/proto/sound_desc_rsf.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // The parsed description is handed over through the preload data. ResSoundCreate then owns it
    // and frees it, both when the Get fails and when the sound is made.
    zvResource::Result ResSoundPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvSoundRSF::SoundDesc* desc = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        zvResource::PreloadHint(params.m_HintInfo, desc->m_Sound);
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResSoundCreate(const zvResource::ResourceCreateParams& params)
    {
        zvSoundRSF::SoundDesc* desc = (zvSoundRSF::SoundDesc*)params.m_PreloadData;
        if (!desc)
            return zvResource::RESULT_FORMAT_ERROR;
        SoundDataResource* sound_data = 0;
        zvResource::Result r = zvResource::Get(params.m_Factory, desc->m_Sound, (void**)&sound_data);
        if (r != zvResource::RESULT_OK)
        {
            // Nothing but the description is held yet, so freeing it is the whole cleanup.
            zvRSF::FreeMessage(desc);
            return r;
        }
        Sound* sound = new Sound;
        // Only the hash of the group name and plain numbers are kept, so the record holds no
        // pointer into the description, which is freed below.
        sound->m_GroupHash = zvHashString64(desc->m_Group);
        sound->m_SoundData = sound_data;
        sound->m_Gain = desc->m_Gain;
        sound->m_Pan = desc->m_Pan;
        sound->m_Speed = desc->m_Speed;
        sound->m_Loopcount = (uint8_t)desc->m_Loopcount;
        sound->m_Looping = desc->m_Looping & 1;
        // RESULT_INIT_ERROR means there is no sound system and passes silently. Any other failure
        // is logged, but the sound still loads with its group hash set. The description must
        // outlive this step, which reads the group name from it.
        zvSound::Result sr = zvSound::AddGroup(desc->m_Group);
        if (sr != zvSound::RESULT_OK && sr != zvSound::RESULT_INIT_ERROR)
            ZV_LOG_ERROR("Failed to create group '%s' (%d)", desc->m_Group, sr);
        zvRSF::FreeMessage(desc);
        params.m_Resource->m_Resource = sound;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResSoundDestroy(const zvResource::ResourceDestroyParams& params)
    {
        Sound* sound = (Sound*)params.m_Resource->m_Resource;
        // Gives back the reference ResSoundCreate took; the record must still exist here because
        // the pointer is read from it.
        zvResource::Release(params.m_Factory, sound->m_SoundData);
        delete sound;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResSoundRecreate(const zvResource::ResourceRecreateParams&)
    {
        return zvResource::RESULT_OK;
    }
}
