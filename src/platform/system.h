// SPDX-License-Identifier: GPL-3.0-or-later
// system.h -- operating-system services of the screen-saver protocol, the desktop and the clock
#pragma once
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Tells the desktop that a screen saver runs (true) or no longer runs. A no-op on Linux,
// where no such notification exists; called by the entry and its at-exit handler.
void System_SetScreenSaverRunning(bool running);

// Window that has the focus, as an owner handle for the configuration run; 0 on Linux.
intptr_t System_ForegroundWindow();

// Finds (or starts) the preview host and returns its child window; 0 when there is none,
// which is always the case on Linux.
intptr_t System_FindPreviewHost();

// Width and height of the desktop's current display mode. False when unknown.
bool System_DesktopSize(int* w, int* h);

// True when standard input is a terminal (the first-use question may be asked there).
bool System_StdinIsTerminal();

// Process clock in milliseconds: real time, or the virtual clock of a headless run in which
// every frame lasts exactly 1/F s.
uint32_t Clock_Ms();

// Sleeps; on the virtual clock the time is only added to the clock.
void Clock_Sleep(uint32_t ms);

// Switches the clock to virtual time at fps frames per second (headless runs).
void Clock_UseVirtual(double fps);

// Called once per frame (at the flip) to advance the virtual clock by one frame.
void Clock_FrameDone();

// Frames completed on the virtual clock (the music file of a headless run follows it).
uint64_t Clock_Frames();

// Back to the real clock with no frames counted (tests).
void Clock_Reset();

// While one lives, the signals that end a run (SIGINT, SIGTERM, SIGHUP) wait instead of
// interrupting this thread, and threads started meanwhile keep them blocked for good: their
// handler then runs on the thread that started the others, between its own steps.
struct EndSignalsBlocked {
    sigset_t old;
    EndSignalsBlocked();
    ~EndSignalsBlocked();
    EndSignalsBlocked(const EndSignalsBlocked&) = delete;
    EndSignalsBlocked& operator=(const EndSignalsBlocked&) = delete;
};

// Gives the calling thread (and the threads it starts later) the processor only when no other
// thread wants it: work that must not delay the frames. False where the system refuses.
bool Thread_LowerPriority();

// Processors this process may run on (its affinity, e.g. under taskset), at least 1: fewer than
// the machine has where the process is held to some of them.
int System_UsableProcessors();

// The installed recording-volume control: the full path of pavucontrol found on PATH, or ""
// when it is not installed. The configuration dialog greys its button out then.
std::string System_FindVolumeControl();

// Starts the volume control at its input-devices tab ("pavucontrol --tab=4"), run directly
// (no shell) and not waited for. False when it is not installed or cannot be started.
bool System_StartVolumeControl();

// From now on SIGTERM, SIGINT and SIGHUP end the process within a fifth of a second whatever
// it is doing: System_EndSignalled turns true at once (the event source hands out a quit), and
// a watchdog thread ends the process with exit code 0 if the run has not ended on its own
// 120 ms later (a password check in PAM's failure delay, a long frame). Display runs only:
// a render keeps its own handlers, which remove a partial file.
void System_EndPromptlyOnSignals();

// True once one of those signals arrived (always false before System_EndPromptlyOnSignals).
bool System_EndSignalled();

// Whether the process may leave a core dump or be traced by the user's other programs
// (PR_SET_DUMPABLE): off while the screen is locked, so no core holds a typed password.
void System_SetDumpable(bool dumpable);
bool System_Dumpable();

// Memory kept out of swap (mlock) for a secret of n bytes, zeroed; nullptr when none can be
// had. System_FreeSecret wipes it before giving it back.
char* System_AllocSecret(size_t n);
void System_FreeSecret(char* p, size_t n);
