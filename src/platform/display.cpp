// SPDX-License-Identifier: GPL-3.0-or-later
// display.cpp -- chooses the display backend and forwards the display operations to it
#include "platform/display.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/headless/display_headless.h"
#include "platform/sdl/display_sdl.h"
#include "platform/system.h"
#include "platform/wayland/session_lock.h"

namespace {
// This flag is tested before g_wlock, so g_wlock matters only while it is false. Choosing the
// session lock clears it, which sends the forwards below to the Null_ functions.
bool g_sdl = false;    // false: headless
bool g_wlock = false;  // the Wayland session lock: memory surfaces, each flip on the lock

// The frame on the memory surfaces' front, as the session lock shows it.
bool ShownFrame(const uint8_t** px, int* pitch, int* w, int* h, int* bits, bool* is555, uint32_t lut[256]) {
    // A failure returns before lut is written, so the caller must not read the table then.
    if (!Null_Front(px, pitch, w, h, bits, is555)) return false;
    const PaletteEntry* pal = Headless_Palette();
    // The table is filled at every depth, not only for 8-bit frames. Each entry becomes 0x00RRGGBB
    // and peFlags is dropped: red 255, green 128, blue 0 gives 0xFF8000.
    for (int i = 0; i < 256; ++i)
        lut[i] = static_cast<uint32_t>(pal[i].peRed) << 16 | pal[i].peGreen << 8 | pal[i].peBlue;
    return true;
}
}  // namespace

bool Disp_SelectBackend(const char* name) {
    const char* env = std::getenv("KYVEL_BACKEND");
    // An empty variable counts as unset. A caller's "wlock" stays in force whatever the variable
    // holds; for another name the variable wins, so "sdl" with KYVEL_BACKEND=headless selects
    // headless. An unknown value in the variable makes the call return false even when the
    // caller's own name is a known one.
    if (env && *env && std::strcmp(name, "wlock") != 0) name = env;
    if (!std::strcmp(name, "sdl")) {
        g_sdl = true;
        return true;
    }
    if (!std::strcmp(name, "headless")) {
        g_sdl = false;
        return true;
    }
    if (!std::strcmp(name, "wlock")) {  // chosen by --lock only, never from the environment
        g_sdl = false;
        g_wlock = true;
        // The lock gets the same reader that Disp_Flip uses, so both take pixels, layout and
        // colour table from the memory surfaces' front in one form.
        WlLock_SetFrameSource(ShownFrame);
        return true;
    }
    // An unknown name leaves both flags as they were, so the backend chosen earlier stays
    // selected.
    return false;
}

// Events_Poll and Events_Discard compare these strings to pick their event source, so a name
// changed here must change there too.
const char* Disp_BackendName() { return g_sdl ? "sdl" : g_wlock ? "wlock" : "headless"; }

void Disp_SetHeadlessOutput(const HeadlessOutput& out) { Null_SetOutput(out); }

// The two-way forwards from here on choose by g_sdl alone. A session lock run therefore shares
// sizes, modes, surfaces and palette with the headless backend and differs only where g_wlock is
// tested.
bool Disp_DesktopSize(int* w, int* h) { return g_sdl ? Sdl_DesktopSize(w, h) : Null_DesktopSize(w, h); }
bool Disp_CreateWindow(bool windowed, int w, int h) {
    return g_sdl ? Sdl_CreateWindow(windowed, w, h) : Null_CreateWindow(windowed, w, h);
}
bool Disp_Usable(std::string* why) {
    // This test must come before the next one: a lock run has g_sdl false and would otherwise be
    // reported usable without ever connecting.
    if (g_wlock) return WlLock_Connect(why);
    if (!g_sdl) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool named = (x && *x) || (wl && *wl);
    // Without a display named, the display libraries are not even started (they would add
    // complaints of their own); a driver asked for by name (the console's, say) still is.
    std::string reason;  // SDL's own words are not kept: after a fallback they name another error
    if ((named || (asked && *asked)) && Sdl_VideoUsable(&reason)) return true;
    // The message depends on named, not on asked: a driver that was asked for but failed, with no
    // display set, still gets the first text. In the second text x is preferred, and named
    // guarantees that wl is a non-empty string whenever x is null or empty.
    if (!named)
        *why =
            "no display to show the picture on (neither DISPLAY nor WAYLAND_DISPLAY is set): "
            "run kyvel from a desktop session, or render to a file with --render=OUT";
    else
        *why = std::string("cannot open the display ") + (x && *x ? x : wl) +
               ": check that DISPLAY or WAYLAND_DISPLAY names a display server that is running "
               "and that this user may use";
    return false;
}
void Disp_UseHostWindow(uint64_t window) {
    if (g_sdl) Sdl_UseHostWindow(window);
}
bool Disp_HostWindowGone() { return g_sdl && Sdl_HostWindowGone(); }
void Disp_LetDesktopIdle() {
    if (g_sdl) Sdl_LetDesktopIdle();
}
void Disp_LeaveEndSignalsToProcess() { Sdl_LeaveEndSignalsToProcess(); }  // audio uses SDL too
int Disp_RefreshHz() { return g_sdl ? Sdl_RefreshHz() : 0; }
bool Disp_GrabInput(std::string* why) { return g_sdl ? Sdl_GrabInput(why) : Null_GrabInput(why); }
// Without SDL the operator gives the answer: && makes this one false, while || makes
// Disp_BecomeLock true. In both cases why is left as the caller had it.
bool Disp_GrabCannotHold(std::string* why) { return g_sdl && Sdl_GrabCannotHold(why); }
bool Disp_BecomeLock(std::string* why) { return !g_sdl || Sdl_BecomeLock(why); }
void Disp_ResizeWindow(int w, int h) { g_sdl ? Sdl_ResizeWindow(w, h) : Null_ResizeWindow(w, h); }
bool Disp_ToggleFullscreen() { return g_sdl && Sdl_ToggleFullscreen(); }
int Disp_CoverOtherMonitors(bool picture) { return g_sdl ? Sdl_CoverOtherMonitors(picture) : 0; }
bool Disp_EnumDevices(int (*cb)(const uint8_t[16], const char*, const char*, void*), void* ctx) {
    return g_sdl ? Sdl_EnumDevices(cb, ctx) : Null_EnumDevices(cb, ctx);
}

// The id depends on nothing but the two arguments, so equal input gives an equal id in every run.
// A null name counts as an empty one. Name "A" with occurrence 1 is hashed as "A#1", which keeps
// it apart from "A#0".
void Disp_MakeDeviceId(const char* name, int occurrence, uint8_t out[16]) {
    // Two 64-bit FNV-1a sums of "name#occurrence" with different starting values.
    std::string key = std::string(name ? name : "") + "#" + std::to_string(occurrence);
    uint64_t h[2] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL};
    // Each sum runs over the whole key, xor first and then multiply. The product is meant to wrap
    // at 64 bits, which unsigned arithmetic guarantees. Reading the characters as unsigned char
    // keeps bytes above 127 from being sign-extended into the upper bits.
    for (uint64_t& v : h)
        for (unsigned char ch : key) v = (v ^ ch) * 0x100000001b3ULL;
    bool any = false;
    for (int i = 0; i < 16; ++i) {
        // Bytes are taken by shifting, lowest first, so the id does not depend on the machine's
        // byte order. Byte 0 is the low byte of h[0]; byte 9 is h[1] shifted right by 8.
        out[i] = static_cast<uint8_t>(h[i / 8] >> (8 * (i % 8)));
        any |= out[i] != 0;
    }
    if (!any) out[0] = 1;  // all zero names the primary display
}

int Disp_CreateDevice(const uint8_t id[16]) { return g_sdl ? Sdl_CreateDevice(id) : Null_CreateDevice(id); }
int Disp_SetExclusive() { return g_sdl ? Sdl_SetExclusive() : Null_SetExclusive(); }
bool Disp_CurrentMode(int* w, int* h, int* bits) {
    return g_sdl ? Sdl_CurrentMode(w, h, bits) : Null_CurrentMode(w, h, bits);
}
bool Disp_EnumModes(void (*cb)(const VideoModeDesc&, void*), void* ctx) {
    return g_sdl ? Sdl_EnumModes(cb, ctx) : Null_EnumModes(cb, ctx);
}
bool Disp_SetMode(int w, int h, int bits, bool is555) {
    return g_sdl ? Sdl_SetMode(w, h, bits, is555) : Null_SetMode(w, h, bits, is555);
}
bool Disp_CreateSurfaces(int w, int h, int bits, bool is555) {
    return g_sdl ? Sdl_CreateSurfaces(w, h, bits, is555) : Null_CreateSurfaces(w, h, bits, is555);
}
int Disp_SurfaceMemory(SurfaceId s) { return g_sdl ? Sdl_SurfaceMemory(s) : Null_SurfaceMemory(s); }
bool Disp_CreatePalette(const PaletteEntry e[256]) {
    return g_sdl ? Sdl_CreatePalette(e) : Null_CreatePalette(e);
}
bool Disp_Lock(SurfaceId s, uint8_t** bits, int* pitch) {
    return g_sdl ? Sdl_Lock(s, bits, pitch) : Null_Lock(s, bits, pitch);
}
bool Disp_Unlock(SurfaceId s) { return g_sdl ? Sdl_Unlock(s) : Null_Unlock(s); }
bool Disp_Flip() {
    // The clock is told before the backend flips, so the frame counts there even when the flip
    // then fails.
    Clock_FrameDone();
    if (g_sdl) return Sdl_Flip();
    // The memory surfaces must flip before ShownFrame runs, because it reads their front; the
    // other order would send the lock the previous frame.
    if (!Null_Flip()) return false;
    if (g_wlock) {
        const uint8_t* px = nullptr;
        int pitch = 0, w = 0, h = 0, bits = 0;
        bool is555 = false;
        uint32_t lut[256];
        // A false from here on comes after the memory surfaces have already flipped, so it means
        // the lock did not get the frame, not that the surfaces stayed as they were.
        if (!ShownFrame(&px, &pitch, &w, &h, &bits, &is555, lut)) return false;
        return WlLock_Show(px, pitch, w, h, bits, is555, lut);
    }
    return true;
}
bool Disp_Restore(SurfaceId s) { return g_sdl ? Sdl_Restore(s) : Null_Restore(s); }
bool Disp_SetPaletteEntries(const PaletteEntry e[256]) {
    return g_sdl ? Sdl_SetPaletteEntries(e) : Null_SetPaletteEntries(e);
}
void Disp_RestoreDisplayMode() { g_sdl ? Sdl_RestoreDisplayMode() : Null_RestoreDisplayMode(); }
void Disp_Release() { g_sdl ? Sdl_Release() : Null_Release(); }  // the lock ends in WlLock_Release
bool Disp_OutputFailed() { return g_sdl ? false : Null_OutputFailed(); }
bool Disp_IsCreated() { return g_sdl ? Sdl_IsCreated() : Null_IsCreated(); }
