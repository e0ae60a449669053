// The X11 window of the window layer: GLX frame-buffer configurations, the main and auxiliary
// contexts, the window with its window-manager properties, window events, swapping and closing.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "glfw/x11/x11_platform.h"

#include <X11/Xatom.h>

#ifndef GLX_CONTEXT_MAJOR_VERSION_ARB
#define GLX_CONTEXT_MAJOR_VERSION_ARB 0x2091
#define GLX_CONTEXT_MINOR_VERSION_ARB 0x2092
#define GLX_CONTEXT_FLAGS_ARB 0x2094
#define GLX_CONTEXT_PROFILE_MASK_ARB 0x9126
#endif

// Key, button, motion, exposure, visibility, structure and focus events.
static const long WINDOW_EVENT_MASK = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                      PointerMotionMask | ExposureMask | VisibilityChangeMask |
                                      StructureNotifyMask | FocusChangeMask;

static int IsGLXExtensionSupported(const char* extension)
{
    const char* extensions = glXQueryExtensionsString(_glfwLibrary.display, _glfwWin.screen);
    return _glfwStringInExtensionString(extension, (const GLubyte*)extensions);
}

static void* GetProcAddress(const char* name)
{
    return (void*)glXGetProcAddress((const GLubyte*)name);
}

static unsigned long fbconfigAttribReads = 0;

static int GetFBConfigAttrib(GLXFBConfig config, int attrib)
{
    ++fbconfigAttribReads;
    int value = 0;
    glXGetFBConfigAttrib(_glfwLibrary.display, config, attrib, &value);
    return value;
}

unsigned long _glfwX11FBConfigAttribReads()
{
    return fbconfigAttribReads;
}

// Reads config into *f when it can back a double-buffered RGBA window with a visual; 0 when it cannot.
static int ReadFBConfig(GLXFBConfig config, _GLFWfbconfig* f)
{
    if (!GetFBConfigAttrib(config, GLX_DOUBLEBUFFER) || !GetFBConfigAttrib(config, GLX_VISUAL_ID))
        return 0;
    if (!(GetFBConfigAttrib(config, GLX_RENDER_TYPE) & GLX_RGBA_BIT))
        return 0;
    if (!(GetFBConfigAttrib(config, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT))
        return 0;
    f->redBits = GetFBConfigAttrib(config, GLX_RED_SIZE);
    f->greenBits = GetFBConfigAttrib(config, GLX_GREEN_SIZE);
    f->blueBits = GetFBConfigAttrib(config, GLX_BLUE_SIZE);
    f->alphaBits = GetFBConfigAttrib(config, GLX_ALPHA_SIZE);
    f->depthBits = GetFBConfigAttrib(config, GLX_DEPTH_SIZE);
    f->stencilBits = GetFBConfigAttrib(config, GLX_STENCIL_SIZE);
    f->accumRedBits = GetFBConfigAttrib(config, GLX_ACCUM_RED_SIZE);
    f->accumGreenBits = GetFBConfigAttrib(config, GLX_ACCUM_GREEN_SIZE);
    f->accumBlueBits = GetFBConfigAttrib(config, GLX_ACCUM_BLUE_SIZE);
    f->accumAlphaBits = GetFBConfigAttrib(config, GLX_ACCUM_ALPHA_SIZE);
    f->auxBuffers = GetFBConfigAttrib(config, GLX_AUX_BUFFERS);
    f->stereo = GetFBConfigAttrib(config, GLX_STEREO);
    f->samples = _glfwWin.has_GLX_ARB_multisample ? GetFBConfigAttrib(config, GLX_SAMPLES) : 0;
    f->platformID = GetFBConfigAttrib(config, GLX_FBCONFIG_ID);
    return 1;
}

// The screen's configurations into *all and *available (freed by the caller with XFree); 0 on failure.
static int GetAllFBConfigs(GLXFBConfig** all, int* available)
{
    *all = 0;
    *available = 0;
    if (_glfwLibrary.glxMajor == 1 && _glfwLibrary.glxMinor < 3)
    {
        fprintf(stderr, "GLXFBConfigs are not supported by the X server\n");
        return 0;
    }
    *all = glXGetFBConfigs(_glfwLibrary.display, _glfwWin.screen, available);
    if (!*all || *available <= 0)
    {
        if (*all)
            XFree(*all);
        *all = 0;
        fprintf(stderr, "No GLXFBConfigs returned\n");
        return 0;
    }
    return 1;
}

// The usable ones of the `count` configurations in `configs`, in that order, into a new array of
// *usable entries (freed by the caller); null when out of memory.
static _GLFWfbconfig* ReadFBConfigs(const GLXFBConfig* configs, int count, unsigned int* usable)
{
    *usable = 0;
    _GLFWfbconfig* result = (_GLFWfbconfig*)calloc((size_t)count, sizeof(_GLFWfbconfig));
    if (!result)
    {
        fprintf(stderr, "Out of memory\n");
        return 0;
    }
    for (int i = 0; i < count; ++i)
    {
        if (ReadFBConfig(configs[i], result + *usable))
            ++*usable;
    }
    return result;
}

// The id of the closest usable configuration to `desired` among `count` configurations in screen
// order, or 0 when none is usable.
static int ChooseAmong(const _GLFWfbconfig* desired, const GLXFBConfig* configs, int count)
{
    unsigned int usable = 0;
    _GLFWfbconfig* read = ReadFBConfigs(configs, count, &usable);
    if (!read)
        return 0;
    int closest = _glfwChooseFBConfig(desired, read, usable);
    int id = closest < 0 ? 0 : (int)read[closest].platformID;
    free(read);
    return id;
}

static int CompareByScreenOrder(const void* a, const void* b)
{
    const int* x = (const int*)a;
    const int* y = (const int*)b;
    return (*x > *y) - (*x < *y);
}

// The configurations with none of desired's buffers missing, in screen order, into a new array of
// *count entries (freed by the caller); null when there are none, the server was asked in vain or
// the short list cannot be told to give the full walk's choice. Mesa checks a configuration handle
// against its whole list on every attribute read, so reading only these saves most of the walk.
// Every configuration the full walk could choose is on the list: the server is asked only for what
// the walk requires (a double-buffered RGBA window configuration) and for at least one bit of each
// buffer desired, plus the desired aux buffers; anything else is left to the server's defaults of
// "don't care", except the plane level, which stays the main plane. With samples desired a
// configuration without them only counts one more missing buffer, so that case walks everything.
static GLXFBConfig* GetCandidateFBConfigs(const _GLFWfbconfig* desired, const GLXFBConfig* all, int available,
                                          int* count)
{
    *count = 0;
    if (desired->samples > 0)
        return 0;
    const int attribs[] = { GLX_DOUBLEBUFFER, True,
                            GLX_RENDER_TYPE, GLX_RGBA_BIT,
                            GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                            GLX_X_RENDERABLE, (int)GLX_DONT_CARE,
                            GLX_X_VISUAL_TYPE, (int)GLX_DONT_CARE,
                            GLX_CONFIG_CAVEAT, (int)GLX_DONT_CARE,
                            GLX_TRANSPARENT_TYPE, (int)GLX_DONT_CARE,
                            GLX_STEREO, desired->stereo > 0 ? True : (int)GLX_DONT_CARE,
                            GLX_ALPHA_SIZE, desired->alphaBits > 0 ? 1 : 0,
                            GLX_DEPTH_SIZE, desired->depthBits > 0 ? 1 : 0,
                            GLX_STENCIL_SIZE, desired->stencilBits > 0 ? 1 : 0,
                            GLX_AUX_BUFFERS, desired->auxBuffers,
                            None };
    int found = 0;
    GLXFBConfig* chosen = glXChooseFBConfig(_glfwLibrary.display, _glfwWin.screen, attribs, &found);
    if (!chosen || found <= 0)
    {
        if (chosen)
            XFree(chosen);
        return 0;
    }
    // The walk keeps the first of equally close configurations: the candidates go in screen order.
    int* order = (int*)malloc((size_t)found * sizeof(int));
    GLXFBConfig* result = (GLXFBConfig*)malloc((size_t)found * sizeof(GLXFBConfig));
    int ok = order && result;
    for (int i = 0; ok && i < found; ++i)
    {
        order[i] = -1;
        for (int k = 0; k < available && order[i] < 0; ++k)
        {
            if (all[k] == chosen[i])
                order[i] = k;
        }
        ok = order[i] >= 0;
    }
    if (ok)
    {
        qsort(order, (size_t)found, sizeof(int), CompareByScreenOrder);
        for (int i = 0; i < found; ++i)
            result[i] = all[order[i]];
        *count = found;
    }
    else
    {
        free(result);
        result = 0;
    }
    free(order);
    XFree(chosen);
    return result;
}

int _glfwX11ChooseFBConfigID(const _GLFWfbconfig* desired, int fullWalk)
{
    GLXFBConfig* all = 0;
    int available = 0;
    if (!GetAllFBConfigs(&all, &available))
        return 0;
    int id = 0;
    int count = 0;
    GLXFBConfig* candidates = fullWalk ? 0 : GetCandidateFBConfigs(desired, all, available, &count);
    if (candidates)
    {
        id = ChooseAmong(desired, candidates, count);
        free(candidates);
    }
    // No usable candidate: the walk over everything decides (and fails the same way).
    if (!id)
        id = ChooseAmong(desired, all, available);
    XFree(all);
    return id;
}

// The configuration with this id, or null; the caller frees the returned list with XFree.
static GLXFBConfig* FindFBConfig(int id)
{
    const int attribs[] = { GLX_FBCONFIG_ID, id, None };
    int count = 0;
    GLXFBConfig* config = glXChooseFBConfig(_glfwLibrary.display, _glfwWin.screen, attribs, &count);
    if (config && count <= 0)
    {
        XFree(config);
        return 0;
    }
    return config;
}

static int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The handler the window's own one passes every other error on to (Xlib's default ends the process).
static XErrorHandler g_PreviousErrorHandler = 0;

// Requests sent before the window's destruction by another client was seen (a frame being presented,
// a pointer query) fail once it is gone: that says the window is gone, nothing worse. DestroyNotify
// follows and makes it a close request.
static int HandleWindowXError(Display* display, XErrorEvent* error)
{
    if (_glfwWin.window && error->resourceid == _glfwWin.window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
    {
        _glfwWin.destroyed = 1;
        return 0;
    }
    return g_PreviousErrorHandler ? g_PreviousErrorHandler(display, error) : 0;
}

static int CreateContext(const _GLFWwndconfig* wndconfig, int fbconfigID)
{
    GLXFBConfig* fbconfig = FindFBConfig(fbconfigID);
    if (!fbconfig)
    {
        fprintf(stderr, "Unable to retrieve the selected GLXFBConfig\n");
        return 0;
    }
    _glfwWin.visual = glXGetVisualFromFBConfig(_glfwLibrary.display, *fbconfig);
    if (!_glfwWin.visual)
    {
        XFree(fbconfig);
        fprintf(stderr, "Unable to retrieve visual for GLXFBconfig\n");
        return 0;
    }

    if (_glfwWin.has_GLX_ARB_create_context)
    {
        int attribs[32];
        int n = 0;
        if (wndconfig->glMajor != 1 || wndconfig->glMinor != 0)
        {
            attribs[n++] = GLX_CONTEXT_MAJOR_VERSION_ARB;
            attribs[n++] = wndconfig->glMajor;
            attribs[n++] = GLX_CONTEXT_MINOR_VERSION_ARB;
            attribs[n++] = wndconfig->glMinor;
        }
        if (wndconfig->glForward || wndconfig->glDebug)
        {
            int flags = 0;
            if (wndconfig->glForward)
                flags |= 2; // forward compatible
            if (wndconfig->glDebug)
                flags |= 1; // debug
            attribs[n++] = GLX_CONTEXT_FLAGS_ARB;
            attribs[n++] = flags;
        }
        if (wndconfig->glProfile)
        {
            if (!_glfwWin.has_GLX_ARB_create_context_profile)
            {
                XFree(fbconfig);
                fprintf(stderr, "OpenGL profile requested but GLX_ARB_create_context_profile is unavailable\n");
                return 0;
            }
            attribs[n++] = GLX_CONTEXT_PROFILE_MASK_ARB;
            attribs[n++] = wndconfig->glProfile == GLFW_OPENGL_CORE_PROFILE ? 1 : 2;
        }
        attribs[n++] = 0;
        attribs[n++] = 0;

        // A version the driver cannot give raises an X error; the call then returns no context.
        XSync(_glfwLibrary.display, False);
        XErrorHandler previous = XSetErrorHandler(IgnoreXError);
        _glfwWin.context = _glfwWin.CreateContextAttribsARB(_glfwLibrary.display, *fbconfig, 0, True, attribs);
        if (_glfwWin.context)
            _glfwWin.aux_context =
                _glfwWin.CreateContextAttribsARB(_glfwLibrary.display, *fbconfig, _glfwWin.context, True, attribs);
        XSync(_glfwLibrary.display, False);
        XSetErrorHandler(previous);
    }
    else
    {
        _glfwWin.context = glXCreateNewContext(_glfwLibrary.display, *fbconfig, GLX_RGBA_TYPE, 0, True);
        if (_glfwWin.context)
            _glfwWin.aux_context =
                glXCreateNewContext(_glfwLibrary.display, *fbconfig, GLX_RGBA_TYPE, _glfwWin.context, True);
    }
    XFree(fbconfig);

    if (!_glfwWin.context)
    {
        fprintf(stderr, "Unable to create OpenGL context\n");
        return 0;
    }
    _glfwWin.fbconfigID = fbconfigID;
    return 1;
}

// Reads a whole property of `window`; the count of items of the asked type, 0 when absent or of
// another type. The caller frees *value with XFree.
static unsigned long GetWindowProperty(Window window, Atom property, Atom type, unsigned char** value)
{
    Atom actualType;
    int actualFormat;
    unsigned long itemCount, bytesAfter;
    *value = 0;
    if (XGetWindowProperty(_glfwLibrary.display, window, property, 0, LONG_MAX, False, type, &actualType,
                           &actualFormat, &itemCount, &bytesAfter, value) != Success)
        return 0;
    if (actualType != type)
    {
        if (*value)
            XFree(*value);
        *value = 0;
        return 0;
    }
    return itemCount;
}

// The atom named `name` when it is in the window manager's supported list, else None.
static Atom GetSupportedAtom(const Atom* supported, unsigned long count, const char* name)
{
    Atom atom = XInternAtom(_glfwLibrary.display, name, True);
    for (unsigned long i = 0; atom != None && i < count; ++i)
    {
        if (supported[i] == atom)
            return atom;
    }
    return None;
}

static void CheckForEWMH()
{
    _glfwWin.hasEWMH = 0;
    Display* display = _glfwLibrary.display;
    Atom supportingWmCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    Atom wmSupported = XInternAtom(display, "_NET_SUPPORTED", True);
    if (supportingWmCheck == None || wmSupported == None)
        return;

    // The window manager names a child window of its own, which names itself in turn.
    Window* windowFromRoot = 0;
    if (GetWindowProperty(_glfwWin.root, supportingWmCheck, XA_WINDOW, (unsigned char**)&windowFromRoot) != 1)
    {
        if (windowFromRoot)
            XFree(windowFromRoot);
        return;
    }
    Window* windowFromChild = 0;
    if (GetWindowProperty(*windowFromRoot, supportingWmCheck, XA_WINDOW, (unsigned char**)&windowFromChild) != 1)
    {
        XFree(windowFromRoot);
        if (windowFromChild)
            XFree(windowFromChild);
        return;
    }
    bool same = *windowFromRoot == *windowFromChild;
    XFree(windowFromRoot);
    XFree(windowFromChild);
    if (!same)
        return;

    Atom* supported = 0;
    unsigned long count = GetWindowProperty(_glfwWin.root, wmSupported, XA_ATOM, (unsigned char**)&supported);
    _glfwWin.wmState = GetSupportedAtom(supported, count, "_NET_WM_STATE");
    _glfwWin.wmStateFullscreen = GetSupportedAtom(supported, count, "_NET_WM_STATE_FULLSCREEN");
    _glfwWin.wmPing = GetSupportedAtom(supported, count, "_NET_WM_PING");
    _glfwWin.wmActiveWindow = GetSupportedAtom(supported, count, "_NET_ACTIVE_WINDOW");
    if (supported)
        XFree(supported);
    _glfwWin.hasEWMH = 1;
}

// The file name part of the running executable, or "zvengine".
static void GetClassName(char* name, size_t size)
{
    char path[1024];
    memset(path, 0, sizeof(path));
    const char* result = "zvengine";
    if (readlink("/proc/self/exe", path, sizeof(path) - 1) > 0)
    {
        const char* slash = strrchr(path, '/');
        result = slash ? slash + 1 : path;
    }
    snprintf(name, size, "%s", result);
}

static Bool IsMapNotify(Display*, XEvent* event, XPointer arg)
{
    return event->type == MapNotify && event->xmap.window == *(Window*)arg;
}

static int CreateWindow()
{
    Display* display = _glfwLibrary.display;
    _glfwWin.colormap = XCreateColormap(display, _glfwWin.root, _glfwWin.visual->visual, AllocNone);

    XSetWindowAttributes wa;
    memset(&wa, 0, sizeof(wa));
    wa.border_pixel = 0;
    wa.colormap = _glfwWin.colormap;
    wa.event_mask = WINDOW_EVENT_MASK;
    unsigned long mask = CWBorderPixel | CWColormap | CWEventMask;
    if (!_glfwWin.fullscreen)
    {
        wa.background_pixel = BlackPixel(display, _glfwWin.screen);
        mask |= CWBackPixel;
    }
    _glfwWin.window = XCreateWindow(display, _glfwWin.root, 0, 0, (unsigned int)_glfwWin.width,
                                    (unsigned int)_glfwWin.height, 0, _glfwWin.visual->depth, InputOutput,
                                    _glfwWin.visual->visual, mask, &wa);
    if (!_glfwWin.window)
    {
        _glfwPlatformCloseWindow();
        return 0;
    }

    // The window's own size: with no window manager no configure event ever reports it.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, _glfwWin.window, &attributes))
    {
        _glfwWin.width = attributes.width;
        _glfwWin.height = attributes.height;
    }

    CheckForEWMH();
    if (_glfwWin.fullscreen && !_glfwWin.hasEWMH)
    {
        XSetWindowAttributes override;
        override.override_redirect = True;
        XChangeWindowAttributes(display, _glfwWin.window, CWOverrideRedirect, &override);
        _glfwWin.overrideRedirect = 1;
    }

    _glfwWin.wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom protocols[2];
    int protocolCount = 0;
    protocols[protocolCount++] = _glfwWin.wmDeleteWindow;
    if (_glfwWin.wmPing != None)
        protocols[protocolCount++] = _glfwWin.wmPing;
    XSetWMProtocols(display, _glfwWin.window, protocols, protocolCount);

    XWMHints* hints = XAllocWMHints();
    if (!hints)
    {
        _glfwPlatformCloseWindow();
        return 0;
    }
    hints->flags = StateHint;
    hints->initial_state = NormalState;
    XSetWMHints(display, _glfwWin.window, hints);
    XFree(hints);

    XSizeHints* sizeHints = XAllocSizeHints();
    if (!sizeHints)
    {
        _glfwPlatformCloseWindow();
        return 0;
    }
    sizeHints->flags = 0;
    if (_glfwWin.windowNoResize && !_glfwWin.fullscreen)
    {
        sizeHints->flags |= PMinSize | PMaxSize;
        sizeHints->min_width = sizeHints->max_width = _glfwWin.width;
        sizeHints->min_height = sizeHints->max_height = _glfwWin.height;
    }
    XSetWMNormalHints(display, _glfwWin.window, sizeHints);
    XFree(sizeHints);

    char className[1024];
    GetClassName(className, sizeof(className));
    XClassHint* classHint = XAllocClassHint();
    if (classHint)
    {
        classHint->res_name = className;
        classHint->res_class = className;
        XSetClassHint(display, _glfwWin.window, classHint);
        XFree(classHint);
    }

    _glfwPlatformSetWindowTitle("");
    XMapWindow(display, _glfwWin.window);
    XEvent event;
    XPeekIfEvent(display, &event, IsMapNotify, (XPointer)&_glfwWin.window);
    return 1;
}

static Cursor CreateInvisibleCursor()
{
    Display* display = _glfwLibrary.display;
    Pixmap pixmap = XCreatePixmap(display, _glfwWin.root, 1, 1, 1);
    XGCValues values;
    values.function = GXclear;
    GC gc = XCreateGC(display, pixmap, GCFunction, &values);
    XFillRectangle(display, pixmap, gc, 0, 0, 1, 1);
    XFreeGC(display, gc);
    XColor black;
    memset(&black, 0, sizeof(black));
    Cursor cursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
    XFreePixmap(display, pixmap);
    return cursor;
}

int _glfwPlatformOpenWindow(int width, int height, const _GLFWwndconfig* wndconfig, const _GLFWfbconfig* fbconfig)
{
    Display* display = _glfwLibrary.display;
    _glfwWin.visual = 0;
    _glfwWin.colormap = 0;
    _glfwWin.context = 0;
    _glfwWin.aux_context = 0;
    _glfwWin.window = 0;
    _glfwWin.pointerGrabbed = 0;
    _glfwWin.pointerHidden = 0;
    _glfwWin.keyboardGrabbed = 0;
    _glfwWin.overrideRedirect = 0;
    _glfwWin.FS.modeChanged = 0;
    _glfwWin.Saver.changed = 0;
    _glfwWin.wmDeleteWindow = _glfwWin.wmPing = _glfwWin.wmState = None;
    _glfwWin.wmStateFullscreen = _glfwWin.wmActiveWindow = None;
    _glfwWin.refreshRate = wndconfig->refreshRate;
    _glfwWin.windowNoResize = wndconfig->windowNoResize;
    _glfwWin.clientAPI = wndconfig->clientAPI;
    _glfwWin.screen = DefaultScreen(display);
    _glfwWin.root = RootWindow(display, _glfwWin.screen);
    _glfwWin.cursor = CreateInvisibleCursor();

    if (_glfwWin.clientAPI)
    {
        if (IsGLXExtensionSupported("GLX_SGI_swap_control"))
        {
            _glfwWin.SwapIntervalSGI = (PFNGLFWSWAPINTERVALSGI)GetProcAddress("glXSwapIntervalSGI");
            _glfwWin.has_GLX_SGI_swap_control = _glfwWin.SwapIntervalSGI != 0;
        }
        _glfwWin.has_GLX_ARB_multisample = IsGLXExtensionSupported("GLX_ARB_multisample");
        if (IsGLXExtensionSupported("GLX_ARB_create_context"))
        {
            _glfwWin.CreateContextAttribsARB =
                (PFNGLFWCREATECONTEXTATTRIBSARB)GetProcAddress("glXCreateContextAttribsARB");
            _glfwWin.has_GLX_ARB_create_context = _glfwWin.CreateContextAttribsARB != 0;
        }
        _glfwWin.has_GLX_ARB_create_context_profile = IsGLXExtensionSupported("GLX_ARB_create_context_profile");

        int id = _glfwX11ChooseFBConfigID(fbconfig, 0);
        if (!id)
            return 0;
        if (!CreateContext(wndconfig, id))
            return 0;
    }
    else
    {
        // No context: the screen's default visual at the root depth.
        XVisualInfo templ;
        memset(&templ, 0, sizeof(templ));
        templ.visualid = XVisualIDFromVisual(DefaultVisual(display, _glfwWin.screen));
        templ.screen = _glfwWin.screen;
        int count = 0;
        _glfwWin.visual = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &templ, &count);
        if (!_glfwWin.visual)
            return 0;
    }

    if (!CreateWindow())
        return 0;
    g_PreviousErrorHandler = XSetErrorHandler(HandleWindowXError);
    if (_glfwWin.fullscreen)
        _glfwEnterFullscreen();

    _glfwPlatformPollEvents();
    _glfwX11QueryPointer(&_glfwInput.MousePosX, &_glfwInput.MousePosY);
    // The queried position is the last one the window system reported: a motion back to where the
    // pointer was under an earlier window must not pass for the echo of a warp.
    _glfwInput.CursorPosX = _glfwInput.MousePosX;
    _glfwInput.CursorPosY = _glfwInput.MousePosY;

    if (_glfwWin.clientAPI)
        glXMakeCurrent(display, _glfwWin.window, _glfwWin.context);
    return 1;
}

void _glfwPlatformCloseWindow()
{
    Display* display = _glfwLibrary.display;
    if (!display)
        return;
    if (_glfwWin.fullscreen)
        _glfwLeaveFullscreen();
    if (_glfwLibrary.processEnding)
    {
        // The server destroys the window, its colormap and cursor and the GL contexts' drawables when
        // the connection closes; tearing the contexts down here (the software rasteriser's buffers and
        // threads among them) would only delay the exit. Pending requests still go out.
        XFlush(display);
        return;
    }
    if (_glfwWin.aux_context)
    {
        glXDestroyContext(display, _glfwWin.aux_context);
        _glfwWin.aux_context = 0;
    }
    if (_glfwWin.context)
    {
        glXMakeCurrent(display, None, 0);
        glXDestroyContext(display, _glfwWin.context);
        _glfwWin.context = 0;
    }
    if (_glfwWin.visual)
    {
        XFree(_glfwWin.visual);
        _glfwWin.visual = 0;
    }
    if (_glfwWin.window)
    {
        if (!_glfwWin.destroyed)
        {
            XUnmapWindow(display, _glfwWin.window);
            XDestroyWindow(display, _glfwWin.window);
        }
        // Errors of requests on the window still in flight reach the window's handler until here.
        XSync(display, False);
        XSetErrorHandler(g_PreviousErrorHandler);
        g_PreviousErrorHandler = 0;
        _glfwWin.window = 0;
    }
    _glfwWin.destroyed = 0;
    if (_glfwWin.colormap)
    {
        XFreeColormap(display, _glfwWin.colormap);
        _glfwWin.colormap = 0;
    }
    if (_glfwWin.cursor)
    {
        XFreeCursor(display, _glfwWin.cursor);
        _glfwWin.cursor = 0;
    }
    XFlush(display);
}

// One window event; input events go to x11_input.cpp. Returns 1 when the window asked to close.
static int ProcessEvent(XEvent* event)
{
    if (_glfwX11ProcessInputEvent(event))
        return 0;
    switch (event->type)
    {
    case FocusIn:
        _glfwWin.active = 1;
        if (_glfwWin.windowFocusCallback)
            _glfwWin.windowFocusCallback(1);
        if (_glfwWin.mouseLock)
            _glfwPlatformHideMouseCursor();
        break;
    case FocusOut:
        _glfwWin.active = 0;
        _glfwInputDeactivation();
        if (_glfwWin.windowFocusCallback)
            _glfwWin.windowFocusCallback(0);
        if (_glfwWin.mouseLock)
            _glfwPlatformShowMouseCursor();
        break;
    case Expose:
        if (_glfwWin.windowRefreshCallback)
            _glfwWin.windowRefreshCallback();
        break;
    case UnmapNotify:
        _glfwWin.iconified = 1;
        if (_glfwWin.windowIconifyCallback)
            _glfwWin.windowIconifyCallback(1);
        break;
    case MapNotify:
        _glfwWin.iconified = 0;
        if (_glfwWin.windowIconifyCallback)
            _glfwWin.windowIconifyCallback(0);
        break;
    case ConfigureNotify:
        if (event->xconfigure.width != _glfwWin.width || event->xconfigure.height != _glfwWin.height)
        {
            _glfwWin.width = event->xconfigure.width;
            _glfwWin.height = event->xconfigure.height;
            if (_glfwWin.windowSizeCallback)
                _glfwWin.windowSizeCallback(_glfwWin.width, _glfwWin.height);
        }
        break;
    case DestroyNotify:
        // Another client destroyed the window (a window manager killing it, xdotool windowclose): the
        // game cannot go on without it, so it is a close request like WM_DELETE_WINDOW.
        if (event->xdestroywindow.window != _glfwWin.window)
            break;
        _glfwWin.destroyed = 1;
        return 1;
    case ClientMessage:
        if ((Atom)event->xclient.data.l[0] == _glfwWin.wmDeleteWindow)
            return 1;
        if (_glfwWin.wmPing != None && (Atom)event->xclient.data.l[0] == _glfwWin.wmPing)
        {
            event->xclient.window = _glfwWin.root;
            XSendEvent(_glfwLibrary.display, _glfwWin.root, False,
                       SubstructureNotifyMask | SubstructureRedirectMask, event);
        }
        break;
    default:
        break;
    }
    return 0;
}

void _glfwPlatformPollEvents()
{
    Display* display = _glfwLibrary.display;
    int closeRequested = 0;
    _glfwInput.MouseMoved = 0;
    while (_glfwWin.window && XPending(display))
    {
        XEvent event;
        XNextEvent(display, &event);
        closeRequested |= ProcessEvent(&event);
    }

    // A locked cursor is brought back to the centre so it never reaches the window's edge.
    if (_glfwInput.MouseMoved && _glfwWin.pointerHidden)
        _glfwPlatformSetMouseCursorPos(_glfwWin.width / 2, _glfwWin.height / 2);

    if (closeRequested && _glfwWin.opened)
    {
        int close = _glfwWin.windowCloseCallback ? _glfwWin.windowCloseCallback() : 1;
        if (close)
            glfwCloseWindow();
    }
}

void _glfwPlatformWaitEvents()
{
    XEvent event;
    XNextEvent(_glfwLibrary.display, &event);
    XPutBackEvent(_glfwLibrary.display, &event);
    _glfwPlatformPollEvents();
}

int _glfwPlatformIsWindowGone()
{
    // One round trip: a window that is gone answers BadWindow, which the window's error handler takes
    // as its destruction (the DestroyNotify may still be queued).
    if (!_glfwWin.destroyed && _glfwWin.window)
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(_glfwLibrary.display, _glfwWin.window, &attributes);
        XSync(_glfwLibrary.display, False);
    }
    return _glfwWin.destroyed;
}

void _glfwPlatformSwapBuffers()
{
    if (_glfwWin.clientAPI && !_glfwWin.destroyed)
        glXSwapBuffers(_glfwLibrary.display, _glfwWin.window);
}

void _glfwPlatformSwapInterval(int interval)
{
    if (_glfwWin.has_GLX_SGI_swap_control)
        _glfwWin.SwapIntervalSGI(interval);
}

void _glfwPlatformRefreshWindowParams()
{
    if (!_glfwWin.clientAPI)
        return;
    GLXFBConfig* fbconfig = FindFBConfig(_glfwWin.fbconfigID);
    if (!fbconfig)
    {
        fprintf(stderr, "Cannot find known GLXFBConfig by ID. This cannot happen. Have a nice day.\n");
        abort();
    }
    GLXFBConfig config = *fbconfig;
    _glfwWin.accelerated = 1;
    _glfwWin.redBits = GetFBConfigAttrib(config, GLX_RED_SIZE);
    _glfwWin.greenBits = GetFBConfigAttrib(config, GLX_GREEN_SIZE);
    _glfwWin.blueBits = GetFBConfigAttrib(config, GLX_BLUE_SIZE);
    _glfwWin.alphaBits = GetFBConfigAttrib(config, GLX_ALPHA_SIZE);
    _glfwWin.depthBits = GetFBConfigAttrib(config, GLX_DEPTH_SIZE);
    _glfwWin.stencilBits = GetFBConfigAttrib(config, GLX_STENCIL_SIZE);
    _glfwWin.accumRedBits = GetFBConfigAttrib(config, GLX_ACCUM_RED_SIZE);
    _glfwWin.accumGreenBits = GetFBConfigAttrib(config, GLX_ACCUM_GREEN_SIZE);
    _glfwWin.accumBlueBits = GetFBConfigAttrib(config, GLX_ACCUM_BLUE_SIZE);
    _glfwWin.accumAlphaBits = GetFBConfigAttrib(config, GLX_ACCUM_ALPHA_SIZE);
    _glfwWin.auxBuffers = GetFBConfigAttrib(config, GLX_AUX_BUFFERS);
    _glfwWin.stereo = GetFBConfigAttrib(config, GLX_STEREO) ? 1 : 0;
    _glfwWin.samples = _glfwWin.has_GLX_ARB_multisample ? GetFBConfigAttrib(config, GLX_SAMPLES) : 0;
    _glfwWin.refreshRate = 0;
    XFree(fbconfig);
}

void _glfwPlatformSetWindowTitle(const char* title)
{
    XStoreName(_glfwLibrary.display, _glfwWin.window, title);
    XSetIconName(_glfwLibrary.display, _glfwWin.window, title);
}

void _glfwPlatformSetWindowSize(int width, int height)
{
    Display* display = _glfwLibrary.display;
    if (_glfwWin.fullscreen)
    {
        // Full screen always covers the screen; the (empty) mode change is ordered as for a real one.
        int rate = _glfwWin.refreshRate;
        int mode = _glfwGetClosestVideoMode(_glfwWin.screen, &width, &height, &rate);
        if (width > _glfwWin.width)
        {
            XResizeWindow(display, _glfwWin.window, (unsigned int)width, (unsigned int)height);
            _glfwSetVideoModeMODE(_glfwWin.screen, mode, rate);
        }
        else
        {
            _glfwSetVideoModeMODE(_glfwWin.screen, mode, rate);
            XResizeWindow(display, _glfwWin.window, (unsigned int)width, (unsigned int)height);
        }
        return;
    }
    if (_glfwWin.windowNoResize)
    {
        XSizeHints* hints = XAllocSizeHints();
        if (hints)
        {
            hints->flags = PMinSize | PMaxSize;
            hints->min_width = hints->max_width = width;
            hints->min_height = hints->max_height = height;
            XSetWMNormalHints(display, _glfwWin.window, hints);
            XFree(hints);
        }
    }
    XResizeWindow(display, _glfwWin.window, (unsigned int)width, (unsigned int)height);
}

void _glfwPlatformSetWindowPos(int x, int y)
{
    XMoveWindow(_glfwLibrary.display, _glfwWin.window, x, y);
}

void _glfwPlatformIconifyWindow()
{
    if (_glfwWin.overrideRedirect)
        return;
    XIconifyWindow(_glfwLibrary.display, _glfwWin.window, _glfwWin.screen);
}

void _glfwPlatformRestoreWindow()
{
    if (_glfwWin.overrideRedirect)
        return;
    XMapWindow(_glfwLibrary.display, _glfwWin.window);
}

int _glfwPlatformExtensionSupported(const char* extension)
{
    return IsGLXExtensionSupported(extension);
}

void* _glfwPlatformGetProcAddress(const char* procname)
{
    return GetProcAddress(procname);
}

int _glfwPlatformQueryAuxContext()
{
    return _glfwWin.aux_context != 0;
}

void* _glfwPlatformAcquireAuxContext()
{
    if (!_glfwWin.clientAPI)
        return 0;
    if (!_glfwWin.aux_context)
    {
        fprintf(stderr, "Unable to make OpenGL aux context current, is NULL\n");
        return 0;
    }
    if (!glXMakeCurrent(_glfwLibrary.display, _glfwWin.window, _glfwWin.aux_context))
    {
        fprintf(stderr, "Unable to make OpenGL aux context current, glXMakeCurrent failed\n");
        return 0;
    }
    return _glfwWin.aux_context;
}

void _glfwPlatformUnacquireAuxContext(void* context)
{
    if (!_glfwWin.clientAPI)
        return;
    glXMakeCurrent(_glfwLibrary.display, None, 0);
}
