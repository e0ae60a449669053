/* The least a GL program does before and after its first frames, as the yardstick of start-up time:
 * open the display, make a 1280x720 window with a GL 3.1 context (as the engine asks for), clear and
 * swap two frames, and take everything down again. */
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <stdio.h>

/* The signature of an extension function that is looked up by name at run time, so the program can
   start where it is not offered. */
typedef GLXContext (*CreateContextAttribs)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

int main(void)
{
    Display* display = XOpenDisplay(NULL);
    if (!display)
    {
        fprintf(stderr, "no display\n");
        return 1;
    }
    /* Pairs of attribute and value, closed by None. Sizes such as 24 depth bits are minimums, so a
       configuration with more may come back. */
    static const int config_attribs[] = { GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                          GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                                          GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24,
                                          GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, True, None };
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), config_attribs, &count);
    if (!configs || count == 0)
    {
        fprintf(stderr, "no frame buffer configuration\n");
        return 1;
    }
    /* Window and context both come from configs[0]; glXMakeCurrent needs the two to be compatible. */
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[0]);
    Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes wa;
    /* A window whose visual differs from its parent's needs a colormap and a border pixel of its
       own, or X answers with BadMatch. */
    wa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    wa.event_mask = StructureNotifyMask | ExposureMask;
    wa.border_pixel = 0;
    Window window = XCreateWindow(display, root, 0, 0, 1280, 720, 0, visual->depth, InputOutput, visual->visual,
                                  CWColormap | CWEventMask | CWBorderPixel, &wa);
    XStoreName(display, window, "GLX frames");
    XMapWindow(display, window);

    CreateContextAttribs create = (CreateContextAttribs)glXGetProcAddressARB((const GLubyte*)"glXCreateContextAttribsARB");
    static const int context_attribs[] = { GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 1,
                                           GLX_CONTEXT_FLAGS_ARB, GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB, None };
    /* Without the extension function the context is made the older way, which cannot ask for a
       version. */
    GLXContext context = create ? create(display, configs[0], 0, True, context_attribs)
                                : glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, 0, True);
    if (!context || !glXMakeCurrent(display, window, context))
    {
        fprintf(stderr, "no context\n");
        return 1;
    }
    /* Drawing begins without waiting for an event from the window. */
    for (int frame = 0; frame < 2; ++frame)
    {
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glXSwapBuffers(display, window);
    }
    /* Waits until the GL commands are carried out, so their cost falls within the life of the
       process. */
    glFinish();
    /* A context that is still current is not destroyed until it is released, so it is released
       first. */
    glXMakeCurrent(display, None, NULL);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFree(visual);
    /* Frees the array that glXChooseFBConfig returned; the configurations belong to the display. */
    XFree(configs);
    XCloseDisplay(display);
    return 0;
}
