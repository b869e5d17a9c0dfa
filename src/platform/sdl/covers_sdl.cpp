// SPDX-License-Identifier: GPL-3.0-or-later
// covers_sdl.cpp -- the other monitors of a full-screen screen-saver run: a borderless window
// over each display but the picture's, black, or showing the picture as well
#include "platform/sdl/covers_sdl.h"

#if KYVEL_HAVE_SDL2
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/x11/covers_x11.h"

namespace {

struct Cover {
    SDL_Window* win = nullptr;
    SDL_Renderer* ren = nullptr;
    SDL_Texture* tex = nullptr;  // the frame's copy (picture covers only)
};

struct Covers {
    std::vector<Cover> list;
    unsigned presents = 0;  // flips since the covers opened
    bool bPicture = false;  // the covers show the picture too (else black)
    int w = 0, h = 0;       // the frame's size
};
Covers cv;

// Black, shown at once: a cover is never the desktop, not even for a frame.
void Clear(Cover& c) {
    SDL_SetRenderDrawColor(c.ren, 0, 0, 0, 255);
    SDL_RenderClear(c.ren);
    SDL_RenderPresent(c.ren);
}

void Drop(Cover& c) {
    if (c.tex) SDL_DestroyTexture(c.tex);
    if (c.ren) SDL_DestroyRenderer(c.ren);
    if (c.win) SDL_DestroyWindow(c.win);
    c = Cover{};
}

}  // namespace

int SdlCovers_Open(int pictureDisplay, bool picture, int frameW, int frameH, uint32_t format) {
    SdlCovers_Close();
    cv.bPicture = picture;
    cv.w = frameW;
    cv.h = frameH;
    // Other X screens (SDL places every window on the first of them): black covers of Xlib.
    const char* driver = SDL_GetCurrentVideoDriver();
    int made = driver && std::strcmp(driver, "x11") == 0 ? X11Covers_Open() : 0;
    const int n = SDL_GetNumVideoDisplays();
    SDL_Rect mine = {0, 0, 0, 0};
    SDL_GetDisplayBounds(pictureDisplay, &mine);
    for (int i = 0; i < n; ++i) {
        if (i == pictureDisplay) continue;
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) != 0 || b.w <= 0 || b.h <= 0) continue;
        // A display over the picture's own place is another X screen (covered above) or a
        // mirror of the picture's monitor.
        if (SDL_HasIntersection(&b, &mine)) continue;
        Cover c;
        // Placed by the display's index: two X screens both start at 0, 0.
        c.win = SDL_CreateWindow("Kyvel screensaver", SDL_WINDOWPOS_CENTERED_DISPLAY(i),
                                 SDL_WINDOWPOS_CENTERED_DISPLAY(i), b.w, b.h,
                                 SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR |
                                     SDL_WINDOW_ALLOW_HIGHDPI);
        if (!c.win) continue;
        // A window manager places a full-screen window over the monitor it is on; without one
        // the window covers the monitor by its own place and size.
        SDL_SetWindowFullscreen(c.win, SDL_WINDOW_FULLSCREEN_DESKTOP);
        // No waiting for the display here: the picture's own window paces the frames.
        c.ren = SDL_CreateRenderer(c.win, -1, 0);
        if (!c.ren) c.ren = SDL_CreateRenderer(c.win, -1, SDL_RENDERER_SOFTWARE);
        if (!c.ren) {
            Drop(c);
            continue;
        }
        if (picture && frameW > 0 && frameH > 0)
            c.tex = SDL_CreateTexture(c.ren, format, SDL_TEXTUREACCESS_STREAMING, frameW, frameH);
        Clear(c);
        cv.list.push_back(c);
        ++made;
    }
    return made;
}

void SdlCovers_Present(void (*fill)(uint8_t* px, int pitch)) {
    const bool refresh = cv.presents++ % 30 == 0;
    if (refresh) X11Covers_Raise();
    for (Cover& c : cv.list) {
        if (!c.tex) {
            // Black covers are drawn again now and then: an exposed window may have lost them.
            if (refresh) Clear(c);
            continue;
        }
        void* px = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(c.tex, nullptr, &px, &pitch) != 0) continue;
        fill(static_cast<uint8_t*>(px), pitch);
        SDL_UnlockTexture(c.tex);
        // The frame's aspect kept, centred, as on the picture's own monitor.
        int ow = 0, oh = 0;
        if (SDL_GetRendererOutputSize(c.ren, &ow, &oh) != 0 || ow <= 0 || oh <= 0) continue;
        int dw = ow, dh = oh;
        if (static_cast<long long>(cv.w) * oh > static_cast<long long>(cv.h) * ow)
            dh = static_cast<int>(static_cast<long long>(cv.h) * ow / cv.w);
        else
            dw = static_cast<int>(static_cast<long long>(cv.w) * oh / cv.h);
        const SDL_Rect dst = {(ow - dw) / 2, (oh - dh) / 2, std::max(1, dw), std::max(1, dh)};
        SDL_SetRenderDrawColor(c.ren, 0, 0, 0, 255);
        SDL_RenderClear(c.ren);
        SDL_RenderCopy(c.ren, c.tex, nullptr, &dst);
        SDL_RenderPresent(c.ren);
    }
}

void SdlCovers_Raise() { X11Covers_Raise(); }

void SdlCovers_Close() {
    X11Covers_Close();
    for (Cover& c : cv.list) Drop(c);
    cv = Covers{};
}

#else

int SdlCovers_Open(int, bool, int, int, uint32_t) { return 0; }
void SdlCovers_Present(void (*)(uint8_t*, int)) {}
void SdlCovers_Raise() {}
void SdlCovers_Close() {}

#endif
