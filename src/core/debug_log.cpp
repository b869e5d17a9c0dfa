// SPDX-License-Identifier: GPL-3.0-or-later
// debug_log.cpp -- the plain-text debug log, one line per call, opened and closed each time
#include "core/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/settings.h"
#include "platform/paths.h"

namespace {
bool bFileStarted = false;  // set by the first line of the process; the file is emptied then
}

void ResetDebugLog() { bFileStarted = false; }

void LogMessage(const char* fmt, ...) {
    if (settings.bDebugMode == 0) return;
    const std::string path = DebugLogPath();
    if (path.empty()) return;
    if (!bFileStarted) {
        bFileStarted = true;
        EnsureParentDir(path);
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs("[Kyvel debug file]\n", f);
            std::fflush(f);
            std::fclose(f);
        }
    }
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
    std::fputc('\n', f);
    std::fflush(f);
    std::fclose(f);
}

void ReportProblem(const char* fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "kyvel: %s\n", line);
    LogMessage("%s", line);
}
