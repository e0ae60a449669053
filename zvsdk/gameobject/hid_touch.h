// The one record of the input devices that input actions carry, a touch point, and its phases: they
// belong to the HID layer, whose header defines them.
#ifndef ZVSDK_GAMEOBJECT_HID_TOUCH_H
#define ZVSDK_GAMEOBJECT_HID_TOUCH_H

#include "hid/hid.h"

#endif
