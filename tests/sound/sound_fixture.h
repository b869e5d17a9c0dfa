// SPDX-License-Identifier: GPL-3.0-or-later
// sound_fixture.h -- a clean program-start state for the sound tests, and small helpers
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "test_world.h"

// Program-start records, a W x H frame at `bits`, the hand-set capture source, the normal run.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(320, 240, 32); }
    void TearDown() override {
        Audio_Shutdown();
        Clock_Reset();
    }

    static void Fresh(int w, int h, int bits) {
        testworld::Fresh();
        Audio_UseManual();
        // The device by its stored position, as older settings files choose it; the tests of
        // the stored name set one.
        settings.szSoundDeviceName.clear();
        testworld::SetFrame(w, h, bits);
        shell.iRunMode = kRunNormal;
        eng.fMotionFPS = 30.0f;
        eng.fFPS = 30.0f;
    }

    // Lists the test device and creates its buffer; starts capture when `start`.
    static void OpenCapture(bool start = true) {
        ASSERT_TRUE(EnumerateCaptureDevices());
        ASSERT_EQ(snd.SoundReady, 1);
        if (start) {
            ASSERT_TRUE(StartCapture());
        }
    }
};

// Writes a 16-bit PCM WAV file (interleaved samples) and returns its path.
inline std::string WriteWav(const std::string& name, int rate, int channels,
                            const std::vector<int16_t>& samples) {
    const std::string path = ::testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    if (!samples.empty()) std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
    return path;
}

inline std::string DemoMusicPath() { return std::string(KYVEL_SOURCE_DIR) + "/assets/demo.flac"; }
