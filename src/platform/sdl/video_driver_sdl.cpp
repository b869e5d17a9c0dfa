// SPDX-License-Identifier: GPL-3.0-or-later
// video_driver_sdl.cpp -- SDL's video driver chosen for the session: native Wayland where a
// Wayland compositor runs, X11 otherwise; KYVEL_DISPLAY, then SDL_VIDEODRIVER, decide first
#include "platform/sdl/video_driver_sdl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* VideoDriver_Choose(const VideoDriverAsk& ask, const char** why) {
    *why = nullptr;
    // Another program's window is an X window.
    if (ask.hostWindow) return "x11";
    const char* mine = ask.kyvelDisplay;
    if (mine && *mine && std::strcmp(mine, "auto") != 0) {
        if (!std::strcmp(mine, "wayland")) return "wayland";
        if (!std::strcmp(mine, "x11")) return "x11";
        *why = "kyvel: KYVEL_DISPLAY must be wayland, x11 or auto; taken as auto";
    }
    if (ask.sdlDriver && *ask.sdlDriver) return "";
    // SDL 2 itself tries X11 first, and Xwayland then stands between the program and the
    // compositor: its idle inhibit, its keyboard and the compositor's scale are lost there.
    if (ask.waylandDisplay && *ask.waylandDisplay) return "wayland,x11";
    return "";
}

#if KYVEL_HAVE_SDL2
#include <SDL.h>

#include <algorithm>
#include <string>

bool SdlVideo_Init(bool hostWindow) {
    VideoDriverAsk ask;
    ask.kyvelDisplay = std::getenv("KYVEL_DISPLAY");
    ask.sdlDriver = std::getenv("SDL_VIDEODRIVER");
    ask.waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    ask.hostWindow = hostWindow;
    const char* why = nullptr;
    const std::string list = VideoDriver_Choose(ask, &why);
    if (why) std::fprintf(stderr, "%s\n", why);
    if (list.empty()) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    size_t at = 0;
    while (at <= list.size()) {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string one = list.substr(at, end - at);
        at = end + 1;
        // The choice made here stands over SDL_VIDEODRIVER, which KYVEL_DISPLAY outranks.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, one.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    return false;
}

bool SdlVideo_IsWayland() {
    const char* d = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    return d && !std::strcmp(d, "wayland");
}

bool SdlVideo_X11InsideWayland() {
    const char* d = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    if (!d || std::strcmp(d, "x11") != 0) return false;
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return (wl && *wl) || (session && !std::strcmp(session, "wayland"));
}

#else

bool SdlVideo_Init(bool) { return false; }
bool SdlVideo_IsWayland() { return false; }
bool SdlVideo_X11InsideWayland() { return false; }

#endif
