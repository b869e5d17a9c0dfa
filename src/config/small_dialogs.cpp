// SPDX-License-Identifier: GPL-3.0-or-later
// small_dialogs.cpp -- the advanced options, first-use (licence and disclaimer) and About
// dialogs, and the check that dialogs can be shown at all
#include <cstdio>
#include <string>

#include "config/dialogs.h"
#include "config/product.h"
#include "config/settings.h"
#include "core/debug_log.h"
#include "core/process.h"
#include "platform/dialog.h"

namespace {

// --- Advanced options ---

// The timing scales and their settings, in the order they are set up and read back.
struct ScaleRow {
    // Must match a kDlgScale row's id in kAdvancedControls. Ids are distinct only within one
    // dialog: kIdShiftFrames and the main dialog's kIdSolar are both 1023.
    int id;
    // Both ends count in the setting's own unit, frames or milliseconds, because the scale's value
    // goes into the field unconverted.
    int min, max;
    // A pointer to member lets one loop load the scales and another store them. It can only name
    // an int field of Settings.
    int Settings::*field;
};
// A new timing setting needs a row here and a scale in kAdvancedControls; the loops in
// AdvancedDlgProc then load and store it without further code.
constexpr ScaleRow kTimingScales[] = {
    {kIdFrameDelay, 0, 25, &Settings::FrameDelay},
    {kIdMapSeconds, 30, 2000, &Settings::frames_til_auto_switch},
    {kIdShiftFrames, 2, 50, &Settings::ShiftingFrames},
    {kIdDissolve, 2, 100, &Settings::PopupDissolveFrames},
};

// The scales carry no text or range here; AdvancedDlgProc gives them their range, value and unit
// at kDlgInit. The rows with bare ids 1043, 1045 and 1046 are labels that it blanks by number, so
// those numbers must agree in both places.
constexpr DlgControl kAdvancedControls[] = {
    {kIdNone, kDlgLabel, 7, 20, 115, 18, "&Seconds between map changes:", 0},
    {kIdNone, kDlgLabel, 130, 11, 20, 9, "1", 0},
    {kIdNone, kDlgLabel, 213, 11, 20, 9, "60", 0},
    {kIdMapSeconds, kDlgScale, 126, 19, 101, 15, nullptr, 0},
    {kIdNone, kDlgLabel, 7, 40, 115, 24, "Frame idle &delay: (**crank this up\r\nif it runs too fast!!**)",
     0},
    {kIdNone, kDlgLabel, 129, 37, 30, 9, "none", 0},
    {kIdNone, kDlgLabel, 203, 38, 30, 9, "25 ms", 0},
    {kIdFrameDelay, kDlgScale, 126, 45, 102, 15, nullptr, 0},
    {kIdNone, kDlgLabel, 7, 66, 118, 24, "&Minimum no. of frames between shifts for 'shifting' effect:", 0},
    {kIdNone, kDlgLabel, 131, 63, 20, 9, "2", 0},
    {kIdNone, kDlgLabel, 214, 63, 20, 9, "50", 0},
    {kIdShiftFrames, kDlgScale, 127, 71, 101, 15, nullptr, 0},
    {1047, kDlgLabel, 7, 92, 118, 24, "No. of frames to show embedded messages before dissol&ve:", 0},
    {kIdNone, kDlgLabel, 131, 88, 20, 9, "2", 0},
    {kIdNone, kDlgLabel, 210, 88, 24, 9, "100", 0},
    {kIdDissolve, kDlgScale, 127, 96, 101, 15, nullptr, 0},
    {1043, kDlgLabel, 8, 122, 110, 9, "", 0},
    {1045, kDlgLabel, 129, 112, 20, 9, "", 0},
    {1046, kDlgLabel, 207, 112, 20, 9, "", 0},
    {kIdHiddenScale, kDlgScale, 127, 121, 102, 15, nullptr, 0},
    {kIdOk, kDlgButton, 242, 7, 50, 14, "OK", kDlgDefault},
    {kIdCancel, kDlgButton, 242, 24, 50, 14, "Cancel", 0},
};
// The count comes from the array's size, so rows can be added or removed without touching this
// line.
constexpr DlgTemplate kAdvanced = {"Advanced Options for Kyvel", 299, 148, kAdvancedControls,
                                   static_cast<int>(sizeof kAdvancedControls / sizeof kAdvancedControls[0])};

// kDlgInit fills the controls and returns early; for any other event only the id matters. Settings
// are written in the OK branch alone, so Cancel has nothing to undo.
void AdvancedDlgProc(Dialog* dlg, DlgEvent ev, int id, void*) {
    if (ev == kDlgInit) {
        LogMessage("Setting initial states of controls for config2 (timing) panel...");
        // A stored value outside a range (5 frames between map changes, say) shows at its end.
        for (const ScaleRow& s : kTimingScales) Dlg_SetScale(dlg, s.id, s.min, s.max, settings.*s.field);
        // These three labels surround the hidden scale and are blanked along with it.
        Dlg_SetText(dlg, 1043, " ");
        Dlg_SetText(dlg, 1045, " ");
        Dlg_SetText(dlg, 1046, " ");
        // This scale has no row in kTimingScales, so its position is never read back into a
        // setting.
        Dlg_Enable(dlg, kIdHiddenScale, false);
        Dlg_Show(dlg, kIdHiddenScale, false);
        // The unit changes what is shown, not what is stored: a setting of 300 frames reads as 10
        // s, and OK still expects Dlg_GetScale to give 300.
        Dlg_SetScaleUnit(dlg, kIdMapSeconds, 30, " s");  // 30 frames make a second
        Dlg_SetScaleUnit(dlg, kIdFrameDelay, 1, " ms");
        Dlg_SetTooltip(dlg, kIdMapSeconds,
                       "How long each mode stays before the next, in frames (30 make a second)");
        Dlg_SetTooltip(dlg, kIdFrameDelay,
                       "A pause after every frame, in milliseconds, for a "
                       "picture that moves too fast");
        Dlg_SetTooltip(dlg, kIdShiftFrames,
                       "The least number of frames between two sideways shifts on the beats");
        Dlg_SetTooltip(dlg, kIdDissolve,
                       "How many frames a custom message or a song title "
                       "shows before it melts into the picture");
        Dlg_SetTooltip(dlg, kIdOk, "Keeps these values (the main dialog's OK saves them)");
        Dlg_SetTooltip(dlg, kIdCancel, "Closes without changing anything");
        return;
    }
    // Ids other than OK and Cancel do nothing here, so moving a scale has no effect on the
    // settings until OK reads it.
    if (id == kIdOk) {
        // Changes the settings in memory only; nothing here writes the store. All scales are
        // stored, moved or not, so a map time of 5 frames, shown at the scale's lower end, becomes
        // 30 on OK but stays 5 on Cancel.
        for (const ScaleRow& s : kTimingScales) settings.*s.field = Dlg_GetScale(dlg, s.id);
        Dlg_End(dlg, 1);
    } else if (id == kIdCancel) {
        Dlg_End(dlg, 2);
    }
}

// --- First use ---

// One section: its heading, a line of hyphens as long, then the text, lines ended by CR LF.
void AddSection(std::string* out, const char* heading, const char* body) {
    // The copy supplies the length for the underline, so "LICENSE" gets 7 hyphens, and makes the +
    // below join strings instead of adding pointers. The length counts bytes, so the line matches
    // the heading only for plain ASCII.
    const std::string h = heading;
    *out += h + "\r\n" + std::string(h.size(), '-') + "\r\n" + body + "\r\n\r\n";
}

// Cancel, not I AGREE, is the default button, so agreeing takes a deliberate choice. The text box
// starts empty because its text is built at run time.
constexpr DlgControl kFirstUseControls[] = {
    {kIdNone, kDlgLabel, 7, 7, 200, 10, "License, Warning and Disclaimer", 0},
    {kIdNone, kDlgLabel, 60, 23, 260, 14, "Please read this information carefully before clicking 'I AGREE.'",
     0},
    {kIdLicenceText, kDlgTextBox, 7, 41, 330, 206, nullptr, 0},
    {kIdNone, kDlgLabel, 7, 252, 222, 26,
     "If you have read the license, the warning and the disclaimers and agree, click "
     "'I AGREE' to proceed.  Otherwise, click 'Cancel.'",
     0},
    {kIdOk, kDlgButton, 235, 260, 50, 14, "&I AGREE", 0},
    {kIdCancel, kDlgButton, 287, 260, 50, 14, "Cancel", kDlgDefault},
};
constexpr DlgTemplate kFirstUse = {"Kyvel: First Use", 344, 281, kFirstUseControls,
                                   static_cast<int>(sizeof kFirstUseControls / sizeof kFirstUseControls[0])};

// Ends with 1 or 2 like the advanced dialog, but agreement is also recorded in the shell, so code
// that never sees the result can still check it.
void FirstUseDlgProc(Dialog* dlg, DlgEvent ev, int id, void*) {
    if (ev == kDlgInit) {
        Dlg_SetText(dlg, kIdLicenceText, FirstUseText());
        Dlg_SetTooltip(dlg, kIdLicenceText, "The licence, the warnings and the disclaimer");
        Dlg_SetTooltip(dlg, kIdOk, "Accepts the licence and goes on to the settings");
        Dlg_SetTooltip(dlg, kIdCancel, "Refuses the licence: Kyvel closes");
        return;
    }
    if (id == kIdOk) {
        Dlg_End(dlg, 1);
        // The one place in this dialog that sets the flag; Cancel leaves it as it was.
        shell.bDisclaimerAccepted = 1;
    } else if (id == kIdCancel) {
        Dlg_End(dlg, 2);
    }
}

// --- About ---

std::string g_aboutNotice;  // the ownership notice (built from the product constants)

// Not constexpr like the other tables, because ShowAboutDialog fills in the first row's text on
// every call. The notice must therefore stay at index 0.
DlgControl g_aboutControls[] = {
    {kIdNone, kDlgLabel, 11, 10, 196, 20, nullptr, 0},
    {kIdNone, kDlgLabel, 11, 33, 196, 25,
     "'Kyvel' requires Linux with an X11 or Wayland desktop, SDL 2 and GTK 3.  A sound card "
     "is highly recommended.",
     0},
    {kIdNone, kDlgLabel, 11, 62, 190, 11, "Please remember to look away every 15 minutes.", 0},
    {kIdNone, kDlgLabel, 11, 75, 190, 9, "Web site:  [FAQ, updates, etc.]", 0},
    {kIdWebAddress, kDlgEdit, 17, 88, 184, 14, nullptr, 0},
    {kIdNone, kDlgLabel, 11, 107, 188, 11, "", 0},
    {kIdOk, kDlgButton, 81, 122, 50, 14, "OK", kDlgDefault},
    {kIdNone, kDlgLabel, 19, 121, 12, 10, "Comments/bugs:  [PLEASE read the FAQ first!]",
     kDlgHidden | kDlgDisabled},
    {kIdContact, kDlgEdit, 7, 118, 6, 12, nullptr, kDlgHidden | kDlgDisabled},
};

void AboutDlgProc(Dialog* dlg, DlgEvent ev, int id, void*) {
    if (ev == kDlgInit) {
        // The table marks this field hidden and disabled, so the address set here does not appear
        // in the window.
        Dlg_SetText(dlg, kIdContact, kProductContactAddress);
        Dlg_SetText(dlg, kIdWebAddress, kProductWebAddress);
        Dlg_SetTooltip(dlg, kIdWebAddress, "Kyvel's web site: questions, updates and bug reports");
        Dlg_SetTooltip(dlg, kIdOk, "Closes this window");
        return;
    }
    // Escape ends it too: there is nothing to cancel.
    if (id == kIdOk || id == kIdCancel) Dlg_End(dlg, 1);
}

}  // namespace

std::string FirstUseText() {
    std::string t;
    // Adjacent literals join with nothing between them, so each piece must carry its own space at
    // the break. Paragraphs within a body use CR LF, matching what AddSection writes around it.
    AddSection(&t, "LICENSE",
               "Kyvel is free software: you can redistribute it and/or modify it under the terms "
               "of the GNU General Public License as published by the Free Software Foundation, "
               "either version 3 of the License, or (at your option) any later version.\r\n"
               "You may run Kyvel for any purpose, study and change it, and give copies to "
               "others, changed or not, free or for a fee, as long as they receive the same "
               "freedoms and the source code.\r\n"
               "The full text is in the file LICENSE that comes with Kyvel (on Debian: "
               "/usr/share/common-licenses/GPL-3) and at https://www.gnu.org/licenses/gpl-3.0.html.");
    AddSection(&t, "PHOTOSENSITIVITY WARNING",
               "Kyvel fills the screen with bright, flashing and fast-moving patterns. A small "
               "number of people may have seizures when they see such patterns, even without "
               "any history of epilepsy. If you or anyone who may see the screen has had such "
               "a seizure, ask a doctor before using Kyvel. Stop at once and look away if you "
               "feel dizzy, sick or disoriented, or notice twitching or blurred vision.");
    AddSection(&t, "DISCLAIMER",
               "Kyvel is distributed in the hope that it will be useful, but WITHOUT ANY "
               "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A "
               "PARTICULAR PURPOSE. See the GNU General Public License for more details.\r\n"
               "You use it at your own risk: the authors are not responsible for any damage to "
               "your computer or loss of data that comes from using it. If your system seems to "
               "have problems while Kyvel runs, stop using it at once.");
    AddSection(&t, "USE PASSWORD FEATURE AT OWN RISK",
               "Kyvel can ask for your password before it closes (since version 4.0), but this "
               "lock may not be bulletproof. Do not rely on Kyvel as the screen lock of a "
               "machine that holds sensitive or private data. The authors are not responsible "
               "for any loss of or damage to data that results from a failure of the password "
               "feature.");
    return t;
}

bool DialogsAvailable() {
    std::string why;
    if (Dlg_Available(&why)) return true;
    // The reason goes through %s, so a percent sign in it is printed as it stands.
    std::fprintf(stderr, "kyvel: %s\n", why.c_str());
    return false;
}

// The result is the number FirstUseDlgProc hands to Dlg_End, unless the dialog could not be shown.
// The handlers here ignore their last parameter, hence the nullptr.
int ShowFirstUseDialog(Dialog* owner) { return Dlg_Run(kFirstUse, FirstUseDlgProc, nullptr, owner); }

int ShowAdvancedDialog(Dialog* owner) { return Dlg_Run(kAdvanced, AdvancedDlgProc, nullptr, owner); }

int ShowAboutDialog(Dialog* owner) {
    // Kept in a global because the control row holds only a pointer to the characters, which must
    // stay valid while the dialog is up.
    g_aboutNotice = std::string(kProductName) + " " + kProductVersionText + "  (c) " + kProductYears + " " +
                    kProductMaker + ".\nFree software: " + kProductLicence + "; NO WARRANTY.";
    // Set again after each assignment, since assigning to the string may move its buffer and leave
    // the old pointer dangling.
    g_aboutControls[0].text = g_aboutNotice.c_str();
    // Built once, yet later calls still show the current notice: the template points at
    // g_aboutControls and does not copy its rows.
    static const DlgTemplate t = {"About Kyvel", 214, 142, g_aboutControls,
                                  static_cast<int>(sizeof g_aboutControls / sizeof g_aboutControls[0])};
    return Dlg_Run(t, AboutDlgProc, nullptr, owner);
}
