// SPDX-License-Identifier: GPL-3.0-or-later
// dialog_gtk.cpp -- the GTK 3 dialog backend: the control table laid out as a GTK dialog
// (frames holding grids of caption, control and value, the buttons in GTK's order at the
// bottom), sized by GTK from the desktop's font and scale; a nested main loop makes it modal
#include "platform/dialog_state.h"

#if defined(KYVEL_HAVE_GTK3)
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The GNOME guidelines' spacing, in pixels at scale 1 (GTK multiplies them on HiDPI screens).
constexpr int kBorder = 18;     // around the window's content
constexpr int kGroupGap = 18;   // between frames and between columns of frames
constexpr int kRowGap = 6;      // between the rows of a grid
constexpr int kColumnGap = 12;  // between a caption and its control
constexpr int kFramePad = 12;   // inside a frame
constexpr int kButtonGap = 6;   // between the buttons at the bottom

struct GtkDialogs {
    bool bTried = false;
    bool bOpen = false;
    std::string why;  // why dialogs cannot be shown
};
GtkDialogs gd;

// What the layout made for one control, beside its own widget (kept per dialog).
struct CtlView {
    GtkWidget* value = nullptr;  // scales: the label showing the position
    GtkWidget* frame = nullptr;  // the frame holding the control (nullptr: none)
    int widthChars = 0;          // labels, check boxes and combo boxes: the width in characters
};
struct DialogView {
    std::vector<CtlView> v;
};

// Tabs between words show as one blank.
std::string Shown(const std::string& s) {
    std::string out;
    for (char ch : s)
        if (ch != '\r') out.push_back(ch == '\t' ? ' ' : ch);
    return out;
}

// A '&' in the table marks the next letter as the mnemonic: GTK's '_' (a literal '_' is
// doubled so that it shows).
std::string MnemonicText(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '_') {
            out += "__";
        } else if (*p == '&' && p[1]) {
            out.push_back('_');
        } else if (*p != '\r') {
            out.push_back(*p == '\t' ? ' ' : *p);
        }
    }
    return out;
}

// The text to show for a control: the table's (with its mnemonic) while the procedure has not
// replaced it, else the procedure's text.
std::string ControlText(const DlgCtl& c) {
    std::string plain;
    for (const char* p = c.def->text ? c.def->text : ""; *p; ++p)
        if (*p != '&' || !p[1]) plain.push_back(*p);
    if (c.def->text && c.text == plain) return MnemonicText(c.def->text);
    // A text the procedure set (a path, a name) is shown as it is: no mnemonic in it.
    std::string out;
    for (char ch : Shown(c.text)) {
        if (ch == '_') out.push_back('_');
        out.push_back(ch);
    }
    return out;
}

// Dialog units are a quarter of the font's average character width: a box w units wide holds
// w / 4 characters, at whatever size the desktop's font has.
int CharsOf(int du) { return std::max(4, du / 4); }

std::vector<CtlView>& Views(Dialog* d);

int IndexOf(Dialog* d, GtkWidget* w) {
    for (size_t i = 0; i < d->ctl.size(); ++i)
        if (d->ctl[i].widget == w) return static_cast<int>(i);
    return -1;
}

void OnButton(GtkButton* b, gpointer data) {
    Dialog* d = static_cast<Dialog*>(data);
    const int i = IndexOf(d, GTK_WIDGET(b));
    if (i >= 0 && !d->syncing) DlgUser_Command(d, d->ctl[static_cast<size_t>(i)].def->id);
}

void OnToggled(GtkToggleButton* b, gpointer data) {
    Dialog* d = static_cast<Dialog*>(data);
    const int i = IndexOf(d, GTK_WIDGET(b));
    if (i >= 0 && !d->syncing) DlgUser_Check(d, i, gtk_toggle_button_get_active(b));
}

void ShowValue(Dialog* d, int i) {
    GtkWidget* value = Views(d)[static_cast<size_t>(i)].value;
    if (!value) return;
    gtk_label_set_text(GTK_LABEL(value), DlgScaleText(d->ctl[static_cast<size_t>(i)]).c_str());
}

void OnScale(GtkRange* r, gpointer data) {
    Dialog* d = static_cast<Dialog*>(data);
    const int i = IndexOf(d, GTK_WIDGET(r));
    if (i < 0 || d->syncing) return;
    DlgUser_Scale(d, i, static_cast<int>(gtk_range_get_value(r) + 0.5));
    ShowValue(d, i);
}

// A combo box's tooltip: what it does, then the full text of the entry shown (which may be
// ellipsized in the box).
void ComboTooltip(Dialog* d, int i) {
    DlgCtl& c = d->ctl[static_cast<size_t>(i)];
    std::string tip = c.tooltip;
    if (c.sel >= 0 && c.sel < static_cast<int>(c.items.size())) {
        if (!tip.empty()) tip += "\n\n";
        tip += Shown(c.items[static_cast<size_t>(c.sel)].text);
    }
    gtk_widget_set_tooltip_text(GTK_WIDGET(c.widget), tip.empty() ? nullptr : tip.c_str());
}

void OnCombo(GtkComboBox* cb, gpointer data) {
    Dialog* d = static_cast<Dialog*>(data);
    const int i = IndexOf(d, GTK_WIDGET(cb));
    if (i < 0 || d->syncing) return;
    DlgUser_Select(d, i, gtk_combo_box_get_active(cb));
    if (d->window) ComboTooltip(d, i);
}

GtkWidget* DefaultButton(Dialog* d) {
    for (DlgCtl& c : d->ctl)
        if (c.def->kind == kDlgButton && (c.def->flags & kDlgDefault)) return GTK_WIDGET(c.widget);
    return nullptr;
}

// Escape cancels. Return presses the focused push button, and the default button from any
// other control (a check box or a scale does not take Return for itself).
gboolean OnKey(GtkWidget* win, GdkEventKey* ev, gpointer data) {
    Dialog* d = static_cast<Dialog*>(data);
    if (ev->keyval == GDK_KEY_Escape) {
        DlgUser_Command(d, kIdCancel);
        return TRUE;
    }
    if (ev->keyval == GDK_KEY_Return || ev->keyval == GDK_KEY_KP_Enter || ev->keyval == GDK_KEY_ISO_Enter) {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(win));
        if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
        if (focus && GTK_IS_COMBO_BOX(focus)) return FALSE;  // opens or closes its list
        GtkWidget* def = DefaultButton(d);
        if (def && gtk_widget_is_sensitive(def)) gtk_button_clicked(GTK_BUTTON(def));
        return TRUE;
    }
    return FALSE;
}

// The close box counts as Cancel; the procedure decides whether the dialog ends.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    DlgUser_Command(static_cast<Dialog*>(data), kIdCancel);
    return TRUE;
}

GtkWidget* MakeWidget(Dialog* d, DlgCtl& c, CtlView& view) {
    const DlgControl& def = *c.def;
    GtkWidget* w = nullptr;
    switch (def.kind) {
        case kDlgLabel: {
            w = gtk_label_new(nullptr);
            gtk_label_set_xalign(GTK_LABEL(w), 0.0f);
            gtk_label_set_yalign(GTK_LABEL(w), 0.5f);
            gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
            view.widthChars = CharsOf(def.w);
            gtk_label_set_max_width_chars(GTK_LABEL(w), view.widthChars);
            break;
        }
        case kDlgGroup: w = gtk_frame_new(nullptr); break;
        case kDlgCombo: {
            w = gtk_combo_box_text_new();
            // A long entry is cut with an ellipsis instead of widening the dialog; the
            // tooltip has it in full.
            view.widthChars = CharsOf(def.w);
            GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(w));
            for (GList* l = cells; l; l = l->next)
                if (GTK_IS_CELL_RENDERER_TEXT(l->data))
                    g_object_set(l->data, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", view.widthChars,
                                 "max-width-chars", view.widthChars, nullptr);
            g_list_free(cells);
            g_signal_connect(w, "changed", G_CALLBACK(OnCombo), d);
            break;
        }
        case kDlgScale:
            w = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 1);
            gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);  // shown beside it, see Layout
            gtk_scale_set_digits(GTK_SCALE(w), 0);
            gtk_range_set_round_digits(GTK_RANGE(w), 0);
            gtk_widget_set_hexpand(w, TRUE);
            {
                // As wide as its box's characters in the desktop's font.
                PangoLayout* probe = gtk_widget_create_pango_layout(w, "0");
                int cw = 0, ch = 0;
                pango_layout_get_pixel_size(probe, &cw, &ch);
                g_object_unref(probe);
                gtk_widget_set_size_request(w, std::max(1, cw) * CharsOf(def.w), -1);
            }
            g_signal_connect(w, "value-changed", G_CALLBACK(OnScale), d);
            break;
        case kDlgCheck: {
            w = gtk_check_button_new_with_mnemonic("");
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
            view.widthChars = CharsOf(def.w);
            // A long text (a log file's path) is cut in the middle; the tooltip has it.
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
            gtk_label_set_max_width_chars(GTK_LABEL(label), view.widthChars);
            g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), d);
            break;
        }
        case kDlgButton:
            w = gtk_button_new_with_mnemonic("");
            g_signal_connect(w, "clicked", G_CALLBACK(OnButton), d);
            break;
        case kDlgEdit:
            w = gtk_entry_new();
            gtk_editable_set_editable(GTK_EDITABLE(w), FALSE);
            gtk_entry_set_has_frame(GTK_ENTRY(w), TRUE);
            gtk_entry_set_width_chars(GTK_ENTRY(w), CharsOf(def.w));
            gtk_widget_set_hexpand(w, TRUE);
            break;
        case kDlgTextBox: {
            GtkWidget* text = gtk_text_view_new();
            gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
            gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(text), FALSE);
            gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(text), FALSE);
            gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD);
            gtk_text_view_set_left_margin(GTK_TEXT_VIEW(text), 6);
            gtk_text_view_set_right_margin(GTK_TEXT_VIEW(text), 6);
            // The licence's headings are underlined with hyphens, one per letter.
            gtk_text_view_set_monospace(GTK_TEXT_VIEW(text), TRUE);
            w = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(w), GTK_SHADOW_IN);
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(w), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
            // The box's table size, in lines and characters of the desktop's font.
            PangoLayout* probe = gtk_widget_create_pango_layout(text, "M");
            int cw = 0, ch = 0;
            pango_layout_get_pixel_size(probe, &cw, &ch);
            g_object_unref(probe);
            gtk_widget_set_size_request(w, std::max(1, cw) * def.w / 6, std::max(1, ch) * def.h / 9);
            gtk_widget_set_hexpand(w, TRUE);
            gtk_widget_set_vexpand(w, TRUE);
            gtk_container_add(GTK_CONTAINER(w), text);
            break;
        }
    }
    return w;
}

// The widget that takes the focus for control c (a text box's view, not its scroller).
GtkWidget* FocusWidget(DlgCtl& c) {
    GtkWidget* w = GTK_WIDGET(c.widget);
    if (c.def->kind == kDlgTextBox) return gtk_bin_get_child(GTK_BIN(w));
    return w;
}

bool TakesFocus(const DlgCtl& c) {
    switch (c.def->kind) {
        case kDlgLabel:
        case kDlgGroup: return false;
        default: return c.visible && c.enabled;
    }
}

bool IsActionButton(const DlgControl& c) { return c.id == kIdOk || c.id == kIdCancel; }

// --- Layout: from the table's positions to frames, grids and the button row ---
//
// Each control belongs to the smallest group frame that holds its top-left corner (or to the
// dialog). Push buttons outside the frames go to the row at the bottom. In a frame (or the
// dialog) every scale takes the label on its left as its caption and the labels just above it
// as its end labels; a combo box takes the label just above it as its caption; every other
// control is a row of its own. Rows follow the table's vertical order.

struct Row {
    int y = 0;              // dialog units, for the order
    int main = -1;          // control index
    int caption = -1;       // label shown in the first column
    std::vector<int> ends;  // end labels under a scale, left to right
};

bool Inside(const DlgControl& g, const DlgControl& c) {
    return c.x >= g.x && c.x < g.x + g.w && c.y >= g.y && c.y < g.y + g.h;
}

std::vector<Row> MakeRows(Dialog* d, const std::vector<int>& members) {
    std::vector<bool> used(d->ctl.size(), false);
    std::vector<Row> rows;
    auto def = [&](int i) -> const DlgControl& { return *d->ctl[static_cast<size_t>(i)].def; };
    for (int i : members) {
        const DlgControl& m = def(i);
        if (m.kind != kDlgScale && m.kind != kDlgCombo) continue;
        Row r;
        r.y = m.y;
        r.main = i;
        used[static_cast<size_t>(i)] = true;
        for (int j : members) {
            const DlgControl& l = def(j);
            if (l.kind != kDlgLabel || used[static_cast<size_t>(j)]) continue;
            const bool left =
                m.kind == kDlgScale && l.x + l.w <= m.x + 2 && l.y >= m.y - 12 && l.y <= m.y + m.h;
            const bool above =
                m.kind == kDlgCombo && l.y < m.y && l.y >= m.y - 14 && std::abs(l.x - m.x) <= 8;
            const bool end =
                m.kind == kDlgScale && l.y < m.y && l.y >= m.y - 12 && l.x >= m.x - 8 && l.x <= m.x + m.w;
            if ((left || above) && r.caption < 0) {
                r.caption = j;
                used[static_cast<size_t>(j)] = true;
            } else if (end) {
                r.ends.push_back(j);
                used[static_cast<size_t>(j)] = true;
            }
        }
        std::sort(r.ends.begin(), r.ends.end(), [&](int a, int b) { return def(a).x < def(b).x; });
        rows.push_back(r);
    }
    for (int i : members) {
        if (used[static_cast<size_t>(i)]) continue;
        Row r;
        r.y = def(i).y;
        r.main = i;
        rows.push_back(r);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.y < b.y; });
    return rows;
}

// Tab follows the table's order, as the controls are listed.
void FocusChain(GtkWidget* container, const std::vector<GtkWidget*>& widgets) {
    GList* chain = nullptr;
    for (GtkWidget* w : widgets) chain = g_list_append(chain, w);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(container), chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(chain);
}

// A grid of rows: caption, control (a scale over its end labels), value.
GtkWidget* MakeGrid(Dialog* d, const std::vector<int>& members, GtkWidget* frame) {
    std::vector<CtlView>& views = Views(d);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), kRowGap);
    gtk_grid_set_column_spacing(GTK_GRID(grid), kColumnGap);
    std::vector<GtkWidget*> chain;
    const std::vector<Row> rows = MakeRows(d, members);
    // The value column exists only in grids with scales (an empty column that controls span
    // would take a share of their widths).
    bool scales = false;
    for (const Row& r : rows) scales = scales || d->ctl[static_cast<size_t>(r.main)].def->kind == kDlgScale;
    const int across = scales ? 3 : 2;
    int y = 0;
    for (const Row& r : rows) {
        DlgCtl& m = d->ctl[static_cast<size_t>(r.main)];
        GtkWidget* w = GTK_WIDGET(m.widget);
        views[static_cast<size_t>(r.main)].frame = frame;
        if (m.def->kind != kDlgLabel) chain.push_back(w);
        GtkWidget* cell = w;
        if (m.def->kind == kDlgScale) {
            // The scale over its end labels, left, middle and right.
            cell = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_box_pack_start(GTK_BOX(cell), w, FALSE, FALSE, 0);
            if (!r.ends.empty()) {
                GtkWidget* ends = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kRowGap);
                for (size_t k = 0; k < r.ends.size(); ++k) {
                    DlgCtl& e = d->ctl[static_cast<size_t>(r.ends[k])];
                    GtkWidget* lw = GTK_WIDGET(e.widget);
                    views[static_cast<size_t>(r.ends[k])].frame = frame;
                    gtk_label_set_line_wrap(GTK_LABEL(lw), FALSE);
                    gtk_style_context_add_class(gtk_widget_get_style_context(lw), "dim-label");
                    const bool first = k == 0, last = k + 1 == r.ends.size() && k > 0;
                    gtk_label_set_xalign(GTK_LABEL(lw), first ? 0.0f : last ? 1.0f : 0.5f);
                    gtk_box_pack_start(GTK_BOX(ends), lw, TRUE, TRUE, 0);
                }
                gtk_box_pack_start(GTK_BOX(cell), ends, FALSE, FALSE, 0);
            }
            GtkWidget* value = gtk_label_new("");
            gtk_label_set_width_chars(GTK_LABEL(value), 6);
            gtk_label_set_xalign(GTK_LABEL(value), 1.0f);
            gtk_widget_set_valign(value, GTK_ALIGN_START);
            views[static_cast<size_t>(r.main)].value = value;
            gtk_grid_attach(GTK_GRID(grid), value, 2, y, 1, 1);
        }
        if (r.caption >= 0) {
            DlgCtl& c = d->ctl[static_cast<size_t>(r.caption)];
            GtkWidget* cw = GTK_WIDGET(c.widget);
            views[static_cast<size_t>(r.caption)].frame = frame;
            gtk_widget_set_valign(cw, m.def->kind == kDlgScale ? GTK_ALIGN_START : GTK_ALIGN_CENTER);
            gtk_label_set_mnemonic_widget(GTK_LABEL(cw), w);
            gtk_grid_attach(GTK_GRID(grid), cw, 0, y, 1, 1);
            gtk_grid_attach(GTK_GRID(grid), cell, 1, y, m.def->kind == kDlgScale ? 1 : across - 1, 1);
        } else {
            if (m.def->kind == kDlgButton) gtk_widget_set_halign(w, GTK_ALIGN_START);
            gtk_grid_attach(GTK_GRID(grid), cell, 0, y, m.def->kind == kDlgScale ? 2 : across, 1);
        }
        if (m.def->kind == kDlgCombo) gtk_widget_set_hexpand(w, TRUE);
        ++y;
    }
    FocusChain(grid, chain);
    return grid;
}

void Layout(Dialog* d, GtkWidget* win) {
    const size_t n = d->ctl.size();
    std::vector<int> groups;
    for (size_t i = 0; i < n; ++i)
        if (d->ctl[i].def->kind == kDlgGroup) groups.push_back(static_cast<int>(i));
    // The owner of each control: the smallest frame holding it, -1 the dialog, -2 the buttons.
    std::vector<int> owner(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const DlgControl& c = *d->ctl[i].def;
        if (c.kind == kDlgGroup) continue;
        long best = -1;
        for (int g : groups) {
            const DlgControl& fr = *d->ctl[static_cast<size_t>(g)].def;
            const long area = static_cast<long>(fr.w) * fr.h;
            if (Inside(fr, c) && (owner[i] < 0 || area < best)) owner[i] = g, best = area;
        }
        if (owner[i] < 0 && c.kind == kDlgButton) owner[i] = -2;
    }
    auto members = [&](int who) {
        std::vector<int> m;
        for (size_t i = 0; i < n; ++i)
            if (owner[i] == who && d->ctl[i].def->kind != kDlgGroup) m.push_back(static_cast<int>(i));
        return m;
    };

    GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, kGroupGap);
    gtk_container_set_border_width(GTK_CONTAINER(outer), kBorder);
    gtk_container_add(GTK_CONTAINER(win), outer);

    // Frames side by side in columns (frames whose spans across overlap share a column).
    std::vector<GtkWidget*> columnBoxes;
    std::vector<std::pair<int, int>> spans;  // dialog units across of each column
    GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kGroupGap);
    std::vector<int> order = groups;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const DlgControl &ga = *d->ctl[static_cast<size_t>(a)].def, &gb = *d->ctl[static_cast<size_t>(b)].def;
        return ga.x != gb.x ? ga.x < gb.x : ga.y < gb.y;
    });
    for (int g : order) {
        const DlgControl& fr = *d->ctl[static_cast<size_t>(g)].def;
        size_t col = 0;
        while (col < spans.size() && !(fr.x < spans[col].second && fr.x + fr.w > spans[col].first)) ++col;
        if (col == spans.size()) {
            spans.emplace_back(fr.x, fr.x + fr.w);
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, kGroupGap);
            gtk_box_pack_start(GTK_BOX(columns), box, TRUE, TRUE, 0);
            columnBoxes.push_back(box);
        }
        GtkWidget* frame = GTK_WIDGET(d->ctl[static_cast<size_t>(g)].widget);
        GtkWidget* grid = MakeGrid(d, members(g), frame);
        gtk_container_set_border_width(GTK_CONTAINER(grid), kFramePad);
        gtk_container_add(GTK_CONTAINER(frame), grid);
        gtk_box_pack_start(GTK_BOX(columnBoxes[col]), frame, FALSE, FALSE, 0);
    }
    const std::vector<int> loose = members(-1);
    if (!groups.empty()) {
        gtk_box_pack_start(GTK_BOX(outer), columns, TRUE, TRUE, 0);
        if (!loose.empty())
            gtk_box_pack_start(GTK_BOX(columnBoxes.back()), MakeGrid(d, loose, nullptr), FALSE, FALSE, 0);
    } else {
        g_object_ref_sink(columns);
        g_object_unref(columns);
        gtk_box_pack_start(GTK_BOX(outer), MakeGrid(d, loose, nullptr), TRUE, TRUE, 0);
    }

    // The buttons: the others at the start, then Cancel and OK at the end, OK last (GTK's
    // order); Tab still follows the table.
    GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kButtonGap);
    std::vector<GtkWidget*> chain;
    const std::vector<int> buttons = members(-2);
    for (int i : buttons) {
        DlgCtl& c = d->ctl[static_cast<size_t>(i)];
        GtkWidget* w = GTK_WIDGET(c.widget);
        chain.push_back(w);
        if (!IsActionButton(*c.def)) gtk_box_pack_start(GTK_BOX(actions), w, FALSE, FALSE, 0);
    }
    for (int id : {kIdOk, kIdCancel})
        for (int i : buttons)
            if (d->ctl[static_cast<size_t>(i)].def->id == id)
                gtk_box_pack_end(GTK_BOX(actions), GTK_WIDGET(d->ctl[static_cast<size_t>(i)].widget), FALSE,
                                 FALSE, 0);
    // OK and Cancel of one width, as GTK's dialogs have them.
    GtkSizeGroup* same = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    for (int i : buttons) gtk_size_group_add_widget(same, GTK_WIDGET(d->ctl[static_cast<size_t>(i)].widget));
    g_object_unref(same);
    FocusChain(actions, chain);
    if (!buttons.empty()) gtk_box_pack_end(GTK_BOX(outer), actions, FALSE, FALSE, 0);
}

// The test hook: with KYVEL_DIALOG_LAYOUT naming a file, each dialog shown appends the window's
// size and every control's allocation there (window coordinates, pixels), with its frame's:
//   dialog <caption> <width> <height>
//   control <id> <kind> <visible> <x> <y> <w> <h> frame <x> <y> <w> <h> [<selected entry>]
// (frame: -1s when none; the selected entry's text for combo boxes)
void WriteLayout(Dialog* d) {
    const char* path = std::getenv("KYVEL_DIALOG_LAYOUT");
    if (!path || !*path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    GtkWidget* win = GTK_WIDGET(d->window);
    const int ww = gtk_widget_get_allocated_width(win), wh = gtk_widget_get_allocated_height(win);
    std::fprintf(f, "dialog \"%s\" %d %d\n", d->t->caption, ww, wh);
    auto rect = [&](GtkWidget* w, int* r) {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(w, win, 0, 0, &x, &y);
        r[0] = x, r[1] = y;
        r[2] = gtk_widget_get_allocated_width(w), r[3] = gtk_widget_get_allocated_height(w);
    };
    std::vector<CtlView>& views = Views(d);
    for (size_t i = 0; i < d->ctl.size(); ++i) {
        DlgCtl& c = d->ctl[i];
        GtkWidget* w = GTK_WIDGET(c.widget);
        int r[4] = {0, 0, 0, 0}, fr[4] = {-1, -1, -1, -1};
        const bool shown = gtk_widget_is_visible(w) && gtk_widget_get_mapped(w);
        if (shown) rect(w, r);
        if (views[i].frame) rect(views[i].frame, fr);
        std::string sel;
        if (c.def->kind == kDlgCombo && c.sel >= 0 && c.sel < static_cast<int>(c.items.size()))
            sel = " " + Shown(c.items[static_cast<size_t>(c.sel)].text);
        std::fprintf(f, "control %d %d %d %d %d %d %d frame %d %d %d %d%s\n", c.def->id,
                     static_cast<int>(c.def->kind), shown ? 1 : 0, r[0], r[1], r[2], r[3], fr[0], fr[1],
                     fr[2], fr[3], sel.c_str());
        if (shown && views[i].value) {
            rect(views[i].value, r);
            std::fprintf(f, "value %d %d %d %d %d frame %d %d %d %d\n", c.def->id, r[0], r[1], r[2], r[3],
                         fr[0], fr[1], fr[2], fr[3]);
        }
    }
    std::fclose(f);
}

std::vector<CtlView>& Views(Dialog* d) {
    if (!d->view) {
        DialogView* v = new DialogView;
        v->v.resize(d->ctl.size());
        d->view = v;
    }
    return static_cast<DialogView*>(d->view)->v;
}

void DropViews(Dialog* d) {
    delete static_cast<DialogView*>(d->view);
    d->view = nullptr;
}

}  // namespace

bool Gtk_DlgOpen(std::string* why) {
    if (!gd.bTried) {
        gd.bTried = true;
        const char* x = std::getenv("DISPLAY");
        const char* wl = std::getenv("WAYLAND_DISPLAY");
        if ((!x || !*x) && (!wl || !*wl)) {
            gd.why =
                "no display to show the settings dialogs on (neither DISPLAY nor "
                "WAYLAND_DISPLAY is set); run kyvel from a desktop session";
        } else if (!gtk_init_check(nullptr, nullptr)) {
            gd.why = std::string("cannot open the display ") + (x && *x ? x : wl) +
                     " for the settings dialogs; run kyvel from a desktop session";
        } else {
            gd.bOpen = true;
        }
    }
    if (!gd.bOpen && why) *why = gd.why;
    return gd.bOpen;
}

void Gtk_DlgCreate(Dialog* d) {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    d->window = win;
    gtk_window_set_title(GTK_WINDOW(win), d->t->caption);
    gtk_window_set_modal(GTK_WINDOW(win), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_DIALOG);
    if (d->owner && d->owner->window) {
        gtk_window_set_transient_for(GTK_WINDOW(win), GTK_WINDOW(d->owner->window));
        gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    }
    g_signal_connect(win, "key-press-event", G_CALLBACK(OnKey), d);
    g_signal_connect(win, "delete-event", G_CALLBACK(OnDelete), d);

    std::vector<CtlView>& views = Views(d);
    for (size_t i = 0; i < d->ctl.size(); ++i) d->ctl[i].widget = MakeWidget(d, d->ctl[i], views[i]);
    Layout(d, win);
    for (DlgCtl& c : d->ctl) {
        if (c.def->kind != kDlgButton || !(c.def->flags & kDlgDefault)) continue;
        GtkWidget* w = GTK_WIDGET(c.widget);
        gtk_widget_set_can_default(w, TRUE);
        gtk_window_set_default(GTK_WINDOW(win), w);
        // The affirmative default is GTK's suggested action; a default Cancel is only marked
        // as the default (the ring Return presses).
        if (c.def->id == kIdOk)
            gtk_style_context_add_class(gtk_widget_get_style_context(w), "suggested-action");
    }
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(win)));
    for (size_t i = 0; i < d->ctl.size(); ++i) Gtk_DlgSync(d, static_cast<int>(i));
}

void Gtk_DlgSync(Dialog* d, int index) {
    DlgCtl& c = d->ctl[static_cast<size_t>(index)];
    GtkWidget* w = GTK_WIDGET(c.widget);
    if (!w) return;
    const CtlView& view = Views(d)[static_cast<size_t>(index)];
    d->syncing = true;
    std::string tip = c.tooltip;
    switch (c.def->kind) {
        case kDlgLabel: {
            const std::string text = ControlText(c);
            gtk_label_set_text_with_mnemonic(GTK_LABEL(w), text.c_str());
            // A short label stays on one line (its own line breaks kept); a long one wraps at
            // its box's width, which it always takes, so that its text never sizes the dialog.
            const bool wraps = static_cast<int>(Shown(c.text).size()) > view.widthChars;
            gtk_label_set_line_wrap(GTK_LABEL(w), wraps);
            gtk_label_set_width_chars(GTK_LABEL(w), wraps ? view.widthChars : -1);
            break;
        }
        case kDlgGroup: {
            const std::string text = Shown(c.text);
            GtkWidget* label = gtk_frame_get_label_widget(GTK_FRAME(w));
            if (!label) {
                label = gtk_label_new(nullptr);
                gtk_frame_set_label_widget(GTK_FRAME(w), label);
                gtk_widget_show(label);
            }
            gchar* markup = g_markup_printf_escaped("<b>%s</b>", text.c_str());
            gtk_label_set_markup(GTK_LABEL(label), markup);
            g_free(markup);
            break;
        }
        case kDlgCheck: {
            gtk_button_set_label(GTK_BUTTON(w), ControlText(c).c_str());
            gtk_button_set_use_underline(GTK_BUTTON(w), TRUE);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c.checked);
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
            if (GTK_IS_LABEL(label)) {
                gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
                gtk_label_set_max_width_chars(GTK_LABEL(label), view.widthChars);
            }
            // Cut short in the box: the tooltip gives the whole text first.
            if (static_cast<int>(Shown(c.text).size()) > view.widthChars)
                tip = Shown(c.text) + (tip.empty() ? "" : "\n\n" + tip);
            break;
        }
        case kDlgButton:
            gtk_button_set_label(GTK_BUTTON(w), ControlText(c).c_str());
            gtk_button_set_use_underline(GTK_BUTTON(w), TRUE);
            break;
        case kDlgScale: {
            // A page is a fifth of the range, as trackbars step with Page Up and Page Down.
            const int page = std::max(1, (c.max - c.min) / 5);
            gtk_range_set_range(GTK_RANGE(w), c.min, c.max > c.min ? c.max : c.min + 1e-9);
            gtk_range_set_increments(GTK_RANGE(w), 1, page);
            gtk_range_set_value(GTK_RANGE(w), c.pos);
            ShowValue(d, index);
            if (view.value) {
                gtk_widget_set_visible(view.value, c.visible);
                gtk_widget_set_sensitive(view.value, c.enabled);
            }
            break;
        }
        case kDlgCombo: {
            GtkComboBoxText* cb = GTK_COMBO_BOX_TEXT(w);
            gtk_combo_box_text_remove_all(cb);
            for (const DlgItem& it : c.items) gtk_combo_box_text_append_text(cb, Shown(it.text).c_str());
            gtk_combo_box_set_active(GTK_COMBO_BOX(w), c.sel);
            break;
        }
        case kDlgEdit: gtk_entry_set_text(GTK_ENTRY(w), c.text.c_str()); break;
        case kDlgTextBox: {
            GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(FocusWidget(c)));
            gtk_text_buffer_set_text(buf, c.text.c_str(), -1);
            break;
        }
    }
    gtk_widget_set_visible(w, c.visible);
    gtk_widget_set_sensitive(w, c.enabled);
    if (c.def->kind == kDlgCombo)
        ComboTooltip(d, index);
    else
        gtk_widget_set_tooltip_text(w, tip.empty() ? nullptr : tip.c_str());
    d->syncing = false;
}

void Gtk_DlgRun(Dialog* d) {
    GtkWidget* win = GTK_WIDGET(d->window);
    gtk_widget_show(win);
    // The first control that takes the focus has it, as the table lists them.
    for (DlgCtl& c : d->ctl) {
        if (TakesFocus(c)) {
            gtk_widget_grab_focus(FocusWidget(c));
            break;
        }
    }
    if (std::getenv("KYVEL_DIALOG_LAYOUT")) {
        // Laid out and drawn before the allocations are read.
        for (int i = 0; i < 50 && !gtk_widget_get_mapped(win); ++i) {
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            g_usleep(10000);
        }
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        WriteLayout(d);
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    d->loop = loop;
    if (!d->ended) g_main_loop_run(loop);
    d->loop = nullptr;
    g_main_loop_unref(loop);
}

void Gtk_DlgEnd(Dialog* d) {
    if (d->loop) g_main_loop_quit(static_cast<GMainLoop*>(d->loop));
}

void Gtk_DlgDestroy(Dialog* d) {
    if (!d->window) return;
    gtk_widget_destroy(GTK_WIDGET(d->window));
    d->window = nullptr;
    for (DlgCtl& c : d->ctl) c.widget = nullptr;
    DropViews(d);
    // Let the window go from the screen before the caller goes on.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void Gtk_DlgMessage(Dialog* d, const char* text, const char* caption) {
    GtkWindow* parent = d && d->window ? GTK_WINDOW(d->window) : nullptr;
    GtkWidget* box =
        gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
    gtk_window_set_title(GTK_WINDOW(box), caption);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

#else  // built without GTK 3: no dialogs can be shown

bool Gtk_DlgOpen(std::string* why) {
    if (why) *why = "this build of kyvel has no settings dialogs (it was built without GTK 3)";
    return false;
}
void Gtk_DlgCreate(Dialog*) {}
void Gtk_DlgRun(Dialog*) {}
void Gtk_DlgDestroy(Dialog*) {}
void Gtk_DlgSync(Dialog*, int) {}
void Gtk_DlgEnd(Dialog*) {}
void Gtk_DlgMessage(Dialog*, const char*, const char*) {}

#endif
