// SPDX-License-Identifier: GPL-3.0-or-later
// settings.h -- the registry-style store of the settings record: reading, writing, ratings
#pragma once
#include <string>

#include "core/settings.h"

// Reads every stored value into `settings`, clamps, and derives the companions and the frame
// geometry. Called once per process by the entry. Does nothing when the store has no key.
void ReadConfigRegistry();

// Writes every setting but the ratings, plus Version 430 and MinimizeAllWindowsOnExec 0. False
// when the file could not be written (reported on stderr and in the log; *why gets the reason).
bool WriteConfigRegistry(std::string* why = nullptr);

// The ratings a first configuration leaves behind: the built-in table, and its total. For
// runs that start without any stored settings (a window run), as after the first use.
void UseBuiltInRatings();

// Saves the rating of `mode` ("mode%2dfreq", from modeFreq) into the stored settings as they are
// now, leaving the other ratings stored there alone (another run may have changed them); ratings
// missing from the store are filled in from modeFreq. Called by the rating keys.
void WriteModeRatings(int mode);
