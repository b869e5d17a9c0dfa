// SPDX-License-Identifier: GPL-3.0-or-later
// dialog_gtk.cpp -- the GTK 3 dialog backend: each control of the table becomes a widget at
// its place in a fixed layout, scaled from dialog units; a nested main loop makes it modal
#include "platform/dialog_state.h"

#if defined(KYVEL_HAVE_GTK3)
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Pixels per dialog unit. Dialog units were made for an 8-point font; these suit GTK's
// default theme with the 9-point font set below.
constexpr double kPxX = 1.9;
constexpr double kPxY = 2.0;
// A combo box's table height includes its drop-down list; the closed box is this tall.
constexpr int kComboRows = 14;

struct GtkDialogs {
    bool bTried = false;
    bool bOpen = false;
    std::string why;  // why dialogs cannot be shown
};
GtkDialogs gd;

int PxX(int du) { return static_cast<int>(du * kPxX + 0.5); }
int PxY(int du) { return static_cast<int>(du * kPxY + 0.5); }

// Tabs between words show as one blank; a mnemonic '&' becomes GTK's '_' (and a literal '_'
// is doubled so that it shows).
std::string Shown(const std::string& s) {
    std::string out;
    for (char ch : s)
        if (ch != '\r') out.push_back(ch == '\t' ? ' ' : ch);
    return out;
}
std::string MnemonicText(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '_') {
            out += "__";
        } else if (*p == '&' && p[1]) {
            out.push_back('_');
        } else {
            out.push_back(*p == '\t' ? ' ' : *p);
        }
    }
    return out;
}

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

void OnScale(GtkRange* r, gpointer data) {
    Dialog* d = static_cast<Dialog*>(data);
    const int i = IndexOf(d, GTK_WIDGET(r));
    if (i >= 0 && !d->syncing) DlgUser_Scale(d, i, static_cast<int>(gtk_range_get_value(r) + 0.5));
}

void OnCombo(GtkComboBox* c, gpointer data) {
    Dialog* d = static_cast<Dialog*>(data);
    const int i = IndexOf(d, GTK_WIDGET(c));
    if (i >= 0 && !d->syncing) DlgUser_Select(d, i, gtk_combo_box_get_active(c));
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
    if (ev->keyval == GDK_KEY_Return || ev->keyval == GDK_KEY_KP_Enter ||
        ev->keyval == GDK_KEY_ISO_Enter) {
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

void ApplyStyle() {
    static bool done = false;
    if (done) return;
    done = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    ".kyvel-dialog { font-size: 9pt; }\n"
                                    ".kyvel-dialog button { padding: 0 6px; min-height: 0; }\n"
                                    ".kyvel-dialog combobox button { padding: 0 4px; }\n"
                                    ".kyvel-dialog entry { min-height: 0; padding: 0 4px; }\n"
                                    ".kyvel-dialog scale { padding: 0; }\n",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

GtkWidget* MakeWidget(Dialog* d, DlgCtl& c) {
    const DlgControl& def = *c.def;
    GtkWidget* w = nullptr;
    switch (def.kind) {
        case kDlgLabel: {
            w = gtk_label_new(Shown(c.text).c_str());
            gtk_label_set_xalign(GTK_LABEL(w), 0.0f);
            gtk_label_set_yalign(GTK_LABEL(w), 0.0f);
            gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
            break;
        }
        case kDlgGroup:
            w = gtk_frame_new(Shown(c.text).c_str());
            break;
        case kDlgCombo:
            w = gtk_combo_box_text_new();
            g_signal_connect(w, "changed", G_CALLBACK(OnCombo), d);
            break;
        case kDlgScale:
            w = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 1);
            gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
            gtk_scale_set_digits(GTK_SCALE(w), 0);
            gtk_range_set_round_digits(GTK_RANGE(w), 0);
            g_signal_connect(w, "value-changed", G_CALLBACK(OnScale), d);
            break;
        case kDlgCheck:
            w = gtk_check_button_new_with_label(Shown(c.text).c_str());
            g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), d);
            break;
        case kDlgButton:
            w = gtk_button_new_with_mnemonic(MnemonicText(def.text).c_str());
            g_signal_connect(w, "clicked", G_CALLBACK(OnButton), d);
            break;
        case kDlgEdit:
            w = gtk_entry_new();
            gtk_editable_set_editable(GTK_EDITABLE(w), FALSE);
            gtk_entry_set_has_frame(GTK_ENTRY(w), TRUE);
            gtk_entry_set_text(GTK_ENTRY(w), c.text.c_str());
            gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
            break;
        case kDlgTextBox: {
            GtkWidget* view = gtk_text_view_new();
            gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
            gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
            gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(view), FALSE);
            gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
            gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 4);
            gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
            w = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(w), GTK_SHADOW_IN);
            gtk_container_add(GTK_CONTAINER(w), view);
            break;
        }
    }
    const int h = def.kind == kDlgCombo ? std::min(def.h, kComboRows) : def.h;
    gtk_widget_set_size_request(w, PxX(def.w), PxY(h));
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

}  // namespace

bool Gtk_DlgOpen(std::string* why) {
    if (!gd.bTried) {
        gd.bTried = true;
        const char* x = std::getenv("DISPLAY");
        const char* wl = std::getenv("WAYLAND_DISPLAY");
        if ((!x || !*x) && (!wl || !*wl)) {
            gd.why = "no display to show the settings dialogs on (neither DISPLAY nor "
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
    ApplyStyle();
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    d->window = win;
    gtk_style_context_add_class(gtk_widget_get_style_context(win), "kyvel-dialog");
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

    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, PxX(d->t->w), PxY(d->t->h));
    gtk_container_add(GTK_CONTAINER(win), fixed);
    // Group frames first, so they are drawn behind the controls they hold.
    GList* chain = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        for (DlgCtl& c : d->ctl) {
            if ((c.def->kind == kDlgGroup) != (pass == 0)) continue;
            GtkWidget* w = MakeWidget(d, c);
            c.widget = w;
            gtk_fixed_put(GTK_FIXED(fixed), w, PxX(c.def->x), PxY(c.def->y));
            if (c.def->kind == kDlgButton && (c.def->flags & kDlgDefault)) {
                gtk_widget_set_can_default(w, TRUE);
                gtk_window_set_default(GTK_WINDOW(win), w);
            }
        }
    }
    // Tab follows the table's order, as the controls are listed.
    for (DlgCtl& c : d->ctl)
        if (c.def->kind != kDlgLabel && c.def->kind != kDlgGroup)
            chain = g_list_append(chain, c.widget);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(fixed), chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(chain);
    gtk_widget_show_all(fixed);
    // Wrapping labels break their lines at the width of their box: the fixed layout asks for
    // their height without giving a width, so the width is given to them in characters (the
    // label's unit, measured once on ten of them).
    for (DlgCtl& c : d->ctl) {
        if (c.def->kind != kDlgLabel) continue;
        GtkLabel* label = GTK_LABEL(c.widget);
        gtk_label_set_width_chars(label, 10);
        gtk_label_set_max_width_chars(label, 10);
        int minW = 0, natW = 0;
        gtk_widget_get_preferred_width(GTK_WIDGET(label), &minW, &natW);
        const int chars = std::max(1, PxX(c.def->w) * 10 / std::max(10, minW));
        gtk_label_set_width_chars(label, chars);
        gtk_label_set_max_width_chars(label, chars);
    }
    for (size_t i = 0; i < d->ctl.size(); ++i) Gtk_DlgSync(d, static_cast<int>(i));
}

void Gtk_DlgSync(Dialog* d, int index) {
    DlgCtl& c = d->ctl[static_cast<size_t>(index)];
    GtkWidget* w = GTK_WIDGET(c.widget);
    if (!w) return;
    d->syncing = true;
    switch (c.def->kind) {
        case kDlgLabel: gtk_label_set_text(GTK_LABEL(w), Shown(c.text).c_str()); break;
        case kDlgGroup: gtk_frame_set_label(GTK_FRAME(w), Shown(c.text).c_str()); break;
        case kDlgCheck: {
            gtk_button_set_label(GTK_BUTTON(w), Shown(c.text).c_str());
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c.checked);
            break;
        }
        case kDlgButton: {
            // The table's text keeps its mnemonic while the procedure has not replaced it.
            std::string plain;
            for (const char* p = c.def->text ? c.def->text : ""; *p; ++p)
                if (*p != '&' || !p[1]) plain.push_back(*p);
            const std::string& text = c.text == plain && c.def->text ? c.def->text : c.text;
            gtk_button_set_label(GTK_BUTTON(w), MnemonicText(text.c_str()).c_str());
            break;
        }
        case kDlgScale: {
            // A page is a fifth of the range, as trackbars step with Page Up and Page Down.
            const int page = std::max(1, (c.max - c.min) / 5);
            gtk_range_set_range(GTK_RANGE(w), c.min, c.max > c.min ? c.max : c.min + 1e-9);
            gtk_range_set_increments(GTK_RANGE(w), 1, page);
            gtk_range_set_value(GTK_RANGE(w), c.pos);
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
    gtk_widget_set_tooltip_text(w, c.tooltip.empty() ? nullptr : c.tooltip.c_str());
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
    // Let the window go from the screen before the caller goes on.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void Gtk_DlgMessage(Dialog* d, const char* text, const char* caption) {
    GtkWindow* parent = d && d->window ? GTK_WINDOW(d->window) : nullptr;
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "%s", text);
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
