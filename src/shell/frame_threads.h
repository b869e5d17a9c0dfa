// SPDX-License-Identifier: GPL-3.0-or-later
// frame_threads.h -- how many threads the frame of a window or a screen uses when --threads
// does not say: the second core only while one core cannot keep up with the display
//
// The display takes a picture once a refresh period; a frame that is ready sooner waits for it.
// Two threads make a frame sooner but cost more processor time in all (the split warp pays for
// its hand-over), so a screen saver whose frames fit easily in the period runs on one core and
// leaves the other idle. The frames are the same byte for byte on one thread or two, so the
// count may change between any two frames.
#pragma once

#include <cstdint>

// Frames looked at before each decision.
constexpr int kFrameThreadWindow = 30;
// One thread gives way to two when at least half the frames of a window took more than this
// share of the refresh period (in hundredths): the flip and the rest of the loop need the
// remainder.
constexpr int kFrameThreadUpPercent = 60;
// Two threads give way to one when nearly all the frames of a window (all but a tenth) took less
// than this share: one thread, at most twice as slow, stays under the share above.
constexpr int kFrameThreadDownPercent = 30;

// One display run's choice (reset by assigning a fresh record).
struct FrameThreadPolicy {
    int threads = 1;     // threads of the next frame
    int maxThreads = 1;  // what the machine offers: 1, or 2 with a second core
    int frames = 0;      // frames of the window so far
    int slowFrames = 0;  // of those, frames over the up share
    int fastFrames = 0;  // of those, frames under the down share
};

// Takes the work time of the frame just made (before its flip) and the display's refresh period
// (0 or less: 60 Hz); returns the threads of the next frame.
int FrameThreads_Step(FrameThreadPolicy* p, int64_t workNs, int64_t periodNs);
