// What the window layer's sources share: the process-wide records and the calls between the portable
// half (glfw/*.cpp) and the X11/GLX and Linux half (glfw/x11/, glfw/linux/). Tests include it to look
// at the records.
#ifndef GLFW_GLFW_PRIVATE_H
#define GLFW_GLFW_PRIVATE_H

#include <pthread.h>
#include <stdint.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include "glfw/glfw.h"

#define GLFW_MAX_JOYSTICKS 16
#define GLFW_DEVICE_ID_LENGTH 64

// Pending window hints, in the order of their tokens 0x0002000B onwards.
struct _GLFWhints
{
    int refreshRate;
    int accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
    int auxBuffers;
    int stereo;
    int windowNoResize;
    int samples;
    int glMajor, glMinor;
    int glForward, glDebug, glProfile;
    int highDPI;
    int clientAPI;
};

// A frame-buffer description, desired or available.
struct _GLFWfbconfig
{
    int redBits, greenBits, blueBits, alphaBits;
    int depthBits, stencilBits;
    int accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
    int auxBuffers;
    int stereo;
    int samples;
    intptr_t platformID; // GLX frame-buffer configuration id
};

struct _GLFWwndconfig
{
    int mode;
    int refreshRate;
    int windowNoResize;
    int glMajor, glMinor;
    int glForward, glDebug, glProfile;
    int highDPI;
    int clientAPI;
};

typedef const GLubyte* (*PFNGLFWGETSTRINGI)(GLenum name, GLuint index);
typedef int (*PFNGLFWSWAPINTERVALSGI)(int interval);
typedef GLXContext (*PFNGLFWCREATECONTEXTATTRIBSARB)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

struct _GLFWwin
{
    // Portable fields.
    GLFWwindowsizefun    windowSizeCallback;
    GLFWwindowclosefun   windowCloseCallback;
    GLFWwindowrefreshfun windowRefreshCallback;
    GLFWwindowfocusfun   windowFocusCallback;
    GLFWwindowiconifyfun windowIconifyCallback;
    GLFWmousebuttonfun   mouseButtonCallback;
    GLFWmouseposfun      mousePosCallback;
    GLFWmousewheelfun    mouseWheelCallback;
    GLFWkeyfun           keyCallback;
    GLFWcharfun          charCallback;
    GLFWmarkedtextfun    markedTextCallback;
    GLFWgamepadfun       gamepadCallback;

    int fullscreen;
    int mouseLock;       // cursor hidden and locked
    int autoPollEvents;
    int sysKeysDisabled;
    int windowNoResize;
    int refreshRate;
    int opened;
    int active;          // has the input focus
    int iconified;
    int destroyed;       // destroyed by another client: no more requests may name it
    int width, height;
    int accelerated;
    int redBits, greenBits, blueBits, alphaBits, depthBits, stencilBits;
    int accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
    int auxBuffers;
    int stereo;
    int samples;
    int has_GL_SGIS_generate_mipmap;
    int has_GL_ARB_texture_non_power_of_two;
    int glMajor, glMinor, glRevision;
    int glForward, glDebug, glProfile;
    int highDPI;
    int clientAPI;
    PFNGLFWGETSTRINGI GetStringi;

    // X11 fields.
    Colormap     colormap;
    Window       window;
    Window       root;
    int          screen;
    XVisualInfo* visual;
    int          fbconfigID;
    GLXContext   context;
    GLXContext   aux_context;
    Atom         wmDeleteWindow, wmPing, wmState, wmStateFullscreen, wmActiveWindow;
    Cursor       cursor; // invisible

    PFNGLFWSWAPINTERVALSGI         SwapIntervalSGI;
    void*                          GetFBConfigAttribSGIX; // never set: the GLX 1.3 calls are used
    void*                          ChooseFBConfigSGIX;
    void*                          CreateContextWithConfigSGIX;
    void*                          GetVisualFromFBConfigSGIX;
    PFNGLFWCREATECONTEXTATTRIBSARB CreateContextAttribsARB;

    unsigned char has_GLX_SGIX_fbconfig;
    unsigned char has_GLX_SGI_swap_control;
    unsigned char has_GLX_ARB_multisample;
    unsigned char has_GLX_ARB_create_context;
    unsigned char has_GLX_ARB_create_context_profile;
    unsigned char hasEWMH;
    unsigned char overrideRedirect;
    unsigned char keyboardGrabbed;
    unsigned char pointerGrabbed;
    unsigned char pointerHidden;

    struct
    {
        int changed;
        int timeout, interval, blanking, exposure;
    } Saver; // the screen-saver settings saved while full screen

    struct
    {
        int modeChanged;
    } FS;
};

struct _GLFWvidmodeext
{
    int available;
    int eventBase;
    int errorBase;
};

struct _GLFWlibrary
{
    _GLFWhints hints;
    Display*   display;
    int        glxMajor, glxMinor;
    _GLFWvidmodeext XF86VidMode; // never available: video modes are never switched
    _GLFWvidmodeext XRandR;
    // The process ends after the window closes: the GL contexts, the window and the connection are left
    // to the X server, which frees them when the connection goes with the process (glfwSetProcessEnding).
    int        processEnding;
    struct
    {
        double  resolution; // seconds per tick
        int64_t t0;         // base time in microseconds
    } Timer;
};

struct _GLFWinput
{
    int  MousePosX, MousePosY;
    int  WheelPos;
    char MouseButton[GLFW_MOUSE_BUTTON_LAST + 1];
    char Key[GLFW_KEY_LAST + 1];         // 0 released, 1 pressed, 2 released unread (sticky), 3 tapped unread
    char KeyPressUnread[GLFW_KEY_LAST + 1]; // pressed, and not read as pressed since
    int  LastChar;
    int  StickyKeys;
    int  StickyMouseButtons;
    int  KeyRepeat;
    GLFWTouch Touch[GLFW_MAX_TOUCH];
    int  MouseMoved;
    int  CursorPosX, CursorPosY; // last pointer position reported by the window system
};

struct _GLFWjoy
{
    int            Present;
    int            fd;
    int            NumAxes;
    int            NumButtons;
    int            InputId; // the number after "js" of a device file in the watched directory; -1 when unknown
    float*         Axis;
    unsigned char* Button;
    char           DeviceId[GLFW_DEVICE_ID_LENGTH];
};

struct _GLFWthread
{
    _GLFWthread* Previous;
    _GLFWthread* Next;
    int          ID;
    void*        Function;
    pthread_t    PosixID;
};

struct _GLFWthrd
{
    int             NextID;
    _GLFWthread     First;
    pthread_mutex_t CriticalSection;
};

extern int          _glfwInitialized;
extern _GLFWlibrary _glfwLibrary;
extern _GLFWwin     _glfwWin;
extern _GLFWinput   _glfwInput;
extern _GLFWjoy     _glfwJoy[GLFW_MAX_JOYSTICKS];
extern _GLFWthrd    _glfwThrd;

// Portable half, called by the platform half.
void _glfwClearInput();
void _glfwInputDeactivation();
void _glfwInputKey(int key, int action);
void _glfwInputChar(int character, int action);
void _glfwInputMouseClick(int button, int action);
int  _glfwStringInExtensionString(const char* string, const GLubyte* extensions);
int  _glfwChooseFBConfig(const _GLFWfbconfig* desired, const _GLFWfbconfig* alternatives, unsigned int count);
void _glfwRefreshContextParams();
void _glfwBPP2RGB(int bpp, int* red, int* green, int* blue);

// Platform half.
// The id of the frame-buffer configuration closest to `desired`, or 0 when none fits; fullWalk reads
// every configuration of the screen instead of the server's short list (for tests that compare).
int           _glfwX11ChooseFBConfigID(const _GLFWfbconfig* desired, int fullWalk);
unsigned long _glfwX11FBConfigAttribReads(); // configuration attributes read so far
int   _glfwPlatformInit();
int   _glfwPlatformTerminate();
int   _glfwPlatformOpenWindow(int width, int height, const _GLFWwndconfig* wndconfig, const _GLFWfbconfig* fbconfig);
void  _glfwPlatformCloseWindow();
void  _glfwPlatformPollEvents();
int   _glfwPlatformIsWindowGone();
void  _glfwPlatformWaitEvents();
void  _glfwPlatformSwapBuffers();
void  _glfwPlatformSwapInterval(int interval);
void  _glfwPlatformRefreshWindowParams();
void  _glfwPlatformSetWindowTitle(const char* title);
void  _glfwPlatformSetWindowSize(int width, int height);
void  _glfwPlatformSetWindowPos(int x, int y);
void  _glfwPlatformIconifyWindow();
void  _glfwPlatformRestoreWindow();
int   _glfwPlatformExtensionSupported(const char* extension);
void* _glfwPlatformGetProcAddress(const char* procname);
int   _glfwPlatformQueryAuxContext();
void* _glfwPlatformAcquireAuxContext();
void  _glfwPlatformUnacquireAuxContext(void* context);
void  _glfwPlatformHideMouseCursor();
void  _glfwPlatformShowMouseCursor();
void  _glfwPlatformSetMouseCursorPos(int x, int y);
void  _glfwPlatformEnableSystemKeys();
void  _glfwPlatformDisableSystemKeys();

// Full screen and video modes (x11/x11_fullscreen.cpp).
int   _glfwGetClosestVideoMode(int screen, int* width, int* height, int* rate);
void  _glfwSetVideoModeMODE(int screen, int mode, int rate);
void  _glfwSetVideoMode(int screen, int* width, int* height, int* rate);
void  _glfwRestoreVideoMode();
void  _glfwEnterFullscreen();
void  _glfwLeaveFullscreen();
int   _glfwPlatformGetVideoModes(GLFWvidmode* list, int maxcount);
void  _glfwPlatformGetDesktopMode(GLFWvidmode* mode);

// Joysticks (linux/joystick_linux.cpp).
void  _glfwInitJoysticks();
void  _glfwTerminateJoysticks();
int   _glfwPlatformGetJoystickParam(int joy, int param);
int   _glfwPlatformGetJoystickPos(int joy, float* pos, int numaxes);
int   _glfwPlatformGetJoystickButtons(int joy, unsigned char* buttons, int numbuttons);
int   _glfwPlatformGetJoystickDeviceId(int joy, char** device_id);

// Time (linux/time_linux.cpp).
void   _glfwInitTimer();
double _glfwPlatformGetTime();
void   _glfwPlatformSetTime(double t);
void   _glfwPlatformSleep(double time);
// The deadline of a sleep of `time` seconds started at wall-clock time `now`.
struct timespec _glfwSleepDeadline(const struct timeval& now, double time);

// Keyboard mapping (x11/x11_keysym.cpp).
int   _glfwTranslateKeySym(KeySym level0, KeySym level1);
long  _glfwKeySym2Unicode(KeySym keysym);
extern const unsigned short _glfwKeySymTab[][2];
extern const unsigned int   _glfwKeySymTabSize;

#endif
