// What the X11 sources of the window layer share beyond glfw_private.h.
#ifndef GLFW_X11_X11_PLATFORM_H
#define GLFW_X11_X11_PLATFORM_H

#include "glfw/glfw_private.h"

// Input events of one poll (x11_input.cpp): returns 1 when the event was an input event.
int  _glfwX11ProcessInputEvent(XEvent* event);

// The pointer position relative to the window, from the server.
void _glfwX11QueryPointer(int* x, int* y);

#endif
