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
    // The frame's own time since the last flip ended (after any wait of the pacer's): a display
    // that waits for its vertical blank holds the present until the period is full; one that
    // takes the picture at once returns as soon as it is copied, however long that takes.
    const bool first = p->lastNs == 0;
    const bool shortFlip = !first && (nowNs - p->lastNs) * kShortFlipDen < periodNs * kShortFlipNum;
    if (!p->bPacing) {
        p->iFastFlips = shortFlip ? p->iFastFlips + 1 : 0;
        p->lastNs = nowNs;
        if (p->iFastFlips < kFastFlipsToPace) return 0;
        p->bPacing = true;
        p->iFullFlips = 0;
        p->nextNs = nowNs;  // this flip is the first of the paced ones
    } else {
        // Presents that fill the period by themselves: the display waits now (or the frames
        // became slow, where the pacer adds nothing). Pacing stops, so the pacer's waits never
        // put a frame past a vertical blank it could have made.
        p->iFullFlips = shortFlip ? 0 : p->iFullFlips + 1;
        if (p->iFullFlips >= kFullFlipsToStop) {
            p->bPacing = false;
            p->iFastFlips = 0;
            p->lastNs = nowNs;
            return 0;
        }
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
