// SPDX-License-Identifier: GPL-3.0-or-later
// window_proc.cpp -- the window procedure: the character table of the live controls, the
// mouse centre, the close requests with the password grace period, and window events
#include "shell/window_proc.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/preset.h"
#include "config/settings.h"
#include "core/debug_log.h"
#include "display/display.h"
#include "display/overlay.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/palette.h"
#include "platform/display.h"
#include "platform/events.h"
#include "platform/media.h"
#include "platform/profile.h"
#include "shell/frame_driver.h"
#include "shell/options.h"
#include "shell/password.h"
#include "shell/shell.h"
#include "sound/cd_control.h"
#include "sound/sound.h"

KeyEntryState keys;

namespace {

int (*g_passwordCheck)() = nullptr;
uint64_t g_nowPlayingSeen = 0;  // number of the song last shown as a popup
bool g_bPopupIsSong = false;    // the popup's text is a song of ShowNowPlaying

// The first frames of a run close without the password; a count that has started again after
// months of frames is long past them.
// A session lock has no grace: it was asked for, and only the password ends it.
bool InPasswordGrace() { return !opts.bLock && !fx.bCountWrapped && fx.iFrameCount < kPasswordGraceFrames; }

// Window-message numbers, for the log.
constexpr int kWmDestroy = 0x2;
constexpr int kWmKillFocus = 0x8;
constexpr int kWmClose = 0x10;
constexpr int kWmQuit = 0x12;
constexpr int kWmNcActivate = 0x86;
constexpr int kWmKeyDown = 0x100;
constexpr int kWmChar = 0x102;
constexpr int kWmMouseMove = 0x200;
constexpr int kWmLButtonDown = 0x201;
constexpr int kWmRButtonDown = 0x204;
constexpr int kWmMButtonDown = 0x207;
constexpr int kWmXButtonDown = 0x20b;
constexpr int kVkControl = 0x11;
constexpr int kVkF11 = 0x7a;

constexpr int kMaxRating = 5;
constexpr int kMaxVolpos = 20;

int PasswordAllowsClose() { return g_passwordCheck ? g_passwordCheck() : VerifyPassword(); }

constexpr float kPopupMinSeconds = 3.0f;  // a popup stays at least this long, at any frame rate

// A status line made with a format (ShowStatusLine).
void Status(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Status(const char* format, ...) {
    char text[kStatusTextSize];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ShowStatusLine(text);
}

// Effect flags are signed: the sign says on or off, the amount is kept. Negation is done in
// unsigned arithmetic so that no flag value (a preset may hold any) overflows.
void ToggleEffect(int slot) {
    static const char* const kNames[] = {"chasers",        "bar",      "dots", "solar specks", "grid",
                                         "nuclide bursts", "shadebobs"};
    int& v = eng.mpCur.effect[slot];
    v = static_cast<int>(0u - static_cast<unsigned>(v));
    Status(" - %s %s - ", kNames[slot], v > 0 ? "on" : "off");
}

// The screen and palette lock keys share the two message slots: the last toggle's texts show.
void ToggleLock(bool* flag, const char* lockedText, const char* unlockedText) {
    ovl.iStatusMsgFrames = 0;  // the newest key's line shows
    std::snprintf(ovl.szLockMsg, sizeof ovl.szLockMsg, "%s", lockedText);
    std::snprintf(ovl.szUnlockMsg, sizeof ovl.szUnlockMsg, "%s", unlockedText);
    if (*flag) {
        ovl.iUnlockMsgFrames = kOverlayFrames;
        ovl.iLockMsgFrames = 0;
    } else {
        ovl.iLockMsgFrames = kOverlayFrames;
        ovl.iUnlockMsgFrames = 0;
    }
    *flag = !*flag;
}

// The rating of the mode on screen moves by one within 0 ... 5; the ratings are written
// even when the rating was already at its limit.
void Rate(int delta) {
    const int m = eng.mpCur.mode;
    if (m < 1 || m > kNumModes) return;  // no rating slot for such a mode
    int r = settings.modeFreq[m] + delta;
    if (r > kMaxRating) r = kMaxRating;
    if (r < 0) r = 0;
    settings.modeFreq[m] = r;
    settings.iRatingTotal = 0;
    for (int i = 1; i <= kNumModes; ++i) settings.iRatingTotal += settings.modeFreq[i];
    ovl.iRatingMsgFrames = kOverlayFrames;
    ovl.iStatusMsgFrames = 0;
    WriteModeRatings(m);
}

void StepWaveScale(int delta) {
    if (delta > 0 && settings.volpos < kMaxVolpos) {
        settings.volpos += 1;
        settings.fWaveScale = static_cast<float>(settings.fWaveScale * 1.25);
    } else if (delta < 0 && settings.volpos > 0) {
        settings.volpos -= 1;
        settings.fWaveScale = static_cast<float>(settings.fWaveScale * 0.8);
    }
}

void ToggleCapture() {
    if (!snd.SoundReady) {
        Status(" - no sound input: choose one in the settings (kyvel /c) - ");
        return;
    }
    if (snd.SoundActive) {
        const bool ok = StopCapture();
        snd.SoundActive = 0;
        if (!ok) LogMessage("Failed to Stop sound capture on O press");
        Status(" - sound capture off - ");
    } else {
        const bool ok = StartCapture();
        snd.SoundActive = 1;
        snd.iSilentFrames = 0;
        if (!ok) LogMessage("Failed to Start sound capture on O press");
        Status(ok ? " - sound capture on - " : " - sound capture failed to start - ");
    }
}

// A new map for the mode in mpNext, built and applied at once; the frame rate is measured
// afresh from then on.
void FinishMapNow() {
    eng.bFinishMapNow = true;
    FX_Apply_Mode(false, 0);
    ResetFrameTimes();
}

// The popup's length in frames: the dissolve setting scaled from 30 frames per second to the
// rate the current mode moves at, and at least kPopupMinSeconds at the measured frame rate (the
// mode's rate while none is measured), so that it can be read however fast the frames come.
int PopupLength() {
    const float n = static_cast<float>(settings.PopupDissolveFrames + 1) * eng.fMotionFPS / 30.0f;
    if (!(n > -1.0f)) return 0;  // also NaN
    if (n >= static_cast<float>(INT_MAX)) return INT_MAX;
    const float fps = eng.fFPS > 0.0f && eng.fFPS < 1000.0f               ? eng.fFPS
                      : eng.fMotionFPS > 0.0f && eng.fMotionFPS < 1000.0f ? eng.fMotionFPS
                                                                          : 30.0f;
    const int least = static_cast<int>(kPopupMinSeconds * fps + 0.5f);
    return static_cast<int>(n) > least ? static_cast<int>(n) : least;
}

void ShowCustomMessage(int n) {
    static const char kSection[] = "CUSTOM MESSAGES";
    static const char kMissing[] = "NOT FOUND";
    char key[24];
    std::snprintf(key, sizeof key, "MESSAGE %d", n);
    Profile_GetString(kSection, key, kMissing, ovl.szPopupText, sizeof ovl.szPopupText,
                      shell.szIniPath.c_str());
    if (!std::strcmp(ovl.szPopupText, kMissing)) {
        LogMessage("Custom message not found:");
        LogMessage("%s", kSection);
        LogMessage("%s", key);
        ovl.szPopupText[0] = '\0';
        Status(" - message %02d is not in the [CUSTOM MESSAGES] of kyvel.ini - ", n);
    }
    ovl.iPopupFrames = PopupLength();
    g_bPopupIsSong = false;
}

// A popup is being shown (it is drawn while its count is above 1).
bool PopupRunning() { return ovl.iPopupFrames > 1; }

}  // namespace

// Popups take turns: a new song replaces the song on screen, but waits (its number not yet
// taken) while another popup runs, and a sound notice waits for any popup's end, so that the
// song playing at the start and the notice both get read.
void ShowNowPlaying() {
    if (PopupRunning() && !g_bPopupIsSong) return;
    std::string song;
    uint64_t serial = 0;
    if (!Media_NowPlaying(g_nowPlayingSeen, &song, &serial)) return;
    g_nowPlayingSeen = serial;
    std::snprintf(ovl.szPopupText, sizeof ovl.szPopupText, "%s", song.c_str());
    ovl.iPopupFrames = PopupLength();
    g_bPopupIsSong = true;
}

void ShowSoundNotice() {
    // A running popup (a custom message, the song) is not cut short; the line waits for it.
    if (PopupRunning()) return;
    std::string text;
    if (!TakeSoundNotice(&text)) return;
    std::snprintf(ovl.szPopupText, sizeof ovl.szPopupText, "%s", text.c_str());
    ovl.iPopupFrames = PopupLength();
    g_bPopupIsSong = false;
}

namespace {

// Digits serve, in this order, a message number, a preset number, or a mode number.
void Digit(int d) {
    if (keys.iMessageEntry == 1) {
        keys.iMessageFirstDigit = d;
        keys.iMessageEntry = 2;
        return;
    }
    if (keys.iMessageEntry == 2) {
        keys.iMessageEntry = 0;
        ShowCustomMessage(10 * keys.iMessageFirstDigit + d);
        return;
    }
    switch (keys.iPresetEntry) {
        case 1:
        case 3:
            keys.iPresetFirstDigit = d;
            keys.iPresetEntry += 1;
            return;
        case 2: {
            keys.iPresetEntry = 0;
            const int n = 10 * keys.iPresetFirstDigit + d;
            switch (FX_Load_Preset(n)) {
                case 1: Status(" - preset %02d loaded - ", n); break;
                case 0: Status(" - preset %02d is not in kyvel.ini - ", n); break;
                default: Status(" - preset %02d is damaged (the debug log says why) - ", n); break;
            }
            return;
        }
        case 4: {
            keys.iPresetEntry = 0;
            const int n = 10 * keys.iPresetFirstDigit + d;
            if (FX_Save_Preset(n))
                Status(" - preset %02d saved - ", n);
            else
                Status(" - preset %02d not saved: kyvel.ini cannot be written - ", n);
            return;
        }
        default: break;
    }
    if (keys.iMapEntry == 0) {
        keys.iMapFirstDigit = d;
        keys.iMapEntry = 1;
        return;
    }
    keys.iMapEntry = 0;
    const int n = 10 * keys.iMapFirstDigit + d;
    if (n < 1 || n > kNumModes) return;
    eng.y_map_pos = -1;
    eng.mpNext.mode = n;
    FinishMapNow();
}

// While the lock is on, keys that would reach beyond the picture are refused with the status
// line "locked": a preset saved over a file, the ratings rewritten, a setting changed, the
// capture or the player commanded. The picture's own controls stay.
bool LockRefuses(int c) {
    switch (c) {
        case ']':
        case '>':
        case '.':
        case '<':
        case ',':
        case 'k':
        case 'K':
        case 'j':
        case 'J':
        case 'o':
        case 'O':
        case 'z':
        case 'Z':
        case 'x':
        case 'X':
        case 'c':
        case 'C':
        case 'v':
        case 'V':
        case 'b':
        case 'B': break;
        default: return false;
    }
    if (!PasswordLockArmed()) return false;
    std::snprintf(ovl.szPopupText, sizeof ovl.szPopupText, "locked");
    ovl.iPopupFrames = PopupLength();
    g_bPopupIsSong = false;
    return true;
}

void Escape() {
    // At a locked screen Esc always asks for the password: a digit typed before it must not
    // leave the password to be taken as commands.
    if (PasswordLockArmed()) {
        keys.iMapEntry = keys.iPresetEntry = keys.iMessageEntry = 0;
        LogMessage("WM_KEYDOWN/VK_ESCAPE");
        RequestClose();
        return;
    }
    if (keys.iMapEntry) {
        keys.iMapEntry = 0;
    } else if (keys.iPresetEntry) {
        keys.iPresetEntry = 0;
    } else if (keys.iMessageEntry) {
        keys.iMessageEntry = 0;
    } else {
        LogMessage("WM_KEYDOWN/VK_ESCAPE");
        RequestClose();
    }
}

int Character(int c) {
    switch (c) {
        case 9: LogMessage("TAB pressed!"); return kWndHandled;
        case 27: Escape(); break;
        case 'q':
        case 'Q': ToggleEffect(kChasers); break;
        case 'u':
        case 'U': ToggleEffect(kBar); break;
        case 'd':
        case 'D': ToggleEffect(kDots); break;
        case 'Y': ToggleEffect(kSolar); break;
        case 'g':
        case 'G': ToggleEffect(kGrid); break;
        case 'A': ToggleEffect(kNuclide); break;
        case 'e':
        case 'E': ToggleEffect(kShadebobs); break;
        case 'w':
        case 'W':
            eng.mpCur.wave = (eng.mpCur.wave + 1) % 7;
            Status(" - waveform %d - ", eng.mpCur.wave);
            break;
        case 'i':
        case 'I':
            eng.bShifting = !eng.bShifting;
            if (!eng.bShifting) snd.iShiftOffset = 0;
            Status(eng.bShifting ? " - shifting on - " : " - shifting off - ");
            break;
        case 'p':
        case 'P': FX_New_Palette(false); break;
        case 'n':
        case 'N': FinishMapNow(); break;
        case 'h':
        case 'H':
        case '?':
            ovl.bShowHelp = !ovl.bShowHelp;
            if (!ovl.bShowHelp && disp.iClearEdgeFrames < 2) disp.iClearEdgeFrames = 2;
            break;
        case 'f':
        case 'F': ovl.bShowFPS = !ovl.bShowFPS; break;
        case 'l':
        case 'L': ToggleLock(&eng.bScreenLocked, " - screen is LOCKED - ", " - screen is unlocked - "); break;
        case 't':
        case 'T':
            ToggleLock(&eng.bPaletteLocked, " - palette is LOCKED - ", " - palette is unlocked - ");
            break;
        case '>':
        case '.': Rate(+1); break;
        case '<':
        case ',': Rate(-1); break;
        case '[': keys.iPresetEntry = 1; break;
        case ']': keys.iPresetEntry = 3; break;
        case 'm':
        case 'M': keys.iMessageEntry = 1; break;
        case 'k':
        case 'K': StepWaveScale(+1); break;
        case 'j':
        case 'J': StepWaveScale(-1); break;
        case 'o':
        case 'O': ToggleCapture(); break;
        case 'z':
        case 'Z': CdPrevTrack(); break;
        case 'x':
        case 'X': CdPlay(); break;
        case 'c':
        case 'C': CdPauseToggle(); break;
        case 'v':
        case 'V': CdStop(); break;
        case 'b':
        case 'B': CdNextTrack(); break;
        default:
            if (c >= '0' && c <= '9') Digit(c - '0');
            break;
    }
    return kWndDefault;
}

// The mouse steers the effect centre within a box of 81 x 61 pixels around the frame centre.
void MouseCentre(int px, int py) {
    const int x = px & 0xffff, y = py & 0xffff;  // the position's two unsigned 16-bit halves
    ovl.iHintFrames = kOverlayFrames;
    const int cx = settings.FXW / 2, cy = settings.FXH / 2;
    eng.mpCur.x_center = x < cx - 40 ? cx - 40 : (x > cx + 40 ? cx + 40 : x);
    eng.mpCur.y_center = y < cy - 30 ? cy - 30 : (y > cy + 30 ? cy + 30 : y);
}

// Ctrl: the same grace period as RequestClose, without the palette change.
int CtrlClose() {
    LogMessage("bringing up password dialog on CTRL");
    if (!InPasswordGrace()) {
        const int ok = PasswordAllowsClose();
        LogMessage("done with password dialog for CTRL");
        if (!ok) {
            LogMessage("NOT ok to close");
            return kWndHandled;
        }
    } else {
        LogMessage("done with password dialog for CTRL");
    }
    LogMessage("Ok to close");
    shell.bExitRequested = 1;
    return kWndDefault;
}

uint8_t Trunc8(double v) { return static_cast<uint8_t>(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v)); }

// A dark ramp in entries 0 ... 31 so that a dialog drawn over an 8-bit frame stays readable:
// 0 ... 15 a warm grey ramp, 16 ... 31 blending from that ramp towards the target palette.
void ShowDialogPalette() {
    PaletteEntry* shown = pal.palShown;
    for (int i = 0; i < 16; ++i) {
        shown[i].peRed = static_cast<uint8_t>(16 * i);
        shown[i].peGreen = Trunc8(16 * i * 0.9);
        shown[i].peBlue = Trunc8(16 * i * 0.8);
    }
    for (int i = 0; i < 16; ++i) {
        const float f = static_cast<float>(i) / 16.0f;
        const float base = static_cast<float>(16 * (16 + i));
        const PaletteEntry& t = pal.palTarget[16 + i];
        const double r = t.peRed * f + (1.0f - f) * base;
        const double g = t.peGreen * f + (1.0f - f) * base * 0.9;
        const double b = t.peBlue * f + (1.0f - f) * base * 0.8;
        shown[16 + i].peRed = Trunc8(r < 255.0 ? r : 255.0);
        shown[16 + i].peGreen = Trunc8(g < 255.0 ? g : 255.0);
        shown[16 + i].peBlue = Trunc8(b < 255.0 ? b : 255.0);
    }
    Disp_SetPaletteEntries(shown);
}

}  // namespace

void ResetKeyEntry() {
    keys = KeyEntryState{};
    g_passwordCheck = nullptr;
    g_nowPlayingSeen = 0;
    g_bPopupIsSong = false;
}

void SetPasswordCheck(int (*check)()) { g_passwordCheck = check; }

int EventMessageId(const Event& ev) {
    switch (ev.type) {
        case kEvChar: return kWmChar;
        case kEvCtrlDown: return kWmKeyDown;
        case kEvMouseMove: return kWmMouseMove;
        case kEvMouseButton:
            switch (ev.button) {
                case 2: return kWmMButtonDown;
                case 3: return kWmRButtonDown;
                case 4:
                case 5: return kWmXButtonDown;
                default: return kWmLButtonDown;
            }
        case kEvDestroy: return kWmDestroy;
        case kEvQuit: return kWmQuit;
        case kEvClose: return kWmClose;
        case kEvKillFocus: return kWmKillFocus;
        case kEvNcActivate: return kWmNcActivate;
        case kEvFullscreenKey: return kWmKeyDown;
    }
    return 0;
}

int EventWordParam(const Event& ev) {
    switch (ev.type) {
        case kEvChar: return ev.ch;
        case kEvCtrlDown: return kVkControl;
        case kEvFullscreenKey: return kVkF11;
        case kEvMouseButton:
            // The button that went down, as the button-state flags name it.
            switch (ev.button) {
                case 2: return 0x10;     // middle
                case 3: return 0x02;     // right
                case 4: return 0x10020;  // first side button
                case 5: return 0x20040;  // second side button
                default: return 0x01;    // left
            }
        default: return 0;
    }
}

void RequestClose() {
    const bool palettized = settings.iDispBits == 8;
    if (palettized) ShowDialogPalette();
    if (InPasswordGrace() || PasswordAllowsClose()) {
        LogMessage("Ok to close");
        shell.bExitRequested = 1;
    } else {
        LogMessage("NOT ok to close");
    }
    if (palettized) Disp_SetPaletteEntries(pal.palTarget);
}

int MainWndProc(const Event& ev) {
    switch (ev.type) {
        case kEvDestroy:
            LogMessage("WM_DESTROY");
            shell.bExitRequested = 1;
            return kWndDefault;
        case kEvKillFocus:
            LogMessage("WM_KILLFOCUS");
            if (shell.bExitRequested) return kWndDefault;
            LogMessage("  {gobbled}");
            return kWndHandled;
        case kEvClose: LogMessage("WM_CLOSE"); return shell.bExitRequested ? kWndDefault : kWndHandled;
        case kEvNcActivate: return kWndHandled;
        case kEvFullscreenKey: Disp_ToggleFullscreen(); return kWndHandled;
        case kEvCtrlDown: return CtrlClose();
        case kEvChar:
            // At a session lock every key opens the prompt, and is the answer's first
            // character unless it is Esc or Enter.
            if (opts.bLock) {
                if (ev.ch != 27 && ev.ch != 13 && ev.ch != 10) Events_Requeue(ev);
                RequestClose();
                return kWndHandled;
            }
            return LockRefuses(ev.ch) ? kWndHandled : Character(ev.ch);
        case kEvMouseMove: MouseCentre(ev.x, ev.y); return kWndDefault;
        case kEvMouseButton:
            LogMessage("closing on WM_XBUTTONDOWN");
            RequestClose();
            return kWndDefault;
        case kEvQuit: return kWndDefault;
    }
    return kWndDefault;
}
