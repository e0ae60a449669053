// Platform hooks of desktop Linux: no system music player and no phone calls to yield to.
#include "sound/sound_private.h"

namespace zvSound
{
    Result PlatformInitialize(zvConfigFile::HConfig, const InitializeParams*)
    {
        return RESULT_OK;
    }

    Result PlatformFinalize()
    {
        return RESULT_OK;
    }

    bool PlatformIsMusicPlaying(bool, bool)
    {
        return false;
    }

    bool PlatformIsPhoneCallActive()
    {
        return false;
    }
}
