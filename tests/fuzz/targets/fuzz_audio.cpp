// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_audio.cpp -- any file as the music of a headless run: opened through the capture file
// source (or refused with a reason), listed and started as the capture device, and a few frames
// of sound fetched from the ring and analysed on the virtual clock.
#include <string>

#include "config/settings.h"
#include "core/debug_log.h"
#include "engine/engine.h"
#include "fuzz_support.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "test_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in(data, size);
    const int w = in.Range(32, 4096);
    const int frames = in.Range(1, 12);
    const std::string path = fuzz::Folder() + "/music";
    fuzz::WriteFile(path, in.Rest());

    testworld::Fresh();
    shell.iRunMode = kRunNormal;
    settings.FXW = w;
    settings.FXH = 240;
    ComputeFrameGeometry();
    eng.fFPS = eng.fMotionFPS = 30.0f;
    Clock_UseVirtual(30.0);
    std::string error;
    if (!Audio_UseFile(path, 30.0, &error)) {
        fuzz::Check(!error.empty(), "a refused file without a reason");
        Clock_Reset();
        return 0;
    }
    fuzz::Check(Audio_FileSeconds() > 0, "an accepted file without sound");
    settings.SoundEnabled = 1;
    settings.iCurSoundDriver = 0;
    if (EnumerateCaptureDevices() && snd.SoundReady && StartCapture()) {
        for (int f = 0; f < frames; ++f) {
            ReadCapture();
            AnalyseSamples();
            UpdateLevels();
            UpdateBeat();
            Clock_FrameDone();
        }
    }
    Audio_Shutdown();
    Clock_Reset();
    return 0;
}
