// SPDX-License-Identifier: GPL-3.0-or-later
// host_window_x11.cpp -- the host's window seen through Xlib: the root window and the size of a
// window that another program owns, asked on a connection of our own
#include "platform/host_window.h"

#if KYVEL_HAVE_X11
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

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

uint64_t HostWindow_MakeVisiblePart(uint64_t host, long long maxPixels, int* w, int* h) {
    Display* d = Connection();
    if (!d || host == 0) return 0;
    XSync(d, False);
    g_failed = false;
    XErrorHandler old = XSetErrorHandler(NoteError);
    const Window hw = static_cast<Window>(host);
    XWindowAttributes a;
    int rx = 0, ry = 0;
    Window child = 0;
    Window part = 0;
    if (XGetWindowAttributes(d, hw, &a) &&
        XTranslateCoordinates(d, hw, DefaultRootWindow(d), 0, 0, &rx, &ry, &child)) {
        // The host's rectangle cut to the screen's, in the host's own coordinates.
        const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
        int x0 = rx < 0 ? -rx : 0, y0 = ry < 0 ? -ry : 0;
        int x1 = sw - rx < a.width ? sw - rx : a.width, y1 = sh - ry < a.height ? sh - ry : a.height;
        if (x1 <= x0 || y1 <= y0) {  // off the screen: a screen-sized corner, never seen anyway
            x0 = y0 = 0;
            x1 = sw < a.width ? sw : a.width;
            y1 = sh < a.height ? sh : a.height;
        }
        const double pixels = static_cast<double>(x1 - x0) * (y1 - y0);
        if (maxPixels > 0 && pixels > static_cast<double>(maxPixels)) {
            const double f = std::sqrt(static_cast<double>(maxPixels) / pixels);
            const int pw = std::max(1, static_cast<int>((x1 - x0) * f));
            const int ph = std::max(1, static_cast<int>((y1 - y0) * f));
            x0 += (x1 - x0 - pw) / 2;
            y0 += (y1 - y0 - ph) / 2;
            x1 = x0 + pw;
            y1 = y0 + ph;
        }
        part =
            XCreateSimpleWindow(d, hw, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                                0, BlackPixel(d, DefaultScreen(d)), BlackPixel(d, DefaultScreen(d)));
        XMapWindow(d, part);
        *w = x1 - x0;
        *h = y1 - y0;
    }
    XSync(d, False);
    XSetErrorHandler(old);
    if (g_failed && part) {
        XDestroyWindow(d, part);
        XSync(d, False);
        part = 0;
    }
    return g_failed ? 0 : static_cast<uint64_t>(part);
}

void HostWindow_DropPart(uint64_t part) {
    if (!g_dpy || part == 0) return;
    XDestroyWindow(g_dpy, static_cast<Window>(part));
    XSync(g_dpy, False);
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
uint64_t HostWindow_MakeVisiblePart(uint64_t, long long, int*, int*) { return 0; }
void HostWindow_DropPart(uint64_t) {}
void HostWindow_CatchErrors() {}
bool HostWindow_TakeErrors() { return false; }
void HostWindow_Close() {}

#endif
