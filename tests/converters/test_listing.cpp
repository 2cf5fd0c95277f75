// vtc's listing: the info block, the short and long entry tables and the run over the files.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/options.h"
#include "converters/listing.h"
#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "support/capture.h"
#include "support/converter_test.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

namespace {

// One entry of every kind, the unknown kind 9 included.
std::string every_kind()
{
    // The order of these calls fixes the entry numbers 0 to 9 that SHORT_ROWS follows, and build()
    // puts an end-of-file entry after them, the table's eleventh row. The lengths 6 and 3 are
    // given because the page texts hold a NUL that a plain C string would lose.
    QdxBuilder builder;
    builder.add_page("Main", std::string("Hello\0", 6));
    builder.add_page("Pop", std::string("Hi\0", 3), true);
    builder.add_entry(QDX_ENTRY_EXTERNAL, "other.qdx/Main");
    // The picture takes 12 bytes, the four passed here and eight that qb_image_data() adds. They
    // move the data on from 263 to 275, where the entries without data then stand.
    builder.add_image("pic.img", qb_image_data(16, 2, 1, 1, 0, std::string("\xff\x00\x00\xff", 4)));
    builder.add_entry(QDX_ENTRY_SYSTEM, "ls -l");
    builder.add_entry(QDX_ENTRY_REXX_SCRIPT, "run.rexx");
    builder.add_entry(QDX_ENTRY_REXX_COMMAND, "ADDRESS");
    builder.add_entry(QDX_ENTRY_QUIT, "");
    builder.add_entry(QDX_ENTRY_CLOSE, "");
    builder.add_entry(9, "odd");
    return builder.build();
}

// The rows of every_kind(): its data starts at 254 and the file ends at 275.
const char *const SHORT_ROWS[] = {
    "internal node              254       6      6   Main\n",
    "pop-up node                260       3      3   Pop\n",
    "external node              263       0      0   other.qdx/Main\n",
    "image                      263      12     12   pic.img\n",
    "system node                275       0      0   ls -l\n",
    "REXX script                275       0      0   run.rexx\n",
    "REXX command               275       0      0   ADDRESS\n",
    "quit node                  275       0      0   (nil)\n",
    "close node                 275       0      0   (nil)\n",
    "unknown type 9             275       0      0   odd\n",
    "EOF entry                  275       0      0   (nil)\n",
};
// The printer writes these two lines even when no row follows, so each expected short table begins
// with them.
const char SHORT_HEADER[] = "type                    offset  packed   size   name\n"
                            "----------------------------------------------------\n";
const char LONG_HEADER[] =
    "    #   toc  next  prev type                    offset  packed   size   len name\n"
    "--------------------------------------------------------------------------------\n";

// The level is the number of -l options: 1 gives the short table, 2 the long one. Each call has a
// capture of its own, so two tables compared in one test do not run into each other.
std::string table(QdxDocument *doc, int level, unsigned flags)
{
    Capture out;
    print_entry_table(doc, out.stream, level, flags);
    return out.text();
}

std::string info(const QdxDocument *doc)
{
    Capture out;
    print_document_info(doc, out.stream);
    return out.text();
}

// These tests call the printing functions directly on a document opened from a file in `dir`;
// ListFiles further down goes through list_files() and the options instead.
class Listing : public testing::Test {
  protected:
    void SetUp() override { dir = test_temp_dir(); }
    std::string dir;
};

}  // namespace

// No string is added here, so lines such as Database and Author must be missing rather than
// printed empty. The five lines left show the builder's defaults.
TEST_F(Listing, AnInfoBlockWithoutStringsHasOnlyTheFixedLines)
{
    QdxBuilder builder;
    builder.add_page("Main", std::string("x\0", 2));
    OpenedQdx file(dir + "/plain.qdx", builder.build());
    ASSERT_NE(file.doc, nullptr);
    EXPECT_EQ(info(file.doc), "OS: Unix\n"
                              "Charset: UTF-8\n"
                              "Line width: 75\n"
                              "Brevand flags: $0000\n"
                              "Compiler Version: 6\n");
}

// The strings are added in another order than the one expected, Subject first and Language last,
// so the order of the lines has to come from the printer.
TEST_F(Listing, AnInfoBlockShowsEveryHeaderInItsOrder)
{
    QdxBuilder builder;
    builder.version = 3;
    builder.os = 2;
    builder.flags = QDX_FLAG_LAST_SEPARATOR;
    builder.width = 64;
    builder.charset = "";  // the Atari set of the operating system
    builder.add_string(QDX_EXT_SUBJECT, "Tools");
    builder.add_string(QDX_EXT_OPTIONS, "-a -t4");
    // One record holds two names, each closed by its own NUL: 7 + 7 = 14 bytes. It goes into `ext`
    // with that length, and the info block gives each name a line of its own.
    builder.ext.emplace_back(QDX_EXT_HOSTNAME, std::string("Editor\0Viewer\0", 14));
    builder.add_string(QDX_EXT_HELP, "Helper");
    builder.add_string(QDX_EXT_DEFAULT, "Start");
    // The $VER: mark and the blank behind it are dropped, which leaves "demo 1.2".
    builder.add_string(QDX_EXT_VERSION, "$VER: demo 1.2");
    builder.add_string(QDX_EXT_AUTHOR, "J. M\x81ller");  // u umlaut in the Atari set
    builder.add_string(QDX_EXT_DATABASE, "Demo");
    builder.add_string(QDX_EXT_LANGUAGE, "de");
    builder.add_page("Start", std::string("x\0", 2));
    OpenedQdx file(dir + "/full.qdx", builder.build());
    ASSERT_NE(file.doc, nullptr);
    EXPECT_EQ(info(file.doc), "OS: Atari\n"
                              "Charset: atarist\n"
                              "Language: de\n"
                              "Database: Demo\n"
                              "Author: J. M\xc3\xbcller\n"
                              "Version: demo 1.2\n"
                              "Help Node: Helper\n"
                              "Default Node: Start\n"
                              "Host-Application: Editor\n"
                              "Host-Application: Viewer\n"
                              "Compiler-Options: -a -t4\n"
                              "Subject: Tools\n"
                              "Line width: 64\n"
                              "Brevand flags: $0001\n"
                              "Compiler Version: 3\n");
}

// A row's offset is where the data before it ended: 254 + 6 = 260, 260 + 3 = 263, 263 + 12 = 275.
// Entries without data repeat the current offset and show sizes of 0.
TEST_F(Listing, TheShortTableShowsEveryKindWithItsSizes)
{
    OpenedQdx file(dir + "/kinds.qdx", every_kind());
    ASSERT_NE(file.doc, nullptr);
    std::string expected = SHORT_HEADER;
    for (const char *row : SHORT_ROWS)
        expected += row;
    // With all bits set every kind is selected, the unknown one and the end-of-file entry
    // included.
    EXPECT_EQ(table(file.doc, 1, 0xFFFFFFFFu), expected);
}

TEST_F(Listing, TheFlagsSelectTheKindsOfEntries)
{
    OpenedQdx file(dir + "/kinds.qdx", every_kind());
    ASSERT_NE(file.doc, nullptr);
    // The rows are joined just as listed, so `rows` must be in table order; an empty list expects
    // the bare header.
    struct Case {
        unsigned flags;
        std::vector<int> rows;  // indexes into SHORT_ROWS
    };
    // LIST_QUIT_CLOSE selects two kinds with one flag, hence rows 7 and 8. Flags add up by OR, and
    // 0x0200 must match nothing, not even the unknown entry.
    const std::vector<Case> cases = {
        {LIST_INTERNAL, {0}},
        {LIST_POPUP, {1}},
        {LIST_EXTERNAL, {2}},
        {LIST_IMAGE, {3}},
        {LIST_SYSTEM, {4}},
        {LIST_REXX_SCRIPT, {5}},
        {LIST_REXX_COMMAND, {6}},
        {LIST_QUIT_CLOSE, {7, 8}},
        {LIST_UNKNOWN, {9}},
        {LIST_EOF, {10}},
        {LIST_INTERNAL | LIST_EOF, {0, 10}},
        {0x0200, {}},  // a bit that names no kind
    };
    for (const Case &c : cases) {
        std::string expected = SHORT_HEADER;
        for (int row : c.rows)
            expected += SHORT_ROWS[row];
        EXPECT_EQ(table(file.doc, 1, c.flags), expected) << std::hex << c.flags;
    }
}

// The len column is 14 bytes plus the name with its NUL, rounded up to an even number: "Main"
// gives 14 + 5 = 19, so 20, and "Second" 14 + 7 = 21, so 22. An entry without a name stays at 14.
TEST_F(Listing, TheLongTableShowsTheWordsAndTheEntryLengths)
{
    QdxBuilder builder;
    builder.add_page("Main", std::string("Hello\0", 6));
    // back() is the page just added, so its words have to be set before the next entry is added.
    builder.entries.back().next = 1;
    builder.add_page("Second", std::string("Hi\0", 3));
    builder.entries.back().prev = 0;
    builder.entries.back().toc = 0;
    builder.entries.back().next = 1;
    builder.add_entry(QDX_ENTRY_QUIT, "");
    OpenedQdx file(dir + "/long.qdx", builder.build());
    ASSERT_NE(file.doc, nullptr);
    // Index 20 + 22 + 14 + 14 bytes: the data starts at 12 + 70 + 26.
    EXPECT_EQ(table(file.doc, 2, 0xFFFFFFFFu),
              std::string(LONG_HEADER) +
                  "    0     0     1     0 internal node              108       6      6    20 Main\n"
                  "    1     0     1     0 internal node              114       3      3    22 Second\n"
                  "    2     0     0     0 quit node                  117       0      0    14 (nil)\n"
                  "    3     0     0     0 EOF entry                  117       0      0    14 (nil)\n");
    // A third -l lists the same.
    EXPECT_EQ(table(file.doc, 3, 0xFFFFFFFFu), table(file.doc, 2, 0xFFFFFFFFu));
}

// The index takes five entries of 24 bytes, one of 22 and the end-of-file entry of 14, which is
// 156. The data therefore starts at 12 + 156 + 26 = 194, the offset of good.img.
TEST_F(Listing, TheLongTableDescribesEachPicture)
{
    QdxBuilder builder;
    // An entry whose data lies beyond the end of the file has none to read; the 32-bit offsets
    // make its packed size wrap around.
    builder.add_image("gone.img", "");
    // This makes the builder keep the offset below instead of its own. The packed size is the
    // distance to the next entry's offset: 194 - 5000 = -4806, which is 4294962490 as an unsigned
    // 32-bit number.
    builder.entries.back().set_offset = true;
    builder.entries.back().offset = 5000;
    builder.add_image("good.img", qb_image_data(16, 2, 1, 1, 0, std::string("\xff\x00\x00\xff", 4)));
    // A plane of 16 by 2 pixels takes 4 bytes, and mask $05 has two of the four planes set, so 8
    // bytes are stored. The row still names 16 colours and adds "(incomplete)". The last argument,
    // 3, turns up in the toc column.
    builder.add_image("part.img", qb_image_data(16, 2, 4, 0x05, 0, std::string(8, '\x55')), 3);
    // A picture that cannot be decoded keeps its row with offset and sizes; only the description
    // changes. The next one fails too, with 3 bytes where eight come before the bitmap.
    builder.add_image("odd.img", qb_image_data(16, 2, 3, 7, 0, std::string(12, '\0')), 1);
    builder.add_image("tiny.img", std::string("\x00\x10\x00", 3));
    // A line is padded to 16 pixels, so even one pixel takes 2 bytes in each of 24 planes: 48
    // bytes, 56 with the eight in front.
    builder.add_image("deep.img", qb_image_data(1, 1, 24, 255, 0, std::string(48, '\x7f')));
    OpenedQdx file(dir + "/pictures.qdx", builder.build());
    ASSERT_NE(file.doc, nullptr);
    EXPECT_EQ(
        table(file.doc, 2, LIST_IMAGE),
        std::string(LONG_HEADER) +
            "    0     4     0     0 image                     5000  4294962490      0    24 gone.img (no data)\n"
            "    1     4     0     0 image                      194      12     12    24 good.img (16x2x2 mask=$01 on-off=$00)\n"
            "    2     3     0     0 image                      206      16     16    24 part.img (16x2x16 mask=$05 on-off=$00 (incomplete))\n"
            "    3     1     0     0 image                      222      20     20    22 odd.img (decode error)\n"
            "    4     4     0     0 image                      242       3      3    24 tiny.img (decode error)\n"
            "    5     4     0     0 image                      245      56     56    24 deep.img (1x1 truecolor-24 mask=$ff on-off=$00)\n");
    // The short table names no picture header.
    EXPECT_EQ(table(file.doc, 1, LIST_IMAGE).find("(no data)"), std::string::npos);
}

// The builder adds an end-of-file entry to what it builds, so these 16 bytes are put together by
// hand. The explicit lengths keep the NUL bytes in the strings.
TEST_F(Listing, AnEmptyDocumentHasOnlyTheHeader)
{
    // A count of 0: no entries at all, not even the end-of-file entry.
    std::string bytes = std::string("HDOC", 4) + std::string("\0\0\0\0\0\0\x06\x05", 8) +
                        std::string("\0\0\0\0", 4);
    OpenedQdx file(dir + "/empty.qdx", bytes);
    ASSERT_NE(file.doc, nullptr);
    EXPECT_EQ(table(file.doc, 1, 0xFFFFFFFFu), SHORT_HEADER);
    EXPECT_EQ(table(file.doc, 2, 0xFFFFFFFFu), LONG_HEADER);
}

namespace {

// Here the listing arrives in `out` and the warnings and errors in `messages`, so a test can check
// that neither strays into the other.
class ListFiles : public ConverterTest {
  protected:
    void SetUp() override
    {
        ConverterTest::SetUp();
        // This stands for a single -l, which gives the short table that PAGE_LISTING expects.
        opts.list_count = 1;
    }
    // Returns 1 when every file was listed and 0 when one failed. `files` is a copy, so its
    // strings are writable and outlive the pointers taken into them. The array holds just the
    // files, with no program name and no closing null pointer, so the count alone bounds it.
    int run(std::vector<std::string> files)
    {
        std::vector<char *> argv;
        for (std::string &file : files)
            argv.push_back(file.data());
        return list_files(&opts, static_cast<int>(argv.size()), argv.data());
    }
    // The data begins at 12 + 20 + 14 + 26 = 72, the offset in PAGE_LISTING. Another page name or
    // text would change the numbers there.
    std::string page_file(const std::string &name)
    {
        QdxBuilder builder;
        builder.add_page("Main", std::string("Hello\0", 6));
        std::string path = dir + "/" + name;
        write_file(path, builder.build());
        return path;
    }
};

// The listing of page_file(): the info block, a newline and the table.
const char PAGE_LISTING[] = "OS: Unix\nCharset: UTF-8\nLine width: 75\nBrevand flags: $0000\n"
                            "Compiler Version: 6\n\n"
                            "type                    offset  packed   size   name\n"
                            "----------------------------------------------------\n"
                            "internal node               72       6      6   Main\n"
                            "EOF entry                   78       0      0   (nil)\n";

}  // namespace

TEST_F(ListFiles, OneFileIsListedWithoutAHeader)
{
    EXPECT_EQ(run({page_file("one.qdx")}), 1);
    EXPECT_EQ(out.text(), PAGE_LISTING);
    EXPECT_EQ(messages.text(), "");
}

// The empty line between info block and table goes away together with the table.
TEST_F(ListFiles, FlagsOfZeroGiveOnlyTheInfoBlock)
{
    opts.list_flags = 0;
    EXPECT_EQ(run({page_file("one.qdx")}), 1);
    EXPECT_EQ(out.text(), "OS: Unix\nCharset: UTF-8\nLine width: 75\nBrevand flags: $0000\n"
                          "Compiler Version: 6\n");
}

// The two bad files stand between good ones, so the failure has to be remembered while the run
// goes on. The heading is printed even for a file that cannot be opened.
TEST_F(ListFiles, SeveralFilesAreHeadedAndABadOneDoesNotStopTheOthers)
{
    std::string a = page_file("a.qdx");
    std::string text = dir + "/text.txt";
    write_file(text, "just some text\n");
    std::string missing = dir + "/missing.qdx";
    std::string b = page_file("b.qdx");
    EXPECT_EQ(run({a, text, missing, b}), 0);
    // Separators follow only the files that were listed.
    EXPECT_EQ(out.text(), "File: " + a + "\n" + PAGE_LISTING + "\n\n" + "File: " + text + "\n" +
                              "File: " + missing + "\n" + "File: " + b + "\n" + PAGE_LISTING);
    EXPECT_EQ(messages.text(), "vtc: " + text + ": not a QDX file\n" + "vtc: " + missing +
                                   ": The system cannot find the file specified.\n");
}

// Warnings are not failures: the result stays 1 and the info block is still printed.
TEST_F(ListFiles, TheLoadWarningsGoToTheMessageStream)
{
    QdxBuilder builder;
    builder.version = 7;
    builder.add_entry(QDX_ENTRY_EXTERNAL, "other.qdx/Main");
    std::string path = dir + "/nopages.qdx";
    write_file(path, builder.build());
    opts.list_flags = 0;
    EXPECT_EQ(run({path}), 1);
    EXPECT_EQ(messages.text(), "warning: " + path + " does not have any text pages\n" +
                                   "warning: " + path + " created by compiler version 7\n");
    EXPECT_EQ(out.text(), "OS: Unix\nCharset: UTF-8\nLine width: 75\nBrevand flags: $0000\n"
                          "Compiler Version: 7\n");
}

namespace {

// One reference-index entry: type, length, the string and its NUL, and a label's line bytes.
std::string ref_entry(int type, const std::string &text, int line = -1)
{
    std::string out;
    out += static_cast<char>(type);
    out += static_cast<char>(text.size() + (line >= 0 ? 5 : 3));
    out += text;
    out += '\0';
    if (line >= 0) {
        // The line is stored less one, high byte first: 4 becomes the bytes 0 and 3, and the
        // listing shows the stored 3.
        out += static_cast<char>((line - 1) >> 8);
        out += static_cast<char>((line - 1) & 0xFF);
    }
    return out;
}

std::string be32(uint32_t v)
{
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A reference index of one module, as the compiler writes it for tour.qdx.
std::string tour_ref()
{
    // These nine entries take 65 bytes. The 9 given to be32() below is written by hand and must
    // follow the number of ref_entry() calls. The system is stored as the digit "5" and listed as
    // Unix.
    const std::string entries = ref_entry(30, "UTF-8") + ref_entry(5, "5") + ref_entry(0, "tour") +
                                ref_entry(4, "Tour") + ref_entry(31, "en") +
                                ref_entry(2, "Start") + ref_entry(1, "Main") +
                                ref_entry(6, "Welcome") + ref_entry(3, "here", 4);
    return "HREF" + be32(static_cast<uint32_t>(entries.size())) + be32(9) + entries +
           std::string(8, '\0');
}

}  // namespace

TEST_F(ListFiles, AReferenceIndexIsListedWithItsEntries)
{
    std::string path = dir + "/tour.ref";
    write_file(path, tour_ref());
    EXPECT_EQ(run({path}), 1);
    EXPECT_EQ(out.text(), "Hypertext file: tour.qdx with 9 entries\n"
                          " Charset        UTF-8\n"
                          " OS             Unix\n"
                          " Module         tour\n"
                          " Database       Tour\n"
                          " Language       en\n"
                          " Alias          Start\n"
                          " Node           Main\n"
                          " Title          Welcome\n"
                          " Label     3    here\n");
    EXPECT_EQ(messages.text(), "");

    // Without flags only the module lines.
    Capture again;
    // A second capture keeps this output apart from the first listing, which `out` still holds.
    opts.output_stream = again.stream;
    opts.list_flags = 0;
    EXPECT_EQ(run({path}), 1);
    EXPECT_EQ(again.text(), "Hypertext file: tour.qdx with 9 entries\n");
}

// The file has the right first four letters but ends before the size and count. The good index
// behind it must still be listed, although the result is 0.
TEST_F(ListFiles, ADamagedReferenceIndexIsNoQdxFile)
{
    std::string path = dir + "/short.ref";
    write_file(path, "HREF");
    std::string good = dir + "/tour.ref";
    write_file(good, tour_ref());
    opts.list_flags = 0;
    // The index reader complains on the standard error stream itself.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({path, good}), 0);
    // Fetching the text also ends the capture, so this comes right after the run.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Illegal REF file. file too short.\n");
    EXPECT_EQ(messages.text(), "vtc: " + path + ": not a QDX file\n");
    EXPECT_EQ(out.text(), "File: " + path + "\nFile: " + good +
                              "\nHypertext file: tour.qdx with 9 entries\n");
}
