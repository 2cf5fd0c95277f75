// Helpers of dovrel's tests: catalog records made by hand, inputs as streams, and dovrel run
// in-process or as the built program over a folder of compiled hypertexts.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"
#include "support/vtc_run.h"
#include "tools/dovrel/catalog_node.h"
#include "tools/dovrel/dovrel_main.h"

const std::string DOVREL = std::string(LUMORA_BINARY_DIR) + "/tools/dovrel/dovrel";
const std::string VTC = std::string(LUMORA_BINARY_DIR) + "/converters/vtc/vtc";

// The bytes as a stream to read from; closed by the caller.
inline FILE *stream_of(const std::string &bytes)
{
    FILE *stream = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), stream);
    rewind(stream);
    return stream;
}

// A file entry as the walk makes one, first in the global list.
inline CatalogNode *add_found_file(Catalog *catalog, const std::string &path, const std::string &subject = "",
                                   const std::string &title = "")
{
    CatalogNode *entry = catalog_add_record(catalog);
    entry->path = path;
    entry->exists = true;
    entry->subject = subject;
    entry->title = title;
    return entry;
}

inline CatalogNode *add_definition(Catalog *catalog, const std::string &subject, const std::string &description = "")
{
    CatalogNode *definition = catalog_add_record(catalog);
    definition->subject = subject;
    definition->subject_definition = true;
    definition->description = description;
    return definition;
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// dovrel_main in this process, its output streams captured.
inline ToolRun run_dovrel_in_process(std::vector<std::string> args)
{
    args.insert(args.begin(), "dovrel");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ToolRun run;
    fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.status = dovrel_main(static_cast<int>(argv.size() - 1), argv.data());
    fflush(stdout);
    fflush(stderr);
    run.err = testing::internal::GetCapturedStderr();
    run.out = testing::internal::GetCapturedStdout();
    return run;
}

// Small compiled hypertexts in lib/ (the folder list), the catalog's folder out/, and the
// settings that name them and the built vtc.
class DovrelFolder : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        lib = dir + "/lib";
        out = dir + "/out";
        ASSERT_EQ(mkdir(lib.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        source = out + "/catalog.bvd";
        compiled = out + "/catalog.qdx";
        settings(VTC);
    }
    void settings(const std::string &vtc, const std::string &catalog = "$QDXFOLD/catalog.qdx")
    {
        write_settings("[PATH]\nQDXFOLD=" + out + "\nPathlist=" + lib + "\nVTC=" + vtc + "\n[Lumora]\nCATALOG=" +
                       catalog + "\n");
    }
    // A compiled hypertext at path with the given header lines.
    void hypertext(const std::string &path, const std::string &header)
    {
        write_file(dir + "/page.bvd", header + "@node Main\nText.\n@endnode\n");
        VtcRun compile_run = run_vtc(dir, {"-q", "-q", "-q", "-o", path, dir + "/page.bvd"});
        ASSERT_EQ(compile_run.status, 0) << compile_run.err;
    }
    VtcRun run(const std::vector<std::string> &args) { return run_program(DOVREL, dir, args, nullptr); }
    std::string dir, lib, out, source, compiled;
};
