// run_long.cpp -- the runs started with long options: a headless render or a desktop window
#include <cstdio>
#include <cstdlib>

#include "config/settings.h"
#include "engine/engine.h"
#include "platform/display.h"
#include "platform/events.h"
#include "platform/paths.h"
#include "platform/regstore.h"
#include "platform/system.h"
#include "shell/debug_log.h"
#include "shell/options.h"
#include "shell/shell.h"

int KyvelRunLong() {
    LogMessage(" ");
    LogMessage(" ");
    LogMessage("begin");
    shell.iRunMode = kRunNormal;
    shell.szIniPath = ProfilePath();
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
    ComputeFrameGeometry();
    if (opts.bSeedSet) {
        engineSeed.bFixed = true;
        engineSeed.seed = opts.seed;
    }
    if (opts.bHeadless) {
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
