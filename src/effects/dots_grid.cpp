// SPDX-License-Identifier: GPL-3.0-or-later
// dots_grid.cpp -- the 20-dot trail around the warp centre and the sliding lattice of points
#include <algorithm>
#include <climits>

#include "effects/canvas.h"
#include "effects/effects.h"

namespace {

// A stored dot column or row: positions of far-off centres are held at the int limits,
// where they stay outside every image.
int ClampInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// Trig of a double-precision angle, rounded to single before and after.
float CosD(double a) { return CosF(static_cast<float>(a)); }
float SinD(double a) { return SinF(static_cast<float>(a)); }

}  // namespace

void FX_Draw_Dots(float time) {
    const Canvas c = MakeCanvas(eng.VS1);
    if (!c.base) return;
    const float g = static_cast<float>(settings.FXW / 640.0);
    if (eng.fMotionFPS >= 10.0f && eng.fMotionFPS < 120.0f) time = time * (30.0f / eng.fMotionFPS);
    const double T = time;

    const int64_t y = TruncPos(52.0f * g * CosD(0.0704 * T + 12) + 51.0f * g * CosD(0.0503 * T + 21)) + c.cy;
    // A new dot outside the band stops the whole trail for this frame.
    if (!c.InBand(y)) return;

    const int i = fx.iDotNewest = (fx.iDotNewest + 1) % kDotSlots;
    fx.iDotX[i] =
        ClampInt(TruncPos(64.0f * g * CosD(0.0613 * T + 33) + 55.0f * g * CosD(0.0708 * T + 15)) + c.cx);
    fx.iDotY[i] = ClampInt(y);
    fx.iDotColour[0][i] = ClampByte(static_cast<int64_t>(126.0f * SinD(0.0613 * T + 33) + 127.0f));
    fx.iDotColour[1][i] = ClampByte(static_cast<int64_t>(126.0f * SinD(0.0713 * T + 30) + 127.0f));
    fx.iDotColour[2][i] = ClampByte(static_cast<int64_t>(126.0f * SinD(0.0513 * T + 27) + 127.0f));

    // Wide frames draw each dot as a 2x2 block: from 1050 pixels in 8-bit, 880 otherwise.
    const bool bBlock = settings.FXW >= (c.bpp == 1 ? 1050 : 880);
    for (int s = 0; s < kDotSlots; ++s) {
        const int64_t x0 = fx.iDotX[s], y0 = fx.iDotY[s];
        for (int dy = 0; dy <= (bBlock ? 1 : 0); ++dy)
            for (int dx = 0; dx <= (bBlock ? 1 : 0); ++dx) {
                uint8_t* p = c.At(x0 + dx, y0 + dy);
                if (!p) continue;
                for (int k = 0; k < c.channels; ++k) p[k] = fx.iDotColour[k][s];
            }
        if (fx.iDotX[s] < INT_MAX) fx.iDotX[s] += 1;
    }
}

void FX_Draw_Grid() {
    const Canvas c = MakeCanvas(eng.VS1);
    if (!c.base) return;
    const int step = settings.FXW / 30;
    if (step <= 0) return;  // frames narrower than 30 pixels have no lattice

    const float n = static_cast<float>(fx.iFrameCount), R = eng.fMotionFPS;
    const float a1 = 0.06033f * n * 30.0f / R;
    const float a2 = 0.0471f * n * 30.0f / R + 1.0f;
    const float a3 = 0.00523f * n * 30.0f / R - 1.0f;
    const float level = 45.0f * SinF(a1) + 65.0f + 35.0f * CosF(a2) + 25.0f * CosF(a3);
    // Not finite (no frame rate yet) counts as dark: nothing to raise.
    const int b = level > 0.0f && level < 256.0f ? static_cast<int>(level) : 0;
    if (b == 0) return;

    int off = fx.iFrameCount % step;
    if (eng.iGridDir == 1) off = -off;

    // Very wide frames mark a 2x2 block per point: from 1700 pixels in 8-bit, 1800 otherwise.
    const bool bBlock = settings.FXW >= (c.bpp == 1 ? 1700 : 1800);
    // Column limit: the last column is left out except for single pixels in 8-bit frames.
    const int64_t xEnd = (c.bpp == 1 && !bBlock) ? c.w : c.w - 1;
    const uint8_t lv = static_cast<uint8_t>(b);
    for (int64_t y = c.m; y < c.h - c.m; y += step)
        for (int64_t x = 0; x < xEnd; x += step)
            for (int dy = 0; dy <= (bBlock ? 1 : 0); ++dy)
                for (int dx = 0; dx <= (bBlock ? 1 : 0); ++dx) {
                    uint8_t* p = c.At(off + x + dx, y + dy);
                    if (!p) continue;
                    for (int k = 0; k < c.channels; ++k)
                        if (p[k] < lv) p[k] = lv;
                }
}
