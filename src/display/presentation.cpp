// SPDX-License-Identifier: GPL-3.0-or-later
// presentation.cpp -- the working picture onto the back surface once per frame: first-frames
// housekeeping, clearing, the map step while the surface is locked, and the band conversion
#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/debug_log.h"
#include "display/display.h"
#include "display/overlay.h"
#include "display/pixel_convert.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/palette.h"
#include "engine/worker.h"
#include "platform/display.h"
#include "sound/cd_control.h"

namespace {

int SurfaceBytesPerPixel(int bits) {
    switch (bits) {
        case 8: return 1;
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

// Whether the band can be converted: a depth with a conversion and a surface wide enough.
bool BandConvertible(int pitch) {
    const int w = settings.FXW, h = settings.FXH, m = eng.iMarginRows;
    const int out = SurfaceBytesPerPixel(settings.iDispBits);
    if (out == 0 || w <= 0 || m < 0 || h - 2 * m <= 0) return false;  // other depths: nothing
    return pitch >= w * out;  // the surface is narrower than the frame: stay inside it
}

// Converts rows first ... last - 1 of VS1 (inside the band) onto the surface rows of the same
// numbers. Every pixel of every row is converted, whatever the width.
void ConvertRows(uint8_t* surface, int pitch, int first, int last) {
    const int w = settings.FXW;
    const int bits = settings.iDispBits;
    const int in = BytesPerPixel();
    const bool fast = eng.bMMX;
    const bool is555 = settings.Z_16bit555 == 1;

    if (bits == 8 && !fast && pitch == w) {
        // Rows follow each other without a gap on both sides: the rows are one block.
        if (last > first)
            std::memcpy(surface + static_cast<size_t>(first) * w, eng.VS1 + static_cast<size_t>(first) * w,
                        static_cast<size_t>(w) * (last - first));
        return;
    }
    for (int r = first; r < last; ++r) {
        const uint8_t* s = eng.VS1 + static_cast<size_t>(r) * w * in;
        uint8_t* d = surface + static_cast<size_t>(r) * pitch;
        switch (bits) {
            case 8: Convert8_Row(s, d, w); break;
            case 16:
                fast ? Convert16_Fast(s, d, w, is555) : Convert16_Table(s, d, w, is555, eng.T1, eng.T2);
                break;
            case 24: fast ? Convert24_Fast(s, d, w) : Convert24_Table(s, d, w); break;
            case 32: fast ? Convert32_Fast(s, d, w) : Convert32_Table(s, d, w, eng.T1); break;
        }
    }
    ConvertFinish();
}

// Converts rows iMarginRows ... FXH - iMarginRows - 1 of VS1 onto the surface.
void ConvertBand(uint8_t* surface, int pitch) {
    if (BandConvertible(pitch)) ConvertRows(surface, pitch, eng.iMarginRows, settings.FXH - eng.iMarginRows);
}

// Fills the whole surface with zero bytes. Where the band is converted next, its rows are
// overwritten anyway: only what lies outside them is written (the same bytes in the end).
void ClearSurface(uint8_t* surface, int pitch) {
    const int h = std::max(0, settings.FXH), m = eng.iMarginRows;
    if (!BandConvertible(pitch)) {
        std::memset(surface, 0, static_cast<size_t>(pitch) * h);
        return;
    }
    const size_t p = static_cast<size_t>(pitch);
    const size_t used = static_cast<size_t>(settings.FXW) * SurfaceBytesPerPixel(settings.iDispBits);
    std::memset(surface, 0, p * m);
    std::memset(surface + p * (h - m), 0, p * m);
    if (used < p)
        for (int r = m; r < h - m; ++r) std::memset(surface + p * r + used, 0, p - used);
}

// ---- The band on two threads ----
// The rows are taken in blocks by whichever thread is free, while the map step builds its slice.
// Applying a finished map must come before the rows are read: a new mode may draw into the band
// (a burst of specks) and clears rows next to it, the last band row among them. A frame whose
// step may apply a map makes the step first and converts after it; the others convert beside
// the slice, all but the last band row, which is converted after the step.
// Each thread first converts the rows it warped itself (still in its own caches), the second
// thread from the row where its share of the warp began, this one from the top; a thread done
// with its own rows takes the other's from their end.
struct SplitPresent {
    uint8_t* surface;
    int pitch;
    int first, last;  // rows to share out
    int rowsPerBlock;
    // Per thread (0: this one, 1: the second) its next block (low half) and the end of its
    // blocks (high half).
    std::atomic<uint64_t> range[2];
};

uint64_t PackRange(uint32_t next, uint32_t end) { return static_cast<uint64_t>(end) << 32 | next; }

// The next block of range r from its front (fromFront) or its end; -1 when none is left.
int TakeBlock(SplitPresent& sp, int r, bool fromFront) {
    uint64_t v = sp.range[r].load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t next = static_cast<uint32_t>(v), end = static_cast<uint32_t>(v >> 32);
        if (next >= end) return -1;
        const uint64_t after = fromFront ? PackRange(next + 1, end) : PackRange(next, end - 1);
        if (sp.range[r].compare_exchange_weak(v, after, std::memory_order_relaxed))
            return static_cast<int>(fromFront ? next : end - 1);
    }
}

void ConvertBlocks(SplitPresent& sp, int own) {
    for (;;) {
        int b = TakeBlock(sp, own, true);
        if (b < 0) b = TakeBlock(sp, 1 - own, false);
        if (b < 0) return;
        const int from = sp.first + b * sp.rowsPerBlock;
        ConvertRows(sp.surface, sp.pitch, from, std::min(sp.last, from + sp.rowsPerBlock));
    }
}

void WorkerConvert(void* arg) { ConvertBlocks(*static_cast<SplitPresent*>(arg), 1); }

// The map step on this thread and the band's rows on both: the second thread starts on the rows
// while this one builds the map slice, then this one joins it, then applies a finished map.
void MapStepAndConvert(uint8_t* surface, int pitch) {
    const int m = eng.iMarginRows, h = settings.FXH;
    if (!BandConvertible(pitch) || h - 2 * m < 2) {
        FX_Map_Step();
        ConvertBand(surface, pitch);
        return;
    }
    // A step that may apply a map: the step first (its slice is the map's last, or small).
    const bool bStepFirst = FX_Map_Step_May_Apply();
    if (bStepFirst) FX_Map_Step();
    SplitPresent sp;
    sp.surface = surface;
    sp.pitch = pitch;
    sp.first = m;
    sp.last = bStepFirst ? h - m : h - m - 1;
    // Blocks of about 64 KB of picture.
    const int rowBytes = std::max(1, settings.FXW * BytesPerPixel());
    sp.rowsPerBlock = std::max(1, 65536 / rowBytes);
    const int blocks = std::max(0, (sp.last - sp.first + sp.rowsPerBlock - 1) / sp.rowsPerBlock);
    // The second thread's rows begin where its share of the warp did (the warp's split row, now
    // in this picture); with no split it takes the lower half.
    const int splitRow = eng.iWarpSplitRow > sp.first ? eng.iWarpSplitRow : (sp.first + sp.last) / 2;
    const int mid = std::clamp((splitRow - sp.first) / sp.rowsPerBlock, 0, blocks);
    sp.range[0].store(PackRange(0, static_cast<uint32_t>(mid)), std::memory_order_relaxed);
    sp.range[1].store(PackRange(static_cast<uint32_t>(mid), static_cast<uint32_t>(blocks)),
                      std::memory_order_relaxed);
    const bool posted = Worker_Post(WorkerConvert, &sp);
    // A forced map being built elsewhere is left alone: once finished, it is taken in by the
    // first frame that looks for it before converting.
    const bool bStep = !bStepFirst && !FX_Map_Background_Pending();
    if (bStep) FX_Map_Step_Slice();
    ConvertBlocks(sp, 0);
    if (posted) Worker_Wait();
    if (bStepFirst) return;
    // The step applies no map here; if it did after all, the band is converted again.
    if (bStep && FX_Map_Step_Finish())
        ConvertRows(surface, pitch, m, h - m);
    else
        ConvertRows(surface, pitch, h - m - 1, h - m);
}

// The automatic CD start of frame 25: a paused disc resumes, a stopped one plays from track 1.
void CdAutostart() {
    LogMessage("   -issuing cdaudio commands.");
    if (cd.CdState == CD_PAUSED) {
        ovl.iCdMsgFrames = kOverlayFrames;
        cd.CdState = CD_PLAYING;
        CdSendCommand("resume cdaudio wait", nullptr, 0);
    } else if (cd.CdState == CD_STOPPED) {
        ovl.iCdMsgFrames = kOverlayFrames;
        cd.CdState = CD_PLAYING;
        CdSendCommand("stop cdaudio", nullptr, 0);
        CdSendCommand("seek cdaudio to 1", nullptr, 0);
        CdSendCommand("play cdaudio", nullptr, 0);
    }
    LogMessage("   -cdaudio commands complete.");
}

}  // namespace

void Merge_All_VS_To_Backbuffer() {
    uint8_t* surface = nullptr;
    int pitch = 0;
    if (!Disp_Lock(kSurfBack, &surface, &pitch)) {
        // Nothing is presented; the coming fade steps send the palette to the display again.
        pal.iPaletteFade = 3;
        return;
    }

    const int frame = fx.iFrameCount;
    if (frame == 30) disp.iClearEdgeFrames = std::max(3, disp.iClearEdgeFrames);
    if (frame == 25 && !settings.g_bDisableCdControls && settings.g_bAutostartCD) CdAutostart();
    if (frame != 30 && frame < 20) LogMessage("[frame %d/20 ok]", frame);

    if (disp.iClearEdgeFrames > 0) {
        LogMessage("frame %d: clearing edges", frame);
        ClearSurface(surface, pitch);
        --disp.iClearEdgeFrames;
    }

    // One slice of the next warp map, built while the surface is locked.
    if (eng.iFrameThreads >= 2) {
        MapStepAndConvert(surface, pitch);
    } else {
        FX_Map_Step();
        ConvertBand(surface, pitch);
    }
    if (!Disp_Unlock(kSurfBack)) LogMessage("Merge_All_VS_To_Backbuffer: lpDDSBack->Unlock() failed");
}
