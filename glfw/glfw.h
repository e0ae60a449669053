// The window layer: one window with an OpenGL context, the keyboard, mouse, touch and joystick state
// of that window, window event callbacks, and an auxiliary OpenGL context that shares objects with the
// main one so a worker thread can upload textures.
//
// It is a set of C-callable free functions over process-wide records; there is at most one window at
// a time. Functions called in the wrong state (layer not initialised, no window open) do nothing and
// return 0; platform failures print plain messages to stderr. On Linux the platform half is X11 with
// GLX; joysticks are read through the Linux joystick API.
//
// Lifecycle, in call order:
//   glfwInit                       connect to the display (DISPLAY), find joysticks, start the timer
//   glfwOpenWindowHint ...         hints for the next glfwOpenWindow (cleared by it)
//   glfwOpenWindow                 window and contexts; the main context is current on this thread
//   glfwSet*Callback ...           callbacks; most are cleared by every glfwOpenWindow
//   loop: glfwPollEvents / glfwSwapBuffers (which polls while automatic polling is on), glfwGet* ...
//   glfwCloseWindow                (or a close request that the close callback accepts)
//   glfwTerminate                  (also registered to run at process exit)
// glfwSetProcessEnding(1) before the last glfwCloseWindow of a process that is about to exit skips
// the work the X server does anyway when the process's connection goes: the GL contexts, the window
// and the display connection are left to it instead of being destroyed one request at a time.
// Everything runs on the thread that called glfwInit, except glfwAcquireAuxContext and
// glfwUnacquireAuxContext, which a worker thread calls.
#ifndef GLFW_GLFW_H
#define GLFW_GLFW_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GLFW_VERSION_MAJOR    2
#define GLFW_VERSION_MINOR    7
#define GLFW_VERSION_REVISION 1

// Actions of key, character and mouse-button events.
#define GLFW_RELEASE 0
#define GLFW_PRESS   1

// Key codes: printable keys are the upper-case Latin-1 code of the key (32 to 126, 160 to 255).
#define GLFW_KEY_UNKNOWN     -1
#define GLFW_KEY_SPACE       32
#define GLFW_KEY_SPECIAL     256
#define GLFW_KEY_ESC         257
#define GLFW_KEY_F1          258
#define GLFW_KEY_F25         282
#define GLFW_KEY_UP          283
#define GLFW_KEY_DOWN        284
#define GLFW_KEY_LEFT        285
#define GLFW_KEY_RIGHT       286
#define GLFW_KEY_LSHIFT      287
#define GLFW_KEY_RSHIFT      288
#define GLFW_KEY_LCTRL       289
#define GLFW_KEY_RCTRL       290
#define GLFW_KEY_LALT        291
#define GLFW_KEY_RALT        292
#define GLFW_KEY_TAB         293
#define GLFW_KEY_ENTER       294
#define GLFW_KEY_BACKSPACE   295
#define GLFW_KEY_INSERT      296
#define GLFW_KEY_DEL         297
#define GLFW_KEY_PAGEUP      298
#define GLFW_KEY_PAGEDOWN    299
#define GLFW_KEY_HOME        300
#define GLFW_KEY_END         301
#define GLFW_KEY_KP_0        302
#define GLFW_KEY_KP_9        311
#define GLFW_KEY_KP_DIVIDE   312
#define GLFW_KEY_KP_MULTIPLY 313
#define GLFW_KEY_KP_SUBTRACT 314
#define GLFW_KEY_KP_ADD      315
#define GLFW_KEY_KP_DECIMAL  316
#define GLFW_KEY_KP_EQUAL    317
#define GLFW_KEY_KP_ENTER    318
#define GLFW_KEY_KP_NUM_LOCK 319
#define GLFW_KEY_CAPS_LOCK   320
#define GLFW_KEY_SCROLL_LOCK 321
#define GLFW_KEY_PAUSE       322
#define GLFW_KEY_LSUPER      323
#define GLFW_KEY_RSUPER      324
#define GLFW_KEY_MENU        325
#define GLFW_KEY_BACK        326 // never produced on this platform
#define GLFW_KEY_LAST        326

#define GLFW_MOUSE_BUTTON_LEFT   0
#define GLFW_MOUSE_BUTTON_RIGHT  1
#define GLFW_MOUSE_BUTTON_MIDDLE 2
#define GLFW_MOUSE_BUTTON_LAST   7

#define GLFW_JOYSTICK_1    0
#define GLFW_JOYSTICK_LAST 15

// Window modes of glfwOpenWindow.
#define GLFW_WINDOW     0x00010001
#define GLFW_FULLSCREEN 0x00010002

// Window parameters (glfwGetWindowParam); 0x0002000B onwards are also the hints of glfwOpenWindowHint.
#define GLFW_OPENED                0x00020001
#define GLFW_ACTIVE                0x00020002
#define GLFW_ICONIFIED             0x00020003
#define GLFW_ACCELERATED           0x00020004
#define GLFW_RED_BITS              0x00020005
#define GLFW_GREEN_BITS            0x00020006
#define GLFW_BLUE_BITS             0x00020007
#define GLFW_ALPHA_BITS            0x00020008
#define GLFW_DEPTH_BITS            0x00020009
#define GLFW_STENCIL_BITS          0x0002000A
#define GLFW_REFRESH_RATE          0x0002000B
#define GLFW_ACCUM_RED_BITS        0x0002000C
#define GLFW_ACCUM_GREEN_BITS      0x0002000D
#define GLFW_ACCUM_BLUE_BITS       0x0002000E
#define GLFW_ACCUM_ALPHA_BITS      0x0002000F
#define GLFW_AUX_BUFFERS           0x00020010
#define GLFW_STEREO                0x00020011
#define GLFW_WINDOW_NO_RESIZE      0x00020012
#define GLFW_FSAA_SAMPLES          0x00020013
#define GLFW_OPENGL_VERSION_MAJOR  0x00020014
#define GLFW_OPENGL_VERSION_MINOR  0x00020015
#define GLFW_OPENGL_FORWARD_COMPAT 0x00020016
#define GLFW_OPENGL_DEBUG_CONTEXT  0x00020017
#define GLFW_OPENGL_PROFILE        0x00020018
#define GLFW_WINDOW_HIGH_DPI       0x00020019
#define GLFW_CLIENT_API            0x0002001A

// Client API values: 0 opens a window without a context.
#define GLFW_NO_API     0
#define GLFW_OPENGL_API 0x00030001

#define GLFW_OPENGL_CORE_PROFILE   0x00050001
#define GLFW_OPENGL_COMPAT_PROFILE 0x00050002

// Features of glfwEnable and glfwDisable.
#define GLFW_MOUSE_CURSOR        0x00030001
#define GLFW_STICKY_KEYS         0x00030002
#define GLFW_STICKY_MOUSE_BUTTONS 0x00030003
#define GLFW_SYSTEM_KEYS         0x00030004
#define GLFW_KEY_REPEAT          0x00030005
#define GLFW_AUTO_POLL_EVENTS    0x00030006

// Joystick parameters (glfwGetJoystickParam); hats always read 0 on this platform.
#define GLFW_PRESENT 0x00050001
#define GLFW_AXES    0x00050002
#define GLFW_BUTTONS 0x00050003
#define GLFW_HATS    0x00050004

// Touch phases; 5 and 6 are only used inside the layer.
#define GLFW_PHASE_BEGAN      0
#define GLFW_PHASE_MOVED      1
#define GLFW_PHASE_STATIONARY 2
#define GLFW_PHASE_ENDED      3
#define GLFW_PHASE_CANCELLED  4
#define GLFW_PHASE_TAPPED     5
#define GLFW_PHASE_IDLE       6

#define GLFW_MAX_TOUCH 11

typedef struct
{
    int Width, Height;
    int RedBits, BlueBits, GreenBits;
} GLFWvidmode;

typedef struct
{
    int   TapCount;
    int   Phase;
    int   X, Y;
    int   DX, DY;
    void* Reference; // null marks a free slot
    int   Id;
} GLFWTouch;

typedef void (*GLFWwindowsizefun)(int width, int height);
typedef int  (*GLFWwindowclosefun)(void); // non-zero lets the window close
typedef void (*GLFWwindowrefreshfun)(void);
typedef void (*GLFWwindowfocusfun)(int focused);
typedef void (*GLFWwindowiconifyfun)(int iconified);
typedef void (*GLFWmousebuttonfun)(int button, int action);
typedef void (*GLFWmouseposfun)(int x, int y);
typedef void (*GLFWmousewheelfun)(int position);
typedef void (*GLFWkeyfun)(int key, int action);
typedef void (*GLFWcharfun)(int character, int action);
typedef void (*GLFWmarkedtextfun)(char* text);
typedef void (*GLFWgamepadfun)(int joystick, int connected);

// Library and window.
int   glfwInit(void);
void  glfwTerminate(void);
void  glfwGetVersion(int* major, int* minor, int* rev);
void  glfwOpenWindowHint(int target, int hint);
int   glfwOpenWindow(int width, int height, int redbits, int greenbits, int bluebits, int alphabits,
                     int depthbits, int stencilbits, int mode);
void  glfwCloseWindow(void);
void  glfwSetProcessEnding(int ending);
void  glfwSetWindowTitle(const char* title);
void  glfwGetWindowSize(int* width, int* height);
void  glfwSetWindowSize(int width, int height);
void  glfwSetWindowPos(int x, int y);
void  glfwIconifyWindow(void);
void  glfwRestoreWindow(void);
int   glfwGetWindowRefreshRate(void);
void  glfwSwapBuffers(void);
void  glfwSwapInterval(int interval);
void  glfwPollEvents(void);
void  glfwWaitEvents(void);
int   glfwGetWindowParam(int param);
// 1 when another client has destroyed the window, asking the server when that is not known yet: GL
// errors on a drawable that is gone mean the window is gone, not that the program went wrong.
int   glfwIsWindowGone(void);
void  glfwSetWindowSizeCallback(GLFWwindowsizefun cbfun);
void  glfwSetWindowCloseCallback(GLFWwindowclosefun cbfun);
void  glfwSetWindowRefreshCallback(GLFWwindowrefreshfun cbfun);
void  glfwSetWindowFocusCallback(GLFWwindowfocusfun cbfun);
void  glfwSetWindowIconifyCallback(GLFWwindowiconifyfun cbfun);
int   glfwGetDefaultFramebuffer(void);
void  glfwSetViewType(int view_type);
int   glfwGetVideoModes(GLFWvidmode* list, int maxcount);
void  glfwGetDesktopMode(GLFWvidmode* mode);

// The auxiliary context: query on the main thread; acquire and release on the worker thread.
int   glfwQueryAuxContext(void);
void* glfwAcquireAuxContext(void);
void  glfwUnacquireAuxContext(void* context);

// Native handles: Window, GLXContext and Display*, as integers and pointers.
unsigned long glfwGetX11Window(void);
void*         glfwGetX11GLXContext(void);
void*         glfwGetX11Display(void);

// OpenGL helpers.
int   glfwExtensionSupported(const char* extension);
void* glfwGetProcAddress(const char* procname);
void  glfwGetGLVersion(int* major, int* minor, int* rev);

// Input.
int   glfwGetKey(int key);
int   glfwGetMouseButton(int button);
void  glfwGetMousePos(int* xpos, int* ypos);
void  glfwSetMousePos(int xpos, int ypos);
int   glfwGetMouseWheel(void);
void  glfwSetMouseWheel(int pos);
int   glfwSetKeyCallback(GLFWkeyfun cbfun);
int   glfwSetCharCallback(GLFWcharfun cbfun);
int   glfwSetMarkedTextCallback(GLFWmarkedtextfun cbfun);
int   glfwSetMouseButtonCallback(GLFWmousebuttonfun cbfun);
int   glfwSetMousePosCallback(GLFWmouseposfun cbfun);
int   glfwSetMouseWheelCallback(GLFWmousewheelfun cbfun);
int   glfwSetGamepadCallback(GLFWgamepadfun cbfun);
int   glfwGetTouch(GLFWTouch* touch, int count, int* out_count);
void  glfwShowKeyboard(int show, int type, int auto_close);
void  glfwResetKeyboard(void);
int   glfwGetAcceleration(float* x, float* y, float* z);
void  glfwAccelerometerEnable(void);

// Joysticks: slots 0 to 15.
int   glfwGetJoystickParam(int joy, int param);
int   glfwGetJoystickPos(int joy, float* pos, int numaxes);
int   glfwGetJoystickButtons(int joy, unsigned char* buttons, int numbuttons);
int   glfwGetJoystickHats(int joy, unsigned char* hats, int numhats);
int   glfwGetJoystickDeviceId(int joy, char** device_id);

// Where joysticks are found and how their device files are read, fixed before glfwInit. The
// defaults are the Linux joystick devices: "<input_dir>/js<N>" for input_dir "/dev/input" (watched
// with inotify for hot-plug) and the legacy "<legacy_base><N>" for "/dev/js", read through open,
// ioctl, read and close. A null argument keeps the current setting; the strings are copied.
typedef struct
{
    int     (*open)(const char* path, int flags);
    int     (*ioctl)(int fd, unsigned long request, void* arg);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    int     (*close)(int fd);
} GLFWjoystickio;

void  glfwSetJoystickDevices(const char* input_dir, const char* legacy_base, const GLFWjoystickio* io);

// Time and features.
double glfwGetTime(void);
void   glfwSetTime(double time);
void   glfwSleep(double time);
void   glfwEnable(int token);
void   glfwDisable(int token);

#ifdef __cplusplus
}
#endif

#endif
