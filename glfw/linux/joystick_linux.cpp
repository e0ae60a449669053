// Joysticks through the Linux joystick API: up to 16 devices "<input_dir>/js<N>" and the legacy
// "<legacy_base><N>", their axes and buttons, and hot-plug through an inotify watch on the input
// directory. Device files are reached through a replaceable table of open, ioctl, read and close, so
// a machine without joysticks (or a test) can stand in its own devices.
#include <errno.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "glfw/glfw_private.h"

// Fills a fixed table of joystick slots by scanning two device name patterns at start, then keeps
// it current from directory events. A slot index is the joystick number callers use, while InputId
// remembers the number in the device file name for matching hot-plug events. Getters first drain
// the waiting driver events into the slots and then copy the stored axes or buttons out. Hot-plug
// is looked at only when the presence of joystick 0 is queried, so callers should ask for that one
// first.
_GLFWjoy _glfwJoy[GLFW_MAX_JOYSTICKS];

static struct
{
    int inotify_handle;
    int watch_handle;
} g_js_connection = { -1, -1 };

// ioctl and open take variable arguments, so these wrappers give them the fixed signatures the
// function table needs.
static int SystemIoctl(int fd, unsigned long request, void* arg)
{
    return ioctl(fd, request, arg);
}

static int SystemOpen(const char* path, int flags)
{
    return open(path, flags);
}

static std::string    g_InputDir = "/dev/input";
static std::string    g_LegacyBase = "/dev/js";
static GLFWjoystickio g_IO = { SystemOpen, SystemIoctl, read, close };

// Null arguments keep the current setting; strings and table are copied. Call it before
// _glfwInitJoysticks: the directory is scanned and watched there, and descriptors already open
// would otherwise be closed through a different table.
extern "C" void glfwSetJoystickDevices(const char* input_dir, const char* legacy_base, const GLFWjoystickio* io)
{
    if (input_dir)
        g_InputDir = input_dir;
    if (legacy_base)
        g_LegacyBase = legacy_base;
    if (io)
        g_IO = *io;
}

// Works on an empty slot too: only a present one has a descriptor to close, and freeing null does
// nothing.
static void ReleaseJoystick(_GLFWjoy* joy)
{
    if (joy->Present)
        g_IO.close(joy->fd);
    free(joy->Axis);
    free(joy->Button);
    memset(joy, 0, sizeof(*joy));
    // Zero is a valid descriptor and a valid device number (js0), so the unused value is -1 and
    // must be set after the memset.
    joy->fd = -1;
    joy->InputId = -1;
}

// Takes an open device into slot `deviceIndex`; closes it and returns 0 when it is refused.
static int InitJoystick(int deviceIndex, int deviceId, int deviceFd, int isLegacy)
{
    _GLFWjoy* joy = &_glfwJoy[deviceIndex];
    joy->fd = deviceFd;

    // A failed version query repeats the last answer, starting from a version that is refused.
    static int s_DriverVersion = 0x000800;
    g_IO.ioctl(deviceFd, JSIOCGVERSION, &s_DriverVersion);
    if (s_DriverVersion < 0x010000)
    {
        g_IO.close(deviceFd);
        joy->fd = -1;
        return 0;
    }

    memset(joy->DeviceId, 0, sizeof(joy->DeviceId));
    // A device without a readable name is still accepted.
    if (g_IO.ioctl(deviceFd, JSIOCGNAME(GLFW_DEVICE_ID_LENGTH), joy->DeviceId) < 0)
        perror("JSIOCGNAME(DEVICE_ID_LENGTH)");
    // A long name can fill the buffer and leave no terminator.
    joy->DeviceId[GLFW_DEVICE_ID_LENGTH - 1] = '\0';

    // The driver reports 8-bit counts; read as signed, more than 127 makes the device unusable.
    signed char numAxes = 0, numButtons = 0;
    g_IO.ioctl(deviceFd, JSIOCGAXES, &numAxes);
    g_IO.ioctl(deviceFd, JSIOCGBUTTONS, &numButtons);
    if (numAxes < 0 || numButtons < 0)
    {
        g_IO.close(deviceFd);
        joy->fd = -1;
        return 0;
    }
    joy->NumAxes = numAxes;
    joy->NumButtons = numButtons;
    // At least one element is requested, because calloc of zero may return null, which would look
    // like running out of memory for a device without axes or buttons.
    joy->Axis = (float*)calloc((size_t)(numAxes > 0 ? numAxes : 1), sizeof(float));
    joy->Button = (unsigned char*)calloc((size_t)(numButtons > 0 ? numButtons : 1), 1);
    if (!joy->Axis || !joy->Button)
    {
        free(joy->Axis);
        free(joy->Button);
        // The slot stays in the table, so stale pointers would be freed again by ReleaseJoystick.
        joy->Axis = 0;
        joy->Button = 0;
        g_IO.close(deviceFd);
        joy->fd = -1;
        return 0;
    }
    // Set only after all checks, so a refused device leaves the slot free for the next one.
    joy->Present = 1;
    // Legacy devices keep InputId -1: the watch covers only the input directory, and its events
    // must not match them.
    if (!isLegacy)
        joy->InputId = deviceId;
    return 1;
}

void _glfwInitJoysticks()
{
    for (int i = 0; i < GLFW_MAX_JOYSTICKS; ++i)
    {
        memset(&_glfwJoy[i], 0, sizeof(_glfwJoy[i]));
        _glfwJoy[i].fd = -1;
        _glfwJoy[i].InputId = -1;
    }

    // Non-blocking, since PollHotplug reads it from within an ordinary query.
    g_js_connection.inotify_handle = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    g_js_connection.watch_handle = -1;
    // The watch starts before the scan, so a device that appears meanwhile is not missed; if the
    // scan took it as well, the later event finds its InputId and is ignored.
    if (g_js_connection.inotify_handle > 0)
        g_js_connection.watch_handle =
            inotify_add_watch(g_js_connection.inotify_handle, g_InputDir.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB);

    const std::string bases[2] = { g_InputDir + "/js", g_LegacyBase };
    int taken = 0;
    for (int b = 0; b < 2 && taken < GLFW_MAX_JOYSTICKS; ++b)
    {
        for (int n = 0; n <= 50 && taken < GLFW_MAX_JOYSTICKS; ++n)
        {
            std::string path = bases[b] + std::to_string(n);
            int fd = g_IO.open(path.c_str(), O_RDONLY | O_NONBLOCK);
            if (fd < 0)
                continue;
            // The slot advances only on success, so gaps in the names close up: js0 and js3 take
            // slots 0 and 1, with InputId 0 and 3.
            if (InitJoystick(taken, n, fd, b == 1))
                ++taken;
        }
    }
}

void _glfwTerminateJoysticks()
{
    for (int i = 0; i < GLFW_MAX_JOYSTICKS; ++i)
        ReleaseJoystick(&_glfwJoy[i]);
    if (g_js_connection.inotify_handle > 0)
    {
        if (g_js_connection.watch_handle > 0)
            inotify_rm_watch(g_js_connection.inotify_handle, g_js_connection.watch_handle);
        close(g_js_connection.inotify_handle);
    }
    // Back to -1, which makes PollHotplug return at once.
    g_js_connection.inotify_handle = -1;
    g_js_connection.watch_handle = -1;
}

static int FindSlotByInputId(int id)
{
    for (int i = 0; i < GLFW_MAX_JOYSTICKS; ++i)
    {
        if (_glfwJoy[i].Present && _glfwJoy[i].InputId == id)
            return i;
    }
    return -1;
}

// The number after "js" of a device file name, or -1 for any other name.
static int ParseDeviceNumber(const char* name)
{
    // Accepts js followed by a number that fits an int: js12 gives 12, while js, js1x and event3
    // give -1.
    if (strlen(name) < 3 || strncmp(name, "js", 2) != 0)
        return -1;
    char* end = 0;
    // strtol sets errno on overflow but does not clear it, so an old error would reject a good
    // name.
    errno = 0;
    long id = strtol(name + 2, &end, 10);
    if (end == name + 2 || *end != '\0' || errno != 0 || id < 0 || id > 0x7FFFFFFF)
        return -1;
    return (int)id;
}

static void HandleHotplugEvent(const struct inotify_event* event)
{
    // An event without a name concerns the watched directory itself.
    if (event->len == 0)
        return;
    int id = ParseDeviceNumber(event->name);
    if (id < 0)
        return;
    char path[4096];
    snprintf(path, sizeof(path), "%s/%s", g_InputDir.c_str(), event->name);

    // IN_ATTRIB gives a second chance to a device whose file was created before its permissions
    // allowed opening it.
    if (event->mask & (IN_CREATE | IN_ATTRIB))
    {
        if (FindSlotByInputId(id) >= 0)
            return;
        int slot = 0;
        // Takes the lowest free slot; joysticks already present keep their numbers.
        while (slot < GLFW_MAX_JOYSTICKS && _glfwJoy[slot].Present)
            ++slot;
        if (slot == GLFW_MAX_JOYSTICKS)
            return;
        int fd = g_IO.open(path, O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        // The callback names the slot: the number every other joystick call takes.
        if (InitJoystick(slot, id, fd, 0) && _glfwWin.gamepadCallback)
            _glfwWin.gamepadCallback(slot, 1);
    }
    else if (event->mask & IN_DELETE)
    {
        int slot = FindSlotByInputId(id);
        if (slot < 0)
            return;
        // Released before the callback, which therefore already sees the slot as absent.
        ReleaseJoystick(&_glfwJoy[slot]);
        if (_glfwWin.gamepadCallback)
            _glfwWin.gamepadCallback(slot, 0);
    }
}

static void PollHotplug()
{
    if (g_js_connection.inotify_handle <= 0)
        return;
    // Aligned for the event headers that the kernel writes into it.
    alignas(struct inotify_event) char buffer[16384];
    ssize_t size = read(g_js_connection.inotify_handle, buffer, sizeof(buffer));
    if (size <= 0)
        return;
    ssize_t offset = 0;
    while (offset + (ssize_t)sizeof(struct inotify_event) <= size)
    {
        const struct inotify_event* event = (const struct inotify_event*)(buffer + offset);
        // Records vary in length: a header, then len bytes of name. With a 16-byte header and len
        // 16 the next record starts 32 bytes on.
        if (offset + (ssize_t)sizeof(struct inotify_event) + (ssize_t)event->len > size)
            break;
        HandleHotplugEvent(event);
        offset += (ssize_t)sizeof(struct inotify_event) + event->len;
    }
}

static void PollJoystickEvents()
{
    for (int i = 0; i < GLFW_MAX_JOYSTICKS; ++i)
    {
        _GLFWjoy* joy = &_glfwJoy[i];
        if (!joy->Present)
            continue;
        struct js_event e;
        // Reads until the queue is empty; this relies on O_NONBLOCK, without which the last read
        // would hang.
        while (g_IO.read(joy->fd, &e, sizeof(e)) == (ssize_t)sizeof(e))
        {
            // On opening, the driver sends the current state as events marked JS_EVENT_INIT;
            // dropping the mark lets them set the starting values.
            int type = e.type & ~JS_EVENT_INIT;
            if (type == JS_EVENT_BUTTON && e.number < joy->NumButtons)
                joy->Button[e.number] = e.value ? 1 : 0;
            else if (type == JS_EVENT_AXIS && e.number < joy->NumAxes)
            {
                // Odd axes are vertical: up reads positive.
                float value = (float)e.value / 32767.0f;
                // A raw -32767 gives 1.0 on axis 1 and -1.0 on axis 0.
                joy->Axis[e.number] = (e.number & 1) ? -value : value;
            }
        }
    }
}

static int IsPresent(int joy)
{
    return joy >= 0 && joy < GLFW_MAX_JOYSTICKS && _glfwJoy[joy].Present;
}

int _glfwPlatformGetJoystickParam(int joy, int param)
{
    // Runs before the presence check so the answer includes a device just plugged in.
    // gamepadCallback can fire inside this call.
    if (joy == 0 && param == GLFW_PRESENT)
        PollHotplug();
    if (!IsPresent(joy))
        return 0;
    switch (param)
    {
    case GLFW_PRESENT: return 1;
    case GLFW_AXES:    return _glfwJoy[joy].NumAxes;
    case GLFW_BUTTONS: return _glfwJoy[joy].NumButtons;
    default:           return 0;
    }
}

int _glfwPlatformGetJoystickPos(int joy, float* pos, int numaxes)
{
    if (!IsPresent(joy))
        return 0;
    // This drains button events as well, but they are kept in Button, so nothing is lost to a
    // later button query.
    PollJoystickEvents();
    int count = numaxes < _glfwJoy[joy].NumAxes ? numaxes : _glfwJoy[joy].NumAxes;
    for (int i = 0; i < count; ++i)
        pos[i] = _glfwJoy[joy].Axis[i];
    return count;
}

int _glfwPlatformGetJoystickButtons(int joy, unsigned char* buttons, int numbuttons)
{
    if (!IsPresent(joy))
        return 0;
    PollJoystickEvents();
    int count = numbuttons < _glfwJoy[joy].NumButtons ? numbuttons : _glfwJoy[joy].NumButtons;
    for (int i = 0; i < count; ++i)
        buttons[i] = _glfwJoy[joy].Button[i];
    return count;
}

// Hands out a pointer into the slot, not a copy: the caller must not free it, and the text is
// wiped when the joystick is released.
int _glfwPlatformGetJoystickDeviceId(int joy, char** device_id)
{
    if (!IsPresent(joy))
        return 0;
    *device_id = _glfwJoy[joy].DeviceId;
    return 1;
}
