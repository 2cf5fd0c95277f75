// The window list: opening files into windows by mode, shared documents, missing files and
// pages, reloads, text files, the settings written at the last close.
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "viewer/document_text.h"
#include "window_fixture.h"

namespace {

const char *const two_pages =
    "@node Main \"First page\"\nFirst text\n@endnode\n@node Second \"Second page\"\nSecond text\n@endnode\n";

// Moves the file's modification time on, so that a reload check sees a change at once.
void touch_later(const std::string &path, int seconds)
{
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct utimbuf times = {st.st_atime, st.st_mtime + seconds};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

}  // namespace

using Windows = WindowTest;

TEST_F(Windows, ModesShareOrOpenDocuments)
{
    const std::string a = compile("a", two_pages);
    const std::string b = compile("b", "@node Main \"B page\"\nb\n@endnode\n");
    ViewerWindow *w1 = open(a, nullptr, OPEN_EXISTING_OR_NEW);
    ASSERT_NE(w1, nullptr);
    ViewerDocument *doc_a = w1->document;
    EXPECT_EQ(doc_a->refcount, 1);

    // The same file again in mode 1: the first window, its page pushed onto its history.
    EXPECT_EQ(open(a, "Second", OPEN_EXISTING_OR_NEW), w1);
    EXPECT_EQ(window_count(), 1);
    EXPECT_EQ(title_of(w1), "Second page");
    EXPECT_EQ(history_depth(w1), 1);
    EXPECT_EQ(doc_a->refcount, 2);  // the window and its history entry

    // Another window takes the same file in mode 0: the same document, one reference more.
    ViewerWindow *w2 = open(b, nullptr, OPEN_NEW_WINDOW);
    ASSERT_NE(w2, nullptr);
    EXPECT_EQ(open_in_window(w2, a.c_str(), nullptr, 0, true, OPEN_THIS_WINDOW, false), w2);
    EXPECT_EQ(w2->document, doc_a);
    EXPECT_EQ(doc_a->refcount, 3);
    EXPECT_EQ(history_depth(w2), 1);
    EXPECT_EQ(title_of(w2), "First page");

    // Mode 2 always reads the file anew.
    ViewerWindow *w3 = open(a, nullptr, OPEN_NEW_WINDOW);
    ASSERT_NE(w3, nullptr);
    EXPECT_NE(w3->document, doc_a);
    EXPECT_EQ(window_count(), 3);

    // Back in w2 shows b again; its reference of a goes.
    go_back(w2);
    EXPECT_EQ(title_of(w2), "B page");
    EXPECT_EQ(doc_a->refcount, 2);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Windows, MissingFilesAndPagesAreReported)
{
    const std::string a = compile("a", two_pages);
    // A missing page with the retry flag shows the first page and says nothing.
    ViewerWindow *w = open_in_window(nullptr, a.c_str(), "Nowhere", 0xffff, true, OPEN_NEW_WINDOW, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(title_of(w), "First page");
    EXPECT_TRUE(boxes().empty());

    // Without it the new window goes again and the box names the page.
    EXPECT_EQ(open_in_window(nullptr, a.c_str(), "Nowhere", 0xffff, false, OPEN_NEW_WINDOW, false), nullptr);
    EXPECT_EQ(window_count(), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "Lumora: could not find\n'Nowhere'");

    // Quiet: no box.
    EXPECT_EQ(open_in_window(nullptr, a.c_str(), "Nowhere", 0xffff, false, OPEN_NEW_WINDOW, true), nullptr);
    EXPECT_EQ(boxes().size(), 1u);

    EXPECT_EQ(open_in_window(nullptr, (dir + "/gone.qdx").c_str(), nullptr, 0, true, OPEN_NEW_WINDOW, false),
              nullptr);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1], "File '" + dir + "/gone.qdx'\nnot found");

    EXPECT_EQ(open_in_window(nullptr, "", nullptr, 0, true, OPEN_NEW_WINDOW, false), nullptr);
    EXPECT_EQ(boxes().size(), 2u);
}

// A name given in a window is looked for beside the window's document first.
TEST_F(Windows, NamesAreFoundBesideTheShownDocument)
{
    const std::string a = compile("a", two_pages);
    compile("b", "@node Main \"B page\"\nb\n@endnode\n");
    ViewerWindow *w = open(a);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(open_in_window(w, "b.qdx", nullptr, 0, true, OPEN_THIS_WINDOW, false), w);
    EXPECT_EQ(title_of(w), "B page");
    EXPECT_EQ(open_in_window(w, "*:/a.qdx", nullptr, 0, true, OPEN_THIS_WINDOW, false), w);
    EXPECT_EQ(title_of(w), "First page");
}

TEST_F(Windows, AReloadReplacesTheDataForEveryHolder)
{
    settings("[Lumora]\nCHECK_TIME=1\n");
    const std::string a = compile("a", two_pages);
    const std::string b = compile("b", "@node Main \"B page\"\nb\n@endnode\n");
    ViewerWindow *w1 = open(a, "Second");
    ViewerWindow *w2 = open(b);
    ASSERT_NE(w1, nullptr);
    ASSERT_NE(w2, nullptr);
    // w2 shows the same document, and keeps b on its history.
    open_in_window(w2, a.c_str(), nullptr, 0, true, OPEN_THIS_WINDOW, false);
    ASSERT_EQ(w2->document, w1->document);
    ViewerDocument *doc = w1->document;

    compile("a", "@node Main \"New first\"\nNew first text\n@endnode\n"
                 "@node Second \"New second\"\nNew second text\n@endnode\n");
    touch_later(a, 10);
    // A press in the text is where the check runs.
    fake_gui_click(w1->frame, 1, 2, 2, 0);
    EXPECT_EQ(w1->document, doc);
    EXPECT_EQ(title_of(w1), "New second");
    EXPECT_EQ(title_of(w2), "New first");
    for (ViewerWindow *w : {w1, w2}) {
        LoadedNode *page = page_of_window(w);
        ASSERT_NE(page, nullptr);
        char *row = page_row_text(w, page, 0);
        EXPECT_NE(std::string(row ? row : "").find("New"), std::string::npos);
        free(row);
        fake_gui_paint(w->frame);
    }
    // Unchanged since: nothing happens.
    ViewerDocument *same = w1->document;
    fake_gui_click(w1->frame, 1, 2, 2, 0);
    EXPECT_EQ(w1->document, same);

    // The file can no longer be read (a folder took its place): reported, and neither window
    // draws or hit-tests the released data.
    ASSERT_EQ(remove(a.c_str()), 0);
    ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
    touch_later(a, 20);
    size_t reported = boxes().size();
    fake_gui_click(w1->frame, 1, 2, 2, 0);
    EXPECT_GT(boxes().size(), reported);
    for (ViewerWindow *w : {w1, w2}) {
        fake_gui_paint(w->frame);
        fake_gui_click(w->frame, 1, 20, 10, 0);
        EXPECT_EQ(page_of_window(w), nullptr);
    }
    // Back in w2 to b still works.
    go_back(w2);
    EXPECT_EQ(title_of(w2), "B page");
}

TEST_F(Windows, WithoutCheckTimeNoReloadHappens)
{
    const std::string a = compile("a", two_pages);
    ViewerWindow *w = open(a);
    ASSERT_NE(w, nullptr);
    compile("a", "@node Main \"Changed\"\nx\n@endnode\n");
    touch_later(a, 10);
    fake_gui_click(w->frame, 1, 2, 2, 0);
    EXPECT_EQ(title_of(w), "First page");
}

TEST_F(Windows, TextFilesAreShownByWhatTheyHold)
{
    struct Case {
        std::string name, bytes;
        int kind;
        int lines;
    };
    const std::vector<Case> cases = {
        {"plain.txt", "one\ntwo\nthree\n", VDOC_TEXT, 3},
        {"crlf.txt", "one\r\ntwo\rthree\n", VDOC_TEXT, 3},
        {"tabs.txt", "a\tb\n", VDOC_TEXT, 1},
        {"wrap.txt", std::string(200, 'x') + "\n", VDOC_TEXT, 2},
        {"binary.dat", std::string("ab\0cd", 5), VDOC_BINARY, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        write_file(path, c.bytes);
        ViewerWindow *w = open(path);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->document->kind, c.kind);
        EXPECT_EQ(title_of(w), path);
        EXPECT_EQ(w->content_height, c.lines * w->line_height);
        auto *record = static_cast<TextRecord *>(w->document->data);
        EXPECT_EQ(record->line_count, c.lines);
        if (c.name == "tabs.txt") {
            size_t n = 0;
            char *line = text_line_text(record, 0, &n);
            EXPECT_EQ(std::string(line, n), "a" + std::string(static_cast<size_t>(config.tabsize) - 1, ' ') + "b");
            free(line);
        }
        fake_gui_paint(w->frame);
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Windows, AReferenceIndexOpensItsHypertext)
{
    const std::string bvd = dir + "/r.bvd";
    write_file(bvd, "@node Main \"Indexed\"\nx\n@endnode\n");
    ASSERT_EQ(run_vtc(dir, {"-q", "+z", "-o", dir + "/r.qdx", bvd}).status, 0);
    ViewerWindow *w = open(dir + "/r.ref");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->document->kind, VDOC_HYPERTEXT);
    EXPECT_EQ(std::string(w->document->path), dir + "/r.qdx");
}

TEST_F(Windows, CaptionsAreValidUtf8)
{
    const std::string path = dir + "/bad\xff\xfe.txt";
    write_file(path, "x\n");
    ViewerWindow *w = open(path);
    ASSERT_NE(w, nullptr);
    FakeGuiWindowInfo info;
    ASSERT_TRUE(fake_gui_window_info(w->frame, &info));
    EXPECT_TRUE(g_utf8_validate(info.title.c_str(), -1, nullptr)) << info.title;
    EXPECT_NE(info.title.find("bad"), std::string::npos);
}

TEST_F(Windows, TheLastCloseWritesTheSettings)
{
    const std::string a = compile("a", two_pages);
    ViewerWindow *w1 = open(a);
    ViewerWindow *w2 = open(a);
    ASSERT_NE(w2, nullptr);
    const GuiRect moved = {30, 40, 420, 330};
    ASSERT_TRUE(fake_gui_move(w2->frame, &moved));
    EXPECT_EQ(config.winsize_x, 30);
    EXPECT_EQ(config.winsize_w, 420);
    remove(settings_path().c_str());
    fake_gui_close(w2->frame);
    EXPECT_EQ(window_count(), 1);
    EXPECT_FALSE(file_exists(settings_path()));  // only the last window writes
    fake_gui_close(w1->frame);
    EXPECT_EQ(window_count(), 0);
    EXPECT_TRUE(fake_gui_quit_requested() || fake_gui_pump() >= 0);
    std::string ini = read_file(settings_path());
    EXPECT_NE(ini.find("WINSIZE.X=30"), std::string::npos) << ini;
    EXPECT_NE(ini.find("WINSIZE.W=420"), std::string::npos) << ini;
}

// A settings file that cannot be written asks; No keeps the window open.
TEST_F(Windows, AFailingSettingsWriteAsksBeforeQuitting)
{
    const std::string a = compile("a", two_pages);
    ViewerWindow *w = open(a);
    ASSERT_NE(w, nullptr);
    config_mark_changed();
    // A folder where the file was: no rename replaces it, whoever runs the test.
    remove(settings_path().c_str());
    ASSERT_EQ(mkdir(settings_path().c_str(), 0700), 0);
    fake_gui_answer_yes_no(false);
    fake_gui_close(w->frame);
    EXPECT_EQ(window_count(), 1);
    std::vector<FakeGuiDialog> asked = fake_gui_dialogs();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().kind, FAKE_GUI_QUESTION);
    EXPECT_NE(asked.back().text.find("Can't write Settings:\n" + settings_path()), std::string::npos)
        << asked.back().text;
    EXPECT_NE(asked.back().text.find("Quit anyway?"), std::string::npos);
    fake_gui_answer_yes_no(true);
    fake_gui_close(w->frame);
    EXPECT_EQ(window_count(), 0);
    rmdir(settings_path().c_str());
}
