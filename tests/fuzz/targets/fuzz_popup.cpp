// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_popup.cpp -- a custom message of any length and bytes, typed as m and two digits, shown
// as the popup text over its whole life (placement, shadow, burn-in) on a surface of a random
// size and depth.
#include <cstring>

#include "config/settings.h"
#include "core/debug_log.h"
#include "display/display.h"
#include "display/overlay.h"
#include "engine/engine.h"
#include "engine/palette.h"
#include "fuzz_support.h"
#include "platform/display.h"
#include "platform/test_hooks.h"
#include "shell/shell.h"
#include "shell/window_proc.h"
#include "test_world.h"

namespace {

void Type(int ch) {
    Event ev;
    ev.type = kEvChar;
    ev.ch = ch;
    MainWndProc(ev);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        fuzz::Folder();
        // The surfaces' pixels come from blocks kept from input to input (fuzz_support.h).
        Headless_SetSurfaceMemory({fuzz::ObtainBlock, fuzz::ReleaseBlock});
        return Disp_SelectBackend("headless");
    }();
    (void)once;
    fuzz::Reader in(data, size);
    static const int kDepths[4] = {8, 16, 24, 32};
    const int w = in.Range(32, 800), h = in.Range(32, 600);
    const int bits = kDepths[in.Byte() % 4];
    const bool is555 = in.Byte() & 1;
    const int vsize = in.Range(0, 100);
    const int dissolve = in.Range(2, 5);
    const int n = in.Byte() % 100;
    const std::string ini = fuzz::ConfigFile("kyvel.ini");
    fuzz::WriteFile(ini, "[CUSTOM MESSAGES]\nMESSAGE " + std::to_string(n) + "=" + in.Rest() + "\n");

    testworld::Fresh();
    shell.iRunMode = kRunNormal;
    shell.szIniPath = ini;
    settings.FXW = w;
    settings.FXH = h;
    settings.iDispBits = bits;
    settings.Z_16bit555 = is555;
    settings.iVSizePercent = vsize;
    settings.PopupDissolveFrames = dissolve;
    ComputeFrameGeometry();
    eng.fMotionFPS = 30.0f;
    eng.fFPS = 30.0f;
    Disp_Release();
    if (!Disp_CreateWindow(false, w, h) || !Disp_SetMode(w, h, bits, is555) ||
        !Disp_CreateSurfaces(w, h, bits, is555))
        fuzz::Check(false, "headless surfaces");
    // The working picture, also a kept block (exactly frame-sized, the rest poisoned).
    const size_t frameBytes = static_cast<size_t>(w) * h * BytesPerPixel();
    eng.VS1 = static_cast<uint8_t*>(fuzz::ObtainBlock(frameBytes));
    fuzz::Check(eng.VS1 != nullptr, "a frame-sized block");
    std::memset(eng.VS1, 100, frameBytes);

    Type('m');
    Type('0' + n / 10);
    Type('0' + n % 10);
    // (dissolve + 1) x 30 / 30 frames, and at least 3 s at 30 frames a second.
    fuzz::Check(ovl.iPopupFrames == (dissolve + 1 > 90 ? dissolve + 1 : 90), "the popup's length");
    while (ovl.iPopupFrames >= 0) {
        CountDownPopup();
        Plop_Songtitle_Using_Backbuffer_As_Scratch(0);
        Plop_Songtitle_Using_Backbuffer_As_Scratch(1);
    }
    fuzz::ReleaseBlock(eng.VS1);
    eng.VS1 = nullptr;
    Disp_Release();
    // The popup's font goes with the input that made it, so no input looks like a leak.
    ResetOverlays();
    return 0;
}
