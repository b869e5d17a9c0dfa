// SPDX-License-Identifier: GPL-3.0-or-later
// debug_log.h -- the plain-text debug log, written only while bDebugMode is set
#pragma once

// Appends one formatted line (printf conventions) to the debug log. Does nothing at all while
// settings.bDebugMode is 0. The first line of a process empties the file and writes the header.
void LogMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A problem the user must hear of even with the debug log off (a settings or preset file that
// could not be saved or was set aside): one line on standard error and the same in the log.
void ReportProblem(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Forgets that this process has started the file, so the next line starts it again (tests).
void ResetDebugLog();
