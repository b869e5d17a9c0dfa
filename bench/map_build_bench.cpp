// SPDX-License-Identifier: GPL-3.0-or-later
// map_build_bench.cpp -- forced whole-map builds (start-up, mode keys, presets) per mode and
// frame size: the time from the call to the applied map
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench.h"
#include "config/settings.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "sound/sound.h"
#include "test_world.h"

namespace {

void BM_ForcedMapBuild(benchmark::State& st, int mode, int w, int h) {
    testworld::Fresh();
    testworld::FixSeed(1);
    testworld::SetFrame(w, h, 32);
    if (!FX_Init()) {
        st.SkipWithError("FX_Init failed");
        return;
    }
    for (auto _ : st) {
        eng.mpNext.mode = mode;
        eng.y_map_pos = -1;
        eng.bFinishMapNow = true;
        FX_Apply_Mode(false, 0);
        benchmark::DoNotOptimize(eng.DATA_FX);
    }
    st.counters["px"] = eng.iBandPixels;
    FX_Free_Buffers();
}

}  // namespace

void RegisterMapBuildBenchmarks() {
    auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    for (const BenchSize& s : kBenchSizes)
        for (int mode = 1; mode <= kNumModes; ++mode) {
            const std::string name = "mapbuild/" + std::to_string(s.w) + "x" + std::to_string(s.h) + "/mode" +
                                     std::to_string(mode);
            // Wall time, with the CPU time of every thread: whole maps are spread over the cores.
            benchmark::RegisterBenchmark(name.c_str(), BM_ForcedMapBuild, mode, s.w, s.h)
                ->MeasureProcessCPUTime()
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.1)
                ->Repetitions(3)
                ->ComputeStatistics("min", fastest, benchmark::StatisticUnit::kTime)
                ->ReportAggregatesOnly(true);
        }
}
