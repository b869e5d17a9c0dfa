// SPDX-License-Identifier: GPL-3.0-or-later
// process.h -- the process record every subsystem may read: run mode, owner window, exit
// request, command line (written by the shell; see shell/shell.h for its operations)
#pragma once
#include <cstdint>
#include <string>

enum RunMode { kRunNone = 0, kRunConfig = 1, kRunPassword = 2, kRunPreview = 3, kRunNormal = 4 };

struct ShellState {
    int iRunMode = kRunNone;      // set by the command-line parse; see RunMode
    intptr_t hParentWnd = 0;      // owner window from the command line; 0 = none
    int bDisclaimerAccepted = 1;  // cleared before the first-use question, set when agreed
    int bExitRequested = 0;       // set by the window procedure, a capture failure, or the loop
    std::string szCommandLine;    // the full command line, program name included
    std::string szIniPath;        // the preset and custom-message file
    int iExitCode = 0;            // exit code of an ended normal run (0, or 1 if output failed)
};

extern ShellState shell;

// Puts the shell record back to program start (tests).
void ResetShell();

// Log name of a run mode: "none", "config", "password", "preview", "normal".
const char* RunModeName(int mode);
