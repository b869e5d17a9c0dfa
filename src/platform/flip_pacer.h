// SPDX-License-Identifier: GPL-3.0-or-later
// flip_pacer.h -- holds flips to the display's refresh period where the display does not
// wait for its vertical blank itself
//
// A flip waits until the display takes the picture, so frames come at the refresh rate and
// every length counted in frames (a mode, a message, a fade) lasts the time it should. An X
// server without a graphics card, many virtual machines and remote desktops take a picture at
// once: frames would then come thousands of times a second, a mode would last a fraction of a
// second and the processor would never rest. The pacer notices flips that come much faster
// than the refresh period and from then on makes each flip wait out its period.
#pragma once

#include <cstdint>

// One display's pacing state (reset by assigning a fresh record, e.g. with a new renderer).
struct FlipPacer {
    int64_t lastNs = 0;    // when the previous flip ended; 0 before the first flip
    int64_t nextNs = 0;    // while pacing: when the next flip is due
    int iFastFlips = 0;    // flips in a row that came less than half a period after the last
    bool bPacing = false;  // the display has been seen not to wait
};

// Flips in a row, each under half a period after the one before, that start the pacing.
constexpr int kFastFlipsToPace = 8;
// The refresh period assumed when the display does not give its rate (60 Hz).
constexpr int64_t kDefaultRefreshPeriodNs = 16'666'667;

// Called after each flip at time nowNs (any monotonic clock) with the display's refresh
// period (0 or less: the default). Returns how long to wait before the flip counts as done:
// 0 while the display paces itself, else the rest of the period. A late flip is never made up
// for with shorter waits later.
int64_t FlipPacer_Step(FlipPacer* p, int64_t nowNs, int64_t periodNs);

// The refresh period of a rate in hertz as a display reports it (0 or less: unknown).
int64_t FlipPacer_Period(int refreshHz);
