// SPDX-License-Identifier: GPL-3.0-or-later
// shell.h -- the program shell's entry points: command-line parse, the runs, the release of
// every subsystem's objects (the record itself is core/process.h)
#pragma once
#include <string>

#include "core/process.h"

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

// Puts every subsystem's record, the clock, the event script and the headless backends' test
// settings back to program start (tests, benchmarks, fuzz targets). Releases nothing: buffers
// and display objects are finiObjects' (or FX_Free_Buffers' and Disp_Release's).
void ResetAll();

// Releases whatever exists of the display objects, capture and frame buffers.
void finiObjects();

// The display set-up's request from the command-line options and the settings: a window, the
// armed lock's full screen, the processor's MMX, finiObjects as the release after a failure.
struct DisplayRequest;
DisplayRequest DisplayRequestFromOptions();

// True when the processor has the 64-bit packed-integer (MMX) instructions.
bool DetectMMX();
