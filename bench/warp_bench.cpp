// SPDX-License-Identifier: GPL-3.0-or-later
// warp_bench.cpp -- the warp engines in nanoseconds per pixel on the modes' own maps, and the
// single-core memory bandwidth that bounds them; runs every benchmark of kyvel_bench and prints
// one table at the end (warp, presentation, forced map builds, whole frames and peers)
//
//   kyvel_bench [--table=FILE] [--peers=FILE] [benchmark options]
// --peers names a file of "name value" lines measured outside (whole frames per second of
// kyvel and of the peer visualisers, the seeds' first modes; see bench/run); they join the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench.h"
#include "config/settings.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/warp.h"
#include "platform/large_mem.h"
#include "sound/sound.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using Size = BenchSize;
const auto& kSizes = kBenchSizes;
// Zoom and rotation, a per-pixel zoom, a free-form flow field, and a wide-angle swirl.
const int kModes[] = {2, 7, 6, 24};
// kAVX2Narrow: the AVX2 engine with its 256-bit four-carry loop (32-bit), where the processor
// would run the 512-bit one.
constexpr WarpEngine kAVX2Narrow = kWarpEngineCount;
const WarpEngine kEngines[] = {kWarpReference, kWarpGenerated, kWarpPacked, kWarpSSE2,
                               kWarpAVX2,      kAVX2Narrow,    kWarpAVX512, kWarpAuto};

const char* BenchEngineName(WarpEngine e) { return e == kAVX2Narrow ? "avx2-256" : WarpEngineName(e); }

// ---- Memory bandwidth (one core) ----

constexpr size_t kBandwidthBytes = size_t(512) << 20;  // far beyond any cache

struct BandwidthBuffers {
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    BandwidthBuffers() {
        a = static_cast<uint8_t*>(std::aligned_alloc(64, kBandwidthBytes));
        b = static_cast<uint8_t*>(std::aligned_alloc(64, kBandwidthBytes));
        std::memset(a, 1, kBandwidthBytes);
        std::memset(b, 2, kBandwidthBytes);
    }
};
BandwidthBuffers& Buffers() {
    static BandwidthBuffers buf;
    return buf;
}

// Plain cached loads and stores, as the warp loops use them (no streaming stores).
__attribute__((target("avx2"))) uint64_t ReadAll(const uint8_t* a, size_t n) {
    __m256i s0 = _mm256_setzero_si256(), s1 = s0;
    for (size_t i = 0; i < n; i += 64) {
        s0 = _mm256_add_epi64(s0, _mm256_load_si256(reinterpret_cast<const __m256i*>(a + i)));
        s1 = _mm256_add_epi64(s1, _mm256_load_si256(reinterpret_cast<const __m256i*>(a + i + 32)));
    }
    s0 = _mm256_add_epi64(s0, s1);
    return static_cast<uint64_t>(_mm256_extract_epi64(s0, 0) + _mm256_extract_epi64(s0, 3));
}
__attribute__((target("avx2"))) void WriteAll(uint8_t* a, size_t n, int v) {
    const __m256i x = _mm256_set1_epi8(static_cast<char>(v));
    for (size_t i = 0; i < n; i += 64) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(a + i), x);
        _mm256_store_si256(reinterpret_cast<__m256i*>(a + i + 32), x);
    }
}
__attribute__((target("avx2"))) void CopyAll(uint8_t* d, const uint8_t* s, size_t n) {
    for (size_t i = 0; i < n; i += 64) {
        const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i*>(s + i + 32));
        _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), x);
        _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 32), y);
    }
}

void BM_MemRead(benchmark::State& st) {
    Buffers();  // filled before the clock starts
    for (auto _ : st) benchmark::DoNotOptimize(ReadAll(Buffers().a, kBandwidthBytes));
    st.counters["bytes"] = static_cast<double>(kBandwidthBytes);
}
void BM_MemWrite(benchmark::State& st) {
    Buffers();
    int v = 0;
    for (auto _ : st) {
        WriteAll(Buffers().b, kBandwidthBytes, ++v);
        benchmark::ClobberMemory();
    }
    st.counters["bytes"] = static_cast<double>(kBandwidthBytes);
}
void BM_MemCopy(benchmark::State& st) {
    Buffers();
    for (auto _ : st) {
        CopyAll(Buffers().b, Buffers().a, kBandwidthBytes);
        benchmark::ClobberMemory();
    }
    // Bytes moved: each byte read once and written once.
    st.counters["bytes"] = static_cast<double>(kBandwidthBytes * 2);
}

// ---- Warp maps of the modes, built by the engine itself ----

// A block from the program's own big-buffer allocator (2 MB-aligned, on huge pages where the
// kernel gives them), so the warps run on memory laid out as in the program.
class LargeBlock {
public:
    LargeBlock() = default;
    explicit LargeBlock(size_t n) : p_(static_cast<uint8_t*>(LargeMem_Obtain(n))), n_(p_ ? n : 0) {}
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(LargeBlock&& o) noexcept {
        std::swap(p_, o.p_);
        std::swap(n_, o.n_);
        return *this;
    }
    ~LargeBlock() { LargeMem_Release(p_); }
    uint8_t* data() const { return p_; }
    size_t size() const { return n_; }
    uint8_t* begin() const { return p_; }
    uint8_t* end() const { return p_ + n_; }

private:
    uint8_t* p_ = nullptr;
    size_t n_ = 0;
};

// The band of one mode's map at one size, kept for the 8-bit and the 32-bit frame.
struct ModeMap {
    int w = 0, h = 0, mode = 0, margin = 0;
    LargeBlock map8, map32;  // whole-frame tables plus the 1024-byte slack
};

// Builds the map of a mode at a size (32-bit frame) and derives the 8-bit one: the entries
// differ only in the advances, which count bytes (4 per pixel against 1).
std::unique_ptr<ModeMap> BuildModeMap(int w, int h, int mode) {
    settings.FXW = w;
    settings.FXH = h;
    settings.iDispBits = 32;
    settings.iVSizePercent = 100;
    ComputeFrameGeometry();
    engineSeed.bFixed = true;
    engineSeed.seed = 1;
    if (FX_Init() != 1) return nullptr;
    eng.mpNext.mode = mode;
    eng.y_map_pos = -1;
    eng.bFinishMapNow = true;
    FX_Apply_Mode(false, 0);
    auto m = std::make_unique<ModeMap>();
    m->w = w;
    m->h = h;
    m->mode = mode;
    m->margin = eng.iMarginRows;
    const size_t bytes = static_cast<size_t>(w) * h * 8;
    m->map32 = LargeBlock(bytes + 1024);
    m->map8 = LargeBlock(bytes + 1024);
    if (!m->map32.data() || !m->map8.data()) return nullptr;
    std::memcpy(m->map32.data(), eng.DATA_FX, bytes);
    std::memcpy(m->map8.data(), eng.DATA_FX, bytes);
    for (int i = eng.iBandStartPixel; i < eng.iBandStartPixel + eng.iBandPixels; ++i) {
        int32_t adv;
        std::memcpy(&adv, m->map8.data() + 8 * static_cast<size_t>(i) + 4, 4);
        adv /= 4;
        std::memcpy(m->map8.data() + 8 * static_cast<size_t>(i) + 4, &adv, 4);
    }
    FX_Free_Buffers();
    return m;
}

// Every map is built once, before the clock starts, and kept: the passes below come back to
// each of them.
const ModeMap* MapFor(int w, int h, int mode) {
    static std::map<std::tuple<int, int, int>, std::unique_ptr<ModeMap>> maps;
    auto& m = maps[{w, h, mode}];
    if (!m) m = BuildModeMap(w, h, mode);
    return m.get();
}

struct Images {
    LargeBlock src, dst;
};
Images& ImagesFor(size_t bytes) {
    static std::map<size_t, Images> images;
    Images& im = images[bytes];
    if (im.src.size() != bytes) {
        im.src = LargeBlock(bytes);
        im.dst = LargeBlock(bytes);
        uint32_t x = 12345;
        for (uint8_t& b : im.src) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 24);
        }
    }
    return im;
}

void BM_Warp(benchmark::State& st, WarpEngine engine, int bits, int w, int h, int mode) {
    const bool narrow = engine == kAVX2Narrow;
    if (narrow) engine = kWarpAVX2;
    const WarpCarry carry = bits == 8 ? kCarryBand : kCarryLanes;
    // The generated 32-bit loop is the engine without packed integers.
    const WarpCarry rule = engine == kWarpGenerated && bits != 8 ? kCarryChannels : carry;
    if (!Warp_EngineAvailable(engine, rule)) {
        st.SkipWithError("not available on this processor");
        return;
    }
    const ModeMap* m = MapFor(w, h, mode);  // built before the clock starts
    if (!m) {
        st.SkipWithError("out of memory");
        return;
    }
    const int B = bits == 8 ? 1 : 4;
    Images& im = ImagesFor(static_cast<size_t>(w) * h * B);
    WarpJob job;
    job.src = im.src.data();
    job.dst = im.dst.data();
    job.map = bits == 8 ? m->map8.data() : m->map32.data();
    job.fxw = w;
    job.bandStartPixel = w * m->margin;
    job.bandPixels = w * (h - 2 * m->margin);
    job.shift = 0;
    job.carry = rule;
    job.srcBytes = im.src.size();
    job.scattered = Warp_MapScattered(job.map, w, B, job.bandStartPixel, job.bandPixels);
    Warp_AVX2UseWide(!narrow);
    for (auto _ : st) {
        Warp_Run(engine, job);
        benchmark::ClobberMemory();
    }
    Warp_AVX2UseWide(true);
    st.counters["px"] = job.bandPixels;
}

// The default engine with the band split between this thread and the frame's second one as the
// program splits it (by carry sums, the split following the two threads' times from warp to
// warp): wall time, and the CPU time of both threads.
void BM_WarpSplit(benchmark::State& st, int bits, int w, int h, int mode) {
    const WarpCarry carry = bits == 8 ? kCarryBand : kCarryLanes;
    const WarpEngine engine = Warp_DefaultEngine(carry);
    if (!Warp_HasRangeForm(engine)) {
        st.SkipWithError("the default engine has no range form here");
        return;
    }
    const ModeMap* m = MapFor(w, h, mode);
    if (!m) {
        st.SkipWithError("out of memory");
        return;
    }
    const int B = bits == 8 ? 1 : 4;
    Images& im = ImagesFor(static_cast<size_t>(w) * h * B);
    WarpJob job;
    job.src = im.src.data();
    job.dst = im.dst.data();
    job.map = bits == 8 ? m->map8.data() : m->map32.data();
    job.fxw = w;
    job.bandStartPixel = w * m->margin;
    job.bandPixels = w * (h - 2 * m->margin);
    job.carry = carry;
    job.srcBytes = im.src.size();
    job.scattered = Warp_MapScattered(job.map, w, B, job.bandStartPixel, job.bandPixels);
    WarpSums sums;
    if (!WarpSums_Fit(sums, job, 1, WarpSums_FirstSplit(job, sums))) {
        WarpSums_Release(sums);
        st.SkipWithError("the map has a tap outside the source");
        return;
    }
    int next = 0;
    for (auto _ : st) {
        WarpSumsTimes t;
        Warp_SplitAtSums(engine, job, sums, true, &t, next);
        next = WarpSums_NextSplit(sums, job, t);
        benchmark::ClobberMemory();
    }
    WarpSums_Release(sums);
    st.counters["px"] = job.bandPixels;
}

std::string SplitName(int bits, const BenchSize& s, int mode) {
    return "warp2/" + std::to_string(bits) + "bit/" + std::to_string(s.w) + "x" + std::to_string(s.h) +
           "/mode" + std::to_string(mode);
}

// ---- The table ----

struct Collector : benchmark::ConsoleReporter {
    std::map<std::string, double> nsPerIter;      // CPU time per iteration
    std::map<std::string, double> realNsPerIter;  // wall time per iteration
    std::map<std::string, double> bestRealNs;     // the fastest wall time of any pass
    std::map<std::string, double> bytesPerSec;
    std::map<std::string, double> pixels;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // The fastest of the repetitions: the machine may be shared, and interference only
            // ever makes a run slower.
            if (r.error_occurred || r.iterations == 0) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "min") continue;
            std::string name = r.run_name.function_name;
            const double toNs = r.time_unit == benchmark::kMillisecond   ? 1e6
                                : r.time_unit == benchmark::kMicrosecond ? 1e3
                                                                         : 1.0;
            // A benchmark registered in several passes keeps its fastest pass.
            const double cpu = r.GetAdjustedCPUTime() * toNs;
            const double real = r.GetAdjustedRealTime() * toNs;
            auto best = bestRealNs.find(name);
            if (best == bestRealNs.end() || real < best->second) bestRealNs[name] = real;
            auto old = nsPerIter.find(name);
            if (old != nsPerIter.end() && old->second <= cpu) continue;
            nsPerIter[name] = cpu;
            realNsPerIter[name] = r.GetAdjustedRealTime() * toNs;
            auto it = r.counters.find("bytes");
            if (it != r.counters.end()) bytesPerSec[name] = it->second / nsPerIter[name] * 1e9;
            auto px = r.counters.find("px");
            if (px != r.counters.end()) pixels[name] = px->second;
        }
    }
};

std::string SizeName(const Size& s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

std::string WarpName(WarpEngine e, int bits, const Size& s, int mode) {
    std::ostringstream o;
    o << "warp/" << BenchEngineName(e) << "/" << bits << "bit/" << s.w << "x" << s.h << "/mode" << mode;
    return o.str();
}

// Geometric mean of the ns per pixel over the modes; 0 when nothing was measured.
double NsPerPixel(const Collector& c, WarpEngine e, int bits, const Size& s, int onlyMode = 0) {
    double logSum = 0;
    int n = 0;
    for (int mode : kModes) {
        if (onlyMode && mode != onlyMode) continue;
        const std::string name = WarpName(e, bits, s, mode);
        auto t = c.nsPerIter.find(name);
        auto px = c.pixels.find(name);
        if (t == c.nsPerIter.end() || px == c.pixels.end() || px->second <= 0) continue;
        logSum += std::log(t->second / px->second);
        ++n;
    }
    return n ? std::exp(logSum / n) : 0.0;
}

std::map<std::string, double> ReadPeers(const std::string& path) {
    std::map<std::string, double> v;
    std::ifstream in(path);
    std::string name;
    double x;
    while (in >> name >> x) v[name] = x;
    return v;
}

void PrintTable(const Collector& c, const std::map<std::string, double>& peers, FILE* out) {
    auto gbs = [&](const char* n) {
        auto it = c.bytesPerSec.find(n);
        return it == c.bytesPerSec.end() ? 0.0 : it->second / 1e9;
    };
    const double rd = gbs("mem/read"), wr = gbs("mem/write"), cp = gbs("mem/copy");
    // The warp's least traffic per pixel, as counted for the floor: the 8-byte map entry and the
    // four source pixels read, the destination pixel written.
    auto floorNs = [&](int bits) {
        const double B = bits == 8 ? 1 : 4;
        return rd > 0 && wr > 0 ? (8 + 4 * B) / rd + B / wr : 0.0;
    };
    // The traffic that cannot be avoided: neighbouring pixels share their taps, so each source
    // pixel comes from memory about once; the 8-byte entry and one source pixel read, one
    // destination pixel written.
    auto trueFloorNs = [&](int bits) {
        const double B = bits == 8 ? 1 : 4;
        return rd > 0 && wr > 0 ? (8 + B) / rd + B / wr : 0.0;
    };
    std::fprintf(out, "\nKyvel benchmark (one core; the map builds use both)\n");
    std::fprintf(out, "memory bandwidth: read %.1f GB/s, write %.1f GB/s, copy %.1f GB/s\n", rd, wr, cp);
    std::fprintf(out,
                 "tap floor per pixel (8-byte entry + 4 source pixels read, 1 pixel written): "
                 "8-bit %.3f ns, 32-bit %.3f ns\n",
                 floorNs(8), floorNs(32));
    std::fprintf(out,
                 "true floor per pixel (8-byte entry + 1 source pixel read, 1 pixel written): "
                 "8-bit %.3f ns, 32-bit %.3f ns\n",
                 trueFloorNs(8), trueFloorNs(32));
    std::fprintf(out,
                 "cells: ns per pixel (times the tap floor / times the true floor), geometric "
                 "mean over modes");
    for (int m : kModes) std::fprintf(out, " %d", m);
    std::fprintf(out, "\n\n%-26s", "warp engine");
    for (const Size& s : kSizes) std::fprintf(out, " %24s", SizeName(s).c_str());
    std::fprintf(out, "\n");
    auto row = [&](const std::string& label, WarpEngine e, int bits, int mode) {
        // An engine with no form for this depth (the packed loop in 8 bits) has no row.
        bool any = false;
        for (const Size& s : kSizes) any = any || NsPerPixel(c, e, bits, s, mode) > 0;
        if (!any) return;
        std::fprintf(out, "%-26s", label.c_str());
        for (const Size& s : kSizes) {
            const double ns = NsPerPixel(c, e, bits, s, mode);
            if (ns <= 0) {
                std::fprintf(out, " %24s", "-");
            } else {
                char cell[64];
                std::snprintf(cell, sizeof cell, "%.3f (%.2fx / %.2fx)", ns, ns / floorNs(bits),
                              ns / trueFloorNs(bits));
                std::fprintf(out, " %24s", cell);
            }
        }
        std::fprintf(out, "\n");
    };
    for (int bits : {8, 32}) {
        for (WarpEngine e : kEngines) {
            std::string label = std::to_string(bits) + "-bit " + BenchEngineName(e);
            if (e == kAVX2Narrow) label = std::to_string(bits) + "-bit avx2, 256-bit loop";
            if (e == kWarpAuto)
                label = std::to_string(bits) + "-bit default (" +
                        WarpEngineName(Warp_DefaultEngine(bits == 8 ? kCarryBand : kCarryLanes)) + ")";
            if (e == kWarpGenerated && bits == 32) label += " (1 carry)";
            row(label, e, bits, 0);
        }
        for (int mode : kModes) row("  default, mode " + std::to_string(mode), kWarpAuto, bits, mode);
    }

    // The default engine on two threads: wall time per pixel against the one-thread default,
    // and the CPU time of both threads against the one thread's.
    auto splitNs = [&](int bits, const Size& s, bool wall) {
        double logSum = 0;
        int n = 0;
        for (int mode : kModes) {
            const std::string name = SplitName(bits, s, mode);
            const auto& times = wall ? c.bestRealNs : c.nsPerIter;
            auto t = times.find(name);
            auto px = c.pixels.find(name);
            if (t == times.end() || px == c.pixels.end() || px->second <= 0) continue;
            logSum += std::log(t->second / px->second);
            ++n;
        }
        return n ? std::exp(logSum / n) : 0.0;
    };
    std::fprintf(out,
                 "\nthe default engine on two threads (split by carry sums): wall ns per pixel "
                 "(speed-up over one thread / times the true floor); CPU of both threads (times one "
                 "thread's)\n");
    for (int bits : {8, 32}) {
        for (int wall : {1, 0}) {
            std::fprintf(out, "%-26s",
                         (std::to_string(bits) + "-bit two threads, " + (wall ? "wall" : "CPU")).c_str());
            for (const Size& s : kSizes) {
                const double ns = splitNs(bits, s, wall), one = NsPerPixel(c, kWarpAuto, bits, s);
                char cell[64] = "-";
                if (ns > 0 && one > 0 && wall)
                    std::snprintf(cell, sizeof cell, "%.3f (%.2fx / %.2fx)", ns, one / ns,
                                  ns / trueFloorNs(bits));
                else if (ns > 0 && one > 0)
                    std::snprintf(cell, sizeof cell, "%.3f (%.2fx)", ns, ns / one);
                std::fprintf(out, " %24s", cell);
            }
            std::fprintf(out, "\n");
        }
    }
    auto header = [&](const char* title) {
        std::fprintf(out, "\n%-26s", title);
        for (const Size& s : kSizes) std::fprintf(out, " %24s", SizeName(s).c_str());
        std::fprintf(out, "\n");
    };
    auto cellText = [&](const char* text) { std::fprintf(out, " %24s", text); };

    // Presentation: the band converted from the working picture onto the surface.
    std::fprintf(out, "\npresentation onto the headless surface: ms per frame (ns per band pixel)");
    header("presentation");
    for (int bits : kPresentDepths) {
        std::fprintf(out, "%-26s", (std::to_string(bits) + "-bit").c_str());
        for (const Size& s : kSizes) {
            const std::string name = "present/" + std::to_string(bits) + "bit/" + SizeName(s);
            auto t = c.nsPerIter.find(name);
            auto px = c.pixels.find(name);
            if (t == c.nsPerIter.end() || px == c.pixels.end() || px->second <= 0) {
                cellText("-");
                continue;
            }
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.3f (%.3f)", t->second / 1e6, t->second / px->second);
            cellText(cell);
        }
        std::fprintf(out, "\n");
    }

    // Forced whole-map builds, spread over the cores: wall time.
    std::fprintf(out,
                 "\nforced full map build (32-bit frame): ms of wall time, both cores; "
                 "modes 1 to %d\n",
                 kNumModes);
    header("map build");
    struct MapStats {
        double meanWall = 0, meanCpu = 0, worstWall = 0;
        int worstMode = 0, n = 0;
    };
    auto mapStats = [&](const Size& s) {
        MapStats m;
        for (int mode = 1; mode <= kNumModes; ++mode) {
            const std::string name = "mapbuild/" + SizeName(s) + "/mode" + std::to_string(mode);
            auto wall = c.realNsPerIter.find(name);
            auto cpu = c.nsPerIter.find(name);
            if (wall == c.realNsPerIter.end() || cpu == c.nsPerIter.end()) continue;
            m.meanWall += wall->second / 1e6;
            m.meanCpu += cpu->second / 1e6;
            if (wall->second / 1e6 > m.worstWall) {
                m.worstWall = wall->second / 1e6;
                m.worstMode = mode;
            }
            ++m.n;
        }
        if (m.n) m.meanWall /= m.n, m.meanCpu /= m.n;
        return m;
    };
    const char* mapRows[] = {"mean over the modes", "slowest mode", "CPU of both threads, mean"};
    for (int r = 0; r < 3; ++r) {
        std::fprintf(out, "%-26s", mapRows[r]);
        for (const Size& s : kSizes) {
            const MapStats m = mapStats(s);
            char cell[64] = "-";
            if (m.n && r == 0) std::snprintf(cell, sizeof cell, "%.1f", m.meanWall);
            if (m.n && r == 1) std::snprintf(cell, sizeof cell, "%.1f (mode %d)", m.worstWall, m.worstMode);
            if (m.n && r == 2) std::snprintf(cell, sizeof cell, "%.1f", m.meanCpu);
            cellText(cell);
        }
        std::fprintf(out, "\n");
    }

    // The window without a graphics card (bench/run's own Xvfb).
    {
        auto wall = c.bestRealNs.find("window/640x480/1920x1080");
        auto cpu = c.nsPerIter.find("window/640x480/1920x1080");
        std::fprintf(out,
                     "\n640 x 480 32-bit frame presented and flipped into a 1920 x 1080 window (SDL, "
                     "Xvfb): ");
        if (wall == c.bestRealNs.end() || cpu == c.nsPerIter.end() || wall->second <= 0)
            std::fprintf(out, "not measured (no Xvfb or no SDL)\n");
        else
            std::fprintf(out,
                         "%.2f ms a frame (%.0f frames per second), %.2f ms of CPU (%.0f %% of a "
                         "core at 60 frames per second)\n",
                         wall->second / 1e6, 1e9 / wall->second, cpu->second / 1e6, cpu->second * 60 / 1e7);
    }

    // Whole frames on one and on two threads, measured by bench/run (wall time of the same runs).
    auto peer = [&](const std::string& k) {
        auto it = peers.find(k);
        return it == peers.end() ? 0.0 : it->second;
    };
    std::fprintf(out,
                 "\nwhole frames, --threads=1 and --threads=2 in the same run (frames per second of wall "
                 "time)\n");
    for (const char* size : {"1920x1080", "3840x2160", "7680x4320"}) {
        const double one = peer(std::string("wall1-32@") + size), two = peer(std::string("wall2-32@") + size);
        if (one > 0 && two > 0)
            std::fprintf(out, "  %-10s 32-bit: one thread %.1f, two threads %.1f (%.2fx)\n", size, one, two,
                         two / one);
    }
    {
        const double one = peer("cpu1-32@1920x1080"), two = peer("cpu2-32@1920x1080");
        if (one > 0 && two > 0)
            std::fprintf(out,
                         "  CPU time per 1920x1080 32-bit frame: one thread %.2f ms, both threads together "
                         "%.2f ms (%+.1f %%)\n",
                         one, two, (two / one - 1) * 100);
        const double autoMs = peer("display-auto@1920x1080"), oneMs = peer("display-1@1920x1080"),
                     twoMs = peer("display-2@1920x1080");
        if (autoMs > 0 && oneMs > 0 && twoMs > 0)
            std::fprintf(
                out,
                "  kyvel in a 1920x1080 window (Xvfb) with a 1920x1080 32-bit frame at 60 frames per "
                "second, CPU a second: threads of its choosing %.0f ms, --threads=1 %.0f ms, "
                "--threads=2 %.0f ms\n",
                autoMs, oneMs, twoMs);
        const double rss = peer("rss2-32@7680x4320"), need = peer("need-32@7680x4320");
        if (rss > 0 && need > 0)
            std::fprintf(out,
                         "  resident at 7680x4320 32-bit on two threads: %.0f MB at most; its pictures, maps "
                         "and surfaces %.0f MB (%+.1f %%)\n",
                         rss / 1024, need / 1024, (rss / need - 1) * 100);
    }

    // Whole frames and peers, measured by bench/run outside this program.
    std::map<long, int> seedModes;  // seed of a whole-frame run -> the mode it showed
    for (const auto& [name, value] : peers)
        if (name.rfind("kyvel-seed", 0) == 0)
            seedModes[std::strtol(name.c_str() + 10, nullptr, 10)] = static_cast<int>(value);
    std::fprintf(out,
                 "\nframes per second of CPU time; the peers' ratio is kyvel's 32-bit "
                 "frame rate over theirs\n");
    if (!seedModes.empty()) {
        std::fprintf(out, "kyvel whole frames over the seeds (mode on screen):");
        for (const auto& [seed, mode] : seedModes) std::fprintf(out, " %ld (%d)", seed, mode);
        std::fprintf(out, "\n");
    }
    header("frames per second");
    const char* rows[][2] = {{"kyvel-32", "kyvel whole frame 32-bit"},
                             {"kyvel-8", "kyvel whole frame 8-bit"},
                             {"goom", "GStreamer goom"},
                             {"infinite", "GStreamer infinite"},
                             {"infinite-lv", "infinite without GStreamer"}};
    for (auto& r : rows) {
        std::fprintf(out, "%-26s", r[1]);
        for (const Size& s : kSizes) {
            auto it = peers.find(std::string(r[0]) + "@" + SizeName(s));
            char cell[64] = "not measured";
            if (it != peers.end()) {
                auto ky = peers.find("kyvel-32@" + SizeName(s));
                if (std::string(r[0]).rfind("kyvel", 0) == 0 || ky == peers.end())
                    std::snprintf(cell, sizeof cell, "%.1f", it->second);
                else
                    std::snprintf(cell, sizeof cell, "%.1f (kyvel %.1fx)", it->second,
                                  ky->second / it->second);
            }
            cellText(cell);
        }
        std::fprintf(out, "\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string tablePath, peersPath;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--table=", 8) == 0)
            tablePath = argv[i] + 8;
        else if (std::strncmp(argv[i], "--peers=", 8) == 0)
            peersPath = argv[i] + 8;
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());

    auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    using Bench = void (*)(benchmark::State&);
    const std::pair<const char*, Bench> memory[] = {
        {"mem/read", BM_MemRead}, {"mem/write", BM_MemWrite}, {"mem/copy", BM_MemCopy}};
    // The bandwidth and the warp engines are measured in passes, one after the other, and
    // each keeps its fastest: other work on a shared machine slows it down for seconds at a
    // time, and a floor measured in one spell would not match warps measured in another.
    const int passes = 3;
    for (int pass = 0; pass < passes; ++pass) {
        for (auto [name, fn] : memory)
            benchmark::RegisterBenchmark(name, fn)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5)
                ->Repetitions(2)
                ->ComputeStatistics("min", fastest, benchmark::StatisticUnit::kTime)
                ->ReportAggregatesOnly(true);
        for (const Size& s : kSizes)
            for (int mode : kModes)
                for (int bits : {8, 32})
                    for (WarpEngine e : kEngines)
                        if (e != kAVX2Narrow || bits == 32)
                            benchmark::RegisterBenchmark(WarpName(e, bits, s, mode).c_str(), BM_Warp, e, bits,
                                                         s.w, s.h, mode)
                                ->Unit(benchmark::kMicrosecond)
                                ->MinTime(0.1)
                                ->Repetitions(1);
        for (const Size& s : kSizes)
            for (int mode : kModes)
                for (int bits : {8, 32})
                    benchmark::RegisterBenchmark(SplitName(bits, s, mode).c_str(), BM_WarpSplit, bits, s.w,
                                                 s.h, mode)
                        ->Unit(benchmark::kMicrosecond)
                        ->MinTime(0.1)
                        ->UseRealTime()
                        ->MeasureProcessCPUTime()
                        ->Repetitions(1);
    }

    RegisterPresentBenchmarks();
    RegisterMapBuildBenchmarks();
    RegisterWindowBenchmarks();

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const auto peers = peersPath.empty() ? std::map<std::string, double>{} : ReadPeers(peersPath);
    PrintTable(collector, peers, stdout);
    if (!tablePath.empty()) {
        if (FILE* f = std::fopen(tablePath.c_str(), "w")) {
            PrintTable(collector, peers, f);
            std::fclose(f);
        }
    }
    benchmark::Shutdown();
    return 0;
}
