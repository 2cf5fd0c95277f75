// Running vtc as a child for the end-to-end tests.
#include "vtc_run.h"

#include <cstdlib>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

// Runs a program as a child with its streams tied to files, so large output cannot block it on a
// full pipe. The settings helpers write below XDG_CONFIG_HOME, which must be set and which the
// child inherits.
VtcRun run_program(const std::string &program, const std::string &folder,
                   const std::vector<std::string> &args, const std::string *input)
{
    std::string in_path = input ? folder + "/.stdin" : "/dev/null";
    std::string out_path = folder + "/.stdout";
    std::string err_path = folder + "/.stderr";
    if (input)
        write_file(in_path, *input);
    std::vector<std::string> words = args;
    words.insert(words.begin(), program);
    // These pointers lead into words, which must not change until execv() has used them.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    VtcRun run;
    pid_t child = fork();
    if (child == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The files are opened before chdir() so that a relative folder still resolves. _exit()
        // skips the exit handlers and buffered output copied from the test process.
        if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // A child killed by a signal leaves status at -1.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

std::string settings_path()
{
    return std::string(getenv("XDG_CONFIG_HOME")) + "/Lumora/lumora.ini";
}

void write_settings(const std::string &text)
{
    std::string folder = std::string(getenv("XDG_CONFIG_HOME")) + "/Lumora";
    std::string command = "mkdir -p '" + folder + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    write_file(settings_path(), text);
}
