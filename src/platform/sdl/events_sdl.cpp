// SPDX-License-Identifier: GPL-3.0-or-later
// events_sdl.cpp -- SDL events turned into the window procedure's events: characters, Ctrl
// down, mouse moves in frame coordinates, button presses, focus loss, window close and quit
#include "platform/sdl/events_sdl.h"

#include "platform/sdl/display_sdl.h"
#include "platform/utf8.h"

#if KYVEL_HAVE_SDL2
#include <SDL.h>

#include <cstring>

namespace {

// Characters of one text-input event not yet taken (an event can carry several).
struct PendingChars {
    int ch[SDL_TEXTINPUTEVENT_TEXT_SIZE] = {};
    int count = 0, next = 0;
};
PendingChars pc;

// Decodes UTF-8 text into characters, one per code point; bytes that start no character
// are dropped.
void QueueText(const char* text) {
    pc.count = pc.next = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t n = strnlen(text, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    while (n > 0 && pc.count < SDL_TEXTINPUTEVENT_TEXT_SIZE) {
        char32_t c = 0;
        const size_t len = Utf8_Decode(p, n, &c);
        if (len > 0) pc.ch[pc.count++] = static_cast<int>(c);
        const size_t step = len > 0 ? len : 1;
        p += step;
        n -= step;
    }
}

bool TakeChar(Event* ev) {
    if (pc.next >= pc.count) return false;
    ev->type = kEvChar;
    ev->ch = pc.ch[pc.next++];
    return true;
}

// Keys that type a control character without a text-input event.
int ControlChar(SDL_Keycode k) {
    switch (k) {
        case SDLK_ESCAPE: return 27;
        case SDLK_TAB: return 9;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return 13;
        case SDLK_BACKSPACE: return 8;
        default: return 0;
    }
}

}  // namespace

bool Sdl_PollEvent(Event* ev) {
    if (TakeChar(ev)) return true;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    // The full-screen window is kept on top, mapped, grabbed and covering the screen (between
    // frames and while the password prompt waits for keys alike).
    if (Sdl_GuardWindow()) {
        *ev = Event{};
        ev->type = kEvDestroy;
        return true;
    }
    static bool goneSent = false;
    if (Sdl_HostWindowGone() && !goneSent) {
        // The host's window was destroyed: the run ends as if its own window had been.
        goneSent = true;
        *ev = Event{};
        ev->type = kEvDestroy;
        return true;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        *ev = Event{};
        switch (e.type) {
            case SDL_QUIT: ev->type = kEvQuit; return true;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    // The window manager's close request: the window procedure keeps the
                    // window unless the program is already ending.
                    ev->type = kEvClose;
                    return true;
                }
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    Sdl_NoteFocusLost();
                    ev->type = kEvKillFocus;
                    return true;
                }
                break;
            case SDL_TEXTINPUT:
                QueueText(e.text.text);
                if (TakeChar(ev)) return true;
                break;
            case SDL_KEYDOWN: {
                const SDL_Keycode k = e.key.keysym.sym;
                const bool enter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
                if (k == SDLK_F11 || (enter && (e.key.keysym.mod & KMOD_ALT))) {
                    if (e.key.repeat) break;  // a held key toggles once
                    ev->type = kEvFullscreenKey;
                    return true;
                }
                if (k == SDLK_LCTRL || k == SDLK_RCTRL) {
                    ev->type = kEvCtrlDown;
                    return true;
                }
                if (const int c = ControlChar(k)) {
                    ev->type = kEvChar;
                    ev->ch = c;
                    return true;
                }
                break;
            }
            case SDL_MOUSEMOTION:
                if (Sdl_WindowToFrame(e.motion.x, e.motion.y, &ev->x, &ev->y)) {
                    ev->type = kEvMouseMove;
                    return true;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                ev->type = kEvMouseButton;
                ev->button = e.button.button;
                return true;
            case SDL_RENDER_DEVICE_RESET: Sdl_NoteDeviceReset(); break;
            default: break;
        }
    }
    return false;
}

void Sdl_DiscardEvents() {
    pc.count = pc.next = 0;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_PumpEvents();  // what the X server holds for us comes into SDL's queue first
    SDL_FlushEvents(SDL_QUIT + 1, SDL_LASTEVENT);
}

#else

bool Sdl_PollEvent(Event*) { return false; }
void Sdl_DiscardEvents() {}

#endif
