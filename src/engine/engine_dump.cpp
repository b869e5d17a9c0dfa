// SPDX-License-Identifier: GPL-3.0-or-later
// engine_dump.cpp -- the engine's named values in the state dump
#include "core/state_dump.h"
#include "engine/engine.h"
#include "engine/palette.h"

namespace {
// Called for both mpCur and mpNext, so the two objects carry the same keys in the same order and
// can be compared field by field.
void DumpMode(JsonWriter& j, const char* name, const ModeParams& m) {
    // Names pair with m.effect by position, so their order must follow the slot numbering. A
    // surplus name fails to compile, but a missing one leaves a null pointer.
    static const char* const kEffectNames[kEffectSlots] = {
        "effect_chasers", "effect_bar",       "effect_dots",     "effect_solar",   "effect_grid",
        "effect_nuclide", "effect_shadebobs", "effect_spectral", "effect_reserved"};
    j.BeginObject(name);
    j.Int("mode", m.mode);
    j.Int("x_center", m.x_center);
    j.Int("y_center", m.y_center);
    j.Int("wave", m.wave);
    j.Float("damping", m.damping);
    j.Int("magic", m.magic);
    j.Float("s1", m.s1);
    j.Float("s2", m.s2);
    j.Float("t1", m.t1);
    j.Float("t2", m.t2);
    j.Float("f1", m.f1);
    j.Float("f2", m.f2);
    j.Float("f3", m.f3);
    j.Float("f4", m.f4);
    // The raw number is written, not just on or off: LoadMapContext tests mpCur's nuclide slot for
    // exactly -1.
    for (int i = 0; i < kEffectSlots; ++i) j.Int(kEffectNames[i], m.effect[i]);
    j.Int("iSolarRate", m.iSolarRate);
    j.Float("fCentreFade", m.fCentreFade);
    j.EndObject();
}
}  // namespace

// Opens no object of its own, so the caller must already have one open to receive these keys.
void DumpEngineState(JsonWriter& j) {
    j.Int("FXW", settings.FXW);
    j.Int("FXH", settings.FXH);
    j.Int("iDispBits", settings.iDispBits);
    j.Int("iMarginRows", eng.iMarginRows);
    j.Float("fFPS", eng.fFPS);
    j.Float("fMotionFPS", eng.fMotionFPS);
    // -1 means no map is in progress; FX_Init repeats FX_Apply_Mode until this value returns.
    j.Int("y_map_pos", eng.y_map_pos);
    j.Int("iFramesPerMap", eng.iFramesPerMap);
    j.Int("iWeightScale", eng.iWeightScale);
    j.Int("iMapSlices", eng.iMapSlices);
    j.Int("bFinishMapNow", eng.bFinishMapNow);
    j.Int("bPresetMap", eng.bPresetMap);
    j.Int("iPresetMap", eng.iPresetMap);
    // Each map entry stores its advance from this source index, so a slice continues correctly
    // only from the value the previous slice left.
    j.Int("iPrevSource", eng.iPrevSource);
    j.Int("iNoiseIndex", eng.iNoiseIndex);
    j.Float("RS", eng.RS);
    j.Float("RF", eng.RF);
    j.Float("fCosT1", eng.fCosT1);
    j.Float("fSinT1", eng.fSinT1);
    j.Float("fCosT2", eng.fCosT2);
    j.Float("fSinT2", eng.fSinT2);
    j.BeginArray("forcePoints");
    for (const ForcePoint& p : eng.forcePoints) {
        j.BeginObject();
        j.Float("px", p.px);
        j.Float("py", p.py);
        j.Float("vx", p.vx);
        j.Float("vy", p.vy);
        // FlowTarget uses vx and vy only for type 0; other types swirl around the point, type 1
        // opposite to the rest.
        j.Int("type", p.type);
        j.EndObject();
    }
    j.EndArray();
    j.Int("bShifting", eng.bShifting);
    j.Int("iGridDir", eng.iGridDir);
    j.Int("bScreenLocked", eng.bScreenLocked);
    j.Int("bPaletteLocked", eng.bPaletteLocked);
    j.Int("bSurfacesLost", eng.bSurfacesLost);
    j.Int("bMMX", eng.bMMX);
    j.BeginArray("modeProfile");
    for (const ModeProfile& p : eng.modeProfile) {
        j.BeginObject();
        j.IntArray("iEffectChance", p.iEffectChance);
        j.Int("iSolarRate", p.iSolarRate);
        j.Float("fCentreFade", p.fCentreFade);
        j.Int("iMaxEffects", p.iMaxEffects);
        j.Int("iMinEffects", p.iMinEffects);
        j.EndObject();
    }
    j.EndArray();
    DumpMode(j, "mpCur", eng.mpCur);
    // In modes with a per-pixel zoom, s1 here is the zoom of the last pixel built, not the start
    // value.
    DumpMode(j, "mpNext", eng.mpNext);
    DumpPaletteState(j);
}
