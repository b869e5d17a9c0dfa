// effects.h -- the effect dispatcher's record and the per-frame effect stages
#pragma once
#include <cstdint>

struct EffectsState {
    int iFrameCount = 0;     // frames produced; FX_Do_Effects adds 1 at the start of each frame
    float fEffectTime = 0;   // the effect clock
    int iEffectPhase = 0;    // time offset of chasers and bar, drawn once by FX_Init

    // Start values drawn (or set) by FX_Init, in its draw order; owned by the effects after.
    int iDotX[20] = {};                 // dot positions; FX_Init sets all to 1
    int iDotY[20] = {};
    float fBobColourRate[3][10] = {};   // shadebob colour rates 0.08 ... 0.17, [channel][bob]
    float fBobPhaseRate[4][10] = {};    // shadebob phase rates 0.1 ... 0.15
    float fBobAmplitude[4][10] = {};    // shadebob amplitudes 2.0 ... 4.8
    float fColourCycleRate[6] = {};     // colour-cycle rates 0.02 ... 0.03 (bursts and wave colour)
    float fNuclideDist[21][21] = {};    // distance of (a, b) from (10, 10) for the bursts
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

// Sprinkles `count` bright specks (four times as many in an 8-bit image) in a disc around the
// warp centre of VS1; the form for any frame width but 320.
void FX_Draw_Solar(int count);
