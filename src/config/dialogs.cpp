// dialogs.cpp -- first-use question on the terminal; the configuration dialog stand-in
#include "config/dialogs.h"

#include <cstdio>
#include <cstring>

#include "platform/system.h"
#include "shell/shell.h"

void ShowFirstUseDialog() {
    // Without a terminal there is nobody to ask: not agreed.
    if (!System_StdinIsTerminal()) return;
    std::fprintf(stderr,
                 "Kyvel is a music visualiser and screen saver. It takes over the screen and\n"
                 "flashes bright, fast-moving pictures. Do not use it if flashing light may\n"
                 "harm you. Do you agree to use it at your own risk? [y/N] ");
    char line[64] = {};
    if (!std::fgets(line, sizeof line, stdin)) return;
    if (line[0] == 'y' || line[0] == 'Y') shell.bDisclaimerAccepted = 1;
}

void ShowConfigDialog() {
    std::fprintf(stderr, "kyvel: the settings dialog is not available in this build\n");
}
