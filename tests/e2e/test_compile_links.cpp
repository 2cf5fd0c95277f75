// Link escapes of every kind, as the compiler writes them and the reader loads them.
#include <gtest/gtest.h>

#include "../compiler/compile_fixture.h"
#include "document/qdx_format.h"

namespace {

// Page bytes are checked literally and link targets by entry number, so compression and the
// automatic index page are both off.
void plain(CompilerOptions *opts)
{
    opts->compression = 0;
    opts->index = 0;
}

struct LinkCase {
    std::string source;
    std::string expected;   // show_bytes of page 0
    // When empty, nothing is checked about warnings; it does not demand a silent compile.
    std::string warning;    // a warning the compile must give, or ""
};

}  // namespace

TEST(CompileLinks, EveryLinkKind)
{
    // Completes the line with the link, then adds a second page, entry 1, with ten text lines and
    // a label ahead of the fourth.
    const std::string other = "\n@node Other\n1\n2\n3\n@label lab\n4\n5\n6\n7\n8\n9\n10\n@endnode\n";
    const std::vector<LinkCase> cases = {
        {"@node Main\n@{text link Other}" + other, "<ESC>$<2><1>$text|", ""},
        {"@node Main\n@{text alink Other}" + other, "<ESC>&<2><1>$text|", ""},
        {"@node Main\n@{\"\" link Other}" + other, "<ESC>$<2><1> |", ""},
        // A line: the 0-based line word comes first (line 10 gives 9).
        {"@node Main\n@{t link Other 10}" + other, "<ESC>%<10><1><2><1>!t|", ""},
        {"@node Main\n@{t alink Other 10}" + other, "<ESC>'<10><1><2><1>!t|", ""},
        // A label names its line (the label stands before text line 4).
        {"@node Main\n@{t link Other lab}" + other, "<ESC>%<4><1><2><1>!t|", ""},
        // A label that exists only as an alias elsewhere takes the alias's line.
        {"@node Main\n@{t link Other al}" + other + "@node Third\nx\n@alias al\n",
         "<ESC>%<2><1><2><1>!t|", ""},
        {"@node Main\n@{t link Other 50}" + other, "<ESC>%2<1><2><1>!t|",
         "line number 50 exceeds page size 11 in Other"},
        // To the page itself: plain text without a line, a link with one.
        {"@node Main\n@{self link Main}\n", "self|", "link to current node"},
        {"@node Main\n@{self link Main 1}\n", "<ESC>%<1><1><1><1>$self|", ""},
        // Pop-ups, aliases and the document's other entries.
        {"@node Main\n@{p link Pop}\n@pnode Pop\n", "<ESC>$<2><1>!p|", ""},
        {"@node Main\n@{p link Alias}\n@node Other\n@alias Alias\n", "<ESC>$<2><1>!p|", ""},
        {"@node Main\n@{s system \"ls -l\"} @{r rx cmd} @{r rxs script.rexx} @{q quit} @{c close}\n",
         "<ESC>$<2><1>!s <ESC>$<3><1>!r <ESC>$<4><1>!r <ESC>$<5><1>!q <ESC>$<6><1>!c|", ""},
        {"@node Main\n@{\"\" system ls}\n", "<ESC>$<2><1> |", ""},
        // External targets.
        {"@node Main\n@{e link other.qdx/Intro}\n", "<ESC>$<2><1>!e|", ""},
        {"@node Main\n@{e link other.qdx/Intro 12}\n", "<ESC>$<2><1>!e|", ""},
        {"@node Main\n@{e link OTHER/Intro}\n", "<ESC>$<2><1>!e|",
         "use lowercase filenames for external references"},
        {"@node Main\n@{e link other.qdx}\n", "<ESC>$<2><1>!e|",
         "missing /nodename for external reference"},
        {"@node Main\n@{e link other.qdx\\Intro}\n", "<ESC>$<2><1>!e|",
         "Using backward slashes in external references is deprecated"},
        // A resource link whose define is missing is written as its text.
        {"@node Main\n@{r link tool.rsc/TREE1}\n", "r|", "Define TREE1 not found. Resource-Link ignored"},
        // Link words are compared ignoring case.
        {"@node Main\n@{t LINK Other}" + other, "<ESC>$<2><1>!t|", ""},
    };
    for (const LinkCase &c : cases) {
        CompileRun run = compile_text(c.source, plain);
        ASSERT_EQ(run.ok, 1) << c.source << "\n" << run.messages;
        CompiledDoc doc(run.output);
        ASSERT_NE(doc.doc, nullptr);
        EXPECT_EQ(show_bytes(doc.node(0)), c.expected) << c.source;
        if (!c.warning.empty()) {
            EXPECT_TRUE(has_message(run.messages, "warning: " + run.source + ":2: " + c.warning))
                << c.source << "\n" << run.messages;
        }
    }
}

TEST(CompileLinks, BackslashTargetIsStoredWithSlash)
{
    CompileRun run = compile_text("@node Main\n@{e link other.qdx\\Intro}\n", plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    // The target is an entry of its own behind Main, and its name is what the reader sees, so the
    // slash has to be corrected here and not just in the link.
    EXPECT_EQ(doc.name(1), "other.qdx/Intro");
    EXPECT_EQ(doc.kind(1), QDX_ENTRY_EXTERNAL);
}

TEST(CompileLinks, LinkTextsAreCutTo223Bytes)
{
    CompileRun run = compile_text("@node Main\n@{\"" + std::string(300, 'x') + "\" link Other}\n@node Other\n",
                                  plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    EXPECT_TRUE(has_message(run.messages, "warning: " + run.source + ":2: text longer than 223 chars, truncated"));
    CompiledDoc doc(run.output);
    std::string data = doc.node(0);
    // Five bytes come before the text (ESC, kind, two for the page, length) and one zero byte ends
    // the line. The size is asserted first because the next check indexes into the data.
    ASSERT_EQ(data.size(), 5u + 223 + 1);
    // 32 + 223 is 255, the largest value a byte holds, which is where the limit comes from. The
    // cast is needed because char may be signed.
    EXPECT_EQ(static_cast<unsigned char>(data[4]), 32 + 223);

    // In a UTF-8 document the length byte counts bytes, and no character is split.
    std::string accents;
    // 112 characters of two bytes each make 224 bytes, one over the limit. Cutting at 223 would
    // split the last character, so 111 characters or 222 bytes remain.
    for (int i = 0; i < 112; ++i)
        accents += "\xc3\xa9";
    run = compile_text("@node Main\n@{\"" + accents + "\" link Other}\n@node Other\n", plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc utf8(run.output);
    data = utf8.node(0);
    EXPECT_EQ(static_cast<unsigned char>(data[4]), 32 + 222);
    EXPECT_EQ(data.substr(5), accents.substr(0, 222) + std::string(1, '\0'));
}

TEST(CompileLinks, CrossReferencesCarryTheirTexts)
{
    CompileRun run = compile_text("@node Main\n@xref Other \" The other \"\n@xref Other Other\n"
                                  "@xref far.qdx/X\n@xref \"" + std::string(250, 'y') + "\"\n@node Other\n",
                                  plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    // The byte after the 0 is the length of the whole escape, six bytes more than the text with
    // its leading blank: " The other" has 10, giving 16. Blanks around a quoted title are reduced
    // to that single one, and a reference without a title shows its target's name.
    EXPECT_EQ(show_bytes(doc.node(0)),
              "<ESC>0<16><2><1> The other|<ESC>0<12><2><1> Other|<ESC>0<16><3><1> far.qdx/X|"
              "<ESC>0<246><4><1> " + std::string(239, 'y') + "|");
    EXPECT_EQ(doc.name(2), "far.qdx/X");
    // The 250 characters are cut to 239: with the blank and the six other bytes that makes the 246
    // seen above. The target is not a page of the source, yet it still gets an entry.
    EXPECT_EQ(doc.name(3), std::string(239, 'y'));
}

TEST(CompileLinks, TooManyCrossReferencesAreWarnedAbout)
{
    std::string source = "@node Main\n";
    for (int i = 0; i < 13; ++i)
        source += "@xref Main\n";
    CompileRun run = compile_text(source, plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    EXPECT_TRUE(has_message(run.messages, "warning: " + run.source +
                                              ":14: Brevand may not be able to display more than 12 @xref items"))
        << run.messages;
    EXPECT_FALSE(has_message(run.messages, ":13: Brevand may not")) << run.messages;
}

TEST(CompileLinks, UsesImportsThePagesOfAnotherHypertext)
{
    std::string dir = test_temp_dir();
    CompileRun first = compile_text("@node Intro\n@node \"Second page\"\n", plain, {}, "other.bvd", dir);
    ASSERT_EQ(first.ok, 1) << first.messages;
    // The capital letter is deliberate: the names imported below must come out in lower case
    // although the file itself does not.
    ASSERT_EQ(rename(first.output.c_str(), (dir + "/Other.qdx").c_str()), 0);
    CompileRun run = compile_text("@uses Other.qdx\n@node Main\nSee Intro and Second page.\n", plain, {},
                                  "doc.bvd", dir);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    // Only the names that the text refers to are kept; the module name is in lower case.
    ASSERT_EQ(doc.doc->count, 4);
    EXPECT_EQ(doc.name(1), "other.qdx/Intro");
    EXPECT_EQ(doc.name(2), "other.qdx/Second page");
    // Page names in running text become links without any markup. The % after the first page word
    // is the length of "Intro" (32 + 5), and the + that of "Second page" (32 + 11).
    EXPECT_EQ(show_bytes(doc.node(0)), "See <ESC>$<2><1>%Intro and <ESC>$<3><1>+Second page.|");

    run = compile_text("@uses missing.qdx\n@node Main\n", plain, {}, "doc.bvd", dir);
    EXPECT_TRUE(has_message(run.messages, "warning: " + run.source + ":1: can't open missing.qdx. Command ignored"))
        << run.messages;
    write_file(dir + "/junk.qdx", "not a hypertext");
    run = compile_text("@node Main\n", [&](CompilerOptions *opts) {
        plain(opts);
        // A file added through the options has no source line, so its warning is placed at
        // <command-line> instead.
        options_add_uses(&opts->uses, (dir + "/junk.qdx").c_str());
    }, {}, "doc.bvd", dir);
    EXPECT_TRUE(has_message(run.messages, "warning: <command-line>: " + dir +
                                              "/junk.qdx is no hypertext- or reference-file. Command ignored"))
        << run.messages;
}

TEST(CompileLinks, LineWordsAreBase255)
{
    // Lines 1, 255, 256 and 65000 give the words 0, 254, 255 and 64999; page 0 is the word 0.
    CompileRun run = compile_text("@node Main\n@{a link Main 1}@{b link Main 255}@{c link Main 256}"
                                  "@{d link Main 65000}\n",
                                  plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    // The line word comes before the page word. 64999 is 254 * 255 + 229, which gives <230><255>,
    // and 255 carries into the second digit as <1><2>. The page has a single text line, yet the
    // numbers are kept as given.
    EXPECT_EQ(show_bytes(doc.node(0)), "<ESC>%<1><1><1><1>!a<ESC>%<255><1><1><1>!b"
                                       "<ESC>%<1><2><1><1>!c<ESC>%<230><255><1><1>!d|");
}

TEST(CompileLinks, TitlesKeepTheirEscapes)
{
    // The literal is split because B is a hexadecimal digit and would otherwise become part of the
    // \x escape.
    CompileRun run = compile_text("@node Main \"A\x1b" "B\"\n", plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    // An ESC that belongs to the title is doubled in the page, so it cannot be taken for the start
    // of a command.
    EXPECT_EQ(show_bytes(doc.node(0)), "<ESC>#A<ESC><ESC>B|");
}

TEST(CompileLinks, UsesImportsTheNamesOfAReferenceIndex)
{
    // One module "Other" with a page, an alias and a label at line 5 (stored as 4).
    auto entry = [](int type, const std::string &text, const std::string &extra = "") {
        // The second byte is the length of the whole entry: type, length and the closing zero make
        // the 3, so "Lab" with its two extra bytes gives 8.
        return std::string(1, static_cast<char>(type)) +
               static_cast<char>(text.size() + 3 + extra.size()) + text + '\0' + extra;
    };
    // The explicit length 2 is needed because the label's line starts with a zero byte, which
    // would otherwise end the string.
    std::string entries = entry(30, "UTF-8") + entry(5, "5") + entry(0, "Other") +
                          entry(1, "Intro") + entry(2, "Opening") + entry(3, "Lab", std::string("\0\x04", 2));
    // The two header numbers are stored with the high byte first; each cast keeps just the low
    // eight bits of the shifted value.
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The header gives the size of the entries in bytes and then their number, so adding an entry
    // above also means changing the 6.
    std::string ref = "HREF" + be32(static_cast<uint32_t>(entries.size())) + be32(6) + entries +
                      std::string(8, '\0');
    CompileRun run = compile_text("@uses other.ref\n@node Main\nIntro, Opening and Lab.\n", plain,
                                  {{"other.ref", ref}});
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    ASSERT_EQ(doc.doc->count, 5);
    // The part before the slash is built from the module name "Other" in the index: lower case,
    // with .qdx added.
    EXPECT_EQ(doc.name(1), "other.qdx/Intro");
    EXPECT_EQ(doc.name(2), "other.qdx/Opening");
    EXPECT_EQ(doc.name(3), "other.qdx/Lab");
    // The alias gets an entry of its own rather than leading to Intro. The ' before "Opening" is
    // its length, 32 + 7, and not a link kind; only the label's link carries a line word.
    EXPECT_EQ(show_bytes(doc.node(0)),
              "<ESC>$<2><1>%Intro, <ESC>$<3><1>'Opening and <ESC>%<6><1><4><1>#Lab.|");
}
