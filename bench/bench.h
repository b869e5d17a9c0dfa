// SPDX-License-Identifier: GPL-3.0-or-later
// bench.h -- what the benchmark files share: the frame sizes of the table and the
// registration of each file's benchmarks (called from warp_bench.cpp's main, in table order)
#pragma once

struct BenchSize {
    int w, h;
};
inline constexpr BenchSize kBenchSizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};
inline constexpr int kPresentDepths[] = {8, 16, 24, 32};

// Forced whole-map builds of every mode at every size, named "mapbuild/WxH/modeN" (wall time
// and the CPU time of all threads, in milliseconds).
void RegisterMapBuildBenchmarks();

// Presentation of a frame's picture onto the headless back surface at every depth and size,
// named "present/Nbit/WxH" (CPU time).
void RegisterPresentBenchmarks();

// The 640 x 480 frame presented and flipped into a 1920 x 1080 window through the SDL backend,
// named "window/640x480/1920x1080" (wall time and the process's CPU time); registered only
// when KYVEL_BENCH_WINDOW is set (bench/run sets it with an X server of its own).
void RegisterWindowBenchmarks();
