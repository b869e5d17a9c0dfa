// SPDX-License-Identifier: GPL-3.0-or-later
// run_loop.cpp -- the normal run: capture and display start-up, the event/frame loop, shutdown
#include <cpuid.h>

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "config/settings.h"
#include "core/debug_log.h"
#include "core/state_dump.h"
#include "display/display.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "platform/audio.h"
#include "platform/display.h"
#include "platform/events.h"
#include "platform/flip_pacer.h"
#include "platform/media.h"
#include "platform/msgbox.h"
#include "platform/system.h"
#include "shell/frame_driver.h"
#include "shell/frame_threads.h"
#include "shell/options.h"
#include "shell/password.h"
#include "shell/shell.h"
#include "shell/window_proc.h"
#include "sound/cd_control.h"
#include "sound/sound.h"

namespace {

void LogSoundFlags() {
    LogMessage(settings.SoundEnabled ? "SoundEnabled=1" : "SoundEnabled=0");
    LogMessage(snd.SoundReady ? "SoundReady=1" : "SoundReady=0");
    LogMessage(snd.SoundActive ? "SoundActive=1" : "SoundActive=0");
    LogMessage(snd.SoundEmpty ? "SoundEmpty=1" : "SoundEmpty=0");
}

// A progress bar on a terminal during a headless render.
void ShowProgress(int done, int total, bool final) {
    static int shown = -1;
    static const bool tty = isatty(2) == 1;  // asked once, not every frame
    if (total <= 0 || !tty) return;
    int pct = static_cast<int>(100LL * done / total);
    if (pct == shown && !final) return;
    shown = pct;
    char bar[41];
    int fill = pct * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < fill ? '#' : '.';
    bar[40] = 0;
    std::fprintf(stderr, "\r[%s] %3d%%  frame %d of %d", bar, pct, done, total);
    if (final) std::fputc('\n', stderr);
}

// Dumps asked for on the command line, written after the last frame, before the shutdown.
void WriteRequestedDumps() {
    if (!opts.dumpState.empty() && !WriteStateDump(opts.dumpState)) {
        std::fprintf(stderr, "kyvel: cannot write the state dump to %s\n", opts.dumpState.c_str());
        shell.iExitCode = 1;
    }
    if (!opts.dumpMap.empty() && !WriteMapDump(opts.dumpMap)) {
        std::fprintf(stderr, "kyvel: cannot write the map dump to %s\n", opts.dumpMap.c_str());
        shell.iExitCode = 1;
    }
}

// The next frame's threads from the frame just made (display runs without --threads).
void ChooseFrameThreads(FrameThreadPolicy* policy) {
    const int64_t period = FlipPacer_Period(Disp_RefreshHz());
    const int threads = FrameThreads_Step(policy, eng.iFrameWorkNs, period);
    if (threads == eng.iFrameThreads) return;
    LogMessage("frame threads: %d (the last frame's work took %.1f ms of the display's %.1f ms)", threads,
               static_cast<double>(eng.iFrameWorkNs) / 1e6, static_cast<double>(period) / 1e6);
    eng.iFrameThreads = threads;
}

// --frame-times: one line a frame, written through the stream's buffer (a frame costs no
// system call), closed at the end of the run. A frame's work time runs from the end of the
// flip before (so what happened between the two, a key's work among it, counts) to the start
// of its own flip; its present time is the flip's, with any wait for the display.
struct FrameTimesFile {
    std::FILE* file = nullptr;
    int lastFrame = -1;
    std::chrono::steady_clock::time_point lastEnd{};
    bool bStarted = false;
};

bool OpenFrameTimes(FrameTimesFile* t) {
    if (opts.frameTimes.empty()) return true;
    t->file = std::fopen(opts.frameTimes.c_str(), "w");
    if (t->file) return true;
    std::fprintf(stderr,
                 "kyvel: cannot write the frame times to %s (%s); give a file in a folder you can write to\n",
                 opts.frameTimes.c_str(), std::strerror(errno));
    return false;
}

// The frame just made: its number, its work and its present time in milliseconds. A call that
// made no frame (the surfaces lost) writes nothing.
void WriteFrameTimes(FrameTimesFile* t) {
    if (!t->file) return;
    const auto now = std::chrono::steady_clock::now();
    const bool bStarted = t->bStarted;
    const auto since = now - t->lastEnd;
    t->lastEnd = now;
    t->bStarted = true;
    if (fx.iFrameCount == t->lastFrame) return;
    t->lastFrame = fx.iFrameCount;
    const double present = static_cast<double>(eng.iFramePresentNs) / 1e6;
    double work = static_cast<double>(eng.iFrameWorkNs) / 1e6;
    if (bStarted) work = std::max(work, std::chrono::duration<double, std::milli>(since).count() - present);
    std::fprintf(t->file, "%d %.3f %.3f\n", fx.iFrameCount, work, present);
}

void CloseFrameTimes(FrameTimesFile* t) {
    if (!t->file) return;
    if (std::fclose(t->file) != 0) {
        std::fprintf(stderr, "kyvel: the frame times in %s are incomplete (%s)\n", opts.frameTimes.c_str(),
                     std::strerror(errno));
        shell.iExitCode = 1;
    }
    t->file = nullptr;
}
void LogText(const char* text) { LogMessage("%s", text); }

}  // namespace

bool DetectMMX() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (d & 0x800000u) != 0;
}

DisplayRequest DisplayRequestFromOptions() {
    DisplayRequest r;
    r.bWindow = opts.bWindow;
    const bool fullScreen = !opts.bWindow && !opts.hostWindow && !opts.bHeadless;
    r.bLockScreen = fullScreen && PasswordLockArmed();
    r.bCoverOtherMonitors = fullScreen && (opts.bScreenSaver || PasswordLockArmed());
    r.bMMX = DetectMMX();
    r.releaseAll = finiObjects;
    return r;
}

void finiObjects() {
    LogMessage("  finiObjects starts...");
    if (Disp_IsCreated()) {
        Disp_RestoreDisplayMode();
        Disp_Release();
    }
    if (settings.SoundEnabled && snd.SoundReady) {
        StopCapture();
        snd.SoundActive = 0;
    }
    FX_Free_Buffers();
    // The media thread ends here; no command goes to the player or drive.
    Media_Close();
    LogMessage("  finiObjects completes.");
}

int KyvelProc() {
    if (shell.iRunMode != kRunNormal) return 1;
    FrameTimesFile frameTimes;
    if (!OpenFrameTimes(&frameTimes)) {
        shell.iExitCode = 1;
        return kProcEnded;
    }
    if (!opts.bHeadless) {
        // A host stops its hack with SIGTERM, and a run stopped by a signal ends at once,
        // whatever it waits for (a password check, a long frame).
        System_EndPromptlyOnSignals();
        // Nobody answers a message box over a host's window or the screen saver's.
        if (!opts.bWindow && (opts.hostWindow || opts.bRoot || !opts.bLongOptions))
            MessageBox_NeverShowBox(LogText);
    }
    // A locked run leaves no core dump and lets no other program of the user read its memory:
    // it may hold a half-typed password.
    const bool locked = PasswordLockArmed();
    if (locked) System_SetDumpable(false);
    LogSoundFlags();
    if (settings.SoundEnabled) {
        LogMessage("DirectSoundCaptureEnumerate()...");
        if (!EnumerateCaptureDevices()) {
            // A line over the running picture, never a box: a screen-saver host cannot click.
            LogMessage("DirectSoundCaptureEnumerate failed - disabling sound.");
            SoundNotice(
                "no sound input: open the settings with kyvel /c, or check that the sound server runs (%s)",
                Audio_LastError());
            settings.SoundEnabled = 0;
            snd.SoundReady = 0;
            snd.SoundActive = 0;
        }
    }
    LogSoundFlags();
    if (!InitDirectDraw(DisplayRequestFromOptions())) {
        CloseFrameTimes(&frameTimes);
        return 0;
    }
    // A map forced by a key or a preset is built beside the frames in display runs, so the old
    // mode goes on showing meanwhile; a render keeps the new mode at the frame its key names.
    eng.bMapsInBackground = !opts.bHeadless;
    LogSoundFlags();
    if (snd.SoundReady) {
        LogMessage("starting capture buffer...");
        if (!StartCapture()) {
            LogMessage("Capture Buffer start failed... aborting.");
            SoundNotice(
                "no sound input: open the settings with kyvel /c, or check that the sound server runs (%s)",
                Audio_LastError());
            settings.SoundEnabled = 0;
            snd.SoundActive = 0;
            snd.SoundReady = 0;
        }
    }
    LogSoundFlags();
    CdCheckAtStartup();
    LogSoundFlags();

    // The frame's threads: --threads; else a render takes both cores where there are two, and
    // a display run takes the second core only while one cannot keep up with the display.
    const unsigned cores = std::thread::hardware_concurrency();
    const bool bAutoThreads = opts.threads <= 0 && !opts.bHeadless;
    FrameThreadPolicy threadPolicy;
    threadPolicy.maxThreads = cores >= 2 ? 2 : 1;
    eng.iFrameThreads = opts.threads > 0 ? opts.threads : opts.bHeadless ? threadPolicy.maxThreads : 1;
    LogMessage(bAutoThreads ? "frame threads: %d (up to %d, as the display needs)" : "frame threads: %d",
               eng.iFrameThreads, threadPolicy.maxThreads);

    const int total = opts.bHeadless ? opts.frames : 0;
    // A render whose output can no longer be written (ffmpeg gone, a full disk) ends at once
    // instead of making frames for nothing; the exit code says it failed.
    bool bOutputLost = false;
    for (;;) {
        if (shell.bExitRequested) break;
        Event ev;
        while (!Events_Poll(&ev, fx.iFrameCount)) {
            if (settings.bNowPlaying) ShowNowPlaying();
            ShowSoundNotice();
            RenderFrame();
            WriteFrameTimes(&frameTimes);
            if (opts.bHeadless) ShowProgress(fx.iFrameCount, total, false);
            if (bAutoThreads) ChooseFrameThreads(&threadPolicy);
            if (opts.bHeadless && Disp_OutputFailed()) {
                bOutputLost = true;
                break;
            }
        }
        if (bOutputLost) break;
        // While the lock is on no key is recorded: it may be part of a password.
        if (locked && ev.type == kEvChar)
            LogMessage("frame %d: msg=0x%x", fx.iFrameCount, EventMessageId(ev));
        else
            LogMessage("frame %d: msg=0x%x, wParam=0x%x", fx.iFrameCount, EventMessageId(ev),
                       EventWordParam(ev));
        MainWndProc(ev);
        if (ev.type == kEvQuit) break;
    }
    if (opts.bHeadless) {
        ShowProgress(fx.iFrameCount, total, true);
        WriteRequestedDumps();
    }
    shell.bExitRequested = 1;
    CloseFrameTimes(&frameTimes);
    LogMessage("KyvelProc ended.  Calling finiObjects.");
    finiObjects();
    if (opts.bHeadless && Disp_OutputFailed()) shell.iExitCode = 1;
    LogMessage("FiniObjects complete - ending program.");
    return kProcEnded;
}
