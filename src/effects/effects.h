// effects.h -- the effect dispatcher's record and the per-frame effect stages
#pragma once
#include <cstdint>

struct EffectsState {
    int iFrameCount = 0;     // frames produced; FX_Do_Effects adds 1 at the start of each frame
    float fEffectTime = 0;   // the effect clock
    int iEffectPhase = 0;    // time offset of chasers and bar, drawn once by FX_Init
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
