// SPDX-License-Identifier: GPL-3.0-or-later
// engine.h -- the frame engine's process-wide record: frame geometry and buffers, mode records,
// map-generation state, per-mode profile table and the frame-timing state
#pragma once
#include <cstdint>

#include "core/settings.h"

constexpr int kEffectSlots = 9;  // chasers, bar, dots, solar, grid, nuclide, shadebobs, spectral, reserved
enum EffectSlot { kChasers, kBar, kDots, kSolar, kGrid, kNuclide, kShadebobs, kSpectral, kReserved };
constexpr int kZoomNoiseCount = 2345;
constexpr int kFpsRingSize = 30;

// The parameters of one visual mode; mpNext is the map under construction, mpCur the mode on screen.
struct ModeParams {
    int mode = 1;      // 1 ... 25
    int x_center = 0;  // centre of the displacement, pixels; mpCur's is also the effects' centre
    int y_center = 0;
    int wave = 1;                          // waveform style 0 ... 7 (0 draws none)
    float damping = 1.0f;                  // share of the displacement applied per frame
    int magic = 256;                       // brightness base of the warp weights
    float s1 = 0, s2 = 0;                  // zoom factors (per-pixel zoom modes leave the last pixel's s1)
    float t1 = 0, t2 = 0;                  // rotation per frame, radians
    float f1 = 0, f2 = 0, f3 = 0, f4 = 0;  // mode-specific factors
    int effect[kEffectSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};  // >0 on, -1 off
    int iSolarRate = 60;        // from modeProfile at application (mpCur only)
    float fCentreFade = 0.99f;  // from modeProfile at application (mpCur only)
};

// One force point of mode 6's flow field, drawn at the start of every mode-6 map.
struct ForcePoint {
    float px = 0, py = 0;  // position, pixels (py inside the band's rows)
    float vx = 0, vy = 0;  // push vector, length 1.0 ... 1.79
    int type = 0;          // 0 flow, 1 swirl, 2 counter-swirl
};
constexpr int kForcePoints = 5;

// Constant per-mode table of effect chances and limits, filled by FX_Init.
struct ModeProfile {
    int iEffectChance[kEffectSlots];  // thousandths; >= 1000 forces the effect on
    int iSolarRate;
    float fCentreFade;  // 1.0 = no fading of the warp centre
    int iMaxEffects;
    int iMinEffects;
};

struct EngineState {
    // Frame geometry (FXW, FXH, iDispBits live in settings).
    int iMarginRows = 4;      // M: rows left out at top and bottom
    int iBandPixels = 0;      // N = FXW * (FXH - 2M)
    int iBandStartPixel = 0;  // FXW * M
    int iWarpSplitRow = 0;    // the first row the frame's second thread warped (0: one thread)
    int iBandStartByte = 0;   // 8 * FXW * M, into the warp tables
    int iFramePixels = 0;     // FXW * FXH
    int iWideWidth = 748;     // max(748, 2 * FXW)

    // The four large buffers: aligned working pointers and the blocks behind them.
    uint8_t* VS1 = nullptr;       // picture on screen, FXW*FXH*B bytes
    uint8_t* VS2 = nullptr;       // receives the warp
    uint8_t* DATA_FX = nullptr;   // warp map in use, 8 bytes per pixel
    uint8_t* DATA_FX2 = nullptr;  // warp map under construction
    void* blockVS1 = nullptr;
    void* blockVS2 = nullptr;
    void* blockFX = nullptr;
    void* blockFX2 = nullptr;

    ModeParams mpCur;
    ModeParams mpNext;
    ModeProfile modeProfile[kNumModes + 1] = {};

    // Map generation.
    int y_map_pos = -1;  // next pixel to build; -1 when idle
    bool bFinishMapNow = false;
    bool bPresetMap = false;
    int iPresetMap = 0;
    int iMapSlices = 0;
    int iFramesPerMap = 550;   // F
    int iWeightScale = 0;      // S: target sum of the four weights
    float fMotionFPS = 40.0f;  // frame rate recorded at the last application (scales motion)

    // Per-map constants, set at the start of every map by FX_Apply_Mode.
    float fCosT1 = 1.0f, fSinT1 = 0.0f;  // of mpNext.t1 (mode 24 sets its fixed angle's pair)
    float fCosT2 = 1.0f, fSinT2 = 0.0f;  // of mpNext.t2
    int iPrevSource = 0;                 // source index K of the entry built last; 0 at a map's start
    float RS = 1.0f;                     // 640 / FXW
    float RF = 1.0f;                     // 640 / FXW above 640 pixels of width, else 1.0
    float fHalfWidth = 320.0f;           // FXW * 0.5: rotation scale of modes 17 ... 25
    float fNormaliser = 2.0f / 640.0f;   // 2 / FXW: offset scale of modes 17 ... 25
    int iNoiseIndex = 0;                 // mode 7's read index into fZoomNoise, 0 ... 2344, kept across maps
    ForcePoint forcePoints[kForcePoints];  // mode 6's flow field (drawn per mode-6 map)

    // Screen and palette locks (keys).
    bool bScreenLocked = false;
    bool bPaletteLocked = false;
    bool bShifting = true;  // beats jolt the picture sideways; chosen at each application
    int iGridDir = 0;       // +1 or -1, drawn at each application; read by the grid

    // Frame timing.
    float fFPS = 40.0f;
    float fFrameTimes[kFpsRingSize] = {};
    int iFrameTimeIndex = 0;
    bool bFrameTimesFull = false;
    bool bSurfacesLost = false;

    bool bMMX = false;               // packed-integer instructions available (display set-up)
    int iWarpEngine = 0;             // WarpEngine forced by --warp (engine/warp.h); 0 = the fastest
    int iFrameThreads = 1;           // threads of the frame (--threads): 2 warps and presents on both
                                     // cores, byte for byte as 1 does
    int64_t iFrameWorkNs = 0;        // the last frame's work before its flip, wall clock: what the
                                     // run loop chooses the next frame's threads by
    int64_t iFramePresentNs = 0;     // the last frame's flip (and the pacer's wait), wall clock
    bool bMapsInBackground = false;  // display runs: a map forced by a key or a preset is built
                                     // on threads of its own while the old mode goes on showing
    bool bMapScattered = false;      // DATA_FX's taps jump between source lines pixel by pixel, so
                                     // the warp reads every pixel's lines ahead (warp_map.cpp)

    // Channel tables T1, T2, T3: filled by FX_Init (T1, and T2 in 16-bit frames) for the
    // presentation, and by the palette builder of 8-bit frames with its channel curves.
    alignas(256) uint8_t T1[256] = {};
    uint8_t T2[256] = {};
    uint8_t T3[256] = {};

    float fZoomNoise[kZoomNoiseCount] = {};  // mode 7's zoom noise, 0 ... 0.0495, drawn by FX_Init
};

extern EngineState eng;

inline int BytesPerPixel() { return settings.iDispBits == 8 ? 1 : 4; }

// Puts the whole engine record back to program start (tests). Frees nothing.
void ResetEngine();

// Recomputes M and the frame products from settings.FXW, FXH and iVSizePercent.
void ComputeFrameGeometry();

// Seed for FX_Init: a fixed one (--seed) or the time.
struct SeedChoice {
    bool bFixed = false;
    uint32_t seed = 0;
};
extern SeedChoice engineSeed;
