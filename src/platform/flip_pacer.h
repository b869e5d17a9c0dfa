// SPDX-License-Identifier: GPL-3.0-or-later
// flip_pacer.h -- holds flips to the display's refresh period where the display does not
// wait for its vertical blank itself
//
// A flip waits until the display takes the picture, so frames come at the refresh rate and
// every length counted in frames (a mode, a message, a fade) lasts the time it should. An X
// server without a graphics card, many virtual machines and remote desktops take a picture at
// once: frames would then come thousands of times a second, a mode would last a fraction of a
// second and the processor would never rest. The pacer notices presents that do not block:
// flips that return well within the refresh period of the last one, however long the copy of a
// large picture takes (a 4K frame of 12 ms on a 60 Hz display is paced to 60). From then on
// each flip waits out its period, until presents fill the period by themselves again.
#pragma once

#include <cstdint>

// One display's pacing state (reset by assigning a fresh record, e.g. with a new renderer).
struct FlipPacer {
    int64_t lastNs = 0;    // when the previous flip ended; 0 before the first flip
    int64_t nextNs = 0;    // while pacing: when the next flip is due
    int iFastFlips = 0;    // flips in a row that returned well within the period (not pacing)
    int iFullFlips = 0;    // while pacing: flips in a row that filled the period by themselves
    bool bPacing = false;  // the display has been seen not to wait
};

// A flip returned "well within the period" when the frame's time since the last flip ended is
// under kShortFlipNum / kShortFlipDen of the period. A display that waits for its vertical
// blank gives a period each, give or take the wake-up's jitter, far less than a tenth.
constexpr int kShortFlipNum = 9;
constexpr int kShortFlipDen = 10;
// Such flips in a row that start the pacing.
constexpr int kFastFlipsToPace = 8;
// While pacing, flips in a row whose own time filled the period that stop it.
constexpr int kFullFlipsToStop = 8;
// The refresh period assumed when the display does not give its rate (60 Hz).
constexpr int64_t kDefaultRefreshPeriodNs = 16'666'667;

// Called after each flip at time nowNs (any monotonic clock) with the display's refresh
// period (0 or less: the default). Returns how long to wait before the flip counts as done:
// 0 while the display paces itself, else the rest of the period. A late flip is never made up
// for with shorter waits later.
int64_t FlipPacer_Step(FlipPacer* p, int64_t nowNs, int64_t periodNs);

// The refresh period of a rate in hertz as a display reports it (0 or less: unknown).
int64_t FlipPacer_Period(int refreshHz);
