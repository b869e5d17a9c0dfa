// SPDX-License-Identifier: GPL-3.0-or-later
// dots_grid_test.cpp -- the dot trail (new dot, colours, moving right, wrap, block size) and
// the grid (lattice columns, sliding direction, brightness, block size)
#include "effects_fixture.h"

namespace {

class DotsGridTest : public EffectsTest {
protected:
    // Puts slot s of the trail at (x, y) with colours (c, c + 1, c + 2).
    void PlaceDot(int s, int x, int y, uint8_t c) {
        fx.iDotX[s] = x;
        fx.iDotY[s] = y;
        for (int k = 0; k < 3; ++k) fx.iDotColour[k][s] = static_cast<uint8_t>(c + k);
    }
    // Calls the dots at increasing times until a new dot lands in the band. Returns the time.
    float DrawUntilNewDot() {
        for (float t = 0;; t += 3.0f) {
            const int newest = fx.iDotNewest;
            FX_Draw_Dots(t);
            if (fx.iDotNewest != newest) return t;
        }
    }
};

TEST_F(DotsGridTest, NewDotOutsideTheBandStopsTheTrail) {
    for (int s = 0; s < kDotSlots; ++s) PlaceDot(s, 10 + 3 * s, 50, 20);
    eng.mpCur.y_center = -1000;
    const EffectsState before = fx;
    FX_Draw_Dots(55.0f);
    EXPECT_TRUE(Changed(std::vector<uint8_t>(Bytes(), 0)).empty());
    EXPECT_EQ(fx.iDotNewest, before.iDotNewest);
    for (int s = 0; s < kDotSlots; ++s) EXPECT_EQ(fx.iDotX[s], before.iDotX[s]);
}

TEST_F(DotsGridTest, TrailIsRedrawnAndMovesOnePixelRight) {
    for (int bits : {8, 32}) {
        Frame(320, 200, bits);
        ResetEffects();
        for (int s = 0; s < kDotSlots; ++s) PlaceDot(s, 10 + 3 * s, 20, static_cast<uint8_t>(10 * s + 1));
        PlaceDot(5, 319, 20, 200);  // the right edge: its next position is the next row's start
        DrawUntilNewDot();
        const int fresh = fx.iDotNewest;
        for (int s = 0; s < kDotSlots; ++s) {
            if (s == fresh) continue;
            const int x = s == 5 ? 319 : 10 + 3 * s;
            EXPECT_EQ(fx.iDotX[s], x + 1);
            for (int k = 0; k < (bits == 8 ? 1 : 3); ++k) EXPECT_EQ(Px(x, 20, k), fx.iDotColour[k][s]);
            if (bits == 32) {
                EXPECT_EQ(Px(x, 20, 3), 0) << "byte 3 is never touched";
            }
        }
        // The new dot: drawn where it was placed, in the band, colours 1 ... 253.
        const int nx = fx.iDotX[fresh] - 1, ny = fx.iDotY[fresh];
        EXPECT_GT(ny, eng.iMarginRows);
        EXPECT_LT(ny, 200 - eng.iMarginRows - 1);
        for (int k = 0; k < (bits == 8 ? 1 : 3); ++k) {
            EXPECT_GE(fx.iDotColour[k][fresh], 1);
            EXPECT_LE(fx.iDotColour[k][fresh], 253);
            EXPECT_EQ(Px(nx, ny, k), fx.iDotColour[k][fresh]);
        }
        // Next drawing frame: the dot that left the right edge shows at the start of row 21.
        Fill(0);
        DrawUntilNewDot();
        EXPECT_EQ(Px(0, 21), 200);
    }
}

struct BlockCase {
    int w, bits;
    bool block;
};

TEST_F(DotsGridTest, WideFramesDrawDotsAsBlocks) {
    const BlockCase cases[] = {
        {1024, 8, false}, {1050, 8, true}, {879, 32, false}, {880, 32, true}, {1024, 32, true}};
    for (const BlockCase& c : cases) {
        Frame(c.w, 64, c.bits);
        ResetEffects();
        eng.mpCur.y_center = 32;
        PlaceDot(0, 100, 20, 50);
        for (int s = 1; s < kDotSlots; ++s) PlaceDot(s, 600, 40, 50);
        fx.iDotNewest = 1;  // slot 0 is not replaced by the first new dot
        DrawUntilNewDot();
        EXPECT_EQ(Px(100, 20), 50);
        EXPECT_EQ(Px(101, 20) == 50, c.block) << c.w << " wide, " << c.bits << " bits";
        EXPECT_EQ(Px(100, 21) == 50, c.block);
        EXPECT_EQ(Px(101, 21) == 50, c.block);
    }
}

TEST_F(DotsGridTest, GridColumnsSlideWithTheDirection) {
    Frame(640, 120, 32);
    const int M = eng.iMarginRows;
    eng.fMotionFPS = 30.0f;
    fx.iFrameCount = 25;  // step 21: offset 4
    eng.iGridDir = -1;
    FX_Draw_Grid();
    const uint8_t b = Px(4, M);
    EXPECT_GT(b, 0);
    EXPECT_LE(b, 170);
    for (int x : {4, 25, 46, 634}) EXPECT_EQ(Px(x, M), b) << x;
    for (int x : {3, 5, 17, 38}) EXPECT_EQ(Px(x, M), 0) << x;
    EXPECT_EQ(Px(4, M + 21), b);
    EXPECT_EQ(Px(4, M + 1), 0);
    EXPECT_EQ(Px(4, M, 3), 0) << "byte 3 is never touched";

    Fill(0);
    eng.iGridDir = 1;
    FX_Draw_Grid();
    for (int x : {17, 38, 59}) EXPECT_EQ(Px(x, M), b) << x;
    EXPECT_EQ(Px(636, M - 1), b) << "column -4 is the end of the row above";
    EXPECT_EQ(Px(4, M), 0);

    // Never darkens.
    Fill(200);
    FX_Draw_Grid();
    EXPECT_TRUE(Changed(std::vector<uint8_t>(Bytes(), 200)).empty());
}

struct GridFormCase {
    int w, bits;
    bool block;
    bool lastColumn;  // the point at column w - 1 (when w - 1 is a multiple of the step) is drawn
};

TEST_F(DotsGridTest, GridPointFormsByWidthAndDepth) {
    const GridFormCase cases[] = {{61, 8, false, true},   {61, 32, false, false},   {1699, 8, false, false},
                                  {1700, 8, true, false}, {1799, 32, false, false}, {1800, 32, true, false}};
    for (const GridFormCase& c : cases) {
        Frame(c.w, 24, c.bits);
        const int M = eng.iMarginRows;
        eng.fMotionFPS = 30.0f;
        fx.iFrameCount = 0;  // offset 0; brightness trunc(65 + 35 cos 1 + 25 cos 1) = 97
        FX_Draw_Grid();
        const std::string what = std::to_string(c.w) + " wide, " + std::to_string(c.bits) + " bits";
        EXPECT_EQ(Px(0, M), 97) << what;
        EXPECT_EQ(Px(1, M) == 97, c.block) << what;
        EXPECT_EQ(Px(0, M + 1) == 97, c.block) << what;
        EXPECT_EQ(Px(1, M + 1) == 97, c.block) << what;
        if (c.w == 61) {
            EXPECT_EQ(Px(60, M) == 97, c.lastColumn) << what;
        }
    }
}

}  // namespace
