// SPDX-License-Identifier: GPL-3.0-or-later
// reset_all.cpp -- every subsystem's record back to program start, for tests, benchmarks and
// fuzz targets: a record added later gets its reset here, and every one of them has it
#include "config/dialogs.h"
#include "core/debug_log.h"
#include "core/process.h"
#include "core/settings.h"
#include "display/display.h"
#include "display/overlay.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/palette.h"
#include "platform/events.h"
#include "platform/system.h"
#include "platform/test_hooks.h"
#include "shell/frame_driver.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "shell/window_proc.h"
#include "sound/cd_control.h"
#include "sound/sound.h"

void ResetAll() {
    // Bottom layer first, as the program starts.
    Clock_Reset();
    Events_Reset();
    Headless_ResetTestHooks();
    DlgTest_Reset();
    ResetDebugLog();
    ResetShell();
    ResetSettings();
    ResetEngine();
    engineSeed = SeedChoice{};
    ResetPalette();
    ResetEffects();
    ResetSound();
    ResetCd();
    ResetDisplay();
    ResetOverlays();
    ResetDialogs();
    ResetOptions();
    ResetKeyEntry();
    ResetFrameTimes();
}
