// SPDX-License-Identifier: GPL-3.0-or-later
// wave.cpp -- draws the live sound into the new picture: the time stretch for wide frames and
// the seven wave figures (traces, strokes, ring, scatter, rotating line)
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/settings.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "sound/sound.h"
#include "sound/sound_math.h"

namespace {

// The target picture and what a plot needs; every plot checks the picture's edges itself, so
// no centre, margin or sample value can make it write outside the image.
struct Canvas {
    // First pixel of the picture; rows follow each other without padding, W * B bytes apart.
    uint8_t* p;
    int W, H, M, B;
    uint8_t bright, red, green, blue;

    // Takes 64-bit coordinates so that callers can add a centre or row to a value held at 2^30
    // without overflow.
    bool Inside(long long x, long long y) const { return x >= 0 && x < W && y >= 0 && y < H; }

    // Keeps the brighter of old and new byte by byte, so a wave never darkens the picture and
    // crossing strokes do not add up. With 4 bytes per pixel the order is blue, green, red, and
    // the fourth byte stays untouched.
    void Plot(long long x, long long y) const {
        if (!Inside(x, y)) return;
        uint8_t* px = p + (static_cast<size_t>(y) * W + static_cast<size_t>(x)) * B;
        if (B == 1) {
            px[0] = std::max(px[0], bright);
        } else {
            px[0] = std::max(px[0], blue);
            px[1] = std::max(px[1], green);
            px[2] = std::max(px[2], red);
        }
    }

    // Raises each byte to the colour scaled by f (0 ... 1) where that is brighter.
    void PlotScaled(long long x, long long y, float f) const {
        if (!Inside(x, y)) return;
        uint8_t* px = p + (static_cast<size_t>(y) * W + static_cast<size_t>(x)) * B;
        auto raise = [f](uint8_t& b, uint8_t c) {
            const float v = static_cast<float>(c) * f;
            if (v > static_cast<float>(b)) b = static_cast<uint8_t>(v);
        };
        if (B == 1) {
            raise(px[0], bright);
        } else {
            raise(px[0], blue);
            raise(px[1], green);
            raise(px[2], red);
        }
    }
};

// An alias, not a copy: StretchOnce and Ring change the shared samples through it.
float* const s = snd.WaveBuf;

// Left sample of the stereo frame x / 2 (index x with its lowest bit cleared).
inline int Even(int i) { return i & ~1; }

// v = 0.1 target + 0.9 v, the blend formed in double precision.
inline float Follow(float target, float v) {
    // A step from 100 to 200 gives 110, then 119: the trace lags behind the samples and loses its
    // sharp peaks.
    return static_cast<float>(0.1 * static_cast<double>(target) + 0.9 * static_cast<double>(v));
}

// Doubles the time scale of WaveBuf: the input's stereo frames (amplified by 1.14 but for the
// first) alternate with their midpoints. Writes stop at the end of WaveBuf.
void StretchOnce(int W) {
    static float q[kWaveBufValues];
    const int count = static_cast<int>(std::min<long long>(4LL * W, kWaveBufValues));
    // The copy is needed because writing runs ahead of reading: the step at i = 2 fills slots 4 to
    // 7, while the step at i = 4 still needs the old 6 and 7.
    std::copy(s, s + count, q);
    float pL = q[0], pR = q[1];
    for (int i = 0; i < 2 * W; i += 2) {
        if (2 * i + 3 >= kWaveBufValues) break;
        // Left samples 10 and 20 become 10, 16.4, 22.8. A second pass amplifies again, so two
        // passes give about 1.3.
        const float nL = 1.14f * q[i + 2], nR = 1.14f * q[i + 3];
        s[2 * i] = pL;
        s[2 * i + 1] = pR;
        s[2 * i + 2] = (nL + pL) * 0.5f;
        s[2 * i + 3] = (nR + pR) * 0.5f;
        pL = nL;
        pR = nR;
    }
}

// Each pass doubles the scale: figure 1 at width 1280 gets one pass and at 1920 two, while figure
// 5 gets none at 1280 and one at 1920.
int StretchPasses(int wave, int W) {
    if (wave == 1 || wave == 2) return W >= 1920 ? 2 : (W > 1024 ? 1 : 0);
    return W >= 1440 ? 1 : 0;
}

// Rows a figure may draw in: M ... H - M - 1, never outside the picture.
int RowFirst(const Canvas& c) { return std::max(c.M, 0); }
int RowEnd(const Canvas& c) { return std::min(c.H - c.M, c.H); }

void HorizontalTrace(const Canvas& c, int cy) {
    const int W = c.W, H = c.H, M = c.M;
    int x0 = 0, x1 = W;
    int y0 = cy;
    if (eng.mpCur.mode == 10) {
        // Mode 10 leaves a gap at both sides and puts the base line halfway between the middle and
        // the lower margin: H = 480 and M = 60 give row 330.
        x0 = W >= 640 ? 15 : 10;
        x1 = W - x0;
        y0 = TruncToInt(((H - M) + 0.5 * H) * 0.5);
    }
    if (x0 >= x1) return;
    const float base = static_cast<float>(y0);
    // Starting from the first sample keeps the trace from swinging in from elsewhere at its left
    // end.
    float v = base + s[Even(x0)];
    for (int x = x0; x < x1; ++x) {
        v = Follow(base + s[Even(x)], v);
        const int y = TruncToInt(v);
        if (y >= M && y < H - M) c.Plot(x, y);
    }
}

void TwoTraces(const Canvas& c, int cy) {
    const int H = c.H, M = c.M;
    const float yL = static_cast<float>(cy - 0.12 * H), yR = static_cast<float>(cy + 0.12 * H);
    float vL = 0.7f * s[0] + yL, vR = 0.7f * s[1] + yR;
    for (int x = 0; x < c.W; ++x) {
        vL = Follow(0.7f * s[Even(x)] + yL, vL);
        vR = Follow(0.7f * s[Even(x) + 1] + yR, vR);
        const int tL = TruncToInt(vL), tR = TruncToInt(vR);
        if (tL > M && tL < H - M) c.Plot(x, tL);
        if (tR > M && tR < H - M) c.Plot(x, tR);
    }
}

void VerticalTrace(const Canvas& c, int cx) {
    const int y0 = RowFirst(c), y1 = RowEnd(c);
    // Margins that leave no rows must end here, before the first sample is read at index y0.
    if (y0 >= y1) return;
    const float base = static_cast<float>(cx);
    float v = base + s[Even(y0)];
    for (int y = y0; y < y1; ++y) {
        v = Follow(base + s[Even(y)], v);
        c.Plot(TruncToInt(v), y);
    }
}

void DiagonalStrokes(const Canvas& c) {
    const int W = c.W, H = c.H;
    const int y0 = RowFirst(c), y1 = RowEnd(c);
    if (y0 >= y1) return;
    float vL = 0.9f * s[Even(y0)];
    // An odd index either way, so a right sample: 60 gives 61, and 61 gives 63.
    float vR = 0.9f * s[y0 ^ ((y0 & 1) + 1)];
    for (int y = y0; y < y1; ++y) {
        vL = Follow(0.9f * s[Even(y)], vL);
        vR = Follow(0.9f * s[Even(y) + 1], vR);
        const long long xL = static_cast<long long>(TruncToInt(vL)) + y;
        // Both strokes run down at 45 degrees. The left one starts from the top left corner; the
        // right one is shifted by W - H so that its base line ends in the bottom right corner.
        const long long xR = static_cast<long long>(TruncToInt(vR)) - H + W + y;
        c.Plot(xL, y);
        c.Plot(xR, y);
    }
}

void Ring(const Canvas& c, int cx, int cy) {
    const int W = c.W;
    const float R0 = W == 320 ? 40.0f : static_cast<float>(W / 640.0 * 60.0);
    // The start of the left channel is blended into its continuation so the ring closes.
    for (int u = 0; u < 50; ++u) {
        const float f = 0.02f * static_cast<float>(u);
        // At u = 0 the sample is replaced by the one at 314, and by u = 49 it keeps 98 percent of
        // itself. Two steps share each left slot, so the second blends the result of the first.
        // This must precede the radius below, which starts from s[0].
        s[Even(u)] = static_cast<float>((1.0 - f) * s[Even(u + 314)] + static_cast<double>(f) * s[Even(u)]);
    }
    float r = 0.7f * s[0] + R0;
    // 314 steps of 0.02 radians make 6.28, almost exactly one turn.
    for (int u = 0; u < 314; ++u) {
        r = static_cast<float>(0.5 * static_cast<double>(0.7f * s[Even(u)] + R0) +
                               0.5 * static_cast<double>(r));
        // Leaves out points near or beyond the centre, and a radius that is not a number; r itself
        // is still carried on to the next step.
        if (!(r >= 5.0f)) continue;
        const double a = 0.02 * u;
        const int x = TruncToInt(std::cos(a) * r + cx);
        const int y = TruncToInt(std::sin(a) * r + cy);
        if (y >= c.M && y < c.H - c.M) c.Plot(x, y);
    }
}

void Scatter(const Canvas& c, int cx, int cy) {
    // The angle swings between -1 and 1 radian, so the figure rocks to and fro instead of turning
    // round.
    const double th = std::sin(0.01 * fx.iFrameCount);
    const float cs = static_cast<float>(std::cos(th)), sn = static_cast<float>(std::sin(th));
    float L = s[0], R = s[1];
    for (int u = 0; u < 314; ++u) {
        L = static_cast<float>(0.5 * static_cast<double>(1.2f * s[2 * u]) + 0.5 * static_cast<double>(L));
        R = static_cast<float>(0.5 * static_cast<double>(1.2f * s[2 * u + 1]) + 0.5 * static_cast<double>(R));
        // Each stereo frame is one point, left against right, turned by th: at th = 0 the left
        // sample is the x offset and the right one the y offset.
        const long long x = static_cast<long long>(TruncToInt(R * sn + L * cs)) + cx;
        const long long y = static_cast<long long>(TruncToInt(R * cs - L * sn)) + cy;
        if (y >= c.M && y < c.H - c.M) c.Plot(x, y);
    }
}

void RotatingLine(const Canvas& c, int cx, int cy) {
    const double th = 0.03 * fx.iFrameCount;
    const float cs = static_cast<float>(std::cos(th)), sn = static_cast<float>(std::sin(th));
    // In a frame where the line stands almost exactly upright, nothing is drawn.
    if (std::fabs(cs) <= 0.001f) return;
    // Brightness follows the left sample: 32 gives half, 64 or more gives full, and silence makes
    // the line vanish there.
    auto loud = [](int i) { return std::min(1.0f, std::fabs(s[Even(i)] / 64.0f)); };
    // Stepping along the axis the line covers faster keeps the slope g within 1, so the line has
    // no gaps and the divisor is never near zero.
    if (std::fabs(cs) > std::fabs(sn)) {
        const float g = sn / cs;
        // Chosen so that the line passes through the centre (cx, cy).
        const float b = static_cast<float>(cy) - static_cast<float>(cx) * g;
        for (int x = 0; x < c.W; ++x) {
            const int y = TruncToInt(static_cast<float>(x) * g + b);
            if (y > c.M && y < c.H - c.M) c.PlotScaled(x, y, loud(x));
        }
    } else {
        const float g = cs / sn;
        const float b = static_cast<float>(cx) - static_cast<float>(cy) * g;
        for (int y = RowFirst(c); y < RowEnd(c); ++y) {
            const int x = TruncToInt(static_cast<float>(y) * g + b);
            if (x >= 0 && x < c.W) c.PlotScaled(x, y, loud(y));
        }
    }
}

}  // namespace

// Works on the samples in place, so a second call on the same WaveBuf would stretch or blend them
// again; each drawing needs freshly analysed samples.
void DrawWaveFigure(uint8_t* vs, int wave) {
    const int W = settings.FXW, H = settings.FXH;
    // The traces use the column as sample index, so a frame wider than WaveBuf would read past its
    // end.
    if (!vs || W <= 0 || H <= 0 || W > kWaveBufValues) return;
    for (int pass = StretchPasses(wave, W); pass > 0; --pass) StretchOnce(W);

    Canvas c{vs,
             W,
             H,
             eng.iMarginRows,
             BytesPerPixel(),
             static_cast<uint8_t>(snd.iWaveBright),
             snd.WaveColor[0],
             snd.WaveColor[1],
             snd.WaveColor[2]};
    const int cx = eng.mpCur.x_center, cy = eng.mpCur.y_center;
    switch (wave) {
        case 1: HorizontalTrace(c, cy); break;
        case 2: TwoTraces(c, cy); break;
        case 3: VerticalTrace(c, cx); break;
        case 4: DiagonalStrokes(c); break;
        case 5: Ring(c, cx, cy); break;
        case 6: Scatter(c, cx, cy); break;
        case 7: RotatingLine(c, cx, cy); break;
        default: break;  // 0 and anything else: no wave
    }
}

void DrawWave(uint8_t* vs) {
    // Comes before the test so that beats and silence are tracked even in frames without a wave,
    // and so that the brightness and colour used for drawing belong to this frame.
    UpdateBeat();
    if (!snd.SoundReady || !snd.SoundActive || snd.SoundEmpty) return;
    DrawWaveFigure(vs, eng.mpCur.wave);
}
