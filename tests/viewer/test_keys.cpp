// Keys, the wheel and the scroll bars of a main window, over a page longer and wider than the
// window; at the end of the page its last row is wholly visible.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/scrolling.h"
#include "window_fixture.h"

namespace {

class Scrolling : public WindowTest {
  public:
    ViewerWindow *w = nullptr;
    // Offsets in pixels, set from the measured character and line sizes once the window is open.
    int x0 = 0, y0 = 0;  // where each case starts

    void SetUp() override
    {
        WindowTest::SetUp();
        std::string text;
        // Every seventh row carries 300 extra letters, which makes the page wide enough to scroll
        // sideways.
        for (int i = 1; i <= 120; ++i)
            text += "line " + std::to_string(i) + (i % 7 == 0 ? " " + std::string(300, 'w') : "") + "\n";
        const std::string path = compile("long", "@node Main \"Long page\"\n" + text + "@endnode\n");
        w = open(path);
        ASSERT_NE(w, nullptr);
        // Gives the cases room. With about 120 rows and over three windows of height, a window
        // shows fewer than 40 rows, so 30 rows plus one window still fall short of the end and the
        // result isn't cut there.
        ASSERT_GT(w->content_height, 3 * w->text_height);
        ASSERT_GT(w->content_width, 2 * w->text_width);
        x0 = 10 * w->char_width;
        y0 = 30 * w->line_height;
    }
    void start_at_middle()
    {
        // scroll_by() takes a distance, not a position, so the view goes back to the origin before
        // the offsets are added.
        scroll_by(w, -w->scroll_x, -w->scroll_y);
        scroll_by(w, x0, y0);
        // Exact values are required here: if the start were cut or rounded, each expectation built
        // on x0 and y0 would be off.
        ASSERT_EQ(w->scroll_x, x0);
        ASSERT_EQ(w->scroll_y, y0);
    }
    // The division drops the part of a row: at a line height of 16, 1000 pixels become 62 * 16 =
    // 992.
    int rows_down(int pixels) const { return pixels / w->line_height * w->line_height; }
    int chars_right(int pixels) const { return pixels / w->char_width * w->char_width; }
};

struct KeyCase {
    const char *name;
    int key;
    unsigned modifiers;
    // Functions instead of numbers, because the expected offsets depend on font and window sizes
    // known only once the window is open.
    std::function<int(const Scrolling &, const ViewerWindow *)> x, y;
    const char *title = "Long page";  // a page move shows the next page from its top left
};

}  // namespace

// Single steps move by exactly one row or character, while window-sized steps land on a whole row
// or character. Keys that scroll to the top or bottom also return to the left edge; plain Home and
// End leave the vertical offset alone.
TEST_F(Scrolling, TheKeyTable)
{
    using S = const Scrolling &;
    using W = const ViewerWindow *;
    auto same_x = [](S t, W) { return t.x0; };
    auto same_y = [](S t, W) { return t.y0; };
    auto zero = [](S, W) { return 0; };
    const std::vector<KeyCase> cases = {
        {"Down", GUI_KEY_DOWN, 0, same_x, [](S t, W w) { return t.y0 + w->line_height; }},
        {"Up", GUI_KEY_UP, 0, same_x, [](S t, W w) { return t.y0 - w->line_height; }},
        {"Shift+Down", GUI_KEY_DOWN, GUI_MOD_LSHIFT, same_x, [](S t, W w) { return t.rows_down(t.y0 + w->text_height); }},
        {"Ctrl+Down", GUI_KEY_DOWN, GUI_MOD_CTRL, same_x, [](S t, W w) { return t.rows_down(t.y0 + w->text_height); }},
        {"Shift+Up", GUI_KEY_UP, GUI_MOD_RSHIFT, same_x, [](S t, W w) { return t.rows_down(t.y0 - w->text_height); }},
        {"Ctrl+Up", GUI_KEY_UP, GUI_MOD_CTRL, same_x, [](S t, W w) { return t.rows_down(t.y0 - w->text_height); }},
        // Shift+Ctrl with the arrows and Ctrl with left and right are page moves: the page has
        // the automatic index after it and nothing before.
        {"Shift+Ctrl+Down", GUI_KEY_DOWN, GUI_MOD_LSHIFT | GUI_MOD_CTRL, zero, zero, "Index"},
        {"Shift+Ctrl+Up", GUI_KEY_UP, GUI_MOD_LSHIFT | GUI_MOD_CTRL, same_x, same_y},
        {"Ctrl+Left", GUI_KEY_LEFT, GUI_MOD_CTRL, same_x, same_y},
        {"Ctrl+Shift+Right", GUI_KEY_RIGHT, GUI_MOD_CTRL | GUI_MOD_LSHIFT, zero, zero, "Index"},
        {"Page Down", GUI_KEY_PAGE_DOWN, 0, same_x, [](S t, W w) { return t.rows_down(t.y0 + w->text_height); }},
        {"Page Up", GUI_KEY_PAGE_UP, 0, same_x, [](S t, W w) { return t.rows_down(std::max(0, t.y0 - w->text_height)); }},
        {"Left", GUI_KEY_LEFT, 0, [](S t, W w) { return t.x0 - w->char_width; }, same_y},
        {"Right", GUI_KEY_RIGHT, 0, [](S t, W w) { return t.x0 + w->char_width; }, same_y},
        {"Shift+Left", GUI_KEY_LEFT, GUI_MOD_LSHIFT, [](S t, W w) { return t.chars_right(std::max(0, t.x0 - w->text_width)); }, same_y},
        {"Shift+Right", GUI_KEY_RIGHT, GUI_MOD_LSHIFT, [](S t, W w) { return t.chars_right(t.x0 + w->text_width); }, same_y},
        {"Home", GUI_KEY_HOME, 0, zero, same_y},
        {"Ctrl+Home", GUI_KEY_HOME, GUI_MOD_CTRL, zero, zero},
        {"Shift+Home", GUI_KEY_HOME, GUI_MOD_LSHIFT, zero, zero},
        {"End", GUI_KEY_END, 0, [](S, W w) { return max_scroll_x(w); }, same_y},
        {"Ctrl+End", GUI_KEY_END, GUI_MOD_CTRL, zero, [](S, W w) { return max_scroll_y(w); }},
        {"Shift+End", GUI_KEY_END, GUI_MOD_RSHIFT, zero, [](S, W w) { return max_scroll_y(w); }},
        {"Return", GUI_KEY_RETURN, 0, same_x, same_y},
        {"Numpad plus", GUI_KEY_KP_ADD, 0, zero, zero, "Index"},
        {"Numpad divide", GUI_KEY_KP_DIVIDE, GUI_MOD_CTRL, same_x, same_y},
        {"Help", GUI_KEY_HELP, 0, same_x, same_y},
        {"A letter", 'W', 0, same_x, same_y},
        {"Alt+Down scrolls as Down", GUI_KEY_DOWN, GUI_MOD_ALT, same_x, [](S t, W w) { return t.y0 + w->line_height; }},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases move on to the index page, so each one first returns to the first page. This
        // comes before the scrolling, which needs the long page.
        goto_node_line(w, 0, 0);
        start_at_middle();
        fake_gui_key(w->frame, c.key, c.modifiers, 0);
        EXPECT_EQ(w->scroll_x, c.x(*this, w));
        EXPECT_EQ(w->scroll_y, c.y(*this, w));
        EXPECT_EQ(title_of(w), c.title);
    }
}

// The offset at the end is rounded up to a whole row. With rows of 16, a content of 1920 and a
// window of 100, 1820 becomes 1824: the last row is whole and 4 pixels stay empty below it.
TEST_F(Scrolling, AtTheEndTheLastRowIsWhollyVisible)
{
    for (int key : {GUI_KEY_END, GUI_KEY_PAGE_DOWN}) {
        scroll_by(w, 0, -w->scroll_y);
        // Far more presses than Ctrl+End needs; pressing on at the end must not move the view
        // further.
        for (int i = 0; i < 50; ++i)
            fake_gui_key(w->frame, key, key == GUI_KEY_END ? unsigned{GUI_MOD_CTRL} : 0u, 0);
        EXPECT_EQ(w->scroll_y % w->line_height, 0);
        EXPECT_GE(w->scroll_y + w->text_height, w->content_height);
        // The empty space below the last row stays smaller than one row.
        EXPECT_LT(w->scroll_y + w->text_height - w->content_height, w->line_height);
    }
    // So does the vertical bar's end, and a request of any size.
    scroll_by(w, 0, -w->scroll_y);
    // Bar 1 is the vertical one and bar 0 the horizontal one.
    fake_gui_scroll(w->frame, 1, GUI_SCROLL_END, 0);
    EXPECT_EQ(w->scroll_y, max_scroll_y(w));
    // The largest distances in either direction must end at the limits of the page.
    scroll_by(w, INT32_MIN, INT32_MIN);
    EXPECT_EQ(w->scroll_y, 0);
    scroll_by(w, INT32_MAX, INT32_MAX);
    EXPECT_EQ(w->scroll_y, max_scroll_y(w));
    EXPECT_EQ(w->scroll_x, max_scroll_x(w));
    EXPECT_GE(w->scroll_x + w->text_width, w->content_width);
    // The bar can show that position.
    FakeGuiWindowInfo info;
    ASSERT_TRUE(fake_gui_window_info(w->frame, &info));
    EXPECT_EQ(info.bars[1].position, w->scroll_y);
    // The thumb takes up a page of the range, so the highest position the bar can hold is max -
    // page + 1. It must reach the rounded offset, or the bar and the view would disagree at the
    // end.
    EXPECT_GE(info.bars[1].max - info.bars[1].page + 1, w->scroll_y);
    // A redisplay asked to show the last row keeps it whole too.
    w->document->line_to_show = 10000;
    redisplay_window(w, false);
    EXPECT_EQ(w->scroll_y, max_scroll_y(w));
}

// A notch is 120 units and moves one row or character. Negative vertical values go down, positive
// horizontal ones go right.
TEST_F(Scrolling, TheWheel)
{
    start_at_middle();
    fake_gui_wheel(w->frame, 50, 50, 0, -120, 0);
    EXPECT_EQ(w->scroll_y, y0 + w->line_height);
    // Two notches up from one row below the start end one row above it.
    fake_gui_wheel(w->frame, 50, 50, 0, 240, 0);
    EXPECT_EQ(w->scroll_y, y0 - w->line_height);
    fake_gui_wheel(w->frame, 50, 50, 0, 100, 0);  // less than a notch
    EXPECT_EQ(w->scroll_y, y0 - w->line_height);
    fake_gui_wheel(w->frame, 50, 50, 120, 0, 0);
    EXPECT_EQ(w->scroll_x, x0 + w->char_width);
    fake_gui_wheel(w->frame, 50, 50, -360, 0, 0);
    // One character right and then three left make two left of the start.
    EXPECT_EQ(w->scroll_x, x0 - 2 * w->char_width);
}

// The ends of the vertical bar also bring the view back to the left edge, while the ends of the
// horizontal bar keep the row. A dragged thumb is rounded down to a whole row, like the
// window-sized steps.
TEST_F(Scrolling, TheScrollBars)
{
    struct Case {
        const char *name;
        int bar, action, position;
        std::function<int(const Scrolling &, const ViewerWindow *)> x, y;
    };
    using S = const Scrolling &;
    using W = const ViewerWindow *;
    auto same_x = [](S t, W) { return t.x0; };
    auto same_y = [](S t, W) { return t.y0; };
    auto zero = [](S, W) { return 0; };
    const std::vector<Case> cases = {
        {"line down", 1, GUI_SCROLL_LINE_ON, 0, same_x, [](S t, W w) { return t.y0 + w->line_height; }},
        {"line up", 1, GUI_SCROLL_LINE_BACK, 0, same_x, [](S t, W w) { return t.y0 - w->line_height; }},
        {"page down", 1, GUI_SCROLL_PAGE_ON, 0, same_x, [](S t, W w) { return t.rows_down(t.y0 + w->text_height); }},
        {"thumb", 1, GUI_SCROLL_TO, 1000, same_x, [](S t, W) { return t.rows_down(1000); }},
        {"top", 1, GUI_SCROLL_START, 0, zero, zero},
        {"bottom", 1, GUI_SCROLL_END, 0, zero, [](S, W w) { return max_scroll_y(w); }},
        {"line right", 0, GUI_SCROLL_LINE_ON, 0, [](S t, W w) { return t.x0 + w->char_width; }, same_y},
        {"page left", 0, GUI_SCROLL_PAGE_BACK, 0, [](S t, W w) { return t.chars_right(std::max(0, t.x0 - w->text_width)); }, same_y},
        {"left end", 0, GUI_SCROLL_START, 0, zero, same_y},
        {"right end", 0, GUI_SCROLL_END, 0, [](S, W w) { return max_scroll_x(w); }, same_y},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start_at_middle();
        fake_gui_scroll(w->frame, c.bar, static_cast<GuiScrollAction>(c.action), c.position);
        EXPECT_EQ(w->scroll_x, c.x(*this, w));
        EXPECT_EQ(w->scroll_y, c.y(*this, w));
        FakeGuiWindowInfo info;
        ASSERT_TRUE(fake_gui_window_info(w->frame, &info));
        // Both bars are checked after each action, since a move along one axis may change the
        // other offset as well.
        EXPECT_EQ(info.bars[0].position, w->scroll_x);
        EXPECT_EQ(info.bars[1].position, w->scroll_y);
        EXPECT_EQ(info.bars[1].page, w->text_height);
    }
}

// The whole page fits in the window, so the vertical offset has to stay 0 whether the request
// comes from a key, the wheel or the bar.
TEST_F(Scrolling, AShortPageDoesNotScroll)
{
    ViewerWindow *s = open(compile("short", "@node Main \"Short\"\nonly\n@endnode\n"));
    ASSERT_NE(s, nullptr);
    for (int key : {GUI_KEY_DOWN, GUI_KEY_PAGE_DOWN, GUI_KEY_END, GUI_KEY_RIGHT}) {
        fake_gui_key(s->frame, key, key == GUI_KEY_END ? unsigned{GUI_MOD_CTRL} : 0u, 0);
        EXPECT_EQ(s->scroll_y, 0);
    }
    // Ten notches down.
    fake_gui_wheel(s->frame, 5, 5, 0, -1200, 0);
    EXPECT_EQ(s->scroll_y, 0);
    fake_gui_scroll(s->frame, 1, GUI_SCROLL_END, 0);
    EXPECT_EQ(s->scroll_y, 0);
}

// A larger window shows more: the offset comes back into range with the new area.
TEST_F(Scrolling, ResizingKeepsTheViewInRange)
{
    fake_gui_key(w->frame, GUI_KEY_END, GUI_MOD_CTRL, 0);
    // With 200 more pixels of height the last valid offset becomes smaller, so the offset reached
    // by Ctrl+End would lie beyond it if the resize did not correct it.
    GuiRect frame = gui_window_frame(w->frame);
    frame.h += 200;
    ASSERT_TRUE(fake_gui_move(w->frame, &frame));
    EXPECT_EQ(w->scroll_y, max_scroll_y(w));
    EXPECT_GE(w->scroll_y + w->text_height, w->content_height);
}
