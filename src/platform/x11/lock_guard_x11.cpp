// SPDX-License-Identifier: GPL-3.0-or-later
// lock_guard_x11.cpp -- the full-screen window kept in front through Xlib: structure and
// visibility events of the window and of the root window's children, read on a connection of
// our own, each answered with the request that puts the window back (raise, map, move and resize,
// reparent to the root); the display's lock claimed as an X selection
#include "platform/lock_guard.h"

#if KYVEL_HAVE_X11
#include <X11/Xlib.h>

#include <cstdio>

namespace {

struct Guard {
    Display* d = nullptr;
    Window root = 0;
    Window win = 0;  // the watched window; 0 = none
    bool locked = false;
    Window owner = 0;                    // the claim's selection owner (an unmapped input-only window)
    bool bCheckAll = true;               // the first step looks at everything whatever the events said
    int ax = 0, ay = 0, aw = 0, ah = 0;  // the area to cover; aw <= 0: the whole screen
};
Guard g;

Display* Connection() {
    if (!g.d) {
        g.d = XOpenDisplay(nullptr);
        if (g.d) g.root = DefaultRootWindow(g.d);
    }
    return g.d;
}

// Another viewable window stacked above ours among the root's children.
bool Covered() {
    Window r = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(g.d, g.root, &r, &parent, &kids, &n)) return false;
    bool above = false;
    for (unsigned i = n; i-- > 0;) {
        if (kids[i] == g.win) break;
        XWindowAttributes a;
        if (XGetWindowAttributes(g.d, kids[i], &a) && a.map_state == IsViewable && a.c_class == InputOutput) {
            above = true;
            break;
        }
    }
    if (kids) XFree(kids);
    return above;
}

// Puts the window over its area (the whole screen unless set), a direct child of the root,
// without a border. True when something had to change.
bool Cover() {
    XWindowAttributes ra, wa;
    if (!XGetWindowAttributes(g.d, g.root, &ra) || !XGetWindowAttributes(g.d, g.win, &wa)) return false;
    if (g.aw > 0 && g.ah > 0) {
        ra.x = g.ax, ra.y = g.ay, ra.width = g.aw, ra.height = g.ah;
    } else {
        ra.x = ra.y = 0;
    }
    Window r = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(g.d, g.win, &r, &parent, &kids, &n) && kids) XFree(kids);
    if (g.locked && parent != 0 && parent != g.root) {
        // Taken into another program's window, which could hide it: back to the root.
        XReparentWindow(g.d, g.win, g.root, 0, 0);
        return true;
    }
    if (parent != g.root) return false;  // a window manager's frame: the manager places it
    if (wa.x == ra.x && wa.y == ra.y && wa.width == ra.width && wa.height == ra.height &&
        wa.border_width == 0)
        return false;
    XWindowChanges c = {};
    c.x = ra.x;
    c.y = ra.y;
    c.width = ra.width;
    c.height = ra.height;
    c.border_width = 0;
    XConfigureWindow(g.d, g.win, CWX | CWY | CWWidth | CWHeight | CWBorderWidth, &c);
    return true;
}

}  // namespace

bool LockGuard_Claim(std::string* why) {
    Display* d = Connection();
    if (!d) return true;  // no X display: nothing to share it with
    if (g.owner) return true;
    char name[48];
    std::snprintf(name, sizeof name, "_KYVEL_SCREEN_LOCK_S%d", DefaultScreen(d));
    const Atom sel = XInternAtom(d, name, False);
    XSetWindowAttributes a = {};
    a.override_redirect = True;
    const Window w =
        XCreateWindow(d, g.root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWOverrideRedirect, &a);
    // Asked and taken as one step: two runs starting together cannot both find it free.
    XGrabServer(d);
    const Window holder = XGetSelectionOwner(d, sel);
    if (holder == None) XSetSelectionOwner(d, sel, w, CurrentTime);
    XUngrabServer(d);
    XSync(d, False);
    if (holder != None || XGetSelectionOwner(d, sel) != w) {
        XDestroyWindow(d, w);
        XSync(d, False);
        *why = "another kyvel already locks this screen";
        return false;
    }
    g.owner = w;
    return true;
}

void LockGuard_Watch(uint64_t window, bool locked) {
    Display* d = Connection();
    if (!d) return;
    if (g.win) XSelectInput(d, g.win, NoEventMask);
    g.win = static_cast<Window>(window);
    g.locked = locked;
    g.bCheckAll = true;
    XSelectInput(d, g.root, StructureNotifyMask | (locked ? SubstructureNotifyMask : 0));
    if (g.win) XSelectInput(d, g.win, StructureNotifyMask | (locked ? VisibilityChangeMask : 0));
    XSync(d, False);
}

void LockGuard_SetArea(int x, int y, int w, int h) {
    if (x == g.ax && y == g.ay && w == g.aw && h == g.ah) return;
    g.ax = x, g.ay = y, g.aw = w, g.ah = h;
    g.bCheckAll = true;
}

unsigned LockGuard_Step() {
    if (!g.d || !g.win) return kGuardNothing;
    bool cover = g.bCheckAll, raise = g.bCheckAll && g.locked, map = false, gone = false;
    g.bCheckAll = false;
    while (XPending(g.d)) {
        XEvent e;
        XNextEvent(g.d, &e);
        switch (e.type) {
            case ConfigureNotify:
                // The root's own: the screen changed size. Ours: moved, resized or restacked.
                // Another window's: it may now be above ours.
                if (e.xconfigure.window == g.root || e.xconfigure.window == g.win) cover = true;
                raise = raise || g.locked;
                break;
            case MapNotify:
            case CirculateNotify: raise = raise || (g.locked && e.xany.window != g.win); break;
            case VisibilityNotify:
                raise = raise || (g.locked && e.xvisibility.state != VisibilityUnobscured);
                break;
            case UnmapNotify: map = map || (g.locked && e.xunmap.window == g.win); break;
            case ReparentNotify: cover = cover || e.xreparent.window == g.win; break;
            case DestroyNotify: gone = gone || e.xdestroywindow.window == g.win; break;
            default: break;
        }
    }
    if (gone) {
        g.win = 0;
        return kGuardGone;
    }
    unsigned seen = kGuardNothing;
    if (map) {
        XMapRaised(g.d, g.win);
        seen |= kGuardRegrab | kGuardRepaint;
    }
    if (cover && Cover()) seen |= kGuardRepaint;
    if (raise && Covered()) {
        XRaiseWindow(g.d, g.win);
        seen |= kGuardRepaint;
    }
    XFlush(g.d);
    return seen;
}

void LockGuard_End() {
    if (g.d) XCloseDisplay(g.d);
    g = Guard{};
}

#else  // built without X11: nothing to watch

bool LockGuard_Claim(std::string*) { return true; }
void LockGuard_Watch(uint64_t, bool) {}
void LockGuard_SetArea(int, int, int, int) {}
unsigned LockGuard_Step() { return kGuardNothing; }
void LockGuard_End() {}

#endif
