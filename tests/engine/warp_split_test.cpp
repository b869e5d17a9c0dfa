// SPDX-License-Identifier: GPL-3.0-or-later
// warp_split_test.cpp -- the band warped in pieces on two threads gives the one-thread bytes:
// every carry rule, pieces cut anywhere (single pixels, empty pieces, odd lengths), pieces
// corrected after a warp with carries 0 or warped with their carries known, with and without
// the second thread
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/warp.h"
#include "engine/worker.h"
#include "warp_fixture.h"

namespace {

// The cuts at the given band pixels (0 and the band's end added), with the sums of the
// advances before them.
std::vector<WarpCut> CutsAt(const WarpFrame& f, std::vector<int> at) {
    at.push_back(0);
    at.push_back(f.BandPixels());
    std::sort(at.begin(), at.end());
    std::vector<WarpCut> cuts;
    int64_t p = 0;
    int k = 0;
    for (int c : at) {
        for (; k < c; ++k) {
            int32_t a;
            std::memcpy(&a, &f.map[8 * static_cast<size_t>(f.BandStart() + k) + 4], 4);
            p += a;
        }
        cuts.push_back({c, p});
    }
    return cuts;
}

// Random cut points: some single pixels apart, some repeated (empty pieces), some far apart.
std::vector<int> RandomCuts(int band, int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int> at;
    for (int i = 0; i < count; ++i) {
        const int c = static_cast<int>(rng() % static_cast<uint32_t>(band + 1));
        at.push_back(c);
        if (i % 5 == 0 && c + 1 <= band) at.push_back(c + 1);
        if (i % 7 == 0) at.push_back(c);
    }
    return at;
}

struct Geometry {
    int w, h, margin;
};

const Geometry kGeometries[] = {{33, 21, 4}, {37, 30, 5}, {64, 48, 4}, {321, 123, 4}};
const MapKind kMaps[] = {kMapRandom, kMapHeavy, kMapZoomRotate, kMapSwirl};

std::vector<WarpEngine> RangeEngines() {
    std::vector<WarpEngine> v{kWarpReference};
    if (Warp_HasRangeForm(kWarpAVX2)) v.push_back(kWarpAVX2);
    return v;
}

TEST(WarpSplit, PiecesCutAnywhereGiveTheOneThreadBytes) {
    for (WarpEngine engine : RangeEngines())
        for (bool wide : LoopWidths(engine))
            for (WarpCarry carry : {kCarryBand, kCarryChannels, kCarryLanes})
                for (const Geometry& g : kGeometries)
                    for (MapKind kind : kMaps)
                        for (int shift : {0, -g.w - 3}) {
                            if (!wide && carry != kCarryLanes) continue;  // one loop for those
                            const WideLoopScope width(wide);
                            SCOPED_TRACE(testing::Message()
                                         << WarpEngineName(engine) << (wide ? "" : " 256-bit") << " "
                                         << CarryName(carry) << " " << g.w << "x" << g.h << " M" << g.margin
                                         << " " << MapKindName(kind) << " shift " << shift);
                            const uint32_t seed = static_cast<uint32_t>(g.w * 17 + kind * 5 + shift + carry);
                            WarpFrame ref(g.w, g.h, g.margin, WarpBytesPerPixel(carry), seed);
                            ref.FillMap(kind, seed);
                            const WarpFrame before = ref;
                            Warp_Reference(ref.Job(carry, shift));
                            const int band = ref.BandPixels();
                            const std::vector<std::vector<int>> cutSets = {
                                {band / 2},                      // two halves
                                {1},                             // the second piece almost all
                                {band - 1},                      // the last pixel alone
                                RandomCuts(band, 9, seed),       // anywhere, some empty
                                RandomCuts(band, 40, seed + 1),  // many small pieces
                            };
                            for (const auto& at : cutSets) {
                                const std::vector<WarpCut> cuts = CutsAt(before, at);
                                for (bool fixup : {true, false})
                                    for (bool worker : {false, true}) {
                                        WarpFrame f = before;
                                        Warp_Split(engine, f.Job(carry, shift), cuts.data(),
                                                   static_cast<int>(cuts.size()) - 1, worker, fixup);
                                        const long d = FirstDifference(ref.dst, f.dst);
                                        ASSERT_EQ(d, -1) << "pieces " << cuts.size() - 1 << " fixup " << fixup
                                                         << " worker " << worker << ", band pixel "
                                                         << d / f.bpp - f.BandStart();
                                    }
                            }
                        }
}

TEST(WarpSplit, ClimbingCarryAcrossManyPieces) {
    // Full weight on white: the carry climbs by one a step and wraps every 256 steps, so every
    // piece enters with a different carry and nearly every correction changes bytes.
    for (WarpEngine engine : RangeEngines())
        for (bool wide : LoopWidths(engine))
            for (WarpCarry carry : {kCarryBand, kCarryChannels, kCarryLanes}) {
                const WideLoopScope width(wide);
                WarpFrame a(97, 40, 4, WarpBytesPerPixel(carry), 3);
                std::fill(a.src.begin(), a.src.end(), static_cast<uint8_t>(255));
                for (int k = 0; k < a.BandPixels(); ++k)
                    a.SetEntry(a.BandStart() + k, 255, 0, 0, 0, k == 0 ? 2 * a.fxw * a.bpp : a.bpp);
                const WarpFrame before = a;
                Warp_Reference(a.Job(carry, 0));
                std::vector<int> at;
                for (int k = 37; k < a.BandPixels(); k += 37 + k % 11) at.push_back(k);
                const std::vector<WarpCut> cuts = CutsAt(before, at);
                for (bool fixup : {true, false}) {
                    WarpFrame b = before;
                    Warp_Split(engine, b.Job(carry, 0), cuts.data(), static_cast<int>(cuts.size()) - 1, true,
                               fixup);
                    EXPECT_EQ(FirstDifference(a.dst, b.dst), -1)
                        << WarpEngineName(engine) << " " << CarryName(carry) << " fixup " << fixup << " wide "
                        << wide;
                }
            }
}

TEST(WarpSplit, TinyPiecesForTheSecondThreadLeaveItTheEndOfTheBand) {
    // The second thread's pieces a few pixels long and more of them than it can hold
    // uncorrected: it runs far ahead of the caller, takes the caller's pieces from the end of
    // the band, fills its remainder buffers and waits for the caller's carries. Every path
    // gives the one-thread bytes, frame after frame.
    const WarpEngine engine = RangeEngines().back();
    for (WarpCarry carry : {kCarryBand, kCarryChannels, kCarryLanes}) {
        WarpFrame f(321, 123, 4, WarpBytesPerPixel(carry), 41);
        f.FillMap(kMapSwirl, 41);
        std::vector<int> at;
        for (int k = 400; k + 3 < f.BandPixels(); k += 403) {
            at.push_back(k);
            at.push_back(k + 3);
        }
        const std::vector<WarpCut> cuts = CutsAt(f, at);
        ASSERT_GT(cuts.size(), 2u * 48 + 2) << "more tiny pieces than remainder buffers";
        for (int frame = 0; frame < 30; ++frame) {
            WarpFrame ref = f, out = f;
            Warp_Reference(ref.Job(carry, frame % 5));
            Warp_Split(engine, out.Job(carry, frame % 5), cuts.data(), static_cast<int>(cuts.size()) - 1,
                       true, frame % 3 == 0);
            ASSERT_EQ(FirstDifference(ref.dst, out.dst), -1) << CarryName(carry) << " frame " << frame;
            std::swap(f.src, ref.dst);
        }
    }
}

TEST(WarpSplit, BandCutsFollowTheAdvances) {
    WarpFrame f(45, 60, 4, 4, 11);
    f.FillMap(kMapSwirl, 11);
    std::vector<WarpCut> cuts;
    Warp_BandCuts(f.map.data(), f.fxw, f.BandStart(), f.BandPixels(), 100, 50, &cuts);
    ASSERT_GE(cuts.size(), 3u);
    EXPECT_EQ(cuts.front().k, 0);
    EXPECT_EQ(cuts.back().k, f.BandPixels());
    std::vector<int> at;
    for (size_t i = 1; i + 1 < cuts.size(); ++i) {
        EXPECT_EQ(cuts[i].k % f.fxw, 0) << "pieces are whole rows";
        EXPECT_EQ(cuts[i].k - cuts[i - 1].k, (i % 2 ? 3 : 2) * f.fxw)
            << "100 and 50 pixels round up to 3 and 2 rows of 45, alternately";
        at.push_back(cuts[i].k);
    }
    const std::vector<WarpCut> want = CutsAt(f, at);
    ASSERT_EQ(want.size(), cuts.size());
    for (size_t i = 0; i < cuts.size(); ++i) EXPECT_EQ(cuts[i].p, want[i].p) << "cut " << i;
}

TEST(WarpSplit, RepeatedFramesOnTheWorkerStayExact) {
    // Many calls in a row, as frames make them: the slots of one call must never be taken for
    // those of the next, and the worker must finish each call before it returns. Stretches of
    // one-thread frames come in between, as when a display run gives the second core back and
    // takes it again: the worker, asleep by then, must wake for the next split frame.
    const WarpEngine engine = RangeEngines().back();
    WarpFrame f(160, 120, 4, 4, 21);
    f.FillMap(kMapZoomRotate, 21);
    std::vector<int> at;
    for (int k = 160 * 3; k < f.BandPixels(); k += 160 * 3) at.push_back(k);
    const std::vector<WarpCut> cuts = CutsAt(f, at);
    for (int frame = 0; frame < 200; ++frame) {
        WarpFrame ref = f, out = f;
        Warp_Reference(ref.Job(kCarryLanes, frame % 7));
        if (frame / 40 % 2 == 0)
            Warp_Split(engine, out.Job(kCarryLanes, frame % 7), cuts.data(),
                       static_cast<int>(cuts.size()) - 1, true);
        else
            Warp_Run(engine, out.Job(kCarryLanes, frame % 7));
        ASSERT_EQ(FirstDifference(ref.dst, out.dst), -1) << "frame " << frame;
        std::swap(f.src, ref.dst);  // the next frame warps this one's picture
    }
    Worker_Stop();
}

}  // namespace
