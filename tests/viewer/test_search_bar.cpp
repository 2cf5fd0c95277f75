// The search bar on the fake back end: typing, Return and Shift+Return, Backspace, Escape,
// Space, keys that type nothing, pasting, and "not found!".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/command_ids.h"
#include "viewer/commands.h"
#include "viewer/dialogs.h"
#include "viewer/scrolling.h"
#include "viewer/search_bar.h"
#include "window_fixture.h"

namespace {

class SearchBar : public WindowTest {
  public:
    std::string path;
    ViewerWindow *w = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        std::string rows;
        // The 25 rows below row 55 leave room for the last needle to reach the top of the view.
        for (int i = 1; i <= 80; ++i)
            rows += (i == 30 || i == 55 ? "a needle in row " : i == 45 ? "Größe in row " : "row ") + std::to_string(i) + "\n";
        path = compile("bar", "@node Main \"Bar page\"\nTop line @{\"Next one\" link Second}\n" + rows + "@endnode\n"
                              "@node Second \"Second page\"\nsecond\n@endnode\n");
        w = open(path);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->search_bar, nullptr);
    }
    // Copies the bar's text and frees the original, which the caller of search_bar_text owns. A
    // closed bar must yield "" and not NULL, from which no std::string can be built.
    std::string text() const
    {
        char *t = search_bar_text(w);
        std::string s = t;
        free(t);
        return s;
    }
    bool shown() const { return gui_strip_visible(w->search_bar); }
    // EXPECT, because ASSERT returns without a value and cannot stand in a function that returns
    // bool.
    bool not_found() const
    {
        FakeGuiControlState state{};
        EXPECT_TRUE(fake_gui_dialog_control(w->search_bar, SEARCH_BAR_NOT_FOUND, &state));
        return state.visible;
    }
    void key(int k, unsigned modifiers = 0, uint32_t ch = 0) { fake_gui_key(w->frame, k, modifiers, ch); }
    // A failed ASSERT leaves only this helper; the calling test runs on.
    void type(const char *utf8) { ASSERT_TRUE(fake_gui_type(w->frame, utf8)); }
};

// One input and the state expected after it. key and modifiers count only when typed is NULL.
struct Step {
    const char *typed;  // typed text, or NULL: the key
    int key;
    unsigned modifiers;
    std::string text;   // afterwards
    int top;
    bool shown, not_found;
};

}  // namespace

TEST_F(SearchBar, TypingAndTheKeysOfTheBar)
{
    struct Script {
        const char *name;
        std::vector<Step> steps;
    };
    // A failed search leaves the view where it was: "needlz" stays on row 30, where "needl" was
    // found. Return does not wrap: after row 55 it reports no further hit, as Shift+Return does
    // above row 30. One Backspace turns "Größ" into "Grö", taking both UTF-8 bytes of the ß.
    const std::vector<Script> scripts = {
        {"typing searches from the top line",
         {{"n", 0, 0, "n", 0, true, false},  // "Next one" on the top line
          {"ee", 0, 0, "nee", 30, true, false},
          {"dle", 0, 0, "needle", 30, true, false}}},
        {"Return and Shift+Return",
         {{"needle", 0, 0, "needle", 30, true, false},
          {nullptr, GUI_KEY_RETURN, 0, "needle", 55, true, false},
          {nullptr, GUI_KEY_RETURN, 0, "needle", 55, true, true},
          {nullptr, GUI_KEY_RETURN, GUI_MOD_LSHIFT, "needle", 30, true, false},
          {nullptr, GUI_KEY_RETURN, GUI_MOD_RSHIFT, "needle", 30, true, true}}},
        {"not found", {{"needlz", 0, 0, "needlz", 30, true, true}}},
        {"Backspace takes a whole character",
         {{"Größ", 0, 0, "Größ", 45, true, false},
          {nullptr, GUI_KEY_BACKSPACE, 0, "Grö", 45, true, false},
          {nullptr, GUI_KEY_BACKSPACE, 0, "Gr", 45, true, false}}},
        {"Space adds one blank, never a leading one",
         {{" ", 0, 0, "", 0, false, false},
          {"a", 0, 0, "a", 30, true, false},
          {" ", 0, 0, "a ", 30, true, false},
          {"n", 0, 0, "a n", 30, true, false}}},
        {"Escape clears, then closes",
         {{"needle", 0, 0, "needle", 30, true, false},
          {nullptr, GUI_KEY_ESCAPE, 0, "", 30, false, false},
          {nullptr, GUI_KEY_BACKSPACE, 0, "", 30, false, false},
          {nullptr, GUI_KEY_ESCAPE, 0, "", 30, false, false}}},
    };
    for (const Script &script : scripts) {
        SCOPED_TRACE(script.name);
        // The scripts share one window, so each starts with an empty, closed bar and with row 0 on
        // top, from where its first search runs.
        search_bar_close(w);
        scroll_to_row(w, 0);
        for (const Step &s : script.steps) {
            SCOPED_TRACE(s.typed ? s.typed : std::to_string(s.key));
            if (s.typed)
                type(s.typed);
            else
                key(s.key, s.modifiers, 0);
            EXPECT_EQ(text(), s.text);
            EXPECT_EQ(top_row(w), s.top);
            EXPECT_EQ(shown(), s.shown);
            EXPECT_EQ(not_found(), s.not_found);
            EXPECT_EQ(title_of(w), "Bar page");
        }
    }
    EXPECT_EQ(history_depth(w), 0);
}

TEST_F(SearchBar, TheBarTakesItsHeightFromTheTextArea)
{
    // Taken before the bar opens; both later heights are measured against it.
    const int height = w->text_height;
    type("row");
    ASSERT_TRUE(shown());
    EXPECT_EQ(w->text_height, height - fake_gui_dialog_y(20));
    FakeGuiControlState state{};
    ASSERT_TRUE(fake_gui_dialog_control(w->search_bar, SEARCH_BAR_NOT_FOUND, &state));
    EXPECT_EQ(state.color, 0xff0000u);
    EXPECT_EQ(state.text, "not found!");
    key(GUI_KEY_ESCAPE);
    EXPECT_EQ(w->text_height, height);
    // The bar changes the area, not the frame: no setting changes.
    config_changed = 0;
    type("row");
    EXPECT_FALSE(config_changed);
}

TEST_F(SearchBar, WithoutAnActiveBarTheKeysGoBack)
{
    // Keys that type no printable character leave the bar closed, so Backspace still goes back.
    ASSERT_TRUE(click_text(w, "Next one"));
    ASSERT_EQ(title_of(w), "Second page");
    key(GUI_KEY_F1 + 4);
    // 0x7f and 0x85 are control characters with codes above the blank, so testing for 0x20 and up
    // is not enough to keep them out.
    key(GUI_KEY_OTHER, 0, 0x7f);
    key(GUI_KEY_TAB, 0, 9);
    key(GUI_KEY_OTHER, 0, 0x85);
    key(GUI_KEY_SPACE, 0, ' ');
    key(GUI_KEY_CONTROL, GUI_MOD_CTRL, 0);
    EXPECT_FALSE(search_bar_active(w));
    EXPECT_EQ(fake_gui_beeps(), 0);
    key(GUI_KEY_BACKSPACE, 0, 8);
    EXPECT_EQ(title_of(w), "Bar page");

    // Escape on an empty active bar closes it; the next Escape goes back.
    ASSERT_TRUE(click_text(w, "Next one"));
    // The second page has no x, but the failed search keeps the bar active. Backspace then takes
    // the x instead of going back, and leaves an empty bar for Escape to close.
    type("x");
    key(GUI_KEY_BACKSPACE);
    key(GUI_KEY_ESCAPE);
    EXPECT_EQ(title_of(w), "Second page");
    key(GUI_KEY_ESCAPE);
    EXPECT_EQ(title_of(w), "Bar page");

    // A click closes it too.
    type("needle");
    ASSERT_TRUE(search_bar_active(w));
    fake_gui_click(w->frame, 1, 300, 200, 0);
    EXPECT_FALSE(search_bar_active(w));
    EXPECT_FALSE(shown());
    EXPECT_EQ(text(), "");
}

TEST_F(SearchBar, PastingAddsTheFirstLine)
{
    struct Paste {
        const char *before;  // typed first ("" and then Backspace: active and empty)
        const char *clipboard;
        std::string text;
    };
    // Blanks at the front are dropped while the bar is empty but kept after "a", where they
    // separate words. The paste ends at \r or \n, whichever comes first.
    const std::vector<Paste> cases = {
        {"", "  \tneedle\r\nsecond", "needle"},
        {"", "needle\nsecond\rthird", "needle"},
        {"a", " needle", "a needle"},
        {"", "", ""},
    };
    for (const Paste &c : cases) {
        SCOPED_TRACE(c.clipboard);
        search_bar_close(w);
        scroll_to_row(w, 0);
        // Pasting needs an active bar, so the empty case types an x and takes it away again.
        type(*c.before ? c.before : "x");
        if (!*c.before)
            key(GUI_KEY_BACKSPACE);
        fake_gui_set_clipboard(c.clipboard);
        key('V', GUI_MOD_CTRL);
        EXPECT_EQ(text(), c.text);
    }
    // Checks the last case: its x is found in "Next one" on row 0, and pasting nothing leaves the
    // view there.
    EXPECT_EQ(top_row(w), 0);
    // An inactive bar takes nothing.
    search_bar_close(w);
    fake_gui_set_clipboard("needle");
    run_command(w, CMD_PASTE);
    EXPECT_EQ(text(), "");
    EXPECT_FALSE(shown());
}
