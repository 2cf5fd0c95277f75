// The frame of the converter tests: a fresh folder and options that print into captured streams.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/options.h"
#include "converters/driver.h"
#include "support/capture.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

class ConverterTest : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        init_options(&opts);
        opts.output_stream = out.stream;
        opts.message_stream = messages.stream;
    }
    void TearDown() override
    {
        opts.output_stream = nullptr;
        opts.message_stream = nullptr;
        free_options(&opts);
    }
    // Runs writer over a file of these bytes with the names given; left holds the name slots as
    // the writer left them ("(found)" for a cleared one).
    int run_writer(ConverterWriter writer, const std::string &file, std::vector<std::string> wanted)
    {
        OpenedQdx opened(dir + "/" + file_name, file);
        EXPECT_NE(opened.doc, nullptr);
        if (!opened.doc)
            return -1;
        std::vector<char *> slots;
        for (std::string &name : wanted)
            slots.push_back(name.data());
        int result = writer(opened.doc, &opts, static_cast<int>(slots.size()),
                            slots.empty() ? nullptr : slots.data());
        left.clear();
        for (char *slot : slots)
            left.push_back(slot ? slot : "(found)");
        return result;
    }

    std::string dir;
    std::string file_name = "input.qdx";
    CompilerOptions opts;
    Capture out;
    Capture messages;
    std::vector<std::string> left;
};
