// SPDX-License-Identifier: GPL-3.0-or-later
// overlay.cpp -- the overlay stage: the CD status line, the lock, rating and hint messages,
// the frame rate and the help text, drawn on the back surface after presentation
#include "display/overlay.h"

#include <cstdio>
#include <cstring>

#include "core/process.h"
#include "display/display.h"
#include "engine/engine.h"
#include "engine/palette.h"
#include "platform/display.h"
#include "platform/text.h"
#include "sound/cd_control.h"

// Keeps the overlay record and draws from it onto the back surface. Callers put a text or a
// countdown into the record; DrawOverlays picks what applies, takes one frame off its countdown
// and hands the text to a drawing helper. Each helper locks the back surface and gives it back
// itself, so no lock is held between two of them. Sizes go through OverlayPx, except those of the
// warning.
OverlayState ovl;

const char kHintText[] = " [click mouse button to exit - press h for help] ";

const char* const kHelpText[kHelpLines] = {
    " q/e/u/g/d, A/Y: switch effects on/off ",
    " o: sound capture on/off ",
    " j/k: scale wave down/up (for this run) ",
    " L/T: (un)lock screen/palette,   < and >: rate this mode ",
    " n: new mode (random),   i: shifting on/off ",
    " w/p: next waveform/new palette ",
    " ##: pick mode 01-25,   [##/]##: load/save preset 00-99 ",
    " m##: show custom message 00-99 from kyvel.ini ",
    " h or ?: help,   f: frame rate,   F11 or Alt+Return: full screen ",
    " z x c v b:  << play pause stop >>  (media player or CD) ",
    " Esc, Ctrl or click: quit ",
};

const char* const kWarningText[kWarningLines] = {
    " WARNING: Kyvel shows flashing and fast-moving patterns. ",
    " If you feel unwell, stop watching at once: press Esc. ",
    " This is shown once; man kyvel says more. ",
};

namespace {

constexpr TextColor kOverlayText{255, 240, 125};
constexpr int kOverlayFontHeight = 16;  // the default font's cell height
constexpr int kOverlayFontWeight = 700;
constexpr TextColor kBlack{0, 0, 0};
constexpr int kHelpX = 20;
constexpr int kHelpGap = 20;    // help starts this far below the band's top ...
// Eleven help lines of 18 pixels take 198, so more or taller lines need more room here.
constexpr int kHelpRoom = 200;  // ... but at least this far above the frame's bottom
constexpr int kHelpLineHeight = 18;

void FormatCdLine() {
    char* m = ovl.szCdMsg;
    const size_t n = sizeof ovl.szCdMsg;
    switch (cd.CdState) {
        case CD_PLAYING: std::snprintf(m, n, " - track %d/%d - ", cd.iCdTrack, cd.iCdNumTracks); break;
        case CD_STOPPED:
            std::snprintf(m, n, " - cd stopped at track %d/%d - ", cd.iCdTrack, cd.iCdNumTracks);
            break;
        case CD_PAUSED: std::snprintf(m, n, " - cd is paused - "); break;
        case CD_NOCONTROL:
            std::snprintf(m, n, " - no music player or audio CD to control; start a player - ");
            break;
        default: std::snprintf(m, n, " - ? - "); break;
    }
}

// The rating line of the mode on screen: " Mode 7: [***] (3 stars) ".
void FormatRatingLine(char* out, size_t size) {
    const int mode = eng.mpCur.mode;
    // A mode outside 1 to kNumModes shows no stars instead of reading past the ratings.
    const int stars = mode >= 1 && mode <= kNumModes ? settings.modeFreq[mode] : 0;
    int len = std::snprintf(out, size, " Mode %d: [", mode);
    // The stars overwrite the terminator, and the last snprintf sets a new one. The bound keeps a
    // byte for it: in 64 bytes, " Mode 7: [" takes 10 and at most 53 stars follow.
    for (int i = 0; i < stars && len + 1 < static_cast<int>(size); ++i) out[len++] = '*';
    std::snprintf(out + len, size - len, "] (%d stars) ", stars);
}

}  // namespace

void ResetOverlays() {
    // Both fonts are remembered first, because the assignment below clears the only pointers to
    // them.
    TextFont* font = ovl.hPopupFont;
    TextFont* overlayFont = ovl.hOverlayFont;
    ovl = OverlayState{};
    Text_DestroyFont(font);
    Text_DestroyFont(overlayFont);
}

float OverlayScale() {
    return settings.FXH > kOverlayBaseLines ? static_cast<float>(settings.FXH) / kOverlayBaseLines : 1.0f;
}

// Adding a half before the cut rounds sizes that are not negative: 20 pixels on 720 lines are
// 26.67 and become 27.
int OverlayPx(int px) { return static_cast<int>(static_cast<float>(px) * OverlayScale() + 0.5f); }

TextFont* OverlayFont() {
    const int h = OverlayPx(kOverlayFontHeight);
    // Rounding keeps the default font a little above 540 lines too: at 550, 16 pixels scale to
    // 16.3 and stay 16.
    if (h <= kOverlayFontHeight) return Text_DefaultFont();
    // The font is kept until the scaled height changes. It is then destroyed, so a pointer from an
    // earlier call must not be held across a change of frame height. A failed creation leaves
    // nullptr, and the next call tries again.
    if (!ovl.hOverlayFont || ovl.iOverlayFontHeight != h) {
        Text_DestroyFont(ovl.hOverlayFont);
        ovl.hOverlayFont = Text_CreateFont(h, 0, kOverlayFontWeight);
        ovl.iOverlayFontHeight = h;
    }
    return ovl.hOverlayFont ? ovl.hOverlayFont : Text_DefaultFont();
}

void ShowStatusLine(const char* text, float seconds) {
    std::snprintf(ovl.szStatusMsg, sizeof ovl.szStatusMsg, "%s", text);
    // Seconds, whatever the frame rate (an unmeasured rate counts as 30 frames a second).
    const float fps = eng.fFPS > 0.0f && eng.fFPS < 1000.0f ? eng.fFPS : 30.0f;
    // Two seconds are 120 frames at 60 frames a second; at 10 they are 20, which the minimum below
    // raises to 30.
    const float n = seconds * fps + 0.5f;
    // Compared as a float first, since converting a value too large for an int is undefined.
    const int frames = n < 100000.0f ? static_cast<int>(n) : 100000;
    ovl.iStatusMsgFrames = frames > kOverlayFrames ? frames : kOverlayFrames;
    // The newest key's line is the one shown.
    ovl.iLockMsgFrames = ovl.iUnlockMsgFrames = ovl.iRatingMsgFrames = 0;
}

bool GetBackTextSurface(TextSurface* s) {
    uint8_t* bits = nullptr;
    int pitch = 0;
    // On failure s is left unfilled and nothing is locked, so only a true result calls for
    // ReleaseBackTextSurface.
    if (!Disp_Lock(kSurfBack, &bits, &pitch)) return false;
    s->bits = bits;
    s->pitch = pitch;
    s->width = settings.FXW;
    s->height = settings.FXH;
    s->bitsPerPixel = settings.iDispBits;
    s->is555 = settings.Z_16bit555 == 1;
    s->palette = pal.palShown;
    return true;
}

bool ReleaseBackTextSurface() { return Disp_Unlock(kSurfBack); }

void DrawMessageLine(const char* text) {
    TextSurface s;
    if (!GetBackTextSurface(&s)) return;
    Text_Out(s, OverlayFont(), 0, eng.iMarginRows, text, kOverlayText, kBlack, true);
    ReleaseBackTextSurface();
}

void DrawHelpText() {
    TextSurface s;
    if (!GetBackTextSurface(&s)) return;
    int y0 = eng.iMarginRows + OverlayPx(kHelpGap);
    // On 480 lines with a margin of 300, the start moves from 320 up to 280. Frames shorter than
    // the room give a negative start, which the next line sets to 0.
    if (y0 > settings.FXH - OverlayPx(kHelpRoom)) y0 = settings.FXH - OverlayPx(kHelpRoom);
    if (y0 < 0) y0 = 0;
    TextFont* font = OverlayFont();
    const int pitch = OverlayPx(kHelpLineHeight);
    for (int k = 0; k < kHelpLines; ++k)
        Text_Out(s, font, OverlayPx(kHelpX), y0 + pitch * k, kHelpText[k], kOverlayText, kBlack, true);
    ReleaseBackTextSurface();
}

// The photosensitivity warning, centred, counted down in seconds of the measured frame rate
// (30 frames a second until one is measured).
static void DrawWarning() {
    const float fps = eng.fFPS > 1.0f ? eng.fFPS : 30.0f;
    // Taken off before the lock is tried, so a frame that cannot be drawn still uses up its time.
    ovl.fWarningSeconds -= 1.0f / fps;
    TextSurface s;
    if (!GetBackTextSurface(&s)) return;
    TextFont* font = Text_DefaultFont();
    // Centres the block of lines on the frame's height: on 540 lines it starts at 270 - 27 = 243.
    const int y0 = settings.FXH / 2 - kWarningLines * kHelpLineHeight / 2;
    for (int k = 0; k < kWarningLines; ++k) {
        int cx = 0, cy = 0;
        // A line that cannot be measured is left out; the others keep their places.
        if (!Text_Extent(font, kWarningText[k], &cx, &cy)) continue;
        Text_Out(s, font, (settings.FXW - cx) / 2, y0 + kHelpLineHeight * k, kWarningText[k], kOverlayText,
                 kBlack, true);
    }
    ReleaseBackTextSurface();
}

void DrawOverlays() {
    // Drawn before the message line, which starts at the same point and so covers it. The test for
    // more than 0 also keeps the unsigned countdown from wrapping to 255.
    if (ovl.iCdMsgFrames > 0) {
        ovl.iCdMsgFrames -= 1;
        FormatCdLine();
        DrawMessageLine(ovl.szCdMsg);
    }
    // At most one message line: the first that applies.
    if (ovl.iStatusMsgFrames > 0) {
        ovl.iStatusMsgFrames -= 1;
        DrawMessageLine(ovl.szStatusMsg);
    } else if (ovl.iLockMsgFrames > 0) {
        ovl.iLockMsgFrames -= 1;
        DrawMessageLine(ovl.szLockMsg);
    } else if (ovl.iUnlockMsgFrames > 0) {
        ovl.iUnlockMsgFrames -= 1;
        // Once an exit is requested the rating is passed over with its count unchanged, and the
        // branches below get their turn.
        DrawMessageLine(ovl.szUnlockMsg);
    } else if (ovl.iRatingMsgFrames > 0 && !shell.bExitRequested) {
        ovl.iRatingMsgFrames -= 1;
        char line[64];
        FormatRatingLine(line, sizeof line);
        DrawMessageLine(line);
    } else if (ovl.iHintFrames > 0 && !settings.bSuppressHelpMsg) {
        ovl.iHintFrames -= 1;
        DrawMessageLine(kHintText);
    } else if (ovl.bShowFPS && eng.fFPS >= 0.0f) {
        std::snprintf(ovl.szFPS, sizeof ovl.szFPS, " fps: %3.1f ", static_cast<double>(eng.fFPS));
        DrawMessageLine(ovl.szFPS);
    }
    // Help and warning stand outside the chain and come last, so they are drawn over a message
    // line.
    if (ovl.bShowHelp) DrawHelpText();
    if (ovl.fWarningSeconds > 0.0f) DrawWarning();
}
