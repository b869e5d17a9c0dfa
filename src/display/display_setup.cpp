// SPDX-License-Identifier: GPL-3.0-or-later
// display_setup.cpp -- the display set-up of the normal run: window, device, exclusive use,
// the video mode with its one fallback, engine start, the flipping pair and the 8-bit palette
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/debug_log.h"
#include "core/out_of_memory.h"
#include "core/process.h"
#include "display/display.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/palette.h"
#include "platform/display.h"
#include "platform/msgbox.h"

namespace {

// The request of the set-up in progress (InitDirectDraw's argument; only read during it).
const DisplayRequest* request = nullptr;

// A set-up failure after the window exists: message, the same text in the log, everything
// released. Always 0, the set-up's failure result.
int Fail(const char* text, const char* caption) {
    MessageBox_Show(text, caption);
    LogMessage("%s", text);
    if (request && request->releaseAll) request->releaseAll();
    return 0;
}

int FailInit(int result) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "The display could not be started (error %08lx): check that the display server "
                  "runs and that its graphics driver works.\n",
                  static_cast<unsigned long>(static_cast<uint32_t>(result)));
    return Fail(text, "ERROR");
}

int FailMode() {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Sorry!  Your display doesn't support the %dx%dx%d video mode: choose another "
                  "in the settings (kyvel /c).\n",
                  settings.FXW, settings.FXH, settings.iDispBits);
    return Fail(text, "ERROR");
}

bool SetConfiguredMode() {
    return Disp_SetMode(settings.FXW, settings.FXH, settings.iDispBits, settings.Z_16bit555 == 1);
}

void LogSurfaceMemory(SurfaceId s, const char* name) {
    const int where = Disp_SurfaceMemory(s);
    if (where & kMemVideo) LogMessage("%s surface is in video memory.", name);
    if (where & kMemLocalVideo) LogMessage("%s surface is in LOCAL video memory.", name);
    if (where & kMemSystem) LogMessage("%s surface is in system memory.", name);
}

// The armed lock of a full-screen run holds the keyboard and the pointer for the whole run:
// otherwise a window manager's shortcut, or the pointer moving to another monitor, leads
// around the password. A desktop window leaves them to the desktop, and under a host's window
// the host does the locking. Taken once the set-up is complete: none of its error messages
// could be answered with the input held.
void GrabInputForLock() {
    if (!request->bLockScreen) return;
    std::string why;
    if (Disp_GrabInput(&why))
        LogMessage("lock: keyboard and pointer grabbed.");
    else
        LogMessage(
            "WARNING: lock: could not grab the keyboard and the pointer (%s) - asked for "
            "again until granted",
            why.c_str());
}

// The screen saver, and every locked run, covers every monitor: the others black, or showing
// the picture too when the settings ask for it. Nothing of the desktop stays in sight.
void CoverOtherMonitors() {
    if (!request->bCoverOtherMonitors) return;
    const int n = Disp_CoverOtherMonitors(settings.bPictureOnEveryMonitor != 0);
    if (n > 0)
        LogMessage("%d other monitor(s) covered, %s", n,
                   settings.bPictureOnEveryMonitor ? "showing the picture" : "black");
}

}  // namespace

int InitDirectDraw(const DisplayRequest& req) {
    request = &req;
    eng.bMMX = req.bMMX;
    LogMessage(eng.bMMX ? "MMX detected!" : "MMX not detected.");

    // The preset file's full path is settled by the entry; only reported here.
    LogMessage(".INI file to use:");
    LogMessage("%s", shell.szIniPath.c_str());

    // The locked screen is one run's: a second one would leave the first without its grabs.
    if (req.bLockScreen) {
        std::string why;
        if (!Disp_BecomeLock(&why)) {
            std::fprintf(stderr, "kyvel: %s; this run ends (type the password there to unlock)\n",
                         why.c_str());
            LogMessage("lock: %s - ending", why.c_str());
            return 0;
        }
    }
    LogMessage("creating main window...");
    if (!Disp_CreateWindow(req.bWindow, settings.FXW, settings.FXH)) {
        MessageBox_Show(
            "The window could not be opened on the display: check that DISPLAY or "
            "WAYLAND_DISPLAY names your desktop's display.",
            "ERROR");
        return 0;
    }
    LogMessage("showwindow & updatewindow...");
    // A prompt that looks like a lock but lets the desktop's shortcuts through is refused.
    std::string why;
    if (req.bLockScreen && Disp_GrabCannotHold(&why)) return Fail(why.c_str(), "ERROR");

    LogMessage(eng.bMMX ? "MMX detected!" : "MMX not detected.");
    LogMessage("directdrawcreate()...");
    LogMessage("  guid = %p", static_cast<const void*>(settings.DDrawDeviceGUID));
    int r = Disp_CreateDevice(settings.DDrawDeviceGUID);
    if (r < 0) {
        static const uint8_t kDefaultDevice[16] = {};
        r = Disp_CreateDevice(kDefaultDevice);
    }
    if (r != 0) return FailInit(r);

    LogMessage("setcooplevel()...");
    const int coop = Disp_SetExclusive();

    UseCurrentModeWhenUnset();

    if (coop != 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Kyvel could not take the display for full screen (error %08lx): try "
                      "kyvel --window, or another monitor in the settings (kyvel /c).",
                      static_cast<unsigned long>(static_cast<uint32_t>(coop)));
        return Fail(text, "ERROR INITIALIZING KYVEL");
    }

    LogMessage("setdisplaymode()...");
    if (!SetConfiguredMode()) {
        ClearModeList();
        if (!Disp_EnumModes(EnumModesCallback, nullptr)) return FailMode();
        if (disp.iBestVidMode >= 0) {
            LogMessage("WARNING: SetDisplayMode failed at %d x %d x %d...", settings.FXW, settings.FXH,
                       settings.iDispBits);
            Disp_ResizeWindow(settings.FXW, settings.FXH);
            UseBestListedMode();
            ComputeMargins();
            LogMessage("...trying again at nearest match: %d x %d x %d...", settings.FXW, settings.FXH,
                       settings.iDispBits);
            if (!SetConfiguredMode()) return FailMode();
        }
        // With nothing listed the mode in force stays; the surfaces still take the frame's
        // size and layout, and the display scales them.
    }

    if (!FX_Init()) {
        SayOutOfMemory();
        std::exit(10);
    }

    LogMessage("createsurface()...");
    if (!Disp_CreateSurfaces(settings.FXW, settings.FXH, settings.iDispBits, settings.Z_16bit555 == 1))
        return Fail(
            "The picture's surfaces could not be made: choose a smaller video mode in the "
            "settings (kyvel /c).",
            "ERROR");
    LogMessage("getattachedsurface()...");

    LogSurfaceMemory(kSurfPrimary, "Primary");
    LogSurfaceMemory(kSurfBack, "Back");
    LogMessage("DirectDraw setup complete!");

    if (settings.iDispBits == 8) {
        for (PaletteEntry& e : pal.palTarget) e.peRed = e.peGreen = e.peBlue = 0;
        Disp_CreatePalette(pal.palPrevious);
    }
    LogMessage("palette init complete.");
    FX_New_Palette(false);
    LogMessage("palette applied.");
    CoverOtherMonitors();
    GrabInputForLock();
    return 1;
}

void UseCurrentModeWhenUnset() {
    if (settings.FXW >= 1) return;
    int w, h, bits;
    if (Disp_CurrentMode(&w, &h, &bits)) {
        settings.FXW = w;
        settings.FXH = h;
        settings.iDispBits = bits;
        // The size the first start takes (on a scaled desktop: its pixels, not its points).
        LogMessage("desktop mode in use: %d x %d x %d", w, h, bits);
    }
    ComputeMargins();
}
