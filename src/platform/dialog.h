// SPDX-License-Identifier: GPL-3.0-or-later
// dialog.h -- modal dialogs made from a table of controls (labels, group frames, combo boxes,
// scales, check boxes, push buttons, read-only texts), driven by a dialog procedure. Two
// backends: "gtk" (GTK 3 windows) and "headless" (control state in memory, driven by a test's
// script). The caller describes positions in dialog units; the backend turns them into pixels.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

enum DlgKind {
    kDlgLabel,    // static text (may hold '\n'); wraps inside its box
    kDlgGroup,    // group frame with a caption, drawn behind the controls inside it
    kDlgCombo,    // drop-down list of texts, each with an item value
    kDlgScale,    // horizontal scale without marks; an integer range
    kDlgCheck,    // check box
    kDlgButton,   // push button; sends its id as a command
    kDlgEdit,     // one line of read-only text
    kDlgTextBox,  // several lines of read-only text, scrolled
};

enum DlgFlags {
    kDlgSorted = 1,    // combo box: items kept in alphabetical order
    kDlgDefault = 2,   // push button: the one Return activates
    kDlgHidden = 4,    // starts hidden
    kDlgDisabled = 8,  // starts greyed out
};

constexpr int kIdOk = 1;      // the command of OK (and of I AGREE)
constexpr int kIdCancel = 2;  // the command of Cancel; Escape and the close box send it too
constexpr int kIdNone = -1;   // controls that are never addressed

// One control. Positions and sizes are dialog units (the unit of the control table); a '&'
// in a button's text marks the next letter as its mnemonic (Alt + letter presses it).
struct DlgControl {
    int id;
    DlgKind kind;
    int x, y, w, h;
    const char* text;
    int flags;
};

struct DlgTemplate {
    const char* caption;
    int w, h;  // dialog units
    const DlgControl* controls;
    int count;
};

struct Dialog;  // one open dialog; lives from Dlg_Run's start to its return

enum DlgEvent {
    kDlgInit,     // the controls exist; set their ranges, values and lists
    kDlgCommand,  // a push button was pressed, or a combo box's selection changed (its id)
};
using DlgProc = void (*)(Dialog* dlg, DlgEvent event, int id, void* ctx);

constexpr int kDlgUnavailable = -1;  // Dlg_Run's result when no dialog can be shown

// Selects the backend by name ("gtk" or "headless"); false if unknown.
bool Dlg_SelectBackend(const char* name);

// Prepares the toolkit (once per process). False, with a one-line reason in *why, when there
// is no display to show dialogs on. The entry asks before its first dialog.
bool Dlg_Available(std::string* why);

// Shows the dialog modally over owner (none: nullptr) and returns the result given to Dlg_End,
// or kDlgUnavailable. The procedure gets kDlgInit first, then a kDlgCommand per user action.
int Dlg_Run(const DlgTemplate& t, DlgProc proc, void* ctx, Dialog* owner);

// Ends the dialog; Dlg_Run returns result once the procedure's current call is over.
void Dlg_End(Dialog* d, int result);

// --- Control state (the procedure's calls; each updates what the user sees) ---

void Dlg_SetScale(Dialog* d, int id, int min, int max, int pos);  // pos kept inside the range
int Dlg_GetScale(Dialog* d, int id);
// How the scale's value label shows the position: divided by divisor (one decimal when it is
// above 1), then suffix ("%", " ms"). Without a call: the plain number.
void Dlg_SetScaleUnit(Dialog* d, int id, int divisor, const char* suffix);
std::string Dlg_ScaleValueText(Dialog* d, int id);
void Dlg_SetCheck(Dialog* d, int id, bool checked);
bool Dlg_GetCheck(Dialog* d, int id);
void Dlg_SetText(Dialog* d, int id, const std::string& text);
std::string Dlg_GetText(Dialog* d, int id);
void Dlg_SetTooltip(Dialog* d, int id, const std::string& text);
void Dlg_Show(Dialog* d, int id, bool visible);
void Dlg_Enable(Dialog* d, int id, bool enabled);
// Combo boxes. Add returns the index the item landed at (sorted lists insert in order).
void Dlg_ComboReset(Dialog* d, int id);
int Dlg_ComboAdd(Dialog* d, int id, const std::string& text, intptr_t value);
int Dlg_ComboCount(Dialog* d, int id);
void Dlg_ComboSetSel(Dialog* d, int id, int index);     // -1: nothing selected
int Dlg_ComboGetSel(Dialog* d, int id);                 // -1 when nothing is selected
intptr_t Dlg_ComboValue(Dialog* d, int id, int index);  // -1 for an index not in the list
std::string Dlg_ComboText(Dialog* d, int id, int index);

// A message with an OK button, modal over the dialog; the text also goes to standard error.
void Dlg_MessageBox(Dialog* d, const char* text, const char* caption);
