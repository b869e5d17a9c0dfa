// SPDX-License-Identifier: GPL-3.0-or-later
// warp_reference_test.cpp -- the reference warp loop against the carry examples and the rules
// of each engine; FX_Warp_Frame's choice of rule and engine
#include <gtest/gtest.h>

#include "config/settings.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/warp.h"
#include "sound/sound.h"
#include "warp_fixture.h"

namespace {

// A frame whose band entries are all the same, stepping one pixel per entry from row 2.
void UniformBand(WarpFrame& f, int w0, int w1, int w2, int w3) {
    for (int k = 0; k < f.BandPixels(); ++k)
        f.SetEntry(f.BandStart() + k, w0, w1, w2, w3, k == 0 ? 2 * f.fxw * f.bpp : f.bpp);
}

uint8_t Dst(const WarpFrame& f, int k, int ch) {
    return f.dst[(static_cast<size_t>(f.BandStart()) + k) * f.bpp + ch];
}

TEST(WarpReference, FullWeightOnWhiteRoundsUpEvery256thStepOfItsChain) {
    // (255, 0, 0, 0) over 255: 65025 = 254 * 256 + 1, so the carry grows by one per step and
    // every 256th step of a chain gives 255 with carry 0.
    for (WarpCarry c : {kCarryBand, kCarryChannels, kCarryLanes}) {
        SCOPED_TRACE(CarryName(c));
        WarpFrame f(64, 48, 4, WarpBytesPerPixel(c), 1);
        std::fill(f.src.begin(), f.src.end(), 255);
        UniformBand(f, 255, 0, 0, 0);
        Warp_Reference(f.Job(c, 0));
        const int channels = c == kCarryBand ? 1 : (c == kCarryChannels ? 3 : 4);
        for (int k = 0; k < f.BandPixels(); ++k)
            for (int ch = 0; ch < channels; ++ch) {
                const int step = c == kCarryChannels ? 3 * k + ch : k;  // position on its chain
                ASSERT_EQ(Dst(f, k, ch), step % 256 == 255 ? 255 : 254) << k << "/" << ch;
            }
    }
}

TEST(WarpReference, ZeroWeightsWriteZeroAndKeepTheCarry) {
    // Pixels with all weights 0 in the middle of a run must not disturb the carry: the
    // weighted pixels after them continue the sequence of an uninterrupted run.
    WarpFrame f(64, 48, 4, 1, 2), g(64, 48, 4, 1, 2);
    std::fill(f.src.begin(), f.src.end(), 255);
    std::fill(g.src.begin(), g.src.end(), 255);
    UniformBand(f, 255, 0, 0, 0);
    UniformBand(g, 255, 0, 0, 0);
    for (int k = 100; k < 400; ++k) f.SetEntry(f.BandStart() + k, 0, 0, 0, 0, 1);
    Warp_Reference(f.Job(kCarryBand, 0));
    Warp_Reference(g.Job(kCarryBand, 0));
    for (int k = 100; k < 400; ++k) ASSERT_EQ(Dst(f, k, 0), 0);
    for (int k = 400; k < f.BandPixels(); ++k) ASSERT_EQ(Dst(f, k, 0), Dst(g, k - 300, 0)) << k;
}

TEST(WarpReference, ByteThreeIsKeptByOneChainAndBlendedByFourChains) {
    WarpFrame a(64, 48, 4, 4, 3);
    a.FillMap(kMapRandom, 3);
    WarpFrame b = a;
    const std::vector<uint8_t> before = a.dst;
    Warp_Reference(a.Job(kCarryChannels, 0));
    Warp_Reference(b.Job(kCarryLanes, 0));
    int changed = 0;
    for (int k = 0; k < a.BandPixels(); ++k) {
        const size_t i = 4 * (static_cast<size_t>(a.BandStart()) + k) + 3;
        ASSERT_EQ(a.dst[i], before[i]) << k;
        changed += b.dst[i] != before[i];
    }
    EXPECT_GT(changed, a.BandPixels() / 2);
}

TEST(WarpReference, UniformGreyRoundsUpAtDifferentPlacesPerCarryRule) {
    // 128 * 255 = 127 * 256 + 128: the outputs alternate 127, 128 along each chain. Four
    // chains put the round-ups in the same pixels in every channel; one chain through the
    // channels moves them from channel to channel. The averages are the same.
    WarpFrame a(64, 48, 4, 4, 4);
    std::fill(a.src.begin(), a.src.end(), 128);
    UniformBand(a, 64, 64, 64, 63);
    WarpFrame b = a;
    Warp_Reference(a.Job(kCarryChannels, 0));
    Warp_Reference(b.Job(kCarryLanes, 0));
    EXPECT_EQ(Dst(a, 0, 0), 127);
    EXPECT_EQ(Dst(a, 0, 1), 128);
    EXPECT_EQ(Dst(a, 0, 2), 127);
    EXPECT_EQ(Dst(a, 1, 0), 128);
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(Dst(b, 0, ch), 127);
        EXPECT_EQ(Dst(b, 1, ch), 128);
    }
    for (int ch = 0; ch < 3; ++ch) {
        long sumA = 0, sumB = 0;
        for (int k = 0; k < a.BandPixels(); ++k) {
            sumA += Dst(a, k, ch);
            sumB += Dst(b, k, ch);
        }
        EXPECT_NEAR(sumA, sumB, 1) << ch;
    }
}

TEST(WarpReference, RowsOutsideTheBandAreNeverWritten) {
    for (WarpCarry c : {kCarryBand, kCarryChannels, kCarryLanes}) {
        WarpFrame f(48, 40, 7, WarpBytesPerPixel(c), 5);
        f.FillMap(kMapRandom, 5);
        const std::vector<uint8_t> before = f.dst;
        Warp_Reference(f.Job(c, 0));
        const size_t top = static_cast<size_t>(f.BandStart()) * f.bpp;
        const size_t bottom = static_cast<size_t>(f.BandStart() + f.BandPixels()) * f.bpp;
        EXPECT_TRUE(std::equal(f.dst.begin(), f.dst.begin() + top, before.begin()));
        EXPECT_TRUE(std::equal(f.dst.begin() + bottom, f.dst.end(), before.begin() + bottom));
        EXPECT_FALSE(std::equal(f.dst.begin() + top, f.dst.begin() + bottom, before.begin() + top));
    }
}

TEST(WarpReference, ShiftMovesEverySourcePositionOfTheFrame) {
    // A shift of s pixels gives the same picture as a map whose first advance is s pixels
    // longer; a multiple of FXW moves the source by whole rows.
    for (WarpCarry c : {kCarryBand, kCarryLanes}) {
        for (int shift : {5, -3, 64, -64 - 2}) {
            WarpFrame a(64, 48, 4, WarpBytesPerPixel(c), 6);
            a.FillMap(kMapZoomRotate, 6);
            WarpFrame b = a;
            int32_t first;
            std::memcpy(&first, &b.map[8 * static_cast<size_t>(b.BandStart()) + 4], 4);
            first += shift * b.bpp;
            std::memcpy(&b.map[8 * static_cast<size_t>(b.BandStart()) + 4], &first, 4);
            Warp_Reference(a.Job(c, shift));
            Warp_Reference(b.Job(c, 0));
            EXPECT_EQ(a.dst, b.dst) << CarryName(c) << " shift " << shift;
        }
    }
}

TEST(WarpReference, RangesResumeWhereTheyStopped) {
    for (WarpCarry c : {kCarryBand, kCarryChannels, kCarryLanes}) {
        WarpFrame a(40, 30, 4, WarpBytesPerPixel(c), 7);
        a.FillMap(kMapHeavy, 7);
        WarpFrame b = a;
        Warp_Reference(a.Job(c, 3));
        const WarpJob job = b.Job(c, 3);
        WarpCursor cur = WarpStart(job);
        for (int end : {1, 2, 77, 500, b.BandPixels()}) Warp_ReferenceRange(job, cur, end);
        EXPECT_EQ(cur.k, b.BandPixels());
        EXPECT_EQ(a.dst, b.dst) << CarryName(c);
    }
}

// FX_Warp_Frame reads the engine record, the settings and the shift.
class WarpFrameCall : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngine();
        ResetSound();
        settings.FXW = 64;
        settings.FXH = 48;
        settings.iVSizePercent = 100;
        ComputeFrameGeometry();
    }
    void TearDown() override {
        ResetEngine();
        ResetSound();
    }
    // Runs FX_Warp_Frame on a frame and returns its destination.
    std::vector<uint8_t> Run(WarpFrame& f, int bits, bool mmx, int engine, int shift) {
        settings.iDispBits = bits;
        eng.bMMX = mmx;
        eng.iWarpEngine = engine;
        eng.DATA_FX = f.map.data();
        snd.iShiftOffset = shift;
        FX_Warp_Frame(f.src.data(), f.dst.data());
        eng.DATA_FX = nullptr;
        return f.dst;
    }
};

TEST_F(WarpFrameCall, DepthAndPackedFlagChooseTheCarryRule) {
    struct Case {
        int bits;
        bool mmx;
        WarpCarry rule;
    } cases[] = {{8, false, kCarryBand},  {8, true, kCarryBand},   {32, false, kCarryChannels},
                 {32, true, kCarryLanes}, {16, true, kCarryLanes}, {24, false, kCarryChannels}};
    for (const Case& c : cases) {
        WarpFrame f(64, 48, eng.iMarginRows, c.bits == 8 ? 1 : 4, 8);
        f.FillMap(kMapRandom, 8);
        WarpFrame g = f;
        const std::vector<uint8_t> got = Run(f, c.bits, c.mmx, kWarpAuto, -5);
        Warp_Reference(g.Job(c.rule, -5));
        EXPECT_EQ(got, g.dst) << c.bits << " bits, mmx " << c.mmx;
        EXPECT_EQ(warpVars.src, f.src.data());
        EXPECT_EQ(warpVars.dst, f.dst.data());
    }
}

TEST(WarpChoice, ForcedEnginesImplyTheirCarryRules) {
    WarpEngine e;
    WarpCarry c;
    Warp_Choose(32, true, kWarpReference, &e, &c);
    EXPECT_EQ(e, kWarpReference);
    EXPECT_EQ(c, kCarryLanes);
    Warp_Choose(32, false, kWarpAuto, &e, &c);
    EXPECT_EQ(c, kCarryChannels);
    Warp_Choose(32, true, kWarpGenerated, &e, &c);  // the generated 32-bit loop is engine 2
    EXPECT_EQ(c, kCarryChannels);
    Warp_Choose(32, false, kWarpPacked, &e, &c);  // the packed loop is engine 3
    EXPECT_EQ(c, kCarryLanes);
    Warp_Choose(8, true, kWarpPacked, &e, &c);  // no 8-bit packed loop: the default instead
    EXPECT_EQ(c, kCarryBand);
    EXPECT_EQ(e, kWarpAuto);
    Warp_Choose(8, true, 99, &e, &c);
    EXPECT_EQ(e, kWarpAuto);
}

TEST(WarpChoice, EngineNamesRoundTripAndBadRequestsAreExplained) {
    for (int e = 0; e < kWarpEngineCount; ++e) EXPECT_EQ(WarpEngineFromName(WarpEngineName(e)), e);
    EXPECT_EQ(WarpEngineFromName("mmx"), -1);
    ResetEngine();
    EXPECT_EQ(SelectWarpEngine("", 32), "");
    EXPECT_EQ(eng.iWarpEngine, kWarpAuto);
    EXPECT_EQ(SelectWarpEngine("reference", 8), "");
    EXPECT_EQ(eng.iWarpEngine, kWarpReference);
    EXPECT_NE(SelectWarpEngine("packed", 8), "");
    EXPECT_NE(SelectWarpEngine("fastest", 32), "");
    for (int e = kWarpGenerated; e < kWarpEngineCount; ++e) {
        const bool can =
            Warp_EngineAvailable(static_cast<WarpEngine>(e), e == kWarpPacked ? kCarryLanes : kCarryChannels);
        EXPECT_EQ(SelectWarpEngine(WarpEngineName(e), 32).empty(), can) << WarpEngineName(e);
    }
    ResetEngine();
}

}  // namespace
