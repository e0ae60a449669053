/*
 * Keeps a set of named profiles with reference sizes and finds the one closest to a given window.
 * Loading first checks the whole description, then copies it into two arrays, one of profiles and
 * one of all their qualifiers, with each profile pointing into the second. The lookups walk these
 * arrays and change nothing in them; the variant without a model argument asks the system for its
 * device model and passes it on. Device model strings are heap copies owned by the set, so
 * qualifiers have to be dropped through FreeQualifiers.
 */
#include "render/display_profiles.h"

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/sys.h"

#define ZV_LOG_DOMAIN "RENDER"

namespace zvRender
{
    HDisplayProfiles NewDisplayProfiles()
    {
        DisplayProfiles* profiles = new DisplayProfiles();
        profiles->m_NameHash = 0;
        return profiles;
    }

    // Releases the copied model strings and their pointer arrays before the sizes are reset, since
    // afterwards no record would be left to reach them through. With both sizes at zero a second
    // call frees nothing twice.
    static void FreeQualifiers(DisplayProfiles* profiles)
    {
        for (uint32_t i = 0; i < profiles->m_Qualifiers.Size(); ++i)
        {
            DisplayProfiles::Qualifier& q = profiles->m_Qualifiers[i];
            for (uint32_t m = 0; m < q.m_NumDeviceModels; ++m)
                free(q.m_DeviceModels[m]);
            free(q.m_DeviceModels);
        }
        profiles->m_Qualifiers.SetSize(0);
        profiles->m_Profiles.SetSize(0);
    }

    static void Empty(DisplayProfiles* profiles)
    {
        FreeQualifiers(profiles);
        profiles->m_Qualifiers.SetCapacity(0);
        profiles->m_Profiles.SetCapacity(0);
    }

    // A zero size would divide by zero in every choice the qualifier takes part in.
    static bool CheckDescription(const zvRenderRSF::DisplayProfiles& desc)
    {
        for (uint32_t i = 0; i < desc.m_Profiles.m_Count; ++i)
        {
            const zvRenderRSF::DisplayProfile& p = desc.m_Profiles.m_Data[i];
            for (uint32_t j = 0; j < p.m_Qualifiers.m_Count; ++j)
            {
                const zvRenderRSF::DisplayProfileQualifier& q = p.m_Qualifiers.m_Data[j];
                if (q.m_Width == 0 || q.m_Height == 0)
                {
                    ZV_LOG_ERROR("Display profile '%s' refused: qualifier %u has the size %ux%u", p.m_Name, j,
                                 q.m_Width, q.m_Height);
                    return false;
                }
            }
        }
        return true;
    }

    uint32_t SetDisplayProfiles(HDisplayProfiles profiles, DisplayProfilesParams& params)
    {
        // The name is stored before any check, so it changes even when the description is missing,
        // empty or refused.
        profiles->m_NameHash = params.m_NameHash;
        const zvRenderRSF::DisplayProfiles* desc = params.m_DisplayProfilesRSF;
        if (!desc)
        {
            Empty(profiles);
            return 0;
        }
        if (desc->m_Profiles.m_Count == 0)
            return 0;
        if (!CheckDescription(*desc))
        {
            Empty(profiles);
            return 0;
        }

        // Profiles point into the qualifier array, so the total is counted and reserved first: if
        // the array moved while being filled, the pointers taken for earlier profiles would
        // dangle.
        uint32_t qualifier_count = 0;
        for (uint32_t i = 0; i < desc->m_Profiles.m_Count; ++i)
            qualifier_count += desc->m_Profiles.m_Data[i].m_Qualifiers.m_Count;
        FreeQualifiers(profiles);
        profiles->m_Profiles.SetCapacity(desc->m_Profiles.m_Count);
        profiles->m_Qualifiers.SetCapacity(qualifier_count);

        for (uint32_t i = 0; i < desc->m_Profiles.m_Count; ++i)
        {
            const zvRenderRSF::DisplayProfile& in = desc->m_Profiles.m_Data[i];
            DisplayProfiles::Profile profile;
            profile.m_Id = zvHashString64(in.m_Name);
            profile.m_QualifierCount = in.m_Qualifiers.m_Count;
            // End() is the slot the next Push fills, so it becomes this profile's first qualifier.
            // With counts 2 and 3 the profiles start at slots 0 and 2. A profile without
            // qualifiers shares its slot with whatever follows, so the pointer is only meaningful
            // together with m_QualifierCount.
            profile.m_Qualifiers = profiles->m_Qualifiers.End();
            for (uint32_t j = 0; j < in.m_Qualifiers.m_Count; ++j)
            {
                const zvRenderRSF::DisplayProfileQualifier& qin = in.m_Qualifiers.m_Data[j];
                DisplayProfiles::Qualifier q;
                q.m_Width = (float)qin.m_Width;
                q.m_Height = (float)qin.m_Height;
                q.m_Dpi = 0.0f;
                q.m_NumDeviceModels = qin.m_DeviceModels.m_Count;
                q.m_DeviceModels = q.m_NumDeviceModels ? (char**)malloc(sizeof(char*) * q.m_NumDeviceModels) : 0;
                for (uint32_t m = 0; m < q.m_NumDeviceModels; ++m)
                    q.m_DeviceModels[m] = strdup(qin.m_DeviceModels.m_Data[m]);
                profiles->m_Qualifiers.Push(q);
            }
            profiles->m_Profiles.Push(profile);
        }
        return profiles->m_Profiles.Size();
    }

    void DeleteDisplayProfiles(HDisplayProfiles profiles)
    {
        FreeQualifiers(profiles);
        delete profiles;
    }

    // A null list admits every profile, but an empty list admits none, and the lookup then returns
    // 0.
    static bool IsChoice(const zvArray<zvhash_t>* id_choices, zvhash_t id)
    {
        if (!id_choices)
            return true;
        for (uint32_t i = 0; i < id_choices->Size(); ++i)
        {
            if ((*id_choices)[i] == id)
                return true;
        }
        return false;
    }

    static bool Applies(const DisplayProfiles::Qualifier& q, const char* device_model)
    {
        if (q.m_NumDeviceModels == 0)
            return true;
        size_t system_length = strlen(device_model);
        for (uint32_t m = 0; m < q.m_NumDeviceModels; ++m)
        {
            size_t length = strlen(q.m_DeviceModels[m]);
            // A prefix is enough: the entry "Tab1" accepts "Tab1,2" and also "Tab10", but not
            // "Tab". An empty entry accepts every model.
            if (system_length >= length && strncmp(q.m_DeviceModels[m], device_model, length) == 0)
                return true;
        }
        return false;
    }

    zvhash_t GetOptimalDisplayProfileForModel(HDisplayProfiles profiles, uint32_t width, uint32_t height,
                                              uint32_t dpi, const zvArray<zvhash_t>* id_choices,
                                              const char* device_model)
    {
        enum { LANDSCAPE = 0, PORTRAIT = 1 };
        float area = (float)width * (float)height;
        float ratio = height > 0 ? (float)width / (float)height : 0.0f;
        // One best match is kept per orientation, so a poor match of the right orientation still
        // beats a perfect one of the other. The id 0 stands for no match.
        zvhash_t best_id[2] = { 0, 0 };
        double best_distance[2] = { DBL_MAX, DBL_MAX };

        for (uint32_t i = 0; i < profiles->m_Profiles.Size(); ++i)
        {
            const DisplayProfiles::Profile& p = profiles->m_Profiles[i];
            if (!IsChoice(id_choices, p.m_Id))
                continue;
            for (uint32_t j = 0; j < p.m_QualifierCount; ++j)
            {
                const DisplayProfiles::Qualifier& q = p.m_Qualifiers[j];
                if (!Applies(q, device_model))
                    continue;
                int category = (uint32_t)q.m_Height >= (uint32_t)q.m_Width ? PORTRAIT : LANDSCAPE;
                // The distance adds the relative errors of area and aspect ratio. A 1280x720
                // window has 0.444 of the area of 1920x1080 and the same ratio, giving 0.556;
                // against 1024x768 the quotients are 1.172 and 1.333, giving 0.505, so that
                // qualifier is closer. On a tie the earlier one stays.
                double distance = fabs(1.0 - (double)(area / (q.m_Width * q.m_Height))) +
                                  fabs(1.0 - (double)(ratio / (q.m_Width / q.m_Height)));
                if (dpi != 0)
                    distance += fabs(1.0 - (double)(q.m_Dpi / (float)dpi));
                if (distance < best_distance[category])
                {
                    best_distance[category] = distance;
                    best_id[category] = p.m_Id;
                }
            }
        }
        int target = height >= width ? PORTRAIT : LANDSCAPE;
        // A square window counts as portrait, as a square qualifier does above. The other
        // orientation is used only when the wanted one has no match.
        return best_id[target] != 0 ? best_id[target] : best_id[1 - target];
    }

    zvhash_t GetOptimalDisplayProfile(HDisplayProfiles profiles, uint32_t width, uint32_t height, uint32_t dpi,
                                      const zvArray<zvhash_t>* id_choices)
    {
        zvSys::SystemInfo info;
        zvSys::GetSystemInfo(&info);
        return GetOptimalDisplayProfileForModel(profiles, width, height, dpi, id_choices, info.m_DeviceModel);
    }

    Result GetDisplayProfileDesc(HDisplayProfiles profiles, zvhash_t id, DisplayProfileDesc& out)
    {
        for (uint32_t i = 0; i < profiles->m_Profiles.Size(); ++i)
        {
            const DisplayProfiles::Profile& p = profiles->m_Profiles[i];
            // Profiles without qualifiers are passed over, so a later one with the same id can
            // still answer.
            if (p.m_Id == id && p.m_QualifierCount > 0)
            {
                out.m_Width = (uint32_t)p.m_Qualifiers[0].m_Width;
                out.m_Height = (uint32_t)p.m_Qualifiers[0].m_Height;
                out.m_Dpi = (uint32_t)p.m_Qualifiers[0].m_Dpi;
                return RESULT_OK;
            }
        }
        return RESULT_INVALID_PARAMETER;
    }

    zvhash_t GetDisplayProfilesName(HDisplayProfiles profiles)
    {
        return profiles->m_NameHash;
    }
}
