// SPDX-License-Identifier: GPL-3.0-or-later
// popup.cpp -- the popup text: placed at random in the band when it starts, drawn with a
// shadow around presentation, burned into the working image in its last drawn frame
#include <cstring>

#include "core/debug_log.h"
#include "display/display.h"
#include "display/overlay.h"
#include "engine/engine.h"
#include "engine/rng.h"
#include "platform/display.h"
#include "platform/text.h"

namespace {

constexpr TextColor kPopupText{225, 225, 225};
constexpr TextColor kPopupShadow{20, 20, 20};
constexpr TextColor kBlack{0, 0, 0};
constexpr int kPopupFontHeight = 24;
constexpr int kPopupFontWidth = 10;
constexpr int kPopupFontWeight = 700;
constexpr int kSmallFrameWidth = 320;  // frames this narrow keep the default font
constexpr uint8_t kBurnIndex = 225;    // 8-bit frames: the burned-in shape's palette index

// Sum of four draws 0 ... range / 4 - 1: favours the middle. 0 when the range is too small.
int FourDraws(int range) {
    const int quarter = range / 4;
    if (quarter <= 0) return 0;
    int sum = 0;
    for (int i = 0; i < 4; ++i) sum += Random() % quarter;
    return sum;
}

// Copies the text's shape from the back surface into VS1: where the surface pixel's lowest
// byte is above 1, the VS1 pixel becomes the burn colour (8 bits) or black.
void BurnIn(int cx, int cy) {
    uint8_t* bits = nullptr;
    int pitch = 0;
    if (!Disp_Lock(kSurfBack, &bits, &pitch)) {
        LogMessage("Plop_Songtitle_Using_Backbuffer_As_Scratch: lpDDSurf->Lck() failed");
        return;
    }
    const int W = settings.FXW, H = settings.FXH;
    const int surfBytes = settings.iDispBits / 8;
    const int B = BytesPerPixel();
    int xEnd = ovl.iPopupX + cx;
    if (xEnd > W - 2) xEnd = W - 2;
    const int xStart = ovl.iPopupX < 0 ? 0 : ovl.iPopupX;
    for (int r = 0; r < cy; ++r) {
        const int y = ovl.iPopupY + r;
        if (y < 0 || y >= H) continue;  // a text taller than the band is cut at the frame
        const uint8_t* srow = bits + static_cast<size_t>(y) * pitch;
        uint8_t* vrow = eng.VS1 + static_cast<size_t>(y) * W * B;
        for (int x = xStart; x < xEnd; ++x) {
            if (srow[static_cast<size_t>(x) * surfBytes] <= 1) continue;
            if (B == 1) {
                vrow[x] = kBurnIndex;
            } else {
                vrow[4 * x] = 0;
                vrow[4 * x + 1] = 0;
                vrow[4 * x + 2] = 0;
            }
        }
    }
    if (!Disp_Unlock(kSurfBack))
        LogMessage("Plop_Songtitle_Using_Backbuffer_As_Scratch: lpDDSurf->Unlock() failed");
}

}  // namespace

void CountDownPopup() { ovl.iPopupFrames = ovl.iPopupFrames > 0 ? ovl.iPopupFrames - 1 : -1; }

void Plop_Songtitle_Using_Backbuffer_As_Scratch(int phase) {
    if (ovl.iPopupFrames < 2) return;
    TextSurface s;
    if (!GetBackTextSurface(&s)) {
        LogMessage("Plop_Songtitle_Using_Backbuffer_As_Scratch: lpDDSurf->GetDC() failed");
        return;
    }
    // The font grows with the frame's height (OverlayScale); the burn-in takes its shape.
    const int fontHeight = OverlayPx(kPopupFontHeight);
    if (ovl.hPopupFont && ovl.iPopupFontHeight != fontHeight) {
        Text_DestroyFont(ovl.hPopupFont);
        ovl.hPopupFont = nullptr;
    }
    if (!ovl.hPopupFont && settings.FXW > kSmallFrameWidth) {
        LogMessage("calling CreateFont()");
        ovl.hPopupFont = Text_CreateFont(fontHeight, OverlayPx(kPopupFontWidth), kPopupFontWeight);
        ovl.iPopupFontHeight = fontHeight;
        LogMessage("finished CreateFont()");
    }
    TextFont* font = ovl.hPopupFont ? ovl.hPopupFont : Text_DefaultFont();
    int cx = 0, cy = 0;
    if (!Text_Extent(font, ovl.szPopupText, &cx, &cy)) cx = cy = 0;

    if (ovl.iPopupLastFrames < ovl.iPopupFrames) {
        // A new popup: a place in the band, nearer the middle than the edges.
        ovl.iPopupX = FourDraws(settings.FXW - cx);
        ovl.iPopupY = FourDraws(settings.FXH - 2 * eng.iMarginRows - cy) + eng.iMarginRows;
    }
    ovl.iPopupLastFrames = ovl.iPopupFrames;
    const bool last = ovl.iPopupFrames == 2;
    if (!last) {
        Text_Out(s, font, ovl.iPopupX + 1, ovl.iPopupY + 1, ovl.szPopupText, kPopupShadow, kBlack, false);
        Text_Out(s, font, ovl.iPopupX, ovl.iPopupY, ovl.szPopupText, kPopupText, kBlack, false);
    } else if (phase == 0) {
        Text_Out(s, font, ovl.iPopupX, ovl.iPopupY, ovl.szPopupText, kPopupText, kBlack, true);
    }
    ReleaseBackTextSurface();
    if (last && phase == 0) BurnIn(cx, cy);
}
