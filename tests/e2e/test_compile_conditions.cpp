// Conditional compilation, text variables and the switches that @options sets, compiled and
// read back.
#include <gtest/gtest.h>

#include <cctype>

#include "../compiler/compile_fixture.h"

namespace {

void plain(CompilerOptions *opts)
{
    opts->compression = 0;
    opts->index = 0;
}

std::string at(const CompileRun &run, const char *kind, unsigned line, const std::string &message)
{
    return std::string(kind) + ": " + run.source + ":" + std::to_string(line) + ": " + message + "\n";
}

// Page 0 of a compile that must succeed, readably.
std::string first_page(const std::string &source,
                       const std::vector<std::pair<std::string, std::string>> &files = {})
{
    CompileRun run = compile_text(source, plain, files);
    EXPECT_EQ(run.ok, 1) << source << "\n" << run.messages;
    CompiledDoc doc(run.output);
    if (!doc.doc)
        return "<no file>";
    return show_bytes(doc.node(0));
}

// Sources and the first page each must compile to.
void expect_first_pages(const std::vector<std::pair<std::string, std::string>> &cases)
{
    for (const auto &c : cases)
        EXPECT_EQ(first_page(c.first), c.second) << c.first;
}

// A source and a message it must draw; a warning leaves the compile a success, an error not.
struct MessageCase {
    std::string source;
    const char *kind;
    unsigned line;
    std::string message;
};

void expect_messages(const std::vector<MessageCase> &cases)
{
    for (const MessageCase &c : cases) {
        CompileRun run = compile_text(c.source, plain);
        EXPECT_TRUE(has_message(run.messages, at(run, c.kind, c.line, c.message)))
            << c.source << "\n" << run.messages;
        EXPECT_EQ(run.ok, std::string(c.kind) == "warning" ? 1 : 0) << c.source << run.messages;
    }
}

}  // namespace

TEST(CompileConditions, ConditionsCompareTheirValues)
{
    // The running system is Unix: its names are true, the others false, and a comparison
    // sees "Unix" for them or "unknown".
    const std::vector<std::pair<std::string, bool>> cases = {
        {"unix", true},
        {"Linux", true},
        {"Windows", false},
        {"Atari", false},
        {"unix == Unix", true},
        {"Linux == Unix", true},
        {"Atari == Atari", false},
        {"Atari == unknown", true},
        {"Windows == Windows", false},
        {"VTC", true},
        {"vtc == VTC", true},
        {"VERSION == 6", true},
        {"VERSION != 6", false},
        {"VERSION >= 10", true},  // texts: "6" sorts after "10"
        {"VERSION <= 6", true},
        {"VERSION < 7", true},
        {"VERSION > 6", false},
        {"1", false},
        {"0", false},
        {"anything", false},
        {"anything == \"\"", true},
        {"MAINFILE == doc.bvd", true},
        {"__FILE__ == doc.bvd", true},
        {"NODE == Main", true},
        {"node", true},
    };
    for (const auto &c : cases) {
        std::string source = "@node Main\n@if " + c.first + "\nyes\n@else\nno\n@endif\n";
        EXPECT_EQ(first_page(source), c.second ? "yes|" : "no|") << c.first;
    }
}

TEST(CompileConditions, LinesAreSkippedWhileAnyConditionIsFalse)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        // A true condition inside a false one is still skipped.
        {"@node Main\n@if Windows\n@if unix\nA\n@endif\n@else\nB\n@endif\n", "B|"},
        {"@node Main\n@if unix\n@if Windows\nA\n@else\nB\n@endif\nC\n@endif\n", "B|C|"},
        // A second @else inverts again.
        {"@node Main\n@if unix\nA\n@else\nB\n@else\nC\n@endif\n", "A|C|"},
        // Skipped commands do nothing and are not checked; comments stay comments, text
        // starting with one '#' is text.
        {"@node Main\n@if Windows\n@nosuchcommand\n@node Skipped\n## comment\n#text\n@endif\n#shown\n",
         "#shown|"},
        // Outside a node there is no current node.
        {"@if NODE == <none>\n@define where outside\n@endif\n@node Main\n@:where\n", "outside|"},
        // A skipped @include is not read.
        {"@node Main\n@if Windows\n@include missing.bvd\n@endif\nx\n", "x|"},
    };
    expect_first_pages(cases);

    CompileRun run = compile_text("@node Main\n@if Windows\n@node Skipped\n@endif\n", plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    EXPECT_EQ(doc.doc->count, 2);  // Main and the end entry
}

TEST(CompileConditions, IncludedFilesHaveTheirOwnName)
{
    // The page goes on in the included file and ends with it.
    EXPECT_EQ(first_page("@node Main\n@if __FILE__ == doc.bvd\nmain\n@endif\n@include sub/part.bvd\n",
                         {{"sub/part.bvd", "@if __FILE__ == part.bvd\npart\n@endif\n"
                                           "@if MAINFILE == doc.bvd\nof doc\n@endif\n"}}),
              "main|part|of doc|");
}

TEST(CompileConditions, MistakesAreReportedAtTheirLine)
{
    expect_messages({
        {"@node Main\n@endif\n", "error", 2, "@endif without @if"},
        {"@node Main\n@else\n", "error", 2, "@else without @if"},
        {"@node Main\n@if\n", "error", 2, "missing argument"},
        {"@node Main\n@if VERSION ==\n@endif\n", "error", 2, "missing second operand"},
        {"@node Main\n@if VERSION =~ 6\n@endif\n", "error", 2, "bad operator"},
        {"@node Main\n@if VERSION == 6 7\n@endif\n", "warning", 2, "extra arguments ignored"},
        {"@node Main\n@if unix\n@else x\n@endif\n", "warning", 3, "extra arguments ignored"},
        {"@node Main\n@if unix\n@endif x\n", "warning", 3, "extra arguments ignored"},
        // The end of the file (behind its last line) reports the open @if.
        {"@node Main\n@if unix\nx\n", "error", 4, "missing @endif"},
    });

    CompileRun run = compile_text("@node Main\n@if unix\n@if VTC\nx\n", plain);
    EXPECT_TRUE(has_message(run.messages, "last @if: " + run.source + " line 3\n")) << run.messages;

    // An included file that leaves its @if open: reported at its end, naming its line. (It is
    // found beside the including file, under that file's folder joined with ".".)
    run = compile_text("@node Main\n@include part.bvd\n@endif\n", plain,
                       {{"part.bvd", "x\n@if unix\ny\n"}});
    EXPECT_EQ(run.ok, 0);
    const std::string part = run.dir + "/./part.bvd";
    EXPECT_TRUE(has_message(run.messages, "error: " + part + ":4: missing @endif\n")) << run.messages;
    EXPECT_TRUE(has_message(run.messages, "last @if: " + part + " line 2\n")) << run.messages;
}

TEST(CompileConditions, VariablesAreInsertedIntoText)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"@define who World\n@node Main\nHello @:who\n", "Hello World|"},
        // The name is a word: it runs up to a blank.
        {"@define who World\n@define who! Moon\n@node Main\n@:who! and @:who\n", "Moon and World|"},
        {"@node Main\n@define \"two words\" \"a b\"\n@:\"two words\"\n", "a b|"},
        // Pass 2 sees the last value everywhere, also before the definition that made it.
        {"@define v one\n@node Main\n@:v\n@define v two\n@:v\n", "two|two|"},
        // The value is text as it stands: not scanned again, so neither markup nor a reference
        // to itself does anything.
        {"@define x @:x\n@node Main\n@:x\n", "@:x|"},
        {"@define b @{B}\n@node Main\n@:b\n", "@{B}|"},
        // @define inside a false condition defines nothing.
        {"@define v kept\n@if Windows\n@define v lost\n@endif\n@node Main\n@:v\n", "kept|"},
    };
    expect_first_pages(cases);

    CompileRun run = compile_text("@node Main\n@:__DATE__\n", plain);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    // dd/mm/yyyy and the end of the line.
    const std::string date = show_bytes(doc.node(0));
    const std::string shape = "00/00/0000|";
    ASSERT_EQ(date.size(), shape.size()) << date;
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_TRUE(shape[i] == '0' ? isdigit(static_cast<unsigned char>(date[i])) != 0 : date[i] == shape[i])
            << date;
}

TEST(CompileConditions, DefineReportsItsMistakes)
{
    expect_messages({
        {"@define v one\n@define v two\n@node Main\n", "warning", 2, "redefining v"},
        {"@define __DATE__ today\n@node Main\n", "warning", 1, "redefining __DATE__"},
        {"@define v\n@node Main\n", "error", 1, "missing argument"},
        {"@define v a b\n@node Main\n", "warning", 1, "extra arguments ignored"},
        {"@define \"\" a\n@node Main\n", "error", 1, "empty symbol name"},
        {"@node Main\n@:nothing\n", "error", 2, "undefined variable nothing"},
        // The values of @if are not variables.
        {"@node Main\n@:VERSION\n", "error", 2, "undefined variable VERSION"},
    });
}

TEST(CompileConditions, OptionsOfTheSourceCountAlikeInBothPasses)
{
    // Pass 1 lays a page out and pass 2 writes it: what @options sets after a counter or tab
    // command must hold in both, or the page comes out otherwise than pass 1 measured it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"@tab 4\n@options -t2\n@node Main\na\tb\n", "a b|"},
        {"@options -t2\n@tab 4\n@node Main\na\tb\n", "a   b|"},
        {"@autorefoff\n@options +a\n@node Main\nOther\n@node Other\n", "<ESC>$<2><1> |"},
        {"@options -a\n@autorefon\n@node Main\nOther\n@node Other\n", "<ESC>$<2><1> |"},
        {"@options -a\n@node Main\nOther\n@node Other\n", "Other|"},
    };
    expect_first_pages(cases);
}
