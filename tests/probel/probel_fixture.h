// Running probel's main in-process on files in the test's folder, and the documents the tests
// give it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/qdx_builder.h"
#include "support/test_support.h"
#include "support/vtc_run.h"
#include "tools/probel/probel_main.h"

struct ProbelResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline ProbelResult run_probel(std::vector<std::string> args)
{
    args.insert(args.begin(), "probel");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ProbelResult result;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    result.status = probel_main(static_cast<int>(args.size()), argv.data());
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The tour source with a language header, compiled by this build's vtc into folder/name.
inline std::string compiled_tour(const std::string &folder, const std::string &name,
                                 const std::string &language = "en")
{
    std::string source = read_file(std::string(LUMORA_SOURCE_DIR) + "/samples/tour.bvd");
    if (!language.empty()) {
        size_t width = source.find("@width");
        source.insert(width, "@lang " + language + "\n");
    }
    write_file(folder + "/" + name + ".bvd", source);
    VtcRun compiled = run_vtc(folder, {"-q", name + ".bvd", "-o", name + ".qdx"});
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    return folder + "/" + name + ".qdx";
}

// The extended header blocks of a compiled file as stored (head and data), in file order.
inline std::vector<std::string> ext_blocks(const std::string &bytes)
{
    auto be16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) << 8 |
                                                              static_cast<unsigned char>(bytes[at + 1])); };
    size_t index_size = static_cast<size_t>(be16(4)) << 16 | be16(6);
    std::vector<std::string> blocks;
    for (size_t at = 12 + index_size; at + 4 <= bytes.size();) {
        unsigned type = be16(at), length = be16(at + 2);
        blocks.push_back(bytes.substr(at, 4 + (type ? length : 0)));
        if (type == 0)
            break;
        at += 4 + length;
    }
    return blocks;
}
