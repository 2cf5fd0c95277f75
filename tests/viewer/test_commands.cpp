// Commands from the menus, the accelerators and the context menu reach their handlers; the
// menus enable what the shown document allows and what this version can do.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/command_ids.h"
#include "viewer/commands.h"
#include "viewer/scrolling.h"
#include "window_fixture.h"

namespace {

// Source of a manual with two pages. The link on the first is what the tests click to get an entry
// into the history, and the page titles are what they read back from the window to tell where it
// is.
const char *const pages =
    "@node Main \"First page\"\n@{\"Next one\" link Second}\n@endnode\n"
    "@node Second \"Second page\"\nSecond text\n@endnode\n";

// Compiles the manual and opens it in one window for each test. The members are public because the
// functions in the case table reach them through a Commands reference, which protected access
// would not allow from a derived test class.
class Commands : public WindowTest {
  public:
    std::string path;
    ViewerWindow *w = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        // The catalog only has to be set, not to exist: the menu test expects its command to be
        // enabled although the fixture creates no such file.
        settings("[Lumora]\nXFONT=Courier New,,100\nCATALOG=/nowhere/catalog.qdx\n");
        path = compile("pages", pages);
        w = open(path);
        ASSERT_NE(w, nullptr);
    }
    // Asks the menu of w only; a test that opens a further window has to query that window's menu
    // itself.
    bool enabled(int id) const { return fake_gui_menu_enabled(w->menu, id); }
};

// One command sent in one way, with what to prepare and what to check. A nonzero key is sent as an
// accelerator and menu_id is then ignored; with key 0 the menu item is chosen.
struct CommandCase {
    const char *name;
    int key;
    unsigned modifiers;   // the accelerator, or key 0: the menu item
    int menu_id;
    // May be null when nothing needs preparing. It runs after the window is open and before the
    // command is sent; check, in contrast, is called without a test and must be set.
    std::function<void(Commands &)> before;
    std::function<void(Commands &)> check;
};

}  // namespace

TEST_F(Commands, EachCommandReachesItsHandler)
{
    const std::vector<CommandCase> cases = {
        {"close", 'U', GUI_MOD_CTRL, 0, [](Commands &t) { t.open(t.path); },
         [](Commands &) {
             // Two windows were open, w and the one opened beforehand, so closing has to leave
             // exactly 1. The events are pumped before counting.
             fake_gui_pump();
             EXPECT_EQ(window_count(), 1);
         }},
        {"quit", 'Q', GUI_MOD_CTRL, 0, [](Commands &t) { t.open(t.path); },
         [](Commands &) {
             // The same two windows as for close, but quitting has to take both, hence 0.
             fake_gui_pump();
             EXPECT_EQ(window_count(), 0);
         }},
        {"close from the menu", 0, 0, CMD_CLOSE, nullptr,
         [](Commands &) {
             fake_gui_pump();
             EXPECT_EQ(window_count(), 0);
         }},
        {"back", 0, 0, CMD_BACK, [](Commands &t) { ASSERT_TRUE(t.click_text(t.w, "Next")); },
         [](Commands &t) { EXPECT_EQ(title_of(t.w), "First page"); }},
        {"clear history", 'E', GUI_MOD_ALT, 0, [](Commands &t) { ASSERT_TRUE(t.click_text(t.w, "Next")); },
         [](Commands &t) {
             // Clearing forgets the way back without moving: Back is disabled while the second
             // page stays in the window.
             EXPECT_EQ(history_depth(t.w), 0);
             EXPECT_FALSE(fake_gui_menu_enabled(t.w->menu, CMD_BACK));
             EXPECT_EQ(title_of(t.w), "Second page");
         }},
        {"alternative font", 'Z', GUI_MOD_CTRL, 0, nullptr,
         [](Commands &t) {
             EXPECT_EQ(config.use_xfont, 1);
             EXPECT_TRUE(fake_gui_menu_checked(t.w->menu, CMD_ALTERNATIVE_FONT));
             // The character width has to follow the new font, not only the setting and the check
             // mark.
             EXPECT_EQ(t.w->char_width, canvas_font_char_width(t.w->fonts[0]));
         }},
        // On by default: the first toggle turns it off.
        {"expand spaces", 'L', GUI_MOD_CTRL, 0, nullptr,
         [](Commands &t) {
             EXPECT_EQ(config.expand_spaces, 0);
             EXPECT_FALSE(fake_gui_menu_checked(t.w->menu, CMD_EXPAND_SPACES));
             // A second press must restore the setting and the check mark, which shows that the
             // command toggles and does not just switch off.
             fake_gui_key(t.w->frame, 'L', GUI_MOD_CTRL, 0);
             EXPECT_EQ(config.expand_spaces, 1);
             EXPECT_TRUE(fake_gui_menu_checked(t.w->menu, CMD_EXPAND_SPACES));
         }},
        {"scale bitmaps", 'B', GUI_MOD_CTRL, 0, nullptr, [](Commands &) { EXPECT_EQ(config.scale_bitmaps, 1); }},
        {"open", 'O', GUI_MOD_CTRL, 0,
         [](Commands &t) { fake_gui_answer_file(t.compile("other", "@node Main \"Other\"\no\n@endnode\n").c_str()); },
         [](Commands &t) {
             // The chosen file replaces the document in the same window: still one window, and one
             // step in the history to go back by.
             EXPECT_EQ(title_of(t.w), "Other");
             EXPECT_EQ(history_depth(t.w), 1);
             EXPECT_EQ(window_count(), 1);
         }},
        {"open cancelled", 0, 0, CMD_OPEN, nullptr,
         [](Commands &t) {
             // No answer was given to the file dialog, so it counts as cancelled and the page
             // stays. The dialog must have started from the shown document, with its folder ending
             // in a slash and its file name filled in.
             EXPECT_EQ(title_of(t.w), "First page");
             ASSERT_FALSE(fake_gui_dialogs().empty());
             FakeGuiDialog d = fake_gui_dialogs().back();
             EXPECT_EQ(d.kind, FAKE_GUI_FILE_DIALOG);
             EXPECT_EQ(d.caption, "Open Hypertext...");
             EXPECT_EQ(d.folder, t.dir + "/");
             EXPECT_EQ(d.name, "pages.qdx");
         }},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Index 0 is taken again and again because the list gets shorter with each window
        // destroyed.
        while (window_count() > 0)
            destroy_viewer_window(window_at(0));
        fake_gui_reset();
        // The order matters here: the reset first, then the handler, and only then the settings
        // and the window that rely on them.
        install_viewer_event_handler();
        // The toggle commands change config, which outlives the window, so the settings are set up
        // anew to keep one case from deciding the result of the next.
        settings("[Lumora]\nXFONT=Courier New,,100\n");
        w = open(path);
        ASSERT_NE(w, nullptr);
        // The checks inside these functions return only from the function itself, so a failed
        // ASSERT in before does not stop the command from being sent.
        if (c.before)
            c.before(*this);
        if (c.key)
            EXPECT_TRUE(fake_gui_key(w->frame, c.key, c.modifiers, 0));
        else
            EXPECT_TRUE(fake_gui_menu_choose(w->frame, c.menu_id));
        c.check(*this);
    }
}

TEST_F(Commands, MenusEnableWhatCanBeDone)
{
    // Commands that do not depend on the page, the history or a setting changed by this test.
    const std::set<int> always = {CMD_OPEN,          CMD_CLOSE, CMD_QUIT, CMD_ALTERNATIVE_FONT, CMD_EXPAND_SPACES,
                                  CMD_FIND,          CMD_FIND_NEXT};
    const std::vector<int> never = {CMD_SAVE_TEXT,   CMD_RECOMPILE,       CMD_ANNOTATION_TOOL, CMD_RECENT_MENU,
                                    CMD_FILE_INFO,   CMD_SELECT_ALL,      CMD_COPY,
                                    CMD_BOOKMARKS,   CMD_FONT,
                                    CMD_COLOURS,     CMD_OUTPUT_SETTINGS, CMD_PREFERENCES, CMD_HELP_CONTENTS,
                                    CMD_HELP_INDEX,  CMD_ABOUT};
    for (int id : always)
        EXPECT_TRUE(enabled(id)) << id;
    // Two sources have to agree that these are off: the state of the menu item and
    // command_available.
    for (int id : never) {
        EXPECT_FALSE(enabled(id)) << id;
        EXPECT_FALSE(command_available(id)) << id;
    }
    // The page moves follow the page: the first of two (with the automatic index), without
    // logical neighbours or contents; the catalog follows its setting.
    const std::vector<std::pair<int, bool>> moves = {
        {CMD_PREV_PHYSICAL, false}, {CMD_NEXT_PHYSICAL, true}, {CMD_FIRST_PAGE, false}, {CMD_LAST_PAGE, true},
        {CMD_PREV_LOGICAL, false},  {CMD_CONTENTS, false},     {CMD_INDEX, true},       {CMD_HELP_PAGE, false},
        {CMD_CATALOG, true},        {CMD_DEFAULT_FILE, true},
    };
    for (const auto &[id, on] : moves)
        EXPECT_EQ(enabled(id), on) << id;
    // Paste goes into an active search bar only, for now.
    EXPECT_FALSE(enabled(CMD_PASTE));
    // Back and clearing the history follow the history.
    EXPECT_FALSE(enabled(CMD_BACK));
    EXPECT_FALSE(enabled(CMD_CLEAR_HISTORY));
    // Following the link makes the first history entry, so both history commands become available.
    ASSERT_TRUE(click_text(w, "Next"));
    EXPECT_TRUE(enabled(CMD_BACK));
    EXPECT_TRUE(enabled(CMD_CLEAR_HISTORY));
    // Backspace goes back and uses up the only entry, so Back must be disabled again.
    fake_gui_key(w->frame, GUI_KEY_BACKSPACE, 0, 8);
    EXPECT_FALSE(enabled(CMD_BACK));
    // A disabled command sent anyway does nothing.
    for (int id : never)
        run_command(w, id);
    // Page, number of windows and list of dialogs are all as before, so none of the commands sent
    // had a visible effect.
    EXPECT_EQ(title_of(w), "First page");
    EXPECT_EQ(window_count(), 1);
    EXPECT_TRUE(fake_gui_dialogs().empty());
}

TEST_F(Commands, TheContextMenu)
{
    ASSERT_TRUE(click_text(w, "Next"));
    // The answer has to be set before the click, because the menu is shown and answered while the
    // click is being handled.
    fake_gui_answer_menu(CMD_BACK);
    fake_gui_click(w->frame, 3, 30, 30, 0);
    EXPECT_EQ(title_of(w), "First page");
    std::vector<FakeGuiDialog> shown = fake_gui_dialogs();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind, FAKE_GUI_MENU_TRACK);
    // Its disabled items cannot be chosen.
    fake_gui_answer_menu(CMD_COPY);
    fake_gui_click(w->frame, 3, 30, 30, 0);
    // CMD_COPY is one of the disabled commands; the menu reports 0, nothing chosen, instead of the
    // prepared answer.
    EXPECT_EQ(fake_gui_dialogs().back().answer, "0");

    // With RIGHTBACK the right button goes back at once.
    settings("[Lumora]\nRIGHTBACK=1\n");
    ASSERT_TRUE(click_text(w, "Next"));
    // The list still holds the menus shown above, so the count is compared before and after: an
    // equal count means that no menu came up this time.
    size_t before = fake_gui_dialogs().size();
    fake_gui_click(w->frame, 3, 30, 30, 0);
    EXPECT_EQ(title_of(w), "First page");
    EXPECT_EQ(fake_gui_dialogs().size(), before);
}

TEST_F(Commands, GermanMenusForAGermanLocale)
{
    // The locale only has to be German while the window and its menu are made. It goes back to C
    // before the first ASSERT, which could otherwise leave the test early with German still set
    // for the tests that follow.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    ViewerWindow *g = open(path);
    setenv("LC_ALL", "C", 1);
    ASSERT_NE(g, nullptr);
    std::vector<FakeGuiMenuEntry> top = fake_gui_menu_items(g->menu, 0);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top[0].label, "D&atei");
    // Only the labels are translated; the command ids find the same items in the German menu.
    EXPECT_TRUE(fake_gui_menu_enabled(g->menu, CMD_OPEN));
}
