// SPDX-License-Identifier: GPL-3.0-or-later
// system.cpp -- desktop queries, the screen-saver notification stand-ins, and the clock
#include "platform/system.h"

#include <sched.h>

#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <cerrno>
#include <cstdlib>

#include "platform/display.h"

namespace {
struct ClockState {
    bool bVirtual = false;  // headless: time advances by frames, not by the wall clock
    double fps = 30.0;      // frames per virtual second
    uint64_t frames = 0;    // frames completed on the virtual clock
    uint64_t sleptMs = 0;   // sleeps added to the virtual clock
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

int System_UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

bool Thread_LowerPriority() {
    // The idle class: the thread runs only on time no other thread of the machine wants (it
    // still gets a sliver under a full load, so it ends). Where that is refused, the lowest
    // nice value; Linux keeps both per thread, and the threads it starts inherit them.
    sched_param none{};
    if (sched_setscheduler(0, SCHED_IDLE, &none) == 0) return true;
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

namespace {

constexpr long kEndGraceMs = 120;  // the run's own shutdown gets this long before the watchdog
volatile sig_atomic_t g_endSignalled = 0;
int g_endPipe[2] = {-1, -1};

void NoteEndSignal(int) {
    const int saved = errno;
    g_endSignalled = 1;
    const char byte = 1;
    if (g_endPipe[1] >= 0) (void)!write(g_endPipe[1], &byte, 1);
    errno = saved;
}

void* EndWatchdog(void*) {
    char byte;
    while (read(g_endPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    const timespec grace = {0, kEndGraceMs * 1000000L};
    nanosleep(&grace, nullptr);
    _exit(0);
}

}  // namespace

void System_EndPromptlyOnSignals() {
    if (g_endPipe[0] >= 0 || pipe2(g_endPipe, O_CLOEXEC) != 0) return;
    // The watchdog never takes a signal itself: every signal stays blocked on its thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t t;
    const bool started = pthread_create(&t, nullptr, EndWatchdog, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started) return;
    pthread_detach(t);
    struct sigaction sa = {};
    sa.sa_handler = NoteEndSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction prev;
        // A signal ignored by whoever started us stays ignored (nohup).
        if (sigaction(sig, nullptr, &prev) == 0 && prev.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
    }
}

bool System_EndSignalled() { return g_endSignalled != 0; }

void System_SetDumpable(bool dumpable) { prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0, 0, 0, 0); }

bool System_Dumpable() { return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; }

char* System_AllocSecret(size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    // Kept out of swap where the limits allow; out of core dumps in any case.
    (void)mlock(p, n);
    (void)madvise(p, n, MADV_DONTDUMP);
    return static_cast<char*>(p);
}

void System_FreeSecret(char* p, size_t n) {
    if (!p) return;
    explicit_bzero(p, n);
    munlock(p, n);
    munmap(p, n);
}
