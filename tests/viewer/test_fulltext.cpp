// The full-text search from the find dialog: zendra started with exactly its arguments (by a
// recording starter), watched process-wide, its exit code and its hit list; and a real run of the
// built zendra whose hits open the pages they name.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "foundation/hitlist_paths.h"
#include "viewer/dialogs.h"
#include "viewer/find.h"
#include "viewer/fulltext.h"
#include "viewer/programs.h"
#include "viewer/scrolling.h"
#include "window_fixture.h"

namespace {

// The recording starter: every vector it was given, and a pretend process that ends when the
// test says so.
struct Recorded {
    // One entry for each start, with the program itself as its first element.
    std::vector<std::vector<std::string>> started;
    int next_pid = 4000;
    int running = -1;
    int exit_code = -1;  // -1: still running
};
// The starter consists of plain functions, which have no object to keep state in, so the record is
// global. SetUp() puts it back to its initial values for each test.
Recorded recorded;

// Starts nothing: it notes the arguments and hands out the next number as the process id. Clearing
// the exit code makes recording_poll() report the new process as running.
int recording_spawn(int, int argc, const char *const *argv)
{
    // Copied as strings, so the record doesn't depend on how long the caller keeps its vector.
    std::vector<std::string> args(argv, argv + argc);
    recorded.started.push_back(args);
    recorded.running = recorded.next_pid++;
    recorded.exit_code = -1;
    return recorded.running;
}

// Returns 0 while the process runs, 1 with the exit code once it has ended, and -1 with ECHILD for
// any other pid.
int recording_poll(int pid, int *exit_code)
{
    if (pid != recorded.running) {
        errno = ECHILD;
        return -1;
    }
    if (recorded.exit_code < 0)
        return 0;
    *exit_code = recorded.exit_code;
    // The end is reported once; a second poll for the same pid fails as for an unknown child.
    recorded.running = -1;
    return 1;
}

const ProgramStarter recording_starter = {recording_spawn, recording_poll};

class FullText : public WindowTest {
  public:
    std::string path;
    ViewerWindow *w = nullptr;

    void SetUp() override
    {
        // The base comes first, because the folder and settings used below depend on it.
        WindowTest::SetUp();
        find_reset();
        recorded = Recorded{};
        programs_set_starter(&recording_starter);
        mkdir((dir + "/guides").c_str(), 0755);
        // $HOME stands unexpanded in the settings; the argument test expects the expanded path.
        settings("[PATH]\nZENDRA=$HOME/bin/zendra\nQDXFOLD=" + dir + "/guides\n");
        path = compile("searched", "@node Main \"Searched page\"\nthe needle is here\n@endnode\n");
        w = open(path);
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        // A null starter brings the real one back, which two of the tests also use to start
        // programs for real.
        programs_set_starter(nullptr);
        find_reset();
        WindowTest::TearDown();
    }
    void search(int button, const char *pattern, bool case_sensitive = false, bool words = false)
    {
        // The answer is queued before the key is sent, since Ctrl+F opens the dialog and takes the
        // answer while the key is handled.
        fake_gui_answer_dialog({fake_dialog_type(FIND_PATTERN, pattern), fake_dialog_check(FIND_CASE_SENSITIVE, case_sensitive),
                                fake_dialog_check(FIND_WHOLE_WORDS, words), fake_dialog_press(button)});
        fake_gui_key(w->frame, 'F', GUI_MOD_CTRL, 0);
    }
    // The pretend zendra ends; the next tick of the watch hears of it.
    static void end_with(int code)
    {
        // The code has to be set before the clock moves, or the tick would still find the process
        // running.
        recorded.exit_code = code;
        fake_gui_advance_ms(PROGRAM_POLL_MS);
    }
    static int dialogs_shown()
    {
        int n = 0;
        // The list also holds entries of other kinds, so its plain size would not do.
        for (const FakeGuiDialog &d : fake_gui_dialogs())
            n += d.kind == FAKE_GUI_DIALOG;
        return n;
    }
};

struct ArgumentCase {
    int button;
    bool case_sensitive, words;
    std::vector<std::string> tail;  // after the path, "-q", "-p" and the pattern
};

}  // namespace

// The pattern stays one argument although it contains a blank. Case sensitivity adds "-I", whole
// words add "-w", and the path of the open file follows just when its own pages are searched.
TEST_F(FullText, ZendraGetsExactlyItsArguments)
{
    const std::string zendra = std::string(getenv("HOME")) + "/bin/zendra";
    const std::vector<ArgumentCase> cases = {
        {FIND_IN_ALL_PAGES, false, false, {path}},
        {FIND_IN_ALL_PAGES, true, false, {"-I", path}},
        {FIND_IN_ALL_PAGES, false, true, {"-w", path}},
        {FIND_IN_ALL_HYPERTEXTS, true, true, {"-I", "-w"}},
        {FIND_IN_ALL_HYPERTEXTS, false, false, {}},
    };
    for (const ArgumentCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.button) + " " + std::to_string(c.case_sensitive) + std::to_string(c.words));
        recorded.started.clear();
        search(c.button, "two words", c.case_sensitive, c.words);
        ASSERT_EQ(recorded.started.size(), 1u);
        std::vector<std::string> expected = {zendra, "-q", "-p", "two words"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(recorded.started[0], expected);
        // Find shows no dialog while a search runs, so each case must end before the next can
        // start.
        end_with(1);
    }
}

// An empty pattern is dropped without a message, while an empty program path is reported in a box.
TEST_F(FullText, NothingStartsWithoutAPathOrAPattern)
{
    search(FIND_IN_ALL_PAGES, "");
    EXPECT_TRUE(recorded.started.empty());
    EXPECT_TRUE(boxes().empty());
    settings("[PATH]\nZENDRA=\n");
    search(FIND_IN_ALL_PAGES, "needle");
    EXPECT_TRUE(recorded.started.empty());
    EXPECT_EQ(boxes(), std::vector<std::string>{"No path to Zendra configured"});
}

TEST_F(FullText, AProgramThatCannotStartIsReportedAtOnce)
{
    // The recorder would accept any path, so the real starter is needed to get a real failure.
    programs_set_starter(nullptr);
    settings("[PATH]\nZENDRA=" + dir + "/no-zendra-here\n");
    search(FIND_IN_ALL_HYPERTEXTS, "needle");
    EXPECT_EQ(boxes(), std::vector<std::string>{"Can not execute\n'" + dir + "/no-zendra-here'\n" +
                                                system_error_text(ENOENT)});
    // A failed start must leave neither the running state nor a timer, or Find would stay blocked.
    EXPECT_FALSE(search_tool_running());
    EXPECT_TRUE(fake_gui_timers().empty());
    // Find works on.
    fake_gui_answer_dialog({fake_dialog_close()});
    fake_gui_key(w->frame, 'F', GUI_MOD_CTRL, 0);
    // The dialog of the failed search and this one.
    EXPECT_EQ(dialogs_shown(), 2);
}

TEST_F(FullText, WhileItRunsFindWaitsAndTheWatchOutlivesTheWindow)
{
    search(FIND_IN_ALL_PAGES, "needle");
    ASSERT_TRUE(search_tool_running());
    // No answer is queued for these two keys; the count of dialogs stays at the one that started
    // the search.
    fake_gui_key(w->frame, 'F', GUI_MOD_CTRL, 0);
    fake_gui_key(w->frame, 'G', GUI_MOD_CTRL, 0);
    EXPECT_EQ(dialogs_shown(), 1);
    // The watch is the program's, not the window's.
    ASSERT_EQ(fake_gui_timers().size(), 1u);
    // A timer without a window goes on when the window that began the search is destroyed.
    EXPECT_EQ(fake_gui_timers()[0].window, nullptr);
    EXPECT_EQ(fake_gui_timers()[0].interval_ms, PROGRAM_POLL_MS);
    ViewerWindow *other = open(path);
    ASSERT_NE(other, nullptr);
    // The second window is already open, so the program is never without one, and the later keys
    // have a living frame to go to.
    destroy_viewer_window(w);
    w = other;
    fake_gui_advance_ms(10 * PROGRAM_POLL_MS);
    EXPECT_TRUE(search_tool_running());
    end_with(3);
    EXPECT_FALSE(search_tool_running());
    EXPECT_EQ(boxes(), std::vector<std::string>{"Zendra exited with code 3"});
    EXPECT_TRUE(fake_gui_timers().empty());
    // Find is back.
    fake_gui_answer_dialog({fake_dialog_close()});
    fake_gui_key(w->frame, 'F', GUI_MOD_CTRL, 0);
    EXPECT_EQ(dialogs_shown(), 2);
}

TEST_F(FullText, TheHitListOpensAfreshFromTheOutputFolder)
{
    char *hits = hitlist_compiled_path();
    const std::string list = hits;
    // The path is the caller's to free; the string above keeps a copy.
    free(hits);
    ASSERT_EQ(list, dir + "/guides/zendra.qdx");
    write_file(dir + "/guides/list.bvd", "@node Main \"Hit List: needle\"\nfirst list\n@endnode\n");
    // The pretend zendra writes nothing, so the list is compiled beforehand to the place where the
    // viewer will look for it.
    ASSERT_EQ(run_vtc(dir, {"-q", "-o", list, dir + "/guides/list.bvd"}).status, 0);
    search(FIND_IN_ALL_PAGES, "needle");
    end_with(0);
    ASSERT_EQ(window_count(), 2);
    ViewerWindow *shown = newest();
    EXPECT_EQ(title_of(shown), "Hit List: needle");
    EXPECT_EQ(title_of(w), "Searched page");

    // The next run writes another list: the window that shows it has it, nothing stale.
    write_file(dir + "/guides/list.bvd", "@node Main \"Hit List: other\"\nsecond list\n@endnode\n");
    ASSERT_EQ(run_vtc(dir, {"-q", "-o", list, dir + "/guides/list.bvd"}).status, 0);
    search(FIND_IN_ALL_HYPERTEXTS, "other");
    end_with(0);
    // Still two windows: the second list has the same path as the first and replaces it in the
    // window already showing it.
    EXPECT_EQ(window_count(), 2);
    EXPECT_EQ(title_of(shown), "Hit List: other");
    EXPECT_TRUE(boxes().empty());
}

// The built zendra and vtc: the hit list lies in its own folder, the searched files elsewhere.
TEST_F(FullText, ARealRunOpensTheHitsAtTheirPages)
{
    // With the real starter, a true child process is started and has to be collected.
    programs_set_starter(nullptr);
    const std::string zendra = std::string(LUMORA_BINARY_DIR) + "/tools/zendra/zendra";
    const std::string vtc = std::string(LUMORA_BINARY_DIR) + "/converters/vtc/vtc";
    mkdir((dir + "/docs").c_str(), 0755);
    std::string rows;
    // The needle stands in row 33 of the second page, so the hit must lead to a page other than
    // the first.
    for (int i = 1; i <= 40; ++i)
        rows += i == 33 ? "the haystack hides a needle here\n" : "row " + std::to_string(i) + "\n";
    const std::string bvd = dir + "/docs/far.bvd", far = dir + "/docs/far.qdx";
    write_file(bvd, "@node Main \"Far main\"\nnothing\n@endnode\n@node Deep \"Deep page\"\n" + rows + "@endnode\n");
    ASSERT_EQ(run_vtc(dir, {"-q", "-o", far, bvd}).status, 0);
    // A search of all hypertexts passes no file path, so Pathlist is what leads zendra to the docs
    // folder.
    settings("[PATH]\nZENDRA=" + zendra + "\nVTC=" + vtc + "\nQDXFOLD=" + dir + "/guides\nPathlist=" + dir +
             "/docs\n");
    search(FIND_IN_ALL_HYPERTEXTS, "needle");
    ASSERT_TRUE(search_tool_running());
    // The sleep gives the real process time and the advance moves the fake clock that drives the
    // watch, so both are needed. The loop gives up after 1000 rounds of 10 ms, about ten seconds.
    for (int i = 0; i < 1000 && search_tool_running(); ++i) {
        usleep(10000);
        fake_gui_advance_ms(PROGRAM_POLL_MS);
    }
    ASSERT_FALSE(search_tool_running());
    ASSERT_TRUE(boxes().empty()) << boxes()[0];
    ViewerWindow *list = newest();
    ASSERT_NE(list, w);
    EXPECT_EQ(title_of(list), "Hit List: needle");
    // The click follows the link within the list's own window, so its title and path change to
    // those of the hit.
    ASSERT_TRUE(click_text(list, "Node 'Deep page'"));
    EXPECT_EQ(title_of(list), "Deep page");
    EXPECT_EQ(list->document->path, far);
    EXPECT_TRUE(boxes().empty());
    errno = 0;
    // ECHILD means that no child is left, neither running nor ended and uncollected.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}
