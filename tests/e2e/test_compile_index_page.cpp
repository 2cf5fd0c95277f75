// The automatic index page: which names it lists, its groups, order, columns and links.
#include <gtest/gtest.h>

#include "../compiler/compile_fixture.h"
#include "document/qdx_format.h"

namespace {

void uncompressed(CompilerOptions *opts) { opts->compression = 0; }

std::string word(unsigned n)
{
    return {static_cast<char>(n % 255 + 1), static_cast<char>(n / 255 + 1)};
}

// A link that shows the name of the page it leads to.
std::string to_page(unsigned node) { return std::string("\x1b$") + word(node) + ' '; }

std::string to_page(unsigned node, const std::string &text)
{
    return std::string("\x1b$") + word(node) + static_cast<char>(32 + text.size()) + text;
}

std::string to_line(unsigned node, unsigned line, const std::string &text)
{
    return std::string("\x1b%") + word(line) + word(node) + static_cast<char>(32 + text.size()) + text;
}

std::string spaces(size_t n) { return std::string(n, ' '); }

struct IndexRun {
    CompileRun run;
    std::string page;  // show_bytes of the index page, "<none>" without one
    unsigned count = 0;
};

IndexRun index_of(const std::string &source, const OptionSetup &setup = uncompressed)
{
    IndexRun result;
    result.run = compile_text(source, setup);
    EXPECT_EQ(result.run.ok, 1) << source << result.run.messages;
    CompiledDoc doc(result.run.output);
    if (!doc.doc)
        return result;
    result.count = doc.doc->count;
    result.page = doc.doc->index_page < doc.doc->count ? show_bytes(doc.node(doc.doc->index_page))
                                                      : "<none>";
    return result;
}

}  // namespace

TEST(CompileIndexPage, NamesAreGroupedAndSorted)
{
    // Main 0, zebra 1, apple 2, Äpfel 3, 1st 4, _x 5, Index 6. Longest name 5: columns of 9.
    IndexRun index = index_of("@node Main\n@node zebra\n@node apple\n@node \xc3\x84pfel\n@node 1st\n@node _x\n");
    const std::string expected = " A  " + to_page(2) + spaces(4) + "  " + to_page(3) + spaces(4) + "|" +
                                 "|" + " M  " + to_page(0) + spaces(5) + "|" +
                                 "|" + " Z  " + to_page(1) + spaces(4) + "|" +
                                 "|" + " *  " + to_page(4) + spaces(6) + "  " + to_page(5) + spaces(7) + "|";
    EXPECT_EQ(index.page, show_bytes(expected));
}

TEST(CompileIndexPage, RowsHoldAsManyColumnsAsTheWidthAllows)
{
    // @indexoff keeps Main off the page. Five names of 10 characters: columns of 14, and
    // (75 + 2) / (14 + 2) = 4 of them in a row; a group's later rows start with a blank.
    std::string source = "@indexoff\n@node Main\n@indexon\n";
    for (int i = 1; i <= 5; ++i)
        source += "@node aaaaaaaaa" + std::to_string(i) + "\n";
    IndexRun index = index_of(source);
    std::string expected = " A";
    for (unsigned i = 1; i <= 4; ++i)
        expected += "  " + to_page(i) + (i < 4 ? spaces(4) : "");
    expected += "|";
    expected += "    " + to_page(5) + spaces(4) + "|";
    EXPECT_EQ(index.page, show_bytes(expected));

    // -j 30 widens the columns: (75 + 2) / (30 + 2) = 2 in a row.
    index = index_of("@indexoff\n@node Main\n@indexon\n@node ab\n@node ac\n@node ad\n",
                     [](CompilerOptions *opts) {
                         opts->compression = 0;
                         opts->index_width = 30;
                     });
    expected = " A  " + to_page(1) + spaces(28) + "  " + to_page(2) + "|" + "    " + to_page(3) +
               spaces(28) + "|";
    EXPECT_EQ(index.page, show_bytes(expected));

    // A line narrower than one column holds one.
    index = index_of("@width 20\n@indexoff\n@node Main\n@indexon\n@node " + std::string(20, 'b') +
                     "\n@node bc\n");
    expected = " B  " + to_page(1) + "|" + "    " + to_page(2) + "|";
    EXPECT_EQ(index.page, show_bytes(expected));
}

TEST(CompileIndexPage, LinksLeadToTheNameAndItsLine)
{
    // Other is page 1. A label at line 5 leads to line index 4; an alias at line 1 to the
    // page; an alias that is the page's own name shows that name.
    IndexRun index = index_of("@indexoff\n@node Main\n@node Other\n@symbol ai Al\n@symbol ai Other\n"
                              "1\n2\n@index idx\n3\n4\n@symbol i lab\n5\n@alabel hidden\n");
    // Node Other is not listed itself (@indexoff), its alias of the same name is. Longest
    // name 5: columns of 9.
    const std::string expected = " A  " + to_page(1, "Al") + spaces(7) + "|" +
                                 "|" + " I  " + to_line(1, 2, "idx") + spaces(6) + "|" +
                                 "|" + " L  " + to_line(1, 4, "lab") + spaces(6) + "|" +
                                 "|" + " O  " + to_page(1) + spaces(4) + "|";
    EXPECT_EQ(index.page, show_bytes(expected));
    // Index-only names are referenced by the page.
    EXPECT_FALSE(has_message(index.run.messages, "not referenced: idx")) << index.run.messages;
}

TEST(CompileIndexPage, AnEmptyIndexPageIsWrittenEmpty)
{
    IndexRun index = index_of("@indexoff\n@node Main\n");
    EXPECT_EQ(index.count, 3u);
    EXPECT_EQ(index.page, "");
    EXPECT_TRUE(has_message(index.run.messages, "warning: " + index.run.source + ":3: empty index page\n"))
        << index.run.messages;
}

TEST(CompileIndexPage, ThePageIsMadeOnlyWhenTheCompileAsksForIt)
{
    struct Case {
        std::string source;
        bool with_index_option;
        unsigned count;         // entries of the file
        std::string page;       // the index page, "<none>" without one
    };
    const std::vector<Case> cases = {
        {"@node Main\n", true, 3, " M  " + show_bytes(to_page(0)) + spaces(4) + "|"},
        {"@node Main\n", false, 2, "<none>"},
        // The source's own Index page turns the automatic one off, also when the source
        // asks for one.
        {"@node Main\n@node Index\nmy own\n", true, 3, "my own|"},
        {"@options +i\n@node Main\n@node Index\nmy own\n", false, 3, "my own|"},
        // An alias names the index page too (the file itself keeps no alias, so a reader finds
        // no page of that name).
        {"@node Main\nmain\n@alias Index\n", true, 2, "<none>"},
        {"@options -i\n@node Main\n", true, 2, "<none>"},
        {"@options +i\n@node Main\n", false, 3, " M  " + show_bytes(to_page(0)) + spaces(4) + "|"},
    };
    for (const Case &c : cases) {
        IndexRun index = index_of(c.source, [&](CompilerOptions *opts) {
            opts->compression = 0;
            opts->index = c.with_index_option ? 1 : 0;
        });
        EXPECT_EQ(index.count, c.count) << c.source;
        EXPECT_EQ(index.page, c.page) << c.source;
        EXPECT_FALSE(has_message(index.run.messages, "empty index page")) << c.source;
    }
}

TEST(CompileIndexPage, PagesLinkToTheIndexPage)
{
    CompileRun run = compile_text("@node Main\n@{see link Index}\n", uncompressed);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    EXPECT_EQ(doc.name(1), "Index");
    EXPECT_EQ(show_bytes(doc.node(0)), show_bytes(to_page(1, "see") + "|"));
}

TEST(CompileIndexPage, ALongNameIsCutToWhatItsLengthByteHolds)
{
    // One column (the name is wider than the line); the link text keeps 223 bytes.
    IndexRun index = index_of("@indexoff\n@node Main\n@node Other\n1\n@symbol i " + std::string(300, 'x') + "\n");
    EXPECT_EQ(index.page, show_bytes(" X  " + to_line(1, 1, std::string(223, 'x')) + "|"));
}
