// SPDX-License-Identifier: GPL-3.0-or-later
// preset.cpp -- loading and saving numbered presets of the look on screen through the INI
// profile functions; every value is checked before anything on screen changes
#include "config/preset.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "core/debug_log.h"
#include "core/process.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/palette.h"
#include "platform/profile.h"

namespace {

const char* const kEffectKeys[8] = {
    "effect_chasers", "effect_bar",     "effect_dots",      "effect_solar",
    "effect_grid",    "effect_nuclide", "effect_shadebobs", "effect_spectral",
};

const char* const kMotionKeys[8] = {"t1", "t2", "s1", "s2", "f1", "f2", "f3", "f4"};

constexpr float kNotFound = -998.0f;  // an x_center below this (the default -999) means no preset
constexpr int kMaxVolpos = 20;        // the wave-scale steps the keys and the settings keep
constexpr int kMaxGamma = 100;        // percent, as the settings keep it
// Waves outside 1 ... 7 draw nothing; the bound keeps the w key's step from overflowing.
constexpr int kMaxWave = 1000000;

struct Section {
    char name[24];
    explicit Section(int n) { std::snprintf(name, sizeof name, "PRESET %d", n); }
};

const char* IniPath() { return shell.szIniPath.c_str(); }

// Parses the whole text as a finite decimal number ("%f" style; a leading + allowed).
bool ParseFloat(const char* text, float* out) {
    const char* p = text;
    if (*p == '+') ++p;
    if (*p == '-' && p != text) return false;
    const char* end = p + std::strlen(p);
    float v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// A preset's section and the file as it was read once for all of its keys, so that a save
// between two keys can never give a preset made of two versions.
struct PresetSource {
    Section sec;
    ProfileText file;
    explicit PresetSource(int n) : sec(n), file(Profile_Read(IniPath())) {}
};

// Reads one value as text; def when the key is missing.
void ReadText(const PresetSource& src, const char* key, const char* def, char* buf) {
    Profile_GetStringIn(src.file, src.sec.name, key, def, buf, kPresetValueSize);
}

// Reads a number key; false (and one log line) when the value is not a number.
bool ReadFloatKey(int n, const PresetSource& src, const char* key, const char* def, float* out) {
    char buf[kPresetValueSize];
    ReadText(src, key, def, buf);
    if (ParseFloat(buf, out)) return true;
    LogMessage("preset %d refused: %s holds \"%s\", not a number", n, key, buf);
    return false;
}

// Integer keys are read as the profile's integer read does: the leading number counts
// ("7 ; calm" is 7, text without one is 0), so they are never refused.
bool ReadIntKey(int, const PresetSource& src, const char* key, int def, int* out) {
    *out = Profile_GetIntIn(src.file, src.sec.name, key, def);
    return true;
}

// trunc(size x fraction) in single precision; false when it does not fit a pixel coordinate.
bool ScaleCentre(int size, float fraction, int* out) {
    const float v = static_cast<float>(size) * fraction;
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return false;
    *out = static_cast<int>(v);
    return true;
}

// Everything a preset sets, read and checked before any of it is used.
struct PresetValues {
    float xFraction = 0, yFraction = 0.5f;
    int xCenter = 0, yCenter = 0;
    int mode = 5, wave = 1, magic = 1, shift = 0, gamma = 0, volpos = 10;
    float damping = 1.0f;
    float motion[8] = {};
    int effect[8] = {};
    int palLo = -1, palHi = -1, palBFX = -1, palNum = -1, curve[3] = {-1, -1, -1};
};

enum ReadResult { kPresetOk, kPresetMissing, kPresetRefused };

ReadResult ReadPreset(int n, PresetValues* v) {
    const PresetSource src(n);
    if (!ReadFloatKey(n, src, "x_center", "-999", &v->xFraction)) return kPresetRefused;
    if (v->xFraction < kNotFound) return kPresetMissing;
    bool ok = ReadFloatKey(n, src, "y_center", "0.5", &v->yFraction) &&
              ReadIntKey(n, src, "mode", 5, &v->mode) && ReadIntKey(n, src, "wave", 1, &v->wave) &&
              ReadFloatKey(n, src, "damping", "1.0", &v->damping) &&
              ReadIntKey(n, src, "magic", 1, &v->magic) && ReadIntKey(n, src, "shift", 0, &v->shift) &&
              ReadIntKey(n, src, "gamma", 0, &v->gamma) && ReadIntKey(n, src, "volpos", 10, &v->volpos);
    for (int i = 0; ok && i < 8; ++i) ok = ReadFloatKey(n, src, kMotionKeys[i], "1", &v->motion[i]);
    for (int i = 0; ok && i < 8; ++i) ok = ReadIntKey(n, src, kEffectKeys[i], 0, &v->effect[i]);
    ok = ok && ReadIntKey(n, src, "pal_lo_band", -1, &v->palLo) &&
         ReadIntKey(n, src, "pal_hi_band", -1, &v->palHi) && ReadIntKey(n, src, "pal_bFX", -1, &v->palBFX) &&
         ReadIntKey(n, src, "pal_FXpalnum", -1, &v->palNum) &&
         ReadIntKey(n, src, "pal_curve_id_1", -1, &v->curve[0]) &&
         ReadIntKey(n, src, "pal_curve_id_2", -1, &v->curve[1]) &&
         ReadIntKey(n, src, "pal_curve_id_3", -1, &v->curve[2]);
    if (!ok) return kPresetRefused;
    // The per-mode tables have entries for modes 1 ... 25 only.
    if (v->mode < 1 || v->mode > kNumModes) {
        LogMessage("preset %d refused: mode %d is outside 1 ... %d", n, v->mode, kNumModes);
        return kPresetRefused;
    }
    if (!ScaleCentre(settings.FXW, v->xFraction, &v->xCenter) ||
        !ScaleCentre(settings.FXH, v->yFraction, &v->yCenter)) {
        LogMessage("preset %d refused: its centre lies outside any frame", n);
        return kPresetRefused;
    }
    return kPresetOk;
}

// The values of one save, written to the file together.
using SaveList = std::vector<std::pair<std::string, std::string>>;

// "%f": six decimals, whatever the process locale.
void AddFloat(SaveList* list, const char* key, float value) {
    char buf[kPresetValueSize];
    const auto r =
        std::to_chars(buf, buf + sizeof buf - 1, static_cast<double>(value), std::chars_format::fixed, 6);
    *(r.ec == std::errc() ? r.ptr : buf) = '\0';
    list->emplace_back(key, buf);
}

void AddInt(SaveList* list, const char* key, int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    list->emplace_back(key, buf);
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

int FX_Load_Preset(int n) {
    PresetValues v;
    switch (ReadPreset(n, &v)) {
        case kPresetMissing: LogMessage("preset not found!"); return 0;
        case kPresetRefused: return -1;
        case kPresetOk: break;
    }
    ModeParams& mp = eng.mpNext;
    mp.x_center = v.xCenter;
    mp.y_center = v.yCenter;
    mp.mode = v.mode;
    mp.wave = Clamp(v.wave, -kMaxWave, kMaxWave);
    mp.damping = v.damping;
    mp.magic = v.magic;
    eng.bShifting = v.shift != 0;
    // gamma and volpos stay within the ranges the settings keep them in: the palette builder
    // and the wave-scale steps rely on them.
    settings.gamma = Clamp(v.gamma, 0, kMaxGamma);
    StepWaveScaleTo(Clamp(v.volpos, 0, kMaxVolpos));
    pal.pal_lo_band = v.palLo;
    pal.pal_hi_band = v.palHi;
    pal.pal_FXpalnum = v.palNum;
    pal.pal_curve_id_1 = v.curve[0];
    pal.pal_curve_id_2 = v.curve[1];
    pal.pal_curve_id_3 = v.curve[2];
    pal.pal_bFX = v.palBFX != 0;
    FX_New_Palette(true);
    eng.y_map_pos = -1;
    eng.bFinishMapNow = true;
    FX_Apply_Mode(true, n);
    return 1;
}

bool FX_Save_Preset(int n) {
    const Section sec(n);
    const ModeParams& mp = eng.mpCur;
    const float w = static_cast<float>(settings.FXW), h = static_cast<float>(settings.FXH);
    SaveList v;
    AddFloat(&v, "x_center", w != 0.0f ? static_cast<float>(mp.x_center) / w : 0.0f);
    AddFloat(&v, "y_center", h != 0.0f ? static_cast<float>(mp.y_center) / h : 0.0f);
    AddInt(&v, "mode", mp.mode);
    AddFloat(&v, "damping", mp.damping);
    AddInt(&v, "wave", mp.wave);
    AddInt(&v, "magic", mp.magic);
    AddInt(&v, "volpos", settings.volpos);
    AddInt(&v, "shift", eng.bShifting ? 1 : 0);
    AddInt(&v, "gamma", settings.gamma);
    const float motion[8] = {mp.t1, mp.t2, mp.s1, mp.s2, mp.f1, mp.f2, mp.f3, mp.f4};
    for (int i = 0; i < 8; ++i) AddFloat(&v, kMotionKeys[i], motion[i]);
    for (int i = 0; i < 8; ++i) AddInt(&v, kEffectKeys[i], mp.effect[i]);
    AddInt(&v, "pal_lo_band", pal.pal_lo_band);
    AddInt(&v, "pal_hi_band", pal.pal_hi_band);
    AddInt(&v, "pal_bFX", pal.pal_bFX ? 1 : 0);
    AddInt(&v, "pal_FXpalnum", pal.pal_FXpalnum);
    AddInt(&v, "pal_curve_id_1", pal.pal_curve_id_1);
    AddInt(&v, "pal_curve_id_2", pal.pal_curve_id_2);
    AddInt(&v, "pal_curve_id_3", pal.pal_curve_id_3);
    v.emplace_back("spectrum", "0");
    // One write for the whole preset: a crash leaves the old preset or the new one, never a mix.
    if (!Profile_WriteStrings(sec.name, v, IniPath())) {
        ReportProblem("preset %d not saved: cannot write %s: %s", n, IniPath(),
                      *IniPath() ? std::strerror(errno) : "no configuration folder");
        return false;
    }
    return true;
}
