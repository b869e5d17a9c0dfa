// SPDX-License-Identifier: GPL-3.0-or-later
// msgbox.cpp -- messages on standard error and, with the SDL backend, in a message box
#include "platform/msgbox.h"

#include <cstdio>
#include <cstring>

#include "platform/display.h"
#include "platform/sdl/display_sdl.h"

void MessageBox_Show(const char* text, const char* caption) {
    std::fprintf(stderr, "kyvel: %s: %s\n", caption, text);
    if (!std::strcmp(Disp_BackendName(), "sdl")) Sdl_MessageBox(text, caption);
}
