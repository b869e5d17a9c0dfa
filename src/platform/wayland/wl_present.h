// SPDX-License-Identifier: GPL-3.0-or-later
// wl_present.h -- frames shown on a Wayland window from shared memory (wl_shm), scaled by the
// compositor (wp_viewporter) and paced by its frame callbacks and presentation feedback; and
// the outputs' sizes in pixels
//
// SDL makes the window (its xdg-shell toplevel, its keyboard and pointer); where OpenGL would
// draw in software, no SDL renderer touches the window's surface and the frames go to it from
// here instead: one conversion into a shared buffer per frame, no scaling by the processor.
// Everything of ours lives on an event queue of its own on SDL's connection.
#pragma once
#include <cstdint>

struct wl_display;
struct wl_surface;

// Binds what the connection offers (shared memory, the viewporter, presentation times, the
// outputs). False when the compositor lacks shared memory or the viewporter.
bool WlPresent_Connect(wl_display* display);
// Frames go to this surface from now on (nullptr: none). Needs WlPresent_Connect.
void WlPresent_UseSurface(wl_surface* surface);
// Everything made here is released (the connection stays SDL's). Safe to call twice.
void WlPresent_Release();
bool WlPresent_Connected();

// The output at logical position x, y (the first output when none is there): its current mode
// in pixels and its refresh rate in hertz (0 when not given). False when no output is known.
bool WlPresent_OutputPixels(int x, int y, int* w, int* h, int* hz);
// The same before any window exists (the first start's settings): asked on a connection of its
// own to the compositor of WAYLAND_DISPLAY, closed again at once.
bool WlPresent_ProbeOutputPixels(int x, int y, int* w, int* h);

// The frame's place in a buffer of the window's aspect (the frame centred, black bars where the
// aspects differ), in buffer pixels: the buffer is bw x bh, the frame at fx, fy.
struct WlLayout {
    int bw = 0, bh = 0, fx = 0, fy = 0;
};
WlLayout WlPresent_Layout(int frameW, int frameH, int windowW, int windowH);

// A window point (logical units of a window windowW x windowH) in frame pixels, clamped into
// the frame.
void WlPresent_WindowToFrame(int wx, int wy, int frameW, int frameH, int windowW, int windowH, int* fx,
                             int* fy);

// One frame in the surfaces' layout converted to XRGB8888 pixels (dstStride in pixels).
void WlPresent_Convert(const uint8_t* px, int pitch, int w, int h, int bits, bool is555,
                       const uint32_t lut[256], uint32_t* dst, int dstStride);

// The frame in the surfaces' layout (bits 8 through lut, 16 as 5-5-5 or 5-6-5, 24 as blue,
// green, red bytes, 32 as blue, green, red, unused) shown on a window windowW x windowH
// (logical units). Waits first for the compositor to have taken the previous frame (its frame
// callback, at most about two refresh periods), so frames come at most at the output's rate.
// False when the frame could not be shown (no buffer memory, the connection broke).
bool WlPresent_Show(const uint8_t* px, int pitch, int w, int h, int bits, bool is555, const uint32_t lut[256],
                    int windowW, int windowH);

// The refresh rate the compositor last reported for the surface's output, in hertz; 0 when
// not known yet.
int WlPresent_RefreshHz();
