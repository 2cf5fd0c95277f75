// The fake back end's loop: posted closes and the quit, painting when idle, the clock and timers.

#include "gui_fake/fake_fixture.h"

namespace {

TEST_F(FakeGui, PostedClosesWaitForThePumpAndComeInOrder)
{
    GuiWindow *a = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    GuiWindow *b = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    fake_gui_paint(a);
    fake_gui_paint(b);
    seen_events().clear();
    gui_post_close(b);
    gui_post_close(a);
    EXPECT_TRUE(seen_events().empty());
    // Closing b destroys it and posts a close of a window that is then gone, and one more of a.
    event_action() = [&](GuiWindow *window, GuiEvent *e) {
        if (e->type == GUI_EVENT_CLOSE && window == b) {
            gui_post_close(b);
            gui_window_destroy(b);
            gui_post_close(a);
        }
    };
    EXPECT_EQ(fake_gui_pump(), 3);
    std::vector<std::pair<GuiWindow *, GuiEventType>> got;
    for (const SeenEvent &s : seen_events())
        got.push_back({s.window, s.event.type});
    EXPECT_EQ(got, (std::vector<std::pair<GuiWindow *, GuiEventType>>{
                       {b, GUI_EVENT_CLOSE}, {b, GUI_EVENT_DESTROY}, {a, GUI_EVENT_CLOSE}, {a, GUI_EVENT_CLOSE}}));
    EXPECT_EQ(fake_gui_pump(), 0);
}

TEST_F(FakeGui, PumpPaintsOnlyShownWindowsThatAreInvalid)
{
    GuiWindow *visible = shown(GUI_WINDOW_POPUP, {0, 0, 20, 20});
    const GuiRect frame{0, 0, 20, 20};
    GuiWindow *hidden = gui_window_new(GUI_WINDOW_POPUP, &frame, nullptr, nullptr);
    EXPECT_EQ(fake_gui_pump(), 1);
    ASSERT_EQ(seen_events().size(), 1u);
    EXPECT_EQ(seen_events()[0].window, visible);
    EXPECT_EQ(fake_gui_pump(), 0);
    gui_window_show(hidden);
    gui_window_invalidate(visible);
    EXPECT_EQ(fake_gui_pump(), 2);
}

TEST_F(FakeGui, MainLoopRunsUntilTheQuitOrUntilNothingIsLeft)
{
    GuiWindow *w = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    gui_post_close(w);
    // The close destroys the window, whose end asks the loop to stop; the window's paint was
    // still due, but it has gone.
    event_action() = [](GuiWindow *window, GuiEvent *e) {
        if (e->type == GUI_EVENT_CLOSE)
            gui_window_destroy(window);
        if (e->type == GUI_EVENT_DESTROY)
            gui_quit();
    };
    EXPECT_FALSE(fake_gui_quit_requested());
    gui_main_loop();
    EXPECT_EQ(types(), (std::vector<GuiEventType>{GUI_EVENT_CLOSE, GUI_EVENT_DESTROY}));
    EXPECT_FALSE(fake_gui_quit_requested());
    // A quit asked before the loop runs ends it at once; without one it ends when idle.
    seen_events().clear();
    GuiWindow *other = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    gui_quit();
    gui_main_loop();
    EXPECT_TRUE(seen_events().empty());
    gui_main_loop();
    EXPECT_EQ(types(), (std::vector<GuiEventType>{GUI_EVENT_PAINT}));
    // A quit seen by a pump waits for the loop.
    gui_quit();
    EXPECT_EQ(fake_gui_pump(), 1);
    EXPECT_TRUE(fake_gui_quit_requested());
    gui_window_invalidate(other);
    gui_main_loop();
    EXPECT_FALSE(fake_gui_quit_requested());
    EXPECT_EQ(types().size(), 1u);
}

TEST_F(FakeGui, TimersFireAtEachDueTimeInOrder)
{
    GuiWindow *w = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    const int slow = gui_timer_start(w, 30);
    const int fast = gui_timer_start(nullptr, 20);
    ASSERT_GT(slow, 0);
    ASSERT_GT(fast, 0);
    ASSERT_NE(slow, fast);
    std::vector<std::pair<int, uint64_t>> fired;
    std::vector<GuiWindow *> windows;
    event_action() = [&](GuiWindow *window, GuiEvent *e) {
        if (e->type == GUI_EVENT_TIMER) {
            fired.push_back({e->timer, gui_now_ms()});
            windows.push_back(window);
        }
    };
    fake_gui_advance_ms(59);
    // At 60 both are due: the one started first fires first.
    fake_gui_advance_ms(1);
    EXPECT_EQ(fired, (std::vector<std::pair<int, uint64_t>>{{fast, 20}, {slow, 30}, {fast, 40}, {slow, 60}, {fast, 60}}));
    EXPECT_EQ(windows, (std::vector<GuiWindow *>{nullptr, w, nullptr, w, nullptr}));
    EXPECT_EQ(gui_now_ms(), 60u);
    const std::vector<FakeGuiTimer> timers = fake_gui_timers();
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_EQ((std::vector<uint64_t>{timers[0].due_ms, timers[1].due_ms}), (std::vector<uint64_t>{90, 80}));
}

TEST_F(FakeGui, TimersStartedAndStoppedByTheirHandlers)
{
    // One stops itself at its second tick and starts a 5 ms timer, which fires within the same
    // advance; an interval of 0 is taken as 1 ms.
    int first = 0, started = 0, ticks_of_started = 0, first_ticks = 0;
    event_action() = [&](GuiWindow *, GuiEvent *e) {
        if (e->type != GUI_EVENT_TIMER)
            return;
        if (e->timer == first && ++first_ticks == 2) {
            gui_timer_stop(first);
            started = gui_timer_start(nullptr, 5);
        } else if (e->timer == started && ++ticks_of_started == 3) {
            gui_timer_stop(started);
        }
    };
    first = gui_timer_start(nullptr, 10);
    fake_gui_advance_ms(100);
    EXPECT_EQ(first_ticks, 2);
    EXPECT_EQ(ticks_of_started, 3);
    EXPECT_TRUE(fake_gui_timers().empty());
    const int quick = gui_timer_start(nullptr, 0);
    event_action() = nullptr;
    seen_events().clear();
    fake_gui_advance_ms(3);
    EXPECT_EQ(seen_events().size(), 3u);
    gui_timer_stop(quick);
    gui_timer_stop(quick);
    // A timer for a window that is gone cannot be started.
    GuiWindow *w = gui_window_new(GUI_WINDOW_MAIN, nullptr, nullptr, nullptr);
    gui_window_destroy(w);
    EXPECT_EQ(gui_timer_start(w, 10), 0);
}

}  // namespace
