// SPDX-License-Identifier: GPL-3.0-or-later
// analysis_test.cpp -- the per-frame analysis on captured sound: alignment of a steady tone,
// levels, silence, brightness, beat mode, big beats, shifting and the wave colour
#include <cmath>

#include "engine/rng.h"
#include "platform/test_hooks.h"
#include "sound_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A capture stream: frame f of the sound is gen(f) on both channels. Each Step appends one
// frame of video (1470 stereo frames at 30 fps) to the ring and runs the frame's sound stages.
class Stream {
public:
    explicit Stream(double (*gen)(long)) : gen_(gen) {}
    void Step() {
        std::vector<int16_t> block(2 * kPerFrame);
        for (int i = 0; i < kPerFrame; ++i) {
            const double v = std::clamp(gen_(written_ + i), -32768.0, 32767.0);
            block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(v);
        }
        AudioTest_WriteRing(static_cast<uint32_t>((written_ * 4) % kCaptureRingBytes), block.data(),
                            static_cast<uint32_t>(block.size() * 2));
        written_ += kPerFrame;
        AudioTest_SetReadCursor(static_cast<uint32_t>((written_ * 4) % kCaptureRingBytes));
        ++fx.iFrameCount;
        ReadCapture();
        AnalyseSamples();
        UpdateLevels();
        UpdateBeat();
    }

private:
    static constexpr int kPerFrame = 1470;
    double (*gen_)(long);
    long written_ = 0;
};

// 882 Hz: a period of 50 stereo frames, shorter than the anchor search (FXW / 4 stereo frames).
double Sine882(long f) { return 12000.0 * std::sin(2.0 * kPi * f / 50.0); }
double Silence(long) { return 0.0; }
// Full scale, a period of 8 stereo frames: the level samples (every second stereo frame) hit
// both extremes.
double Square(long f) { return (f / 4) % 2 ? -32768.0 : 32767.0; }

using Analysis = SoundTest;

TEST_F(Analysis, SteadyToneStandsStillAfterTheFirstFrame) {
    OpenCapture();
    Stream tone(Sine882);
    tone.Step();
    std::vector<float> previous(snd.WaveBuf, snd.WaveBuf + settings.FXW);
    for (int frame = 2; frame <= 6; ++frame) {
        tone.Step();
        // 1470 stereo frames per video frame is not a whole number of periods (50), so the
        // raw windows start at a different phase every frame; the alignment takes that out.
        // The centring also sums values past the fetched ones (n values from n bytes), which
        // moves the whole trace up or down a little; its shape must not change.
        double shift = 0;
        for (int i = 0; i < settings.FXW; i += 2) shift += snd.WaveBuf[i] - previous[i];
        shift /= settings.FXW / 2;
        double worst = 0.0;
        for (int i = 0; i < settings.FXW; i += 2)
            worst = std::max(worst, std::fabs(snd.WaveBuf[i] - previous[i] - shift));
        EXPECT_LT(worst, 1e-3) << "frame " << frame;
        EXPECT_EQ(snd.RawBuf[settings.FXW / 2], snd.iAnchorLevel);  // the anchor moved to t
        previous.assign(snd.WaveBuf, snd.WaveBuf + settings.FXW);
    }
}

TEST_F(Analysis, SilenceEmptiesTheSoundAndTheFirstLoudFrameEndsIt) {
    eng.iFramesPerMap = 10;
    OpenCapture();
    Stream quiet(Silence);
    for (int i = 0; i < 20; ++i) quiet.Step();
    EXPECT_EQ(snd.fVolume, 0.0f);
    EXPECT_EQ(snd.iWaveBright, 0);
    EXPECT_EQ(snd.iSilentFrames, 20);
    EXPECT_EQ(snd.SoundEmpty, 0);  // 2 x iFramesPerMap frames are not yet more
    quiet.Step();
    EXPECT_EQ(snd.SoundEmpty, 1);

    Stream loud(Square);
    loud.Step();
    EXPECT_GT(snd.iWaveBright, 0);
    EXPECT_EQ(snd.SoundEmpty, 0);
    EXPECT_EQ(snd.iSilentFrames, 0);

    // A map of 1.8 x 10^9 frames (a stored auto-switch time far out, at 60 frames a second):
    // twice that is more than an int holds, and a few silent frames are far from it.
    eng.iFramesPerMap = 1800000000;
    for (int i = 0; i < 3; ++i) quiet.Step();
    EXPECT_EQ(snd.SoundEmpty, 0);
}

TEST_F(Analysis, FullScaleSquareSaturatesTheBrightness) {
    OpenCapture();
    Stream loud(Square);
    loud.Step();
    EXPECT_FLOAT_EQ(snd.fVolume, 65535.0f / 256.0f);
    EXPECT_EQ(snd.iWaveBright, 155);
    // The wave is centred: its mean over the sampled slots is about zero.
    double sum = 0;
    for (int i = 0; i < snd.iSampleCount; i += 8) sum += snd.WaveBuf[i];
    EXPECT_NEAR(sum / (snd.iSampleCount / 8), 0.0, 0.5);
}

TEST_F(Analysis, LevelsFollowTheFrameRate) {
    // 0.3 of the old fast level remains per thirtieth of a second, whatever the rate.
    for (float fps : {30.0f, 60.0f}) {
        Fresh(320, 240, 32);
        eng.fMotionFPS = fps;
        snd.iSampleCount = 748;
        snd.RawBuf[0] = 0;
        snd.RawBuf[744] = 2560;  // fVolume 10
        snd.fVolFast = 0.0f;
        for (int i = 0; i < static_cast<int>(fps / 30.0f); ++i) UpdateLevels();
        EXPECT_NEAR(snd.fVolFast, 7.0f, 1e-3f) << fps;
        EXPECT_EQ(snd.iVolHistPos, static_cast<int>(fps / 30.0f));
    }
}

TEST_F(Analysis, BandsAreLeftAloneInEightBitFrames) {
    Fresh(320, 240, 8);
    OpenCapture();
    Stream loud(Square);
    loud.Step();
    for (int m = 0; m < kNumBands; ++m) {
        EXPECT_EQ(snd.fBandLevel[m], 0.0f);
        EXPECT_EQ(snd.fBandSmooth[m], 0.0f);
    }
    EXPECT_EQ(snd.WaveColor[0], snd.iWaveBright);
    EXPECT_EQ(snd.WaveColor[1], snd.iWaveBright);
    EXPECT_EQ(snd.WaveColor[2], snd.iWaveBright);
}

TEST_F(Analysis, BandsFindTheirFrequency) {
    OpenCapture();
    // Band 12 sits at 20 x 2^5 = 640 Hz.
    Stream tone([](long f) { return 8000.0 * std::sin(2.0 * kPi * 640.0 * f / 44100.0); });
    tone.Step();
    int loudest = 1;
    for (int m = 1; m < kNumBands; ++m)
        if (snd.fBandLevel[m] > snd.fBandLevel[loudest]) loudest = m;
    EXPECT_EQ(loudest, 12);
    EXPECT_EQ(snd.fBandLevel[0], 0.0f);
    EXPECT_NEAR(snd.fBandSmooth[12], 0.06f * snd.fBandLevel[12], 1e-3f);
}

// --- Beat mode, big beat ---

// Fills the level history with mean 50 +- `swing` alternating; fVolFast matches the slot that
// UpdateBeat writes first.
void EvenHistory(float mean, float swing) {
    for (int i = 0; i < kVolHistory; ++i) snd.fVolHistory[i] = mean + (i % 2 ? swing : -swing);
    snd.fVolFast = snd.fVolHistory[snd.iVolHistPos];
}

TEST_F(Analysis, BeatModeHasHysteresis) {
    struct Case {
        float mean, swing;
        int before, after;
    } cases[] = {
        {50, 0, 1, 0},     // perfectly even: no jumps, off
        {50, 7, 0, 1},     // excess jumps 119 x 6.5: ratio 154.7 > 109, on
        {50, 5.5f, 0, 0},  // ratio 83.3: between the thresholds, keeps off
        {50, 5.5f, 1, 1},  // ... and keeps on
        {50, 4, 1, 0},     // ratio 11.9 < 71, off
        {9, 5, 1, 0},      // too quiet for a beat whatever the jumps
    };
    for (const Case& c : cases) {
        Fresh(320, 240, 32);
        snd.bBeatMode = c.before;
        EvenHistory(c.mean, c.swing);
        UpdateBeat();
        EXPECT_EQ(snd.bBeatMode, c.after) << c.mean << " +- " << c.swing << " from " << c.before;
    }
}

TEST_F(Analysis, BigBeatComparesWithThePeakOfTheFirstFortySlots) {
    for (int i = 0; i < kVolHistory; ++i) snd.fVolHistory[i] = 10.0f;
    snd.fVolHistory[60] = 100.0f;  // outside the 40 slots: ignored
    snd.iVolHistPos = 50;
    snd.fVolFast = 11.5f;  // > 10 x 1.1
    UpdateBeat();
    EXPECT_EQ(snd.bBigBeat, 1);
    snd.fBigBeatFactor = 1.2f;
    UpdateBeat();
    EXPECT_EQ(snd.bBigBeat, 0);
}

// --- Shifting ---

class Shifting : public SoundTest {
protected:
    void SetUp() override {
        Fresh(640, 480, 32);
        SeedRandom(7);
        eng.bShifting = true;
        EvenHistory(50, 10);  // a strong beat
        snd.bBeatMode = 1;
    }
    // One frame at level v (the history stays a beat).
    static void Frame(float v) {
        snd.fVolume = v;
        snd.fVolFast = snd.fVolHistory[snd.iVolHistPos];
        UpdateBeat();
    }
};

TEST_F(Shifting, ShiftsAreSmallAlternatingAndAtMostARow) {
    settings.ShiftingFrames = 2;
    int previous = 0, shifts = 0;
    for (int i = 0; i < 400; ++i) {
        const int before = snd.iShiftCount;
        Frame(i % 4 == 0 ? 200.0f + i : 0.0f);
        if (snd.iShiftCount == before) continue;
        ++shifts;
        const int o = snd.iShiftOffset;
        // o = +-d + r x FXW with d in 0 ... 2 (FXW 640) and r in -1 ... 1.
        int r = (o + 320 + 640) / 640 - 1;
        const int d = o - r * 640;
        EXPECT_LE(std::abs(d), 2) << o;
        EXPECT_LE(std::abs(r), 1) << o;
        if (previous > 0) {
            EXPECT_LE(d, 0) << "after " << previous << " came " << o;
        } else {
            EXPECT_GE(d, 0) << "after " << previous << " came " << o;
        }
        previous = o;
    }
    EXPECT_GT(shifts, 50);
}

TEST_F(Shifting, GapBetweenShiftsFollowsTheSetting) {
    for (int minGap : {2, 5, 12}) {
        SetUp();
        settings.ShiftingFrames = minGap;
        snd.iShiftGap = 100;
        Frame(250.0f);  // a shift
        ASSERT_EQ(snd.iShiftCount, 1);
        for (int i = 0; i < minGap; ++i) Frame(0.0f);  // gap counts up to minGap
        EXPECT_EQ(snd.iShiftGap, minGap);
        snd.fShiftThreshold = 0.0f;  // loud enough whatever the threshold did meanwhile
        Frame(255.0f);
        EXPECT_EQ(snd.iShiftCount, 1) << "gap " << minGap << " is not more than the minimum";
        EXPECT_EQ(snd.iShiftGap, minGap);  // a loud frame does not count
        Frame(0.0f);
        snd.fShiftThreshold = 0.0f;
        Frame(255.0f);
        EXPECT_EQ(snd.iShiftCount, 2) << minGap;
    }
}

TEST_F(Shifting, NoShiftWithoutBeatModeOrShifting) {
    snd.iShiftGap = 100;
    eng.bShifting = false;
    Frame(250.0f);
    EXPECT_EQ(snd.iShiftCount, 0);
    eng.bShifting = true;
    EvenHistory(50, 0);  // no beat: mode goes off in this frame
    Frame(250.0f);
    EXPECT_EQ(snd.bBeatMode, 0);
    EXPECT_EQ(snd.iShiftCount, 0);
    EXPECT_EQ(snd.iShiftOffset, 0);
}

// --- Brightness and colour ---

TEST_F(Analysis, BrightnessWithAndWithoutBeatDetection) {
    struct Case {
        int useBeats;
        float volume, mid;
        int bright;
    } cases[] = {
        {1, 3.0f, 10.0f, 0},                           // below its slow average: dark
        {0, 3.0f, 10.0f, 35},                          // the plain level: (6 - 3.5) x 3 x 10 - 40
        {1, 20.0f, 1.0f, 155},                         // a transient flashes
        {0, 20.0f, 20.0f, 155}, {1, 8.0f, 8.0f, 155},  // steady: 25 x 8 - 40 = 160, capped
    };
    for (const Case& c : cases) {
        Fresh(320, 240, 32);
        settings.UseBeatDetection = c.useBeats;
        snd.fVolume = c.volume;
        snd.fVolMid = c.mid;
        UpdateBeat();
        EXPECT_EQ(snd.iWaveBright, c.bright) << c.useBeats << " " << c.volume;
    }
}

TEST_F(Analysis, ColourFollowsTheBandsWhenAsked) {
    settings.SyncColorToSound = 1;
    snd.fVolume = 20.0f;
    UpdateBeat();
    EXPECT_EQ(snd.iWaveBright, 155);
    // No band energy: a black wave.
    EXPECT_EQ(snd.WaveColor[0], 0);
    EXPECT_EQ(snd.WaveColor[1], 0);
    EXPECT_EQ(snd.WaveColor[2], 0);
    // Bass alone: red.
    snd.fBandSmooth[3] = 50.0f;
    UpdateBeat();
    EXPECT_GT(snd.WaveColor[0], 150);
    EXPECT_LT(snd.WaveColor[1], 20);
    EXPECT_LT(snd.WaveColor[2], 20);
    // Treble alone: blue, and the negative bass term is clamped to 0.
    snd.fBandSmooth[3] = 0.0f;
    snd.fBandSmooth[20] = 50.0f;
    UpdateBeat();
    EXPECT_EQ(snd.WaveColor[0], 0);
    EXPECT_GT(snd.WaveColor[2], 150);
}

TEST_F(Analysis, TimeCycledColourStaysWithinBytes) {
    for (int i = 0; i < 6; ++i) fx.fColourCycleRate[i] = 0.02f + 0.002f * i;
    snd.fVolume = 100.0f;
    for (int frame = 0; frame < 2000; frame += 37) {
        fx.iFrameCount = frame;
        UpdateBeat();
        ASSERT_EQ(snd.iWaveBright, 155);
        // (1.55 x 1.07 x 155) x 1.5 tops 255, so some channels saturate; none is all dark
        // at full brightness since the factors stay above 0.45 x 0.5.
        for (int c = 0; c < 3; ++c) EXPECT_GE(snd.WaveColor[c], 37) << frame;
    }
}

}  // namespace
