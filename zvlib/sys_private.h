// What the portable and the Linux sources of zvSys share.
#ifndef ZVLIB_SYS_PRIVATE_H
#define ZVLIB_SYS_PRIVATE_H

#include "zvsdk/zvlib/sys.h"

namespace zvSys
{
    // Frees m_UserAgent and zeroes every field.
    void ClearSystemInfo(SystemInfo* info);

    // Splits a language string such as "zh_Hant_TW" or "en_US.UTF-8" into m_Language,
    // m_DeviceLanguage and m_Territory of info.
    void FillLanguageTerritory(const char* lang, SystemInfo* info);
}

#endif
