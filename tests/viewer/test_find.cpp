// The find dialog (from its template, in both languages), its buttons, Find Next, and the page
// search of each kind of document it runs on.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/command_ids.h"
#include "viewer/dialogs.h"
#include "viewer/find.h"
#include "viewer/scrolling.h"
#include "window_fixture.h"

namespace {

// Drives the viewer's search from key press to scrolled page: a small hypertext is compiled and
// opened, the fake GUI is given the user's actions, and Ctrl+F or Ctrl+G sets them off. The tests
// then read the top row, the title, beeps, message boxes and the dialogs recorded. The last
// pattern and whether Find Next goes on are kept outside the window, so find_reset runs before and
// after each test. Other tests look at the dialog templates by language and call the search
// operation of each document kind directly, without a dialog.
class Find : public WindowTest {
  public:
    // Kept so that a test can open the same page again in a new window.
    std::string path;
    ViewerWindow *w = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        find_reset();
        std::string rows;
        for (int i = 0; i < 80; ++i)
            rows += (i == 30 || i == 55 ? "a needle in row " : "row ") + std::to_string(i) + "\n";
        path = compile("find", "@node Main \"Find page\"\nTop words here\n" + rows + "@endnode\n"
                               "@node Second \"Second page\"\nsecond\n@endnode\n");
        w = open(path);
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        find_reset();
        WindowTest::TearDown();
    }
    // The find dialog with what the user does in it, opened by its key.
    void find(const std::vector<FakeGuiDialogAction> &actions)
    {
        // The actions have to be queued before the key, since the callers check the outcome as
        // soon as the key call returns.
        fake_gui_answer_dialog(actions);
        fake_gui_key(w->frame, 'F', GUI_MOD_CTRL, 0);
    }
    // Message boxes are recorded in the same list; only real dialogs are copied out, so their
    // count is not upset by a box.
    static std::vector<FakeGuiDialog> dialogs_shown()
    {
        std::vector<FakeGuiDialog> found;
        for (const FakeGuiDialog &d : fake_gui_dialogs())
            if (d.kind == FAKE_GUI_DIALOG)
                found.push_back(d);
        return found;
    }
    // The pointer leads into the caller's vector and lasts only as long as that does; an id that
    // is not there gives null.
    static const FakeGuiControlState *control(const std::vector<FakeGuiControlState> &controls, int id)
    {
        for (const FakeGuiControlState &c : controls)
            if (c.id == id)
                return &c;
        return nullptr;
    }
};

struct ButtonCase {
    const char *name;
    // An empty list still opens the dialog but answers nothing, which must change nothing.
    std::vector<FakeGuiDialogAction> actions;
    int top;           // the top row afterwards
    std::string title;
    // True only when the search moved the view. A match on the line already at the top leaves it
    // false, yet does not beep, because something was found.
    bool goes_on;      // Find Next goes on from there
    int beeps;
    // A part of the message box's text; empty means that no box may appear.
    std::string box;
};

}  // namespace

TEST_F(Find, TheButtonsOfTheDialog)
{
    const std::vector<ButtonCase> cases = {
        {"in page", {fake_dialog_type(FIND_PATTERN, "NEEDLE"), fake_dialog_press(FIND_IN_PAGE)}, 31, "Find page", true, 0, ""},
        {"in page, case-sensitive",
         {fake_dialog_type(FIND_PATTERN, "NEEDLE"), fake_dialog_check(FIND_CASE_SENSITIVE, true),
          fake_dialog_press(FIND_IN_PAGE)},
         0, "Find page", false, 1, ""},
        {"in page, only on the top line", {fake_dialog_type(FIND_PATTERN, "top words"), fake_dialog_press(FIND_IN_PAGE)},
         0, "Find page", false, 0, ""},
        {"in page, empty", {fake_dialog_press(FIND_IN_PAGE)}, 0, "Find page", false, 0, ""},
        {"as page", {fake_dialog_type(FIND_PATTERN, "Second"), fake_dialog_press(FIND_AS_PAGE)}, 0, "Second page", false, 0, ""},
        {"as page by Return", {fake_dialog_type(FIND_PATTERN, "Second"), fake_dialog_return()}, 0, "Second page", false, 0, ""},
        {"as page, empty", {fake_dialog_press(FIND_AS_PAGE)}, 0, "Find page", false, 0, ""},
        // Opened with the retry flag: the default page, without a box.
        {"as page, missing", {fake_dialog_type(FIND_PATTERN, "Nowhere"), fake_dialog_press(FIND_AS_PAGE)}, 0, "Find page",
         false, 0, ""},
        {"as reference", {fake_dialog_type(FIND_PATTERN, "needle"), fake_dialog_press(FIND_AS_REFERENCE)}, 0,
         "Find page", false, 0, "not available yet"},
        {"cancel", {fake_dialog_type(FIND_PATTERN, "needle"), fake_dialog_press(DIALOG_CANCEL)}, 0, "Find page", false, 0, ""},
        {"closed", {fake_dialog_type(FIND_PATTERN, "needle"), fake_dialog_close()}, 0, "Find page", false, 0, ""},
        {"no answer", {}, 0, "Find page", false, 0, ""},
    };
    for (const ButtonCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a new window, since an earlier one may have scrolled it or gone
        // to the second page. The windows are destroyed before the fake GUI is reset beneath them.
        while (window_count() > 0)
            destroy_viewer_window(window_at(0));
        fake_gui_reset();
        install_viewer_event_handler();
        // Loading the settings afresh undoes the case-sensitive tick of an earlier case, which the
        // dialog stores in config.
        settings("");
        find_reset();
        w = open(path);
        ASSERT_NE(w, nullptr);
        find(c.actions);
        EXPECT_EQ(dialogs_shown().size(), 1u);
        EXPECT_EQ(top_row(w), c.top);
        EXPECT_EQ(title_of(w), c.title);
        EXPECT_EQ(find_goes_on(), c.goes_on);
        EXPECT_EQ(fake_gui_beeps(), c.beeps);
        if (c.box.empty()) {
            // The text after << is evaluated only when the check fails, and then there is a box to
            // index.
            EXPECT_TRUE(boxes().empty()) << boxes()[0];
        } else {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_NE(boxes()[0].find(c.box), std::string::npos) << boxes()[0];
        }
    }
}

TEST_F(Find, TheDialogShowsTheLastValuesAndTakesThemOnlyForAnAction)
{
    // Both boxes start opposite to what the user then sets, so the checks below can tell a stored
    // value from one left alone.
    settings("[Lumora]\nFIND_CASESENSITIVE=0\nFIND_WORD=1\n");
    find({fake_dialog_type(FIND_PATTERN, "needle"), fake_dialog_check(FIND_WHOLE_WORDS, false),
          fake_dialog_check(FIND_CASE_SENSITIVE, true), fake_dialog_press(FIND_IN_PAGE)});
    EXPECT_STREQ(find_last_pattern(), "needle");
    EXPECT_EQ(config.find_casesensitive, 1);
    EXPECT_EQ(config.find_word, 0);
    // The dialog also marks the settings as changed when it takes new values.
    EXPECT_TRUE(config_changed);

    // Cancelled, it keeps everything as it was.
    find({fake_dialog_type(FIND_PATTERN, "other"), fake_dialog_check(FIND_CASE_SENSITIVE, false),
          fake_dialog_press(DIALOG_CANCEL)});
    EXPECT_STREQ(find_last_pattern(), "needle");
    EXPECT_EQ(config.find_casesensitive, 1);

    const std::vector<FakeGuiDialog> shown = dialogs_shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Search text");
    EXPECT_EQ(shown[0].owner, w->frame);
    // The recorded controls show the state at opening, before the user's actions: still the loaded
    // settings here, and the values taken over from the first dialog in the second.
    EXPECT_FALSE(control(shown[0].controls, FIND_CASE_SENSITIVE)->checked);
    EXPECT_TRUE(control(shown[0].controls, FIND_WHOLE_WORDS)->checked);
    EXPECT_EQ(control(shown[1].controls, FIND_PATTERN)->text, "needle");
    EXPECT_TRUE(control(shown[1].controls, FIND_CASE_SENSITIVE)->checked);
    EXPECT_FALSE(control(shown[1].controls, FIND_WHOLE_WORDS)->checked);
    // Centred over the owner's drawing area.
    const GuiRect owner = gui_window_frame(w->frame);
    FakeGuiWindowInfo info;
    ASSERT_TRUE(fake_gui_window_info(w->frame, &info));
    // The template's 208 by 100 dialog units are converted to pixels first. Half of what the
    // drawing area has left over is then added to the frame's corner.
    EXPECT_EQ(shown[0].frame.x, owner.x + (info.area_width - fake_gui_dialog_x(208)) / 2);
    EXPECT_EQ(shown[0].frame.y, owner.y + (info.area_height - fake_gui_dialog_y(100)) / 2);
}

TEST_F(Find, FindNextGoesOnBelowTheTopLine)
{
    find({fake_dialog_type(FIND_PATTERN, "needle"), fake_dialog_press(FIND_IN_PAGE)});
    ASSERT_EQ(top_row(w), 31);
    fake_gui_key(w->frame, 'G', GUI_MOD_CTRL, 0);
    EXPECT_EQ(top_row(w), 56);
    EXPECT_EQ(fake_gui_beeps(), 0);
    fake_gui_key(w->frame, 'G', GUI_MOD_CTRL, 0);
    // After the last match there is no wrapping back to 31: the view stays and one beep tells the
    // user.
    EXPECT_EQ(top_row(w), 56);
    EXPECT_EQ(fake_gui_beeps(), 1);
    // Still only the first dialog, as Find Next reused its pattern without asking.
    EXPECT_EQ(dialogs_shown().size(), 1u);

    // Before any search moved the view, Find Next asks.
    find_reset();
    fake_gui_answer_dialog({fake_dialog_close()});
    fake_gui_key(w->frame, 'G', GUI_MOD_CTRL, 0);
    EXPECT_EQ(dialogs_shown().size(), 2u);
}

TEST_F(Find, TemplatesByLanguage)
{
    struct Row {
        uint32_t langid;
        const char *caption;
        int case_width;
    };
    // The low ten bits of a language id name the primary language: 1031 and 3079 both leave 7,
    // German. Everything else, French and 0 included, falls back to the English template.
    for (const Row &r : std::vector<Row>{{1031, "Text suchen", 90}, {3079, "Text suchen", 90}, {1033, "Search text", 60},
                                         {2057, "Search text", 60}, {0, "Search text", 60}, {1036, "Search text", 60}}) {
        SCOPED_TRACE(r.langid);
        const GuiDialogTemplate *t = dialog_template(r.langid, DIALOG_FIND);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->caption, r.caption);
        EXPECT_EQ(t->width, 208);
        EXPECT_EQ(t->height, 100);
        EXPECT_STREQ(t->font, "MS Sans Serif");
        for (int i = 0; i < t->count; ++i) {
            if (t->controls[i].id == FIND_CASE_SENSITIVE) {
                EXPECT_EQ(t->controls[i].w, r.case_width);
            }
        }
        const GuiDialogTemplate *bar = dialog_template(r.langid, DIALOG_SEARCH_BAR);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->height, 20);
    }
    EXPECT_EQ(dialog_template(1033, 999), nullptr);
    // An id without a template yields -1 and not a button, so the caller can tell it from an
    // answer.
    EXPECT_EQ(show_dialog(999, w, nullptr, nullptr), -1);
}

struct SearchCase {
    const char *name;
    std::string file, bytes;
    // The direction is 1 for forwards and 0 for backwards; the start row is where the search
    // begins.
    int start, direction;
    const char *pattern;
    bool case_sensitive;
    int expected;
};

// The search operations of the text and binary documents, and backwards to the first line.
TEST_F(Find, EachKindOfDocumentSearches)
{
    // The pattern is UTF-8 while the file holds the single byte 0xC4, so the two match only once
    // the line is converted.
    const std::string latin1 = "first\nSTRASSE \xc4RGER\nthird\n";
    // The word is in capitals, where sigma has one form. The pattern ends in the final small
    // sigma, so folding must bring both small forms together.
    const std::string greek = "one\n\xce\x9f\xce\x94\xce\xa5\xce\xa3\xce\xa3\xce\x95\xce\xa5\xce\xa3\nthree\n";
    const std::vector<SearchCase> cases = {
        // Latin-1 text: its upper-case umlaut folds like any other letter, whatever the locale.
        {"latin-1 folded", "latin1.txt", latin1, 0, 1, "\xc3\xa4rger", false, 1},
        {"latin-1 case-sensitive", "latin1.txt", latin1, 0, 1, "\xc3\xa4rger", true, -1},
        {"latin-1 case-sensitive exact", "latin1.txt", latin1, 0, 1, "\xc3\x84RGER", true, 1},
        // UTF-8 text: the final sigma folds to the sigma.
        {"utf-8 final sigma", "greek.txt", greek, 0, 1, "\xce\xbf\xce\xb4\xcf\x85\xcf\x83\xcf\x83\xce\xb5\xcf\x85\xcf\x82",
         false, 1},
        {"text backwards to line 0", "latin1.txt", latin1, 2, 0, "FIRST", false, 0},
        {"text forwards past the end", "latin1.txt", latin1, 2, 1, "first", false, -1},
        {"binary backwards to row 0", "data.bin", std::string("\x01needle\x02", 8) + std::string(200, '\0'), 3, 0,
         "needle", true, 0},
    };
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/" + c.file, c.bytes);
        ViewerWindow *t = open(dir + "/" + c.file);
        ASSERT_NE(t, nullptr);
        // Set on the document itself, as search is called here without the dialog.
        t->document->search_direction = c.direction;
        EXPECT_EQ(t->document->ops->search(t, c.start, c.pattern, c.case_sensitive), c.expected);
        destroy_viewer_window(t);
    }
    // A hypertext page backwards from below reaches its first line.
    w->document->search_direction = 0;
    EXPECT_EQ(w->document->ops->search(w, 40, "top WORDS", false), 0);
}
