// SPDX-License-Identifier: GPL-3.0-or-later
// fx_init_test.cpp -- the engine start: buffer sizes and alignment, running out of memory,
// channel tables, start values in draw order, the per-mode profile and the first map
#include <cmath>
#include <vector>

#include "map_fixture.h"

namespace {
// RecordingAlloc only appends, so the list is cleared before each counted run; sizes left from an
// earlier start would shift the indexes that g_failAt is compared with.
std::vector<size_t> g_requests;  // sizes asked of the allocator, in order
int g_failAt = -1;               // index of the request that fails, -1 for none

// The request is recorded before the failure is decided, so the refused one counts too: with
// g_failAt at 2 the third call returns null and the list holds three sizes.
void* RecordingAlloc(size_t n) {
    const int i = static_cast<int>(g_requests.size());
    g_requests.push_back(n);
    return i == g_failAt ? nullptr : std::malloc(n);
}

// Blocks that start 8 bytes past a 16-byte boundary.
void* MisalignedAlloc(size_t n) {
    // The 8 extra bytes keep n bytes usable behind the shifted start: a block that malloc puts at
    // 0x1000 is handed out as 0x1008.
    uint8_t* p = static_cast<uint8_t*>(std::malloc(n + 8));
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0 ? p + 8 : p;
}
void MisalignedRelease(void* block) {
    uint8_t* p = static_cast<uint8_t*>(block);
    // std::free must get the address malloc returned, so the shift comes off again: 0x1008 goes
    // back as 0x1000. A null block has remainder 0 and reaches std::free unchanged, which ignores
    // it.
    std::free((reinterpret_cast<uintptr_t>(p) & 15u) == 8 ? p - 8 : p);
}
}  // namespace

class FxInitTest : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        g_requests.clear();
        g_failAt = -1;
    }
};

TEST_F(FxInitTest, GeometryAndBufferSizes) {
    struct Case {
        int w, h, bits, vsize;
        int M;
        size_t image;
    } cases[] = {
        {640, 480, 8, 100, 4, 640 * 480},
        {640, 480, 32, 100, 4, 1228800},
        {640, 480, 8, 0, 156, 640 * 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "x" << c.bits << " v" << c.vsize);
        g_requests.clear();
        fxBufferAllocator = {RecordingAlloc, std::free};
        Start(c.w, c.h, c.bits, c.vsize);
        EXPECT_EQ(eng.iMarginRows, c.M);
        // In the third case two margins of 156 rows leave 480 - 312 = 168 rows, so the band has
        // 107520 pixels. It starts at pixel 99840, which is byte 798720 of a table with 8 bytes
        // per entry.
        EXPECT_EQ(eng.iBandPixels, c.w * (c.h - 2 * c.M));
        EXPECT_EQ(eng.iBandStartPixel, c.w * c.M);
        EXPECT_EQ(eng.iBandStartByte, 8 * c.w * c.M);
        const size_t map = 8u * c.w * c.h;
        // Both images are asked for first, then both tables, each with 1024 bytes to spare. The
        // tables cover the whole frame, not just the band, so the wide margins of the third case
        // leave the sizes as in the first.
        EXPECT_EQ(g_requests, (std::vector<size_t>{c.image + 1024, c.image + 1024, map + 1024, map + 1024}));
        FX_Free_Buffers();
    }
}

TEST_F(FxInitTest, AlignsMisalignedBlocksAndLogsEachInOrder) {
    settings.bDebugMode = 1;
    fxBufferAllocator = {MisalignedAlloc, MisalignedRelease};
    Start(64, 48);
    // Paired by index with the blocks below. The tables stand crosswise because applying the first
    // map exchanged DATA_FX and DATA_FX2 while the block pointers stayed; a start that swapped
    // them an even number of times would break this pairing.
    const uint8_t* bufs[4] = {eng.VS1, eng.VS2, eng.DATA_FX2,
                              eng.DATA_FX};  // the first map swapped the tables
    const void* blocks[4] = {eng.blockVS1, eng.blockVS2, eng.blockFX, eng.blockFX2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bufs[i]) % 16, 0u) << i;
        // The start must move up to the next boundary and no further: a block at 0x1008 gives a
        // buffer at 0x1010.
        EXPECT_EQ(bufs[i], static_cast<const uint8_t*>(blocks[i]) + 8) << i;
    }
    const std::string log = Log();
    // The newline in the search text keeps the DATA_FX search from matching the DATA_FX2 line.
    const size_t a = log.find("align VS1\n"), b = log.find("align VS2\n"), c = log.find("align DATA_FX\n"),
                 d = log.find("align DATA_FX2\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(d, std::string::npos);
    // b and c need no check of their own: npos is the largest size_t, so a missing line for either
    // makes one of these comparisons false.
    EXPECT_TRUE(a < b && b < c && c < d) << log;
}

TEST_F(FxInitTest, AlignedBlocksWriteNoAlignLines) {
    settings.bDebugMode = 1;
    Start(64, 48);
    const std::string log = Log();
    EXPECT_EQ(log.find("align"), std::string::npos) << log;
    EXPECT_NE(log.find("Starting FX_Init()\n"), std::string::npos);
    EXPECT_NE(log.find("\n  Calling initial FX_Pick_Random_Mode() and FX_Apply_Mode() loop...\n"),
              std::string::npos);
    EXPECT_NE(log.find("Finished with FX_Init().\n"), std::string::npos);
}

TEST_F(FxInitTest, OutOfMemoryAtAnyBufferReturnsZeroAndReleases) {
    settings.bDebugMode = 1;
    settings.FXW = 64;
    settings.FXH = 48;
    ComputeFrameGeometry();
    for (int failAt = 0; failAt < 4; ++failAt) {
        SCOPED_TRACE(failAt);
        g_requests.clear();
        g_failAt = failAt;
        fxBufferAllocator = {RecordingAlloc, std::free};
        // FX_Init is called directly, after setting the frame by hand, because Start asserts that
        // it returns 1.
        EXPECT_EQ(FX_Init(), 0);
        EXPECT_EQ(g_requests.size(), static_cast<size_t>(failAt + 1));  // nothing asked after the failure
        // finiObjects released whatever had been obtained.
        EXPECT_EQ(eng.blockVS1, nullptr);
        EXPECT_EQ(eng.blockFX2, nullptr);
        EXPECT_EQ(eng.VS1, nullptr);
    }
    EXPECT_NE(Log().find("Out of memory\n"), std::string::npos);
    EXPECT_NE(Log().find("finiObjects"), std::string::npos);
}

TEST_F(FxInitTest, ChannelTablesByDepth) {
    settings.iDispBits = 16;
    FX_Fill_Channel_Tables();
    // At 16 bits the values are consistent with v / 4 for T1 and v / 2 for T2, held at 31 and 63
    // from 128 up: 100 gives 25 and 50.
    EXPECT_EQ(eng.T1[100], 25);
    EXPECT_EQ(eng.T1[127], 31);
    EXPECT_EQ(eng.T1[128], 31);
    EXPECT_EQ(eng.T1[255], 31);
    EXPECT_EQ(eng.T2[100], 50);
    EXPECT_EQ(eng.T2[127], 63);
    EXPECT_EQ(eng.T2[200], 63);
    for (int bits : {8, 24, 32}) {
        // A fresh record for each depth, so that T1 can't pass on values from the round before.
        // The 77 is a marker: only the 16-bit fill may write T2.
        ResetEngine();
        eng.T2[5] = 77;
        settings.iDispBits = bits;
        FX_Fill_Channel_Tables();
        EXPECT_EQ(eng.T1[100], 200) << bits;
        EXPECT_EQ(eng.T1[127], 254) << bits;
        EXPECT_EQ(eng.T1[128], 255) << bits;
        EXPECT_EQ(eng.T1[200], 255) << bits;
        EXPECT_EQ(eng.T2[5], 77) << bits;  // left unchanged
    }
}

TEST_F(FxInitTest, ModeProfileWithBothAdjustmentPasses) {
    struct Case {
        int bits, mode;
        int chances[9];
        int solar;
        float fade;
        int maxE, minE;
    } cases[] = {
        {8, 1, {220, 150, 10, 680, 12, 170, 400, 0, 111}, 400, 1.0f, 2, 1},
        {32, 1, {170, 370, 230, 680, 12, 220, 550, 0, 111}, 800, 1.0f, 2, 1},
        {32, 11, {310, 420, 450, 550, 18, 428, 300, 0, 111}, 750, 1.0f, 4, 0},
        {16, 5, {50, 570, 320, 500, 23, 233, 650, 0, 111}, 60, 0.99f, 2, 1},
        {8, 10, {150, 20, 80, 0, 8, 80, 0, 0, 111}, 0, 1.0f, 2, 0},
        {8, 15, {0, 0, 0, 0, 8, 200, 0, 0, 111}, 60, 1.0f, 1, 0},
        {8, 2, {750, 500, 750, 750, 8, 0, 0, 0, 111}, 35, 1.0f, 5, 1},
        {8, 12, {360, 200, 230, 0, 8, 330, 0, 0, 111}, 500, 0.915f, 2, 0},
        {8, 22, {150, 150, 150, 150, 20, 0, 50, 0, 111}, 600, 0.98f, 3, 1},
        {8, 25, {150, 150, 150, 150, 20, 0, 50, 0, 111}, 600, 1.0f, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " bits " << c.bits);
        settings.iDispBits = c.bits;
        // The profile is filled again over the last case's without a reset, so the depth and mode
        // adjustments must start from base values each time. Mode 1 shows it: slot 0 is 220 at 8
        // bits and 170 at 32 bits in the next case.
        FX_Fill_Mode_Profile();
        const ModeProfile& p = eng.modeProfile[c.mode];
        for (int i = 0; i < 9; ++i) EXPECT_EQ(p.iEffectChance[i], c.chances[i]) << "slot " << i;
        EXPECT_EQ(p.iSolarRate, c.solar);
        EXPECT_EQ(p.fCentreFade, c.fade);
        EXPECT_EQ(p.iMaxEffects, c.maxE);
        EXPECT_EQ(p.iMinEffects, c.minE);
    }
}

TEST_F(FxInitTest, StartValuesFollowTheDrawOrder) {
    engineSeed.seed = 4242;
    Start(64, 48);
    // Replays the generator from the start's own seed. Every expected value below consumes draws,
    // so the statements must keep the engine's order; one draw more or less shifts all that
    // follow.
    SeedRandom(4242);
    EXPECT_EQ(fx.iEffectPhase, Random() % 40000);
    // Each round takes 11 draws, grouped by j and not by array: three colour rates, four phase
    // rates, four amplitudes. The sums run in double and are rounded to float once, which the
    // exact comparison needs.
    for (int j = 0; j < 10; ++j) {
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(fx.fBobColourRate[c][j], static_cast<float>((Random() % 1000) * 0.09 * 0.001 + 0.08));
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(fx.fBobPhaseRate[c][j], static_cast<float>((Random() % 1000) * 0.05 * 0.001 + 0.1));
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(fx.fBobAmplitude[c][j], static_cast<float>((Random() % 1000) * 2.8 * 0.001 + 2.0));
    }
    for (float r : fx.fColourCycleRate)
        ASSERT_EQ(r, static_cast<float>((Random() % 1000) * 0.001 * 0.01 + 0.02));
    for (float n : eng.fZoomNoise) ASSERT_EQ(n, static_cast<float>((Random() % 100) * 0.0005));

    for (int i = 0; i < 20; ++i) EXPECT_TRUE(fx.iDotX[i] == 1 && fx.iDotY[i] == 1);
    // The table holds the distance from cell (10, 10): cell (13, 14) is 3 and 4 away, so 5, and
    // cell (20, 9) is 10 and 1 away, so the root of 101.
    EXPECT_EQ(fx.fNuclideDist[10][10], 0.0f);
    EXPECT_EQ(fx.fNuclideDist[13][14], 5.0f);
    EXPECT_EQ(fx.fNuclideDist[0][0], static_cast<float>(std::sqrt(200.0)));
    EXPECT_EQ(fx.fNuclideDist[20][9], static_cast<float>(std::sqrt(101.0)));
}

TEST_F(FxInitTest, ClearsImagesAndBandLevels) {
    // Filled with a nonzero value first, so that the zeros found afterwards show that the start
    // cleared them.
    for (int i = 0; i < 24; ++i) snd.fBandLevel[i] = snd.fBandSmooth[i] = 3.0f;
    Start(64, 48, 32);
    for (int i = 0; i < 24; ++i) EXPECT_TRUE(snd.fBandLevel[i] == 0.0f && snd.fBandSmooth[i] == 0.0f);
    // The first map is applied, which clears edge rows anyway: look at the whole images.
    for (size_t i = 0; i < 64u * 48 * 4; ++i) ASSERT_TRUE(eng.VS1[i] == 0 && eng.VS2[i] == 0) << i;
}

TEST_F(FxInitTest, FirstMapIsCompleteAndApplied) {
    Start(160, 120, 32);
    EXPECT_EQ(eng.y_map_pos, -1);
    EXPECT_FALSE(eng.bFinishMapNow);
    EXPECT_GE(eng.mpCur.mode, 1);
    EXPECT_LE(eng.mpCur.mode, kNumModes);
    EXPECT_EQ(eng.mpCur.mode, eng.mpNext.mode);
    // Every band entry points into rows 2 ... FXH - 3 (walking the advances).
    long long pos = 0;
    // An advance is a byte step from the previous entry's source pixel, at 4 bytes a pixel here,
    // so only the running sum gives a position. The first entry counts from pixel 0; later, 8
    // means two pixels on and -640 one row up.
    for (int p = BandStart(); p < BandEnd(); ++p) {
        const MapEntry e = EntryAt(eng.DATA_FX, p);
        ASSERT_EQ(e.advance % 4, 0) << p;
        pos += e.advance / 4;
        ASSERT_GE(pos, 2 * 160) << p;
        // The highest pixel accepted is 160 x 117 - 1 = 18719, the end of row 116; the lowest is
        // 320, the start of row 2.
        ASSERT_LE(pos, 160 * (120 - 3) - 1) << p;
    }
}
