// A folder of hypertexts with their reference indexes and a global index, and morvik run on it
// in-process.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../document/ref_fixture.h"
#include "support/test_support.h"
#include "support/vtc_run.h"
#include "tools/morvik/morvik_main.h"

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a tool's main in-process with its output streams captured.
template <typename Main> ToolRun run_in_process(Main main, const char *name, std::vector<std::string> args)
{
    args.insert(args.begin(), name);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ToolRun run;
    fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.status = main(static_cast<int>(argv.size() - 1), argv.data());
    fflush(stdout);
    fflush(stderr);
    run.err = testing::internal::GetCapturedStderr();
    run.out = testing::internal::GetCapturedStdout();
    return run;
}

// Module names with their entry bytes, in file order.
using ModuleBytes = std::vector<std::pair<std::string, std::string>>;

inline ModuleBytes modules_at(const std::string &path)
{
    ModuleBytes modules;
    RefFile *file = open_ref_file(path);
    for (const RefModule *m = file ? file->modules : nullptr; m; m = m->next)
        modules.emplace_back(m->filename_utf8 ? m->filename_utf8 : "",
                             std::string(reinterpret_cast<const char *>(m->entry_bytes), static_cast<size_t>(m->length)));
    ref_free(file);
    return modules;
}

class MorvikFolder : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        docs = dir + "/docs";
        global = dir + "/g/all.ref";
        std::filesystem::create_directories(docs);
        std::filesystem::create_directories(dir + "/g");
        settings(docs);
    }

    // The folder list (PATH Pathlist, which morvik's own list copies) and the global index.
    void settings(const std::string &pathlist, const std::string &more = "")
    {
        write_settings("[PATH]\nPathlist=" + pathlist + "\nREF=" + global + "\n" + more);
    }

    // A compiled hypertext at path (folder/name.qdx), with the given modules beside it.
    void hypertext(const std::string &path, const std::vector<RefModuleBytes> &modules = {}, bool with_ref = true)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_file(path, "HDOC");
        if (with_ref && !modules.empty())
            write_file(ref_beside(path), ref_bytes(modules));
    }
    static std::string ref_beside(const std::string &qdx) { return qdx.substr(0, qdx.size() - 4) + ".ref"; }

    ToolRun morvik(const std::vector<std::string> &args) { return run_in_process(morvik_main, "morvik", args); }

    std::string dir, docs, global;
};
