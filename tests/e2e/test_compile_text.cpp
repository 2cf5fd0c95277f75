// Node text as the compiler encodes it: markup, attributes, tabs, variables and automatic
// references, read back page by page.
#include <gtest/gtest.h>

#include "../compiler/compile_fixture.h"

namespace {

void plain(CompilerOptions *opts)
{
    opts->compression = 0;
    opts->index = 0;
}

struct TextCase {
    std::string source;    // the whole source; the page checked is entry `page`
    unsigned page;
    std::string expected;  // show_bytes of its data
};

void check_cases(const std::vector<TextCase> &cases, const OptionSetup &setup = plain)
{
    for (const TextCase &c : cases) {
        CompileRun run = compile_text(c.source, setup);
        ASSERT_EQ(run.ok, 1) << c.source << "\n" << run.messages;
        CompiledDoc doc(run.output);
        ASSERT_NE(doc.doc, nullptr) << c.source;
        EXPECT_EQ(show_bytes(doc.node(c.page)), c.expected) << c.source;
    }
}

}  // namespace

TEST(CompileText, MarkupOfTextLines)
{
    check_cases({
        {"@node Main\n@@node\n", 0, "@node|"},
        {"@node Main\na@b @ c\n", 0, "a@b @ c|"},
        {"@node Main\nabc   \t \r\n", 0, "abc|"},
        {"@node Main\n \n", 0, " |"},
        {"@node Main\na\x1b" "b\n", 0, "a<ESC><ESC>b|"},
        {"@node Main\n## a comment\nx\n", 0, "x|"},
        {"@node Main\n# one hash is text\n", 0, "# one hash is text|"},
        {"@node Main\n@{\"x @{y}\" ignore}z\n", 0, "x @{y}z|"},
        {"@node Main\none\n\ntwo\n", 0, "one||two|"},
    });
}

// The text of a line ends at a NUL byte; the compile says so once, at that line.
TEST(CompileText, ANulByteEndsTheLineWithAWarning)
{
    const char source[] = "@node Main\nbefore\0after\nnext\n@endnode\n";
    CompileRun run = compile_text(std::string(source, sizeof source - 1), plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    EXPECT_EQ(run.messages.find("NUL byte"), run.messages.rfind("NUL byte")) << run.messages;
    EXPECT_TRUE(has_message(run.messages, "warning: " + run.source +
                                              ":2: NUL byte in the line: the rest of it is ignored\n"))
        << run.messages;
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    EXPECT_EQ(show_bytes(doc.node(0)), "before|next|");
}

TEST(CompileText, TabsExpandToTheNodesTabSize)
{
    check_cases({
        {"@node Main\nabc\tx\n", 0, "abc     x|"},
        {"@node Main\n12345678\tx\n", 0, "12345678        x|"},
        {"@node Main\n\t\tx\n", 0, "                x|"},
        {"@tab 4\n@node Main\na\tb\n@node Next\nab\tc\n", 1, "ab  c|"},
        {"@node Main\n@tabsize 2\na\tb\n@node Next\na\tb\n", 1, "a       b|"},
        // A link counts as the width of what it shows.
        {"@node Main\n@{ab link Next}\tx\n@node Next\n", 0, "<ESC>$<2><1>\"ab      x|"},
    });
}

TEST(CompileText, AttributeLetters)
{
    check_cases({
        {"@node Main\n@{B}word@{b}\n", 0, "<ESC>eword<ESC>d|"},
        {"@node Main\n@{BI}x@{0}y\n", 0, "<ESC>ix<ESC>dy|"},
        {"@node Main\n@{BGIUOS}x@{0}\n", 0, "<ESC><163>x<ESC>d|"},
        {"@node Main\n@{B}x@{Ub}y@{u}\n", 0, "<ESC>ex<ESC>ly<ESC>d|"},
        {"@node Main\n@{B}x@{B}y@{b}\n", 0, "<ESC>exy<ESC>d|"},
        {"@node Main\n@{\"\"}x\n", 0, "x|"},
        // Attributes left on end with the page; the next one starts without them.
        {"@node Main\n@{B}x\n@node Next\ny\n", 1, "y|"},
    });
}

TEST(CompileText, AttributeWarnings)
{
    struct Case {
        const char *line;
        const char *warning;
    };
    for (const Case &c : std::vector<Case>{
             {"@{B}x@{B}", "already active: B"},
             {"@{b}", "not active: B"},
             {"@{0}", "not active: 0"},
             {"@{x}", "illegal textattribute x"},
             {"@{B}x", "textattribute still active: B"},
         }) {
        CompileRun run = compile_text(std::string("@node Main\n") + c.line + "\n", plain);
        EXPECT_EQ(run.ok, 1) << c.line << run.messages;
        std::string expected = "warning: " + run.source + ":2: " + c.warning + "\n";
        if (std::string(c.warning).find("still active") != std::string::npos)
            expected = "warning: " + run.source + ":3: " + c.warning + "\n";
        EXPECT_TRUE(has_message(run.messages, expected)) << c.line << "\n" << run.messages;
    }
    // Warnings compare with the attributes before the command: BB warns nothing.
    CompileRun run = compile_text("@node Main\n@{BB}x@{b}\n", plain);
    EXPECT_FALSE(has_message(run.messages, "already active")) << run.messages;
}

TEST(CompileText, VariablesAreInsertedAndNotScannedAgain)
{
    // The name ends at a blank; the markup behind the reference is read as usual.
    CompileRun run = compile_text("@node Main\n[@:__DATE__ @@]\n", plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    std::string data = doc.node(0);
    ASSERT_EQ(data.size(), 15u) << show_bytes(data);
    EXPECT_EQ(data[0], '[');
    EXPECT_EQ(data[3], '/');
    EXPECT_EQ(data[6], '/');
    EXPECT_EQ(data.substr(11), std::string(" @]", 4));

    run = compile_text("@node Main\nx @:nothing y\n", plain);
    EXPECT_EQ(run.ok, 0);
    EXPECT_TRUE(has_message(run.messages, "error: " + run.source + ":2: undefined variable nothing"))
        << run.messages;
}

TEST(CompileText, AutomaticReferencesBetweenDelimiters)
{
    check_cases({
        // A space before the name and a comma after it; Trees and xTree are no references.
        {"@node Tree\n@node B\na Tree, b Trees xTree (Tree)\n", 1,
         "a <ESC>$<1><1> , b Trees xTree (<ESC>$<1><1> )|"},
        // Never to the page being compiled.
        {"@node Tree\nTree here\n", 0, "Tree here|"},
        // The longest keyword that starts leftmost wins.
        {"@node Tree\n@node \"Tree view\"\n@node C\na Tree view\n", 2, "a <ESC>$<2><1> |"},
        // Matching is byte-exact.
        {"@node Tree\n@node C\ntree TREE\n", 1, "tree TREE|"},
        // Switched off by @noref, @autorefoff and by the option.
        {"@node Tree\n@noref\n@node C\nTree\n", 1, "Tree|"},
        {"@node Tree\n@node C\n@autorefoff\nTree\n@autorefon\nTree\n", 1, "Tree|<ESC>$<1><1> |"},
        // Aliases and labels with their lines.
        {"@node A\n@alias Alpha\nx\n@alabel Beta\n@node C\nAlpha Beta\n", 1,
         "<ESC>$<1><1>%Alpha <ESC>%<2><1><1><1>$Beta|"},
        {"@node A\nx\ny\n@symbol ai Gamma\n@node C\nGamma\n", 1, "<ESC>%<3><1><1><1>%Gamma|"},
        // A plain label is no keyword.
        {"@node A\nx\n@label Delta\n@node C\nDelta @{d link A Delta}\n", 1,
         "Delta <ESC>%<2><1><1><1>!d|"},
        // Extern names link to their external entry; a line is written as given.
        {"@node A\n@extern Far other.qdx/Far\n@extern Near other.qdx/Near 5\nFar Near\n", 0,
         "<ESC>$<2><1>#Far <ESC>%<6><1><3><1>$Near|"},
    });
    CompileRun run = compile_text("@node Tree\n@node C\nTree\n", [](CompilerOptions *opts) {
        plain(opts);
        opts->autoref = 0;
    });
    CompiledDoc doc(run.output);
    EXPECT_EQ(show_bytes(doc.node(1)), "Tree|");
}

TEST(CompileText, RewrittenTextIsOneRunForAutomaticReferences)
{
    // What "@@", a variable or an AmigaGuide backslash leaves is searched together with the
    // text around it, as if the line had been written so.
    check_cases({
        {"@node a@b\n@node C\nx a@@b y\n", 1, "x <ESC>$<1><1>  y|"},
        {"@define v ee\n@node Tree\n@node C\nTr@:v here\n", 1, "<ESC>$<1><1>  here|"},
        {"@define e \"\"\n@node Tree\n@node C\n@:e Tree@:e\ty\n", 1, " <ESC>$<1><1>    y|"},
        {"@define v Tree\n@node Tree\n@node C\n@@@:v @@\t@:v\n", 1, "@<ESC>$<1><1>  @ <ESC>$<1><1> |"},
    });
    CompileRun run = compile_text("@node a@b\n@node C\nx a\\@b \\\\@{b}a\\@b\n", plain, {}, "doc.guide");
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    EXPECT_EQ(show_bytes(doc.node(1)), "x <ESC>$<1><1>  \\<ESC>e<ESC>$<1><1> |");
}

TEST(CompileText, CaseInsensitiveFirstLetterMakesAnAlias)
{
    CompileRun run = compile_text("@node Tree\n@node tree2\n@node C\ntree tree2\n", [](CompilerOptions *opts) {
        plain(opts);
        opts->caseinsensitive_first = 1;
    });
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    EXPECT_EQ(show_bytes(doc.node(2)), "<ESC>$<1><1>$tree <ESC>$<2><1> |");
}

TEST(CompileText, AmigaGuideSources)
{
    CompileRun run = compile_text("@database x\n@master y\n@node Main\n@{b}x@{ub} \\@{b} \\\\ @{fg shine}\n",
                                  plain, {}, "doc.guide");
    ASSERT_EQ(run.ok, 1) << run.messages;
    EXPECT_TRUE(has_message(run.messages, "warning: " + run.source + ":2: @master not implemented"))
        << run.messages;
    EXPECT_TRUE(has_message(run.messages, "@{fg} not implemented")) << run.messages;
    CompiledDoc doc(run.output);
    EXPECT_EQ(show_bytes(doc.node(0)), "<ESC>ex<ESC>d @{b} \\ |");

    run = compile_text("@master y\n@node Main\n", plain);
    EXPECT_TRUE(has_message(run.messages, "@master ignored for AmigaGuide compatibility")) << run.messages;
}

TEST(CompileText, IncludedFilesShareThePages)
{
    CompileRun run = compile_text("@node Main\nbefore\n@include sub/part.bvd\n@node After\n", plain,
                                  {{"sub/part.bvd", "inside\n@node Part\npart text\n"}});
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    EXPECT_EQ(show_bytes(doc.node(0)), "before|inside|");
    EXPECT_EQ(show_bytes(doc.node(1)), "part text|");
    // The page of the included file ends with it.
    EXPECT_TRUE(has_message(run.messages, "warning: " + run.dir + "/sub/part.bvd:4: missing @endnode"))
        << run.messages;
}
