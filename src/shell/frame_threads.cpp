// SPDX-License-Identifier: GPL-3.0-or-later
// frame_threads.cpp -- the frame's thread count for display runs, from how long frames take
#include "shell/frame_threads.h"

#include "platform/flip_pacer.h"

int FrameThreads_Step(FrameThreadPolicy* p, int64_t workNs, int64_t periodNs) {
    if (periodNs <= 0) periodNs = kDefaultRefreshPeriodNs;
    // Shares in hundredths of the period, compared without division.
    const int64_t work100 = workNs * 100;
    if (work100 > periodNs * kFrameThreadUpPercent) ++p->slowFrames;
    if (work100 < periodNs * kFrameThreadDownPercent) ++p->fastFrames;
    if (++p->frames < kFrameThreadWindow) return p->threads;

    if (p->threads < 2 && p->maxThreads >= 2 && 2 * p->slowFrames >= kFrameThreadWindow)
        p->threads = 2;
    else if (p->threads >= 2 && 10 * p->fastFrames >= 9 * kFrameThreadWindow)
        p->threads = 1;
    p->frames = p->slowFrames = p->fastFrames = 0;
    return p->threads;
}
