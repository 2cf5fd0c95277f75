// The GTK back end's windows: a frame with a menu bar, the drawing area and its scroll bars, or
// a pop-up holding only a drawing area; the canvas shown in the area.

#include <algorithm>
#include <climits>

#include "platform/gui/canvas.h"
#include "platform/gui/gtk/gtk_internal.h"

namespace {

constexpr int DEFAULT_WIDTH = 640;
constexpr int DEFAULT_HEIGHT = 480;
constexpr int CANVAS_LIMIT = 32767;

// An area of 0 still gets a canvas one pixel wide, and 40000 is cut to 32767, so the canvas size
// is always within what the callers can draw with.
int canvas_side(int n)
{
    return std::clamp(n, 1, CANVAS_LIMIT);
}

// Each side is filled in on its own: 800 by 0 becomes 800 by 480. A null frame gives 640 by 480 at
// 0, 0.
GuiRect with_defaults(const GuiRect *frame)
{
    GuiRect r = frame ? *frame : GuiRect{0, 0, 0, 0};
    if (r.w <= 0)
        r.w = DEFAULT_WIDTH;
    if (r.h <= 0)
        r.h = DEFAULT_HEIGHT;
    return r;
}

bool same_rect(const GuiRect &a, const GuiRect &b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// A pop-up is moved into the work area of the monitor it is mostly on; one larger than that
// area keeps its top left corner in it.
GuiRect keep_in_work_area(GuiRect r)
{
    // The centre of the pop-up picks the monitor. The sums here and below are done in 64 bits so
    // that extreme coordinates do not overflow an int.
    const GuiRect a = gtkgui_work_area_at(int((int64_t(r.x) + r.w / 2)), int((int64_t(r.y) + r.h / 2)));
    const int64_t right = int64_t(a.x) + a.w, bottom = int64_t(a.y) + a.h;
    // With a work area from 0 to 1920, a pop-up 300 wide at 1800 moves to 1620.
    if (int64_t(r.x) + r.w > right)
        r.x = int(std::max<int64_t>(right - r.w, INT_MIN));
    // Tested after the right edge so that the left one wins: a pop-up 2000 wide was just moved to
    // -80 and comes back to 0.
    if (r.x < a.x)
        r.x = a.x;
    if (int64_t(r.y) + r.h > bottom)
        r.y = int(std::max<int64_t>(bottom - r.h, INT_MIN));
    if (r.y < a.y)
        r.y = a.y;
    return r;
}

// The frame on the screen, decorations included, once the window system has it.
GuiRect current_frame(const GuiWindow *w)
{
    GdkWindow *gdk = gtk_widget_get_window(w->toplevel);
    // Until the window is mapped, the frame that was last asked for is the best answer.
    if (!gdk || !gtk_widget_get_mapped(w->toplevel))
        return w->frame;
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    return GuiRect{r.x, r.y, r.width, r.height};
}

void deliver_configure(GuiWindow *w, const GuiRect &frame)
{
    // Recorded before the handler runs: a configure event with the same frame that arrives
    // meanwhile is then dropped. The handler may also destroy the window, so nothing here touches
    // it after the delivery.
    w->reported = frame;
    GuiEvent event{};
    event.type = GUI_EVENT_CONFIGURE;
    event.frame = frame;
    gtkgui_deliver(w, &event);
}

// A plain move is reported at once. A new size that GTK has not laid out yet sets resize_pending,
// and on_area_allocate reports it.
gboolean on_configure(GtkWidget *toplevel, GdkEventConfigure *e, gpointer data)
{
    auto *w = static_cast<GuiWindow *>(data);
    const GuiRect frame = current_frame(w);
    w->frame = frame;
    if (same_rect(frame, w->reported))
        return FALSE;
    // A new size reaches the drawing area only at the next layout: the event waits for it, so
    // that the area size the handler reads is the new one, unless GTK has laid the window out
    // for this size already.
    const bool laid_out = gtk_widget_get_allocated_width(toplevel) == e->width &&
                          gtk_widget_get_allocated_height(toplevel) == e->height;
    if ((frame.w != w->reported.w || frame.h != w->reported.h) && !laid_out)
        w->resize_pending = true;
    else
        deliver_configure(w, frame);
    // FALSE lets GTK's own handler run, which starts the layout that a pending resize waits for.
    return FALSE;
}

void on_area_allocate(GtkWidget *, GdkRectangle *allocation, gpointer data)
{
    auto *w = static_cast<GuiWindow *>(data);
    // Showing or hiding the strip changes the area while the outer frame stays the same, so the
    // area is compared on its own.
    const bool changed = allocation->width != w->area_width || allocation->height != w->area_height;
    w->area_width = allocation->width;
    w->area_height = allocation->height;
    if (changed && canvas_resize(w->canvas, canvas_side(w->area_width), canvas_side(w->area_height)))
        w->needs_paint = true;
    // The pending flag covers the opposite case, a new outer size that leaves the area as it was.
    // It is cleared before the delivery, because the window may be gone afterwards.
    if (changed || w->resize_pending) {
        w->resize_pending = false;
        deliver_configure(w, current_frame(w));
    }
}

gboolean on_draw(GtkWidget *area, cairo_t *cr, gpointer data)
{
    auto *w = static_cast<GuiWindow *>(data);
    // Taken before the paint event, since the handler may destroy the window and the pointer could
    // no longer be asked.
    const uint64_t serial = w->serial;
    const int width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
    // Catches a canvas that does not match the area, for instance after a resize in
    // on_area_allocate that did not succeed.
    if ((canvas_width(w->canvas) != canvas_side(width) || canvas_height(w->canvas) != canvas_side(height)) &&
        canvas_resize(w->canvas, canvas_side(width), canvas_side(height)))
        w->needs_paint = true;
    if (w->needs_paint) {
        // Cleared before the handler runs, so that a gui_window_invalidate made while painting is
        // kept for the next draw.
        w->needs_paint = false;
        GuiEvent event{};
        event.type = GUI_EVENT_PAINT;
        gtkgui_deliver(w, &event);
        if (!(w = gtkgui_window_by_serial(serial)))
            return TRUE;
    }
    // The canvas's pixels are cairo's RGB24 layout: shown as they are, one to one, no scaling.
    Canvas *c = w->canvas;
    // The surface borrows the canvas's pixels without copying them. The stride counts pixels and
    // cairo wants bytes, hence the factor 4.
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(canvas_pixels(c)), CAIRO_FORMAT_RGB24, canvas_width(c),
        canvas_height(c), canvas_stride(c) * 4);
    // The canvas replaces whatever was drawn before instead of being blended over it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    return TRUE;
}

GdkCursor *cursor_for(GtkWidget *widget, GuiCursor cursor)
{
    // Each cursor is made on first use and kept for the life of the program, shared by all
    // windows.
    static GdkCursor *made[2];
    const int i = cursor == GUI_CURSOR_HAND ? 1 : 0;
    if (!made[i])
        made[i] = gdk_cursor_new_from_name(gtk_widget_get_display(widget), i ? "pointer" : "default");
    return made[i];
}

void apply_cursor(GuiWindow *w)
{
    // Before the area is realized there is no window to set it on; on_area_realize then applies
    // the stored cursor.
    if (GdkWindow *gdk = gtk_widget_get_window(w->area))
        gdk_window_set_cursor(gdk, cursor_for(w->area, w->cursor));
}

void on_area_realize(GtkWidget *, gpointer data)
{
    apply_cursor(static_cast<GuiWindow *>(data));
}

void on_toplevel_realize(GtkWidget *toplevel, gpointer data)
{
    gtk_im_context_set_client_window(static_cast<GuiWindow *>(data)->im, gtk_widget_get_window(toplevel));
}

gboolean on_delete(GtkWidget *, GdkEvent *, gpointer data)
{
    // The owner of a running dialog waits for it, as a disabled window would.
    if (static_cast<GuiWindow *>(data)->dialogs > 0)
        return TRUE;
    // Closing is a request to the program. The handler may destroy the window, so data is not used
    // after the delivery.
    GuiEvent event{};
    event.type = GUI_EVENT_CLOSE;
    gtkgui_deliver(static_cast<GuiWindow *>(data), &event);
    // Only the program destroys its windows.
    return TRUE;
}

// Runs last in gui_window_destroy, when the widgets are destroyed and no signal can lead back to
// the record.
void free_window(GuiWindow *w)
{
    gtkgui_strip_free(w);
    canvas_free(w->canvas);
    if (w->im)
        g_object_unref(w->im);
    delete w;
}

}  // namespace

GtkGuiState &gtkgui_state(void)
{
    static GtkGuiState state;
    return state;
}

// Serials are handed out once each, while a freed record's address can be used again by a new
// window. Code that calls a handler therefore keeps the serial and looks the window up afterwards.
GuiWindow *gtkgui_window_by_serial(uint64_t serial)
{
    for (GuiWindow *w : gtkgui_state().windows)
        if (w->serial == serial)
            return w;
    return nullptr;
}

bool gtkgui_window_live(const GuiWindow *window)
{
    const std::vector<GuiWindow *> &all = gtkgui_state().windows;
    // Compares addresses without reading through the pointer, so a pointer to a destroyed window
    // may be passed.
    return window && std::find(all.begin(), all.end(), window) != all.end();
}

// The event lives in the caller's frame, so its handled flag can be read even if the handler
// destroyed the window. Callers must look the window up again before using it.
bool gtkgui_deliver(GuiWindow *window, GuiEvent *event)
{
    event->handled = false;
    // While blocked is above zero, input and close events are dropped and count as not handled;
    // painting, configure and destroy events still get through.
    if (gtkgui_state().blocked > 0 && event->type != GUI_EVENT_PAINT && event->type != GUI_EVENT_CONFIGURE &&
        event->type != GUI_EVENT_DESTROY)
        return false;
    if (GuiEventHandler handler = gtkgui_state().handler)
        handler(window, event);
    return event->handled;
}

GuiRect gtkgui_work_area_at(int x, int y)
{
    GdkDisplay *display = gdk_display_get_default();
    if (!display)
        return GuiRect{0, 0, 0, 0};
    GdkMonitor *monitor = gdk_display_get_monitor_at_point(display, x, y);
    // Falls back to the primary monitor, and to an empty rectangle if there is none either.
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        return GuiRect{0, 0, 0, 0};
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    return GuiRect{r.x, r.y, r.width, r.height};
}

// Builds the window without showing it; no event is delivered during the call itself. Null means
// no display or no canvas.
GuiWindow *gui_window_new(GuiWindowKind kind, const GuiRect *frame, GuiMenu *menu, void *user)
{
    GtkGuiState &s = gtkgui_state();
    if (!s.display)
        return nullptr;
    auto *w = new GuiWindow{};
    w->serial = s.next_serial++;
    w->kind = kind;
    w->user = user;
    w->cursor = GUI_CURSOR_ARROW;
    w->frame = with_defaults(frame);
    if (kind == GUI_WINDOW_POPUP)
        w->frame = keep_in_work_area(w->frame);
    // Counts as already reported, so a first configure event with exactly the requested frame is
    // not passed on.
    w->reported = w->frame;
    // A placeholder: on_area_allocate resizes it once the real area size is known.
    w->canvas = canvas_new(1, 1);
    w->needs_paint = true;
    // Checked before any widget exists, so deleting the record is all the clean-up needed.
    if (!w->canvas) {
        delete w;
        return nullptr;
    }
    w->toplevel = gtk_window_new(kind == GUI_WINDOW_POPUP ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    w->area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(w->area, FALSE);
    gtk_widget_set_hexpand(w->area, TRUE);
    gtk_widget_set_vexpand(w->area, TRUE);
    w->im = gtk_im_context_simple_new();
    if (kind == GUI_WINDOW_MAIN) {
        GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        w->column = box;
        // A menu that already belongs to a window is not attached a second time; this window then
        // has no menu bar.
        if (menu && !menu->window) {
            w->menu = menu;
            w->menubar = gtkgui_menu_bar_new(menu, w);
            gtk_box_pack_start(GTK_BOX(box), w->menubar, FALSE, FALSE, 0);
        }
        GtkWidget *grid = gtk_grid_new();
        // The area fills the top left cell, bar 1 (vertical) stands to its right and bar 0
        // (horizontal) lies below.
        gtk_grid_attach(GTK_GRID(grid), w->area, 0, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), gtkgui_scroll_bar_new(w, 1), 1, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), gtkgui_scroll_bar_new(w, 0), 0, 1, 1, 1);
        gtk_box_pack_start(GTK_BOX(box), grid, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(w->toplevel), box);
    } else {
        gtk_container_add(GTK_CONTAINER(w->toplevel), w->area);
    }
    gtk_window_move(GTK_WINDOW(w->toplevel), w->frame.x, w->frame.y);
    gtk_window_resize(GTK_WINDOW(w->toplevel), w->frame.w, w->frame.h);
    g_signal_connect(w->toplevel, "realize", G_CALLBACK(on_toplevel_realize), w);
    g_signal_connect(w->toplevel, "configure-event", G_CALLBACK(on_configure), w);
    g_signal_connect(w->toplevel, "delete-event", G_CALLBACK(on_delete), w);
    g_signal_connect(w->area, "draw", G_CALLBACK(on_draw), w);
    g_signal_connect(w->area, "size-allocate", G_CALLBACK(on_area_allocate), w);
    g_signal_connect(w->area, "realize", G_CALLBACK(on_area_realize), w);
    gtkgui_connect_input(w);
    s.windows.push_back(w);
    return w;
}

void gui_window_destroy(GuiWindow *window)
{
    // Also stops a second destroy made from within the destroy handler, as the window is off the
    // list by then.
    if (!gtkgui_window_live(window))
        return;
    GtkGuiState &s = gtkgui_state();
    // Off the list first: the handler of the destroy event must not find this window among the
    // live ones, nor get its timers or posted close afterwards.
    s.windows.erase(std::find(s.windows.begin(), s.windows.end(), window));
    gtkgui_timers_stop_for(window->serial);
    gtkgui_dialogs_window_gone(window);
    GuiEvent event{};
    event.type = GUI_EVENT_DESTROY;
    // The record and its widgets still exist during this event, so the handler can read the user
    // pointer and the canvas a last time.
    gtkgui_deliver(window, &event);
    if (window->menu)
        gtkgui_menu_detach(window->menu);
    // Comes after the handler and before the record is freed, as the repeat timer carries the
    // window as its data.
    gtkgui_scroll_repeat_stop(window);
    // The widgets may outlive this call by a little (GTK holds them while it emits a signal on
    // them): none of their signals may reach the record after it is freed.
    for (GtkWidget *widget : {window->toplevel, window->area})
        g_signal_handlers_disconnect_by_data(widget, window);
    for (GtkWidget *widget : window->bar_widgets)
        g_signal_handlers_disconnect_by_data(widget, window);
    g_signal_handlers_disconnect_by_data(window->im, window);
    gtk_im_context_set_client_window(window->im, nullptr);
    gtk_widget_destroy(window->toplevel);
    free_window(window);
}

void *gui_window_user(GuiWindow *window)
{
    return window ? window->user : nullptr;
}

void gui_window_set_title(GuiWindow *window, const char *utf8)
{
    if (window)
        gtk_window_set_title(GTK_WINDOW(window->toplevel), utf8 ? utf8 : "");
}

void gui_window_show(GuiWindow *window)
{
    if (!window)
        return;
    // The strip is left out of this, having been marked to be skipped in gui_strip_new.
    gtk_widget_show_all(window->toplevel);
    if (window->kind == GUI_WINDOW_MAIN)
        gtk_window_present(GTK_WINDOW(window->toplevel));
}

// The given frame is the outer one. The stored copy is a request, which on_configure replaces with
// what the window system actually gave.
void gui_window_place(GuiWindow *window, const GuiRect *frame)
{
    if (!window)
        return;
    GuiRect r = with_defaults(frame);
    if (window->kind == GUI_WINDOW_POPUP)
        r = keep_in_work_area(r);
    // The size GTK sets is that of the window inside its decorations.
    int deco_w = 0, deco_h = 0;
    if (gtk_widget_get_mapped(window->toplevel)) {
        const GuiRect outer = current_frame(window);
        int inner_w, inner_h;
        gtk_window_get_size(GTK_WINDOW(window->toplevel), &inner_w, &inner_h);
        // An outer width of 816 around an inner one of 800 gives 16, so a request for 640 sets
        // 624. Before mapping the decorations are unknown and count as 0.
        deco_w = std::max(0, outer.w - inner_w);
        deco_h = std::max(0, outer.h - inner_h);
    }
    window->frame = r;
    gtk_window_move(GTK_WINDOW(window->toplevel), r.x, r.y);
    gtk_window_resize(GTK_WINDOW(window->toplevel), std::max(1, r.w - deco_w), std::max(1, r.h - deco_h));
}

GuiRect gui_window_frame(GuiWindow *window)
{
    return window ? current_frame(window) : GuiRect{0, 0, 0, 0};
}

// Both pointers must be valid. The size is 0 by 0 until the area is realized.
void gui_window_area_size(GuiWindow *window, int *width, int *height)
{
    const bool laid_out = window && gtk_widget_get_realized(window->area);
    *width = laid_out ? window->area_width : 0;
    *height = laid_out ? window->area_height : 0;
}

// The canvas stays the window's own and is freed with it.
Canvas *gui_window_canvas(GuiWindow *window)
{
    return window ? window->canvas : nullptr;
}

void gui_window_invalidate(GuiWindow *window)
{
    if (!window)
        return;
    // Without this flag on_draw would show the old canvas again without asking the program.
    // Several calls before the next draw lead to one paint event.
    window->needs_paint = true;
    gtk_widget_queue_draw(window->area);
}

void gui_window_update(GuiWindow *window)
{
    if (!window)
        return;
    // Draws only what has been invalidated, and nothing before the area is realized. The paint
    // handler can run inside this call, so the window may be gone when it returns.
    if (GdkWindow *gdk = gtk_widget_get_window(window->area)) {
        // Painting at once, outside the frame clock, is what the call is for.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_process_updates(gdk, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
}

void gui_window_set_cursor(GuiWindow *window, GuiCursor cursor)
{
    if (!window)
        return;
    window->cursor = cursor;
    apply_cursor(window);
}
