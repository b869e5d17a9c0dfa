// SPDX-License-Identifier: GPL-3.0-or-later
// settings.cpp -- owner of the settings record: its program-start values and the wave scale's steps
#include "core/settings.h"

#include <cstdio>

Settings settings;

const float kDefaultModeFreq[kNumModes + 1] = {
    0, 3, 3, 3, 3, 5, 5, 5, 5, 5, 3, 3, 1, 3, 3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3,
};

void ResetSettings() { settings = Settings{}; }

void ModeFreqName(int m, char out[16]) { std::snprintf(out, 16, "mode%2dfreq", m); }

void StepWaveScaleTo(int target) {
    // Each step is a double-precision product rounded to single precision before the next.
    while (settings.volpos < target) {
        settings.volpos += 1;
        settings.fWaveScale = static_cast<float>(settings.fWaveScale * 1.25);
    }
    while (settings.volpos > target) {
        settings.volpos -= 1;
        settings.fWaveScale = static_cast<float>(settings.fWaveScale * 0.8);
    }
}
