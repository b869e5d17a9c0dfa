// SPDX-License-Identifier: GPL-3.0-or-later
// entry.cpp -- the process entry: run-mode decisions, first-use and version check, settings,
// then the configuration dialog or the run
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/dialogs.h"
#include "config/settings.h"
#include "core/debug_log.h"
#include "engine/engine.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/host_window.h"
#include "platform/media.h"
#include "platform/paths.h"
#include "platform/regstore.h"
#include "platform/system.h"
#include "platform/wayland/session_lock.h"
#include "shell/config_folder.h"
#include "shell/options.h"
#include "shell/password.h"
#include "shell/shell.h"

namespace {

void ResetScreenSaverRunning() { System_SetScreenSaverRunning(false); }

void LogStartHeader() {
    LogMessage("Kyvel Screensaver debug file, version %d", kSettingsVersion);
    LogMessage("Command Line parameters follow:");
    LogMessage("%s", shell.szCommandLine.c_str());
    LogMessage(" mode after ReadConfigRegistry() is %s", RunModeName(shell.iRunMode));
}

void UseDesktopSize() {
    int w = 800, h = 600;
    if (!System_DesktopSize(&w, &h)) w = 800, h = 600;
    settings.FXW = w;
    settings.FXH = h;
}

}  // namespace

int KyvelMain(const std::string& commandLine) {
    LogMessage(" ");
    LogMessage(" ");
    LogMessage("begin");
    shell.szCommandLine = commandLine;
    if (ParseCommandLine(commandLine.c_str())) shell.hParentWnd = System_FindPreviewHost();

    System_SetScreenSaverRunning(true);
    std::atexit(ResetScreenSaverRunning);

    // The lock asks for the system's own password, which the system's tools change.
    if (shell.iRunMode == kRunPassword) ChangePassword();
    // A preview draws into the window it names, as into a screen-saver host's window; without
    // such a window (or a display) it ends at once, as it always did.
    int hostW = 0, hostH = 0;
    if (shell.iRunMode == kRunPreview && shell.hParentWnd > 0 &&
        HostWindow_Size(static_cast<uint64_t>(shell.hParentWnd), &hostW, &hostH)) {
        opts.hostWindow = static_cast<uint64_t>(shell.hParentWnd);
        return KyvelRunLong();
    }
    if (shell.iRunMode == kRunNone || shell.iRunMode == kRunPassword || shell.iRunMode == kRunPreview)
        return 0;

    std::memset(settings.DDrawDeviceGUID, 0, sizeof settings.DDrawDeviceGUID);
    shell.szIniPath = ProfilePath();
    if (!Disp_SelectBackend("sdl")) {
        std::fprintf(stderr, "kyvel: KYVEL_BACKEND must be sdl or headless\n");
        return 2;
    }
    // Headless, the screen saver would run unseen, and nothing would end it.
    if (shell.iRunMode == kRunNormal && std::strcmp(Disp_BackendName(), "sdl") != 0) {
        std::fprintf(stderr, "kyvel: KYVEL_BACKEND=headless shows nothing: /s needs sdl\n");
        return 2;
    }
    // A screen saver does not keep the monitor awake or the desktop's idle lock away.
    if (shell.iRunMode == kRunNormal) Disp_LetDesktopIdle();
    PrepareConfigFolder();
    if (!Media_SelectBackend("auto")) Media_SelectBackend("none");  // a bad KYVEL_MEDIA: no control

    // A process that shows the dialogs ends on Ctrl-C or kill like any other program.
    if (shell.iRunMode == kRunConfig) Disp_LeaveEndSignalsToProcess();
    RegKey key;
    if (!Reg_OpenKey(&key)) {
        shell.iRunMode = kRunConfig;
        Disp_LeaveEndSignalsToProcess();
        LogMessage("showing the disclaimer");
        shell.bDisclaimerAccepted = 0;
        // Without a display the question cannot be asked: as if refused (one line says why).
        if (DialogsAvailable()) ShowFirstUseDialog();
        LogMessage("done with disclaimer");
        if (!shell.bDisclaimerAccepted) return 1;
        UseDesktopSize();
    } else {
        int32_t version = 0;
        if (!Reg_QueryDword(key, "Version", &version) || version != kSettingsVersion) {
            shell.iRunMode = kRunConfig;
            Disp_LeaveEndSignalsToProcess();
            // Without a display the dialog will not open and the size is never used; asking
            // for it would only add the display libraries' complaints to the one line.
            if (Dlg_Available(nullptr)) UseDesktopSize();
        }
        Reg_CloseKey(&key);
    }

    LogMessage("Reading registry");
    if (shell.iRunMode == kRunConfig) LogMessage(" mode before ReadConfigRegistry() is config");
    if (shell.iRunMode == kRunNormal) LogMessage(" mode before ReadConfigRegistry() is normal");
    ReadConfigRegistry();
    LogStartHeader();

    if (shell.iRunMode == kRunConfig) {
        LogMessage("InitCommonControls()...");
        LogMessage("Bringing up Config Dialog...");
        if (DialogsAvailable()) ShowConfigDialog();
        return 1;
    }
    // With the lock on, where the Wayland compositor offers the session lock the screen saver
    // runs on it: a full-screen window there would hold none of the compositor's shortcuts.
    if (PasswordLockArmed() && WlLock_Offered()) {
        opts.bLock = true;
        return KyvelRunLong();
    }
    // Without a display, one line says so (before the sound devices are asked, whose own
    // complaints would only add to it).
    std::string why;
    if (!Disp_Usable(&why)) {
        std::fprintf(stderr, "kyvel: %s\n", why.c_str());
        return 1;
    }
    opts.bScreenSaver = true;  // the screen saver covers every monitor
    const int r = KyvelProc();
    return r == kProcEnded ? shell.iExitCode : 1;
}
