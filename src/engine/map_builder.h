// SPDX-License-Identifier: GPL-3.0-or-later
// map_builder.h -- the warp-map builder's internals: per-map context, per-pixel pipeline,
// mode start parameters and the one-time tables of the engine start
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"

// Mode traits (indexed by mode number 1 ... 25; slot 0 unused).
bool ModeHasHalfDamping(int mode);      // maps without a preset get damping 0.5
bool ModeHasCheckerRotation(int mode);  // pixels of unequal x and y parity use s2, t2
bool ModeHasCustomMap(int mode);        // free-form displacement instead of zoom and rotation

// Everything the per-pixel pipeline reads and writes, copied from the engine record at the
// start of a slice so that a band can be built in pieces (and on several threads) and the
// results stored back afterwards.
struct MapContext {
    int mode = 1;
    int fxw = 0, fxh = 0, B = 1;
    int xc = 0, yc = 0;    // centre of mpNext, pixels
    float cx = 0, cy = 0;  // the same as floats
    float S = 0;           // iWeightScale as a float
    float motion = 1, rest = 0;
    float halfWidth = 0, normaliser = 0, RS = 1, RF = 1;
    float cosT1 = 1, sinT1 = 0, cosT2 = 1, sinT2 = 0;
    float t1 = 0;  // mpNext.t1 (mode 24 sets its fixed angle)
    float s1 = 0, s2 = 0, f1 = 0, f2 = 0, f3 = 0;
    bool nuclideOff = false;  // mpCur's nuclide flag is exactly -1 (mode 5)
    const ForcePoint* points = nullptr;
    const float* noise = nullptr;        // fZoomNoise
    int noiseIndex = 0;                  // mode 7's read index
    const uint16_t* preDrawn = nullptr;  // mode 14: rand() & 1023 per pixel from the range start,
                                         // or null to draw from the generator pixel by pixel
    int prevSource = 0;                  // K of the entry built last
    int64_t kMin = 0, kMax = 0;          // clamp of the source index: rows 2 ... FXH - 3
    uint8_t* table = nullptr;            // the warp table receiving the entries
};

// Fills c from the engine record and mpNext for a slice with the given motion and rest.
void LoadMapContext(MapContext* c, float motion, float rest);

// Stores what the pipeline changes back into the engine record: mpNext.s1 and t1, the angle
// pair of t1, mode 7's noise index and iPrevSource.
void StoreMapContext(const MapContext& c);

// Builds the entries of pixels start ... end - 1 (indices from the start of the frame).
void BuildMapRange(MapContext& c, int start, int end);

// The same entries and end state as BuildMapRange, with the range split over `threads`
// threads: mode 14's random numbers are drawn up front in pixel order, mode 7's noise index
// is advanced per piece, and the first advance of each piece is joined to the piece before.
void BuildMapRangeParallel(MapContext& c, int start, int end, int threads);

// Builds a slice: on several threads when it is large (a whole map built at once), else here.
void BuildMapSlice(MapContext& c, int start, int end);

// Threads of a large slice (0: one per processor, at most 8) and the least pixels for which a
// slice is spread over them. Tests change both.
extern int fxMapThreads;
extern int fxMapParallelMinPixels;

// Whether a forced map built beside the frames runs on idle time only (display runs); tests
// that count frames against the wall clock on a busy machine turn it off.
extern bool fxMapBackgroundIdle;

// Target point (H, I) of pixel (x, y) before the blend with the identity.
void PixelTarget(MapContext& c, int x, int y, float* H, float* I);

// Folds a source column into 0 ... FXW - 1 as stepping by FXW - 1 does: left of the frame
// up to [0, FXW - 1), right of it down to (0, FXW - 1].
float WrapColumn(float sx, int fxw);

// Truncation toward zero to 32 bits; a value outside the range (or NaN) gives INT32_MIN,
// as the processor's conversion does.
int32_t TruncToInt32(float v);

// Draws mpNext's waveform style for its mode (1 ... 6, minus the styles the mode excludes).
void FX_Draw_Wave();

// Draws mpNext's start parameters for its mode: zoom, angles, factors, mode 6's force points.
void FX_Draw_Mode_Start();

// Fills the per-mode profile table for the current depth (start values, per-mode values and
// the two adjustment passes).
void FX_Fill_Mode_Profile();

// Fills T1 (and T2 in 16-bit frames) for the presentation of 16- and 32-bit frames.
void FX_Fill_Channel_Tables();

// How FX_Init obtains and releases the four buffer blocks; tests replace it to see
// misaligned blocks or a failed allocation.
struct BufferAllocator {
    void* (*alloc)(size_t bytes);
    void (*release)(void* block);
};
extern BufferAllocator fxBufferAllocator;
