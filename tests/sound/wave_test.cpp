// SPDX-License-Identifier: GPL-3.0-or-later
// wave_test.cpp -- the seven wave figures: their bounds for any centre, margin, depth and sample
// value, their shapes on a flat wave, the time stretch of wide frames, and when nothing is drawn
#include <climits>
#include <cmath>

#include "sound_fixture.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr int kGuardBytes = 4096;

// A picture with guard bytes on both sides; its fourth bytes hold a marker.
struct Picture {
    int W, H, B;
    std::vector<uint8_t> mem;
    Picture(int w, int h, int b)
        : W(w), H(h), B(b), mem(static_cast<size_t>(w) * h * b + 2 * kGuardBytes, kGuard) {
        std::fill(pixels(), pixels() + size(), 0);
        if (B == 4)
            for (size_t i = 3; i < size(); i += 4) pixels()[i] = 0x3C;
    }
    size_t size() const { return static_cast<size_t>(W) * H * B; }
    uint8_t* pixels() { return mem.data() + kGuardBytes; }
    const uint8_t* at(int x, int y) const {
        return mem.data() + kGuardBytes + (static_cast<size_t>(y) * W + x) * B;
    }
    bool lit(int x, int y) const { return at(x, y)[0] != 0; }
    bool guardsIntact() const {
        for (int i = 0; i < kGuardBytes; ++i)
            if (mem[i] != kGuard || mem[mem.size() - 1 - i] != kGuard) return false;
        return true;
    }
    int litCount() const {
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) n += lit(x, y);
        return n;
    }
};

class Wave : public SoundTest {
protected:
    static void Setup(int w, int h, int bits) {
        Fresh(w, h, bits);
        snd.iWaveBright = 155;
        snd.WaveColor[0] = 200;  // red
        snd.WaveColor[1] = 150;
        snd.WaveColor[2] = 100;  // blue
        eng.mpCur.x_center = w / 2;
        eng.mpCur.y_center = h / 2;
    }
    static void FillWave(float v) { std::fill(snd.WaveBuf, snd.WaveBuf + kWaveBufValues, v); }
};

TEST_F(Wave, NothingIsWrittenOutsideThePictureOrItsBand) {
    const int centres[][2] = {
        {0, 0}, {-5, -5}, {319, 199}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}, {-1000000000, 1000000000}};
    const float samples[] = {0.0f, 3000.0f, 1e30f};
    // Widths with no stretch, one, and one that runs into the end of WaveBuf.
    const int sizes[][2] = {{64, 48}, {320, 200}, {1440, 32}, {4100, 24}};
    for (int bits : {8, 32}) {
        for (const auto& size : sizes) {
            const int w = size[0], h = size[1];
            for (int margin : {0, 4, -3, h + 5}) {
                for (int wave = 0; wave <= 8; ++wave) {
                    // Marks of every centre and sample value pile up in one picture, which is
                    // checked once they are all drawn.
                    Setup(w, h, bits);
                    eng.iMarginRows = margin;
                    fx.iFrameCount = wave * 17;
                    Picture pic(w, h, bits == 8 ? 1 : 4);
                    for (const auto& c : centres) {
                        for (float v : samples) {
                            eng.mpCur.x_center = c[0];
                            eng.mpCur.y_center = c[1];
                            FillWave(v);
                            snd.WaveBuf[1] = -v;  // left and right apart
                            DrawWaveFigure(pic.pixels(), wave);
                            ASSERT_TRUE(pic.guardsIntact())
                                << "wave " << wave << " w " << w << " bits " << bits;
                        }
                    }
                    const int m = std::max(margin, 0);
                    for (int y = 0; y < h; ++y) {
                        const bool band = y >= m && y < h - m;
                        const uint8_t* row = pic.at(0, y);
                        for (int i = 0; i < w * pic.B; ++i) {
                            const bool fourth = pic.B == 4 && i % 4 == 3;
                            if (fourth) {
                                ASSERT_EQ(row[i], 0x3C) << "fourth byte, wave " << wave;
                            } else if (!band) {
                                ASSERT_EQ(row[i], 0) << "margin row " << y << " wave " << wave;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST_F(Wave, FlatTracesCrossTheWholePicture) {
    Setup(640, 480, 32);
    FillWave(0.0f);
    Picture pic(640, 480, 4);
    DrawWaveFigure(pic.pixels(), 1);
    for (int x = 0; x < 640; ++x) ASSERT_TRUE(pic.lit(x, 240)) << x;
    EXPECT_EQ(pic.litCount(), 640);
    // Plots take the brighter of old and new, channel by channel: blue, green, red.
    EXPECT_EQ(pic.at(10, 240)[0], 100);
    EXPECT_EQ(pic.at(10, 240)[1], 150);
    EXPECT_EQ(pic.at(10, 240)[2], 200);

    Picture two(640, 480, 4);
    DrawWaveFigure(two.pixels(), 2);
    const int yL = static_cast<int>(240 - 0.12 * 480), yR = static_cast<int>(240 + 0.12 * 480);
    for (int x = 0; x < 640; ++x) ASSERT_TRUE(two.lit(x, yL) && two.lit(x, yR)) << x;

    Picture vert(640, 480, 4);
    DrawWaveFigure(vert.pixels(), 3);
    for (int y = eng.iMarginRows; y < 480 - eng.iMarginRows; ++y) ASSERT_TRUE(vert.lit(320, y)) << y;
    EXPECT_EQ(vert.litCount(), 480 - 2 * eng.iMarginRows);
}

TEST_F(Wave, PlotsNeverDarken) {
    Setup(320, 200, 8);
    FillWave(0.0f);
    Picture pic(320, 200, 1);
    pic.pixels()[100 * 320 + 5] = 250;
    snd.iWaveBright = 40;
    DrawWaveFigure(pic.pixels(), 1);
    EXPECT_EQ(pic.at(5, 100)[0], 250);
    EXPECT_EQ(pic.at(6, 100)[0], 40);
}

TEST_F(Wave, ModeTenDrawsAnInsetTraceLowDown) {
    Setup(800, 600, 32);
    eng.mpCur.mode = 10;
    FillWave(0.0f);
    Picture pic(800, 600, 4);
    DrawWaveFigure(pic.pixels(), 1);
    const int M = eng.iMarginRows;
    const int y0 = static_cast<int>(0.75 * 600 - 0.5 * M);
    EXPECT_FALSE(pic.lit(14, y0));
    for (int x = 15; x <= 784; ++x) ASSERT_TRUE(pic.lit(x, y0)) << x;
    EXPECT_FALSE(pic.lit(785, y0));
    EXPECT_EQ(pic.litCount(), 770);
}

TEST_F(Wave, DiagonalStrokesEndInTheirCorners) {
    Setup(320, 200, 32);
    eng.iMarginRows = 0;
    FillWave(0.0f);
    Picture pic(320, 200, 4);
    DrawWaveFigure(pic.pixels(), 4);
    EXPECT_TRUE(pic.lit(0, 0));
    EXPECT_TRUE(pic.lit(199, 199));
    EXPECT_TRUE(pic.lit(120, 0));    // the right stroke starts W - H to the right
    EXPECT_TRUE(pic.lit(319, 199));  // and ends in the bottom-right corner
}

TEST_F(Wave, RingRadiusFollowsTheWidth) {
    for (const auto& [w, r0] : {std::pair{320, 40.0}, std::pair{1024, 96.0}}) {
        Setup(w, 480, 32);
        FillWave(0.0f);
        Picture pic(w, 480, 4);
        DrawWaveFigure(pic.pixels(), 5);
        ASSERT_GT(pic.litCount(), 100);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < w; ++x)
                if (pic.lit(x, y)) {
                    const double d = std::hypot(x - w / 2.0, y - 240.0);
                    ASSERT_NEAR(d, r0, 1.5) << x << "," << y;
                }
    }
    // A smoothed radius below 5 is not drawn: a strongly negative left channel hides the ring.
    Setup(320, 480, 32);
    FillWave(-100.0f);
    Picture none(320, 480, 4);
    DrawWaveFigure(none.pixels(), 5);
    EXPECT_EQ(none.litCount(), 0);
}

TEST_F(Wave, RotatingLineTurnsAndFollowsLoudness) {
    Setup(320, 200, 32);
    FillWave(64.0f);  // loud everywhere: full colour
    Picture flat(320, 200, 4);
    fx.iFrameCount = 0;
    DrawWaveFigure(flat.pixels(), 7);
    for (int x = 0; x < 320; ++x) ASSERT_TRUE(flat.lit(x, 100)) << x;
    EXPECT_EQ(flat.at(3, 100)[2], 200);

    // Half as loud: half the colour, truncated.
    FillWave(-32.0f);
    Picture half(320, 200, 4);
    DrawWaveFigure(half.pixels(), 7);
    EXPECT_EQ(half.at(3, 100)[2], 100);
    EXPECT_EQ(half.at(3, 100)[0], 50);

    // A frame where the line stands upright (|cos| <= 0.001) draws nothing.
    int upright = -1;
    for (int k = 1; k < 100000 && upright < 0; ++k)
        if (std::fabs(static_cast<float>(std::cos(0.03 * k))) <= 0.001f) upright = k;
    ASSERT_GT(upright, 0);
    fx.iFrameCount = upright;
    FillWave(64.0f);
    Picture none(320, 200, 4);
    DrawWaveFigure(none.pixels(), 7);
    EXPECT_EQ(none.litCount(), 0);
}

TEST_F(Wave, WideFramesStretchTheWaveFirst) {
    // s[4] after the stretch: untouched (7), one pass (1.14 x s[2]), or two passes.
    struct Case {
        int width, wave, passes;
    } cases[] = {
        {640, 1, 0},  {1024, 2, 0}, {1280, 1, 1}, {1920, 1, 2}, {1920, 2, 2},
        {1600, 3, 1}, {1280, 3, 0}, {1440, 0, 1}, {1440, 6, 1},
    };
    for (const Case& c : cases) {
        Setup(c.width, 100, 32);
        FillWave(0.0f);
        snd.WaveBuf[2] = 1.0f;
        snd.WaveBuf[4] = 7.0f;
        Picture pic(c.width, 100, 4);
        DrawWaveFigure(pic.pixels(), c.wave);
        const float expected[] = {7.0f, 1.14f, 1.14f * (1.14f + 0.0f) * 0.5f};
        EXPECT_FLOAT_EQ(snd.WaveBuf[4], expected[c.passes]) << c.width << " wave " << c.wave;
    }
}

TEST_F(Wave, NothingDrawnOrStretchedWhileSilentOrStopped) {
    struct Case {
        int ready, active, empty;
    } cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        Setup(1600, 100, 32);
        eng.mpCur.wave = 3;
        FillWave(0.0f);
        snd.WaveBuf[4] = 7.0f;
        snd.SoundReady = c.ready;
        snd.SoundActive = c.active;
        snd.SoundEmpty = c.empty;
        snd.iSilentFrames = 1000000;  // the silence stays
        Picture pic(1600, 100, 4);
        DrawWave(pic.pixels());
        EXPECT_EQ(pic.litCount(), 0);
        EXPECT_EQ(snd.WaveBuf[4], 7.0f);
    }
}

}  // namespace
