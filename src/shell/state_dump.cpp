// SPDX-License-Identifier: GPL-3.0-or-later
// state_dump.cpp -- the JSON state dump and the map dump of headless runs
#include "core/state_dump.h"

#include "config/settings.h"
#include "engine/engine.h"
#include "platform/image_out.h"
#include "platform/paths.h"
#include "shell/shell.h"

void DumpShellState(JsonWriter& j) {
    j.Int("iRunMode", shell.iRunMode);
    j.Int("bExitRequested", shell.bExitRequested);
}

void DumpSettings(JsonWriter& j) {
    const Settings& s = settings;
    j.BeginObject("Settings");
    j.IntArray("DDrawDeviceGUID", s.DDrawDeviceGUID);
    j.Int("iVSizePercent", s.iVSizePercent);
    j.Int("iCurSoundDriver", s.iCurSoundDriver);
    j.Int("SoundEnabled", s.SoundEnabled);
    j.Int("FrameDelay", s.FrameDelay);
    j.Int("Z_16bit555", s.Z_16bit555);
    j.Int("FXW", s.FXW);
    j.Int("FXH", s.FXH);
    j.Int("iDispBits", s.iDispBits);
    j.Int("solar_pal_freq", s.solar_pal_freq);
    j.Int("coarse_pal_freq", s.coarse_pal_freq);
    j.Int("gamma", s.gamma);
    j.Int("frames_til_auto_switch", s.frames_til_auto_switch);
    j.Int("bDebugMode", s.bDebugMode);
    j.Int("bSuppressHelpMsg", s.bSuppressHelpMsg);
    j.Int("volpos", s.volpos);
    j.Int("bSuppressAllMsg", s.bSuppressAllMsg);
    j.Int("ShiftingFreq", s.ShiftingFreq);
    j.Int("ShiftingFrames", s.ShiftingFrames);
    j.Int("PopupDissolveFrames", s.PopupDissolveFrames);
    j.Int("UseBeatDetection", s.UseBeatDetection);
    j.Int("SyncColorToSound", s.SyncColorToSound);
    j.Int("g_bDisableCdControls", s.g_bDisableCdControls);
    j.Int("g_bAutostartCD", s.g_bAutostartCD);
    j.Int("bPasswordLock", s.bPasswordLock);
    j.EndObject();
    j.Float("fWaveScale", s.fWaveScale);
    j.IntArray("modeFreq", s.modeFreq);
    j.Int("iRatingTotal", s.iRatingTotal);
}

std::string StateDumpJson() {
    JsonWriter j;
    j.BeginObject();
    DumpShellState(j);
    DumpSettings(j);
    DumpEngineState(j);
    DumpEffectsState(j);
    DumpSoundState(j);
    DumpDisplayState(j);
    j.EndObject();
    j.out.push_back('\n');
    return j.out;
}

// A render's end signals remove the dump's temporary file as they do a frame's.
bool WriteStateDump(const std::string& path) { return WriteFileAtomic(path, StateDumpJson(), 0600, AnnouncePartial); }

bool WriteMapDump(const std::string& path) {
    if (!eng.DATA_FX) return false;
    const size_t n = static_cast<size_t>(settings.FXW) * settings.FXH * 8;
    return WriteFileAtomic(path, std::string(reinterpret_cast<const char*>(eng.DATA_FX), n), 0600, AnnouncePartial);
}
