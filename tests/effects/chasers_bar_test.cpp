// SPDX-License-Identifier: GPL-3.0-or-later
// chasers_bar_test.cpp -- the chasers' brightening, their number and frame-rate scaling, the
// bar's dots and raise, and the row test of both
#include <algorithm>
#include <set>

#include "effects_fixture.h"

namespace {

// Draws chasers and bars straight into the fixture's small image, without the dispatcher, and
// judges them by the bytes that differ from an earlier copy or a plain fill. Frame sets every
// effect flag to -1, centres the warp and clears the image, so flags, centre and fill have to be
// set after it.
class ChasersBarTest : public EffectsTest {};

struct LightenCase {
    uint8_t fill;
    int first;  // value after one chaser dot; -1: the pixel never changes
};

TEST_F(ChasersBarTest, ChaserDotsGoFortyPercentOfTheWayToWhite) {
    // A dot adds 0.4 of the distance to 255: 0 + 0.4 x 255 = 102 and 200 + 0.4 x 55 = 222. At 255
    // the distance is 0, so nothing changes.
    const LightenCase cases[] = {{0, 102}, {200, 222}, {255, -1}};
    for (int bits : {8, 32}) {
        for (const LightenCase& c : cases) {
            Frame(320, 200, bits);
            eng.mpCur.effect[kChasers] = 1;
            Fill(c.fill);
            const auto before = Snapshot();
            FX_Draw_Chasers(777.0f);
            const auto changed = Changed(before);
            if (c.first < 0) {
                EXPECT_TRUE(changed.empty());
                continue;
            }
            ASSERT_FALSE(changed.empty());
            bool seen = false;
            for (size_t i : changed) {
                EXPECT_LT(ChannelOf(i), 3) << "byte 3 is never touched";
                EXPECT_GE(Img()[i], c.first);  // a pixel crossed twice brightens further
                // At least one pixel must have been crossed just once, which pins the exact step;
                // the lower bound alone would let a stronger one pass.
                seen = seen || Img()[i] == c.first;
            }
            EXPECT_TRUE(seen) << "fill " << int(c.fill) << " bits " << bits;
        }
    }
}

TEST_F(ChasersBarTest, SecondChaserOnlyForTheValueTwo) {
    std::set<size_t> marked[4];
    const int values[] = {1, 2, 3};
    for (int n = 0; n < 3; ++n) {
        Frame(320, 200, 8);
        eng.mpCur.effect[kChasers] = values[n];
        FX_Draw_Chasers(1000.0f);
        const auto changed = Changed(std::vector<uint8_t>(Bytes(), 0));
        marked[n] = std::set<size_t>(changed.begin(), changed.end());
    }
    EXPECT_EQ(marked[0], marked[2]) << "3 draws one chaser, as 1 does";
    EXPECT_GT(marked[1].size(), marked[0].size());
    EXPECT_TRUE(std::includes(marked[1].begin(), marked[1].end(), marked[0].begin(), marked[0].end()));
}

struct MotionCase {
    float motionFps;
    bool sameAsAt30;  // q = 1 outside 10 ... 120
};

TEST_F(ChasersBarTest, ChaserPathFollowsTheRecordedFrameRate) {
    const MotionCase cases[] = {{5.0f, true},   {9.9f, true},   {120.0f, true}, {200.0f, true},
                                {60.0f, false}, {10.0f, false}, {119.0f, false}};
    eng.fMotionFPS = 30.0f;
    eng.mpCur.effect[kChasers] = 2;
    FX_Draw_Chasers(500.0f);
    const auto at30 = Snapshot();
    for (const MotionCase& c : cases) {
        Fill(0);
        eng.fMotionFPS = c.motionFps;
        FX_Draw_Chasers(500.0f);
        EXPECT_EQ(Snapshot() == at30, c.sameAsAt30) << "fMotionFPS " << c.motionFps;
    }
}

TEST_F(ChasersBarTest, PointsOutsideTheBandAreDroppedAndColumnsWrap) {
    const int M = eng.iMarginRows;
    for (int bits : {8, 32}) {
        Frame(320, 200, bits);
        eng.mpCur.effect[kChasers] = 2;
        eng.mpCur.effect[kBar] = 1;
        eng.mpCur.y_center = 8;  // the paths reach 50 rows above the band
        for (float t = 0; t < 2000; t += 37) {
            FX_Draw_Chasers(t);
            FX_Draw_Bar(t, Img());
        }
        std::vector<uint8_t> zero(Bytes(), 0);
        auto changed = Changed(zero);
        ASSERT_FALSE(changed.empty());
        for (size_t i : changed) {
            // Rows M and 200 - M - 1 are themselves excluded; the centre fade, by contrast, does
            // reach them in mode 12.
            EXPECT_GT(RowOf(i), M);
            EXPECT_LT(RowOf(i), 200 - M - 1);
        }

        // Centre on the left edge: points left of it land at the end of the row above.
        Frame(320, 200, bits);
        eng.mpCur.effect[kChasers] = 2;
        // Only the row is tested, so x = -5 in row y has the address y x 320 - 5, which is column
        // 315 of row y - 1.
        eng.mpCur.x_center = 0;
        for (float t = 0; t < 2000; t += 37) FX_Draw_Chasers(t);
        changed = Changed(zero);
        EXPECT_TRUE(std::any_of(changed.begin(), changed.end(), [&](size_t i) { return ColOf(i) > 250; }));
    }
}

struct BarCase {
    int w, h;
    int dots;
};

TEST_F(ChasersBarTest, BarDotsRaiseBy16BelowTheLimit) {
    const BarCase cases[] = {{320, 200, 43}, {640, 120, 50}, {800, 120, 62}};
    for (int bits : {8, 32}) {
        for (const BarCase& c : cases) {
            Frame(c.w, c.h, bits);
            // Frame left the bar's flag at -1 and the dots still appear: the dispatcher tests that
            // flag, not this call.
            FX_Draw_Bar(900.0f, Img());
            int sum = 0;
            // Dots that share a pixel add up, 16 then 32, so the sum counts dots even where they
            // overlap: 43 dots give 688.
            for (size_t i : Changed(std::vector<uint8_t>(Bytes(), 0))) {
                EXPECT_EQ(ChannelOf(i), 0) << "one byte per dot, the one the address selects";
                sum += Img()[i];
            }
            EXPECT_EQ(sum, 16 * c.dots) << c.w << " wide, " << bits << " bits";
        }
    }
    // 222 becomes 238, and 238 is left alone when a second dot falls on it; 223 never changes.
    for (uint8_t fill : {222, 223, 250}) {
        Frame(640, 120, 32);
        Fill(fill);
        const auto before = Snapshot();
        FX_Draw_Bar(900.0f, Img() + 2);
        const auto changed = Changed(before);
        EXPECT_EQ(changed.empty(), fill != 222);
        for (size_t i : changed) {
            EXPECT_EQ(ChannelOf(i), 2);
            EXPECT_EQ(Img()[i], 238);
        }
    }
}

}  // namespace
