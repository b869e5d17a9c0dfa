// SPDX-License-Identifier: GPL-3.0-or-later
// shell.h -- the program shell's record: run mode, owner window, exit request, command line
#pragma once
#include <cstdint>
#include <string>

enum RunMode { kRunNone = 0, kRunConfig = 1, kRunPassword = 2, kRunPreview = 3, kRunNormal = 4 };

struct ShellState {
    int iRunMode = kRunNone;        // set by the command-line parse; see RunMode
    intptr_t hParentWnd = 0;        // owner window from the command line; 0 = none
    int bDisclaimerAccepted = 1;    // cleared before the first-use question, set when agreed
    int bExitRequested = 0;         // set by the window procedure, a capture failure, or the loop
    std::string szCommandLine;      // the full command line, program name included
    std::string szIniPath;          // the preset and custom-message file
    int iExitCode = 0;              // exit code of an ended normal run (0, or 1 if output failed)
};

extern ShellState shell;

// Puts the shell record back to program start (tests).
void ResetShell();

// Log name of a run mode: "none", "config", "password", "preview", "normal".
const char* RunModeName(int mode);

// Parses a screen-saver command line (program name first) into shell.iRunMode and
// shell.hParentWnd. Returns true when the preview host "scrprev" was named.
bool ParseCommandLine(const char* line);

// The process entry after the command line is known: run-mode decisions, first-use and
// version check, settings read, then the dialog or the run. Returns the exit code.
int KyvelMain(const std::string& commandLine);

// The normal run: capture, display, loop, shutdown. Returns 1 when not in the normal mode,
// 0 when the display set-up failed, and kProcEnded after the loop and finiObjects, with the
// process exit code in shell.iExitCode.
constexpr int kProcEnded = 2;
int KyvelProc();

// The run started with long options (--render, --window): settings read if present and never
// written, no dialogs. Returns the exit code.
int KyvelRunLong();

// Releases whatever exists of the display objects, capture and frame buffers.
void finiObjects();

// True when the processor has the 64-bit packed-integer (MMX) instructions.
bool DetectMMX();
