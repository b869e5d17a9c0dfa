// SPDX-License-Identifier: GPL-3.0-or-later
// out_of_memory.cpp -- the end of a run that has run out of memory
#include "core/out_of_memory.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/debug_log.h"
#include "core/settings.h"
#include "platform/image_out.h"

void SayOutOfMemory() {
    char line[160];
    const int n = std::snprintf(line, sizeof line,
                                "kyvel: out of memory (a %d x %d frame at %d bits needs more than "
                                "the system gives); ending\n",
                                settings.FXW, settings.FXH, settings.iDispBits);
    if (n > 0 && write(2, line, static_cast<size_t>(n)) < 0) {
    }
}

void ExitOutOfMemory() {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) _exit(10);  // a second failure while saying so
    RemovePartialNow();                    // a render's frame or video being written is no output
    SayOutOfMemory();
    LogMessage("Out of memory");
    // Other threads may be running: end without running destructors under their feet.
    _exit(10);
}

namespace {
void OnFailedAllocation() { ExitOutOfMemory(); }
}  // namespace

void InstallOutOfMemoryHandler() { std::set_new_handler(OnFailedAllocation); }
