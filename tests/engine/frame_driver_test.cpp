// SPDX-License-Identifier: GPL-3.0-or-later
// frame_driver_test.cpp -- frame-rate measurement and lost-surface recovery of the frame driver
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "platform/display.h"
#include "platform/system.h"
#include "platform/test_hooks.h"
#include "shell/frame_driver.h"
#include "test_util.h"

namespace {

struct FrameRateTest : ::testing::Test {
    void SetUp() override {
        ResetEngine();
        ResetEffects();
        Clock_Reset();
    }
    void TearDown() override { Clock_Reset(); }
    // Times frames first ... last at fps on the virtual clock, as step 11 of each frame would.
    void Frames(int first, int last, double fps) {
        Clock_UseVirtual(fps);
        for (int f = first; f <= last; ++f) {
            fx.iFrameCount = f;
            MeasureFrameRate();
            Clock_FrameDone();
        }
    }
};

TEST_F(FrameRateTest, KeepsStartValueUntilFrame31ThenSmoothsFrom33) {
    Frames(1, 30, 30.0);
    EXPECT_EQ(eng.fFPS, 40.0f);
    Frames(31, 31, 30.0);
    EXPECT_EQ(eng.fFPS, 30.0f);  // unsmoothed
    Frames(32, 32, 30.0);
    EXPECT_EQ(eng.fFPS, 30.0f);
    Frames(33, 40, 30.0);
    EXPECT_EQ(eng.fFPS, 30.0f);
}

TEST_F(FrameRateTest, ResetKeepsTheRateFor30Frames) {
    Frames(1, 40, 30.0);
    ResetFrameTimes();
    Frames(41, 70, 60.0);
    EXPECT_EQ(eng.fFPS, 30.0f);
    Frames(71, 71, 60.0);
    EXPECT_GT(eng.fFPS, 30.0f);  // resumes with weight 0.95 on the old value
    EXPECT_LT(eng.fFPS, 32.0f);
}

TEST_F(FrameRateTest, EqualReadingsDoNotBreakTheRate) {
    Clock_UseVirtual(30.0);
    for (int f = 1; f <= 40; ++f) {  // the clock never advances
        fx.iFrameCount = f;
        MeasureFrameRate();
    }
    EXPECT_EQ(eng.fFPS, 40.0f);
}

// The real clock counts from the program's start: the frame rate takes its readings as floats,
// which a count from the machine's start would make coarse after a few hours of uptime.
TEST_F(FrameRateTest, RealClockCountsFromTheProgramsStart) {
    // This process's age: the machine's uptime less the process's start (both since boot).
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 22; ++i) fields >> field;  // fields 3 ... 21
    unsigned long long startTicks = 0;
    fields >> startTicks;
    ASSERT_GT(uptime, 0.0);
    const double ageMs = uptime * 1000.0 - 1000.0 * static_cast<double>(startTicks) / sysconf(_SC_CLK_TCK);
    EXPECT_LE(static_cast<double>(Clock_Ms()), ageMs + 2000.0) << "uptime " << uptime << " s";
}

struct LostSurfaceTest : ::testing::Test {
    void SetUp() override {
        ResetSettings();
        ResetEngine();
        ResetEffects();
        Clock_Reset();
        Clock_UseVirtual(30.0);
        settings.FXW = 64;
        settings.FXH = 48;
        settings.iDispBits = 32;
        settings.SoundEnabled = 0;
        ASSERT_TRUE(Disp_SelectBackend("headless"));
        ASSERT_TRUE(Disp_CreateWindow(true, 64, 48));
        ASSERT_TRUE(Disp_SetMode(64, 48, 32, false));
        ComputeFrameGeometry();
        ASSERT_EQ(FX_Init(), 1);
        ASSERT_TRUE(Disp_CreateSurfaces(64, 48, 32, false));
        fx.iFrameCount = 0;
    }
    void TearDown() override {
        FX_Free_Buffers();
        Disp_Release();
        Clock_Reset();
    }
};

TEST_F(LostSurfaceTest, FailedRestoreSleepsAndProducesNoFrames) {
    RenderFrame();
    EXPECT_EQ(fx.iFrameCount, 1);
    Headless_FailFlips(3);
    Headless_FailRestores(2);
    const uint32_t t0 = Clock_Ms();
    RenderFrame();  // frame 2 is produced, its flip fails, the restore fails
    EXPECT_TRUE(eng.bSurfacesLost);
    EXPECT_EQ(fx.iFrameCount, 2);
    RenderFrame();  // only the flip is tried again
    EXPECT_TRUE(eng.bSurfacesLost);
    EXPECT_EQ(fx.iFrameCount, 2);
    EXPECT_GE(Clock_Ms() - t0, 400u);
    RenderFrame();  // the flip fails once more, the restore succeeds
    EXPECT_FALSE(eng.bSurfacesLost);
    EXPECT_EQ(fx.iFrameCount, 2);
    RenderFrame();
    EXPECT_EQ(fx.iFrameCount, 3);
}

}  // namespace
