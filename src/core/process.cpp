// SPDX-License-Identifier: GPL-3.0-or-later
// process.cpp -- owner of the process record
#include "core/process.h"

ShellState shell;

void ResetShell() { shell = ShellState{}; }

const char* RunModeName(int mode) {
    switch (mode) {
        case kRunConfig: return "config";
        case kRunPassword: return "password";
        case kRunPreview: return "preview";
        case kRunNormal: return "normal";
        default: return "none";
    }
}
