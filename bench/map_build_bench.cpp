// map_build_bench.cpp -- forced whole-map builds (start-up, mode keys, presets) per mode and
// frame size: the time from the call to the applied map
#include <benchmark/benchmark.h>

#include "config/settings.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "sound/sound.h"

namespace {

void BM_ForcedMapBuild(benchmark::State& st) {
    const int mode = static_cast<int>(st.range(0));
    ResetSettings();
    ResetEngine();
    ResetEffects();
    ResetSound();
    engineSeed.bFixed = true;
    engineSeed.seed = 1;
    settings.FXW = static_cast<int>(st.range(1));
    settings.FXH = static_cast<int>(st.range(2));
    settings.iDispBits = 32;
    ComputeFrameGeometry();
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
    st.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(eng.iBandPixels), benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
    FX_Free_Buffers();
}

void ModesAndSizes(benchmark::internal::Benchmark* b) {
    for (int mode = 1; mode <= kNumModes; ++mode) {
        b->Args({mode, 640, 480});
        b->Args({mode, 1920, 1080});
    }
}

}  // namespace

// Wall time, with the CPU time of every thread: whole maps are spread over the cores.
BENCHMARK(BM_ForcedMapBuild)
    ->Apply(ModesAndSizes)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
