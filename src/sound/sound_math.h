// SPDX-License-Identifier: GPL-3.0-or-later
// sound_math.h -- small arithmetic shared by the sound analysis, the beats and the wave
#pragma once
#include <cmath>

// Smoothing weight per frame that decays by `per30` every thirtieth of a second at `fps`
// frames per second: (per30^30)^(1/fps), each power rounded to single precision.
inline float DecayPerFrame(double per30, float fps) {
    const float p = static_cast<float>(std::pow(per30, 30.0));
    return static_cast<float>(std::pow(static_cast<double>(p), 1.0 / static_cast<double>(fps)));
}

// trunc toward zero as an int, for values that may lie far outside the picture: anything beyond
// +-2^30 is held there (still far outside any frame), so the conversion is always defined.
inline int TruncToInt(double v) {
    if (!(v > -1073741824.0)) return v != v ? 0 : -1073741824;
    if (v > 1073741824.0) return 1073741824;
    return static_cast<int>(v);
}
