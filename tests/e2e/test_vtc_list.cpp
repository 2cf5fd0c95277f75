// vtc -l and vtc --dump as a user runs them: whole outputs, several files, exit codes.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/qdx_format.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"
#include "support/vtc_run.h"

namespace {

// A small hypertext: two pages, a link between them, a picture, a quit entry.
std::string guide()
{
    // Entries are numbered in the order they are added: Main is 0, Next 1, logo.img 2 and the quit
    // entry 3. The link's 1 and the picture's 2 below are such numbers, so an entry put in between
    // shifts them, along with the offsets and lengths in the expected outputs.
    QdxBuilder builder;
    builder.add_string(QDX_EXT_DATABASE, "Guide");
    // The length 6 keeps the closing NUL in the string; built from the bare literal, the string
    // would stop in front of it and the page would be a byte shorter than the 21 expected below.
    builder.add_page("Main", qb_title("Welcome") + qb_link(1, "") + std::string(" here\0", 6));
    // back() is the page just added, so its neighbour has to be set before the next add call.
    builder.entries.back().next = 1;
    // These 5 bytes close a page of 14. The NUL in front of Bye ends an empty line, which the dump
    // shows as the first EOL after limage; the NUL behind it gives the second.
    builder.add_page("Next", qb_image(2, 0, 0, true) + std::string("\0Bye\0", 5));
    builder.entries.back().prev = 0;
    // One row of 16 pixels in one plane takes the two bytes given here. The whole picture comes to
    // 10 bytes, so the entry after it starts at 175 + 10 = 185.
    builder.add_image("logo.img", qb_image_data(16, 1, 1, 1, 0, std::string("\x0f\xf0", 2)));
    // This entry has no data, so the EOF entry behind it has the same offset, 185. EOF is not
    // added here, yet it is the fifth node in the outputs of what build() returns.
    builder.add_entry(QDX_ENTRY_QUIT, "");
    return builder.build();
}

// Its info block: the index holds 20 + 20 + 24 + 14 + 14 bytes, the headers 36, so the data
// starts at 12 + 92 + 36 = 140.
const char GUIDE_INFO[] = "OS: Unix\n"
                          "Charset: UTF-8\n"
                          "Database: Guide\n"
                          "Line width: 75\n"
                          "Brevand flags: $0000\n"
                          "Compiler Version: 6\n";

// What --dump prints of the guide before its first entry, and of its second page, alone or
// among the others.
const char GUIDE_DUMP_HEAD[] = "Index nodes: 5\nIndex table size: 92\n\n\n";
// The page starts where Main ends: 140 + 21 = 161, hexadecimal a1. The blank lines at the end are
// part of the constant, so it can follow GUIDE_DUMP_HEAD directly or stand between two other
// entries.
const char GUIDE_NEXT_ENTRY[] = "Index entry 1:\n"
                                "  Name: Next\n"
                                "  Entry length: 20\n"
                                "  Offset: 161 $a1\n"
                                "  Compressed: 14 $e\n"
                                "  Uncompressed: 14 $e\n"
                                "  Next: 0 $0000\n"
                                "  Previous: 0 $0000\n"
                                "  Up: 0 $0000\n"
                                "  Type: internal node\n"
                                "limage: x=0, y=0, w=1, h=0, num=2\n"
                                "<EOL>\n"
                                "Text: <Bye>\n"
                                "<EOL>\n"
                                "\n\n";

// Each offset is the one above it plus that row's packed size: 140 + 21 = 161, 161 + 14 = 175, 175
// + 10 = 185. Packed and full size agree throughout, as nothing in the guide is compressed.
const char GUIDE_SHORT[] = "type                    offset  packed   size   name\n"
                           "----------------------------------------------------\n"
                           "internal node              140      21     21   Main\n"
                           "internal node              161      14     14   Next\n"
                           "image                      175      10     10   logo.img\n"
                           "quit node                  185       0      0   (nil)\n"
                           "EOF entry                  185       0      0   (nil)\n";

// The same rows with the entry number, the links and the entry length added; the lengths sum to
// the index size, 92. The toc column is the field the dump calls Up, which is why the picture has
// 4 in both.
const char GUIDE_LONG[] =
    "    #   toc  next  prev type                    offset  packed   size   len name\n"
    "--------------------------------------------------------------------------------\n"
    "    0     0     1     0 internal node              140      21     21    20 Main\n"
    "    1     0     0     0 internal node              161      14     14    20 Next\n"
    "    2     4     0     0 image                      175      10     10    24 logo.img (16x1x2 mask=$01 on-off=$00)\n"
    "    3     0     0     0 quit node                  185       0      0    14 (nil)\n"
    "    4     0     0     0 EOF entry                  185       0      0    14 (nil)\n";

// Writes the most significant byte first whatever the host's byte order: 7 becomes 00 00 00 07.
// The braces build the string from four characters, so zero bytes are kept and the result is four
// bytes long for any value.
std::string be32(uint32_t v)
{
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
}

// An entry is a type byte, a length byte, the text and a NUL. The length counts all of these,
// hence the 3: "Main" gives 4 + 3 = 7. It has to fit one byte, so a text can have at most 252
// characters.
std::string ref_entry(int type, const std::string &text)
{
    return std::string(1, static_cast<char>(type)) + static_cast<char>(text.size() + 3) + text +
           '\0';
}

// The reference index of guide.qdx.
std::string guide_ref()
{
    // The entries take 8 + 4 + 8 + 8 + 7 + 10 + 7 = 52 bytes. Their order matters, because the
    // listing is expected to print them in the order they stand here.
    const std::string entries = ref_entry(30, "UTF-8") + ref_entry(5, "5") +
                                ref_entry(0, "guide") + ref_entry(4, "Guide") +
                                ref_entry(1, "Main") + ref_entry(6, "Welcome") +
                                ref_entry(1, "Next");
    // The header gives the size of the entries, 52, and then their number. The 7 is written by
    // hand and must be changed with the list above; it is also the count in the expected heading.
    return "HREF" + be32(static_cast<uint32_t>(entries.size())) + be32(7) + entries +
           std::string(8, '\0');
}

// Gives a test a folder with guide.qdx in it. The program runs inside that folder, so files are
// passed by bare name and the expected messages can be compared whole, with no temporary path in
// them.
class VtcList : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        // The settings start out empty, so they add nothing to the expected outputs. The test that
        // compiles a source writes its own over them.
        write_settings("");
        write_file(dir + "/guide.qdx", guide());
    }
    std::string dir;
};

}  // namespace

// Repeating the flag, joined or apart, gives the long table. A number after it is a mask of entry
// types instead: 8 leaves the picture alone, 0x181 = 0x100 + 0x80 + 0x01 leaves the internal
// nodes, quit and EOF, and 0 drops the table together with the blank line before it.
TEST_F(VtcList, TheListingLevelsAndFlagsChooseTheTable)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"-l", "guide.qdx"}, std::string(GUIDE_INFO) + "\n" + GUIDE_SHORT},
        {{"--list", "guide.qdx"}, std::string(GUIDE_INFO) + "\n" + GUIDE_SHORT},
        {{"-ll", "guide.qdx"}, std::string(GUIDE_INFO) + "\n" + GUIDE_LONG},
        {{"-l", "-l", "guide.qdx"}, std::string(GUIDE_INFO) + "\n" + GUIDE_LONG},
        {{"-l0", "guide.qdx"}, GUIDE_INFO},
        {{"-l8", "guide.qdx"},
         std::string(GUIDE_INFO) + "\n" +
             "type                    offset  packed   size   name\n"
             "----------------------------------------------------\n"
             "image                      175      10     10   logo.img\n"},
        {{"-l0x181", "guide.qdx"},
         std::string(GUIDE_INFO) + "\n" +
             "type                    offset  packed   size   name\n"
             "----------------------------------------------------\n"
             "internal node              140      21     21   Main\n"
             "internal node              161      14     14   Next\n"
             "quit node                  185       0      0   (nil)\n"
             "EOF entry                  185       0      0   (nil)\n"},
    };
    for (const Case &c : cases) {
        VtcRun run = run_vtc(dir, c.args);
        EXPECT_EQ(run.status, 0) << c.args[0];
        EXPECT_EQ(run.err, "") << c.args[0];
        EXPECT_EQ(run.out, c.out) << c.args[0];
    }
}

// Feeds the program the hand-made index, whose entry types come back as words: 30 as Charset, 5 as
// OS, 0 as Module, 4 as Database, 1 as Node and 6 as Title. The system is stored as the number 5
// and printed as Unix.
TEST_F(VtcList, AReferenceIndexIsListed)
{
    write_file(dir + "/guide.ref", guide_ref());
    VtcRun run = run_vtc(dir, {"-l", "guide.ref"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Hypertext file: guide.qdx with 7 entries\n"
                       " Charset        UTF-8\n"
                       " OS             Unix\n"
                       " Module         guide\n"
                       " Database       Guide\n"
                       " Node           Main\n"
                       " Title          Welcome\n"
                       " Node           Next\n");

    // With mask 0 the heading stays and still counts all 7 entries.
    VtcRun short_form = run_vtc(dir, {"-l0", "guide.ref"});
    EXPECT_EQ(short_form.status, 0);
    EXPECT_EQ(short_form.out, "Hypertext file: guide.qdx with 7 entries\n");
}

// The two bad files stand in the middle, so the listing of guide.ref after them proves that the
// run goes on, while the exit code still remembers the failure.
TEST_F(VtcList, SeveralFilesAreListedInTurnAndABadOneFailsTheRun)
{
    write_file(dir + "/guide.ref", guide_ref());
    write_file(dir + "/notes.txt", "plain text\n");
    VtcRun run = run_vtc(dir, {"-l0", "guide.qdx", "notes.txt", "missing.qdx", "guide.ref"});
    EXPECT_EQ(run.status, 1);
    // With several files a File line comes before each, the unreadable ones included, and two
    // newlines follow the information block, which a single file does not get.
    EXPECT_EQ(run.out, std::string("File: guide.qdx\n") + GUIDE_INFO + "\n\n" +
                           "File: notes.txt\n"
                           "File: missing.qdx\n"
                           "File: guide.ref\n"
                           "Hypertext file: guide.qdx with 7 entries\n");
    // The file that exists is refused for its format, the absent one with the system's message.
    // Both lines carry the name, since the error stream has no File headings.
    EXPECT_EQ(run.err, "vtc: notes.txt: not a QDX file\n"
                       "vtc: missing.qdx: The system cannot find the file specified.\n");

    // The same two good files without the bad ones give 0, so the 1 above comes from the bad ones.
    VtcRun good = run_vtc(dir, {"-l0", "guide.qdx", "guide.ref"});
    EXPECT_EQ(good.status, 0);
}

// Compares the whole dump, with numbers in decimal and hexadecimal: 140 is 8c, 175 is af, 185 is
// b9. The guide's link has an empty text, and the dump shows the target's name, Next, in its
// place. Entries without a name have an empty Name here but (nil) in the listing.
TEST_F(VtcList, TheDumpShowsEveryEntryAndItsPage)
{
    VtcRun run = run_vtc(dir, {"--dump", "guide.qdx"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string(GUIDE_INFO) + GUIDE_DUMP_HEAD +
                           "Index entry 0:\n"
                           "  Name: Main\n"
                           "  Entry length: 20\n"
                           "  Offset: 140 $8c\n"
                           "  Compressed: 21 $15\n"
                           "  Uncompressed: 21 $15\n"
                           "  Next: 1 $0001\n"
                           "  Previous: 0 $0000\n"
                           "  Up: 0 $0000\n"
                           "  Type: internal node\n"
                           "Title: Welcome\n"
                           "Link: \"Next\" 1 \"Next\"\n"
                           "Text: < here>\n"
                           "<EOL>\n"
                           "\n\n" +
                           GUIDE_NEXT_ENTRY +
                           "Index entry 2:\n"
                           "  Name: logo.img\n"
                           "  Entry length: 24\n"
                           "  Offset: 175 $af\n"
                           "  Compressed: 10 $a\n"
                           "  Uncompressed: 10 $a\n"
                           "  Next: 0 $0000\n"
                           "  Previous: 0 $0000\n"
                           "  Up: 4 $0004\n"
                           "  Type: image\n"
                           "  Width: 16\n"
                           "  Height: 1\n"
                           "  Planes: 1\n"
                           "  Plane Mask: $01\n"
                           "  Plane On-Off: $00\n"
                           "  Filler: $00\n"
                           "\n\n"
                           "Index entry 3:\n"
                           "  Name: \n"
                           "  Entry length: 14\n"
                           "  Offset: 185 $b9\n"
                           "  Compressed: 0 $0\n"
                           "  Uncompressed: 0 $0\n"
                           "  Next: 0 $0000\n"
                           "  Previous: 0 $0000\n"
                           "  Up: 0 $0000\n"
                           "  Type: quit\n"
                           "\n\n"
                           "Index entry 4:\n"
                           "  Name: \n"
                           "  Entry length: 14\n"
                           "  Offset: 185 $b9\n"
                           "  Compressed: 0 $0\n"
                           "  Uncompressed: 0 $0\n"
                           "  Next: 0 $0000\n"
                           "  Previous: 0 $0000\n"
                           "  Up: 0 $0000\n"
                           "  Type: EOF\n"
                           "\n\n");
}

// Naming nodes narrows the entries but not the head, which still counts all 5 nodes. A name that
// is not found goes to the error stream and makes the exit code 1, without taking away the page
// that was found.
TEST_F(VtcList, TheDumpOfNamedNodesReportsTheMissingOnes)
{
    const std::string head = std::string(GUIDE_INFO) + GUIDE_DUMP_HEAD;
    const std::string next_entry = GUIDE_NEXT_ENTRY;

    VtcRun found = run_vtc(dir, {"--dump", "guide.qdx", "Next"});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(found.out, head + next_entry);

    VtcRun missing = run_vtc(dir, {"--dump", "guide.qdx", "Next", "Nowhere"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "'Nowhere' not found.\n");
    EXPECT_EQ(missing.out, head + next_entry);
}

// With "~" as output the dump lands beside the input as guide.txt, and standard output keeps just
// the progress line. The file is compared with a dump taken to standard output first, so this test
// needs no change when the dump format does.
TEST_F(VtcList, TheDumpGoesIntoTheOutputFile)
{
    VtcRun to_stdout = run_vtc(dir, {"--dump", "guide.qdx"});
    VtcRun run = run_vtc(dir, {"--dump", "-o", "~", "guide.qdx"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "recompiling guide.qdx to guide.txt\n");
    EXPECT_EQ(read_file(dir + "/guide.txt"), to_stdout.out);
}

// Lists a file made by the program's own compiler instead of the builder. Offsets and sizes then
// depend on the compiler, so fragments are looked for and not whole tables.
TEST_F(VtcList, ACompiledSourceIsListed)
{
    write_settings("[PATH]\nQDXFOLD=" + dir + "\n");
    write_file(dir + "/tiny.bvd", "@database \"Tiny\"\n@node Main \"The main page\"\nSee Other.\n"
                                  "@endnode\n@node Other\nThe other page.\n@endnode\n");
    VtcRun compiled = run_vtc(dir, {"-q", "tiny.bvd"});
    // Without a compiled file the checks below would have nothing to read, so a failure ends the
    // test here and shows the compiler's messages.
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    VtcRun run = run_vtc(dir, {"-l", "tiny.qdx"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("OS: Unix\nCharset: UTF-8\nDatabase: Tiny\n"), std::string::npos) << run.out;
    // The newline in front pins the type to the start of a line.
    EXPECT_NE(run.out.find("\ninternal node              "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("   Main\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("   Other\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nEOF entry   "), std::string::npos) << run.out;

    VtcRun dumped = run_vtc(dir, {"--dump", "tiny.qdx", "Main"});
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    // Both lines are searched as one string: the title has to be the first thing printed after the
    // entry's header.
    EXPECT_NE(dumped.out.find("  Type: internal node\nTitle: The main page\n"), std::string::npos)
        << dumped.out;
}
