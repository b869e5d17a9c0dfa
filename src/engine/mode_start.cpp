// SPDX-License-Identifier: GPL-3.0-or-later
// mode_start.cpp -- the random character of a mode drawn at the start of each map: waveform
// style, zoom factors, rotation angles, shaping factors and mode 6's force points
#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/map_builder.h"
#include "engine/rng.h"

namespace {
// One fresh draw of 0.000 ... 0.999 in steps of 0.001 (double precision).
double U() { return (Random() % 1000) * 0.001; }

// FX_Draw_Wave redraws until this returns true, so each mode must leave at least one of the waves
// 1 to 6 allowed or that loop never ends.
bool WaveAllowed(int mode, int w) {
    switch (mode) {
        case 6: return w != 5;
        case 12: return w != 4 && w != 6;
        case 14: return w != 3 && w != 4;
        case 8:
        case 23:
        case 24: return w != 6;
        default: return true;
    }
}

// Each point takes five draws in a fixed order: x, y, angle, length, type. Reordering them changes
// the points a given seed produces.
void DrawForcePoints() {
    const int fxw = settings.FXW, m = eng.iMarginRows;
    // Guards keep the modulus positive for any geometry; normal frames are far above them.
    const int xSpan = std::max(1, fxw * 10);
    // Spans count tenths of a pixel, and the margin rows at top and bottom are left out: height
    // 240 with margin 20 gives 2000 steps, so py runs from 20 to 219.9.
    const int ySpan = std::max(1, (settings.FXH - 2 * m) * 10);
    for (ForcePoint& p : eng.forcePoints) {
        p.px = static_cast<float>((Random() % xSpan) * 0.1);
        p.py = static_cast<float>(m + (Random() % ySpan) * 0.1);
        const float a = static_cast<float>((Random() % 628) * 0.01);
        // Speed from 1.00 to 1.79, applied to the unit direction of angle a.
        const float len = static_cast<float>(1.0 + (Random() % 80) * 0.01);
        p.vx = static_cast<float>(std::cos(static_cast<double>(a))) * len;
        p.vy = static_cast<float>(std::sin(static_cast<double>(a))) * len;
        p.type = Random() % 3;
    }
}
}  // namespace

// Needs mpNext.mode set beforehand, as the allowed waves depend on it.
void FX_Draw_Wave() {
    ModeParams& n = eng.mpNext;
    int w;
    do {
        // Integer division groups the draws in threes: 0 to 2 give wave 1, 12 to 14 give wave 5,
        // but only 15 and 16 give wave 6, which is therefore rarer.
        w = (Random() % 17) / 3 + 1;
    } while (!WaveAllowed(n.mode, w));
    n.wave = w;
}

// The angles pass through three stages: the mode's own draw, a shared random sign, and the final
// scaling. Fields a mode does not assign keep what mpNext already held. The number and order of
// draws decide every later random result.
void FX_Draw_Mode_Start() {
    ModeParams& n = eng.mpNext;
    const int mode = n.mode;

    // First group: zoom and angle.
    switch (mode) {
        case 1: {
            const float p = static_cast<float>(U());
            // Squaring favours small values, so the zoom gathers near 0.985: p = 0.5 gives 0.985 -
            // 0.25 * 0.12 = 0.955.
            const float sq = static_cast<float>(std::pow(static_cast<double>(p), 2.0));
            n.s1 = n.s2 = static_cast<float>(0.985 - sq * 0.12);
            n.t1 = n.t2 = static_cast<float>(U() * 0.01 + 0.01);
            // The draw happens only when the zoom is above 0.97, so mode 1 uses a varying number
            // of draws. One time in three t1 then turns against t2.
            if (n.s1 > 0.97 && Random() % 3 == 1) n.t1 = -n.t1;
            break;
        }
        case 2:
            n.s1 = static_cast<float>(U() * 0.02 + 1.0);
            n.t1 = static_cast<float>(U() * 0.07 + 0.02);
            break;
        case 3:
            n.s1 = n.s2 = static_cast<float>(U() * 0.1 + 0.85);
            n.t1 = n.t2 = static_cast<float>(U() * 0.015 + 0.01);
            break;
        case 4:
        case 13:
        case 14:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25: n.t1 = n.t2 = static_cast<float>(U() * 0.02 + 0.007); break;
        case 5: n.t1 = n.t2 = static_cast<float>(U() * 0.03 + 0.01); break;
        case 6: DrawForcePoints(); break;
        case 7: n.t1 = n.t2 = static_cast<float>(U() * 0.01 + 0.01); break;
        case 8: n.t1 = n.t2 = static_cast<float>(U() * 0.05); break;
        case 9: {
            const float x = static_cast<float>(U() * 0.25 + 0.8);
            // RF scales the distance from 1, not the zoom itself: x = 0.9 with RF = 0.5 gives
            // 0.95.
            n.s1 = n.s2 = (x - 1.0f) * eng.RF + 1.0f;
            n.t1 = n.t2 = static_cast<float>(U() * 0.03 + 0.01);
            break;
        }
        case 11: {
            n.s1 = n.s2 = static_cast<float>(U() * 0.008 + 1.008);
            const float q = static_cast<float>(U() * 0.06 + 0.12);
            // The two angles get opposite signs, t1 being six times the larger: q = 0.15 gives
            // -0.09 and 0.015.
            n.t1 = static_cast<float>(q * -0.6);
            n.t2 = static_cast<float>(q * 0.1);
            n.s1 = static_cast<float>(n.s1 * 0.99);
            n.s2 = static_cast<float>(n.s2 * 1.01);
            break;
        }
        // Shrinks the value already there and truncates, 99 becoming 97, so a second call would
        // shrink it again.
        case 12: n.magic = static_cast<int>(n.magic * 0.98); break;
        case 15: {
            // A statement of its own fixes which draw comes first; inside one expression the
            // compiler could choose the order.
            const double a = U() * 0.045;
            n.t1 = n.t2 = static_cast<float>(U() * 0.04 + a);
            break;
        }
        default:  // mode 10 draws nothing here
            break;
    }

    // Both signs flip together, which keeps any opposition between t1 and t2 set above.
    if (Random() % 2 == 1) {
        n.t1 = -n.t1;
        n.t2 = -n.t2;
    }

    // Second group: shaping factors.
    n.f1 = static_cast<float>(U() * 0.05 + 0.92);
    n.f2 = static_cast<float>(U() * 0.0012 + 0.0009);
    switch (mode) {
        case 5: {
            const double a = U() * 0.05 + 0.05;
            n.f1 = static_cast<float>(U() * 0.07 + a);
            const double b = 0.99 - U() * 0.01;
            n.f2 = static_cast<float>(b - U() * 0.02);
            break;
        }
        case 7:
            n.f1 = static_cast<float>(U() * 0.01 + 0.92);
            n.f2 = static_cast<float>(U() * 0.0005 + 0.0006);
            break;
        case 8: {
            const float p = static_cast<float>(U());
            // The fourth power keeps most results low: p = 0.5 gives 0.0625 * 8 + 1.5 = 2, while
            // the top is near 9.47.
            n.f1 = static_cast<float>(((p * p) * (p * p)) * 8.0f + 1.5);
            break;
        }
        case 9:
            n.f1 = static_cast<float>(U() * 0.01 + 0.98);
            n.f2 = static_cast<float>(U() * 0.0012 + 0.0009);
            break;
        case 13: n.f1 = static_cast<float>(U() * 0.16 + 0.92); break;
        case 15:
            // A whole number from 2 to 6, held as a float.
            n.f1 = static_cast<float>(Random() % 5 + 2);
            n.f2 = static_cast<float>(U() * 0.06 + 0.92);
            n.f3 = static_cast<float>(U() * 0.05 + 0.05);
            break;
        case 17:
            n.f1 = static_cast<float>(U() * 0.09 + 0.01);
            n.f2 = static_cast<float>(U() * 0.09 + 0.01);
            n.f3 = static_cast<float>(U() * 0.09 + 0.01);
            n.f4 = static_cast<float>(U() * 0.09 + 0.01);
            break;
        default: break;
    }

    // Comes last, so the ranges drawn above are not the final ones: mode 8's 0 to 0.05 ends as 0
    // to 0.03.
    n.t1 = static_cast<float>(n.t1 * 0.6);
    n.t2 = static_cast<float>(n.t2 * 0.6);
}
