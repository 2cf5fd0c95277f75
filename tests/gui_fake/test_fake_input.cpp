// Input injected into the fake back end: what each event carries, and which windows get it.

#include "gui_fake/fake_fixture.h"

namespace {

// Injects user input into fake windows and checks, through the events the fixture's handler
// recorded, what was delivered, to which window and with which fields. A test makes its windows,
// may set event_action() to act on an event as it arrives, injects input, then compares the call's
// result with seen_events(). Delivery happens inside the injecting call, so nothing here has to
// pump. The menu tables nest by pointer and count, and the tests name their entries by id.
const GuiMenuItem RECENT[] = {{112, "&1 a.qdx", nullptr, 0}};
// The all-zero row is the separator and still counts as a row, so BAR gives 4. An entry with items
// of its own, such as 107, is a submenu and no command.
const GuiMenuItem FILE_ITEMS[] = {
    {101, "&Open\tCtrl+O", nullptr, 0},
    {107, "&Recent", RECENT, 1},
    {0, nullptr, nullptr, 0},
    {110, "&Quit", nullptr, 0},
};
const GuiMenuItem BAR[] = {{1, "&File", FILE_ITEMS, 4}};

// Sends five pointer inputs to two windows and compares the record with a table. The calls take
// points in the window's area; a screen point adds the frame's corner and, for main, the menu bar.
// So x 10 in main is 100 + 10 = 110, while y 6 in the pop-up, which has no menu bar, is 200 + 6 =
// 206.
TEST_F(FakeGui, PointerEventsCarryAreaAndScreenPointsAndModifiers)
{
    GuiMenu *menu = gui_menu_new(BAR, 1);
    GuiWindow *main = shown(GUI_WINDOW_MAIN, {100, 50, 400, 300}, menu);
    GuiWindow *popup = shown(GUI_WINDOW_POPUP, {300, 200, 100, 80});
    ASSERT_TRUE(fake_gui_button_down(main, 1, 10, 20, GUI_MOD_LSHIFT));
    ASSERT_TRUE(fake_gui_button_up(main, 3, 11, 21, 0));
    ASSERT_TRUE(fake_gui_mouse_move(popup, 5, 6, GUI_MOD_CTRL));
    ASSERT_TRUE(fake_gui_double_click(main, 7, 8, 0));
    ASSERT_TRUE(fake_gui_wheel(main, 1, 2, 0, -240, GUI_MOD_ALT));
    struct Expected {
        GuiWindow *window;
        GuiEventType type;
        int button, x, y, screen_x, screen_y;
        unsigned modifiers;
    };
    // Rows stand in the order of the calls, as the loop pairs them by index. A move and a wheel
    // carry button 0; a double click carries button 1 although its call names no button.
    const std::vector<Expected> expected = {
        // The main window's area starts below its menu bar.
        {main, GUI_EVENT_BUTTON_DOWN, 1, 10, 20, 110, 50 + FAKE_GUI_MENU_BAR_HEIGHT + 20, GUI_MOD_LSHIFT},
        {main, GUI_EVENT_BUTTON_UP, 3, 11, 21, 111, 50 + FAKE_GUI_MENU_BAR_HEIGHT + 21, 0},
        {popup, GUI_EVENT_MOUSE_MOVE, 0, 5, 6, 305, 206, GUI_MOD_CTRL},
        {main, GUI_EVENT_DOUBLE_CLICK, 1, 7, 8, 107, 50 + FAKE_GUI_MENU_BAR_HEIGHT + 8, 0},
        {main, GUI_EVENT_WHEEL, 0, 1, 2, 101, 50 + FAKE_GUI_MENU_BAR_HEIGHT + 2, GUI_MOD_ALT},
    };
    // An assertion, because the loop indexes seen_events() by the expected count and a shorter
    // record would be read past its end.
    ASSERT_EQ(seen_events().size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        const Expected &x = expected[i];
        const GuiEvent &e = seen_events()[i].event;
        EXPECT_EQ(seen_events()[i].window, x.window) << i;
        // One vector per event shows all its fields when they differ. The casts are needed because
        // braces refuse to narrow unsigned to int.
        EXPECT_EQ((std::vector<int>{e.type, e.button, e.x, e.y, e.screen_x, e.screen_y, int(e.modifiers)}),
                  (std::vector<int>{x.type, x.button, x.x, x.y, x.screen_x, x.screen_y, int(x.modifiers)}))
            << i;
    }
    EXPECT_EQ(seen_events().back().event.wheel_dy, -240);
    // The pointer is where the last pointer event was.
    int px = 0, py = 0;
    gui_pointer_position(&px, &py);
    EXPECT_EQ((std::vector<int>{px, py}), (std::vector<int>{101, 50 + FAKE_GUI_MENU_BAR_HEIGHT + 2}));
    gui_window_destroy(main);
    gui_window_destroy(popup);
    gui_menu_free(menu);
}

// The handler reads gui_modifiers() during each event and must get that event's own modifiers. The
// held Caps state is not mixed in, and is back once delivery is over.
TEST_F(FakeGui, ModifiersAreTheEventsWhileItIsDeliveredAndTheHeldOnesOtherwise)
{
    GuiWindow *w = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    fake_gui_set_modifiers(GUI_MOD_CAPS);
    std::vector<unsigned> during;
    event_action() = [&](GuiWindow *, GuiEvent *) { during.push_back(gui_modifiers()); };
    fake_gui_button_down(w, 1, 1, 1, GUI_MOD_RSHIFT | GUI_MOD_CTRL);
    // With a character of 0 only the key event follows, so the handler runs twice in all.
    fake_gui_key(w, GUI_KEY_DOWN, GUI_MOD_ALT, 0);
    EXPECT_EQ(during, (std::vector<unsigned>{GUI_MOD_RSHIFT | GUI_MOD_CTRL, GUI_MOD_ALT}));
    EXPECT_EQ(gui_modifiers(), unsigned(GUI_MOD_CAPS));
}

// Tries every kind of input on a window not yet shown and on a destroyed one. Each call must
// return false and record nothing.
TEST_F(FakeGui, WindowsNobodyCanReachGetNoInput)
{
    GuiMenu *menu = gui_menu_new(BAR, 1);
    const GuiRect frame{0, 0, 300, 200};
    GuiWindow *hidden = gui_window_new(GUI_WINDOW_MAIN, &frame, menu, nullptr);
    GuiWindow *gone = shown(GUI_WINDOW_MAIN, frame);
    gui_window_destroy(gone);
    // Destroying a window records an event of its own, which would spoil the check for an empty
    // record.
    seen_events().clear();
    for (GuiWindow *w : {hidden, gone}) {
        EXPECT_FALSE(fake_gui_mouse_move(w, 1, 1, 0));
        EXPECT_FALSE(fake_gui_click(w, 1, 1, 1, 0));
        EXPECT_FALSE(fake_gui_wheel(w, 1, 1, 0, 120, 0));
        EXPECT_FALSE(fake_gui_key(w, 'A', 0, 'a'));
        EXPECT_FALSE(fake_gui_type(w, "a"));
        EXPECT_FALSE(fake_gui_scroll(w, 1, GUI_SCROLL_LINE_ON, 0));
        EXPECT_FALSE(fake_gui_close(w));
        // Item 101 is enabled in the hidden window's menu, so there the refusal comes from the
        // window and not from the item.
        EXPECT_FALSE(fake_gui_menu_choose(w, 101));
    }
    EXPECT_TRUE(seen_events().empty());
    gui_window_destroy(hidden);
    gui_menu_free(menu);
}

// A key call returns whether the handler set handled. Ctrl+Q is taken, so no character follows it;
// plain Q is left and gives a key and a character; F1 has no character to give. That makes four
// events, with the character at index 2.
TEST_F(FakeGui, CharacterFollowsOnlyAKeyTheHandlerLeft)
{
    GuiWindow *w = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    event_action() = [](GuiWindow *, GuiEvent *e) {
        if (e->type == GUI_EVENT_KEY && e->key == 'Q' && (e->modifiers & GUI_MOD_CTRL))
            e->handled = true;
    };
    EXPECT_TRUE(fake_gui_key(w, 'Q', GUI_MOD_CTRL, 'q'));
    EXPECT_FALSE(fake_gui_key(w, 'Q', 0, 'q'));
    EXPECT_FALSE(fake_gui_key(w, GUI_KEY_F1, 0, 0));
    ASSERT_EQ(types(), (std::vector<GuiEventType>{GUI_EVENT_KEY, GUI_EVENT_KEY, GUI_EVENT_CHAR, GUI_EVENT_KEY}));
    EXPECT_EQ(seen_events()[2].event.ch, uint32_t('q'));
    EXPECT_EQ(seen_events()[3].event.key, GUI_KEY_F1);
}

TEST_F(FakeGui, TypedTextIsAKeyAndACharacterEach)
{
    GuiWindow *w = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    // The last two bytes are the UTF-8 form of U+00E9, so six bytes make five characters and ten
    // events.
    ASSERT_TRUE(fake_gui_type(w, "aZ 7\xC3\xA9"));
    struct Pair {
        int key;
        unsigned modifiers;
        uint32_t ch;
    };
    const std::vector<Pair> expected = {
        {'A', 0, 'a'}, {'Z', GUI_MOD_LSHIFT, 'Z'}, {GUI_KEY_SPACE, 0, ' '}, {'7', 0, '7'}, {GUI_KEY_OTHER, 0, 0xE9},
    };
    ASSERT_EQ(seen_events().size(), expected.size() * 2);
    for (size_t i = 0; i < expected.size(); i++) {
        // Keys stand at even indexes and their characters right after them: pair 1 is events 2 and
        // 3.
        const GuiEvent &key = seen_events()[2 * i].event, &typed = seen_events()[2 * i + 1].event;
        EXPECT_EQ((std::vector<int>{key.type, key.key, int(key.modifiers), typed.type, int(typed.ch)}),
                  (std::vector<int>{GUI_EVENT_KEY, expected[i].key, int(expected[i].modifiers), GUI_EVENT_CHAR,
                                    int(expected[i].ch)}))
            << i;
    }
    seen_events().clear();
    // A lead byte without its continuation is refused before anything is delivered.
    EXPECT_FALSE(fake_gui_type(w, "\xC3"));
    EXPECT_TRUE(seen_events().empty());
}

TEST_F(FakeGui, ScrollActionsCarryThePositionTheyMoveFromOrTo)
{
    GuiWindow *w = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    gui_window_set_scroll(w, 1, 999, 100, 250);
    // The 0 passed here is ignored: a page step reports the bar's current position, 250. Only
    // GUI_SCROLL_TO reports the position passed, so the 77 below comes out as 0, the position of a
    // bar never set.
    ASSERT_TRUE(fake_gui_scroll(w, 1, GUI_SCROLL_PAGE_ON, 0));
    ASSERT_TRUE(fake_gui_scroll(w, 1, GUI_SCROLL_TO, 640));
    ASSERT_TRUE(fake_gui_scroll(w, 0, GUI_SCROLL_LINE_BACK, 77));
    ASSERT_EQ(seen_events().size(), 3u);
    std::vector<std::vector<int>> got;
    for (const SeenEvent &s : seen_events())
        got.push_back({s.event.bar, s.event.action, s.event.position});
    EXPECT_EQ(got, (std::vector<std::vector<int>>{{1, GUI_SCROLL_PAGE_ON, 250}, {1, GUI_SCROLL_TO, 640},
                                                   {0, GUI_SCROLL_LINE_BACK, 0}}));
    // Pop-ups have no bars, and there are only two.
    GuiWindow *popup = shown(GUI_WINDOW_POPUP, {0, 0, 50, 50});
    EXPECT_FALSE(fake_gui_scroll(popup, 1, GUI_SCROLL_LINE_ON, 0));
    EXPECT_FALSE(fake_gui_scroll(w, 2, GUI_SCROLL_LINE_ON, 0));
    // Setting a bar of a pop-up is ignored too, so its max stays 0.
    gui_window_set_scroll(popup, 1, 10, 1, 1);
    FakeGuiWindowInfo info{};
    ASSERT_TRUE(fake_gui_window_info(popup, &info));
    EXPECT_EQ(info.bars[1].max, 0);
}

TEST_F(FakeGui, MenuCommandsOnlyForItemsAUserCouldChoose)
{
    GuiMenu *menu = gui_menu_new(BAR, 1);
    GuiWindow *w = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200}, menu);
    gui_menu_set_enabled(menu, 110, false);
    // One attempt on the menu: choose picks the call, and delivered is both its expected result
    // and whether an event is recorded.
    struct Row {
        int id;
        bool choose;  // or open
        bool delivered;
    };
    const std::vector<Row> rows = {
        {101, true, true},   {110, true, false},  // disabled
        {107, true, false},                        // opens a submenu, is no command
        {112, true, true},                         // inside the submenu
        {999, true, false},  {0, true, false},     // no such item; the separator
        {107, false, true},  {1, false, true},     {101, false, false},  // only submenus open
    };
    for (const Row &row : rows) {
        seen_events().clear();
        const bool done = row.choose ? fake_gui_menu_choose(w, row.id) : fake_gui_menu_open(w, row.id);
        EXPECT_EQ(done, row.delivered) << row.id;
        // A refused attempt leaves the record empty, so the checks of its first event must be
        // skipped.
        if (!row.delivered) {
            EXPECT_TRUE(seen_events().empty()) << row.id;
            continue;
        }
        ASSERT_EQ(seen_events().size(), 1u);
        EXPECT_EQ(seen_events()[0].event.type, row.choose ? GUI_EVENT_COMMAND : GUI_EVENT_MENU_OPENS);
        EXPECT_EQ(seen_events()[0].event.command, row.id);
    }
    // A disabled submenu hides what is in it.
    gui_menu_set_enabled(menu, 107, false);
    // Item 112 was chosen in the loop above and is still enabled itself; only its parent 107 has
    // changed.
    EXPECT_FALSE(fake_gui_menu_choose(w, 112));
    EXPECT_FALSE(fake_gui_menu_open(w, 107));
    gui_window_destroy(w);
    gui_menu_free(menu);
}

// Unlike gui_post_close, which waits for the pump, this delivers within the call. Closing is only
// a request: with no event_action() to destroy the window, it stays listed.
TEST_F(FakeGui, CloseByTheUserIsDeliveredAtOnceAndDestroysNothing)
{
    GuiWindow *w = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    ASSERT_TRUE(fake_gui_close(w));
    EXPECT_EQ(types(), (std::vector<GuiEventType>{GUI_EVENT_CLOSE}));
    EXPECT_EQ(fake_gui_windows().size(), 1u);
}

}  // namespace
