// SPDX-License-Identifier: GPL-3.0-or-later
// window_bench.cpp -- the frame shown in a desktop-sized window through the SDL backend, where
// the X server draws without a graphics card (bench/run starts Xvfb for it): presentation onto
// the back surface, then the flip that scales it into the window
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "config/settings.h"
#include "display/display.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/map_builder.h"
#include "platform/display.h"
#include "shell/shell.h"
#include "test_world.h"

namespace {

void BM_Window(benchmark::State& st, int w, int h, int winW, int winH) {
    testworld::Fresh();
    testworld::SetFrame(w, h, 32);
    FX_Fill_Channel_Tables();
    eng.bMMX = DetectMMX();
    eng.bScreenLocked = true;  // no map step
    disp.iClearEdgeFrames = 0;
    fx.iFrameCount = 1000;
    std::vector<uint8_t> vs(static_cast<size_t>(w) * h * 4);
    uint32_t x = 12345;
    for (auto& b : vs) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    eng.VS1 = vs.data();
    // A borderless window of the desktop's size, as the full-screen run makes it.
    if (!Disp_SelectBackend("sdl") || !Disp_CreateWindow(false, winW, winH) ||
        !Disp_CreateSurfaces(w, h, 32, false)) {
        st.SkipWithError("no SDL window (no X server?)");
    } else {
        for (auto _ : st) {
            Merge_All_VS_To_Backbuffer();
            if (!Disp_Flip()) Disp_Restore(kSurfPrimary);
            ++vs[static_cast<size_t>(w) * (h / 2) * 4];  // a picture that changes
        }
    }
    Disp_Release();
    eng.VS1 = nullptr;
    eng.bScreenLocked = false;
}

}  // namespace

void RegisterWindowBenchmarks() {
    // Only where bench/run has started an X server for it.
    if (!std::getenv("KYVEL_BENCH_WINDOW")) return;
    auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    benchmark::RegisterBenchmark("window/640x480/1920x1080", BM_Window, 640, 480, 1920, 1080)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Repetitions(3)
        ->ComputeStatistics("min", fastest, benchmark::StatisticUnit::kTime)
        ->ReportAggregatesOnly(true);
}
