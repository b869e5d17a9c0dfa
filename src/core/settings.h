// SPDX-License-Identifier: GPL-3.0-or-later
// settings.h -- the settings record every subsystem reads, its defaults and companions (the
// store's read and write are config/settings.h)
#pragma once
#include <cstdint>
#include <string>

constexpr int kSettingsVersion = 430;            // the stored Version value that means "settings confirmed"
constexpr int kNumModes = 25;                    // visual modes 1 ... 25
constexpr int kMaxFrameSide = 16384;             // Z_FXW and Z_FXH are read as -1 ... this
constexpr int kMaxPopupDissolveFrames = 100000;  // PopupDissolveFrames is read as 0 ... this

// One field per stored value. Defaults are the values at program start; a value missing from
// the store keeps its default. Field names follow the stored names except where noted.
struct Settings {
    uint8_t DDrawDeviceGUID[16] = {};  // monitor to run on; all zero = the default display
    int iVSizePercent = 100;           // "Screen_Vsize_Percent", 0 ... 100: picture band height
    int iCurSoundDriver = 0;           // capture device's position in the driver's own order;
                                       // -1 = none listed. Used only without a stored name
    std::string szSoundDeviceName = "@DEFAULT_MONITOR@";  // "SoundDeviceName": the capture
        // device's stable name; "@DEFAULT_MONITOR@" follows the
        // default output; "" (older files) = by iCurSoundDriver
    int SoundEnabled = 1;              // 0/1; cleared in memory when capture cannot start
    int FrameDelay = 0;                // 0 ... 25 ms idle delay per frame (see run loop)
    uint8_t Z_16bit555 = 0;            // 16-bit layout: 1 = 5-5-5, 0 = 5-6-5 (low byte of the DWORD)
    int FXW = -1;                      // "Z_FXW": frame and video-mode width in pixels
    int FXH = -1;                      // "Z_FXH": frame and video-mode height in pixels
    int iDispBits = 32;                // "Z_BitDepth": 8, 16, 24 or 32
    int solar_pal_freq = 1;            // 0 ... 5, compared with a draw in 0 ... 4
    int coarse_pal_freq = 1;           // 0 ... 5, compared with a draw in 0 ... 9
    int gamma = 10;                    // percent, 0 ... 100; presets change it at run time
    int frames_til_auto_switch = 550;  // frames per mode at 30 fps
    int bDebugMode = 0;                // write the debug log
    int bSuppressHelpMsg = 0;          // hide the "click mouse button to exit" hint
    int volpos = 10;                   // 0 ... 20 wave scaling step; j/k keys and presets change it
    int bSuppressAllMsg = 0;           // draw no text overlay at all
    int ShiftingFreq = 33;             // percent chance of shifting for a random mode
    int ShiftingFrames = 5;            // 2 ... 50, least frames between two shifts
    int PopupDissolveFrames = 20;      // 2 ... 100
    int UseBeatDetection = 1;          // 0/1
    int SyncColorToSound = 0;          // 0/1
    int g_bDisableCdControls = 0;      // 0/1
    int g_bAutostartCD = 0;            // 0/1
    int bNowPlaying = 0;               // "NowPlaying", 0/1: the player's song as a popup on each change
    std::string szMediaPlayer;         // "MediaPlayer": the music player to prefer ("vlc"); "" = any
    int bPictureOnEveryMonitor = 0;    // 0/1: full screen, the other monitors show the picture too
                                       // (else they are black); our own value
    int bPasswordLock = 0;             // 0/1: closing after the grace period asks for the
                                       // user's password (PAM service "kyvel"); our own value

    // Companions computed on reading, never stored.
    float fWaveScale = 0.2f;           // sample scale; follows volpos in 1.25x steps
    int modeFreq[kNumModes + 1] = {};  // star ratings 0 ... 5 of modes 1 ... 25; slot 0 unused
    int iRatingTotal = -1;             // sum of modeFreq[1..25]; -1 until read
};

extern Settings settings;  // process-wide; read once by ReadConfigRegistry

// Built-in rating of each mode (slot 0 unused), used when a stored rating is missing.
extern const float kDefaultModeFreq[kNumModes + 1];

// One stored value, in the settings file's order. The store's read and write
// (config/settings.cpp) and the state dump (shell/state_dump.cpp) go through these rows; the
// ratings ("mode%2dfreq") are stored apart.
enum SettingKind {
    kSettingInt,       // a DWORD; missing: the field is kept and the read logged
    kSettingByte,      // a DWORD of which the low byte is kept (Z_16bit555); missing as kSettingInt
    kSettingFlag,      // a DWORD of this system's own, read as 0/1; missing: kept, nothing logged
    kSettingString,    // a string; missing: see SettingRow::bClearWhenMissing
    kSettingGuid,      // 16 bytes; missing: all zero
    kSettingConstant,  // written as `constant` and never read
};
enum SettingRange {
    kRangeAny,      // every value is taken
    kRangeClamp,    // clamped into lo ... hi
    kRangeReplace,  // outside lo ... hi: `replacement` instead
};
struct SettingRow {
    const char* name;  // the stored name
    SettingKind kind;
    void* (*field)(Settings& s);  // the field; its type follows `kind` (nullptr for a constant)
    const char* dumpName;         // name in the state dump; nullptr: not dumped
    SettingRange range = kRangeAny;
    int lo = 0, hi = 0, replacement = 0;
    int constant = 0;                // kSettingConstant's value
    bool bClearWhenMissing = false;  // kSettingString: missing empties the field, else it is kept
    const char* logName = nullptr;   // the name a failed read logs, when not the stored name
};
extern const SettingRow kSettingRows[];
extern const int kSettingRowCount;

// Puts every field back to its program-start value (tests).
void ResetSettings();

// Name of the stored rating of mode m (1 ... 25): "mode 9freq", "mode10freq".
void ModeFreqName(int m, char out[16]);

// Steps fWaveScale and volpos together towards target, one 1.25x or 0.8x step at a time.
void StepWaveScaleTo(int target);
