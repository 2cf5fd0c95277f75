// The viewer's start-up: options, the start file by the settings, the first window's geometry.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/start.h"
#include "window_fixture.h"

namespace {

// The tests run the start-up on three small hypertexts and look at the windows, dialogs and output
// it leaves. The page titles differ, so a window's title tells which file and page was opened.
class StartTest : public WindowTest {
  public:
    std::string a, b, c;
    std::string out;

    void SetUp() override
    {
        WindowTest::SetUp();
        a = compile("a", "@node Main \"Page A\"\nText of a\n@endnode\n@node Second \"Second of A\"\nx\n@endnode\n");
        b = compile("b", "@node Main \"Page B\"\nText of b\n@endnode\n");
        c = compile("c", "@node Main \"Page C\"\nText of c\n@endnode\n");
    }
    // viewer_end comes before the base fixture is taken down. Tests that have already called it
    // reach it again here, so it must bear a second call in a row.
    void TearDown() override
    {
        viewer_end();
        WindowTest::TearDown();
    }

    // The start-up with the settings and arguments, up to the main loop.
    int start(const std::string &ini, std::vector<std::string> args)
    {
        // The settings are in place before the loaded configuration is dropped, so viewer_begin
        // starts from ini and not from the values of an earlier start.
        settings(ini);
        config_free();
        args.insert(args.begin(), "lumora");
        // The pointers lead into the strings of args, so args must not change from here on. The
        // closing null is not counted in argc.
        std::vector<char *> argv;
        for (std::string &s : args)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        int status = viewer_begin(static_cast<int>(args.size()), argv.data());
        fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        return status;
    }

    static int file_dialogs()
    {
        int n = 0;
        for (const FakeGuiDialog &d : fake_gui_dialogs())
            n += d.kind == FAKE_GUI_FILE_DIALOG;
        return n;
    }
};

// An empty title means that no window may open; status is then the exit code.
struct StartCase {
    std::string name;
    std::string ini;             // %A %B %C stand for the three hypertexts
    std::vector<std::string> args;
    int status;                  // VIEWER_RUN_LOOP when a window opens
    std::string title;           // of the one window, when one opens
    bool selector;               // the file selector was shown
};

// Replaces every mark in s, so "%A.gone.qdx" becomes the path of a with ".gone.qdx" behind it,
// which names no file. The search restarts at the front after each replacement, so a path must not
// contain its own mark.
std::string fill(std::string s, const std::string &a, const std::string &b, const std::string &c)
{
    for (auto [key, value] : {std::pair{"%A", a}, std::pair{"%B", b}, std::pair{"%C", c}})
        for (size_t at; (at = s.find(key)) != std::string::npos;)
            s.replace(at, 2, value);
    return s;
}

}  // namespace

TEST_F(StartTest, TheStartFileFollowsTheSettingsAndArguments)
{
    // STARTUP=1 takes DEFAULT, or CATALOG if that is empty; 2 takes LASTFILE; 0 leaves DEFAULT
    // unused. A file argument goes before the settings, and a page missing from it falls back to
    // Main. Without a usable file the selector appears; nobody answers it here, so the start ends
    // with 1. Help and bad options end the start without a selector, even when a file follows.
    const std::vector<StartCase> cases = {
        {"default file", "[Lumora]\nSTARTUP=1\nDEFAULT=%A\nCATALOG=%B\n", {}, VIEWER_RUN_LOOP, "Page A", false},
        {"catalog without a default", "[Lumora]\nSTARTUP=1\nDEFAULT=\nCATALOG=%B\n", {}, VIEWER_RUN_LOOP, "Page B", false},
        {"last file", "[Lumora]\nSTARTUP=2\nLASTFILE=%C\nDEFAULT=%A\n", {}, VIEWER_RUN_LOOP, "Page C", false},
        {"no last file", "[Lumora]\nSTARTUP=2\nLASTFILE=\n", {}, 1, "", true},
        {"nothing", "[Lumora]\nSTARTUP=0\nDEFAULT=%A\n", {}, 1, "", true},
        {"a file", "[Lumora]\nSTARTUP=1\nDEFAULT=%A\n", {"%B"}, VIEWER_RUN_LOOP, "Page B", false},
        {"file and page", "", {"%A", "Second", "ignored"}, VIEWER_RUN_LOOP, "Second of A", false},
        {"file and missing page", "", {"%A", "Nowhere"}, VIEWER_RUN_LOOP, "Page A", false},
        {"new window", "", {"--new-window", "%C"}, VIEWER_RUN_LOOP, "Page C", false},
        {"missing file", "[Lumora]\nSTARTUP=0\n", {"%A.gone.qdx"}, 1, "", true},
        {"bad option", "", {"--bogus", "%A"}, 1, "", false},
        {"help", "", {"-h", "%A"}, 0, "", false},
        {"help by ?", "", {"-?"}, 0, "", false},
        {"version", "", {"--version"}, 0, "", false},
    };
    for (const StartCase &k : cases) {
        SCOPED_TRACE(k.name);
        // The reset clears the dialogs of the case before, which file_dialogs() would count again;
        // the event handler is installed after it.
        fake_gui_reset();
        install_viewer_event_handler();
        std::vector<std::string> args;
        for (const std::string &s : k.args)
            args.push_back(fill(s, a, b, c));
        int status = start(fill(k.ini, a, b, c), args);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(window_count(), k.title.empty() ? 0 : 1);
        // The count is tested again because a failed EXPECT does not stop the test, and
        // window_at(0) needs a window.
        if (!k.title.empty() && window_count() == 1) {
            EXPECT_EQ(title_of(window_at(0)), k.title);
            FakeGuiWindowInfo info;
            ASSERT_TRUE(fake_gui_window_info(window_at(0)->frame, &info));
            EXPECT_TRUE(info.visible);
        }
        EXPECT_EQ(file_dialogs() > 0, k.selector);
        // Closes this case's window, or the next count would be one too high.
        viewer_end();
    }
}

TEST_F(StartTest, HelpAndVersionPrintToStandardOutput)
{
    EXPECT_EQ(start("", {"-h"}), 0);
    EXPECT_NE(out.find("usage: Lumora [FILE [CHAPTER]]"), std::string::npos) << out;
    EXPECT_EQ(out.find("Win32"), std::string::npos) << out;
    EXPECT_NE(out.find("Version 1.0.0"), std::string::npos) << out;
    EXPECT_EQ(window_count(), 0);
    viewer_end();
    EXPECT_EQ(start("", {"-V"}), 0);
    EXPECT_NE(out.find("Lumora Version 1.0.0 for"), std::string::npos) << out;
    EXPECT_TRUE(fake_gui_windows().empty());
}

// The whole main: the loop (which the fake ends when nothing is left to deliver), then every
// window and document freed.
TEST_F(StartTest, TheMainRunsTheLoopAndFreesEverything)
{
    settings("");
    config_free();
    // argv needs writable characters, so the arguments are strings that outlive the call. start()
    // does not serve here, as it stops before the loop.
    std::string program = "lumora", file = a;
    char *argv[] = {program.data(), file.data(), nullptr};
    EXPECT_EQ(viewer_main(2, argv), 0);
    EXPECT_EQ(window_count(), 0);
    EXPECT_TRUE(fake_gui_windows().empty());
}

TEST_F(StartTest, WithoutADisplayNothingOpens)
{
    fake_gui_set_display(false);
    // The error is expected on stderr, since without a display no message box can show it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(start("", {a}), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot open the display"), std::string::npos) << err;
    EXPECT_TRUE(fake_gui_windows().empty());
    EXPECT_TRUE(fake_gui_dialogs().empty());
}

TEST_F(StartTest, TheFileSelectorOpensTheChosenFile)
{
    // Set beforehand, because the selector is answered inside start(). Without an answer the same
    // settings end with 1.
    fake_gui_answer_file(b.c_str());
    EXPECT_EQ(start("[Lumora]\nSTARTUP=2\nLASTFILE=\n", {}), VIEWER_RUN_LOOP);
    ASSERT_EQ(window_count(), 1);
    EXPECT_EQ(title_of(window_at(0)), "Page B");
}

// A reference index stands for its hypertext; any other single name would be looked up in the
// global index, which is not there yet.
TEST_F(StartTest, AReferenceIndexArgumentOpensItsHypertext)
{
    const std::string bvd = dir + "/r.bvd";
    write_file(bvd, "@node Main \"Indexed\"\nx\n@endnode\n");
    // This run writes r.ref beside r.qdx; opening the one must lead to the other.
    ASSERT_EQ(run_vtc(dir, {"-q", "+z", "-o", dir + "/r.qdx", bvd}).status, 0);
    ASSERT_TRUE(file_exists(dir + "/r.ref"));
    EXPECT_EQ(start("", {dir + "/r.ref"}), VIEWER_RUN_LOOP);
    ASSERT_EQ(window_count(), 1);
    EXPECT_EQ(title_of(window_at(0)), "Indexed");
    // The document carries the path of the hypertext, not of the index given as the argument.
    EXPECT_EQ(std::string(window_at(0)->document->path), dir + "/r.qdx");
    viewer_end();

    write_file(dir + "/notes.txt", "plain\n");
    EXPECT_EQ(start("[Lumora]\nSTARTUP=0\n", {dir + "/notes.txt"}), 1);
    EXPECT_TRUE(box_contains("not available yet"));
}

TEST_F(StartTest, TheGeometryIsParsedSafelyAndKeptOnTheScreen)
{
    const GuiRect area = {0, 0, 1280, 1024};
    fake_gui_set_work_area(&area);
    struct Case {
        std::string geometry;
        GuiRect frame;
    };
    // frame is x, y, w, h, while the text is WxH+X+Y. A part left out comes from WINSIZE, so
    // "300x200" opens at 11,22. Readable but too large values are fitted into the area: +5000+5000
    // with the saved 500x400 ends at 780,624. Text that does not parse is dropped whole, so
    // "640x480+-5+0" gives 500x400.
    const std::vector<Case> cases = {
        {"300x200+50+60", {50, 60, 300, 200}},
        {"300x200", {11, 22, 300, 200}},
        {"+5000+5000", {1280 - 500, 1024 - 400, 500, 400}},
        {"9999x9999+0+0", {0, 0, 1280, 1024}},
        // Too large to be a number: the text is ignored and the settings stay.
        {"99999999999x480+0+0", {11, 22, 500, 400}},
        {"640x480+-5+0", {11, 22, 500, 400}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.geometry);
        fake_gui_reset();
        fake_gui_set_work_area(&area);
        install_viewer_event_handler();
        ASSERT_EQ(start("[Lumora]\nWINSIZE.X=11\nWINSIZE.Y=22\nWINSIZE.W=500\nWINSIZE.H=400\n",
                        {"--geometry", k.geometry, a}),
                  VIEWER_RUN_LOOP);
        ASSERT_EQ(window_count(), 1);
        GuiRect f = gui_window_frame(window_at(0)->frame);
        EXPECT_EQ(f.x, k.frame.x);
        EXPECT_EQ(f.y, k.frame.y);
        EXPECT_EQ(f.w, k.frame.w);
        EXPECT_EQ(f.h, k.frame.h);
        viewer_end();
    }
    // Saved values far off the screen are brought back onto it.
    fake_gui_reset();
    fake_gui_set_work_area(&area);
    install_viewer_event_handler();
    ASSERT_EQ(start("[Lumora]\nWINSIZE.X=-90000\nWINSIZE.Y=70000\nWINSIZE.W=400\nWINSIZE.H=300\n", {a}),
              VIEWER_RUN_LOOP);
    GuiRect f = gui_window_frame(window_at(0)->frame);
    // -90000 is pulled to the left edge, and 70000 to 724, the lowest place where a window 300
    // high still fits.
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.y, 1024 - 300);
}
