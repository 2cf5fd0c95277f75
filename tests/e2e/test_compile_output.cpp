// The bytes of compiled files: header, index table, extended headers, page chains, numbering,
// statistics, and what a compile does to the files around it.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>


#include <sys/stat.h>

#include "../compiler/compile_fixture.h"
#include "support/write_failures.h"
#include "document/qdx_format.h"

namespace {

// The two-character list keeps a zero byte as a character instead of ending the string there. Only
// the low 16 bits of the value survive, as the casts drop the rest. be16(34) gives the bytes 0 and
// 34, high byte first, and be32 joins two such halves.
std::string be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
std::string ext(unsigned type, const std::string &data)
{
    // The length word counts the padding byte too: 11 bytes of data are announced as 12, and the
    // NUL that makes up the difference is added below. A reader can therefore step from one header
    // to the next by 4 plus the length. Empty data gives a block of 4 bytes.
    std::string block = be16(type) + be16(static_cast<unsigned>(data.size() + (data.size() & 1))) + data;
    if (data.size() & 1)
        block.push_back('\0');
    return block;
}
// Builds one record of the index table. The caller passes the name field complete, with its NUL
// and its padding to an even size, because nothing is added here.
std::string entry(unsigned kind, uint32_t offset, unsigned next, unsigned prev, unsigned toc,
                  const std::string &field)
{
    // The fixed part is 14 bytes: length and kind take one each, the offset four, and four words
    // of two bytes follow. The total has to fit the single length byte, so a field can have at
    // most 241 bytes, or 240 when it is kept even.
    return std::string(1, static_cast<char>(14 + field.size())) + static_cast<char>(kind) +
           be32(offset) + be16(0) + be16(next) + be16(prev) + be16(toc) + field;
}

// Keeps the output predictable by hand: page text is stored as it is, and no index page takes a
// number behind the pages of the source.
void no_compression_no_index(CompilerOptions *opts)
{
    opts->compression = 0;
    opts->index = 0;
}

}  // namespace

// Builds the whole expected file from the helpers above and compares it in one piece, so a byte
// added, dropped or moved anywhere in the format shows up here. The other tests read the file back
// through the document core and look at single values.
TEST(CompileOutput, SmallFileIsWrittenByteForByte)
{
    CompileRun run = compile_text("@database D\n@subject S\n@author \"A B\"\n@node Main\nHi\n@endnode\n",
                                  no_compression_no_index);
    ASSERT_EQ(run.ok, 1) << run.messages;
    // The lengths are explicit so that the closing NUL counts as data; a literal without one would
    // end at its first NUL. The blocks have an order of their own: the author comes before the
    // subject although the source gives them the other way round.
    std::string extended = ext(QDX_EXT_CHARSET, std::string("UTF-8", 6)) +
                           ext(QDX_EXT_DATABASE, std::string("D", 2)) +
                           ext(QDX_EXT_OPTIONS, std::string("-c -i -qqq", 11)) +
                           ext(QDX_EXT_AUTHOR, std::string("A B", 4)) +
                           ext(QDX_EXT_SUBJECT, std::string("S", 2)) +
                           ext(QDX_EXT_TREEHEADER, std::string(4, '\0')) +
                           ext(QDX_EXT_FLAGS, std::string(2, '\0')) +
                           ext(QDX_EXT_WIDTH, std::string("\x4b\0", 2)) + ext(QDX_EXT_END, "");
    // The page data starts behind the 12 byte file header, the entry of Main (14 + 6), the end
    // entry (14) and the extended headers. These add up to 70 bytes here, so the data starts at
    // 116.
    const uint32_t data = 12 + 20 + 14 + static_cast<uint32_t>(extended.size());
    // The 34 is the size of the index table, 20 + 14, and the 2 counts its entries, the end entry
    // included. The end entry points behind the last data byte: "Hi" and its NUL take 3 bytes, so
    // it holds data + 3.
    std::string expected = std::string("HDOC") + be32(34) + be16(2) + "\x06\x05" +
                           entry(0, data, 0, 0, 0, std::string("Main\0\0", 6)) +
                           entry(255, data + 3, 0, 0, 0, "") + extended + std::string("Hi\0", 3);
    EXPECT_EQ(show_bytes(read_file(run.output)), show_bytes(expected));
}

// The length byte of an entry limits the name: 239 bytes and a NUL make 240, and with the fixed 14
// that is 254, the largest even value a byte can hold.
TEST(CompileOutput, NamesArePaddedAndCutToTheirLengthByte)
{
    std::string long_name(240, 'n');
    std::string accented = std::string(238, 'x') + "\xc3\xa9";  // 240 bytes, é across 239
    CompileRun run = compile_text("@node Four\n@endnode\n@node Fiver\n@endnode\n@node " + long_name +
                                      "\n@endnode\n@node " + accented + "\n@endnode\n",
                                  no_compression_no_index);
    ASSERT_EQ(run.ok, 1) << run.messages;
    EXPECT_TRUE(has_message(run.messages, "nodename longer than 239 chars, truncated"));
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    // "Four" needs 5 bytes with its NUL and is padded to 6, "Fiver" fills 6 exactly. Both entries
    // are 14 + 6 = 20 long, so the two names cover the padded and the unpadded case.
    EXPECT_EQ(doc.doc->entries[0]->length, 20);
    EXPECT_EQ(doc.doc->entries[1]->length, 20);
    EXPECT_EQ(doc.doc->entries[2]->length, 254);
    EXPECT_EQ(doc.name(2), std::string(239, 'n'));
    // A character is never split: the name keeps 238 bytes and an even field.
    EXPECT_EQ(doc.name(3), std::string(238, 'x'));
    // Cutting at 239 would leave half of the two-byte character. Without it, 238 bytes and a NUL
    // make 239, and one byte of padding brings the field to 240.
    EXPECT_EQ(doc.doc->entries[3]->length, 14 + 240);
}

// Pages without a neighbour point to themselves, as the last page does in its next link. The first
// two sources differ only in the page before A: when A has number 1, B finds it across the pop-up,
// but when A has number 0, B names itself. The expected values keep both results fixed.
TEST(CompileOutput, PageChainsSkipPopups)
{
    struct Case {
        const char *source;
        std::vector<std::array<unsigned, 3>> chains;  // next, prev, toc of every page
    };
    const std::vector<Case> cases = {
        // A (0), P (1, pop-up), B (2): A's next is B; B's previous is B itself.
        {"@node A\n@pnode P\n@node B\n", {{2, 0, 0}, {2, 0, 0}, {2, 2, 0}}},
        // C (0), A (1), P (2, pop-up), B (3): B's previous is A.
        {"@node C\n@node A\n@pnode P\n@node B\n", {{1, 0, 0}, {3, 0, 0}, {3, 1, 0}, {3, 1, 0}}},
        // @next, @prev and @toc name other pages, also through an alias.
        {"@node A\n@next C\n@toc Cee\n@node B\n@prev C\n@node C\n@alias Cee\n",
         {{2, 0, 2}, {2, 2, 0}, {2, 1, 0}}},
        // A default @toc outside any node applies to the nodes made after it.
        {"@node A\n@toc B\n@endnode\n@toc B\n@node B\n@node C\n", {{1, 0, 1}, {2, 0, 1}, {2, 1, 1}}},
    };
    for (const Case &c : cases) {
        CompileRun run = compile_text(c.source, no_compression_no_index);
        ASSERT_EQ(run.ok, 1) << c.source << run.messages;
        CompiledDoc doc(run.output);
        ASSERT_NE(doc.doc, nullptr);
        // Only the pages listed in the case are compared; the end entry behind them is left out.
        for (unsigned i = 0; i < c.chains.size(); ++i) {
            const IndexEntry *e = doc.doc->entries[i];
            // The extra parentheses are needed: the preprocessor does not see braces as grouping,
            // so the commas in the list would otherwise split the macro's arguments.
            EXPECT_EQ((std::array<unsigned, 3>{e->next, e->prev, e->toc}), c.chains[i])
                << c.source << " page " << i;
        }
    }
}

// Links to things outside the page list get entries of their own, and equal targets share one. The
// source repeats a command, an external link, a quit and an rx call, so a second entry for any of
// them would shift the numbers after it and break the table below. The index page stays on to show
// where it is placed.
TEST(CompileOutput, EntriesAreNumberedAndFoldedInOrderOfFirstUse)
{
    CompileRun run = compile_text(
        "@node Main\n"
        "@{a system \"ls -l\"} @{b link other.qdx/Intro} @{c system \"ls -l\"}\n"
        "@{d system date} @{e quit} @{f close} @{g quit}\n"
        "@{h rx cmd} @{i rxs script} @{j rx cmd}\n"
        "@xref other.qdx/Intro\n"
        "@node Two\n@{k link other.qdx/Intro}\n",
        [](CompilerOptions *opts) { opts->compression = 0; });
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    // Pages (the index page right after the last source page), then first uses, then the end.
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "Main"}, {0, "Two"}, {0, "Index"}, {4, "ls -l"}, {2, "other.qdx/Intro"},
        {4, "date"}, {7, ""}, {8, ""}, {6, "cmd"}, {5, "script"}, {255, ""},
    };
    // This has to stop the test: the loop below reads an entry for every expected row, and a
    // shorter table would be read past its end.
    ASSERT_EQ(doc.doc->count, expected.size());
    for (unsigned i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(doc.kind(i), expected[i].first) << i;
        EXPECT_EQ(doc.name(i), expected[i].second) << i;
    }
    // The index page takes number 2, right behind Main and Two, so the first entry that is not a
    // page is number 3.
    EXPECT_EQ(doc.doc->index_page, 2);
    EXPECT_EQ(doc.doc->entries[6]->length, 14);  // quit: an empty name takes no bytes
    // Every link to a folded entry carries the number of the first one.
    EXPECT_EQ(show_bytes(doc.node(0)),
              "<ESC>0<22><5><1> other.qdx/Intro|"
              "<ESC>$<4><1>!a <ESC>$<5><1>!b <ESC>$<4><1>!c|"
              "<ESC>$<6><1>!d <ESC>$<7><1>!e <ESC>$<8><1>!f <ESC>$<7><1>!g|"
              "<ESC>$<9><1>!h <ESC>$<10><1>!i <ESC>$<9><1>!j|");
    // The number is 4 again although this link stands in another page: folding works across the
    // whole file, not page by page. In the escape both bytes are one higher than the number's
    // parts, so 4 appears as 5 and 1.
    EXPECT_EQ(show_bytes(doc.node(1)), "<ESC>$<5><1>!k|");
    // Entries without data point at the end of the data.
    uint32_t end = doc.doc->entries[10]->offset;
    // Entries 3 to 9 are the links and commands; the pages before them and the end entry itself
    // are not part of this check.
    for (unsigned i = 3; i < 10; ++i)
        EXPECT_EQ(doc.doc->entries[i]->offset, end) << i;
}

// Sends each value through the whole way, from a command in the source to the compiled file and
// back through the reader. The help and default names must also be resolved to page numbers:
// Helper is the second node, so 1, and Start the first, so 0.
TEST(CompileOutput, HeaderValuesReachTheExtendedHeaders)
{
    CompileRun run = compile_text(
        "@database \"My data\"\n@subject Docs\n@author Me\n@help Helper\n@default Start\n"
        "@$VER: doc.qdx 1.0 (@:__DATE__)\n@hostname CAT one two\n@lang de\n@width 100\n"
        "@node Start\n@node Helper\n",
        no_compression_no_index);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    EXPECT_STREQ(doc.doc->database, "My data");
    EXPECT_STREQ(doc.doc->subject, "Docs");
    EXPECT_STREQ(doc.doc->author, "Me");
    EXPECT_STREQ(doc.doc->help_name, "Helper");
    EXPECT_STREQ(doc.doc->default_name, "Start");
    EXPECT_EQ(doc.doc->help_page, 1);
    EXPECT_EQ(doc.doc->default_page, 0);
    EXPECT_STREQ(doc.doc->language, "de");
    EXPECT_EQ(doc.doc->width, 100);
    // A null version must stop the test here, because the next line builds a string from it.
    ASSERT_NE(doc.doc->version, nullptr);
    std::string version = doc.doc->version;
    EXPECT_EQ(version.substr(0, 13), "doc.qdx 1.0 (");
    // The date changes from day to day, so only its shape is checked: 13 characters up to the
    // parenthesis, 10 for the date and 1 for the closing one. Index 15 is then the third character
    // of the date, its first separator.
    EXPECT_EQ(version.size(), 13u + 10 + 1);
    EXPECT_EQ(version[15], '/');
    std::vector<std::string> hosts;
    // One @hostname line with three names gives three list cells, in the order of the source.
    for (ListCell *cell = doc.doc->hostnames; cell; cell = cell->next)
        hosts.push_back(static_cast<const char *>(cell->value));
    EXPECT_EQ(hosts, (std::vector<std::string>{"CAT", "one", "two"}));
    EXPECT_EQ(doc.doc->charset, 1);
    EXPECT_EQ(doc.doc->compiler_version, 6);
}

TEST(CompileOutput, VersionTextIsNotScannedAgain)
{
    // A value that names its own variable would make the expansion loop for ever.
    CompileRun run = compile_text("@$VER: x @:__DATE__ @:__DATE__\n@node Main\n", no_compression_no_index);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    std::string version = doc.doc->version;
    // That is "x ", a date of 10 characters, a space and a second date: 23 in all. Each reference
    // has to be replaced, since one left standing would change the length and leave an '@' behind.
    EXPECT_EQ(version.size(), 2 + 10 + 1 + 10);
    EXPECT_EQ(version.find('@'), std::string::npos);

    // A reference in parentheses ends at the ')', also when the '(' came with a value.
    run = compile_text("@define w (\n@$VER: x @:\"w\"@:__DATE__) (@:__DATE__) y\n@node Main\n",
                       no_compression_no_index);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc again(run.output);
    version = again.doc->version;
    // The text is "x (date) (date) y": 2 + 12 + 1 + 12 + 2 = 29 characters. The length must be
    // right before the parts are cut out, because substr throws when it starts behind the end.
    ASSERT_EQ(version.size(), 2 + 12 + 1 + 12 + 2) << version;
    // Drops both dates and keeps what surrounds them: characters 0 to 2 are "x (", 13 to 15 are ")
    // (" and from 26 on ") y". Joined, they show that each date swallowed neither its parenthesis
    // nor the text behind it.
    EXPECT_EQ(version.substr(0, 3) + version.substr(13, 3) + version.substr(26), "x () () y") << version;
}

TEST(CompileOutput, TitlesAreMarkedInTheTreeHeader)
{
    std::string source;
    // Pages 9 and 17 are chosen to fall into different bytes and different words of the bit field:
    // one sets a bit in the high byte of word 0, the other in the low byte of word 1. Swapped
    // bytes or a wrong word would both be seen.
    for (int i = 0; i < 18; ++i)
        source += "@node N" + std::to_string(i) + (i == 9 || i == 17 ? " \"Title\"" : "") + "\n";
    CompileRun run = compile_text(source, no_compression_no_index);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    // Four bytes hold the total of the title sizes, then comes one word for every 16 pages. The
    // last page is 17, so two words are needed and the header has 4 + 4 = 8 bytes.
    ASSERT_EQ(doc.doc->tree_header_length, (17 / 16) * 2 + 6);
    const unsigned char *t = doc.doc->tree_header;
    EXPECT_EQ(qdx_get_be32(t), 12u);  // two titles of 5 bytes and their NULs
    EXPECT_EQ(t[4], 0x02);            // page 9: bit 1 of the high byte of word 0
    EXPECT_EQ(t[5], 0x00);
    EXPECT_EQ(t[6], 0x00);
    EXPECT_EQ(t[7], 0x02);            // page 17: bit 1 of word 1
    EXPECT_EQ(show_bytes(doc.node(9)), "<ESC>#Title|");
}

// Leaves compression at its default and compares the unpacked page with the source text, line ends
// turned into NULs.
TEST(CompileOutput, CompressedPagesReadBack)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "The same line of text, over and over again.\n";
    CompileRun run = compile_text("@node Main\n" + text + "@node Empty\n", [](CompilerOptions *opts) {
        opts->index = 0;
    });
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += std::string("The same line of text, over and over again.") + '\0';
    EXPECT_EQ(doc.node(0), expected);
    // The page has 200 lines of 44 bytes, 8800 in all. A difference above 8000 means that less
    // than 800 bytes were stored, so the page was really packed and not just kept raw.
    EXPECT_GT(doc.doc->entries[0]->size_diff, 8000);
    // An empty page takes no bytes: its span ends where it starts.
    EXPECT_EQ(doc.doc->entries[1]->offset, doc.doc->entries[2]->offset);
    // With no index page, entry 2 is the end entry, so the span compared above is that of the page
    // Empty.
    EXPECT_EQ(doc.doc->entries[1]->size_diff, 0);
}

TEST(CompileOutput, StatisticsAreCounted)
{
    // Only one capture of stdout can be open at a time in GoogleTest, so each one is ended before
    // the next begins. Here it is also ended before the ASSERT, which could otherwise leave the
    // test with the output still captured.
    testing::internal::CaptureStdout();
    CompileRun run = compile_text("@node Main\nSee Other.\n@{x system cmd} @{y link other.qdx/A}\n"
                                  "@node Other\n@pnode Pop\n",
                                  [](CompilerOptions *opts) { opts->verbosity = 0; });
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(run.ok, 1) << run.messages;
    EXPECT_TRUE(has_message(out, "compiling " + run.source + " to " + run.output + "\n")) << out;
    EXPECT_TRUE(has_message(out, "internal nodes: 3\n")) << out;  // Main, Other, Index
    EXPECT_TRUE(has_message(out, "external nodes: 1\n")) << out;
    EXPECT_TRUE(has_message(out, "images        : 0\n")) << out;
    EXPECT_TRUE(has_message(out, "other nodes   : 2\n")) << out;  // Pop and the command
    // The word Other in the text is the name of a page and is linked without any command; that is
    // the one automatic reference.
    EXPECT_TRUE(has_message(out, "autorefs      : 1\n")) << out;
    EXPECT_TRUE(has_message(out, "compression   : ")) << out;
    EXPECT_FALSE(has_message(out, "Refs generated")) << out;

    // No page shrinks: nothing saved.
    testing::internal::CaptureStdout();
    run = compile_text("@node Main\n", [](CompilerOptions *opts) {
        opts->verbosity = 0;
        opts->index = 0;
    });
    out = testing::internal::GetCapturedStdout();
    // The only page is empty, so the percentage is taken of zero bytes and still has to come out
    // as 0.
    EXPECT_TRUE(has_message(out, "compression   : 0 (0%)\n")) << out;

    testing::internal::CaptureStdout();
    run = compile_text("@node Main\n", [](CompilerOptions *opts) {
        opts->verbosity = 0;
        opts->compression = 0;
    });
    out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(has_message(out, "compression")) << out;
}

TEST(CompileOutput, OutputNameFollowsTheOptions)
{
    std::string dir = test_temp_dir();
    mkdir((dir + "/doc").c_str(), 0777);
    // The options own their output name as a malloc'ed string, so the old one is freed and the new
    // one made with strdup. A "~" puts the output beside the source, under the source's name with
    // the ending .qdx.
    CompileRun run = compile_text(
        "@node Main\n", [](CompilerOptions *opts) { free(opts->output_file); opts->output_file = strdup("~"); },
        {}, "doc/a.bvd", dir);
    EXPECT_EQ(run.ok, 1) << run.messages;
    EXPECT_TRUE(file_exists(dir + "/doc/a.qdx"));
}

TEST(CompileOutput, OutputNeverReplacesAnInput)
{
    struct Case {
        const char *what;
        std::string output;  // relative to the folder
    };
    // The same file under its own name, another spelling, a hard link, an included file and a
    // hypertext that @uses reads.
    for (const char *output : {"doc.bvd", "./doc.bvd", "link.bvd", "part.bvd", "used.qdx"}) {
        // A new folder for each name, so that a round starts with whole inputs whatever the round
        // before did to them.
        std::string dir = test_temp_dir();
        write_file(dir + "/part.bvd", "Text of the part\n");
        // @uses needs a real compiled file, so one is made first. Its bytes are kept to show later
        // that it did not change.
        CompileRun used = compile_text("@node Used\n", {}, {}, "used.bvd", dir);
        ASSERT_EQ(used.ok, 1) << used.messages;
        ASSERT_EQ(rename(used.output.c_str(), (dir + "/used.qdx").c_str()), 0);
        std::string used_before = read_file(dir + "/used.qdx");
        std::string source = "@uses used.qdx\n@node Main\n@include part.bvd\n";
        write_file(dir + "/doc.bvd", source);
        // A hard link needs its file to exist, so the source is written by hand before
        // compile_text gets the same text.
        ASSERT_EQ(link((dir + "/doc.bvd").c_str(), (dir + "/link.bvd").c_str()), 0);
        CompileRun run = compile_text(source, [&](CompilerOptions *opts) {
            free(opts->output_file);
            opts->output_file = strdup((dir + "/" + output).c_str());
        }, {}, "doc.bvd", dir);
        EXPECT_EQ(run.ok, 0) << output;
        EXPECT_TRUE(has_message(run.messages, "error: would overwrite input file")) << output << run.messages;
        // All three inputs are compared in each round, not only the one named as output.
        EXPECT_EQ(read_file(dir + "/doc.bvd"), source) << output;
        EXPECT_EQ(read_file(dir + "/part.bvd"), "Text of the part\n") << output;
        EXPECT_EQ(read_file(dir + "/used.qdx"), used_before) << output;
    }
}

TEST(CompileOutput, FailedCompileLeavesThePreviousOutput)
{
    std::string dir = test_temp_dir();
    CompileRun good = compile_text("@node Main\nFirst\n", {}, {}, "doc.bvd", dir);
    ASSERT_EQ(good.ok, 1) << good.messages;
    std::string before = read_file(good.output);
    // An error in pass 1, and an error in pass 2 (a link escape pass 1 cannot see).
    for (const char *bad : {"@node Main\n@foo\n", "@node Main\n@{x link Main 1}\n@node Main\n"}) {
        CompileRun run = compile_text(bad, {}, {}, "doc.bvd", dir);
        EXPECT_EQ(run.ok, 0) << bad;
        EXPECT_EQ(read_file(good.output), before) << bad;
    }
    // No temporary file is left behind.
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        files += e.is_regular_file();
    // The two files are the source and the output of the first, good compile.
    EXPECT_EQ(files, 2);
}

TEST(CompileOutput, UnwritableOutputFolderFailsTheCompile)
{
    CompileRun run = compile_text("@node Main\n", [](CompilerOptions *opts) {
        free(opts->output_file);
        opts->output_file = strdup("/nonexistent-folder/x.qdx");
    });
    EXPECT_EQ(run.ok, 0);
    // The message is compared up to the colon only; the reason that follows comes from the system.
    EXPECT_TRUE(has_message(run.messages, "error: /nonexistent-folder/x.qdx: ")) << run.messages;
    EXPECT_TRUE(has_message(run.messages, "error: cannot start pass2")) << run.messages;
}

// A folder in the output's place is found when the output is made, before pass 2 and its
// warnings, not at the final rename.
TEST(CompileOutput, AnOutputThatIsAFolderStopsBeforePassTwo)
{
    std::string dir = test_temp_dir();
    std::filesystem::create_directory(dir + "/out.qdx");
    CompileRun run = compile_text("@node Main\n@endnode\n", [dir](CompilerOptions *opts) {
        free(opts->output_file);
        opts->output_file = strdup((dir + "/out.qdx").c_str());
    }, {}, "doc.bvd", dir);
    EXPECT_EQ(run.ok, 0);
    // Compares the whole text instead of searching in it, so any further message, such as a
    // warning from pass 2, fails the test.
    EXPECT_EQ(run.messages, "error: " + dir + "/out.qdx: " + system_error_text(EISDIR) +
                                "\nerror: cannot start pass2\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/out.qdx"));
}

TEST(CompileOutput, WriteFailureFailsTheFileAndKeepsTheOldOne)
{
    std::string dir = test_temp_dir();
    CompileRun good = compile_text("@node Main\nOld\n", {}, {}, "doc.bvd", dir);
    ASSERT_EQ(good.ok, 1) << good.messages;
    std::string before = read_file(good.output);
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + " of a page that does not fit\n";
    // Files may grow to 4 KB only: every write behind that fails.
    CompileRun run;
    {
        // The limit holds only inside this block. The checks below, and whatever the test itself
        // writes, run without it.
        FileSizeLimit limit(4096);
        // Compression is off because lines this much alike could otherwise shrink until the page
        // fits into 4 KB.
        run = compile_text("@node Main\n" + text,
                           [](CompilerOptions *opts) { opts->compression = 0; }, {}, "doc.bvd", dir);
    }
    EXPECT_EQ(run.ok, 0);
    EXPECT_TRUE(has_message(run.messages, "error writing output file\n")) << run.messages;
    EXPECT_EQ(read_file(good.output), before);
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST(CompileOutput, UnreferencedNamesAreReported)
{
    // Names for the reference index never count as unreferenced; index-only names count only
    // when an index page is made, and then the page refers to them.
    const std::string source = "@node Main\nx\n@alias Al\n@alabel Lab\n@label Plain\n@index Idx\n";
    CompileRun run = compile_text(source, [](CompilerOptions *opts) { opts->compression = 0; });
    ASSERT_EQ(run.ok, 1) << run.messages;
    EXPECT_TRUE(has_message(run.messages, "warning: " + run.source + ":5: not referenced: Plain\n"));
    EXPECT_FALSE(has_message(run.messages, "not referenced: Idx")) << run.messages;
    EXPECT_FALSE(has_message(run.messages, "not referenced: Al\n")) << run.messages;
    EXPECT_FALSE(has_message(run.messages, "not referenced: Lab\n")) << run.messages;
    EXPECT_FALSE(has_message(run.messages, "not referenced: Main\n")) << run.messages;
    // Without an index page nothing refers to Idx, yet it must stay unreported.
    run = compile_text(source, [](CompilerOptions *opts) { opts->index = 0; });
    EXPECT_FALSE(has_message(run.messages, "not referenced: Idx")) << run.messages;
}

TEST(CompileOutput, OptionsOfTheSourceApplyAndAreStored)
{
    // Tree is the name of a page and also a word in the text of Main. With -a it stays plain text
    // instead of becoming a link, and the tab after its 4 letters runs to column 8, which gives
    // the 4 spaces expected below.
    CompileRun run = compile_text("@options \"-i -a -t4\"\n@node Tree\n@node Main\nTree\ta\n", {});
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    EXPECT_EQ(doc.doc->count, 3);  // no index page
    EXPECT_EQ(show_bytes(doc.node(1)), "Tree    a|");
    ASSERT_NE(doc.doc->options, nullptr);
    // The options are stored in an order of their own, not in that of the source, which has -i
    // before -a.
    EXPECT_STREQ(doc.doc->options, "-a -i -t4 -qqq");

    // Read in both passes, the line still counts once.
    run = compile_text("@options +z\n@node Main\n", {});
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc again(run.output);
    ASSERT_NE(again.doc->options, nullptr);
    EXPECT_STREQ(again.doc->options, "+z -qqq");
    EXPECT_TRUE(file_exists(run.dir + "/doc.ref"));
}

TEST(CompileOutput, PageThatShrinksBy64KBIsStoredAsItIs)
{
    // The size difference of a page has 16 bits: a page that compresses by more is kept raw.
    const std::string line = "Index entry number of a long index page, repeated many times.";
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += line + "\n";
    CompileRun run = compile_text("@node Main\n" + text + "@node Small\nsmall small small small small\n",
                                  [](CompilerOptions *opts) { opts->index = 0; });
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    EXPECT_EQ(doc.doc->entries[0]->size_diff, 0);
    // Entry offsets show the stored size: 4000 lines of 61 characters and a NUL are 248000 bytes,
    // far more than 16 bits can express as a difference.
    EXPECT_EQ(doc.doc->entries[1]->offset - doc.doc->entries[0]->offset, 4000 * (line.size() + 1));
    EXPECT_EQ(doc.node(0).size(), 4000 * (line.size() + 1));
    // The page after the raw one must still be found and read correctly: 29 characters and the
    // NUL.
    EXPECT_EQ(doc.node(1), std::string("small small small small small", 30));
}

TEST(CompileOutput, FolderGivenAsSourceIsAnError)
{
    std::string dir = test_temp_dir();
    std::filesystem::create_directories(dir + "/folder.bvd");
    CompileRun run = compile_text("@node Main\n@include folder.bvd\n", {}, {}, "doc.bvd", dir);
    EXPECT_EQ(run.ok, 0);
    EXPECT_TRUE(has_message(run.messages, "error: " + run.source + ":2: " + dir + "/./folder.bvd: "))
        << run.messages;
}

// The commands are given in mixed order on purpose, so the sequence found in the file can only
// come from the compiler. The test walks the raw bytes itself, because the document core gives the
// values but not their order.
TEST(CompileOutput, ExtendedHeadersComeInTheirOrder)
{
    CompileRun run = compile_text(
        "@lang en\n@subject S\n@help H\n@$VER: v 1\n@author A\n@hostname x y\n@default H\n"
        "@database D\n@node H \"Title\"\n",
        no_compression_no_index);
    ASSERT_EQ(run.ok, 1) << run.messages;
    std::string file = read_file(run.output);
    const auto *bytes = reinterpret_cast<const unsigned char *>(file.data());
    // The extended headers follow the index table, whose size stands at byte 4 of the 12 byte file
    // header.
    size_t at = 12 + qdx_get_be32(bytes + 4);
    std::vector<unsigned> types;
    std::vector<std::string> texts;
    // At least the 4 bytes of type and length must be left to read. The walk ends at type 0, since
    // page data follows there and would be taken for more headers.
    while (at + 4 <= file.size()) {
        unsigned type = qdx_get_be16(bytes + at);
        unsigned length = qdx_get_be16(bytes + at + 2);
        types.push_back(type);
        texts.push_back(file.substr(at + 4, length));
        at += 4 + length;
        if (type == 0)
            break;
    }
    EXPECT_EQ(types, (std::vector<unsigned>{30, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 31, 0}));
    ASSERT_EQ(texts.size(), 15u);
    EXPECT_EQ(texts[3], std::string("x\0", 2));
    // The stored version keeps its "$VER: " in front, while the version that the document core
    // returns, as checked in HeaderValuesReachTheExtendedHeaders, starts behind it.
    EXPECT_EQ(texts[7], std::string("$VER: v 1\0", 10));
    EXPECT_EQ(texts[13], std::string("en\0\0", 4));
    // The tree header: total 6 (the title and its NUL), then the bit of page 0.
    EXPECT_EQ(show_bytes(texts[10]), show_bytes(std::string("\0\0\0\x06\0\x01", 6)));
}
