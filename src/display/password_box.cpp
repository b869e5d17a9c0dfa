// SPDX-License-Identifier: GPL-3.0-or-later
// password_box.cpp -- the password prompt: a dark box with the question, the masked answer and
// the check's message, centred over the frozen picture on every surface depth
#include "display/password_box.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "display/display.h"
#include "display/overlay.h"
#include "engine/palette.h"
#include "platform/display.h"
#include "platform/text.h"

namespace {

constexpr TextColor kBoxColor{0, 0, 0};
constexpr TextColor kFrameColor{255, 240, 125};  // the overlay text colour
constexpr TextColor kTextColor{255, 240, 125};
constexpr TextColor kErrorColor{255, 96, 64};
constexpr int kPad = 10;         // pixels between the box's edge and its text (540-line frames)
constexpr int kLineGap = 4;      // pixels between two lines of the box (540-line frames)
constexpr int kLineHeight = 16;  // a line's height when no font can be had

struct BoxState {
    std::vector<unsigned char> picture;  // the primary surface as it was, pitch x height bytes
    int pitch = 0;
    bool bActive = false;
};
BoxState box;

int BytesPerPixel(int bits) { return bits == 8 ? 1 : bits / 8; }

// One pixel of colour c in the surface's layout (8 bits: the nearest palette entry).
void PutPixel(const TextSurface& s, int x, int y, TextColor c) {
    unsigned char* p =
        s.bits + static_cast<size_t>(y) * s.pitch + static_cast<size_t>(x) * BytesPerPixel(s.bitsPerPixel);
    switch (s.bitsPerPixel) {
        case 8: *p = static_cast<unsigned char>(Text_NearestIndex(s.palette, c)); break;
        case 16: {
            const unsigned v = s.is555 ? (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3
                                       : (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3;
            p[0] = static_cast<unsigned char>(v & 0xff);
            p[1] = static_cast<unsigned char>(v >> 8);
            break;
        }
        default:  // 24 and 32 bits: blue, green, red (and a fourth byte left as it is)
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
            break;
    }
}

// Fills the rectangle, clipped to the surface.
void FillRect(const TextSurface& s, int x0, int y0, int w, int h, TextColor c) {
    const int x1 = std::min(s.width, x0 + w), y1 = std::min(s.height, y0 + h);
    for (int y = std::max(0, y0); y < y1; ++y)
        for (int x = std::max(0, x0); x < x1; ++x) PutPixel(s, x, y, c);
}

bool CopyPicture(SurfaceId from, std::vector<unsigned char>* to, int* pitch) {
    unsigned char* bits = nullptr;
    if (!Disp_Lock(from, &bits, pitch)) return false;
    to->assign(bits, bits + static_cast<size_t>(*pitch) * settings.FXH);
    Disp_Unlock(from);
    return true;
}

// Writes the kept picture onto the back surface.
bool RestoreBack() {
    unsigned char* bits = nullptr;
    int pitch = 0;
    if (!Disp_Lock(kSurfBack, &bits, &pitch)) return false;
    if (pitch == box.pitch) std::memcpy(bits, box.picture.data(), box.picture.size());
    Disp_Unlock(kSurfBack);
    return pitch == box.pitch;
}

}  // namespace

bool PasswordBox_Begin() {
    box = BoxState{};
    // A render shows nothing: every flip there is a frame of the output, and the prompt is no
    // frame of the picture (the keys are still read).
    if (std::strcmp(Disp_BackendName(), "headless") == 0) return false;
    box.bActive = CopyPicture(kSurfPrimary, &box.picture, &box.pitch);
    return box.bActive;
}

void PasswordBox_Show(const PasswordBoxView& view) {
    if (!box.bActive || !RestoreBack()) return;
    TextSurface s;
    if (!GetBackTextSurface(&s)) return;
    // The box and its text grow with the frame's height, as the other overlays do.
    TextFont* font = OverlayFont();
    const int pad = OverlayPx(kPad), gap = OverlayPx(kLineGap);
    const char* lines[3] = {" Kyvel is locked ", view.prompt, view.message};
    int widest = 0, lineH = OverlayPx(kLineHeight);
    for (const char* l : lines) {
        int cx = 0, cy = 0;
        if (font && l && Text_Extent(font, l, &cx, &cy)) widest = std::max(widest, cx), lineH = cy;
    }
    int fieldW = 0, cy = 0;
    if (font) Text_Extent(font, "********************", &fieldW, &cy);
    const int w = std::max(widest, fieldW + 4) + 2 * pad;
    const int h = 4 * lineH + 3 * gap + 2 * pad;
    const int x0 = (s.width - w) / 2, y0 = (s.height - h) / 2;
    FillRect(s, x0, y0, w, h, kFrameColor);
    FillRect(s, x0 + 1, y0 + 1, w - 2, h - 2, kBoxColor);
    if (font) {
        int y = y0 + pad;
        Text_Out(s, font, x0 + pad, y, lines[0], kTextColor, kBoxColor, true);
        y += lineH + gap;
        Text_Out(s, font, x0 + pad, y, view.prompt, kTextColor, kBoxColor, true);
        y += lineH + gap;
        // The answer's field: a framed line; a long answer shows its last characters.
        FillRect(s, x0 + pad, y, w - 2 * pad, lineH, kFrameColor);
        FillRect(s, x0 + pad + 1, y + 1, w - 2 * pad - 2, lineH - 2, kBoxColor);
        const size_t len = std::strlen(view.field);
        const char* tail = view.field + (len > 20 ? len - 20 : 0);
        Text_Out(s, font, x0 + pad + 2, y, tail, kTextColor, kBoxColor, false);
        y += lineH + gap;
        if (view.message && *view.message)
            Text_Out(s, font, x0 + pad, y, view.message, view.error ? kErrorColor : kTextColor, kBoxColor,
                     true);
    }
    ReleaseBackTextSurface();
    Disp_Flip();
}

void PasswordBox_End() {
    if (box.bActive) {
        // Both surfaces get the plain picture: the next frames redraw only the picture band.
        if (RestoreBack()) Disp_Flip();
        RestoreBack();
    }
    box = BoxState{};
}
