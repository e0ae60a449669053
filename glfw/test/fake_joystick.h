// Fake joystick devices for tests: a function table that stands in for open, ioctl, read and close of
// the joystick device files and answers the joystick driver's queries from FakeDevice records, keyed
// by path. Give it to the window layer before glfwInit:
//   glfwSetJoystickDevices(dir, legacy_base, &glfwTest::kFakeJoystickIO);
// and create the device file itself in `dir` (the hot-plug watch sees it) with its record in
// glfwTest::g_FakeDevices[path].
#ifndef GLFW_TEST_FAKE_JOYSTICK_H
#define GLFW_TEST_FAKE_JOYSTICK_H

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/types.h>

#include <deque>
#include <map>
#include <string>

#include "glfw/glfw.h"

namespace glfwTest
{
    // The joystick driver's event record and requests, spelt out here: <linux/joystick.h> brings the
    // kernel's KEY_* macros, which would replace the engine's key names in any test that includes this.
    struct JsEvent
    {
        uint32_t time;
        int16_t  value;
        uint8_t  type;
        uint8_t  number;
    };
    static_assert(sizeof(JsEvent) == 8, "the driver's event layout");
    static const uint8_t kJsEventButton = 0x01;
    static const uint8_t kJsEventAxis = 0x02;
    static const uint8_t kJsEventInit = 0x80;
    static const unsigned long kJsGetVersion = _IOR('j', 0x01, uint32_t);
    static const unsigned long kJsGetAxes = _IOR('j', 0x11, uint8_t);
    static const unsigned long kJsGetButtons = _IOR('j', 0x12, uint8_t);

    struct FakeDevice
    {
        int version = 0x020100; // negative: the version query fails
        std::string name = "Fake Pad";
        int axes = 6;
        int buttons = 12;
        std::deque<JsEvent> events;
        int opened = 0;
        int closed = 0;
    };

    inline std::map<std::string, FakeDevice> g_FakeDevices;
    inline std::map<int, FakeDevice*> g_FakeOpen;
    inline int g_FakeNextFd = 1000;

    inline int FakeOpen(const char* path, int)
    {
        auto it = g_FakeDevices.find(path);
        if (it == g_FakeDevices.end())
        {
            errno = ENOENT;
            return -1;
        }
        ++it->second.opened;
        g_FakeOpen[g_FakeNextFd] = &it->second;
        return g_FakeNextFd++;
    }

    inline int FakeIoctl(int fd, unsigned long request, void* arg)
    {
        FakeDevice* d = g_FakeOpen.at(fd);
        if (request == kJsGetVersion)
        {
            if (d->version < 0)
                return -1;
            *(uint32_t*)arg = (uint32_t)d->version;
            return 0;
        }
        if (request == kJsGetAxes)
        {
            *(uint8_t*)arg = (uint8_t)d->axes;
            return 0;
        }
        if (request == kJsGetButtons)
        {
            *(uint8_t*)arg = (uint8_t)d->buttons;
            return 0;
        }
        if (_IOC_TYPE(request) == 'j' && _IOC_NR(request) == 0x13) // JSIOCGNAME(len)
        {
            strncpy((char*)arg, d->name.c_str(), _IOC_SIZE(request));
            return (int)d->name.size();
        }
        errno = EINVAL;
        return -1;
    }

    inline ssize_t FakeRead(int fd, void* buffer, size_t size)
    {
        FakeDevice* d = g_FakeOpen.at(fd);
        if (d->events.empty() || size < sizeof(JsEvent))
        {
            errno = EAGAIN;
            return -1;
        }
        memcpy(buffer, &d->events.front(), sizeof(JsEvent));
        d->events.pop_front();
        return sizeof(JsEvent);
    }

    inline int FakeClose(int fd)
    {
        FakeDevice* d = g_FakeOpen.at(fd);
        ++d->closed;
        g_FakeOpen.erase(fd);
        return 0;
    }

    inline const GLFWjoystickio kFakeJoystickIO = { FakeOpen, FakeIoctl, FakeRead, FakeClose };

    inline JsEvent AxisEvent(int number, int value, int flags = 0)
    {
        return JsEvent{ 0, (int16_t)value, (uint8_t)(kJsEventAxis | flags), (uint8_t)number };
    }

    inline JsEvent ButtonEvent(int number, int value, int flags = 0)
    {
        return JsEvent{ 0, (int16_t)value, (uint8_t)(kJsEventButton | flags), (uint8_t)number };
    }
}

#endif
