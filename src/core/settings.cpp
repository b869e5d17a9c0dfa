// SPDX-License-Identifier: GPL-3.0-or-later
// settings.cpp -- owner of the settings record: its program-start values and the wave scale's steps
#include "core/settings.h"

#include <cstdio>

Settings settings;

const float kDefaultModeFreq[kNumModes + 1] = {
    0, 3, 3, 3, 3, 5, 5, 5, 5, 5, 3, 3, 1, 3, 3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3,
};

namespace {
// Row helpers: the field's address, typed as the row's kind expects.
template <int Settings::*F>
void* IntField(Settings& s) {
    return &(s.*F);
}
template <std::string Settings::*F>
void* StringField(Settings& s) {
    return &(s.*F);
}
void* ByteField(Settings& s) { return &s.Z_16bit555; }
void* GuidField(Settings& s) { return s.DDrawDeviceGUID; }
}  // namespace

// The file's order; the read takes them in the same order (its log lines follow it).
const SettingRow kSettingRows[] = {
    {"DDrawDeviceGUID", kSettingGuid, GuidField, "DDrawDeviceGUID"},
    {.name = "Screen_Vsize_Percent",
     .kind = kSettingInt,
     .field = IntField<&Settings::iVSizePercent>,
     .dumpName = "iVSizePercent",
     .range = kRangeClamp,
     .lo = 0,
     .hi = 100,
     .logName = "iVSizePercent"},
    {"iCurSoundDriver", kSettingInt, IntField<&Settings::iCurSoundDriver>, "iCurSoundDriver"},
    // Kept when missing, but for an older file that stores the position alone: the position
    // then decides (config/settings.cpp).
    {"SoundDeviceName", kSettingString, StringField<&Settings::szSoundDeviceName>, nullptr},
    {"SoundEnabled", kSettingInt, IntField<&Settings::SoundEnabled>, "SoundEnabled"},
    {"MinimizeAllWindowsOnExec", kSettingConstant, nullptr, nullptr, kRangeAny, 0, 0, 0, 0},
    {"FrameDelay", kSettingInt, IntField<&Settings::FrameDelay>, "FrameDelay"},
    {"Version", kSettingConstant, nullptr, nullptr, kRangeAny, 0, 0, 0, kSettingsVersion},
    {"Z_16bit555", kSettingByte, ByteField, "Z_16bit555"},
    // The frame products (width x height, 8 x width x margin) stay within 32 bits.
    {"Z_FXW", kSettingInt, IntField<&Settings::FXW>, "FXW", kRangeClamp, -1, kMaxFrameSide},
    {"Z_FXH", kSettingInt, IntField<&Settings::FXH>, "FXH", kRangeClamp, -1, kMaxFrameSide},
    {"Z_BitDepth", kSettingInt, IntField<&Settings::iDispBits>, "iDispBits"},
    {"solar_pal_freq", kSettingInt, IntField<&Settings::solar_pal_freq>, "solar_pal_freq"},
    {"coarse_pal_freq", kSettingInt, IntField<&Settings::coarse_pal_freq>, "coarse_pal_freq"},
    {"gamma", kSettingInt, IntField<&Settings::gamma>, "gamma", kRangeReplace, 0, 100, 0},
    {"frames_til_auto_switch", kSettingInt, IntField<&Settings::frames_til_auto_switch>,
     "frames_til_auto_switch", kRangeReplace, 5, 999999999, 400},
    {"bDebugMode", kSettingInt, IntField<&Settings::bDebugMode>, "bDebugMode"},
    {"bSuppressHelpMsg", kSettingInt, IntField<&Settings::bSuppressHelpMsg>, "bSuppressHelpMsg"},
    {"volpos", kSettingInt, IntField<&Settings::volpos>, "volpos", kRangeReplace, 0, 20, 10},
    {"bSuppressAllMsg", kSettingInt, IntField<&Settings::bSuppressAllMsg>, "bSuppressAllMsg"},
    {"ShiftingFreq", kSettingInt, IntField<&Settings::ShiftingFreq>, "ShiftingFreq"},
    {"ShiftingFrames", kSettingInt, IntField<&Settings::ShiftingFrames>, "ShiftingFrames"},
    {"PopupDissolveFrames", kSettingInt, IntField<&Settings::PopupDissolveFrames>, "PopupDissolveFrames",
     kRangeClamp, 0, kMaxPopupDissolveFrames},
    {"UseBeatDetection", kSettingInt, IntField<&Settings::UseBeatDetection>, "UseBeatDetection"},
    {"SyncColorToSound", kSettingInt, IntField<&Settings::SyncColorToSound>, "SyncColorToSound"},
    {"g_bDisableCdControls", kSettingInt, IntField<&Settings::g_bDisableCdControls>, "g_bDisableCdControls"},
    {"g_bAutostartCD", kSettingInt, IntField<&Settings::g_bAutostartCD>, "g_bAutostartCD"},
    // Additions of this system, missing from older files. The lock is off when absent.
    {"bPasswordLock", kSettingFlag, IntField<&Settings::bPasswordLock>, "bPasswordLock"},
    {"NowPlaying", kSettingFlag, IntField<&Settings::bNowPlaying>, nullptr},
    {"MediaPlayer", kSettingString, StringField<&Settings::szMediaPlayer>, nullptr, kRangeAny, 0, 0, 0, 0,
     true},
    {"bPictureOnEveryMonitor", kSettingFlag, IntField<&Settings::bPictureOnEveryMonitor>, nullptr},
};
const int kSettingRowCount = static_cast<int>(sizeof kSettingRows / sizeof kSettingRows[0]);

void ResetSettings() { settings = Settings{}; }

void ModeFreqName(int m, char out[16]) { std::snprintf(out, 16, "mode%2dfreq", m); }

void StepWaveScaleTo(int target) {
    // Each step is a double-precision product rounded to single precision before the next.
    while (settings.volpos < target) {
        settings.volpos += 1;
        settings.fWaveScale = static_cast<float>(settings.fWaveScale * 1.25);
    }
    while (settings.volpos > target) {
        settings.volpos -= 1;
        settings.fWaveScale = static_cast<float>(settings.fWaveScale * 0.8);
    }
}
