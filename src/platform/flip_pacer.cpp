// SPDX-License-Identifier: GPL-3.0-or-later
// flip_pacer.cpp -- flips held to the refresh period where the display does not wait itself
#include "platform/flip_pacer.h"

int64_t FlipPacer_Period(int refreshHz) {
    // Rates outside what displays offer are taken as unknown.
    if (refreshHz < 10 || refreshHz > 1000) return kDefaultRefreshPeriodNs;
    return 1'000'000'000LL / refreshHz;
}

int64_t FlipPacer_Step(FlipPacer* p, int64_t nowNs, int64_t periodNs) {
    if (periodNs <= 0) periodNs = kDefaultRefreshPeriodNs;
    if (!p->bPacing) {
        const bool fast = p->lastNs != 0 && nowNs - p->lastNs < periodNs / 2;
        p->iFastFlips = fast ? p->iFastFlips + 1 : 0;
        p->lastNs = nowNs;
        if (p->iFastFlips < kFastFlipsToPace) return 0;
        p->bPacing = true;
        p->nextNs = nowNs;  // this flip is the first of the paced ones
    }
    int64_t wait = 0;
    if (nowNs < p->nextNs) {
        wait = p->nextNs - nowNs;
        p->nextNs += periodNs;
    } else {
        p->nextNs = nowNs + periodNs;  // late: the next period starts now
    }
    p->lastNs = nowNs + wait;
    return wait;
}
