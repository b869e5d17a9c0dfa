// SPDX-License-Identifier: GPL-3.0-or-later
// effects_fixture.h -- a small working image with guard bytes around it, the geometry and
// mode record set up directly, for the effect tests
#pragma once

// GCC 12 at -O3 reports the deallocation of the vectors that Changed() takes as freeing a
// non-heap pointer; the report is false (the tests are clean under AddressSanitizer), so it is
// silenced for the effect tests.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "config/settings.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/rng.h"
#include "sound/sound.h"
#include "test_world.h"

// The start values FX_Init would draw, set to fixed values: the burst distance table, the
// colour-cycle rates and the shadebob parameters.
inline void SetEffectStartValues() {
    for (int a = 0; a <= 20; ++a)
        for (int b = 0; b <= 20; ++b)
            fx.fNuclideDist[a][b] = static_cast<float>(std::sqrt(
                static_cast<double>(static_cast<float>((a - 10) * (a - 10) + (b - 10) * (b - 10)))));
    for (int k = 0; k < 6; ++k) fx.fColourCycleRate[k] = 0.02f + 0.002f * k;
    for (int i = 0; i < kShadebobCount; ++i) {
        for (int k = 0; k < 3; ++k) fx.fBobColourRate[k][i] = 0.08f + 0.01f * k + 0.003f * i;
        for (int k = 0; k < 4; ++k) fx.fBobPhaseRate[k][i] = 0.1f + 0.01f * k + 0.002f * i;
        for (int k = 0; k < 4; ++k) fx.fBobAmplitude[k][i] = 2.0f + 0.7f * k + 0.1f * i;
    }
}

// The levels that UpdateLevels (run by FX_Levels_And_Bursts while live sound plays) leaves for
// the bursts of this frame: the captured samples span volume x 256 (so fVolume is volume, to
// 1/256), and an endless motion frame rate keeps fVolFast at `fast`.
inline void SetLevels(float volume, float fast) {
    std::fill(std::begin(snd.RawBuf), std::end(snd.RawBuf), int16_t{0});
    snd.iSampleCount = 748;
    snd.RawBuf[744] = static_cast<int16_t>(volume * 256.0f);
    snd.fVolume = static_cast<float>(snd.RawBuf[744]) * 0.00390625f;
    snd.fVolFast = fast;
    eng.fMotionFPS = 1e30f;
}

class EffectsTest : public ::testing::Test {
protected:
    static constexpr size_t kGuard = 256;
    static constexpr uint8_t kGuardByte = 0xA5;
    std::vector<uint8_t> buf;

    void SetUp() override {
        testworld::Fresh();
        SetEffectStartValues();
        SeedRandom(12345);
        Frame(320, 200, 32);
    }
    void TearDown() override {
        EXPECT_TRUE(GuardsIntact()) << "an effect wrote outside the image";
        eng.VS1 = eng.VS2 = nullptr;
    }

    // A frame of w x h at the given depth, image all zero, centre in the middle, every
    // effect off and no centre fade.
    void Frame(int w, int h, int bits, int vsize = 100) {
        testworld::SetFrame(w, h, bits, vsize);
        buf.assign(Bytes() + 2 * kGuard, kGuardByte);
        eng.VS1 = buf.data() + kGuard;
        Fill(0);
        eng.mpCur.x_center = w / 2;
        eng.mpCur.y_center = h / 2;
        eng.mpCur.fCentreFade = 1.0f;
        eng.mpCur.mode = 1;
        for (int& e : eng.mpCur.effect) e = -1;
    }

    int B() const { return BytesPerPixel(); }
    size_t Bytes() const { return static_cast<size_t>(settings.FXW) * settings.FXH * B(); }
    uint8_t* Img() { return eng.VS1; }
    void Fill(uint8_t v) { std::fill(eng.VS1, eng.VS1 + Bytes(), v); }
    uint8_t& Px(int x, int y, int k = 0) {
        return eng.VS1[(static_cast<size_t>(y) * settings.FXW + x) * B() + k];
    }
    std::vector<uint8_t> Snapshot() const { return std::vector<uint8_t>(eng.VS1, eng.VS1 + Bytes()); }

    bool GuardsIntact() const {
        if (buf.empty()) return true;
        for (size_t i = 0; i < kGuard; ++i)
            if (buf[i] != kGuardByte || buf[buf.size() - 1 - i] != kGuardByte) return false;
        return true;
    }

    // Byte offsets that differ from `before`.
    std::vector<size_t> Changed(const std::vector<uint8_t>& before) const {
        std::vector<size_t> out;
        for (size_t i = 0; i < before.size(); ++i)
            if (eng.VS1[i] != before[i]) out.push_back(i);
        return out;
    }
    int RowOf(size_t byte) const { return static_cast<int>(byte / B() / settings.FXW); }
    int ColOf(size_t byte) const { return static_cast<int>(byte / B() % settings.FXW); }
    int ChannelOf(size_t byte) const { return static_cast<int>(byte % B()); }
};
