// SPDX-License-Identifier: GPL-3.0-or-later
// warp_engines_test.cpp -- every warp engine gives the reference loop's bytes: all carry rules,
// several kinds of map, odd and even bands, shifted sources
#include <gtest/gtest.h>

#include "engine/warp.h"
#include "warp_fixture.h"

namespace {

struct Geometry {
    int w, h, margin;
};

// Bands of even and odd length, narrow and wide rows, a large margin.
const Geometry kGeometries[] = {{64, 48, 4}, {33, 21, 4}, {37, 30, 5}, {320, 200, 4}, {96, 80, 23}};
const MapKind kMaps[] = {kMapRandom, kMapHeavy, kMapIdentity, kMapZoomRotate, kMapSwirl};
const WarpEngine kEngines[] = {kWarpGenerated, kWarpPacked, kWarpSSE2, kWarpAVX2, kWarpAVX512};

class WarpEngineEquality : public ::testing::TestWithParam<WarpEngine> {};

TEST_P(WarpEngineEquality, EqualsTheReferenceLoopByteForByte) {
    const WarpEngine engine = GetParam();
    int runs = 0;
    for (WarpCarry carry : {kCarryBand, kCarryChannels, kCarryLanes}) {
        if (!Warp_EngineAvailable(engine, carry)) continue;
        for (const Geometry& g : kGeometries) {
            for (MapKind kind : kMaps) {
                for (int shift : {0, 3, -g.w - 5}) {
                    SCOPED_TRACE(testing::Message()
                                 << CarryName(carry) << " " << g.w << "x" << g.h << " M" << g.margin << " "
                                 << MapKindName(kind) << " shift " << shift);
                    const uint32_t seed = static_cast<uint32_t>(g.w * 131 + kind * 7 + shift);
                    WarpFrame a(g.w, g.h, g.margin, WarpBytesPerPixel(carry), seed);
                    a.FillMap(kind, seed);
                    const WarpFrame before = a;
                    Warp_Reference(a.Job(carry, shift));
                    // Both forms of the read-ahead (two touches a block, or every pixel's).
                    for (bool wide : LoopWidths(engine))
                        for (bool scattered : {false, true}) {
                            const WideLoopScope width(wide);
                            WarpFrame b = before;
                            WarpJob job = b.Job(carry, shift);
                            job.scattered = scattered;
                            ASSERT_TRUE(Warp_TryRun(engine, job));
                            const long at = FirstDifference(a.dst, b.dst);
                            ASSERT_EQ(at, -1) << "first difference at byte " << at << " (band pixel "
                                              << at / a.bpp - a.BandStart() << "), scattered " << scattered
                                              << ", wide " << wide;
                            ++runs;
                        }
                }
            }
        }
    }
    if (runs == 0) GTEST_SKIP() << WarpEngineName(engine) << " cannot run on this processor";
}

TEST_P(WarpEngineEquality, CarryExamplesHold) {
    // Full weight on white (the carry climbs by one per step) and a uniform grey (the carry
    // alternates), where long runs of identical sums expose any slip in the carry chain.
    const WarpEngine engine = GetParam();
    int runs = 0;
    for (WarpCarry carry : {kCarryBand, kCarryChannels, kCarryLanes}) {
        if (!Warp_EngineAvailable(engine, carry)) continue;
        ++runs;
        for (int value : {255, 128}) {
            WarpFrame a(96, 40, 4, WarpBytesPerPixel(carry), 9);
            std::fill(a.src.begin(), a.src.end(), static_cast<uint8_t>(value));
            for (int k = 0; k < a.BandPixels(); ++k) {
                const int32_t adv = k == 0 ? 2 * a.fxw * a.bpp : a.bpp;
                if (value == 255)
                    a.SetEntry(a.BandStart() + k, 255, 0, 0, 0, adv);
                else
                    a.SetEntry(a.BandStart() + k, 64, 64, 64, 63, adv);
            }
            const WarpFrame before = a;
            Warp_Reference(a.Job(carry, 0));
            for (bool wide : LoopWidths(engine)) {
                const WideLoopScope width(wide);
                WarpFrame b = before;
                ASSERT_TRUE(Warp_TryRun(engine, b.Job(carry, 0)));
                EXPECT_EQ(FirstDifference(a.dst, b.dst), -1)
                    << CarryName(carry) << " " << value << " wide " << wide;
            }
        }
    }
    if (runs == 0) GTEST_SKIP() << WarpEngineName(engine) << " cannot run on this processor";
}

INSTANTIATE_TEST_SUITE_P(Engines, WarpEngineEquality, ::testing::ValuesIn(kEngines),
                         [](const testing::TestParamInfo<WarpEngine>& info) {
                             return std::string(WarpEngineName(info.param));
                         });

TEST(WarpEngines, TheDefaultEngineOfEveryRuleIsExactAndAvailable) {
    for (WarpCarry carry : {kCarryBand, kCarryChannels, kCarryLanes}) {
        const WarpEngine e = Warp_DefaultEngine(carry);
        EXPECT_TRUE(Warp_EngineAvailable(e, carry)) << CarryName(carry);
        WarpFrame a(64, 48, 4, WarpBytesPerPixel(carry), 10);
        a.FillMap(kMapZoomRotate, 10);
        WarpFrame b = a;
        Warp_Reference(a.Job(carry, -2));
        ASSERT_TRUE(Warp_TryRun(kWarpAuto, b.Job(carry, -2)));
        EXPECT_EQ(a.dst, b.dst) << CarryName(carry) << " default " << WarpEngineName(e);
    }
}

TEST(WarpEngines, TinyBandsAreHandled) {
    // One or two pixels in the band: shorter than any vector, and the pair loop's single pixel.
    for (WarpEngine engine : kEngines) {
        for (WarpCarry carry : {kCarryBand, kCarryChannels, kCarryLanes}) {
            if (!Warp_EngineAvailable(engine, carry)) continue;
            for (int w : {1, 2, 3}) {
                WarpFrame a(w, 9, 4, WarpBytesPerPixel(carry), 11);
                for (int k = 0; k < a.BandPixels(); ++k)
                    a.SetEntry(a.BandStart() + k, 100, 50, 40, 30, k == 0 ? 2 * w * a.bpp : 0);
                WarpFrame b = a;
                Warp_Reference(a.Job(carry, 0));
                ASSERT_TRUE(Warp_TryRun(engine, b.Job(carry, 0)));
                EXPECT_EQ(a.dst, b.dst)
                    << WarpEngineName(engine) << " " << CarryName(carry) << " width " << w;
            }
        }
    }
}

}  // namespace

// Maps of the visual modes themselves, as the map builder makes them.
#include "map_fixture.h"

namespace {

class WarpModeMaps : public MapFixture {};

TEST_F(WarpModeMaps, EveryEngineEqualsTheReferenceOnTheModesOwnMaps) {
    // Zoom and rotation (1, 17, 24), the noisy zoom (7), the free-form maps (6, 10, 12), at a
    // width that is not a multiple of any vector and a band of odd length.
    for (int bits : {8, 32}) {
        Start(75, 49, bits);
        ASSERT_EQ(eng.iBandPixels % 2, 1);
        for (int mode : {1, 6, 7, 10, 12, 17, 24}) {
            eng.mpNext.mode = mode;
            ForceMap();
            for (WarpCarry carry : {kCarryBand, kCarryChannels, kCarryLanes}) {
                if ((carry == kCarryBand) != (bits == 8)) continue;
                WarpFrame ref(settings.FXW, settings.FXH, eng.iMarginRows, WarpBytesPerPixel(carry),
                              static_cast<uint32_t>(mode));
                std::memcpy(ref.map.data(), eng.DATA_FX,
                            static_cast<size_t>(settings.FXW) * settings.FXH * 8);
                for (int shift : {0, -settings.FXW + 4}) {
                    WarpFrame want = ref;
                    Warp_Reference(want.Job(carry, shift));
                    for (WarpEngine engine : kEngines) {
                        if (!Warp_EngineAvailable(engine, carry)) continue;
                        WarpFrame got = ref;
                        ASSERT_TRUE(Warp_TryRun(engine, got.Job(carry, shift)));
                        EXPECT_EQ(FirstDifference(want.dst, got.dst), -1)
                            << WarpEngineName(engine) << " mode " << mode << " " << CarryName(carry)
                            << " shift " << shift;
                    }
                }
            }
        }
        FX_Free_Buffers();
    }
}

// The read-ahead form follows the map: taps that jump between lines pixel by pixel count as
// scattered; straight rows, smooth turns and swirls do not, in either depth.
TEST(WarpMapScattered, TellsNoiseFromSmoothMaps) {
    const struct {
        MapKind kind;
        bool scattered;
    } kCases[] = {{kMapRandom, true},
                  {kMapHeavy, true},
                  {kMapIdentity, false},
                  {kMapZoomRotate, false},
                  {kMapSwirl, false}};
    for (int bpp : {1, 4}) {
        for (const auto& c : kCases) {
            WarpFrame f(320, 200, 4, bpp, 5);
            f.FillMap(c.kind, 5);
            EXPECT_EQ(Warp_MapScattered(f.map.data(), f.fxw, bpp, f.BandStart(), f.BandPixels()), c.scattered)
                << MapKindName(c.kind) << ", " << bpp << " bytes per pixel";
        }
    }
    EXPECT_FALSE(Warp_MapScattered(nullptr, 320, 4, 0, 1000));
}

}  // namespace
