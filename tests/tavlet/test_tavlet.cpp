// tavlet's actions on reference indexes, run in-process: which index and which modules each
// form of the command line works on, and its refusals.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../document/ref_fixture.h"
#include "support/test_support.h"
#include "support/vtc_run.h"
#include "tools/tavlet/tavlet_main.h"

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// What one in-process run leaves behind. The two streams are kept apart so that a test can also
// demand that nothing went to the errors.
struct TavletRun {
    int status;
    std::string out;
    std::string err;
};

// Calls tavlet_main inside the test process, so the run shares the test's current folder and its
// status is a plain return value. The arguments are taken by value because the program name is put
// in front and the strings' own buffers are handed out as argv.
TavletRun tavlet(std::vector<std::string> args)
{
    // Must come before the pointers are collected: inserting moves the strings, and pointers taken
    // earlier would no longer be valid.
    args.insert(args.begin(), "tavlet");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    // The list ends with a null pointer as main's does, and the count leaves it out: for {"-a"}
    // argv holds 3 pointers and the count passed is 2.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = tavlet_main(static_cast<int>(argv.size() - 1), argv.data());
    fflush(stdout);
    std::string err = testing::internal::GetCapturedStderr();
    return {status, testing::internal::GetCapturedStdout(), err};
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class Tavlet : public testing::Test {
  protected:
    // Writes only the settings; the indexes themselves come from fill(). Just the global index is
    // named there, so a run learns of the other two files through its arguments.
    void SetUp() override
    {
        dir = test_temp_dir();
        global = dir + "/all.ref";
        other = dir + "/other.ref";
        loose = dir + "/n.ref";
        write_settings("[PATH]\nREF=" + global + "\n");
    }
    // Puts all three indexes back to their starting modules: a and b in the global one, o and p in
    // the other, n in the loose one.
    void fill()
    {
        write_file(global, ref_bytes({compiled_module("a", {"a"}), compiled_module("b", {"b"})}));
        write_file(other, ref_bytes({compiled_module("o", {"o"}), compiled_module("p", {"p"})}));
        write_file(loose, ref_bytes({compiled_module("n", {"n page"})}));
    }
    std::string dir, global, other, loose;
};

}  // namespace

TEST_F(Tavlet, EachActionWorksOnTheIndexItsArgumentsName)
{
    const std::string out = dir + "/out";
    struct Case {
        std::vector<std::string> args;
        int status;
        // Names are compared in order, not as a set: n added to the other index has to come after
        // o and p.
        Names global_modules;
        Names other_modules;
        // False in the two move cases only, where the source file must be gone after its module
        // was added.
        bool loose_left;
        // Searched for in both streams joined. An empty text is found in any output, so such a
        // case checks the status and the files alone.
        std::string text;  // in the output or the errors
    } cases[] = {
        // A single argument without options adds that module file to the global index.
        {{loose}, 0, {"a.qdx", "b.qdx", "n.qdx"}, {"o.qdx", "p.qdx"}, true, "Adding/replacing files\nadding " + loose},
        {{"-A", loose}, 0, {"a.qdx", "b.qdx", "n.qdx"}, {"o.qdx", "p.qdx"}, true, "adding references for n.qdx\n"},
        {{"--add", other, loose}, 0, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx", "n.qdx"}, true, ""},
        {{"-m", loose}, 0, {"a.qdx", "b.qdx", "n.qdx"}, {"o.qdx", "p.qdx"}, false, ""},
        {{"-M", other, loose}, 0, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx", "n.qdx"}, false, ""},
        {{"-a"}, 1, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "vtc: no files to add\n"},
        {{"-a", global, other, loose}, 1, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "vtc: too many arguments\n"},
        {{"-d", "a"}, 0, {"b.qdx"}, {"o.qdx", "p.qdx"}, true, "Deleting a\n"},
        {{"-D", "A.QDX", "zz"}, 0, {"b.qdx"}, {"o.qdx", "p.qdx"}, true, "Not found: zz\n"},
        {{"--delete", other, "p"}, 0, {"a.qdx", "b.qdx"}, {"o.qdx"}, true, ""},
        {{"-d", other}, 1, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "vtc: no files to delete\n"},
        {{"-e", "b"}, 0, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "Extracting b\n"},
        {{"-E", other}, 0, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "Extracting o\nExtracting p\n"},
        {{"-f"}, 0, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "Contents of " + global + ":\nHypertext file: a.qdx with 4 entries\n"},
        {{"--files", other, loose}, 0, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "Contents of " + loose + ":\n"},
        {{"-L", loose}, 0, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, " Node           n page\n"},
        {{"-f", dir + "/missing.ref", loose}, 1, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "Contents of " + loose},
        {{"-a", "-d", loose}, 1, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "vtc: only one of -amdefl may be specified\n"},
        {{"-q", loose}, 1, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "unrecognized option '-q'"},
    };
    // The extract actions write into the current folder, which belongs to the whole process; it is
    // switched for the run alone and put back before the checks.
    const fs::path was = fs::current_path();
    fs::create_directories(out);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Needed for each case, since adding, moving and deleting change the files that the next
        // case starts from.
        fill();
        fs::current_path(out);
        TavletRun run = tavlet(c.args);
        fs::current_path(was);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(module_names_at(global), c.global_modules);
        EXPECT_EQ(module_names_at(other), c.other_modules);
        EXPECT_EQ(file_exists(loose), c.loose_left);
        EXPECT_TRUE(contains(run.out + run.err, c.text)) << run.out << run.err;
    }
    // The output folder is not emptied between the cases, so what "-e b" and "-E other" extracted
    // can be looked at after the loop: one index for each module, holding that module alone.
    EXPECT_EQ(module_names_at(out + "/b.ref"), Names{"b.qdx"});
    EXPECT_EQ(module_names_at(out + "/p.ref"), Names{"p.qdx"});
}

TEST_F(Tavlet, UsageAndVersionEndTheRunWithoutTouchingAnIndex)
{
    fill();
    // The raw bytes are kept, not the module names, so even a rewrite that leaves the same modules
    // in a different form would show.
    const std::string before = read_file(global);
    struct Case {
        std::vector<std::string> args;
        // The start of the output that is expected. The cases also fix which option wins: the
        // version is printed for "-V -h", and "--help -d a" prints the usage and deletes nothing.
        const char *first_line;
    } cases[] = {
        {{}, "usage: Tavlet -amdeflhV file...\n"},
        {{"-h", loose}, "usage: Tavlet -amdeflhV file...\n"},
        {{"-?"}, "usage: Tavlet -amdeflhV file...\n"},
        {{"--help", "-d", "a"}, "usage: Tavlet -amdeflhV file...\n"},
        {{"-V", "-h"}, "Tavlet 1.0.0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TavletRun run = tavlet(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.substr(0, strlen(c.first_line)), c.first_line);
        EXPECT_EQ(run.err, "");
    }
    // The loop compares first lines only; the whole help text is checked once, through the run
    // without arguments.
    EXPECT_EQ(tavlet({}).out,
              "usage: Tavlet -amdeflhV file...\n"
              "options:\n"
              "  -a, --add [file] <module>          add module to file\n"
              "  -m, --move [file] <module>         move module to file\n"
              "  -d, --delete [file] <module> ...   delete modules from file\n"
              "  -e, --extract [file] <module> ...  extract modules\n"
              "  -f, --files [file] [file...]       list modules in file\n"
              "  -l, --list [file] [file...]        list contents\n"
              "  -h, --help                         print help and exit\n"
              "  -V, --version                      print version and exit\n");
    EXPECT_EQ(read_file(global), before);
    EXPECT_TRUE(file_exists(loose));
}

TEST_F(Tavlet, WithoutAConfiguredIndexTheGlobalActionsFail)
{
    // Replaces the settings from SetUp: the REF key is still there but has no value, so a lone
    // module argument has no index to go to.
    write_settings("[PATH]\nREF=\n");
    fill();
    TavletRun run = tavlet({loose});
    EXPECT_EQ(run.status, 1);
    // The expected wording is asked of the system through ENOENT instead of being written out,
    // because it differs between platforms.
    EXPECT_TRUE(contains(run.err, "REF: " + system_error_text(ENOENT))) << run.err;
    EXPECT_TRUE(file_exists(loose));
}
