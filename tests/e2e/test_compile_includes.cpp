// Included sources, the defines of C headers and the resource trees they name, compiled and
// read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "../compiler/compile_fixture.h"
#include "compiler/compile_vars.h"
#include "document/qdx_format.h"

namespace {

// The tests below compare whole pages byte by byte and name entries by number, so neither
// compression nor an added index page may interfere.
void plain(CompilerOptions *opts)
{
    opts->compression = 0;
    opts->index = 0;
}

// Builds a number the way pages store it: two base-255 digits, low digit first, each raised by 1
// so that no byte is zero. For example 4464 = 17 * 255 + 129 gives the bytes 130 and 18. The
// largest value that fits is 65024; above it the second byte would wrap to zero.
std::string word(unsigned n)
{
    return {static_cast<char>(n % 255 + 1), static_cast<char>(n / 255 + 1)};
}

// An object-tree escape as the page holds it.
std::string tree_entry(unsigned line, unsigned tree, unsigned object, unsigned node)
{
    return std::string("\x1b") + static_cast<char>(QDX_ESC_OBJTREE) + word(line) + word(tree) +
           word(object) + word(node);
}

}  // namespace

TEST(CompileIncludes, NestedIncludesAreFoundBesideTheirFiles)
{
    // sub/a.bvd names deeper/b.bvd beside itself; b names top.bvd, found beside the main file.
    CompileRun run = compile_text("@node Main\nmain\n@include sub/a.bvd\n@node Last\nlast\n",
                                  plain,
                                  {{"sub/a.bvd", "a\n@include deeper/b.bvd\n"},
                                   {"sub/deeper/b.bvd", "b\n@include top.bvd\n"},
                                   {"top.bvd", "top\n"}});
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    // Included lines join the page that is open at the include, so all three files add to Main
    // until the main file opens Last.
    EXPECT_EQ(show_bytes(doc.node(0)), "main|a|b|top|");
    EXPECT_EQ(show_bytes(doc.node(1)), "last|");
}

TEST(CompileIncludes, APageEndsWithTheFileThatOpenedIt)
{
    CompileRun run = compile_text("@node Main\nmain\n@include part.bvd\nafter\n@node Last\n", plain,
                                  {{"part.bvd", "@node Part\npart\n"}});
    ASSERT_EQ(run.ok, 1) << run.messages;
    // Messages give an included file's path with "/./" between directory and name, so the expected
    // text must be spelled that way too.
    const std::string part = run.dir + "/./part.bvd";
    EXPECT_TRUE(has_message(run.messages, "warning: " + part + ":3: missing @endnode\n")) << run.messages;
    // Opening Part closed Main, and the end of part.bvd closed Part, so "after" has no page to go
    // to and is dropped with a warning.
    EXPECT_TRUE(has_message(run.messages,
                            "warning: " + run.source + ":4: plain text outside node ignored\n"))
        << run.messages;
    CompiledDoc doc(run.output);
    EXPECT_EQ(show_bytes(doc.node(0)), "main|");
    EXPECT_EQ(show_bytes(doc.node(1)), "part|");
}

TEST(CompileIncludes, HeaderDefinesNameTheTree)
{
    struct Case {
        std::string header;
        int value;  // the tree number, -1: the define is not found
    };
    // Only a plain decimal, hexadecimal or octal number counts as a value: 0x1a is 26 and 010 is
    // 8, while a sign, parentheses, another name or a character constant leaves the define
    // unfound. 70000 - 65536 gives 4464. When a name is defined twice, the later value wins.
    const std::vector<Case> cases = {
        {"#define TREE1 3\n", 3},
        {"#define TREE1 70000\n", 4464},  // the low 16 bits
        {"#define TREE1 0x1a\r\n", 26},
        {"#define TREE1 010\n", 8},
        {"  #  define   TREE1   7 /* the menu */\n", 7},
        {"#define TREE1 -1\n", -1},
        {"#define TREE1 (3)\n", -1},
        {"#define TREE1 OTHER\n#define OTHER 3\n", -1},
        {"#define TREE1 'a'\n", -1},
        {"/* #define TREE1 5 */\n#define TREE1 3\n", 3},
        {"#define TREE1 4\n#define TREE1 3\n", 3},
        // A character no token starts with ends the scan: the define behind it is not read.
        {"#define A 1\n`\n#define TREE1 3\n", -1},
        // A define line without a value never takes the tokens of the next line.
        {"#ifndef DEFS_H\n#define DEFS_H\n#define TREE1 3\n#endif\n", 3},
        {"#\n#define TREE1 3\n", 3},
        {"", -1},
    };
    for (const Case &c : cases) {
        CompileRun run = compile_text("@include defs.h\n@node Main\n@tree TREE1\n5 Main\n@endtree\nx\n",
                                      plain, {{"defs.h", c.header}});
        // A define that is not found is only a warning, so the compile has to succeed in every
        // case.
        ASSERT_EQ(run.ok, 1) << c.header << run.messages;
        CompiledDoc doc(run.output);
        ASSERT_NE(doc.doc, nullptr);
        if (c.value < 0) {
            EXPECT_TRUE(has_message(run.messages, "Define TREE1 not found. Skipping whole tree."))
                << c.header << run.messages;
            // The object line inside the tree goes with it, and just the page text is left.
            EXPECT_EQ(show_bytes(doc.node(0)), "x|") << c.header;
        } else {
            // Both sides pass through show_bytes, which keeps a failure readable. The negative
            // marker was handled above, so the cast to unsigned keeps the value.
            EXPECT_EQ(show_bytes(doc.node(0)),
                      show_bytes(tree_entry(0, static_cast<unsigned>(c.value), 5, 0) + "x|"))
                << c.header;
        }
    }
}

TEST(CompileIncludes, TreeLinesNameObjectsNodesAndLines)
{
    // The object numbers come from the header as well: 0x10 is stored as 16 and 17 as it stands,
    // next to the literal 20, 21 and 22 in the tree.
    const std::string header = "#define TREE1 3\n#define OBJ_OK 0x10\n#define OBJ_HELP 17\n";
    const std::string source = "@include rsc/defs.rsh\n"
                               "@node Main\n"
                               "@tree TREE1\n"
                               "OBJ_OK Other\n"
                               "OBJ_HELP Other lab\n"
                               "20 Other 2\n"
                               "NOPE Other\n"
                               "21 Nowhere\n"
                               "22 Other 70000\n"
                               "@endtree\n"
                               "text\n"
                               "@node Other\n1\n2\n@label lab\n3\n";
    CompileRun run = compile_text(source, plain, {{"rsc/defs.rsh", header}});
    ASSERT_EQ(run.ok, 1) << run.messages;
    // An unknown object define or node name drops just its own line; the rest of the tree is still
    // written.
    EXPECT_TRUE(has_message(run.messages, "warning: " + run.source + ":7: Define NOPE not found (object ignored)\n"))
        << run.messages;
    EXPECT_TRUE(has_message(run.messages,
                            "warning: " + run.source + ":8: node-name Nowhere for tree not found (object ignored)\n"))
        << run.messages;
    EXPECT_TRUE(has_message(run.messages, "warning: " + run.source + ":9: bad line number\n"))
        << run.messages;
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    // The label stands before text line 3 of Other.
    EXPECT_EQ(show_bytes(doc.node(0)),
              show_bytes(tree_entry(0, 3, 16, 1) + tree_entry(3, 3, 17, 1) + tree_entry(2, 3, 20, 1) +
                         tree_entry(0, 3, 22, 1) + "text|"));
}

TEST(CompileIncludes, AChangedHeaderDefineIsReportedOnce)
{
    CompileRun run = compile_text("@include a.h\n@include b.h\n@node Main\n@tree T\n1 Main\n@endtree\n",
                                  plain, {{"a.h", "#define T 1\n"}, {"b.h", "\n\n#define T 2\n"}});
    ASSERT_EQ(run.ok, 1) << run.messages;
    const std::string b = run.dir + "/./b.h";
    EXPECT_TRUE(has_message(run.messages, "warning: " + b + ":3: T redefined\n")) << run.messages;
    // has_message shows only that the text is present, so a second search just behind the first
    // hit is what proves it is not repeated.
    size_t first = run.messages.find("T redefined");
    EXPECT_EQ(run.messages.find("T redefined", first + 1), std::string::npos) << run.messages;
    CompiledDoc doc(run.output);
    // The tree uses the value from b.h, the header included last.
    EXPECT_EQ(show_bytes(doc.node(0)), show_bytes(tree_entry(0, 2, 1, 0)));
}

TEST(CompileIncludes, HeadersThatCannotBeReadFailTheCompile)
{
    std::string dir = test_temp_dir();
    // A directory named like a header exists but cannot be read as a file. It has to be in place
    // before the compile, so the test makes the temporary directory itself and passes it in.
    std::filesystem::create_directories(dir + "/folder.h");
    CompileRun run = compile_text("@node Main\n@include folder.h\n", plain, {}, "doc.bvd", dir);
    EXPECT_EQ(run.ok, 0);
    // A file that was found is reported with its full path, while the missing one below keeps the
    // name as written in the source. The text stops at the colon, leaving the reason open.
    EXPECT_TRUE(has_message(run.messages, "error: " + run.source + ":2: " + dir + "/./folder.h: "))
        << run.messages;

    run = compile_text("@node Main\n@include gone.h\n", plain);
    EXPECT_EQ(run.ok, 0);
    EXPECT_TRUE(has_message(run.messages, "error: " + run.source + ":2: gone.h: ")) << run.messages;
}

TEST(CompileIncludes, AHeaderIsAnInputUnderAnyName)
{
    // The header is known by its file, however the output names it: the compile never
    // writes over it.
    std::string dir = test_temp_dir();
    // The directory must exist, or the path through sub/.. would not resolve to defs.h.
    std::filesystem::create_directories(dir + "/sub");
    write_file(dir + "/defs.h", "#define T 1\n");
    CompileRun run = compile_text("@include " + dir + "/sub/../defs.h\n@node Main\n",
                                  [&](CompilerOptions *opts) {
                                      plain(opts);
                                      // The options own this string as a malloc allocation, so the
                                      // old one is freed and the new one made with strdup.
                                      free(opts->output_file);
                                      opts->output_file = strdup((dir + "/./defs.h").c_str());
                                  },
                                  {}, "doc.bvd", dir);
    EXPECT_EQ(run.ok, 0);
    EXPECT_TRUE(has_message(run.messages, "would overwrite input file")) << run.messages;
    // The message alone would not show that the header survived, so its content is read back too.
    EXPECT_EQ(read_file(dir + "/defs.h"), "#define T 1\n");
}

// A chain of includes as deep as a generator may write stops with an error at the include that
// goes too deep, never with a crash; a chain within the limit compiles.
TEST(CompileIncludes, TooDeepANestingIsAnErrorAtItsInclude)
{
    struct Case {
        // Counts the main file too: with a limit of 200, the loop below writes part1 to part199,
        // and the last of them includes nothing.
        unsigned files;  // the main file includes part1, which includes part2, ...
        bool ok;
    };
    for (const Case &c : {Case{COMP_MAX_INCLUDE_DEPTH, true}, Case{1000, false}}) {
        std::vector<std::pair<std::string, std::string>> files;
        for (unsigned i = 1; i < c.files; ++i) {
            std::string next = i + 1 < c.files ? "@include part" + std::to_string(i + 1) + ".bvd\n" : "";
            files.push_back({"part" + std::to_string(i) + ".bvd", "x\n" + next});
        }
        CompileRun run = compile_text("@node Main\n@include part1.bvd\n@endnode\n", plain, files);
        EXPECT_EQ(run.ok, c.ok ? 1 : 0) << c.files;
        if (c.ok) {
            EXPECT_EQ(run.messages.find("error"), std::string::npos) << run.messages.substr(0, 500);
            continue;
        }
        // part199 is the 200th file, so its include is the first one to go too deep. The file name
        // follows the constant, but the 200 in the message below is literal, so a new limit means
        // changing both.
        const std::string deepest = "part" + std::to_string(COMP_MAX_INCLUDE_DEPTH - 1) + ".bvd:2: ";
        EXPECT_TRUE(has_message(run.messages, deepest + "includes nested more than 200 deep\n"))
            << run.messages.substr(0, 500);
        EXPECT_TRUE(has_message(run.messages, "error: cannot start pass2\n"));
        // A compile that fails this way must not leave an output file behind.
        EXPECT_FALSE(std::filesystem::exists(run.output));
    }
}
