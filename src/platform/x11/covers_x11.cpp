// SPDX-License-Identifier: GPL-3.0-or-later
// covers_x11.cpp -- black windows over the other X screens of the display, made with Xlib: the
// X server paints their black background itself, so they never show the desktop, not even
// before the first frame
#include "platform/x11/covers_x11.h"

#if KYVEL_HAVE_X11
#include <X11/Xlib.h>

#include <vector>

namespace {

struct X11Covers {
    Display* d = nullptr;
    std::vector<Window> wins;
    std::vector<Cursor> cursors;
};
X11Covers xc;

// A cursor that shows nothing: the pointer is hidden over a cover as over the picture.
Cursor BlankCursor(Display* d, Window w) {
    static const char kNone[1] = {0};
    const Pixmap p = XCreateBitmapFromData(d, w, kNone, 1, 1);
    XColor black = {};
    const Cursor c = XCreatePixmapCursor(d, p, p, &black, &black, 0, 0);
    XFreePixmap(d, p);
    return c;
}

}  // namespace

int X11Covers_Open() {
    X11Covers_Close();
    xc.d = XOpenDisplay(nullptr);
    if (!xc.d) return 0;
    const int count = ScreenCount(xc.d);
    for (int s = 0; s < count; ++s) {
        if (s == DefaultScreen(xc.d)) continue;
        XSetWindowAttributes a = {};
        a.background_pixel = BlackPixel(xc.d, s);
        a.override_redirect = True;
        const Window w =
            XCreateWindow(xc.d, RootWindow(xc.d, s), 0, 0, static_cast<unsigned>(DisplayWidth(xc.d, s)),
                          static_cast<unsigned>(DisplayHeight(xc.d, s)), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
        XStoreName(xc.d, w, "Kyvel screensaver");
        const Cursor c = BlankCursor(xc.d, w);
        XDefineCursor(xc.d, w, c);
        XMapRaised(xc.d, w);
        xc.wins.push_back(w);
        xc.cursors.push_back(c);
    }
    XFlush(xc.d);
    if (xc.wins.empty()) X11Covers_Close();
    return static_cast<int>(xc.wins.size());
}

void X11Covers_Raise() {
    if (!xc.d) return;
    for (Window w : xc.wins) XRaiseWindow(xc.d, w);
    XFlush(xc.d);
}

void X11Covers_Close() {
    if (!xc.d) return;
    for (Window w : xc.wins) XDestroyWindow(xc.d, w);
    for (Cursor c : xc.cursors) XFreeCursor(xc.d, c);
    XCloseDisplay(xc.d);
    xc = X11Covers{};
}

#else

int X11Covers_Open() { return 0; }
void X11Covers_Raise() {}
void X11Covers_Close() {}

#endif
