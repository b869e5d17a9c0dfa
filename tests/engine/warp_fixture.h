// SPDX-License-Identifier: GPL-3.0-or-later
// warp_fixture.h -- small frames and warp maps for the warp tests: images of exact size (so the
// sanitizers see any read outside them) and maps that keep the four taps inside rows 2 ... FXH-2
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/warp.h"

enum MapKind {
    kMapRandom,      // random source positions anywhere in the valid range, weights summing to <= 255
    kMapHeavy,       // random positions and four independent weights 0 ... 255 (sums wrap past 16 bits)
    kMapIdentity,    // every pixel from its own position, weights of a fixed fraction
    kMapZoomRotate,  // a smooth zoom and rotation about a centre, as the modes make
    kMapSwirl,       // a strong position-dependent rotation with wrap-around at the frame sides
};

inline const char* MapKindName(MapKind k) {
    switch (k) {
        case kMapRandom: return "random";
        case kMapHeavy: return "heavy";
        case kMapIdentity: return "identity";
        case kMapZoomRotate: return "zoomrotate";
        case kMapSwirl: return "swirl";
    }
    return "?";
}

struct WarpFrame {
    int fxw = 0, fxh = 0, margin = 4;
    int bpp = 1;
    std::vector<uint8_t> src, dst, map;

    WarpFrame(int w, int h, int m, int bytesPerPixel, uint32_t seed)
        : fxw(w), fxh(h), margin(m), bpp(bytesPerPixel) {
        std::mt19937 rng(seed);
        src.resize(static_cast<size_t>(w) * h * bpp);
        dst.resize(src.size());
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        for (auto& b : dst) b = static_cast<uint8_t>(rng());
        map.assign(static_cast<size_t>(w) * h * 8 + 1024, 0xEE);  // slack for the read-ahead
    }

    int BandStart() const { return fxw * margin; }
    int BandPixels() const { return fxw * (fxh - 2 * margin); }

    void SetEntry(int pixel, int w0, int w1, int w2, int w3, int32_t advance) {
        uint8_t* e = &map[8 * static_cast<size_t>(pixel)];
        e[0] = static_cast<uint8_t>(w0);
        e[1] = static_cast<uint8_t>(w1);
        e[2] = static_cast<uint8_t>(w2);
        e[3] = static_cast<uint8_t>(w3);
        std::memcpy(e + 4, &advance, 4);
    }

    // Builds the band's entries from per-pixel source positions (in pixels) and weights, the
    // way the map builder does: each advance is the step from the previous entry's tap.
    template <class Fn>
    void BuildBand(Fn sourceOf) {
        int prev = 0;
        const int lo = 2 * fxw, hi = fxw * (fxh - 3) - 1;
        for (int i = BandStart(); i < BandStart() + BandPixels(); ++i) {
            int w[4];
            int k = sourceOf(i % fxw, i / fxw, w);
            k = k < lo ? lo : (k > hi ? hi : k);
            SetEntry(i, w[0], w[1], w[2], w[3], (k - prev) * bpp);
            prev = k;
        }
    }

    void FillMap(MapKind kind, uint32_t seed) {
        std::mt19937 rng(seed);
        const int lo = 2 * fxw, hi = fxw * (fxh - 3) - 1;
        auto bilinear = [](float fx, float fy, int scale, int* w) {
            w[0] = static_cast<int>((1 - fy) * (1 - fx) * scale);
            w[1] = static_cast<int>((1 - fy) * fx * scale);
            w[2] = static_cast<int>((1 - fx) * fy * scale);
            w[3] = static_cast<int>(fy * fx * scale);
        };
        switch (kind) {
            case kMapRandom:
                BuildBand([&](int, int, int* w) {
                    int left = 255;
                    for (int j = 0; j < 4; ++j) {
                        w[j] = static_cast<int>(rng() % (left + 1));
                        left -= w[j];
                    }
                    return lo + static_cast<int>(rng() % (hi - lo + 1));
                });
                break;
            case kMapHeavy:
                BuildBand([&](int, int, int* w) {
                    for (int j = 0; j < 4; ++j) w[j] = static_cast<int>(rng() & 255);
                    return lo + static_cast<int>(rng() % (hi - lo + 1));
                });
                break;
            case kMapIdentity:
                BuildBand([&](int x, int y, int* w) {
                    bilinear(0.25f, 0.5f, 253, w);
                    return y * fxw + x;
                });
                break;
            case kMapZoomRotate:
            case kMapSwirl: {
                const float cx = fxw * 0.5f + 3, cy = fxh * 0.5f - 2;
                const bool swirl = kind == kMapSwirl;
                BuildBand([&](int x, int y, int* w) {
                    const float dx = x - cx, dy = y - cy;
                    const float r = std::sqrt(dx * dx + dy * dy);
                    const float a = swirl ? 0.9f - r * 0.02f : 0.03f;
                    const float s = swirl ? 1.0f : 0.96f;
                    float sx = cx + s * (dx * std::cos(a) - dy * std::sin(a));
                    float sy = cy + s * (dy * std::cos(a) + dx * std::sin(a));
                    if (swirl) sx *= 1.7f;
                    while (sx < 0) sx += fxw - 1;
                    while (sx > fxw - 1) sx -= fxw - 1;
                    const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
                    bilinear(sx - ix, sy - iy, 252, w);
                    return iy * fxw + ix;
                });
                break;
            }
        }
    }

    WarpJob Job(WarpCarry carry, int shift) {
        WarpJob j;
        j.src = src.data();
        j.dst = dst.data();
        j.map = map.data();
        j.fxw = fxw;
        j.bandStartPixel = BandStart();
        j.bandPixels = BandPixels();
        j.shift = shift;
        j.carry = carry;
        j.srcBytes = src.size();
        return j;
    }
};

// The AVX2 engine's four-carry loop runs 512 bits wide where the processor allows: its tests
// run both loops (the 256-bit one with the wide one turned off for the scope).
inline std::vector<bool> LoopWidths(WarpEngine e) {
    return e == kWarpAVX2 ? std::vector<bool>{true, false} : std::vector<bool>{true};
}
struct WideLoopScope {
    explicit WideLoopScope(bool bWide) { Warp_AVX2UseWide(bWide); }
    ~WideLoopScope() { Warp_AVX2UseWide(true); }
    WideLoopScope(const WideLoopScope&) = delete;
    WideLoopScope& operator=(const WideLoopScope&) = delete;
};

inline const char* CarryName(WarpCarry c) {
    return c == kCarryBand ? "band" : (c == kCarryChannels ? "channels" : "lanes");
}

// Index of the first differing byte, or -1.
inline long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}
