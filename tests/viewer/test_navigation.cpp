// Page moves over a manual converted by the benchmarks' Info converter and compiled by vtc: by
// the index entries' links, by physical order (stepping over pictures and external targets), to
// the special pages, the catalog and the default file; and the history menu.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "support/external_tool.h"
#include "viewer/command_ids.h"
#include "viewer/commands.h"
#include "viewer/document_qdx.h"
#include "viewer/scrolling.h"
#include "window_fixture.h"

namespace {

// The converter lies outside the source tree, so it may be absent; SetUp then skips the tests. The
// manual is one of the viewer's own fixtures.
const std::string CONVERTER = std::string(LUMORA_SOURCE_DIR) + "/../shared/bench/info2bvd.py";
const std::string MANUAL = std::string(LUMORA_SOURCE_DIR) + "/tests/viewer/fixtures/navigation.info";

// A GEM IMG picture of 16 x 2 pixels.
std::string small_picture()
{
    const unsigned char bytes[] = {0, 1, 0, 8, 0, 1, 0, 2, 1, 116, 1, 116, 0, 16, 0, 2,
                                   0x80, 2, 0xff, 0xff, 0x80, 2, 0x00, 0xff};
    // The length is passed because the data holds zero bytes, at which a plain C string would end.
    return std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// Changes the first match only. A missing text is a fatal failure that names it, so a changed
// manual or converter is noticed here and not as a puzzling page order later.
void replace_once(std::string &text, const std::string &what, const std::string &with)
{
    size_t at = text.find(what);
    ASSERT_NE(at, std::string::npos) << what;
    text.replace(at, what.size(), with);
}

// Builds the manual afresh for each test: convert, edit the source, compile, open. A skip or a
// fatal failure in SetUp itself keeps the test body from running, so the tests use the window
// without checking it.
class Navigation : public WindowTest {
  public:
    std::string manual;
    ViewerWindow *w = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        // Skipping returns from SetUp at once, before the tools are needed.
        if (!file_exists(CONVERTER) || !external_tool_installed("python3"))
            GTEST_SKIP() << "needs " << CONVERTER << " and python3";
        const std::string bvd = dir + "/navigation.bvd";
        ASSERT_EQ(external_tool_run({"python3", CONVERTER, MANUAL, bvd}, dir + "/converter.out"), 0);
        std::string source = read_file(bvd);
        // A pop-up page between two pages, and a picture on the options page: the picture's
        // entry and the manual's external target come after the last page.
        replace_once(source, "@node \"Options\"", "@pnode \"Aside\"\nA word aside.\n@endnode\n\n@node \"Options\"");
        // The picture goes into the middle of the options page as a limage. Its file is written
        // before the compile step, as the source now names it.
        replace_once(source, "Option line 3 of", "@limage mark.img 0\nOption line 3 of");
        write_file(dir + "/mark.img", small_picture());
        manual = compile("navigation", source);
        w = open(manual);
        ASSERT_NE(w, nullptr);
    }

    unsigned index_of(const char *name) { return vdoc_find_node(w->document, name); }
    // The name of the entry shown, not the window title, so that it can be compared with the names
    // in the tables below. Empty when the document is not a QDX one or shows no page.
    std::string page() const
    {
        const QdxDocument *qdx = vdoc_qdx(w->document);
        const int node = node_of(w);
        return qdx && node >= 0 ? qdx->entries[node]->name : "";
    }
    // Puts the window on a page with an empty history, so that the depth read after a move counts
    // only what that move pushed.
    void show(const char *name)
    {
        history_clear(w);
        goto_node_line(w, static_cast<int>(index_of(name)), 0);
        ASSERT_EQ(page(), name);
    }
};

// A case whose two names are equal expects the window to stay where it is.
struct MoveCase {
    const char *from;
    int code;
    const char *to;
    int history;  // entries pushed by the move
};

}  // namespace

TEST_F(Navigation, TheCodesMoveAsTheIndexEntriesSay)
{
    const QdxDocument *qdx = vdoc_qdx(w->document);
    // The Index case below depends on this order: the search for a next page has to meet an
    // external target and a picture and pass over both.
    ASSERT_EQ(qdx->entries[qdx->count - 3]->kind, QDX_ENTRY_EXTERNAL);
    ASSERT_EQ(qdx->entries[qdx->count - 2]->kind, QDX_ENTRY_IMAGE);
    // Contents, index and help push an entry, but only when the page changes; from Help, the help
    // move pushes nothing. Next, previous, first and last never push in these cases. The last
    // three codes leave both page and history alone.
    const std::vector<MoveCase> cases = {
        {"Top", NAVIGATE_PREV_PHYSICAL, "Top", 0},
        {"Top", NAVIGATE_NEXT_PHYSICAL, "Overview", 0},
        {"Usage", NAVIGATE_NEXT_PHYSICAL, "Aside", 0},  // a pop-up, shown in the main window
        {"Aside", NAVIGATE_NEXT_PHYSICAL, "Options", 0},
        {"Options", NAVIGATE_PREV_PHYSICAL, "Aside", 0},
        {"Index", NAVIGATE_NEXT_PHYSICAL, "Index", 0},  // over the external target and the picture
        {"Options", NAVIGATE_PREV_LOGICAL, "Usage", 0},
        {"Options", NAVIGATE_NEXT_LOGICAL, "Help", 0},
        {"Top", NAVIGATE_PREV_LOGICAL, "Top", 0},
        {"Index", NAVIGATE_NEXT_LOGICAL, "Index", 0},
        {"Options", NAVIGATE_CONTENTS, "Usage", 1},
        {"Top", NAVIGATE_CONTENTS, "Top", 0},
        {"Usage", NAVIGATE_FIRST, "Top", 0},
        {"Usage", NAVIGATE_LAST, "Index", 0},
        {"Top", NAVIGATE_FIRST, "Top", 0},
        {"Usage", NAVIGATE_INDEX, "Index", 1},
        {"Index", NAVIGATE_INDEX, "Index", 0},
        {"Usage", NAVIGATE_HELP, "Help", 1},
        {"Help", NAVIGATE_HELP, "Help", 0},
        {"Usage", 1, "Usage", 0},
        {"Usage", 12, "Usage", 0},
        {"Usage", 99, "Usage", 0},
    };
    for (const MoveCase &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " code " + std::to_string(c.code));
        show(c.from);
        navigate_page(w, c.code);
        EXPECT_EQ(page(), c.to);
        EXPECT_EQ(history_depth(w), c.history);
    }
}

TEST_F(Navigation, BackAfterAMoveReturnsToTheLastEntry)
{
    show("Options");
    // A row other than 0 shows that the history entry keeps the position as well as the page.
    scroll_to_row(w, 5);
    navigate_page(w, NAVIGATE_CONTENTS);
    ASSERT_EQ(page(), "Usage");
    navigate_page(w, NAVIGATE_BACK);
    EXPECT_EQ(page(), "Options");
    EXPECT_EQ(top_row(w), 5);

    // Next and previous make no entry: back goes to the page before the last entry made.
    navigate_page(w, NAVIGATE_INDEX);
    // The index move pushed Options; this step from Index to Help pushes nothing. Back therefore
    // lands on Options, not on Index, and empties the history.
    navigate_page(w, NAVIGATE_PREV_LOGICAL);
    ASSERT_EQ(page(), "Help");
    navigate_page(w, NAVIGATE_BACK);
    EXPECT_EQ(page(), "Options");
    EXPECT_EQ(history_depth(w), 0);
}

TEST_F(Navigation, CommandsAndKeysReachTheirMoves)
{
    struct Route {
        int command;  // or 0: the key
        int key;
        unsigned modifiers;
        const char *from, *to;
    };
    // Aside lies between Usage and Options only in physical order, which tells the two kinds of
    // move apart: from Options, previous is Usage logically but Aside physically.
    const std::vector<Route> routes = {
        {CMD_PREV_LOGICAL, 0, 0, "Options", "Usage"},   {CMD_NEXT_LOGICAL, 0, 0, "Options", "Help"},
        {CMD_PREV_PHYSICAL, 0, 0, "Options", "Aside"},  {CMD_NEXT_PHYSICAL, 0, 0, "Usage", "Aside"},
        {CMD_FIRST_PAGE, 0, 0, "Options", "Top"},       {CMD_LAST_PAGE, 0, 0, "Options", "Index"},
        {CMD_CONTENTS, 0, 0, "Options", "Usage"},       {CMD_INDEX, 0, 0, "Options", "Index"},
        {CMD_HELP_PAGE, 0, 0, "Options", "Help"},       {0, GUI_KEY_HELP, 0, "Options", "Help"},
        {0, 'T', GUI_MOD_ALT, "Options", "Usage"},      {0, GUI_KEY_KP_MULTIPLY, 0, "Usage", "Aside"},
        {0, GUI_KEY_DOWN, GUI_MOD_CTRL | GUI_MOD_LSHIFT, "Options", "Help"},
    };
    for (const Route &r : routes) {
        SCOPED_TRACE(std::to_string(r.command) + " " + std::to_string(r.key));
        show(r.from);
        // A menu choice must also be accepted, whereas a key is judged by the page it leads to.
        if (r.command)
            EXPECT_TRUE(fake_gui_menu_choose(w->frame, r.command));
        else
            fake_gui_key(w->frame, r.key, r.modifiers, 0);
        EXPECT_EQ(page(), r.to);
    }
}

TEST_F(Navigation, TextDocumentsIgnoreThePageMoves)
{
    write_file(dir + "/plain.txt", "one\ntwo\n");
    ViewerWindow *t = open(dir + "/plain.txt");
    ASSERT_NE(t, nullptr);
    // A text document has no index entries to follow, so these codes must leave the document and
    // the empty history as they are.
    for (int code : {3, 4, 5, 6, 7, 8, 9, 10, 13}) {
        navigate_page(t, code);
        EXPECT_EQ(t->document->kind, VDOC_TEXT);
        EXPECT_EQ(history_depth(t), 0);
    }
}

TEST_F(Navigation, TheHistoryMenuGoesBackManyPagesAtOnce)
{
    // Four files shown one after another in this window: the first one scrolled.
    std::vector<std::string> files;
    // Each page has 80 rows, so that the first can be scrolled to row 7 and its return checked.
    for (const char *name : {"one", "two", "three", "four"}) {
        std::string body;
        for (int i = 0; i < 80; ++i)
            body += std::string(name) + " row " + std::to_string(i) + "\n";
        files.push_back(compile(name, "@node Main \"Page " + std::string(name) + "\"\n" + body + "@endnode\n"));
    }
    ViewerWindow *h = open(files[0]);
    ASSERT_NE(h, nullptr);
    scroll_to_row(h, 7);
    // The test takes a reference of its own to each document, so that the counts can still be read
    // once the window has let go of it.
    std::vector<ViewerDocument *> documents = {vdoc_addref(h->document)};
    for (size_t i = 1; i < files.size(); ++i) {
        // Getting h back proves that the file opened in the same window; each of the three opens
        // pushes the page shown before.
        ASSERT_EQ(open_in_window(h, files[i].c_str(), nullptr, 0, true, OPEN_THIS_WINDOW, false), h);
        documents.push_back(vdoc_addref(h->document));
    }
    ASSERT_EQ(history_depth(h), 3);
    // One reference is the test's; the other belongs to the window for the current document, and
    // to a history entry for the three older ones.
    for (ViewerDocument *d : documents)
        ASSERT_EQ(d->refcount, 2);

    // The answer is set before the command, which shows the menu and acts on the choice before it
    // returns. Choice 3 is the oldest entry, Page one.
    fake_gui_answer_menu(3);
    run_command(h, CMD_HISTORY);
    const std::vector<FakeGuiDialog> shown = fake_gui_dialogs();
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(shown.back().kind, FAKE_GUI_MENU_TRACK);
    std::vector<std::string> labels;
    for (const FakeGuiMenuEntry &e : shown.back().items)
        labels.push_back(e.label);
    // Newest first, and without the current page, Page four.
    EXPECT_EQ(labels, (std::vector<std::string>{"Page three", "Page two", "Page one"}));

    // Going back three pages at once drops the newer entries too, and the row saved with the first
    // page is restored.
    EXPECT_EQ(title_of(h), "Page one");
    EXPECT_EQ(top_row(h), 7);
    EXPECT_EQ(history_depth(h), 0);
    // The current document and those of the two newer entries went once each.
    EXPECT_EQ(documents[0]->refcount, 2);
    // Only the test's own reference is left; a higher count would mean that a skipped entry kept
    // its document.
    for (size_t i = 1; i < documents.size(); ++i)
        EXPECT_EQ(documents[i]->refcount, 1) << i;
    // Gives back the test's references, after the last look at the counts.
    for (ViewerDocument *d : documents)
        vdoc_release(d);

    // Without history there is no menu.
    const size_t before = fake_gui_dialogs().size();
    run_command(h, CMD_HISTORY);
    EXPECT_EQ(fake_gui_dialogs().size(), before);
}

TEST_F(Navigation, TheCatalogAndTheDefaultFileOpenInPlace)
{
    const std::string catalog = compile("catalog", "@node Main \"The catalog\"\nentries\n@endnode\n");
    // Main is deliberately the second page, so that opening at the first entry would show the
    // wrong title.
    const std::string start = compile("start", "@node First \"Not the main\"\nx\n@endnode\n"
                                               "@node Main \"Default main\"\ny\n@endnode\n");
    settings("[Lumora]\nCATALOG=" + catalog + "\nDEFAULT=" + start + "\n");
    show("Options");
    EXPECT_TRUE(fake_gui_menu_choose(w->frame, CMD_CATALOG));
    EXPECT_EQ(title_of(w), "The catalog");
    EXPECT_EQ(window_count(), 1);
    // Back crosses from the catalog to the manual, and uses up the entry made by opening the
    // catalog.
    navigate_page(w, NAVIGATE_BACK);
    EXPECT_EQ(page(), "Options");

    run_command(w, CMD_DEFAULT_FILE);
    EXPECT_EQ(title_of(w), "Default main");
    // Just the entry made by opening the default file, since the catalog's is gone.
    EXPECT_EQ(history_depth(w), 1);
    EXPECT_TRUE(boxes().empty());
}
