// SPDX-License-Identifier: GPL-3.0-or-later
// chasers_bar.cpp -- the chasers (points that brighten their path) and the bar (a line of
// dots between two wandering points)
#include "effects/canvas.h"
#include "effects/effects.h"

namespace {

// One wandering path term: cos(k * a + phase). The chasers form the angle in single
// precision, the bar in double precision; both round the cosine to single.
struct Wave {
    float k;
    float phase;
};
constexpr Wave kK1{0.1102f, 10}, kK2{0.1312f, 20}, kK3{0.1715f, 30}, kK4{0.1204f, 40}, kK5{0.1213f, 33},
    kK6{0.1408f, 15}, kK7{0.1304f, 12}, kK8{0.1103f, 21};
// The bar's frequencies as double constants.
constexpr double kBarK[9] = {0, 0.1102, 0.1312, 0.1715, 0.1204, 0.1213, 0.1408, 0.1304, 0.1103};
constexpr double kBarPhase[9] = {0, 10, 20, 30, 40, 33, 15, 12, 21};

float CosSingle(const Wave& w, float a) { return CosF(w.k * a + w.phase); }

// Size factor of both effects: FXW / 640.
float SizeFactor() { return static_cast<float>(settings.FXW / 640.0); }

// 40 % of the way to 255 for each colour byte of the pixel (byte 3 stays).
void Lighten(uint8_t* p, int channels) {
    for (int k = 0; k < channels; ++k) {
        const float v = 255.0f - (255.0f - static_cast<float>(p[k])) * 0.6f;
        p[k] = ClampByte(static_cast<int64_t>(v));
    }
}

}  // namespace

void FX_Draw_Chasers(float time) {
    const Canvas c = MakeCanvas(eng.VS1);
    if (!c.base) return;
    const float g = SizeFactor();
    float q = 1.0f;
    if (eng.fMotionFPS >= 10.0f && eng.fMotionFPS < 120.0f) q = 30.0f / eng.fMotionFPS;
    const int steps = static_cast<int>(g * 20.0f);
    if (steps <= 0) return;
    const float h = q * 0.08f * 20.0f / static_cast<float>(steps);
    const bool bTwo = eng.mpCur.effect[kChasers] == 2;

    float a = q * time;
    for (int i = 0; i < steps; ++i) {
        a = a + h;
        {
            const float x = 65.0f * g * CosSingle(kK2, a) + 74.0f * g * CosSingle(kK1, a);
            const float y = 54.0f * g * CosSingle(kK4, a) + 55.0f * g * CosSingle(kK3, a);
            const int64_t px = TruncPos(x) + c.cx, py = TruncPos(y) + c.cy;
            if (c.InBand(py))
                if (uint8_t* p = c.At(px, py)) Lighten(p, c.channels);
        }
        if (bTwo) {
            const float x = 64.0f * g * CosSingle(kK5, a) + 55.0f * g * CosSingle(kK6, a);
            const float y = 51.0f * g * CosSingle(kK8, a) + 52.0f * g * CosSingle(kK7, a);
            const int64_t px = TruncPos(x) + c.cx, py = TruncPos(y) + c.cy;
            if (c.InBand(py))
                if (uint8_t* p = c.At(px, py)) Lighten(p, c.channels);
        }
    }
}

void FX_Draw_Bar(float time, uint8_t* image) {
    const Canvas c = MakeCanvas(image);
    if (!c.base) return;
    const float a = static_cast<float>(static_cast<double>(time) * 0.55 / 1.6);
    float cosK[9];
    for (int n = 1; n <= 8; ++n)
        cosK[n] = CosF(static_cast<float>(kBarK[n] * static_cast<double>(a) + kBarPhase[n]));
    const float cx = static_cast<float>(c.cx), cy = static_cast<float>(c.cy);

    // Raises the byte under one dot by 16 while it is below 223.
    auto mark = [&c](int64_t x, int64_t y) {
        if (!c.InBand(y)) return;
        uint8_t* p = c.At(x, y);
        if (p && *p < 223) *p = static_cast<uint8_t>(*p + 16);
    };

    if (settings.FXW == 320) {
        const float p1x = 12.0f * cosK[1] + 15.0f * cosK[2] + cx;
        const float p1y = 10.0f * cosK[3] + 11.0f * cosK[4] + cy;
        const float p2x = 13.0f * cosK[6] + 10.0f * cosK[5] + cx;
        const float p2y = 9.0f * cosK[7] + 11.0f * cosK[8] + cy;
        for (int i = 0; i < 43; ++i) {
            const double s = i / 43.0;
            const int64_t y = TruncPos(s * p1y + (1 - s) * p2y);
            const int64_t x = TruncPos(s * p1x + (1 - s) * p2x);
            mark(x, y);
        }
        return;
    }
    const float g = SizeFactor();
    const float p1x = 16.0f * g * cosK[1] + 15.0f * g * cosK[2] + cx;
    const float p1y = 10.0f * g * cosK[3] + 15.0f * g * cosK[4] + cy;
    const float p2x = 13.0f * g * cosK[6] + 14.0f * g * cosK[5] + cx;
    const float p2y = 13.0f * g * cosK[7] + 11.0f * g * cosK[8] + cy;
    const int n = static_cast<int>(g * 50.0f);
    if (n <= 0) return;
    const float inv = 1.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        const float s = static_cast<float>(i) * inv;
        const int64_t y = TruncPos(s * p1y + (1.0f - s) * p2y);
        const int64_t x = TruncPos(s * p1x + (1.0f - s) * p2x);
        mark(x, y);
    }
}
