// Starting programs: exit codes, argument vectors that arrive exactly as given (blanks, non-ASCII,
// shell syntax), programs that cannot start failing at once, polling, and no child left unreaped.
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"
#include "support/test_support.h"

namespace {

// Starts the probe program as a real child and checks what the spawn, poll, wait and detach calls
// report about it. The tests steer the probe through environment variables, which the child
// inherits, and read back the argument file it wrote; where no start is expected, that file must
// be absent. A test has to collect the child it started, by waiting, polling or detaching, because
// TearDown fails while one remains.
const std::string PROBE = std::string(LUMORA_BINARY_DIR) + "/tests/process_probe";

class Process : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        out = dir + "/argv";
        set_env("PROBE_OUT", out.c_str());
        set_env("PROBE_EXIT", nullptr);
        set_env("PROBE_WAIT", nullptr);
        set_env("PROBE_SIGNAL", nullptr);
    }
    void TearDown() override
    {
        set_env("PROBE_OUT", nullptr);
        set_env("PROBE_EXIT", nullptr);
        set_env("PROBE_WAIT", nullptr);
        set_env("PROBE_SIGNAL", nullptr);
        // Whatever a test started has been reaped: this process has no child at all.
        errno = 0;
        // waitpid gives 0 while a child still runs and a pid for one that ended uncollected; only
        // a process without children gets -1 with ECHILD.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
    // The arguments the probe received, argv[0] included.
    std::vector<std::string> received()
    {
        // Cuts at each NUL, so an empty argument survives: the bytes a, NUL, NUL, b, NUL give "a",
        // "" and "b".
        std::vector<std::string> words;
        const std::string bytes = read_file(out);
        size_t start = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\0') {
                words.push_back(bytes.substr(start, i - start));
                start = i + 1;
            }
        }
        return words;
    }
    int run(const std::vector<std::string> &words, int mode = SPAWN_WAIT)
    {
        // The pointers borrow from words, which outlives the call. No null pointer closes the
        // list; the count gives its length.
        std::vector<const char *> argv;
        for (const std::string &word : words)
            argv.push_back(word.c_str());
        return spawn_program(mode, static_cast<int>(argv.size()), argv.data());
    }
    std::string dir;
    std::string out;
};

TEST_F(Process, WaitingReturnsTheChildsExitCode)
{
    // 255 is the largest status a parent gets from waitpid, as only the low eight bits of an exit
    // code come through.
    for (const char *code : {"0", "1", "2", "42", "255"}) {
        set_env("PROBE_EXIT", code);
        EXPECT_EQ(run({PROBE}), atoi(code)) << code;
    }
}

TEST_F(Process, AChildEndedByASignalGivesTheShellsCode)
{
    set_env("PROBE_SIGNAL", std::to_string(SIGTERM).c_str());
    // SIGTERM is 15, so the expected result is 143.
    EXPECT_EQ(run({PROBE}), 128 + SIGTERM);
}

TEST_F(Process, ArgumentsArriveWholeAndShellSyntaxStaysLiteral)
{
    // The non-ASCII literal is split before "ber" because b and e are hex digits and would run on
    // into the escape before them.
    const std::vector<std::string> words = {
        PROBE,
        "two words",
        "  leading and trailing  ",
        "",
        "\xC3\xBC" "ber \xE2\x9C\x93 \xF0\x9F\x98\x80",  // ü, a check mark, an emoji
        "a;b",
        "$(touch " + dir + "/substituted)",
        "`touch " + dir + "/backquoted`",
        "x && touch " + dir + "/chained",
        "*",
        "$HOME",
        "'single' \"double\" \\back",
        "tab\there\nnewline",
    };
    ASSERT_EQ(run(words), 0);
    EXPECT_EQ(received(), words);
    EXPECT_FALSE(file_exists(dir + "/substituted"));
    EXPECT_FALSE(file_exists(dir + "/backquoted"));
    EXPECT_FALSE(file_exists(dir + "/chained"));
}

TEST_F(Process, TheProgramIsFoundAlongPath)
{
    const std::string folder = PROBE.substr(0, PROBE.rfind('/'));
    const char *old = getenv("PATH");
    // Copied because changing PATH may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    // The missing folder comes first, so the search has to go on past it.
    set_env("PATH", ("/nonexistent:" + folder + ":" + saved).c_str());
    const int code = run({"process_probe", "found"});
    set_env("PATH", saved.c_str());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(received(), (std::vector<std::string>{"process_probe", "found"}));
}

TEST_F(Process, AProgramThatCannotStartFailsAtOnceWithErrno)
{
    const std::string data_file = dir + "/not-a-program";
    write_file(data_file, "just text\n");
    // With the execute bit set, only the contents can stop the start. execvp would hand such a
    // file to a shell instead of reporting ENOEXEC.
    chmod(data_file.c_str(), 0755);
    const std::string unreadable = dir + "/no-exec-bit";
    write_file(unreadable, "#!/bin/sh\nexit 0\n");
    chmod(unreadable.c_str(), 0644);
    struct Case {
        std::string program;
        int error;
    };
    const Case cases[] = {
        {"lumora-test-no-such-program", ENOENT},
        {dir + "/missing/program", ENOENT},
        {dir, EACCES},
        {unreadable, EACCES},
        {data_file, ENOEXEC},
    };
    for (const Case &c : cases) {
        for (int mode : {SPAWN_WAIT, SPAWN_NOWAIT}) {
            errno = 0;
            EXPECT_EQ(run({c.program, "argument"}, mode), -1) << c.program << " mode " << mode;
            EXPECT_EQ(errno, c.error) << c.program << " mode " << mode;
        }
    }
    EXPECT_FALSE(file_exists(out));
}

TEST_F(Process, BadRequestsStartNothing)
{
    const char *argv[] = {PROBE.c_str(), nullptr};
    errno = 0;
    EXPECT_EQ(spawn_program(SPAWN_WAIT, 0, argv), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(spawn_program(7, 1, argv), -1);
    const char *empty[] = {""};
    errno = 0;
    EXPECT_EQ(spawn_program(SPAWN_WAIT, 1, empty), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(file_exists(out));
}

TEST_F(Process, AStartedProgramIsPolledUntilItEndsAndThenReaped)
{
    const std::string fifo = dir + "/hold";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The probe's open for reading blocks until a writer opens the FIFO.
    set_env("PROBE_WAIT", fifo.c_str());
    set_env("PROBE_EXIT", "3");
    const int pid = run({PROBE}, SPAWN_NOWAIT);
    ASSERT_GT(pid, 0);
    int code = -1;
    // The child is held until the FIFO's writer goes: it cannot have ended yet.
    EXPECT_EQ(process_poll(pid, &code), 0);
    EXPECT_EQ(code, -1);
    // Opening for writing waits for the probe's reader; closing without writing a byte gives the
    // probe end of file, so it goes on to exit with 3.
    FILE *writer = fopen(fifo.c_str(), "w");
    ASSERT_NE(writer, nullptr);
    fclose(writer);
    int polled = 0;
    while ((polled = process_poll(pid, &code)) == 0)
        usleep(1000);
    EXPECT_EQ(polled, 1);
    EXPECT_EQ(code, 3);
    errno = 0;
    // The poll that returned 1 also collected the child, so its pid is no longer known.
    EXPECT_EQ(process_poll(pid, &code), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(Process, AStartedProgramCanBeWaitedFor)
{
    set_env("PROBE_EXIT", "9");
    const int pid = run({PROBE, "later"}, SPAWN_NOWAIT);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(process_wait(pid), 9);
    EXPECT_EQ(received(), (std::vector<std::string>{PROBE, "later"}));
    errno = 0;
    EXPECT_EQ(process_wait(pid), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(Process, AHandedOverChildIsReapedWhenItEnds)
{
    const int pid = run({PROBE}, SPAWN_NOWAIT);
    ASSERT_GT(pid, 0);
    process_detach(pid);
    // A positive result means keep trying; once the loop ends, TearDown confirms that the child is
    // gone.
    while (process_reap_detached() > 0)
        usleep(1000);
}

TEST_F(Process, NoIdsOfOtherProcessesArePolled)
{
    int code = 0;
    // To waitpid, 0 means any child in the caller's group and -1 any child at all, so passing them
    // on could collect an unrelated child.
    for (int pid : {0, -1, static_cast<int>(getpid())}) {
        errno = 0;
        EXPECT_EQ(process_poll(pid, &code), -1) << pid;
        EXPECT_EQ(errno, ECHILD) << pid;
        errno = 0;
        EXPECT_EQ(process_wait(pid), -1) << pid;
        EXPECT_EQ(errno, ECHILD) << pid;
    }
}

}  // namespace
