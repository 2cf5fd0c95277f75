// Links that start programs, with real children: a system link's command split into words
// without a shell, asked for first and waited for; a script link's host program from TOOLS;
// every child reaped.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "viewer/programs.h"
#include "window_fixture.h"

namespace {

// Follows links that start programs, with small shell scripts as the programs. The fixture puts
// its script folder at the front of PATH; prog writes the arguments it got to a file, which
// received() reads back and removes. A test compiles a one-page hypertext, clicks the link and
// compares arguments, boxes or questions. A system link has finished when the click returns, while
// a script link needs wait_for_watched() before its output is read.
class Programs : public WindowTest {
  public:
    // Read when the fixture is built, before SetUp changes PATH, and put back by TearDown.
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    std::string bin, out;

    void SetUp() override
    {
        WindowTest::SetUp();
        bin = dir + "/bin";
        mkdir(bin.c_str(), 0755);
        out = dir + "/arguments.txt";
        // Each argument on a line of its own, the count first.
        program("prog", "printf '%s\\n' \"$#\" \"$@\" > '" + out + "'");
        // The script folder comes first so that its names win; the old path stays behind it for
        // tools such as sleep.
        setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", old_path.c_str(), 1);
        WindowTest::TearDown();
    }
    void program(const std::string &name, const std::string &body)
    {
        const std::string path = bin + "/" + name;
        write_file(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
    }
    // The arguments prog was given, or nothing when it did not run.
    std::vector<std::string> received()
    {
        std::vector<std::string> lines;
        if (!file_exists(out))
            return lines;
        std::string text = read_file(out), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        remove(out.c_str());
        return lines;
    }
    // head is written in front of the node; the script link test passes its @hostname lines there.
    ViewerWindow *page(const std::string &links, const std::string &head = "")
    {
        return open(compile("programs", head + "@node Main \"Programs\"\n" + links + "\n@endnode\n"));
    }
    static std::vector<std::string> questions()
    {
        std::vector<std::string> texts;
        for (const FakeGuiDialog &d : fake_gui_dialogs())
            if (d.kind == FAKE_GUI_QUESTION)
                texts.push_back(d.text);
        return texts;
    }
    // No child of the test is left unreaped.
    static void expect_no_children()
    {
        errno = 0;
        // waitpid gives 0 while a child is still running and a pid for one just reaped; only -1
        // with ECHILD shows that there is no child at all.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
    // Real time passes for the children, fake time for the watch's timer.
    static void wait_for_watched()
    {
        // At most 400 rounds of 10 ms, about 4 seconds, so a child that hangs fails the check
        // below instead of holding up the tests.
        for (int i = 0; i < 400 && programs_running() > 0; ++i) {
            usleep(10000);
            fake_gui_advance_ms(PROGRAM_POLL_MS);
        }
        EXPECT_EQ(programs_running(), 0);
    }
};

struct SystemCase {
    std::string command;
    bool yes;
    std::vector<std::string> arguments;  // as prog received them: the count, then each
    // The start of the one message box expected; empty when there must be none.
    std::string box;
};

}  // namespace

TEST_F(Programs, ASystemLinkRunsItsWordsAfterYesAndWaits)
{
    const std::string missing_text = "can't find no-such-program-here: " + system_error_text(ENOENT);
    const std::vector<SystemCase> cases = {
        {"prog a 'b c'", true, {"2", "a", "b c"}, ""},
        {"prog a 'b c'", false, {}, ""},
        {"prog ; echo $(touch hit) `x` $HOME *", true, {"7", ";", "echo", "$(touch", "hit)", "`x`", "$HOME", "*"}, ""},
        {"prog", true, {"0"}, ""},
        {"no-such-program-here arg", true, {}, missing_text},
        {"prog 'open", true, {}, "can't find prog 'open: "},
    };
    for (const SystemCase &c : cases) {
        SCOPED_TRACE(c.command);
        while (window_count() > 0)
            destroy_viewer_window(window_at(0));
        fake_gui_reset();
        install_viewer_event_handler();
        // The command stands between double quotes in the source, so a quote or backslash in it
        // gets a backslash in front.
        std::string quoted;
        for (char ch : c.command)
            quoted += ch == '"' || ch == '\\' ? std::string("\\") + ch : std::string(1, ch);
        ViewerWindow *w = page("@{\"Run it\" system \"" + quoted + "\"}");
        ASSERT_NE(w, nullptr);
        // The answer has to be set before the click, which asks the question and waits for the
        // command before it returns.
        fake_gui_answer_yes_no(c.yes);
        ASSERT_TRUE(click_text(w, "Run it"));
        EXPECT_EQ(received(), c.arguments);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes().empty());
        } else {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].compare(0, c.box.size(), c.box), 0) << boxes()[0];
        }
        // The command waited for with the windows blocked, only when it started.
        EXPECT_EQ(fake_gui_blocks(), c.yes && c.box.empty() ? 1 : 0);
        // Had a shell read the command, $(touch hit) could have made this file; the words must
        // reach prog unexpanded.
        EXPECT_FALSE(file_exists(dir + "/hit"));
        expect_no_children();
    }
}

TEST_F(Programs, TheQuestionNamesTheProgramAndItsArguments)
{
    ViewerWindow *w = page("@{\"Run it\" system \"prog a 'b c' d\"} @{\"Bare\" system \"prog\"}");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(click_text(w, "Run it"));
    ASSERT_TRUE(click_text(w, "Bare"));
    EXPECT_EQ(questions(), (std::vector<std::string>{"Start the program\nprog\nwith the arguments\na 'b c' d?",
                                                     "Start the program\nprog\nwithout arguments?"}));
    EXPECT_TRUE(received().empty());
}

TEST_F(Programs, WhileTheCommandRunsTheWindowWaits)
{
    program("slow", "sleep 0.3; echo done > '" + out + "'");
    ViewerWindow *w = page("@{\"Slow\" system \"slow\"}");
    ASSERT_NE(w, nullptr);
    fake_gui_answer_yes_no(true);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(click_text(w, "Slow"));
    // The script sleeps 300 ms, so a click that returned at once would fall well short of 250.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(received(), std::vector<std::string>{"done"});
    expect_no_children();
}

struct HostCase {
    std::string hosts;  // @hostname lines
    std::string tools;  // TOOLS keys
    std::string link;
    bool beside;        // a file of the script's name lies beside the hypertext
    // The count, the host's path and then its arguments; the count leaves out the path, as $# does
    // not include $0.
    std::vector<std::string> arguments;
    std::string box;
};

TEST_F(Programs, AScriptLinkStartsTheHostThatToolsNames)
{
    program("host", "printf '%s\\n' \"$#\" \"$0\" \"$@\" > '" + out + "'");
    const std::string host = bin + "/host";
    // The same host in the home folder, named there through a variable.
    const std::string home_host = std::string(getenv("HOME")) + "/host";
    write_file(home_host, read_file(host));
    chmod(home_host.c_str(), 0755);
    // Hosts are tried in the order of the @hostname lines. Without a key for A, B is used; with A=
    // present but empty the search ends there and the box names A. A key in TOOLS is not enough
    // when the document names no host. The script's name becomes a full path only if the file lies
    // beside the hypertext.
    const std::vector<HostCase> cases = {
        {"@hostname A\n@hostname B\n", "B=" + host + "\n", "rxs script.rexx", false, {"1", host, "script.rexx"}, ""},
        {"@hostname A\n@hostname B\n", "B=" + host + "\n", "rxs script.rexx", true,
         {"1", host, dir + "/script.rexx"}, ""},
        {"@hostname A\n", "A=$HOME/host\n", "rx \"say hello\"", false, {"1", home_host, "say hello"}, ""},
        {"@hostname A\n@hostname B\n", "", "rx cmd", false, {}, "No application defined to handle A."},
        {"@hostname A\n@hostname B\n", "A=\nB=" + host + "\n", "rx cmd", false, {}, "No application defined to handle A."},
        {"", "A=" + host + "\n", "rx cmd", false, {}, "No host application defined."},
    };
    for (const HostCase &c : cases) {
        SCOPED_TRACE(c.hosts + c.tools + c.link);
        while (window_count() > 0)
            destroy_viewer_window(window_at(0));
        fake_gui_reset();
        install_viewer_event_handler();
        settings("[TOOLS]\n" + c.tools);
        // A script left by the case before would turn the bare name into a full path.
        remove((dir + "/script.rexx").c_str());
        if (c.beside)
            write_file(dir + "/script.rexx", "say 'hi'\n");
        ViewerWindow *w = page("@{\"Script\" " + c.link + "}", c.hosts);
        ASSERT_NE(w, nullptr);
        fake_gui_answer_yes_no(true);
        ASSERT_TRUE(click_text(w, "Script"));
        wait_for_watched();
        EXPECT_EQ(received(), c.arguments);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes().empty()) << boxes()[0];
        } else {
            EXPECT_EQ(boxes(), std::vector<std::string>{c.box});
        }
        expect_no_children();
    }
}
