// "display_profilesc": the display profiles the renderer and GUI choose layouts from. A reload rewrites
// the same set behind the same handle (holders such as the engine and the GUI keep it), and only once
// the new description has been read and accepted: a bad file leaves the set in use as it was.
#include "gamesys/gamesys_private.h"
#include "render/display_profiles.h"
#include "rsf/rsf.h"

namespace zvGameSystem
{
    // Reads the description into a fresh set; null with the result when it cannot be used.
    static zvRender::HDisplayProfiles BuildSet(const void* buffer, uint32_t size, const char* filename,
                                               zvResource::Result* result)
    {
        zvRenderRSF::DisplayProfiles* message = 0;
        if (zvRSF::LoadMessage(buffer, size, &message) != zvRSF::RESULT_OK)
        {
            *result = zvResource::RESULT_FORMAT_ERROR;
            return 0;
        }
        zvRender::HDisplayProfiles profiles = zvRender::NewDisplayProfiles();
        zvRender::DisplayProfilesParams params;
        params.m_DisplayProfilesRSF = message;
        params.m_NameHash = filename ? zvHashString64(filename) : 0;
        uint32_t taken = zvRender::SetDisplayProfiles(profiles, params);
        // A refused description empties the set; one that names profiles must have given some.
        if (message->m_Profiles.m_Count > 0 && taken == 0)
        {
            zvRender::DeleteDisplayProfiles(profiles);
            zvRSF::FreeMessage(message);
            *result = zvResource::RESULT_FORMAT_ERROR;
            return 0;
        }
        zvRSF::FreeMessage(message);
        *result = zvResource::RESULT_OK;
        return profiles;
    }

    zvResource::Result ResDisplayProfilesCreate(const zvResource::ResourceCreateParams& params)
    {
        zvResource::Result r;
        zvRender::HDisplayProfiles profiles = BuildSet(params.m_Buffer, params.m_BufferSize, params.m_Filename, &r);
        if (!profiles)
            return r;
        params.m_Resource->m_Resource = profiles;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResDisplayProfilesDestroy(const zvResource::ResourceDestroyParams& params)
    {
        zvRender::DeleteDisplayProfiles((zvRender::HDisplayProfiles)params.m_Resource->m_Resource);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResDisplayProfilesRecreate(const zvResource::ResourceRecreateParams& params)
    {
        if (!params.m_Buffer)
            return zvResource::RESULT_FORMAT_ERROR;
        zvResource::Result r;
        zvRender::HDisplayProfiles fresh = BuildSet(params.m_Buffer, params.m_BufferSize, params.m_Filename, &r);
        if (!fresh)
            return r;
        // The new content moves into the live set; the handle stays.
        zvRender::HDisplayProfiles live = (zvRender::HDisplayProfiles)params.m_Resource->m_Resource;
        live->m_Profiles.Swap(fresh->m_Profiles);
        live->m_Qualifiers.Swap(fresh->m_Qualifiers);
        live->m_NameHash = fresh->m_NameHash;
        zvRender::DeleteDisplayProfiles(fresh);
        return zvResource::RESULT_OK;
    }
}
