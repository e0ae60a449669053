// Display profiles: named screen shapes a game is laid out for. Each profile has qualifiers giving a
// reference width and height and, optionally, the device models it is meant for. Given a window size,
// GetOptimalDisplayProfile picks the profile whose qualifier fits best, separately for landscape and
// portrait shapes, and GUI scenes switch to the layout of that name.
//
// Lifecycle: NewDisplayProfiles, SetDisplayProfiles once with the loaded "display_profiles" message,
// lookups, DeleteDisplayProfiles (a reload builds a new set). A qualifier with a width or height of 0
// makes the whole description refused. Main thread only.
#ifndef RENDER_DISPLAY_PROFILES_H
#define RENDER_DISPLAY_PROFILES_H

#include <stdint.h>

#include "render/proto/display_profiles_rsf.h"
#include "render/render_result.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/hash.h"

namespace zvRender
{
    typedef struct DisplayProfiles* HDisplayProfiles;

    struct DisplayProfiles
    {
        struct Qualifier
        {
            float    m_Width;
            float    m_Height;
            float    m_Dpi; // always 0
            uint32_t m_NumDeviceModels;
            char**   m_DeviceModels; // owned copies
        };

        struct Profile
        {
            zvhash_t   m_Id; // hash of the profile name
            uint32_t   m_QualifierCount;
            Qualifier* m_Qualifiers; // the first of its qualifiers in DisplayProfiles::m_Qualifiers
        };

        zvArray<Profile>   m_Profiles;
        zvArray<Qualifier> m_Qualifiers; // all profiles' qualifiers, profile after profile
        zvhash_t           m_NameHash;   // hash of the set's resource path
    };

    struct DisplayProfilesParams
    {
        DisplayProfilesParams() : m_DisplayProfilesRSF(0), m_NameHash(0) {}
        const zvRenderRSF::DisplayProfiles* m_DisplayProfilesRSF;
        zvhash_t                            m_NameHash;
    };

    struct DisplayProfileDesc
    {
        uint32_t m_Width;
        uint32_t m_Height;
        uint32_t m_Dpi;
    };

    HDisplayProfiles NewDisplayProfiles();
    // Returns the number of profiles taken. Without a description the set is emptied; a description
    // without profiles leaves it as it was. A description with a qualifier of width or height 0 is
    // refused after an error log: the set is emptied and 0 returned.
    uint32_t SetDisplayProfiles(HDisplayProfiles profiles, DisplayProfilesParams& params);
    void     DeleteDisplayProfiles(HDisplayProfiles profiles);

    // The id of the best profile for a window of width x height, or 0. id_choices, when given, lists the
    // only profiles that take part. Qualifiers with device models apply when one of them is a prefix of
    // the system's device model.
    zvhash_t GetOptimalDisplayProfile(HDisplayProfiles profiles, uint32_t width, uint32_t height, uint32_t dpi,
                                      const zvArray<zvhash_t>* id_choices);
    // The same choice for a given device model.
    zvhash_t GetOptimalDisplayProfileForModel(HDisplayProfiles profiles, uint32_t width, uint32_t height,
                                              uint32_t dpi, const zvArray<zvhash_t>* id_choices,
                                              const char* device_model);
    // The first qualifier of the first profile with that id that has one; else RESULT_INVALID_PARAMETER.
    Result   GetDisplayProfileDesc(HDisplayProfiles profiles, zvhash_t id, DisplayProfileDesc& out);
    zvhash_t GetDisplayProfilesName(HDisplayProfiles profiles);
}

#endif
