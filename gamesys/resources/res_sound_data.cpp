// "wavc" and "oggc": encoded sound data kept whole in the sound system. The file name decides the
// decoder. Without a sound system (no device: every call answers RESULT_INIT_ERROR) the resource still
// loads, holding no data, so that a game runs silently on a machine without sound. The resource object
// is a SoundDataResource record, never null, so that the factory can find it by its address.
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "sound/sound.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    static zvSound::SoundDataType SoundDataTypeOf(const char* filename)
    {
        size_t length = filename ? strlen(filename) : 0;
        if (length > 5 && strcmp(filename + length - 5, ".oggc") == 0)
            return zvSound::SOUND_DATA_TYPE_OGG_VORBIS;
        return zvSound::SOUND_DATA_TYPE_WAV;
    }

    zvResource::Result ResSoundDataCreate(const zvResource::ResourceCreateParams& params)
    {
        SoundDataResource* resource = new SoundDataResource;
        resource->m_SoundData = 0;
        zvSound::HSoundData sound_data = 0;
        zvSound::Result r = zvSound::NewSoundData(params.m_Buffer, params.m_BufferSize, SoundDataTypeOf(params.m_Filename),
                                                  &sound_data, zvHashString64(params.m_Filename));
        if (r != zvSound::RESULT_OK && r != zvSound::RESULT_INIT_ERROR)
        {
            delete resource;
            return zvResource::RESULT_OUT_OF_RESOURCES;
        }
        resource->m_SoundData = sound_data;
        params.m_Resource->m_Resource = resource;
        params.m_Resource->m_ResourceSize = sound_data ? zvSound::GetSoundResourceSize(sound_data) : 0;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResSoundDataDestroy(const zvResource::ResourceDestroyParams& params)
    {
        SoundDataResource* resource = (SoundDataResource*)params.m_Resource->m_Resource;
        zvSound::Result r = resource->m_SoundData ? zvSound::DeleteSoundData(resource->m_SoundData) : zvSound::RESULT_OK;
        delete resource;
        return r == zvSound::RESULT_OK ? zvResource::RESULT_OK : zvResource::RESULT_INVAL;
    }

    zvResource::Result ResSoundDataRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvSound::HSoundData sound_data = ((SoundDataResource*)params.m_Resource->m_Resource)->m_SoundData;
        if (!sound_data)
            return zvResource::RESULT_OK;
        if (zvSound::SetSoundData(sound_data, params.m_Buffer, params.m_BufferSize) != zvSound::RESULT_OK)
            return zvResource::RESULT_INVAL;
        params.m_Resource->m_ResourceSize = zvSound::GetSoundResourceSize(sound_data);
        return zvResource::RESULT_OK;
    }
}
