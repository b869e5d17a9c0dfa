// SPDX-License-Identifier: GPL-3.0-or-later
// config_folder.cpp -- start-up checks of the per-user configuration folder
#include "shell/config_folder.h"

#include <cstdio>

#include "platform/paths.h"

// Checks that a configuration folder is known before any cleanup: without one it prints a message
// and returns false, otherwise it passes the settings and profile paths to RemoveStaleTempFiles.
bool PrepareConfigFolder() {
    if (ConfigDir().empty()) {
        std::fprintf(stderr,
                     "kyvel: no home folder (HOME is unset and the user has no entry in the "
                     "password database): settings, presets and the debug log are neither read "
                     "nor written\n");
        return false;
    }
    RemoveStaleTempFiles(SettingsPath());
    RemoveStaleTempFiles(ProfilePath());
    return true;
}
