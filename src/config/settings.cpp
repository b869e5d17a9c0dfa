// SPDX-License-Identifier: GPL-3.0-or-later
// settings.cpp -- the settings record: defaults, reading with clamps, validation and derived
// geometry, and writing back
#include "config/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "platform/regstore.h"
#include "shell/debug_log.h"
#include "shell/shell.h"

Settings settings;

const float kDefaultModeFreq[kNumModes + 1] = {
    0, 3, 3, 3, 3, 5, 5, 5, 5, 5, 3, 3, 1, 3, 3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3,
};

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

namespace {

// Reads one DWORD value into *field; on failure the field is kept and the failure logged
// under logName.
void ReadInt(const RegKey& key, const char* name, const char* logName, int* field) {
    int32_t v;
    if (Reg_QueryDword(key, name, &v))
        *field = v;
    else
        LogMessage("error reading reg: %s", logName);
}

}  // namespace

void ReadConfigRegistry() {
    RegKey key;
    if (!Reg_OpenKey(&key)) return;
    Settings& s = settings;

    ReadInt(key, "Screen_Vsize_Percent", "iVSizePercent", &s.iVSizePercent);
    if (s.iVSizePercent < 0) s.iVSizePercent = 0;
    if (s.iVSizePercent > 100) s.iVSizePercent = 100;
    if (!Reg_QueryBinary(key, "DDrawDeviceGUID", s.DDrawDeviceGUID, 16))
        std::memset(s.DDrawDeviceGUID, 0, 16);
    {
        // The device by name where one is stored; an older file's position otherwise (no name:
        // the position decides), and with neither the default output's monitor.
        int32_t v;
        const bool position = Reg_QueryDword(key, "iCurSoundDriver", &v);
        ReadInt(key, "iCurSoundDriver", "iCurSoundDriver", &s.iCurSoundDriver);
        if (!Reg_QueryString(key, "SoundDeviceName", &s.szSoundDeviceName) && position)
            s.szSoundDeviceName.clear();
    }
    ReadInt(key, "SoundEnabled", "SoundEnabled", &s.SoundEnabled);
    ReadInt(key, "FrameDelay", "FrameDelay", &s.FrameDelay);
    {
        int v = s.Z_16bit555;
        ReadInt(key, "Z_16bit555", "Z_16bit555", &v);
        s.Z_16bit555 = static_cast<uint8_t>(v & 0xff);
    }
    ReadInt(key, "Z_FXW", "Z_FXW", &s.FXW);
    ReadInt(key, "Z_FXH", "Z_FXH", &s.FXH);
    // The frame products (width x height, 8 x width x margin) stay within 32 bits.
    s.FXW = std::clamp(s.FXW, -1, kMaxFrameSide);
    s.FXH = std::clamp(s.FXH, -1, kMaxFrameSide);
    ReadInt(key, "Z_BitDepth", "Z_BitDepth", &s.iDispBits);
    ReadInt(key, "solar_pal_freq", "solar_pal_freq", &s.solar_pal_freq);
    ReadInt(key, "coarse_pal_freq", "coarse_pal_freq", &s.coarse_pal_freq);
    ReadInt(key, "gamma", "gamma", &s.gamma);
    ReadInt(key, "frames_til_auto_switch", "frames_til_auto_switch", &s.frames_til_auto_switch);
    ReadInt(key, "bDebugMode", "bDebugMode", &s.bDebugMode);
    ReadInt(key, "bSuppressHelpMsg", "bSuppressHelpMsg", &s.bSuppressHelpMsg);
    ReadInt(key, "volpos", "volpos", &s.volpos);
    ReadInt(key, "bSuppressAllMsg", "bSuppressAllMsg", &s.bSuppressAllMsg);
    ReadInt(key, "ShiftingFreq", "ShiftingFreq", &s.ShiftingFreq);
    ReadInt(key, "ShiftingFrames", "ShiftingFrames", &s.ShiftingFrames);
    ReadInt(key, "PopupDissolveFrames", "PopupDissolveFrames", &s.PopupDissolveFrames);
    s.PopupDissolveFrames = std::clamp(s.PopupDissolveFrames, 0, kMaxPopupDissolveFrames);
    ReadInt(key, "UseBeatDetection", "UseBeatDetection", &s.UseBeatDetection);
    ReadInt(key, "SyncColorToSound", "SyncColorToSound", &s.SyncColorToSound);
    ReadInt(key, "g_bDisableCdControls", "g_bDisableCdControls", &s.g_bDisableCdControls);
    ReadInt(key, "g_bAutostartCD", "g_bAutostartCD", &s.g_bAutostartCD);
    // Additions of this system, missing from older files: no log line when absent.
    {
        int32_t v;
        if (Reg_QueryDword(key, "NowPlaying", &v)) s.bNowPlaying = v != 0;
        if (!Reg_QueryString(key, "MediaPlayer", &s.szMediaPlayer)) s.szMediaPlayer.clear();
        if (Reg_QueryDword(key, "bPasswordLock", &v)) s.bPasswordLock = v != 0;  // lock off when absent
        if (Reg_QueryDword(key, "bPictureOnEveryMonitor", &v)) s.bPictureOnEveryMonitor = v != 0;
    }

    for (int m = 1; m <= kNumModes; ++m) {
        char name[16];
        ModeFreqName(m, name);
        int32_t v;
        if (!Reg_QueryDword(key, name, &v)) {
            LogMessage("error reading reg:");
            LogMessage("%s", name);
            v = static_cast<int32_t>(kDefaultModeFreq[m]);
        }
        if (v < 0) v = 0;
        if (v > 5) v = 5;
        s.modeFreq[m] = v;
    }
    s.iRatingTotal = 0;
    for (int m = 1; m <= kNumModes; ++m) s.iRatingTotal += s.modeFreq[m];

    if (s.frames_til_auto_switch < 5 || s.frames_til_auto_switch > 999999999)
        s.frames_til_auto_switch = 400;
    eng.iFramesPerMap = s.frames_til_auto_switch;
    if (s.gamma < 0 || s.gamma > 100) s.gamma = 0;
    if (s.volpos < 0 || s.volpos > 20) s.volpos = 10;
    {
        // fWaveScale follows volpos from the program-start step 10.
        const int target = s.volpos;
        s.volpos = 10;
        StepWaveScaleTo(target);
    }

    if (shell.iRunMode == kRunNormal) {
        const bool valid = s.FXW >= 320 && s.FXW % 4 == 0 && s.FXH >= 200 && s.FXH % 4 == 0 &&
                           s.iDispBits % 8 == 0;
        if (!valid)
            LogMessage(
                "invalid reg params: width<320, height<200, or iDispBits%%8 or FXW%%4 or FXH%%4 "
                "nonzero.");
    }
    ComputeFrameGeometry();
    Reg_CloseKey(&key);
}

bool WriteConfigRegistry(std::string* why) {
    RegKey key;
    Reg_CreateKey(&key);
    const Settings& s = settings;
    Reg_SetBinary(&key, "DDrawDeviceGUID", s.DDrawDeviceGUID, 16);
    Reg_SetDword(&key, "Screen_Vsize_Percent", s.iVSizePercent);
    Reg_SetDword(&key, "iCurSoundDriver", s.iCurSoundDriver);
    Reg_SetString(&key, "SoundDeviceName", s.szSoundDeviceName);
    Reg_SetDword(&key, "SoundEnabled", s.SoundEnabled);
    Reg_SetDword(&key, "MinimizeAllWindowsOnExec", 0);
    Reg_SetDword(&key, "FrameDelay", s.FrameDelay);
    Reg_SetDword(&key, "Version", kSettingsVersion);
    Reg_SetDword(&key, "Z_16bit555", s.Z_16bit555);
    Reg_SetDword(&key, "Z_FXW", s.FXW);
    Reg_SetDword(&key, "Z_FXH", s.FXH);
    Reg_SetDword(&key, "Z_BitDepth", s.iDispBits);
    Reg_SetDword(&key, "solar_pal_freq", s.solar_pal_freq);
    Reg_SetDword(&key, "coarse_pal_freq", s.coarse_pal_freq);
    Reg_SetDword(&key, "gamma", s.gamma);
    Reg_SetDword(&key, "frames_til_auto_switch", s.frames_til_auto_switch);
    Reg_SetDword(&key, "bDebugMode", s.bDebugMode);
    Reg_SetDword(&key, "bSuppressHelpMsg", s.bSuppressHelpMsg);
    Reg_SetDword(&key, "volpos", s.volpos);
    Reg_SetDword(&key, "bSuppressAllMsg", s.bSuppressAllMsg);
    Reg_SetDword(&key, "ShiftingFreq", s.ShiftingFreq);
    Reg_SetDword(&key, "ShiftingFrames", s.ShiftingFrames);
    Reg_SetDword(&key, "PopupDissolveFrames", s.PopupDissolveFrames);
    Reg_SetDword(&key, "UseBeatDetection", s.UseBeatDetection);
    Reg_SetDword(&key, "SyncColorToSound", s.SyncColorToSound);
    Reg_SetDword(&key, "g_bDisableCdControls", s.g_bDisableCdControls);
    Reg_SetDword(&key, "g_bAutostartCD", s.g_bAutostartCD);
    Reg_SetDword(&key, "bPasswordLock", s.bPasswordLock);
    Reg_SetDword(&key, "NowPlaying", s.bNowPlaying);
    Reg_SetString(&key, "MediaPlayer", s.szMediaPlayer);
    Reg_SetDword(&key, "bPictureOnEveryMonitor", s.bPictureOnEveryMonitor);
    const bool ok = Reg_CloseKey(&key);
    if (!key.message.empty()) ReportProblem("%s", key.message.c_str());
    if (!ok && why) *why = key.message;
    return ok;
}

void UseBuiltInRatings() {
    settings.iRatingTotal = 0;
    for (int m = 1; m <= kNumModes; ++m) {
        settings.modeFreq[m] = static_cast<int>(kDefaultModeFreq[m]);
        settings.iRatingTotal += settings.modeFreq[m];
    }
}

void WriteModeRatings(int mode) {
    // Read, change and write under the store's lock: another run's ratings, saved since this
    // run read the file, stay as they are. A rating missing from the file is written too (from
    // memory, which holds its built-in value), as the first rating has always filled them in.
    RegKey key;
    Reg_CreateKey(&key);
    for (int m = 1; m <= kNumModes; ++m) {
        char name[16];
        ModeFreqName(m, name);
        int32_t stored;
        if (m == mode || !Reg_QueryDword(key, name, &stored)) Reg_SetDword(&key, name, settings.modeFreq[m]);
    }
    Reg_CloseKey(&key);
    if (!key.message.empty()) ReportProblem("%s", key.message.c_str());
}
