// SPDX-License-Identifier: GPL-3.0-or-later
// preset_test.cpp -- presets in the INI file: the saved keys and their format, loading into
// another frame size, replacement in place, defaults of a sparse preset, refused presets
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "config/preset.h"
#include "config/settings.h"
#include "core/debug_log.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/palette.h"
#include "shell/shell.h"
#include "test_util.h"

namespace {

using testutil::TempDir;

// Key names of a section, in file order.
std::vector<std::string> SectionKeys(const std::string& ini, const std::string& section) {
    // A section runs from its header to the next line that starts with `[`. Headers are compared
    // exactly, case included, so "preset 4" and "PRESET 4" are two sections here although the
    // loader treats them as one; SecondSaveReplacesInPlaceAndKeepsTheOrder relies on that. A
    // missing section gives an empty list.
    std::vector<std::string> keys;
    std::istringstream in(ini);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inside = line == "[" + section + "]";
            continue;
        }
        // The key ends at the first `=`, so a value may hold more of them. Blank lines and others
        // without `=` add nothing.
        const size_t eq = line.find('=');
        if (inside && eq != std::string::npos) keys.push_back(line.substr(0, eq));
    }
    return keys;
}

// Indexed like ModeParams::effect, so a failed check can name the key of the slot.
const char* const kEffectKeys[8] = {"effect_chasers",   "effect_bar",     "effect_dots",
                                    "effect_solar",     "effect_grid",    "effect_nuclide",
                                    "effect_shadebobs", "effect_spectral"};

// Compared as a whole vector, so both the set and the order of keys count: a key added to the save
// needs its entry here at the same position.
const std::vector<std::string> kSavedKeys = {"x_center",
                                             "y_center",
                                             "mode",
                                             "damping",
                                             "wave",
                                             "magic",
                                             "volpos",
                                             "shift",
                                             "gamma",
                                             "t1",
                                             "t2",
                                             "s1",
                                             "s2",
                                             "f1",
                                             "f2",
                                             "f3",
                                             "f4",
                                             "effect_chasers",
                                             "effect_bar",
                                             "effect_dots",
                                             "effect_solar",
                                             "effect_grid",
                                             "effect_nuclide",
                                             "effect_shadebobs",
                                             "effect_spectral",
                                             "pal_lo_band",
                                             "pal_hi_band",
                                             "pal_bFX",
                                             "pal_FXpalnum",
                                             "pal_curve_id_1",
                                             "pal_curve_id_2",
                                             "pal_curve_id_3",
                                             "spectrum"};

// BadPresetsAreRefused calls SetUp again for each of its cases, so SetUp has to work on a used
// engine as well as on a fresh one.
struct PresetTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        testutil::UseConfigDir(dir);
        ResetSettings();
        FX_Free_Buffers();
        ResetEngine();
        ResetEffects();
        ResetPalette();
        ResetShell();
        ResetDebugLog();
        shell.szIniPath = dir / "kyvel.ini";
        // Comes after ResetSettings because Frame stores the size in settings. The tests that
        // don't call Frame themselves work in this 320 x 240 frame: a saved x_center of 0.5 is
        // pixel 160 there.
        Frame(320, 240);
    }
    void TearDown() override {
        // The tests that read the log switch this on, and settings outlives the fixture.
        settings.bDebugMode = 0;
        FX_Free_Buffers();
    }
    // A started engine (buffers and a first map) for a frame of w x h; the look on screen is
    // then whatever the first map drew.
    static void Frame(int w, int h) {
        FX_Free_Buffers();
        ResetEngine();
        settings.FXW = w;
        settings.FXH = h;
        // The order matters: the size must be set before the geometry is computed, and geometry
        // and seed must be ready before FX_Init draws the first map.
        ComputeFrameGeometry();
        engineSeed.bFixed = true;
        engineSeed.seed = 5;
        // A failed ASSERT returns from Frame only; the calling test carries on, so look at this
        // failure first when later checks fail too.
        ASSERT_EQ(FX_Init(), 1);
    }
    std::string Ini() const { return testutil::ReadFile(shell.szIniPath); }
    std::string Log() const { return testutil::ReadFile(dir / "state/kyvel/k_debug.txt"); }
};

// The look on screen that the round trip carries.
void SetLook() {
    // Written straight into the current look, so call this after Frame, whose first map would
    // overwrite it. The centre is in pixels: 320, 240 is the middle of a 640 x 480 frame and is
    // saved as 0.5, but in the fixture's 320 x 240 frame the same pixels are saved as 1.0.
    ModeParams& m = eng.mpCur;
    m.mode = 2;  // a mode that keeps s1 (per-pixel zoom modes leave the last pixel's zoom there)
    m.x_center = 320;
    m.y_center = 240;
    m.wave = 7;
    m.damping = 0.5f;
    m.magic = 250;
    // The round trip compares floats with ==, so a value chosen here must survive being written
    // with six decimals. 0.0123 does, as 0.012300; 0.0000001 would come back as 0.
    m.t1 = 0.0123f;
    m.t2 = -0.25f;
    m.s1 = 0.97f;
    m.s2 = 1.03125f;
    m.f1 = 3.0f;
    m.f2 = -1.5f;
    m.f3 = 0.0f;
    m.f4 = 100.0f;
    // Nine values, but only eight effect keys are saved: the last one, 5, has no key in kSavedKeys
    // and is not checked after loading.
    const int flags[kEffectSlots] = {2, -1, 1, -1, 1, -1, -1, -1, 5};
    for (int i = 0; i < kEffectSlots; ++i) m.effect[i] = flags[i];
    eng.bShifting = true;
    settings.gamma = 35;
    pal.pal_lo_band = 8;
    pal.pal_hi_band = 19;
    pal.pal_bFX = false;
    pal.pal_FXpalnum = -1;
    // Three different ids, so that two keys swapped in saving or loading would show.
    pal.pal_curve_id_1 = 2;
    pal.pal_curve_id_2 = 7;
    pal.pal_curve_id_3 = 4;
}

TEST_F(PresetTest, SavedIn640x480LoadsScaledIn800x600) {
    Frame(640, 480);
    SetLook();
    settings.volpos = 12;
    FX_Save_Preset(3);
    const std::string ini = Ini();
    EXPECT_EQ(SectionKeys(ini, "PRESET 3"), kSavedKeys);
    // The keys left out of this list, such as s1 and f1, are checked by value after loading.
    for (const char* line :
         {"x_center=0.500000\n", "y_center=0.500000\n", "mode=2\n", "damping=0.500000\n", "wave=7\n",
          "magic=250\n", "volpos=12\n", "shift=1\n", "gamma=35\n", "t1=0.012300\n", "t2=-0.250000\n",
          "s2=1.031250\n", "f4=100.000000\n", "effect_chasers=2\n", "effect_bar=-1\n", "pal_bFX=0\n",
          "pal_FXpalnum=-1\n", "pal_curve_id_2=7\n", "spectrum=0\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << ini;

    // Another run: another frame size, a fresh look.
    ResetPalette();
    // Wipes what SetLook and the line for volpos stored, so the values checked below can only come
    // from the file. It has to precede Frame, which writes the new size into settings.
    ResetSettings();
    Frame(800, 600);
    fx.iFrameCount = 100;
    FX_Load_Preset(3);
    const ModeParams& m = eng.mpCur;  // applied at once
    EXPECT_EQ(eng.y_map_pos, -1);
    // The file holds fractions of the frame: 0.5 * 800 = 400 and 0.5 * 600 = 300. A centre kept in
    // pixels would still be 320, 240.
    EXPECT_EQ(m.x_center, 400);
    EXPECT_EQ(m.y_center, 300);
    EXPECT_EQ(m.mode, 2);
    EXPECT_EQ(m.wave, 7);
    EXPECT_EQ(m.damping, 0.5f);
    EXPECT_EQ(m.magic, 250);
    EXPECT_EQ(m.t1, 0.0123f);  // six decimals carry these values exactly
    EXPECT_EQ(m.t2, -0.25f);
    EXPECT_EQ(m.s1, 0.97f);
    EXPECT_EQ(m.s2, 1.03125f);
    EXPECT_EQ(m.f1, 3.0f);
    EXPECT_EQ(m.f2, -1.5f);
    EXPECT_EQ(m.f3, 0.0f);
    EXPECT_EQ(m.f4, 100.0f);
    const int flags[8] = {2, -1, 1, -1, 1, -1, -1, -1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m.effect[i], flags[i]) << kEffectKeys[i];
    EXPECT_TRUE(eng.bShifting);
    EXPECT_EQ(settings.gamma, 35);
    EXPECT_EQ(settings.volpos, 12);
    // volpos 12 is two steps above the start value 10, each a factor of 1.25: 0.2, 0.25, 0.3125.
    // The expected value rounds to float after each step as the engine does, since the comparison
    // is exact.
    EXPECT_EQ(settings.fWaveScale, static_cast<float>(static_cast<float>(0.2f * 1.25) * 1.25));
    EXPECT_EQ(pal.pal_lo_band, 8);
    EXPECT_EQ(pal.pal_hi_band, 19);
    EXPECT_FALSE(pal.pal_bFX);
    EXPECT_EQ(pal.pal_FXpalnum, -1);
    EXPECT_EQ(pal.pal_curve_id_1, 2);
    EXPECT_EQ(pal.pal_curve_id_2, 7);
    EXPECT_EQ(pal.pal_curve_id_3, 4);
}

TEST_F(PresetTest, Mode12TakesItsFactorOffTheSavedMagic) {
    testutil::WriteFile(shell.szIniPath, "[PRESET 2]\nx_center=0.5\nmode=12\nmagic=250\n");
    FX_Load_Preset(2);
    EXPECT_EQ(eng.mpCur.mode, 12);
    // The file's 250 arrives as 245 in mode 12, while the round trip in mode 2 gets its 250 back
    // unchanged.
    EXPECT_EQ(eng.mpCur.magic, 245);
}

TEST_F(PresetTest, FixedCurvePaletteIsSavedAsSuch) {
    SetLook();
    pal.pal_bFX = true;
    pal.pal_FXpalnum = 2;
    pal.pal_curve_id_1 = pal.pal_curve_id_2 = pal.pal_curve_id_3 = -1;
    FX_Save_Preset(0);
    const std::string ini = Ini();
    EXPECT_NE(ini.find("[PRESET 0]\n"), std::string::npos);
    // One string over three lines, so it also checks that these keys follow each other in this
    // order.
    EXPECT_NE(ini.find("pal_bFX=1\npal_FXpalnum=2\npal_curve_id_1=-1\n"), std::string::npos) << ini;
    // Without the reset the checks below would pass on the values set above, even if loading did
    // nothing.
    ResetPalette();
    FX_Load_Preset(0);
    EXPECT_TRUE(pal.pal_bFX);
    EXPECT_EQ(pal.pal_FXpalnum, 2);
}

TEST_F(PresetTest, SecondSaveReplacesInPlaceAndKeepsTheOrder) {
    // A section written by hand in another order, with a neighbour after it.
    testutil::WriteFile(shell.szIniPath,
                        "[preset 4]\nmode=3\nwave=2\nx_center=0.1\n\n[CUSTOM MESSAGES]\n"
                        "MESSAGE 1=hi\n");
    SetLook();
    // The first save meets a lower-case header and three of the 33 keys: it must replace those
    // three where they stand and append the other 30. The second save finds every key present and
    // may only replace.
    FX_Save_Preset(4);
    eng.mpCur.mode = 21;
    // 160 / 320 gives 0.500000. The first save wrote 320 / 320 = 1.000000, so the text checked
    // below can only be from the second save.
    eng.mpCur.x_center = 160;
    FX_Save_Preset(4);
    const std::string ini = Ini();
    // The three keys written by hand keep their own order at the top; the rest follow in the order
    // of kSavedKeys.
    std::vector<std::string> expected = {"mode", "wave", "x_center"};
    for (const std::string& k : kSavedKeys)
        if (k != "mode" && k != "wave" && k != "x_center") expected.push_back(k);
    EXPECT_EQ(SectionKeys(ini, "preset 4"), expected) << ini;
    EXPECT_NE(ini.find("[preset 4]\nmode=21\nwave=7\nx_center=0.500000\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[CUSTOM MESSAGES]\nMESSAGE 1=hi\n"), std::string::npos);
    EXPECT_EQ(SectionKeys(ini, "PRESET 4"), std::vector<std::string>{});  // no second section
}

TEST_F(PresetTest, OnlyXCenterGivesTheDefaults) {
    testutil::WriteFile(shell.szIniPath, "[PRESET 9]\nx_center=0.75\n");
    // Set away from the defaults on purpose: a key missing from the preset must fall back to its
    // default, not keep the current value.
    settings.gamma = 40;
    settings.volpos = 14;
    eng.bShifting = true;
    FX_Load_Preset(9);
    const ModeParams& m = eng.mpCur;
    // 0.75 * 320 = 240. The missing y_center counts as 0.5, so 0.5 * 240 = 120.
    EXPECT_EQ(m.x_center, 240);
    EXPECT_EQ(m.y_center, 120);
    EXPECT_EQ(m.mode, 5);
    EXPECT_EQ(m.wave, 1);
    EXPECT_EQ(m.damping, 1.0f);
    EXPECT_EQ(m.magic, 1);
    // Mode 5 zooms pixel by pixel, so s1 holds the last pixel's zoom.
    for (float v : {m.t1, m.t2, m.s2, m.f1, m.f2, m.f3, m.f4}) EXPECT_EQ(v, 1.0f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m.effect[i], 0) << kEffectKeys[i];
    EXPECT_FALSE(eng.bShifting);
    EXPECT_EQ(settings.gamma, 0);
    EXPECT_EQ(settings.volpos, 10);
    EXPECT_EQ(pal.pal_lo_band, -1);
    EXPECT_EQ(pal.pal_hi_band, -1);
    EXPECT_TRUE(pal.pal_bFX);         // -1 counts as set: a fixed-curve palette ...
    EXPECT_EQ(pal.pal_FXpalnum, -1);  // ... numbered -1
    EXPECT_EQ(pal.pal_curve_id_1, -1);
}

TEST_F(PresetTest, MissingPresetChangesNothing) {
    settings.bDebugMode = 1;
    // A marker value: a load that touched the next look would replace it.
    eng.mpNext.mode = 17;
    const int pos = eng.y_map_pos;
    FX_Load_Preset(3);  // no file
    // x_center decides whether a preset exists, so a section with only a mode counts as not found,
    // just like a missing file or section.
    testutil::WriteFile(shell.szIniPath, "[PRESET 3]\nmode=4\n");
    FX_Load_Preset(3);  // no x_center
    FX_Load_Preset(8);  // no section
    EXPECT_EQ(eng.mpNext.mode, 17);
    EXPECT_EQ(eng.y_map_pos, pos);
    size_t count = 0;
    const std::string log = Log();
    for (size_t at = log.find("preset not found!\n"); at != std::string::npos;
         at = log.find("preset not found!\n", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << log;
}

TEST_F(PresetTest, BadPresetsAreRefused) {
    struct Case {
        const char* lines;
        const char* logged;
    };
    // Each `logged` is only a part of the expected message. Two cases differ in kind from the
    // rest: 1e60 is a number but beyond the range of a float, while 1e30 fits a float and is
    // refused only because the centre it gives, 1e30 * 320, is far outside the frame.
    const Case cases[] = {
        {"x_center=0.5\nmode=0\n", "mode 0 is outside 1 ... 25"},
        {"x_center=0.5\nmode=26\n", "mode 26 is outside 1 ... 25"},
        {"x_center=0.5\nmode=-3\n", "mode -3 is outside"},
        {"x_center=0.5\nmode=twelve\n", "mode 0 is outside"},  // no leading number reads as 0
        {"x_center=0.5\nmode=99999999999\n", "mode -1 is outside"},
        {"x_center=middle\nmode=3\n", "x_center holds \"middle\""},
        {"x_center=0.5\ny_center=\n", "y_center holds \"\""},
        {"x_center=0.5\ndamping=fast\n", "damping holds"},
        {"x_center=0.5\nt1=nan\n", "t1 holds \"nan\""},
        {"x_center=0.5\nf4=inf\n", "f4 holds"},
        {"x_center=0.5\ns2=1e60\n", "s2 holds"},
        {"x_center=1e30\n", "centre lies outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        SetUp();
        settings.bDebugMode = 1;
        testutil::WriteFile(shell.szIniPath, std::string("[PRESET 5]\n") + c.lines);
        const ModeParams cur = eng.mpCur, next = eng.mpNext;
        const int pos = eng.y_map_pos;
        // None of the cases has a gamma or curve key, so an accepted preset would set these to 0
        // and -1, as OnlyXCenterGivesTheDefaults shows. Finding 33 and 6 afterwards proves that a
        // preset is refused before any part of it is applied.
        settings.gamma = 33;
        pal.pal_curve_id_1 = 6;
        FX_Load_Preset(5);
        // Comparing the bytes covers every member of ModeParams, including ones added later.
        EXPECT_EQ(std::memcmp(&cur, &eng.mpCur, sizeof cur), 0);
        EXPECT_EQ(std::memcmp(&next, &eng.mpNext, sizeof next), 0);
        EXPECT_EQ(eng.y_map_pos, pos);
        EXPECT_EQ(settings.gamma, 33);
        EXPECT_EQ(settings.volpos, 10);
        EXPECT_EQ(pal.pal_curve_id_1, 6);
        const std::string log = Log();
        EXPECT_NE(log.find("preset 5 refused: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

TEST_F(PresetTest, NumbersInOtherSpellingsAreAccepted) {
    testutil::WriteFile(shell.szIniPath,
                        "[PRESET 6]\nx_center = +0.5\nmode=+7\ndamping=.75\nt1=1e-3\n"
                        "MAGIC=240\n");
    // Covers a plus sign, spaces around `=`, a missing leading zero and an exponent.
    FX_Load_Preset(6);
    EXPECT_EQ(eng.mpCur.x_center, 160);
    EXPECT_EQ(eng.mpCur.mode, 7);
    EXPECT_EQ(eng.mpCur.damping, 0.75f);
    EXPECT_EQ(eng.mpCur.magic, 240);  // names match without regard to case
    EXPECT_EQ(eng.mpCur.t1, 0.001f);
}

// Integer keys take their leading number, as the profile's integer read does; only the float
// keys refuse text.
TEST_F(PresetTest, IntegerKeysTakeTheirLeadingNumber) {
    testutil::WriteFile(shell.szIniPath,
                        "[PRESET 8]\nx_center=0.5\nmode=7 ; calm\nwave=3xyz\nmagic= 240 \n"
                        "effect_bar=on\neffect_dots=1 (dots)\nvolpos=loud\ngamma=12%\n");
    settings.bDebugMode = 1;
    FX_Load_Preset(8);
    EXPECT_EQ(eng.mpCur.mode, 7);
    EXPECT_EQ(eng.mpCur.wave, 3);
    EXPECT_EQ(eng.mpCur.magic, 240);
    EXPECT_EQ(eng.mpCur.effect[1], 0);
    // "loud" has no leading number and reads as 0. That differs from a missing volpos key, which
    // gives the default 10.
    EXPECT_EQ(settings.volpos, 0);
    EXPECT_EQ(settings.gamma, 12);
    EXPECT_EQ(Log().find("refused"), std::string::npos) << Log();
}

// A wave far out of range loads bounded, so stepping it with w cannot overflow.
TEST_F(PresetTest, HugeWaveIsBoundedOnLoading) {
    // The largest and smallest 32-bit integers, one for each bound.
    testutil::WriteFile(shell.szIniPath,
                        "[PRESET 9]\nx_center=0.5\nwave=2147483647\n"
                        "[PRESET 10]\nx_center=0.5\nwave=-2147483648\n");
    FX_Load_Preset(9);
    EXPECT_EQ(eng.mpCur.wave, 1000000);
    FX_Load_Preset(10);
    EXPECT_EQ(eng.mpCur.wave, -1000000);
}

TEST_F(PresetTest, WaveScaleAndGammaStayInTheirRanges) {
    // Each preset pushes volpos and gamma past opposite ends, which shows the ranges 0 to 20 and 0
    // to 100.
    testutil::WriteFile(shell.szIniPath,
                        "[PRESET 1]\nx_center=0.5\nvolpos=2000000000\ngamma=-40\n"
                        "[PRESET 2]\nx_center=0.5\nvolpos=-5\ngamma=500\n");
    FX_Load_Preset(1);
    EXPECT_EQ(settings.volpos, 20);
    EXPECT_EQ(settings.gamma, 0);
    // Starts from the 20 that the first load left, so the order of the two loads matters to the
    // wave scale. Volpos 0 is ten steps below the start value: 0.2 / 1.25^10 is about 0.0215.
    FX_Load_Preset(2);
    EXPECT_EQ(settings.volpos, 0);
    EXPECT_EQ(settings.gamma, 100);
    // Each step is a single-precision product: twenty steps down from 20 do not land exactly
    // on the start value, but close.
    EXPECT_NEAR(settings.fWaveScale, 0.2f * 0.107374, 1e-6);
}

}  // namespace
