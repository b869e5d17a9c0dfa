// effects_dump.cpp -- the effect dispatcher's named values in the state dump
#include "effects/effects.h"
#include "shell/state_dump.h"

void DumpEffectsState(JsonWriter& j) {
    j.Int("iFrameCount", fx.iFrameCount);
    j.Float("fEffectTime", fx.fEffectTime);
    j.Int("iEffectPhase", fx.iEffectPhase);
}
