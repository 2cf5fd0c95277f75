// The GTK back end's start-up, main loop, posted closes, timers and clock.

#include <algorithm>

#include "platform/gui/gtk/gtk_internal.h"

namespace {

gboolean deliver_posted_close(gpointer data)
{
    const uint64_t serial = uint64_t(reinterpret_cast<uintptr_t>(data));
    GuiWindow *w = gtkgui_window_by_serial(serial);
    if (gtkgui_state().blocked > 0 || (w && w->dialogs > 0)) {
        gtkgui_state().deferred_closes.push_back(serial);
        return G_SOURCE_REMOVE;
    }
    if (w) {
        GuiEvent event{};
        event.type = GUI_EVENT_CLOSE;
        gtkgui_deliver(w, &event);
    }
    return G_SOURCE_REMOVE;
}

GtkTimer *find_timer(int id)
{
    for (GtkTimer &t : gtkgui_state().timers)
        if (t.id == id)
            return &t;
    return nullptr;
}

gboolean deliver_timer(gpointer data)
{
    const int id = GPOINTER_TO_INT(data);
    GtkTimer *timer = find_timer(id);
    if (!timer)
        return G_SOURCE_REMOVE;
    GuiWindow *window = timer->window_serial ? gtkgui_window_by_serial(timer->window_serial) : nullptr;
    GuiEvent event{};
    event.type = GUI_EVENT_TIMER;
    event.timer = id;
    gtkgui_deliver(window, &event);
    // The handler may have stopped it (the source is then gone already).
    return find_timer(id) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

struct BlockWait {
    bool (*done)(void *);
    void *data;
    GMainLoop *loop;
};

gboolean ask_done(gpointer data)
{
    auto *wait = static_cast<BlockWait *>(data);
    if (!wait->done(wait->data))
        return G_SOURCE_CONTINUE;
    g_main_loop_quit(wait->loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

void gui_block_until(bool (*done)(void *data), void *data, int interval_ms)
{
    GtkGuiState &s = gtkgui_state();
    const guint interval = guint(std::max(interval_ms, 1));
    if (!s.display) {
        while (!done(data))
            g_usleep(gulong(interval) * 1000);
        return;
    }
    if (done(data))
        return;
    // A grab on a widget that is never shown takes the pointer and the keys away from every
    // window of the program, so that no menu opens and no button reacts meanwhile.
    GtkWidget *blocker = gtk_invisible_new();
    gtk_widget_show(blocker);
    gtk_grab_add(blocker);
    s.blocked++;
    BlockWait wait{done, data, g_main_loop_new(nullptr, FALSE)};
    g_timeout_add(interval, ask_done, &wait);
    g_main_loop_run(wait.loop);
    g_main_loop_unref(wait.loop);
    s.blocked--;
    gtk_grab_remove(blocker);
    gtk_widget_destroy(blocker);
    gtkgui_flush_deferred_closes();
}

void gtkgui_flush_deferred_closes(void)
{
    GtkGuiState &s = gtkgui_state();
    if (s.blocked > 0)
        return;
    // Those whose window still runs a dialog wait on; the others are posted again, in order.
    std::vector<uint64_t> waiting;
    for (uint64_t serial : s.deferred_closes) {
        const GuiWindow *w = gtkgui_window_by_serial(serial);
        if (w && w->dialogs > 0)
            waiting.push_back(serial);
        else
            g_idle_add_full(G_PRIORITY_DEFAULT, deliver_posted_close, reinterpret_cast<gpointer>(uintptr_t(serial)),
                            nullptr);
    }
    s.deferred_closes = waiting;
}

int gui_init(int *argc, char ***argv)
{
    GtkGuiState &s = gtkgui_state();
    if (s.initialized)
        return s.display ? 1 : 0;
    s.initialized = true;
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(argc, argv))
        return 0;
    s.display = true;
    // F10 is one of the program's keys, not the way into the menu bar; a click in a scroll
    // bar's trough moves a page, and only a drag moves the thumb.
    g_object_set(gtk_settings_get_default(), "gtk-menu-bar-accel", "", "gtk-primary-button-warps-slider", FALSE,
                 nullptr);
    return 1;
}

void gui_set_event_handler(GuiEventHandler handler)
{
    gtkgui_state().handler = handler;
}

void gui_main_loop(void)
{
    GtkGuiState &s = gtkgui_state();
    if (s.display && !s.quit_pending)
        gtk_main();
    s.quit_pending = false;
}

void gui_quit(void)
{
    gtkgui_state().quit_pending = true;
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

void gui_post_close(GuiWindow *window)
{
    if (gtkgui_window_live(window))
        // At the priority of the window system's events, ahead of painting, in the order posted.
        g_idle_add_full(G_PRIORITY_DEFAULT, deliver_posted_close, reinterpret_cast<gpointer>(uintptr_t(window->serial)),
                        nullptr);
}

int gui_timer_start(GuiWindow *window, int interval_ms)
{
    GtkGuiState &s = gtkgui_state();
    if (window && !gtkgui_window_live(window))
        return 0;
    const int id = s.next_timer++;
    const guint source = g_timeout_add(guint(std::max(interval_ms, 1)), deliver_timer, GINT_TO_POINTER(id));
    s.timers.push_back(GtkTimer{id, window ? window->serial : 0, source});
    return id;
}

void gui_timer_stop(int timer)
{
    std::vector<GtkTimer> &all = gtkgui_state().timers;
    auto found = std::find_if(all.begin(), all.end(), [&](const GtkTimer &t) { return t.id == timer; });
    if (found == all.end())
        return;
    g_source_remove(found->source);
    all.erase(found);
}

void gtkgui_timers_stop_for(uint64_t window_serial)
{
    std::vector<GtkTimer> &all = gtkgui_state().timers;
    for (const GtkTimer &t : all)
        if (t.window_serial == window_serial)
            g_source_remove(t.source);
    std::erase_if(all, [&](const GtkTimer &t) { return t.window_serial == window_serial; });
}

uint64_t gui_now_ms(void)
{
    return uint64_t(g_get_monotonic_time() / 1000);
}
