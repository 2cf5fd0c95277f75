// vtc's run over several files of a conversion: headers, separators, line ends, first failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/options.h"
#include "converters/vtc/vtc_main.h"
#include "document/qdx_document.h"
#include "foundation/charset.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

namespace {

// Global because body_writer is a plain function without access to the fixture; SetUp empties it
// for each test.
std::vector<std::string> converted;

// Writes a fixed body to the stream it finds in opts, so everything else in the captured output
// comes from convert_each_file, and the recorded names show which files reached the writer and in
// what order.
int body_writer(QdxDocument *doc, CompilerOptions *opts, int, char **)
{
    converted.push_back(doc->filename);
    fputs("BODY\n", opts->output_stream);
    return 1;
}

// The sources have to be real documents, because the writer is called only with one that has been
// loaded.
std::string small_document()
{
    QdxBuilder builder;
    builder.add_page("Main", "Hello");
    return builder.build();
}

class ConvertEach : public testing::Test {
  protected:
    void SetUp() override
    {
        converted.clear();
        dir = test_temp_dir();
        init_options(&opts);
        opts.long_filenames = 0;
        opts.charset = CHARSET_UTF8;
    }
    void TearDown() override { free_options(&opts); }

    // Returns the full path, which is also the form the headers show.
    std::string add(const std::string &name)
    {
        std::string path = dir + "/" + name;
        write_file(path, small_document());
        return path;
    }

    // Takes the files by value so that argv can point into writable strings that stay in place
    // until the call returns. Each run replaces out and errors, while converted keeps growing
    // until the next SetUp.
    int run(std::vector<std::string> files)
    {
        std::vector<char *> argv;
        for (std::string &file : files)
            argv.push_back(file.data());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int ok = convert_each_file(&opts, static_cast<int>(argv.size()), argv.data(), body_writer,
                                   ".bvd");
        errors = testing::internal::GetCapturedStderr();
        out = testing::internal::GetCapturedStdout();
        return ok;
    }

    CompilerOptions opts;
    std::string dir;
    std::string out;
    std::string errors;
};

}  // namespace

TEST_F(ConvertEach, SeveralSourcesAreHeadedAndSeparated)
{
    opts.mode = MODE_SOURCE;
    std::string a = add("a.qdx");
    std::string b = add("b.qdx");
    // The separator of two blank lines stands between files only: none precedes the first header
    // or follows the last body.
    EXPECT_EQ(run({a, b}), 1);
    EXPECT_EQ(out, "@remark File: " + a + "\nBODY\n\n\n@remark File: " + b + "\nBODY\n");
    EXPECT_EQ(converted, (std::vector<std::string>{a, b}));
}

TEST_F(ConvertEach, OneFileHasNeitherHeaderNorSeparator)
{
    // With two files this mode does write headers, so their absence here is due to the single
    // file.
    opts.mode = MODE_HTML;
    std::string a = add("a.qdx");
    EXPECT_EQ(run({a}), 1);
    EXPECT_EQ(out, "BODY\n");
}

TEST_F(ConvertEach, HtmlUsesCommentHeadersAndNothingPrecedesAnXmlDeclaration)
{
    opts.mode = MODE_HTML;
    std::string a = add("a.qdx");
    std::string b = add("b.qdx");
    EXPECT_EQ(run({a, b}), 1);
    EXPECT_EQ(out, "<!-- File: " + a + " -->\nBODY\n\n\n<!-- File: " + b + " -->\nBODY\n");
    // Both modes drop the header but keep the separator.
    for (int mode : {MODE_XHTML, MODE_XML}) {
        opts.mode = static_cast<OutputMode>(mode);
        EXPECT_EQ(run({a, b}), 1);
        EXPECT_EQ(out, "BODY\n\n\nBODY\n") << mode;
    }
}

TEST_F(ConvertEach, XmlDocumentsAreSeparatedWithoutHeaders)
{
    // Each document must begin with its declaration.
    opts.mode = MODE_XML;
    std::string a = add("a.qdx");
    std::string b = add("b.qdx");
    EXPECT_EQ(run({a, b}), 1);
    EXPECT_EQ(out, "BODY\n\n\nBODY\n");
    EXPECT_EQ(converted, (std::vector<std::string>{a, b}));
}

TEST_F(ConvertEach, TheFirstFailureEndsTheRun)
{
    opts.mode = MODE_SOURCE;
    std::string missing = dir + "/missing.qdx";
    std::string b = add("b.qdx");
    // The header goes out before the file is opened, so it is there even for the missing one. The
    // run then stops: no separator, no header for b and no call of the writer.
    EXPECT_EQ(run({missing, b}), 0);
    EXPECT_TRUE(converted.empty());
    EXPECT_EQ(out, "@remark File: " + missing + "\n");
    // Checks only that the message names the file, leaving its wording open.
    EXPECT_NE(errors.find(missing), std::string::npos);
}

TEST_F(ConvertEach, AtariOutputFilesGetCrLfBetweenFilesAndTheHeadersAreConverted)
{
    opts.mode = MODE_SOURCE;
    opts.charset = CHARSET_ATARIST;
    // With this name each result goes next to its source, with the extension replaced by the
    // ".bvd" passed in run().
    opts.output_file = strdup("~");
    opts.verbosity = -1;
    std::string a = add("\xc3\xa4.qdx");  // "ä" is 0x84 in the Atari character set
    std::string b = add("b.qdx");
    EXPECT_EQ(run({a, b}), 1);
    std::string a_in_atari = dir + "/\x84.qdx";
    // Headers and separators still go to standard output, where every line end becomes CR LF. The
    // first is the header's own and the next two are the separator.
    EXPECT_EQ(out, "@remark File: " + a_in_atari + "\r\n\r\n\r\n@remark File: " + b + "\r\n");
    // The conversions themselves went into their own files.
    EXPECT_EQ(read_file(dir + "/\xc3\xa4.bvd"), "BODY\n");
    EXPECT_EQ(read_file(dir + "/b.bvd"), "BODY\n");
    // During the run opts carries the stream of the current output file; afterwards it must be
    // back at standard output.
    EXPECT_EQ(opts.output_stream, stdout);
}
