// SPDX-License-Identifier: GPL-3.0-or-later
// map_builder.cpp -- the per-pixel pipeline of the warp map: the displacement of each mode
// (zoom and rotation, or a free-form flow), the blend with the identity, the wrap and clamp
// of the source position, and the encoding of the 8-byte entry
//
// [SECTION] Context
// [SECTION] Zoom of the zoom-and-rotate modes
// [SECTION] Free-form targets (modes 6, 10, 12)
// [SECTION] Entry encoding and the range loop
// [SECTION] Whole maps on several threads
//
// Precision: products and sums of two floats are single precision; decimal constants such as
// 0.0025 enter in double precision, and sqrt, sin, cos and atan2 are evaluated in double
// precision. Every cast below marks a rounding point of the picture's definition.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/map_builder.h"
#include "engine/rng.h"
#include "platform/system.h"

// [SECTION] Context

void LoadMapContext(MapContext* c, float motion, float rest) {
    const ModeParams& n = eng.mpNext;
    c->mode = n.mode;
    c->fxw = settings.FXW;
    c->fxh = settings.FXH;
    c->B = BytesPerPixel();
    c->xc = n.x_center;
    c->yc = n.y_center;
    c->cx = static_cast<float>(n.x_center);
    c->cy = static_cast<float>(n.y_center);
    c->S = static_cast<float>(eng.iWeightScale);
    c->motion = motion;
    c->rest = rest;
    c->halfWidth = eng.fHalfWidth;
    c->normaliser = eng.fNormaliser;
    c->RS = eng.RS;
    c->RF = eng.RF;
    c->cosT1 = eng.fCosT1;
    c->sinT1 = eng.fSinT1;
    c->cosT2 = eng.fCosT2;
    c->sinT2 = eng.fSinT2;
    c->t1 = n.t1;
    c->s1 = n.s1;
    c->s2 = n.s2;
    c->f1 = n.f1;
    c->f2 = n.f2;
    c->f3 = n.f3;
    c->nuclideOff = eng.mpCur.effect[kNuclide] == -1;
    c->points = eng.forcePoints;
    c->noise = eng.fZoomNoise;
    c->noiseIndex = eng.iNoiseIndex;
    c->preDrawn = nullptr;
    c->prevSource = eng.iPrevSource;
    c->kMin = 2 * static_cast<int64_t>(c->fxw);
    c->kMax = static_cast<int64_t>(c->fxw) * (c->fxh - 3) - 1;
    c->table = eng.DATA_FX2;
}

void StoreMapContext(const MapContext& c) {
    eng.mpNext.s1 = c.s1;
    eng.mpNext.t1 = c.t1;
    eng.fCosT1 = c.cosT1;
    eng.fSinT1 = c.sinT1;
    eng.iNoiseIndex = c.noiseIndex;
    eng.iPrevSource = c.prevSource;
}

int32_t TruncToInt32(float v) {
    if (v >= -2147483648.0f && v < 2147483648.0f) return static_cast<int32_t>(v);
    return INT32_MIN;
}

float WrapColumn(float sx, int fxw) {
    const float w1 = static_cast<float>(fxw - 1);
    if (sx >= 0.0f && sx <= w1) return sx;
    if (sx < 0.0f && sx >= -w1) return sx + w1;  // one step, rounded once
    if (sx > w1 && sx <= 2.0f * w1) return sx - w1;
    // Several steps: below 2^24 every step but the last is exact, so the remainder taken in
    // double precision and rounded once is what stepping gives. Farther out (hand-made preset
    // values only) stepping would take millions of steps or never end; the exact remainder
    // is used there too. NaN and infinities stay NaN and end in a zero-weight entry.
    const double d = static_cast<double>(sx), w = static_cast<double>(w1);
    double r = std::fmod(d, w);
    if (sx < 0.0f) {
        if (r < 0.0) r += w;
    } else if (r == 0.0) {
        r = w;
    }
    return static_cast<float>(r);
}

namespace {

// r of a pixel: the square root of the single-precision sum, taken in double precision.
inline float Radius(float dx, float dy) {
    return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

// [SECTION] Zoom of the zoom-and-rotate modes
//
// Returns the zoom of the pixel; modes with a per-pixel zoom also store it in c.s1. dx and dy
// are already normalised for modes 17 ... 25 (u and v).
inline float PixelZoom(MapContext& c, float dx, float dy) {
    float s;
    switch (c.mode) {
        case 3: s = static_cast<float>(0.95 - ((480.0 / c.fxh) * dy) * 0.0005); break;
        case 4: s = static_cast<float>((Radius(dx, dy) * c.RS) * 0.0025 * 0.14 + 0.9); break;
        case 5: {
            const float q = static_cast<float>(Radius(dx, dy) * 0.005) * c.RS;
            const float q2 = c.nuclideOff ? static_cast<float>(std::sqrt(static_cast<double>(q)))
                                          : static_cast<float>(q * 1.7);
            s = ((c.f2 - q2 * c.f1) - 1.0f) * c.RF + 1.0f;
            break;
        }
        case 7:
            s = ((c.f1 - (Radius(dx, dy) * c.f2) * c.RS) - 1.0f) * c.RF + 1.0f + c.noise[c.noiseIndex];
            if (++c.noiseIndex == kZoomNoiseCount) c.noiseIndex = 0;
            break;
        case 8: {
            const float root = static_cast<float>(std::sqrt(static_cast<double>(Radius(dx, dy) * c.RS)));
            const float wave = static_cast<float>(std::sin(static_cast<double>(root * c.f1)));
            s = static_cast<float>(wave * 0.1 + 0.85);
            break;
        }
        case 9: s = ((c.f1 - (Radius(dx, dy) * c.f2) * c.RS) - 1.0f) * c.RF + 1.0f; break;
        case 13: {
            const float a = Radius(dx, dy) * c.RS;
            const float b = static_cast<float>(std::sqrt(static_cast<double>(a)));
            s = (static_cast<float>(1.04 - (b * a) * 0.00025 * 0.14) - 1.0f) * c.f1 + 1.0f;
            break;
        }
        case 14: {
            const int r = c.preDrawn ? *c.preDrawn++ : (Random() & 1023);
            const float d = static_cast<float>(c.fxh) + static_cast<float>(r) * (1.0f / 1024.0f);
            const float cw = static_cast<float>(std::cos(static_cast<double>((dy * 12.0f) / d)));
            s = static_cast<float>(cw * 0.2 + 0.9);
            break;
        }
        case 15: {
            const double alpha = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
            const float petal =
                static_cast<float>(std::sin(static_cast<double>(static_cast<float>(alpha * c.f1))));
            s = petal * c.f3 + c.f2;
            break;
        }
        case 16: {
            const float a = Radius(dx, dy) * c.RS;
            s = static_cast<float>(1.05 - (a * a) * 0.00025 * 0.09);
            if (s < -1.5f) s = -1.5f;
            break;
        }
        case 17: s = static_cast<float>(0.97 - (dy * dy) * 0.4); break;
        case 18: s = static_cast<float>(0.97 - (dx * dx) * 0.4); break;
        case 19: s = static_cast<float>(1.04 - Radius(dx, dy) * 0.25); break;
        case 20: {
            const float root =
                static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(dy + 1.4))));
            s = static_cast<float>(1.15 - root * 0.2);
            break;
        }
        case 21: {
            const int tu = TruncToInt32(std::fabs(dx) * 10.0f);
            const int tv = TruncToInt32(std::fabs(dy) * 10.0f);
            s = static_cast<float>(0.95 - tu * 0.03 - tv * 0.03);
            break;
        }
        case 22: s = static_cast<float>(0.95 - TruncToInt32(Radius(dx, dy) * 10.0f) * 0.04); break;
        case 23: s = static_cast<float>(0.95 - (TruncToInt32(Radius(dx, dy) * 20.0f) % 4) * 0.12); break;
        case 24:
            // A fixed angle, whatever was drawn.
            s = 0.96f;
            c.t1 = 0.05f;
            c.cosT1 = static_cast<float>(std::cos(0.05));
            c.sinT1 = static_cast<float>(std::sin(0.05));
            break;
        case 25: s = static_cast<float>(3.0 / (Radius(dx, dy) + 3.0)); break;
        default:  // 1, 2, 11: constant zoom
            return c.s1;
    }
    c.s1 = s;
    return s;
}

// [SECTION] Free-form targets (modes 6, 10, 12)

inline void FlowTarget(const MapContext& c, int x, int y, float* H, float* I) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    float ax = 0.0f, ay = 0.0f, wsum = 0.0f;
    for (int i = 0; i < kForcePoints; ++i) {
        const ForcePoint& p = c.points[i];
        const float ex = p.px - fx, ey = p.py - fy;
        const float d2 = ex * ex + ey * ey;
        const float w = static_cast<float>(1.0 / (d2 + 0.1));
        wsum = wsum + w;
        if (p.type == 0) {
            ax = ax + w * p.vx;
            ay = ay + w * p.vy;
        } else {
            const float d = static_cast<float>(std::sqrt(static_cast<double>(d2)));
            const float g = static_cast<float>(1.0 / (d + 0.01));
            const float w2 = w + w;
            if (p.type == 1) {
                ax = ax - (ey * w2) * g;
                ay = ay + (ex * w2) * g;
            } else {
                ax = ax + (ey * w2) * g;
                ay = ay - (ex * w2) * g;
            }
        }
    }
    if (static_cast<double>(wsum) > 0.000001) {
        const float f = static_cast<float>(1.9 / wsum);
        ax = ax * f;
        ay = ay * f;
    } else {
        ax = ay = 0.0f;
    }
    *H = static_cast<float>((ax + fx) - 0.1);
    *I = static_cast<float>((ay + fy) + 0.6);
}

inline void StretchTarget(const MapContext& c, int x, int y, float dx, float* H, float* I) {
    const float q = static_cast<float>(y) / static_cast<float>(c.fxh);
    *H = static_cast<float>((q * 0.03 + 1.03) * dx + c.cx);
    *I = static_cast<float>(y * 1.04);
    (void)x;
}

inline void SplitTarget(const MapContext& c, float dx, float dy, float* H, float* I) {
    if (dx < -0.5f)
        *H = static_cast<float>((c.cx - static_cast<float>(std::sqrt(static_cast<double>(-dx)))) + 0.9);
    else if (dx > 0.5f)
        *H = static_cast<float>((static_cast<float>(std::sqrt(static_cast<double>(dx))) + c.cx) - 0.9);
    else
        *H = c.cx;
    *I = c.cy + dy;
}

}  // namespace

void PixelTarget(MapContext& c, int x, int y, float* H, float* I) {
    // In 64 bits: a preset may put the centre as far out as an int reaches.
    float dx = static_cast<float>(static_cast<int64_t>(x) - c.xc);
    float dy = static_cast<float>(static_cast<int64_t>(y) - c.yc);
    switch (c.mode) {
        case 6: FlowTarget(c, x, y, H, I); return;
        case 10: StretchTarget(c, x, y, dx, H, I); return;
        case 12: SplitTarget(c, dx, dy, H, I); return;
        default: break;
    }
    float k = 1.0f;
    if (c.mode > 16) {
        dx = dx * c.normaliser;
        dy = dy * c.normaliser;
        k = c.halfWidth;
    }
    float s = PixelZoom(c, dx, dy);
    float cs = c.cosT1, sn = c.sinT1;
    if (ModeHasCheckerRotation(c.mode) && ((x ^ y) & 1)) {
        s = c.s2;
        cs = c.cosT2;
        sn = c.sinT2;
    }
    *H = ((dx * cs - dy * sn) * s) * k + c.cx;
    *I = ((dy * cs + dx * sn) * s) * k + c.cy;
}

// [SECTION] Entry encoding and the range loop

namespace {
// Low 8 bits of a truncated weight (values out of range give 0, as INT32_MIN does).
inline uint8_t WeightByte(float v) {
    return static_cast<uint8_t>(static_cast<uint32_t>(TruncToInt32(v)) & 0xffu);
}
}  // namespace

void BuildMapRange(MapContext& c, int start, int end) {
    int x = start % c.fxw, y = start / c.fxw;
    uint8_t* e = c.table + static_cast<size_t>(start) * 8;
    for (int p = start; p < end; ++p, e += 8) {
        float H, I;
        PixelTarget(c, x, y, &H, &I);
        const float sx0 = H * c.motion + static_cast<float>(x) * c.rest;
        const float sy = I * c.motion + static_cast<float>(y) * c.rest;
        const float sx = WrapColumn(sx0, c.fxw);
        const int32_t ix = TruncToInt32(sx), iy = TruncToInt32(sy);
        // The integer parts return to float as unsigned values: a row above the frame gives a
        // fraction far out of range, whose weights come out as their low bytes.
        const float fx = sx - static_cast<float>(static_cast<uint32_t>(ix));
        const float fy = sy - static_cast<float>(static_cast<uint32_t>(iy));
        int64_t K = static_cast<int64_t>(iy) * c.fxw + ix;
        // Rows 2 ... FXH - 3 only, so the 2 x 2 block (and a shift of a row) stays inside the image.
        if (K < c.kMin) K = c.kMin;
        if (K >= c.kMax) K = c.kMax;
        const int k = static_cast<int>(K);
        e[0] = WeightByte(((1.0f - fy) * (1.0f - fx)) * c.S);
        e[1] = WeightByte(((1.0f - fy) * fx) * c.S);
        e[2] = WeightByte(((1.0f - fx) * fy) * c.S);
        e[3] = WeightByte((fy * fx) * c.S);
        const int32_t advance = static_cast<int32_t>((static_cast<int64_t>(k) - c.prevSource) * c.B);
        std::memcpy(e + 4, &advance, 4);
        c.prevSource = k;
        if (++x == c.fxw) {
            x = 0;
            ++y;
        }
    }
}

// [SECTION] Whole maps on several threads

int fxMapThreads = 0;
int fxMapParallelMinPixels = 1 << 16;

void BuildMapRangeParallel(MapContext& c, int start, int end, int threads) {
    const int n = end - start;
    threads = std::min(threads, n);
    if (threads <= 1) {
        BuildMapRange(c, start, end);
        return;
    }
    // Mode 14 reads one number per pixel: drawn here in pixel order, exactly as the serial
    // build would draw them, and handed out by position. Kept between builds (forced builds
    // only, so it is not per-frame allocation).
    static std::vector<uint16_t> drawn;
    const uint16_t* numbers = c.preDrawn;
    if (c.mode == 14 && !numbers) {
        drawn.resize(static_cast<size_t>(n));
        for (uint16_t& v : drawn) v = static_cast<uint16_t>(Random() & 1023);
        numbers = drawn.data();
    }
    std::vector<MapContext> parts(static_cast<size_t>(threads), c);
    std::vector<int> from(static_cast<size_t>(threads) + 1);
    for (int i = 0; i <= threads; ++i)
        from[i] = start + static_cast<int>(static_cast<long long>(n) * i / threads);
    for (int i = 0; i < threads; ++i) {
        MapContext& p = parts[i];
        const int offset = from[i] - start;
        if (c.mode == 7)
            p.noiseIndex =
                static_cast<int>((c.noiseIndex + static_cast<long long>(offset)) % kZoomNoiseCount);
        if (numbers) p.preDrawn = numbers + offset;
        if (i > 0) p.prevSource = 0;  // joined below, once the piece before is known
    }
    std::vector<std::thread> workers;
    {
        const EndSignalsBlocked keepOff;  // the helpers, started here, never take the run's end
        for (int i = 1; i < threads; ++i) {
            try {
                workers.emplace_back(BuildMapRange, std::ref(parts[i]), from[i], from[i + 1]);
            } catch (const std::system_error&) {
                BuildMapRange(parts[i], from[i], from[i + 1]);  // no thread to be had: build it here
            }
        }
    }
    BuildMapRange(parts[0], from[0], from[1]);
    for (std::thread& t : workers) t.join();

    // Each later piece started from source 0, so its first advance holds its K times B.
    for (int i = 1; i < threads; ++i) {
        uint8_t* e = c.table + static_cast<size_t>(from[i]) * 8 + 4;
        int32_t first;
        std::memcpy(&first, e, 4);
        const int64_t k = first / c.B;
        const int32_t advance = static_cast<int32_t>((k - parts[i - 1].prevSource) * c.B);
        std::memcpy(e, &advance, 4);
    }
    const MapContext& last = parts.back();
    c.prevSource = last.prevSource;
    c.s1 = last.s1;
    c.t1 = last.t1;
    c.cosT1 = last.cosT1;
    c.sinT1 = last.sinT1;
    c.noiseIndex = last.noiseIndex;
    if (c.preDrawn) c.preDrawn = last.preDrawn;
}

void BuildMapSlice(MapContext& c, int start, int end) {
    // Asked once: the system answers by reading a file, and a slice is built every frame.
    static const int processors = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    const int threads = fxMapThreads > 0 ? fxMapThreads : processors;
    if (threads > 1 && end - start >= fxMapParallelMinPixels)
        BuildMapRangeParallel(c, start, end, threads);
    else
        BuildMapRange(c, start, end);
}
