// SPDX-License-Identifier: GPL-3.0-or-later
// dispatcher.cpp -- the per-frame effect dispatcher: effect clock, frame counter, palette fade
// step, the current mode's effects in their fixed order, and the centre fade
#include <climits>
#include <cstdint>

#include "display/display.h"
#include "effects/canvas.h"
#include "effects/effects.h"
#include "engine/fx.h"
#include "engine/palette.h"

EffectsState fx;

void ResetEffects() { fx = EffectsState{}; }

namespace {

// Specks of this frame's solar effect from the frame counter and the mode's solar rate.
// The 320 form takes a hundredth of its level, the general form a twentieth.
int SolarCount(bool b320) {
    const double n = fx.iFrameCount, X = eng.mpCur.iSolarRate;
    const double s1 = SinF(static_cast<float>(0.038 * n + 1));
    const double s0 = SinF(static_cast<float>(0.05 * n));
    const double v =
        b320 ? (0.4 * s1 + 0.35 * s0 + 2.4) * X + 3 : 0.43 * X * s0 + 1.6 * X + 3 + 0.43 * X * s1;
    // The level is taken as an unsigned 32-bit count; a negative level (a negative rate)
    // means no specks rather than billions.
    const uint32_t level = !(v > 0) ? 0u : v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
    return static_cast<int>(level * (b320 ? 0.01 : 0.05));
}

// The bar in every colour channel of a 4-byte frame, channels 1 and 2 displaced along the
// path by two slow swings of the effect clock.
void DrawChannelBars(float u, uint8_t* image) {
    const double T = fx.fEffectTime;
    FX_Draw_Bar(u, image);
    const float d1 = CosF(static_cast<float>(0.04 * T + 3)) + SinF(static_cast<float>(0.03 * T + 1));
    FX_Draw_Bar(static_cast<float>(u + 14.0 * d1), image + 1);
    const float d2 = CosF(static_cast<float>(0.05 * T + 2)) + SinF(static_cast<float>(0.06 * T + 4));
    FX_Draw_Bar(static_cast<float>(u - 14.0 * d2), image + 2);
}

// One faded byte: trunc(v x f) in single precision.
uint8_t Faded(uint8_t v, float f) { return ClampByte(static_cast<int64_t>(static_cast<float>(v) * f)); }

}  // namespace

void FX_Do_Effects() {
    // Above 47 frames per second the clock runs 75.2 units per second, below it 1.6 per frame.
    float ratio = 47.0f / eng.fFPS;
    if (!(ratio < 1.0f)) ratio = 1.0f;
    fx.fEffectTime = fx.fEffectTime + ratio * 1.6f;

    // A run of months passes INT_MAX: the count starts again at 0 rather than overflowing, and
    // the run remembers it is long past its first frames (the close's grace period).
    if (fx.iFrameCount == INT_MAX) {
        fx.iFrameCount = 0;
        fx.bCountWrapped = true;
    } else {
        fx.iFrameCount += 1;
    }
    if (fx.iFrameCount % 11 == 0) disp.iClearEdgeFrames = 1;

    if (pal.iPaletteFade > 0) {
        pal.iPaletteFade -= 1;
        FX_Fade_Step();
    }

    const int* e = eng.mpCur.effect;
    uint8_t* image = eng.VS1;
    if (e[kShadebobs] > 0) FX_Draw_Shadebobs();
    if (e[kChasers] >= 1) FX_Draw_Chasers(static_cast<float>(fx.iEffectPhase) + fx.fEffectTime);
    if (e[kBar] == 1) {
        const float u = static_cast<float>(fx.iEffectPhase) * 0.6f + fx.fEffectTime;
        if (BytesPerPixel() == 1)
            FX_Draw_Bar(u, image);
        else if (image)
            DrawChannelBars(u, image);
    }
    if (e[kDots] == 1) FX_Draw_Dots(fx.fEffectTime);
    if (e[kNuclide] == 1) FX_Draw_Nuclide();
    if (e[kGrid] == 1) FX_Draw_Grid();
    if (e[kSolar] == 1) {
        if (settings.FXW == 320)
            FX_Draw_Solar_320(SolarCount(true));
        else
            FX_Draw_Solar(SolarCount(false));
    }
    FX_Fade_Centre(image);
}

void FX_Fade_Centre(uint8_t* image) {
    const float f = eng.mpCur.fCentreFade;
    if (!(f < 0.999)) return;
    const Canvas c = MakeCanvas(image);
    if (!c.base) return;

    if (eng.mpCur.mode == 12) {
        // A column band three pixels wide through the centre, over the whole picture band;
        // every byte fades, 1 included.
        for (int64_t y = c.m; y < c.h - c.m; ++y)
            for (int64_t x = c.cx - 1; x <= c.cx + 1; ++x)
                if (uint8_t* p = c.At(x, y))
                    for (int k = 0; k < c.channels; ++k) p[k] = Faded(p[k], f);
        return;
    }
    // The centre and its four side neighbours; bytes of 0 and 1 stay as they are.
    const int64_t dx[5] = {0, -1, 1, 0, 0}, dy[5] = {0, 0, 0, 1, -1};
    for (int i = 0; i < 5; ++i)
        if (uint8_t* p = c.At(c.cx + dx[i], c.cy + dy[i]))
            for (int k = 0; k < c.channels; ++k)
                if (p[k] > 1) p[k] = Faded(p[k], f);
}
