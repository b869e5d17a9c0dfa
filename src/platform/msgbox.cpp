// SPDX-License-Identifier: GPL-3.0-or-later
// msgbox.cpp -- messages on standard error and, with the SDL backend, in a message box
#include "platform/msgbox.h"

#include <cstdio>
#include <cstring>

#include "platform/display.h"
#include "platform/sdl/display_sdl.h"

namespace {
void (*g_quietLog)(const char* text) = nullptr;  // set: no box, the text goes here instead
}

void MessageBox_Show(const char* text, const char* caption) {
    std::fprintf(stderr, "kyvel: %s: %s\n", caption, text);
    if (g_quietLog) {
        g_quietLog(text);
        return;
    }
    if (!std::strcmp(Disp_BackendName(), "sdl")) Sdl_MessageBox(text, caption);
}

void MessageBox_NeverShowBox(void (*log)(const char* text)) { g_quietLog = log; }
