// SPDX-License-Identifier: GPL-3.0-or-later
// nuclide_test.cpp -- the beat bursts (when they come, their size, ring and saturation) and
// the random bursts (when they come, the band rule)
#include <cmath>

#include "effects_fixture.h"

namespace {

// Runs the burst effects on small images and compares the changed bytes, and the random
// generator's state, with what the burst rules predict. Tests of the beat bursts lay out a frame,
// set a volume jump and the sound flags, then call FX_Levels_And_Bursts; the others call
// FX_Draw_Nuclide directly. Everything goes through the global fx, eng and snd records, and Frame
// switches each effect off, so it has to run before the flag is set.
class NuclideTest : public EffectsTest {
protected:
    void LiveBeat(float volume, float fast) {
        snd.SoundReady = snd.SoundActive = 1;
        snd.SoundEmpty = 0;
        SetLevels(volume, fast);
        eng.mpCur.effect[kNuclide] = 1;
    }
    // Cells of one blob of the given size that a burst changes: (size - d) x 25 truncated above 0.
    static int CellsOfBlob(int size) {
        // The table holds each cell's distance from cell (10, 10). For size 4, a cell at distance
        // 3.61 counts, since 0.39 x 25 truncates to 9, while one at distance 4 gives 0 and does
        // not; 45 cells count in total.
        int n = 0;
        for (int a = 0; a <= 20; ++a)
            for (int b = 0; b <= 20; ++b)
                n += static_cast<int>((static_cast<float>(size) - fx.fNuclideDist[a][b]) * 25.0f) > 0;
        return n;
    }
};

// Each later row differs from the first, bursting one in a single field, so a failing row points
// to one gate.
struct GateCase {
    int ready, active, empty, flag;
    float volume, fast;
    bool burst;
};

TEST_F(NuclideTest, BeatBurstOnlyOnAJumpWhileLiveSoundPlays) {
    const GateCase cases[] = {
        {1, 1, 0, 1, 40.0f, 20.0f, true},   {1, 1, 0, 5, 40.0f, 20.0f, true},
        {0, 1, 0, 1, 40.0f, 20.0f, false},  {1, 0, 0, 1, 40.0f, 20.0f, false},
        {1, 1, 1, 1, 40.0f, 20.0f, false},  {1, 1, 0, 0, 40.0f, 20.0f, false},
        {1, 1, 0, -1, 40.0f, 20.0f, false}, {1, 1, 0, 1, 22.0f, 20.0f, false},  // exactly 1.1 times
        {1, 1, 0, 1, 22.01f, 20.0f, true},
    };
    for (const GateCase& c : cases) {
        Frame(640, 120, 8);
        snd.SoundReady = c.ready;
        snd.SoundActive = c.active;
        snd.SoundEmpty = c.empty;
        // SetLevels truncates to steps of 1/256, so 22.01 arrives as 5634 / 256 = 22.008, still
        // over 1.1 x 20.
        SetLevels(c.volume, c.fast);
        eng.mpCur.effect[kNuclide] = c.flag;
        const uint32_t rng = RandomState();
        FX_Levels_And_Bursts(Img());
        const bool drawn = !Changed(std::vector<uint8_t>(Bytes(), 0)).empty();
        EXPECT_EQ(drawn, c.burst) << c.ready << c.active << c.empty << " flag " << c.flag << " volume "
                                  << c.volume;
        EXPECT_EQ(RandomState() != rng, c.burst) << "random numbers are drawn only for a burst";
    }
}

struct SizeCase {
    int w;
    float ratio;
    int size;
};

TEST_F(NuclideTest, BeatBurstSizeFollowsTheJump) {
    // 2x at 640: trunc(0.9 x 40 + 3) = 39, limited to 10; 1.2x: trunc(0.1 x 40 + 3) = 7; the
    // single-precision quotient 1.15f is a shade under 1.15, so 1.15x gives 4, not 5. At 320
    // the limit is 7 and the base 2.
    const SizeCase cases[] = {
        {640, 2.0f, 10}, {640, 1.2f, 7}, {640, 1.15f, 4}, {320, 2.0f, 7}, {320, 1.15f, 3}};
    for (const SizeCase& c : cases) {
        Frame(c.w, c.w == 320 ? 200 : 120, 8);
        LiveBeat(20.0f * c.ratio, 20.0f);
        FX_Levels_And_Bursts(Img());
        int peak = 0;
        const auto changed = Changed(std::vector<uint8_t>(Bytes(), 0));
        for (size_t i : changed) peak = std::max<int>(peak, Img()[i]);
        // A blob's centre has distance 0 and gets the full size x 25. The larger limit, 10, gives
        // 250, which still fits a byte, so the peak reveals the size without clamping.
        EXPECT_EQ(peak, 25 * c.size) << c.w << " wide, ratio " << c.ratio;
        // The blobs lie apart: the changed cells are a whole number (3 ... 7) of blobs.
        const int cells = CellsOfBlob(c.size);
        // At 8 bits one changed byte is one cell. Size 4 covers 45 cells, so three to seven whole
        // blobs change 135 to 315 bytes.
        EXPECT_EQ(changed.size() % cells, 0u);
        EXPECT_GE(changed.size() / cells, 3u);
        EXPECT_LE(changed.size() / cells, 7u);
    }
}

TEST_F(NuclideTest, BeatBurstRingWidensOnWideFrames) {
    struct RingCase {
        int w;
        double lo, hi;  // distance of any glowing cell from the centre
    };
    // The 10 on either side is the reach of a size 10 blob around centres 34 to 41 pixels out, a
    // ring that doubles at 2048 but not at 1024. The checks allow one more pixel, so 640 accepts
    // distances from 23 to 52.
    const RingCase cases[] = {{640, 34 - 10, 41 + 10}, {1024, 34 - 10, 41 + 10}, {2048, 68 - 10, 82 + 10}};
    for (const RingCase& c : cases) {
        Frame(c.w, 200, 8);
        LiveBeat(40.0f, 20.0f);
        // Each call still sees the same 2x jump, because the endless frame rate from SetLevels
        // holds fVolFast at 20.
        for (int i = 0; i < 10; ++i) FX_Levels_And_Bursts(Img());
        const int cx = c.w / 2, cy = 100;
        for (size_t i : Changed(std::vector<uint8_t>(Bytes(), 0))) {
            const double d = std::hypot(ColOf(i) - cx, RowOf(i) - cy);
            EXPECT_GE(d, c.lo - 1) << c.w;
            EXPECT_LE(d, c.hi + 1) << c.w;
        }
    }
}

TEST_F(NuclideTest, GlowsSaturateAndTintTheChannels) {
    Frame(640, 120, 8);
    Fill(240);
    LiveBeat(40.0f, 20.0f);
    FX_Levels_And_Bursts(Img());
    const auto changed = Changed(std::vector<uint8_t>(Bytes(), 240));
    ASSERT_FALSE(changed.empty());
    int peak = 0;
    for (size_t i : changed) {
        // A wrapped sum would fall below the fill: 240 + 250 is 490, which leaves 234 in a byte.
        EXPECT_GT(Img()[i], 240);
        peak = std::max<int>(peak, Img()[i]);
    }
    EXPECT_EQ(peak, 255);

    Frame(640, 120, 32);
    LiveBeat(40.0f, 20.0f);
    fx.iFrameCount = 500;
    FX_Levels_And_Bursts(Img());
    bool tinted = false;
    for (size_t p = 0; p < Bytes(); p += 4) {
        EXPECT_EQ(Img()[p + 3], 0) << "byte 3 is never touched";
        tinted = tinted || Img()[p] != Img()[p + 1] || Img()[p + 1] != Img()[p + 2];
    }
    EXPECT_TRUE(tinted);
}

TEST_F(NuclideTest, RandomBurstsOnlyWhileTheSoundGivesNothing) {
    Frame(640, 120, 8);
    snd.SoundActive = 1;
    snd.SoundEmpty = 0;
    const uint32_t rng = RandomState();
    // The effect flag is still -1 from Frame, here and in the loop below where bursts are
    // expected, so the direct call depends on the sound state and not on the flag.
    for (int i = 0; i < 100; ++i) FX_Draw_Nuclide();
    EXPECT_EQ(RandomState(), rng);
    EXPECT_TRUE(Changed(std::vector<uint8_t>(Bytes(), 0)).empty());

    for (int active : {0, 1}) {
        snd.SoundActive = active;
        snd.SoundEmpty = 1;
        int bursts = 0;
        for (int i = 0; i < 1200; ++i) {
            // A frame without a burst draws one number only.
            const uint32_t s = RandomState();
            Random();
            const uint32_t oneDraw = RandomState();
            // Puts the generator back so that the effect starts where the trial draw did; any end
            // state other than oneDraw then counts as a burst.
            SetRandomState(s);
            FX_Draw_Nuclide();
            bursts += RandomState() != oneDraw;
        }
        EXPECT_FALSE(Changed(std::vector<uint8_t>(Bytes(), 0)).empty());
        Fill(0);
        EXPECT_GT(bursts, 60) << "about one frame in twelve";
        EXPECT_LT(bursts, 150);
    }
}

TEST_F(NuclideTest, RandomBlobsThatLeaveTheBandAreSkipped) {
    for (int bits : {8, 32}) {
        Frame(640, 120, bits);
        const int M = eng.iMarginRows;
        eng.mpCur.y_center = M + 25;  // blobs above the centre cross the band's top
        for (int i = 0; i < 600; ++i) FX_Draw_Nuclide();
        const auto changed = Changed(std::vector<uint8_t>(Bytes(), 0));
        ASSERT_FALSE(changed.empty());
        // Holds the smallest row number, so the topmost mark; 1000 lies beyond the 120 rows.
        int lowest = 1000;
        for (size_t i : changed) {
            lowest = std::min(lowest, RowOf(i));
            EXPECT_LT(RowOf(i), 120 - M - 1);
        }
        EXPECT_GT(lowest, M);
    }
}

}  // namespace
