// SPDX-License-Identifier: GPL-3.0-or-later
// warp_map.cpp -- building the next mode's warp map a slice per frame into DATA_FX2, and
// applying the mode when the map is complete (and the beat allows it)
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/debug_log.h"
#include "core/process.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/map_builder.h"
#include "engine/rng.h"
#include "engine/warp.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "sound/sound.h"

namespace {

void PresetSection(int n, char* out, size_t size) { std::snprintf(out, size, "PRESET %d", n); }

// A float key of the preset section; a missing key, or text that is not a number, gives 1.0.
float ReadPresetFloat(const ProfileText& file, const char* section, const char* key) {
    char buf[64];
    Profile_GetStringIn(file, section, key, "1", buf, sizeof buf);
    float v = 1.0f;
    if (std::sscanf(buf, "%f", &v) != 1) v = 1.0f;
    return v;
}

// Weight base k of the frame size: larger frames lose less brightness per frame.
int WeightBase(long long pixels) {
    if (pixels <= 76800) return 250;
    if (pixels <= 120000) return 251;
    if (pixels <= 196608) return 252;
    if (pixels <= 480000) return 253;
    if (pixels <= 1228800) return 254;
    return 255;
}

void StartMap(bool bPreset, int iPreset) {
    ModeParams& n = eng.mpNext;
    const int fxw = settings.FXW, fxh = settings.FXH;
    // The per-mode tables have entries 1 ... 25 only; a number from elsewhere is brought in.
    n.mode = std::clamp(n.mode, 1, kNumModes);

    eng.bPresetMap = bPreset;
    eng.iPresetMap = iPreset;
    if (!bPreset) {
        n.x_center = Random() % 60 + fxw / 2 - 31;
        n.y_center = Random() % 30 + fxh / 2 - 16;
        n.magic = 256;
        n.damping = ModeHasHalfDamping(n.mode) ? 0.5f : 1.0f;
        FX_Draw_Wave();
    }
    snd.fBigBeatFactor = 1.1f;
    eng.iMapSlices = 0;

    eng.RS = 640.0f / static_cast<float>(fxw);
    eng.RF = fxw > 640 ? eng.RS : 1.0f;
    eng.fHalfWidth = static_cast<float>(fxw) * 0.5f;
    eng.fNormaliser = 2.0f / static_cast<float>(fxw);

    FX_Draw_Mode_Start();
    eng.iPrevSource = 0;
    Warp_NextMapBegin(eng.DATA_FX2);

    if (bPreset) {
        char section[32];
        PresetSection(iPreset, section, sizeof section);
        const ProfileText file = Profile_Read(shell.szIniPath.c_str());
        n.t1 = ReadPresetFloat(file, section, "t1");
        n.t2 = ReadPresetFloat(file, section, "t2");
        n.s1 = ReadPresetFloat(file, section, "s1");
        n.s2 = ReadPresetFloat(file, section, "s2");
        n.f1 = ReadPresetFloat(file, section, "f1");
        n.f2 = ReadPresetFloat(file, section, "f2");
        n.f3 = ReadPresetFloat(file, section, "f3");
        n.f4 = ReadPresetFloat(file, section, "f4");
    }
    eng.fCosT1 = static_cast<float>(std::cos(static_cast<double>(n.t1)));
    eng.fSinT1 = static_cast<float>(std::sin(static_cast<double>(n.t1)));
    eng.fCosT2 = static_cast<float>(std::cos(static_cast<double>(n.t2)));
    eng.fSinT2 = static_cast<float>(std::sin(static_cast<double>(n.t2)));

    // 64-bit product: a preset may give any magic.
    const long long s = static_cast<long long>(n.magic) * WeightBase(static_cast<long long>(fxw) * fxh) / 256;
    eng.iWeightScale = static_cast<int>(std::clamp<long long>(s, INT_MIN, INT_MAX));

    long long F = settings.frames_til_auto_switch;
    if (eng.fFPS >= 10.0f && eng.fFPS < 120.0f) {
        const float scaled = static_cast<float>(settings.frames_til_auto_switch) * eng.fFPS / 30.0f;
        F = scaled < 2147483648.0f ? static_cast<long long>(scaled) : INT_MAX;
    }
    // At least one frame: the slice end divides by F.
    eng.iFramesPerMap = static_cast<int>(std::clamp<long long>(F, 1, INT_MAX));

    if (bPreset) LogMessage("preset loaded... applying");
}

// Rows next to the band in both working images, cleared when a mode is applied.
void ClearEdgeRows() {
    const int m = eng.iMarginRows, fxh = settings.FXH;
    const int n = std::min(m, 6), top = std::max(m - 6, 0);
    const size_t row = static_cast<size_t>(settings.FXW) * BytesPerPixel();
    for (int first : {top, fxh - top - n - 1}) {
        // Only whole rows inside the image are touched, whatever the geometry.
        const int lo = std::max(first, 0), hi = std::min(first + n, fxh);
        if (hi <= lo) continue;
        for (uint8_t* vs : {eng.VS1, eng.VS2})
            if (vs) std::memset(vs + lo * row, 0, (hi - lo) * row);
    }
}

void ApplyMode() {
    ModeParams& cur = eng.mpCur;
    const ModeParams& next = eng.mpNext;
    cur.x_center = next.x_center;
    cur.y_center = next.y_center;
    eng.y_map_pos = -1;
    cur.mode = next.mode;
    cur.damping = next.damping;
    cur.wave = next.wave;
    if (eng.fFPS >= 5.0f && eng.fFPS <= 120.0f) eng.fMotionFPS = eng.fFPS;
    if (eng.bPresetMap) LogMessage("preset map generated.");
    cur.f1 = next.f1;
    cur.f2 = next.f2;
    cur.f3 = next.f3;
    cur.f4 = next.f4;
    cur.t1 = next.t1;
    cur.t2 = next.t2;
    cur.s1 = next.s1;
    cur.s2 = next.s2;
    cur.magic = next.magic;
    eng.bScreenLocked = false;
    if (cur.mode != 6) ClearEdgeRows();

    if (eng.bPresetMap) {
        static const char* const kEffectKeys[8] = {"effect_chasers",   "effect_bar",     "effect_dots",
                                                   "effect_solar",     "effect_grid",    "effect_nuclide",
                                                   "effect_shadebobs", "effect_spectral"};
        char section[32];
        PresetSection(eng.iPresetMap, section, sizeof section);
        const ProfileText file = Profile_Read(shell.szIniPath.c_str());
        for (int i = 0; i < 8; ++i) cur.effect[i] = Profile_GetIntIn(file, section, kEffectKeys[i], 0);
        eng.bShifting = Profile_GetIntIn(file, section, "shift", 0) != 0;
    } else {
        FX_Choose_Effects();
    }
    if (!eng.bShifting) snd.iShiftOffset = 0;
    cur.iSolarRate = eng.modeProfile[cur.mode].iSolarRate;
    cur.fCentreFade = eng.modeProfile[cur.mode].fCentreFade;
    std::swap(eng.DATA_FX, eng.DATA_FX2);
    Warp_MapChanged();
    eng.bMapScattered =
        Warp_MapScattered(eng.DATA_FX, settings.FXW, BytesPerPixel(), eng.iBandStartPixel, eng.iBandPixels);
    if (!eng.bPresetMap && fx.iFrameCount > 0) FX_New_Palette(false);
    eng.bFinishMapNow = false;
}

// Where slice number `slices` of the map being built ends: the band's share of the slices made
// so far, or the band's end when the map is to be finished now (or the share is no number).
int SliceEnd(int slices) {
    const int fxw = settings.FXW, fxh = settings.FXH, m = eng.iMarginRows;
    const int E = fxw * (fxh - m);
    const float end =
        (static_cast<float>(m) + static_cast<float>(fxh - 2 * m) *
                                     (static_cast<float>(slices) / static_cast<float>(eng.iFramesPerMap))) *
        static_cast<float>(fxw);
    if (eng.bFinishMapNow || !(static_cast<double>(end) <= E)) return E;
    return static_cast<int>(end);
}

// The motion of the map being built and its rest (1 - motion): the damping, scaled from 30
// frames a second to the rate the current mode moves at.
float MapMotion() {
    float motion = eng.mpNext.damping;
    if (eng.fMotionFPS >= 10.0f && eng.fMotionFPS <= 120.0f) motion = motion * (30.0f / eng.fMotionFPS);
    return motion;
}

// Checks y_map_pos at the start of a slice (-1: a new map begins at the band's start).
void TakeMapPosition() {
    const int bandStart = settings.FXW * eng.iMarginRows;
    const int E = settings.FXW * (settings.FXH - eng.iMarginRows);
    if (eng.y_map_pos == -1) eng.y_map_pos = bandStart;
    if (eng.y_map_pos < bandStart || eng.y_map_pos > E) {
        LogMessage("FATAL ERROR: FX_Apply_Mode(): received y_map_pos that was out of range");
        std::exit(99);
    }
}

// This frame's slice of the map being built (and, at its first slice, the start of the map).
// It touches the maps and the engine's values, never the pictures.
void MapSlice(bool bPreset, int iPreset) {
    const int bandStart = settings.FXW * eng.iMarginRows;
    const int E = settings.FXW * (settings.FXH - eng.iMarginRows);

    TakeMapPosition();
    if (eng.y_map_pos == bandStart) StartMap(bPreset, iPreset);

    if (eng.y_map_pos < E) {
        ++eng.iMapSlices;
        const float motion = MapMotion();
        const float rest = 1.0f - motion;
        const int sliceEnd = SliceEnd(eng.iMapSlices);
        if (eng.y_map_pos < sliceEnd) {
            MapContext c;
            LoadMapContext(&c, motion, rest);
            BuildMapSlice(c, eng.y_map_pos, sliceEnd);
            StoreMapContext(c);
            eng.y_map_pos = sliceEnd;
            Warp_NextMapBuilt(eng.DATA_FX2, sliceEnd);
        }
    }
}

// A complete map is applied (the new mode may draw into the picture and clears the rows next
// to the band), or held for a big beat. True when it was applied.
bool MapFinish() {
    if (eng.y_map_pos != settings.FXW * (settings.FXH - eng.iMarginRows)) return false;
    if (!eng.bFinishMapNow && snd.bBeatMode && !snd.bBigBeat) {
        snd.fBigBeatFactor = static_cast<float>(snd.fBigBeatFactor - 0.2 / eng.iFramesPerMap);
        return false;
    }
    ApplyMode();
    return true;
}

// ---- Forced maps built beside the frames (display runs) ----
// A key or a preset asks for the rest of a map at once. In a render it is built between two
// frames, so the new mode starts at the frame the key names. In a display run that would stop
// the picture for as long as the map takes (a tenth of a second and more on large screens):
// there the map's start is drawn at once, on the frame's thread, and the rest is built on
// threads of their own, of the least priority, while the frames go on with the old mode and
// touch nothing of the map being built; the frame that finds it finished applies it.

struct BackgroundMap {
    std::thread thread;
    bool bRunning = false;             // started and not yet taken in by a frame
    std::atomic<bool> bDone{false};    // the builder has finished (or given up on being cancelled)
    std::atomic<bool> bCancel{false};  // asked to stop: a newer forced map replaces it
    MapContext c;                      // the build's own copy of everything it reads and changes
    int start = 0, end = 0;            // pixels still to build
    bool bDraws = false;               // mode 14: its numbers drawn from a copy of the generator
    uint32_t drawState = 0;
    std::vector<uint16_t> drawn;
    int iAskedAt = 0;  // the frame count when it was asked for (the log says)
};
BackgroundMap bg;

// Pieces of the band built between looks at the cancel flag.
constexpr int kBackgroundPieces = 16;

}  // namespace

bool fxMapBackgroundIdle = true;

namespace {

void BuildInBackground() {
    if (fxMapBackgroundIdle) Thread_LowerPriority();
    MapContext& c = bg.c;
    const int n = bg.end - bg.start;
    if (bg.bDraws) {
        // The draws the frame's thread would have made, in pixel order, from the same state.
        bg.drawn.resize(static_cast<size_t>(n));
        uint32_t s = bg.drawState;
        for (uint16_t& v : bg.drawn) {
            s = s * 214013u + 2531011u;
            v = static_cast<uint16_t>(((s >> 16) & 0x7fffu) & 1023u);
        }
        c.preDrawn = bg.drawn.data();
    }
    // On every processor the process may use: on idle time only, so the more of it is found
    // beside the frames the sooner the map is ready.
    static const int processors = std::clamp(System_UsableProcessors(), 1, 8);
    const int threads = fxMapThreads > 0 ? fxMapThreads : processors;
    const int piece = std::max(1, (n + kBackgroundPieces - 1) / kBackgroundPieces);
    for (int from = bg.start; from < bg.end && !bg.bCancel.load(std::memory_order_relaxed); from += piece) {
        const int to = std::min(bg.end, from + piece);
        if (threads > 1 && to - from >= fxMapParallelMinPixels)
            BuildMapRangeParallel(c, from, to, threads);
        else
            BuildMapRange(c, from, to);
        Warp_NextMapBuilt(c.table, to);
    }
    bg.bDone.store(true, std::memory_order_release);
}

void JoinBackgroundMap() {
    if (bg.thread.joinable()) bg.thread.join();
}

// Stops a build under way and forgets it (its map is replaced or its tables are going).
void CancelBackgroundMap() {
    if (!bg.bRunning) return;
    bg.bCancel.store(true, std::memory_order_relaxed);
    JoinBackgroundMap();
    bg.bRunning = false;
    Warp_NextMapForget();  // its image stopped where the builder did
}

// While a build is under way: false. Once it is finished, its end state is taken into the
// engine record and the map stands complete (the finish applies it).
bool BackgroundMapPending() {
    if (!bg.bRunning) return false;
    if (!bg.bDone.load(std::memory_order_acquire)) return true;
    JoinBackgroundMap();
    bg.bRunning = false;
    if (bg.bDraws) bg.c.preDrawn = nullptr;
    StoreMapContext(bg.c);
    eng.y_map_pos = bg.end;
    LogMessage("frame %d: the forced map is ready (asked for at frame %d)", fx.iFrameCount, bg.iAskedAt);
    return false;
}

// The forced map of a display run: its start drawn here, the rest handed to the builder.
// False when no thread could be had (the caller builds it here then).
bool StartBackgroundMap(bool bPreset, int iPreset) {
    const int bandStart = settings.FXW * eng.iMarginRows;
    const int E = settings.FXW * (settings.FXH - eng.iMarginRows);
    // The map key again while its map is being built: that build is the map asked for.
    if (bg.bRunning && eng.y_map_pos != -1) return true;
    CancelBackgroundMap();
    TakeMapPosition();
    if (eng.y_map_pos == bandStart) StartMap(bPreset, iPreset);
    if (eng.y_map_pos >= E) {
        MapFinish();
        return true;
    }
    ++eng.iMapSlices;
    const float motion = MapMotion();
    LoadMapContext(&bg.c, motion, 1.0f - motion);
    bg.start = eng.y_map_pos;
    bg.end = E;
    bg.bDraws = bg.c.mode == 14;
    if (bg.bDraws) {
        bg.drawState = RandomState();
        SetRandomState(RandomStateAfter(bg.drawState, static_cast<uint64_t>(E - bg.start)));
    }
    bg.bDone.store(false);
    bg.bCancel.store(false);
    bg.iAskedAt = fx.iFrameCount;
    try {
        const EndSignalsBlocked keepOff;  // the frame's thread handles the run's end
        bg.thread = std::thread(BuildInBackground);
    } catch (const std::system_error&) {
        if (bg.bDraws) SetRandomState(bg.drawState);
        --eng.iMapSlices;
        return false;
    }
    bg.bRunning = true;
    return true;
}

}  // namespace

void FX_Apply_Mode(bool bPreset, int iPreset) {
    if (eng.bFinishMapNow && eng.bMapsInBackground && StartBackgroundMap(bPreset, iPreset)) return;
    CancelBackgroundMap();
    MapSlice(bPreset, iPreset);
    MapFinish();
}

void FX_Map_Cancel_Background() { CancelBackgroundMap(); }

bool FX_Map_Background_Pending() { return bg.bRunning; }

void FX_Map_Wait_Background() {
    if (bg.bRunning) JoinBackgroundMap();
}

bool FX_Map_Step_May_Apply() {
    if (bg.bRunning) return bg.bDone.load(std::memory_order_acquire);
    if (eng.bScreenLocked && !eng.bFinishMapNow) return false;
    const int bandStart = settings.FXW * eng.iMarginRows;
    const int E = settings.FXW * (settings.FXH - eng.iMarginRows);
    // A map that starts this frame takes its length from the start: taken as one that may end.
    if (eng.y_map_pos == -1 || eng.y_map_pos <= bandStart || eng.y_map_pos >= E) return true;
    return SliceEnd(eng.iMapSlices + 1) >= E;
}

void FX_Map_Step_Slice() {
    // A forced map being built elsewhere: nothing of it is touched until it is finished.
    if (bg.bRunning) {
        BackgroundMapPending();
        return;
    }
    if (eng.bScreenLocked && !eng.bFinishMapNow) return;
    if (eng.y_map_pos == -1) FX_Pick_Random_Mode();
    MapSlice(false, 0);
}

bool FX_Map_Step_Finish() {
    if (bg.bRunning) return false;
    // A forced map is applied even on a locked screen, as the key that asked for it would.
    if (eng.bScreenLocked && !eng.bFinishMapNow) return false;
    return MapFinish();
}

void FX_Map_Step() {
    FX_Map_Step_Slice();
    FX_Map_Step_Finish();
}
