// Compiling sources held in strings for the compiler's tests, and reading the results back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "compiler/compile.h"
#include "compiler/options.h"
#include "document/qdx_document.h"
#include "document/qdx_node.h"
#include "support/test_support.h"

struct CompileRun {
    int ok = 0;
    std::string messages;  // the diagnostics, as the message stream received them
    std::string dir;       // the test's folder
    std::string source;    // path of the main source
    std::string output;    // path of the compiled file
};

using OptionSetup = std::function<void(CompilerOptions *)>;

// Compiles source (written to dir/name) into dir/doc.qdx with quiet options; setup may change
// the options before the compile. Extra files are written beside it first.
inline CompileRun compile_text(const std::string &source, const OptionSetup &setup = {},
                               const std::vector<std::pair<std::string, std::string>> &files = {},
                               const std::string &name = "doc.bvd", std::string dir = "")
{
    CompileRun run;
    run.dir = dir.empty() ? test_temp_dir() : dir;
    run.source = run.dir + "/" + name;
    run.output = run.dir + "/doc.qdx";
    std::filesystem::create_directories(std::filesystem::path(run.source).parent_path());
    write_file(run.source, source);
    for (const auto &file : files) {
        std::string path = run.dir + "/" + file.first;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_file(path, file.second);
    }
    CompilerOptions opts;
    init_options(&opts);
    opts.verbosity = -1;
    opts.output_file = strdup(run.output.c_str());
    char *buffer = nullptr;
    size_t size = 0;
    FILE *messages = open_memstream(&buffer, &size);
    opts.message_stream = messages;
    if (setup)
        setup(&opts);
    run.ok = compile_source(run.source.c_str(), &opts);
    fflush(messages);
    run.messages.assign(buffer ? buffer : "", size);
    opts.message_stream = stderr;
    opts.output_stream = stdout;
    free_options(&opts);
    fclose(messages);
    free(buffer);
    return run;
}

// A compiled file opened through the document reader.
struct CompiledDoc {
    QdxDocument *doc = nullptr;
    int fd = -1;
    int status = 0;
    explicit CompiledDoc(const std::string &path)
    {
        fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0)
            doc = qdx_open(path.c_str(), fd, &status);
        path_ = path;
        if (doc)
            doc->filename = path_.c_str();
    }
    CompiledDoc(const CompiledDoc &) = delete;
    CompiledDoc &operator=(const CompiledDoc &) = delete;
    ~CompiledDoc()
    {
        if (doc)
            qdx_release(doc);
        if (fd >= 0)
            close(fd);
    }
    // The decoded data of entry i ("<load failed>" when it cannot be loaded).
    std::string node(unsigned i) const
    {
        LoadedNode *loaded = qdx_node_load(doc, i);
        if (!loaded)
            return "<load failed>";
        std::string data(loaded->data_begin, loaded->data_end);
        qdx_node_free(loaded);
        return data;
    }
    std::string name(unsigned i) const { return doc->entries[i]->name; }
    int kind(unsigned i) const { return doc->entries[i]->kind; }

  private:
    std::string path_;
};

// Bytes of node data written readably: text as it is, ESC as "<ESC>", other control bytes
// and bytes from 128 on as "<n>", NUL as "|".
inline std::string show_bytes(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0)
            out += "|";
        else if (c == 27)
            out += "<ESC>";
        else if (c < 32 || c >= 127)
            out += "<" + std::to_string(c) + ">";
        else
            out += static_cast<char>(c);
    }
    return out;
}

// True when every line of needle appears in text.
inline bool has_message(const std::string &text, const std::string &needle)
{
    return text.find(needle) != std::string::npos;
}
