// SPDX-License-Identifier: GPL-3.0-or-later
// host_window.h -- the window a screen-saver host gives us to draw in (xscreensaver's window,
// the root window, a preview pane): looked at through the X server, never drawn by these calls.
// One backend, x11/host_window_x11.cpp; without X11 every query fails.
#pragma once
#include <cstdint>

// The root window of the default screen of $DISPLAY; 0 without an X display. Used by --root
// when the host names no window.
uint64_t HostWindow_Root();

// The window's current size in pixels. False when it does not exist (any more) or there is no
// X display. Called by the SDL display backend to follow the window's size.
bool HostWindow_Size(uint64_t window, int* w, int* h);

// From now on X errors of the whole process are noted instead of ending it: the host may
// destroy its window while a picture is on its way (it does so when the saver stops). Called
// by the SDL display backend once SDL's video is up.
void HostWindow_CatchErrors();

// True once an X error was noted since the last call (the window is then looked at again).
bool HostWindow_TakeErrors();

// A window of our own inside the host's window over the part of it that the screen shows, for
// a host's window far larger than the screen (nothing beyond the screen is ever seen, and a
// picture the window's full size would take gigabytes); where even that part has more than
// maxPixels, a centred part of its aspect with maxPixels. Its size goes to w x h; 0 when it
// cannot be made. HostWindow_DropPart destroys it (0: nothing).
uint64_t HostWindow_MakeVisiblePart(uint64_t host, long long maxPixels, int* w, int* h);
void HostWindow_DropPart(uint64_t part);

// Closes the connection to the X server (display release; tests).
void HostWindow_Close();
