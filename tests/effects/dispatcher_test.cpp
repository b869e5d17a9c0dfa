// SPDX-License-Identifier: GPL-3.0-or-later
// dispatcher_test.cpp -- effect clock, frame counter, which flags run which effect, the fixed
// order of the effects, and the centre fade
#include <climits>
#include <cmath>

#include "display/display.h"
#include "effects_fixture.h"
#include "engine/palette.h"

namespace {

// Checks what a call of FX_Do_Effects does: it advances the effect clock and frame count, runs the
// effects whose flags allow it, and fades the centre. The tests set flags and state by hand, then
// read back the image, fx or the display and palette counters. The order test replays each frame
// through ManualFrame from the same state, image and random numbers, with SolarCountOf supplying
// the solar count; the fade test calls FX_Fade_Centre directly.
struct ClockCase {
    float fps;
    float step;
};

class DispatcherTest : public EffectsTest {};

TEST_F(DispatcherTest, ClockAdvancesByFrameRate) {
    // The step is 1.6 x 47 / fps, held at 1.6 from 47 frames per second down: 94 gives 0.8 and 188
    // gives 0.4, while 5 still gives 1.6.
    const ClockCase cases[] = {{30.0f, 1.6f}, {47.0f, 1.6f}, {94.0f, 0.8f}, {5.0f, 1.6f}, {188.0f, 0.4f}};
    for (const ClockCase& c : cases) {
        ResetEffects();
        eng.fFPS = c.fps;
        FX_Do_Effects();
        EXPECT_FLOAT_EQ(fx.fEffectTime, c.step) << "at " << c.fps << " frames per second";
        FX_Do_Effects();
        EXPECT_FLOAT_EQ(fx.fEffectTime, 2 * c.step);
        EXPECT_EQ(fx.iFrameCount, 2);
    }
}

TEST_F(DispatcherTest, AllEffectsOffDrawsNothingButStillCountsAndFades) {
    Fill(100);
    eng.mpCur.fCentreFade = 0.99f;
    const int cx = eng.mpCur.x_center, cy = eng.mpCur.y_center;
    // An effect that is off must not draw random numbers either, or later effects would see a
    // different sequence.
    const uint32_t rng = RandomState();
    for (int i = 0; i < 3; ++i) FX_Do_Effects();
    EXPECT_EQ(fx.iFrameCount, 3);
    EXPECT_FLOAT_EQ(fx.fEffectTime, 3 * 1.6f);
    EXPECT_EQ(RandomState(), rng);
    // Three fades of 100 by 0.99: 99, 98, 97; only the centre cross fades.
    const auto before = std::vector<uint8_t>(Bytes(), 100);
    for (size_t i : Changed(before)) {
        const int dx = ColOf(i) - cx, dy = RowOf(i) - cy;
        EXPECT_EQ(std::abs(dx) + std::abs(dy), dx == 0 && dy == 0 ? 0 : 1) << "byte " << i;
        EXPECT_LT(ChannelOf(i), 3);
        EXPECT_EQ(Img()[i], 97);
    }
    EXPECT_EQ(Changed(before).size(), 5u * 3u);
}

TEST_F(DispatcherTest, EveryEleventhFrameClearsTheEdges) {
    ResetDisplay();
    for (int frame = 1; frame <= 33; ++frame) {
        disp.iClearEdgeFrames = 0;
        FX_Do_Effects();
        EXPECT_EQ(fx.iFrameCount, frame);
        EXPECT_EQ(disp.iClearEdgeFrames, frame % 11 == 0 ? 1 : 0) << "frame " << frame;
    }
    // Set to 1, not raised: a larger pending count is lowered.
    fx.iFrameCount = 43;
    disp.iClearEdgeFrames = 4;
    FX_Do_Effects();
    EXPECT_EQ(disp.iClearEdgeFrames, 1);
}

TEST_F(DispatcherTest, TheFrameCountStartsAgainAfterItsLargestValue) {
    fx.iFrameCount = INT_MAX - 1;
    FX_Do_Effects();
    EXPECT_EQ(fx.iFrameCount, INT_MAX);
    EXPECT_FALSE(fx.bCountWrapped);
    // From INT_MAX the count goes to 0, and bCountWrapped stays set afterwards, which tells a
    // count that has wrapped from one that has just started.
    FX_Do_Effects();  // no signed overflow (the sanitizer build stops on one)
    EXPECT_EQ(fx.iFrameCount, 0);
    EXPECT_TRUE(fx.bCountWrapped);
    FX_Do_Effects();
    EXPECT_EQ(fx.iFrameCount, 1);
    EXPECT_TRUE(fx.bCountWrapped);
}

TEST_F(DispatcherTest, PaletteFadeCountdownStopsAtZero) {
    // In a 4-byte frame the fade step itself does nothing: the dispatcher alone counts down
    // what a failed presentation lock left.
    ResetPalette();
    pal.iPaletteFade = 3;
    const int expected[] = {2, 1, 0, 0};
    for (int e : expected) {
        FX_Do_Effects();
        EXPECT_EQ(pal.iPaletteFade, e);
    }
}

struct FlagCase {
    int slot;
    int value;
    bool draws;
};

TEST_F(DispatcherTest, FlagValuesThatRunEachEffect) {
    const FlagCase cases[] = {
        {kChasers, 1, true},    {kChasers, 2, true},     {kChasers, 5, true},   {kChasers, 0, false},
        {kBar, 1, true},        {kBar, 2, false},        {kDots, 1, true},      {kDots, 2, false},
        {kNuclide, 1, true},    {kNuclide, 3, false},    {kGrid, 1, true},      {kGrid, 2, false},
        {kSolar, 1, true},      {kSolar, 2, false},      {kShadebobs, 1, true}, {kShadebobs, 4, true},
        {kShadebobs, 0, false}, {kShadebobs, -1, false}, {kSpectral, 1, false},
    };
    for (const FlagCase& c : cases) {
        Frame(320, 200, 32);
        ResetEffects();
        SetEffectStartValues();
        eng.mpCur.iSolarRate = 500;
        eng.mpCur.effect[c.slot] = c.value;
        const auto before = Snapshot();
        // The random bursts come about one frame in twelve: give them a fair chance.
        for (int i = 0; i < 60; ++i) FX_Do_Effects();
        EXPECT_EQ(!Changed(before).empty(), c.draws) << "slot " << c.slot << " value " << c.value;
    }
}

struct OrderCase {
    int w, h, bits;
};

// The count of solar specks of frame n at rate X, as the dispatcher works it out.
int SolarCountOf(int n, int X) {
    auto sinf1 = [](double a) {
        return static_cast<double>(static_cast<float>(std::sin(static_cast<double>(static_cast<float>(a)))));
    };
    double v;
    if (settings.FXW == 320) {
        v = (0.4 * sinf1(0.038 * n + 1) + 0.35 * sinf1(0.05 * n) + 2.4) * X + 3;
        return static_cast<int>(static_cast<uint32_t>(v) * 0.01);
    }
    v = 0.43 * X * sinf1(0.05 * n) + 1.6 * X + 3 + 0.43 * X * sinf1(0.038 * n + 1);
    return static_cast<int>(static_cast<uint32_t>(v) * 0.05);
}

// The dispatcher's frame, spelt out step by step in the documented order.
void ManualFrame() {
    // Fixed at 1.6, the step for 47 frames per second or less, so this matches the dispatcher only
    // while eng.fFPS is in that range.
    fx.fEffectTime = fx.fEffectTime + 1.6f;
    fx.iFrameCount += 1;
    uint8_t* image = eng.VS1;
    const float T = fx.fEffectTime;
    FX_Draw_Shadebobs();
    // Order shows in the pixels: on a byte of 200 a chaser dot and then a bar dot give 222 + 16 =
    // 238, the other way round 216 and then about 232.
    FX_Draw_Chasers(static_cast<float>(fx.iEffectPhase) + T);
    const float u = static_cast<float>(fx.iEffectPhase) * 0.6f + T;
    FX_Draw_Bar(u, image);
    if (BytesPerPixel() == 4) {
        // d1 and d2 lie between -2 and 2, so the second and third bars swing up to 28 time units
        // from the first.
        const float d1 = static_cast<float>(std::cos(static_cast<double>(static_cast<float>(0.04 * T + 3)))) +
                         static_cast<float>(std::sin(static_cast<double>(static_cast<float>(0.03 * T + 1))));
        const float d2 = static_cast<float>(std::cos(static_cast<double>(static_cast<float>(0.05 * T + 2)))) +
                         static_cast<float>(std::sin(static_cast<double>(static_cast<float>(0.06 * T + 4))));
        FX_Draw_Bar(static_cast<float>(u + 14.0 * d1), image + 1);
        FX_Draw_Bar(static_cast<float>(u - 14.0 * d2), image + 2);
    }
    FX_Draw_Dots(T);
    FX_Draw_Nuclide();
    FX_Draw_Grid();
    const int count = SolarCountOf(fx.iFrameCount, eng.mpCur.iSolarRate);
    if (settings.FXW == 320)
        FX_Draw_Solar_320(count);
    else
        FX_Draw_Solar(count);
    // Last, so that it also darkens what the effects have just drawn at the centre.
    FX_Fade_Centre(image);
}

TEST_F(DispatcherTest, EffectsRunInTheirFixedOrder) {
    const OrderCase cases[] = {{320, 200, 32}, {320, 200, 8}, {640, 120, 32}, {640, 120, 8}};
    for (const OrderCase& oc : cases) {
        Frame(oc.w, oc.h, oc.bits);
        ResetEffects();
        fx.iEffectPhase = 1234;
        SetEffectStartValues();
        const int flags[] = {2, 1, 1, 1, 1, 1, 3, 1};
        for (int s = 0; s < 8; ++s) eng.mpCur.effect[s] = flags[s];
        eng.mpCur.iSolarRate = 500;
        eng.mpCur.fCentreFade = 0.98f;
        std::vector<uint8_t> manual(Bytes());
        for (int frame = 0; frame < 30; ++frame) {
            const EffectsState fx0 = fx;
            const uint32_t rng0 = RandomState();
            const auto img0 = Snapshot();
            FX_Do_Effects();
            const auto viaDispatcher = Snapshot();
            const uint32_t rngD = RandomState();
            fx = fx0;
            SetRandomState(rng0);
            std::copy(img0.begin(), img0.end(), Img());
            ManualFrame();
            ASSERT_EQ(Snapshot(), viaDispatcher)
                << oc.w << "x" << oc.h << "x" << oc.bits << " frame " << frame;
            ASSERT_EQ(RandomState(), rngD);
        }
    }
}

TEST_F(DispatcherTest, ChannelBarsLieAtThreePlacesIn4ByteFrames) {
    eng.mpCur.effect[kBar] = 1;
    // The call adds 1.6, so the bars are drawn at T = 301.6: the second is about 19 time units
    // behind the first and the third about 4 ahead.
    fx.fEffectTime = 300.0f;  // the channel swings are well apart here
    const auto before = Snapshot();
    FX_Do_Effects();
    std::vector<size_t> pixels[4];
    for (size_t i : Changed(before)) pixels[ChannelOf(i)].push_back(i / 4);
    EXPECT_TRUE(pixels[3].empty());
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(pixels[k].empty()) << "channel " << k;
    EXPECT_NE(pixels[0], pixels[1]);
    EXPECT_NE(pixels[0], pixels[2]);
    EXPECT_NE(pixels[1], pixels[2]);

    Frame(320, 200, 8);
    eng.mpCur.effect[kBar] = 1;
    fx.fEffectTime = 300.0f;
    const auto before8 = Snapshot();
    FX_Do_Effects();
    int raised = 0;
    for (size_t i : Changed(before8)) raised += Img()[i];
    EXPECT_EQ(raised, 43 * 16) << "one bar of 43 dots";
}

struct FadeCase {
    int mode;
    float f;
    uint8_t fill;
    uint8_t centre;  // expected centre byte
    uint8_t band;    // expected byte of the centre column far from the centre
};

TEST_F(DispatcherTest, CentreFade) {
    const FadeCase cases[] = {
        {1, 1.0f, 100, 100, 100},   {1, 0.999f, 100, 100, 100}, {1, 0.99f, 100, 99, 100}, {1, 0.99f, 1, 1, 1},
        {1, 0.915f, 200, 183, 200}, {12, 0.99f, 1, 0, 0},       {12, 0.99f, 100, 99, 99}, {12, 1.0f, 1, 1, 1},
    };
    for (int bits : {8, 32}) {
        for (const FadeCase& c : cases) {
            Frame(64, 48, bits);
            eng.mpCur.mode = c.mode;
            eng.mpCur.fCentreFade = c.f;
            Fill(c.fill);
            const int cx = 20, cy = 30, M = eng.iMarginRows;
            eng.mpCur.x_center = cx;
            eng.mpCur.y_center = cy;
            FX_Fade_Centre(Img());
            const std::string what = "mode " + std::to_string(c.mode) + " f " + std::to_string(c.f) +
                                     " fill " + std::to_string(c.fill) + " bits " + std::to_string(bits);
            for (int k = 0; k < (bits == 8 ? 1 : 3); ++k) {
                EXPECT_EQ(Px(cx, cy, k), c.centre) << what;
                EXPECT_EQ(Px(cx - 1, cy, k), c.centre) << what;
                EXPECT_EQ(Px(cx, cy + 1, k), c.centre) << what;
                EXPECT_EQ(Px(cx + 1, M, k), c.band) << what;
                EXPECT_EQ(Px(cx - 1, 48 - M - 1, k), c.band) << what;
                EXPECT_EQ(Px(cx, M - 1, k), c.fill) << what << ": above the band";
                EXPECT_EQ(Px(cx + 2, cy, k), c.fill) << what;
                EXPECT_EQ(Px(cx + 1, cy + 1, k), c.mode == 12 ? c.band : c.fill) << what;
            }
            if (bits == 32) {
                EXPECT_EQ(Px(cx, cy, 3), c.fill) << what << ": byte 3";
            }
        }
    }
}

}  // namespace
