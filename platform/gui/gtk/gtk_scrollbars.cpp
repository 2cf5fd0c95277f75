// The scroll bars of a main window in GTK: a bar with an arrow at each end, whose user actions
// become scroll events; the bar moves only when the program sets it again.

#include <algorithm>
#include <cmath>

#include "platform/gui/gtk/gtk_internal.h"

namespace {

// An arrow held down steps at once, then again after the first delay and on at the repeat
// rate, as long as it stays down. The handler may destroy the window at any step: the window's
// destruction stops the timer, and nothing touches the record after a step.
constexpr guint FIRST_REPEAT_MS = 400;
constexpr guint REPEAT_MS = 50;

// GTK's own steppers move by a smooth animation rather than by steps, so the arrows are
// buttons of their own, made small enough to sit beside the bar.
GtkCssProvider *arrow_style(void)
{
    static GtkCssProvider *provider;
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider,
                                        "button { min-width: 0; min-height: 0; padding: 0; margin: 0;"
                                        " border-radius: 0; }",
                                        -1, nullptr);
    }
    return provider;
}

void deliver_scroll(GuiWindow *w, int bar, int action, int position)
{
    GuiEvent event{};
    event.type = GUI_EVENT_SCROLL;
    event.bar = bar;
    event.action = action;
    event.position = position;
    event.modifiers = gui_modifiers();
    gtkgui_deliver(w, &event);
}

int bar_position(GuiWindow *w, int bar)
{
    return int(std::lround(gtk_adjustment_get_value(gtk_range_get_adjustment(GTK_RANGE(w->bars[bar])))));
}

int scroll_action(GtkScrollType scroll)
{
    switch (scroll) {
    case GTK_SCROLL_STEP_BACKWARD:
    case GTK_SCROLL_STEP_UP:
    case GTK_SCROLL_STEP_LEFT:
        return GUI_SCROLL_LINE_BACK;
    case GTK_SCROLL_STEP_FORWARD:
    case GTK_SCROLL_STEP_DOWN:
    case GTK_SCROLL_STEP_RIGHT:
        return GUI_SCROLL_LINE_ON;
    case GTK_SCROLL_PAGE_BACKWARD:
    case GTK_SCROLL_PAGE_UP:
    case GTK_SCROLL_PAGE_LEFT:
        return GUI_SCROLL_PAGE_BACK;
    case GTK_SCROLL_PAGE_FORWARD:
    case GTK_SCROLL_PAGE_DOWN:
    case GTK_SCROLL_PAGE_RIGHT:
        return GUI_SCROLL_PAGE_ON;
    case GTK_SCROLL_START:
        return GUI_SCROLL_START;
    case GTK_SCROLL_END:
        return GUI_SCROLL_END;
    default:
        return GUI_SCROLL_TO;
    }
}

// A click in the trough pages, a drag of the thumb moves it to a position.
gboolean on_change_value(GtkRange *range, GtkScrollType scroll, gdouble value, gpointer data)
{
    auto *w = static_cast<GuiWindow *>(data);
    const int bar = GTK_WIDGET(range) == w->bars[0] ? 0 : 1;
    const int action = scroll_action(scroll);
    int position = bar_position(w, bar);
    if (action == GUI_SCROLL_TO) {
        GtkAdjustment *adj = gtk_range_get_adjustment(range);
        const double top = std::max(0.0, gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj));
        position = int(std::lround(std::clamp(value, 0.0, top)));
    }
    deliver_scroll(w, bar, action, position);
    return TRUE;
}

// The wheel over a bar scrolls the text, as it does over the text area.
gboolean on_bar_wheel(GtkWidget *widget, GdkEventScroll *e, gpointer data)
{
    auto *w = static_cast<GuiWindow *>(data);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, w->area, int(e->x), int(e->y), &x, &y);
    GdkEventScroll moved = *e;
    moved.x = x;
    moved.y = y;
    gboolean done = FALSE;
    g_signal_emit_by_name(w->area, "scroll-event", &moved, &done);
    return TRUE;
}

void step(GuiWindow *w)
{
    if (gtk_widget_get_sensitive(w->bars[w->repeat_bar]))
        deliver_scroll(w, w->repeat_bar, w->repeat_action, bar_position(w, w->repeat_bar));
}

gboolean repeat_steady(gpointer data)
{
    step(static_cast<GuiWindow *>(data));
    return G_SOURCE_CONTINUE;
}

gboolean repeat_first(gpointer data)
{
    auto *w = static_cast<GuiWindow *>(data);
    w->repeat_source = g_timeout_add(REPEAT_MS, repeat_steady, w);
    step(w);
    return G_SOURCE_REMOVE;
}

gboolean on_arrow_press(GtkWidget *arrow, GdkEventButton *e, gpointer data)
{
    auto *w = static_cast<GuiWindow *>(data);
    if (e->type != GDK_BUTTON_PRESS || e->button != 1)
        return FALSE;
    gtkgui_scroll_repeat_stop(w);
    w->repeat_bar = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(arrow), "lumora-bar"));
    w->repeat_action = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(arrow), "lumora-action"));
    w->repeat_source = g_timeout_add(FIRST_REPEAT_MS, repeat_first, w);
    const uint64_t serial = w->serial;
    step(w);
    // The handler may have destroyed the window; GTK still shows the arrow pressed otherwise.
    return gtkgui_window_by_serial(serial) ? FALSE : TRUE;
}

gboolean on_arrow_release(GtkWidget *, GdkEventButton *e, gpointer data)
{
    if (e->button == 1)
        gtkgui_scroll_repeat_stop(static_cast<GuiWindow *>(data));
    return FALSE;
}

GtkWidget *new_arrow(GuiWindow *w, int bar, int action, const char *icon)
{
    GtkWidget *arrow = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
    gtk_button_set_relief(GTK_BUTTON(arrow), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(arrow, FALSE);
    gtk_style_context_add_provider(gtk_widget_get_style_context(arrow), GTK_STYLE_PROVIDER(arrow_style()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data(G_OBJECT(arrow), "lumora-bar", GINT_TO_POINTER(bar));
    g_object_set_data(G_OBJECT(arrow), "lumora-action", GINT_TO_POINTER(action));
    g_signal_connect(arrow, "button-press-event", G_CALLBACK(on_arrow_press), w);
    g_signal_connect(arrow, "button-release-event", G_CALLBACK(on_arrow_release), w);
    g_signal_connect(arrow, "scroll-event", G_CALLBACK(on_bar_wheel), w);
    w->arrows[bar][action == GUI_SCROLL_LINE_ON] = arrow;
    w->bar_widgets.push_back(arrow);
    return arrow;
}

}  // namespace

GtkWidget *gtkgui_scroll_bar_new(GuiWindow *w, int bar)
{
    const bool vertical = bar == 1;
    const GtkOrientation orientation = vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL;
    GtkWidget *widget = gtk_scrollbar_new(orientation, gtk_adjustment_new(0, 0, 1, 1, 1, 1));
    gtk_widget_set_can_focus(widget, FALSE);
    if (vertical)
        gtk_widget_set_vexpand(widget, TRUE);
    else
        gtk_widget_set_hexpand(widget, TRUE);
    g_signal_connect(widget, "change-value", G_CALLBACK(on_change_value), w);
    g_signal_connect(widget, "scroll-event", G_CALLBACK(on_bar_wheel), w);
    w->bars[bar] = widget;
    w->bar_widgets.push_back(widget);
    GtkWidget *box = gtk_box_new(orientation, 0);
    gtk_box_pack_start(GTK_BOX(box), new_arrow(w, bar, GUI_SCROLL_LINE_BACK, vertical ? "pan-up-symbolic" : "pan-start-symbolic"),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), widget, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), new_arrow(w, bar, GUI_SCROLL_LINE_ON, vertical ? "pan-down-symbolic" : "pan-end-symbolic"),
                       FALSE, FALSE, 0);
    return box;
}

void gtkgui_scroll_repeat_stop(GuiWindow *w)
{
    if (w->repeat_source)
        g_source_remove(w->repeat_source);
    w->repeat_source = 0;
}

void gui_window_set_scroll(GuiWindow *window, int bar, int max, int page, int position)
{
    if (!window || window->kind != GUI_WINDOW_MAIN || bar < 0 || bar > 1)
        return;
    GtkWidget *widget = window->bars[bar];
    GtkAdjustment *adj = gtk_range_get_adjustment(GTK_RANGE(widget));
    // Positions run from 0 to max - page + 1, so the range's upper end is max + 1.
    const double upper = double(std::max(max, 0)) + 1.0;
    const double size = std::clamp(double(page), 1.0, upper);
    gtk_adjustment_configure(adj, std::clamp(double(position), 0.0, upper - size), 0.0, upper, 1.0, size, size);
    const bool can_scroll = upper > double(page);
    gtk_widget_set_sensitive(widget, can_scroll);
    for (GtkWidget *arrow : window->arrows[bar])
        gtk_widget_set_sensitive(arrow, can_scroll);
}
