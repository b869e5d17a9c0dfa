// SPDX-License-Identifier: GPL-3.0-or-later
// host_window_x11.cpp -- the host's window seen through Xlib: the root window and the size of a
// window that another program owns, asked on a connection of our own
#include "platform/host_window.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>

namespace {

Display* g_dpy = nullptr;
bool g_failed = false;  // an X error arrived during the guarded call
bool g_noted = false;   // an X error arrived under HostWindow_CatchErrors's handler

int NoteError(Display*, XErrorEvent*) {
    g_failed = true;
    return 0;
}

int NoteAnyError(Display*, XErrorEvent*) {
    g_noted = true;
    return 0;
}

Display* Connection() {
    if (!g_dpy) g_dpy = XOpenDisplay(nullptr);
    return g_dpy;
}

}  // namespace

uint64_t HostWindow_Root() {
    Display* d = Connection();
    return d ? static_cast<uint64_t>(DefaultRootWindow(d)) : 0;
}

bool HostWindow_Size(uint64_t window, int* w, int* h) {
    Display* d = Connection();
    if (!d || window == 0) return false;
    // The window belongs to someone else and may be gone: its errors are caught here instead
    // of ending the process (the handler is process-wide, so it is only in place meanwhile).
    XSync(d, False);
    g_failed = false;
    XErrorHandler old = XSetErrorHandler(NoteError);
    XWindowAttributes a;
    const Status ok = XGetWindowAttributes(d, static_cast<Window>(window), &a);
    XSync(d, False);
    XSetErrorHandler(old);
    if (!ok || g_failed || a.width <= 0 || a.height <= 0) return false;
    *w = a.width;
    *h = a.height;
    return true;
}

void HostWindow_CatchErrors() { XSetErrorHandler(NoteAnyError); }

bool HostWindow_TakeErrors() {
    const bool seen = g_noted;
    g_noted = false;
    return seen;
}

void HostWindow_Close() {
    if (g_dpy) XCloseDisplay(g_dpy);
    g_dpy = nullptr;
}

#else  // built without X11: no host window can be reached

uint64_t HostWindow_Root() { return 0; }
bool HostWindow_Size(uint64_t, int*, int*) { return false; }
void HostWindow_CatchErrors() {}
bool HostWindow_TakeErrors() { return false; }
void HostWindow_Close() {}

#endif
