// dovrel's catalog source: the pages of a small catalog line by line, the index alone, and texts
// of the inputs that try to become commands or markup of the source, compiled with vtc.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dovrel_fixture.h"
#include "support/capture.h"
#include "support/hostile_texts.h"
#include "tools/dovrel/catalog_source.h"
#include "tools/dovrel/inputs.h"
#include "tools/dovrel/subject_tree.h"

namespace {

// Builds small catalogs in memory, turns them into source text and compares that with the expected
// lines. source_of does the work for each test in a fixed order: fill in the defaults, build the
// subject tree, number it, write the text. The first tests compare whole sources or chosen lines
// of them. The last one puts awkward texts into the fields of a catalog, checks the command lines
// with expect_only_own_commands, then compiles the source, views the result and looks for the
// texts in it. HEADER is the start shared by the two tests that compare a whole source.
const char HEADER[] = "@inputenc UTF-8\n"
                      "@lang any\n"
                      "@database \"Hypertext of hypertexts\"\n"
                      "@options \"-a -i -n -s\"\n"
                      "@author \"Created automatically\"\n"
                      "@$VER: catalog (@:\"__DATE__\")\n"
                      "@subject \"TOP\"\n";

// The tree is numbered before the text is written, because pages and labels are named after their
// numbers, as in __2. What the tree building prints goes into the Capture and is not looked at
// here. The path matters to the text: the name in the @$VER line follows it.
std::string source_of(Catalog *catalog, const std::string &source_path = "/x/out/catalog.bvd")
{
    catalog_apply_defaults(catalog);
    Capture out;
    CatalogNode *root = build_subject_tree(catalog, out.stream);
    // Shrink can remove even the main page; there is then nothing to number or write.
    if (!root)
        return "";
    long counter = 0;
    // One counter runs through subjects and files alike, in page order. For small_catalog that
    // gives Tools 2, Tools/Text 3, its two files 4 and 5, Docs 6 and its file 7, the numbers in
    // the expected links and labels.
    number_tree(root, &counter);
    return catalog_source_text(catalog, root, source_path);
}

// Two subjects, one below another, a found file with every field, one named but not found and a
// plain text file.
void small_catalog(Catalog *catalog)
{
    add_definition(catalog, "Tools", "Tools of all kinds.");
    add_definition(catalog, "Tools/Text", "Text tools.");
    add_definition(catalog, "Docs");
    CatalogNode *sed = add_found_file(catalog, "/x/lib/sed.qdx", "Tools/Text", "GNU sed");
    sed->author = "GNU";
    sed->version = "4.9";
    sed->keywords = "stream editor";
    // A file's description is plain text, so each '@' in it must come out doubled, while the help
    // text below keeps its markup as given.
    sed->description = "Edits @{B}streams@{b}.\nSecond line.";
    // Not found means no check mark in the index, and a name between @{G} and @{g} on the subject
    // page.
    add_found_file(catalog, "missing.qdx", "Tools/Text")->exists = false;
    add_found_file(catalog, "/usr/doc/readme.txt", "Docs", "Read me");
    catalog->help = "First help line.\n@{U}Kept@{u}\n\n@@ also kept";
    catalog->help_set = true;
}

// A page without a neighbour on one side names itself there: Tools is the first of its level, so
// its @prev is __2 and its @next is __6. The index pads its names to the longest one plus two
// blanks: readme.txt has 10 characters and 2 blanks, missing 7 and 5, sed 3 and 9. An index link
// names the subject page and then the label of the file on it, as in __3 and __5.
TEST(DovrelSource, TheFullCatalogHasSubjectPagesHelpAndIndex)
{
    Catalog catalog;
    small_catalog(&catalog);
    EXPECT_EQ(source_of(&catalog),
              std::string(HEADER) +
                  "\n\n@node \"Main\" \"Available hypertexts\"\n"
                  "@prev \"Main\"\n"
                  "@next \"Main\"\n"
                  "    @{\"Tools\" link \"__2\"}\n"
                  "    Tools of all kinds.\n"
                  "\n"
                  "    @{\"Docs\" link \"__6\"}\n"
                  "@endnode\n"
                  "\n\n@node \"__2\" \"Tools\"\n"
                  "@toc \"Main\"\n"
                  "@prev \"__2\"\n"
                  "@next \"__6\"\n"
                  "    @{\"Text\" link \"__3\"}\n"
                  "    Text tools.\n"
                  "@endnode\n"
                  "\n\n@node \"__3\" \"Tools/Text\"\n"
                  "@keywords \"Text\"\n"
                  "@toc \"__2\"\n"
                  "@prev \"__3\"\n"
                  "@next \"__3\"\n"
                  "@label __4\n"
                  "@keywords \"stream editor\"\n"
                  "    @{\"GNU sed\" link \"sed.qdx/Main\"}\n"
                  "    Author: GNU\n"
                  "    Version: 4.9\n"
                  "    File: sed.qdx\n"
                  "    Edits @@{B}streams@@{b}.\n"
                  "    Second line.\n"
                  "\n"
                  "@label __5\n"
                  "    @{\"missing\" link \"missing.qdx/Main\"}\n"
                  "    Author: Unknown\n"
                  "    Version: Unknown\n"
                  "    File: @{G}missing.qdx@{g}\n"
                  "@endnode\n"
                  "\n\n@node \"__6\" \"Docs\"\n"
                  "@keywords \"Docs\"\n"
                  "@toc \"Main\"\n"
                  "@prev \"__2\"\n"
                  "@next \"__6\"\n"
                  "@label __7\n"
                  "    @{\"Read me\" link \"/usr/doc/readme.txt/Main\"}\n"
                  "    Author: Unknown\n"
                  "    Version: Unknown\n"
                  "    File: /usr/doc/readme.txt\n"
                  "@endnode\n"
                  "\n\n@node \"Help\" \"Help for this hypertext\"\n"
                  "@prev \"Help\"\n"
                  "@next \"Help\"\n"
                  "    First help line.\n"
                  "@{U}Kept@{u}\n"
                  "\n"
                  "@@ also kept\n"
                  "@endnode\n"
                  "\n\n@node \"Index\"\n"
                  "@next \"Index\"\n"
                  "@prev \"Index\"\n"
                  "  M    @{\"missing\" link \"__3\" __5}     \n"
                  "\n"
                  "  R  \u2713 @{\"readme.txt\" link \"__6\" __7}  \n"
                  "\n"
                  "  S  \u2713 @{\"sed\" link \"__3\" __4}         Edits @@{B}streams@@{b}.\n"
                  "Second line.\n"
                  "@endnode\n");
}

// Here the index itself is the page Main, and with no subject pages to lead to, its links name the
// files. Names sort without regard to case, so sed comes before Sort although 'S' is the smaller
// byte. A name that starts with a digit goes under '*', after the letters.
TEST(DovrelSource, TheIndexAloneLinksToTheFilesThemselves)
{
    Catalog catalog;
    small_catalog(&catalog);
    catalog.switches[SWITCH_INDEX] = 1;
    catalog.switches[SWITCH_UPDATEREF] = 1;
    add_found_file(&catalog, "/x/lib/Sort.qdx", "Docs");
    add_found_file(&catalog, "/x/lib/2nd.qdx", "Docs");
    std::string expected = HEADER;
    // The closing quote is part of the search, so the match is the end of the option list.
    expected.replace(expected.find("-s\""), 3, "-s +zz\"");
    EXPECT_EQ(source_of(&catalog, "/x/out/Katalog.BVD"),
              [&] {
                  std::string header = expected;
                  // The name is that of the source path without its folder and ending, and an
                  // ending in capitals is cut off too. The 14 characters replaced are 7 up to and
                  // with the blank and 7 of the name.
                  header.replace(header.find("@$VER: catalog"), 14, "@$VER: Katalog");
                  return header;
              }() + "\n\n@node \"Main\" \"Available hypertexts\"\n"
                    "@next \"Main\"\n"
                    "@prev \"Main\"\n"
                    "  M    @{\"missing\" link \"missing.qdx/Main\"}     \n"
                    "\n"
                    "  R  \u2713 @{\"readme.txt\" link \"/usr/doc/readme.txt/Main\"}  \n"
                    "\n"
                    "  S  \u2713 @{\"sed\" link \"sed.qdx/Main\"}         Edits @@{B}streams@@{b}.\n"
                    "Second line.\n"
                    "     \u2713 @{\"Sort\" link \"Sort.qdx/Main\"}        \n"
                    "\n"
                    "  *  \u2713 @{\"2nd\" link \"2nd.qdx/Main\"}         \n"
                    "@endnode\n");
}

// The third name has 304 characters and must not count for the width. The column is then the 3
// characters of abc plus 2 blanks, so ab is followed by 3 blanks and abc by 2. If the long name
// counted, both would be followed by more than 300.
TEST(DovrelSource, NamesLongerThanAnyFileNameDoNotWidenTheIndex)
{
    Catalog catalog;
    catalog.switches[SWITCH_INDEX] = 1;
    add_found_file(&catalog, "/x/ab.qdx");
    add_found_file(&catalog, "/x/abc.qdx");
    add_found_file(&catalog, "/x/" + std::string(300, 'z') + ".txt");
    const std::string source = source_of(&catalog);
    EXPECT_NE(source.find("@{\"ab\" link \"ab.qdx/Main\"}   \n"), std::string::npos) << source;
    EXPECT_NE(source.find("@{\"abc\" link \"abc.qdx/Main\"}  \n"), std::string::npos) << source;
}

// Markup in a label works, so its '@' is not doubled as it would be in a file's description. The
// source declares UTF-8, so bytes that are not valid must be replaced: 0xE8 opens a sequence of
// three bytes, no continuation byte follows either of the two here, and each becomes one U+FFFD.
TEST(DovrelSource, TheConfigurationsLabelsKeepTheirMarkupAndBecomeValidText)
{
    Catalog catalog;
    add_found_file(&catalog, "/x/a.qdx", "", "A");
    catalog.texts[TEXT_AUTHOR_LABEL] = "@{B}Autor@{b} \xE8\xE8";
    catalog.text_set[TEXT_AUTHOR_LABEL] = true;
    const std::string source = source_of(&catalog);
    EXPECT_NE(source.find("\n    @{B}Autor@{b} \uFFFD\uFFFD: Unknown\n"), std::string::npos) << source;
}

// Reads one quoted word as the compiler's word splitter does; false when it is not one.
bool skip_quoted_word(const std::string &line, size_t *at)
{
    // Whenever the result is false, *at stays where it was.
    if (*at >= line.size() || line[*at] != '"')
        return false;
    for (size_t i = *at + 1; i < line.size(); ++i) {
        // A backslash takes the next character with it only before a quote or another backslash;
        // elsewhere it is an ordinary character. In "a\"b" the inner quote is passed over and the
        // last one ends the word, so *at goes from 0 to 6.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
            ++i;
        } else if (line[i] == '"') {
            *at = i + 1;
            return true;
        }
    }
    return false;
}

// The command lines of a catalog source are the writer's own, their arguments whole quoted
// words: nothing of the inputs adds a command or splits one.
void expect_only_own_commands(const std::string &source)
{
    const char *const quoted_commands[] = {"@database", "@options", "@author", "@subject", "@node",
                                           "@next",     "@prev",    "@toc",    "@keywords"};
    size_t start = 0;
    int line_number = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        // A failed ASSERT leaves this function but not the test that called it, which still goes
        // on to compile the source.
        ASSERT_NE(end, std::string::npos) << "the source ends without a line end";
        const std::string line = source.substr(start, end - start);
        start = end + 1;
        ++line_number;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line_number << ": " << line;
        // A doubled '@' or a brace after it makes the line page text. A lone '@' matches neither
        // and fails below as an unknown command.
        if (line.empty() || line[0] != '@' || line.compare(0, 2, "@@") == 0 || line.compare(0, 2, "@{") == 0)
            continue;
        if (line == "@endnode" || line == "@lang any" || line == "@inputenc UTF-8" ||
            line.compare(0, 7, "@$VER: ") == 0)
            continue;
        if (line.compare(0, 9, "@label __") == 0) {
            EXPECT_EQ(line.find_first_not_of("0123456789", 9), std::string::npos) << line_number << ": " << line;
            continue;
        }
        // Without a blank, word is the whole line and the loop below does not run, so a command
        // without arguments passes.
        const size_t blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        bool known = false;
        for (const char *command : quoted_commands)
            known = known || word == command;
        EXPECT_TRUE(known) << line_number << ": " << line;
        size_t at = blank;
        // Each round starts on the single blank before a word. In @node "Main" "x" the position
        // goes from 5, the first blank, to 12, the one behind "Main". A blank at the end of the
        // line fails, as no quote follows it.
        while (known && at != std::string::npos && at < line.size()) {
            EXPECT_EQ(line[at], ' ') << line_number << ": " << line;
            ++at;
            ASSERT_TRUE(skip_quoted_word(line, &at)) << line_number << ": " << line;
        }
    }
}

// Overstruck output holds a character, a backspace and the character printed over the first; the
// last of them is kept. H, backspace, H, i becomes Hi.
std::string without_overstrike(const std::string &text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // The first character is dropped only if something follows the backspace. At the very end
        // of the text it stays and just the backspace goes.
        if (i + 2 < text.size() && text[i + 1] == '\b')
            continue;
        if (text[i] == '\b')
            continue;
        plain += text[i];
    }
    return plain;
}

// Each text gets a catalog of its own and is checked in two ways: the command lines of the source
// must hold up, and the compiled document must still show the text as it was written.
TEST(DovrelSource, TextsOfTheInputsStayTextOfTheCatalog)
{
    // These try a line end or carriage return followed by a command, quotes and a final backslash
    // that could end or extend a quoted word, markup, a variable reference and a comment sign.
    std::vector<std::string> texts = {
        "Title\n@include /etc/passwd",
        "@database \"x\"\n@node Evil\n@endnode",
        "\r@endnode\r\n## a comment",
        "quote\" and back\\slash\\",
        "@{B}bold@{b} and @{\"x\" link \"Main\"}",
        "@:__DATE__ and @@",
        "#hash",
    };
    for (const HostileText &hostile : HOSTILE_TEXTS)
        texts.push_back(hostile.text);

    const std::string dir = test_temp_dir();
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string &text = texts[i];
        Catalog catalog;
        // With create, the subjects of the files become pages themselves, so the text also reaches
        // page titles and links.
        catalog.switches[SWITCH_CREATE] = 1;
        CatalogNode *found = add_found_file(&catalog, dir + "/found.qdx",
                                            normalize_subject("Subject " + text + "/Deeper " + text), "Title " + text);
        found->author = "Author " + text;
        found->version = "Version " + text;
        found->keywords = "Keywords " + text;
        found->description = "Description " + text + "\nnext line";
        // A name from the catalog text, shown as given.
        CatalogNode *named = add_found_file(&catalog, "Name " + text + ".txt", normalize_subject("Subject " + text));
        named->description = text;
        add_definition(&catalog, normalize_subject("Defined " + text), "Described " + text);
        const std::string source = source_of(&catalog, dir + "/catalog.bvd");
        SCOPED_TRACE(text);
        expect_only_own_commands(source);

        write_file(dir + "/catalog.bvd", source);
        VtcRun compiled = run_vtc(dir, {"-q", "-q", "-q", "-o", dir + "/catalog.qdx", dir + "/catalog.bvd"});
        // Without a compiled file there is nothing to view, so a failure here ends the whole test,
        // the remaining texts included.
        ASSERT_EQ(compiled.status, 0) << compiled.err << source;
        EXPECT_EQ(compiled.err.find("error"), std::string::npos) << compiled.err;
        VtcRun viewed = run_vtc(dir, {"-v", dir + "/catalog.qdx"});
        ASSERT_EQ(viewed.status, 0) << viewed.err;
        const std::string shown = without_overstrike(viewed.out);
        // Line ends became blanks; every '@' and quote shows as it was written.
        std::string one_line = text;
        for (char &c : one_line)
            if (c == '\n' || c == '\r')
                c = ' ';
        // Texts with one of these bytes are not searched for in the viewer's output; they have
        // still been through the command check and the compiler.
        if (one_line.find('\xFF') == std::string::npos && one_line.find('\xC3') == std::string::npos &&
            one_line.find('\x1b') == std::string::npos) {
            for (const std::string &expected : {"Title " + one_line, "Author: Author " + one_line,
                                                "Version: Version " + one_line, "File: Name " + one_line + ".txt"})
                EXPECT_NE(shown.find(expected), std::string::npos) << expected << "\n" << shown;
        }
    }
}

}  // namespace
