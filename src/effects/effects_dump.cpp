// SPDX-License-Identifier: GPL-3.0-or-later
// effects_dump.cpp -- the effect dispatcher's named values in the state dump
#include "core/state_dump.h"
#include "effects/effects.h"

void DumpEffectsState(JsonWriter& j) {
    j.Int("iFrameCount", fx.iFrameCount);
    j.Float("fEffectTime", fx.fEffectTime);
    j.Int("iEffectPhase", fx.iEffectPhase);

    // The dot trail: positions, colours and the newest slot.
    j.BeginObject("dots");
    j.Int("newest", fx.iDotNewest);
    j.IntArray("x", fx.iDotX);
    j.IntArray("y", fx.iDotY);
    const char* names[3] = {"c0", "c1", "c2"};
    for (int k = 0; k < 3; ++k) {
        j.BeginArray(names[k]);
        for (uint8_t v : fx.iDotColour[k]) j.Int(v);
        j.EndArray();
    }
    j.EndObject();

    j.FloatArray("fColourCycleRate", fx.fColourCycleRate);
}
