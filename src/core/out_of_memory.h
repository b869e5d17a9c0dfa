// SPDX-License-Identifier: GPL-3.0-or-later
// out_of_memory.h -- the end of a run that has run out of memory
#pragma once

// Says on standard error (and in the debug log when it can) that memory ran out for the frame.
void SayOutOfMemory();

// Says on standard error (and in the debug log when it can) that memory ran out, and ends the
// process with exit code 10, the code of an engine that could not get its memory. Safe to call
// from an allocation failure: the message itself allocates nothing.
[[noreturn]] void ExitOutOfMemory();

// Makes every failed allocation of the process end that way instead of an uncaught exception.
void InstallOutOfMemoryHandler();
