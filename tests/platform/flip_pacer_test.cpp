// SPDX-License-Identifier: GPL-3.0-or-later
// flip_pacer_test.cpp -- flips held to the refresh period only where the display does not wait
#include "platform/flip_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kPeriod = 16'666'667;  // 60 Hz

// Runs flips from the time the pacer's last flip ended: before each, the frame's work (and the
// display's own wait, where it has one) takes steps[i % size] ns. Returns the time each flip
// ended, after the pacer's wait.
std::vector<int64_t> Flips(FlipPacer* p, const std::vector<int64_t>& steps, int flips,
                           int64_t period = kPeriod) {
    std::vector<int64_t> ends;
    int64_t t = p->lastNs ? p->lastNs : 1000 * kMs;
    for (int i = 0; i < flips; ++i) {
        t += steps[i % steps.size()];
        const int64_t wait = FlipPacer_Step(p, t, period);
        EXPECT_GE(wait, 0);
        t += wait;
        ends.push_back(t);
    }
    return ends;
}

TEST(FlipPacerTest, DisplaysThatWaitAreNeverHeldBack) {
    // A display paced by its vertical blank (with jitter), one whose queue lets a frame through
    // early now and then, and frames slower than the refresh: the pacer adds no wait.
    const std::vector<std::vector<int64_t>> cases = {
        {kPeriod, kPeriod - kMs, kPeriod + kMs},
        {kPeriod, kMs / 2, kPeriod, kMs / 2, kMs / 2, kPeriod},
        {40 * kMs},
    };
    for (const auto& steps : cases) {
        FlipPacer p;
        const auto ends = Flips(&p, steps, 500);
        EXPECT_FALSE(p.bPacing);
        int64_t t = 1000 * kMs;
        for (size_t i = 0; i < ends.size(); ++i) {
            t += steps[i % steps.size()];
            ASSERT_EQ(ends[i], t) << "flip " << i;
        }
    }
}

TEST(FlipPacerTest, ADisplayThatTakesFramesAtOnceGetsOneFramePerPeriod) {
    FlipPacer p;
    const auto ends = Flips(&p, {300'000}, 300);  // 0.3 ms a frame: 3,000 frames a second unpaced
    ASSERT_TRUE(p.bPacing);
    // The first flips run free until the pacer has seen enough of them; from then on every
    // flip ends exactly one period after the one before.
    for (size_t i = kFastFlipsToPace + 1; i < ends.size(); ++i)
        ASSERT_EQ(ends[i] - ends[i - 1], kPeriod) << i;
    // Over the run as a whole: 60 frames a second, not thousands.
    const double seconds = static_cast<double>(ends.back() - ends.front()) / 1e9;
    EXPECT_NEAR((ends.size() - 1) / seconds, 60.0, 2.0);
}

TEST(FlipPacerTest, LateFramesWhilePacingAreNotMadeUpFor) {
    FlipPacer p;
    Flips(&p, {200'000}, 20);
    ASSERT_TRUE(p.bPacing);
    // Slow frames (30 ms) get no wait; the fast frame after one waits a full period from it,
    // so there is never a burst of short frames to catch up.
    const auto ends = Flips(&p, {30 * kMs, 30 * kMs, kMs}, 30);
    for (size_t i = 1; i < ends.size(); ++i) {
        const int64_t gap = ends[i] - ends[i - 1];
        if (i % 3 == 2)
            EXPECT_EQ(gap, kPeriod) << i;
        else
            EXPECT_EQ(gap, 30 * kMs) << i;
    }
}

TEST(FlipPacerTest, RefreshRates) {
    const struct {
        int hz;
        int64_t period;
    } cases[] = {
        {60, 16'666'666},
        {144, 6'944'444},
        {75, 13'333'333},
        {0, kDefaultRefreshPeriodNs},
        {-1, kDefaultRefreshPeriodNs},
        {5000, kDefaultRefreshPeriodNs},
    };
    for (const auto& c : cases) EXPECT_EQ(FlipPacer_Period(c.hz), c.period) << c.hz;
    // An unknown period is the default one.
    FlipPacer p;
    const auto ends = Flips(&p, {100'000}, 40, 0);
    EXPECT_EQ(ends.back() - ends[ends.size() - 2], kDefaultRefreshPeriodNs);
}

}  // namespace

namespace {

// Frames per second over flips first ... last - 1 of a run.
double Rate(const std::vector<int64_t>& ends, size_t first, size_t last) {
    return static_cast<double>(last - 1 - first) / (static_cast<double>(ends[last - 1] - ends[first]) / 1e9);
}

TEST(FlipPacerTest, PresentsThatDoNotBlockArePacedHoweverLongTheCopy) {
    // Displays that take the picture at once, with frames (work and the copy in the present)
    // of 12 ms (a 4K picture), 14 ms and 3 ms: each is paced to one frame a period.
    for (int64_t frame : {12 * kMs, 14 * kMs, 3 * kMs}) {
        SCOPED_TRACE(testing::Message() << frame / kMs << " ms frames");
        FlipPacer p;
        const auto ends = Flips(&p, {frame}, 200);
        ASSERT_TRUE(p.bPacing);
        for (size_t i = kFastFlipsToPace + 1; i < ends.size(); ++i)
            ASSERT_EQ(ends[i] - ends[i - 1], kPeriod) << i;
    }
}

TEST(FlipPacerTest, PacingStopsWhenTheDisplayWaitsAndComesBackWhenItNoLongerDoes) {
    FlipPacer p;
    Flips(&p, {12 * kMs}, 20);
    ASSERT_TRUE(p.bPacing);
    // The window moves to a display that waits for its vertical blank: presents now fill the
    // period by themselves. The pacer lets go within kFullFlipsToStop flips and then adds no
    // wait: the frames come at the refresh rate, never below it.
    auto ends = Flips(&p, {kPeriod}, 100);
    EXPECT_FALSE(p.bPacing);
    for (size_t i = kFullFlipsToStop + 1; i < ends.size(); ++i)
        ASSERT_EQ(ends[i] - ends[i - 1], kPeriod) << i;
    EXPECT_NEAR(Rate(ends, 0, ends.size()), 60.0, 0.5);
    // Slow frames (25 ms) stop it as well; light ones afterwards bring it back.
    Flips(&p, {12 * kMs}, 20);
    ASSERT_TRUE(p.bPacing);
    Flips(&p, {25 * kMs}, 20);
    EXPECT_FALSE(p.bPacing);
    ends = Flips(&p, {5 * kMs}, 100);
    EXPECT_TRUE(p.bPacing);
    EXPECT_NEAR(Rate(ends, 20, ends.size()), 60.0, 0.5);
}

}  // namespace
