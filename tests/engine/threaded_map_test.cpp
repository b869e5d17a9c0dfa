// SPDX-License-Identifier: GPL-3.0-or-later
// threaded_map_test.cpp -- a map built on several threads equals the one built on one thread
// byte for byte, for every mode, and leaves the same state behind (random stream, mode 7's
// noise index, last source, last zoom)
#include <vector>

#include "map_fixture.h"

namespace {

struct BuildResult {
    std::vector<uint8_t> band;
    ModeParams cur;
    int noiseIndex, prevSource;
    float cosT1, sinT1;
    uint32_t rng;
};

}  // namespace

class ThreadedMapTest : public MapFixture {
protected:
    void TearDown() override {
        fxMapThreads = 0;
        fxMapParallelMinPixels = 1 << 16;
        MapFixture::TearDown();
    }

    // Builds a map of `mode` from a fixed state with the given thread count. With
    // `slicesFirst`, a few ordinary slices come first and the rest is finished in one call.
    BuildResult Build(int mode, int threads, int slicesFirst) {
        fxMapThreads = threads;
        fxMapParallelMinPixels = 1;
        eng.iNoiseIndex = 2000;  // mode 7 wraps its noise index within the band
        eng.mpCur = ModeParams{};
        eng.mpNext = ModeParams{};  // fields a mode does not draw carry over from the last map
        eng.mpCur.effect[kNuclide] = -1;
        eng.mpNext.mode = mode;
        eng.y_map_pos = -1;
        eng.fFPS = 0.0f;
        settings.frames_til_auto_switch = 7;
        SeedRandom(1234);
        for (int i = 0; i < slicesFirst; ++i) FX_Apply_Mode(false, 0);
        eng.bFinishMapNow = true;
        FX_Apply_Mode(false, 0);
        EXPECT_EQ(eng.y_map_pos, -1);
        BuildResult r;
        r.band.assign(eng.DATA_FX + BandStart() * 8, eng.DATA_FX + BandEnd() * 8);
        r.cur = eng.mpCur;
        r.noiseIndex = eng.iNoiseIndex;
        r.prevSource = eng.iPrevSource;
        r.cosT1 = eng.fCosT1;
        r.sinT1 = eng.fSinT1;
        r.rng = RandomState();
        return r;
    }
};

TEST_F(ThreadedMapTest, EveryModeEqualsTheSerialBuild) {
    Start(320, 200, 32);
    for (int mode = 1; mode <= kNumModes; ++mode) {
        for (int threads : {2, 3}) {
            for (int slicesFirst : {0, 3}) {
                SCOPED_TRACE(::testing::Message()
                             << "mode " << mode << " threads " << threads << " slices first " << slicesFirst);
                const BuildResult serial = Build(mode, 1, slicesFirst);
                const BuildResult threaded = Build(mode, threads, slicesFirst);
                ASSERT_EQ(serial.band, threaded.band);
                EXPECT_EQ(serial.rng, threaded.rng);
                EXPECT_EQ(serial.noiseIndex, threaded.noiseIndex);
                EXPECT_EQ(serial.prevSource, threaded.prevSource);
                EXPECT_EQ(serial.cur.s1, threaded.cur.s1);
                EXPECT_EQ(serial.cur.t1, threaded.cur.t1);
                EXPECT_EQ(serial.cosT1, threaded.cosT1);
                EXPECT_EQ(serial.sinT1, threaded.sinT1);
                EXPECT_EQ(serial.cur.wave, threaded.cur.wave);
                for (int i = 0; i < kEffectSlots; ++i)
                    EXPECT_EQ(serial.cur.effect[i], threaded.cur.effect[i]);
            }
        }
    }
}

TEST_F(ThreadedMapTest, EightBitFramesAndMorePiecesThanUsual) {
    Start(160, 120, 8);
    for (int mode : {6, 7, 14, 24}) {
        SCOPED_TRACE(mode);
        const BuildResult serial = Build(mode, 1, 0);
        const BuildResult threaded = Build(mode, 7, 0);
        ASSERT_EQ(serial.band, threaded.band);
        EXPECT_EQ(serial.rng, threaded.rng);
        EXPECT_EQ(serial.noiseIndex, threaded.noiseIndex);
    }
}
