// vtc -r: pages, links, symbols and graphics written back as source the compiler takes again,
// and the escaping and quoting helpers it shares.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/options.h"
#include "converters/escape_markup.h"
#include "converters/source.h"
#include "document/qdx_format.h"
#include "foundation/charset.h"
#include "pictures/picture.h"
#include "compiler/compile_fixture.h"
#include "support/converter_test.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

namespace {

// Takes over the string: it is copied, then freed, so a helper's result can be passed straight in.
// A null pointer becomes "(null)", which makes a comparison fail readably, since a std::string
// must not be built from null.
std::string take(char *text)
{
    std::string result = text ? text : "(null)";
    free(text);
    return result;
}

// A page whose neighbours are none, so that no @next, @prev or @toc line is written for it.
unsigned page(QdxBuilder &b, const std::string &name, const std::string &data, bool popup = false)
{
    // The index returned is the number that links use. Entries count from 0 in the order they are
    // added, pages and others alike.
    unsigned i = b.add_page(name, data, popup);
    b.entries[i].next = b.entries[i].prev = b.entries[i].toc = QDX_NOINDEX;
    return i;
}

// One line of 16 pixels in one plane takes these 2 bytes. The writer describes the picture as
// 16x1x2, the last number being the two colours that one plane can show.
std::string picture_data() { return qb_image_data(16, 1, 1, 1, 0, std::string("\xF0\x0F", 2)); }

// Each test builds a document in memory, lets write_source() turn it back into source and compares
// the text, with UTF-8 output unless the test changes it.
class SourceWriter : public ConverterTest {
  protected:
    void SetUp() override
    {
        ConverterTest::SetUp();
        opts.charset = CHARSET_UTF8;
        // The options get a heap copy of their own, apart from `dir`. Pictures the writer exports
        // land in this directory.
        opts.output_dir = strdup(dir.c_str());
    }
    // The source of the pages: what follows the header.
    std::string pages(const QdxBuilder &b, int *result = nullptr, Capture *into = nullptr)
    {
        // `into` has to be the capture that opts.output_stream points to; without it the text is
        // read from `out`.
        int r = run_writer(write_source, b.build(), {});
        if (result)
            *result = r;
        std::string text = into ? into->text() : out.text();
        // The last header line and two empty ones make the first run of three newlines; later runs
        // stand between pages and are kept. If there is none, the whole text is returned, so that
        // a failed comparison shows it. Output with carriage returns has no such run.
        size_t start = text.find("\n\n\n");
        return start == std::string::npos ? text : text.substr(start + 3);
    }
};

// `build` fills a fresh builder, `setup` changes the options and may be left empty, and `expected`
// is the source without its header. `what` names the case when it fails.
struct PageCase {
    const char *what;
    std::function<void(QdxBuilder &)> build;
    std::function<void(CompilerOptions &)> setup;
    std::string expected;
};

}  // namespace

TEST(SourceQuoting, QuotesAndBackslashes)
{
    // With `slash` set a backslash becomes a slash; without it the backslash is doubled. The text
    // "dir\\file" holds a single backslash, so the results are dir/file and dir\\file with two.
    const struct {
        const char *text;
        int slash;
        const char *expected;
    } cases[] = {
        {"plain", 0, "plain"},
        {"say \"hi\"", 0, "say \\\"hi\\\""},
        {"dir\\file", 0, "dir\\\\file"},
        {"dir\\file", 1, "dir/file"},
        {"", 1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(quote_source_string(c.text, c.slash)), c.expected) << c.text;
    // Null must come back as null. This is compared without take(), which would turn it into a
    // text.
    EXPECT_EQ(quote_source_string(nullptr, 0), nullptr);
}

TEST(SourceQuoting, DitherMasksInTheCompilersDigitOrder)
{
    // The digits do not follow the bits from low to high: bit 0 is the first digit, bit 15 the
    // second and bit 1 the third. Zeros after the last 1 are dropped, so 0 gives an empty text,
    // while 0x2000 needs all 16 digits.
    const struct {
        uint16_t mask;
        const char *expected;
    } cases[] = {
        {0, ""}, {0x0001, "1"}, {0x8000, "01"}, {0x0002, "001"}, {0x2000, "0000000000000001"},
        {0xFFFF, "1111111111111111"}, {0x0011, "10001"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(dither_mask_text(c.mask)), c.expected) << c.mask;
}

TEST_F(SourceWriter, TheHeaderQuotesItsStringsAndWritesTheVersionOnce)
{
    QdxBuilder b;
    b.add_string(QDX_EXT_DATABASE, "The \"best\" guide");
    b.add_string(QDX_EXT_AUTHOR, "A \\ B");
    // The stored text already has the $VER: mark, and the command is named the same. The writer
    // must not repeat it, and puts a blank behind the colon: "@$VER: guide 1.2".
    b.add_string(QDX_EXT_VERSION, "$VER:guide 1.2");
    b.add_string(QDX_EXT_SUBJECT, "Tests");
    // The flags come back only as a remark, so they are kept for the reader of the source.
    b.flags = 0x0004;
    b.width = 70;
    page(b, "Main", std::string("x") + '\0');
    EXPECT_EQ(run_writer(write_source, b.build(), {}), 1) << messages.text();
    const std::string expected = "## created by vtc Version 1.0.0\n"
                                 "@if VERSION >= 6\n"
                                 "@os Unix\n"
                                 "@charset UTF-8\n"
                                 "@inputenc UTF-8\n"
                                 "@endif\n"
                                 "@database \"The \\\"best\\\" guide\"\n"
                                 "@author \"A \\\\ B\"\n"
                                 "@$VER: guide 1.2\n"
                                 "@subject \"Tests\"\n"
                                 "@width 70\n"
                                 "@remark Brevand flags: $0004\n"
                                 "\n\n"
                                 "@node \"Main\"\n"
                                 "x\n"
                                 "@endnode\n";
    EXPECT_EQ(out.text(), expected);
}

TEST_F(SourceWriter, PagesComeBackAsTheirSource)
{
    // Every text line in a page's data ends with a NUL. It is added as a character, because the
    // literal "\0" would append nothing to a std::string.
    const std::vector<PageCase> cases = {
        {"an at sign is doubled", [](QdxBuilder &b) { page(b, "Main", std::string("a@b") + '\0'); }, {},
         "@node \"Main\"\na@@b\n@endnode\n"},
        {"a title and a quote in the name",
         [](QdxBuilder &b) { page(b, "Say \"hi\"", qb_title("The \"title\"") + "x" + '\0'); }, {},
         "@node \"Say \\\"hi\\\"\" \"The \\\"title\\\"\"\nx\n@endnode\n"},
        {"bold, then plain",
         [](QdxBuilder &b) { page(b, "Main", qb_attributes(1) + "bold" + qb_attributes(0) + " plain" + '\0'); }, {},
         "@node \"Main\"\n@{B}bold@{b} plain\n@endnode\n"},
        {"the page ends while bold is on",
         [](QdxBuilder &b) { page(b, "Main", std::string("x") + '\0' + qb_attributes(5) + "bold"); }, {},
         "@node \"Main\"\nx\n@{BI}bold@{bi}\n@endnode\n"},
        {"a line that starts with ## is not a comment",
         [](QdxBuilder &b) { page(b, "Main", std::string("## no comment") + '\0'); }, {},
         "@node \"Main\"\n@{\"#\" ignore}# no comment\n@endnode\n"},
        {"a link whose text is its page's name is left to the automatic references",
         [](QdxBuilder &b) {
             // The text "Other" equals the target's name, so the writer leaves the plain word and
             // relies on the compiler to link it again.
             page(b, "Main", "see " + qb_link(1, "Other") + '\0');
             page(b, "Other", std::string("o") + '\0');
         },
         {}, "@node \"Main\"\nsee Other\n@endnode\n\n\n@node \"Other\"\no\n@endnode\n"},
        {"with all links it stays a link",
         [](QdxBuilder &b) {
             page(b, "Main", "see " + qb_link(1, "Other") + '\0');
             page(b, "Other", std::string("o") + '\0');
         },
         [](CompilerOptions &o) { o.all_links = 1; },
         "@node \"Main\"\nsee @{\"Other\" LINK \"Other\"}\n@endnode\n\n\n@node \"Other\"\no\n@endnode\n"},
        {"a link to a pop-up and an alink are always explicit",
         [](QdxBuilder &b) {
             // The alink has an empty text, for which the target's name is written. Both links
             // name page 1, yet neither may shrink to a plain word.
             page(b, "Main", qb_link(1, "Note") + " " + qb_alink(1, "") + '\0');
             page(b, "Note", std::string("n") + '\0', true);
         },
         {},
         "@node \"Main\"\n@{\"Note\" LINK \"Note\"} @{\"Note\" ALINK \"Note\"}\n@endnode\n\n\n"
         "@pnode \"Note\"\nn\n@endnode\n"},
        {"a backslash in an external name becomes a slash",
         [](QdxBuilder &b) {
             page(b, "Main", qb_link(1, "there") + '\0');
             b.add_entry(QDX_ENTRY_EXTERNAL, "dir\\other.qdx/Main");
         },
         {}, "@node \"Main\"\n@{\"there\" LINK \"dir/other.qdx/Main\"}\n@endnode\n"},
        {"commands, quit and close",
         [](QdxBuilder &b) {
             // The page is entry 0, so the links 1, 2 and 3 mean the entries below in their order.
             // Quit has no target to quote, the other two do.
             page(b, "Main", qb_link(1, "ls") + qb_link(2, "q") + qb_link(3, "r") + '\0');
             b.add_entry(QDX_ENTRY_SYSTEM, "ls -l");
             b.add_entry(QDX_ENTRY_QUIT, "");
             b.add_entry(QDX_ENTRY_REXX_SCRIPT, "run.rexx");
         },
         {}, "@node \"Main\"\n@{\"ls\" SYSTEM \"ls -l\"}@{\"q\" QUIT}@{\"r\" RXS \"run.rexx\"}\n@endnode\n"},
        {"a link to a line takes a label there; one at line 0 stands before the first line",
         [](QdxBuilder &b) {
             // Lines are stored from 0: 2 is the third line and 0 the first. The label takes the
             // link's text as its name and is written just before that line.
             page(b, "Main", qb_line_link(1, 2, "third") + qb_line_link(1, 0, "top") + '\0');
             page(b, "Other", std::string("1") + '\0' + "2" + '\0' + "3" + '\0');
         },
         {},
         "@node \"Main\"\n@{\"third\" LINK \"Other\" \"third\"}@{\"top\" LINK \"Other\" \"top\"}\n@endnode\n\n\n"
         "@node \"Other\"\n@symbol a \"top\"\n1\n2\n@symbol a \"third\"\n3\n@endnode\n"},
        {"a link to a line from the index page keeps its number, one more than stored",
         [](QdxBuilder &b) {
             page(b, "Other", std::string("1") + '\0' + "2" + '\0');
             page(b, "Index", qb_line_link(0, 1, "two") + '\0');
         },
         {},
         "@node \"Other\"\n1\n@symbol i \"two\"\n2\n@endnode\n\n\n"
         "@node \"Index\"\n@autorefon\n@{\"two\" LINK \"Other\" 2}\n@endnode\n"},
        {"without the index the index page is left out",
         [](QdxBuilder &b) {
             page(b, "Main", std::string("m") + '\0');
             page(b, "Index", qb_link(0, "Main") + '\0');
         },
         [](CompilerOptions &o) { o.index = 0; }, "@node \"Main\"\nm\n@endnode\n"},
        {"graphics at their lines, after the last line, and never reached",
         [](QdxBuilder &b) {
             page(b, "Main", qb_line(2, 1, -3, 0, 9) + qb_box(1, 2, 5, 2, 3) + qb_box(4, 0, 6, 1, 0, true) +
                                 qb_line(1, 40, 4, 1, 0) + "a" + '\0' + "b" + '\0');
         },
         {},
         "@node \"Main\"\n@rbox 4 6 1 0\na\n@line 2 -3 0 1 2\nb\n@box 1 5 2 3\n"
         "## gfx unused: @line 1 4 1 0 1\n@endnode\n"},
        {"trees: one @tree for a run of one tree, a new number closes the open one",
         [](QdxBuilder &b) {
             // The first two nodes share tree 3 and so one @tree block; tree 4 closes it and opens
             // its own. A target line of 2 is written behind the name, one of 0 is left out.
             page(b, "Main", qb_tree(0, 3, 16, 0) + qb_tree(2, 3, 17, 0) + qb_tree(0, 4, 1, 0) + "text" + '\0');
         },
         {},
         "@node \"Main\"\n@tree 3\n   16 \"Main\"\n   17 \"Main\" 2\n@endtree\n@tree 4\n   1 \"Main\"\n"
         "@endtree\ntext\n@endnode\n"},
        {"an escape byte stays one",
         [](QdxBuilder &b) { page(b, "Main", std::string("a\x1b\x1b" "b") + '\0'); }, {},
         "@node \"Main\"\na\x1b" "b\n@endnode\n"},
    };
    for (const PageCase &c : cases) {
        Capture case_out;
        Capture case_messages;
        // The streams belong to the captures, so the options let go of them before they are freed.
        opts.output_stream = opts.message_stream = nullptr;
        free_options(&opts);
        init_options(&opts);
        // init_options() starts the options afresh for each case, so what SetUp() had set is given
        // again. The case's own setup comes after it and can override these values.
        opts.charset = CHARSET_UTF8;
        opts.output_dir = strdup(dir.c_str());
        opts.output_stream = case_out.stream;
        opts.message_stream = case_messages.stream;
        if (c.setup)
            c.setup(opts);
        QdxBuilder b;
        c.build(b);
        int result = 0;
        EXPECT_EQ(pages(b, &result, &case_out), c.expected) << c.what;
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_EQ(case_messages.text(), "") << c.what;
    }
}

TEST_F(SourceWriter, PicturesAreExportedAndLinksToThemLeadToTheFile)
{
    QdxBuilder b;
    page(b, "Main", qb_dithermask(0x0001) + qb_image(2, 0, 0, false) + qb_image(3, 4, 30, true) + "see " +
                        qb_link(2, "the picture") + '\0');
    page(b, "Other", std::string("o") + '\0');
    // The directory part is dropped, so the file is written as logo.img directly in the output
    // directory, and the link names it that way too.
    b.add_image("pics/logo.img", picture_data(), IMAGE_FORMAT_IMG);
    // Without a name the picture is called after its entry number, 3: img00003.img.
    b.add_image("", picture_data(), IMAGE_FORMAT_IMG);
    int result = 0;
    EXPECT_EQ(pages(b, &result),
              "@node \"Main\"\n@remark 16x1x2\n@image \"logo.img\" 0 %1\n"
              "see @{\"the picture\" LINK \"logo.img\"}\n"
              "## gfx unused: @remark 16x1x2\n## gfx unused: @limage \"img00003.img\" 4\n@endnode\n\n\n"
              "@node \"Other\"\no\n@endnode\n");
    EXPECT_EQ(result, 1) << messages.text();
    EXPECT_FALSE(read_file(dir + "/logo.img").empty());
    EXPECT_FALSE(read_file(dir + "/img00003.img").empty());
}

TEST_F(SourceWriter, AliasesAndLabelsComeFromTheReferenceIndexBesideTheFile)
{
    const OptionSetup with_index = [](CompilerOptions *o) { o->references = 1; };
    // This compile leaves doc.bvd's output and its reference index in `dir`. Start and Lost are
    // put before the first line of their pages, Mark before the second line of Main.
    CompileRun first = compile_text("@node Main\n@symbol ar Start\nOne\n@symbol r Mark\nTwo "
                                    "@{\"back\" link Main Mark}\n@endnode\n"
                                    "@node Gone\n@symbol ar Lost\nx\n@endnode\n",
                                    with_index, {}, "doc.bvd", dir);
    ASSERT_EQ(first.ok, 1) << first.messages;
    opts.index = 0;  // the index page the compiler made is not what this test is about
    const std::string with_symbols = "@node \"Main\"\n@symbol ar \"Start\"\nOne\n@symbol ar \"Mark\"\n"
                                     "Two @{\"back\" LINK \"Main\" \"Mark\"}\n@endnode\n\n\n"
                                     "@node \"Gone\"\n@symbol ar \"Lost\"\nx\n@endnode\n";
    {
        // The inner block closes the first document before the second compile writes under the
        // same name.
        CompiledDoc compiled(first.output);
        ASSERT_NE(compiled.doc, nullptr);
        Capture source;
        opts.output_stream = source.stream;
        EXPECT_EQ(write_source(compiled.doc, &opts, 0, nullptr), 1) << messages.text();
        std::string text = source.text();
        EXPECT_EQ(text.substr(text.find("@node")), with_symbols);
    }
    // The index stays from the first compile; what no page of the new file takes is listed.
    CompileRun second = compile_text("@node Main\nOne\nTwo\n@endnode\n", {}, {}, "doc.bvd", dir);
    ASSERT_EQ(second.ok, 1) << second.messages;
    CompiledDoc compiled(second.output);
    ASSERT_NE(compiled.doc, nullptr);
    Capture source;
    // The capture of the block above is gone, so the stream has to be set anew before writing.
    opts.output_stream = source.stream;
    EXPECT_EQ(write_source(compiled.doc, &opts, 0, nullptr), 1) << messages.text();
    std::string text = source.text();
    EXPECT_EQ(text.substr(text.find("@node")),
              "@node \"Main\"\n@symbol ar \"Start\"\nOne\n@symbol ar \"Mark\"\nTwo\n@endnode\n"
              "## symbol unused: \"Gone\" \"Lost\"\n");
}

TEST_F(SourceWriter, ALinkToAPageThatIsGoneKeepsItsLineNumber)
{
    // A link to a line of no page of this file names no label of ours.
    QdxBuilder b;
    page(b, "Main", qb_line_link(5, 1, "far") + '\0');
    EXPECT_EQ(pages(b), "@node \"Main\"\n@{\"far\" LINK \"<invalid destination page 5>\" 2}\n@endnode\n");
}

TEST_F(SourceWriter, DamagedFilesAreWrittenWithoutReadingOutsideThem)
{
    // The seeds of the fuzz target, whole and with one byte of each stretch made an escape or
    // a large length: every read of the writer must stay inside what the file holds.
    const std::string corpus = std::string(LUMORA_SOURCE_DIR) + "/fuzz/corpus/qdx_source";
    for (const char *name : {"escapes.qdx", "tour.qdx", "every_construct.qdx", "atari.qdx", "minimal.qdx"}) {
        const std::string bytes = read_file(corpus + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        // At most about a hundred places are tried for each seed: 250 bytes give a step of 3.
        // Seeds below 100 bytes are damaged at every byte.
        const size_t step = bytes.size() / 100 + 1;
        for (size_t at = 0; at <= bytes.size(); at += step) {
            for (char value : {'\x1b', '\xff'}) {
                std::string damaged = bytes;
                if (at < damaged.size())
                    damaged[at] = value;
                Capture source;
                Capture reports;
                opts.output_stream = source.stream;
                opts.message_stream = reports.stream;
                opts.unknown = 1;
                OpenedQdx opened(dir + "/damaged.qdx", damaged);
                // A file the reader refuses is skipped. The writer's result is not looked at, so
                // only a crash or the report of a memory checker can fail these rounds.
                if (opened.doc)
                    write_source(opened.doc, &opts, 0, nullptr);
            }
        }
    }
}

TEST_F(SourceWriter, AnAtariOutputFileGetsItsCharacterSetAndCarriageReturns)
{
    QdxBuilder b;
    page(b, "Main", std::string("\xC3\xBC" "ber") + '\0');
    // This is the set of the output; the document itself stays in UTF-8, so the writer has to
    // convert its text.
    opts.charset = CHARSET_ATARIST;
    EXPECT_EQ(run_writer(write_source, b.build(), {}), 1) << messages.text();
    const std::string text = out.text();
    EXPECT_NE(text.find(std::string("@inputenc ") + charset_name(CHARSET_ATARIST) + "\r\n"), std::string::npos) << text;
    // The Atari set has the u with diaeresis at 0x81, as the text comes from a UTF-8 document.
    EXPECT_NE(text.find("@node \"Main\"\r\n\x81" "ber\r\n@endnode\r\n"), std::string::npos) << text;
    // An empty line is now \r\n\r\n, so two newlines side by side would mean a carriage return was
    // left out.
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}
