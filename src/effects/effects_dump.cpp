// effects_dump.cpp -- the effect dispatcher's named values in the state dump
#include "effects/effects.h"
#include "shell/state_dump.h"

void DumpEffectsState(JsonWriter& j) {
    j.Int("iFrameCount", fx.iFrameCount);
    j.Float("fEffectTime", fx.fEffectTime);
    j.Int("iEffectPhase", fx.iEffectPhase);

    // The dot trail: positions, colours and the newest slot.
    j.BeginObject("dots");
    j.Int("newest", fx.iDotNewest);
    j.BeginArray("x");
    for (int v : fx.iDotX) j.Int(v);
    j.EndArray();
    j.BeginArray("y");
    for (int v : fx.iDotY) j.Int(v);
    j.EndArray();
    const char* names[3] = {"c0", "c1", "c2"};
    for (int k = 0; k < 3; ++k) {
        j.BeginArray(names[k]);
        for (uint8_t v : fx.iDotColour[k]) j.Int(v);
        j.EndArray();
    }
    j.EndObject();

    j.BeginArray("fColourCycleRate");
    for (float v : fx.fColourCycleRate) j.Float(v);
    j.EndArray();
}
