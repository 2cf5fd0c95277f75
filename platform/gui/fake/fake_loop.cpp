// The fake back end's start-up, event loop, posted events, clock and timers.

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/gui/fake/fake_internal.h"

int gui_init(int *argc, char ***argv)
{
    return fake_state().display ? 1 : 0;
}

void gui_set_event_handler(GuiEventHandler handler)
{
    fake_state().handler = handler;
}

int fake_gui_pump(void)
{
    FakeState &s = fake_state();
    int delivered = 0;
    // Closes posted while closes are delivered join the same round, as they would join the
    // queue of a real loop before it waits again.
    while (!s.posted_closes.empty()) {
        const uint64_t serial = s.posted_closes.front();
        s.posted_closes.pop_front();
        if (GuiWindow *w = fake_window_by_serial(serial)) {
            GuiEvent event{};
            event.type = GUI_EVENT_CLOSE;
            fake_deliver(w, &event);
            delivered++;
        }
    }
    // The quit ends the loop before the paints that would come next.
    if (s.quit_posted) {
        s.quit_posted = false;
        s.quit_seen = true;
        return delivered + 1;
    }
    // Paints come when nothing else is waiting. A window painted may invalidate another, or be
    // destroyed by the handler; the serials taken first keep the walk safe.
    std::vector<uint64_t> serials;
    for (const GuiWindow *w : s.windows)
        serials.push_back(w->serial);
    for (uint64_t serial : serials) {
        GuiWindow *w = fake_window_by_serial(serial);
        if (w && w->visible && fake_paint_if_invalid(w))
            delivered++;
    }
    return delivered;
}

bool fake_gui_quit_requested(void)
{
    return fake_state().quit_seen;
}

void gui_main_loop(void)
{
    FakeState &s = fake_state();
    for (;;) {
        const int delivered = s.quit_seen ? 0 : fake_gui_pump();
        if (s.quit_seen) {
            s.quit_seen = false;
            return;
        }
        if (delivered == 0)
            return;
    }
}

void gui_block_until(bool (*done)(void *data), void *data, int interval_ms)
{
    FakeState &s = fake_state();
    s.blocks++;
    // What waits outside runs in real time: the fake clock stands still meanwhile, and only
    // paints are delivered, as a user could do nothing else.
    while (!done(data)) {
        for (GuiWindow *w : std::vector<GuiWindow *>(s.windows))
            if (fake_window_live(w) && w->visible)
                fake_paint_if_invalid(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(interval_ms, 1)));
    }
}

int fake_gui_blocks(void)
{
    return fake_state().blocks;
}

void gui_quit(void)
{
    fake_state().quit_posted = true;
}

uint64_t gui_now_ms(void)
{
    return fake_state().now_ms;
}

int gui_timer_start(GuiWindow *window, int interval_ms)
{
    FakeState &s = fake_state();
    if (window && !fake_window_live(window))
        return 0;
    const int interval = std::max(interval_ms, 1);
    const int id = s.next_timer++;
    s.timers.push_back(FakeTimerRecord{id, window ? window->serial : 0, window, interval,
                                       s.now_ms + uint64_t(interval)});
    return id;
}

void gui_timer_stop(int timer)
{
    std::erase_if(fake_state().timers, [&](const FakeTimerRecord &t) { return t.id == timer; });
}

void fake_gui_advance_ms(uint64_t ms)
{
    FakeState &s = fake_state();
    const uint64_t target = s.now_ms + ms;
    for (;;) {
        // The earliest due time at or before the target; the first started among equals. A
        // handler may start and stop timers, so the search starts afresh after each one.
        FakeTimerRecord *next = nullptr;
        for (FakeTimerRecord &t : s.timers)
            if (t.due_ms <= target && (!next || t.due_ms < next->due_ms))
                next = &t;
        if (!next)
            break;
        s.now_ms = next->due_ms;
        next->due_ms += uint64_t(next->interval_ms);
        GuiEvent event{};
        event.type = GUI_EVENT_TIMER;
        event.timer = next->id;
        GuiWindow *window = next->window_serial ? fake_window_by_serial(next->window_serial) : nullptr;
        fake_deliver(window, &event);
    }
    s.now_ms = target;
}

std::vector<FakeGuiTimer> fake_gui_timers(void)
{
    std::vector<FakeGuiTimer> all;
    for (const FakeTimerRecord &t : fake_state().timers)
        all.push_back(FakeGuiTimer{t.id, t.window, t.interval_ms, t.due_ms});
    return all;
}

void fake_gui_reset(void)
{
    fake_drop_windows();
    fake_state() = FakeState{};
}

void fake_gui_set_display(bool present)
{
    fake_state().display = present;
}
