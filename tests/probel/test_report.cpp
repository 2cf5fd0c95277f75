// probel's report: header fields and index counts, prefixes, the language line, the checks of the
// tree header, and how it fails.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "document/qdx_format.h"
#include "foundation/errors.h"
#include "foundation/program.h"
#include "foundation/strings.h"
#include "probel/probel_fixture.h"
#include "tools/probel/text_sample.h"

namespace {

// Bytes 4 to 7 of the file hold the index size, highest byte first, so 00 00 01 90 gives 400. Each
// char passes through unsigned char because a signed one above 0x7f would be widened with its sign
// and spoil the bytes above it.
unsigned index_size_of(const std::string &bytes)
{
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[4]) << 24 | static_cast<unsigned char>(bytes[5]) << 16 |
                                 static_cast<unsigned char>(bytes[6]) << 8 | static_cast<unsigned char>(bytes[7]));
}

// One entry for each of the counts nodes, pnodes, images, external and other. They take indexes 0
// to 4 and the end entry that build() adds takes 5, hence the expected ":eof: 5" and ":totalnodes:
// 6".
std::string every_kind_document()
{
    QdxBuilder builder;
    builder.add_string(QDX_EXT_DATABASE, "Demo");
    builder.add_string(QDX_EXT_AUTHOR, "Ann");
    builder.add_string(QDX_EXT_VERSION, "$VER: demo 1.0");
    builder.add_string(QDX_EXT_HOSTNAME, "ed");
    builder.add_string(QDX_EXT_LANGUAGE, "de");
    // The closing zero is appended as a string of its own, because a zero inside a plain literal
    // would end the text there and not be copied.
    builder.add_page("Main", qb_title("Start") + "Hallo Welt" + std::string(1, '\0'));
    builder.add_page("Note", "Eine Notiz" + std::string(1, '\0'), true);
    builder.add_image("pic", qb_image_data(16, 1, 1, 1, 0, std::string(2, '\xff')));
    builder.add_entry(QDX_ENTRY_EXTERNAL, "other.qdx/Main");
    builder.add_entry(QDX_ENTRY_SYSTEM, "ls");
    return builder.build();
}

// The lines are compared as one list, so an extra, missing or reordered line fails too. The
// version comes out without its "$VER: ", and the index size is taken from the bytes instead of a
// fixed number.
TEST(ProbelReport, OneFileGivesEveryFieldWithoutPrefix)
{
    const std::string dir = test_temp_dir();
    const std::string bytes = every_kind_document();
    write_file(dir + "/demo.qdx", bytes);
    ProbelResult run = run_probel({dir + "/demo.qdx"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> expected = {
        "@os: Unix", "@charset: UTF-8", "@lang: de", ":lang_guessed: 0", "@database: Demo", "@author: Ann",
        "@version: demo 1.0", "@width: 75", ":flags: 0x0000", "@hostname: ed", ":vtcversion: 6", ":eof: 5",
        ":branlo: 0", ":titles: 0", ":indexsize: " + std::to_string(index_size_of(bytes)), ":totalnodes: 6",
        ":nodes: 1", ":pnodes: 1", ":images: 1", ":external: 1", ":other: 1",
    };
    EXPECT_EQ(lines_of(run.out), expected);
}

TEST(ProbelReport, SeveralFilesPrefixEveryLineWithTheFileName)
{
    const std::string dir = test_temp_dir();
    write_file(dir + "/a.qdx", every_kind_document());
    write_file(dir + "/b.qdx", every_kind_document());
    ProbelResult run = run_probel({dir + "/a.qdx", dir + "/b.qdx"});
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = lines_of(run.out);
    // Twice the 21 lines of a single report. This has to be an ASSERT, since lines[0] below would
    // be out of range in an empty vector.
    ASSERT_EQ(lines.size(), 42u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string prefix = dir + (i < 21 ? "/a.qdx: " : "/b.qdx: ");
        EXPECT_EQ(lines[i].substr(0, prefix.size()), prefix) << lines[i];
    }
    EXPECT_EQ(lines[0], dir + "/a.qdx: @os: Unix");
}

TEST(ProbelReport, LanguageLineSaysWhereTheLanguageCameFrom)
{
    struct Case {
        std::string language;  // header, or empty for none
        std::vector<std::string> pages;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"de", {"Hallo"}, "de"},
        {"", {}, "empty"},
        {"", {"The quick brown fox jumps over the lazy dog while the farmer watches from the window of "
              "his house, wondering whether the weather will hold until the harvest is brought in."},
         "en (guessed)"},
    };
    const std::string dir = test_temp_dir();
    for (const Case &c : cases) {
        QdxBuilder builder;
        if (!c.language.empty())
            builder.add_string(QDX_EXT_LANGUAGE, c.language);
        for (size_t i = 0; i < c.pages.size(); ++i)
            builder.add_page("p" + std::to_string(i), c.pages[i] + std::string(1, '\0'));
        // This entry is no page, so the case without pages still has an index entry besides the
        // end, and its language is "empty" all the same.
        builder.add_entry(QDX_ENTRY_QUIT, "");
        write_file(dir + "/l.qdx", builder.build());
        ProbelResult run = run_probel({"--language", dir + "/l.qdx"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.expected + "\n");
    }
}

// The good file comes last, so its line proves that the run went on after both failures. The name
// is put before "de" although only one file could be reported: the prefix goes by how many files
// were named.
TEST(ProbelReport, AFileThatFailsLeavesTheOthersReported)
{
    const std::string dir = test_temp_dir();
    write_file(dir + "/junk.qdx", "this is no compiled hypertext");
    write_file(dir + "/good.qdx", every_kind_document());
    ProbelResult run = run_probel({"--language", dir + "/junk.qdx", dir + "/missing.qdx", dir + "/good.qdx"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, dir + "/good.qdx: de\n");
    EXPECT_EQ(run.err, std::string(program_name) + ": " + dir + "/junk.qdx: not a QDX file\n" + program_name +
                           ": " + dir + "/missing.qdx: " + system_error_text(ENOENT) + "\n");
}

TEST(ProbelReport, RefusedOptionsRunNothing)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;  // part of standard error
    };
    const std::string dir = test_temp_dir();
    // A sound file, so that only the options can be the cause of status 1; the empty standard
    // output then shows that it was not reported.
    const std::string file = dir + "/good.qdx";
    write_file(file, every_kind_document());
    const std::vector<Case> cases = {
        {{"--frob", file}, "frob"},
        {{"--charset", "klingon", file}, "unrecognized character set klingon"},
        {{"-w7", file}, "--wait"},
        {{}, "no files specified"},
    };
    for (const Case &c : cases) {
        ProbelResult run = run_probel(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(ProbelReport, HelpPrintsTheUsageAfterTheVersion)
{
    for (const char *option : {"-h", "--help", "-?"}) {
        ProbelResult run = run_probel({option});
        EXPECT_EQ(run.status, 0);
        // With position 0, rfind can match only at the very start, so this asks whether the output
        // begins with the program's name.
        EXPECT_EQ(run.out.rfind(std::string(program_name) + " ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("\nusage: probel [-options] file1 [file2 ...]\noptions:\n"), std::string::npos);
        EXPECT_NE(run.out.find("  --fix-lang <lang> fix @language header field\n"), std::string::npos);
    }
    ProbelResult version = run_probel({"-V"});
    EXPECT_EQ(version.out.find("usage"), std::string::npos);
}

// The page is entry 0, the strange one 1, the explicit end 2, and build() adds the last end as 3,
// which makes 4 in total. Only the end that has another entry after it is complained about, and
// neither oddity changes the exit status.
TEST(ProbelReport, OddEntriesAreReportedOnStandardError)
{
    const std::string dir = test_temp_dir();
    QdxBuilder builder;
    builder.add_page("Main", "x" + std::string(1, '\0'));
    builder.add_entry(20, "strange");
    builder.add_entry(QDX_ENTRY_EOF, "");
    write_file(dir + "/odd.qdx", builder.build());
    ProbelResult run = run_probel({dir + "/odd.qdx"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, dir + "/odd.qdx: unknown index entry type 20\n" + dir + "/odd.qdx: EOF entry at 2\n");
    // The newlines tie the match to a whole line; without the second one, ":eof: 3" would also be
    // found in ":eof: 30".
    EXPECT_NE(run.out.find("\n:eof: 3\n"), std::string::npos);
    EXPECT_NE(run.out.find("\n:unknown: 1\n"), std::string::npos);
    EXPECT_NE(run.out.find("\n:totalnodes: 4\n"), std::string::npos);
}

// A tree header that matches the titles shows no mark; one whose total and bits are wrong
// shows both marks, says so on standard error, and --fix-tree makes it right again.
TEST(ProbelReport, TreeHeaderCheckMarksWhatIsWrongAndFixTreeMends)
{
    const std::string dir = test_temp_dir();
    const std::string path = compiled_tour(dir, "tour");
    const std::string good = read_file(path);
    ProbelResult clean = run_probel({"-v", "-v", path});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.err, "");
    EXPECT_NE(clean.out.find("\n:branlo: 6: 00 0f\n"), std::string::npos) << clean.out;
    EXPECT_NE(clean.out.find("\n  title:0: A tour of Lumora\n"), std::string::npos);
    EXPECT_NE(clean.out.find("\n:titles: 45\n"), std::string::npos);

    std::string bad = good;
    for (const std::string &block : ext_blocks(good)) {
        // A block has its type in byte 1 and its length in bytes 2 and 3, so its data begins at 4.
        if (block[1] != QDX_EXT_TREEHEADER)
            continue;
        size_t at = good.find(block);
        // Data byte 3 is the low byte of the four-byte total, so 45 becomes 46.
        bad[at + 4 + 3] = static_cast<char>(bad[at + 4 + 3] + 1);  // the total
        // Data bytes 4 and 5 are the page bits. Flipping the two lowest turns 00 0f into 00 0c,
        // and as page 0 has the lowest bit, its title is listed with an asterisk.
        bad[at + 4 + 5] = static_cast<char>(bad[at + 4 + 5] ^ 0x03);  // two pages' bits
    }
    // Stops here if the tour had no tree header, in which case the loop changed nothing.
    ASSERT_NE(bad, good);
    write_file(path, bad);
    ProbelResult marked = run_probel({"-v", "-v", path});
    EXPECT_EQ(marked.status, 0);
    EXPECT_NE(marked.out.find("\n:branlo: 6*t*b: 00 0c\n"), std::string::npos) << marked.out;
    EXPECT_NE(marked.out.find("\n  title:0*: A tour of Lumora\n"), std::string::npos);
    EXPECT_EQ(marked.err, "branlo: title len is 46, should be 45\nbranlo: 2 errors in title bits\n");

    ProbelResult fixed = run_probel({"--fix-tree", path});
    EXPECT_EQ(fixed.status, 0);
    EXPECT_EQ(fixed.out, "");
    // EXPECT_EQ would print both binary files on a mismatch, so the comparison is made inside
    // EXPECT_TRUE.
    EXPECT_TRUE(read_file(path) == good);
}

// One page needs 6 bytes of data, four for the total and two for the bits. Only the length gets a
// mark: the total of 6 is right, being five letters and a closing zero, and so is the bit of page
// 0.
TEST(ProbelReport, TreeHeaderOfTheWrongLengthIsMarked)
{
    const std::string dir = test_temp_dir();
    QdxBuilder builder;
    // A total of 6 for the one title "Start", and two bytes more than one page needs.
    builder.ext.emplace_back(QDX_EXT_TREEHEADER, std::string("\0\0\0\x06\0\x01\0\0", 8));
    builder.add_page("Main", qb_title("Start") + "x" + std::string(1, '\0'));
    write_file(dir + "/t.qdx", builder.build());
    ProbelResult run = run_probel({"-v", dir + "/t.qdx"});
    EXPECT_NE(run.out.find("\n:branlo: 8*l: 00 01 00 00\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "branlo: datalen is 8, should be 6\n");
}

// Whatever standard output is, the text the guess reads has letters, not overstrike.
TEST(ProbelReport, TheGuessReadsNoOverstrikeEvenIntoAPipe)
{
    const std::string dir = test_temp_dir();
    QdxBuilder builder;
    // The page has no title, so the sample starts with its name, "Main". Bold and underlined
    // letters are the ones that overstrike would repeat with backspaces.
    builder.add_page("Main", qb_attributes(QDX_ATTR_BOLD | QDX_ATTR_UNDERLINED) + "Fett und unterstrichen" +
                                 qb_link(0, "Verweis") + std::string(1, '\0'));
    OpenedQdx opened(dir + "/b.qdx", builder.build());
    ASSERT_NE(opened.doc, nullptr);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // Output still in the buffer must leave before the switch, or it would end up in the pipe and
    // be lost.
    fflush(stdout);
    const int saved = dup(1);
    // From here to the second dup2 there must be no assertion: an early return would leave
    // descriptor 1 on the pipe, and a failure message would go there unread.
    dup2(pipe_ends[1], 1);
    StrBuf *text = strbuf_new(256);
    text_sample_build(opened.doc, 0, text);
    dup2(saved, 1);
    close(saved);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    // (attributes still set at the end of a page end one more line, as in the plain-text writer)
    EXPECT_EQ(std::string(text->data, text->length), "Main\nFett und unterstrichenVerweis\n\n");
    strbuf_free(text, 1);
}

}  // namespace
