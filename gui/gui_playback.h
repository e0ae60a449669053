// The one place where the three playback enumerations meet. They share their member names but not
// their values: the GUI counts from PLAYBACK_ONCE_FORWARD 0 and puts PLAYBACK_NONE last (6), while the
// rig and the game objects' property animation put PLAYBACK_NONE first (0). Every conversion between
// them goes through the table here.
#ifndef GUI_GUI_PLAYBACK_H
#define GUI_GUI_PLAYBACK_H

#include "gui/gui.h"
#include "rig/rig.h"
#include "zvsdk/gameobject/gameobject_script.h"

namespace zvGui
{
    struct PlaybackGuiToRig
    {
        zvRig::RigPlayback m_Table[PLAYBACK_COUNT];
    };

    static const PlaybackGuiToRig rsf_playback_map = { {
        zvRig::PLAYBACK_ONCE_FORWARD,    // PLAYBACK_ONCE_FORWARD
        zvRig::PLAYBACK_ONCE_BACKWARD,   // PLAYBACK_ONCE_BACKWARD
        zvRig::PLAYBACK_ONCE_PINGPONG,   // PLAYBACK_ONCE_PINGPONG
        zvRig::PLAYBACK_LOOP_FORWARD,    // PLAYBACK_LOOP_FORWARD
        zvRig::PLAYBACK_LOOP_BACKWARD,   // PLAYBACK_LOOP_BACKWARD
        zvRig::PLAYBACK_LOOP_PINGPONG,   // PLAYBACK_LOOP_PINGPONG
        zvRig::PLAYBACK_NONE,            // PLAYBACK_NONE
    } };

    // A playback number from a script. Animations play any value that names no playback once forward;
    // it becomes PLAYBACK_ONCE_FORWARD here, so that no record ever holds a value outside the
    // enumeration. Fractions are truncated.
    inline Playback ToPlayback(double value)
    {
        // The negated test also catches NaN.
        if (!(value >= 0.0 && value < (double)PLAYBACK_COUNT))
            return PLAYBACK_ONCE_FORWARD;
        return (Playback)(int)value;
    }

    // A value outside the GUI's range has no rig counterpart: the rig refuses PLAYBACK_COUNT.
    inline zvRig::RigPlayback ToRigPlayback(int playback)
    {
        if (playback < 0 || playback >= PLAYBACK_COUNT)
            return zvRig::PLAYBACK_COUNT;
        return rsf_playback_map.m_Table[playback];
    }

    // The game objects' enumeration has the rig's values.
    inline zvGameObject::Playback ToGameObjectPlayback(int playback)
    {
        return (zvGameObject::Playback)ToRigPlayback(playback);
    }

#define ZV_GUI_SAME_PLAYBACK(NAME)                                                                          \
    static_assert((int)zvRig::NAME == (int)zvGameObject::NAME, "rig and game object playback differ: " #NAME)
    ZV_GUI_SAME_PLAYBACK(PLAYBACK_NONE);
    ZV_GUI_SAME_PLAYBACK(PLAYBACK_ONCE_FORWARD);
    ZV_GUI_SAME_PLAYBACK(PLAYBACK_ONCE_BACKWARD);
    ZV_GUI_SAME_PLAYBACK(PLAYBACK_ONCE_PINGPONG);
    ZV_GUI_SAME_PLAYBACK(PLAYBACK_LOOP_FORWARD);
    ZV_GUI_SAME_PLAYBACK(PLAYBACK_LOOP_BACKWARD);
    ZV_GUI_SAME_PLAYBACK(PLAYBACK_LOOP_PINGPONG);
    ZV_GUI_SAME_PLAYBACK(PLAYBACK_COUNT);
#undef ZV_GUI_SAME_PLAYBACK
}

#endif
