// run_long.cpp -- the runs started with long options: a headless render or a desktop window
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "config/settings.h"
#include "engine/engine.h"
#include "engine/warp.h"
#include "platform/audio.h"
#include "platform/display.h"
#include "platform/events.h"
#include "platform/paths.h"
#include "platform/regstore.h"
#include "platform/system.h"
#include "shell/config_folder.h"
#include "shell/debug_log.h"
#include "shell/options.h"
#include "shell/shell.h"

namespace {

bool EndsWith(const std::string& s, const char* e) {
    const std::string t(e);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// A render target that cannot be written is bad input: say so before any frame is made.
bool CheckRenderTarget(std::string* error) {
    const std::string& out = opts.render;
    if (out == "/dev/null") return true;
    if (EndsWith(out, ".mp4") || EndsWith(out, ".webm") || EndsWith(out, ".mkv")) {
        const size_t slash = out.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
        if (access(dir.c_str(), W_OK) != 0) {
            *error = "--render: cannot write a video into the folder " + dir;
            return false;
        }
        return true;
    }
    if (!EnsureParentDir(out + "/frame.png") || access(out.c_str(), W_OK) != 0) {
        *error = "--render: cannot create or write the folder " + out;
        return false;
    }
    return true;
}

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
    if (env && !std::strcmp(env, "silence"))
        Audio_UseSilence(opts.fps);
    else
        Audio_UseNone();
    return true;
}

}  // namespace

int KyvelRunLong() {
    LogMessage(" ");
    LogMessage(" ");
    LogMessage("begin");
    shell.iRunMode = kRunNormal;
    shell.szIniPath = ProfilePath();
    PrepareConfigFolder();
    if (!Disp_SelectBackend(opts.bHeadless ? "headless" : "sdl")) {
        std::fprintf(stderr, "kyvel: KYVEL_BACKEND must be sdl or headless\n");
        return 2;
    }
    // These runs read the settings when they exist, never write them and never ask.
    Reg_SetReadOnly(opts.bHeadless);
    LogMessage("Reading registry");
    LogMessage(" mode before ReadConfigRegistry() is normal");
    ReadConfigRegistry();
    LogMessage("Kyvel Screensaver debug file, version %d", kSettingsVersion);
    LogMessage("Command Line parameters follow:");
    LogMessage("%s", shell.szCommandLine.c_str());
    LogMessage(" mode after ReadConfigRegistry() is %s", RunModeName(shell.iRunMode));

    if (!ChooseCaptureSource()) return 2;

    if (opts.sizeW > 0) {
        settings.FXW = opts.sizeW;
        settings.FXH = opts.sizeH;
    } else if (opts.bWindow && opts.winW > 0) {
        settings.FXW = opts.winW;
        settings.FXH = opts.winH;
    } else if (settings.FXW < 32 || settings.FXH < 32 || settings.FXW > 16384 ||
               settings.FXH > 16384) {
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
        out.saveFrames = opts.saveFrames;
        out.saveEvery = opts.saveEvery;
        out.saveLast = opts.saveLast;
        Disp_SetHeadlessOutput(out);
        Events_UseScript(opts.script, opts.frames);
    }
    const int r = KyvelProc();
    return r == kProcEnded ? shell.iExitCode : 1;
}
