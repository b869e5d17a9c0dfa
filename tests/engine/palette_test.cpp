// SPDX-License-Identifier: GPL-3.0-or-later
// palette_test.cpp -- building the 8-bit palettes and the nine-frame fade between them
#include <gtest/gtest.h>

#include <cstring>

#include "config/settings.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/palette.h"
#include "engine/rng.h"
#include "platform/display.h"
#include "platform/test_hooks.h"
#include "sound/sound.h"

namespace {

// Checks how an 8-bit palette is built and then faded in. FX_New_Palette fills pal.palTarget and
// sets the countdown to 18; FX_Fade_Step then blends from palPrevious towards that target, keeps
// the result in palShown and sends it to the display. The tests steer this through the shared
// globals pal, settings, eng and snd, which SetUp resets, so the fields must be set before the
// call that reads them. PresetCurves takes the route of a preset, FadeFrame stands in for the
// dispatcher, and the headless display holds the last palette sent.
class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        ResetEngine();
        ResetSound();
        ResetPalette();
        // Clears the count of failures to simulate, so that one armed in an earlier test cannot
        // hit this one.
        Headless_FailPaletteSets(0);
        // The palette code does nothing at 16, 24 or 32 bits, so without this line the building
        // and fading tests would see no change.
        settings.iDispBits = 8;
        settings.gamma = 0;
        SeedRandom(99);
    }

    // A curve palette as a preset brings it: ids and band set, no draws.
    void PresetCurves(int red, int blue, int green, int lo = -1, int hi = -1) {
        // With pal_bFX false the three curve ids decide the colours. They are stored in the order
        // red, blue, green, so the second argument is blue. A band of -1, -1 means no bright band.
        pal.pal_bFX = false;
        pal.pal_FXpalnum = -1;
        pal.pal_curve_id_1 = red;
        pal.pal_curve_id_2 = blue;
        pal.pal_curve_id_3 = green;
        pal.pal_lo_band = lo;
        pal.pal_hi_band = hi;
        FX_New_Palette(true);
    }

    // One frame of the fade as the effect dispatcher runs it.
    void FadeFrame() {
        if (pal.iPaletteFade > 0) {
            // The countdown drops by two per frame: one here and one in a step whose palette
            // reaches the display. 18 therefore becomes 16 after the first frame and 0 after the
            // ninth.
            --pal.iPaletteFade;
            FX_Fade_Step();
        }
    }
};

void ExpectRgb(const PaletteEntry& e, int r, int g, int b, int index) {
    // The channels are bytes; widening them to int makes a failure print numbers instead of
    // characters.
    EXPECT_EQ(int{e.peRed}, r) << "index " << index;
    EXPECT_EQ(int{e.peGreen}, g) << "index " << index;
    EXPECT_EQ(int{e.peBlue}, b) << "index " << index;
}

bool SamePalette(const PaletteEntry* a, const PaletteEntry* b) {
    // Compares the fourth byte of each entry too, which ExpectRgb does not look at.
    return std::memcmp(a, b, sizeof(PaletteEntry) * kPaletteSize) == 0;
}

bool SameState(const PaletteState& a, const PaletteState& b) {
    // Covers only the state in pal. What the display last received has to be compared separately
    // through Headless_Palette().
    return SamePalette(a.palTarget, b.palTarget) && SamePalette(a.palPrevious, b.palPrevious) &&
           SamePalette(a.palShown, b.palShown) && a.pal_lo_band == b.pal_lo_band &&
           a.pal_hi_band == b.pal_hi_band && a.pal_bFX == b.pal_bFX && a.pal_FXpalnum == b.pal_FXpalnum &&
           a.pal_curve_id_1 == b.pal_curve_id_1 && a.pal_curve_id_2 == b.pal_curve_id_2 &&
           a.pal_curve_id_3 == b.pal_curve_id_3 && a.iPaletteFade == b.iPaletteFade;
}

TEST_F(PaletteTest, LinearCurvesClampAt255) {
    PresetCurves(2, 2, 2);
    ExpectRgb(pal.palTarget[100], 200, 200, 200, 100);
    ExpectRgb(pal.palTarget[127], 254, 254, 254, 127);
    // Curve 2 is twice the index, so 127 gives 254 and 128 would give 256, which no longer fits in
    // a byte and has to stop at 255.
    for (int i = 128; i < kPaletteSize; ++i) ExpectRgb(pal.palTarget[i], 255, 255, 255, i);
    EXPECT_EQ(pal.iPaletteFade, 18);
}

TEST_F(PaletteTest, CurveValues) {
    struct Case {
        int id, index, value;
    };
    // All three channels get the same id, so one value checks each row. The quadratic row fits i *
    // i / 64 rounded down: 40 gives 25 and 127 gives 252. The steep linear row fits 3.5 * i: 40
    // gives 140, while 127 is far past 255 and clamps.
    const Case cases[] = {
        {1, 1, 22},   {1, 40, 142},  {1, 127, 254}, {1, 200, 255},  // root
        {3, 40, 25},  {3, 127, 252},                                // quadratic
        {4, 1, 1},    {4, 127, 179}, {4, 255, 254},                 // quarter sine
        {5, 40, 140}, {5, 127, 255},                                // steep linear
        {6, 1, 0},    {6, 40, 1},    {6, 200, 56},  {6, 255, 174},  // exponential
        {7, 0, 32},   {7, 1, 42},    {7, 40, 74},   {7, 127, 234},  // ramp with ripple
        {0, 0, 255},  {8, 0, 255},   {-1, 40, 255},                 // unknown ids: flat
    };
    for (const Case& c : cases) {
        PresetCurves(c.id, c.id, c.id);
        ExpectRgb(pal.palTarget[c.index], c.value, c.value, c.value, c.index);
    }
}

TEST_F(PaletteTest, SecondCurveIsBlueAndThirdGreen) {
    PresetCurves(3, 5, 1);
    // ExpectRgb takes red, green, blue, but the ids went in as red 3, blue 5, green 1. Hence green
    // is the root value 142 and blue the steep linear 140.
    ExpectRgb(pal.palTarget[40], 25, 142, 140, 40);
}

TEST_F(PaletteTest, BrightBandDoublesStrictlyInside) {
    PresetCurves(2, 2, 2, 7, 17);
    // Both limits lie outside the band: 7 and 17 keep their plain 14 and 34, while 8 goes from 16
    // to 32 and 16 from 32 to 64.
    ExpectRgb(pal.palTarget[7], 14, 14, 14, 7);
    ExpectRgb(pal.palTarget[8], 32, 32, 32, 8);
    ExpectRgb(pal.palTarget[16], 64, 64, 64, 16);
    ExpectRgb(pal.palTarget[17], 34, 34, 34, 17);
    ExpectRgb(pal.palTarget[100], 200, 200, 200, 100);
}

TEST_F(PaletteTest, GammaAndSilenceBrighten) {
    struct Case {
        int gamma, empty, value37;  // curve 2 at index 37 is 74
    };
    // Gamma is a percentage added to a factor of 1, and silence adds another 0.3. The two are
    // summed, not multiplied: gamma 50 with silence gives 74 * 1.8 = 133.2, stored as 133, where
    // 1.5 * 1.3 would give 144.
    for (Case c : {Case{0, 0, 74}, Case{0, 1, 96}, Case{50, 0, 111}, Case{50, 1, 133}, Case{100, 0, 148}}) {
        settings.gamma = c.gamma;
        snd.SoundEmpty = c.empty;
        PresetCurves(2, 2, 2);
        EXPECT_EQ(pal.palTarget[37].peRed, c.value37) << "gamma " << c.gamma << " empty " << c.empty;
    }
}

TEST_F(PaletteTest, NegativeGammaFromAPresetGivesBlackNotWrappedColours) {
    // The factor becomes 1 - 3 = -2, so index 100 comes to -400. It must be clamped at 0 before it
    // is stored in a byte.
    settings.gamma = -300;
    PresetCurves(2, 2, 2);
    ExpectRgb(pal.palTarget[100], 0, 0, 0, 100);
}

TEST_F(PaletteTest, FixedCurvePaletteZero) {
    settings.gamma = 100;  // neither gamma nor band applies to fixed-curve palettes
    pal.pal_lo_band = 7;
    pal.pal_hi_band = 17;
    pal.pal_bFX = true;
    pal.pal_FXpalnum = 0;
    FX_New_Palette(true);
    ExpectRgb(pal.palTarget[10], 1, 71, 20, 10);  // red quadratic, green root, blue linear
    ExpectRgb(pal.palTarget[127], 252, 254, 254, 127);
    // Fixed-curve palettes have values of their own only up to 127; the upper half repeats that
    // entry.
    for (int i = 128; i < kPaletteSize; ++i) ExpectRgb(pal.palTarget[i], 252, 254, 254, i);
    EXPECT_EQ(eng.T1[10], 1);
    EXPECT_EQ(eng.T2[10], 20);
    EXPECT_EQ(eng.T3[10], 71);
}

TEST_F(PaletteTest, FixedCurveNumbersShareOutTheCurves) {
    // Index 10: quadratic 1, linear 20, root 71, as (red, blue, green) tables T1, T2, T3.
    struct Case {
        int n, t1, t2, t3;
    };
    // These three rows and palette 0 use the same three curves and differ only in which table gets
    // which. Palette 0 has quadratic, linear, root in T1, T2, T3.
    for (Case c : {Case{1, 1, 71, 20}, Case{2, 71, 20, 1}, Case{3, 20, 1, 71}}) {
        pal.pal_bFX = true;
        pal.pal_FXpalnum = c.n;
        FX_New_Palette(true);
        EXPECT_EQ(pal.palTarget[10].peRed, c.t1) << "palette " << c.n;
        EXPECT_EQ(pal.palTarget[10].peBlue, c.t2) << "palette " << c.n;
        EXPECT_EQ(pal.palTarget[10].peGreen, c.t3) << "palette " << c.n;
    }
}

TEST_F(PaletteTest, UnknownFixedCurveNumberReusesTheTables) {
    for (int i = 0; i < kPaletteSize; ++i) {
        eng.T1[i] = static_cast<uint8_t>(i);
        eng.T2[i] = static_cast<uint8_t>(255 - i);
        eng.T3[i] = 9;
    }
    pal.pal_bFX = true;
    pal.pal_FXpalnum = -1;
    FX_New_Palette(true);
    // Red comes from T1, blue from T2 and green from T3, so index 50 reads 50, 255 - 50 = 205 and
    // 9. Swapped tables would show, as the three values differ.
    ExpectRgb(pal.palTarget[50], 50, 9, 205, 50);
    ExpectRgb(pal.palTarget[200], 127, 9, 128, 200);  // above 127: entry 127 repeated
}

TEST_F(PaletteTest, RandomChoiceStaysInItsRanges) {
    struct Case {
        int coarse, solar;
    };
    // The random stream runs on from case to case, so each case sees different draws. Frequency 0
    // must rule out the band or curve 7 altogether, and a coarse frequency of 10 must always give
    // a band.
    for (Case c : {Case{0, 0}, Case{10, 5}, Case{3, 2}}) {
        settings.coarse_pal_freq = c.coarse;
        settings.solar_pal_freq = c.solar;
        int fixed = 0, banded = 0, sevens = 0;
        for (int k = 0; k < 600; ++k) {
            FX_New_Palette(false);
            ASSERT_EQ(pal.iPaletteFade, 18);
            if (pal.pal_lo_band == -1) {
                ASSERT_EQ(pal.pal_hi_band, -1);
            } else {
                ++banded;
                ASSERT_TRUE(pal.pal_lo_band >= 7 && pal.pal_lo_band <= 12);
                ASSERT_TRUE(pal.pal_hi_band >= 17 && pal.pal_hi_band <= 22);
            }
            const int ids[3] = {pal.pal_curve_id_1, pal.pal_curve_id_2, pal.pal_curve_id_3};
            if (pal.pal_bFX) {
                ++fixed;
                ASSERT_TRUE(pal.pal_FXpalnum >= 0 && pal.pal_FXpalnum <= 3);
                for (int id : ids) ASSERT_EQ(id, -1);
            } else {
                ASSERT_EQ(pal.pal_FXpalnum, -1);
                int sixes = 0;
                for (int id : ids) {
                    ASSERT_TRUE(id >= 1 && id <= 7);
                    sixes += id == 6;
                    sevens += id == 7;
                }
                ASSERT_LE(sixes, 1);
            }
        }
        // 600 / 6 = 100 expected, with a standard deviation near 9, so the tolerance of 35 leaves
        // room for chance but not for a different rate.
        EXPECT_NEAR(fixed, 100, 35) << "one in six is a fixed-curve palette";
        if (c.coarse == 0) {
            EXPECT_EQ(banded, 0);
        }
        if (c.coarse == 10) {
            EXPECT_EQ(banded, 600);
        }
        if (c.solar == 0) {
            EXPECT_EQ(sevens, 0);
        } else {
            EXPECT_GT(sevens, 0);
        }
    }
}

TEST_F(PaletteTest, NewPaletteKeepsTheOldTargetAsThePrevious) {
    PresetCurves(2, 2, 2);
    PaletteEntry first[kPaletteSize];
    std::memcpy(first, pal.palTarget, sizeof first);
    PresetCurves(3, 3, 3);
    // No fade step ran between the two calls, so the copy is the full first target and not some
    // blend on the way to it.
    EXPECT_TRUE(SamePalette(pal.palPrevious, first));
}

TEST_F(PaletteTest, FadeTakesNineFramesWithSinglePrecisionBlends) {
    // Four channels: (target, previous) = (255, 0), (10, 200), (100, 99), (37, 250).
    pal.palPrevious[5] = {0, 200, 99, 0};
    pal.palTarget[5] = {255, 10, 100, 0};
    // Entry 5 holds the first three channels; the fourth pair, 37 and 250, sits in the red of
    // entry 6.
    pal.palPrevious[6] = {250, 0, 0, 0};
    pal.palTarget[6] = {37, 0, 0, 0};
    pal.iPaletteFade = 18;
    // Old-palette weights 16/18, 14/18, ..., 0 in single precision; frames 3 and 6 land just
    // below a whole number (84.99..., 169.99...).
    const int expect[9][4] = {
        {28, 178, 99, 226}, {56, 157, 99, 202}, {84, 136, 99, 179}, {113, 115, 99, 155}, {141, 94, 99, 131},
        {169, 73, 99, 108}, {198, 52, 99, 84},  {226, 31, 99, 60},  {255, 10, 100, 37},
    };
    // Blends are cut, not rounded. In frame 1 the old weight is 16/18, so (10, 200) gives 1.11 +
    // 177.78 = 178.89 and is stored as 178.
    for (int frame = 0; frame < 9; ++frame) {
        FadeFrame();
        const PaletteEntry& a = pal.palShown[5];
        const PaletteEntry& b = pal.palShown[6];
        EXPECT_EQ(int{a.peRed}, expect[frame][0]) << "frame " << frame + 1;
        EXPECT_EQ(int{a.peGreen}, expect[frame][1]) << "frame " << frame + 1;
        EXPECT_EQ(int{a.peBlue}, expect[frame][2]) << "frame " << frame + 1;
        EXPECT_EQ(int{b.peRed}, expect[frame][3]) << "frame " << frame + 1;
        EXPECT_TRUE(SamePalette(Headless_Palette(), pal.palShown)) << "sent to the display";
    }
    EXPECT_EQ(pal.iPaletteFade, 0);
    EXPECT_TRUE(SamePalette(pal.palShown, pal.palTarget));
    const PaletteEntry before = pal.palShown[5];
    FadeFrame();  // no fade runs any more
    EXPECT_EQ(std::memcmp(&pal.palShown[5], &before, sizeof before), 0);
}

TEST_F(PaletteTest, FailedPaletteSetRepeatsTheStep) {
    PresetCurves(2, 2, 2);
    FadeFrame();
    const int countdown = pal.iPaletteFade;  // 16
    PaletteEntry sent[kPaletteSize];
    std::memcpy(sent, Headless_Palette(), sizeof sent);
    Headless_FailPaletteSets(1);
    FadeFrame();
    // The failed step does not take its own count, so 16 falls to 15 and not to 14.
    EXPECT_EQ(pal.iPaletteFade, countdown - 1) << "only the dispatcher's count remains";
    EXPECT_TRUE(SamePalette(Headless_Palette(), sent));
    int frames = 0;
    while (pal.iPaletteFade > 0) {
        FadeFrame();
        ++frames;
    }
    // From the odd 15 each good frame takes two, which gives 13, 11 and so on to 1 and then -1.
    // The last step passes zero and must still land exactly on the target.
    EXPECT_EQ(frames, 8);
    EXPECT_TRUE(SamePalette(Headless_Palette(), pal.palTarget));
}

TEST_F(PaletteTest, StepBeyondTheCountdownShowsTheTarget) {
    // A step after a surface restore comes whatever the countdown; the lock failure of the
    // presentation leaves the odd countdown 3.
    PresetCurves(2, 2, 2);
    // From 0 both frames do nothing and only the restore step runs. From 3 the frames leave 1 and
    // then -1, and the restore step starts below zero. A blend weight taken from a negative
    // countdown would overshoot the target.
    for (int start : {0, 3}) {
        pal.iPaletteFade = start;
        FadeFrame();
        FadeFrame();
        FX_Fade_Step();  // restore step
        EXPECT_LT(pal.iPaletteFade, 0);
        EXPECT_TRUE(SamePalette(pal.palShown, pal.palTarget)) << "start " << start;
        EXPECT_TRUE(SamePalette(Headless_Palette(), pal.palTarget)) << "start " << start;
    }
}

TEST_F(PaletteTest, LockedPaletteIgnoresNewPalettesButFinishesItsFade) {
    PresetCurves(2, 2, 2);
    FadeFrame();
    eng.bPaletteLocked = true;
    const PaletteState before = pal;
    const uint32_t draws = RandomState();
    FX_New_Palette(false);
    pal.pal_curve_id_1 = 5;  // what a preset loader would have set
    FX_New_Palette(true);
    // Puts back the test's own change, so that SameState reports only what FX_New_Palette did.
    pal.pal_curve_id_1 = 2;
    EXPECT_EQ(RandomState(), draws);
    EXPECT_TRUE(SameState(pal, before));
    while (pal.iPaletteFade > 0) FadeFrame();
    EXPECT_TRUE(SamePalette(Headless_Palette(), pal.palTarget));
}

TEST_F(PaletteTest, DeepFramesLeaveEverythingUntouched) {
    for (int bits : {16, 24, 32}) {
        // Starts each depth from fresh state; SetUp also sets 8 bits, so the depth must be set
        // after it.
        SetUp();
        settings.iDispBits = bits;
        for (int i = 0; i < kPaletteSize; ++i) {
            pal.palTarget[i] = {static_cast<uint8_t>(i), 1, 2, 0};
            eng.T1[i] = static_cast<uint8_t>(i / 2);
        }
        // A running countdown gives FX_Fade_Step something to do, so that leaving it alone is a
        // real result.
        pal.iPaletteFade = 3;
        PaletteEntry shownBefore[kPaletteSize];
        std::memcpy(shownBefore, Headless_Palette(), sizeof shownBefore);
        const PaletteState palBefore = pal;
        uint8_t tables[3][256];
        std::memcpy(tables[0], eng.T1, 256);
        std::memcpy(tables[1], eng.T2, 256);
        std::memcpy(tables[2], eng.T3, 256);
        const uint32_t draws = RandomState();

        FX_New_Palette(false);
        pal.pal_bFX = true;
        pal.pal_FXpalnum = 0;
        FX_New_Palette(true);
        // These two fields were changed by the test itself and must match the snapshot again
        // before the comparison.
        pal.pal_bFX = false;
        pal.pal_FXpalnum = -1;
        FX_Fade_Step();

        EXPECT_TRUE(SameState(pal, palBefore)) << bits << " bits";
        EXPECT_EQ(std::memcmp(tables[0], eng.T1, 256), 0) << bits << " bits";
        EXPECT_EQ(std::memcmp(tables[1], eng.T2, 256), 0) << bits << " bits";
        EXPECT_EQ(std::memcmp(tables[2], eng.T3, 256), 0) << bits << " bits";
        EXPECT_EQ(RandomState(), draws) << bits << " bits";
        EXPECT_TRUE(SamePalette(Headless_Palette(), shownBefore)) << bits << " bits";
    }
}

}  // namespace
