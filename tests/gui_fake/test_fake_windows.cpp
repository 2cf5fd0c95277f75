// The fake back end's windows: their areas and canvases, placement, painting and destruction.

#include "gui_fake/fake_fixture.h"
#include "platform/gui/canvas.h"

namespace {

// Checks how a window's frame becomes its drawing area and canvas, where windows are placed, when
// they are painted and what is left after they are destroyed. Tests change a window through the
// gui_ calls and read the outcome from the recorded events and from FakeGuiWindowInfo snapshots.
// Placing and destroying deliver their events at once, while a paint waits for an update, a pump
// or fake_gui_paint. A snapshot does not follow later changes, so it is taken anew after each
// step.
const GuiMenuItem MENU_ITEMS[] = {{101, "&Open", nullptr, 0}};

TEST_F(FakeGui, DrawingAreaIsTheFrameLessTheMenuBarAndScrollBars)
{
    GuiMenu *menu = gui_menu_new(MENU_ITEMS, 1);
    struct Row {
        GuiWindowKind kind;
        bool with_menu;
        GuiRect frame;
        GuiRect expected_frame;
        int area_w, area_h;
    };
    const int BAR = FAKE_GUI_SCROLL_BAR_SIZE, MENU = FAKE_GUI_MENU_BAR_HEIGHT;
    // A main window loses one bar's size on both sides, and the menu bar's height only if it has a
    // menu; a pop-up loses nothing.
    const std::vector<Row> rows = {
        {GUI_WINDOW_MAIN, true, {10, 20, 640, 480}, {10, 20, 640, 480}, 640 - BAR, 480 - BAR - MENU},
        {GUI_WINDOW_MAIN, false, {10, 20, 640, 480}, {10, 20, 640, 480}, 640 - BAR, 480 - BAR},
        {GUI_WINDOW_POPUP, false, {10, 20, 200, 100}, {10, 20, 200, 100}, 200, 100},
        // Too small for its bars: no area, but still a canvas to draw into.
        {GUI_WINDOW_MAIN, true, {0, 0, 10, 30}, {0, 0, 10, 30}, 0, 0},
        // A side of 0 is the default.
        {GUI_WINDOW_MAIN, false, {5, 5, 0, 300}, {5, 5, FAKE_GUI_DEFAULT_WIDTH, 300},
         FAKE_GUI_DEFAULT_WIDTH - BAR, 300 - BAR},
        {GUI_WINDOW_POPUP, false, {5, 5, 300, 0}, {5, 5, 300, FAKE_GUI_DEFAULT_HEIGHT}, 300,
         FAKE_GUI_DEFAULT_HEIGHT},
    };
    for (const Row &row : rows) {
        // The same menu can serve row after row only because each window is destroyed before the
        // next is made: a menu shows in one bar at a time.
        GuiWindow *w = gui_window_new(row.kind, &row.frame, row.with_menu ? menu : nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        const GuiRect f = gui_window_frame(w);
        EXPECT_EQ((std::vector<int>{f.x, f.y, f.w, f.h}),
                  (std::vector<int>{row.expected_frame.x, row.expected_frame.y, row.expected_frame.w,
                                    row.expected_frame.h}));
        // Started at -1 because 0 is a valid result here; a call that set nothing would otherwise
        // pass the row with no area.
        int aw = -1, ah = -1;
        gui_window_area_size(w, &aw, &ah);
        EXPECT_EQ(aw, row.area_w) << row.frame.w << "x" << row.frame.h;
        EXPECT_EQ(ah, row.area_h) << row.frame.w << "x" << row.frame.h;
        Canvas *c = gui_window_canvas(w);
        ASSERT_NE(c, nullptr);
        // A canvas is at least 1 by 1, even where the area is 0 by 0.
        EXPECT_EQ(canvas_width(c), std::max(row.area_w, 1));
        EXPECT_EQ(canvas_height(c), std::max(row.area_h, 1));
        gui_window_destroy(w);
    }
    gui_menu_free(menu);
}

// Pop-ups are moved, never shrunk, to fit the work area, both when made and when placed later. The
// area spans x 100 to 900 and y 50 to 650, so a pop-up of 200 by 100 asked for at 850, 620 lands
// at 900 - 200 = 700 and 650 - 100 = 550. One too large for the area keeps its top left corner
// inside.
TEST_F(FakeGui, PopUpsAreKeptInTheWorkAreaAndMainWindowsAreNot)
{
    const GuiRect work{100, 50, 800, 600};
    fake_gui_set_work_area(&work);
    struct Row {
        GuiRect asked, placed;
    };
    const std::vector<Row> rows = {
        {{300, 200, 200, 100}, {300, 200, 200, 100}},
        {{850, 620, 200, 100}, {700, 550, 200, 100}},   // past the right and bottom edges
        {{0, 0, 200, 100}, {100, 50, 200, 100}},        // before the left and top edges
        {{500, 300, 1000, 700}, {100, 50, 1000, 700}},  // larger than the area: its top left in it
        {{2147483000, 2147483000, 200, 100}, {700, 550, 200, 100}},  // no overflow at the far end
    };
    for (const Row &row : rows) {
        GuiWindow *popup = gui_window_new(GUI_WINDOW_POPUP, &row.asked, nullptr, nullptr);
        GuiRect f = gui_window_frame(popup);
        EXPECT_EQ((std::vector<int>{f.x, f.y, f.w, f.h}),
                  (std::vector<int>{row.placed.x, row.placed.y, row.placed.w, row.placed.h}));
        // The same when the program places it later.
        const GuiRect elsewhere{150, 100, 10, 10};
        gui_window_place(popup, &elsewhere);
        // The step to another place is needed: placing a window where it already is changes
        // nothing and would prove nothing.
        gui_window_place(popup, &row.asked);
        f = gui_window_frame(popup);
        EXPECT_EQ((std::vector<int>{f.x, f.y, f.w, f.h}),
                  (std::vector<int>{row.placed.x, row.placed.y, row.placed.w, row.placed.h}));
        gui_window_destroy(popup);
    }
    // Both coordinates lie beyond the work area's far edges, 900 and 650, and a main window still
    // keeps them.
    const GuiRect outside{1000, 900, 300, 200};
    GuiWindow *main = gui_window_new(GUI_WINDOW_MAIN, &outside, nullptr, nullptr);
    const GuiRect f = gui_window_frame(main);
    EXPECT_EQ((std::vector<int>{f.x, f.y}), (std::vector<int>{1000, 900}));
    gui_window_destroy(main);
}

// Follows the invalid flag: a shown window starts with it set, a paint clears it, and
// gui_window_invalidate sets it again.
TEST_F(FakeGui, PaintComesWhenInvalidAndShowsWhatTheHandlerDrew)
{
    GuiWindow *w = shown(GUI_WINDOW_POPUP, {0, 0, 40, 30});
    event_action() = [](GuiWindow *window, GuiEvent *e) {
        if (e->type == GUI_EVENT_PAINT)
            canvas_fill_rect(gui_window_canvas(window), 5, 5, 10, 10, 0x123456);
    };
    Canvas *c = fake_gui_paint(w);
    ASSERT_EQ(c, gui_window_canvas(w));
    // The filled square starts at 5, 5, so this is its first pixel. The pixel at 4, 4 lies just
    // outside and shows the white the canvas had before.
    EXPECT_EQ(canvas_get_pixel(c, 5, 5), 0x123456u);
    EXPECT_EQ(canvas_get_pixel(c, 4, 4), 0xFFFFFFu);
    // Nothing is invalid now: no second paint until the program asks for one.
    fake_gui_paint(w);
    // An update paints only a window that is invalid, so here it does nothing.
    gui_window_update(w);
    EXPECT_EQ(types(), (std::vector<GuiEventType>{GUI_EVENT_PAINT}));
    gui_window_invalidate(w);
    FakeGuiWindowInfo info{};
    ASSERT_TRUE(fake_gui_window_info(w, &info));
    // Invalidating only marks the window; the paint itself comes with the update below.
    EXPECT_TRUE(info.invalid);
    gui_window_update(w);
    EXPECT_EQ(types(), (std::vector<GuiEventType>{GUI_EVENT_PAINT, GUI_EVENT_PAINT}));
    ASSERT_TRUE(fake_gui_window_info(w, &info));
    EXPECT_FALSE(info.invalid);
}

TEST_F(FakeGui, NewSizeGivesAConfigureANewCanvasAndAPaint)
{
    GuiWindow *w = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    // Uses up the first paint, so that the events counted later come from the moves alone.
    fake_gui_paint(w);
    seen_events().clear();
    int area_in_configure_w = 0, area_in_configure_h = 0;
    // Records the area from inside the event, which shows that the new size is in force before the
    // handler runs.
    event_action() = [&](GuiWindow *window, GuiEvent *e) {
        if (e->type == GUI_EVENT_CONFIGURE)
            gui_window_area_size(window, &area_in_configure_w, &area_in_configure_h);
    };
    const GuiRect bigger{10, 10, 400, 300};
    ASSERT_TRUE(fake_gui_move(w, &bigger));
    ASSERT_EQ(types(), (std::vector<GuiEventType>{GUI_EVENT_CONFIGURE}));
    // The event carries the outer frame; the handler has to ask for the area, which is smaller by
    // the bars.
    const GuiRect f = seen_events()[0].event.frame;
    EXPECT_EQ((std::vector<int>{f.x, f.y, f.w, f.h}), (std::vector<int>{10, 10, 400, 300}));
    // The handler of the configure event already sees the new area.
    EXPECT_EQ(area_in_configure_w, 400 - FAKE_GUI_SCROLL_BAR_SIZE);
    EXPECT_EQ(area_in_configure_h, 300 - FAKE_GUI_SCROLL_BAR_SIZE);
    EXPECT_EQ(canvas_width(gui_window_canvas(w)), 400 - FAKE_GUI_SCROLL_BAR_SIZE);
    EXPECT_EQ(fake_gui_pump(), 1);
    EXPECT_EQ(types().back(), GUI_EVENT_PAINT);
    // The same frame again changes nothing; a move alone needs no paint.
    seen_events().clear();
    gui_window_place(w, &bigger);
    EXPECT_TRUE(seen_events().empty());
    const GuiRect moved{50, 60, 400, 300};
    // Only the position differs from the last frame, so there is a configure event but nothing for
    // the pump to paint.
    gui_window_place(w, &moved);
    EXPECT_EQ(types(), (std::vector<GuiEventType>{GUI_EVENT_CONFIGURE}));
    EXPECT_EQ(fake_gui_pump(), 0);
}

TEST_F(FakeGui, ListingShowsTheLiveWindowsInCreationOrder)
{
    GuiMenu *menu = gui_menu_new(MENU_ITEMS, 1);
    // A null frame gives the default size. This window is never shown but is listed all the same,
    // with visible false.
    GuiWindow *first = gui_window_new(GUI_WINDOW_MAIN, nullptr, menu, nullptr);
    GuiWindow *second = shown(GUI_WINDOW_POPUP, {1, 2, 30, 40});
    // A menu shows in one menu bar only.
    GuiWindow *third = gui_window_new(GUI_WINDOW_MAIN, nullptr, menu, nullptr);
    gui_window_set_title(first, "Guide");
    gui_window_set_scroll(first, 0, 999, 100, 20);
    gui_window_set_scroll(first, 1, 4999, 300, 40);
    gui_window_set_cursor(second, GUI_CURSOR_HAND);
    std::vector<FakeGuiWindowInfo> all = fake_gui_windows();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].window, first);
    EXPECT_EQ(all[0].kind, GUI_WINDOW_MAIN);
    EXPECT_EQ(all[0].title, "Guide");
    EXPECT_FALSE(all[0].visible);
    EXPECT_EQ(all[0].menu, menu);
    EXPECT_EQ((std::vector<int>{all[0].bars[0].max, all[0].bars[0].page, all[0].bars[0].position,
                                all[0].bars[1].max, all[0].bars[1].page, all[0].bars[1].position}),
              (std::vector<int>{999, 100, 20, 4999, 300, 40}));
    EXPECT_EQ(all[1].window, second);
    EXPECT_TRUE(all[1].visible);
    EXPECT_EQ(all[1].cursor, GUI_CURSOR_HAND);
    // The third window asked for the menu the first one already shows, and got none. Its area
    // therefore loses only the scroll bar's height, not a menu bar's.
    EXPECT_EQ(all[2].menu, nullptr);
    EXPECT_EQ(all[2].area_height, FAKE_GUI_DEFAULT_HEIGHT - FAKE_GUI_SCROLL_BAR_SIZE);
    gui_window_destroy(second);
    // Taking out the middle window moves the third up to index 1 and keeps the order.
    all = fake_gui_windows();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].window, third);
    gui_window_destroy(first);
    gui_window_destroy(third);
    gui_menu_free(menu);
}

// Gives a window a timer and a posted close, then destroys it before either can be delivered. Only
// the destroy event may be recorded, then and afterwards.
TEST_F(FakeGui, DestroyIsTheLastEventAndTakesTimersAndPostedClosesAlong)
{
    int dummy = 0;
    GuiWindow *w = gui_window_new(GUI_WINDOW_MAIN, nullptr, nullptr, &dummy);
    EXPECT_EQ(gui_window_user(w), &dummy);
    gui_timer_start(w, 10);
    gui_post_close(w);
    // No count the test could produce, so the 0 expected below also proves that the handler ran.
    size_t listed_while_destroyed = 99;
    event_action() = [&](GuiWindow *, GuiEvent *e) {
        if (e->type == GUI_EVENT_DESTROY)
            listed_while_destroyed = fake_gui_windows().size();
    };
    gui_window_destroy(w);
    EXPECT_EQ(types(), (std::vector<GuiEventType>{GUI_EVENT_DESTROY}));
    EXPECT_EQ(seen_events()[0].window, w);
    // The window is out of the listing before its destroy event arrives, so a handler must not
    // look for it there.
    EXPECT_EQ(listed_while_destroyed, 0u);
    EXPECT_TRUE(fake_gui_timers().empty());
    // A 10 ms timer still running would fire ten times in this span, and the pump would deliver a
    // close still posted.
    fake_gui_advance_ms(100);
    EXPECT_EQ(fake_gui_pump(), 0);
    EXPECT_EQ(seen_events().size(), 1u);
    // Gone means gone: a second destroy and input to it do nothing.
    gui_window_destroy(w);
    EXPECT_FALSE(fake_gui_close(w));
    EXPECT_EQ(seen_events().size(), 1u);
}

TEST_F(FakeGui, WindowDestroyedByItsOwnEventGetsNoMoreOfThatInput)
{
    // The pop-up goes on the button press; the release of the same click must not reach it.
    GuiWindow *popup = shown(GUI_WINDOW_POPUP, {0, 0, 50, 50});
    event_action() = [](GuiWindow *window, GuiEvent *e) {
        if (e->type == GUI_EVENT_BUTTON_DOWN || e->type == GUI_EVENT_KEY)
            gui_window_destroy(window);
    };
    // Still true, since the press was delivered; the result does not say whether the release was.
    EXPECT_TRUE(fake_gui_click(popup, 1, 5, 5, 0));
    EXPECT_EQ(types(), (std::vector<GuiEventType>{GUI_EVENT_BUTTON_DOWN, GUI_EVENT_DESTROY}));
    // Nor does the character of a key whose press destroyed the window.
    seen_events().clear();
    GuiWindow *other = shown(GUI_WINDOW_POPUP, {0, 0, 50, 50});
    // False because the handler did not set handled: destroying the window does not count as
    // taking the key.
    EXPECT_FALSE(fake_gui_key(other, 'A', 0, 'a'));
    EXPECT_EQ(types(), (std::vector<GuiEventType>{GUI_EVENT_KEY, GUI_EVENT_DESTROY}));
    seen_events().clear();
    GuiWindow *typed = shown(GUI_WINDOW_POPUP, {0, 0, 50, 50});
    // Typing stops at the window's end: after the key for "a" neither its character nor "b" and
    // "c" are sent.
    EXPECT_FALSE(fake_gui_type(typed, "abc"));
    EXPECT_EQ(types(), (std::vector<GuiEventType>{GUI_EVENT_KEY, GUI_EVENT_DESTROY}));
}

// Leaves something of each kind behind, a window, a timer, an unused answer, a logged box and a
// clipboard text, and checks that a reset removes them all and sets the clock to 0.
TEST_F(FakeGui, ResetDropsWindowsWithoutEvents)
{
    gui_window_new(GUI_WINDOW_MAIN, nullptr, nullptr, nullptr);
    gui_timer_start(nullptr, 5);
    fake_gui_answer_yes_no(true);
    gui_message_box(nullptr, "Error", "text", 0);
    fake_gui_set_clipboard("x");
    seen_events().clear();
    fake_gui_reset();
    gui_set_event_handler(record_event);
    // No destroy event was recorded: a reset drops windows without telling the handler, unlike
    // gui_window_destroy.
    EXPECT_TRUE(seen_events().empty());
    EXPECT_TRUE(fake_gui_windows().empty());
    EXPECT_TRUE(fake_gui_timers().empty());
    EXPECT_TRUE(fake_gui_dialogs().empty());
    EXPECT_EQ(gui_now_ms(), 0u);
    std::string text;
    EXPECT_FALSE(fake_gui_clipboard(&text));
    // The yes queued before the reset is gone too, so the question gets the fallback no.
    EXPECT_FALSE(gui_ask_yes_no(nullptr, "Q", "?"));
}

}  // namespace
