// SPDX-License-Identifier: GPL-3.0-or-later
// scheduling_test.cpp -- the rated random pick of the next mode and the effect choice
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <map>

#include "config/settings.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/rng.h"
#include "sound/sound.h"

namespace {

// Checks the two random decisions of the scheduler: which mode comes next and which effects run
// with it. FX_Pick_Random_Mode reads the ratings in settings, writes eng.mpNext.mode and sets
// y_map_pos to -1. FX_Choose_Effects reads the profile of the current mode and the sound state and
// writes the flags in eng.mpCur.effect, and FX_Balance_Effects brings their number within the
// profile's limits. The tests share these globals and one random stream, which SetUp seeds so that
// the statistical checks give the same counts on every run.
class SchedulingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        ResetEngine();
        ResetSound();
        SeedRandom(20240611);
    }

    void RateOnly(std::initializer_list<std::pair<int, int>> ratings) {
        // Mode numbers start at 1, so entry 0 is left alone.
        for (int i = 1; i <= kNumModes; ++i) settings.modeFreq[i] = 0;
        settings.iRatingTotal = 0;
        for (auto [mode, stars] : ratings) {
            settings.modeFreq[mode] = stars;
            // The total must equal the sum of the ratings for a pick to be certain. A mode listed
            // twice would keep its last rating but add both to the total.
            settings.iRatingTotal += stars;
        }
    }

    // Counts picks per mode over n calls.
    std::map<int, int> Picks(int n) {
        std::map<int, int> count;
        for (int k = 0; k < n; ++k) {
            // Any value other than -1 will do; it shows that each pick resets the position itself.
            eng.y_map_pos = 1234;
            FX_Pick_Random_Mode();
            EXPECT_EQ(eng.y_map_pos, -1);
            ++count[eng.mpNext.mode];
        }
        return count;
    }
};

ModeProfile Profile(std::array<int, kEffectSlots> chances, int maxEffects, int minEffects) {
    ModeProfile p{};
    // Chances are in thousandths: 750 is three in four, 0 never comes on by chance and 1000 marks
    // a forced slot.
    for (int i = 0; i < kEffectSlots; ++i) p.iEffectChance[i] = chances[i];
    p.iSolarRate = 60;
    p.fCentreFade = 1.0f;
    p.iMaxEffects = maxEffects;
    p.iMinEffects = minEffects;
    return p;
}

int CountOn() {
    int n = 0;
    // A flag counts as on only above zero. 0 and -1 are both off, and the 2 that stands for two
    // chasers still counts as one slot.
    for (int f : eng.mpCur.effect) n += f > 0;
    return n;
}

void SetFlags(int value) {
    for (int& f : eng.mpCur.effect) f = value;
}

TEST_F(SchedulingTest, SingleRatedModeIsAlwaysPicked) {
    RateOnly({{17, 1}});
    EXPECT_EQ(Picks(200), (std::map<int, int>{{17, 200}}));
}

TEST_F(SchedulingTest, PicksFollowTheRatings) {
    RateOnly({{3, 5}, {9, 1}, {20, 2}});
    // The ratings add up to 8, so 16000 picks give 2000 per star: 10000, 2000 and 4000.
    const auto count = Picks(16000);
    EXPECT_EQ(count.size(), 3u) << "a mode rated 0 was picked";
    EXPECT_NEAR(count.at(3), 10000, 400);
    EXPECT_NEAR(count.at(9), 2000, 200);
    EXPECT_NEAR(count.at(20), 4000, 300);
}

TEST_F(SchedulingTest, NoRatingsFallBackToUniformWithModes7And5Favoured) {
    for (int total : {0, -1}) {  // all rated 0, and ratings never read
        RateOnly({});
        // RateOnly has just set the total to 0, so the -1 case has to be written after it.
        settings.iRatingTotal = total;
        SeedRandom(7);
        const auto count = Picks(25000);
        // Every mode must turn up, although all of them are rated 0.
        ASSERT_EQ(count.size(), 25u);
        // Mode 5: 1/25 + (24/25)^2/25; mode 7: (24/25)(1/25 + (24/25)/25); others (24/25)^2/25.
        EXPECT_NEAR(count.at(5), 1922, 150);
        EXPECT_NEAR(count.at(7), 1882, 150);
        for (int m : {1, 6, 13, 25}) EXPECT_NEAR(count.at(m), 922, 110) << "mode " << m;
    }
}

TEST_F(SchedulingTest, FallbackMakesThreeDrawsInOrder) {
    RateOnly({});
    for (uint32_t seed = 1; seed < 3000; ++seed) {
        SeedRandom(seed);
        int expect = Random() % 25 + 1;
        if (Random() % 25 == 0) expect = 7;
        // This draw comes last, so mode 5 wins when both this one and the draw for mode 7 hit.
        if (Random() % 25 == 0) expect = 5;
        const uint32_t after = RandomState();
        SeedRandom(seed);
        FX_Pick_Random_Mode();
        ASSERT_EQ(eng.mpNext.mode, expect) << "seed " << seed;
        // Equal states show that all three draws are made on every call, whatever the earlier ones
        // gave.
        ASSERT_EQ(RandomState(), after) << "seed " << seed;
    }
}

TEST_F(SchedulingTest, TotalAboveTheRatingsSumSometimesChoosesNothing) {
    RateOnly({{4, 1}});
    settings.iRatingTotal = 10;
    int kept = 0;
    for (int k = 0; k < 500; ++k) {
        // Mode 22 is unrated, so finding it afterwards means that nothing was chosen.
        eng.mpNext.mode = 22;
        eng.y_map_pos = 99;
        FX_Pick_Random_Mode();
        if (eng.mpNext.mode == 22) {
            EXPECT_EQ(eng.y_map_pos, 99);
            ++kept;
        } else {
            EXPECT_EQ(eng.mpNext.mode, 4);
            EXPECT_EQ(eng.y_map_pos, -1);
        }
    }
    // Only 1 of the 10 possible draws falls on mode 4, so 9 in 10 calls, about 450 of 500, change
    // nothing.
    EXPECT_NEAR(kept, 450, 40);
}

// --- Balancing the number of effects --------------------------------------------------------

TEST_F(SchedulingTest, BalanceTrimsToTheMaximumKeepingForcedSlots) {
    const ModeProfile p = Profile({500, 1000, 500, 500, 500, 500, 500, 500, 500}, 2, 0);
    for (int k = 0; k < 100; ++k) {
        SetFlags(1);
        FX_Balance_Effects(p);
        EXPECT_EQ(CountOn(), 2);
        // The bar is forced at 1000 and must be one of the two that remain; the other is left to
        // chance.
        EXPECT_EQ(eng.mpCur.effect[kBar], 1);
    }
}

TEST_F(SchedulingTest, BalanceFillsToTheMinimumOnlyWithoutLiveSound) {
    const ModeProfile p = Profile({300, 300, 300, 300, 300, 300, 300, 300, 300}, 9, 3);
    struct Case {
        int active, empty, expectOn;
    };
    // Sound counts as live only when it is active and not empty. The middle case is active but
    // silent, so it is filled like no sound at all.
    for (Case c : {Case{0, 0, 3}, Case{1, 1, 3}, Case{1, 0, 0}}) {
        snd.SoundActive = c.active;
        snd.SoundEmpty = c.empty;
        for (int k = 0; k < 50; ++k) {
            SetFlags(-1);
            FX_Balance_Effects(p);
            EXPECT_EQ(CountOn(), c.expectOn) << "active " << c.active << " empty " << c.empty;
        }
    }
}

TEST_F(SchedulingTest, BalanceTurnsOnAtMostOneSlotPerPass) {
    // Every off slot draws in every pass, but only the first hit of a pass counts, so with
    // certain hits the minimum is met exactly, lowest slots first.
    const ModeProfile p = Profile({999, 999, 999, 999, 999, 999, 999, 999, 999}, 9, 2);
    SetFlags(-1);
    eng.mpCur.effect[kChasers] = 0;  // not off in the filling sense: never touched
    FX_Balance_Effects(p);
    // Were several slots turned on in one pass, the count would jump past 2.
    EXPECT_EQ(CountOn(), 2);
    EXPECT_EQ(eng.mpCur.effect[kChasers], 0);
    EXPECT_EQ(eng.mpCur.effect[kBar], 1);
    EXPECT_EQ(eng.mpCur.effect[kDots], 1);
}

TEST_F(SchedulingTest, BalanceEndsWhenTheLimitsCannotBeMet) {
    // No off slot can come on, and forced slots cannot go off: the loops give up.
    SetFlags(-1);
    FX_Balance_Effects(Profile({0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 2));
    EXPECT_EQ(CountOn(), 0);

    SetFlags(1);
    FX_Balance_Effects(Profile({1000, 1000, 1000, 0, 0, 0, 0, 0, 0}, 1, 0));
    // The six slots with chance 0 are trimmed, but the three forced ones stay, although the
    // maximum is 1.
    EXPECT_EQ(CountOn(), 3);
    EXPECT_EQ(eng.mpCur.effect[kChasers] + eng.mpCur.effect[kBar] + eng.mpCur.effect[kDots], 3);
}

// --- The whole effect choice ----------------------------------------------------------------

TEST_F(SchedulingTest, ShiftingFollowsItsPercentage) {
    eng.mpCur.mode = 4;
    eng.modeProfile[4] = Profile({0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 0);
    for (int freq : {0, 100}) {
        settings.ShiftingFreq = freq;
        for (int k = 0; k < 300; ++k) {
            // Starts from the opposite of the expected value, so a call that left the flag alone
            // would fail.
            eng.bShifting = freq == 0;
            FX_Choose_Effects();
            ASSERT_EQ(eng.bShifting, freq == 100);
        }
    }
}

TEST_F(SchedulingTest, ChosenFlagsRespectForcedSlotsAndTheGridRule) {
    eng.mpCur.mode = 8;
    // Three slots are forced against a maximum of 2. Trimming cannot remove a forced slot, so it
    // is the grid rule that takes the bar out.
    eng.modeProfile[8] = Profile({1000, 1000, 0, 0, 1000, 0, 0, 0, 0}, 2, 0);
    bool sawTwoChasers = false, sawOneChaser = false, sawDirs[2] = {};
    for (int k = 0; k < 200; ++k) {
        FX_Choose_Effects();
        const int* f = eng.mpCur.effect;
        ASSERT_TRUE(f[kChasers] == 1 || f[kChasers] == 2);
        sawOneChaser |= f[kChasers] == 1;
        sawTwoChasers |= f[kChasers] == 2;
        EXPECT_EQ(f[kGrid], 1);
        EXPECT_EQ(f[kBar], -1) << "the grid turns the bar off";
        for (int s : {kDots, kSolar, kNuclide, kShadebobs, kSpectral, kReserved}) EXPECT_EQ(f[s], -1);
        ASSERT_TRUE(eng.iGridDir == 1 || eng.iGridDir == -1);
        // Direction -1 marks entry 0 and direction 1 marks entry 1.
        sawDirs[eng.iGridDir > 0] = true;
    }
    EXPECT_TRUE(sawOneChaser && sawTwoChasers);
    EXPECT_TRUE(sawDirs[0] && sawDirs[1]);
}

TEST_F(SchedulingTest, LiveSoundLowersTheChances) {
    eng.mpCur.mode = 2;
    eng.modeProfile[2] = Profile({750, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 0);
    struct Case {
        int active, empty;
        double rate;
    };
    // Live sound scales the chance by 0.7: 0.75 * 0.7 = 0.525. An active but empty input leaves it
    // at 0.75.
    for (Case c : {Case{0, 0, 0.75}, Case{1, 0, 0.525}, Case{1, 1, 0.75}}) {
        snd.SoundActive = c.active;
        snd.SoundEmpty = c.empty;
        int on = 0;
        const int n = 4000;
        for (int k = 0; k < n; ++k) {
            FX_Choose_Effects();
            on += eng.mpCur.effect[kChasers] > 0;
        }
        EXPECT_NEAR(static_cast<double>(on) / n, c.rate, 0.03);
    }
}

TEST_F(SchedulingTest, Mode15ShowsAtMostOneOfItsThreeSlots) {
    // Mode 15's profile in an 8-bit frame: grid 8, nuclide 200, reserved 111; at most one on.
    eng.mpCur.mode = 15;
    eng.modeProfile[15] = Profile({0, 0, 0, 0, 8, 200, 0, 0, 111}, 1, 0);
    int none = 0;
    for (int k = 0; k < 1000; ++k) {
        FX_Choose_Effects();
        const int* f = eng.mpCur.effect;
        for (int s : {kChasers, kBar, kDots, kSolar, kShadebobs, kSpectral}) ASSERT_EQ(f[s], -1);
        // Several of the three slots can hit in one choice, so this holds only because balancing
        // trims down to the profile's maximum of 1.
        ASSERT_LE(CountOn(), 1);
        none += CountOn() == 0;
    }
    EXPECT_GT(none, 0) << "iMinEffects 0 forces nothing on";
}

TEST_F(SchedulingTest, WaveAdjustments) {
    struct Case {
        int mode;
        std::array<int, kEffectSlots> chances;
        int waveIn;
        double rateWave0, rateWave1, rateWave5;  // share of applications ending with that wave
    };
    const Case cases[] = {
        {10, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 0, 1, 0},          // mode 10 always wave 1
        {10, {0, 0, 0, 0, 0, 0, 0, 1000, 0}, 3, 1, 0, 0},       // spectral wins over it
        {15, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 0, 0, 0.2},        // mode 15: wave 5 one in five
        {4, {0, 0, 0, 0, 0, 1000, 0, 0, 0}, 3, 4.0 / 7, 0, 0},  // bursts: no wave 4 in 7
    };
    for (const Case& c : cases) {
        eng.mpCur.mode = c.mode;
        // With a maximum of 9 and a minimum of 0 balancing has nothing to do, so the wave rules
        // are seen alone.
        eng.modeProfile[c.mode] = Profile(c.chances, 9, 0);
        int n0 = 0, n1 = 0, n5 = 0;
        const int n = 3000;
        for (int k = 0; k < n; ++k) {
            // The choice changes the wave in place, so it must be set again each time; otherwise a
            // wave once turned to 0 would carry into the next round and spoil the rates.
            eng.mpCur.wave = c.waveIn;
            FX_Choose_Effects();
            const int w = eng.mpCur.wave;
            ASSERT_TRUE(w == 0 || w == 1 || w == 5 || w == c.waveIn) << "mode " << c.mode;
            n0 += w == 0;
            n1 += w == 1;
            n5 += w == 5;
        }
        // The shares need not add up to 1. For mode 15 the other 0.8 keeps the incoming wave 3, as
        // does 3/7 in the burst case.
        EXPECT_NEAR(static_cast<double>(n0) / n, c.rateWave0, 0.03) << "mode " << c.mode;
        EXPECT_NEAR(static_cast<double>(n1) / n, c.rateWave1, 0.03) << "mode " << c.mode;
        EXPECT_NEAR(static_cast<double>(n5) / n, c.rateWave5, 0.03) << "mode " << c.mode;
    }
}

TEST_F(SchedulingTest, ModeWithoutProfileIsLeftAlone) {
    eng.mpCur.mode = 0;
    // 7 differs from the -1, 1 and 2 that a choice writes in the tests above, so a rewritten flag
    // would show.
    SetFlags(7);
    const uint32_t before = RandomState();
    FX_Choose_Effects();
    EXPECT_EQ(RandomState(), before);
    EXPECT_EQ(eng.mpCur.effect[kBar], 7);
}

}  // namespace
