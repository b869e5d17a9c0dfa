// SPDX-License-Identifier: GPL-3.0-or-later
// stored_files_test.cpp -- a settings file and a preset file as version 4.30 wrote them
// (tests/config/data) are read and written back byte for byte as that version did: every value,
// the values' order and the file's layout
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config/preset.h"
#include "config/settings.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "test_util.h"
#include "test_world.h"

namespace {

const std::string kData = KYVEL_SOURCE_DIR "/tests/config/data/";

TEST(StoredFiles, SettingsOfAnEarlierVersionAreWrittenBackAsTheyWere) {
    testutil::TempDir dir;
    testutil::UseConfigDir(dir);
    testworld::Fresh();
    const std::string old = testutil::ReadFile(kData + "settings-4.30.reg");
    ASSERT_FALSE(old.empty());
    testutil::MakeDirs(dir / "config/kyvel");
    testutil::WriteFile(dir / "config/kyvel/settings.reg", old);
    ReadConfigRegistry();
    // Every kind of stored value arrived: numbers, a byte, the 16 bytes, strings, flags, ratings.
    EXPECT_EQ(settings.iVSizePercent, 77);
    EXPECT_EQ(settings.FXW, 1024);
    EXPECT_EQ(settings.Z_16bit555, 1);
    EXPECT_EQ(settings.DDrawDeviceGUID[15], 2);
    EXPECT_EQ(settings.szSoundDeviceName, "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor");
    EXPECT_EQ(settings.szMediaPlayer, "vlc");
    EXPECT_EQ(settings.bPictureOnEveryMonitor, 1);
    EXPECT_EQ(settings.modeFreq[5], 5);
    ASSERT_TRUE(WriteConfigRegistry());
    EXPECT_EQ(testutil::ReadFile(dir / "config/kyvel/settings.reg"), old);
    // A new file gets the values in the same order, as 4.30 made this one: the settings, then the
    // ratings that the first rating key fills in.
    ASSERT_EQ(std::remove((dir / "config/kyvel/settings.reg").c_str()), 0);
    ASSERT_TRUE(WriteConfigRegistry());
    WriteModeRatings(1);
    EXPECT_EQ(testutil::ReadFile(dir / "config/kyvel/settings.reg"), old);
    ResetSettings();
}

TEST(StoredFiles, PresetsOfAnEarlierVersionAreWrittenBackAsTheyWere) {
    testutil::TempDir dir;
    testutil::UseConfigDir(dir);
    testworld::Fresh();
    const std::string old = testutil::ReadFile(kData + "presets-4.30.ini");
    ASSERT_FALSE(old.empty());
    shell.szIniPath = dir / "kyvel.ini";
    testutil::WriteFile(shell.szIniPath, old);
    // The frame they were saved from: 320 x 240 at 32 bits.
    testworld::SetFrame(320, 240, 32);
    testworld::FixSeed(9);
    ASSERT_EQ(FX_Init(), 1);
    for (int n : {12, 3}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(FX_Load_Preset(n), 1);
        ASSERT_TRUE(FX_Save_Preset(n));
    }
    // What 4.30 itself wrote back: preset 12 as it was; preset 3, saved in the middle of mode 7,
    // with the centre and zoom that loading it starts the mode with.
    EXPECT_EQ(testutil::ReadFile(shell.szIniPath), testutil::ReadFile(kData + "presets-4.30-rewritten.ini"));
    FX_Free_Buffers();
    testworld::Fresh();
}

}  // namespace
