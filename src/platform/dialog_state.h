// SPDX-License-Identifier: GPL-3.0-or-later
// dialog_state.h -- what an open dialog holds, shared by the dialog front end and its backends
// (not for callers outside src/platform/)
#pragma once
#include <string>
#include <vector>

#include "platform/dialog.h"

struct DlgItem {
    std::string text;
    intptr_t value = 0;
};

// State of one control; the backend's widget shows it.
struct DlgCtl {
    const DlgControl* def = nullptr;
    std::string text;
    std::string tooltip;
    bool visible = true;
    bool enabled = true;
    int min = 0, max = 0, pos = 0;  // scales
    int unitDivisor = 1;            // scales: the value label shows pos / unitDivisor ...
    std::string unitSuffix;         // ... followed by this
    bool checked = false;           // check boxes
    std::vector<DlgItem> items;     // combo boxes
    int sel = -1;
    void* widget = nullptr;  // the backend's widget
};

struct Dialog {
    const DlgTemplate* t = nullptr;
    std::vector<DlgCtl> ctl;  // one per control of the template, in its order
    DlgProc proc = nullptr;
    void* ctx = nullptr;
    Dialog* owner = nullptr;
    bool ended = false;
    int result = 0;
    bool syncing = false;    // the backend is showing a change: ignore widget signals
    void* window = nullptr;  // the backend's window
    void* loop = nullptr;    // the backend's modal loop
    void* view = nullptr;    // the backend's layout record
};

// The value label's text of a scale (Dlg_SetScaleUnit).
std::string DlgScaleText(const DlgCtl& c);

// What the user did (backends call these; each updates the state, then tells the procedure).
void DlgUser_Command(Dialog* d, int id);
void DlgUser_Scale(Dialog* d, int index, int pos);
void DlgUser_Check(Dialog* d, int index, bool checked);
void DlgUser_Select(Dialog* d, int index, int sel);

// GTK backend (platform/gtk/dialog_gtk.cpp).
bool Gtk_DlgOpen(std::string* why);
void Gtk_DlgCreate(Dialog* d);  // builds the window and widgets, not yet shown
void Gtk_DlgRun(Dialog* d);     // shows it and runs until d->ended
void Gtk_DlgDestroy(Dialog* d);
void Gtk_DlgSync(Dialog* d, int index);  // control `index` changed: show its state
void Gtk_DlgEnd(Dialog* d);              // leave the modal loop
void Gtk_DlgMessage(Dialog* d, const char* text, const char* caption);
