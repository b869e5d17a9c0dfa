// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_settings.cpp -- the REGEDIT4 settings file: any file is read (every value, clamped and
// derived as at start-up), written back, and read again to the same settings; a value set
// through the store always reads back.
#include <cstring>

#include "config/settings.h"
#include "core/debug_log.h"
#include "engine/engine.h"
#include "fuzz_support.h"
#include "platform/regstore.h"
#include "shell/shell.h"
#include "test_world.h"

namespace {

bool SameSettings(const Settings& a, const Settings& b) {
    return std::memcmp(a.DDrawDeviceGUID, b.DDrawDeviceGUID, 16) == 0 && a.iVSizePercent == b.iVSizePercent &&
           a.iCurSoundDriver == b.iCurSoundDriver && a.SoundEnabled == b.SoundEnabled &&
           a.FrameDelay == b.FrameDelay && a.Z_16bit555 == b.Z_16bit555 && a.FXW == b.FXW && a.FXH == b.FXH &&
           a.iDispBits == b.iDispBits && a.solar_pal_freq == b.solar_pal_freq &&
           a.coarse_pal_freq == b.coarse_pal_freq && a.gamma == b.gamma &&
           a.frames_til_auto_switch == b.frames_til_auto_switch && a.bDebugMode == b.bDebugMode &&
           a.bSuppressHelpMsg == b.bSuppressHelpMsg && a.volpos == b.volpos &&
           a.bSuppressAllMsg == b.bSuppressAllMsg && a.ShiftingFreq == b.ShiftingFreq &&
           a.ShiftingFrames == b.ShiftingFrames && a.PopupDissolveFrames == b.PopupDissolveFrames &&
           a.UseBeatDetection == b.UseBeatDetection && a.SyncColorToSound == b.SyncColorToSound &&
           a.g_bDisableCdControls == b.g_bDisableCdControls && a.g_bAutostartCD == b.g_bAutostartCD &&
           a.fWaveScale == b.fWaveScale && std::memcmp(a.modeFreq, b.modeFreq, sizeof a.modeFreq) == 0 &&
           a.iRatingTotal == b.iRatingTotal;
}

void ReadFresh() {
    testworld::Fresh();
    ReadConfigRegistry();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::ConfigFile("settings.reg");
    fuzz::WriteFile(path, data, size);
    ResetShell();
    shell.iRunMode = kRunNormal;  // the display fields are checked too

    RegKey probe;
    const bool hadKey = Reg_OpenKey(&probe);
    Reg_CloseKey(&probe);

    ReadFresh();
    if (hadKey) {
        // What was read survives a save and a new read unchanged.
        const Settings first = settings;
        WriteConfigRegistry();
        WriteModeRatings(1 + static_cast<int>(size % kNumModes));
        ReadFresh();
        fuzz::Check(SameSettings(first, settings), "settings changed by a save and a read");
    }

    // Whatever the file held, values set through the store read back.
    RegKey key;
    Reg_CreateKey(&key);
    const uint8_t guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Reg_SetDword(&key, "Version", kSettingsVersion);
    Reg_SetDword(&key, "Z_FXW", -7);
    Reg_SetBinary(&key, "DDrawDeviceGUID", guid, 16);
    fuzz::Check(Reg_CloseKey(&key), "the settings file could not be written");
    int32_t v = 0, w = 0;
    uint8_t g[16] = {};
    fuzz::Check(Reg_OpenKey(&key), "a saved settings file has no key");
    fuzz::Check(Reg_QueryDword(key, "Version", &v) && v == kSettingsVersion, "Version does not read back");
    fuzz::Check(Reg_QueryDword(key, "Z_FXW", &w) && w == -7, "Z_FXW does not read back");
    fuzz::Check(Reg_QueryBinary(key, "DDrawDeviceGUID", g, 16) && std::memcmp(g, guid, 16) == 0,
                "DDrawDeviceGUID does not read back");
    Reg_CloseKey(&key);
    return 0;
}
