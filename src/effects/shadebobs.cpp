// SPDX-License-Identifier: GPL-3.0-or-later
// shadebobs.cpp -- small additive blobs on slow cosine paths near the warp centre, each taking
// a four-step random walk per frame and switching its colour channels on and off over time
#include <algorithm>

#include "effects/canvas.h"
#include "effects/effects.h"
#include "engine/rng.h"

namespace {

// Raises channel k of pixel (x, y) by n while it is below 250.
void Raise(const Canvas& c, int64_t x, int64_t y, int k, int n) {
    uint8_t* p = c.At(x, y);
    if (p && p[k] < 250) p[k] = static_cast<uint8_t>(p[k] + n);
}

void Mark(const Canvas& c, int64_t x, int64_t y, int k, int centre, int side) {
    Raise(c, x, y, k, centre);
    Raise(c, x - 1, y, k, side);
    Raise(c, x + 1, y, k, side);
    Raise(c, x, y - 1, k, side);
    Raise(c, x, y + 1, k, side);
}

}  // namespace

void FX_Draw_Shadebobs() {
    const Canvas c = MakeCanvas(eng.VS1);
    if (!c.base) return;
    // Parameters exist for 10 bobs; a preset asking for more gets 10.
    const int bobs = std::min(eng.mpCur.effect[kShadebobs], kShadebobCount);
    const float t = fx.fEffectTime;
    for (int i = 0; i < bobs; ++i) {
        bool on[3];
        for (int k = 0; k < 3; ++k) on[k] = static_cast<int>(SinF(fx.fBobColourRate[k][i] * t) + 1.0f) == 1;
        const float fx0 = fx.fBobPhaseRate[0][i], fx1 = fx.fBobPhaseRate[1][i];
        const float fy0 = fx.fBobPhaseRate[2][i], fy1 = fx.fBobPhaseRate[3][i];
        const float ax0 = fx.fBobAmplitude[0][i], ay0 = fx.fBobAmplitude[1][i];
        const float ax1 = fx.fBobAmplitude[2][i], ay1 = fx.fBobAmplitude[3][i];
        int64_t x = TruncPos(ax0 * CosF(fx0 * t) + ax1 * CosF(fx1 * t)) + c.cx;
        int64_t y = TruncPos(ay0 * CosF(fy0 * t) + ay1 * CosF(fy1 * t)) + c.cy;
        for (int step = 0; step < 4; ++step) {
            y += Random() % 5 - 2;
            x += Random() % 5 - 2;
            if (!c.InBand(y)) continue;  // the walk goes on; only this mark is lost
            if (c.bpp == 1) {
                Mark(c, x, y, 0, 2, 1);
            } else {
                for (int k = 0; k < 3; ++k)
                    if (on[k]) Mark(c, x, y, k, 5, 3);
            }
        }
    }
}
