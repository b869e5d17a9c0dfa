// SPDX-License-Identifier: GPL-3.0-or-later
// frame_driver.cpp -- the per-frame driver: effects, warp, sound, beat effects and wave,
// exchange, presentation, frame timing, overlays and the flip with lost-surface recovery
#include "shell/frame_driver.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "display/display.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "platform/display.h"
#include "platform/system.h"
#include "sound/sound.h"

// Runs one frame through its stages and times it: RenderFrame draws into VS2, swaps it with VS1,
// merges into the back buffer and flips. The state lives in eng, where bSurfacesLost makes later
// calls skip the drawing until a restore succeeds, and MeasureFrameRate keeps a ring of clock
// readings that ResetFrameTimes empties.
void ResetFrameTimes() {
    eng.iFrameTimeIndex = 0;
    eng.bFrameTimesFull = false;
}

void MeasureFrameRate() {
    const float t = static_cast<float>(Clock_Ms());
    if (eng.bFrameTimesFull) {
        const float w = fx.iFrameCount > 32 ? 0.95f : 0.0f;
        // In a full ring the index stands on the oldest reading, overwritten below. With 30 frames
        // in 0.5 s the new rate is 60; at w = 0.95 an fFPS of 50 becomes 0.05 * 60 + 0.95 * 50 =
        // 50.5.
        const float elapsed = (t - eng.fFrameTimes[eng.iFrameTimeIndex]) / 1000.0f;
        // Two equal readings 30 frames apart would divide by zero: keep the old rate then.
        if (elapsed > 0.0f)
            eng.fFPS = static_cast<float>((1.0 - static_cast<double>(w)) * 30.0 / elapsed +
                                          static_cast<double>(w) * eng.fFPS);
    }
    eng.fFrameTimes[eng.iFrameTimeIndex] = t;
    if (++eng.iFrameTimeIndex == kFpsRingSize) {
        eng.iFrameTimeIndex = 0;
        eng.bFrameTimesFull = true;
    }
}

int RenderFrame() {
    const auto start = std::chrono::steady_clock::now();
    if (!eng.bSurfacesLost) {
        FX_Do_Effects();
        FX_Warp_Frame(eng.VS1, eng.VS2);
        ReadCapture();
        AnalyseSamples();
        FX_Levels_And_Bursts(eng.VS2);
        DrawWave(eng.VS2);
        // The finished picture becomes VS1, the next frame's warp input, so the swap must follow
        // the last drawing into VS2.
        std::swap(eng.VS1, eng.VS2);
        Plop_Songtitle_Using_Backbuffer_As_Scratch(0);
        Merge_All_VS_To_Backbuffer();
        Plop_Songtitle_Using_Backbuffer_As_Scratch(1);
        MeasureFrameRate();
        if (!settings.bSuppressAllMsg) DrawOverlays();
    }
    const auto work = std::chrono::steady_clock::now() - start;
    eng.iFrameWorkNs = std::chrono::duration_cast<std::chrono::nanoseconds>(work).count();
    const bool flipped = Disp_Flip();
    eng.iFramePresentNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start - work)
            .count();
    if (flipped) return 0;
    if (Disp_Restore(kSurfPrimary) && Disp_Restore(kSurfBack)) {
        FX_Fade_Step();
        eng.bSurfacesLost = false;
    } else {
        // Spaces out the attempts, so a lasting loss does not keep the processor busy.
        Clock_Sleep(200);
        eng.bSurfacesLost = true;
    }
    return 0;
}
