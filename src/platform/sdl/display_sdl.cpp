// SPDX-License-Identifier: GPL-3.0-or-later
// display_sdl.cpp -- the SDL2 display backend: a full-screen (or desktop) window showing
// emulated surfaces of every depth through a streaming texture, scaled with the aspect kept
#include "platform/sdl/display_sdl.h"

#if KYVEL_HAVE_SDL2
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/flip_pacer.h"
#include "platform/host_window.h"
#include "platform/lock_guard.h"
#include "platform/sdl/covers_sdl.h"
#include "platform/sdl/video_driver_sdl.h"
#include "platform/wayland/wl_present.h"

// SDL's own connection to the X server, to confirm the input grabs (SDL_syswm.h brings Xlib in
// when SDL was built for X11).
#if KYVEL_HAVE_X11
#include <SDL_syswm.h>
#define KYVEL_SDL_SYSWM 1
#endif
#if defined(SDL_VIDEO_DRIVER_X11) && KYVEL_HAVE_X11
#define KYVEL_SDL_X11 1
#else
#define KYVEL_SDL_X11 0
#endif

namespace {

constexpr int kMaxSide = 16384;  // largest frame side a surface is made for

struct SdlDisplay {
    bool bVideoUp = false;  // SDL's video subsystem started by this backend
    SDL_Window* win = nullptr;
    SDL_Renderer* ren = nullptr;
    SDL_Texture* tex = nullptr;       // frame-sized, in the layout matching the surfaces; 16, 24 and
                                      // 32 bits: the back surface itself, drawn on while locked
    SDL_Texture* texFront = nullptr;  // 16, 24 and 32 bits: the front surface (the picture shown)
    uint8_t* lockedBits[2] = {};      // 16, 24 and 32 bits: the locked pixels of back [0], front [1]
    int lockedPitch[2] = {};
    bool bWindowed = false;      // a desktop window rather than full screen
    int iDisplay = 0;            // SDL display index of the device
    bool bDevice = false;        // device opened (Sdl_CreateDevice)
    bool bFullscreen = false;    // exclusive full screen taken
    bool bGrabbed = false;       // keyboard and pointer grab asked for (Sdl_GrabInput)
    bool bGrabHeld = false;      // the X server granted both (as far as is known)
    bool bLock = false;          // the window is the screen lock's (Sdl_BecomeLock)
    bool bGuarded = false;       // the window is watched (lock_guard.h)
    bool bRemake = false;        // the lock's window was destroyed and is still to be made anew
    uint32_t nextGrabTryMs = 0;  // SDL ticks of the next attempt while they are refused

    // The emulated flipping pair in 8 bits: frame-sized memory surfaces of palette indices, back
    // drawn on, front shown (the flip converts back into the texture through the palette).
    // Other depths draw straight into a pair of streaming textures: no copy before the screen.
    int w = 0, h = 0, bits = 0, bytesPerPixel = 0, pitch = 0;
    bool is555 = false;
    std::vector<uint8_t> front, back;
    uint32_t lut[256] = {};  // 8-bit palette as 0xAARRGGBB
    bool bSurfaces = false;
    bool bLost = false;           // a flip failed; Restore makes the pair usable again
    bool bDeviceReset = false;    // the renderer lost its device: renderer and texture anew
    SDL_Rect dst = {0, 0, 0, 0};  // where the frame lands in the renderer output, pixels
    bool bSoftware = false;       // the renderer draws with the processor (SDL's software one)
    FlipPacer pacer;              // flips held to the refresh period where the display does not wait
    int iRefreshHz = 0;           // the display's refresh rate at the last flip (0: not given)
    bool bWlFrames = false;       // native Wayland without a GPU: frames go through wl_present
};
SdlDisplay sd;

// The host's window (Disp_UseHostWindow); outlives Sdl_Release, like a choice of backend.
struct HostState {
    uint64_t window = 0;       // X window id; 0 = a window of our own
    uint64_t part = 0;         // our window over its visible part, when it is far too large
    int w = 0, h = 0;          // its size when the SDL window was made from it
    uint32_t nextCheckMs = 0;  // SDL ticks of the next size check
    bool bGone = false;        // the window no longer exists
};
HostState host;
constexpr uint32_t kHostCheckMs = 250;  // how often the host's window size is looked at
// A host's window with more pixels than this is drawn through a window over its visible part:
// SDL's picture of a window takes 4 bytes per pixel of it (32767 x 32767: 4 GB).
constexpr long long kMaxHostPixels = 3840LL * 2160LL;

bool EnsureVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // A close request for the last window must not turn into a quit: the window procedure
    // decides about closes. Quits still come from SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // How the desktop lists the idle hold-off SDL asks for over D-Bus (X11: the desktop's
    // screen-saver service; natively on Wayland it is the compositor's idle inhibit).
    SDL_SetHint(SDL_HINT_APP_NAME, "Kyvel");
    SDL_SetHint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, "Showing the music visualiser");
    // A full-screen window stays when the focus goes elsewhere, and Alt+Tab is a key like any
    // other: SDL would otherwise minimise the window (and let its grabs go) on either.
    SDL_SetHint(SDL_HINT_ALLOW_ALT_TAB_WHILE_GRABBED, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (!SdlVideo_Init(host.window != 0)) return false;
    // Without a usable display SDL falls back to a driver that shows nothing: the run would go on
    // unseen until killed. Such a driver is taken only when the user asked for it by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && *asked)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    sd.bVideoUp = true;
    return true;
}

}  // namespace

bool Sdl_VideoUsable(std::string* why) {
    if (EnsureVideo()) return true;
    *why = SDL_WasInit(SDL_INIT_VIDEO) ? "" : SDL_GetError();
    if (why->empty()) *why = "no display server answered";
    return false;
}

namespace {

Uint32 TextureFormat(int bits, bool is555) {
    switch (bits) {
        case 16: return is555 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565;
        case 24: return SDL_PIXELFORMAT_BGR24;     // bytes blue, green, red
        case 32: return SDL_PIXELFORMAT_RGB888;    // bytes blue, green, red, unused
        default: return SDL_PIXELFORMAT_ARGB8888;  // 8 bits: through the palette
    }
}

// Whether a renderer draws with the processor: SDL's own software renderer, or OpenGL through
// a software rasteriser (an X server without a graphics card, a virtual machine, a remote
// desktop), read from the renderer string of the context the renderer has made current.
bool DrawsInSoftware(SDL_Renderer* ren) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(ren, &info) != 0) return false;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    if (!info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned kGlRenderer = 0x1F01;
    const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SWR"})
        if (std::strstr(name, soft)) return true;
    return false;
}

// Makes what is missing of the renderer and, once the surfaces' size is known, the texture.
// Where OpenGL would draw in software, SDL's software renderer takes its place: it puts the
// picture into the window's memory directly, and the scaling is nearest-pixel, which costs a
// fraction of a software rasteriser's filtered one.
bool MakeRenderer() {
    if (sd.bWlFrames) return true;  // no renderer: the frames go to the surface from memory
    if (!sd.ren && host.window) {
        // A window made elsewhere has no visual for OpenGL: SDL's own pixels go to it.
        sd.ren = SDL_CreateRenderer(sd.win, -1, SDL_RENDERER_SOFTWARE);
        if (!sd.ren) return false;
        sd.bSoftware = true;
    }
    if (!sd.ren) {
        sd.ren = SDL_CreateRenderer(sd.win, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!sd.ren) sd.ren = SDL_CreateRenderer(sd.win, -1, 0);
        if (sd.ren && DrawsInSoftware(sd.ren)) {
            SDL_DestroyRenderer(sd.ren);
            sd.ren = nullptr;
            // The window's own memory (shared with the X server), not a texture drawn by OpenGL.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        }
        if (!sd.ren) sd.ren = SDL_CreateRenderer(sd.win, -1, SDL_RENDERER_SOFTWARE);
        if (!sd.ren) return false;
        SDL_RendererInfo info;
        sd.bSoftware = SDL_GetRendererInfo(sd.ren, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    }
    for (SDL_Texture** t : {&sd.tex, &sd.texFront}) {
        if (*t || sd.w <= 0 || (t == &sd.texFront && sd.bits == 8)) continue;
        *t = SDL_CreateTexture(sd.ren, TextureFormat(sd.bits, sd.is555), SDL_TEXTUREACCESS_STREAMING, sd.w,
                               sd.h);
        if (!*t) return false;
        if (sd.bSoftware) SDL_SetTextureScaleMode(*t, SDL_ScaleModeNearest);
    }
    return true;
}

// Unlocks the textures locked as surfaces (a renderer draws only unlocked ones).
void UnlockSurfaceTextures() {
    SDL_Texture* const textures[2] = {sd.tex, sd.texFront};
    for (int i = 0; i < 2; ++i) {
        if (sd.lockedBits[i] && textures[i]) SDL_UnlockTexture(textures[i]);
        sd.lockedBits[i] = nullptr;
    }
}

void DropTextures() {
    UnlockSurfaceTextures();
    for (SDL_Texture** t : {&sd.tex, &sd.texFront}) {
        if (*t) SDL_DestroyTexture(*t);
        *t = nullptr;
    }
}

void DropRenderer() {
    sd.pacer = FlipPacer{};  // a new renderer may wait for the display where this one did not
    DropTextures();
    if (sd.ren) SDL_DestroyRenderer(sd.ren);
    sd.ren = nullptr;
}

// Wraps the host's window as an SDL window with a renderer. SDL takes no input from such a
// window and leaves its cursor alone.
bool WrapHostWindow() {
    if (!HostWindow_Size(host.window, &host.w, &host.h)) {
        host.bGone = true;
        return false;
    }
    HostWindow_DropPart(host.part);
    host.part = 0;
    uint64_t target = host.window;
    if (static_cast<long long>(host.w) * host.h > kMaxHostPixels) {
        int pw = 0, ph = 0;
        host.part = HostWindow_MakeVisiblePart(host.window, kMaxHostPixels, &pw, &ph);
        if (!host.part) return false;
        target = host.part;
    }
    sd.win = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<uintptr_t>(target)));
    if (!sd.win) return false;
    if (!MakeRenderer()) {
        SDL_DestroyWindow(sd.win);  // a wrapped window stays; only SDL's record goes
        sd.win = nullptr;
        return false;
    }
    return true;
}

// SDL hears nothing of a host window's size: it is looked at a few times a second, and on a
// change the window is wrapped anew, so the renderer's output takes the new size.
void FollowHostWindow() {
    if (!host.window || host.bGone) return;
    const uint32_t now = SDL_GetTicks();
    // An X error (a picture put to a window that is gone) has the size looked at at once.
    if (static_cast<int32_t>(now - host.nextCheckMs) < 0 && !HostWindow_TakeErrors()) return;
    host.nextCheckMs = now + kHostCheckMs;
    int w = 0, h = 0;
    if (!HostWindow_Size(host.window, &w, &h)) {
        host.bGone = true;
        return;
    }
    if (w == host.w && h == host.h) return;
    DropRenderer();
    if (sd.win) SDL_DestroyWindow(sd.win);
    sd.win = nullptr;
    if (!WrapHostWindow()) sd.bLost = true;
}

bool Minimized() {
    return sd.win && (SDL_GetWindowFlags(sd.win) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
}

// The largest rectangle of the frame's aspect centred in the renderer output.
void PlaceFrame() {
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(sd.ren, &ow, &oh) != 0 || ow <= 0 || oh <= 0) {
        sd.dst = {0, 0, sd.w, sd.h};
        return;
    }
    const long long fw = sd.w, fh = sd.h;
    int dw = ow, dh = oh;
    if (fw * oh > fh * ow)
        dh = static_cast<int>(fh * ow / fw);  // wider than the output: bars above and below
    else
        dw = static_cast<int>(fw * oh / fh);
    sd.dst = {(ow - dw) / 2, (oh - dh) / 2, std::max(1, dw), std::max(1, dh)};
}

// Copies the back surface into the locked texture, converting 8-bit pixels through the palette.
void FillTexture(uint8_t* px, int texPitch) {
    const size_t rowBytes = static_cast<size_t>(sd.w) * sd.bytesPerPixel;
    for (int y = 0; y < sd.h; ++y) {
        const uint8_t* s = sd.back.data() + static_cast<size_t>(y) * sd.pitch;
        uint8_t* d = px + static_cast<size_t>(y) * texPitch;
        if (sd.bits == 8) {
            uint32_t* d32 = reinterpret_cast<uint32_t*>(d);
            for (int x = 0; x < sd.w; ++x) d32[x] = sd.lut[s[x]];
        } else {
            std::memcpy(d, s, rowBytes);
        }
    }
}

// Copies the frame of the locked back texture (16, 24 and 32 bits) into another texture's
// memory; nothing while the frame never locked it.
void FillFromLockedBack(uint8_t* px, int texPitch) {
    const uint8_t* src = sd.lockedBits[0];
    if (!src) return;
    const size_t rowBytes = static_cast<size_t>(sd.w) * sd.bytesPerPixel;
    for (int y = 0; y < sd.h; ++y)
        std::memcpy(px + static_cast<size_t>(y) * texPitch, src + static_cast<size_t>(y) * sd.lockedPitch[0],
                    rowBytes);
}

// The surfaces are memory of ours (8 bits, converted through the palette at the flip, and
// native Wayland's frames, copied to the compositor's buffer); else they are the textures.
bool MemorySurfaces() { return sd.bits == 8 || sd.bWlFrames; }

bool ValidFrame(int w, int h, int bits) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide &&
           (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

}  // namespace

bool Sdl_DesktopSize(int* w, int* h) {
    int bits;
    return Sdl_CurrentMode(w, h, &bits);
}

bool Sdl_CurrentMode(int* w, int* h, int* bits) {
    if (!EnsureVideo()) return false;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(sd.iDisplay, &m) != 0 || m.w <= 0 || m.h <= 0) return false;
    *w = m.w;
    *h = m.h;
    // SDL's Wayland driver gives the desktop in the compositor's logical units: the frame
    // follows the output's pixels instead.
    SDL_Rect b;
    int pw, ph;
    if (SdlVideo_IsWayland() && SDL_GetDisplayBounds(sd.iDisplay, &b) == 0 &&
        WlPresent_ProbeOutputPixels(b.x, b.y, &pw, &ph))
        *w = pw, *h = ph;
    // SDL counts a 4-byte pixel with 24 colour bits as 24 bits; it is a 32-bit mode.
    const int bpp = SDL_BYTESPERPIXEL(m.format) == 4 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(m.format));
    *bits = (bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32) ? bpp : 32;
    return true;
}

namespace {

// On Wayland, where OpenGL would draw in software, the window is made anew without OpenGL and
// high density (SDL would put a viewport of its own on the surface) and its frames go from
// memory to the compositor, which scales them. The window stays hidden meanwhile.
// The window's Wayland connection and surface; false off Wayland.
bool WaylandOf(SDL_Window* win, wl_display** display, wl_surface** surface) {
#if KYVEL_SDL_SYSWM && defined(SDL_VIDEO_DRIVER_WAYLAND)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
    *display = info.info.wl.display;
    *surface = info.info.wl.surface;
    return true;
#else
    (void)win, (void)display, (void)surface;
    return false;
#endif
}

bool UseWaylandFrames(const char* title, int x, int y, int w, int h, Uint32 flags) {
    DropRenderer();
    SDL_DestroyWindow(sd.win);
    sd.win = SDL_CreateWindow(title, x, y, w, h, flags & ~SDL_WINDOW_ALLOW_HIGHDPI);
    if (!sd.win) return false;
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
    if (!WaylandOf(sd.win, &display, &surface) || !WlPresent_Connect(display)) {
        WlPresent_Release();
        SDL_DestroyWindow(sd.win);
        sd.win = nullptr;
        return false;
    }
    WlPresent_UseSurface(surface);
    sd.bWlFrames = true;
    return true;
}

}  // namespace

void Sdl_LeaveEndSignalsToProcess() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

// SDL's video start holds the desktop's screen saver off unless told otherwise.
void Sdl_LetDesktopIdle() { SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1"); }

void Sdl_UseHostWindow(uint64_t window) {
    host = HostState{};
    host.window = window;
    // The host runs the screen saver: SDL must not hold the desktop's screen saver off (it
    // would wake the screen again and again).
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, window ? "1" : "0");
    // Nothing of OpenGL may touch a window made elsewhere (its visual need not allow it, and
    // its X errors would hang SDL's error handler): the software renderer, and a window surface
    // put to the window as plain pixels.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, window ? "software" : nullptr);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, window ? "0" : nullptr);
}

bool Sdl_HostWindowGone() { return host.window && host.bGone; }

namespace {

#if KYVEL_SDL_X11
// SDL's connection to the X server and the X window of an SDL window; false elsewhere.
bool X11Of(SDL_Window* win, Display** d, Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *d = info.info.x11.display;
    *w = info.info.x11.window;
    return true;
}
#endif

// Starts watching our full-screen window (the lock's always; otherwise where it is the only
// monitor's, so that covering the screen is covering the monitor). X errors of requests to a
// window another program destroyed are noted instead of ending the process.
void GuardWindow() {
#if KYVEL_SDL_X11
    Display* d = nullptr;
    Window w = 0;
    if (!X11Of(sd.win, &d, &w)) return;
    if (!sd.bLock && SDL_GetNumVideoDisplays() != 1) return;
    HostWindow_CatchErrors();
    LockGuard_Watch(static_cast<uint64_t>(w), sd.bLock);
    sd.bGuarded = true;
#endif
}

}  // namespace

bool Sdl_BecomeLock(std::string* why) {
    if (!LockGuard_Claim(why)) return false;
    sd.bLock = true;
    // No window manager takes the lock's window in: none can minimise, move or stack it.
    SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, "1");
    return true;
}

bool Sdl_CreateWindow(bool windowed, int w, int h) {
    if (!EnsureVideo()) return false;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    if (host.window) {
        sd.bWindowed = true;  // any frame size, scaled into the host's window
        HostWindow_CatchErrors();
        return WrapHostWindow();
    }
    sd.bWindowed = windowed;
    if (w <= 0 || h <= 0) w = 640, h = 480;
    // Made hidden and shown once the renderer exists: a renderer may have to make the window
    // anew (with other visual properties), and the user should see one window only.
    // High-density displays: the renderer works in output pixels, and the frame is scaled to
    // them (PlaceFrame), so the picture is sharp and fills the window.
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    int x = 0, y = 0;
    if (windowed) {
        flags |= SDL_WINDOW_RESIZABLE;
        // A frame larger than the desktop opens in a smaller window of the same aspect.
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            const double f = std::min({1.0, 0.9 * usable.w / w, 0.9 * usable.h / h});
            w = std::max(1, static_cast<int>(w * f));
            h = std::max(1, static_cast<int>(h * f));
        }
        x = y = SDL_WINDOWPOS_CENTERED;
    } else {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    // A window run is the program "Kyvel"; full screen it is the screen saver.
    const char* title = windowed ? "Kyvel" : "Kyvel screensaver";
    sd.win = SDL_CreateWindow(title, x, y, w, h, flags);
    if (!sd.win) return false;
    const bool made = MakeRenderer();
    if (SdlVideo_IsWayland() && (!made || sd.bSoftware) && !UseWaylandFrames(title, x, y, w, h, flags))
        return false;
    if (!sd.bWlFrames && !made) {
        SDL_DestroyWindow(sd.win);
        sd.win = nullptr;
        return false;
    }
    // With a graphics card SDL's renderer shows the frames; the outputs' pixels still come
    // from here, so that the first start's frame is not the output's logical size scaled up.
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
    if (!sd.bWlFrames && WaylandOf(sd.win, &display, &surface)) WlPresent_Connect(display);
    SDL_ShowWindow(sd.win);
    SDL_ShowCursor(SDL_DISABLE);
    if (!windowed) GuardWindow();
    // Typed characters come as text input, which SDL leaves off where the compositor offers
    // an input method (text-input-v3); the events also start it again on a focus return.
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
    return true;
}

namespace {

#if KYVEL_SDL_X11
const char* GrabAnswer(int status) {
    switch (status) {
        case GrabSuccess: return "granted";
        case AlreadyGrabbed: return "refused, another program holds it";
        case GrabInvalidTime: return "refused, invalid time";
        case GrabNotViewable: return "refused, window not viewable";
        case GrabFrozen: return "refused, frozen by another grab";
        default: return "refused";
    }
}
#endif

// SDL holds the grabs only while it knows that its window has the focus: it takes them when a
// window manager gives the focus (later, or never) and lets them go as soon as any program
// moves the focus elsewhere; it never says whether the X server agreed. On X11 they are asked
// for at once on SDL's own connection with SDL's parameters (from the same client this only
// renews a grab SDL already holds): they hold from now on, whoever has the focus, and the
// answers are known.
bool TakeGrab(std::string* why) {
#if KYVEL_SDL_X11
    Display* d = nullptr;
    Window w = 0;
    if (!X11Of(sd.win, &d, &w)) return true;
    const int kb = XGrabKeyboard(d, w, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    // The pointer stays inside the window: it covers its monitor and no other.
    const int ptr = XGrabPointer(d, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                 GrabModeAsync, GrabModeAsync, w, None, CurrentTime);
    if (kb == GrabSuccess && ptr == GrabSuccess) return true;
    *why = std::string("X server: keyboard grab ") + GrabAnswer(kb) + ", pointer grab " + GrabAnswer(ptr);
    return false;
#else
    (void)why;
    return true;  // elsewhere (Wayland) SDL's request is all there is to go by
#endif
}

}  // namespace

bool Sdl_GrabInput(std::string* why) {
    if (!sd.win || host.window || sd.bWindowed) {
        *why = "not a full-screen window of our own";
        return false;
    }
    // On X11 the grabs are ours alone (TakeGrab, renewed by RetakeGrab): SDL would let them go
    // whenever the focus moves. Elsewhere SDL's are all there is. SDL's keyboard grab needs no
    // hint (SDL_HINT_GRAB_KEYBOARD only extends SDL_SetWindowGrab).
#if KYVEL_SDL_X11
    Display* d = nullptr;
    Window w = 0;
    const bool x11 = X11Of(sd.win, &d, &w);
#else
    const bool x11 = false;
#endif
    if (!x11) {
        SDL_SetWindowKeyboardGrab(sd.win, SDL_TRUE);
        SDL_SetWindowMouseGrab(sd.win, SDL_TRUE);
    }
    sd.bGrabbed = true;
    sd.bGrabHeld = TakeGrab(why);
    return sd.bGrabHeld;
}

bool Sdl_GrabCannotHold(std::string* why) {
    bool xwayland = SdlVideo_X11InsideWayland();
#if KYVEL_SDL_X11
    // The X server says so itself, whatever the environment was left holding (Xwayland 23.1
    // and later have the extension; older ones are known by the session's variables alone).
    Display* d = nullptr;
    Window w = 0;
    int op = 0, event = 0, error = 0;
    if (!xwayland && X11Of(sd.win, &d, &w)) xwayland = XQueryExtension(d, "XWAYLAND", &op, &event, &error);
#endif
    if (!xwayland) return false;
    *why =
        "This is X11 inside a Wayland session (Xwayland):\n"
        "an X grab cannot hold the compositor's own shortcuts,\n"
        "so the password lock would not lock anything.\n"
        "Run kyvel on Wayland itself (KYVEL_DISPLAY=wayland, not SDL_VIDEODRIVER=x11),\n"
        "or turn the password lock off.";
    return true;
}

void Sdl_NoteFocusLost() {
    // SDL has just let the grabs go; the keys still come to the window while it holds them.
    std::string why;
    if (sd.win && sd.bGrabbed) sd.bGrabHeld = TakeGrab(&why);
}

namespace {

constexpr uint32_t kGrabRetryMs = 100;

// The grabs are asked for again ten times a second, granted or not: refused ones because another
// program held one (a menu or a drag open as the run started) until that grab ends, granted ones
// because the X server drops them silently when the window stops being viewable, and nothing
// else would bring them back while no focus changes. From the holder itself a grab request only
// renews the grab.
void RetakeGrab() {
    if (!sd.win || !sd.bGrabbed) return;
    const uint32_t now = SDL_GetTicks();
    if (static_cast<int32_t>(now - sd.nextGrabTryMs) < 0) return;
    sd.nextGrabTryMs = now + kGrabRetryMs;
    std::string why;
    sd.bGrabHeld = TakeGrab(&why);
}

}  // namespace

bool Sdl_ToggleFullscreen() {
    if (!sd.win || host.window || !sd.bWindowed || sd.bLock) return false;
    const bool full = SDL_GetWindowFlags(sd.win) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    // SDL puts the window over the monitor it is on, and gives it its place and size back.
    return SDL_SetWindowFullscreen(sd.win, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
}

void Sdl_ResizeWindow(int w, int h) {
    if (sd.win && !sd.bFullscreen && w > 0 && h > 0) SDL_SetWindowSize(sd.win, w, h);
}

namespace {

// The id of SDL display i: all zero for the first (SDL lists the primary display first),
// otherwise made from its name and how many displays before it have the same name.
void DisplayId(int i, uint8_t out[16]) {
    std::memset(out, 0, 16);
    if (i == 0) return;
    const char* name = SDL_GetDisplayName(i);
    const std::string mine = name ? name : "";
    int occurrence = 0;
    for (int j = 1; j < i; ++j) {
        const char* other = SDL_GetDisplayName(j);
        if (mine == (other ? other : "")) ++occurrence;
    }
    Disp_MakeDeviceId(mine.c_str(), occurrence, out);
}

}  // namespace

bool Sdl_EnumDevices(int (*cb)(const uint8_t[16], const char*, const char*, void*), void* ctx) {
    if (!EnsureVideo()) return false;
    const int n = SDL_GetNumVideoDisplays();
    if (n < 1) return false;
    for (int i = 0; i < n; ++i) {
        uint8_t id[16];
        DisplayId(i, id);
        const char* name = SDL_GetDisplayName(i);
        char driver[32];
        std::snprintf(driver, sizeof driver, "\\\\.\\DISPLAY%d", i + 1);
        const int go = i == 0 ? cb(id, "Primary Display Driver", "display", ctx)
                              : cb(id, name && *name ? name : "Display", driver, ctx);
        if (!go) break;
    }
    return true;
}

int Sdl_CreateDevice(const uint8_t id[16]) {
    if (!EnsureVideo()) return 1;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        uint8_t mine[16];
        DisplayId(i, mine);
        if (std::memcmp(mine, id, 16) == 0) {
            sd.iDisplay = i;
            sd.bDevice = true;
            return 0;
        }
    }
    return -1;  // no display has this id (any more)
}

int Sdl_SetExclusive() {
    if (!sd.win) return 1;
    if (sd.bWindowed) return 0;
    // The window first covers the monitor by itself: without a window manager (the case of
    // screen-saver hosts) nobody acts on the full-screen request, and a window manager that
    // does places it on the monitor the window is on.
    SDL_Rect b;
    if (SDL_GetDisplayBounds(sd.iDisplay, &b) == 0) {
        SDL_SetWindowPosition(sd.win, b.x, b.y);
        SDL_SetWindowSize(sd.win, b.w, b.h);
    }
    if (SDL_SetWindowFullscreen(sd.win, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return 2;
    sd.bFullscreen = true;
    return 0;
}

bool Sdl_EnumModes(void (*cb)(const VideoModeDesc&, void*), void* ctx) {
    if (!EnsureVideo()) return false;
    const int n = SDL_GetNumDisplayModes(sd.iDisplay);
    if (n < 1) return false;
    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(sd.iDisplay, i, &m) != 0) continue;
        const std::pair<int, int> s(m.w, m.h);
        if (std::find(sizes.begin(), sizes.end(), s) == sizes.end()) sizes.push_back(s);
    }
    // Every depth is emulated on every size the display offers.
    for (const auto& s : sizes) {
        const VideoModeDesc modes[] = {
            {s.first, s.second, 8, 0, 0, 0, 0},
            {s.first, s.second, 16, 0x7c00, 0x03e0, 0x001f, 0},
            {s.first, s.second, 16, 0xf800, 0x07e0, 0x001f, 0},
            {s.first, s.second, 24, 0xff0000, 0x00ff00, 0x0000ff, 0},
            {s.first, s.second, 32, 0xff0000, 0x00ff00, 0x0000ff, 0},
        };
        for (const VideoModeDesc& m : modes) cb(m, ctx);
    }
    return true;
}

bool Sdl_SetMode(int w, int h, int bits, bool) {
    if (!sd.win || !ValidFrame(w, h, bits)) return false;
    if (sd.bWindowed) return true;  // a desktop window shows any frame size, scaled
    // Full screen: the sizes the display offers (and its current one), at any depth.
    int cw, ch, cb;
    if (Sdl_CurrentMode(&cw, &ch, &cb) && cw == w && ch == h) return true;
    const int n = SDL_GetNumDisplayModes(sd.iDisplay);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(sd.iDisplay, i, &m) == 0 && m.w == w && m.h == h) return true;
    }
    return false;
}

bool Sdl_CreateSurfaces(int w, int h, int bits, bool is555) {
    if (!sd.win || !ValidFrame(w, h, bits)) return false;
    DropTextures();
    sd.w = w, sd.h = h, sd.bits = bits, sd.is555 = is555;
    sd.bytesPerPixel = bits / 8;
    sd.pitch = (w * sd.bytesPerPixel + 3) & ~3;  // rows start on 4-byte boundaries
    const size_t n = MemorySurfaces() ? static_cast<size_t>(sd.pitch) * h : 0;
    sd.front.assign(n, 0);
    sd.back.assign(n, 0);
    sd.front.shrink_to_fit();
    sd.back.shrink_to_fit();
    sd.bLost = sd.bDeviceReset = false;
    if (!MakeRenderer()) return false;
    sd.bSurfaces = true;
    return true;
}

int Sdl_SurfaceMemory(SurfaceId) { return kMemSystem; }

bool Sdl_CreatePalette(const PaletteEntry e[256]) {
    if (!sd.bSurfaces) return false;
    Sdl_SetPaletteEntries(e);
    return true;
}

bool Sdl_Lock(SurfaceId s, uint8_t** bits, int* pitch) {
    if (!sd.bSurfaces) return false;
    if (MemorySurfaces()) {
        *bits = (s == kSurfPrimary ? sd.front : sd.back).data();
        *pitch = sd.pitch;
        return true;
    }
    // The texture stays locked until the flip: a frame locks its back surface several times
    // (the picture, the overlays), and each unlock could cost an upload of the whole picture.
    const int i = s == kSurfPrimary ? 1 : 0;
    SDL_Texture* t = i ? sd.texFront : sd.tex;
    if (!t) return false;
    if (!sd.lockedBits[i]) {
        void* px = nullptr;
        int texPitch = 0;
        if (SDL_LockTexture(t, nullptr, &px, &texPitch) != 0 || !px || texPitch < sd.w * sd.bytesPerPixel)
            return false;
        sd.lockedBits[i] = static_cast<uint8_t*>(px);
        sd.lockedPitch[i] = texPitch;
    }
    *bits = sd.lockedBits[i];
    *pitch = sd.lockedPitch[i];
    return true;
}

bool Sdl_Unlock(SurfaceId) { return true; }

namespace {

// A flip ends when the display has taken the picture. Where the renderer returns at once (no
// vertical blank to wait for), the pacer makes the flip wait out the display's refresh period.
void WaitForDisplay() {
    SDL_DisplayMode mode;
    int hz = 0;
    if (SDL_GetWindowDisplayMode(sd.win, &mode) == 0) hz = mode.refresh_rate;
    if (hz <= 0 && SDL_GetCurrentDisplayMode(sd.iDisplay, &mode) == 0) hz = mode.refresh_rate;
    sd.iRefreshHz = hz;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const int64_t wait = FlipPacer_Step(
        &sd.pacer, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(), FlipPacer_Period(hz));
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
}

}  // namespace

namespace {

// The last frame shown again (the window was mapped, raised or resized): the prompt over a
// still picture makes no new frames by itself.
void ShowAgain() {
    if (!sd.ren || !sd.tex || !sd.bSurfaces) return;
    PlaceFrame();
    SDL_SetRenderDrawColor(sd.ren, 0, 0, 0, 255);
    SDL_RenderClear(sd.ren);
    if (SDL_RenderCopy(sd.ren, sd.tex, nullptr, &sd.dst) == 0) SDL_RenderPresent(sd.ren);
}

// Makes the lock's window again after another program destroyed it: the same borderless,
// override-redirect window over the screen, with renderer and texture; the surfaces keep the
// picture. False while it cannot be made (tried again at the next poll).
bool RemakeWindow() {
    DropRenderer();
    if (sd.win) SDL_DestroyWindow(sd.win);  // SDL's record; its requests fail harmlessly
    sd.win = nullptr;
    SDL_Rect b = {0, 0, 640, 480};
    SDL_GetDisplayBounds(sd.iDisplay, &b);
    sd.win = SDL_CreateWindow("Kyvel screensaver", b.x, b.y, b.w, b.h,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_BORDERLESS);
    if (!sd.win) return false;
    if (!MakeRenderer()) return false;
    SDL_ShowWindow(sd.win);
    SDL_ShowCursor(SDL_DISABLE);
    if (sd.bFullscreen) SDL_SetWindowFullscreen(sd.win, SDL_WINDOW_FULLSCREEN_DESKTOP);
    GuardWindow();
    sd.nextGrabTryMs = SDL_GetTicks();
    RetakeGrab();
    ShowAgain();
    return true;
}

}  // namespace

bool Sdl_GuardWindow() {
    if (host.window) return false;
    if (sd.bRemake) {
        sd.bRemake = !RemakeWindow();
        return false;
    }
    if (sd.bGuarded) {
        // One monitor: the whole screen, whatever size it takes. Several: the picture's own
        // monitor, as SDL knows it now (the others have covers of their own).
        SDL_Rect b;
        if (SDL_GetNumVideoDisplays() > 1 && SDL_GetDisplayBounds(sd.iDisplay, &b) == 0)
            LockGuard_SetArea(b.x, b.y, b.w, b.h);
        else
            LockGuard_SetArea(0, 0, 0, 0);
        const unsigned seen = LockGuard_Step();
        if (seen & kGuardGone) {
            sd.bGuarded = false;
            if (!sd.bLock) return true;  // without the lock the run ends, as when it is closed
            sd.bRemake = !RemakeWindow();
            return false;
        }
        if (seen & kGuardRegrab) sd.nextGrabTryMs = SDL_GetTicks();
        if (seen & kGuardRepaint) {
            ShowAgain();
            // What came over the picture may cover another monitor too: the lock's covers go
            // back on top now rather than at their next periodic raise.
            if (sd.bLock) SdlCovers_Raise();
        }
    }
    RetakeGrab();
    return false;
}

int Sdl_RefreshHz() { return sd.iRefreshHz > 0 ? sd.iRefreshHz : 0; }

namespace {

bool FlipWayland() {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(sd.win, &ww, &wh);
    if (!sd.bSurfaces || sd.bLost || Minimized() || sd.back.empty() ||
        !WlPresent_Show(sd.back.data(), sd.pitch, sd.w, sd.h, sd.bits, sd.is555, sd.lut, ww, wh)) {
        sd.bLost = sd.bSurfaces;
        return false;
    }
    std::swap(sd.front, sd.back);
    // The flip waited for the compositor's frame callback: no pacer.
    sd.iRefreshHz = WlPresent_RefreshHz();
    return true;
}

}  // namespace

bool Sdl_Flip() {
    FollowHostWindow();
    RetakeGrab();
    if (sd.win && sd.bWlFrames) return FlipWayland();
    if (!sd.win || !sd.bSurfaces || sd.bLost || sd.bDeviceReset || Minimized() || !sd.tex) {
        sd.bLost = sd.bSurfaces;
        return false;
    }
    if (sd.bits == 8) {
        void* px = nullptr;
        int texPitch = 0;
        if (SDL_LockTexture(sd.tex, nullptr, &px, &texPitch) != 0) {
            sd.bLost = true;
            return false;
        }
        FillTexture(static_cast<uint8_t*>(px), texPitch);
        SDL_UnlockTexture(sd.tex);
        SdlCovers_Present(FillTexture);
    } else {
        // The other monitors' copies are taken while the back texture's memory is still ours.
        SdlCovers_Present(FillFromLockedBack);
        UnlockSurfaceTextures();  // the back texture holds the frame already
    }
    PlaceFrame();
    // Only the bars beside a frame that does not fill the output need their black: the frame
    // covers the rest.
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(sd.ren, &ow, &oh) != 0 || sd.dst.x != 0 || sd.dst.y != 0 ||
        sd.dst.w != ow || sd.dst.h != oh) {
        SDL_SetRenderDrawColor(sd.ren, 0, 0, 0, 255);
        SDL_RenderClear(sd.ren);
    }
    if (SDL_RenderCopy(sd.ren, sd.tex, nullptr, &sd.dst) != 0) {
        sd.bLost = true;
        return false;
    }
    SDL_RenderPresent(sd.ren);
    if (sd.bits == 8)
        std::swap(sd.front, sd.back);
    else
        std::swap(sd.tex, sd.texFront);
    WaitForDisplay();
    return true;
}

int Sdl_CoverOtherMonitors(bool picture) {
    if (!sd.win || host.window || sd.bWindowed || !sd.bSurfaces) return 0;
    return SdlCovers_Open(sd.iDisplay, picture, sd.w, sd.h, TextureFormat(sd.bits, sd.is555));
}

bool Sdl_Restore(SurfaceId s) {
    if (!sd.win && host.window && !host.bGone) WrapHostWindow();
    if (!sd.win || !sd.bSurfaces || Minimized()) return false;
    if (s == kSurfBack) return !sd.bLost;
    if (sd.bDeviceReset) DropRenderer();
    if (!MakeRenderer()) return false;
    sd.bLost = sd.bDeviceReset = false;
    return true;
}

bool Sdl_SetPaletteEntries(const PaletteEntry e[256]) {
    // The colours reach the screen with the next flip.
    for (int i = 0; i < 256; ++i)
        sd.lut[i] = 0xff000000u | static_cast<uint32_t>(e[i].peRed) << 16 |
                    static_cast<uint32_t>(e[i].peGreen) << 8 | e[i].peBlue;
    return true;
}

void Sdl_RestoreDisplayMode() {
    if (sd.win && sd.bFullscreen) SDL_SetWindowFullscreen(sd.win, 0);
    sd.bFullscreen = false;
    if (SDL_WasInit(SDL_INIT_VIDEO) && !host.window) SDL_ShowCursor(SDL_ENABLE);
}

void Sdl_Release() {
    if (sd.win && sd.bGrabbed) {
        SDL_SetWindowKeyboardGrab(sd.win, SDL_FALSE);
        SDL_SetWindowMouseGrab(sd.win, SDL_FALSE);
    }
    SdlCovers_Close();
    DropRenderer();
    WlPresent_Release();  // its viewport goes before the surface
    if (sd.win) SDL_DestroyWindow(sd.win);
    HostWindow_DropPart(host.part);
    host.part = 0;
    LockGuard_End();
    const bool up = sd.bVideoUp;
    sd = SdlDisplay{};
    HostWindow_Close();
    if (up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Sdl_IsCreated() { return sd.win != nullptr || sd.bDevice; }

void Sdl_NoteDeviceReset() { sd.bDeviceReset = true; }

bool Sdl_WindowToFrame(int wx, int wy, int* fx, int* fy) {
    if (sd.win && sd.bWlFrames && sd.w > 0) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(sd.win, &ww, &wh);
        WlPresent_WindowToFrame(wx, wy, sd.w, sd.h, ww, wh, fx, fy);
        return true;
    }
    if (!sd.win || !sd.ren || sd.w <= 0 || sd.dst.w <= 0 || sd.dst.h <= 0) return false;
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(sd.win, &ww, &wh);
    if (SDL_GetRendererOutputSize(sd.ren, &ow, &oh) != 0 || ww <= 0 || wh <= 0) return false;
    // Window points to output pixels (they differ on high-density displays), then into the frame.
    const long long px = static_cast<long long>(wx) * ow / ww - sd.dst.x;
    const long long py = static_cast<long long>(wy) * oh / wh - sd.dst.y;
    *fx = static_cast<int>(std::clamp(px * sd.w / sd.dst.w, 0LL, static_cast<long long>(sd.w - 1)));
    *fy = static_cast<int>(std::clamp(py * sd.h / sd.dst.h, 0LL, static_cast<long long>(sd.h - 1)));
    return true;
}

bool Sdl_ReadShownPixel(int x, int y, uint8_t rgb[3]) {
    if (!sd.ren) return false;
    const SDL_Rect at = {x, y, 1, 1};
    uint8_t px[4];
    if (SDL_RenderReadPixels(sd.ren, &at, SDL_PIXELFORMAT_RGB888, px, 4) != 0) return false;
    rgb[0] = px[2], rgb[1] = px[1], rgb[2] = px[0];
    return true;
}

bool Sdl_MessageBox(const char* text, const char* caption) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, sd.win) == 0;
}

#else  // built without SDL2: every operation fails, so the program says it has no display

bool Sdl_DesktopSize(int*, int*) { return false; }
bool Sdl_CurrentMode(int*, int*, int*) { return false; }
bool Sdl_CreateWindow(bool, int, int) { return false; }
bool Sdl_VideoUsable(std::string* why) {
    *why = "this build of kyvel has no display support (it was built without SDL 2)";
    return false;
}
void Sdl_UseHostWindow(uint64_t) {}
void Sdl_LeaveEndSignalsToProcess() {}
void Sdl_LetDesktopIdle() {}
bool Sdl_GrabInput(std::string* why) {
    *why = "no display";
    return false;
}
bool Sdl_GrabCannotHold(std::string*) { return false; }
bool Sdl_BecomeLock(std::string*) { return true; }
bool Sdl_GuardWindow() { return false; }
bool Sdl_HostWindowGone() { return false; }
void Sdl_ResizeWindow(int, int) {}
bool Sdl_ToggleFullscreen() { return false; }
bool Sdl_EnumDevices(int (*)(const uint8_t[16], const char*, const char*, void*), void*) { return false; }
int Sdl_CreateDevice(const uint8_t*) { return 1; }
int Sdl_SetExclusive() { return 1; }
bool Sdl_EnumModes(void (*)(const VideoModeDesc&, void*), void*) { return false; }
bool Sdl_SetMode(int, int, int, bool) { return false; }
bool Sdl_CreateSurfaces(int, int, int, bool) { return false; }
int Sdl_SurfaceMemory(SurfaceId) { return kMemSystem; }
bool Sdl_CreatePalette(const PaletteEntry*) { return false; }
bool Sdl_Lock(SurfaceId, uint8_t**, int*) { return false; }
bool Sdl_Unlock(SurfaceId) { return true; }
bool Sdl_Flip() { return false; }
bool Sdl_Restore(SurfaceId) { return false; }
bool Sdl_SetPaletteEntries(const PaletteEntry*) { return false; }
void Sdl_RestoreDisplayMode() {}
void Sdl_Release() {}
int Sdl_CoverOtherMonitors(bool) { return 0; }
bool Sdl_IsCreated() { return false; }
void Sdl_NoteDeviceReset() {}
void Sdl_NoteFocusLost() {}
bool Sdl_WindowToFrame(int, int, int*, int*) { return false; }
bool Sdl_ReadShownPixel(int, int, uint8_t*) { return false; }
bool Sdl_MessageBox(const char*, const char*) { return false; }

#endif
