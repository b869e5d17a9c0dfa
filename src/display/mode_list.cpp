// SPDX-License-Identifier: GPL-3.0-or-later
// mode_list.cpp -- the video-mode list with its nearest-match rule, the copy of the best match
// into the settings, and the margins of the picture band
#include <cstdio>
#include <cstdlib>

#include "core/debug_log.h"
#include "display/display.h"
#include "engine/engine.h"
#include "platform/display.h"

DisplayState disp;

void ResetDisplay() { disp = DisplayState{}; }

void ComputeMargins() { ComputeFrameGeometry(); }

void ClearModeList() {
    disp.iNumVidModes = 0;
    disp.iBestVidMode = -1;
}

void UseBestListedMode() {
    if (disp.iBestVidMode < 0 || disp.iBestVidMode >= kMaxVideoModes) return;
    const VideoModeEntry& e = disp.VidList[disp.iBestVidMode];
    settings.FXW = e.iWidth;
    settings.FXH = e.iHeight;
    settings.iDispBits = e.iBits;
    settings.Z_16bit555 = static_cast<uint8_t>(e.i555 & 0xff);
}

namespace {

// Set bits of a channel mask; a mask with its top bit set counts as none.
int MaskBits(uint32_t mask) {
    if (mask & 0x80000000u) return 0;
    int n = 0;
    for (; mask; mask >>= 1) n += mask & 1;
    return n;
}

}  // namespace

void EnumModesCallback(const VideoModeDesc& m, void*) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "video mode: %dx%dx%d, linearsize=%d, Rmask=%x, Gmask=%x, Bmask=%x, RGBAmask=%x ", m.width,
                  m.height, m.bits, (m.width * m.bits + 7) / 8, m.rmask, m.gmask, m.bmask, m.amask);
    if (m.bits != 8 && m.bits != 16 && m.bits != 24 && m.bits != 32) {
        LogMessage("%s", text);
        return;
    }
    const int greenBits = MaskBits(m.gmask);
    const int cand555 = (m.bits == 16 && greenBits == 5) ? 1 : 0;

    int bw = 999999, bh = 999999, bb = 999999, b555 = 999999;
    if (disp.iBestVidMode >= 0) {
        const VideoModeEntry& b = disp.VidList[disp.iBestVidMode];
        bw = b.iWidth, bh = b.iHeight, bb = b.iBits, b555 = b.i555;
    }
    // A mode replaces the best only when it is at least as close in every respect; among
    // equal ones the last reported wins. Distances in 64 bits: 999999 minus a large negative
    // width must not overflow.
    auto dist = [](long long a, long long b) { return std::llabs(a - b); };
    const bool farther = dist(m.width, settings.FXW) > dist(bw, settings.FXW) ||
                         dist(m.height, settings.FXH) > dist(bh, settings.FXH) ||
                         dist(m.bits, settings.iDispBits) > dist(bb, settings.iDispBits) ||
                         dist(cand555, settings.Z_16bit555) > dist(b555, settings.Z_16bit555);
    if (!farther) disp.iBestVidMode = disp.iNumVidModes;

    VideoModeEntry& e = disp.VidList[disp.iNumVidModes];
    e.iBits = m.bits;
    e.iWidth = m.width;
    e.iHeight = m.height;
    e.i555 = greenBits == 5 ? 1 : 0;
    // The two 16-bit layouts of one size are told apart by their channel widths.
    const char* extra = m.bits == 32   ? "       [recommended]"
                        : m.bits != 16 ? ""
                        : e.i555       ? " (5-5-5)"
                                       : " (5-6-5)";
    std::snprintf(e.szText, sizeof e.szText, "%4d x %4d   %2d-bit%s", m.width, m.height, m.bits, extra);

    if (disp.iNumVidModes < kMaxVideoModes - 1)
        ++disp.iNumVidModes;
    else
        LogMessage("**********TOO MANY VIDEO MODES*************!!!!!!");
    LogMessage("%s - okay", text);
}
