// SPDX-License-Identifier: GPL-3.0-or-later
// run_mode.cpp -- the screen-saver command-line parse into the process record
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"
#include "shell/shell.h"

namespace {
// Decimal number as the C library's atol reads it: leading blanks, an optional sign, digits.
intptr_t ReadHandle(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = (*p++ == '-');
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        // Clamping after each digit keeps the next multiply-and-add from overflowing, however long
        // the number: 99999999999 reads as 2147483647.
        if (v > 0x7fffffffLL) v = 0x7fffffffLL;
    }
    return static_cast<intptr_t>(neg ? -v : v);
}
const char* SkipBlanksAndColons(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == ':') ++p;
    return p;
}
}  // namespace

bool ParseCommandLine(const char* line) {
    const char* p = line;
    shell.hParentWnd = 0;
    // The program name: quoted up to the closing quote, or up to the first blank.
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    if (*p) ++p;
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) {
        shell.iRunMode = kRunConfig;
        return false;
    }
    if (*p == '-' || *p == '/') ++p;
    switch (std::tolower(static_cast<unsigned char>(*p))) {
        case 'p':
        case 'l': {
            shell.iRunMode = kRunPreview;
            p = SkipBlanksAndColons(p + 1);
            if (!std::strcmp(p, "scrprev") || !std::strcmp(p, "ScrPrev") || !std::strcmp(p, "SCRPREV"))
                return true;
            // X window ids are often written in hex (xwininfo, XSCREENSAVER_WINDOW).
            if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
                shell.hParentWnd = static_cast<intptr_t>(std::strtoll(p + 2, nullptr, 16) & 0x7fffffff);
            else
                shell.hParentWnd = ReadHandle(p);
            return false;
        }
        case 's': shell.iRunMode = kRunNormal; return false;
        case 'c':
            shell.iRunMode = kRunConfig;
            p = SkipBlanksAndColons(p + 1);
            shell.hParentWnd = *p ? ReadHandle(p) : System_ForegroundWindow();
            return false;
        case 'a':
            shell.iRunMode = kRunPassword;
            shell.hParentWnd = ReadHandle(SkipBlanksAndColons(p + 1));
            return false;
        default: shell.iRunMode = kRunNone; return false;
    }
}
