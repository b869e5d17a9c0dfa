// SPDX-License-Identifier: GPL-3.0-or-later
// warp_map_test.cpp -- the warp-map builder: wrap and clamp of source positions, the entry
// encoding, the displacement of single modes, slicing, the beat wait, mode application,
// presets, the fatal position check, and a whole-map comparison with formulas in the test
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "map_fixture.h"

namespace {

// Stepping as the map defines it, step by step.
float SteppedWrap(float sx, int fxw) {
    const float w1 = static_cast<float>(fxw - 1);
    while (sx < 0) sx += w1;
    if (sx > w1)
        while (sx > w1) sx -= w1;
    return sx;
}

// Walks a band of entries and returns the source index of every pixel from `first` on.
std::vector<long long> SourceIndices(const uint8_t* table, int first, int end, int B) {
    std::vector<long long> k;
    long long pos = 0;
    for (int p = first; p < end; ++p) {
        pos += EntryAt(table, p).advance / B;
        k.push_back(pos);
    }
    return k;
}

}  // namespace

class WarpMapTest : public MapFixture {
protected:
    // A context for single pixels: identity rotation, full motion.
    MapContext Context(int mode) {
        eng.mpNext.mode = mode;
        MapContext c;
        LoadMapContext(&c, 1.0f, 0.0f);
        c.cosT1 = c.cosT2 = 1.0f;
        c.sinT1 = c.sinT2 = 0.0f;
        return c;
    }
};

TEST_F(WarpMapTest, WrapStepsByWidthMinusOne) {
    EXPECT_EQ(WrapColumn(-3.5f, 640), 635.5f);
    EXPECT_EQ(WrapColumn(640.0f, 640), 1.0f);
    EXPECT_EQ(WrapColumn(639.0f, 640), 639.0f);
    EXPECT_EQ(WrapColumn(1278.0f, 640), 639.0f);
    EXPECT_EQ(WrapColumn(-639.0f, 640), 0.0f);
    EXPECT_EQ(WrapColumn(-1e-10f, 640), 639.0f);  // one rounded step lands on the edge
    EXPECT_TRUE(std::isnan(WrapColumn(NAN, 640)));
    EXPECT_TRUE(std::isnan(WrapColumn(INFINITY, 640)));
    // Far-out positions still end inside the frame instead of stepping without end.
    for (float v : {3e9f, -3e9f, 1e30f}) {
        const float w = WrapColumn(v, 640);
        EXPECT_TRUE(w >= 0.0f && w <= 639.0f) << v;
    }
    // Everywhere the stepping ends, the fold gives the same float.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-300000.0f, 300000.0f);
    for (int fxw : {320, 640, 1920}) {
        for (int i = 0; i < 20000; ++i) {
            float v = dist(gen);
            if (i % 4 == 0) v = std::ldexp(v, -12);  // values with fine fractions too
            ASSERT_EQ(WrapColumn(v, fxw), SteppedWrap(v, fxw)) << v << " at " << fxw;
        }
    }
}

TEST_F(WarpMapTest, ClampKeepsFractionsAndFirstAdvanceIsKTimesB) {
    Start(64, 48, 32);  // M = 4, S = 250
    eng.mpNext.x_center = 30;
    struct Case {
        int y, yc;
        float s;
        int K;
        uint8_t w0, w2;
    } cases[] = {
        // Top band row, target row 1.75: clamped to row 2, fractions kept (fy 0.75).
        {4, 100, 1.0234375f, 2 * 64, 62, 187},
        // Last band row, target row 45.6875: clamped to the last allowed index.
        {43, 0, 1.0625f, 64 * 45 - 1, 78, 171},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.y);
        eng.mpNext.y_center = t.yc;
        MapContext c = Context(1);
        c.s1 = c.s2 = t.s;
        c.S = 250.0f;
        c.prevSource = 0;
        const int p = t.y * 64 + 30;
        BuildMapRange(c, p, p + 1);
        const MapEntry e = EntryAt(eng.DATA_FX2, p);
        EXPECT_EQ(e.advance, t.K * 4);
        EXPECT_EQ(e.w[0], t.w0);
        EXPECT_EQ(e.w[1], 0);
        EXPECT_EQ(e.w[2], t.w2);
        EXPECT_EQ(e.w[3], 0);
        EXPECT_EQ(c.prevSource, t.K);
    }
}

TEST_F(WarpMapTest, IdentityPresetMapAdvancesOnePixelAtATime) {
    for (int bits : {8, 32}) {
        SCOPED_TRACE(bits);
        Start(64, 48, bits);
        WriteIni(
            "[PRESET 3]\nt1=0\ns1=1\nf1=0.5\neffect_chasers=2\neffect_bar=-1\n"
            "effect_nuclide=7\nshift=1\n");
        ModeParams& n = eng.mpNext;
        n.mode = 2;  // constant zoom s1, angle t1
        n.x_center = 32;
        n.y_center = 24;
        n.magic = 200;
        n.damping = 1.0f;
        n.wave = 7;
        settings.bDebugMode = 1;
        ForceMap(true, 3);
        const int B = bits == 8 ? 1 : 4;
        // The first entry carries the absolute position, then one pixel per entry.
        EXPECT_EQ(EntryAt(eng.DATA_FX, BandStart()).advance, BandStart() * B);
        for (int p = BandStart() + 1; p < BandEnd(); ++p) {
            const MapEntry e = EntryAt(eng.DATA_FX, p);
            ASSERT_EQ(e.advance, B) << p;
            ASSERT_TRUE(e.w[0] == 195 && e.w[1] == 0 && e.w[2] == 0 && e.w[3] == 0) << p;
        }
        // The preset's fields arrive on screen; missing keys gave 1.0.
        const ModeParams& cur = eng.mpCur;
        EXPECT_EQ(cur.magic, 200);
        EXPECT_EQ(cur.wave, 7);
        EXPECT_EQ(cur.x_center, 32);
        EXPECT_EQ(cur.f1, 0.5f);
        EXPECT_EQ(cur.t2, 1.0f);
        EXPECT_EQ(cur.s2, 1.0f);
        EXPECT_EQ(cur.f4, 1.0f);
        const int flags[8] = {2, -1, 0, 0, 0, 7, 0, 0};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(cur.effect[i], flags[i]) << i;
        EXPECT_TRUE(eng.bShifting);
        EXPECT_EQ(eng.iWeightScale, 195);
        const std::string log = Log();
        EXPECT_NE(log.find("preset loaded... applying\n"), std::string::npos);
        EXPECT_NE(log.find("preset map generated.\n"), std::string::npos);
        FX_Free_Buffers();
        ResetEngine();
    }
}

TEST_F(WarpMapTest, PresetWithoutShiftingResetsTheShiftAndBadNumbersReadAsOne) {
    Start(64, 48);
    WriteIni("[PRESET 12]\nt1=abc\nmagic=250\nshift=0\n");
    eng.mpNext.mode = 12;
    eng.mpNext.magic = 250;
    snd.iShiftOffset = 7;
    eng.bShifting = true;
    ForceMap(true, 12);
    EXPECT_EQ(eng.mpCur.t1, 1.0f);
    EXPECT_EQ(eng.mpCur.magic, 245);  // mode 12 darkens whatever magic the preset gave
    EXPECT_EQ(eng.iWeightScale, 245 * 250 / 256);
    EXPECT_FALSE(eng.bShifting);
    EXPECT_EQ(snd.iShiftOffset, 0);
}

TEST_F(WarpMapTest, CheckerRotationUsesTheSecondPairOnMixedParity) {
    settings.FXW = 640;
    settings.FXH = 480;
    struct Case {
        int xc, yc, x, y;
        float H;
    } cases[] = {
        {30, 20, 130, 20, 120.0f},  // even, even: s1 = 0.9
        {31, 20, 131, 20, 81.0f},   // odd, even: s2 = 0.5
        {31, 21, 131, 21, 121.0f},  // odd, odd: s1
    };
    for (const Case& t : cases) {
        eng.mpNext.x_center = t.xc;
        eng.mpNext.y_center = t.yc;
        MapContext c = Context(1);
        c.s1 = 0.9f;
        c.s2 = 0.5f;
        float H, I;
        PixelTarget(c, t.x, t.y, &H, &I);
        EXPECT_FLOAT_EQ(H, t.H) << t.x << "," << t.y;
        EXPECT_EQ(I, static_cast<float>(t.yc));
    }
}

TEST_F(WarpMapTest, ZoomExamplesOfSingleModes) {
    settings.FXW = 640;
    settings.FXH = 480;
    eng.mpNext.x_center = 320;
    eng.mpNext.y_center = 240;
    float H, I;

    // Mode 16 far from the centre: the zoom is clamped to -1.5.
    MapContext c = Context(16);
    PixelTarget(c, 720, 240, &H, &I);
    EXPECT_EQ(c.s1, -1.5f);
    EXPECT_EQ(H, 320.0f - 600.0f);

    // Mode 12: a square root of the column distance, no vertical movement.
    c = Context(12);
    PixelTarget(c, 324, 17, &H, &I);
    EXPECT_EQ(H, static_cast<float>((2.0f + 320.0f) - 0.9));
    EXPECT_FLOAT_EQ(H, 321.1f);
    EXPECT_EQ(I, 17.0f);
    PixelTarget(c, 420, 300, &H, &I);
    EXPECT_FLOAT_EQ(H, 329.1f);
    PixelTarget(c, 220, 300, &H, &I);
    EXPECT_FLOAT_EQ(H, 310.9f);
    PixelTarget(c, 320, 300, &H, &I);
    EXPECT_EQ(H, 320.0f);

    // Mode 10: the top band row comes from 1.04 times its row.
    c = Context(10);
    PixelTarget(c, 320, 4, &H, &I);
    EXPECT_EQ(I, static_cast<float>(4 * 1.04));
    EXPECT_EQ(H, 320.0f);

    // Mode 5 takes its branch from the nuclide flag on screen: exactly -1 means the root.
    for (int flag : {-1, 0, 1}) {
        eng.mpCur.effect[kNuclide] = flag;
        c = Context(5);
        c.f1 = 1.0f;
        c.f2 = 1.0f;
        PixelTarget(c, 320 + 200, 240, &H, &I);
        // q = 1: the root gives 1 and the zoom 0; the other branch 1.7 and the zoom -0.7.
        if (flag == -1) {
            EXPECT_EQ(c.s1, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(c.s1, -0.7f) << flag;
        }
    }
}

TEST_F(WarpMapTest, FixedAngleOfMode24) {
    Start(64, 48);
    eng.mpNext.mode = 24;
    ForceMap();
    EXPECT_EQ(eng.mpCur.t1, 0.05f);
    EXPECT_EQ(eng.mpCur.s1, 0.96f);
    EXPECT_EQ(eng.fCosT1, static_cast<float>(std::cos(0.05)));
    EXPECT_EQ(eng.fSinT1, static_cast<float>(std::sin(0.05)));
}

TEST_F(WarpMapTest, FlowFieldOfEqualPointsMovesEveryPixelAlike) {
    settings.FXW = 320;
    settings.FXH = 200;
    eng.mpNext.x_center = 160;
    eng.mpNext.y_center = 100;
    const float px[5] = {10, 300, 150.5f, 40, 220};
    const float py[5] = {20, 30, 100, 180, 150};
    for (int i = 0; i < 5; ++i) eng.forcePoints[i] = {px[i], py[i], 1.25f, -0.5f, 0};
    MapContext c = Context(6);
    for (int xy : {0, 77, 150, 199}) {
        float H, I;
        PixelTarget(c, xy + 17, xy, &H, &I);
        EXPECT_NEAR(H, xy + 17 + 1.9f * 1.25f - 0.1f, 1e-4) << xy;
        EXPECT_NEAR(I, xy - 1.9f * 0.5f + 0.6f, 1e-4) << xy;
    }
    // A swirl point exactly on the pixel adds nothing there: the same as a still flow point.
    eng.forcePoints[0] = {10, 20, 0, 0, 1};
    c = Context(6);
    float Hs, Is;
    PixelTarget(c, 10, 20, &Hs, &Is);
    eng.forcePoints[0].type = 0;
    c = Context(6);
    float Hf, If;
    PixelTarget(c, 10, 20, &Hf, &If);
    EXPECT_EQ(Hs, Hf);
    EXPECT_EQ(Is, If);
}

// A preset may put the centre as far out as an int reaches: every mode's map still reads
// only rows 2 ... H - 3 of the source, and no offset from the centre overflows.
TEST_F(WarpMapTest, CentresAtTheEndsOfTheIntegersStayInTheSource) {
    Start(64, 48);
    const int w = settings.FXW, h = settings.FXH;
    const struct {
        int x, y;
    } centres[] = {{32, INT_MIN}, {INT_MIN, 24}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}};
    for (const auto& centre : centres) {
        for (int mode : {1, 10, 12, 16, 25}) {
            SCOPED_TRACE(testing::Message() << "centre " << centre.x << "," << centre.y << " mode " << mode);
            eng.mpNext = ModeParams{};
            eng.mpNext.mode = mode;
            eng.mpNext.x_center = centre.x;
            eng.mpNext.y_center = centre.y;
            eng.iPrevSource = 0;  // the first advance is then the first source index
            MapContext c;
            LoadMapContext(&c, 1.0f, 0.0f);
            BuildMapRange(c, BandStart(), BandEnd());
            for (long long k : SourceIndices(eng.DATA_FX2, BandStart(), BandEnd(), 1)) {
                ASSERT_GE(k, 2LL * w);
                ASSERT_LE(k, static_cast<long long>(w) * (h - 3) - 1);
            }
        }
    }
}

TEST_F(WarpMapTest, Mode10ClampsTheLowestRowsToTheLastIndex) {
    Start(64, 480);
    // Full motion (damping 1 at 30 frames per second): the target itself is used.
    eng.mpNext = ModeParams{};
    eng.mpNext.mode = 10;
    eng.mpNext.x_center = 32;
    eng.mpNext.y_center = 240;
    eng.fMotionFPS = 30.0f;
    ForceMap(true, 1);
    const std::vector<long long> k = SourceIndices(eng.DATA_FX, BandStart(), BandEnd(), 1);
    // The last band row (475) reads from row 494: every pixel takes the last allowed index.
    for (int x = 0; x < 64; ++x) EXPECT_EQ(k[k.size() - 1 - x], 64 * 477 - 1) << x;
    // The top band row reads from row 4.16.
    EXPECT_EQ(k[32] / 64, 4);
}

TEST_F(WarpMapTest, NoiseIndexRunsOnAcrossMode7Maps) {
    Start(64, 48);  // band of 64 x 40 = 2560 pixels
    eng.iNoiseIndex = 0;
    eng.mpNext.mode = 7;
    ForceMap();
    EXPECT_EQ(eng.iNoiseIndex, 2560 % 2345);
    eng.mpNext.mode = 7;
    ForceMap();
    EXPECT_EQ(eng.iNoiseIndex, 2 * 2560 % 2345);
}

TEST_F(WarpMapTest, Mode14DrawsOneNumberPerPixel) {
    Start(64, 48);
    eng.mpNext.mode = 14;
    eng.mpNext.t1 = 0.01f;
    MapContext c;
    LoadMapContext(&c, 1.0f, 0.0f);
    c.mode = 14;
    SeedRandom(99);
    std::vector<uint16_t> pre;
    for (int i = 0; i < 2560; ++i) pre.push_back(static_cast<uint16_t>(Random() & 1023));
    const uint32_t after = RandomState();

    MapContext serial = c;
    SeedRandom(99);
    BuildMapRange(serial, BandStart(), BandEnd());
    EXPECT_EQ(RandomState(), after);
    const std::vector<uint8_t> drawn(eng.DATA_FX2 + BandStart() * 8, eng.DATA_FX2 + BandEnd() * 8);

    MapContext fromList = c;
    fromList.preDrawn = pre.data();
    BuildMapRange(fromList, BandStart(), BandEnd());
    const std::vector<uint8_t> listed(eng.DATA_FX2 + BandStart() * 8, eng.DATA_FX2 + BandEnd() * 8);
    EXPECT_EQ(drawn, listed);
}

TEST_F(WarpMapTest, FramesPerMapFollowTheMeasuredRate) {
    Start(64, 48);
    settings.frames_til_auto_switch = 400;
    struct Case {
        float fps;
        int F;
    } cases[] = {{60.0f, 800}, {5.0f, 400}, {150.0f, 400}, {120.0f, 400}, {10.0f, 133}, {30.0f, 400}};
    for (const Case& t : cases) {
        eng.fFPS = t.fps;
        eng.y_map_pos = -1;
        eng.bFinishMapNow = false;
        FX_Apply_Mode(false, 0);
        EXPECT_EQ(eng.iFramesPerMap, t.F) << t.fps;
    }
}

TEST_F(WarpMapTest, SlicesSpreadTheBandOverFCalls) {
    Start(64, 48);
    settings.frames_til_auto_switch = 10;
    eng.fFPS = 0.0f;  // outside 10 ... 120: F stays 10
    eng.mpNext.mode = 3;
    eng.mpCur.mode = 1;
    eng.y_map_pos = -1;
    for (int i = 1; i < 10; ++i) {
        FX_Apply_Mode(false, 0);
        const int end = static_cast<int>((4.0f + 40.0f * (static_cast<float>(i) / 10.0f)) * 64.0f);
        ASSERT_EQ(eng.y_map_pos, end) << i;
        ASSERT_EQ(eng.iMapSlices, i);
    }
    EXPECT_EQ(eng.mpCur.mode, 1);
    FX_Apply_Mode(false, 0);
    EXPECT_EQ(eng.y_map_pos, -1);
    EXPECT_EQ(eng.mpCur.mode, 3);

    // More frames than band pixels: no entry is built and every call starts afresh.
    settings.frames_til_auto_switch = 100000;
    for (int i = 0; i < 2; ++i) {
        FX_Apply_Mode(false, 0);
        EXPECT_EQ(eng.y_map_pos, BandStart());
        EXPECT_EQ(eng.iMapSlices, 1);
    }
}

TEST_F(WarpMapTest, FinishedMapWaitsForABigBeat) {
    Start(64, 48);
    settings.frames_til_auto_switch = 10;
    eng.fFPS = 0.0f;
    snd.bBeatMode = 1;
    snd.bBigBeat = 0;
    eng.mpNext.mode = 8;
    eng.mpCur.mode = 1;
    eng.y_map_pos = -1;
    for (int i = 0; i < 10; ++i) FX_Apply_Mode(false, 0);
    EXPECT_EQ(eng.y_map_pos, BandEnd());
    float expect = static_cast<float>(1.1f - 0.2 / 10);
    EXPECT_EQ(snd.fBigBeatFactor, expect);
    for (int i = 0; i < 3; ++i) {
        FX_Apply_Mode(false, 0);
        expect = static_cast<float>(expect - 0.2 / 10);
        EXPECT_EQ(snd.fBigBeatFactor, expect);
    }
    EXPECT_EQ(eng.mpCur.mode, 1);
    snd.bBigBeat = 1;
    FX_Apply_Mode(false, 0);
    EXPECT_EQ(eng.y_map_pos, -1);
    EXPECT_EQ(eng.mpCur.mode, 8);

    // A forced build applies at once, whatever the beat.
    snd.bBigBeat = 0;
    eng.mpNext.mode = 9;
    ForceMap();
    EXPECT_EQ(eng.mpCur.mode, 9);
    EXPECT_EQ(snd.fBigBeatFactor, 1.1f);
}

TEST_F(WarpMapTest, ApplicationClearsTheRowsNextToTheBand) {
    struct Case {
        int vsize, M, mode;
        std::vector<int> cleared;
        std::vector<int> kept;
    } cases[] = {
        {100, 4, 1, {0, 1, 2, 3, 475, 476, 477, 478}, {4, 474, 479}},
        {93, 10, 2, {4, 5, 6, 7, 8, 9, 469, 470, 471, 472, 473, 474}, {3, 10, 468, 475, 479}},
        {100, 4, 6, {}, {0, 1, 2, 3, 475, 476, 477, 478}},  // mode 6 leaves them
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.mode);
        Start(32, 480, 32, t.vsize);
        ASSERT_EQ(eng.iMarginRows, t.M);
        const size_t row = 32 * 4;
        std::memset(eng.VS1, 0xab, row * 480);
        std::memset(eng.VS2, 0xcd, row * 480);
        eng.mpNext.mode = t.mode;
        ForceMap();
        for (int r : t.cleared)
            for (const uint8_t* vs : {eng.VS1, eng.VS2}) {
                EXPECT_EQ(vs[r * row], 0) << "row " << r;
                EXPECT_EQ(vs[r * row + row - 1], 0) << "row " << r;
            }
        for (int r : t.kept) {
            EXPECT_EQ(eng.VS1[r * row], 0xab) << "row " << r;
            EXPECT_EQ(eng.VS2[r * row + row - 1], 0xcd) << "row " << r;
        }
        FX_Free_Buffers();
    }
}

TEST_F(WarpMapTest, ApplicationCopiesTheModeAndItsProfile) {
    Start(64, 48, 32);
    eng.bScreenLocked = true;
    eng.fFPS = 25.0f;
    eng.mpNext.mode = 11;
    uint8_t* const built = eng.DATA_FX2;
    ForceMap();
    EXPECT_EQ(eng.DATA_FX, built);  // the finished map is the one in use
    EXPECT_FALSE(eng.bScreenLocked);
    EXPECT_EQ(eng.fMotionFPS, 25.0f);
    EXPECT_EQ(eng.mpCur.iSolarRate, 750);
    EXPECT_EQ(eng.mpCur.fCentreFade, 1.0f);
    EXPECT_EQ(eng.mpCur.damping, 0.5f);
    EXPECT_EQ(eng.mpCur.x_center, eng.mpNext.x_center);
    EXPECT_EQ(eng.mpCur.s2, eng.mpNext.s2);
    EXPECT_EQ(eng.mpCur.t2, eng.mpNext.t2);
    EXPECT_EQ(eng.mpCur.f2, eng.mpNext.f2);
    EXPECT_FALSE(eng.bFinishMapNow);
    // A measured rate outside 5 ... 120 is not taken.
    eng.fFPS = 200.0f;
    ForceMap();
    EXPECT_EQ(eng.fMotionFPS, 25.0f);
}

TEST_F(WarpMapTest, MapStepWaitsWhileTheScreenIsLocked) {
    Start(64, 48);
    settings.frames_til_auto_switch = 10;
    eng.fFPS = 0.0f;
    eng.bScreenLocked = true;
    FX_Map_Step();
    EXPECT_EQ(eng.y_map_pos, -1);
    eng.bScreenLocked = false;
    FX_Map_Step();
    EXPECT_GT(eng.y_map_pos, BandStart());
}

using WarpMapDeathTest = WarpMapTest;

TEST_F(WarpMapDeathTest, PositionOutsideTheBandEndsTheProgram) {
    Start(64, 48);
    settings.bDebugMode = 1;
    for (int pos : {BandStart() - 1, BandEnd() + 1, -2}) {
        eng.y_map_pos = pos;
        EXPECT_EXIT(FX_Apply_Mode(false, 0), ::testing::ExitedWithCode(99), "") << pos;
    }
    EXPECT_NE(Log().find("FATAL ERROR: FX_Apply_Mode(): received y_map_pos that was out of range\n"),
              std::string::npos);
}

// The whole band of a map built from preset values, against the formulas written out here.
namespace {
struct RefParams {
    int mode;
    float t1, t2, s1, s2, fps;
};

uint8_t LowByte(float v) {
    if (!(std::fabs(v) < 2147483648.0f)) return 0;
    return static_cast<uint8_t>(static_cast<int>(v) & 255);
}

void ExpectMatchesFormulas(const RefParams& p, const uint8_t* table, int W, int H, int M, int S, int B,
                           int xc, int yc) {
    const float motion = 1.0f * (30.0f / p.fps), rest = 1.0f - motion;
    const float RS = 640.0f / W;
    long long prev = 0;
    for (int y = M; y < H - M; ++y)
        for (int x = 0; x < W; ++x) {
            const float dx = static_cast<float>(x - xc), dy = static_cast<float>(y - yc);
            const bool odd = (x % 2) != (y % 2);
            float s = p.s1, t = p.t1;
            if (p.mode == 16) {
                const float a = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy))) * RS;
                s = static_cast<float>(1.05 - (a * a) * 0.00025 * 0.09);
                s = std::max(s, -1.5f);
            } else if (odd) {
                s = p.s2;
                t = p.t2;
            }
            const float cs = static_cast<float>(std::cos(static_cast<double>(t)));
            const float sn = static_cast<float>(std::sin(static_cast<double>(t)));
            const float Ht = ((dx * cs - dy * sn) * s) * 1.0f + static_cast<float>(xc);
            const float It = ((dy * cs + dx * sn) * s) * 1.0f + static_cast<float>(yc);
            const float sx = SteppedWrap(Ht * motion + x * rest, W);
            const float sy = It * motion + y * rest;
            const int ix = static_cast<int>(sx);
            const int iy = std::fabs(sy) < 2147483648.0f ? static_cast<int>(sy) : INT32_MIN;
            const float fx = sx - static_cast<float>(static_cast<unsigned>(ix));
            const float fy = sy - static_cast<float>(static_cast<unsigned>(iy));
            long long K = static_cast<long long>(iy) * W + ix;
            K = std::max<long long>(K, 2LL * W);
            K = std::min<long long>(K, static_cast<long long>(W) * (H - 3) - 1);
            const MapEntry e = EntryAt(table, y * W + x);
            ASSERT_EQ(e.advance, (K - prev) * B) << x << "," << y;
            ASSERT_EQ(e.w[0], LowByte(((1 - fy) * (1 - fx)) * S)) << x << "," << y;
            ASSERT_EQ(e.w[1], LowByte(((1 - fy) * fx) * S)) << x << "," << y;
            ASSERT_EQ(e.w[2], LowByte(((1 - fx) * fy) * S)) << x << "," << y;
            ASSERT_EQ(e.w[3], LowByte((fy * fx) * S)) << x << "," << y;
            prev = K;
        }
}
}  // namespace

TEST_F(WarpMapTest, WholeBandMatchesTheFormulas) {
    const RefParams cases[] = {
        {1, 0.05f, -0.03f, 0.93f, 0.97f, 40.0f},
        {1, -0.2f, 0.1f, 1.04f, 0.8f, 20.0f},  // motion 1.5: the blend extrapolates
        {16, 0.04f, 0.0f, 0.0f, 0.0f, 30.0f},
        {16, -0.01f, 0.0f, 0.0f, 0.0f, 120.0f},
    };
    for (const RefParams& p : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << p.mode << " t1 " << p.t1 << " fps " << p.fps);
        Start(160, 120, 32);
        char ini[256];
        std::snprintf(ini, sizeof ini, "[PRESET 4]\nt1=%f\nt2=%f\ns1=%f\ns2=%f\n", p.t1, p.t2, p.s1, p.s2);
        WriteIni(ini);
        ModeParams& n = eng.mpNext;
        n.mode = p.mode;
        n.x_center = 70;
        n.y_center = 50;
        n.magic = 256;
        n.damping = 1.0f;
        eng.fMotionFPS = p.fps;
        ForceMap(true, 4);
        // The preset text has six decimals: take the floats the map was built with.
        const RefParams read = {p.mode, eng.mpCur.t1, eng.mpCur.t2, eng.mpCur.s1, eng.mpCur.s2, p.fps};
        if (p.mode == 1) {
            ASSERT_EQ(read.s1, static_cast<float>(p.s1));
        }
        ExpectMatchesFormulas(read, eng.DATA_FX, 160, 120, eng.iMarginRows, 160 * 120 <= 76800 ? 250 : 251, 4,
                              70, 50);
        FX_Free_Buffers();
        ResetEngine();
    }
}
