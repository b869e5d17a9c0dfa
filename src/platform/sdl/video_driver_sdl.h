// SPDX-License-Identifier: GPL-3.0-or-later
// video_driver_sdl.h -- which of SDL's video drivers shows the window: native Wayland in a
// Wayland session, X11 otherwise, as the user's settings ask
#pragma once

// What the user asked for and what the session offers, as the choice reads them.
struct VideoDriverAsk {
    const char* kyvelDisplay = nullptr;    // KYVEL_DISPLAY: "wayland", "x11", "auto" or unset
    const char* sdlDriver = nullptr;       // SDL_VIDEODRIVER as set
    const char* waylandDisplay = nullptr;  // WAYLAND_DISPLAY
    bool hostWindow = false;               // drawing into another program's X window
};

// The drivers to try in order, comma-separated ("wayland,x11"), or "" to leave the choice to
// SDL (it then reads SDL_VIDEODRIVER). why gets a line for standard error when the ask was not
// usable.
const char* VideoDriver_Choose(const VideoDriverAsk& ask, const char** why);

// Starts SDL's video with the chosen driver (the next one when a driver does not start).
// hostWindow: the window is an X window, so X11 it is.
bool SdlVideo_Init(bool hostWindow);

// SDL's video runs on its Wayland driver.
bool SdlVideo_IsWayland();

// SDL's video runs on X11 inside a Wayland session (Xwayland): an X grab there holds nothing
// of the compositor's own shortcuts.
bool SdlVideo_X11InsideWayland();
