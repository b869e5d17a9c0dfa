// SPDX-License-Identifier: GPL-3.0-or-later
// beat.cpp -- the once-per-frame beat stage: level history, beat mode with hysteresis, big
// beats, the sideways shift on beats, the wave's brightness, silence, and the wave colour
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/settings.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/rng.h"
#include "sound/sound.h"
#include "sound/sound_math.h"

namespace {

// Beat mode comes on above this ratio of summed level jumps to the mean level (x 10) and goes
// off below the lower one; in between it keeps its state.
constexpr float kBeatOn = 109.0f;
constexpr float kBeatOff = 71.0f;
constexpr float kBeatMinMean = 10.0f;  // quieter than this, there is no beat
constexpr int kBigBeatSlots = 40;      // history slots the big-beat peak is taken from
constexpr int kMaxBright = 155;

// Frames that must pass between two shifts: the ShiftingFrames setting (2 ... 50), which the
// advanced options offer as exactly this minimum. Its lowest value gives the shortest gap of
// more than 2 frames.
int MinShiftGap() { return std::clamp(settings.ShiftingFrames, 2, 50); }

uint8_t ChannelByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

float Sin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
float Cos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }

// The time-cycled colour products for a time value T: depth a of the sine factor, b of the
// cosine factor (0.55 / 0.5 for the plain cycle, 0.3 / 0.2 under the band colours).
void CycleColours(float T, float G, float a, float b, float out[3]) {
    const float* k = fx.fColourCycleRate;
    const float A = static_cast<float>(5.0 * std::cos(0.0077 * T + 17.0) + 7.0 * std::sin(0.006 * T + 59.0));
    out[0] = (a * Sin(k[0] * T + 10.0f - A) + 1.0f) * G * (b * Cos(k[1] * T + 37.0f + A) + 1.0f);
    out[1] = (a * Sin(k[2] * T + 32.0f + A) + 1.0f) * G * (b * Cos(k[3] * T + 16.0f - A) + 1.0f);
    out[2] = (a * Sin(k[4] * T + 87.0f - A) + 1.0f) * G * (b * Cos(k[5] * T + 25.0f + A) + 1.0f);
}

void UpdateWaveColour() {
    if (settings.iDispBits == 8) {
        snd.WaveColor[0] = snd.WaveColor[1] = snd.WaveColor[2] = static_cast<uint8_t>(snd.iWaveBright);
        return;
    }
    const float G = 1.07f * static_cast<float>(snd.iWaveBright);
    float rgb[3];
    if (!settings.SyncColorToSound) {
        const float T = static_cast<float>(fx.iEffectPhase + fx.iFrameCount) * 30.0f / eng.fMotionFPS;
        CycleColours(T, G, 0.55f, 0.5f, rgb);
    } else {
        const float T = static_cast<float>(fx.iEffectPhase + fx.iFrameCount);
        float P[3];
        CycleColours(T, G, 0.3f, 0.2f, P);
        const float* avg = snd.fBandSmooth;
        float bass = 0.0f, mid = 0.0f, treble = 0.0f;
        for (int i = 0; i <= 7; ++i) bass += avg[i];
        for (int i = 7; i <= 14; ++i) mid += avg[i];
        for (int i = 13; i <= 23; ++i) treble += avg[i];
        mid *= 1.18f;
        treble *= 2.4f;
        const float bass2 = 0.93f * bass - 0.4f * treble;
        if (bass2 == 0.0f && mid == 0.0f && treble == 0.0f) {
            rgb[0] = rgb[1] = rgb[2] = 0.0f;
        } else {
            const float q =
                static_cast<float>(snd.iWaveBright) / std::sqrt(bass2 * bass2 + mid * mid + treble * treble);
            rgb[0] = (0.97f * bass2 * q + 0.03f * P[0]) * 1.35f;
            rgb[1] = (0.97f * mid * q + 0.03f * P[1]) * 1.35f;
            rgb[2] = (0.97f * treble * q + 0.03f * P[2]) * 1.35f;
        }
    }
    for (int c = 0; c < 3; ++c) snd.WaveColor[c] = ChannelByte(rgb[c]);
}

}  // namespace

void UpdateBeat() {
    float* hist = snd.fVolHistory;
    hist[snd.iVolHistPos] = snd.fVolFast;

    // Brightness follows how far this frame's level stands above the slow average. Without beat
    // detection the slow average is replaced by the level itself, so the brightness follows the
    // plain level (the same value for a steady sound, but no flash on transients).
    const float mid = settings.UseBeatDetection ? snd.fVolMid : snd.fVolume;
    const int raw = static_cast<int>((6.0f * snd.fVolume - 3.5f * mid) * 10.0f - 40.0f);

    float sum = 0.0f;
    for (int i = 0; i < kVolHistory; ++i) sum += hist[i];
    const float mean = sum / static_cast<float>(kVolHistory);
    // Level jumps beyond 15 % of the mean, summed in ring order.
    float jump = 0.0f;
    for (int i = 1; i < kVolHistory; ++i) {
        const double excess = std::fabs(static_cast<double>(hist[i]) - hist[i - 1]) - 0.15 * mean;
        jump = static_cast<float>(jump + std::max(0.0, excess));
    }

    if (mean < kBeatMinMean) {
        snd.bBeatMode = 0;
    } else {
        const float ratio = jump / mean * 10.0f;
        if (ratio > kBeatOn) snd.bBeatMode = 1;
        if (ratio < kBeatOff) snd.bBeatMode = 0;
    }

    float peak = 0.0f;
    for (int i = 0; i < kBigBeatSlots; ++i) peak = std::max(peak, hist[i]);
    snd.bBigBeat = snd.fVolFast > peak * snd.fBigBeatFactor ? 1 : 0;

    if (snd.bBeatMode && eng.bShifting) {
        const int old = snd.iShiftOffset;
        if (snd.fVolume > snd.fShiftThreshold) {
            snd.fShiftThreshold = 1.05f * snd.fVolume;
            if (snd.iShiftGap > MinShiftGap()) {
                snd.iShiftGap = 0;
                ++snd.iShiftCount;
                // 0 ... a few pixels, alternating in direction, then maybe a row up or down;
                // the warp's reads stay within a row and a few pixels of the picture.
                const int half = std::max(settings.FXW / 2, 1);
                const int d = (Random() % half + 50) / 145;
                snd.iShiftOffset = old > 0 ? -d : d;
                snd.iShiftOffset += (Random() % 3 - 1) * settings.FXW;
            }
        } else {
            const float k = DecayPerFrame(0.975, eng.fFPS);
            ++snd.iShiftGap;
            snd.fShiftThreshold = 1.43f * mean * (1.0f - k) + k * snd.fShiftThreshold;
        }
    }

    snd.iWaveBright = std::clamp(raw, 0, kMaxBright);
    if (snd.iWaveBright > 0) {
        snd.iSilentFrames = 0;
        snd.SoundEmpty = 0;
    } else {
        if (snd.iSilentFrames < INT_MAX) ++snd.iSilentFrames;
        if (snd.iSilentFrames > 2LL * eng.iFramesPerMap) snd.SoundEmpty = 1;  // maps of 10^9 frames too
    }

    UpdateWaveColour();
}
