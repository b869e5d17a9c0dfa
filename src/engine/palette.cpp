// SPDX-License-Identifier: GPL-3.0-or-later
// palette.cpp -- builds and fades the 256-colour palette of 8-bit frames
#include "engine/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/settings.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/rng.h"
#include "sound/sound.h"

PaletteState pal;

void ResetPalette() { pal = PaletteState{}; }

namespace {

// The fixed-curve palettes fill the channel tables only up to this index and repeat it above.
constexpr int kFixedCurveTop = 127;

bool PaletteFrame() { return settings.iDispBits == 8; }

// A channel value as a byte: truncated toward zero and kept within 0 ... 255 (a negative gamma
// from a preset, or a blend beyond its end point, must not wrap around).
uint8_t ChannelByte(float v) {
    const double c = std::clamp(static_cast<double>(v), 0.0, 255.0);
    return static_cast<uint8_t>(static_cast<int>(c));
}

// Fixed-curve palette n: quadratic, linear and root curves shared out over the three channel
// tables (T1 red, T2 blue, T3 green). A number outside 0 ... 3 keeps the tables' contents.
void FillFixedCurveTables(int n) {
    if (n >= 0 && n < kFixedPalettes) {
        for (int i = 0; i <= kFixedCurveTop; ++i) {
            const auto q = static_cast<uint8_t>(static_cast<int>(i * i * 0.015625));
            const auto l = static_cast<uint8_t>(2 * i);
            const auto w = static_cast<uint8_t>(
                static_cast<int>(static_cast<float>(std::sqrt(static_cast<double>(i))) * 22.6));
            uint8_t* red = eng.T1;
            uint8_t* blue = eng.T2;
            uint8_t* green = eng.T3;
            switch (n) {
                case 0: red[i] = q, blue[i] = l, green[i] = w; break;
                case 1: red[i] = q, blue[i] = w, green[i] = l; break;
                case 2: red[i] = w, blue[i] = l, green[i] = q; break;
                default: red[i] = l, blue[i] = q, green[i] = w; break;
            }
        }
    }
    for (int i = kFixedCurveTop + 1; i < kPaletteSize; ++i) {
        eng.T1[i] = eng.T1[kFixedCurveTop];
        eng.T2[i] = eng.T2[kFixedCurveTop];
        eng.T3[i] = eng.T3[kFixedCurveTop];
    }
}

void BuildFixedCurvePalette(int n) {
    FillFixedCurveTables(n);
    for (int i = 0; i < kPaletteSize; ++i) {
        pal.palPrevious[i] = pal.palTarget[i];
        pal.palTarget[i].peRed = eng.T1[i];
        pal.palTarget[i].peBlue = eng.T2[i];
        pal.palTarget[i].peGreen = eng.T3[i];
    }
}

// Three fresh curve ids; at most one channel may take the exponential curve 6. Curve 7 is
// allowed only when the solar-palette draw succeeds.
void DrawCurveIds() {
    int c[3];
    do {
        const int curves = (Random() % 5 < settings.solar_pal_freq) ? 7 : 6;
        for (int& id : c) id = Random() % curves + 1;
    } while ((c[0] == 6) + (c[1] == 6) + (c[2] == 6) > 1);
    pal.pal_curve_id_1 = c[0];
    pal.pal_curve_id_2 = c[1];
    pal.pal_curve_id_3 = c[2];
}

void BuildCurvePalette() {
    float g = static_cast<float>(1.0 + settings.gamma * 0.01);
    if (snd.SoundEmpty) g = static_cast<float>(g + 0.3);  // brighter while no sound comes in
    for (int i = 0; i < kPaletteSize; ++i) {
        pal.palPrevious[i] = pal.palTarget[i];
        float r = PaletteCurve(pal.pal_curve_id_1, i) * g;
        float b = PaletteCurve(pal.pal_curve_id_2, i) * g;
        float gr = PaletteCurve(pal.pal_curve_id_3, i) * g;
        if (i > pal.pal_lo_band && i < pal.pal_hi_band) {
            r = r + r;
            b = b + b;
            gr = gr + gr;
        }
        pal.palTarget[i].peRed = ChannelByte(r);
        pal.palTarget[i].peBlue = ChannelByte(b);
        pal.palTarget[i].peGreen = ChannelByte(gr);
    }
}

}  // namespace

float PaletteCurve(int id, int i) {
    const double x = i;
    switch (id) {
        case 1: return static_cast<float>(static_cast<float>(std::sqrt(x)) * 22.6);
        case 2: return static_cast<float>(2 * i);
        case 3: return static_cast<float>(x * x * 0.015625);
        case 4: return static_cast<float>(std::sin(x * 0.00390625 * 0.5 * 3.1415927) * 255);
        case 5: return static_cast<float>(x * 3.5);
        case 6: return static_cast<float>(std::pow(1.5, x / 20) - 1);
        case 7: return static_cast<float>(std::sin(x * 0.3) * 32 + (x * 1.5 + 32));
        default: return 255.0f;
    }
}

void FX_New_Palette(bool bPreset) {
    if (eng.bPaletteLocked || !PaletteFrame()) return;
    if (!bPreset) {
        pal.pal_lo_band = pal.pal_hi_band = -1;
        pal.pal_bFX = false;
        pal.pal_FXpalnum = -1;
        pal.pal_curve_id_1 = pal.pal_curve_id_2 = pal.pal_curve_id_3 = -1;
        if (Random() % 10 < settings.coarse_pal_freq) {
            pal.pal_lo_band = Random() % 6 + 7;
            pal.pal_hi_band = Random() % 6 + 17;
        }
    }
    pal.iPaletteFade = kPaletteFadeFrames;
    if (!bPreset) {
        if (Random() % 6 == 0) {
            pal.pal_bFX = true;
            pal.pal_FXpalnum = Random() % kFixedPalettes;
        } else {
            DrawCurveIds();
        }
    }
    // The bright band and the gamma belong to curve palettes only.
    if (pal.pal_bFX)
        BuildFixedCurvePalette(pal.pal_FXpalnum);
    else
        BuildCurvePalette();
}

void FX_Fade_Step() {
    if (!PaletteFrame()) return;
    pal.iPaletteFade -= 1;
    // Weight of the old palette. A countdown at or below 0 (a step after a surface restore, or
    // the odd countdown left by a failed lock) shows the target itself rather than a blend
    // beyond it.
    const float x = static_cast<float>(std::max(pal.iPaletteFade, 0) / 18.0);
    const float y = 1 - x;
    for (int i = 0; i < kPaletteSize; ++i) {
        const PaletteEntry& t = pal.palTarget[i];
        const PaletteEntry& p = pal.palPrevious[i];
        PaletteEntry& s = pal.palShown[i];
        s.peRed = ChannelByte(static_cast<float>(t.peRed) * y + static_cast<float>(p.peRed) * x);
        s.peGreen = ChannelByte(static_cast<float>(t.peGreen) * y + static_cast<float>(p.peGreen) * x);
        s.peBlue = ChannelByte(static_cast<float>(t.peBlue) * y + static_cast<float>(p.peBlue) * x);
        s.peFlags = 0;
    }
    if (!Disp_SetPaletteEntries(pal.palShown)) pal.iPaletteFade += 1;  // repeat on a later frame
}
