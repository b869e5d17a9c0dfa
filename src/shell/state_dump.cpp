// SPDX-License-Identifier: GPL-3.0-or-later
// state_dump.cpp -- the JSON state dump and the map dump of headless runs
#include "core/state_dump.h"

#include "config/settings.h"
#include "engine/engine.h"
#include "platform/image_out.h"
#include "platform/paths.h"
#include "shell/shell.h"

// Builds the JSON text of the program's state and writes it, or the raw map buffer, through
// WriteFileAtomic. StateDumpJson opens one outer object and passes the same JsonWriter to each
// dump function in turn, so their call order sets the key order. The dump functions here expect
// that object to be open and leave it open.
void DumpShellState(JsonWriter& j) {
    j.Int("iRunMode", shell.iRunMode);
    j.Int("bExitRequested", shell.bExitRequested);
}

void DumpSettings(JsonWriter& j) {
    Settings& s = settings;
    j.BeginObject("Settings");
    for (int i = 0; i < kSettingRowCount; ++i) {
        const SettingRow& row = kSettingRows[i];
        if (!row.dumpName) continue;
        const void* f = row.field(s);
        switch (row.kind) {
            case kSettingInt:
            case kSettingFlag: j.Int(row.dumpName, *static_cast<const int*>(f)); break;
            case kSettingByte: j.Int(row.dumpName, *static_cast<const uint8_t*>(f)); break;
            case kSettingGuid: j.IntArray(row.dumpName, s.DDrawDeviceGUID); break;
            // Strings and constants are left out of the dump even when their row has a dumpName.
            case kSettingString:
            case kSettingConstant: break;
        }
    }
    j.EndObject();
    // Written after EndObject, so these three sit beside iRunMode in the outer object, not under
    // "Settings".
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
bool WriteStateDump(const std::string& path) {
    return WriteFileAtomic(path, StateDumpJson(), 0600, AnnouncePartial);
}

bool WriteMapDump(const std::string& path) {
    if (!eng.DATA_FX) return false;
    // Eight bytes per map entry: 640 x 480 gives 2457600. The cast comes first so the product is
    // formed in size_t.
    const size_t n = static_cast<size_t>(settings.FXW) * settings.FXH * 8;
    return WriteFileAtomic(path, std::string(reinterpret_cast<const char*>(eng.DATA_FX), n), 0600,
                           AnnouncePartial);
}
