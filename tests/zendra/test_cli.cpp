// zendra as the viewer and users start it: what it keeps of zendra.bvd and zendra.qdx and its
// exit code for every outcome, the folder walk, links that lead to each searched file from
// anywhere, and hostile patterns and page texts that stay text in the hit list.
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "foundation/paths.h"
#include "support/hostile_texts.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"
#include "support/vtc_run.h"

namespace {

// Each test runs the built zendra as a child process and judges it from outside, by exit status,
// captured output and the files it leaves. The fixture prepares a folder with private settings and
// one compiled guide, and a test may rewrite the settings or add hypertexts before the run. The
// hit list is then checked in one of three forms: as source text, as a compiled document opened
// through the document library, or as the text vtc prints for it. Folder, settings and inputs must
// be in place before the run, since the child reads them from disk.
const std::string ZENDRA = std::string(LUMORA_BINARY_DIR) + "/tools/zendra/zendra";
// Serves as the compiler named in the settings unless a test names another one, and as the path
// expected in the verbose echo.
const std::string VTC = std::string(LUMORA_BINARY_DIR) + "/converters/vtc/vtc";

// Both pages hold one line with "hello" and one with "world", so either word gives two hits, while
// "again" is found in Next only. Next has no title, so its name has to stand in the hit list's
// label.
const char GUIDE[] = "@database \"Guide\"\n"
                     "@subject \"Tests\"\n"
                     "@node Main \"Welcome\"\n"
                     "Hello world, write to me@example.org.\n"
                     "Nothing here.\n"
                     "@endnode\n"
                     "@node Next\n"
                     "Hello again, world.\n"
                     "@endnode\n";

VtcRun run_zendra(const std::string &folder, const std::vector<std::string> &args)
{
    // Relative names in args resolve against folder, which is why tests can pass plain
    // "guide.qdx".
    return run_program(ZENDRA, folder, args, nullptr);
}

// The guide is compiled into dir, next to guides and not inside it. Runs that name files find it
// from dir, and a walk of guides does not meet it.
class Zendra : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        guides = dir + "/guides";
        ASSERT_EQ(mkdir(guides.c_str(), 0755), 0);
        bvd = guides + "/zendra.bvd";
        qdx = guides + "/zendra.qdx";
        settings(VTC);
        compile(GUIDE, dir + "/guide.qdx");
    }
    // An empty folder means guides. A given folder changes QDXFOLD, the place of the hit list, and
    // leaves Pathlist on guides.
    void settings(const std::string &vtc, const std::string &folder = "")
    {
        write_settings("[PATH]\nQDXFOLD=" + (folder.empty() ? guides : folder) + "\nPathlist=" + guides +
                       "\nVTC=" + vtc + "\n");
    }
    // The source goes to the same source.bvd on each call, so only the output must have a name of
    // its own. A failed assertion returns from this helper alone: a test body that called it goes
    // on, whereas a failure during SetUp keeps the body from running.
    void compile(const std::string &source, const std::string &output)
    {
        write_file(dir + "/source.bvd", source);
        VtcRun compiled = run_vtc(dir, {"-q", "-i", "-o", output, dir + "/source.bvd"});
        ASSERT_EQ(compiled.status, 0) << compiled.err;
    }
    std::string dir, guides, bvd, qdx;
};

// What a run leaves of a file.
enum Left { GONE, OLD, WHOLE, CUT, COMPILED };

// The array is indexed by the enum's value, so its order must follow Left exactly.
const char *left_name(Left left)
{
    const char *names[] = {"gone", "old", "whole", "without @endnode", "compiled"};
    return names[left];
}

// The order of the checks decides the answer. Existence comes first, then the exact seed "old",
// then the "HDOC" start of a compiled file; what remains is taken for source. An empty file counts
// as CUT.
Left what_is_left(const std::string &path)
{
    if (!file_exists(path))
        return GONE;
    const std::string bytes = read_file(path);
    if (bytes == "old")
        return OLD;
    if (bytes.compare(0, 4, "HDOC") == 0)
        return COMPILED;
    // The length is tested first because size() - 9 would wrap round for a shorter text and make
    // compare throw.
    return bytes.size() >= 9 && bytes.compare(bytes.size() - 9, 9, "@endnode\n") == 0 ? WHOLE : CUT;
}

// A file still holding "old" was not touched by the run. Errors in the arguments leave both files
// so, -c leaves only zendra.qdx so, and a named file that cannot be searched leaves a source that
// lacks its closing line.
TEST_F(Zendra, EachOutcomeKeepsAndDeletesItsFiles)
{
    write_file(dir + "/notes.qdx", "not a compiled hypertext");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string vtc;  // empty: the built one
        int status;
        Left source;
        Left compiled;
        const char *message;  // part of standard error
    };
    // An empty message is found in any text, so those rows place no demand on standard error.
    const std::vector<Case> cases = {
        {"hits, compiled", {"-q", "-p", "hello", "guide.qdx"}, "", 0, GONE, COMPILED, ""},
        {"hits, -c", {"-c", "-q", "-p", "hello", "guide.qdx"}, "", 0, WHOLE, OLD, ""},
        {"no hits", {"-p", "absent", "guide.qdx"}, "", 1, GONE, GONE, "No matches for this pattern!"},
        {"no hits, -c", {"-c", "-p", "absent", "guide.qdx"}, "", 1, GONE, OLD, "No matches"},
        {"a named file is missing", {"-q", "-p", "hello", "guide.qdx", "missing.qdx"}, "", 1, CUT, GONE,
         "missing.qdx: "},
        {"a named file is no compiled hypertext", {"-q", "-p", "hello", "notes.qdx", "guide.qdx"}, "", 1,
         CUT, GONE, "notes.qdx: not a QDX file"},
        {"the compiler cannot start", {"-q", "-p", "hello", "guide.qdx"}, "/nonexistent/vtc", 1, WHOLE, GONE,
         "can't find /nonexistent/vtc: "},
        {"the compiler fails", {"-q", "-p", "hello", "guide.qdx"}, "/bin/false", 1, WHOLE, GONE,
         "vtc exit code was 1"},
        {"no pattern", {"guide.qdx"}, "", 1, OLD, OLD, "missing search pattern"},
        {"empty pattern", {"-p", "", "guide.qdx"}, "", 1, OLD, OLD, "empty search pattern"},
        {"two patterns", {"-p", "a", "-p", "b", "guide.qdx"}, "", 1, OLD, OLD, "can only search for one pattern"},
        {"a bad option", {"-x", "-p", "hello", "guide.qdx"}, "", 1, OLD, OLD, "unrecognized option '-x'"},
        {"help", {"-h"}, "", 0, OLD, OLD, ""},
        {"version", {"-V", "-h"}, "", 0, OLD, OLD, ""},
    };
    for (const Case &c : cases) {
        // Compiler and both files are set anew for each row. Otherwise a row could pass on what
        // the previous one left, or run with its failing compiler.
        settings(c.vtc.empty() ? VTC : c.vtc);
        write_file(bvd, "old");
        write_file(qdx, "old");
        VtcRun run = run_zendra(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_EQ(what_is_left(bvd), c.source) << c.what << ": zendra.bvd " << left_name(what_is_left(bvd));
        EXPECT_EQ(what_is_left(qdx), c.compiled) << c.what << ": zendra.qdx " << left_name(what_is_left(qdx));
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << run.err;
    }
}

TEST_F(Zendra, ASourceThatCannotBeCreatedEndsTheRun)
{
    settings(VTC, dir + "/no-such-folder");
    VtcRun run = run_zendra(dir, {"-q", "-p", "hello", "guide.qdx"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Zendra: " + dir + "/no-such-folder/zendra.bvd: "), std::string::npos) << run.err;
}

// The pattern is in capitals and the page in small letters: the match ignores case, and the marked
// word keeps the page's spelling. The @ in the page's text comes out doubled, so that it is read
// as a character and not as the start of a command.
TEST_F(Zendra, TheHitListHoldsOneLinkAndLinePerHitAndNamesThisPlatform)
{
    VtcRun run = run_zendra(dir, {"-c", "-p", "WORLD", "guide.qdx"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string path = dir + "/guide.qdx";
    EXPECT_EQ(read_file(bvd), "@if VERSION >= 6\n"
                              "@os Unix\n"
                              "@charset UTF-8\n"
                              "@inputenc UTF-8\n"
                              "@lang any\n"
                              "@endif\n"
                              "@database \"Zendra Hit List\"\n"
                              "@subject \"Personal\"\n"
                              "@author \"Program Zendra\"\n"
                              "@$VER: zendra.qdx 1.00 (@:__DATE__)\n"
                              "@options \"-s -i\"\n"
                              "\n"
                              "@node Main \"Hit List: WORLD\"\n"
                              "\n"
                              "@{\"guide.qdx, Node 'Welcome'\" link \"" + path + "/Main\" 1}\n"
                              ": Hello @{B}world@{b}, write to me@@example.org.\n"
                              "\n"
                              "@{\"guide.qdx, Node 'Next'\" link \"" + path + "/Next\" 1}\n"
                              ": Hello again, @{B}world@{b}.\n"
                              "\n"
                              "@endnode\n");
    EXPECT_EQ(run.out, "Zendra 1.0.0\nCopyright (C) the Lumora authors\n\n"
                       "searching for <WORLD>...\n"
                       "guide.qdx: ... 2 matches\n"
                       "2 matches total in 1 files\n");
}

// The run goes without -c, since the compiler has to be started for its command line to be echoed,
// and without -q, which would be at odds with the echo.
TEST_F(Zendra, VerboseRunsEchoTheCompilersArguments)
{
    VtcRun run = run_zendra(dir, {"-w", "-p", "again", "guide.qdx"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("searching for <again> as word...\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("> " + VTC + " -q -q -q -k1 -o " + qdx + " " + bvd + "\n"), std::string::npos)
        << run.out;
}

TEST_F(Zendra, TheFolderWalkSearchesEveryCompiledHypertextButTheHitList)
{
    ASSERT_EQ(mkdir((guides + "/deeper").c_str(), 0755), 0);
    compile(GUIDE, guides + "/one.qdx");
    compile(GUIDE, guides + "/deeper/two.qdx");
    // The last hit list holds the pattern too, and so does a file of another kind.
    compile(GUIDE, guides + "/ZENDRA.QDX");
    write_file(guides + "/hello.bvd", "Hello\n");
    // This file begins like a compiled hypertext but is none. Met on the walk it must not spoil
    // the run, which still ends with 0 and a complete list; a file named as an argument and found
    // unfit gives 1.
    write_file(guides + "/broken.qdx", "HDOC broken");
    VtcRun run = run_zendra(dir, {"-c", "-q", "-p", "hello"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string list = read_file(bvd);
    EXPECT_NE(list.find("link \"" + guides + "/one.qdx/Main\""), std::string::npos) << list;
    EXPECT_NE(list.find("link \"" + guides + "/deeper/two.qdx/Next\""), std::string::npos) << list;
    EXPECT_EQ(list.find("ZENDRA.QDX"), std::string::npos) << list;
    EXPECT_EQ(list.find("hello.bvd"), std::string::npos) << list;
    EXPECT_EQ(list.substr(list.size() - 9), "@endnode\n");
}

// The viewer opens the hit list from wherever it runs, and splits each target at its last
// separator (the flag the hit list carries): the file part must be the very file searched.
TEST_F(Zendra, EveryLinkLeadsToTheSearchedFileFromAnyFolder)
{
    // Two files with the same name and the same content, one folder apart: a link resolved against
    // the wrong folder would still open and look right.
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    compile(GUIDE, dir + "/sub/guide.qdx");
    VtcRun run = run_zendra(dir + "/sub", {"-q", "-p", "hello", "guide.qdx", "../guide.qdx"});
    ASSERT_EQ(run.status, 0) << run.err;

    const int fd = open(qdx.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int status = 0;
    QdxDocument *doc = qdx_open(qdx.c_str(), fd, &status);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->flags & QDX_FLAG_LAST_SEPARATOR);
    // The names are copied into strings, so they can be used after the document is released.
    std::vector<std::string> targets;
    for (unsigned i = 0; i < doc->count; ++i)
        if (doc->entries[i]->kind == QDX_ENTRY_EXTERNAL)
            targets.push_back(doc->entries[i]->name);
    qdx_release(doc);
    close(fd);

    // Two files with two hits each give four targets, in the order of the arguments and then of
    // the pages: sub's Main and Next, then the outer guide's Main and Next.
    ASSERT_EQ(targets.size(), 4u);
    struct stat first, second;
    ASSERT_EQ(stat((dir + "/sub/guide.qdx").c_str(), &first), 0);
    ASSERT_EQ(stat((dir + "/guide.qdx").c_str(), &second), 0);
    for (size_t i = 0; i < targets.size(); ++i) {
        const std::string &target = targets[i];
        // The last slash divides the target, so ".../sub/guide.qdx/Main" gives the file
        // ".../sub/guide.qdx" and the page "Main".
        const size_t separator = target.rfind('/');
        ASSERT_NE(separator, std::string::npos);
        const std::string file = target.substr(0, separator);
        EXPECT_TRUE(path_is_absolute(file.c_str())) << file;
        struct stat found;
        ASSERT_EQ(stat(file.c_str(), &found), 0) << file;
        // Inode numbers are compared and not path texts, because different spellings of a path,
        // such as one with "..", can lead to the same file.
        const struct stat &expected = i < 2 ? first : second;
        EXPECT_EQ(found.st_ino, expected.st_ino) << file;
        EXPECT_EQ(target.substr(separator + 1), i % 2 == 0 ? "Main" : "Next");
    }
}

// Line ends and markup from a searched file or the pattern must stay text of the Main page:
// the compiled hit list has that one page, links to pages only, and shows every text.
TEST_F(Zendra, HostileTextsStayTextInTheHitList)
{
    std::vector<std::string> texts;
    for (const HostileText &h : HOSTILE_TEXTS)
        texts.push_back(h.text);
    // The commands among these would create the file pwned in the test's folder, so that running
    // one leaves a trace to look for.
    const std::vector<std::string> injections = {
        "\n@system \"touch " + dir + "/pwned\"",
        "\r@quit",
        "\r\n@endnode\n@node Evil\n@{\"x\" system \"touch " + dir + "/pwned\"}",
        "@{\"run\" system \"touch " + dir + "/pwned\"}",
        "@{B}@{\"x\" quit}",
        "@:__DATE__ @@ @",
        "\"} @{\"x\" close}",
        "back\\",
        "\\\"",
        "\n## comment\n@include \"/etc/passwd\"",
    };
    texts.insert(texts.end(), injections.begin(), injections.end());

    QdxBuilder builder;
    // The index in front keeps the page names distinct whatever the texts are. The '\0' that ends
    // a line is added as a single character, since inside a literal it would cut the string short.
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string &text = texts[i];
        // The text as a page's title, as its name and in a line of its own; every line holds the
        // pattern so that each one is a hit.
        builder.add_page("P" + std::to_string(i) + text, qb_title("T" + text) + "MARK " + text + '\0' +
                                                             "MARK" + qb_link(0, text) + '\0');
    }
    write_file(dir + "/hostile.qdx", builder.build());
    VtcRun run = run_zendra(dir, {"-q", "-p", "MARK", "hostile.qdx"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(file_exists(dir + "/pwned"));

    const int fd = open(qdx.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int status = 0;
    QdxDocument *doc = qdx_open(qdx.c_str(), fd, &status);
    ASSERT_NE(doc, nullptr);
    // A text that broke out of its line would show here: "@node Evil" would raise the count of
    // pages to two, and a system or quit command would bring in an entry of another kind.
    unsigned pages = 0;
    for (unsigned i = 0; i < doc->count; ++i) {
        const int kind = doc->entries[i]->kind;
        EXPECT_TRUE(kind == QDX_ENTRY_INTERNAL || kind == QDX_ENTRY_EXTERNAL || kind == QDX_ENTRY_EOF)
            << "entry " << i << " of kind " << kind << ": " << doc->entries[i]->name;
        pages += kind == QDX_ENTRY_INTERNAL;
    }
    qdx_release(doc);
    close(fd);
    EXPECT_EQ(pages, 1u);

    VtcRun shown = run_vtc(dir, {"-v", qdx});
    ASSERT_EQ(shown.status, 0) << shown.err;
    for (const std::string &text : texts) {
        std::string expected = "MARK " + text;
        // CR and LF each turn into a blank of their own and are not joined: "MARK " followed by
        // "\r\n@endnode" is expected as MARK, three blanks and @endnode.
        for (char &c : expected)
            if (c == '\n' || c == '\r')
                c = ' ';
        // The compiler drops blanks at the end of a line, and an invalid byte may not survive.
        while (!expected.empty() && expected.back() == ' ')
            expected.pop_back();
        // Only the comparison of the wording is skipped for these texts; their pages were still
        // searched and compiled, and the entry checks above cover them.
        if (expected.find('\xFF') != std::string::npos || expected.find('\x1b') != std::string::npos)
            continue;
        EXPECT_NE(shown.out.find(": " + expected + "\n"), std::string::npos) << expected << "\n" << shown.out;
    }
}

TEST_F(Zendra, AHostilePatternStaysInTheTitle)
{
    // The quote could end the title early, the line end could make @quit a command, and the final
    // backslash stands right before the title's closing quote.
    const std::string pattern = "x\"\n@quit\\";
    QdxBuilder builder;
    builder.add_page("Main", "a " + pattern + " b" + '\0');
    write_file(dir + "/p.qdx", builder.build());
    VtcRun run = run_zendra(dir, {"-q", "-I", "-p", pattern, "p.qdx"});
    ASSERT_EQ(run.status, 0) << run.err;
    VtcRun shown = run_vtc(dir, {"-v", qdx});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // The title is the first line printed. Without any line end, npos + 1 becomes 0 and the empty
    // string fails the comparison instead of throwing.
    EXPECT_EQ(shown.out.substr(0, shown.out.find('\n') + 1), "Hit List: x\" @quit\\\n") << shown.out;
    EXPECT_NE(shown.out.find(": a x\" @quit\\ b\n"), std::string::npos) << shown.out;
}

}  // namespace
