// SPDX-License-Identifier: GPL-3.0-or-later
// warp_sums_test.cpp -- the band split by carry sums gives the one-thread bytes: the carries the
// weight image gives are those the one-thread loop has at the split, for every carry rule, any
// split, a shift other than the one the image was made with, and after the split has moved up
// and down; maps with a tap outside the source are refused; the split follows the threads' times
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/warp.h"
#include "engine/worker.h"
#include "warp_fixture.h"

namespace {

struct Geometry {
    int w, h, margin;
};

const Geometry kGeometries[] = {{33, 21, 4}, {37, 30, 5}, {321, 123, 4}};
const MapKind kMaps[] = {kMapRandom, kMapHeavy, kMapZoomRotate, kMapSwirl};
const WarpCarry kRules[] = {kCarryBand, kCarryChannels, kCarryLanes};

std::vector<WarpEngine> RangeEngines() {
    std::vector<WarpEngine> v{kWarpReference};
    if (Warp_HasRangeForm(kWarpAVX2)) v.push_back(kWarpAVX2);
    return v;
}

// The carries the one-thread loop holds before band pixel k.
WarpCursor ReferenceCursorAt(WarpFrame f, WarpCarry rule, int shift, int k) {
    const WarpJob job = f.Job(rule, shift);
    WarpCursor cur = WarpStart(job);
    Warp_ReferenceRange(job, cur, k);
    return cur;
}

struct SumsScope {
    WarpSums s;
    ~SumsScope() { WarpSums_Release(s); }
};

TEST(WarpSums, TheImageGivesTheCarriesAtTheSplit) {
    // Splits at the first pixels, the last ones and anywhere between; the split moved up and
    // down from one to the next, so every later check also holds the weights a move added or
    // took away; shifts other than the one the image was made with.
    for (WarpCarry rule : kRules)
        for (const Geometry& g : kGeometries)
            for (MapKind kind : kMaps) {
                SCOPED_TRACE(testing::Message()
                             << CarryName(rule) << " " << g.w << "x" << g.h << " " << MapKindName(kind));
                const uint32_t seed = static_cast<uint32_t>(g.w * 31 + kind * 7 + rule);
                WarpFrame f(g.w, g.h, g.margin, WarpBytesPerPixel(rule), seed);
                f.FillMap(kind, seed);
                const int band = f.BandPixels();
                std::mt19937 rng(seed);
                std::vector<int> splits = {band / 2, 1, band - 1, 2, band / 3, band / 3 + 1};
                for (int i = 0; i < 8; ++i) splits.push_back(1 + static_cast<int>(rng() % (band - 1)));
                SumsScope scope;
                for (size_t i = 0; i < splits.size(); ++i) {
                    const int shift = i % 3 == 0 ? 0 : (i % 3 == 1 ? -g.w - 3 : 5);
                    const WarpJob job = f.Job(rule, shift);
                    ASSERT_TRUE(WarpSums_Fit(scope.s, job, 1, splits[i])) << "split " << splits[i];
                    ASSERT_EQ(scope.s.split, splits[i]);
                    ASSERT_TRUE(WarpSums_Ready(scope.s, job));
                    const WarpCursor want = ReferenceCursorAt(f, rule, shift, splits[i]);
                    const int chains = rule == kCarryLanes ? 4 : 1;
                    for (int width : {2, 1, 0}) {  // the pass as wide as it goes, 256 bits, plain
                        WarpSums_DotWidth(width);
                        uint32_t c[4];
                        ASSERT_TRUE(WarpSums_Carries(scope.s, job, c));
                        for (int ch = 0; ch < chains; ++ch)
                            ASSERT_EQ(c[ch], want.carry[ch]) << "split " << splits[i] << " shift " << shift
                                                             << " chain " << ch << " width " << width;
                    }
                    WarpSums_DotWidth(2);
                    EXPECT_EQ(static_cast<int64_t>(shift) * f.bpp + scope.s.p, want.p)
                        << "position at the split";
                }
            }
}

TEST(WarpSums, BothHalvesGiveTheOneThreadBytes) {
    for (WarpEngine engine : RangeEngines())
        for (bool wide : LoopWidths(engine))
            for (WarpCarry rule : kRules)
                for (MapKind kind : kMaps) {
                    if (!wide && rule != kCarryLanes) continue;  // one loop for those
                    const WideLoopScope width(wide);
                    SCOPED_TRACE(testing::Message() << WarpEngineName(engine) << (wide ? "" : " 256-bit")
                                                    << " " << CarryName(rule) << " " << MapKindName(kind));
                    WarpFrame f(321, 123, 4, WarpBytesPerPixel(rule), 5 + kind);
                    f.FillMap(kind, 5 + kind);
                    const int band = f.BandPixels();
                    SumsScope scope;
                    for (int split : {band / 2, 7, band - 3, band / 5 * 4 + 1})
                        for (bool worker : {false, true}) {
                            WarpFrame ref = f, out = f;
                            Warp_Reference(ref.Job(rule, 3));
                            const WarpJob job = out.Job(rule, 3);
                            ASSERT_TRUE(WarpSums_Fit(scope.s, job, 1, split));
                            Warp_SplitAtSums(engine, job, scope.s, worker);
                            ASSERT_EQ(FirstDifference(ref.dst, out.dst), -1)
                                << "split " << split << " worker " << worker;
                        }
                }
}

TEST(WarpSums, FramesInARowStayExactAsTheSplitFollowsTheTimes) {
    // The frame's own loop: each frame warps the last one's picture, the split moves where the
    // times say (the second thread moves the image during the frame, after taking its carries,
    // now and then to a split the test picks), and the map changes now and then (the image made
    // afresh for it).
    const WarpEngine engine = RangeEngines().back();
    for (WarpCarry rule : kRules) {
        WarpFrame f(320, 240, 4, WarpBytesPerPixel(rule), 9);
        f.FillMap(kMapZoomRotate, 9);
        SumsScope scope;
        uint64_t serial = 1;
        int want = 0;
        bool fresh = true;
        for (int frame = 0; frame < 60; ++frame) {
            if (frame % 20 == 19) {
                f.FillMap(frame % 40 == 19 ? kMapSwirl : kMapRandom, 100 + frame);
                ++serial;
                fresh = true;
            }
            WarpFrame ref = f, out = f;
            const int shift = frame % 5 - 2;
            Warp_Reference(ref.Job(rule, shift));
            const WarpJob job = out.Job(rule, shift);
            ASSERT_TRUE(WarpSums_Fit(scope.s, job, serial,
                                     fresh ? WarpSums_FirstSplit(job, scope.s) : scope.s.split));
            const int moveTo = fresh ? 0 : (frame % 7 == 3 ? 1 + frame * 997 % (f.BandPixels() - 1) : want);
            WarpSumsTimes t;
            Warp_SplitAtSums(engine, job, scope.s, true, &t, moveTo);
            ASSERT_EQ(FirstDifference(ref.dst, out.dst), -1) << CarryName(rule) << " frame " << frame;
            if (moveTo > 0) {
                ASSERT_EQ(scope.s.split, moveTo) << "the image moved for the next frame";
            }
            want = WarpSums_NextSplit(scope.s, job, t);
            fresh = false;
            std::swap(f.src, ref.dst);
        }
    }
    Worker_Stop();
}

TEST(WarpSums, AMapWithATapOutsideTheSourceIsLeftToThePieces) {
    // Where a tap lies past the source's end or before its start, or between two pixels of a
    // 32-bit source, the weight image cannot hold it: the map is refused (and nothing is written
    // outside the image, which the sanitizers would see).
    struct Case {
        const char* what;
        int pixel;        // band pixel whose advance is changed
        int64_t advance;  // in units of the rule's bytes per pixel, or a byte offset
        bool bytes;       // advance in bytes rather than pixels
    };
    const Case cases[] = {
        {"past the end", 10, 1 << 20, false},
        {"before the start", 10, -(1 << 20), false},
        {"between pixels", 200, 1, true},
    };
    for (WarpCarry rule : {kCarryBand, kCarryLanes})
        for (const Case& c : cases) {
            if (c.bytes && rule == kCarryBand) continue;  // every byte is a pixel there
            SCOPED_TRACE(testing::Message() << CarryName(rule) << " " << c.what);
            WarpFrame f(64, 48, 4, WarpBytesPerPixel(rule), 2);
            f.FillMap(kMapZoomRotate, 2);
            const int k = f.BandStart() + c.pixel;
            int32_t a;
            std::memcpy(&a, &f.map[8 * static_cast<size_t>(k) + 4], 4);
            a += static_cast<int32_t>(c.bytes ? c.advance : c.advance * f.bpp);
            std::memcpy(&f.map[8 * static_cast<size_t>(k) + 4], &a, 4);
            SumsScope scope;
            // Splits before the pixel are fine; one past it cannot be made or moved to.
            EXPECT_TRUE(WarpSums_Fit(scope.s, f.Job(rule, 0), 1, c.pixel));
            EXPECT_FALSE(WarpSums_Fit(scope.s, f.Job(rule, 0), 1, c.pixel + 100));
            EXPECT_FALSE(WarpSums_Fit(scope.s, f.Job(rule, 0), 2, c.pixel + 100)) << "made afresh";
            EXPECT_FALSE(WarpSums_Fit(scope.s, f.Job(rule, 0), 2, c.pixel)) << "the map stays refused";
        }
}

TEST(WarpSums, AnImageGrownBesideTheMapsSlicesIsTheImageMadeAtOnce) {
    // The map arrives a slice at a time (entries past the built ones still hold the last map's
    // bytes, here garbage): an image begun empty and grown after every slice, then taken by Fit
    // as it stands, gives the carries of the one-thread loop and the bytes of one made at once.
    for (WarpCarry rule : kRules)
        for (MapKind kind : kMaps) {
            SCOPED_TRACE(testing::Message() << CarryName(rule) << " " << MapKindName(kind));
            WarpFrame full(321, 123, 4, WarpBytesPerPixel(rule), 9 + kind);
            full.FillMap(kind, 9 + kind);
            WarpFrame f = full;
            std::mt19937 rng(kind);
            const size_t bandFrom = 8 * static_cast<size_t>(f.BandStart());
            for (size_t i = bandFrom; i < 8 * static_cast<size_t>(f.BandStart() + f.BandPixels()); ++i)
                f.map[i] = static_cast<uint8_t>(rng());
            const int band = f.BandPixels(), target = band / 3 + 17;
            const WarpJob job = f.Job(rule, 2);
            SumsScope grown, once;
            ASSERT_TRUE(WarpSums_Begin(grown.s, job, 5, target));
            // Uneven slices, one ending exactly at the target, some past it.
            for (int built : {0, 1, 500, band / 5, target, target + 1, band / 2, band}) {
                const size_t to = 8 * static_cast<size_t>(f.BandStart() + built);
                std::copy(full.map.begin() + bandFrom, full.map.begin() + to, f.map.begin() + bandFrom);
                ASSERT_TRUE(WarpSums_Grow(grown.s, job, target, built)) << built;
                ASSERT_EQ(grown.s.split, std::min(target, std::max(built, 0))) << built;
            }
            ASSERT_TRUE(WarpSums_Fit(grown.s, job, 5, target));
            ASSERT_TRUE(WarpSums_Fit(once.s, job, 5, target));
            EXPECT_EQ(grown.s.p, once.s.p);
            ASSERT_EQ(grown.s.units, once.s.units);
            EXPECT_TRUE(std::equal(grown.s.w, grown.s.w + grown.s.units, once.s.w)) << "the images differ";
            const WarpCursor want = ReferenceCursorAt(f, rule, 2, target);
            uint32_t c[4];
            ASSERT_TRUE(WarpSums_Carries(grown.s, job, c));
            for (int ch = 0; ch < (rule == kCarryLanes ? 4 : 1); ++ch) EXPECT_EQ(c[ch], want.carry[ch]) << ch;
        }
    // A tap outside the source met while growing: the image is given up, as Fit gives it up.
    WarpFrame f(64, 48, 4, 4, 2);
    f.FillMap(kMapZoomRotate, 2);
    const int k = f.BandStart() + 10;
    int32_t a;
    std::memcpy(&a, &f.map[8 * static_cast<size_t>(k) + 4], 4);
    a += 1 << 22;
    std::memcpy(&f.map[8 * static_cast<size_t>(k) + 4], &a, 4);
    SumsScope scope;
    const WarpJob job = f.Job(kCarryLanes, 0);
    ASSERT_TRUE(WarpSums_Begin(scope.s, job, 1, 200));
    EXPECT_TRUE(WarpSums_Grow(scope.s, job, 200, 10));
    EXPECT_FALSE(WarpSums_Grow(scope.s, job, 200, 100));
    EXPECT_FALSE(scope.s.usable);
}

TEST(WarpSums, TheSplitMovesTowardsTheThreadThatFinishesFirst) {
    WarpFrame f(640, 480, 0, 4, 1);
    const WarpJob job = f.Job(kCarryLanes, 0);
    const int n = job.bandPixels, half = n / 2;
    struct Case {
        const char* what;
        int64_t callerNs, workerStart, workerNs, dotNs;
        int direction;  // -1: the calling thread gets less, 0: stays, 1: more
    };
    const Case cases[] = {
        {"together", 1000000, 0, 1000000, 50000, 0},
        {"within a hundredth", 1000000, 0, 1008000, 50000, 0},
        {"second thread slower", 1000000, 0, 1400000, 50000, 1},
        {"second thread woke late", 1000000, 300000, 1000000, 50000, 1},
        {"calling thread slower", 1400000, 0, 1000000, 50000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WarpSums s;
        s.split = half;
        s.balanced = half;
        WarpSumsTimes t;
        t.split = half;
        t.callerStart = 1000;
        t.callerEnd = t.callerStart + c.callerNs;
        t.workerStart = t.callerStart + c.workerStart;
        t.workerEnd = t.workerStart + c.workerNs;
        t.dotNs = c.dotNs;
        int next = half;
        for (int frame = 0; frame < 10; ++frame) next = WarpSums_NextSplit(s, job, t);
        if (c.direction == 0) {
            EXPECT_EQ(next, half);
        } else if (c.direction > 0) {
            EXPECT_GT(next, half);
        } else {
            EXPECT_LT(next, half);
        }
        EXPECT_EQ((job.bandStartPixel + next) % 64, 0) << "whole cache lines for each thread";
        EXPECT_GE(next, n / 16);
        EXPECT_LE(next, n - n / 16);
    }
    // One thread (no times): nothing moves, also where the image was moved during the frame
    // (the split stays where it was moved to, not where the frame's times were taken).
    WarpSums s;
    s.split = half;
    EXPECT_EQ(WarpSums_NextSplit(s, job, WarpSumsTimes{half}), half);
    s.split = half + 640;
    EXPECT_EQ(WarpSums_NextSplit(s, job, WarpSumsTimes{half}), half + 640);
}

}  // namespace
