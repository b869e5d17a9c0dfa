// SPDX-License-Identifier: GPL-3.0-or-later
// effects.h -- the effect dispatcher's record and the per-frame effect stages
#pragma once
#include <cstdint>

constexpr int kDotSlots = 20;       // length of the dot trail
constexpr int kShadebobCount = 10;  // bobs with drawn parameters; larger counts are limited to this
constexpr int kNuclideReach = 10;   // blob cells lie within +-10 of the blob centre

struct EffectsState {
    int iFrameCount = 0;         // frames produced; FX_Do_Effects adds 1 at the start of each frame
    bool bCountWrapped = false;  // iFrameCount passed INT_MAX (months of frames) and began at 0 again
    float fEffectTime = 0;       // the effect clock; FX_Do_Effects adds 1.6 x min(1, 47 / fFPS)
    int iEffectPhase = 0;        // time offset of chasers and bar, drawn once by FX_Init

    // Start values drawn (or set) by FX_Init, in its draw order; owned by the effects after.
    int iDotX[kDotSlots] = {};  // dot trail columns (FX_Init: 1); moved right by the dots
    int iDotY[kDotSlots] = {};  // dot trail rows (FX_Init: 1)
    // Shadebob parameters, [index][bob], each index in the order of the draws for one bob:
    float fBobColourRate[3][kShadebobCount] = {};  // channel switch rates h0, h1, h2: 0.08 ... 0.17
    float fBobPhaseRate[4][kShadebobCount] = {};   // cosine rates fx0, fx1, fy0, fy1: 0.1 ... 0.15
    float fBobAmplitude[4][kShadebobCount] = {};   // amplitudes ax0, ay0, ax1, ay1 (pixels): 2.0 ... 4.8
    float fColourCycleRate[6] = {};   // colour-cycle rates k0 ... k5: 0.02 ... 0.03 (bursts, wave colour)
    float fNuclideDist[21][21] = {};  // distance of (a, b) from (10, 10) for the beat bursts

    // Dot trail colours and the newest slot; written only by FX_Draw_Dots.
    uint8_t iDotColour[3][kDotSlots] = {};  // channel 0, 1, 2 colour of each slot, 1 ... 253
    int iDotNewest = 0;                     // slot of the newest dot, 0 ... 19
};

extern EffectsState fx;

// Puts the effects record back to program start (tests).
void ResetEffects();

// Advances the effect clock and iFrameCount, runs a palette fade step, draws the current
// mode's effects into VS1 and fades the warp centre. First stage of every frame.
void FX_Do_Effects();

// Counts the popup down and, while live sound plays, updates the levels and draws the
// beat-driven bursts into vs (the new picture).
void FX_Levels_And_Bursts(uint8_t* vs);

// The single effects. Each draws into VS1 unless an image is given, keeps its rows inside the
// picture band, and never writes outside the image whatever the warp centre.

// Dims the few pixels at the warp centre by the mode's centre-fade factor (a column band in
// mode 12). Last step of FX_Do_Effects.
void FX_Fade_Centre(uint8_t* image);

// One or two chasers (effect_chasers 2 gives two): the stretch of their paths covered during
// this frame, as dots 40 % of the way to white.
void FX_Draw_Chasers(float time);

// A line of dots between two wandering points, each raising one byte by 16 (below 223 only);
// image may be VS1 plus a channel number in a 4-byte frame.
void FX_Draw_Bar(float time, uint8_t* image);

// Adds one dot to the 20-dot trail, draws the trail and moves every dot one pixel right.
void FX_Draw_Dots(float time);

// Raises the lattice points of the band to the grid's swelling brightness.
void FX_Draw_Grid();

// Sprinkles `count` bright specks (four times as many in an 8-bit image) in a disc around the
// warp centre of VS1; the form for any frame width but 320.
void FX_Draw_Solar(int count);

// The same for 320-pixel-wide frames: a smaller disc and its own brightening.
void FX_Draw_Solar_320(int count);

// Now and then (one frame in twelve) a ring of glows while the sound gives nothing.
void FX_Draw_Nuclide();

// Up to 10 additive blobs jittering near the warp centre (effect_shadebobs of them).
void FX_Draw_Shadebobs();
