// SPDX-License-Identifier: GPL-3.0-or-later
// config_folder.h -- start-up checks of the per-user configuration folder
#pragma once

// Says once on standard error when there is no home folder (so settings, presets and the log
// are neither read nor written), and removes temporary files that an interrupted save left
// beside the settings and preset files. Returns false when there is no configuration folder.
bool PrepareConfigFolder();
