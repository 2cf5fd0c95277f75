/*
 * Looks programs up on the search path and runs them to completion, sending their standard output
 * to a file and dropping their standard error.
 */
#include "external_tool.h"

#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

bool external_tool_installed(const char *program)
{
    gchar *found = g_find_program_in_path(program);
    const bool installed = found != nullptr;
    g_free(found);
    return installed;
}

// Gives the exit code, or -1 if the tool could not be started or waited for, or was ended by a
// signal.
int external_tool_run(const std::vector<std::string> &args, const std::string &out_path)
{
    // These pointers lead into the strings of args, which therefore must stay unchanged until the
    // spawn.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (started != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
