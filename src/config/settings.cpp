// SPDX-License-Identifier: GPL-3.0-or-later
// settings.cpp -- the settings store: reading with clamps, validation and derived geometry,
// and writing back
#include "config/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/debug_log.h"
#include "core/process.h"
#include "engine/engine.h"
#include "platform/regstore.h"

namespace {

// A value outside the row's range, as the row says.
int InRange(const SettingRow& row, int v) {
    if (row.range == kRangeClamp) return std::clamp(v, row.lo, row.hi);
    if (row.range == kRangeReplace && (v < row.lo || v > row.hi)) return row.replacement;
    return v;
}

// Reads one row's value into its field. `positionStored`: the file holds iCurSoundDriver
// (which an older file's SoundDeviceName-less choice of device is then made by).
void ReadRow(const RegKey& key, const SettingRow& row, Settings& s, bool* positionStored) {
    int32_t v;
    switch (row.kind) {
        case kSettingInt:
        case kSettingByte: {
            const bool stored = Reg_QueryDword(key, row.name, &v);
            if (!stored) LogMessage("error reading reg: %s", row.logName ? row.logName : row.name);
            if (row.kind == kSettingByte) {
                uint8_t* b = static_cast<uint8_t*>(row.field(s));
                *b = static_cast<uint8_t>((stored ? v : *b) & 0xff);
            } else {
                int* f = static_cast<int*>(row.field(s));
                *f = InRange(row, stored ? v : *f);
            }
            if (row.field(s) == &s.iCurSoundDriver) *positionStored = stored;
            break;
        }
        case kSettingFlag:
            if (Reg_QueryDword(key, row.name, &v)) *static_cast<int*>(row.field(s)) = v != 0;
            break;
        case kSettingString: {
            std::string* f = static_cast<std::string*>(row.field(s));
            // The device by name where one is stored; an older file's position otherwise (no
            // name: the position decides), and with neither the default output's monitor.
            const bool clear = row.bClearWhenMissing || (f == &s.szSoundDeviceName && *positionStored);
            if (!Reg_QueryString(key, row.name, f) && clear) f->clear();
            break;
        }
        case kSettingGuid:
            if (!Reg_QueryBinary(key, row.name, static_cast<uint8_t*>(row.field(s)), 16))
                std::memset(row.field(s), 0, 16);
            break;
        case kSettingConstant: break;
    }
}

}  // namespace

void ReadConfigRegistry() {
    RegKey key;
    if (!Reg_OpenKey(&key)) return;
    Settings& s = settings;

    bool positionStored = false;
    for (int i = 0; i < kSettingRowCount; ++i) ReadRow(key, kSettingRows[i], s, &positionStored);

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

    eng.iFramesPerMap = s.frames_til_auto_switch;
    {
        // fWaveScale follows volpos from the program-start step 10.
        const int target = s.volpos;
        s.volpos = 10;
        StepWaveScaleTo(target);
    }

    if (shell.iRunMode == kRunNormal) {
        const bool valid =
            s.FXW >= 320 && s.FXW % 4 == 0 && s.FXH >= 200 && s.FXH % 4 == 0 && s.iDispBits % 8 == 0;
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
    for (int i = 0; i < kSettingRowCount; ++i) {
        const SettingRow& row = kSettingRows[i];
        void* f = row.field ? row.field(settings) : nullptr;
        switch (row.kind) {
            case kSettingInt:
            case kSettingFlag: Reg_SetDword(&key, row.name, *static_cast<const int*>(f)); break;
            case kSettingByte: Reg_SetDword(&key, row.name, *static_cast<const uint8_t*>(f)); break;
            case kSettingString: Reg_SetString(&key, row.name, *static_cast<const std::string*>(f)); break;
            case kSettingGuid: Reg_SetBinary(&key, row.name, static_cast<const uint8_t*>(f), 16); break;
            case kSettingConstant: Reg_SetDword(&key, row.name, row.constant); break;
        }
    }
    const bool ok = Reg_CloseKey(&key);
    if (!key.message.empty()) ReportProblem("%s", key.message.c_str());
    if (!ok && why) *why = key.message;
    return ok;
}

// Leaves the same ratings and total (83) as a read in which every stored rating is missing.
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
