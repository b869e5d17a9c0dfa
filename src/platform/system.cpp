// SPDX-License-Identifier: GPL-3.0-or-later
// system.cpp -- desktop queries, the screen-saver notification stand-ins, and the clock
#include "platform/system.h"

#include <cmath>
#include <ctime>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/display.h"

namespace {
struct ClockState {
    bool bVirtual = false;   // headless: time advances by frames, not by the wall clock
    double fps = 30.0;       // frames per virtual second
    uint64_t frames = 0;     // frames completed on the virtual clock
    uint64_t sleptMs = 0;    // sleeps added to the virtual clock
};
ClockState clk;

int64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The real clock counts from the program's start, not from the machine's: the frame-rate
// measure takes its readings as single-precision floats, which hold whole milliseconds only
// up to about 4.7 hours.
const int64_t g_processStartMs = MonotonicMs();
}  // namespace

void System_SetScreenSaverRunning(bool) {}
intptr_t System_ForegroundWindow() { return 0; }
intptr_t System_FindPreviewHost() { return 0; }

bool System_DesktopSize(int* w, int* h) { return Disp_DesktopSize(w, h); }

bool System_StdinIsTerminal() { return isatty(0) == 1; }

bool Thread_LowerPriority() {
    // Linux keeps a nice value per thread (setpriority on the thread's id), inherited by the
    // threads it starts.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, 19) == 0;
}

uint32_t Clock_Ms() {
    if (clk.bVirtual)
        return static_cast<uint32_t>(std::llround(static_cast<double>(clk.frames) * 1000.0 / clk.fps) +
                                     static_cast<long long>(clk.sleptMs));
    return static_cast<uint32_t>(MonotonicMs() - g_processStartMs);
}

void Clock_Sleep(uint32_t ms) {
    if (clk.bVirtual) {
        clk.sleptMs += ms;
        return;
    }
    usleep(ms * 1000u);
}

void Clock_UseVirtual(double fps) {
    clk.bVirtual = true;
    clk.fps = fps > 0 ? fps : 30.0;
}

void Clock_FrameDone() { ++clk.frames; }

uint64_t Clock_Frames() { return clk.frames; }

void Clock_Reset() { clk = ClockState{}; }

EndSignalsBlocked::EndSignalsBlocked() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &block, &old);
}

EndSignalsBlocked::~EndSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }

std::string System_FindVolumeControl() {
    const char* path = std::getenv("PATH");
    if (!path || !*path) return "";
    const std::string all = path;
    size_t i = 0;
    while (i <= all.size()) {
        size_t colon = all.find(':', i);
        if (colon == std::string::npos) colon = all.size();
        std::string dir = all.substr(i, colon - i);
        i = colon + 1;
        // Only absolute folders: an empty or relative PATH entry would name the current folder.
        if (dir.empty() || dir[0] != '/') continue;
        const std::string file = dir + "/pavucontrol";
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
            return file;
    }
    return "";
}

bool System_StartVolumeControl() {
    const std::string file = System_FindVolumeControl();
    if (file.empty()) return false;
    char arg0[] = "pavucontrol";
    char arg1[] = "--tab=4";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid;
    return posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ) == 0;
}
