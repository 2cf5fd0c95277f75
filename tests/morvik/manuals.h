// Real manuals for the end-to-end tests of the reference-index tools: installed Info manuals
// converted into hypertext sources and compiled with their reference indexes by the built vtc,
// once per test program. Made here and never kept.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document/ref_file.h"
#include "support/external_tool.h"
#include "support/test_support.h"
#include "support/vtc_run.h"

extern char **environ;

// One entry as the reader gives it: type, UTF-8 string, label line.
using RefEntries = std::vector<std::tuple<int, std::string, int>>;

// Every module of an index by name, with its entries; empty when the index does not open.
inline std::map<std::string, RefEntries> entries_by_module(const std::string &path)
{
    std::map<std::string, RefEntries> modules;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return modules;
    RefFile *file = ref_to_utf8(ref_open(path.c_str(), fd, 0));
    close(fd);
    for (const RefModule *m = file ? file->modules : nullptr; m; m = m->next) {
        RefEntries &entries = modules[m->filename_utf8 ? m->filename_utf8 : ""];
        for (int64_t i = 0; i < m->count; ++i)
            entries.emplace_back(m->entries[i].type, m->entries[i].string ? m->entries[i].string : "",
                                 m->entries[i].value);
    }
    ref_free(file);
    return modules;
}

struct CompiledManuals {
    std::string folder;              // NAME.bvd, NAME.qdx and NAME.ref of each manual
    std::vector<std::string> names;  // empty when they could not be made here
    std::string why_not;
};

inline std::string info_converter()
{
    if (const char *given = getenv("INFO2BVD"); given && *given)
        return given;
    std::string beside = std::string(LUMORA_SOURCE_DIR) + "/../shared/bench/info2bvd.py";
    return std::filesystem::exists(beside) ? beside : "/work/shared/bench/info2bvd.py";
}

// The small manuals of a Debian machine that are installed here, converted and compiled +z.
inline const CompiledManuals &compiled_manuals()
{
    struct Holder {
        CompiledManuals manuals;
        ~Holder()
        {
            std::error_code ignored;
            if (!manuals.folder.empty())
                std::filesystem::remove_all(manuals.folder, ignored);
        }
    };
    static Holder holder = [] {
        Holder made;
        CompiledManuals &m = made.manuals;
        const std::string converter = info_converter();
        if (!external_tool_installed("python3") || !std::filesystem::exists(converter)) {
            m.why_not = "python3 or " + converter + " is missing";
            return made;
        }
        const char *root = getenv("LUMORA_TEST_TMP");
        std::string pattern = std::string(root && *root ? root : "/tmp") + "/manuals-XXXXXX";
        std::filesystem::create_directories(std::filesystem::path(pattern).parent_path());
        if (!mkdtemp(pattern.data())) {
            m.why_not = "no folder for the manuals";
            return made;
        }
        m.folder = pattern;
        for (const char *name : {"sed", "grep", "gzip", "bc", "ed", "bzip2"}) {
            const std::string manual = std::string("/usr/share/info/") + name + ".info.gz";
            if (!std::filesystem::exists(manual))
                continue;
            const std::string source = m.folder + "/" + name + ".bvd";
            if (external_tool_run({"python3", converter, manual, source}, m.folder + "/convert.out") != 0)
                continue;
            VtcRun run = run_vtc(m.folder, {"-q", "+z", "-o", std::string(name) + ".qdx", std::string(name) + ".bvd"});
            if (run.status == 0 && std::filesystem::exists(m.folder + "/" + name + ".ref"))
                m.names.push_back(name);
        }
        if (m.names.size() < 3) {
            m.why_not = "fewer than three of the small Info manuals are installed";
            m.names.clear();
        }
        return made;
    }();
    return holder.manuals;
}

#define REQUIRE_MANUALS(manuals)                       \
    do {                                               \
        if ((manuals).names.empty())                   \
            GTEST_SKIP() << (manuals).why_not;         \
    } while (0)

// Starts program with args, its output streams going to /dev/null; -1 when it cannot start.
inline pid_t start_quietly(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<std::string> words = args;
    words.insert(words.begin(), program);
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// The exit code, or 128 + the signal that ended it.
inline int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string tool_path(const char *name)
{
    return std::string(LUMORA_BINARY_DIR) + "/tools/" + name + "/" + name;
}
