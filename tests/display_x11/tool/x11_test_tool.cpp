// SPDX-License-Identifier: GPL-3.0-or-later
// x11_test_tool.cpp -- what the X11 display tests need of the X server that no command-line tool
// offers: a plain window made by the test, a window manager's close request (WM_DELETE_WINDOW),
// and whether another program could take the keyboard and the pointer
//   x11_test_tool window WxH   makes and maps a window, prints its id, keeps it until stdin ends
//   x11_test_tool close ID     sends WM_DELETE_WINDOW to window ID (decimal or 0x hex)
//   x11_test_tool grab         grabs the keyboard, then the pointer, on the root window as a
//                              window manager's shortcut would, lets go at once, and prints the
//                              two results ("GrabSuccess GrabSuccess" when nobody holds them);
//                              exit code 0 when both were free, 3 when either was refused
//   x11_test_tool hold         makes and maps a small window and grabs the keyboard on it (as an
//                              open menu does), prints the window's id; lets the grab go when a
//                              line comes on stdin, keeps the window until stdin ends
//   x11_test_tool attack WxH normal|override
//                              makes and maps a window of the colour 0x2468ac (none of the
//                              picture's own), a managed one or one no window manager sees
//                              (override-redirect), prints its id, keeps it until stdin ends
//   x11_test_tool unmap ID     unmaps window ID, as another program may
//   x11_test_tool destroy ID   destroys window ID, as another program may
//   x11_test_tool idle         sets the X server's screen saver to start after 1 s without
//                              input, waits 2.5 s without any, and prints whether it started
//                              ("on") or was held off ("off"); puts the timeout back
//                              ("unknown" in a build without the X screen-saver library)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#ifdef KYVEL_HAVE_XSS
#include <X11/extensions/scrnsaver.h>
#endif

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int MakeWindow(Display* d, const char* size) {
    int w = 0, h = 0;
    if (std::sscanf(size, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return 2;
    const Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0,
                                           BlackPixel(d, DefaultScreen(d)), WhitePixel(d, DefaultScreen(d)));
    XStoreName(d, win, "kyvel test host");
    XMapWindow(d, win);
    XSync(d, False);
    std::printf("%lu\n", static_cast<unsigned long>(win));
    std::fflush(stdout);
    // The window lives until the test closes our standard input.
    char c;
    while (read(0, &c, 1) > 0) {
    }
    XDestroyWindow(d, win);
    XSync(d, False);
    return 0;
}

int Attack(Display* d, const char* size, const char* kind) {
    int w = 0, h = 0;
    if (std::sscanf(size, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return 2;
    XSetWindowAttributes a = {};
    a.background_pixel = 0x2468ac;
    a.override_redirect = std::strcmp(kind, "override") == 0;
    const Window win = XCreateWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0, 24, InputOutput, CopyFromParent,
                                     CWBackPixel | CWOverrideRedirect, &a);
    XStoreName(d, win, "kyvel test attacker");
    XMapRaised(d, win);
    XSync(d, False);
    std::printf("%lu\n", static_cast<unsigned long>(win));
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    XDestroyWindow(d, win);
    XSync(d, False);
    return 0;
}

int IgnoreError(Display*, XErrorEvent*) { return 0; }

int ActOn(Display* d, const char* what, const char* id) {
    const Window win = static_cast<Window>(std::strtoul(id, nullptr, 0));
    XSetErrorHandler(IgnoreError);
    if (!std::strcmp(what, "unmap")) XUnmapWindow(d, win);
    if (!std::strcmp(what, "destroy")) XDestroyWindow(d, win);
    XSync(d, False);
    return 0;
}

int SendClose(Display* d, const char* id) {
    const Window win = static_cast<Window>(std::strtoul(id, nullptr, 0));
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, win, False, NoEventMask, &ev);
    XSync(d, False);
    return 0;
}

const char* GrabStatusName(int status) {
    switch (status) {
        case GrabSuccess: return "GrabSuccess";
        case AlreadyGrabbed: return "AlreadyGrabbed";
        case GrabInvalidTime: return "GrabInvalidTime";
        case GrabNotViewable: return "GrabNotViewable";
        case GrabFrozen: return "GrabFrozen";
        default: return "unknown";
    }
}

int TryGrab(Display* d) {
    const Window root = DefaultRootWindow(d);
    const int kb = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (kb == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
    const int ptr = XGrabPointer(d, root, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                                 GrabModeAsync, None, None, CurrentTime);
    if (ptr == GrabSuccess) XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    std::printf("%s %s\n", GrabStatusName(kb), GrabStatusName(ptr));
    return kb == GrabSuccess && ptr == GrabSuccess ? 0 : 3;
}

int HoldGrab(Display* d) {
    const Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 40, 40, 0,
                                           BlackPixel(d, DefaultScreen(d)), WhitePixel(d, DefaultScreen(d)));
    XStoreName(d, win, "kyvel test menu");
    XMapWindow(d, win);
    XSync(d, False);
    int kb = AlreadyGrabbed;
    for (int i = 0; i < 50 && kb != GrabSuccess; ++i) {  // the window is viewable once mapped
        kb = XGrabKeyboard(d, win, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (kb != GrabSuccess) usleep(20000);
    }
    if (kb != GrabSuccess) return 3;
    XSync(d, False);
    std::printf("%lu\n", static_cast<unsigned long>(win));
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0 && c != '\n') {
    }
    XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    while (read(0, &c, 1) > 0) {
    }
    XDestroyWindow(d, win);
    XSync(d, False);
    return 0;
}

int IdleSaver(Display* d) {
#ifndef KYVEL_HAVE_XSS
    (void)d;
    std::printf("unknown\n");
    return 0;
#else
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(d, &timeout, &interval, &blanking, &exposures);
    XSetScreenSaver(d, 1, 0, DefaultBlanking, DefaultExposures);
    XSync(d, False);
    usleep(2500000);
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    const bool on =
        info && XScreenSaverQueryInfo(d, DefaultRootWindow(d), info) && info->state == ScreenSaverOn;
    XFree(info);
    XSetScreenSaver(d, timeout, interval, blanking, exposures);
    XForceScreenSaver(d, ScreenSaverReset);
    XSync(d, False);
    std::printf("%s\n", on ? "on" : "off");
    return 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const bool grab = argc == 2 && !std::strcmp(argv[1], "grab");
    const bool hold = argc == 2 && !std::strcmp(argv[1], "hold");
    const bool idle = argc == 2 && !std::strcmp(argv[1], "idle");
    const bool attack = argc == 4 && !std::strcmp(argv[1], "attack");
    if (argc != 3 && !grab && !hold && !idle && !attack) {
        std::fprintf(stderr,
                     "usage: x11_test_tool window WxH | attack WxH normal|override | close ID | "
                     "unmap ID | destroy ID | grab | hold | idle\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "x11_test_tool: no X display\n");
        return 1;
    }
    const int rc = grab     ? TryGrab(d)
                   : hold   ? HoldGrab(d)
                   : idle   ? IdleSaver(d)
                   : attack ? Attack(d, argv[2], argv[3])
                   : !std::strcmp(argv[1], "unmap") || !std::strcmp(argv[1], "destroy")
                       ? ActOn(d, argv[1], argv[2])
                   : !std::strcmp(argv[1], "window") ? MakeWindow(d, argv[2])
                   : !std::strcmp(argv[1], "close")  ? SendClose(d, argv[2])
                                                     : 2;
    XCloseDisplay(d);
    return rc;
}
