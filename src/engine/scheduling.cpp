// SPDX-License-Identifier: GPL-3.0-or-later
// scheduling.cpp -- picks the next mode by its star rating and chooses the effects, shifting and
// grid direction of a mode applied without a preset
#include "core/settings.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/rng.h"
#include "sound/sound.h"

namespace {

constexpr int kForcedChance = 1000;  // a chance of 1000 thousandths or more forces the effect on
constexpr int kModeSolarBurst = 1;   // mode that may start with a burst of solar specks
constexpr int kSolarBurstSpecks = 500;
constexpr int kModeLineWave = 10;  // always drawn with wave 1
constexpr int kModeOccasionalWave5 = 15;

// Live sound: capture runs and what it brings is not silence.
bool LiveSound() { return snd.SoundActive && !snd.SoundEmpty; }

int CountOn(const int* flag) {
    int count = 0;
    for (int j = 0; j < kEffectSlots; ++j)
        if (flag[j] > 0) ++count;
    return count;
}

// Whether a filling pass could still turn a slot on; without one the pass would loop for ever.
bool CanTurnOn(const int* flag, const ModeProfile& p) {
    for (int j = 0; j < kEffectSlots; ++j)
        if (flag[j] == -1 && p.iEffectChance[j] > 0) return true;
    return false;
}

// Whether the trimming loop could still turn a slot off (forced slots stay on).
bool CanTurnOff(const int* flag, const ModeProfile& p) {
    for (int j = 0; j < kEffectSlots; ++j)
        if (flag[j] == 1 && p.iEffectChance[j] < kForcedChance) return true;
    return false;
}

}  // namespace

void FX_Pick_Random_Mode() {
    if (settings.iRatingTotal > 0) {
        // A mode rated 0 is never chosen; a rating of 5 is five times as likely as 1.
        const int r = Random() % settings.iRatingTotal;
        int sum = 0;
        for (int i = 1; i <= kNumModes; ++i) {
            sum += settings.modeFreq[i];
            if (r < sum) {
                eng.mpNext.mode = i;
                eng.y_map_pos = -1;
                return;
            }
        }
        return;  // ratings that do not add up to the total: no choice this time
    }
    // Every mode rated 0: uniform, with two extra chances for modes 7 and 5.
    eng.mpNext.mode = Random() % kNumModes + 1;
    if (Random() % 25 == 0) eng.mpNext.mode = 7;
    if (Random() % 25 == 0) eng.mpNext.mode = 5;
    eng.y_map_pos = -1;
}

void FX_Balance_Effects(const ModeProfile& p) {
    int* flag = eng.mpCur.effect;
    int count = CountOn(flag);

    // Fill up to the minimum, at most one slot per pass; every off slot draws in every pass,
    // so the draws made do not depend on where the pass turned one on.
    if (!LiveSound()) {
        while (count < p.iMinEffects && CanTurnOn(flag, p)) {
            bool turnedOn = false;
            for (int j = 0; j < kEffectSlots; ++j) {
                if (flag[j] != -1) continue;
                if (Random() % 1000 < p.iEffectChance[j] && !turnedOn) {
                    flag[j] = 1;
                    ++count;
                    turnedOn = true;
                }
            }
        }
    }

    // Forced slots come on without being counted.
    for (int j = 0; j < kEffectSlots; ++j)
        if (p.iEffectChance[j] >= kForcedChance) flag[j] = 1;

    while (count > p.iMaxEffects && CanTurnOff(flag, p)) {
        const int j = Random() % kEffectSlots;
        if (flag[j] == 1 && p.iEffectChance[j] < kForcedChance) {
            flag[j] = -1;
            --count;
        }
    }
}

void FX_Choose_Effects() {
    ModeParams& m = eng.mpCur;
    if (m.mode < 1 || m.mode > kNumModes) return;  // no profile for such a mode
    const ModeProfile& p = eng.modeProfile[m.mode];
    const bool live = LiveSound();

    eng.bShifting = Random() % 100 + 1 <= settings.ShiftingFreq;

    for (int i = 0; i < kEffectSlots; ++i) {
        int ch = p.iEffectChance[i];
        if (live) ch = static_cast<int>(ch * 0.7);  // fewer effects while the music drives the picture
        m.effect[i] = (Random() % 1000 < ch) ? 1 : -1;
    }
    FX_Balance_Effects(p);

    if (m.effect[kChasers] == 1) m.effect[kChasers] = Random() % 2 + 1;  // one or two chasers
    if (m.effect[kGrid] == 1) m.effect[kBar] = -1;
    if (m.mode == kModeSolarBurst && Random() % 2 == 0) FX_Draw_Solar(kSolarBurstSpecks);

    eng.iGridDir = (Random() % 2) * 2 - 1;

    // The bursts often run without a waveform (4 chances in 7).
    if (m.effect[kNuclide] > 0 && Random() % 7 >= 3) m.wave = 0;
    if (m.mode == kModeLineWave)
        m.wave = 1;
    else if (m.mode == kModeOccasionalWave5 && Random() % 5 == 0)
        m.wave = 5;
    if (m.effect[kSpectral] == 1) m.wave = 0;
}
