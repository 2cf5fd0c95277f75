// The vtc program as a user runs it: usage, version, option errors, waiting, exit codes.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document/qdx_document.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"
#include "support/vtc_run.h"

namespace {

// compare clamps the range to the length of text, so a text shorter than the prefix simply
// compares unequal and needs no length check.
bool starts_with(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

class VtcCli : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        // Options in the settings file take effect before the command line, so one left by an
        // earlier test would change the runs here. The result is ignored because the file may not
        // exist.
        unlink(settings_path().c_str());
    }
    std::string dir;
};

}  // namespace

TEST_F(VtcCli, NoArgumentsPrintTheUsageOnTheErrorStream)
{
    VtcRun run = run_vtc(dir, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The comparison stops after "Using ", which leaves the rest of that line open.
    EXPECT_TRUE(starts_with(run.err, "vtc Version 1.0.0 for Unix, 30-Jul-2017\nUsing ")) << run.err;
    EXPECT_NE(run.err.find("\n\nusage: vtc [+-options] file1 [+-options] file2 ...\n"
                           "or:    vtc -v [-oFILE] hypertext-file node1 node2 ...\n\noptions:\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("  -V, --version                 print version and exit\n"),
              std::string::npos);
}

TEST_F(VtcCli, HelpAndVersionGoToStandardOutput)
{
    struct Case {
        std::vector<std::string> args;
        bool usage;
    };
    const std::vector<Case> cases = {
        {{"-h"}, true},       {{"--help"}, true}, {{"-?"}, true},
        {{"-V"}, false},      {{"--version"}, false},
        {{"-h", "-V"}, false},  // the version wins
        {{"-V", "x.bvd"}, false},
    };
    for (const Case &c : cases) {
        VtcRun run = run_vtc(dir, c.args);
        EXPECT_EQ(run.status, 0) << c.args[0];
        EXPECT_EQ(run.err, "") << c.args[0];
        EXPECT_TRUE(starts_with(run.out, "vtc Version 1.0.0 for Unix, 30-Jul-2017\nUsing "))
            << run.out;
        // The number before "-bit" is not compared, so the test does not depend on the word size
        // of the build.
        EXPECT_NE(run.out.find("-bit\n"), std::string::npos) << run.out;
        // Both sides are truth values: the usage has to appear where the case asks for it and has
        // to be absent from the version cases.
        EXPECT_EQ(run.out.find("usage: vtc") != std::string::npos, c.usage) << c.args[0];
    }
}

TEST_F(VtcCli, ModeAndFileErrorsEndTheRun)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // None of these input files is created, yet each message is about the options or the number of
    // files, so these checks have to come before an input is opened. The error text is compared
    // whole, so a usage text printed along with it would fail the case.
    const std::vector<Case> cases = {
        {{"-l", "-r", "x.qdx"}, "vtc: only one of -lrv may be specified\n"},
        {{"-l", "--html", "x.qdx"}, "vtc: only one of -lrv may be specified\n"},
        {{"-r"}, "vtc: no files specified\n"},
        {{"-o", "out.qdx", "a.bvd", "b.bvd"},
         "vtc: cannot compile multiple input files to single output\n"},
        {{"-r", "-o", "all.bvd", "a.qdx", "b.qdx"},
         "vtc: cannot convert multiple input files to single output\n"},
        {{"-t", "0", "a.bvd"}, "vtc: bad value for --tabwidth\n"},
        {{"-p", "7", "a.bvd"}, "vtc: unknown picture format\n"},
    };
    for (const Case &c : cases) {
        VtcRun run = run_vtc(dir, c.args);
        EXPECT_EQ(run.status, 1) << c.args[0];
        EXPECT_EQ(run.err, c.err) << c.args[0];
        EXPECT_EQ(run.out, "") << c.args[0];
    }
}

TEST_F(VtcCli, OptionsWithoutFilesPrintTheUsage)
{
    VtcRun run = run_vtc(dir, {"-q", "+z"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("usage: vtc"), std::string::npos);
}

TEST_F(VtcCli, ConfiguredOptionsComeBeforeTheCommandLine)
{
    write_settings("[VTC]\nOptions=-o x.qdx\n");
    // On its own -V exits with 0 and prints the version. Status 1 and an empty output therefore
    // show that the settings are checked before the command line is acted on.
    VtcRun refused = run_vtc(dir, {"-V"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "vtc: --output can not be specified in the configuration file\n");
    EXPECT_EQ(refused.out, "");

    write_settings("[VTC]\nOptions=x.bvd\n");
    VtcRun files = run_vtc(dir, {"-V"});
    EXPECT_EQ(files.status, 1);
    EXPECT_EQ(files.err, "vtc: input files can not be specified in the configuration file\n");

    // A configured -h is the same as one on the command line.
    write_settings("[VTC]\nOptions=-h\n");
    // Without arguments the program would print the usage on the error stream and exit with 1.
    // Status 0 and the usage on standard output can come only from the configured -h.
    VtcRun help = run_vtc(dir, {});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: vtc"), std::string::npos);
}

TEST_F(VtcCli, TheSettingsFileIsCompletedOnFirstRun)
{
    VtcRun run = run_vtc(dir, {"-V"});
    EXPECT_EQ(run.status, 0);
    // SetUp removed the file, so finding it now means that this run wrote it, even though it was
    // asked just for the version.
    EXPECT_TRUE(file_exists(settings_path()));
}

TEST_F(VtcCli, WaitLevelsDecideThePrompt)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        bool prompt;
    };
    // The value -t0 is refused, which supplies the failing runs. Plain -w and -w2 prompt even
    // after success, -w1 prompts after a failure but not after success, and -w0 stays silent even
    // after the failure.
    const std::vector<Case> cases = {
        {{"-w", "-V"}, 0, true},
        {{"-w2", "-V"}, 0, true},
        {{"-w1", "-V"}, 0, false},
        {{"-w1", "-t0", "a.bvd"}, 1, true},
        {{"-w0", "-t0", "a.bvd"}, 1, false},
        {{"-V"}, 0, false},
    };
    const std::string newline = "\n";
    for (const Case &c : cases) {
        VtcRun run = run_vtc(dir, c.args, &newline);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[1];
        const std::string prompt = "<press RETURN>";
        // The size test has to come first: for a shorter output the unsigned subtraction would
        // wrap and compare would throw. The prompt has 14 characters, so an output of 20 is
        // compared from position 6.
        bool ends_with_prompt = run.out.size() >= prompt.size() &&
                                run.out.compare(run.out.size() - prompt.size(), prompt.size(),
                                                prompt) == 0;
        EXPECT_EQ(ends_with_prompt, c.prompt) << c.args[0] << " " << c.args[1] << ": " << run.out;
    }
    // Waiting also ends when standard input has nothing to give.
    const std::string nothing;
    VtcRun eof = run_vtc(dir, {"-w", "-V"}, &nothing);
    EXPECT_EQ(eof.status, 0);
}

TEST_F(VtcCli, AConversionOfAMissingFileFails)
{
    for (const char *mode : {"-v", "--dump", "-r", "--html", "--xml", "-l"}) {
        VtcRun run = run_vtc(dir, {mode, "missing.qdx"});
        EXPECT_EQ(run.status, 1) << mode;
        EXPECT_NE(run.err, "") << mode;
    }
}

TEST_F(VtcCli, OptionsOfOneSourceDoNotReachTheNext)
{
    // The first source switches automatic references off; the second says nothing. Each
    // compiled file stores the options it was compiled with.
    std::string out = dir + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    write_settings("[PATH]\nQDXFOLD=" + out + "\n[Lumora]\nTABSIZE=4\n");
    write_file(dir + "/a.bvd", "@database \"A\"\n@options -a\n@node Main\nFirst page.\n@endnode\n");
    write_file(dir + "/b.bvd", "@database \"B\"\n@node Main\nSecond page.\n@endnode\n");
    // The source with the option has to come first, since a leak into the next file would not show
    // in the other order. In the stored options -a comes from the source of a, -t4 from TABSIZE
    // and -q from the command line.
    VtcRun run = run_vtc(dir, {"-q", "a.bvd", "b.bvd"});
    EXPECT_EQ(run.status, 0) << run.err;
    OpenedQdx a(out + "/a.qdx", read_file(out + "/a.qdx"));
    OpenedQdx b(out + "/b.qdx", read_file(out + "/b.qdx"));
    ASSERT_NE(a.doc, nullptr);
    ASSERT_NE(b.doc, nullptr);
    ASSERT_NE(a.doc->options, nullptr);
    EXPECT_STREQ(a.doc->options, "-a -t4 -q");
    ASSERT_NE(b.doc->options, nullptr);
    EXPECT_STREQ(b.doc->options, "-t4 -q");
}

TEST_F(VtcCli, CompilingStopsAtTheFirstFailure)
{
    std::string out = dir + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    write_settings("[PATH]\nQDXFOLD=" + out + "\n");
    write_file(dir + "/b.bvd", "@database \"B\"\n@node Main\nSecond page.\n@endnode\n");
    // The missing file is named first and b.bvd is valid, so the absence of b.qdx shows that the
    // run ended instead of going on to the next source.
    VtcRun run = run_vtc(dir, {"missing.bvd", "b.bvd"});
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(file_exists(out + "/b.qdx"));
}

// A source read from a pipe cannot be read a second time: vtc keeps what pass 1 read, and both
// passes compile that.
TEST_F(VtcCli, ASourceFromAPipeCompilesLikeAFile)
{
    const std::string source = "@subject S\n@node Main\nFrom a pipe.\n@endnode\n";
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string program = std::string(LUMORA_BINARY_DIR) + "/converters/vtc/vtc";
    const std::string output = dir + "/piped.qdx";
    const std::string errors = dir + "/piped.err";
    pid_t child = fork();
    if (child == 0) {
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int out = open("/dev/null", O_WRONLY);
        // The child leaves through _exit, so it does not run the exit handlers of the test program
        // or flush its copied buffers a second time. Status 127 also marks a failed execl and is
        // reported by the exit status check in the parent.
        if (err < 0 || out < 0)
            _exit(127);
        dup2(input[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        // While the child held this write end itself, reading its standard input would never reach
        // the end of the file.
        close(input[1]);
        execl(program.c_str(), program.c_str(), "-o", output.c_str(), "/dev/stdin", nullptr);
        _exit(127);
    }
    close(input[0]);
    // The 44 bytes fit into an empty pipe, so a single write takes them whole without waiting for
    // the reader.
    ASSERT_EQ(write(input[1], source.data(), source.size()), static_cast<ssize_t>(source.size()));
    // Closing the last write end is what gives the child its end of file. It has to happen before
    // waitpid, or both processes would wait for each other.
    close(input[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only for a child that exited normally, not for one ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(errors);
    EXPECT_EQ(read_file(errors).find("error"), std::string::npos) << read_file(errors);

    VtcRun text = run_vtc(dir, {"-v", output});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("From a pipe."), std::string::npos) << text.out;
}
