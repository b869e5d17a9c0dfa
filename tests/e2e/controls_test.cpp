// SPDX-License-Identifier: GPL-3.0-or-later
// controls_test.cpp -- headless runs steered by a key script: display switches, locks, custom
// messages, Esc with and without a pending digit, and presets carried from one run to another
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_util.h"

using testutil::JsonNumber;
using testutil::RunKyvel;
using testutil::TempDir;

namespace {

std::string IniPath(const TempDir& dir) { return dir / "config/kyvel/kyvel.ini"; }

void WriteIni(const TempDir& dir, const std::string& text) {
    testutil::MakeDirs(dir / "config/kyvel");
    testutil::WriteFile(IniPath(dir), text);
}

// Value of "key=" in the INI text, as a number.
double IniNumber(const std::string& ini, const std::string& key) {
    const size_t at = ini.find("\n" + key + "=");
    if (at == std::string::npos) return std::nan("");
    return std::strtod(ini.c_str() + at + key.size() + 2, nullptr);
}

TEST(Controls, KeysReachTheWindowProcedure) {
    TempDir dir;
    WriteIni(dir, "[CUSTOM MESSAGES]\nMESSAGE 5=Hello \"there\"\n");
    const auto r = RunKyvel(dir,
                            "--render=/dev/null --frames=12 --size=320x200 --seed=2 "
                            "--keys='3:hf,4:l,5:m05' --dump-state=state.json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = testutil::ReadFile(dir / "state.json");
    EXPECT_EQ(JsonNumber(json, "bShowHelp"), 1);
    EXPECT_EQ(JsonNumber(json, "bShowFPS"), 1);
    EXPECT_EQ(JsonNumber(json, "bScreenLocked"), 1);
    EXPECT_EQ(JsonNumber(json, "iLockMsgFrames"), 30 - 9);  // counted down in frames 4 ... 12
    EXPECT_NE(json.find("\"szPopupText\":\"Hello \\\"there\\\"\""), std::string::npos) << json;
}

TEST(Controls, EscClosesUnlessADigitIsPending) {
    struct Case {
        const char* keys;
        int frames;  // produced before the end
    };
    for (const Case& c :
         {Case{"3:\\e", 2}, Case{"3:4\\e", 10}, Case{"3:4\\e\\e", 2}, Case{"3:[\\em\\e", 10}}) {
        SCOPED_TRACE(c.keys);
        TempDir dir;
        const auto r = RunKyvel(dir, std::string("--render=/dev/null --frames=10 --size=64x48 "
                                                 "--dump-state=state.json --keys='") +
                                         c.keys + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(JsonNumber(testutil::ReadFile(dir / "state.json"), "iFrameCount"), c.frames);
    }
}

TEST(Controls, PresetSavedIn640x480LoadsIn800x600) {
    TempDir dir;
    // Saved after the last frame, so the dump shows the look that was saved. 8-bit frames, so
    // that a palette choice exists.
    auto r = RunKyvel(dir,
                      "--render=/dev/null --frames=5 --size=640x480 --bits=8 --seed=4 "
                      "--keys='6:]03' --dump-state=saved.json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string saved = testutil::ReadFile(dir / "saved.json");
    const std::string ini = testutil::ReadFile(IniPath(dir));
    ASSERT_NE(ini.find("[PRESET 3]\nx_center="), std::string::npos) << ini;
    EXPECT_NEAR(IniNumber(ini, "x_center"), JsonNumber(saved, "mpCur.x_center") / 640.0, 1e-6);
    EXPECT_NEAR(IniNumber(ini, "y_center"), JsonNumber(saved, "mpCur.y_center") / 480.0, 1e-6);

    r = RunKyvel(dir,
                 "--render=/dev/null --frames=5 --size=800x600 --bits=8 --seed=9 "
                 "--keys='6:[03' --dump-state=loaded.json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string loaded = testutil::ReadFile(dir / "loaded.json");
    auto scaled = [&](const char* key, float size) {
        return std::trunc(size * static_cast<float>(IniNumber(ini, key)));
    };
    EXPECT_EQ(JsonNumber(loaded, "mpCur.x_center"), scaled("x_center", 800.0f));
    EXPECT_EQ(JsonNumber(loaded, "mpCur.y_center"), scaled("y_center", 600.0f));
    for (const char* key :
         {"mode", "wave", "damping", "effect_chasers", "effect_bar", "effect_dots", "effect_solar",
          "effect_grid", "effect_nuclide", "effect_shadebobs", "effect_spectral"})
        EXPECT_EQ(JsonNumber(loaded, std::string("mpCur.") + key),
                  JsonNumber(saved, std::string("mpCur.") + key))
            << key;
    // Mode 12 takes a factor off the saved magic; every other mode keeps it.
    if (JsonNumber(saved, "mpCur.mode") != 12) {
        EXPECT_EQ(JsonNumber(loaded, "mpCur.magic"), JsonNumber(saved, "mpCur.magic"));
    }
    // s1 is left out: most modes leave their last pixel's zoom there; t1 too for mode 24.
    for (const char* key : {"t2", "s2", "f1", "f2", "f3", "f4"})
        EXPECT_EQ(static_cast<float>(JsonNumber(loaded, std::string("mpCur.") + key)),
                  static_cast<float>(IniNumber(ini, key)))
            << key;
    for (const char* key : {"pal_lo_band", "pal_hi_band", "pal_bFX", "pal_FXpalnum", "pal_curve_id_1",
                            "pal_curve_id_2", "pal_curve_id_3", "bShifting"})
        EXPECT_EQ(JsonNumber(loaded, key), JsonNumber(saved, key)) << key;
}

}  // namespace
