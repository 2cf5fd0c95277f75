// The fake back end's modal boxes, file dialogs, tracked menus, menu states, clipboard and screen.

#include <cstdlib>

#include "gui_fake/fake_fixture.h"

namespace {

// Checks the services a program asks of the back end: message boxes, questions, file dialogs,
// tracked menus, templated dialogs, strips, menu states, the clipboard and the screen. Answers are
// queued before the call that needs them and used up in order; an unanswered call gets a fixed
// refusal instead of waiting for a user. What was asked and answered is then read back from
// fake_gui_dialogs(). The menu tables are shared by the tests, while each test builds its own menu
// from them.
const GuiMenuItem MARKS[] = {{315, "Mark &1\tF1", nullptr, 0}, {316, "Mark &2\tF2", nullptr, 0}};
const GuiMenuItem NAVIGATE[] = {
    {312, "&Back", nullptr, 0},
    {311, "Book&marks", MARKS, 2},
    {0, nullptr, nullptr, 0},
    {404, "Alternative &font", nullptr, 0},
};
// Item 404 stands both here and inside NAVIGATE, which lets a test check that a state set by id
// reaches both places.
const GuiMenuItem BAR[] = {{3, "&Navigate", NAVIGATE, 4}, {404, "Font", nullptr, 0}};

// Two answers are queued for three questions, with message boxes before and after. The boxes use
// up no answer, so "Save?" gets yes, "Again?" gets no, and the third question falls back to no.
TEST_F(FakeGui, BoxesAndQuestionsAreLoggedAndAnsweredAsScripted)
{
    GuiWindow *w = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    fake_gui_answer_yes_no(true);
    fake_gui_answer_yes_no(false);
    gui_message_box(w, "Error", "File 'a'\nnot found", 0);
    EXPECT_TRUE(gui_ask_yes_no(w, "Lumora", "Save?"));
    EXPECT_FALSE(gui_ask_yes_no(nullptr, "Lumora", "Again?"));
    EXPECT_FALSE(gui_ask_yes_no(nullptr, "Lumora", "Unscripted?"));
    gui_message_box(nullptr, "Note", "Done", 2);
    const std::vector<FakeGuiDialog> log = fake_gui_dialogs();
    ASSERT_EQ(log.size(), 5u);
    struct Row {
        FakeGuiDialogKind kind;
        GuiWindow *owner;
        const char *caption, *text;
        int box_kind;
        bool scripted;
        const char *answer;
    };
    // The fallback and a scripted no give the same answer; only the scripted field tells them
    // apart. A message box keeps the kind it was given, here 2, and a question logs 0.
    const std::vector<Row> expected = {
        {FAKE_GUI_MESSAGE_BOX, w, "Error", "File 'a'\nnot found", 0, false, ""},
        {FAKE_GUI_QUESTION, w, "Lumora", "Save?", 0, true, "yes"},
        {FAKE_GUI_QUESTION, nullptr, "Lumora", "Again?", 0, true, "no"},
        {FAKE_GUI_QUESTION, nullptr, "Lumora", "Unscripted?", 0, false, "no"},
        {FAKE_GUI_MESSAGE_BOX, nullptr, "Note", "Done", 2, false, ""},
    };
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(log[i].kind, expected[i].kind) << i;
        EXPECT_EQ(log[i].owner, expected[i].owner) << i;
        EXPECT_EQ(log[i].caption, expected[i].caption) << i;
        EXPECT_EQ(log[i].text, expected[i].text) << i;
        EXPECT_EQ(log[i].box_kind, expected[i].box_kind) << i;
        EXPECT_EQ(log[i].scripted, expected[i].scripted) << i;
        EXPECT_EQ(log[i].answer, expected[i].answer) << i;
    }
}

// Three dialogs meet two answers: a path, a null that stands for a cancelled dialog, and then no
// answer at all.
TEST_F(FakeGui, FileDialogsGiveTheScriptedPathOrNone)
{
    // The list ends at the null pointer, which the log leaves out: it holds two patterns.
    const char *const patterns[] = {"Hypertexts|*.qdx", "All files|*", nullptr};
    fake_gui_answer_file("/docs/guide.qdx");
    fake_gui_answer_file(nullptr);
    char *chosen = gui_file_dialog(nullptr, "Open Hypertext...", "/docs", "guide.qdx", patterns, 0);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "/docs/guide.qdx");
    // The path is the caller's to release with free.
    free(chosen);
    EXPECT_EQ(gui_file_dialog(nullptr, "Save", nullptr, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(gui_file_dialog(nullptr, "Save", "/tmp", "", patterns, 1), nullptr);
    const std::vector<FakeGuiDialog> log = fake_gui_dialogs();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, FAKE_GUI_FILE_DIALOG);
    EXPECT_EQ(log[0].caption, "Open Hypertext...");
    EXPECT_EQ(log[0].folder, "/docs");
    EXPECT_EQ(log[0].name, "guide.qdx");
    EXPECT_EQ(log[0].patterns, (std::vector<std::string>{"Hypertexts|*.qdx", "All files|*"}));
    EXPECT_EQ(log[0].save, 0);
    // Both calls returned null, but the log still tells the scripted cancel from the missing
    // answer.
    EXPECT_EQ((std::vector<bool>{log[1].scripted, log[2].scripted}), (std::vector<bool>{true, false}));
    EXPECT_EQ(log[1].save, 1);
    EXPECT_EQ(log[1].answer, "");
}

// Tracking returns the scripted id only if the menu holds it as an enabled command, at any depth
// the table has; otherwise it returns 0.
TEST_F(FakeGui, TrackedMenuGivesAChoiceOnlyOfAnEnabledItem)
{
    GuiMenu *menu = gui_menu_new(NAVIGATE, 4);
    gui_menu_set_enabled(menu, 312, false);
    GuiWindow *w = shown(GUI_WINDOW_MAIN, {0, 0, 300, 200});
    struct Row {
        bool scripted;
        int answer, returned;
    };
    const std::vector<Row> rows = {
        {true, 404, 404}, {true, 316, 316},  // in the submenu
        {true, 312, 0},                      // disabled
        {true, 311, 0},                      // a submenu is no choice
        {true, 77, 0},    {false, 0, 0},
    };
    // All answers are queued before the first call, so they must be used in row order. The
    // unscripted row has to stay last, or it would take the answer of a later row.
    for (const Row &row : rows)
        if (row.scripted)
            fake_gui_answer_menu(row.answer);
    for (const Row &row : rows)
        EXPECT_EQ(gui_menu_track(w, menu, 40, 50), row.returned) << row.answer;
    const std::vector<FakeGuiDialog> log = fake_gui_dialogs();
    ASSERT_EQ(log.size(), rows.size());
    EXPECT_EQ(log[0].kind, FAKE_GUI_MENU_TRACK);
    EXPECT_EQ(log[0].menu, menu);
    EXPECT_EQ(log[0].owner, w);
    EXPECT_EQ((std::vector<int>{log[0].screen_x, log[0].screen_y}), (std::vector<int>{40, 50}));
    EXPECT_EQ(log[0].answer, "404");
    EXPECT_FALSE(log.back().scripted);
    // The choice comes back as the return value alone; no command event is sent.
    EXPECT_TRUE(seen_events().empty());
    gui_window_destroy(w);
    gui_menu_free(menu);
}

// Sets states by id, reads them back through both the single lookups and the listings, then
// replaces a submenu's items.
TEST_F(FakeGui, MenuStatesAndItemsMadeAtRunTime)
{
    GuiMenu *menu = gui_menu_new(BAR, 2);
    // 404 shows twice: both places show one state.
    gui_menu_set_checked(menu, 404, true);
    gui_menu_set_enabled(menu, 316, false);
    EXPECT_TRUE(fake_gui_menu_checked(menu, 404));
    EXPECT_FALSE(fake_gui_menu_checked(menu, 312));
    EXPECT_TRUE(fake_gui_menu_enabled(menu, 315));
    EXPECT_FALSE(fake_gui_menu_enabled(menu, 316));
    EXPECT_FALSE(fake_gui_menu_enabled(menu, 999));
    // Id 0 lists the top level, and a submenu's id lists its direct entries. In top, index 1 is
    // the outer 404; in navigate below, index 3 is the inner one.
    const std::vector<FakeGuiMenuEntry> top = fake_gui_menu_items(menu, 0);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_TRUE(top[1].checked);
    EXPECT_TRUE(top[0].has_submenu);
    const std::vector<FakeGuiMenuEntry> navigate = fake_gui_menu_items(menu, 3);
    ASSERT_EQ(navigate.size(), 4u);
    EXPECT_TRUE(navigate[3].checked);
    EXPECT_EQ(navigate[2].label, "");
    EXPECT_EQ(navigate[1].label, "Book&marks");
    // The bookmarks as they are now replace those the table had.
    const GuiMenuItem now[] = {{317, "Mark &3", nullptr, 0}};
    // Replaces the whole list rather than adding to it: two marks become one, and the new one
    // starts enabled. A null list with count 0 empties the submenu.
    gui_menu_set_items(menu, 311, now, 1);
    std::vector<FakeGuiMenuEntry> marks = fake_gui_menu_items(menu, 311);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].id, 317);
    EXPECT_EQ(marks[0].label, "Mark &3");
    EXPECT_TRUE(marks[0].enabled);
    gui_menu_set_items(menu, 311, nullptr, 0);
    EXPECT_TRUE(fake_gui_menu_items(menu, 311).empty());
    // Items of no submenu, or of none that exists, are no change.
    gui_menu_set_items(menu, 999, now, 1);
    EXPECT_TRUE(fake_gui_menu_items(menu, 999).empty());
    EXPECT_TRUE(fake_gui_menu_items(menu, 312).empty());
    gui_menu_free(menu);
}

// Covers the program's view and the test's view of one clipboard. A null result means it holds no
// text, as at the start.
TEST_F(FakeGui, ClipboardHoldsExactlyTheBytesSet)
{
    EXPECT_EQ(gui_clipboard_text(), nullptr);
    // The length decides what is kept, not the terminator: 11 bytes are "copied text" and the rest
    // is dropped. The text read back is terminated and must be freed by the caller.
    gui_clipboard_set_text("copied text and more", 11);
    char *text = gui_clipboard_text();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "copied text");
    free(text);
    std::string held;
    ASSERT_TRUE(fake_gui_clipboard(&held));
    EXPECT_EQ(held, "copied text");
    fake_gui_set_clipboard("from elsewhere");
    text = gui_clipboard_text();
    EXPECT_STREQ(text, "from elsewhere");
    free(text);
    fake_gui_set_clipboard(nullptr);
    EXPECT_EQ(gui_clipboard_text(), nullptr);
}

// Checks the values after a reset first, then those the test sets. A depth of 24 goes with 1 << 24
// = 16777216 colors, and a display switched off makes gui_init return 0.
TEST_F(FakeGui, ScreenAndDisplayAreWhatTheTestSets)
{
    int argc = 0;
    char **argv = nullptr;
    EXPECT_EQ(gui_init(&argc, &argv), 1);
    EXPECT_EQ(gui_screen_colors(), 1L << 24);
    EXPECT_EQ(gui_screen_depth(), 24);
    fake_gui_set_screen(256, 8);
    const GuiRect area{0, 30, 1024, 738};
    fake_gui_set_work_area(&area);
    fake_gui_set_display(false);
    EXPECT_EQ(gui_init(&argc, &argv), 0);
    EXPECT_EQ(gui_screen_colors(), 256);
    EXPECT_EQ(gui_screen_depth(), 8);
    const GuiRect got = gui_work_area();
    EXPECT_EQ((std::vector<int>{got.x, got.y, got.w, got.h}), (std::vector<int>{0, 30, 1024, 738}));
}

}  // namespace

namespace {

// Each row holds kind, id, text, position, size and whether the control is hidden. The tests read
// logged controls by index in this order, so moving a row breaks them: 0 is the edit field, 1 and
// 2 the radios, 3 the check box.
constexpr GuiControl PROBE_CONTROLS[] = {
    {GUI_CONTROL_EDIT, 10, "", 4, 4, 100, 12, false},
    {GUI_CONTROL_RADIO, 12, "&Left", 4, 20, 40, 10, false},
    {GUI_CONTROL_RADIO, 13, "&Right", 50, 20, 40, 10, false},
    {GUI_CONTROL_CHECK, 14, "&Marked", 4, 34, 40, 10, false},
    {GUI_CONTROL_BUTTON, 20, "Hidden", 4, 50, 40, 14, true},
    {GUI_CONTROL_DEFAULT_BUTTON, 1, "OK", 50, 50, 40, 14, false},
};
// The size, 100 by 70, is in dialog units; fake_gui_dialog_x and fake_gui_dialog_y turn it into
// pixels. The last number must match the rows above.
constexpr GuiDialogTemplate PROBE_DIALOG = {"Probe", 100, 70, "MS Sans Serif", 8, PROBE_CONTROLS, 6};

// Shared by probe_proc, which adds to it, and the test, which reads it. It outlives a dialog run,
// so it must be cleared before each one.
std::vector<int> &pressed()
{
    static std::vector<int> ids;
    return ids;
}

// Ends on OK and on 2; remembers every press.
void probe_proc(GuiDialog *dialog, int event, int control, void *)
{
    // Comes before the scripted actions, so the left radio is already set in the logged starting
    // state. Returning here keeps it out of the presses.
    if (event == GUI_DIALOG_INIT) {
        gui_dialog_set_checked(dialog, 12, true);
        return;
    }
    pressed().push_back(control);
    if (control == 1 || control == 2)
        gui_dialog_end(dialog, control);
}

}  // namespace

TEST_F(FakeGui, DialogsTakeTheScriptedActionsWhereAUserCould)
{
    pressed().clear();
    // A hidden button cannot be pressed, a label cannot be typed into; a radio clears its group.
    fake_gui_answer_dialog({fake_dialog_press(20), fake_dialog_type(10, "text"), fake_dialog_check(13, true),
                            fake_dialog_check(14, true), fake_dialog_return(), fake_dialog_press(2)});
    // The press of hidden button 20 leaves no trace, and typing and checking are no presses.
    // Return presses the default button, 1, which ends the dialog, so the final press of 2 is
    // never reached.
    EXPECT_EQ(gui_dialog_run(nullptr, &PROBE_DIALOG, probe_proc, nullptr), 1);
    EXPECT_EQ(pressed(), std::vector<int>{1});
    const FakeGuiDialog logged = fake_gui_dialogs().back();
    EXPECT_EQ(logged.kind, FAKE_GUI_DIALOG);
    EXPECT_EQ(logged.answer, "1");
    // controls is the state after the init event and end_controls the state at the end: checking
    // 13 cleared 12 in between.
    EXPECT_TRUE(logged.controls[1].checked);
    EXPECT_FALSE(logged.controls[2].checked);
    EXPECT_EQ(logged.end_controls[0].text, "text");
    EXPECT_FALSE(logged.end_controls[1].checked);
    EXPECT_TRUE(logged.end_controls[2].checked);
    EXPECT_TRUE(logged.end_controls[3].checked);
    // Unmoved, centred on the screen.
    EXPECT_EQ(logged.frame.x, (1280 - fake_gui_dialog_x(100)) / 2);

    // Without a script the dialog is closed: 2 is pressed.
    pressed().clear();
    EXPECT_EQ(gui_dialog_run(nullptr, &PROBE_DIALOG, probe_proc, nullptr), 2);
    EXPECT_EQ(pressed(), std::vector<int>{2});
}

// A strip is made hidden and takes no room until shown, so before is measured with the strip
// already there. Showing it shrinks the area by the strip's height only, and hiding it gives the
// height back.
TEST_F(FakeGui, AStripTakesItsHeightFromTheArea)
{
    GuiWindow *w = shown(GUI_WINDOW_MAIN, {0, 0, 640, 480});
    GuiDialog *strip = gui_strip_new(w, &PROBE_DIALOG);
    ASSERT_NE(strip, nullptr);
    // A window holds one strip; a second request gives null and leaves the first in place.
    EXPECT_EQ(gui_strip_new(w, &PROBE_DIALOG), nullptr);
    EXPECT_EQ(fake_gui_strip(w), strip);
    FakeGuiWindowInfo before;
    ASSERT_TRUE(fake_gui_window_info(w, &before));
    seen_events().clear();
    gui_strip_show(strip, true);
    FakeGuiWindowInfo after;
    ASSERT_TRUE(fake_gui_window_info(w, &after));
    EXPECT_EQ(after.area_height, before.area_height - fake_gui_dialog_y(70));
    EXPECT_EQ(after.area_width, before.area_width);
    // The frame has not changed, yet a configure event is sent because the area has, and the
    // window is left due for a paint.
    EXPECT_EQ(types(), std::vector<GuiEventType>{GUI_EVENT_CONFIGURE});
    EXPECT_TRUE(after.invalid);
    gui_dialog_set_text(strip, 10, "typed");
    // Control 20 is hidden, but its state can still be set and read.
    gui_dialog_set_text_color(strip, 20, 0xff0000);
    FakeGuiControlState state;
    ASSERT_TRUE(fake_gui_dialog_control(strip, 10, &state));
    EXPECT_EQ(state.text, "typed");
    ASSERT_TRUE(fake_gui_dialog_control(strip, 20, &state));
    EXPECT_EQ(state.color, 0xff0000u);
    gui_strip_show(strip, false);
    ASSERT_TRUE(fake_gui_window_info(w, &after));
    EXPECT_EQ(after.area_height, before.area_height);
    gui_window_destroy(w);
}
