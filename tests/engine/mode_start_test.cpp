// SPDX-License-Identifier: GPL-3.0-or-later
// mode_start_test.cpp -- the start of a map: centre, wave and per-mode parameters drawn in
// their fixed order and precision, the styles each mode excludes, and what presets keep
#include <cmath>
#include <set>

#include "map_fixture.h"

namespace {
// One draw per call, giving 0 to 0.999 in steps of a thousandth, never 1. It stays in double, so
// that callers round to float at the same points as the engine.
double U() { return (Random() % 1000) * 0.001; }
}  // namespace

class ModeStartTest : public MapFixture {
protected:
    uint32_t after = 0;  // generator state after the draws

    // Draws the start parameters of `mode` from seed; the test then replays from the same seed.
    void DrawFor(int mode, uint32_t seed) {
        // Starting from a default record keeps values of an earlier mode out of the result. Centre
        // and wave are not drawn here, so a replay begins directly with the mode's own parameters.
        eng.mpNext = ModeParams{};
        eng.mpNext.mode = mode;
        SeedRandom(seed);
        FX_Draw_Mode_Start();
        after = RandomState();
        SeedRandom(seed);
    }
};

TEST_F(ModeStartTest, MapStartDrawsCentreWaveThenParameters) {
    Start(320, 200);
    eng.mpNext.mode = 3;
    SeedRandom(31);
    ForceMap();
    SeedRandom(31);
    // At 320 x 200 the centre falls in columns 129 to 188 and, on the next line, rows 84 to 113.
    EXPECT_EQ(eng.mpCur.x_center, Random() % 60 + 160 - 31);
    EXPECT_EQ(eng.mpCur.y_center, Random() % 30 + 100 - 16);
    // Integer division maps 0 to 2 to style 1, 3 to 5 to style 2 and so on; style 6 gets only 15
    // and 16. A mode that refused styles could need further draws, which would shift the
    // parameters checked below.
    EXPECT_EQ(eng.mpCur.wave, (Random() % 17) / 3 + 1);  // mode 3 takes every style
    EXPECT_EQ(eng.mpCur.magic, 256);
    EXPECT_EQ(eng.mpCur.damping, 1.0f);  // mode 3 has full damping
    const float s = static_cast<float>(U() * 0.1 + 0.85);
    float t = static_cast<float>(U() * 0.015 + 0.01);
    if (Random() % 2 == 1) t = -t;
    const float f1 = static_cast<float>(U() * 0.05 + 0.92);
    const float f2 = static_cast<float>(U() * 0.0012 + 0.0009);
    EXPECT_EQ(eng.mpCur.s2, s);  // s1 holds the last pixel's zoom after a mode-3 map
    EXPECT_EQ(eng.mpCur.t1, static_cast<float>(t * 0.6));
    EXPECT_EQ(eng.mpCur.t2, static_cast<float>(t * 0.6));
    EXPECT_EQ(eng.mpCur.f1, f1);
    EXPECT_EQ(eng.mpCur.f2, f2);
}

TEST_F(ModeStartTest, Mode1SquaresAndMayTurnOnlyTheFirstAngle) {
    settings.FXW = 640;
    int turned = 0;
    for (uint32_t seed = 1; seed < 200; ++seed) {
        DrawFor(1, seed);
        // Rounded to float before it is squared, as the exact comparison requires. A p of 0.5
        // gives a zoom of 0.985 - 0.25 x 0.12 = 0.955.
        const float p = static_cast<float>(U());
        const float s =
            static_cast<float>(0.985 - static_cast<float>(std::pow(static_cast<double>(p), 2.0)) * 0.12);
        const float t = static_cast<float>(U() * 0.01 + 0.01);
        float t1 = t, t2 = t;
        // The extra draw happens only for zooms above 0.97, that is p up to about 0.353, because
        // && skips Random() otherwise. The number of draws thus varies with the seed, which is why
        // the generator state is compared too.
        if (s > 0.97 && Random() % 3 == 1) {
            t1 = -t1;
            ++turned;
        }
        // This turn flips both angles, so it keeps the opposite signs that the first one may have
        // made.
        if (Random() % 2 == 1) {
            t1 = -t1;
            t2 = -t2;
        }
        const float f1 = static_cast<float>(U() * 0.05 + 0.92);
        const float f2 = static_cast<float>(U() * 0.0012 + 0.0009);
        const ModeParams& n = eng.mpNext;
        ASSERT_EQ(n.s1, s) << seed;
        ASSERT_EQ(n.s2, s) << seed;
        ASSERT_EQ(n.t1, static_cast<float>(t1 * 0.6)) << seed;
        ASSERT_EQ(n.t2, static_cast<float>(t2 * 0.6)) << seed;
        ASSERT_EQ(n.f1, f1) << seed;
        ASSERT_EQ(n.f2, f2) << seed;
        ASSERT_EQ(RandomState(), after) << seed;  // no draw more or less
    }
    // Proves that the rare branch was reached by some seed, so that the comparisons above covered
    // it.
    EXPECT_GT(turned, 0);
}

TEST_F(ModeStartTest, PerModeDrawsInOrder) {
    settings.FXW = 640;
    // Mode 11: a shared quotient for both angles, then the two zooms pulled apart.
    DrawFor(11, 5);
    {
        float s = static_cast<float>(U() * 0.008 + 1.008);
        // With q at 0.15 the angles are -0.09 and 0.015 before the sign draw, and -0.054 and 0.009
        // once scaled by 0.6.
        const float q = static_cast<float>(U() * 0.06 + 0.12);
        float t1 = static_cast<float>(q * -0.6), t2 = static_cast<float>(q * 0.1);
        const float s1 = static_cast<float>(s * 0.99), s2 = static_cast<float>(s * 1.01);
        if (Random() % 2 == 1) {
            t1 = -t1;
            t2 = -t2;
        }
        EXPECT_EQ(eng.mpNext.s1, s1);
        EXPECT_EQ(eng.mpNext.s2, s2);
        EXPECT_EQ(eng.mpNext.t1, static_cast<float>(t1 * 0.6));
        EXPECT_EQ(eng.mpNext.t2, static_cast<float>(t2 * 0.6));
    }
    // Mode 5: the second group replaces f1 and f2 with four more draws.
    DrawFor(5, 6);
    {
        float t = static_cast<float>(U() * 0.03 + 0.01);
        if (Random() % 2 == 1) t = -t;
        // These two draws are the first f1 and f2, which the second group overwrites. Their values
        // are dropped, but they must still be taken to keep the generator in step.
        U();
        U();
        // Drawn in a statement of its own because C++ doesn't fix the order in which the two
        // operands of a + are evaluated; two U() calls in one sum could swap their draws.
        const double a = U() * 0.05 + 0.05;
        const float f1 = static_cast<float>(U() * 0.07 + a);
        const double b = 0.99 - U() * 0.01;
        const float f2 = static_cast<float>(b - U() * 0.02);
        EXPECT_EQ(eng.mpNext.t1, static_cast<float>(t * 0.6));
        EXPECT_EQ(eng.mpNext.f1, f1);
        EXPECT_EQ(eng.mpNext.f2, f2);
    }
    // Mode 15: petals 2 ... 6 as a whole number.
    DrawFor(15, 8);
    {
        const double a = U() * 0.045;
        float t = static_cast<float>(U() * 0.04 + a);
        if (Random() % 2 == 1) t = -t;
        U();
        U();
        EXPECT_EQ(eng.mpNext.t1, static_cast<float>(t * 0.6));
        // The draws sit inside the checks, which evaluate each argument once, so these three lines
        // must stay in this order.
        EXPECT_EQ(eng.mpNext.f1, static_cast<float>(Random() % 5 + 2));
        EXPECT_EQ(eng.mpNext.f2, static_cast<float>(U() * 0.06 + 0.92));
        EXPECT_EQ(eng.mpNext.f3, static_cast<float>(U() * 0.05 + 0.05));
    }
    // Mode 8 turns by at most 0.03 radians a frame; mode 10 draws no angle at all.
    for (uint32_t seed = 1; seed < 100; ++seed) {
        DrawFor(8, seed);
        ASSERT_LE(std::fabs(eng.mpNext.t1), 0.03f);
        ASSERT_GE(eng.mpNext.f1, 1.5f);
        ASSERT_LE(eng.mpNext.f1, 9.5f);
        // DrawFor clears the record first, so the angle just drawn for mode 8 can't remain and
        // hide or fake the zero.
        DrawFor(10, seed);
        ASSERT_EQ(eng.mpNext.t1, 0.0f);
    }
}

TEST_F(ModeStartTest, Mode9ZoomScalesWithWideFrames) {
    for (int fxw : {640, 800}) {
        settings.FXW = fxw;
        // No engine start runs here, so the width ratio is set by hand: 640 / 800 = 0.8.
        eng.RF = fxw > 640 ? 640.0f / fxw : 1.0f;
        float lo = 10, hi = -10;
        for (uint32_t seed = 1; seed < 400; ++seed) {
            DrawFor(9, seed);
            lo = std::min(lo, eng.mpNext.s1);
            hi = std::max(hi, eng.mpNext.s1);
            ASSERT_EQ(eng.mpNext.s1, eng.mpNext.s2);
        }
        // 0.8 ... 1.05 as drawn; at 800 pixels (x - 1) x 0.8 + 1, so 0.84 ... 1.04.
        const float want_lo = fxw == 640 ? 0.8f : 0.84f, want_hi = fxw == 640 ? 1.05f : 1.04f;
        EXPECT_NEAR(lo, want_lo, 0.002f) << fxw;
        EXPECT_NEAR(hi, want_hi, 0.002f) << fxw;
        // The lower end can be drawn exactly, so it gets a little room for rounding; the upper end
        // needs none, since the draw stops short of it.
        EXPECT_GE(lo, want_lo - 1e-6f);
        EXPECT_LE(hi, want_hi);
    }
}

TEST_F(ModeStartTest, ForcePointsOfMode6) {
    settings.FXW = 320;
    settings.FXH = 200;
    eng.iMarginRows = 4;
    DrawFor(6, 17);
    for (const ForcePoint& p : eng.forcePoints) {
        EXPECT_EQ(p.px, static_cast<float>((Random() % 3200) * 0.1));
        // 1920 is ten times the 192 rows between the margins of 4, so py runs from 4 to 195.9.
        EXPECT_EQ(p.py, static_cast<float>(4 + (Random() % 1920) * 0.1));
        const float a = static_cast<float>((Random() % 628) * 0.01);
        const float m = static_cast<float>(1.0 + (Random() % 80) * 0.01);
        // The cosine is rounded to float before the multiplication by m; a product in double could
        // differ in the last bit.
        EXPECT_EQ(p.vx, static_cast<float>(std::cos(static_cast<double>(a))) * m);
        EXPECT_EQ(p.vy, static_cast<float>(std::sin(static_cast<double>(a))) * m);
        EXPECT_EQ(p.type, Random() % 3);
    }
}

TEST_F(ModeStartTest, WaveStylesEachModeExcludes) {
    struct Case {
        int mode;
        std::set<int> allowed;
    } cases[] = {
        {12, {1, 2, 3, 5}},    {14, {1, 2, 5, 6}},   {8, {1, 2, 3, 4, 5}},    {23, {1, 2, 3, 4, 5}},
        {24, {1, 2, 3, 4, 5}}, {6, {1, 2, 3, 4, 6}}, {1, {1, 2, 3, 4, 5, 6}},
    };
    SeedRandom(3);
    for (const Case& c : cases) {
        std::set<int> seen;
        eng.mpNext.mode = c.mode;
        for (int i = 0; i < 600; ++i) {
            FX_Draw_Wave();
            seen.insert(eng.mpNext.wave);
        }
        // Equal sets check both directions: no excluded style turned up in 600 draws, and each
        // allowed one did at least once.
        EXPECT_EQ(seen, c.allowed) << c.mode;
    }
}

TEST_F(ModeStartTest, PresetKeepsCentreWaveMagicAndDamping) {
    Start(64, 48);
    ModeParams& n = eng.mpNext;
    n.mode = 4;
    n.x_center = 3;
    n.y_center = 40;
    // Style 7 and a magic of 300 lie outside what a drawn map start gives (1 to 6, and 256), so
    // finding them afterwards shows that nothing was drawn over them.
    n.wave = 7;
    n.magic = 300;
    n.damping = 0.25f;
    ForceMap(true, 9);  // no file: every float key reads as 1.0
    EXPECT_EQ(eng.mpCur.x_center, 3);
    EXPECT_EQ(eng.mpCur.y_center, 40);
    EXPECT_EQ(eng.mpCur.wave, 7);
    EXPECT_EQ(eng.mpCur.magic, 300);
    EXPECT_EQ(eng.mpCur.damping, 0.25f);
    // Integer arithmetic: 75000 / 256 gives 292. The weights therefore follow the magic value that
    // was kept; 256 would give 250.
    EXPECT_EQ(eng.iWeightScale, 300 * 250 / 256);
    // The value read is used as it stands, without the factor 0.6 that drawn angles get.
    EXPECT_EQ(eng.mpCur.t1, 1.0f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(eng.mpCur.effect[i], 0) << i;
}
