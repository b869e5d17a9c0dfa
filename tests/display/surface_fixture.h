// SPDX-License-Identifier: GPL-3.0-or-later
// surface_fixture.h -- a headless back surface of a chosen size and depth for the text tests,
// with helpers that look for text pixels on it
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "config/settings.h"
#include "core/debug_log.h"
#include "display/display.h"
#include "display/overlay.h"
#include "engine/engine.h"
#include "engine/palette.h"
#include "platform/display.h"
#include "platform/test_hooks.h"
#include "shell/shell.h"
#include "sound/cd_control.h"
#include "test_util.h"
#include "test_world.h"

struct SurfaceTest : ::testing::Test {
    testutil::TempDir dir;
    std::vector<uint8_t> vs1;  // the working image the popup burns into

    void SetUp() override {
        testutil::UseConfigDir(dir);
        testworld::Fresh();
        ASSERT_TRUE(Disp_SelectBackend("headless"));
    }
    void TearDown() override {
        settings.bDebugMode = 0;
        Disp_Release();
        Headless_ResetTestHooks();
        eng.VS1 = nullptr;
    }
    // A fresh pair of headless surfaces, cleared to zero, and a zeroed VS1.
    void Open(int w, int h, int bits, bool is555 = false) {
        Disp_Release();
        settings.Z_16bit555 = is555 ? 1 : 0;
        testworld::SetFrame(w, h, bits);
        ASSERT_TRUE(Disp_CreateWindow(false, w, h));
        ASSERT_TRUE(Disp_SetMode(w, h, bits, is555));
        ASSERT_TRUE(Disp_CreateSurfaces(w, h, bits, is555));
        ClearBack();
        vs1.assign(static_cast<size_t>(w) * h * BytesPerPixel(), 0);
        eng.VS1 = vs1.data();
    }
    void ClearBack() {
        uint8_t* bits;
        int pitch;
        ASSERT_TRUE(Disp_Lock(kSurfBack, &bits, &pitch));
        std::fill(bits, bits + static_cast<size_t>(pitch) * settings.FXH, 0);
        Disp_Unlock(kSurfBack);
    }
    // The back surface's pixels, row by row (pitch removed).
    std::vector<uint8_t> Back() {
        uint8_t* bits;
        int pitch;
        std::vector<uint8_t> out;
        if (!Disp_Lock(kSurfBack, &bits, &pitch)) return out;
        const int rowBytes = settings.FXW * settings.iDispBits / 8;
        for (int y = 0; y < settings.FXH; ++y)
            out.insert(out.end(), bits + static_cast<size_t>(y) * pitch,
                       bits + static_cast<size_t>(y) * pitch + rowBytes);
        Disp_Unlock(kSurfBack);
        return out;
    }
    // Counts the 32-bit pixels of colour (r, g, b) in rows y0 ... y1 - 1 of the back surface.
    int Count32(int r, int g, int b, int y0, int y1, int x0 = 0, int x1 = -1) {
        const std::vector<uint8_t> px = Back();
        if (x1 < 0) x1 = settings.FXW;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = px.data() + (static_cast<size_t>(y) * settings.FXW + x) * 4;
                if (p[0] == b && p[1] == g && p[2] == r) ++n;
            }
        return n;
    }
    std::string Log() const { return testutil::ReadFile(dir / "state/kyvel/k_debug.txt"); }
};
