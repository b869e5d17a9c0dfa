// SPDX-License-Identifier: GPL-3.0-or-later
// solar.cpp -- bright specks sprinkled at random in a disc around the warp centre, in a form
// for any frame width and one for 320-pixel frames
#include <cmath>

#include "effects/canvas.h"
#include "effects/effects.h"
#include "engine/rng.h"

namespace {

// Adds `a` to channel k of pixel (x, y) modulo 256 (neighbours wrap: only centres are guarded).
void AddWrap(const Canvas& c, int64_t x, int64_t y, int k, int a) {
    if (uint8_t* p = c.At(x, y)) p[k] = static_cast<uint8_t>(p[k] + a);
}

// Raises channel k of the speck's centre by `a` (only while it stays below 207), its four
// side neighbours by `side` and its four diagonal neighbours by `diag`. False when the centre
// test fails and nothing changes.
bool Brighten(const Canvas& c, int64_t x, int64_t y, int k, int a, int side, int diag) {
    uint8_t* p = c.At(x, y);
    if (!p || p[k] >= 207 - a) return false;
    p[k] = static_cast<uint8_t>(p[k] + a);
    AddWrap(c, x - 1, y, k, side);
    AddWrap(c, x + 1, y, k, side);
    AddWrap(c, x, y - 1, k, side);
    AddWrap(c, x, y + 1, k, side);
    AddWrap(c, x - 1, y - 1, k, diag);
    AddWrap(c, x + 1, y - 1, k, diag);
    AddWrap(c, x - 1, y + 1, k, diag);
    AddWrap(c, x + 1, y + 1, k, diag);
    return true;
}

// Distance of an offset from the centre: the integer sum of squares in single precision,
// its square root in double, rounded to single.
float Radius(int dx, int dy) {
    return static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(dx * dx + dy * dy))));
}

// Specks to draw for `count`: four per count in 8-bit frames.
int64_t Specks(const Canvas& c, int count) { return static_cast<int64_t>(count) * (c.bpp == 1 ? 4 : 1); }

}  // namespace

void FX_Draw_Solar(int count) {
    const Canvas c = MakeCanvas(eng.VS1);
    if (!c.base) return;
    const int64_t specks = Specks(c, count);
    for (int64_t s = 0; s < specks; ++s) {
        int dx, dy;
        float r;
        do {
            dy = Random() % 72 - 36;
            dx = Random() % 96 - 48;
            r = Radius(dx, dy);
        } while (!(r < 35.0f));
        const int64_t y = c.cy + dy, x = c.cx + dx;
        if (!c.InBand(y)) continue;
        const float w = 35.0f - r;
        if (c.bpp == 1) {
            const int a = static_cast<int>(static_cast<float>(Random() % 2) + 2.0f + w / 9.0f);
            Brighten(c, x, y, 0, a, a - 1, a - 2);
        } else {
            for (int k = 0; k < 3; ++k) {
                const int a = static_cast<int>(static_cast<float>(Random() % 30) * w / 25.0f + 4.0f);
                Brighten(c, x, y, k, a, a - 3, (a - 3) / 2);
            }
        }
    }
}

void FX_Draw_Solar_320(int count) {
    const Canvas c = MakeCanvas(eng.VS1);
    if (!c.base) return;
    const int64_t specks = Specks(c, count);
    for (int64_t s = 0; s < specks; ++s) {
        int dx, dy;
        float r;
        do {
            dy = Random() % 48 - 24;
            dx = Random() % 64 - 32;
            r = Radius(dx, dy);
        } while (!(r < 17.0f));
        const int64_t y = c.cy + dy, x = c.cx + dx;
        if (!c.InBand(y)) continue;
        const float w = 17.0f - r;
        int f[3];
        for (int k = 0; k < 3; ++k) f[k] = Random() % 256;
        if (c.bpp == 1) {
            const int a = Random() % 3 + 2;
            Brighten(c, x, y, 0, a, a / 2, (a / 2) / 2);
        } else {
            for (int k = 0; k < 3; ++k) {
                const double fk = f[k] / 256.0;
                const int a = static_cast<int>(12.0 * w * fk);
                const int side = static_cast<int>(3.0 * w * fk);
                const int diag = static_cast<int>(0.8 * w * fk);
                Brighten(c, x, y, k, a, side, diag);
            }
        }
    }
}
