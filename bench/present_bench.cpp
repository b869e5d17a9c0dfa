// SPDX-License-Identifier: GPL-3.0-or-later
// present_bench.cpp -- the frame's picture presented onto the headless back surface by
// Merge_All_VS_To_Backbuffer, per depth and frame size, without a window
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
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

void BM_Present(benchmark::State& st, int bits, int w, int h) {
    testworld::Fresh();
    settings.Z_16bit555 = 0;  // 16-bit frames in 5-6-5
    testworld::SetFrame(w, h, bits);
    FX_Fill_Channel_Tables();
    eng.bMMX = DetectMMX();  // the path the program takes on this processor
    // The map step that shares the lock is measured with the map builds, not here.
    eng.bScreenLocked = true;
    // Past the first frames: no clearing of the whole surface, no start-up log lines.
    disp.iClearEdgeFrames = 0;
    fx.iFrameCount = 1000;

    std::vector<uint8_t> vs(static_cast<size_t>(w) * h * BytesPerPixel());
    uint32_t x = 12345;
    for (auto& b : vs) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    eng.VS1 = vs.data();
    if (!Disp_SelectBackend("headless") || !Disp_CreateWindow(false, w, h) ||
        !Disp_SetMode(w, h, bits, false) || !Disp_CreateSurfaces(w, h, bits, false)) {
        st.SkipWithError("no headless surfaces");
    } else {
        for (auto _ : st) {
            Merge_All_VS_To_Backbuffer();
            benchmark::ClobberMemory();
        }
        st.counters["px"] = eng.iBandPixels;
    }
    Disp_Release();
    eng.VS1 = nullptr;
    eng.bScreenLocked = false;
}

}  // namespace

void RegisterPresentBenchmarks() {
    auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    for (const BenchSize& s : kBenchSizes)
        for (int bits : kPresentDepths) {
            const std::string name =
                "present/" + std::to_string(bits) + "bit/" + std::to_string(s.w) + "x" + std::to_string(s.h);
            benchmark::RegisterBenchmark(name.c_str(), BM_Present, bits, s.w, s.h)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.1)
                ->Repetitions(3)
                ->ComputeStatistics("min", fastest, benchmark::StatisticUnit::kTime)
                ->ReportAggregatesOnly(true);
        }
}
