// The one record of the input devices that input actions carry: a touch point. It stands here until
// the device layer has a header of its own, which then takes it over unchanged.
#ifndef ZVSDK_GAMEOBJECT_HID_TOUCH_H
#define ZVSDK_GAMEOBJECT_HID_TOUCH_H

#include <stdint.h>

#ifndef ZV_HID_TOUCH_DEFINED
#define ZV_HID_TOUCH_DEFINED
namespace zvHID
{
    enum Phase
    {
        PHASE_BEGAN = 0,
        PHASE_MOVED = 1,
        PHASE_STATIONARY = 2,
        PHASE_ENDED = 3,
        PHASE_CANCELLED = 4,
    };

    struct Touch
    {
        int32_t m_TapCount;
        Phase   m_Phase;
        int32_t m_X;
        int32_t m_Y;
        int32_t m_ScreenX;
        int32_t m_ScreenY;
        int32_t m_DX;
        int32_t m_DY;
        int32_t m_ScreenDX;
        int32_t m_ScreenDY;
        int32_t m_Id;
    };
}
#endif

#endif
