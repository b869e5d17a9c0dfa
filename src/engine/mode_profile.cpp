// SPDX-License-Identifier: GPL-3.0-or-later
// mode_profile.cpp -- the per-mode profile table (effect chances, solar rate, centre fade,
// effect-count limits) and the mode trait tables of the map builder
#include <algorithm>

#include "engine/engine.h"
#include "engine/map_builder.h"

namespace {
// Per-mode values; a negative solar rate or limit keeps the start value.
struct ProfileRow {
    // Thousandths, since the scheduler tests Random() % 1000 < chance: 150 is 15 in 100. The
    // position is the effect slot, as the row is copied index by index into iEffectChance.
    int chance[8];  // chasers, bar, dots, solar, grid, nuclide, shadebobs, spectral
    int iSolarRate;
    float fCentreFade;
    int iMaxEffects;
    int iMinEffects;
};
// The copy tests for exactly this value. Zero cannot play the part because rows 10 and 12 store a
// real 0 as their minimum.
constexpr int kKeep = -1;
constexpr ProfileRow kWide = {{150, 150, 150, 150, 12, 0, 50, 0}, 600, 1.0f, 3, 1};
constexpr ProfileRow kWideFade = {{150, 150, 150, 150, 12, 0, 50, 0}, 600, 0.98f, 3, 1};
// Indexed by mode number, so the empty row 0 only holds the place. A mode left without a row would
// be zero-filled, with no effects and a centre fade of 0.
constexpr ProfileRow kRows[kNumModes + 1] = {
    {},
    {{220, 150, 10, 680, 4, 170, 400, 0}, 400, 1.0f, kKeep, kKeep},  // 1 (800 above 8 bits)
    {{750, 500, 750, 750, 0, 0, 0, 0}, 35, 1.0f, 5, kKeep},
    {{100, 100, 100, 500, 10, 0, 300, 0}, 60, 0.99f, kKeep, kKeep},
    {{500, 100, 100, 100, 30, 0, 0, 0}, 34, 0.98f, kKeep, kKeep},
    {{100, 350, 100, 500, 15, 180, 500, 0}, 60, 0.99f, kKeep, kKeep},  // 5
    {{400, 120, 200, 0, 0, 0, 0, 0}, 60, 1.0f, kKeep, kKeep},
    {{50, 200, 0, 300, 0, 600, 350, 0}, 65, 0.985f, kKeep, kKeep},
    {{150, 150, 150, 150, 25, 0, 0, 0}, 60, 0.96f, kKeep, kKeep},
    {{450, 200, 50, 200, 0, 100, 200, 0}, 50, 0.985f, kKeep, kKeep},
    {{150, 20, 80, 0, 0, 80, 0, 0}, 0, 1.0f, 2, 0},  // 10
    {{360, 200, 230, 550, 10, 330, 150, 0}, 750, 1.0f, 4, 0},
    {{360, 200, 230, 0, 0, 330, 0, 0}, 500, 0.915f, 2, 0},
    {{500, 0, 100, 0, 30, 0, 0, 0}, 34, 0.98f, kKeep, kKeep},
    {{500, 0, 100, 0, 30, 0, 0, 0}, 34, 0.98f, kKeep, kKeep},
    {{0, 0, 0, 0, 0, 200, 0, 0}, kKeep, 1.0f, 1, 0},  // 15
    {{500, 100, 100, 100, 30, 0, 0, 0}, 34, 0.98f, kKeep, kKeep},
    kWide,
    kWide,
    kWide,  // 17 ... 19
    kWideFade,
    kWideFade,
    kWideFade,
    kWideFade,  // 20 ... 23
    kWide,
    kWide,  // 24, 25
};

// Set for modes 1, 2, 4, 5 and 7 to 16.
constexpr bool kHalfDamping[kNumModes + 1] = {0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1,
                                              1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Set for modes 1, 9 and 11.
constexpr bool kCheckerRotation[kNumModes + 1] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Set for modes 6, 10 and 12.
constexpr bool kCustomMap[kNumModes + 1] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Must stand left of && in the lookups below: it stops a mode of 0 or beyond kNumModes from
// indexing a table.
bool InRange(int mode) { return mode >= 1 && mode <= kNumModes; }
}  // namespace

bool ModeHasHalfDamping(int mode) { return InRange(mode) && kHalfDamping[mode]; }
bool ModeHasCheckerRotation(int mode) { return InRange(mode) && kCheckerRotation[mode]; }
bool ModeHasCustomMap(int mode) { return InRange(mode) && kCustomMap[mode]; }

// Starts again from constants on each call, so the depth offsets never pile up. The depth is read
// here, and a later change of iDispBits needs another call.
void FX_Fill_Mode_Profile() {
    for (ModeProfile& p : eng.modeProfile) {
        for (int& c : p.iEffectChance) c = 111;
        p.iSolarRate = 60;
        p.fCentreFade = 0.99f;
        p.iMaxEffects = 2;
        p.iMinEffects = 1;
    }
    for (int m = 1; m <= kNumModes; ++m) {
        const ProfileRow& r = kRows[m];
        ModeProfile& p = eng.modeProfile[m];
        for (int i = 0; i < 8; ++i) p.iEffectChance[i] = r.chance[i];
        // Mode 15 keeps the start rate of 60 this way.
        if (r.iSolarRate != kKeep) p.iSolarRate = r.iSolarRate;
        p.fCentreFade = r.fCentreFade;
        if (r.iMaxEffects != kKeep) p.iMaxEffects = r.iMaxEffects;
        if (r.iMinEffects != kKeep) p.iMinEffects = r.iMinEffects;
    }
    // Has to follow the row copy, which would put 400 back.
    if (settings.iDispBits > 8) eng.modeProfile[1].iSolarRate = 800;

    for (int m = 1; m <= kNumModes; ++m) {
        int* c = eng.modeProfile[m].iEffectChance;
        if (settings.iDispBits > 8) {
            // The nuclide product is single precision: 170 x 1.3 gives 220.99998, kept as 220.
            const float nuclide = static_cast<float>(c[kNuclide]) * 1.3f;
            c[kNuclide] = static_cast<int>(std::clamp(nuclide, 0.0f, 900.0f));
            c[kChasers] = std::clamp(c[kChasers] - 50, 0, 900);
            // The cap of 900 stays below the 1000 that forces an effect on: mode 2 has 750 + 220 =
            // 970, stored as 900.
            c[kDots] = std::clamp(c[kDots] + 220, 0, 900);
            c[kBar] = std::clamp(c[kBar] + 220, 0, 900);
            // A zero in the table does not mean off above 8 bits: mode 2 goes from 0 to 150.
            c[kShadebobs] = std::clamp(c[kShadebobs] + 150, 0, 900);
        }
        // Applies at every depth, so mode 2 gets 8 from a table value of 0.
        c[kGrid] = std::min(c[kGrid] + 8, 1000);
    }
}
