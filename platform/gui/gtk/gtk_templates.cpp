// The GTK back end's dialogs from templates: modal dialogs run in a loop of their own, and the
// strip across a main window; their controls at the places the template gives in dialog units.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gui/gtk/gtk_internal.h"

namespace {

// One dialog unit in pixels, across and down, for the template's font: a quarter of the average
// width of the Latin letters and an eighth of the line height, as the templates were laid out.
struct Units {
    // Kept as fractions so that rounding happens once per coordinate, in px, rather than adding up
    // across a row of controls.
    double x, y;
};

// Measures in a layout made from the widget, with a font built from the template's name and size,
// or Sans and 8 where these are missing.
Units units_for(GtkWidget *widget, const GuiDialogTemplate *t)
{
    char spec[256];
    snprintf(spec, sizeof spec, "%s %d", t->font && *t->font ? t->font : "Sans", t->font_size > 0 ? t->font_size : 8);
    PangoFontDescription *font = pango_font_description_from_string(spec);
    PangoLayout *layout = gtk_widget_create_pango_layout(widget, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    pango_layout_set_font_description(layout, font);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    pango_font_description_free(font);
    return Units{std::max(1, (width / 26 + 1) / 2) / 4.0, std::max(1, height) / 8.0};
}

// Rounds to the nearest pixel for the non-negative values of a template: 50 units at 1.75 are
// 87.5, which becomes 88.
int px(double units_per, int units)
{
    return int(units * units_per + 0.5);
}

// "&" marks a mnemonic, "&&" is an "&"; GTK's "_" must then be doubled.
std::string mnemonic_text(const char *text)
{
    // "Save && &Exit_now" comes out as "Save & _Exit__now": the pair is taken whole by the extra
    // step of p, so its second "&" cannot start a mnemonic. Null gives an empty string.
    std::string out;
    for (const char *p = text ? text : ""; *p; p++) {
        if (*p == '&') {
            if (p[1] == '&') {
                out += '&';
                p++;
            } else {
                out += '_';
            }
        } else if (*p == '_') {
            out += "__";
        } else {
            out += *p;
        }
    }
    return out;
}

// For labels, which are created without mnemonics: a single "&" is dropped and a pair leaves one,
// so "&Find" becomes "Find" and "A && B" becomes "A & B".
std::string plain_text(const char *text)
{
    std::string out;
    for (const char *p = text ? text : ""; *p; p++) {
        if (*p == '&' && p[1] != '&')
            continue;
        if (*p == '&')
            p++;
        out += *p;
    }
    return out;
}

// Passes on the control id that add_controls stored on the button. Once the dialog has ended,
// further clicks are swallowed, so the procedure gets no command after its own gui_dialog_end.
void on_button(GtkButton *button, gpointer data)
{
    auto *d = static_cast<GuiDialog *>(data);
    const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "lumora-control"));
    if (d->proc && !d->ended)
        d->proc(d, GUI_DIALOG_COMMAND, id, d->data);
}

gboolean on_dialog_key(GtkWidget *, GdkEventKey *e, gpointer data)
{
    auto *d = static_cast<GuiDialog *>(data);
    // Other keys go on to GTK's own handler, which does the typing, the mnemonics and Enter for
    // the default button.
    if (e->keyval != GDK_KEY_Escape)
        return FALSE;
    // Escape sends the same command id, 2, as closing the window does. It ends nothing by itself:
    // the dialog stays until the procedure calls gui_dialog_end.
    if (d->proc && !d->ended)
        d->proc(d, GUI_DIALOG_COMMAND, 2, d->data);
    return TRUE;
}

gboolean on_dialog_delete(GtkWidget *, GdkEvent *, gpointer data)
{
    auto *d = static_cast<GuiDialog *>(data);
    if (d->proc && !d->ended)
        d->proc(d, GUI_DIALOG_COMMAND, 2, d->data);
    // TRUE keeps GTK from destroying the window here; gui_dialog_run still needs it and destroys
    // it after its loop has stopped.
    return TRUE;
}

// Every control of the template on a GtkFixed; hidden ones stay hidden when their parent is
// shown.
void add_controls(GuiDialog *d, const GuiDialogTemplate *t, Units u)
{
    // Radio buttons that follow each other in the template share a group, and any other kind of
    // control ends it: radio, radio, label, radio makes a group of two and a group of one.
    GSList *group = nullptr;
    GtkWidget *first_edit = nullptr;
    for (int i = 0; i < t->count; i++) {
        const GuiControl &c = t->controls[i];
        GtkWidget *widget = nullptr;
        switch (c.kind) {
        case GUI_CONTROL_EDIT:
            widget = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(widget), c.text ? c.text : "");
            // Enter in the field presses the dialog's default button.
            gtk_entry_set_activates_default(GTK_ENTRY(widget), TRUE);
            if (!first_edit)
                first_edit = widget;
            break;
        case GUI_CONTROL_CHECK:
            widget = gtk_check_button_new_with_mnemonic(mnemonic_text(c.text).c_str());
            break;
        case GUI_CONTROL_RADIO:
            widget = gtk_radio_button_new_with_mnemonic(group, mnemonic_text(c.text).c_str());
            // The list head changes as buttons join, so it is read again after each one before the
            // next is added.
            group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(widget));
            break;
        case GUI_CONTROL_BUTTON:
        case GUI_CONTROL_DEFAULT_BUTTON:
            widget = gtk_button_new_with_mnemonic(mnemonic_text(c.text).c_str());
            g_object_set_data(G_OBJECT(widget), "lumora-control", GINT_TO_POINTER(c.id));
            g_signal_connect(widget, "clicked", G_CALLBACK(on_button), d);
            // A strip has no toplevel of its own, so its default button is an ordinary one. The
            // widget must be able to be the default before the window accepts it as such.
            if (c.kind == GUI_CONTROL_DEFAULT_BUTTON && d->toplevel) {
                gtk_widget_set_can_default(widget, TRUE);
                gtk_window_set_default(GTK_WINDOW(d->toplevel), widget);
            }
            break;
        default:
            widget = gtk_label_new(plain_text(c.text).c_str());
            gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
            gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_END);
            break;
        }
        if (c.kind != GUI_CONTROL_RADIO)
            group = nullptr;
        // A provider added to a style context works on that widget alone, not on its children, so
        // the button and entry rules must be added to each control.
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(d->font),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        gtk_widget_set_size_request(widget, std::max(1, px(u.x, c.w)), std::max(1, px(u.y, c.h)));
        gtk_fixed_put(GTK_FIXED(d->fixed), widget, px(u.x, c.x), px(u.y, c.y));
        gtk_widget_set_no_show_all(widget, TRUE);
        if (!c.hidden)
            gtk_widget_show(widget);
        // The colour provider stays null until gui_dialog_set_text_color first needs one.
        d->controls.push_back(GtkDialogControl{c.kind, c.id, widget, nullptr});
    }
    d->first_edit = first_edit;
}

// top: the dialog's own window, or for a strip the window it lies in (the default button needs
// the former, the fonts are measured in either).
GuiDialog *dialog_new(const GuiDialogTemplate *t, bool strip, GuiWindow *owner, GtkWidget *top)
{
    auto *d = new GuiDialog{};
    d->strip = strip;
    d->owner = owner;
    // The null toplevel marks a strip for add_controls; toplevel, fixed and font must all be set
    // before that call, which reads them.
    d->toplevel = strip ? nullptr : top;
    d->fixed = gtk_fixed_new();
    const Units u = units_for(top, t);
    d->frame = GuiRect{0, 0, px(u.x, t->width), px(u.y, t->height)};
    d->font = gtk_css_provider_new();
    // The theme's padding would make buttons and fields taller than the rows of the template.
    char css[512];
    snprintf(css, sizeof css,
             "* { font-family: \"%s\"; font-size: %dpt; }"
             " button { min-height: 0; padding: 0 4px; }"
             " entry { min-height: 0; padding-top: 0; padding-bottom: 0; }",
             t->font && *t->font ? t->font : "Sans", t->font_size > 0 ? t->font_size : 8);
    gtk_css_provider_load_from_data(d->font, css, -1, nullptr);
    // A strip asks for its height only and takes whatever width the window gives it; a dialog asks
    // for the full template size.
    gtk_widget_set_size_request(d->fixed, strip ? -1 : d->frame.w, d->frame.h);
    add_controls(d, t, u);
    return d;
}

// With duplicate ids the first control in template order wins. The pointer leads into the vector,
// which is filled once in add_controls and does not grow later, so it holds as long as the dialog
// does.
GtkDialogControl *control_of(GuiDialog *d, int id)
{
    if (!d)
        return nullptr;
    for (GtkDialogControl &c : d->controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

// The font of the template, inherited by every control.
void apply_font(GuiDialog *d, GtkWidget *top)
{
    gtk_style_context_add_provider(gtk_widget_get_style_context(top), GTK_STYLE_PROVIDER(d->font),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Drops the style providers and the record, not the widgets, which go with the window that
// contains them. That window must be destroyed first, or a late signal could still carry the freed
// pointer.
void free_dialog(GuiDialog *d)
{
    for (GtkDialogControl &c : d->controls)
        if (c.color)
            g_object_unref(c.color);
    g_object_unref(d->font);
    delete d;
}

}  // namespace

// Returns the code given to gui_dialog_end, or -1 at once without a display, a template or a live
// owner. The procedure gets its init call before the window is shown, then commands from inside
// the nested loop. Other windows' events and timers go on being served meanwhile, so the owner may
// be destroyed before this returns.
int gui_dialog_run(GuiWindow *owner, const GuiDialogTemplate *dialog_template, GuiDialogProc proc, void *data)
{
    GtkGuiState &s = gtkgui_state();
    if (!s.display || !dialog_template || (owner && !gtkgui_window_live(owner)))
        return -1;
    GtkWidget *top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GuiDialog *d = dialog_new(dialog_template, false, owner, top);
    d->proc = proc;
    d->data = data;
    apply_font(d, top);
    gtk_window_set_title(GTK_WINDOW(top), dialog_template->caption ? dialog_template->caption : "");
    gtk_window_set_resizable(GTK_WINDOW(top), FALSE);
    gtk_window_set_modal(GTK_WINDOW(top), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(top), GDK_WINDOW_TYPE_HINT_DIALOG);
    if (owner)
        gtk_window_set_transient_for(GTK_WINDOW(top), GTK_WINDOW(owner->toplevel));
    gtk_container_add(GTK_CONTAINER(top), d->fixed);
    g_signal_connect(top, "key-press-event", G_CALLBACK(on_dialog_key), d);
    g_signal_connect(top, "delete-event", G_CALLBACK(on_dialog_delete), d);
    // Unmoved, it shows in the middle of the screen.
    const GuiRect work = gui_work_area();
    // On a work area 1920 wide starting at 0, a dialog 400 wide starts at 760. The values are set
    // before the init call, so a gui_dialog_move made there replaces them.
    d->frame.x = work.x + (work.w - d->frame.w) / 2;
    d->frame.y = work.y + (work.h - d->frame.h) / 2;
    // While this count is above zero, the owner's on_delete refuses to pass on a close request.
    if (owner)
        owner->dialogs++;
    // Listed before the init call, so that an owner destroyed during it is already cleared from
    // the dialog by gtkgui_dialogs_window_gone.
    s.running_dialogs.push_back(d);
    if (proc)
        proc(d, GUI_DIALOG_INIT, 0, data);
    // The procedure may have ended the dialog during the init call; then no window appears and no
    // loop is started.
    if (!d->ended) {
        // The text to type comes first, all of it selected as the procedure left it, so that
        // typing replaces it.
        if (d->first_edit)
            gtk_widget_grab_focus(d->first_edit);
        gtk_window_move(GTK_WINDOW(top), d->frame.x, d->frame.y);
        gtk_widget_show(d->fixed);
        gtk_widget_show(top);
        gtk_window_present(GTK_WINDOW(top));
        d->loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(d->loop);
        g_main_loop_unref(d->loop);
        d->loop = nullptr;
    }
    // Removed by value rather than from the end, so the list stays right whatever else is on it.
    std::erase(s.running_dialogs, d);
    // The owner parameter may be a freed window by now. The field is null in that case, and the
    // count was lowered when the owner went.
    if (d->owner)
        d->owner->dialogs--;
    // The handlers carry the record as their data, so they are cut off before the widgets are
    // destroyed and the record freed.
    g_signal_handlers_disconnect_by_data(top, d);
    for (GtkDialogControl &c : d->controls)
        g_signal_handlers_disconnect_by_data(c.widget, d);
    gtk_widget_destroy(top);
    // Copied out because free_dialog deletes the record that holds it.
    const int code = d->code;
    free_dialog(d);
    gtkgui_flush_deferred_closes();
    return code;
}

// Marks the end and stops the loop; gui_dialog_run does the tearing down, so the dialog may still
// be used for the rest of the procedure call. The first code stands, later calls are ignored. If
// another dialog's loop runs inside this one, that loop has to finish before this one can return.
void gui_dialog_end(GuiDialog *dialog, int code)
{
    if (!dialog || dialog->strip || dialog->ended)
        return;
    dialog->ended = true;
    dialog->code = code;
    if (dialog->loop)
        g_main_loop_quit(dialog->loop);
}

// Null for a dialog run without an owner, and also once its owner has been destroyed.
GuiWindow *gui_dialog_owner(GuiDialog *dialog)
{
    return dialog ? dialog->owner : nullptr;
}

// The result is a fresh copy that the caller must free. An unknown id or a null dialog gives an
// empty string, not null.
char *gui_dialog_text(GuiDialog *dialog, int id)
{
    const GtkDialogControl *c = control_of(dialog, id);
    const char *text = "";
    if (c && GTK_IS_ENTRY(c->widget))
        text = gtk_entry_get_text(GTK_ENTRY(c->widget));
    else if (c && GTK_IS_LABEL(c->widget))
        text = gtk_label_get_text(GTK_LABEL(c->widget));
    else if (c && GTK_IS_BUTTON(c->widget))
        text = gtk_button_get_label(GTK_BUTTON(c->widget));
    return strdup(text ? text : "");
}

// Only button captions go through the "&" conversion here. A label takes the string exactly as
// given, although its first text from the template had its "&" marks removed.
void gui_dialog_set_text(GuiDialog *dialog, int id, const char *utf8)
{
    const GtkDialogControl *c = control_of(dialog, id);
    if (!c)
        return;
    if (GTK_IS_ENTRY(c->widget))
        gtk_entry_set_text(GTK_ENTRY(c->widget), utf8 ? utf8 : "");
    else if (GTK_IS_LABEL(c->widget))
        gtk_label_set_text(GTK_LABEL(c->widget), utf8 ? utf8 : "");
    else if (GTK_IS_BUTTON(c->widget))
        gtk_button_set_label(GTK_BUTTON(c->widget), mnemonic_text(utf8).c_str());
}

// False for an unknown id and for controls without a checked state, such as push buttons and
// fields.
bool gui_dialog_checked(GuiDialog *dialog, int id)
{
    const GtkDialogControl *c = control_of(dialog, id);
    return c && GTK_IS_TOGGLE_BUTTON(c->widget) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->widget));
}

void gui_dialog_set_checked(GuiDialog *dialog, int id, bool checked)
{
    const GtkDialogControl *c = control_of(dialog, id);
    // Setting a radio button clears the others of its group. Clearing the chosen one has no effect
    // in GTK; choose another instead. The procedure is not told, since on_button is connected to
    // push buttons alone.
    if (c && GTK_IS_TOGGLE_BUTTON(c->widget))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), checked);
}

void gui_dialog_show_control(GuiDialog *dialog, int id, bool visible)
{
    if (const GtkDialogControl *c = control_of(dialog, id))
        gtk_widget_set_visible(c->widget, visible);
}

void gui_dialog_set_text_color(GuiDialog *dialog, int id, uint32_t rgb)
{
    GtkDialogControl *c = control_of(dialog, id);
    if (!c)
        return;
    if (!c->color) {
        c->color = gtk_css_provider_new();
        // One step above the priority of the template's font provider, so the colour wins over the
        // other styling at application level.
        gtk_style_context_add_provider(gtk_widget_get_style_context(c->widget), GTK_STYLE_PROVIDER(c->color),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    char css[64];
    // The top byte is masked off and the rest padded to six digits: 0xff becomes "#0000ff".
    // Loading replaces the provider's earlier rules, so a second call changes the colour instead
    // of adding another.
    snprintf(css, sizeof css, "* { color: #%06x; }", unsigned(rgb & 0xffffff));
    gtk_css_provider_load_from_data(c->color, css, -1, nullptr);
}

// A dialog on the screen reports its outer frame in screen coordinates, decorations included; a
// strip reports its place in the window's layout. Before either is shown, the stored frame with
// the size computed from the template stands in.
GuiRect gui_dialog_frame(GuiDialog *dialog)
{
    if (!dialog)
        return GuiRect{0, 0, 0, 0};
    GtkWidget *widget = dialog->strip ? dialog->fixed : dialog->toplevel;
    if (dialog->strip) {
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        const bool shown = gtk_widget_get_visible(widget) && gtk_widget_get_realized(widget);
        return shown ? GuiRect{a.x, a.y, a.width, a.height} : dialog->frame;
    }
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!gdk || !gtk_widget_get_mapped(widget))
        return dialog->frame;
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    return GuiRect{r.x, r.y, r.width, r.height};
}

void gui_dialog_move(GuiDialog *dialog, int x, int y)
{
    if (!dialog || dialog->strip)
        return;
    dialog->frame.x = x;
    dialog->frame.y = y;
    dialog->moved = true;
    // Before the window is mapped, storing the position is enough, since gui_dialog_run moves it
    // there when showing it.
    if (gtk_widget_get_mapped(dialog->toplevel))
        gtk_window_move(GTK_WINDOW(dialog->toplevel), x, y);
}

// A main window holds one strip at most; a second request, a pop-up or a dead window gets null.
// The window owns the result and frees it in gtkgui_strip_free.
GuiDialog *gui_strip_new(GuiWindow *window, const GuiDialogTemplate *strip_template)
{
    if (!gtkgui_window_live(window) || window->kind != GUI_WINDOW_MAIN || window->strip || !strip_template ||
        !window->column)
        return nullptr;
    GuiDialog *d = dialog_new(strip_template, true, window, window->toplevel);
    apply_font(d, d->fixed);
    // Under the menu bar, over the area: the area gives up the strip's height while it shows.
    gtk_box_pack_start(GTK_BOX(window->column), d->fixed, FALSE, FALSE, 0);
    // Packing puts it last, below the grid with the area, so it is moved to index 1 after a menu
    // bar or to 0 without one.
    gtk_box_reorder_child(GTK_BOX(window->column), d->fixed, window->menubar ? 1 : 0);
    // gui_window_show shows all children at once; this keeps the strip hidden until gui_strip_show
    // asks for it.
    gtk_widget_set_no_show_all(d->fixed, TRUE);
    window->strip = d;
    return d;
}

void gui_strip_show(GuiDialog *strip, bool visible)
{
    // The owner is cleared when the window is being destroyed, which turns later calls into
    // no-ops.
    if (strip && strip->strip && strip->owner)
        gtk_widget_set_visible(strip->fixed, visible);
}

// Tells whether the strip itself is switched on, even if its window is not on the screen.
bool gui_strip_visible(GuiDialog *strip)
{
    return strip && strip->strip && gtk_widget_get_visible(strip->fixed);
}

void gui_beep(void)
{
    if (GdkDisplay *display = gdk_display_get_default())
        gdk_display_beep(display);
}

void gtkgui_dialogs_window_gone(GuiWindow *window)
{
    // Each dialog of the window ends with -1 unless it has already ended. Ending leaves the list
    // alone, so the iteration stays valid; every gui_dialog_run takes its own dialog off when it
    // gets back control.
    for (GuiDialog *d : gtkgui_state().running_dialogs)
        if (d->owner == window) {
            // Cleared so that gui_dialog_run does not lower the count in a freed window; the count
            // is lowered here instead.
            d->owner = nullptr;
            window->dialogs--;
            gui_dialog_end(d, -1);
        }
    if (window->strip)
        window->strip->owner = nullptr;
}

void gtkgui_strip_free(GuiWindow *window)
{
    if (!window->strip)
        return;
    free_dialog(window->strip);
    window->strip = nullptr;
}
