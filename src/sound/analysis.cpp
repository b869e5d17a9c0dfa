// SPDX-License-Identifier: GPL-3.0-or-later
// analysis.cpp -- turns the fetched samples into the frame's wave (aligned to the previous
// frame's, smoothed, scaled and centred), the 23 band levels, and the level with its averages
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/settings.h"
#include "engine/engine.h"
#include "sound/sound.h"
#include "sound/sound_math.h"

namespace {

// Values of RawBuf / WaveBuf that may be read: iSampleCount, never past the arrays.
int AnalysedCount() { return std::clamp(snd.iSampleCount, 0, kRawBufValues); }

// Finds the point that continues last frame's anchor (same level within 256, no opposite slope)
// to the right of the middle of the frame, and moves the samples so that it sits at t = FXW / 2.
// A steady tone is then drawn at the same phase every frame and stands still.
void AlignToAnchor(int n) {
    const int t = settings.FXW / 2;
    int16_t* raw = snd.RawBuf;
    for (int j = 8; j < t; j += 2) {
        if (t + j >= kRawBufValues) break;
        const int b = raw[t + j];
        const int slope = b - raw[t + j - 8];
        const bool opposite = (slope > 0 && snd.iAnchorSlope < 0) || (slope < 0 && snd.iAnchorSlope > 0);
        if (std::abs(b - snd.iAnchorLevel) <= 256 && !opposite) {
            snd.iAnchorLevel = b;
            snd.iAnchorSlope = slope;
            for (int k = j; k < n; ++k) raw[k - j] = raw[k];
            return;
        }
    }
    const int a = std::min(t + 8, kRawBufValues - 1);
    snd.iAnchorLevel = raw[a];
    snd.iAnchorSlope = raw[a] - raw[std::min(t, kRawBufValues - 1)];
}

// The cosine and sine of every angle the bands use: they depend on the band and the sample
// only, so they are computed once rather than every frame.
struct BandTables {
    double cosine[kNumBands][256];
    double sine[kNumBands][256];
};

const BandTables& Tables() {
    static const BandTables tables = [] {
        BandTables t{};
        for (int m = 1; m < kNumBands; ++m) {
            const float e = static_cast<float>(10 * m) / 24.0f;
            const float w = static_cast<float>(std::pow(2.0, static_cast<double>(e)) * 20.0 / 44100.0 * 6.28);
            for (int i = 0; i < 256; ++i) {
                const float angle = static_cast<float>(i) * w;
                t.cosine[m][i] = std::cos(static_cast<double>(angle));
                t.sine[m][i] = std::sin(static_cast<double>(angle));
            }
        }
        return t;
    }();
    return tables;
}

void MeasureBands() {
    const BandTables& t = Tables();
    for (int m = 1; m < kNumBands; ++m) {
        float re = 0.0f, im = 0.0f;
        for (int i = 0; i < 256; ++i) {
            const float s = snd.WaveBuf[2 * i];
            re = static_cast<float>(re + t.cosine[m][i] * s);
            im = static_cast<float>(im + t.sine[m][i] * s);
        }
        snd.fBandLevel[m] = std::sqrt(re * re + im * im);
        snd.fBandSmooth[m] = static_cast<float>(0.94 * snd.fBandSmooth[m] + 0.06 * snd.fBandLevel[m]);
    }
}

}  // namespace

void AnalyseSamples() {
    if (!snd.SoundReady || !snd.SoundActive) return;
    const int n = AnalysedCount();
    AlignToAnchor(n);

    // Each channel with its own next sample.
    for (int i = 0; i + 2 < n; ++i)
        snd.WaveBuf[i] = static_cast<float>(0.8 * snd.RawBuf[i] + 0.2 * snd.RawBuf[i + 2]);

    // Sample units to pixels: FXW x fWaveScale / 10240.
    const float s = static_cast<float>(1.0 / ((640.0 / settings.FXW) * 64.0)) * settings.fWaveScale * 4.0f;
    for (int i = 0; i < n; ++i) snd.WaveBuf[i] *= s;

    // Centring: the divisor is FXW / 8 whatever the number of terms.
    float sumL = 0.0f, sumR = 0.0f;
    for (int i = 0; i < n; i += 8) sumL += snd.WaveBuf[i];
    for (int i = 1; i < n; i += 8) sumR += snd.WaveBuf[i];
    const double d = settings.FXW * 0.125;
    const float offL = static_cast<float>(sumL / d), offR = static_cast<float>(sumR / d);
    for (int i = 0; i < n; i += 2) snd.WaveBuf[i] -= offL;
    for (int i = 1; i < n; i += 2) snd.WaveBuf[i] -= offR;

    // The colour of 8-bit frames does not use the bands.
    if (settings.iDispBits > 8) MeasureBands();
}

void UpdateLevels() {
    const int n = AnalysedCount();
    int hi = snd.RawBuf[0], lo = snd.RawBuf[0];
    for (int i = n - 4; i > 0; i -= 4) {
        hi = std::max(hi, static_cast<int>(snd.RawBuf[i]));
        lo = std::min(lo, static_cast<int>(snd.RawBuf[i]));
    }
    snd.iVolHistPos = (snd.iVolHistPos + 1) % kVolHistory;
    snd.fVolume = static_cast<float>(hi - lo) * 0.00390625f;
    const float r = eng.fMotionFPS;
    const float kFast = DecayPerFrame(0.3, r);
    snd.fVolFast = (1.0f - kFast) * snd.fVolume + kFast * snd.fVolFast;
    const float kMid = DecayPerFrame(0.85, r);
    snd.fVolMid = (1.0f - kMid) * snd.fVolume + kMid * snd.fVolMid;
}
