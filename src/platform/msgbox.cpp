// msgbox.cpp -- messages on standard error (and, with the SDL backend, in a message box)
#include "platform/msgbox.h"

#include <cstdio>

void MessageBox_Show(const char* text, const char* caption) {
    std::fprintf(stderr, "kyvel: %s: %s\n", caption, text);
}
