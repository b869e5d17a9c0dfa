// SPDX-License-Identifier: GPL-3.0-or-later
// nuclide.cpp -- rings of soft glows around the warp centre: on the beat after the warp,
// and at random before it while the sound gives nothing; with the levels and popup stage
#include <cmath>

#include "display/display.h"
#include "effects/canvas.h"
#include "effects/effects.h"
#include "engine/rng.h"
#include "sound/sound.h"

namespace {

// Channel weights of a burst in a 4-byte frame; they drift with iFrameCount through the six
// colour-cycle rates. a is the swing of each of the two terms, b the middle.
struct Tints {
    float k[3] = {1, 1, 1};
};

Tints ChannelTints(double a, double b) {
    const float s = static_cast<float>(static_cast<int64_t>(fx.iEffectPhase) + fx.iFrameCount);
    const float* r = fx.fColourCycleRate;
    const float L = 5.0f * CosF(0.0057f * s + 27.0f) + 7.0f * SinF(0.007f * s + 29.0f);
    Tints t;
    t.k[0] = static_cast<float>(a * SinF(r[0] * s + 20.0f - L) + b + a * CosF(r[3] * s + 17.0f + L));
    t.k[1] = static_cast<float>(a * SinF(r[1] * s + 42.0f + L) + b + a * CosF(r[4] * s + 26.0f - L));
    t.k[2] = static_cast<float>(a * SinF(r[2] * s + 57.0f - L) + b + a * CosF(r[5] * s + 35.0f + L));
    return t;
}

struct Ring {
    int count = 0;  // blobs, 3 ... 7
    int base = 0;   // angle of the first blob, radians
    int size = 0;   // glow radius: a cell at distance d gets (size - d) x 25
    int ring = 0;   // distance of the blob centres from the warp centre, pixels
};

// Adds one blob's glow value v to the pixel p.
void Glow(uint8_t* p, const Canvas& c, int v, const Tints& t) {
    if (c.bpp == 1) {
        const int n = p[0] + v;
        p[0] = static_cast<uint8_t>(n > 255 ? 255 : n);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        const float n = static_cast<float>(p[k]) + static_cast<float>(v) * t.k[k];
        p[k] = ClampByte(static_cast<int64_t>(n));
    }
}

float BlobAngle(const Ring& r, int j) {
    const float q = static_cast<float>(j) / static_cast<float>(r.count);
    return static_cast<float>(static_cast<double>(q) * 6.28 + r.base);
}

// The beat form: cells -10 ... +10 around each blob centre, distances from the table, no
// band test. Cells that would leave the image are clipped, one by one.
void DrawBeatRing(const Canvas& c, const Ring& r, const Tints& t) {
    for (int j = 0; j < r.count; ++j) {
        const float th = BlobAngle(r, j);
        const int64_t x0 = TruncPos(CosF(th) * static_cast<float>(r.ring) + static_cast<float>(c.cx));
        const int64_t y0 = TruncPos(SinF(th) * static_cast<float>(r.ring) + static_cast<float>(c.cy));
        for (int dy = -kNuclideReach; dy <= kNuclideReach; ++dy)
            for (int dx = -kNuclideReach; dx <= kNuclideReach; ++dx) {
                const float d = fx.fNuclideDist[dx + kNuclideReach][dy + kNuclideReach];
                const int v = static_cast<int>((static_cast<float>(r.size) - d) * 25.0f);
                if (v <= 0) continue;
                if (uint8_t* p = c.At(x0 + dx, y0 + dy)) Glow(p, c, v, t);
            }
    }
}

// The random form: cells -10 ... +9, distances computed here, and a blob whose rows would
// leave the band is skipped whole.
void DrawRandomRing(const Canvas& c, const Ring& r, const Tints& t) {
    for (int j = 0; j < r.count; ++j) {
        const float th = BlobAngle(r, j);
        const int64_t y0 = TruncPos(SinF(th) * static_cast<float>(r.ring) + static_cast<float>(c.cy));
        if (!(y0 - kNuclideReach > c.m && y0 + kNuclideReach < c.h - c.m - 1)) continue;
        const int64_t x0 = TruncPos(CosF(th) * static_cast<float>(r.ring) + static_cast<float>(c.cx));
        for (int dy = -kNuclideReach; dy < kNuclideReach; ++dy)
            for (int dx = -kNuclideReach; dx < kNuclideReach; ++dx) {
                const float d =
                    static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(dy * dy + dx * dx))));
                const int v = static_cast<int>((static_cast<float>(r.size) - d) * 25.0f);
                if (v <= 0) continue;
                if (uint8_t* p = c.At(x0 + dx, y0 + dy)) Glow(p, c, v, t);
            }
    }
}

// Size of a beat burst from the jump of the level over its fast average.
int BeatSize() {
    const bool b320 = settings.FXW == 320;
    const int maxSize = b320 ? 7 : 10;
    const float quot = snd.fVolume / snd.fVolFast;
    const double v = (static_cast<double>(quot) - 1.1) * 40 + (b320 ? 2 : 3);
    if (!(v >= 1)) return 1;  // also a quotient that is not a number
    if (v >= maxSize) return maxSize;
    return static_cast<int>(v);
}

}  // namespace

void FX_Levels_And_Bursts(uint8_t* vs) {
    const bool bLive = snd.SoundReady && snd.SoundActive;
    if (bLive) UpdateLevels();
    CountDownPopup();
    if (!bLive) return;

    if (eng.mpCur.effect[kNuclide] <= 0 || snd.SoundEmpty) return;
    if (!(static_cast<double>(snd.fVolume) > 1.1 * static_cast<double>(snd.fVolFast))) return;

    const Canvas c = MakeCanvas(vs);
    Ring r;
    r.count = Random() % 5 + 3;
    r.base = Random() % 1000;
    r.size = BeatSize();
    if (settings.FXW == 320) {
        r.ring = Random() % 6 + 22;
    } else {
        r.ring = Random() % 8 + 34;
        if (settings.FXW > 1024)
            r.ring = static_cast<int>(static_cast<float>(r.ring) * static_cast<float>(settings.FXW) *
                                      (1.0f / 1024.0f));
    }
    if (!c.base) return;
    const Tints t = c.bpp == 4 ? ChannelTints(0.21, 0.58) : Tints{};
    DrawBeatRing(c, r, t);
}

void FX_Draw_Nuclide() {
    if (snd.SoundActive && !snd.SoundEmpty) return;
    if (Random() % 12 != 0) return;
    Ring r;
    r.count = Random() % 5 + 3;
    r.base = Random() % 1000;
    (void)Random();  // drawn and not used
    if (settings.FXW == 320) {
        r.size = Random() % 6 + 2;
        r.ring = Random() % 6 + 22;
    } else {
        r.size = Random() % 8 + 3;
        r.ring = Random() % 8 + 34;
    }
    const Canvas c = MakeCanvas(eng.VS1);
    if (!c.base) return;
    const Tints t = c.bpp == 4 ? ChannelTints(0.25, 0.5) : Tints{};
    DrawRandomRing(c, r, t);
}
