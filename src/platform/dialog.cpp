// SPDX-License-Identifier: GPL-3.0-or-later
// dialog.cpp -- the dialog front end: control state, the procedure's calls, the choice of
// backend, and the headless backend that a test's script drives
#include "platform/dialog.h"

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dialog_state.h"
#include "platform/test_hooks.h"

namespace {

// One process-wide record picks the backend and keeps the headless script and its output. Dlg_Run
// builds a Dialog from its template, sends kDlgInit, then hands control to the GTK loop or to the
// driver. The procedure changes controls through the Dlg_ calls, which write the DlgCtl state
// first and then have GTK redraw it. User actions come back through the DlgUser_ functions, so
// both backends share the same state rules.
struct DialogsState {
    bool bGtk = true;                     // false: headless
    std::function<void(Dialog*)> driver;  // headless: the test's hands
    std::string messages;                 // headless: message boxes shown
};
DialogsState dlgs;

// Linear search, so the first control wins if an id is repeated. kIdNone is refused because
// several controls may carry it. *index is written only on success; callers must test the result
// before they use it.
DlgCtl* Find(Dialog* d, int id, int* index = nullptr) {
    if (!d || id == kIdNone) return nullptr;
    for (size_t i = 0; i < d->ctl.size(); ++i) {
        if (d->ctl[i].def->id == id) {
            if (index) *index = static_cast<int>(i);
            return &d->ctl[i];
        }
    }
    return nullptr;
}

// Does nothing when headless or before a window exists; the stored state is then all there is.
void Sync(Dialog* d, int index) {
    if (dlgs.bGtk && d->window) Gtk_DlgSync(d, index);
}

// Windows-style mnemonics: "&I AGREE" shows as "I AGREE" with I underlined.
std::string PlainText(const char* text) {
    std::string s;
    for (const char* p = text ? text : ""; *p; ++p) {
        // Drops the '&' and copies the next character unexamined, so "A&&B" gives "A&B". A '&' at
        // the very end has nothing to mark and is kept.
        if (*p == '&' && p[1]) ++p;
        s.push_back(*p);
    }
    return s;
}

}  // namespace

bool Dlg_SelectBackend(const char* name) {
    if (!std::strcmp(name, "gtk")) {
        dlgs.bGtk = true;
        return true;
    }
    if (!std::strcmp(name, "headless")) {
        dlgs.bGtk = false;
        return true;
    }
    return false;
}

bool Dlg_Available(std::string* why) {
    if (!dlgs.bGtk) return true;
    return Gtk_DlgOpen(why);
}

// The Dialog is a local here, so pointers to it or its controls must not be kept after the return.
// When the backend is unavailable, the procedure is never called.
int Dlg_Run(const DlgTemplate& t, DlgProc proc, void* ctx, Dialog* owner) {
    std::string why;
    if (!Dlg_Available(&why)) return kDlgUnavailable;
    Dialog d;
    d.t = &t;
    d.proc = proc;
    d.ctx = ctx;
    d.owner = owner;
    // Sized once, before anything looks up a control; Find hands out pointers into this vector,
    // which a later resize could invalidate.
    d.ctl.resize(static_cast<size_t>(t.count));
    for (int i = 0; i < t.count; ++i) {
        DlgCtl& c = d.ctl[static_cast<size_t>(i)];
        c.def = &t.controls[i];
        c.text = PlainText(c.def->text);
        c.visible = !(c.def->flags & kDlgHidden);
        c.enabled = !(c.def->flags & kDlgDisabled);
    }
    if (dlgs.bGtk) Gtk_DlgCreate(&d);
    proc(&d, kDlgInit, 0, ctx);
    // The procedure may already have called Dlg_End during kDlgInit. The loop is then skipped, but
    // the GTK teardown below still runs.
    if (!d.ended) {
        if (dlgs.bGtk) {
            Gtk_DlgRun(&d);
        } else {
            if (dlgs.driver) dlgs.driver(&d);
            // A driver that returns without ending the dialog counts as a cancel. The procedure
            // gets the command first and may choose its own result; if it ignores it, the next
            // line ends the dialog, so a headless run can't stay open.
            if (!d.ended) DlgUser_Command(&d, kIdCancel);
            if (!d.ended) Dlg_End(&d, kIdCancel);
        }
    }
    if (dlgs.bGtk) Gtk_DlgDestroy(&d);
    return d.result;
}

// The first result wins; later calls are ignored. The flag is set before the GTK loop is told to
// leave.
void Dlg_End(Dialog* d, int result) {
    if (d->ended) return;
    d->ended = true;
    d->result = result;
    if (dlgs.bGtk && d->window) Gtk_DlgEnd(d);
}

void Dlg_SetScale(Dialog* d, int id, int min, int max, int pos) {
    int i;
    DlgCtl* c = Find(d, id, &i);
    if (!c) return;
    // An inverted range collapses to its minimum: min 10, max 5, pos 7 becomes 10..10 with pos 10.
    if (max < min) max = min;
    c->min = min;
    c->max = max;
    c->pos = pos < min ? min : pos > max ? max : pos;
    Sync(d, i);
}

void Dlg_SetScaleUnit(Dialog* d, int id, int divisor, const char* suffix) {
    int i;
    if (DlgCtl* c = Find(d, id, &i)) {
        // Zero or negative divisors become 1, which rules out a division by zero and selects the
        // plain integer format in DlgScaleText.
        c->unitDivisor = divisor > 0 ? divisor : 1;
        c->unitSuffix = suffix ? suffix : "";
        Sync(d, i);
    }
}

// With pos 250, divisor 100 and suffix "x" the text is "2.5x"; with divisor 1 it is "250x". Text
// longer than the buffer is cut at 47 characters.
std::string DlgScaleText(const DlgCtl& c) {
    char text[48];
    if (c.unitDivisor > 1)
        std::snprintf(text, sizeof text, "%.1f%s", static_cast<double>(c.pos) / c.unitDivisor,
                      c.unitSuffix.c_str());
    else
        std::snprintf(text, sizeof text, "%d%s", c.pos, c.unitSuffix.c_str());
    return text;
}

std::string Dlg_ScaleValueText(Dialog* d, int id) {
    DlgCtl* c = Find(d, id);
    return c ? DlgScaleText(*c) : std::string();
}

// An unknown id gives 0, which can't be told from a scale standing at 0.
int Dlg_GetScale(Dialog* d, int id) {
    DlgCtl* c = Find(d, id);
    return c ? c->pos : 0;
}

void Dlg_SetCheck(Dialog* d, int id, bool checked) {
    int i;
    if (DlgCtl* c = Find(d, id, &i)) {
        c->checked = checked;
        Sync(d, i);
    }
}

bool Dlg_GetCheck(Dialog* d, int id) {
    DlgCtl* c = Find(d, id);
    return c && c->checked;
}

// The text is stored as given: '&' is stripped only from template texts, in Dlg_Run.
void Dlg_SetText(Dialog* d, int id, const std::string& text) {
    int i;
    if (DlgCtl* c = Find(d, id, &i)) {
        c->text = text;
        Sync(d, i);
    }
}

std::string Dlg_GetText(Dialog* d, int id) {
    DlgCtl* c = Find(d, id);
    return c ? c->text : std::string();
}

void Dlg_SetTooltip(Dialog* d, int id, const std::string& text) {
    int i;
    if (DlgCtl* c = Find(d, id, &i)) {
        c->tooltip = text;
        Sync(d, i);
    }
}

void Dlg_Show(Dialog* d, int id, bool visible) {
    int i;
    if (DlgCtl* c = Find(d, id, &i)) {
        c->visible = visible;
        Sync(d, i);
    }
}

void Dlg_Enable(Dialog* d, int id, bool enabled) {
    int i;
    if (DlgCtl* c = Find(d, id, &i)) {
        c->enabled = enabled;
        Sync(d, i);
    }
}

void Dlg_ComboReset(Dialog* d, int id) {
    int i;
    if (DlgCtl* c = Find(d, id, &i)) {
        c->items.clear();
        // The old index would point into a list that no longer exists.
        c->sel = -1;
        Sync(d, i);
    }
}

int Dlg_ComboAdd(Dialog* d, int id, const std::string& text, intptr_t value) {
    int i;
    DlgCtl* c = Find(d, id, &i);
    if (!c) return -1;
    size_t at = c->items.size();
    if (c->def->flags & kDlgSorted) {
        // Case-insensitive order, as sorted list controls keep it; equal texts keep their order.
        at = 0;
        while (at < c->items.size() && strcasecmp(c->items[at].text.c_str(), text.c_str()) <= 0) ++at;
        // Keeps the same item selected when the new one lands at or before it. With "Alpha",
        // "delta" and sel 1, adding "Beta" gives at 1, so sel moves to 2. A sel of -1 is never
        // shifted, and an unsorted add appends, so it needs no shift.
        if (c->sel >= static_cast<int>(at)) ++c->sel;
    }
    c->items.insert(c->items.begin() + static_cast<long>(at), DlgItem{text, value});
    Sync(d, i);
    return static_cast<int>(at);
}

int Dlg_ComboCount(Dialog* d, int id) {
    DlgCtl* c = Find(d, id);
    return c ? static_cast<int>(c->items.size()) : 0;
}

// Sends no command to the procedure, unlike DlgUser_Select, so it can be called from within the
// procedure without re-entering it.
void Dlg_ComboSetSel(Dialog* d, int id, int index) {
    int i;
    if (DlgCtl* c = Find(d, id, &i)) {
        c->sel = (index >= 0 && index < static_cast<int>(c->items.size())) ? index : -1;
        Sync(d, i);
    }
}

int Dlg_ComboGetSel(Dialog* d, int id) {
    DlgCtl* c = Find(d, id);
    return c ? c->sel : -1;
}

// An item may itself hold the value -1; compare the index with Dlg_ComboCount where that matters.
intptr_t Dlg_ComboValue(Dialog* d, int id, int index) {
    DlgCtl* c = Find(d, id);
    if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return -1;
    return c->items[static_cast<size_t>(index)].value;
}

std::string Dlg_ComboText(Dialog* d, int id, int index) {
    DlgCtl* c = Find(d, id);
    if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return std::string();
    return c->items[static_cast<size_t>(index)].text;
}

// Both strings must be non-null. The headless backend doesn't wait; it appends one "caption: text"
// line to the log.
void Dlg_MessageBox(Dialog* d, const char* text, const char* caption) {
    std::fprintf(stderr, "kyvel: %s: %s\n", caption, text);
    if (dlgs.bGtk) {
        Gtk_DlgMessage(d, text, caption);
    } else {
        dlgs.messages += std::string(caption) + ": " + text + "\n";
    }
}

// --- What the user did ---

void DlgUser_Command(Dialog* d, int id) {
    // Once the dialog has ended, the procedure hears no more commands.
    if (!d->ended) d->proc(d, kDlgCommand, id, d->ctx);
}

// Takes a position in d->ctl, not an id, and doesn't check it. The procedure isn't called; it sees
// the new position when it next asks Dlg_GetScale.
void DlgUser_Scale(Dialog* d, int index, int pos) {
    DlgCtl& c = d->ctl[static_cast<size_t>(index)];
    c.pos = pos < c.min ? c.min : pos > c.max ? c.max : pos;
}

void DlgUser_Check(Dialog* d, int index, bool checked) {
    d->ctl[static_cast<size_t>(index)].checked = checked;
}

void DlgUser_Select(Dialog* d, int index, int sel) {
    DlgCtl& c = d->ctl[static_cast<size_t>(index)];
    // Stored before the command goes out, so the procedure reads the new selection. The command is
    // sent even if the selection stays the same or becomes -1.
    c.sel = (sel >= 0 && sel < static_cast<int>(c.items.size())) ? sel : -1;
    DlgUser_Command(d, c.def->id);
}

// --- Headless backend ---

void DlgTest_SetDriver(std::function<void(Dialog*)> driver) { dlgs.driver = std::move(driver); }

const char* DlgTest_Caption(Dialog* d) { return d->t->caption; }

void DlgTest_Press(Dialog* d, int id) {
    DlgCtl* c = Find(d, id);
    // Disabled or hidden buttons cannot be pressed; Escape (kIdCancel) always can.
    if (id != kIdCancel && (!c || !c->visible || !c->enabled)) return;
    DlgUser_Command(d, id);
}

void DlgTest_SetScale(Dialog* d, int id, int pos) {
    int i;
    if (Find(d, id, &i)) DlgUser_Scale(d, i, pos);
}

void DlgTest_Check(Dialog* d, int id, bool checked) {
    int i;
    // The index is read only after Find has succeeded and set it.
    if (DlgCtl* c = Find(d, id, &i); c && c->visible && c->enabled) DlgUser_Check(d, i, checked);
}

void DlgTest_Select(Dialog* d, int id, int index) {
    int i;
    if (Find(d, id, &i)) DlgUser_Select(d, i, index);
}

bool DlgTest_Visible(Dialog* d, int id) {
    DlgCtl* c = Find(d, id);
    return c && c->visible;
}

bool DlgTest_Enabled(Dialog* d, int id) {
    DlgCtl* c = Find(d, id);
    return c && c->enabled;
}

std::string DlgTest_Tooltip(Dialog* d, int id) {
    DlgCtl* c = Find(d, id);
    return c ? c->tooltip : std::string();
}

// Refers to the live log, which grows across dialogs until DlgTest_Reset; copy it to keep a
// snapshot.
const std::string& DlgTest_Messages() { return dlgs.messages; }

// Leaves the chosen backend as it is.
void DlgTest_Reset() {
    dlgs.driver = nullptr;
    dlgs.messages.clear();
}
