// The converter driver: input, output naming, message file, stored options and clean-up.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "compiler/options.h"
#include "converters/driver.h"
#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "support/message_capture.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

namespace {

// What the test writer saw of its call.
struct WriterCall {
    // Stays 0 when the driver gives up before it reaches the writer.
    int calls = 0;
    // "(null)" in this and the next two strings stands for a null pointer, which keeps it apart
    // from an empty string.
    std::string output_file;
    std::string output_dir;
    std::string image_prefix;
    int verbosity = 0;
    int tab_width = 0;
    int references = 0;
    int mode = 0;
    bool output_is_stdout = false;
    int name_count = 0;
    // Set by a test before the conversion: what the writer returns to the driver.
    int result = 1;
    const char *text = "converted\n";
};

// Global because the driver is handed a plain function, with no argument through which a test
// could pass its own record.
WriterCall seen;

// Notes the options as they are during the call. The strings are copied, because the driver drops
// some of them, such as the output folder, before the test can look.
int test_writer(QdxDocument *doc, CompilerOptions *opts, int name_count, char **names)
{
    ++seen.calls;
    EXPECT_NE(doc, nullptr);
    seen.output_file = opts->output_file ? opts->output_file : "(null)";
    seen.output_dir = opts->output_dir ? opts->output_dir : "(null)";
    seen.image_prefix = opts->image_prefix ? opts->image_prefix : "(null)";
    seen.verbosity = opts->verbosity;
    seen.tab_width = opts->tab_width;
    seen.references = opts->references;
    seen.mode = opts->mode;
    seen.output_is_stdout = opts->output_stream == stdout;
    seen.name_count = name_count;
    // A writer marks the names it found.
    if (name_count > 0)
        names[0] = nullptr;
    // Nothing is written to standard output, so what convert() captures there comes from the
    // driver alone.
    if (opts->output_stream != stdout)
        fputs(seen.text, opts->output_stream);
    return seen.result;
}

// The options string is added only when there is one, so a plain document has no such entry rather
// than an empty one.
std::string small_document(const std::string &stored_options = "")
{
    QdxBuilder builder;
    builder.add_page("Main", std::string("Hello"));
    if (!stored_options.empty())
        builder.add_string(QDX_EXT_OPTIONS, stored_options);
    return builder.build();
}

// One record per test, with its messages going to a file that the test reads.
class Driver : public testing::Test {
  protected:
    void SetUp() override
    {
        // The record outlives each test, so without this a result of 0 or an old call count would
        // reach the next one.
        seen = WriterCall();
        dir = test_temp_dir();
        init_options(&opts);
        // With the answer already given, the driver does not probe the folder for long names; a
        // test that wants the probe sets -1.
        opts.long_filenames = 0;
        messages_path = dir + "/messages.log";
        opts.message_stream = fopen(messages_path.c_str(), "w");
        ASSERT_NE(opts.message_stream, nullptr);
    }
    // Also closes the streams held in the options. A test that closes message_stream itself
    // therefore has to put another stream in its place.
    void TearDown() override { free_options(&opts); }

    std::string messages()
    {
        // The file is read by its path while the stream is still open, so buffered messages have
        // to be written out first.
        fflush(opts.message_stream);
        return read_file(messages_path);
    }

    std::string write_document(const std::string &name, const std::string &bytes)
    {
        std::string path = dir + "/" + name;
        write_file(path, bytes);
        return path;
    }

    // Runs the driver once with the test writer. Each call replaces out, so it holds the standard
    // output of the last run only, while opts carries over from one call to the next.
    int convert(const std::string &input, const char *ext = ".html", int count = 0,
                char **names = nullptr)
    {
        testing::internal::CaptureStdout();
        int result = run_converter(input.c_str(), &opts, test_writer, count, names, ext);
        out = testing::internal::GetCapturedStdout();
        return result;
    }

    CompilerOptions opts;
    std::string dir;
    std::string messages_path;
    std::string out;
};

}  // namespace

TEST_F(Driver, TildeOutputTakesTheInputNameWithTheModeExtension)
{
    struct Case {
        const char *input;
        const char *ext;
        const char *output;
    };
    // An extension in capitals gives one in capitals, a mixed one gives the mode's own spelling,
    // and a name without extension just gets one added.
    const std::vector<Case> cases = {
        {"doc.qdx", ".html", "doc.html"},
        {"DOC.QDX", ".html", "DOC.HTML"},
        {"plain", ".bvd", "plain.bvd"},
        {"Mixed.Qdx", ".xml", "Mixed.xml"},
    };
    for (const Case &c : cases) {
        seen = WriterCall();
        std::string input = write_document(c.input, small_document());
        std::string expected = dir + "/" + c.output;
        // The options own this string and free it, so it has to come from strdup, and the one of
        // the previous row is released first.
        free(opts.output_file);
        opts.output_file = strdup("~");
        EXPECT_EQ(convert(input, c.ext), 1) << c.input;
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.output_file, expected);
        EXPECT_EQ(seen.output_dir, dir);
        EXPECT_FALSE(seen.output_is_stdout);
        EXPECT_EQ(read_file(expected), "converted\n") << c.input;
        // The progress line goes to standard output, not to the message file.
        EXPECT_EQ(out, "recompiling " + input + " to " + expected + "\n");
        // Between files the caller's output is standard output again, and no folder is kept.
        EXPECT_EQ(opts.output_stream, stdout);
        EXPECT_EQ(opts.output_dir, nullptr);
        EXPECT_STREQ(opts.output_file, "~");
    }
}

TEST_F(Driver, NamedOutputIsUsedAsGivenAndQuietRunsSayNothing)
{
    std::string input = write_document("doc.qdx", small_document());
    opts.output_file = strdup((dir + "/out.txt").c_str());
    // A verbosity of -1 silences the progress line that the runs above print.
    opts.verbosity = -1;
    EXPECT_EQ(convert(input, ".txt"), 1);
    EXPECT_EQ(seen.output_file, dir + "/out.txt");
    EXPECT_EQ(read_file(dir + "/out.txt"), "converted\n");
    EXPECT_EQ(out, "");
}

TEST_F(Driver, WithoutOutputFileEverythingGoesToStandardOutput)
{
    std::string input = write_document("doc.qdx", small_document());
    EXPECT_EQ(convert(input), 1);
    EXPECT_TRUE(seen.output_is_stdout);
    EXPECT_EQ(seen.output_file, "(null)");
    // The folder is the current one, not that of the input, which lies in the temporary folder.
    EXPECT_EQ(seen.output_dir, ".");
    EXPECT_EQ(seen.image_prefix, "img");
    // No progress line here: it would end up in the middle of the converted text.
    EXPECT_EQ(out, "");
    EXPECT_EQ(messages(), "");
}

TEST_F(Driver, LongFileNamesGiveAPicturePrefixFromTheInputName)
{
    struct Case {
        const char *input;
        const char *prefix;
    };
    const std::vector<Case> cases = {
        {"manual.qdx", "manual_img_"},
        {"MANUAL.QDX", "MANUAL_IMG_"},
        {"noext", "noext_img_"},
    };
    for (const Case &c : cases) {
        std::string input = write_document(c.input, small_document());
        opts.long_filenames = 1;
        EXPECT_EQ(convert(input), 1);
        EXPECT_EQ(seen.image_prefix, c.prefix);
        // Unlike the output folder, the prefix stays in the caller's options after the run. Each
        // row gets its own nevertheless, so the next file replaces it.
        EXPECT_STREQ(opts.image_prefix, c.prefix);
    }
}

TEST_F(Driver, TheFirstFileProbesAndTheAnswerIsKept)
{
    std::string input = write_document("doc.qdx", small_document());
    // -1 means that the answer is not known yet.
    opts.long_filenames = -1;
    opts.output_file = strdup("~");
    EXPECT_EQ(convert(input), 1);
    // The answer is stored in the caller's options, which spares later files the probe.
    EXPECT_EQ(opts.long_filenames, 1);
    EXPECT_EQ(seen.image_prefix, "doc_img_");
    // The probe leaves nothing behind beside the output.
    EXPECT_FALSE(file_exists(dir + "/11111111.tmp"));
    EXPECT_FALSE(file_exists(dir + "/111111111.tmp"));
}

TEST_F(Driver, ProbeSkipsCandidatesThatExistAndGivesUpWhereNothingCanBeMade)
{
    // The probe makes files of its own, so it has to leave names that are already taken alone:
    // both files must survive with their contents, and the answer must still be 1.
    write_file(dir + "/111111111.tmp", "mine");
    write_file(dir + "/11111112.tmp", "also mine");
    EXPECT_EQ(converter_long_filenames(dir.c_str()), 1);
    EXPECT_EQ(read_file(dir + "/111111111.tmp"), "mine");
    EXPECT_EQ(read_file(dir + "/11111112.tmp"), "also mine");
    EXPECT_FALSE(file_exists(dir + "/11111111.tmp"));
    EXPECT_FALSE(file_exists(dir + "/11111113.tmp"));

    // A folder in which nothing can be made counts as one without long names.
    EXPECT_EQ(converter_long_filenames((dir + "/missing/folder").c_str()), 0);
}

TEST_F(Driver, StoredOptionsChangeOnlyThePerFileCopy)
{
    // Traced from the defaults: -q lowers the verbosity from 2 to 1, -t3 sets the tab width, +zz
    // raises references from 0 to 2, and -v is refused, so the mode stays MODE_COMPILE.
    std::string input = write_document("doc.qdx", small_document("-q -t3 +zz -v"));
    // The complaint about a stored option goes to standard error and not to message_stream, hence
    // the second capture.
    testing::internal::CaptureStderr();
    EXPECT_EQ(convert(input), 1);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "vtc: --view can not be specified in the source file\n");
    EXPECT_EQ(seen.verbosity, 1);
    EXPECT_EQ(seen.tab_width, 3);
    EXPECT_EQ(seen.references, 2);
    EXPECT_EQ(seen.mode, MODE_COMPILE);
    // The caller's own options still hold their defaults, so the next file does not inherit these.
    EXPECT_EQ(opts.verbosity, 2);
    EXPECT_EQ(opts.tab_width, 8);
    EXPECT_EQ(opts.references, 0);
}

TEST_F(Driver, AQuietStoredOptionDoesNotSilenceTheNextFile)
{
    std::string quiet = write_document("quiet.qdx", small_document("-qqqq"));
    std::string plain = write_document("plain.qdx", small_document());
    opts.output_file = strdup("~");
    EXPECT_EQ(convert(quiet), 1);
    // Four steps down from 2. The progress line still appears, as it follows the caller's
    // verbosity and not the stored one.
    EXPECT_EQ(seen.verbosity, -2);
    EXPECT_EQ(out, "recompiling " + quiet + " to " + dir + "/quiet.html\n");
    EXPECT_EQ(convert(plain), 1);
    EXPECT_EQ(out, "recompiling " + plain + " to " + dir + "/plain.html\n");
}

TEST_F(Driver, BadInputsFailBeforeTheWriter)
{
    std::string garbage = write_document("garbage.qdx", "this is not a hypertext at all");
    EXPECT_EQ(convert(garbage), 0);
    std::string missing = dir + "/missing.qdx";
    EXPECT_EQ(convert(missing), 0);
    EXPECT_EQ(seen.calls, 0);
    // Both runs write to the same open file, so their messages stand there in the order of the
    // calls.
    EXPECT_EQ(messages(), "vtc: " + garbage + ": not a QDX file\n" + "vtc: " + missing +
                              ": " + system_error_text(ENOENT) + "\n");
}

TEST_F(Driver, AnOutputThatCannotBeOpenedIsReported)
{
    std::string input = write_document("doc.qdx", small_document());
    // The driver does not make missing folders for the output.
    std::string target = dir + "/no/such/dir/out.html";
    opts.output_file = strdup(target.c_str());
    EXPECT_EQ(convert(input), 0);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(opts.output_stream, stdout);
    EXPECT_EQ(messages(), "vtc: " + target + ": " + system_error_text(ENOENT) + "\n");
}

TEST_F(Driver, TheOutputNeverOverwritesTheInput)
{
    // "-o ~" with an input that already has the mode's extension names the input itself.
    std::string bytes = small_document();
    // The contents are a proper document in spite of the name; only the output path, equal to the
    // input path, stops the run.
    std::string input = write_document("doc.txt", bytes);
    opts.output_file = strdup("~");
    EXPECT_EQ(convert(input, ".txt"), 0);
    EXPECT_EQ(seen.calls, 0);
    // Opening a file for writing empties it, so the comparison of the two paths has to come before
    // the open.
    EXPECT_EQ(read_file(input), bytes);
    EXPECT_EQ(messages(), "vtc: " + input + ": output file and input file are the same\n");
}

TEST_F(Driver, AWriteErrorOfTheOutputFileIsAFailure)
{
    struct stat info;
    if (stat("/dev/full", &info) != 0)
        GTEST_SKIP() << "no /dev/full";
    std::string input = write_document("doc.qdx", small_document());
    // This device opens normally but fails each write with ENOSPC. The short text may sit in the
    // stream's buffer until it is flushed or closed, after the writer has returned 1, so the
    // driver has to check that step too and turn the result into 0.
    opts.output_file = strdup("/dev/full");
    opts.verbosity = -1;
    EXPECT_EQ(convert(input), 0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(messages(), "vtc: /dev/full: " + system_error_text(ENOSPC) + "\n");
    EXPECT_EQ(opts.output_stream, stdout);
}

TEST_F(Driver, TheMessageFileIsOpenedOnceForTheWholeRun)
{
    // Gives up the file made in SetUp and returns to standard error, the state in which the driver
    // opens error_file itself.
    fclose(opts.message_stream);
    opts.message_stream = stderr;
    std::string errors = dir + "/errors.txt";
    opts.error_file = strdup(errors.c_str());
    std::string garbage = write_document("garbage.qdx", "nope");
    std::string good = write_document("good.qdx", small_document());
    EXPECT_EQ(convert(garbage), 0);
    FILE *first = opts.message_stream;
    EXPECT_NE(first, stderr);
    EXPECT_EQ(convert(good), 1);
    EXPECT_EQ(convert(garbage), 0);
    // The same stream serves all three runs. Opening the file anew for writing would lose the
    // message of the first one.
    EXPECT_EQ(opts.message_stream, first);
    free_options(&opts);  // closes the message file
    EXPECT_EQ(read_file(errors), "vtc: " + garbage + ": not a QDX file\n" + "vtc: " + garbage +
                                     ": not a QDX file\n");
    // TearDown frees the options once more, so they have to be valid again.
    init_options(&opts);
}

TEST_F(Driver, MessagesAreMeantForTheMessageFile)
{
    fclose(opts.message_stream);
    opts.message_stream = stderr;
    opts.error_file = strdup((dir + "/errors.txt").c_str());
    std::string garbage = write_document("garbage.qdx", "nope");
    // Hides the fixture's messages() in this test. It records each message with its stream and
    // kind, which the text in a file would not show.
    MessageCapture messages;
    EXPECT_EQ(convert(garbage), 0);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].stream, stderr);
    // The message file is already open when the input fails to load, so that failure goes there.
    EXPECT_EQ(messages.messages()[0].stream, opts.message_stream);
    EXPECT_EQ(messages.messages()[0].how, MESSAGE_CONSOLE);
    EXPECT_EQ(messages.messages()[0].text, "vtc: " + garbage + ": not a QDX file\n");
}

TEST_F(Driver, AMessageFileThatCannotBeOpenedStopsTheConversion)
{
    fclose(opts.message_stream);
    opts.message_stream = stderr;
    std::string errors = dir + "/missing/errors.txt";
    opts.error_file = strdup(errors.c_str());
    // A good document, so the message file is the only thing that can stop the run.
    std::string good = write_document("good.qdx", small_document());
    testing::internal::CaptureStderr();
    EXPECT_EQ(convert(good), 0);
    // With no message file to write to, the report goes to standard error, here without the "vtc:
    // " in front.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), errors + ": " + system_error_text(ENOENT) + "\n");
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(opts.message_stream, stderr);
}

TEST_F(Driver, AnOpenOutputStreamIsUsedUnchanged)
{
    std::string input = write_document("doc.qdx", small_document());
    std::string path = dir + "/stream.txt";
    FILE *stream = fopen(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    opts.output_stream = stream;
    opts.output_file = strdup("~");  // has no say while a stream is open
    EXPECT_EQ(convert(input), 1);
    // The second run continues behind the first, so the driver may neither close nor rewind a
    // stream that the caller opened.
    EXPECT_EQ(convert(input), 1);
    EXPECT_EQ(seen.output_file, "(null)");
    EXPECT_EQ(seen.output_dir, ".");
    EXPECT_EQ(out, "");
    EXPECT_EQ(opts.output_stream, stream);
    EXPECT_FALSE(file_exists(dir + "/doc.html"));
    // The stream is still open and may hold the text in its buffer.
    fflush(stream);
    EXPECT_EQ(read_file(path), "converted\nconverted\n");
    // free_options in TearDown closes it.
}

TEST_F(Driver, WriterResultAndMarkedNamesReachTheCaller)
{
    std::string input = write_document("doc.qdx", small_document());
    std::string first = "Main";
    std::string second = "Nowhere";
    // The driver takes writable strings, hence data() of two std::string objects and not literals.
    char *names[] = {first.data(), second.data()};
    seen.result = 0;
    EXPECT_EQ(convert(input, ".txt", 2, names), 0);
    EXPECT_EQ(seen.name_count, 2);
    // The writer's mark shows up in this very array, so the driver must pass it on and not a copy;
    // the second name is untouched.
    EXPECT_EQ(names[0], nullptr);
    EXPECT_EQ(names[1], second.data());
}

TEST_F(Driver, LoadWarningsDoNotStopTheConversion)
{
    QdxBuilder builder;
    // An image but no page, and this version number, call for one warning each. They are expected
    // in this order, and the writer still runs.
    builder.version = 7;
    builder.add_image("pic", qb_image_data(16, 1, 1, 1, 0, std::string(2, '\xff')));
    std::string input = write_document("pictures.qdx", builder.build());
    EXPECT_EQ(convert(input), 1);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(messages(), "warning: " + input + " does not have any text pages\n" + "warning: " +
                              input + " created by compiler version 7\n");
}
