// SPDX-License-Identifier: GPL-3.0-or-later
// frame_threads_test.cpp -- a display run takes the second core only while one core cannot keep
// up with the display, and does not flip between one and two threads
#include "shell/frame_threads.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t k60Hz = 16'666'667, k144Hz = 6'944'444;

struct Case {
    const char* what;
    int64_t oneThread, twoThreads;  // a frame's work on one thread and on two
    int64_t period;                 // the display's refresh period (0: not given)
    int maxThreads;
    int spikeEvery;  // every n-th frame takes 40 ms whatever the threads (0: none)
    int threadsAtEnd;
    int changes;  // changes of the thread count over the run
};

TEST(FrameThreadsTest, TheSecondCoreOnlyWhereOneCannotKeepUp) {
    const Case cases[] = {
        {"a light frame at 60 Hz stays on one core", 3 * kMs, 2 * kMs, k60Hz, 2, 0, 1, 0},
        {"a heavy frame takes the second core", 12 * kMs, 7 * kMs, k60Hz, 2, 0, 2, 1},
        {"... unless there is none", 12 * kMs, 7 * kMs, k60Hz, 1, 0, 1, 0},
        {"an unknown rate counts as 60 Hz", 12 * kMs, 7 * kMs, 0, 2, 0, 2, 1},
        {"the light frame of 60 Hz is heavy at 144 Hz", 5 * kMs, 3 * kMs, k144Hz, 2, 0, 2, 1},
        {"... and light at 60 Hz", 5 * kMs, 3 * kMs, k60Hz, 2, 0, 1, 0},
        {"slow moments now and then are not a slow frame", 3 * kMs, 2 * kMs, k60Hz, 2, 5, 1, 0},
        {"a frame two threads make in between the shares keeps two", 11 * kMs, 7 * kMs, k60Hz, 2, 0, 2, 1},
        {"near the up share, a split that pays little does not flip", 10'500'000, 9 * kMs, k60Hz, 2, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameThreadPolicy p;
        p.maxThreads = c.maxThreads;
        int threads = 1, changes = 0;
        for (int f = 1; f <= 20 * kFrameThreadWindow; ++f) {
            int64_t work = threads >= 2 ? c.twoThreads : c.oneThread;
            if (c.spikeEvery && f % c.spikeEvery == 0) work = 40 * kMs;
            const int next = FrameThreads_Step(&p, work, c.period);
            ASSERT_GE(next, 1);
            ASSERT_LE(next, c.maxThreads);
            if (next != threads) ++changes;
            threads = next;
        }
        EXPECT_EQ(threads, c.threadsAtEnd);
        EXPECT_EQ(changes, c.changes);
    }
}

TEST(FrameThreadsTest, FramesThatBecomeLightGiveTheSecondCoreBack) {
    // A heavy stretch (a big map being built at every frame, say), then light frames again.
    FrameThreadPolicy p;
    p.maxThreads = 2;
    int threads = 1, upAt = 0, downAt = 0;
    for (int f = 1; f <= 10 * kFrameThreadWindow; ++f) {
        const bool heavy = f <= 3 * kFrameThreadWindow;
        const int64_t work = heavy ? (threads >= 2 ? 8 * kMs : 13 * kMs) : (threads >= 2 ? 2 * kMs : 3 * kMs);
        const int next = FrameThreads_Step(&p, work, k60Hz);
        if (next == 2 && threads == 1) upAt = f;
        if (next == 1 && threads == 2) downAt = f;
        threads = next;
    }
    EXPECT_EQ(upAt, kFrameThreadWindow);        // decided at the end of the first window
    EXPECT_EQ(downAt, 4 * kFrameThreadWindow);  // at the end of the first light window
    EXPECT_EQ(threads, 1);
}

}  // namespace
