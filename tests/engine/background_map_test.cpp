// SPDX-License-Identifier: GPL-3.0-or-later
// background_map_test.cpp -- a display run (headless display, virtual clock at 60 Hz) builds the
// map a mode key or a preset asks for beside the frames: the old mode goes on showing, the new
// one starts within a fifth of a second, and its map is the one a render builds at the key
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/map_builder.h"
#include "engine/rng.h"
#include "engine/warp.h"
#include "platform/display.h"
#include "platform/events.h"
#include "platform/system.h"
#include "shell/frame_driver.h"
#include "shell/shell.h"
#include "shell/window_proc.h"
#include "sound/sound.h"

namespace {

constexpr int kW = 640, kH = 480;
// A fifth of a second of frames at 60 Hz.
constexpr int kFramesToApply = 12;

struct BackgroundMapTest : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        ResetSettings();
        ResetEngine();
        ResetEffects();
        ResetSound();
        ResetShell();
        Clock_Reset();
        Clock_UseVirtual(60.0);
        dir = std::filesystem::temp_directory_path() / ("kyvel_bgmap_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        shell.szIniPath = (dir / "kyvel.ini").string();
        engineSeed.bFixed = true;
        engineSeed.seed = 11;
        settings.FXW = kW;
        settings.FXH = kH;
        settings.iDispBits = 32;
        settings.SoundEnabled = 0;
        // Small pieces on two threads: the builder's joins between pieces are exercised.
        fxMapThreads = 2;
        fxMapParallelMinPixels = 4096;
        // Frames are counted against the wall clock here, beside other tests: the builder takes
        // its share of the processor like any thread (its idle class would wait for them).
        fxMapBackgroundIdle = false;
        ASSERT_TRUE(Disp_SelectBackend("headless"));
        ASSERT_TRUE(Disp_CreateWindow(true, kW, kH));
        ASSERT_TRUE(Disp_SetMode(kW, kH, 32, false));
        ComputeFrameGeometry();
        ASSERT_EQ(FX_Init(), 1);
        ASSERT_TRUE(Disp_CreateSurfaces(kW, kH, 32, false));
        fx.iFrameCount = 0;
    }
    void TearDown() override {
        FX_Free_Buffers();
        Disp_Release();
        Clock_Reset();
        fxMapThreads = 0;
        fxMapParallelMinPixels = 1 << 16;
        fxMapBackgroundIdle = true;
        std::filesystem::remove_all(dir);
    }
    static void Key(int ch) {
        Event ev;
        ev.type = kEvChar;
        ev.ch = ch;
        MainWndProc(ev);
    }
    static void ModeKeys(int mode) {
        Key('0' + mode / 10);
        Key('0' + mode % 10);
    }
    static std::vector<uint8_t> Band() {
        const size_t from = static_cast<size_t>(eng.iBandStartPixel) * 8;
        return std::vector<uint8_t>(eng.DATA_FX + from,
                                    eng.DATA_FX + from + static_cast<size_t>(eng.iBandPixels) * 8);
    }
    static std::vector<uint8_t> Picture() {
        const size_t n = static_cast<size_t>(kW) * kH * 4;
        return std::vector<uint8_t>(eng.VS1, eng.VS1 + n);
    }
};

// Frames at 60 Hz of real time (the builder runs on the wall clock) until the mode is mode, at
// most kFramesToApply; the old mode's picture must keep moving meanwhile. Returns the frames.
int FramesUntilMode(int mode, int oldMode) {
    int frames = 0;
    std::vector<uint8_t> before(eng.VS1, eng.VS1 + static_cast<size_t>(kW) * kH * 4);
    while (eng.mpCur.mode != mode && frames < kFramesToApply) {
        EXPECT_EQ(eng.mpCur.mode, oldMode) << "frame " << frames;
        RenderFrame();
        ++frames;
        std::vector<uint8_t> now(eng.VS1, eng.VS1 + before.size());
        if (eng.mpCur.mode != mode) {
            EXPECT_NE(now, before) << "the picture stood still at frame " << frames;
        }
        before.swap(now);
        usleep(16667);
    }
    return frames;
}

TEST_F(BackgroundMapTest, AModeKeysMapIsBuiltBesideTheFramesAndIsTheRendersMap) {
    // Mode 14 draws a random number per pixel, 7 steps through its noise, 6 has force points,
    // 24 is scattered: each built in pieces on other threads must equal the render's map.
    for (int threads : {1, 2}) {
        for (int mode : {14, 7, 6, 24}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << threads << " thread(s)");
            eng.iFrameThreads = threads;
            for (int f = 0; f < 3; ++f) RenderFrame();
            const int oldMode = eng.mpCur.mode == mode ? mode % 25 + 1 : eng.mpCur.mode;
            if (eng.mpCur.mode == mode) {
                eng.bMapsInBackground = false;
                ModeKeys(oldMode);
            }
            ASSERT_EQ(eng.mpCur.mode, oldMode);

            // What a render does: the whole map between two frames.
            const uint32_t rng = RandomState();
            const EngineState saved = eng;
            eng.bMapsInBackground = false;
            ModeKeys(mode);
            ASSERT_EQ(eng.mpCur.mode, mode);
            const std::vector<uint8_t> rendersMap = Band();
            // Back to the frame before the key: the record (the maps' pointers swap back with it)
            // and the generator are all that the map is made from.
            eng = saved;
            SetRandomState(rng);
            Warp_MapChanged();

            eng.bMapsInBackground = true;
            ModeKeys(mode);
            EXPECT_EQ(eng.mpCur.mode, oldMode) << "the key stopped the frames to build the map";
            const int frames = FramesUntilMode(mode, oldMode);
            EXPECT_EQ(eng.mpCur.mode, mode) << "not applied within " << kFramesToApply << " frames";
            EXPECT_GE(frames, 1);
            EXPECT_TRUE(Band() == rendersMap) << "the map differs from the render's";
            EXPECT_FALSE(FX_Map_Background_Pending());
        }
    }
}

TEST_F(BackgroundMapTest, ANewKeyReplacesTheMapUnderWayAndTheSameKeyKeepsIt) {
    eng.bMapsInBackground = true;
    for (int f = 0; f < 3; ++f) RenderFrame();
    const int oldMode = eng.mpCur.mode;
    const int first = oldMode == 9 ? 10 : 9, second = oldMode == 16 ? 17 : 16;
    ModeKeys(first);
    ASSERT_TRUE(FX_Map_Background_Pending());
    Key('n');  // the map asked for is the one under way
    ModeKeys(second);
    EXPECT_EQ(eng.mpCur.mode, oldMode);
    FramesUntilMode(second, oldMode);
    EXPECT_EQ(eng.mpCur.mode, second);

    // A preset saved and loaded again: the load is built beside the frames as well.
    Key(']');
    Key('4');
    Key('2');
    ModeKeys(first);
    FramesUntilMode(first, second);
    ASSERT_EQ(eng.mpCur.mode, first);
    Key('[');
    Key('4');
    Key('2');
    EXPECT_EQ(eng.mpCur.mode, first);
    EXPECT_TRUE(FX_Map_Background_Pending());
    FramesUntilMode(second, first);
    EXPECT_EQ(eng.mpCur.mode, second);
}

TEST_F(BackgroundMapTest, TheTablesGoWhileAMapIsUnderWay) {
    eng.bMapsInBackground = true;
    RenderFrame();
    ModeKeys(eng.mpCur.mode == 6 ? 7 : 6);
    ASSERT_TRUE(FX_Map_Background_Pending());
    FX_Free_Buffers();  // the builder is stopped before its table is freed (ASan would tell)
    EXPECT_FALSE(FX_Map_Background_Pending());
    ASSERT_EQ(FX_Init(), 1);  // a fresh start builds its first map here and now
    EXPECT_FALSE(FX_Map_Background_Pending());
}

}  // namespace
