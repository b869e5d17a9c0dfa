// SPDX-License-Identifier: GPL-3.0-or-later
// palette_dump.cpp -- the palettes, the palette choice and the fade countdown in the state dump
#include "core/json_writer.h"
#include "engine/palette.h"

namespace {
// The array p must hold kPaletteSize entries. Each becomes an unnamed triple in the order red,
// green, blue; peFlags is left out.
void DumpPalette(JsonWriter& j, const char* name, const PaletteEntry* p) {
    j.BeginArray(name);
    for (int i = 0; i < kPaletteSize; ++i) {
        j.BeginArray();
        j.Int(p[i].peRed);
        j.Int(p[i].peGreen);
        j.Int(p[i].peBlue);
        j.EndArray();
    }
    j.EndArray();
}
}  // namespace

void DumpPaletteState(JsonWriter& j) {
    DumpPalette(j, "palTarget", pal.palTarget);
    DumpPalette(j, "palPrevious", pal.palPrevious);
    DumpPalette(j, "palShown", pal.palShown);
    // Written as stored, so -1 shows a choice that is not set.
    j.Int("pal_lo_band", pal.pal_lo_band);
    j.Int("pal_hi_band", pal.pal_hi_band);
    j.Bool("pal_bFX", pal.pal_bFX);
    j.Int("pal_FXpalnum", pal.pal_FXpalnum);
    // The ids run red, blue, green, unlike the colour triples above.
    j.Int("pal_curve_id_1", pal.pal_curve_id_1);
    j.Int("pal_curve_id_2", pal.pal_curve_id_2);
    j.Int("pal_curve_id_3", pal.pal_curve_id_3);
    j.Int("iPaletteFade", pal.iPaletteFade);
}
