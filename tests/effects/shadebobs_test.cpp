// SPDX-License-Identifier: GPL-3.0-or-later
// shadebobs_test.cpp -- how many bobs, the channel switches, the raise amounts and limit, the
// band rule and the reach of the bobs
#include <cmath>

#include "effects_fixture.h"

namespace {

class ShadebobsTest : public EffectsTest {
protected:
    // The generator's state after n more draws from the current one.
    static uint32_t StateAfter(int n) {
        const uint32_t s = RandomState();
        for (int i = 0; i < n; ++i) Random();
        const uint32_t after = RandomState();
        SetRandomState(s);
        return after;
    }
};

TEST_F(ShadebobsTest, FlagValueIsTheNumberOfBobs) {
    struct CountCase {
        int flag;
        int draws;  // four steps of two draws per bob
    };
    const CountCase cases[] = {{0, 0}, {-1, 0}, {1, 8}, {3, 24}, {10, 80}, {50, 80}};
    for (const CountCase& c : cases) {
        Frame(320, 200, 8);
        eng.mpCur.effect[kShadebobs] = c.flag;
        fx.fEffectTime = 50.0f;
        const uint32_t expected = StateAfter(c.draws);
        FX_Draw_Shadebobs();
        EXPECT_EQ(RandomState(), expected) << "flag " << c.flag;
        EXPECT_EQ(Changed(std::vector<uint8_t>(Bytes(), 0)).empty(), c.draws == 0);
    }
}

TEST_F(ShadebobsTest, ChannelSwitchesFollowTheSine) {
    Frame(320, 200, 32);
    eng.mpCur.effect[kShadebobs] = 1;
    fx.fEffectTime = 4.0f;
    // sin(4) < 0: off; sin(2) and sin(1) between 0 and 1: on.
    fx.fBobColourRate[0][0] = 1.0f;
    fx.fBobColourRate[1][0] = 0.5f;
    fx.fBobColourRate[2][0] = 0.25f;
    FX_Draw_Shadebobs();
    bool channel[4] = {};
    for (size_t i : Changed(std::vector<uint8_t>(Bytes(), 0))) channel[ChannelOf(i)] = true;
    EXPECT_FALSE(channel[0]);
    EXPECT_TRUE(channel[1]);
    EXPECT_TRUE(channel[2]);
    EXPECT_FALSE(channel[3]);

    // All three off: no mark at all, though the walk still draws its eight numbers.
    Fill(0);
    fx.fBobColourRate[1][0] = fx.fBobColourRate[2][0] = 1.0f;
    const uint32_t expected = StateAfter(8);
    FX_Draw_Shadebobs();
    EXPECT_TRUE(Changed(std::vector<uint8_t>(Bytes(), 0)).empty());
    EXPECT_EQ(RandomState(), expected);
}

TEST_F(ShadebobsTest, MarksRaiseBytesBelow250) {
    struct RaiseCase {
        int bits;
        uint8_t fill;
        std::vector<int> allowed;  // values a byte may end with
        int centre;                // the value a mark's centre gives
    };
    const RaiseCase cases[] = {{8, 249, {249, 250, 251}, 251},
                               {32, 249, {249, 252, 254}, 254},
                               {8, 250, {250}, 250},
                               {32, 255, {255}, 255}};
    for (const RaiseCase& c : cases) {
        Frame(320, 200, c.bits);
        Fill(c.fill);
        eng.mpCur.effect[kShadebobs] = 3;
        fx.fEffectTime = 1.0f;  // every channel switch is on
        FX_Draw_Shadebobs();
        bool centreSeen = false;
        for (size_t i = 0; i < Bytes(); ++i) {
            if (ChannelOf(i) == 3) continue;
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), Img()[i]), c.allowed.end())
                << int(Img()[i]) << " at " << c.bits << " bits, fill " << int(c.fill);
            centreSeen = centreSeen || Img()[i] == c.centre;
        }
        EXPECT_TRUE(centreSeen);
    }
}

TEST_F(ShadebobsTest, BobsStayNearTheCentreAndInsideTheBand) {
    for (int bits : {8, 32}) {
        Frame(1024, 120, bits);
        const int M = eng.iMarginRows;
        const int cx = 512, cy = M + 6;
        eng.mpCur.y_center = cy;
        eng.mpCur.effect[kShadebobs] = 10;
        for (float t = 0; t < 400; t += 2.5f) {
            fx.fEffectTime = t;
            FX_Draw_Shadebobs();
        }
        const auto changed = Changed(std::vector<uint8_t>(Bytes(), 0));
        ASSERT_FALSE(changed.empty());
        for (size_t i : changed) {
            EXPECT_LE(std::abs(ColOf(i) - cx), 19);
            EXPECT_LE(std::abs(RowOf(i) - cy), 19);
            EXPECT_GE(RowOf(i), M) << "marks on row M or above are skipped";
        }
    }
}

}  // namespace
