// The portable half of the window layer: initialisation, opening and closing the one window, hints,
// window parameters and callbacks, and the OpenGL version and extension queries.
#include <string.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include "glfw/glfw_private.h"

// Guards and forwards the calls of a one-window library: each entry point checks the shared state
// and then leaves the window-system work to the _glfwPlatform functions. Data flows from the hints
// through glfwOpenWindow, which turns them into a window and a frame-buffer request, and back from
// the real context into the window record that the getters read. The library must be initialised
// first, and most window calls do nothing or return 0 while no window is open. Hints serve one
// open attempt, and closing zeroes the window record. The end of the file ranks frame-buffer
// configurations against a request.
int          _glfwInitialized = 0;
// Holds what is not tied to one window: the hints, the process-ending flag and the display
// connection. glfwCloseWindow leaves it alone.
_GLFWlibrary _glfwLibrary;
// State of the one window. It is zeroed by glfwInit and glfwCloseWindow, so a field read with no
// window open gives 0.
_GLFWwin     _glfwWin;
_GLFWinput   _glfwInput;

// Zero stands for "not asked for" in the hints, except that the version defaults to 1.0, which the
// version check in glfwOpenWindow accepts from any real context.
static void ClearHints()
{
    memset(&_glfwLibrary.hints, 0, sizeof(_glfwLibrary.hints));
    _glfwLibrary.hints.glMajor = 1;
}

static int ClampLow(int value, int low)
{
    return value < low ? low : value;
}

// Returns 1 without touching anything when already initialised. The flag is set only after the
// platform part succeeds, so a failed start can be tried again from zeroed records.
extern "C" int glfwInit(void)
{
    if (_glfwInitialized)
        return 1;
    memset(&_glfwLibrary, 0, sizeof(_glfwLibrary));
    memset(&_glfwWin, 0, sizeof(_glfwWin));
    _glfwWin.opened = 0;
    _glfwWin.sysKeysDisabled = 0;
    ClearHints();
    if (!_glfwPlatformInit())
        return 0;
    _glfwInitialized = 1;
    return 1;
}

extern "C" void glfwTerminate(void)
{
    if (!_glfwInitialized)
        return;
    // If the platform part reports failure, the library still counts as initialised and
    // glfwTerminate can be called again.
    if (!_glfwPlatformTerminate())
        return;
    _glfwInitialized = 0;
}

extern "C" void glfwGetVersion(int* major, int* minor, int* rev)
{
    if (major)
        *major = GLFW_VERSION_MAJOR;
    if (minor)
        *minor = GLFW_VERSION_MINOR;
    if (rev)
        *rev = GLFW_VERSION_REVISION;
}

// Stores the raw value; glfwOpenWindow clamps or normalises most of them later. Calls before
// glfwInit and unknown tokens are ignored.
extern "C" void glfwOpenWindowHint(int target, int hint)
{
    if (!_glfwInitialized)
        return;
    // Keeps the index below inside the record: GLFW_REFRESH_RATE gives index 0 and GLFW_CLIENT_API
    // the last one. A new hint needs its token and its field at the same position.
    if (target < GLFW_REFRESH_RATE || target > GLFW_CLIENT_API)
        return;
    // The hints record holds one int per token, in token order.
    int* fields = &_glfwLibrary.hints.refreshRate;
    fields[target - GLFW_REFRESH_RATE] = hint;
}

// Versions that cannot exist and combinations that cannot be met, for an OpenGL request.
static int IsValidContextRequest(const _GLFWwndconfig& wnd)
{
    // The last minor versions are 1.5, 2.1 and 3.3. A major version of 4 or more passes with any
    // minor, so a request for 9.0 gets through here and is refused only when compared with the
    // real context.
    if (wnd.glMajor == 1 && wnd.glMinor > 5)
        return 0;
    if (wnd.glMajor == 2 && wnd.glMinor > 1)
        return 0;
    if (wnd.glMajor == 3 && wnd.glMinor > 3)
        return 0;
    // Profiles exist from 3.2 on, so 3.1 with a core profile is refused while 3.2 passes.
    if (wnd.glProfile && (wnd.glMajor < 3 || (wnd.glMajor == 3 && wnd.glMinor < 2)))
        return 0;
    if (wnd.glForward && wnd.glMajor < 3)
        return 0;
    return 1;
}

// Returns 1 with the window open, or 0. The order matters: validate the request, clear the hints,
// reset the window state, let the platform create the window, then measure the real context
// against the request. A failure after the platform step goes through glfwCloseWindow, which takes
// down what was built.
extern "C" int glfwOpenWindow(int width, int height, int redbits, int greenbits, int bluebits, int alphabits,
                              int depthbits, int stencilbits, int mode)
{
    if (!_glfwInitialized || _glfwWin.opened)
        return 0;
    // A process that opens a window again is not ending after all.
    _glfwLibrary.processEnding = 0;

    // A reference to the live record, not a copy: every hint needed later must be read before
    // ClearHints runs below.
    const _GLFWhints& hints = _glfwLibrary.hints;
    _GLFWfbconfig fbconfig;
    memset(&fbconfig, 0, sizeof(fbconfig));
    // Negative sizes become 0, which _glfwChooseFBConfig treats as "no preference".
    fbconfig.redBits = ClampLow(redbits, 0);
    fbconfig.greenBits = ClampLow(greenbits, 0);
    fbconfig.blueBits = ClampLow(bluebits, 0);
    fbconfig.alphaBits = ClampLow(alphabits, 0);
    fbconfig.depthBits = ClampLow(depthbits, 0);
    fbconfig.stencilBits = ClampLow(stencilbits, 0);
    fbconfig.accumRedBits = ClampLow(hints.accumRedBits, 0);
    fbconfig.accumGreenBits = ClampLow(hints.accumGreenBits, 0);
    fbconfig.accumBlueBits = ClampLow(hints.accumBlueBits, 0);
    fbconfig.accumAlphaBits = ClampLow(hints.accumAlphaBits, 0);
    fbconfig.auxBuffers = ClampLow(hints.auxBuffers, 0);
    fbconfig.stereo = hints.stereo ? 1 : 0;
    fbconfig.samples = ClampLow(hints.samples, 0);

    // This record is not zeroed first, so a field added to it must be assigned here too.
    _GLFWwndconfig wndconfig;
    wndconfig.mode = mode;
    wndconfig.refreshRate = ClampLow(hints.refreshRate, 0);
    wndconfig.windowNoResize = hints.windowNoResize ? 1 : 0;
    wndconfig.glMajor = ClampLow(hints.glMajor, 1);
    wndconfig.glMinor = ClampLow(hints.glMinor, 0);
    wndconfig.glForward = hints.glForward ? 1 : 0;
    wndconfig.glDebug = hints.glDebug ? 1 : 0;
    wndconfig.glProfile = hints.glProfile;
    wndconfig.highDPI = hints.highDPI;
    wndconfig.clientAPI = hints.clientAPI;

    // A refused request keeps the hints, so the caller can correct one and try again.
    if (wndconfig.clientAPI == GLFW_OPENGL_API && !IsValidContextRequest(wndconfig))
        return 0;

    // The hints are used up from here on; any later failure leaves the defaults, and the caller
    // must set them again.
    ClearHints();

    if (mode != GLFW_WINDOW && mode != GLFW_FULLSCREEN)
        return 0;

    _glfwWin.active = 1;
    _glfwWin.iconified = 0;
    _glfwWin.mouseLock = 0;
    // Makes glfwSwapBuffers process events for the new window.
    _glfwWin.autoPollEvents = 1;
    _glfwClearInput();
    // The focus, iconify and gamepad callbacks outlive a window; the others belong to it.
    _glfwWin.windowSizeCallback = 0;
    _glfwWin.windowCloseCallback = 0;
    _glfwWin.windowRefreshCallback = 0;
    _glfwWin.keyCallback = 0;
    _glfwWin.charCallback = 0;
    _glfwWin.markedTextCallback = 0;
    _glfwWin.mousePosCallback = 0;
    _glfwWin.mouseButtonCallback = 0;
    _glfwWin.mouseWheelCallback = 0;

    // A missing side is derived with a 4:3 ratio in integer arithmetic: 800x0 becomes 800x600, and
    // 0x300 becomes 400x300. Negative values count as missing.
    if (width > 0 && height <= 0)
        height = (width * 3) / 4;
    else if (width <= 0 && height > 0)
        width = (height * 4) / 3;
    else if (width <= 0 && height <= 0)
    {
        width = 640;
        height = 480;
    }
    _glfwWin.width = width;
    _glfwWin.height = height;
    _glfwWin.fullscreen = mode == GLFW_FULLSCREEN ? 1 : 0;

    if (!_glfwPlatformOpenWindow(width, height, &wndconfig, &fbconfig))
    {
        // The opened flag is still 0 here; glfwCloseWindow does not test it, so a half-built
        // window is also released.
        glfwCloseWindow();
        return 0;
    }

    // Must come before the context queries below, since glfwExtensionSupported and
    // glfwGetProcAddress refuse to work while this is 0.
    _glfwWin.opened = 1;
    _glfwPlatformRefreshWindowParams();

    // Without a client API there is no context, so none of the GL queries below may run.
    if (wndconfig.clientAPI)
    {
        _glfwRefreshContextParams();
        // The requested version is a minimum. A 4.5 context satisfies a request for 3.3, but not
        // one for 9.0, because 4 < 9.
        if (_glfwWin.glMajor < wndconfig.glMajor ||
            (_glfwWin.glMajor == wndconfig.glMajor && _glfwWin.glMinor < wndconfig.glMinor))
        {
            glfwCloseWindow();
            return 0;
        }
        // Part of OpenGL since 2.0, so the extension list is searched only for older contexts.
        _glfwWin.has_GL_ARB_texture_non_power_of_two =
            _glfwWin.glMajor >= 2 || glfwExtensionSupported("GL_ARB_texture_non_power_of_two");
        // Mipmap generation entered the core in 1.4. The minor version is looked at only when the
        // major is below 2, so 4 here means 1.4.
        _glfwWin.has_GL_SGIS_generate_mipmap =
            _glfwWin.glMajor >= 2 || _glfwWin.glMinor >= 4 || glfwExtensionSupported("GL_SGIS_generate_mipmap");

        // The two lookups above search extensions only below version 2, where
        // glfwExtensionSupported does not use this pointer, so it can be loaded after them.
        _glfwWin.GetStringi = 0;
        if (_glfwWin.glMajor >= 3)
        {
            _glfwWin.GetStringi = (PFNGLFWGETSTRINGI)glfwGetProcAddress("glGetStringi");
            // Without the indexed query the single extension string still answers.
            if (!_glfwWin.GetStringi && !glfwGetProcAddress("glGetString"))
            {
                glfwCloseWindow();
                return 0;
            }
        }
    }

    // Takes the cursor for the fullscreen window; glfwCloseWindow gives it back.
    if (mode == GLFW_FULLSCREEN)
        glfwDisable(GLFW_MOUSE_CURSOR);
    return 1;
}

// Needs only an initialised library, not an open window, because the failure paths of
// glfwOpenWindow rely on it. The cursor is restored while the window record is still filled, and
// the record is wiped last.
extern "C" void glfwCloseWindow(void)
{
    if (!_glfwInitialized)
        return;
    glfwEnable(GLFW_MOUSE_CURSOR);
    _glfwPlatformCloseWindow();
    // What a process that is ending left to the server stays referenced, so leak checks at exit see it
    // as held rather than lost.
    static _GLFWwin s_LeftWindow;
    // Handles still set after the platform close are the ones left to the server. They must be
    // copied before the memset below erases them.
    if (_glfwLibrary.processEnding && (_glfwWin.context || _glfwWin.window))
        s_LeftWindow = _glfwWin;
    memset(&_glfwWin, 0, sizeof(_glfwWin));
}

// Affects the next close. Opening a window or a fresh glfwInit resets it, so it has to be set
// after the window was opened.
extern "C" void glfwSetProcessEnding(int ending)
{
    if (_glfwInitialized)
        _glfwLibrary.processEnding = ending != 0;
}

extern "C" void glfwSetWindowTitle(const char* title)
{
    if (!_glfwInitialized || !_glfwWin.opened || !title)
        return;
    _glfwPlatformSetWindowTitle(title);
}

// Gives the recorded size without asking the server. It has no state check: after a close both
// values are 0. Either pointer may be null.
extern "C" void glfwGetWindowSize(int* width, int* height)
{
    if (width)
        *width = _glfwWin.width;
    if (height)
        *height = _glfwWin.height;
}

// Does not store the new size itself. The configure event caused by the resize does, so
// glfwGetWindowSize can return the old size until events are processed.
extern "C" void glfwSetWindowSize(int width, int height)
{
    if (!_glfwInitialized || !_glfwWin.opened || _glfwWin.iconified)
        return;
    if (width == _glfwWin.width && height == _glfwWin.height)
        return;
    _glfwPlatformSetWindowSize(width, height);
    _glfwPlatformRefreshWindowParams();
}

extern "C" void glfwSetWindowPos(int x, int y)
{
    if (!_glfwInitialized || !_glfwWin.opened || _glfwWin.fullscreen || _glfwWin.iconified)
        return;
    _glfwPlatformSetWindowPos(x, y);
}

extern "C" void glfwIconifyWindow(void)
{
    if (!_glfwInitialized || !_glfwWin.opened || _glfwWin.iconified)
        return;
    _glfwPlatformIconifyWindow();
}

// The reverse guard of glfwIconifyWindow: each of the two acts only when the iconified flag shows
// the other state.
extern "C" void glfwRestoreWindow(void)
{
    if (!_glfwInitialized || !_glfwWin.opened || !_glfwWin.iconified)
        return;
    _glfwPlatformRestoreWindow();
    _glfwPlatformRefreshWindowParams();
}

extern "C" int glfwGetWindowRefreshRate(void)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return 0;
    return _glfwWin.refreshRate;
}

// With automatic polling on, callbacks can run inside this call and a close request can close the
// window, so callers should check GLFW_OPENED afterwards.
extern "C" void glfwSwapBuffers(void)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return;
    _glfwPlatformSwapBuffers();
    if (_glfwWin.autoPollEvents)
        glfwPollEvents();
}

extern "C" void glfwSwapInterval(int interval)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return;
    _glfwPlatformSwapInterval(interval);
}

extern "C" void glfwPollEvents(void)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return;
    _glfwPlatformPollEvents();
}

extern "C" void glfwWaitEvents(void)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return;
    _glfwPlatformWaitEvents();
}

// Gives 1 in the interval between the window's destruction by another client and the reading of
// the event that closes it. After that event no window is open, and the answer is 0 again.
extern "C" int glfwIsWindowGone(void)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return 0;
    return _glfwPlatformIsWindowGone();
}

// 0 is also the answer for an unknown parameter or when no window is open, so it does not prove
// that a feature is off.
extern "C" int glfwGetWindowParam(int param)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return 0;
    switch (param)
    {
    case GLFW_OPENED:                return 1;
    case GLFW_ACTIVE:                return _glfwWin.active;
    case GLFW_ICONIFIED:             return _glfwWin.iconified;
    case GLFW_ACCELERATED:           return _glfwWin.accelerated;
    case GLFW_RED_BITS:              return _glfwWin.redBits;
    case GLFW_GREEN_BITS:            return _glfwWin.greenBits;
    case GLFW_BLUE_BITS:             return _glfwWin.blueBits;
    case GLFW_ALPHA_BITS:            return _glfwWin.alphaBits;
    case GLFW_DEPTH_BITS:            return _glfwWin.depthBits;
    case GLFW_STENCIL_BITS:          return _glfwWin.stencilBits;
    case GLFW_REFRESH_RATE:          return _glfwWin.refreshRate;
    case GLFW_ACCUM_RED_BITS:        return _glfwWin.accumRedBits;
    case GLFW_ACCUM_GREEN_BITS:      return _glfwWin.accumGreenBits;
    case GLFW_ACCUM_BLUE_BITS:       return _glfwWin.accumBlueBits;
    case GLFW_ACCUM_ALPHA_BITS:      return _glfwWin.accumAlphaBits;
    case GLFW_AUX_BUFFERS:           return _glfwWin.auxBuffers;
    case GLFW_STEREO:                return _glfwWin.stereo;
    case GLFW_WINDOW_NO_RESIZE:      return _glfwWin.windowNoResize;
    case GLFW_FSAA_SAMPLES:          return _glfwWin.samples;
    // The version, forward-compatibility and profile values describe the context that was
    // obtained, not the hints; _glfwRefreshContextParams fills them in.
    case GLFW_OPENGL_VERSION_MAJOR:  return _glfwWin.glMajor;
    case GLFW_OPENGL_VERSION_MINOR:  return _glfwWin.glMinor;
    case GLFW_OPENGL_FORWARD_COMPAT: return _glfwWin.glForward;
    case GLFW_OPENGL_DEBUG_CONTEXT:  return _glfwWin.glDebug;
    case GLFW_OPENGL_PROFILE:        return _glfwWin.glProfile;
    case GLFW_WINDOW_HIGH_DPI:       return _glfwWin.highDPI;
    case GLFW_CLIENT_API:            return _glfwWin.clientAPI;
    default:                         return 0;
    }
}

extern "C" void glfwSetWindowSizeCallback(GLFWwindowsizefun cbfun)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return;
    _glfwWin.windowSizeCallback = cbfun;
    // Reports the current size at once, so the caller need not wait for a first resize. A null
    // callback just unregisters.
    if (cbfun)
        cbfun(_glfwWin.width, _glfwWin.height);
}

// When a close is requested, a callback that returns 0 keeps the window open, and one that returns
// 1 lets it close.
extern "C" void glfwSetWindowCloseCallback(GLFWwindowclosefun cbfun)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return;
    _glfwWin.windowCloseCallback = cbfun;
}

extern "C" void glfwSetWindowRefreshCallback(GLFWwindowrefreshfun cbfun)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return;
    _glfwWin.windowRefreshCallback = cbfun;
}

// The focus and iconify callbacks survive a window, so they may be set before one opens.
extern "C" void glfwSetWindowFocusCallback(GLFWwindowfocusfun cbfun)
{
    if (!_glfwInitialized)
        return;
    _glfwWin.windowFocusCallback = cbfun;
}

extern "C" void glfwSetWindowIconifyCallback(GLFWwindowiconifyfun cbfun)
{
    if (!_glfwInitialized)
        return;
    _glfwWin.windowIconifyCallback = cbfun;
}

extern "C" int glfwGetDefaultFramebuffer(void)
{
    // Framebuffer 0 is the window's own in OpenGL, so no window state is needed.
    return 0;
}

extern "C" void glfwSetViewType(int view_type)
{
}

extern "C" int glfwQueryAuxContext(void)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return 0;
    return _glfwPlatformQueryAuxContext();
}

// Makes the auxiliary context current on the calling thread, which can then create textures that
// the main context sees. The result is 0 when there is no window or no such context.
extern "C" void* glfwAcquireAuxContext(void)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return 0;
    return _glfwPlatformAcquireAuxContext();
}

// Must be called before the window closes; without an open window the call is ignored.
extern "C" void glfwUnacquireAuxContext(void* context)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return;
    _glfwPlatformUnacquireAuxContext(context);
}

extern "C" unsigned long glfwGetX11Window(void)
{
    return _glfwWin.window;
}

extern "C" void* glfwGetX11GLXContext(void)
{
    return _glfwWin.context;
}

// The connection belongs to the library record, so it stays available between windows.
extern "C" void* glfwGetX11Display(void)
{
    return _glfwLibrary.display;
}

extern "C" int glfwGetVideoModes(GLFWvidmode* list, int maxcount)
{
    if (!_glfwInitialized || maxcount <= 0 || !list)
        return 0;
    return _glfwPlatformGetVideoModes(list, maxcount);
}

extern "C" void glfwGetDesktopMode(GLFWvidmode* mode)
{
    if (!_glfwInitialized || !mode)
        return;
    _glfwPlatformGetDesktopMode(mode);
}

// ---------------------------------------------------------------------------------------------------
// OpenGL version and extensions

// Whole-word search: a match must start the string or follow a blank, and end it or precede a blank.
int _glfwStringInExtensionString(const char* string, const GLubyte* extensions)
{
    if (!extensions)
        return 0;
    const char* start = (const char*)extensions;
    // Searching for GL_ARB_texture in "GL_ARB_texture_cube_map GL_ARB_texture" first hits the
    // longer name, rejects it because '_' follows, and resumes behind the hit to find the second
    // entry.
    size_t length = strlen(string);
    for (;;)
    {
        const char* where = strstr(start, string);
        if (!where)
            return 0;
        const char* terminator = where + length;
        if ((where == start || where[-1] == ' ') && (*terminator == ' ' || *terminator == '\0'))
            return 1;
        start = terminator;
    }
}

extern "C" int glfwExtensionSupported(const char* extension)
{
    if (!_glfwInitialized || !_glfwWin.opened || !extension)
        return 0;
    // An empty name would keep the string search from advancing, and a name with a blank could
    // match two neighbouring entries as if they were one.
    if (*extension == '\0' || strchr(extension, ' '))
        return 0;

    // A core-profile context no longer offers the single extension string, so from 3.0 on the
    // names are read one by one when the indexed query was found.
    if (_glfwWin.glMajor > 2 && _glfwWin.GetStringi)
    {
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i)
        {
            const GLubyte* name = _glfwWin.GetStringi(GL_EXTENSIONS, (GLuint)i);
            if (name && strcmp((const char*)name, extension) == 0)
                return 1;
        }
    }
    else if (_glfwStringInExtensionString(extension, glGetString(GL_EXTENSIONS)))
        return 1;

    // Names absent from the context's list may still belong to the window system, such as
    // GLX_ARB_create_context.
    return _glfwPlatformExtensionSupported(extension);
}

extern "C" void* glfwGetProcAddress(const char* procname)
{
    if (!_glfwInitialized || !_glfwWin.opened || !procname)
        return 0;
    return _glfwPlatformGetProcAddress(procname);
}

// With no window open the outputs are left untouched, unlike glfwGetWindowSize, so callers should
// initialise them.
extern "C" void glfwGetGLVersion(int* major, int* minor, int* rev)
{
    if (!_glfwInitialized || !_glfwWin.opened)
        return;
    if (major)
        *major = _glfwWin.glMajor;
    if (minor)
        *minor = _glfwWin.glMinor;
    if (rev)
        *rev = _glfwWin.glRevision;
}

// Throws away pending errors so that the next glGetError speaks only for the calls made after
// this.
static void DrainGLErrors()
{
    // Bounded: a context that is lost keeps reporting an error.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i)
        ;
}

// Moves the caller's pointer past the digits read, so the next character can be tested for a dot.
// With no digit it returns 0 and does not move.
static int ParseDecimal(const char** text)
{
    int value = 0;
    while (**text >= '0' && **text <= '9')
    {
        value = value * 10 + (**text - '0');
        ++*text;
    }
    return value;
}

// "2.1.3 x" gives 2, 1, 3 and "4.5 (Core Profile)" gives 4, 5, 0, as parsing stops at the first
// missing dot. For "OpenGL ES 3.2" the prefix is skipped first. A null string gives zeros.
static void ParseVersionString(const char* version, int* major, int* minor, int* rev)
{
    *major = *minor = *rev = 0;
    if (!version)
        return;
    const char* prefix = strstr(version, "OpenGL ES ");
    if (prefix)
        version = prefix + strlen("OpenGL ES ");
    *major = ParseDecimal(&version);
    if (*version != '.')
        return;
    ++version;
    *minor = ParseDecimal(&version);
    if (*version != '.')
        return;
    ++version;
    *rev = ParseDecimal(&version);
}

void _glfwRefreshContextParams()
{
    // An old error left in the queue would make the check after the two version queries fall back
    // to the string for no reason.
    DrainGLErrors();
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    _glfwWin.glMajor = major;
    _glfwWin.glMinor = minor;
    _glfwWin.glRevision = 0;
    if (glGetError() != GL_NO_ERROR)
    {
        // Contexts older than 3.0 know only the version string.
        DrainGLErrors();
        ParseVersionString((const char*)glGetString(GL_VERSION), &_glfwWin.glMajor, &_glfwWin.glMinor,
                           &_glfwWin.glRevision);
    }

    _glfwWin.glForward = 0;
    _glfwWin.glProfile = 0;
    // Context flags can be queried from 3.0 on. If the query fails, flags stays 0 and the error is
    // drained so it does not reach the application.
    if (_glfwWin.glMajor > 2)
    {
        GLint flags = 0;
        glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
        DrainGLErrors();
        if (flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT)
            _glfwWin.glForward = 1;
    }
    // The profile mask exists from 3.2 on. For older contexts, or a mask with neither bit,
    // glProfile stays 0.
    if (_glfwWin.glMajor > 3 || (_glfwWin.glMajor == 3 && _glfwWin.glMinor >= 2))
    {
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        DrainGLErrors();
        if (mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT)
            _glfwWin.glProfile = GLFW_OPENGL_COMPAT_PROFILE;
        else if (mask & GL_CONTEXT_CORE_PROFILE_BIT)
            _glfwWin.glProfile = GLFW_OPENGL_CORE_PROFILE;
    }
}

// ---------------------------------------------------------------------------------------------------
// Frame-buffer configuration choice

int _glfwChooseFBConfig(const _GLFWfbconfig* desired, const _GLFWfbconfig* alternatives, unsigned int count)
{
    // Starting at the largest unsigned value lets the first acceptable entry win. The result is an
    // index into alternatives, or -1 when count is 0 or every entry was skipped.
    unsigned int leastMissing = ~0u, leastColorDiff = ~0u, leastExtraDiff = ~0u;
    int closest = -1;
    for (unsigned int i = 0; i < count; ++i)
    {
        const _GLFWfbconfig* c = alternatives + i;
        // Stereo is the one hard requirement; other shortfalls only lower the ranking.
        if (desired->stereo > 0 && c->stereo == 0)
            continue;

        // Counts requested buffers that are absent altogether, not ones that are too small.
        // Auxiliary buffers add their shortfall: 2 wanted and 0 present adds 2. Accumulation bits
        // count only in extraDiff.
        unsigned int missing = 0;
        if (desired->alphaBits > 0 && c->alphaBits == 0)
            ++missing;
        if (desired->depthBits > 0 && c->depthBits == 0)
            ++missing;
        if (desired->stencilBits > 0 && c->stencilBits == 0)
            ++missing;
        if (desired->samples > 0 && c->samples == 0)
            ++missing;
        if (desired->auxBuffers > 0 && c->auxBuffers < desired->auxBuffers)
            missing += (unsigned int)(desired->auxBuffers - c->auxBuffers);

        // Sum of squared differences over the requested channels: 8/8/8 wanted against 5/6/5 gives
        // 9 + 4 + 9 = 22, against 10/10/10 gives 12, so the deeper format is nearer.
        unsigned int colorDiff = 0;
        if (desired->redBits > 0)
            colorDiff += (unsigned int)((desired->redBits - c->redBits) * (desired->redBits - c->redBits));
        if (desired->greenBits > 0)
            colorDiff += (unsigned int)((desired->greenBits - c->greenBits) * (desired->greenBits - c->greenBits));
        if (desired->blueBits > 0)
            colorDiff += (unsigned int)((desired->blueBits - c->blueBits) * (desired->blueBits - c->blueBits));

        // This array and the next are compared by position, so both must keep the same order.
        const int wanted[] = { desired->alphaBits, desired->depthBits, desired->stencilBits, desired->accumRedBits,
                               desired->accumGreenBits, desired->accumBlueBits, desired->accumAlphaBits, desired->samples };
        const int have[] = { c->alphaBits, c->depthBits, c->stencilBits, c->accumRedBits,
                             c->accumGreenBits, c->accumBlueBits, c->accumAlphaBits, c->samples };
        // Too many bits cost as much as too few: for a depth of 24, both 16 and 32 add 64.
        unsigned int extraDiff = 0;
        for (unsigned int k = 0; k < sizeof(wanted) / sizeof(wanted[0]); ++k)
        {
            if (wanted[k] > 0)
                extraDiff += (unsigned int)((wanted[k] - have[k]) * (wanted[k] - have[k]));
        }

        // Missing buffers decide first, then colour, then the rest. The comparisons are strict, so
        // on a full tie the earlier entry stays and the order of alternatives matters.
        bool better = missing < leastMissing ||
                      (missing == leastMissing && (colorDiff < leastColorDiff ||
                                                   (colorDiff == leastColorDiff && extraDiff < leastExtraDiff)));
        if (better)
        {
            closest = (int)i;
            leastMissing = missing;
            leastColorDiff = colorDiff;
            leastExtraDiff = extraDiff;
        }
    }
    return closest;
}
