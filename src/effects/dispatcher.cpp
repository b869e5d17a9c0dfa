// dispatcher.cpp -- the per-frame effect dispatcher
#include "effects/effects.h"

EffectsState fx;

void ResetEffects() { fx = EffectsState{}; }

void FX_Do_Effects() { fx.iFrameCount += 1; }

void FX_Levels_And_Bursts(uint8_t*) {}
