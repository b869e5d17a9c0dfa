// SPDX-License-Identifier: GPL-3.0-or-later
// canvas.h -- the working image as the effects see it: geometry, the band test and
// bounds-checked pixel addresses, and the rounding helpers the effects share
#pragma once
#include <cmath>
#include <cstdint>

#include "engine/engine.h"

// Far outside any image: what a position becomes when its arithmetic is not finite.
constexpr int64_t kFarAway = -(int64_t{1} << 40);

struct Canvas {
    uint8_t* base = nullptr;  // image start; the bar may pass VS1 plus a channel number
    int64_t w = 0, h = 0;     // FXW, FXH
    int64_t pixels = 0;       // w * h: pixel indices 0 ... pixels - 1 are inside the image
    int bpp = 1;              // bytes per pixel: 1 (8-bit frames) or 4
    int channels = 1;         // bytes an effect changes per pixel: 1, or 3 (byte 3 is left alone)
    int64_t m = 0;            // margin rows; the band is rows m ... h - m - 1
    int64_t cx = 0, cy = 0;   // warp centre of mpCur, any value a preset gives

    // Rows an effect may mark: strictly between the margin and the last band row.
    bool InBand(int64_t y) const { return y > m && y < h - m - 1; }

    // Address of pixel (x, y), or null when it lies outside the image. Columns are not
    // checked on their own: a column past either edge lands on the neighbouring row, as long
    // as the pixel index stays within the image.
    uint8_t* At(int64_t x, int64_t y) const {
        if (y < -(int64_t{1} << 32) || y > (int64_t{1} << 32)) return nullptr;
        const int64_t p = y * w + x;
        if (p < 0 || p >= pixels) return nullptr;
        return base + p * bpp;
    }
};

// The canvas of `image` (null: VS1) with the current geometry and warp centre. Its base is
// null when there is no image yet.
inline Canvas MakeCanvas(uint8_t* image) {
    Canvas c;
    c.base = image;
    c.w = settings.FXW > 0 ? settings.FXW : 0;
    c.h = settings.FXH > 0 ? settings.FXH : 0;
    c.pixels = c.w * c.h;
    c.bpp = BytesPerPixel();
    c.channels = c.bpp == 4 ? 3 : 1;
    c.m = eng.iMarginRows;
    c.cx = eng.mpCur.x_center;
    c.cy = eng.mpCur.y_center;
    if (c.pixels == 0) c.base = nullptr;
    return c;
}

// cos and sin taken in double precision of a single-precision argument, rounded to single.
inline float CosF(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }
inline float SinF(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }

// Truncation toward zero of a position; values that are not finite, or absurdly large,
// become kFarAway, which no image contains.
inline int64_t TruncPos(double v) {
    if (!(v > -1e15 && v < 1e15)) return kFarAway;
    return static_cast<int64_t>(v);
}

// A byte value brought back into 0 ... 255.
inline uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
