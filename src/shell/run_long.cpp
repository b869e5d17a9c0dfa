// SPDX-License-Identifier: GPL-3.0-or-later
// run_long.cpp -- the runs started with long options: a headless render or a desktop window
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cerrno>

#include "config/settings.h"
#include "core/debug_log.h"
#include "display/overlay.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/warp.h"
#include "platform/audio.h"
#include "platform/display.h"
#include "platform/events.h"
#include "platform/host_window.h"
#include "platform/image_out.h"
#include "platform/media.h"
#include "platform/password.h"
#include "platform/paths.h"
#include "platform/regstore.h"
#include "platform/system.h"
#include "platform/wayland/idle_watch.h"
#include "platform/wayland/session_lock.h"
#include "platform/wayland/wl_present.h"
#include "shell/config_folder.h"
#include "shell/options.h"
#include "shell/password.h"
#include "shell/render_target.h"
#include "shell/shell.h"

namespace {

// The capture source of the run: the music file when one is given (checked here, so a file that
// cannot be read stops the run before anything is written); otherwise the capture devices in a
// window, and no capture device in a headless run (KYVEL_CAPTURE=silence gives a silent one).
// Returns false after the one-line explanation on standard error.
bool ChooseCaptureSource() {
    if (!opts.audio.empty()) {
        std::string error;
        if (!Audio_UseFile(opts.audio, opts.bHeadless ? opts.fps : 0.0, &error)) {
            std::fprintf(stderr, "kyvel: cannot read the audio file %s: %s\n", opts.audio.c_str(),
                         error.c_str());
            return false;
        }
        // A music file is the run's only capture device, and it is wanted.
        settings.SoundEnabled = 1;
        settings.iCurSoundDriver = 0;
        if (opts.bHeadless && opts.frames < 0) {
            const double frames = std::ceil(Audio_FileSeconds() * opts.fps);
            opts.frames = static_cast<int>(std::clamp(frames, 1.0, 100000000.0));
        }
        return true;
    }
    if (!opts.bHeadless) {
        Audio_UseDevices();
        return true;
    }
    const char* env = std::getenv("KYVEL_CAPTURE");
    if (env && !std::strcmp(env, "silence")) {
        Audio_UseSilence(opts.fps);
        settings.iCurSoundDriver = 0;  // the run's only device, whatever was stored
    } else {
        Audio_UseNone();
    }
    return true;
}

// The largest frame drawn for a host's window (3840 x 2160); a larger window is scaled into.
constexpr double kMaxHostFramePixels = 3840.0 * 2160.0;

// The window of a screen-saver host: --window-id (or /p), else with --root the window that
// xscreensaver names in XSCREENSAVER_WINDOW, else the root window. Its size goes to w x h.
// After a one-line explanation when there is no such window: 2 for a wrong id, 1 when there is
// no X display; 0 when all is well.
int ChooseHostWindow(int* w, int* h) {
    if (opts.bRoot && !opts.hostWindow) {
        const char* env = std::getenv("XSCREENSAVER_WINDOW");
        if (env && *env) {
            if (!ParseWindowId(env, &opts.hostWindow)) {
                std::fprintf(stderr, "kyvel: XSCREENSAVER_WINDOW='%s' is not an X window id\n", env);
                return 2;
            }
        } else if (!(opts.hostWindow = HostWindow_Root())) {
            std::fprintf(stderr,
                         "kyvel: --root needs an X display (DISPLAY is not usable): run it "
                         "from an X session or from xscreensaver\n");
            return 1;
        }
    }
    if (!opts.hostWindow) return 0;
    if (!HostWindow_Size(opts.hostWindow, w, h)) {
        // A window that is not there is a wrong id; no display at all is a display to fix.
        if (!HostWindow_Root()) {
            std::fprintf(stderr, "kyvel: --window-id needs an X display (DISPLAY is not usable)\n");
            return 1;
        }
        std::fprintf(stderr, "kyvel: there is no X window 0x%llx on the display\n",
                     static_cast<unsigned long long>(opts.hostWindow));
        return 2;
    }
    Disp_UseHostWindow(opts.hostWindow);
    return 0;
}

// The session lock is only ever ended by the system password: without the PAM service it
// would open on any key, so it is not taken at all.
bool PrepareSessionLock() {
    if (!Pwd_ServiceExists(kPasswordService)) {
        std::fprintf(stderr,
                     "kyvel: --lock needs the PAM service \"%s\" (/etc/pam.d/%s, installed with kyvel) to "
                     "check your password; the session was not locked\n",
                     kPasswordService, kPasswordService);
        return false;
    }
    settings.bPasswordLock = 1;
    return true;
}

int LockThroughLoginManager() {
    std::fprintf(stderr, "kyvel: locking the session with loginctl lock-session instead\n");
    return WlLock_AskLoginManager() ? 0 : 1;
}

// Takes the lock and runs the picture on it until the password unlocks it. The exit code is 0
// only when the session was unlocked; 3 when the compositor refused or ended the lock.
int RunSessionLock() {
    std::string why;
    if (!WlLock_Begin(&why)) {
        std::fprintf(stderr, "kyvel: %s\n", why.c_str());
        WlLock_Release();
        return 3;
    }
    const int r = KyvelProc();
    const bool finished = WlLock_Finished();
    const bool unlocked = WlLock_Release();
    if (finished) {
        std::fprintf(stderr,
                     "kyvel: the compositor ended the session lock (another screen locker may have "
                     "taken it)\n");
        return 3;
    }
    if (unlocked) return 0;
    return r == kProcEnded && shell.iExitCode ? shell.iExitCode : 1;
}

}  // namespace

int KyvelRunLong() {
    LogMessage(" ");
    LogMessage(" ");
    LogMessage("begin");
    shell.iRunMode = kRunNormal;
    shell.szIniPath = ProfilePath();
    PrepareConfigFolder();
    if (!Disp_SelectBackend(opts.bLock ? "wlock" : opts.bHeadless ? "headless" : "sdl")) {
        std::fprintf(stderr, "kyvel: KYVEL_BACKEND must be sdl or headless\n");
        return 2;
    }
    // A window on the headless backend is never seen and nothing ends it; a render on SDL's
    // makes no output.
    if (!opts.bLock && (std::strcmp(Disp_BackendName(), "sdl") == 0) == opts.bHeadless) {
        std::fprintf(stderr, opts.bHeadless
                                 ? "kyvel: KYVEL_BACKEND=sdl cannot render: --render needs headless\n"
                                 : "kyvel: KYVEL_BACKEND=headless shows nothing: a window or the "
                                   "full screen needs sdl\n");
        return 2;
    }
    // A render is reproducible: no player is asked unless KYVEL_MEDIA names one.
    if (!Media_SelectBackend(opts.bHeadless ? "none" : "auto")) {
        std::fprintf(stderr, "kyvel: KYVEL_MEDIA must be auto, mpris, cdio, none or recording\n");
        return 2;
    }
    int hostW = 0, hostH = 0;
    if (const int bad = ChooseHostWindow(&hostW, &hostH)) return bad;
    // These runs read the settings when they exist and never ask. A render never writes them,
    // and no run writes them where there are none yet: they are first written by the settings
    // dialog's OK, so the first /s still finds none and asks for the licence first.
    Reg_SetReadOnly(opts.bHeadless);
    LogMessage("Reading registry");
    LogMessage(" mode before ReadConfigRegistry() is normal");
    RegKey probe;
    const bool haveSettings = Reg_OpenKey(&probe);
    if (haveSettings)
        Reg_CloseKey(&probe);
    else
        Reg_SetReadOnly(true);
    ReadConfigRegistry();
    // A window run without settings runs as after a first configuration with its defaults:
    // the built-in ratings weight the modes (all zero would let one > lock every later run
    // onto a single mode). A headless render keeps the program-start values.
    if (!haveSettings && !opts.bHeadless) UseBuiltInRatings();
    LogMessage("Kyvel Screensaver debug file, version %d", kSettingsVersion);
    LogMessage("Command Line parameters follow:");
    LogMessage("%s", shell.szCommandLine.c_str());
    LogMessage(" mode after ReadConfigRegistry() is %s", RunModeName(shell.iRunMode));

    if (opts.idleMinutes > 0) {
        // The saver runs in a process of its own each time, with the settings it reads then.
        std::string idleWhy;
        const int r = WlIdle_Run(opts.idleMinutes, settings.bPasswordLock ? "--lock" : "/s", &idleWhy);
        if (r < 0) std::fprintf(stderr, "kyvel: %s\n", idleWhy.c_str());
        return r < 0 ? 1 : r;
    }
    if (!ChooseCaptureSource()) return 2;
    if (opts.bNowPlaying) settings.bNowPlaying = 1;

    // Without a display, one line says so (before the displays and sound devices are asked, whose own
    // complaints would only add to it).
    std::string why;
    if (opts.bLock && !PrepareSessionLock()) return 1;
    if (!opts.bHeadless && !Disp_Usable(&why)) {
        std::fprintf(stderr, "kyvel: %s\n", why.c_str());
        // The user asked for a lock: the login manager's is the next best (never a window
        // that only looks like one).
        if (opts.bLock) {
            WlLock_Release();
            return LockThroughLoginManager();
        }
        return 1;
    }
    if (opts.monitor > 0) {
        // The Nth listed display's id; a number past the list names no display (the default
        // one is used then).
        std::memset(settings.DDrawDeviceGUID, 0, sizeof settings.DDrawDeviceGUID);
        settings.DDrawDeviceGUID[0] = static_cast<uint8_t>(opts.monitor);
        struct Pick {
            int left;
            uint8_t* id;
        } pick{opts.monitor, settings.DDrawDeviceGUID};
        Disp_EnumDevices(
            [](const uint8_t id[16], const char*, const char*, void* ctx) {
                Pick* p = static_cast<Pick*>(ctx);
                if (--p->left > 0) return 1;
                std::memcpy(p->id, id, 16);
                return 0;
            },
            &pick);
    }
    if (opts.sizeW > 0) {
        settings.FXW = opts.sizeW;
        settings.FXH = opts.sizeH;
    } else if (opts.hostWindow) {
        // The frame takes the host window's size; later changes of it are followed by scaling.
        // A window larger than a machine can draw for (the engine holds several buffers of the
        // frame's size) gets a frame of at most kMaxHostFramePixels of its aspect, scaled up.
        settings.FXW = std::clamp(hostW, 32, 16384);
        settings.FXH = std::clamp(hostH, 32, 16384);
        const double pixels = static_cast<double>(settings.FXW) * settings.FXH;
        if (pixels > kMaxHostFramePixels) {
            const double f = std::sqrt(kMaxHostFramePixels / pixels);
            settings.FXW = std::max(32, static_cast<int>(settings.FXW * f));
            settings.FXH = std::max(32, static_cast<int>(settings.FXH * f));
            std::fprintf(stderr,
                         "kyvel: the window is %d x %d pixels; frames are drawn at %d x %d (at most %d "
                         "pixels, as 3840 x 2160) and scaled up\n",
                         hostW, hostH, settings.FXW, settings.FXH, static_cast<int>(kMaxHostFramePixels));
            LogMessage("host window %d x %d: frames drawn at %d x %d and scaled up", hostW, hostH,
                       settings.FXW, settings.FXH);
        }
    } else if (opts.bWindow && opts.winW > 0) {
        settings.FXW = opts.winW;
        settings.FXH = opts.winH;
    } else if (opts.bLock &&
               (settings.FXW < 32 || settings.FXH < 32 || settings.FXW > 16384 || settings.FXH > 16384)) {
        // The lock's frame is the first output's size; every output shows it scaled.
        if (!WlPresent_ProbeOutputPixels(0, 0, &settings.FXW, &settings.FXH))
            settings.FXW = 640, settings.FXH = 480;
    } else if (!opts.bHeadless && !opts.bWindow && settings.FXW == -1) {
        // Full screen without a stored size: the display set-up takes the monitor's mode.
    } else if (settings.FXW < 32 || settings.FXH < 32 || settings.FXW > 16384 || settings.FXH > 16384) {
        settings.FXW = 640;
        settings.FXH = 480;
    }
    if (opts.bits) settings.iDispBits = opts.bits;
    if (settings.iDispBits != 8 && settings.iDispBits != 16 && settings.iDispBits != 24 &&
        settings.iDispBits != 32)
        settings.iDispBits = 32;
    if (const std::string why = SelectWarpEngine(opts.warp, settings.iDispBits); !why.empty()) {
        std::fprintf(stderr, "kyvel: --warp=%s: %s\n", opts.warp.c_str(), why.c_str());
        return 2;
    }
    ComputeFrameGeometry();
    if (opts.bSeedSet) {
        engineSeed.bFixed = true;
        engineSeed.seed = opts.seed;
    }
    if (opts.bHeadless) {
        RemovePartialFileOnSignals();  // before the checks, whose probes are files too
        std::string error;
        if (!CheckRenderTarget(&error)) {
            std::fprintf(stderr, "kyvel: %s\n", error.c_str());
            return 2;
        }
        Clock_UseVirtual(opts.fps);
        HeadlessOutput out;
        out.path = opts.render;
        out.audioPath = opts.audio;
        out.fps = opts.fps;
        out.frames = opts.frames;
        out.saveFrames = opts.saveFrames;
        out.saveEvery = opts.saveEvery;
        out.saveLast = opts.saveLast;
        Disp_SetHeadlessOutput(out);
        Events_UseScript(opts.script, opts.frames);
    }
    // The first window or full-screen run without settings (the menu's way in, which passes no
    // first-use dialog) shows the photosensitivity warning in the picture, once: a mark in the
    // state folder remembers that it was shown.
    const std::string warnedMark = StateDir().empty() ? "" : StateDir() + "/warning-shown";
    struct stat st;
    const bool warn = !opts.bHeadless && !opts.hostWindow && !haveSettings && !warnedMark.empty() &&
                      stat(warnedMark.c_str(), &st) != 0;
    if (warn) ovl.fWarningSeconds = kWarningShowSeconds;
    if (opts.bLock) return RunSessionLock();
    const int r = KyvelProc();
    if (warn && (fx.iFrameCount > 0 || fx.bCountWrapped) && EnsureParentDir(warnedMark))
        WriteFileAtomic(warnedMark, "The photosensitivity warning was shown.\n");
    return r == kProcEnded ? shell.iExitCode : 1;
}
