// SPDX-License-Identifier: GPL-3.0-or-later
// warp.cpp -- FX_Warp_Frame: sets the engine variables, chooses the carry rule and the engine
// for the frame, and runs it over the band of the destination; and which maps are scattered
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "core/settings.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/warp.h"
#include "sound/sound.h"

WarpGenVars warpVars;

namespace {
// Indexed by WarpEngine.
const char* const kEngineNames[kWarpEngineCount] = {"auto", "reference", "generated", "packed",
                                                    "sse2", "avx2",      "avx512"};
// Where the pieces of the map in use begin, kept until the map changes.
struct WarpSplitMap {
    const uint8_t* map = nullptr;
    uint64_t serial = 0;
    int fxw = 0, bandStart = 0, bandPixels = 0;
    std::vector<WarpCut> cuts;
};
WarpSplitMap splitMap;
// The weight image of the map in use for the split by carry sums, and the split the last
// frame's times asked for (0: none yet).
WarpSums sums;
int sumsWanted = 0;
uint64_t mapSerial = 1;  // never reset, so no later map matches a remembered one by chance

// The image of the map being built (made beside its slices) and the split it is made for.
WarpSums nextSums;
WarpJob nextJob;  // its geometry, taken at the map's start (the builder reads no more)
int nextTarget = 0;
bool bNextSums = false;  // nextSums belongs to the map being built now

// The job of the frame's warp through map (no pictures: the image needs only the map's
// geometry, the carry rule and the shift). False where the frame would not be split by sums.
bool FrameJob(const uint8_t* map, WarpJob* job, WarpEngine* e) {
    job->map = map;
    job->fxw = settings.FXW;
    job->bandStartPixel = eng.iBandStartPixel;
    job->bandPixels = eng.iBandPixels;
    job->shift = snd.iShiftOffset;
    Warp_Choose(settings.iDispBits, eng.bMMX, eng.iWarpEngine, e, &job->carry);
    job->srcBytes = static_cast<size_t>(settings.FXW) * settings.FXH * WarpBytesPerPixel(job->carry);
    job->scattered = eng.bMapScattered;
    if (*e == kWarpAuto) *e = Warp_DefaultEngine(job->carry);
    return map && eng.iBandPixels > 0 && Warp_HasRangeForm(*e) && job->bandPixels >= kWarpSplitMinPixels;
}

}  // namespace

void Warp_MapChanged() {
    ++mapSerial;
    // The map just applied had its image made beside its slices: it becomes the frame's.
    if (!bNextSums) return;
    bNextSums = false;
    WarpJob job;
    WarpEngine e;
    if (!FrameJob(eng.DATA_FX, &job, &e) || !nextSums.usable || nextSums.map != job.map ||
        nextSums.split != nextTarget || nextSums.bandStart != job.bandStartPixel ||
        nextSums.bandPixels != job.bandPixels || nextSums.fxw != job.fxw ||
        nextSums.bpp != WarpBytesPerPixel(job.carry))
        return;
    std::swap(sums, nextSums);
    sums.serial = mapSerial;
    sumsWanted = 0;
}

void Warp_NextMapBegin(const uint8_t* table) {
    bNextSums = false;
    // Made where frames may go on two threads: a second core, or two threads asked for.
    static const bool bSecondCore = std::thread::hardware_concurrency() >= 2;
    if (!bSecondCore && eng.iFrameThreads < 2) return;
    WarpEngine e;
    if (!FrameJob(table, &nextJob, &e)) return;
    // The share the map in use settled on.
    nextTarget = WarpSums_FirstSplit(nextJob, sums);
    bNextSums = WarpSums_Begin(nextSums, nextJob, 0, nextTarget);
}

void Warp_NextMapBuilt(const uint8_t* table, int end) {
    if (!bNextSums) return;
    if (table != nextJob.map) {
        bNextSums = false;
        return;
    }
    bNextSums = WarpSums_Grow(nextSums, nextJob, nextTarget, end - nextJob.bandStartPixel);
}

void Warp_NextMapForget() { bNextSums = false; }

int WarpEngineFromName(const std::string& name) {
    for (int i = 0; i < kWarpEngineCount; ++i)
        if (name == kEngineNames[i]) return i;
    return -1;
}

const char* WarpEngineName(int engine) {
    return engine >= 0 && engine < kWarpEngineCount ? kEngineNames[engine] : "?";
}

bool Warp_EngineAvailable(WarpEngine e, WarpCarry c) {
    switch (e) {
        case kWarpAuto:
        case kWarpReference: return true;
        case kWarpGenerated: return c != kCarryLanes && Warp_GeneratedSupported();
        case kWarpPacked: return c == kCarryLanes && Warp_PackedSupported();
        case kWarpSSE2: return Warp_SSE2Supported();
        case kWarpAVX2: return Warp_AVX2Supported();
        case kWarpAVX512: return Warp_AVX512Supported();
        default: return false;
    }
}

WarpEngine Warp_DefaultEngine(WarpCarry c) {
    // Fastest first, as bench/ measured them on a processor that has all of them (see
    // bench/README.md): the 256-bit loops in both depths. The 512-bit loops assemble their
    // taps with more work and win only on the smoothest maps.
    static const WarpEngine kPreference8[] = {kWarpAVX2, kWarpSSE2, kWarpAVX512};
    static const WarpEngine kPreference32[] = {kWarpAVX2, kWarpAVX512, kWarpSSE2};
    for (WarpEngine e : c == kCarryBand ? kPreference8 : kPreference32)
        if (Warp_EngineAvailable(e, c)) return e;
    return kWarpReference;
}

bool Warp_TryRun(WarpEngine e, const WarpJob& job) {
    if (e == kWarpAuto) e = Warp_DefaultEngine(job.carry);
    if (job.bandPixels <= 0) return true;
    switch (e) {
        case kWarpReference: Warp_Reference(job); return true;
        case kWarpGenerated: return Warp_Generated(job);
        case kWarpPacked: return Warp_Packed(job);
        case kWarpSSE2: return Warp_SSE2(job);
        case kWarpAVX2: return Warp_AVX2(job);
        case kWarpAVX512: return Warp_AVX512(job);
        default: return false;
    }
}

void Warp_Run(WarpEngine e, const WarpJob& job) {
    // Where code cannot be generated (or an engine is missing) the picture keeps moving.
    if (!Warp_TryRun(e, job)) Warp_Reference(job);
}

bool Warp_HasRangeForm(WarpEngine e) {
    return e == kWarpReference || (e == kWarpAVX2 && Warp_AVX2Supported());
}

void Warp_RangeRun(WarpEngine e, const WarpJob& job, WarpCursor& cur, int kEnd) {
    if (e == kWarpAVX2 && Warp_AVX2Range(job, cur, kEnd)) return;
    Warp_ReferenceRange(job, cur, kEnd);
}

void Warp_Choose(int iDispBits, bool bMMX, int requested, WarpEngine* engine, WarpCarry* carry) {
    WarpCarry c = iDispBits == 8 ? kCarryBand : (bMMX ? kCarryLanes : kCarryChannels);
    WarpEngine e = requested > kWarpAuto && requested < kWarpEngineCount ? static_cast<WarpEngine>(requested)
                                                                         : kWarpAuto;
    if (c != kCarryBand) {
        if (e == kWarpGenerated) c = kCarryChannels;  // the generated 32-bit loop is engine 2
        if (e == kWarpPacked) c = kCarryLanes;        // the packed loop is engine 3
    }
    if (!Warp_EngineAvailable(e, c)) e = kWarpAuto;
    *engine = e;
    *carry = c;
}

std::string SelectWarpEngine(const std::string& name, int iDispBits) {
    const int e = name.empty() ? kWarpAuto : WarpEngineFromName(name);
    if (e < 0) return "'" + name + "' is not a warp engine";
    if (e == kWarpPacked && iDispBits == 8)
        return "the packed engine warps 16, 24 and 32-bit frames only; use --bits=32";
    const WarpCarry c = e == kWarpGenerated ? kCarryChannels : kCarryLanes;
    const bool ok = e == kWarpGenerated || e == kWarpPacked
                        ? Warp_EngineAvailable(static_cast<WarpEngine>(e), c)
                        : Warp_EngineAvailable(static_cast<WarpEngine>(e), kCarryBand);
    if (!ok) return std::string("this processor cannot run the ") + name + " engine";
    eng.iWarpEngine = e;
    return "";
}

void FX_Warp_Frame(const uint8_t* src, uint8_t* dst) {
    warpVars.src = src;
    warpVars.dst = dst;
    if (!src || !dst || !eng.DATA_FX || eng.iBandPixels <= 0) return;
    WarpJob job;
    job.src = src;
    job.dst = dst;
    job.map = eng.DATA_FX;
    job.fxw = settings.FXW;
    job.bandStartPixel = eng.iBandStartPixel;
    job.bandPixels = eng.iBandPixels;
    job.shift = snd.iShiftOffset;
    WarpEngine e;
    Warp_Choose(settings.iDispBits, eng.bMMX, eng.iWarpEngine, &e, &job.carry);
    job.srcBytes = static_cast<size_t>(settings.FXW) * settings.FXH * WarpBytesPerPixel(job.carry);
    job.scattered = eng.bMapScattered;
    if (e == kWarpAuto) e = Warp_DefaultEngine(job.carry);
    eng.iWarpSplitRow = 0;
    if (eng.iFrameThreads >= 2 && Warp_HasRangeForm(e) && job.bandPixels >= kWarpSplitMinPixels) {
        // A new map's image was made beside its slices (or, where it could not be, is made
        // here); a move to the split the last frame's times asked for
        // is made by the second thread, once it has taken this frame's carries.
        const bool fresh =
            sums.map != job.map || sums.serial != mapSerial || sums.bandPixels != job.bandPixels;
        if (WarpSums_Fit(sums, job, mapSerial, fresh ? WarpSums_FirstSplit(job, sums) : sums.split) &&
            WarpSums_Ready(sums, job)) {
            WarpSumsTimes t;
            eng.iWarpSplitRow = (job.bandStartPixel + sums.split) / job.fxw;
            Warp_SplitAtSums(e, job, sums, true, &t, fresh ? 0 : sumsWanted);
            sumsWanted = WarpSums_NextSplit(sums, job, t);
            return;
        }
        WarpSplitMap& m = splitMap;
        if (m.map != job.map || m.serial != mapSerial || m.fxw != job.fxw ||
            m.bandStart != job.bandStartPixel || m.bandPixels != job.bandPixels) {
            // Once per map: where each piece begins along it.
            Warp_BandCuts(job.map, job.fxw, job.bandStartPixel, job.bandPixels, kWarpSplitPiecePixels,
                          kWarpSplitAheadPixels, &m.cuts);
            m.map = job.map;
            m.serial = mapSerial;
            m.fxw = job.fxw;
            m.bandStart = job.bandStartPixel;
            m.bandPixels = job.bandPixels;
        }
        Warp_Split(e, job, m.cuts.data(), static_cast<int>(m.cuts.size()) - 1, true);
        return;
    }
    Warp_Run(e, job);
}

bool Warp_MapScattered(const uint8_t* map, int fxw, int bytesPerPixel, int bandStartPixel, int bandPixels) {
    if (!map || bandPixels < 2) return false;
    // Runs of 64 pixels, one every 4096. A jump is an advance of more than two cache lines that
    // is also more than two lines away from a step of one row up or down.
    const int64_t row = static_cast<int64_t>(fxw) * bytesPerPixel;
    const int64_t kLines = 128;
    long jumps = 0, seen = 0;
    for (int start = 1; start < bandPixels; start += 4096) {
        const int end = std::min(bandPixels, start + 64);
        for (int k = start; k < end; ++k) {
            int32_t adv;
            std::memcpy(&adv, map + 8 * (static_cast<size_t>(bandStartPixel) + k) + 4, 4);
            const int64_t a = adv;
            if (std::llabs(a) > kLines && std::llabs(a - row) > kLines && std::llabs(a + row) > kLines)
                ++jumps;
            ++seen;
        }
    }
    return seen > 0 && jumps * 4 > seen;  // more than a quarter of the pixels
}
