// SPDX-License-Identifier: GPL-3.0-or-later
// sdl_capture_test.cpp -- live capture through SDL2, with SDL's disk audio driver standing in
// for a sound card: a known file is captured into the ring and fetched in order
#include <chrono>
#include <cstdlib>
#include <thread>

#include "sound_fixture.h"

namespace {

using SdlCapture = SoundTest;

TEST_F(SdlCapture, DiskDeviceIsCapturedInOrder) {
    // Two seconds of a ramp as raw 16-bit stereo: left f, right -f.
    const std::string raw = ::testing::TempDir() + "kyvel-capture-in.raw";
    {
        std::vector<int16_t> s(2 * 88200);
        for (int f = 0; f < 88200; ++f) {
            s[2 * f] = static_cast<int16_t>(f);
            s[2 * f + 1] = static_cast<int16_t>(-f);
        }
        FILE* f = std::fopen(raw.c_str(), "wb");
        std::fwrite(s.data(), 2, s.size(), f);
        std::fclose(f);
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", raw.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    Audio_UseDevices();
    settings.FXW = 640;
    settings.iCurSoundDriver = 0;
    ASSERT_TRUE(EnumerateCaptureDevices());
    ASSERT_GE(snd.iNumCaptureDevices, 1);
    EXPECT_NE(std::string(snd.CaptureDevices[0]).find("[disk]"), std::string::npos) << snd.CaptureDevices[0];
    if (!snd.SoundReady) GTEST_SKIP() << "SDL's disk audio driver cannot capture here";
    ASSERT_TRUE(StartCapture());

    // Wait for a quarter of a second of sound (the disk driver delivers in real time).
    uint32_t capture = 0, read = 0;
    for (int i = 0; i < 500 && read < 44100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Audio_GetCurrentPosition(&capture, &read);
    }
    ASSERT_GE(read, 44100u) << "nothing was captured";
    ASSERT_TRUE(StopCapture());
    ReadCapture();
    // Three windows (1440 stereo frames) behind the cursor: the ramp in order.
    const int first = static_cast<int>(snd.dwLastReadPos / 4) - 1440;
    for (int k = 0; k < 480; ++k) {
        ASSERT_EQ(snd.RawBuf[2 * k], static_cast<int16_t>(first + k)) << k;
        ASSERT_EQ(snd.RawBuf[2 * k + 1], static_cast<int16_t>(-(first + k))) << k;
    }
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
